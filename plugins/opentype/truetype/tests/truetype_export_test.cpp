// TrueType exports through the whole pipeline, checked from outside: ots-sanitize, FreeType,
// fontTools (tables and outlines against the CFF export of the same instance) and HarfBuzz.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include "plugins/opentype/export/tests/export_test_util.h"
#include "core/model/VQTrueTypeHinting.h"
#include "plugins/opentype/format/MorvaneFileFormatOTF.h"
#include "plugins/opentype/truetype/tests/hint_test_util.h"
#include "tests/support/CommaLocale.h"

using namespace exporttest;

namespace {

struct Export {
  QTemporaryDir dir;
  std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
  QString out = dir.filePath("Out");
  Export() { QDir().mkpath(out); }
  // Exports and answers the font's path, or an empty text with the errors reported.
  QString run(const std::shared_ptr<VQFont>& font, VQInstance* instance, bool ttf, bool autohint = false, bool removeOverlap = true) {
    auto op = std::make_shared<VQExportInstanceOperation>(font, instance, ttf ? VQFontFormatTTF : VQFontFormatOTF);
    op->setDelegate(delegate);
    op->setTempPath(dir.filePath("Temp"));
    op->setInstallFontURL(QUrl::fromLocalFile(out));
    op->setRemoveOverlap(removeOverlap);
    op->setAutohint(autohint);
    op->main();
    QCoreApplication::processEvents();
    if (!delegate->errors.empty()) return {};
    return QDir(out).filePath("ProbeSans-" + instance->name().remove(' ') + (ttf ? ".ttf" : ".otf"));
  }
  std::string errors() const {
    QStringList s;
    for (const auto& e : delegate->errors) s << e.toString() + " / " + e.localizedRecoverySuggestion() + " / " + e.localizedFailureReason();
    return s.join("\n").toStdString();
  }
};

QJsonObject truetypeFacts(const QString& ttf, const QString& cff = {}) {
  QStringList args{sourceFile("plugins/opentype/truetype/tests/truetype_facts.py"), ttf};
  if (!cff.isEmpty()) args << cff;
  bool ok = false;
  const QString out = runProgram("/usr/bin/python3", args, &ok);
  EXPECT_TRUE(ok) << out.toStdString();
  return QJsonDocument::fromJson(out.toUtf8()).object();
}

// FreeType loads every glyph at these sizes, hinted by the font's programs (the v35 interpreter
// runs them all), without an error.
void expectFreeTypeLoads(const QString& font) {
  for (int ppem : {7, 9, 11, 12, 16, 24, 36, 72}) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("FREETYPE_PROPERTIES", "truetype:interpreter-version=35");
    p.setProcessEnvironment(env);
    p.start("ftlint", {"-q", QString::number(ppem), font});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    EXPECT_FALSE(out.contains("error", Qt::CaseInsensitive)) << ppem << " ppem: " << out.toStdString();
  }
}

QString shaped(const QString& font, const QString& text) {
  bool ok = false;
  const QString out = runProgram("hb-shape", {font, text}, &ok);
  EXPECT_TRUE(ok) << out.toStdString();
  return out.trimmed();
}

// The fixture font plus a composite of two rings side by side, a combining mark and a ring with
// that mark as components.
std::shared_ptr<VQFont> fixture() {
  auto font = makeFont({1, true});
  auto g = std::make_unique<VQGlyph>("oo");
  g->setUnicode("00F8");
  VQGlyph* oo = font->addGlyph(std::move(g));
  VQLayer* l = oo->layerForKey(font->fontMasterAtIndex(0)->id());
  l->setWidth(1200);
  l->addComponent(std::make_unique<VQComponent>("o"));
  l->addComponent(std::make_unique<VQComponent>("o", VQTransform{1, 0, 0, 1, 600, 0}));
  auto mark = std::make_unique<VQGlyph>("acutecomb");
  mark->setUnicode("0301");
  mark->setSubCategory("Nonspacing");
  mark->setCategory("Mark");
  VQLayer* m = font->addGlyph(std::move(mark))->layerForKey(font->fontMasterAtIndex(0)->id());
  m->setWidth(200);
  m->addPath(rect(60, 560, 80, 120));
  auto accented = std::make_unique<VQGlyph>("oacute");
  accented->setUnicode("00F3");
  VQLayer* a = font->addGlyph(std::move(accented))->layerForKey(font->fontMasterAtIndex(0)->id());
  a->setWidth(600);
  a->addComponent(std::make_unique<VQComponent>("o"));
  a->addComponent(std::make_unique<VQComponent>("acutecomb", VQTransform{1, 0, 0, 1, 200, 0}));
  return font;
}

