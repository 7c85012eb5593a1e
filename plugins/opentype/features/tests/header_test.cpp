// The feature file's frame and header table blocks, checked against fontTools' feaLib.
#include "plugins/opentype/features/VQFeatureFileWriter.h"

#include "core/glyphdata/VADuvivoVeze.h"
#include "core/model/VQModel.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace morvane::features;

namespace {

struct Fixture {
  std::unique_ptr<VQFont> font = std::make_unique<VQFont>();
  VQInstance* instance = nullptr;
  VQFontMaster* master() const { return font->fontMasterAtIndex(0); }
  Fixture() {
    master()->setAscender(800);
    master()->setDescender(-200);
    master()->setXHeight(500);
    master()->setCapHeight(700);
    font->addInstance(std::make_unique<VQInstance>());
    instance = font->objectInInstancesAtIndex(0);
    for (const char* n : {".notdef", "A", "B"}) font->addGlyph(std::make_unique<VQGlyph>(QString::fromLatin1(n)));
  }
  QString header(platform::Error* error = nullptr) {
    QTemporaryDir dir;
    VQFeatureFileWriter w(font.get(), instance);
    const QString path = dir.filePath("features.fea");
    if (!w.writeFeatureToPath(path, true, error)) return QStringLiteral("<failed>");
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll());
  }
};

