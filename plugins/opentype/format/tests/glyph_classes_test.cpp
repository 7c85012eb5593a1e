// Glyph classes through export and import, checked from outside: a document that stores no
// categories gets its mark feature from the looked-up ones (HarfBuzz places the mark on the
// anchor in the CFF and TrueType exports), and an imported font keeps the GDEF classes and the
// advances of its source (fontTools), also where its GDEF disagrees with the glyph database or
// contradicts itself.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "core/glyphdata/VADuvivoVeze.h"
#include "core/model/VQModel.h"
#include "plugins/opentype/export/VQExportInstanceOperation.h"
#include "plugins/opentype/export/tests/export_test_util.h"
#include "plugins/opentype/format/MorvaneFileFormatOTF.h"

using namespace exporttest;

namespace {

QString factsScript() { return sourceFile("plugins/opentype/format/tests/glyph_classes_facts.py"); }

QJsonObject pythonJson(const QStringList& args) {
  bool ok = false;
  const QString out = runProgram("/usr/bin/python3", QStringList{factsScript()} + args, &ok);
  EXPECT_TRUE(ok) << out.toStdString();
  return QJsonDocument::fromJson(out.toUtf8()).object();
}

// Exports one instance as CFF or TrueType into its own folder; the font's path, or empty with the
// errors in *problems.
QString exportAs(QTemporaryDir& dir, const std::shared_ptr<VQFont>& font, VQInstance* instance, bool ttf,
                 std::string* problems) {
  auto delegate = std::make_shared<RecordingDelegate>();
  const QString out = dir.filePath(ttf ? "TT" : "CFF");
  QDir().mkpath(out);
  auto op = std::make_shared<VQExportInstanceOperation>(font, instance, ttf ? VQFontFormatTTF : VQFontFormatOTF);
  op->setDelegate(delegate);
  op->setTempPath(dir.filePath(ttf ? "TempTT" : "TempCFF"));
  op->setInstallFontURL(QUrl::fromLocalFile(out));
  op->setRemoveOverlap(false);
  op->main();
  QCoreApplication::processEvents();
  QStringList errors;
  for (const auto& e : delegate->errors)
    if (e.domain() != QLatin1String(platform::kMorvaneWarningDomain)) errors << e.toString() + " / " + e.localizedRecoverySuggestion();
  if (!errors.isEmpty()) {
    *problems = errors.join("\n").toStdString();
    return {};
  }
  const QStringList files = QDir(out).entryList({ttf ? "*.ttf" : "*.otf"}, QDir::Files);
  if (files.size() != 1) {
    *problems = "no font written";
    return {};
  }
  return QDir(out).filePath(files.first());
}

// Exports the font's first instance as CFF or TrueType, checks it with ots-sanitize and answers
// its facts (none when the export failed; *path is the font).
QJsonObject exportedFacts(QTemporaryDir& dir, const std::shared_ptr<VQFont>& font, bool ttf, QString* path) {
  std::string problems;
  *path = exportAs(dir, font, font->objectInInstancesAtIndex(0), ttf, &problems);
  EXPECT_FALSE(path->isEmpty()) << problems;
  if (path->isEmpty()) return {};
  expectSanitized(*path);
  return pythonJson({"facts", *path});
}

// A code point's GDEF class (3 mark, 2 ligature, 0 none) and advance in a font's facts.
int classOf(const QJsonObject& facts, const QString& code) { return facts["codes"][code]["class"].toInt(); }
int advanceOf(const QJsonObject& facts, const QString& code) { return facts["codes"][code]["advance"].toInt(); }

// The code points both fonts map whose glyph is a mark in one and not the other, a ligature in one
// and not the other, or has another advance. The mark writer classes a ligature of an Indic
// script only when it gets an attachment: such a ligature without anchors may come back
// unclassed (never as a mark).
QStringList classDifferences(const QJsonObject& source, const QJsonObject& exported, const VQFont& font) {
  QStringList differ;
  const QJsonObject codes = exported["codes"].toObject();
  for (const QString& code : source["codes"].toObject().keys()) {
    if (!codes.contains(code)) continue;  // (unmapped code points are another matter)
    const int from = classOf(source, code), to = classOf(exported, code);
    const VQGlyph* glyph = font.glyphForUnicode(code);
    const bool indic = glyph && VADuvivoVeze::indicScripts().contains(glyph->script());
    if (indic && from == 2 && to == 0) continue;
    if ((from == 3) != (to == 3) || (from == 2) != (to == 2) || advanceOf(exported, code) != advanceOf(source, code))
      differ << QStringLiteral("U+%1 class %2 -> %3, advance %4 -> %5")
                    .arg(code)
                    .arg(from)
                    .arg(to)
                    .arg(advanceOf(source, code))
                    .arg(advanceOf(exported, code));
  }
  return differ;
}

// hb-shape's glyphs: name, x and y offset, advance.
struct Shaped {
  QString name;
  int dx = 0, dy = 0, advance = 0;
};
std::vector<Shaped> shape(const QString& font, const QString& text) {
  bool ok = false;
  const QString out = runProgram("hb-shape", {font, text}, &ok).trimmed();
  EXPECT_TRUE(ok) << out.toStdString();
  std::vector<Shaped> glyphs;
  static const QRegularExpression item(R"(^([^=]+)=\d+(?:@(-?\d+),(-?\d+))?\+(-?\d+))");
  QString body = out;
  if (body.startsWith('[')) body = body.mid(1, body.size() - 2);
  for (const QString& part : body.split('|')) {
    const auto m = item.match(part);
    EXPECT_TRUE(m.hasMatch()) << part.toStdString();
    glyphs.push_back({m.captured(1), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt()});
  }
  return glyphs;
}

}  // namespace

