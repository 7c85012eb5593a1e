// The kerning step on small fonts made with fontTools (glyph pairs, class pairs, exceptions,
// subtable breaks, extensions, right-to-left values, vertical kerning, a kern table) and on
// DejaVu Sans: every pair's imported value is what HarfBuzz applies to the source font.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include "core/model/VQModel.h"
#include "fonttools/sfnt/TTFont.h"
#include "plugins/opentype/import/VQOtfImporter.h"
#include "plugins/opentype/import/tests/import_test_util.h"

using importtest::importFont;

namespace {

QByteArray runKerningReference(const QStringList& arguments, QString* problem) {
  QProcess p;
  p.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral(IMPORT_TESTS_DIR "/kerning_reference.py")} + arguments);
  if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    *problem = QString::fromUtf8(p.readAllStandardError());
    return {};
  }
  return p.readAllStandardOutput();
}

const QString& kerningFixtures() {
  static QTemporaryDir dir;
  static const QString path = [] {
    QString problem;
    runKerningReference({QStringLiteral("fixtures"), dir.path()}, &problem);
    return QFileInfo::exists(dir.filePath(QStringLiteral("kern.ttf"))) ? dir.path() : QString();
  }();
  return path;
}

// The kerning a pair of vezozu gets from the font, most specific key first.
double effectiveKerning(const VQFont& font, const QString& masterId, const VQGlyph& left, const VQGlyph& right) {
  const VQKerningTable* table = font.masterKerning(masterId, 0);
  if (!table) return 0;
  const QString firsts[] = {left.id(), left.rightKerningGroupId()};
  const QString seconds[] = {right.id(), right.leftKerningGroupId()};
  for (const QString& first : firsts)
    for (const QString& second : seconds) {
      if (first.isEmpty() || second.isEmpty()) continue;
      auto row = table->constFind(first);
      if (row == table->constEnd()) continue;
      auto value = row->constFind(second);
      if (value != row->constEnd()) return value.value();
    }
  return 0;
}

struct ShapedFont {
  const char* name;
  QString path;  // "fixture:NAME" for the small fonts
  QString text;  // the characters whose pairs are shaped; empty: the fixtures' own
};
void PrintTo(const ShapedFont& f, std::ostream* os) { *os << f.name; }

class KerningAgainstHarfBuzz : public ::testing::TestWithParam<ShapedFont> {};

TEST_P(KerningAgainstHarfBuzz, EveryPairMovesAsShaped) {
  if (!importtest::hasFontTools()) GTEST_SKIP() << "fontTools is not installed";
  if (QStandardPaths::findExecutable(QStringLiteral("hb-shape")).isEmpty()) GTEST_SKIP() << "hb-shape is not installed";
  QString path = GetParam().path;
  if (path.startsWith(u"fixture:")) {
    ASSERT_FALSE(kerningFixtures().isEmpty()) << "the kerning fixtures could not be made";
    path = QDir(kerningFixtures()).filePath(path.mid(8));
  }
  if (!QFileInfo::exists(path)) GTEST_SKIP() << path.toStdString() << " is not installed";
  QString problem;
  QStringList args{QStringLiteral("shape"), path};
  if (!GetParam().text.isEmpty()) args << GetParam().text;
  const QByteArray shaped = runKerningReference(args, &problem);
  ASSERT_FALSE(shaped.isEmpty()) << problem.toStdString();
  const QJsonArray pairs = QJsonDocument::fromJson(shaped).array();
  ASSERT_GT(pairs.size(), 10);

  platform::Error error;
  auto font = importFont(path, &error);
  ASSERT_TRUE(font) << error.toString().toStdString();
  EXPECT_TRUE(error.isNull()) << error.toString().toStdString();
  const QString masterId = font->fontMasterAtIndex(0)->id();
  int kerned = 0;
  for (const auto& p : pairs) {
    const QJsonArray pair = p.toArray();
    const VQGlyph* left = font->glyphForName(pair[0].toString());
    const VQGlyph* right = font->glyphForName(pair[1].toString());
    ASSERT_TRUE(left && right) << pair[0].toString().toStdString() << " " << pair[1].toString().toStdString();
    const double expected = pair[2].toDouble();
    kerned += expected != 0;
    EXPECT_EQ(effectiveKerning(*font, masterId, *left, *right), expected)
        << GetParam().name << ": " << left->name().toStdString() << " " << right->name().toStdString();
  }
  EXPECT_GE(kerned, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Fonts, KerningAgainstHarfBuzz,
    ::testing::Values(ShapedFont{"GlyphAndClassPairs", QStringLiteral("fixture:gpos.ttf"), {}},
                      ShapedFont{"ExtensionLookups", QStringLiteral("fixture:gpos_ext.ttf"), {}},
                      ShapedFont{"RightToLeftValues", QStringLiteral("fixture:rtl.ttf"), {}},
                      ShapedFont{"KernTable", QStringLiteral("fixture:kern.ttf"), {}},
                      ShapedFont{"DejaVuSans", QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"),
                                 QStringLiteral("AVWTYLPFKkoaery.,-\u2019\"vwAÀÄTé")},
                      ShapedFont{"NotoSans", QStringLiteral("/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf"),
                                 QStringLiteral("AVWTYLPFKkoaery.,-\u2019vwΑΥΤοάЛТАУоа")},
                      ShapedFont{"DejaVuSerifBold", QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf"),
                                 QStringLiteral("AVWTYLPFKkoaery.,-\u2019vw")}),
    [](const auto& info) { return std::string(info.param.name); });

class KerningImport : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!importtest::hasFontTools()) GTEST_SKIP() << "fontTools is not installed";
    ASSERT_FALSE(kerningFixtures().isEmpty()) << "the kerning fixtures could not be made";
  }
  std::shared_ptr<VQFont> import(const char* name, platform::Error* error) {
    return importFont(QDir(kerningFixtures()).filePath(QString::fromLatin1(name)), error);
  }
  // Imports a fixture into `font` and `master`; false (with the failure noted) when it fails.
  bool load(const char* name) {
    platform::Error error;
    font = import(name, &error);
    EXPECT_TRUE(font) << name << ": " << error.toString().toStdString();
    if (font) master = font->fontMasterAtIndex(0)->id();
    return bool(font);
  }
  VQGlyph* g(const char* name) const { return font->glyphForName(QString::fromLatin1(name)); }
  std::shared_ptr<VQFont> font;
  QString master;
};

