// Exports checked from outside for what used to go wrong: names in other scripts and with
// accents (makeotfexe and fontTools), mirrored components (fontTools' AreaPen), the designer's
// hints through overlap removal (tx -3), quadratic dots, production names (the compiled font's
// glyph order), the weight class, short destination folders and the export caches.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <QThreadPool>
#include <gtest/gtest.h>

#include "core/glyphdata/VADuvivoVeze.h"
#include "plugins/opentype/export/VQOutlinePreparation.h"
#include "plugins/opentype/export/tests/export_test_util.h"
#include "plugins/opentype/t1source/VQAutohint.h"

using namespace exporttest;

namespace {


QJsonObject glyphFacts(const QString& fontPath, const QString& glyph) {
  return fontFacts(fontPath)["glyphs"].toObject()[glyph].toObject();
}

VQGlyph* addGlyph(VQFont& font, const QString& name, const QString& unicode = {}) {
  auto g = std::make_unique<VQGlyph>(name);
  if (!unicode.isEmpty()) g->setUnicode(unicode);
  return font.addGlyph(std::move(g));
}

// tx -3's stems of one glyph: "bottom top" (or "left right") of each hstem or vstem line.
QStringList stemsOf(const QString& fontPath, const QString& glyph, const char* op) {
  bool ok = false;
  const QString dump = runProgram(QString(MORVANE_TOOLS_DIR) + "/tx", {"-3", fontPath}, &ok);
  QStringList stems;
  bool inGlyph = false;
  for (const QString& line : dump.split('\n')) {
    const QString t = line.trimmed();
    if (t.startsWith("glyph[")) {
      inGlyph = t.contains("{" + glyph + ",");
      continue;
    }
    const QStringList words = t.split(' ', Qt::SkipEmptyParts);
    if (inGlyph && words.size() == 3 && words[2] == QLatin1String(op)) stems << words[0] + ' ' + words[1];
  }
  return stems;
}

}  // namespace

// A bar and its mirror image cross. Decomposed without turning the mirror's contour round, the
// two wind against each other and non-zero filling leaves a hole where they meet.
TEST(ExportOutlines, MirroredComponentsKeepTheirWinding) {
  auto font = makeFont({1, false});
  const QString id = font->fontMasterAtIndex(0)->id();
  VQGlyph* bar = addGlyph(*font, "_bar");
  bar->setExport(false);
  bar->layerForKey(id)->addPath(path({{100, 0}, {400, 700}, {300, 700}, {0, 0}}));  // 70000 units²
  auto drawn = [&](const QString& name, bool asComponents) {
    VQLayer* l = addGlyph(*font, name)->layerForKey(id);
    l->setWidth(500);
    if (asComponents) {
      l->addComponent(std::make_unique<VQComponent>("_bar"));
      l->addComponent(std::make_unique<VQComponent>("_bar", VQTransform{-1, 0, 0, 1, 400, 0}));
    } else {
      // The same two bars drawn as outlines, both counter-clockwise.
      l->addPath(path({{100, 0}, {400, 700}, {300, 700}, {0, 0}}));
      l->addPath(path({{400, 0}, {100, 700}, {0, 700}, {300, 0}}));
    }
  };
  drawn("cross", true);
  drawn("crossDrawn", false);
  VQInstance* regular = addInstance(*font, "Regular", 400);
  for (bool removeOverlap : {false, true}) {
    SCOPED_TRACE(removeOverlap);
    Export e;
    ASSERT_TRUE(e.run(font, regular, false, removeOverlap)) << e.errors();
    const QJsonObject glyphs = fontFacts(e.font())["glyphs"].toObject();
    const double area = glyphs["cross"].toObject()["area"].toDouble();
    // Kept apart, the two contours add up; united, the crossing counts once, as for the drawn bars.
    if (!removeOverlap) EXPECT_NEAR(area, 140000, 1);
    EXPECT_NEAR(area, glyphs["crossDrawn"].toObject()["area"].toDouble(), 1);
    EXPECT_GT(area, 100000);
  }
}

