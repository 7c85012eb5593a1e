// TrueType exports through the whole pipeline, checked from outside: ots-sanitize, FreeType,
// fontTools (tables and outlines against the CFF export of the same instance) and HarfBuzz.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include "plugins/opentype/export/tests/export_test_util.h"
#include "plugins/opentype/format/MorvaneFileFormatOTF.h"
#include "tests/support/CommaLocale.h"

using namespace exporttest;

namespace {

struct Export {
  QTemporaryDir dir;
  std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
  QString out = dir.filePath("Out");
  Export() { QDir().mkpath(out); }
  // Exports and answers the font's path, or an empty text with the errors reported.
  QString run(const std::shared_ptr<VQFont>& font, VQInstance* instance, bool ttf, bool autohint = false) {
    auto op = std::make_shared<VQExportInstanceOperation>(font, instance, ttf ? VQFontFormatTTF : VQFontFormatOTF);
    op->setDelegate(delegate);
    op->setTempPath(dir.filePath("Temp"));
    op->setInstallFontURL(QUrl::fromLocalFile(out));
    op->setRemoveOverlap(true);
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