TEST_F(KerningImport, GlyphPairsByIdAndClassPairsByGroup) {
  if (!load("gpos.ttf")) return;
  EXPECT_EQ(font->kerningForPair(master, g("A")->id(), g("V")->id()), -80);
  // Glyph pairs have no limit.
  EXPECT_EQ(font->kerningForPair(master, g("A")->id(), g("y")->id()), 12000);
  // Groups are named after their class's first glyph; the first side's group is the glyph's
  // right group.
  EXPECT_EQ(g("T")->rightKerningGroup(), "T");
  EXPECT_EQ(g("F")->rightKerningGroup(), "T");
  EXPECT_EQ(g("o")->leftKerningGroup(), "o");
  EXPECT_EQ(g("e")->leftKerningGroup(), "o");
  EXPECT_EQ(font->kerningForPair(master, "@MMK_L_T", "@MMK_R_o"), -60);
  EXPECT_EQ(font->kerningForPair(master, "@MMK_L_V", "@MMK_R_A"), -70);
  // The exception keeps its own value.
  EXPECT_EQ(font->kerningForPair(master, g("T")->id(), g("o")->id()), -90);
  // A zero class pair is no kerning and makes no groups.
  EXPECT_TRUE(g("L")->rightKerningGroup().isEmpty());
  EXPECT_TRUE(g("quoteright")->leftKerningGroup().isEmpty());
  EXPECT_TRUE(font->vertKerning().isEmpty());
}

TEST_F(KerningImport, ClassPairsBeyondTheLimitAreDroppedButGroupsStay) {
  if (!load("limit.ttf")) return;
  EXPECT_EQ(g("V")->rightKerningGroup(), "A");
  EXPECT_EQ(g("a")->leftKerningGroup(), "o");
  EXPECT_EQ(font->kerningForPair(master, "@MMK_L_A", "@MMK_R_o"), VQNoValue);
  EXPECT_EQ(font->kerningForPair(master, "@MMK_L_T", "@MMK_R_e"), -30);
}

TEST_F(KerningImport, VerticalClassAndGlyphPairs) {
  if (!load("vkrn.ttf")) return;
  EXPECT_EQ(font->kerningForPair(master, g("A")->id(), g("o")->id(), 2), -40);
  EXPECT_EQ(font->kerningForPair(master, "@MMK_B_A", "@MMK_T_o", 2), -25);
  EXPECT_EQ(g("V")->topKerningGroup(), "A");
  EXPECT_EQ(g("a")->bottomKerningGroup(), "o");
  EXPECT_TRUE(g("V")->rightKerningGroup().isEmpty());
  // No horizontal kerning in GPOS: the kern table's pairs are read.
  EXPECT_EQ(font->kerningForPair(master, g("A")->id(), g("V")->id()), -75);
  EXPECT_EQ(font->masterKerning(master, 0)->size(), 4);
}