// Hints bound to nodes by index reach the font although the union renumbers the nodes; tx reads
// them from the compiled charstrings.
TEST(ExportOutlines, OwnHintsSurviveOverlapRemoval) {
  auto font = makeFont({1, false});
  VQLayer* H = font->glyphForName("H")->layerForKey(font->fontMasterAtIndex(0)->id());
  // The left stem (x 100 to 180) and the bar (y 300 to 380), which overlaps both stems.
  H->addHint(t1test::hint("Stem", false, "{0, 3}", "{0, 0}"));
  H->addHint(t1test::hint("Stem", true, "{2, 3}", "{2, 2}"));
  VQInstance* regular = addInstance(*font, "Regular", 400);
  for (int run = 0; run < 2; ++run) {  // the second export takes the union from the cache
    SCOPED_TRACE(run);
    Export e;
    ASSERT_TRUE(e.run(font, regular, true)) << e.errors();
    EXPECT_EQ(stemsOf(e.font(), "H", "vstem"), QStringList{"100 180"});
    EXPECT_EQ(stemsOf(e.font(), "H", "hstem"), QStringList{"300 380"});
  }
}

// A closed contour of off-curve points only (a quadratic dot) has its on-curve points implied;
// the export writes one out instead of dropping the contour.
TEST(ExportOutlines, QuadraticDotIsExported) {
  auto font = makeFont({1, false});
  VQLayer* dot = addGlyph(*font, "period", "002E")->layerForKey(font->fontMasterAtIndex(0)->id());
  dot->setWidth(200);
  dot->addPath(path({{0, 0, OFFCURVE}, {100, 0, OFFCURVE}, {100, 100, OFFCURVE}, {0, 100, OFFCURVE}}));
  VQInstance* regular = addInstance(*font, "Regular", 400);
  for (bool removeOverlap : {false, true}) {
    SCOPED_TRACE(removeOverlap);
    Export e;
    ASSERT_TRUE(e.run(font, regular, false, removeOverlap)) << e.errors();
    const QJsonObject period = glyphFacts(e.font(), "period");
    // The diamond of the implied points (5000) and four parabolic caps of 2/3 of 1250 each.
    // (The cubic control points are rounded to whole units.)
    EXPECT_NEAR(period["area"].toDouble(), 5000 + 4 * 2500 / 3.0, 50);
    EXPECT_EQ(period["bounds"].toArray(), (QJsonArray{0, 0, 100, 100}));
  }
}

// Glyph names become production names in the compiled font: from the glyph's own production
// name, the glyph database, or its Unicode value.
TEST(ExportNames, ProductionNamesReachTheCompiledFont) {
  struct Case {
    const char* name;
    const char* unicode;
    const char* production;  // set on the glyph
    const char* expected;
  };
  const Case cases[] = {
      {"acy", "0430", "", "uni0430"},        {"smiley", "1F600", "", "u1F600"},
      {"nbspace", "00A0", "", "uni00A0"},    {"Aring", "00C5", "uni00C5", "uni00C5"},
      {"acy.ss01", "", "", "uni0430.ss01"}, {"A", "0041", "", "A"},
  };
  for (bool production : {true, false}) {
    SCOPED_TRACE(production);
    auto font = makeFont({1, false});
    const QString id = font->fontMasterAtIndex(0)->id();
    for (const Case& c : cases) {
      VQGlyph* g = addGlyph(*font, c.name, c.unicode);
      if (*c.production) g->setProduction(c.production);
      g->layerForKey(id)->addPath(rect(50, 0, 100, 100));
    }
    VQInstance* regular = addInstance(*font, "Regular", 400);
    if (!production) regular->setCustomParameter(true, "Don't use Production Names");
    Export e;
    ASSERT_TRUE(e.run(font, regular)) << e.errors();
    QStringList order;
    for (const auto& v : fontFacts(e.font())["glyphOrder"].toArray()) order << v.toString();
    for (const Case& c : cases)
      EXPECT_TRUE(order.contains(production ? c.expected : c.name)) << c.name << ": " << order.join(' ').toStdString();
  }
}