// A hand-made document: anchors, no category stored anywhere. The mark feature comes from the
// categories the glyph database gives, in both outline formats.
TEST(GlyphClassesExport, LookedUpCategoriesGiveTheMarkFeature) {
  auto font = makeFont({1, false});
  VQInstance* regular = addInstance(*font, "Regular", 400);
  const QString master = font->fontMasterAtIndex(0)->id();
  auto A = std::make_unique<VQGlyph>("A");
  A->setUnicode("0041");
  VQLayer* a = font->addGlyph(std::move(A))->layerForKey(master);
  a->setWidth(600);
  a->addPath(rect(50, 0, 500, 700));
  a->addAnchor(std::make_unique<VQAnchor>("top", QPointF(300, 700)));
  auto acute = std::make_unique<VQGlyph>("acutecomb");
  acute->setUnicode("0301");
  VQGlyph* acuteGlyph = font->addGlyph(std::move(acute));
  VQLayer* m = acuteGlyph->layerForKey(master);
  m->setWidth(200);
  m->addPath(rect(60, 560, 80, 120));
  m->addAnchor(std::make_unique<VQAnchor>("_top", QPointF(100, 520)));
  for (const auto& g : font->vezozu()) ASSERT_FALSE(g->storeCategory() || g->storeSubCategory()) << g->name().toStdString();
  ASSERT_EQ(acuteGlyph->category(), "Mark");

  ASSERT_EQ(font->objectInInstancesAtIndex(0), regular);
  QTemporaryDir dir;
  for (bool ttf : {false, true}) {
    SCOPED_TRACE(ttf ? "TrueType" : "CFF");
    QString path;
    const QJsonObject facts = exportedFacts(dir, font, ttf, &path);
    ASSERT_FALSE(facts.isEmpty());
    EXPECT_EQ(classOf(facts, "0301"), 3);
    EXPECT_EQ(advanceOf(facts, "0301"), 0);
    const std::vector<Shaped> glyphs = shape(path, QString::fromUtf8("A\u0301"));
    ASSERT_EQ(glyphs.size(), 2u);
    EXPECT_EQ(glyphs[1].advance, 0);
    // The mark's ink lands where its anchor meets the base's: its drawn box, moved by the anchors'
    // difference (the mark's pen stands after the base's advance).
    const QJsonObject bounds = pythonJson({"bounds", path, glyphs[1].name});
    const QJsonArray box = bounds[glyphs[1].name].toArray();
    ASSERT_EQ(box.size(), 4);
    EXPECT_EQ(glyphs[0].advance, 600);
    EXPECT_NEAR(glyphs[0].advance + glyphs[1].dx + box[0].toDouble(), 60 + (300 - 100), 1) << glyphs[1].dx;
    EXPECT_NEAR(box[1].toDouble() + glyphs[1].dy, 560 + (700 - 520), 1) << glyphs[1].dy;
  }
}