TEST(TrueTypeExport, OutlinesAndTablesMatchTheCFFExport) {
  auto font = fixture();
  VQInstance* regular = addInstance(*font, "Regular", 400);
  Export cff, tt;
  const QString otf = cff.run(font, regular, false);
  ASSERT_FALSE(otf.isEmpty()) << cff.errors();
  const QString ttf = tt.run(font, regular, true);
  ASSERT_FALSE(ttf.isEmpty()) << tt.errors();
  ASSERT_TRUE(QFileInfo::exists(ttf));
  expectSanitized(ttf);
  expectFreeTypeLoads(ttf);
  EXPECT_EQ(shaped(ttf, "HoToøó"), shaped(otf, "HoToøó"));

  const QJsonObject f = truetypeFacts(ttf, otf);
  ASSERT_FALSE(f.isEmpty());
  EXPECT_EQ(f["sfntVersion"].toString(), "00010000");
  const QStringList tables = f["tables"].toVariant().toStringList();
  for (const char* t : {"glyf", "loca", "DSIG", "hmtx", "maxp", "post"}) EXPECT_TRUE(tables.contains(t)) << t;
  for (const char* t : {"CFF ", "VORG", "gasp", "cvt ", "fpgm", "prep"}) EXPECT_FALSE(tables.contains(t)) << t;
  const QJsonObject glyphs = f["glyphs"].toObject(), cffGlyphs = f["cff"].toObject();
  EXPECT_EQ(glyphs.keys(), cffGlyphs.keys());
  double widthSum = 0;
  int widthCount = 0;
  long long minLeft = 1 << 20, minRight = 1 << 20, maxExtent = -(1 << 20);
  for (const QString& name : glyphs.keys()) {
    SCOPED_TRACE(name.toStdString());
    const QJsonObject ours = glyphs[name].toObject(), theirs = cffGlyphs[name].toObject();
    EXPECT_EQ(ours["width"].toInt(), theirs["width"].toInt());
    const double area = std::fabs(theirs["area"].toDouble());
    EXPECT_NEAR(std::fabs(ours["area"].toDouble()), area, area * 0.005 + 0.5);
    const QJsonArray a = ours["bounds"].toArray(), b = theirs["bounds"].toArray();
    ASSERT_EQ(a.size(), b.size());
    for (qsizetype i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i].toDouble(), b[i].toDouble(), 1.0);
    if (ours["width"].toInt() > 0) widthSum += ours["width"].toInt(), ++widthCount;
    if (a.size() == 4) {
      const long long lsb = ours["lsb"].toInt(), extent = lsb + (a[2].toInt() - a[0].toInt());
      minLeft = std::min(minLeft, lsb);
      minRight = std::min(minRight, ours["width"].toInt() - extent);
      maxExtent = std::max(maxExtent, extent);
    }
  }
  // TrueType figures of the tables, as the conversion sets them.
  const QJsonObject head = f["head"].toObject(), hhea = f["hhea"].toObject(), maxp = f["maxp"].toObject();
  EXPECT_GE(head["lowestRecPPEM"].toInt(), 7);
  EXPECT_EQ(f["post"].toDouble(), 2.0);
  EXPECT_EQ(f["xAvgCharWidth"].toInt(), int(widthSum / widthCount));
  EXPECT_EQ(hhea["advanceWidthMax"].toInt(), 1200);
  EXPECT_EQ(hhea["minLeftSideBearing"].toInt(), minLeft);
  EXPECT_EQ(hhea["minRightSideBearing"].toInt(), minRight);
  EXPECT_EQ(hhea["xMaxExtent"].toInt(), maxExtent);
  EXPECT_EQ(maxp["tableVersion"].toInt(), 0x10000);
  EXPECT_EQ(maxp["maxTwilightPoints"].toInt(), 2);
  EXPECT_EQ(maxp["maxStackElements"].toInt(), 100);
  EXPECT_EQ(maxp["maxSizeOfInstructions"].toInt(), 1000);
  EXPECT_EQ(maxp["maxStorage"].toInt(), 30);
  EXPECT_EQ(maxp["maxZones"].toInt(), 2);
  EXPECT_EQ(maxp["maxComponentElements"].toInt(), 2);
  EXPECT_EQ(maxp["maxComponentDepth"].toInt(), 1);
  EXPECT_EQ(maxp["numGlyphs"].toInt(), glyphs.size());
  // The two rings stay one composite: they do not overlap. (Its name in the font is its production
  // name, whatever the glyph database makes it.)
  QJsonArray components;
  const QJsonObject composites = f["components"].toObject();
  for (const QString& name : composites.keys())
    if (composites[name].toArray().size() == 2 && composites[name].toArray()[1].toArray()[0].toString() == "o")
      components = composites[name].toArray();
  ASSERT_EQ(components.size(), 2) << QJsonDocument(composites).toJson().toStdString();
  EXPECT_EQ(components[0].toArray()[0].toString(), "o");
  EXPECT_EQ(components[1].toArray()[1].toInt(), 600);
}