TEST_F(KerningImport, KernTableWhenGPOSHasNoHorizontalKerning) {
  if (!load("kern.ttf")) return;
  EXPECT_EQ(font->kerningForPair(master, g("L")->id(), g("quoteright")->id()), -120);
  EXPECT_EQ(font->kerningForPair(master, g("V")->id(), g("A")->id()), 30);
}

// A damaged GPOS or kern table leaves the font without that kerning and a warning naming it.
TEST_F(KerningImport, DamagedTablesOpenWithAWarning) {
  for (const char* name : {"gpos.ttf", "kern.ttf"}) {
    const QString source = QDir(kerningFixtures()).filePath(QString::fromLatin1(name));
    auto reader = fonttools::TTFont::initWithPath(source);
    ASSERT_TRUE(reader);
    const std::string tag = QByteArray(name).startsWith("gpos") ? "GPOS" : "kern";
    std::vector<uint8_t> bytes = reader->fileData();
    for (const auto& rec : reader->tableDirectory())
      if (rec.tag == tag)
        for (uint32_t i = 2; i < rec.length && i < 12; ++i) bytes[rec.offset + i] = 0xFF;  // counts and offsets
    QTemporaryDir dir;
    const QString damaged = dir.filePath(QString::fromLatin1(name));
    QFile f(damaged);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    f.close();
    platform::Error error;
    auto font = importFont(damaged, &error);
    ASSERT_TRUE(font) << name << ": " << error.toString().toStdString();
    EXPECT_EQ(error.domain(), QLatin1String(platform::kMorvaneWarningDomain)) << name;
    EXPECT_TRUE(error.localizedDescription().contains(QString::fromStdString(tag))) << error.toString().toStdString();
    EXPECT_TRUE(font->kerning().isEmpty()) << name;
    EXPECT_EQ(font->countOfVezozu(), 14u) << name;
  }
}

// The kerning step gives the table reader the glyphs' names unless it has them already; a large
// font's names are compared in slices on several threads. A glyph renamed after the post-read
// step, first, in the middle or last, is found on one thread and on many: the reader then has
// every glyph's name.
TEST(KerningStep, ReaderFollowsNamesChangedAfterThePostReadStep) {
  const QString path = QStringLiteral("/usr/share/fonts/truetype/noto/NotoSansSignWriting-Regular.ttf");
  if (!QFileInfo::exists(path)) GTEST_SKIP() << "Noto Sans SignWriting is not installed";
  struct Restore {
    ~Restore() { VQOtfImporter::setNamingThreads(-1); }
  } restore;
  struct Case {
    int threads;
    long renamed;  // glyph index renamed (from the end when negative); none for 0x7fffffff
  };
  constexpr long kNone = 0x7fffffff;
  for (const Case& c : {Case{1, kNone}, Case{1, 0}, Case{1, 20000}, Case{1, -1}, Case{0, -1}}) {
    SCOPED_TRACE(testing::Message() << "threads " << c.threads << ", renamed " << c.renamed);
    VQOtfImporter::setNamingThreads(c.threads);
    importtest::KeepNames keep(false);
    auto font = std::make_shared<VQFont>();
    font->disableUpdateInterface();
    VQOtfImporter importer(font, QUrl::fromLocalFile(path));
    platform::Error error;
    ASSERT_TRUE(importer.readInfoError(&error) && importer.readMetricsError(&error) && importer.readGlyphDataError(&error) &&
                importer.readPostReadError(&error))
        << error.toString().toStdString();
    ASSERT_GT(font->countOfVezozu(), 16384u);
    if (c.renamed != kNone) {
      VQGlyph* glyph = font->glyphAtIndex(size_t(c.renamed < 0 ? long(font->countOfVezozu()) + c.renamed : c.renamed));
      ASSERT_TRUE(glyph->setName(glyph->name() + QStringLiteral(".changed")));
    }
    ASSERT_TRUE(importer.readKerningError(&error)) << error.toString().toStdString();
    fonttools::TTFont* reader = importer.tableReader();
    ASSERT_TRUE(reader);
    const std::vector<std::string>& order = reader->glyphOrder();
    ASSERT_EQ(order.size(), font->countOfVezozu());
    for (size_t i = 0; i < order.size(); ++i) ASSERT_EQ(order[i], font->glyphAtIndex(i)->name().toStdString()) << "glyph " << i;
  }
}

}  // namespace