// A font whose GDEF disagrees with the glyph database and with itself (see the fixture's table in
// glyph_classes_facts.py): the import stores the classes that give the source's, warns naming the
// contradicting glyphs, and both exports carry the source's mark and ligature classes and advances.
TEST(GlyphClassesImport, SourceClassesSurviveTheRoundTrip) {
  QTemporaryDir dir;
  const QString source = dir.filePath("ProbeClasses.ttf");
  bool ok = false;
  const QString made = runProgram("/usr/bin/python3", {factsScript(), "fixture", source}, &ok);
  ASSERT_TRUE(ok) << made.toStdString();
  VQExportInstanceOperation::setResourcesFolder(sourceFile("plugins/opentype/features/resources"));
  MorvaneFileFormatOTF plugin;
  platform::Error warning;
  std::shared_ptr<VQFont> font = plugin.fontFromURL(QUrl::fromLocalFile(source), "public.truetype-ttf-font", &warning);
  ASSERT_TRUE(font) << warning.toString().toStdString();
  // The import goes on, and says which glyphs the table contradicts itself on.
  EXPECT_EQ(warning.domain(), QLatin1String(platform::kMorvaneWarningDomain));
  const QString text = warning.localizedDescription();
  auto glyphOf = [&](const char* code) {
    VQGlyph* g = font->glyphForUnicode(QString::fromLatin1(code));
    EXPECT_TRUE(g) << code;
    return g;
  };
  EXPECT_TRUE(text.contains(glyphOf("0301")->name())) << text.toStdString();
  EXPECT_TRUE(text.contains(glyphOf("0308")->name())) << text.toStdString();
  EXPECT_FALSE(text.contains(glyphOf("0315")->name())) << text.toStdString();

  struct Expected {
    const char* code;
    bool storesCategory, storesSubCategory;
    const char* category;
    const char* subCategory;
  };
  const Expected expected[] = {
      {"0041", false, false, "Letter", "Uppercase"},
      {"0301", false, false, "Mark", "Nonspacing"},  // the later class, mark, agrees
      {"17B6", false, true, "Mark", "Spacing"},      // no class: no mark
      {"0315", true, true, "Letter", "Spacing"},     // a base with an advance
      {"FB01", false, true, "Letter", "Ligature"},   // the database's "fi" is no ligature
      {"0308", false, true, "Mark", "Spacing"},      // class 7 is none
      {"0340", false, false, "Mark", "Nonspacing"},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.code);
    const VQGlyph* g = glyphOf(e.code);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->storeCategory(), e.storesCategory);
    EXPECT_EQ(g->storeSubCategory(), e.storesSubCategory);
    EXPECT_EQ(g->category(), QString::fromLatin1(e.category));
    EXPECT_EQ(g->subCategory(), QString::fromLatin1(e.subCategory));
  }

  const QJsonObject sourceFacts = pythonJson({"facts", source});
  for (bool ttf : {false, true}) {
    SCOPED_TRACE(ttf ? "TrueType" : "CFF");
    QString path;
    const QJsonObject facts = exportedFacts(dir, font, ttf, &path);
    ASSERT_FALSE(facts.isEmpty());
    for (const QString& code : sourceFacts["codes"].toObject().keys())
      EXPECT_TRUE(facts["codes"].toObject().contains(code)) << code.toStdString();
    const QStringList differ = classDifferences(sourceFacts, facts, *font);
    EXPECT_TRUE(differ.isEmpty()) << differ.join("\n").toStdString();
  }
}

// Fonts nobody here made, where the source's GDEF and the glyph database disagree: Khmer's vowel
// sign AA (U+17B6) is no mark in the source, FreeSans's Malayalam vowel sign U (U+0D41) a base
// with an advance. Every code point keeps its mark and ligature class and its advance in both
// exports, and HarfBuzz makes as many glyphs of the sample text as from the source.
struct RealClasses {
  const char* path;
  const char* text;
};
void PrintTo(const RealClasses& r, std::ostream* os) { *os << QFileInfo(QString::fromLatin1(r.path)).fileName().toStdString(); }

class RealFontClasses : public ::testing::TestWithParam<RealClasses> {};

TEST_P(RealFontClasses, KeepTheSourceClassesAndAdvances) {
  const QString source = QString::fromLatin1(GetParam().path);
  if (!QFileInfo::exists(source)) GTEST_SKIP() << source.toStdString() << " is not installed";
  VQExportInstanceOperation::setResourcesFolder(sourceFile("plugins/opentype/features/resources"));
  MorvaneFileFormatOTF plugin;
  platform::Error error;
  const QString type = source.endsWith(".otf") ? "public.opentype-font" : "public.truetype-ttf-font";
  std::shared_ptr<VQFont> font = plugin.fontFromURL(QUrl::fromLocalFile(source), type, &error);
  ASSERT_TRUE(font) << error.toString().toStdString();
  const QJsonObject sourceFacts = pythonJson({"facts", source});
  ASSERT_TRUE(sourceFacts["hasGlyphClasses"].toBool());
  const QString text = QString::fromUtf8(GetParam().text);
  const size_t sourceGlyphs = shape(source, text).size();
  QTemporaryDir dir;
  for (bool ttf : {false, true}) {
    SCOPED_TRACE(ttf ? "TrueType" : "CFF");
    QString path;
    const QJsonObject facts = exportedFacts(dir, font, ttf, &path);
    ASSERT_FALSE(facts.isEmpty());
    const QStringList differ = classDifferences(sourceFacts, facts, *font);
    EXPECT_TRUE(differ.isEmpty()) << differ.join("\n").toStdString();
    EXPECT_EQ(shape(path, text).size(), sourceGlyphs);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fonts, RealFontClasses,
    ::testing::Values(RealClasses{"/usr/share/fonts/truetype/noto/NotoSansKhmer-Regular.ttf",
                                  "\u179F\u17D2\u178F\u17D2\u179A\u17B8 \u1797\u17B6\u179F\u17B6\u1781\u17D2\u1798\u17C2\u179A"},
                      RealClasses{"/usr/share/fonts/opentype/freefont/FreeSans.otf", "\u0D15\u0D41 \u0D2E\u0D41"},
                      RealClasses{"/usr/share/fonts/truetype/noto/NotoNaskhArabic-Bold.ttf",
                                  "\u0628\u0650\u0633\u0652\u0645\u0650 \u0627\u0644\u0644\u0651\u064E\u0647\u0650"}));