// The instance's curve tolerance wins over the font's: with none fitting, every curve of the ring
// gets three off-curve points; with a loose one, fewer.
TEST(TrueTypeExport, CurveErrorOfTheInstance) {
  struct Case {
    const char* name;
    QVariant font, instance;
    int points;  // of the ring "o": two contours of four curves each
  };
  const Case cases[] = {
      {"nothing fits", 0.0, QVariant(), 2 * 4 * 4},
      {"the instance wins", 0.0, 40.0, 2 * 4 * 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto font = fixture();
    VQInstance* regular = addInstance(*font, "Regular", 400);
    font->setCustomParameter(c.font, "TrueType Curve Error");
    if (c.instance.isValid()) regular->setCustomParameter(c.instance, "TrueType Curve Error");
    Export e;
    const QString ttf = e.run(font, regular, true);
    ASSERT_FALSE(ttf.isEmpty()) << e.errors();
    EXPECT_EQ(truetypeFacts(ttf)["points"].toObject()["o"].toInt(), c.points);
  }
}

// Under a comma-decimal locale the tolerance written as text ("40.5") reads as it does everywhere.
TEST(TrueTypeExport, CurveErrorTextUnderACommaLocale) {
  morvane_test::CommaLocale comma;
  if (!comma.valid()) GTEST_SKIP() << "no comma-decimal locale";
  auto font = fixture();
  VQInstance* regular = addInstance(*font, "Regular", 400);
  regular->setCustomParameter(QString("40.5"), "TrueType Curve Error");
  Export e;
  const QString ttf = e.run(font, regular, true);
  ASSERT_FALSE(ttf.isEmpty()) << e.errors();
  expectSanitized(ttf);
  EXPECT_EQ(truetypeFacts(ttf)["points"].toObject()["o"].toInt(), 2 * 4 * 2);
}

TEST(TrueTypeExport, GaspTableOfTheParameter) {
  struct Case {
    const char* name;
    QVariant value;
    QVariantMap ranges;  // empty: no table
  };
  const Case cases[] = {
      {"three ranges", QVariantMap{{"8", 10}, {"20", 7}, {"65535", 15}}, QVariantMap{{"8", 10}, {"20", 7}, {"65535", 15}}},
      {"texts", QVariantMap{{"12", "3"}, {"65535", "15"}}, QVariantMap{{"12", 3}, {"65535", 15}}},
      {"the empty text", QString(), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto font = fixture();
    VQInstance* regular = addInstance(*font, "Regular", 400);
    regular->setCustomParameter(c.value.isNull() ? QVariant(QString("")) : c.value, "GASP Table");
    Export e;
    const QString ttf = e.run(font, regular, true);
    ASSERT_FALSE(ttf.isEmpty()) << e.errors();
    expectSanitized(ttf);
    const QJsonObject f = truetypeFacts(ttf);
    if (c.ranges.isEmpty())
      EXPECT_TRUE(f["gasp"].isNull());
    else
      EXPECT_EQ(f["gasp"].toObject().toVariantMap(), c.ranges);
  }
}

// Programs stored in the font go into the TrueType font as they are, with the default gasp
// ranges; FreeType runs them at every size.
TEST(TrueTypeExport, StoredProgramsRun) {
  auto font = fixture();
  VQFontMaster* m = font->fontMasterAtIndex(0);
  m->setCustomParameter("PUSHB[ ]\n0\nFDEF[ ]\nPUSHB[ ]\n7\nRS[ ]\nMDAP[1]\nENDF[ ]\nPUSHB[ ]\n1\nFDEF[ ]\nRTG[ ]\nENDF[ ]",
                        "Fpgm Table Assembly");
  m->setCustomParameter("\tPUSHB[ ]\t/* 1 value pushed */ \n\t13\n\tSMD[] /*Set Minimum Distance*/\n", "Prep Table Assembly");
  m->setCustomParameter("0, 0, 700, 716, 0", "CVT Table");
  const QString assembly = "\tSVTCA[0]  /* SetFreedomAndProjectionVectorToAxis */\n\tPUSHB[]\n\t1\n\t2\n\tMIAP[1]\n"
                           "\tPUSHB[ ]\n\t7 0\n\tWS[ ]\n\tPUSHB[]\n\t0\n\tCALL[ ]\n\tIUP[0]\n";
  VQLayer* t = font->glyphForName("T")->layerForKey(m->id());
  t->setUserData(assembly, "assembly");
  VQInstance* regular = addInstance(*font, "Regular", 400);
  Export e;
  const QString ttf = e.run(font, regular, true);
  ASSERT_FALSE(ttf.isEmpty()) << e.errors();
  expectSanitized(ttf);
  expectFreeTypeLoads(ttf);
  const QJsonObject f = truetypeFacts(ttf);
  const QJsonObject maxp = f["maxp"].toObject();
  EXPECT_EQ(maxp["maxFunctionDefs"].toInt(), 2);
  EXPECT_EQ(f["cvt"].toArray(), (QJsonArray{0, 0, 700, 716, 0}));
  EXPECT_EQ(f["gasp"].toObject().toVariantMap(), (QVariantMap{{"7", 10}, {"65535", 15}}));
  const QStringList program = f["programs"].toObject()["T"].toVariant().toStringList();
  ASSERT_FALSE(program.isEmpty());
  EXPECT_TRUE(program.first().startsWith("SVTCA[0]"));
  EXPECT_TRUE(program.join('\n').contains("MIAP[1]"));
  EXPECT_TRUE(program.last().startsWith("IUP[0]"));
  const QStringList prep = f["prep"].toVariant().toStringList();
  EXPECT_TRUE(prep.join('\n').contains("SMD[ ]"));
}

TEST(TrueTypeExport, BrokenStoredProgramsStopTheExport) {
  auto font = fixture();
  VQFontMaster* m = font->fontMasterAtIndex(0);
  m->setCustomParameter("PUSHB[ ]\n0\nFDEF[ ]\nRTG[ ]", "Fpgm Table Assembly");  // no ENDF
  m->setCustomParameter("PUSHB[ ]\n13\nSMD[ ]", "Prep Table Assembly");
  font->glyphForName("T")->layerForKey(m->id())->setUserData("\tMDAP[9]\n", "assembly");
  VQInstance* regular = addInstance(*font, "Regular", 400);
  Export e;
  EXPECT_TRUE(e.run(font, regular, true).isEmpty());
  ASSERT_EQ(e.delegate->errors.size(), 1u);
  const platform::Error& error = e.delegate->errors.front();
  EXPECT_EQ(error.code(), 527);
  EXPECT_EQ(error.userInfo().value("VQInstructionErrorGlyphNames").toStringList(), QStringList{"T"});
  EXPECT_EQ(error.localizedRecoveryOptions(), (QStringList{"OK", "Ignore ", "Show "}));
}

TEST(TrueTypeExport, AutohintedFontLoads) {
  auto font = fixture();
  VQInstance* regular = addInstance(*font, "Regular", 400);
  Export e;
  const QString ttf = e.run(font, regular, true, true);
  ASSERT_FALSE(ttf.isEmpty()) << e.errors();
  expectSanitized(ttf);
  expectFreeTypeLoads(ttf);
  const QJsonObject f = truetypeFacts(ttf);
  EXPECT_TRUE(f["tables"].toVariant().toStringList().contains("fpgm"));  // the autohinter's
  EXPECT_FALSE(f["programs"].toObject().isEmpty());
}

}  // namespace

namespace {

// Real fonts of Debian's packages imported and exported as TrueType: every glyph that both map to
// a character keeps its area within 0.5 % and its bounds within a unit, and its advance.
class RealFontTrueType : public ::testing::TestWithParam<const char*> {};

TEST_P(RealFontTrueType, KeepsTheOutlines) {
  const QString path = QString::fromLatin1(GetParam());
  if (!QFileInfo::exists(path)) GTEST_SKIP() << GetParam() << " is not installed";
  platform::Error error;
  MorvaneFileFormatOTF plugin;
  std::shared_ptr<VQFont> font = plugin.fontFromURL(
      QUrl::fromLocalFile(path), path.endsWith(".otf") ? "public.opentype-font" : "public.truetype-ttf-font", &error);
  ASSERT_TRUE(font) << error.toString().toStdString();
  // The code pages as imported are the feature writer's business, not the outlines'.
  font->removeCustomParameterForKey("codePageRanges");
  font->removeCustomParameterForKey("openTypeOS2CodePageRanges");
  VQInstance* instance = font->objectInInstancesAtIndex(0);
  if (!instance) instance = addInstance(*font, "Regular", font->fontMasterAtIndex(0)->axisValue(0));
  Export e;
  auto op = std::make_shared<VQExportInstanceOperation>(font, instance, VQFontFormatTTF);
  op->setDelegate(e.delegate);
  op->setTempPath(e.dir.filePath("Temp"));
  op->setInstallFontURL(QUrl::fromLocalFile(e.out));
  op->setRemoveOverlap(false);
  op->main();
  QCoreApplication::processEvents();
  ASSERT_TRUE(e.delegate->errors.empty()) << e.errors();
  const QStringList files = QDir(e.out).entryList({"*.ttf"});
  ASSERT_EQ(files.size(), 1);
  const QString ttf = QDir(e.out).filePath(files.first());
  expectSanitized(ttf);
  bool ok = false;
  const QString lint = runProgram("ftlint", {"-q", "16", ttf}, &ok);
  EXPECT_FALSE(lint.contains("error", Qt::CaseInsensitive)) << lint.toStdString();
  const QString out = runProgram("/usr/bin/python3", {sourceFile("plugins/opentype/truetype/tests/round_trip_compare.py"), path, ttf}, &ok);
  ASSERT_TRUE(ok) << out.toStdString();
  const QJsonObject r = QJsonDocument::fromJson(out.toUtf8()).object();
  EXPECT_GT(r["compared"].toInt(), 50);
  EXPECT_EQ(r["badCount"].toInt(), 0) << out.toStdString();
  EXPECT_EQ(r["widths"].toInt(), 0) << out.toStdString();
  RecordProperty("worstArea", QString::number(r["worstArea"].toDouble()).toStdString());
  RecordProperty("worstBounds", QString::number(r["worstBounds"].toDouble()).toStdString());
}

INSTANTIATE_TEST_SUITE_P(DebianFonts, RealFontTrueType,
                         ::testing::Values("/usr/share/fonts/opentype/cantarell/Cantarell-Regular.otf",
                                           "/usr/share/fonts/truetype/noto/NotoSansArmenian-Regular.ttf"));

}  // namespace

// ---------------------------------------------------------------------------------------------
// Programs generated from TrueType hints, zones and stems, run by FreeType's v35 interpreter.

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_DRIVER_H
#include FT_MODULE_H

namespace {

std::unique_ptr<VQPath> polygon(std::initializer_list<QPointF> points) {
  auto p = std::make_unique<VQPath>();
  for (const QPointF& pt : points) p->addNode(std::make_unique<VQNode>(pt, LINE));
  p->setClosed(true);
  return p;
}

using truetypetest::addHint;

// Single-contour vezozu with TrueType hints: "T" (anchors on baseline and cap height, the bar's
// stem, the vertical stem on whole pixels through the font's grid function, an interpolation), "I"
// and "I.delta" (the same, the second with a one-pixel delta at 12 ppem), "E" (a stem triple),
// "V" (a diagonal stem); zones baseline, x-height and cap height; stems 80 (vertical), 60.
std::shared_ptr<VQFont> hintedFixture(double italicAngle = 0) {
  auto font = makeFont({1, false});
  VQFontMaster* m = font->fontMasterAtIndex(0);
  m->setItalicAngle(italicAngle);
  auto zone = [](const QString& name, int64_t position, int64_t size) {
    VQAlignmentZone z(position, size);
    z.setName(name);
    return QVariant::fromValue(z);
  };
  m->setCustomParameter(QVariantList{zone("baseline", 0, -16), zone("xHeight", 500, 16), zone("capHeight", 700, 16)}, "TTFZones");
  VQTTStem v, h;
  v.setName("v");
  v.setWidth(80);
  h.setName("h");
  h.setWidth(60);
  h.setHorizontal(true);
  m->setCustomParameter(QVariantList{QVariant::fromValue(v), QVariant::fromValue(h)}, "TTFStems");
  const QString id = m->id();
  auto glyph = [&](const QString& name, const QString& unicode, double width) {
    VQGlyph* g = font->glyphForName(name);
    if (!g) {
      auto made = std::make_unique<VQGlyph>(name);
      if (!unicode.isEmpty()) made->setUnicode(unicode);
      g = font->addGlyph(std::move(made));
    }
    VQLayer* l = g->layerForKey(id);
    while (l->countOfPaths() > 0) l->removePathAtIndex(0);
    while (!l->hints().empty()) l->removeHintAtIndex(0);
    l->setWidth(width);
    return l;
  };
  VQLayer* t = glyph("T", "0054", 600);
  t->addPath(polygon({{260, 0}, {340, 0}, {340, 640}, {560, 640}, {560, 700}, {40, 700}, {40, 640}, {260, 640}}));
  addHint(t, VQHint::TTAnchor, true, "{0, 0}", {}, {{"stem", 0}});
  addHint(t, VQHint::TTAnchor, true, "{0, 4}", {}, {{"stem", 4}});
  addHint(t, VQHint::TTStem, true, "{0, 4}", "{0, 3}");
  addHint(t, VQHint::TTInterpolate, true, "{0, 0}", "{0, 4}", {{"other1", "{0, 7}"}});
  addHint(t, VQHint::TTStem, false, "{0, 0}", "{0, 1}", {{"options", 8}});
  for (const char* name : {"I", "I.delta"}) {
    VQLayer* l = glyph(name, QString(name) == "I" ? "0049" : "", 280);
    l->addPath(polygon({{180, 0}, {180, 700}, {100, 700}, {100, 0}}));
    addHint(l, VQHint::TTAnchor, true, "{0, 3}", {}, {{"stem", 0}});
    addHint(l, VQHint::TTAnchor, true, "{0, 2}", {}, {{"stem", 4}});
    addHint(l, VQHint::TTStem, false, "{0, 3}", "{0, 0}");
    if (QString(name) == "I.delta")
      addHint(l, VQHint::TTDelta, true, "{0, 1}", {},
             {{"settings", QVariantMap{{"deltaV", QVariantMap{{"Regular", QVariantMap{{"12", 8}}}}}}}});
  }
  VQLayer* e = glyph("E", "0045", 620);
  e->addPath(polygon({{100, 0}, {560, 0}, {560, 60}, {180, 60}, {180, 320}, {500, 320}, {500, 380}, {180, 380}, {180, 640}, {560, 640},
                      {560, 700}, {100, 700}}));
  for (const auto& [o, t2] : {std::pair{"{0, 0}", "{0, 3}"}, {"{0, 4}", "{0, 7}"}, {"{0, 11}", "{0, 8}"}})
    addHint(e, VQHint::Stem, true, o, t2, {{"options", 0x80}});
  // A CJK box: bars of 60 on the baseline and the cap height, side stems of 80.
  VQLayer* k = glyph("uni53E3", "53E3", 1000);
  k->addPath(polygon({{900, 0}, {900, 700}, {100, 700}, {100, 0}}));
  k->addPath(polygon({{180, 60}, {180, 640}, {820, 640}, {820, 60}}));
  addHint(k, VQHint::TTAnchor, true, "{0, 3}", {}, {{"stem", 0}});
  addHint(k, VQHint::TTAnchor, true, "{0, 2}", {}, {{"stem", 4}});
  addHint(k, VQHint::TTStem, true, "{0, 3}", "{1, 0}");
  addHint(k, VQHint::TTStem, true, "{0, 2}", "{1, 1}");
  addHint(k, VQHint::TTStem, false, "{0, 3}", "{1, 0}");
  addHint(k, VQHint::TTStem, false, "{0, 0}", "{1, 3}");
  VQLayer* d = glyph("V", "0056", 600);
  d->addPath(polygon({{100, 0}, {180, 0}, {480, 700}, {400, 700}}));
  addHint(d, VQHint::TTDiagonal, false, "{0, 0}", "{0, 1}", {{"other1", "{0, 3}"}, {"other2", "{0, 2}"}});
  return font;
}

struct FreeTypeFace {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  explicit FreeTypeFace(const QString& path) {
    if (FT_Init_FreeType(&library)) return;
    FT_UInt v35 = TT_INTERPRETER_VERSION_35;
    FT_Property_Set(library, "truetype", "interpreter-version", &v35);
    if (FT_New_Face(library, path.toLocal8Bit().constData(), 0, &face)) face = nullptr;
  }
  ~FreeTypeFace() {
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
  // The glyph's points at a size, hinted or not, in 26.6 pixels.
  std::vector<FT_Vector> points(const char* glyph, int ppem, bool hinted) {
    std::vector<FT_Vector> out;
    const FT_UInt gid = FT_Get_Name_Index(face, glyph);
    if (!gid || FT_Set_Pixel_Sizes(face, 0, FT_UInt(ppem))) return out;
    const FT_Error e = FT_Load_Glyph(face, gid, hinted ? FT_LOAD_NO_BITMAP | FT_LOAD_NO_AUTOHINT : FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING);
    EXPECT_EQ(e, 0) << glyph << " at " << ppem;
    if (e) return out;
    const FT_Outline& o = face->glyph->outline;
    out.assign(o.points, o.points + o.n_points);
    return out;
  }
};

// The indexes of the points whose unhinted coordinate (x or y) lies nearest to a value in font
// units.
std::vector<size_t> pointsAt(const std::vector<FT_Vector>& plain, bool y, double units, int ppem) {
  const double want = units * ppem * 64 / 1000.0;
  std::vector<size_t> out;
  for (size_t i = 0; i < plain.size(); ++i)
    if (std::abs((y ? plain[i].y : plain[i].x) - want) < 2) out.push_back(i);
  return out;
}

QString exportHinted(Export& e, const std::shared_ptr<VQFont>& font) {
  VQInstance* regular = addInstance(*font, "Regular", 400);
  const QString path = e.run(font, regular, true, false, false);
  if (!qEnvironmentVariableIsEmpty("KEEP_HINTED_TTF") && !path.isEmpty()) QFile::copy(path, qEnvironmentVariable("KEEP_HINTED_TTF"));
  return path;
}

TEST(TrueTypeInstructions, GeneratedProgramsPassTheCheckersAndDisassemble) {
  auto font = hintedFixture();
  Export e;
  const QString ttf = exportHinted(e, font);
  ASSERT_FALSE(ttf.isEmpty()) << e.errors();
  expectSanitized(ttf);
  expectFreeTypeLoads(ttf);
  // HarfBuzz gives it the glyphs and advances of the CFF export of the same instance.
  Export cff;
  const QString otf = cff.run(font, font->objectInInstancesAtIndex(0), false, false, false);
  ASSERT_FALSE(otf.isEmpty()) << cff.errors();
  EXPECT_EQ(shaped(ttf, QString::fromUtf8("TIEV\u53E3")), shaped(otf, QString::fromUtf8("TIEV\u53E3")));
  const QJsonObject f = truetypeFacts(ttf);
  const QStringList tables = f["tables"].toVariant().toStringList();
  for (const char* t : {"cvt ", "fpgm", "prep", "gasp"}) EXPECT_TRUE(tables.contains(t)) << t;
  EXPECT_EQ(f["cvt"].toArray(), (QJsonArray{0, 0, 0, -16, 500, 516, 700, 716, 0, 80, 60, 0}));
  EXPECT_EQ(f["maxp"].toObject()["maxFunctionDefs"].toInt(), 6);
  // fontTools reads our bytecode back as the instructions and values of our text.
  const QJsonObject programs = f["programs"].toObject();
  const QString T = programs["T"].toVariant().toStringList().join('\n');
  for (const char* part : {"SVTCA[0]", "MIAP[1]", "MIRP[01101]", "SRP1[ ]", "SRP2[ ]", "IP[ ]", "IUP[0]", "SVTCA[1]", "MDRP[00001]",
                           "SZP2[ ]", "CALL[ ]", "IUP[1]"})
    EXPECT_TRUE(T.contains(part)) << part << "\n" << T.toStdString();
  // The grid function's call: 1 for SZP2, the stem's cvt 9, target, origin, the function.
  EXPECT_TRUE(T.contains(QRegularExpression("/\\* 5 values pushed \\*/\n1\n9\n\\d+\n\\d+\n5\nCALL"))) << T.toStdString();
  const QString delta = programs["I.delta"].toVariant().toStringList().join('\n');
  EXPECT_TRUE(delta.contains("DELTAP1[ ]")) << delta.toStdString();
  EXPECT_TRUE(delta.contains("63\n1\n1\nDELTAP1")) << delta.toStdString();
  const QString E = programs["E"].toVariant().toStringList().join('\n');
  EXPECT_TRUE(E.contains("MIAP[0]")) << E.toStdString();
  const QString V = programs["V"].toVariant().toStringList().join('\n');
  for (const char* part : {"SPVTL[1]", "SFVTL[0]", "MD[0]", "MSIRP[1]", "MSIRP[0]", "RCVT[ ]"}) EXPECT_TRUE(V.contains(part)) << part;
  const QString fpgm = f["fpgm"].toVariant().toStringList().join('\n');
  EXPECT_EQ(fpgm.count("FDEF[ ]"), 6);
  EXPECT_EQ(fpgm.count("ENDF[ ]"), 6);
  const QString prep = f["prep"].toVariant().toStringList().join('\n');
  for (const char* part : {"SCANCTRL[ ]", "CALL[ ]", "JMPR[ ]", "WCVTP[ ]", "SMD[ ]"}) EXPECT_TRUE(prep.contains(part)) << part;
  // Three zones, each through function 2 with its cvt.
  for (int k : {2, 4, 6}) EXPECT_TRUE(prep.contains(QStringLiteral("\n5\n%1\nWS[ ]").arg(k))) << k << prep.toStdString();
}

// Each font function keeps its promise, as FreeType runs it.
TEST(TrueTypeInstructions, FontFunctionsKeepTheirContracts) {
  auto font = hintedFixture();
  Export e;
  const QString ttf = exportHinted(e, font);
  ASSERT_FALSE(ttf.isEmpty()) << e.errors();
  FreeTypeFace ft(ttf);
  ASSERT_TRUE(ft.face);
  for (int ppem = 7; ppem <= 72; ++ppem) {
    SCOPED_TRACE(ppem);
    // Anchors sit on their zone's rounded height; below 40 ppem the overshoot is flat.
    const std::vector<FT_Vector> plain = ft.points("T", ppem, false), hinted = ft.points("T", ppem, true);
    ASSERT_EQ(plain.size(), hinted.size());
    ASSERT_FALSE(plain.empty());
    const std::vector<size_t> top = pointsAt(plain, true, 700, ppem), base = pointsAt(plain, true, 0, ppem);
    ASSERT_FALSE(top.empty());
    ASSERT_FALSE(base.empty());
    for (size_t i : top) {
      EXPECT_EQ(hinted[i].y % 64, 0) << hinted[i].y;
      EXPECT_LE(std::abs(hinted[i].y - plain[i].y), 64);
    }
    for (size_t i : base) EXPECT_EQ(hinted[i].y, 0);
    // The vertical stem, through the grid function: both edges on whole pixels, at least one apart.
    const std::vector<size_t> left = pointsAt(plain, false, 260, ppem), right = pointsAt(plain, false, 340, ppem);
    ASSERT_FALSE(left.empty());
    ASSERT_FALSE(right.empty());
    for (size_t i : left) EXPECT_EQ(hinted[i].x % 64, 0) << "left " << hinted[i].x;
    for (size_t i : right) EXPECT_EQ(hinted[i].x % 64, 0) << "right " << hinted[i].x;
    EXPECT_GE(hinted[right.front()].x - hinted[left.front()].x, 64);
    // The bar: 60 units from the anchored top, whole pixels, at least one.
    // (Its own target, at x 560: the point at 260 is interpolated.)
    std::vector<size_t> under;
    for (size_t k : pointsAt(plain, true, 640, ppem))
      if (std::abs(plain[k].x - 560 * ppem * 64 / 1000.0) < 2) under.push_back(k);
    ASSERT_EQ(under.size(), 1u);
    const long bar = hinted[top.front()].y - hinted[under.front()].y;
    EXPECT_EQ(bar % 64, 0);
    EXPECT_GE(bar, 64) << hinted[top.front()].y << " " << hinted[under.front()].y;

    // A delta moves its point by a pixel at its size, and only there.
    // The point (180, 700) is touched by nothing else, so the delta moves it from where the
    // outline has it.
    const std::vector<FT_Vector> i = ft.points("I", ppem, true), d = ft.points("I.delta", ppem, true);
    const std::vector<FT_Vector> ip = ft.points("I", ppem, false);
    ASSERT_EQ(i.size(), d.size());
    ASSERT_EQ(i.size(), ip.size());
    for (size_t k = 0; k < i.size(); ++k) {
      EXPECT_EQ(d[k].x, i[k].x);
      const bool corrected = std::abs(ip[k].x - 180 * ppem * 64 / 1000.0) < 2 && std::abs(ip[k].y - 700 * ppem * 64 / 1000.0) < 2;
      if (ppem == 12 && corrected)
        EXPECT_EQ(d[k].y, ip[k].y + 64) << k;
      else
        EXPECT_EQ(d[k].y, i[k].y) << k;
    }

    // The CJK box: every edge on whole pixels, its bars and stems at least a pixel.
    const std::vector<FT_Vector> kp = ft.points("uni53E3", ppem, false), kh = ft.points("uni53E3", ppem, true);
    ASSERT_EQ(kp.size(), 8u);
    for (size_t k = 0; k < kp.size(); ++k) {
      EXPECT_EQ(kh[k].y % 64, 0) << "box " << k;
      EXPECT_EQ(kh[k].x % 64, 0) << "box " << k;
    }
    const auto at = [&](bool y, double units) { return kh[pointsAt(kp, y, units, ppem).at(0)]; };
    EXPECT_GE(at(true, 60).y - at(true, 0).y, 64);     // the bottom bar
    EXPECT_GE(at(true, 700).y - at(true, 640).y, 64);  // the top bar
    EXPECT_GE(at(false, 180).x - at(false, 100).x, 64);  // the left stem
    EXPECT_GE(at(false, 900).x - at(false, 820).x, 64);  // the right stem

    // The stem triple: the outer stems on their zones, every edge on whole pixels.
    const std::vector<FT_Vector> ep = ft.points("E", ppem, false), eh = ft.points("E", ppem, true);
    for (double y : {0.0, 60.0, 320.0, 380.0, 640.0, 700.0})
      for (size_t k : pointsAt(ep, true, y, ppem)) EXPECT_EQ(eh[k].y % 64, 0) << "E at " << y;
    for (size_t k : pointsAt(ep, true, 0, ppem)) EXPECT_EQ(eh[k].y, 0);
  }
}

TEST(TrueTypeInstructions, ItalicMasterKeepsItsSlant) {
  auto font = hintedFixture(12);
  font->setCustomParameter(1, "TTFDontPreserveDiagonals");  // (this name turns the freedom vectors on)
  Export e;
  const QString ttf = exportHinted(e, font);
  ASSERT_FALSE(ttf.isEmpty()) << e.errors();
  expectSanitized(ttf);
  expectFreeTypeLoads(ttf);
  const QString T = truetypeFacts(ttf)["programs"].toObject()["T"].toVariant().toStringList().join('\n');
  EXPECT_TRUE(T.contains("3407\n16025\nSFVFS[ ]")) << T.toStdString();
  EXPECT_TRUE(T.contains("SFVFS[ ]")) << T.toStdString();
}

}  // namespace