// An imported usWeightClass between the named classes is kept as a number and exported as such.
TEST(ExportNames, WeightClassNumberWins) {
  auto font = makeFont({1, false});
  VQInstance* light = addInstance(*font, "Light", 400);
  light->setValue("weightClass", "Light");
  light->setCustomParameter(350, "weightClass");
  Export e;
  ASSERT_TRUE(e.run(font, light)) << e.errors();
  EXPECT_EQ(fontFacts(e.font("ProbeSans-Light.otf"))["weightClass"].toInt(), 350);
}

// Folders whose paths are short ("o", relative, or "/tmp"-like) receive the font like any other.
TEST(ExportNames, ShortAndRelativeFoldersReceiveTheFont) {
  auto font = makeFont({1, false});
  VQInstance* regular = addInstance(*font, "Regular", 400);
  QTemporaryDir work;
  const QString previous = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(work.path()));
  for (const char* folder : {"o", "out"}) {
    SCOPED_TRACE(folder);
    QDir().mkpath(folder);
    Export e;
    auto op = e.operation(font, regular);
    op->setInstallFontURL(QUrl::fromLocalFile(folder));
    op->main();
    EXPECT_TRUE(e.delegate->errors.empty()) << e.errors();
    EXPECT_TRUE(QFileInfo(QDir(work.path()).filePath(QString(folder) + "/ProbeSans-Regular.otf")).isFile());
  }
  QDir::setCurrent(previous);
}

// The caches kept with the instance: the autohinter's answers are kept by the Type 1 writer too,
// vezozu without a stored id find their overlap results again, and at a grid finer than one unit
// a sub-unit edit is exported, not the cached outline.
TEST(ExportCaches, KeyedOnWhatTheExportUses) {
  auto font = makeFont({1, false});
  VQInstance* regular = addInstance(*font, "Regular", 400);
  auto caches = [&] {
    return regular->tempDataObject<morvane::opentype::VQInstanceTempData>(
        QStringLiteral("VQGenerateOTFCaches"), [] { return std::make_shared<morvane::opentype::VQInstanceTempData>(); });
  };
  size_t entries = 0;
  for (int run = 0; run < 2; ++run) {
    Export e;
    ASSERT_TRUE(e.run(font, regular, true)) << e.errors();
    EXPECT_GT(caches()->hintingCache()->size(), 0u);
    if (run == 0) entries = caches()->outlineCache()->size();
    else EXPECT_EQ(caches()->outlineCache()->size(), entries);
  }
  EXPECT_GT(entries, 0u);

  // Grid 0: coordinates keep their fractions. Move the T by a fifth of a unit.
  font->setGridMain(0);
  VQLayer* T = font->glyphForName("T")->layerForKey(font->fontMasterAtIndex(0)->id());
  auto left = [&](const QString& fontPath) {
    return glyphFacts(fontPath, "T")["bounds"].toArray()[0].toDouble();
  };
  Export before;
  ASSERT_TRUE(before.run(font, regular)) << before.errors();
  for (const auto& p : T->paths())
    for (const auto& n : p->nodes()) n->setPosition(n->position() - QPointF(0.2, 0));
  Export after;
  ASSERT_TRUE(after.run(font, regular)) << after.errors();
  EXPECT_NEAR(left(before.font()) - left(after.font()), 0.2, 0.01) << left(before.font()) << " " << left(after.font());
}

