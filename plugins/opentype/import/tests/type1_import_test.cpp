// Type 1 fonts through the import: PFB and PFA files with AFM metrics, compared with what
// fontTools' t1Lib and afmLib read; PFB files with PFM metrics, compared with what ghostscript's
// pf2afm makes of them; LWFN files and suitcases through the resource-fork reader; and a Type 1
// font exported and imported again.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "core/model/VQModel.h"
#include "platform/DocumentController.h"
#include "platform/Error.h"
#include "platform/UserDefaults.h"
#include "plugins/opentype/export/VQExportInstanceOperation.h"
#include "plugins/opentype/export/tests/export_test_util.h"
#include "plugins/opentype/format/MorvaneFileFormatOTF.h"
#include "plugins/opentype/import/TXDumpReader.h"
#include "plugins/opentype/import/VQMacT1Importer.h"
#include "plugins/opentype/import/VQPfbImporter.h"
#include "plugins/opentype/import/VQType1Metrics.h"
#include "plugins/opentype/t1source/VQExternalTools.h"

namespace {

// Makes fixture fonts with a Python script, imports them through MorvaneFileFormatOTF and compares
// outlines, widths, Unicode values, names and kerning with the JSON the same script dumps for the
// font file. The fixture folder is built once per process, and tests that need it are skipped when
// it is not there. Helpers bring the imported font and the JSON into the same shape, so that the
// tests compare points with points and name pairs with name pairs. Other tests drive the
// importers, the dump reader and the encoding functions directly on small inputs built in place.
// Whether glyph names are kept is a process-wide setting, so it has to be set before an import
// starts.
const char* const kLWFNType = "com.adobe.postscript-lwfn-font";
const char* const kSuitcaseType = "com.apple.font-suitcase";

QString script() { return QStringLiteral(IMPORT_TESTS_DIR "/type1_reference.py"); }

// True only when the program ended by itself within 300000 ms with exit code 0. A program that
// cannot start fails in waitForFinished, and a crash is asked for separately because an exit code
// means nothing after one. Both outputs are handed over on failure too, so that callers can print
// them.
bool run(const QString& program, const QStringList& arguments, QByteArray* out = nullptr, QString* problem = nullptr) {
  QProcess p;
  p.start(program, arguments);
  const bool ok = p.waitForFinished(300000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  if (out) *out = p.readAllStandardOutput();
  if (problem) *problem = QString::fromUtf8(p.readAllStandardError());
  return ok;
}

// The fixture fonts, made once per run; empty when fontTools, ghostscript or the URW fonts are
// missing.
QString fixtures() {
  // A QTemporaryDir deletes its folder when destroyed; being static, this one lasts until the
  // process ends and is shared by the tests.
  static QTemporaryDir dir;
  // The lambda runs on the first call and its answer is remembered, so a failed attempt is not
  // repeated for each test. A missing URW font answers false quietly, while a script that fails is
  // also recorded as a failure in the test that asked first.
  static const bool made = [] {
    if (!QFileInfo::exists("/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1")) return false;
    QString problem;
    if (!run("/usr/bin/python3", {script(), "fixtures", dir.path()}, nullptr, &problem)) {
      ADD_FAILURE() << "the fixtures could not be made: " << problem.toStdString();
      return false;
    }
    return true;
  }();
  return made ? dir.path() : QString();
}

// A macro because GTEST_SKIP returns from the function it stands in, which has to be the test body
// itself. It also declares root for the rest of the test, so it can stand once per scope.
#define NEED_FIXTURES()                                                               \
  const QString root = fixtures();                                                    \
  if (root.isEmpty()) GTEST_SKIP() << "fontTools, ghostscript or fonts-urw-base35 missing"

// The metrics file is passed on only when one is given. A failing script is recorded here but does
// not stop the caller: output that is no JSON parses to an empty object, whose members then read
// as empty or 0.
QJsonObject reference(const QString& font, const QString& metrics = {}) {
  QByteArray out;
  QString problem;
  QStringList args{script(), "dump", font};
  if (!metrics.isEmpty()) args << metrics;
  EXPECT_TRUE(run("/usr/bin/python3", args, &out, &problem)) << problem.toStdString();
  return QJsonDocument::fromJson(out).object();
}

// Keeps the file's glyph names for the length of a test.
struct KeepNames {
  // The guard needs a name, as in KeepNames keep(true); an unnamed one would be destroyed at the
  // end of its own statement, before the import. The destructor removes the key and does not put
  // an earlier value back, so two guards must not overlap.
  explicit KeepNames(bool keep) { platform::UserDefaults::standard().setBool(keep, "ImportKeepVezozuNames"); }
  ~KeepNames() { platform::UserDefaults::standard().removeObjectForKey("ImportKeepVezozuNames"); }
};

// The tools folder is set before each import, so no test depends on another having run first. The
// caller's error object is passed straight through, for the tests that expect a failure.
std::shared_ptr<VQFont> importFont(const QString& path, const QString& type, platform::Error* error) {
  VQExternalTools::setToolsFolder(QStringLiteral(MORVANE_TOOLS_DIR));
  MorvaneFileFormatOTF plugin;
  return plugin.fontFromURL(QUrl::fromLocalFile(path), type, error);
}

// ASSERT macros work only in functions that return nothing, so a failed import is recorded with
// EXPECT and null is returned. Callers have to check the font themselves before they use it.
std::shared_ptr<VQFont> importOK(const QString& path, const QString& type = {}) {
  platform::Error error;
  auto font = importFont(path, type, &error);
  EXPECT_TRUE(font) << path.toStdString() << ": " << error.toString().toStdString() << " "
                    << error.localizedRecoverySuggestion().toStdString();
  return font;
}

// What the comparison sees of a node: its position, and whether it is on the curve. The on-curve
// node types are folded into one flag, so a difference between them goes unnoticed.
struct Point {
  double x, y;
  bool on;
};

// A contour's points in order, as the layer holds them.
std::vector<Point> points(const VQPath& path) {
  std::vector<Point> out;
  for (const auto& n : path.nodes()) out.push_back({n->position().x(), n->position().y(), n->type() != OFFCURVE});
  return out;
}

std::vector<Point> points(const QJsonArray& contour) {
  std::vector<Point> out;
  for (const auto& v : contour) {
    const QJsonArray p = v.toArray();
    // The script writes a point as three numbers, x, y and a flag that is 1 for a point on the
    // curve.
    out.push_back({p[0].toDouble(), p[1].toDouble(), p[2].toInt() == 1});
  }
  return out;
}

// Equal point for point, up to where the contour starts (a closed contour's start is its last
// node once the closing point stands for it).
bool sameContour(const std::vector<Point>& a, const std::vector<Point>& b) {
  if (a.size() != b.size()) return false;
  const size_t n = a.size();
  // Tries each node of a as the start. If a is P0 P1 P2 P3 and b is P1 P2 P3 P0, r = 1 fits, with
  // the index wrapping from 3 back to 0. The direction is not turned round, so a contour running
  // the other way is in general a difference.
  for (size_t r = 0; r < n; ++r) {
    bool same = true;
    for (size_t i = 0; i < n && same; ++i) {
      const Point& p = a[(i + r) % n];
      // The tolerance applies to x and y separately, so a point may be off by just under 0.02
      // units on both axes.
      same = std::abs(p.x - b[i].x) < 0.02 && std::abs(p.y - b[i].y) < 0.02 && p.on == b[i].on;
    }
    if (same) return true;
  }
  // With points present, getting here means that no start fitted. With none the loop did not run,
  // and two empty contours count as equal.
  return n == 0;
}

// Differences between an imported font and t1Lib's reading of its file; names compared after
// `rename` (the file's name -> the expected name in the font).
QStringList outlineDifferences(const VQFont& font, const QJsonObject& ref, bool checkUnicodes = true) {
  QStringList problems;
  const QJsonObject glyphs = ref["glyphs"].toObject();
  // The loop below goes through the reference's glyphs only, so a glyph that the font has in
  // excess shows up in this count alone.
  if (font.countOfVezozu() != size_t(glyphs.size()))
    problems << QString("%1 vezozu, t1Lib reads %2").arg(font.countOfVezozu()).arg(glyphs.size());
  const QString masterId = font.fontMasterAtIndex(0)->id();
  for (auto it = glyphs.begin(); it != glyphs.end(); ++it) {
    const VQGlyph* glyph = font.glyphForName(it.key());
    if (!glyph) {
      problems << "missing " + it.key();
      continue;
    }
    const QJsonObject g = it.value().toObject();
    // Layers are looked up by the id of their master; a glyph without a layer for the first master
    // is reported and its other checks are left out.
    const VQLayer* layer = glyph->existingLayerForKey(masterId);
    if (!layer) {
      problems << "no layer: " + it.key();
      continue;
    }
    if (std::abs(layer->width() - g["width"].toDouble()) > 0.5)
      problems << QString("%1: width %2, t1Lib %3").arg(it.key()).arg(layer->width()).arg(g["width"].toDouble());
    const QJsonArray contours = g["contours"].toArray();
    // The counts are compared first because the loop below indexes both lists with the same c.
    // Contours are matched by position, so the same contours in another order are reported as
    // differences.
    if (layer->paths().size() != size_t(contours.size())) {
      problems << QString("%1: %2 contours, t1Lib %3").arg(it.key()).arg(layer->paths().size()).arg(contours.size());
    } else {
      for (qsizetype c = 0; c < contours.size(); ++c)
        if (!layer->paths()[size_t(c)]->closed() || !sameContour(points(*layer->paths()[size_t(c)]), points(contours[c].toArray())))
          problems << QString("%1: contour %2 differs").arg(it.key()).arg(c);
    }
    if (checkUnicodes) {
      QStringList expected;
      // The lists are compared as a whole, so the order of a glyph's Unicode values counts too.
      for (const auto& u : g["unicodes"].toArray()) expected << u.toString();
      if (glyph->unicodes() != expected)
        problems << QString("%1: Unicode %2, expected %3").arg(it.key(), glyph->unicodes().join(','), expected.join(','));
    }
  }
  return problems;
}

// The font's kerning of its first master by glyph names.
std::map<std::pair<QString, QString>, double> kerningByName(const VQFont& font) {
  std::map<std::pair<QString, QString>, double> out;
  const VQKerningTable* table = font.masterKerning(font.fontMasterAtIndex(0)->id());
  // No table and an empty table both give an empty map, so a font without kerning equals a
  // reference without pairs.
  if (!table) return out;
  for (auto l = table->begin(); l != table->end(); ++l)
    for (auto r = l->begin(); r != l->end(); ++r) {
      // The outer level of the table holds the left side of the pairs, the inner level the right
      // side, both keyed by glyph id. A key that is no glyph's id stays as it is, so it appears in
      // the comparison as a pair the reference lacks instead of vanishing.
      const VQGlyph* left = font.glyphForId(l.key());
      const VQGlyph* right = font.glyphForId(r.key());
      out[{left ? left->name() : l.key(), right ? right->name() : r.key()}] = r.value();
    }
  return out;
}

// An entry is left name, right name and amount; if a pair comes twice, the later amount stays. The
// names are the file's, looked up in the imported font, so this works for imports that keep the
// file's names.
std::map<std::pair<QString, QString>, double> referenceKerning(const QJsonObject& ref, const VQFont& font) {
  std::map<std::pair<QString, QString>, double> out;
  for (const auto& v : ref["kerning"].toArray()) {
    const QJsonArray k = v.toArray();
    // Pairs of glyphs the font lacks have nothing to kern.
    if (font.glyphForName(k[0].toString()) && font.glyphForName(k[1].toString()))
      out[{k[0].toString(), k[1].toString()}] = k[2].toDouble();
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// PFB and PFA with AFM

struct Case {
  // The parts of a path below the fixture folder: {"pfb", "C059-Bold", "pfb"} stands for
  // pfb/C059-Bold.pfb, with its metrics in pfb/C059-Bold.afm.
  const char* folder;
  const char* font;
  const char* extension;
};
// Shows a case as its file name, such as C059-Bold.pfb, in gtest's messages.
void PrintTo(const Case& c, std::ostream* os) { *os << c.font << "." << c.extension; }

class Type1WithAFM : public ::testing::TestWithParam<Case> {};

TEST_P(Type1WithAFM, ReadsAsT1LibAndAfmLibDo) {
  NEED_FIXTURES();
  const Case c = GetParam();
  const QString path = QDir(root).filePath(QString("%1/%2.%3").arg(c.folder, c.font, c.extension));
  const QString afm = QDir(root).filePath(QString("%1/%2.afm").arg(c.folder, c.font));
  KeepNames keep(true);
  // Only the font's path is handed over: the importer has to find the AFM file of the same name
  // beside it. The reference gets both paths.
  auto font = importOK(path);
  ASSERT_TRUE(font);
  const QJsonObject ref = reference(path, afm);
  const QStringList problems = outlineDifferences(*font, ref);
  // A systematic error can touch every glyph, so the message is cut to the first 60 differences.
  EXPECT_TRUE(problems.isEmpty()) << problems.mid(0, 60).join("\n").toStdString();

  // Names, weight and the AFM's metrics.
  EXPECT_EQ(font->familyName(), ref["familyName"].toString());
  ASSERT_GE(font->countOfInstances(), 1u);
  // The weight named in the file becomes the name of the first instance, not a value of the
  // master.
  EXPECT_EQ(font->objectInInstancesAtIndex(0)->name(), ref["weight"].toString());
  const QJsonObject metrics = ref["metrics"].toObject();
  const VQFontMaster* master = font->fontMasterAtIndex(0);
  EXPECT_EQ(master->capHeight(), metrics["CapHeight"].toDouble());
  EXPECT_EQ(master->xHeight(), metrics["XHeight"].toDouble());
  EXPECT_EQ(master->italicAngle(), metrics["ItalicAngle"].toString().toDouble());
  // These files give 0 for both: the master keeps sound values.
  EXPECT_GT(master->ascender(), 0);
  EXPECT_LT(master->descender(), 0);

  const auto expected = referenceKerning(ref, *font);
  const auto kerning = kerningByName(*font);
  EXPECT_EQ(kerning.size(), expected.size());
  // Equal sizes and every expected pair found with its exact amount mean equal maps. Counting the
  // misses gives one failure with a number instead of one message per pair.
  int wrong = 0;
  for (const auto& [pair, value] : expected) {
    auto it = kerning.find(pair);
    if (it == kerning.end() || it->second != value) ++wrong;
  }
  EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Fonts, Type1WithAFM,
                         ::testing::Values(Case{"pfb", "NimbusSans-Regular", "pfb"}, Case{"pfb", "NimbusRoman-Italic", "pfb"},
                                           Case{"pfb", "C059-Bold", "pfb"}, Case{"pfb", "StandardSymbolsPS", "pfb"},
                                           Case{"pfa", "NimbusSans-Regular", "pfa"}, Case{"pfa", "NimbusRoman-Italic", "pfa"},
                                           Case{"pfa", "C059-Bold", "pfa"}, Case{"pfa", "StandardSymbolsPS", "pfa"}));

TEST(Type1Import, NiceNamesFollowTheCatalogueAndKeepTheKerning) {
  NEED_FIXTURES();
  const QString path = QDir(root).filePath("pfb/NimbusSans-Regular.pfb");
  // With the setting off, glyphs are renamed on import, so from here on the file's names no longer
  // find each glyph in the font.
  KeepNames keep(false);
  auto font = importOK(path);
  ASSERT_TRUE(font);
  // The file's names are kept in the notes; the kerning follows the new names.
  const VQGlyph* a = font->glyphForUnicode("0410");  // a Cyrillic capital A
  ASSERT_TRUE(a);
  EXPECT_NE(a->name(), a->note());
  const QJsonObject ref = reference(path, QDir(root).filePath("pfb/NimbusSans-Regular.afm"));
  // Counts the reference pairs whose two glyphs exist, using the file's own glyph list.
  // referenceKerning would look the file's names up in the renamed font and drop pairs. The count
  // also falls short if renaming makes two pairs fall together.
  size_t expected = 0;
  const QJsonObject glyphs = ref["glyphs"].toObject();
  for (const auto& v : ref["kerning"].toArray())
    if (glyphs.contains(v.toArray()[0].toString()) && glyphs.contains(v.toArray()[1].toString())) ++expected;
  EXPECT_EQ(kerningByName(*font).size(), expected);
  // An invalid QVariant means that no glyph order was stored with the font.
  EXPECT_EQ(font->customValueForKey("glyphOrder"), QVariant());
}

// ---------------------------------------------------------------------------------------------
// PFB with PFM

class Type1WithPFM : public ::testing::TestWithParam<const char*> {};

TEST_P(Type1WithPFM, ReadsAsPf2afmDoes) {
  NEED_FIXTURES();
  const QString name = GetParam();
  const QString path = QDir(root).filePath("pfm/" + name + ".pfb");
  KeepNames keep(true);
  auto font = importOK(path);
  ASSERT_TRUE(font);
  // The font is the one imported, but its metrics come from the AFM that pf2afm made, so the
  // importer's reading of the PFM is measured against another reader's.
  const QJsonObject ref = reference(path, QDir(root).filePath("pf2afm/" + name + ".afm"));
  const QJsonObject metrics = ref["metrics"].toObject();
  const VQFontMaster* master = font->fontMasterAtIndex(0);
  EXPECT_EQ(master->capHeight(), metrics["CapHeight"].toDouble());
  EXPECT_EQ(master->xHeight(), metrics["XHeight"].toDouble());
  EXPECT_EQ(master->ascender(), metrics["Ascender"].toDouble());
  EXPECT_EQ(master->descender(), metrics["Descender"].toDouble());
  // With a PFM the typo ascender is stored on the master. The test with both metrics files relies
  // on this to tell which one was read.
  EXPECT_TRUE(master->customValueForKey("typoAscender").isValid());
  const auto expected = referenceKerning(ref, *font);
  // Without this check two empty maps would be equal, and kerning lost on both sides would pass.
  EXPECT_FALSE(expected.empty());
  EXPECT_EQ(kerningByName(*font), expected);
}

INSTANTIATE_TEST_SUITE_P(Fonts, Type1WithPFM,
                         ::testing::Values("NimbusSans-Regular", "NimbusRoman-Italic", "C059-Bold", "StandardSymbolsPS"));

TEST(Type1Import, PfmLimitsOfAmountsAndExtendedMetrics) {
  NEED_FIXTURES();
  KeepNames keep(true);
  auto font = importOK(QDir(root).filePath("pfm-edge/NimbusSans-Regular.pfb"));
  ASSERT_TRUE(font);
  const auto kerning = kerningByName(*font);
  // The whole map is compared, so a third pair coming through fails the test just as a wrong
  // amount does. 3999 has to survive with either sign.
  const std::map<std::pair<QString, QString>, double> expected{{{"A", "V"}, -3999}, {{"T", "o"}, 3999}};
  EXPECT_EQ(kerning, expected);
  // An extended ascent below 11 is no value: the ascent stays and no typo value is written.
  const VQFontMaster* master = font->fontMasterAtIndex(0);
  EXPECT_EQ(master->ascender(), 1075);
  EXPECT_FALSE(master->customValueForKey("typoAscender").isValid());
  // The two typo values are judged one by one: the ascender is left out, and the descender is
  // written all the same.
  EXPECT_TRUE(master->customValueForKey("typoDescender").isValid());
}

TEST(Type1Import, AnAfmBesideAPfmWins) {
  NEED_FIXTURES();
  QTemporaryDir dir;
  // The three files come from two fixture folders and are put into a new one, where they share a
  // base name and the importer has to choose between AFM and PFM.
  for (const char* f : {"pfm/NimbusSans-Regular.pfb", "pfm/NimbusSans-Regular.pfm", "pfb/NimbusSans-Regular.afm"})
    ASSERT_TRUE(QFile::copy(QDir(root).filePath(f), dir.filePath(QFileInfo(f).fileName())));
  KeepNames keep(true);
  auto font = importOK(dir.filePath("NimbusSans-Regular.pfb"));
  ASSERT_TRUE(font);
  const QJsonObject ref = reference(dir.filePath("NimbusSans-Regular.pfb"), dir.filePath("NimbusSans-Regular.afm"));
  EXPECT_EQ(kerningByName(*font), referenceKerning(ref, *font));
  // The PFM import of this font stores a typo ascender, so its absence shows that nothing was
  // mixed in from the PFM beside the AFM.
  EXPECT_FALSE(font->fontMasterAtIndex(0)->customValueForKey("typoAscender").isValid());
}

TEST(Type1Import, DamagedCompanionFilesAndFontsAreClearErrors) {
  NEED_FIXTURES();
  // A file that cannot be opened gives an empty array, which the assertions below turn into a
  // failure before any case is built from it.
  const QByteArray pfb = [&] {
    QFile f(QDir(root).filePath("pfb/NimbusSans-Regular.pfb"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }();
  QByteArray pfm = [&] {
    QFile f(QDir(root).filePath("pfm/NimbusSans-Regular.pfm"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }();
  ASSERT_FALSE(pfb.isEmpty());
  ASSERT_FALSE(pfm.isEmpty());
  QByteArray version2 = pfm;
  // A PFM starts with its version as a 16-bit little-endian number. Byte 1 is the high byte, so
  // 0x0100 becomes 0x0200 and the rest of the file stays intact.
  version2[1] = 2;
  QByteArray badAfm = "Not metrics at all\n";
  const struct {
    const char* what;
    // An empty pfm or afm means that no such file is written. An empty font is still written, as a
    // file of 0 bytes.
    QByteArray font, pfm, afm;
  } cases[] = {
      {"PFM of version 2.0", pfb, version2, {}},
      {"PFM shorter than its header", pfb, pfm.left(146), {}},
      {"AFM that is no AFM", pfb, {}, badAfm},
      {"PFB cut in its binary segment", pfb.left(pfb.size() / 2), {}, {}},
      {"PFB cut in its first segment header", pfb.left(4), {}, {}},
      {"PFB of nothing", QByteArray(), {}, {}},
  };
  KeepNames keep(true);
  for (const auto& c : cases) {
    // A new folder for each case, so that a metrics file of an earlier case cannot be picked up by
    // a later one.
    QTemporaryDir dir;
    auto write = [&](const QString& name, const QByteArray& data) {
      QFile f(dir.filePath(name));
      // Inside a lambda the assertion leaves only the lambda; the case goes on after it. The file
      // is closed when the lambda returns, so its bytes are on disk before the import reads them.
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(data);
    };
    write("Font.pfb", c.font);
    if (!c.pfm.isEmpty()) write("Font.pfm", c.pfm);
    if (!c.afm.isEmpty()) write("Font.afm", c.afm);
    platform::Error error;
    auto font = importFont(dir.filePath("Font.pfb"), {}, &error);
    // Damaged metrics make the whole import fail, even beside an intact font: the importer neither
    // ignores them nor goes on without kerning. Both a description and a suggestion have to be
    // there for the user.
    EXPECT_FALSE(font) << c.what;
    EXPECT_FALSE(error.localizedDescription().isEmpty()) << c.what;
    EXPECT_FALSE(error.localizedRecoverySuggestion().isEmpty()) << c.what;
  }
}

TEST(Type1Import, AMissingOrFailingToolIsAnError) {
  NEED_FIXTURES();
  const QString path = QDir(root).filePath("pfb/NimbusSans-Regular.pfb");
  // Two ways to fail: the first program cannot be started at all, the second starts and exits with
  // status 1. Both have to end in the same error code, for the PFB importer and for the LWFN
  // importer.
  for (const QString& tool : {QStringLiteral("/nonexistent/tx"), QStringLiteral("/bin/false")}) {
    auto font = std::make_shared<VQFont>();
    VQPfbImporter importer(font, QUrl::fromLocalFile(path));
    importer.setTxPath(tool);
    platform::Error error;
    EXPECT_FALSE(importer.readGlyphDataError(&error)) << tool.toStdString();
    EXPECT_EQ(error.code(), 11);
    // A failed run must not leave glyphs behind in the font the caller handed in.
    EXPECT_EQ(font->countOfVezozu(), 0u);

    auto mac = std::make_shared<VQFont>();
    VQMacT1Importer lwfn(mac, QUrl::fromLocalFile(QDir(root).filePath("lwfn/data/NimbusSans")));
    lwfn.setTxPath(tool);
    platform::Error lwfnError;
    EXPECT_FALSE(lwfn.readGlyphDataError(&lwfnError)) << tool.toStdString();
    EXPECT_EQ(lwfnError.code(), 11);
  }
}

// ---------------------------------------------------------------------------------------------
// Encoding vectors

TEST(Type1Encoding, VectorsAsFontsWriteThem) {
  // A font may name the standard encoding instead of writing out an array; then there is no vector
  // to return, just as when the text has no encoding at all.
  EXPECT_FALSE(type1::readEncoding("/Encoding StandardEncoding def\n"));
  EXPECT_FALSE(type1::readEncoding("no encoding here"));
  // No end of the vector: nothing read.
  EXPECT_FALSE(type1::readEncoding("/Encoding 256 array\ndup 65 /A put\n"));
  // The loop line gives the codes their default, .notdef, and the dup lines then set single codes:
  // 65, 66 and 255. Codes 300 and 1234 lie outside 0 to 255 and must not make the vector grow,
  // which the size of 256 at the end confirms.
  const QByteArray text =
      "/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\n"
      "dup 65 /A put dup 66 /B put\n"
      "dup 300 /toolarge put\ndup 1234 /fourdigits put\n"
      "dup 67 /" + QByteArray(300, 'x') + " put\n"
      "dup 255 /ydieresis put\nreadonly def\n";
  const auto e = type1::readEncoding(text);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->value(65), "A");
  EXPECT_EQ(e->value(66), "B");  // a second entry on a line counts too
  EXPECT_EQ(e->value(67), ".notdef");  // an overlong name is no entry
  EXPECT_EQ(e->value(255), "ydieresis");
  EXPECT_EQ(e->value(0), ".notdef");
  EXPECT_EQ(e->size(), 256);
}

TEST(Type1Encoding, ClearTextOfPfbSegmentsAndPfaText) {
  // Builds one PFB segment: the marker 0x80, a type byte, the length in four bytes with the lowest
  // first, then the data. A length of 300, which is 0x012C, is written as 2C 01 00 00.
  auto segment = [](int type, const QByteArray& data) {
    QByteArray s("\x80", 1);
    s += char(type);
    const quint32 n = quint32(data.size());
    s += char(n & 0xFF), s += char(n >> 8 & 0xFF), s += char(n >> 16 & 0xFF), s += char(n >> 24 & 0xFF);
    return s + data;
  };
  const QByteArray clear = "%!PS-AdobeFont-1.0\n/Encoding StandardEncoding def\ncurrentfile eexec\n";
  QString problem;
  // Type 1 is text, type 2 binary, and type 3 ends the file and has no length, so it is written by
  // hand as two bytes. The text segment comes back whole, its eexec included.
  EXPECT_EQ(type1::clearText(segment(1, clear) + segment(2, "\x01\x02") + QByteArray("\x80\x03", 2), &problem), clear);
  EXPECT_TRUE(problem.isEmpty());
  // 20 bytes hold the 6 bytes of the header and 14 of data, fewer than the header promises. The
  // result is empty and the reason goes into problem.
  EXPECT_TRUE(type1::clearText(segment(1, clear).left(20), &problem).isEmpty());
  EXPECT_FALSE(problem.isEmpty());
  problem.clear();
  // Text without the 0x80 marker is taken as PFA, where nothing separates the clear part from the
  // encrypted one but the word eexec. The result stops just before that word and keeps the blank
  // after currentfile.
  EXPECT_EQ(type1::clearText(clear + "0123abcd", &problem), QByteArray("%!PS-AdobeFont-1.0\n/Encoding StandardEncoding def\ncurrentfile "));
}

TEST(Type1Encoding, UnencodedVezozuAreNumberedOnFromTheVector) {
  QTemporaryDir dir;
  QFile f(dir.filePath("Font.pfa"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("%!PS-AdobeFont-1.0\n/Encoding 256 array\ndup 65 /A put\nreadonly def\ncurrentfile eexec\n");
  f.close();
  auto font = std::make_shared<VQFont>();
  // The glyphs are added by hand, so the encoding step can run on its own without the outline tool
  // having read the font.
  for (const char* n : {"A", "extra1", "extra2"}) font->addGlyph(std::make_unique<VQGlyph>(n));
  VQPfbImporter importer(font, QUrl::fromLocalFile(dir.filePath("Font.pfa")));
  platform::Error error;
  EXPECT_TRUE(importer.readEncodingError(&error));
  ASSERT_TRUE(importer.encoding());
  // A has code 65 in the vector and keeps it. The two glyphs the vector lacks are numbered from
  // 255, so extra1 takes the place of the last entry and extra2 gets 256, beyond the 256 codes of
  // a Type 1 vector.
  EXPECT_EQ(importer.encoding()->value(255), "extra1");
  EXPECT_EQ(importer.encoding()->value(256), "extra2");
  EXPECT_EQ(importer.encoding()->value(65), "A");
}

// ---------------------------------------------------------------------------------------------
// The dump reader's Type 1 and LWFN routes

TEST(Type1DumpRoutes, WhatEachRouteTakesFromTheDump) {
  // One dump for both routes, with lines on which they part. The family name comes twice, so the
  // result tells whether the first or the last one counts. The contour starts at 10, 0 and ends at
  // 10.05, 0.05, off by 0.05 on each axis: close enough to close within 0.1, so the last point is
  // dropped and 3 nodes stay, but not within 0.01, where 4 stay.
  const char* dump[] = {"FamilyName       First",
                        "FamilyName       Second",
                        "Weight           Bold",
                        "BlueScale        0.04",
                        "BlueFuzz         1",
                        "cid.Registry     Adobe",
                        "cid.Ordering     Japan1",
                        "cid.Supplement   6",
                        "## glyph[tag] {name,encoding,path}",
                        "glyph[17] {17,-,",
                        "  500 width",
                        "  0 20 hstem",
                        "  10 0 move",
                        "  100 0 line",
                        "  100 100 line",
                        "  10.05 0.05 line",
                        "  endchar}"};
  for (const auto route : {TXDumpReader::Route::Type1, TXDumpReader::Route::LWFN}) {
    auto font = std::make_shared<VQFont>();
    // The path names no file: the lines are fed to the reader by hand, and the importer only gives
    // it the font to fill.
    VQPfbImporter importer(font, QUrl::fromLocalFile("/nonexistent.pfb"));
    TXDumpReader reader(&importer, font->fontMasterAtIndex(0), route);
    for (const char* line : dump) reader.processLine(line, int32_t(std::strlen(line)));
    reader.finish();
    const bool lwfn = route == TXDumpReader::Route::LWFN;
    EXPECT_EQ(font->familyName(), lwfn ? "Second" : "First");
    ASSERT_EQ(font->countOfInstances(), 1u);
    EXPECT_EQ(font->objectInInstancesAtIndex(0)->name(), "Bold");
    // Neither route takes the blue values over, and the hstem line in the glyph must leave no hint
    // either.
    EXPECT_FALSE(font->customValueForKey("blueScale").isValid());
    EXPECT_FALSE(font->customValueForKey("blueFuzz").isValid());
    // The three cid lines are joined into one value on the Type 1 route; on the LWFN route nothing
    // is stored and the text is empty.
    EXPECT_EQ(font->customValueForKey("ROS").toString(), lwfn ? QString() : QString("Adobe, Japan1, 6"));
    ASSERT_EQ(font->countOfVezozu(), 1u);
    const VQGlyph* g = font->glyphAtIndex(0);
    // The glyph's name in the dump is the bare number 17. The Type 1 route turns it into cid and
    // five digits, padded with zeros; the LWFN route keeps it as written.
    EXPECT_EQ(g->name(), lwfn ? "17" : "cid00017");
    const VQLayer* layer = g->existingLayerForKey(font->fontMasterAtIndex(0)->id());
    ASSERT_TRUE(layer);
    EXPECT_TRUE(layer->hints().empty());
    ASSERT_EQ(layer->paths().size(), 1u);
    // Within 0.1 the end meets the start; the LWFN route asks for 0.01.
    EXPECT_EQ(layer->paths()[0]->nodes().size(), lwfn ? 4u : 3u);
  }
}

TEST(Type1DumpRoutes, TheEncodingFieldGivesNoUnicodeValue) {
  auto font = std::make_shared<VQFont>();
  VQPfbImporter importer(font, QUrl::fromLocalFile("/nonexistent.pfb"));
  TXDumpReader reader(&importer, font->fontMasterAtIndex(0), TXDumpReader::Route::Type1);
  // 0xa4 has two hex digits, 0x0411 has four, and the reader tells the two meanings apart by that.
  // The glyphs have no outline, as it plays no part here.
  for (const char* line : {"## glyph[tag] {name,encoding,path}", "glyph[0] {fraction,0xa4,", "  endchar}",
                           "glyph[1] {uni0411,0x0411,", "  endchar}"})
    reader.processLine(line, int32_t(std::strlen(line)));
  reader.finish();
  ASSERT_EQ(font->countOfVezozu(), 2u);
  // The code 0xA4 is the font's, not U+00A4; a longer field is a Unicode value.
  EXPECT_TRUE(font->glyphAtIndex(0)->unicodes().isEmpty());
  EXPECT_EQ(font->glyphAtIndex(1)->unicodes(), QStringList{"0411"});
}

// ---------------------------------------------------------------------------------------------
// LWFN files and suitcases

class LWFN : public ::testing::TestWithParam<const char*> {};

TEST_P(LWFN, OpensLikeItsPfb) {
  NEED_FIXTURES();
  KeepNames keep(true);
  const QString path = QDir(root).filePath(GetParam());
  auto font = importOK(path, kLWFNType);
  ASSERT_TRUE(font);
  // The three wrappings hold the same font, so they share the PFB as their reference. No metrics
  // file is passed, and kerning is not compared.
  const QJsonObject ref = reference(QDir(root).filePath("pfb/NimbusSans-Regular.pfb"));
  // t1Lib reads the same font from the LWFN file.
  const QStringList problems = outlineDifferences(*font, ref);
  EXPECT_TRUE(problems.isEmpty()) << problems.mid(0, 60).join("\n").toStdString();
  EXPECT_EQ(font->familyName(), ref["familyName"].toString());
}

INSTANTIATE_TEST_SUITE_P(Forks, LWFN,
                         ::testing::Values("lwfn/data/NimbusSans", "lwfn/double/NimbusSans", "lwfn/macbinary/NimbusSans.bin"));

TEST(LWFNFiles, AreTypedByTheirResources) {
  NEED_FIXTURES();
  // A controller of its own with just the two types registered here, so the answers do not depend
  // on what the application registers. Files such as NimbusSans have no extension, so their type
  // has to come from the contents.
  platform::DocumentController controller;
  controller.registerDocumentType({kLWFNType, {"lwfn"}, "VQDocument"});
  controller.registerDocumentType({kSuitcaseType, {"suit", "dfont"}, "VQDocument"});
  EXPECT_EQ(controller.typeForContentsOfURL(QDir(root).filePath("lwfn/data/NimbusSans")), kLWFNType);
  EXPECT_EQ(controller.typeForContentsOfURL(QDir(root).filePath("lwfn/double/NimbusSans")), kLWFNType);
  EXPECT_EQ(controller.typeForContentsOfURL(QDir(root).filePath("suitcase/double/DejaVu")), kSuitcaseType);
  EXPECT_EQ(controller.typeForContentsOfURL(QDir(root).filePath("suitcase/DejaVu.dfont")), kSuitcaseType);
}

TEST(Suitcases, GiveTheirTrueTypeFont) {
  NEED_FIXTURES();
  const QString dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  KeepNames keep(true);
  // The same font opened directly as a TrueType file is the measure for both suitcases; glyph
  // count and family name are compared, not outlines.
  auto direct = importOK(dejavu, "public.truetype-ttf-font");
  ASSERT_TRUE(direct);
  for (const char* f : {"suitcase/DejaVu.dfont", "suitcase/double/DejaVu"}) {
    auto font = importOK(QDir(root).filePath(f), kSuitcaseType);
    ASSERT_TRUE(font) << f;
    EXPECT_EQ(font->countOfVezozu(), direct->countOfVezozu()) << f;
    EXPECT_EQ(font->familyName(), direct->familyName()) << f;
  }
}

TEST(Suitcases, WithoutOutlinesAreAClearError) {
  QTemporaryDir dir;
  // A resource file with a FOND resource only: nothing for the outline tool.
  QByteArray fork(256, '\0');
  // The data part holds one resource: its length, 4, as a big-endian number and then four bytes.
  // The literal is split after \x04 because the hex escape would otherwise take in the letters a
  // to d, and the size is given because the bytes begin with zeros.
  const QByteArray data = QByteArray("\0\0\0\x04" "abcd", 8);
  QByteArray map(28, '\0');
  // Resource maps store counts less one, so 0 stands for one type here and for one resource in the
  // next entry. The 10 there is the 2 bytes of this count and the 8 of the type entry, after which
  // the references begin.
  map += QByteArray("\0\0", 2);               // one type
  map += QByteArray("FOND\0\0\0\x0a", 8);     // one resource, references 10 bytes into the list
  // The single reference: id 128 in two bytes, FFFF for no name, an attribute byte, three bytes
  // with the data offset 0, and four reserved bytes.
  map += QByteArray("\0\x80\xff\xff\0\0\0\0\0\0\0\0", 12);
  // Bytes 24 and 25 of the map say where its type list begins: at 28, right after the fixed part.
  map[24] = 0, map[25] = 28;
  auto be32 = [](QByteArray& b, int at, quint32 v) {
    b[at] = char(v >> 24), b[at + 1] = char(v >> 16), b[at + 2] = char(v >> 8), b[at + 3] = char(v);
  };
  // The header gives offsets and lengths of data and map, in that order: data at 256 with 8 bytes,
  // map at 256 + 8 = 264 with 28 + 2 + 8 + 12 = 50. They have to be filled in once the map is
  // complete, since its size is one of them.
  be32(fork, 0, 256);
  be32(fork, 4, 256 + quint32(data.size()));
  be32(fork, 8, quint32(data.size()));
  be32(fork, 12, quint32(map.size()));
  fork += data + map;
  QFile f(dir.filePath("Bitmaps"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(fork);
  // f lives until the end of the test, so it is closed here to get the bytes to disk before the
  // import opens the file.
  f.close();
  platform::Error error;
  auto font = importFont(dir.filePath("Bitmaps"), kSuitcaseType, &error);
  EXPECT_FALSE(font);
  // The same code as for a missing or failing outline tool, so callers see one kind of error
  // whenever outlines cannot be read.
  EXPECT_EQ(error.code(), 11);
  EXPECT_FALSE(error.localizedRecoverySuggestion().isEmpty());
}

// ---------------------------------------------------------------------------------------------
// Export and import again

TEST(Type1Import, SurvivesExportAndImportAgain) {
  NEED_FIXTURES();
  KeepNames keep(true);
  const QString source = QDir(root).filePath("pfb/NimbusSans-Regular.pfb");
  auto font = importOK(source);
  ASSERT_TRUE(font);
  ASSERT_GT(font->countOfInstances(), 0u);
  VQExportInstanceOperation::setResourcesFolder(qEnvironmentVariable("MORVANE_SOURCE_DIR") +
                                                "/plugins/opentype/features/resources");
  exporttest::Export ex;
  // main() is called directly, so the export runs on this thread and has returned before its
  // results are looked at.
  ex.operation(font, font->objectInInstancesAtIndex(0), false, false)->main();
  // Lets events that the export left in the queue be delivered before problems and written files
  // are asked for.
  QCoreApplication::processEvents();
  ASSERT_TRUE(ex.problems(false).isEmpty()) << ex.problems(false).join("\n").toStdString();
  const QStringList written = ex.writtenFonts();
  ASSERT_EQ(written.size(), 1);
  const QString exported = written.first();
  QString problem;
  QByteArray sanitized;
  // The program is looked up on the PATH. Its exit status decides, and both of its outputs go into
  // the message.
  EXPECT_TRUE(run("ots-sanitize", {exported}, &sanitized, &problem)) << problem.toStdString() << sanitized.toStdString();

  auto again = importOK(exported, "public.opentype-font");
  ASSERT_TRUE(again);
  // Every glyph of the source, by name, with its Unicode values, outline and width.
  QStringList problems;
  // Each font has its own master ids, so the layers on either side have to be looked up with the
  // id of their own font.
  const QString masterId = font->fontMasterAtIndex(0)->id(), againId = again->fontMasterAtIndex(0)->id();
  // The loop goes through the source's glyphs, so a glyph that only the exported font has is not
  // reported.
  for (const auto& g : font->vezozu()) {
    const VQGlyph* h = again->glyphForName(g->name());
    if (!h) {
      problems << "lost " + g->name();
      continue;
    }
    if (h->unicodes() != g->unicodes()) problems << g->name() + ": Unicode " + h->unicodes().join(',');
    const VQLayer* a = g->existingLayerForKey(masterId);
    const VQLayer* b = h->existingLayerForKey(againId);
    // Equal counts are needed before the contours are compared index by index below; the order of
    // contours has to survive the round trip as well.
    if (!a || !b || a->paths().size() != b->paths().size()) {
      problems << g->name() + ": contours";
      continue;
    }
    if (std::abs(a->width() - b->width()) > 0.5) problems << g->name() + ": width";
    for (size_t i = 0; i < a->paths().size(); ++i)
      if (!sameContour(points(*a->paths()[i]), points(*b->paths()[i]))) problems << g->name() + QString(": contour %1").arg(i);
  }
  EXPECT_TRUE(problems.isEmpty()) << problems.mid(0, 60).join("\n").toStdString();
  // The kerning comes back pair for pair.
  EXPECT_EQ(kerningByName(*again), kerningByName(*font));
}

}  // namespace