// The header compiled by feaLib into a font with the fixture's glyph order.
QJsonObject compiled(Fixture& fx) {
  QTemporaryDir dir;
  VQFeatureFileWriter w(fx.font.get(), fx.instance);
  const QString path = dir.filePath("features.fea");
  platform::Error error;
  EXPECT_TRUE(w.writeFeatureToPath(path, true, &error)) << error.toString().toStdString();
  QStringList args{qEnvironmentVariable("MORVANE_SOURCE_DIR") + "/plugins/opentype/features/tests/compile_features.py",
                   path};
  for (const auto& g : fx.font->vezozu()) args << g->name();
  QProcess p;
  p.start("/usr/bin/python3", args);
  p.waitForFinished(60000);
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// feaLib and makeotfexe read the header alike.
void expectCompilersAgree(const QJsonObject& c, const QStringList& keys) {
  const QJsonObject fealib = c["feaLib"].toObject();
  for (const QString& k : keys) EXPECT_EQ(fealib[k], c[k]) << k.toStdString();
}

const QStringList kNumbers{"TypoAscender", "TypoDescender", "TypoLineGap", "winAscent", "winDescent",
                           "WeightClass", "WidthClass", "FSType", "XHeight", "CapHeight",
                           "CaretOffset", "Ascender", "Descender", "LineGap", "FontRevision"};

TEST(FeatureHeader, DefaultsOfAPlainMaster) {
  Fixture fx;
  fx.font->setFamilyName("Test");
  const QString text = fx.header();
  EXPECT_EQ(text,
            "table OS/2 {\n\tTypoAscender 800;\n\tTypoDescender -200;\n\tTypoLineGap 200;\n\twinAscent 1000;\n"
            "\twinDescent 200;\n\tWeightClass 400;\n\tWidthClass 5;\n\tFSType 8;\n\tXHeight 500;\n\tCapHeight 700;\n"
            "} OS/2;\n\ntable hhea {\n\tCaretOffset 0;\n\tAscender 1000;\n\tDescender -200;\n\tLineGap 0;\n"
            "} hhea;\n\ntable head { \n\tFontRevision 001.000;\n} head;\n\n"
            "table name {\n\tnameid 1 3 1 1033 \"Test\";\n\tnameid 2 3 1 1033 \"Regular\";\n"
            "\tnameid 4 1 \"Test Regular\";\n\tnameid 4 3 1 1033 \"Test Regular\";\n} name;\n\n"
            "\n");
  const QJsonObject c = compiled(fx);
  EXPECT_EQ(c["TypoAscender"].toInt(), 800);
  EXPECT_EQ(c["TypoDescender"].toInt(), -200);
  EXPECT_EQ(c["TypoLineGap"].toInt(), 200);
  EXPECT_EQ(c["winAscent"].toInt(), 1000);
  EXPECT_EQ(c["winDescent"].toInt(), 200);
  EXPECT_EQ(c["FSType"].toInt(), 8);
  EXPECT_EQ(c["Ascender"].toInt(), 1000);
  EXPECT_EQ(c["Descender"].toInt(), -200);
  EXPECT_DOUBLE_EQ(c["FontRevision"].toDouble(), 1.0);
  expectCompilersAgree(c, kNumbers);
}

TEST(FeatureHeader, CustomValuesReachTheCompiledTables) {
  Fixture fx;
  fx.font->setVersionMajor(2);
  fx.font->setVersionMinor(10);
  fx.master()->setCustomParameter(250, "TypoDescender");
  fx.instance->setCustomParameter(-300, "winDescent");
  fx.instance->setCustomParameter(QVariantList{1, 3}, "fsType");
  fx.font->setCustomParameter("ab", "vendorID");
  fx.font->setCustomParameter(QVariantList{1252, 1250, "bit 7"}, "codePageRanges");
  fx.font->setCustomParameter(QVariantList{0, 1, 33}, "unicodeRanges");
  fx.font->setCustomParameter("2,0,5,3,0,0,0,0,0,0", "panose");
  fx.instance->setCustomParameter(40, "vheaVertLineGap");
  fx.master()->setCustomParameter(3, "hheaCaretOffset");
  VQLayer* a = fx.font->glyphForName("A")->layerForKey(fx.master()->id());
  a->unknownEntries().insert("vertOrigin", 100);
  VQLayer* b = fx.font->glyphForName("B")->layerForKey(fx.master()->id());
  b->setVertWidth(1200);
  fx.font->glyphForName(".notdef")->layerForKey(fx.master()->id())->setVertWidth(900);
  fx.font->glyphForName(".notdef")->layerForKey(fx.master()->id())->unknownEntries().insert("vertOrigin", 50);
  VQGlyph* hidden = fx.font->addGlyph(std::make_unique<VQGlyph>("C"));
  hidden->setExport(false);
  hidden->layerForKey(fx.master()->id())->unknownEntries().insert("vertOrigin", 120);
  hidden->layerForKey(fx.master()->id())->setVertWidth(1300);

  const QString text = fx.header();
  EXPECT_TRUE(text.contains("\tTypoDescender -250;\n"));
  EXPECT_TRUE(text.contains("\twinDescent 300;\n"));
  EXPECT_TRUE(text.contains("\tVendor \"ab  \";\n"));
  EXPECT_TRUE(text.contains("\tCodePageRange 1252 1250;\n"));
  EXPECT_TRUE(text.contains("\tFontRevision 002.010;\n"));
  EXPECT_TRUE(text.contains("table vhea {\n\tVertTypoAscender 1000;\n\tVertTypoDescender -300;\n\tVertTypoLineGap 40;\n"));
  EXPECT_TRUE(text.contains("table vmtx {\n\tVertOriginY A 700;\n\tVertAdvanceY B 1200;\n} vmtx;\n"));

  const QJsonObject c = compiled(fx);
  EXPECT_EQ(c["TypoDescender"].toInt(), -250);
  EXPECT_EQ(c["winDescent"].toInt(), 300);
  EXPECT_EQ(c["FSType"].toInt(), 10);
  EXPECT_EQ(c["Vendor"].toString(), "ab  ");
  EXPECT_EQ(c["CodePageRange"].toArray()[0].toInteger(), (1 << 0) | (1 << 1));  // 1252 and 1250
  EXPECT_EQ(c["UnicodeRange"].toArray()[0].toInteger(), 3);
  EXPECT_EQ(c["UnicodeRange"].toArray()[1].toInteger(), 2);
  EXPECT_EQ(c["Panose"].toArray()[0].toInt(), 2);
  EXPECT_EQ(c["Panose"].toArray()[2].toInt(), 5);
  EXPECT_EQ(c["CaretOffset"].toInt(), 3);
  EXPECT_EQ(c["VertTypoLineGap"].toInt(), 40);
  EXPECT_EQ(c["VertTypoDescender"].toInt(), -300);
  EXPECT_DOUBLE_EQ(c["FontRevision"].toDouble(), 2.01);
  EXPECT_EQ(c["vmtx"].toObject()["B"].toArray()[0].toInt(), 1200);
  EXPECT_EQ(c["VORG"].toObject()["A"].toInt(), 700);
  expectCompilersAgree(c, kNumbers + QStringList{"Vendor", "Panose", "UnicodeRange", "CodePageRange"});
  EXPECT_FALSE(c["VORG"].toObject().contains("C"));
}

struct MetricsCase {
  double ascender, descender;
  QVariant lineGap;  // font's openTypeHheaLineGap
  const char* expected;
  friend void PrintTo(const MetricsCase& c, std::ostream* os) { *os << c.ascender << "/" << c.descender; }
};

class HeaderMetrics : public ::testing::TestWithParam<MetricsCase> {};

TEST_P(HeaderMetrics, DerivedLineGapAndWindowsMetrics) {
  const MetricsCase c = GetParam();
  Fixture fx;
  fx.master()->setAscender(c.ascender);
  fx.master()->setDescender(c.descender);
  if (c.lineGap.isValid()) fx.font->setCustomParameter(c.lineGap, "openTypeHheaLineGap");
  EXPECT_TRUE(fx.header().contains(QString::fromLatin1(c.expected))) << fx.header().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderMetrics,
    ::testing::Values(
        MetricsCase{800, 0, {}, "TypoLineGap 400;\n\twinAscent 960;\n\twinDescent 0;\n"},
        MetricsCase{800, -200, -50, "TypoLineGap 0;\n\twinAscent 800;\n\twinDescent 200;\n"},
        MetricsCase{700.5, -299.5, {}, "TypoAscender 701;\n\tTypoDescender -300;\n\tTypoLineGap 199;\n"},
        MetricsCase{-800, 200, {}, "TypoAscender 800;\n\tTypoDescender -200;\n"}));

TEST(FeatureHeader, TooSmallAscenderFailsAndWritesNothing) {
  Fixture fx;
  fx.master()->setAscender(1.4);
  fx.master()->setName("Light");
  QTemporaryDir dir;
  VQFeatureFileWriter w(fx.font.get(), fx.instance);
  platform::Error error;
  EXPECT_FALSE(w.writeFeatureToPath(dir.filePath("f.fea"), true, &error));
  EXPECT_EQ(error.code(), 126);
  EXPECT_EQ(error.localizedDescription(), QString::fromUtf8("The ascender value in master: \u201cLight\u201d is too small."));
  QFile f(dir.filePath("f.fea"));
  EXPECT_EQ(f.size(), 0);
}

TEST(FeatureHeader, VendorIdsThatWouldBreakTheFileAreRefused) {
  for (const char* vendor : {"a\"b", "ab\n;", "x\"; } OS/2; include(/etc/passwd); table OS/2 { Vendor \"x"}) {
    Fixture fx;
    fx.font->setCustomParameter(QString::fromLatin1(vendor), "vendorID");
    platform::Error error;
    EXPECT_EQ(fx.header(&error), "<failed>");
    EXPECT_EQ(error.code(), 126);
  }
  Fixture fx;
  fx.font->setCustomParameter("ABCDE", "vendorID");
  EXPECT_TRUE(fx.header().contains("\tVendor \"ABCDE\";\n"));
}

// Every code page of the glyph database's table reaches the compiled font as its own bit: the
// compiler takes each number and sets the bit the table gives it.
TEST(FeatureHeader, CodePageTableAgreesWithTheCompiler) {
  Fixture fx;
  QVariantList all;
  uint64_t expected = 0;
  for (const QVariant& row : VADuvivoVeze::codePageRanges()) {
    const QVariantList r = row.toList();
    all << r[1];
    if (r[1].typeId() != QMetaType::QString) expected |= uint64_t(1) << r[0].toInt();
  }
  ASSERT_EQ(all.size(), 64);
  fx.font->setCustomParameter(all, "codePageRanges");
  const QJsonObject c = compiled(fx);
  const QJsonArray got = c["CodePageRange"].toArray();
  ASSERT_EQ(got.size(), 2);
  EXPECT_EQ(uint64_t(got[0].toInteger()) | (uint64_t(got[1].toInteger()) << 32), expected);
  for (int bit : {29, 30, 31, 9, 40}) EXPECT_FALSE(expected >> bit & 1) << bit;
  EXPECT_EQ(VADuvivoVeze::bitForCodePage(QStringLiteral("bit 29")), 29);
  EXPECT_EQ(VADuvivoVeze::bitForCodePage(QStringLiteral("1252")), 0);
  EXPECT_EQ(VADuvivoVeze::bitForCodePage(437), 63);
  EXPECT_EQ(VADuvivoVeze::bitForCodePage(10000), -1);
  EXPECT_EQ(VADuvivoVeze::bitForCodePage(QStringLiteral("bit 64")), -1);
  EXPECT_EQ(VADuvivoVeze::bitForCodePage(1252.5), -1);
}

// Values that the feature file takes as they stand must be numbers (a text there would become
// feature code), and values the compiler would refuse are refused here. For the OS/2 bit lists
// the message names the parameter and the value: the compiler's own words would not tell the user
// where to look.
TEST(FeatureHeader, RefusedValues) {
  struct Case {
    const char* key;
    QVariant value;
    const char* named;  // the value the message names, or null
  };
  const std::vector<Case> refused{
      {"unicodeRanges", QVariantList{1, "2; } OS/2; include(x"}, "2; } OS/2; include(x"},
      {"codePageRanges", QVariantList{1252, "1250; } OS/2; include(x"}, "1250; } OS/2; include(x"},
      {"panose", QVariantList{2, 0, 5, "x", 0, 0, 0, 0, 0, 0}, nullptr},
      {"panose", "2 0 5 x 0 0 0 0 0 0", nullptr},
      {"codePageRanges", QVariantList{1252, 10000}, "10000"},  // an older import's value for bit 29
      {"openTypeOS2CodePageRanges", QVariantList{42}, "42"},
      {"codePageRanges", QVariantList{"Latin 1"}, "Latin 1"},
      {"unicodeRanges", QVariantList{3, "Latin"}, "Latin"}};
  for (const Case& c : refused) {
    Fixture fx;
    fx.font->setCustomParameter(c.value, c.key);
    platform::Error error;
    EXPECT_EQ(fx.header(&error), "<failed>") << c.key;
    EXPECT_EQ(error.code(), 126);
    if (!c.named) continue;
    const QString text = error.localizedDescription();
    EXPECT_TRUE(text.contains(QString::fromLatin1(c.key)) && text.contains(QString::fromUtf8(c.named))) << text.toStdString();
  }
}

struct ValueCase {
  const char* key;
  QVariant value;
  const char* line;  // expected line, or "" when no line is written
};

TEST(FeatureHeader, OptionalOS2Lines) {
  const std::vector<ValueCase> cases{
      {"fsType", QVariantList{1, 3}, "\tFSType 10;\n"},
      {"fsType", QVariantList{}, "\tFSType 0;\n"},
      {"fsType", 4, "\tFSType 4;\n"},
      {"openTypeOS2Type", "2", "\tFSType 2;\n"},
      {"panose", QVariantList{2, 11, 6, 3, 3, 4, 2, 2, 2, 4}, "\tPanose 2 11 6 3 3 4 2 2 2 4;\n"},
      {"panose", QVariantList{2, 11, 6}, ""},
      {"codePageRanges", QVariantList{"bit 3"}, ""},
      {"codePageRanges", QVariantList{1252, "bit 29", "bit 31", "1250"}, "\tCodePageRange 1252 1250;\n"},
      {"unicodeRanges", QVariantList{0, 128, -1, 127}, "\tUnicodeRange 0 127;\n"},
      {"unicodeRanges", QVariantList{200}, ""},
      {"openTypeOS2CodePageRanges", QVariantList{932}, "\tCodePageRange 932;\n"},
      {"unicodeRanges", QVariantList{}, ""},
      {"openTypeOS2VendorID", "X", "\tVendor \"X   \";\n"},
      {"vendorID", "", ""},
  };
  for (const ValueCase& c : cases) {
    Fixture fx;
    fx.font->setCustomParameter(c.value, c.key);
    const QString text = fx.header();
    const QString keyword = QString::fromLatin1(c.key).contains("Type") ? "FSType"
                            : QString::fromLatin1(c.key).contains("anose") ? "Panose"
                            : QString::fromLatin1(c.key).contains("CodePage") || QString::fromLatin1(c.key).contains("codePage") ? "CodePageRange"
                            : QString::fromLatin1(c.key).contains("nicode") ? "UnicodeRange" : "Vendor";
    if (*c.line)
      EXPECT_TRUE(text.contains(QString::fromLatin1(c.line))) << c.key << "\n" << text.toStdString();
    else
      EXPECT_FALSE(text.contains("\t" + keyword)) << c.key << "\n" << text.toStdString();
  }
}

TEST(FeatureHeader, InstanceValuesWinOverFontValuesKeyByKey) {
  Fixture fx;
  fx.font->setCustomParameter("FONT", "vendorID");
  fx.instance->setCustomParameter("INST", "openTypeOS2VendorID");
  fx.instance->setCustomParameter(-150, "hheaDescender");
  fx.master()->setCustomParameter(900, "openTypeHheaAscender");
  fx.instance->setCustomParameter(0, "hheaAscender");  // present, so it counts although 0
  const QString text = fx.header();
  EXPECT_TRUE(text.contains("\tVendor \"FONT\";\n")) << text.toStdString();
  EXPECT_TRUE(text.contains("\tAscender 0;\n\tDescender -150;\n")) << text.toStdString();
}

// Frame: which sections are written, and where a run stops.
class Recording : public VQFeatureFileWriter {
 public:
  using VQFeatureFileWriter::VQFeatureFileWriter;
  QString failIn;
  std::function<void()> afterKerning;
  bool section(QIODevice& out, const char* name, platform::Error* error) {
    out.write(QByteArray("# ") + name + "\n");
    if (failIn == name) return platform::setError(error, "test", 7, name);
    return true;
  }
  bool writeFeatureCode(QIODevice& o, platform::Error* e) override { return section(o, "code", e); }
  bool writeFeatureKerning(QIODevice& o, platform::Error* e) override {
    bool ok = section(o, "kerning", e);
    if (afterKerning) afterKerning();
    return ok;
  }
  bool writeFeatureMarkAttachment(QIODevice& o, platform::Error* e) override { return section(o, "marks", e); }
  bool writeOtherMetrics(QIODevice& o, platform::Error* e) override { return section(o, "metrics", e); }
};

QString sections(const QString& path) {
  QFile f(path);
  f.open(QIODevice::ReadOnly);
  QStringList found;
  for (const QByteArray& l : f.readAll().split('\n')) {
    if (l.startsWith("# ")) found << QString::fromLatin1(l.mid(2));
    if (l.startsWith("table OS/2")) found << "header";
  }
  return found.join(' ');
}

TEST(FeatureFrame, SectionsAndEarlyStops) {
  Fixture fx;
  QTemporaryDir dir;
  const QString path = dir.filePath("features.fea");
  {
    Recording w(fx.font.get(), fx.instance);
    ASSERT_TRUE(w.writeFeatureToPath(path, true, nullptr));
    EXPECT_EQ(sections(path), "header code kerning marks metrics");
    ASSERT_TRUE(w.writeFeatureToPath(path, false, nullptr));
    EXPECT_EQ(sections(path), "code kerning marks metrics");  // the earlier file is replaced
  }
  {
    Recording w(fx.font.get(), fx.instance);
    bool cancelled = false;
    w.isCancelled = [&] { return cancelled; };
    w.afterKerning = [&] { cancelled = true; };
    EXPECT_TRUE(w.writeFeatureToPath(path, true, nullptr));
    EXPECT_EQ(sections(path), "header code kerning");
  }
  {
    Recording w(fx.font.get(), fx.instance);
    w.failIn = "marks";
    platform::Error error;
    EXPECT_FALSE(w.writeFeatureToPath(path, true, &error));
    EXPECT_EQ(error.domain(), "test");
    EXPECT_EQ(error.code(), 7);
    EXPECT_EQ(sections(path), "header code kerning marks");
  }
  for (const QVariant& v : {QVariant(false), QVariant(0)}) {
    fx.instance->setCustomParameter(v, "Export OpenType");
    Recording w(fx.font.get(), fx.instance);
    EXPECT_TRUE(w.writeFeatureToPath(path, true, nullptr));
    EXPECT_EQ(sections(path), "header");
  }
  fx.instance->setCustomParameter(true, "Export OpenType");
  Recording w(fx.font.get(), fx.instance);
  EXPECT_TRUE(w.writeFeatureToPath(path, true, nullptr));
  EXPECT_EQ(sections(path), "header code kerning marks metrics");
}

TEST(FeatureFrame, UnwritablePathFails) {
  Fixture fx;
  VQFeatureFileWriter w(fx.font.get(), fx.instance);
  platform::Error error;
  EXPECT_FALSE(w.writeFeatureToPath("/nonexistent-folder/features.fea", true, &error));
  EXPECT_FALSE(error.isNull());
}

}  // namespace