// Family and style names in ten scripts, with accents: the compiler takes them, the name table
// carries them in full, and the PostScript name is their ASCII form.
TEST(ExportNames, NamesInTenScriptsWithAccents) {
  struct Case {
    const char* family;
    const char* style;
    const char* psName;
  };
  const Case cases[] = {
      {"Café Sans", "Régulier", "CafeSans-Regulier"},
      {"Tipografía Nueva", "Negrita", "TipografiaNueva-Negrita"},
      {"Łódź Grotesk", "Półgruba", "LodzGrotesk-Polgruba"},
      {"Γραμματοσειρά", "Έντονα", "Untitled"},
      {"Шрифт Проба", "Жирный", "Untitled"},
      {"גופן", "מודגש", "Untitled"},
      {"خط تجربة", "عريض", "Untitled"},
      {"फ़ॉन्ट", "मोटा", "Untitled"},
      {"Phông chữ", "Đậm", "Phongchu-Dam"},
      {"書体 Probe", "太字", "Probe"},
      {"글꼴 Ünï", "굵게", "Uni"},
  };
  std::vector<std::unique_ptr<Export>> exports;
  std::vector<std::shared_ptr<VQFont>> fonts;
  std::vector<std::shared_ptr<VQExportInstanceOperation>> operations;
  QThreadPool pool;
  pool.setMaxThreadCount(4);
  for (const Case& c : cases) {
    auto font = makeFont({1, false});
    font->setFamilyName(QString::fromUtf8(c.family));
    VQInstance* instance = addInstance(*font, QString::fromUtf8(c.style), 400);
    fonts.push_back(font);
    exports.push_back(std::make_unique<Export>());
    operations.push_back(exports.back()->operation(font, instance));
    pool.start(operations.back().get());
  }
  ASSERT_TRUE(pool.waitForDone(600000));
  QCoreApplication::processEvents();
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.family);
    const Export& e = *exports[i];
    ASSERT_TRUE(e.delegate->errors.empty()) << e.errors();
    const QString path = e.font(QString::fromLatin1(c.psName) + ".otf");
    ASSERT_TRUE(QFileInfo(path).isFile()) << QDir(e.out).entryList().join(' ').toStdString();
    expectSanitized(path);
    // The Windows English records in full; the Mac ones hold what Mac Roman can.
    const QJsonObject records = fontFacts(path)["records"].toObject();
    EXPECT_EQ(records["3,1,0x0409,6"].toString(), QString::fromLatin1(c.psName));
    EXPECT_EQ(records["3,1,0x0409,16"].toString(), QString::fromUtf8(c.family));
    EXPECT_EQ(records["3,1,0x0409,17"].toString(), QString::fromUtf8(c.style));
    EXPECT_EQ(records["3,1,0x0409,1"].toString(), QString::fromUtf8(c.family) + u' ' + QString::fromUtf8(c.style));
    EXPECT_FALSE(records["1,0,0x0000,1"].toString().isEmpty());
  }
}

// The compatible name table form with names the compiler cannot read as they stand.
TEST(ExportNames, CompatibleNameTableWithAccents) {
  auto font = makeFont({1, false});
  font->setFamilyName(QString::fromUtf8("Café Sans"));
  VQInstance* instance = addInstance(*font, QString::fromUtf8("Négrita"), 700);
  instance->setCustomParameter(true, "Compatible Name Table");
  Export e;
  ASSERT_TRUE(e.run(font, instance)) << e.errors();
  const QJsonObject records = fontFacts(e.font("CafeSans-Negrita.otf"))["records"].toObject();
  EXPECT_EQ(records["3,1,0x0409,1"].toString(), QString::fromUtf8("Café Sans Négrita"));
  // The Mac full name, from "c=1,", in Mac Roman (the compiler leaves out the compatible full
  // name when it equals this one).
  EXPECT_EQ(records["1,0,0x0000,4"].toString(), QString::fromUtf8("Café Sans Négrita"))
      << QJsonDocument(records).toJson().toStdString();
}

// Names that try to end a line, a section or a PostScript string stay inside their own field.
TEST(ExportNames, NamesCannotAddLinesOrTokens) {
  struct Case {
    const char* family;
    const char* psName;
    const char* fullName;  // as the Type 1 source writes it
    bool compiles;
  };
  const Case cases[] = {
      // Line breaks and a tab: the sources stay sound. (The compiler itself then warns that the
      // feature file's family record replaces the menu file's equal one, and the export stops.)
      {"Probe\n[Other]\n\tf=Evil) def /FontName /Evil (x) \\ y", "ProbeOtherf=EvildefFontNameEvilxy-Regular",
       "Probe[Other]f=Evil\\) def /FontName /Evil \\(x\\) \\\\ y Regular", false},
      {"Probe [Other] f=Evil) def /FontName /Evil (x)", "ProbeOtherf=EvildefFontNameEvilx-Regular",
       "Probe [Other] f=Evil\\) def /FontName /Evil \\(x\\) Regular", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.family);
    auto font = makeFont({1, false});
    font->setFamilyName(QString::fromUtf8(c.family));
    VQInstance* instance = addInstance(*font, "Regular", 400);
    Export e;
    auto op = e.operation(font, instance);
    op->main();
    QFile db(op->makeOTFFolderPath() + "FontMenuNameDB");
    ASSERT_TRUE(db.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(db.readAll());
    EXPECT_EQ(text.split('\n').filter(QRegularExpression("^\\[")).size(), 1) << text.toStdString();
    for (const QString& line : text.split('\n', Qt::SkipEmptyParts))
      EXPECT_TRUE(line.startsWith('[') || line.startsWith("\tf=") || line.startsWith("\ts=") || line.startsWith("\tl=") ||
                  line.startsWith("\tm="))
          << line.toStdString();
    QFile ps(op->makeOTFFolderPath() + "font.ps");
    ASSERT_TRUE(ps.open(QIODevice::ReadOnly));
    const QByteArray source = ps.readAll();
    EXPECT_EQ(VQInstanceFontName(*instance), QString::fromLatin1(c.psName));
    EXPECT_EQ(source.count("\n/FontName "), 1) << source.left(1500).toStdString();
    EXPECT_TRUE(source.contains("\n/FontName /" + QByteArray(c.psName) + " def\n")) << source.left(800).toStdString();
    EXPECT_TRUE(source.contains("\n/FullName (" + QByteArray(c.fullName) + ") def\n")) << source.left(800).toStdString();
    if (!c.compiles) continue;
    ASSERT_TRUE(e.delegate->errors.empty()) << e.errors();
    const QStringList installed = QDir(e.out).entryList({"*.otf"});
    ASSERT_EQ(installed.size(), 1);
    const QJsonObject names = fontFacts(QDir(e.out).filePath(installed.first()))["names"].toObject();
    EXPECT_EQ(names["6"].toString(), QString::fromLatin1(c.psName));
    EXPECT_EQ(names["1"].toString(), font->familyName());
  }
}

// Localised names of every language the import reads are written back (Ukrainian and Croatian
// were dropped), with their Windows language IDs.
TEST(ExportNames, LocalisedNamesOfTheImportsLanguages) {
  auto font = makeFont({1, false});
  font->setCustomParameter(QString::fromUtf8("UKR;Проба"), "localizedFamilyName");
  font->addCustomParameter(std::make_unique<VQCustomParameter>("localizedFamilyName", QString::fromUtf8("HRV;Proba Čist")));
  font->addCustomParameter(std::make_unique<VQCustomParameter>("localizedFamilyName", QString::fromUtf8("DEU;Probe Grüß")));
  VQInstance* regular = addInstance(*font, "Regular", 400);
  Export e;
  ASSERT_TRUE(e.run(font, regular)) << e.errors();
  const QJsonObject records = fontFacts(e.font())["records"].toObject();
  EXPECT_EQ(records["3,1,0x0422,1"].toString(), QString::fromUtf8("Проба"));
  EXPECT_EQ(records["3,1,0x041A,1"].toString(), QString::fromUtf8("Proba Čist"));
  EXPECT_EQ(records["3,1,0x0407,1"].toString(), QString::fromUtf8("Probe Grüß"));
}

// Every language tag of the table reads back from its Windows language ID.
TEST(ExportNames, OneLanguageTableBothWays) {
  for (const QString& tag : VADuvivoVeze::languageTags()) {
    const std::optional<int> id = VADuvivoVeze::winLanguageIDForLanguage(tag);
    ASSERT_TRUE(id) << tag.toStdString();
    EXPECT_EQ(VADuvivoVeze::languageForWinLanguageID(*id), tag);
  }
  EXPECT_EQ(VADuvivoVeze::languageForWinLanguageID(0x0422), "UKR");
  EXPECT_EQ(VADuvivoVeze::languageForWinLanguageID(0x041A), "HRV");
  EXPECT_EQ(VADuvivoVeze::languageForWinLanguageID(0x0C07), "DEU");  // Austrian German
  EXPECT_EQ(VADuvivoVeze::winLanguageIDForLanguage("de"), 0x0407);
  EXPECT_FALSE(VADuvivoVeze::winLanguageIDForLanguage("XYZ"));
}
