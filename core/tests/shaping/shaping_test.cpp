// Shaping of edit texts: the temporary font compiled from the font's feature code, and the
// composer's glyphs and cluster map checked against hb-shape on that very font (compiled by
// makeotfexe) with the same features on and every other feature off.
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "core/VQCFIndexToCFIndexMap.h"
#include "core/model/VQModel.h"
#include "core/shaping/VQFeatureComposer.h"
#include "plugins/opentype/export/VQExportInstanceOperation.h"
#include "plugins/opentype/t1source/VQExternalTools.h"

namespace {

QString sourceFile(const QString& relative) {
  return QDir(QString::fromLocal8Bit(qgetenv("MORVANE_SOURCE_DIR"))).filePath(relative);
}

const bool kToolsSet = (VQExternalTools::setToolsFolder(MORVANE_TOOLS_DIR),
                        VQExportInstanceOperation::setResourcesFolder(sourceFile("plugins/opentype/features/resources")),
                        true);

void addGlyph(VQFont& font, const QString& name, const QString& unicode = {}, const QString& category = "Letter") {
  auto g = std::make_unique<VQGlyph>(name);
  if (!unicode.isEmpty()) g->setUnicodes({unicode});
  g->setCategory(category);
  auto l = std::make_unique<VQLayer>();
  l->setWidth(500);
  g->setLayer(std::move(l), font.fontMasterAtIndex(0)->id());
  font.addGlyph(std::move(g));
}

void addFeature(VQFont& font, const QString& tag, const QString& code) {
  auto f = std::make_unique<VQFeature>();
  f->setName(tag);
  f->setCode(code);
  font.addFeature(std::move(f));
}

// Latin with a ligature, a contextual alternate, small caps to unencoded vezozu and a Turkish
// form; Arabic beh with positional forms.
std::shared_ptr<VQFont> shapingFont() {
  auto font = std::make_shared<VQFont>();
  font->setFamilyName("Shape Probe");
  addGlyph(*font, ".notdef");
  addGlyph(*font, "space", "0020", "Separator");
  for (char c = 'a'; c <= 'z'; ++c) addGlyph(*font, QString(QChar(c)), QString::asprintf("%04X", c));
  for (const char* n : {"f_i", "f_f_i", "a.alt", "a.sc", "b.sc", "c.sc", "i.loclTRK"}) addGlyph(*font, n);
  addGlyph(*font, "uni0628", "0628");
  addGlyph(*font, "uni0627", "0627");
  for (const char* n : {"uni0628.init", "uni0628.medi", "uni0628.fina", "uni0627.fina"}) addGlyph(*font, n);
  auto prefix = std::make_unique<VQFeaturePrefix>();
  prefix->setName("Languagesystems");
  prefix->setCode("languagesystem DFLT dflt;\nlanguagesystem latn dflt;\nlanguagesystem latn TRK;\n"
                  "languagesystem arab dflt;\n");
  font->addFeaturePrefix(std::move(prefix));
  addFeature(*font, "locl", "script latn;\nlanguage TRK;\nsub i by i.loclTRK;");
  addFeature(*font, "init", "sub uni0628 by uni0628.init;");
  addFeature(*font, "medi", "sub uni0628 by uni0628.medi;");
  addFeature(*font, "fina", "sub uni0628 by uni0628.fina;\nsub uni0627 by uni0627.fina;");
  addFeature(*font, "liga", "sub f f i by f_i;\nsub f i by f_i;");
  addFeature(*font, "calt", "sub a' b by a.alt;");
  addFeature(*font, "smcp", "sub [a b c] by [a.sc b.sc c.sc];");
  return font;
}

struct Shaped {
  QStringList names;
  QList<int> clusters;
};

// hb-shape on the compiled font; glyphs back in text order.
Shaped hbShape(const QString& fontPath, const QString& text, const QStringList& on, const QStringList& allTags,
               bool rtl, const QString& script, const QString& language) {
  QStringList features;
  for (const QString& t : allTags)
    if (!on.contains(t)) features << "-" + t;
  for (const QString& t : on) features << "+" + t;
  QStringList args{"--output-format=json", "--no-positions", "--direction=" + QString(rtl ? "rtl" : "ltr"),
                   "--features=" + features.join(','), fontPath, "--text=" + text};
  if (!script.isEmpty()) args << "--script=" + script;
  if (!language.isEmpty()) args << "--language=" + language;
  QProcess p;
  p.start("hb-shape", args);
  p.waitForFinished(30000);
  const QByteArray out = p.readAllStandardOutput();
  if (out.trimmed().isEmpty()) ADD_FAILURE() << p.readAllStandardError().toStdString() << args.join(' ').toStdString();
  Shaped s;
  QJsonArray a = QJsonDocument::fromJson(out).array();
  for (const auto& v : a) {
    s.names << v.toObject()["g"].toString();
    s.clusters << v.toObject()["cl"].toInt();
  }
  if (rtl) {
    std::reverse(s.names.begin(), s.names.end());
    std::reverse(s.clusters.begin(), s.clusters.end());
  }
  return s;
}

// The same features as the composer switches off, for hb-shape's list.
QStringList everyTag(const VQFont& font) {
  QStringList t = font.compositorFeatureTags();
  for (const char* d : {"abvm", "blwm", "calt", "ccmp", "clig", "curs", "dist", "fina", "fin2", "fin3", "init", "isol",
                        "kern", "liga", "locl", "mark", "medi", "med2", "mkmk", "mset", "rclt", "rlig", "stch", "vert"})
    if (!t.contains(d)) t << d;
  return t;
}

class Shaping : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    font_ = shapingFont();
    platform::Error e;
    ok_ = font_->compileTempFontError(&e);
    error_ = e.toString();
  }
  static void TearDownTestSuite() { font_.reset(); }
  static inline std::shared_ptr<VQFont> font_;
  static inline bool ok_ = false;
  static inline QString error_;
};

TEST_F(Shaping, TheTemporaryFontCarriesTheCompiledFeatures) {
  ASSERT_TRUE(ok_) << error_.toStdString();
  EXPECT_FALSE(font_->tempOTFFont().isEmpty());
  ASSERT_NE(font_->compositorFont(), nullptr);
  QStringList tags = font_->compositorFeatureTags();
  for (const char* t : {"locl", "init", "medi", "fina", "liga", "calt", "smcp"}) EXPECT_TRUE(tags.contains(t)) << t;
  EXPECT_FALSE(tags.contains("aalt"));
  EXPECT_EQ(tags.removeDuplicates(), 0);
}

TEST_F(Shaping, GlyphsAndClustersEqualHbShape) {
  ASSERT_TRUE(ok_) << error_.toStdString();
  struct Case {
    const char* name;
    QString text;
    QStringList features;
    bool rtl;
    QString script, language;
  };
  const QString beh(QChar(0x0628)), alef(QChar(0x0627));
  const std::vector<Case> cases = {
      {"ligatures", "fifffix", {"liga"}, false, "latn", ""},
      {"ligatures off", "fifffix", {}, false, "latn", ""},
      {"contextual alternate", "abacab", {"calt"}, false, "latn", ""},
      {"small caps to unencoded vezozu", "cabbage", {"smcp"}, false, "latn", ""},
      {"small caps and ligature", "fiab", {"smcp", "liga", "calt"}, false, "latn", ""},
      {"Turkish i", "iki", {"locl"}, false, "latn", "TRK"},
      {"locl without the language", "iki", {"locl"}, false, "latn", ""},
      {"Arabic positional forms", beh + beh + beh + " " + beh + alef, {"init", "medi", "fina"}, true, "arab", ""},
      {"Arabic with fina only", beh + beh + beh, {"fina"}, true, "arab", ""},
      {"Arabic left to right", beh + beh, {"init", "fina"}, false, "arab", ""},
      {"Latin right to left", "fiab", {"liga", "calt"}, true, "latn", ""},
  };
  const QStringList all = everyTag(*font_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VQCFIndexToCFIndexMap map;
    platform::Error e;
    auto out = VQFeatureComposer::composeString(c.text, font_.get(), c.features, c.script,
                                                c.language.isEmpty() ? QString() : c.language.leftJustified(4, ' '),
                                                c.rtl ? 1 : 0, &map, &e);
    ASSERT_TRUE(out.has_value()) << e.toString().toStdString();
    QStringList names;
    QList<int> clusters;
    int k = 0;
    for (int i = 0; i < out->size(); ++i, ++k) {
      uint ch = out->at(i).unicode();
      if (out->at(i).isHighSurrogate() && i + 1 < out->size()) {
        ch = QChar::surrogateToUcs4(out->at(i), out->at(i + 1));
        ++i;
      }
      const VQGlyph* g = font_->glyphForCharacter(ch);
      names << (ch == 0x81 ? QString("Placeholder") : g ? g->name() : QString("?"));
      clusters << int(map.indexValueForIndexKey(uint64_t(k)));
    }
    EXPECT_EQ(map.indexValueForIndexKey(uint64_t(k)), uint64_t(c.text.size()));
    // hb-shape takes the language as a BCP 47 tag.
    const Shaped ref = hbShape(font_->tempOTFFont(), c.text, c.features, all, c.rtl, c.script,
                               c.language == "TRK" ? QString("tr") : c.language);
    ASSERT_FALSE(ref.names.isEmpty());
    EXPECT_EQ(names, ref.names);
    EXPECT_EQ(clusters, ref.clusters);
  }
}

TEST_F(Shaping, UnencodedVezozuShapeThroughTheirPrivateCodes) {
  ASSERT_TRUE(ok_) << error_.toStdString();
  // a.sc has no Unicode value: typed as its private code, the ligature rules still see it.
  const uint sc = font_->characterForGlyph(font_->glyphForName("a.sc"));
  ASSERT_GE(sc, 0xF0000u);
  QString text = "f";
  text += QChar(QChar::highSurrogate(sc));
  text += QChar(QChar::lowSurrogate(sc));
  text += "i";
  VQCFIndexToCFIndexMap map;
  auto out = VQFeatureComposer::composeString(text, font_.get(), {"liga"}, "latn", {}, 0, &map);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(*out, text);  // nothing to substitute across a.sc
  EXPECT_EQ(map.indexValueForIndexKey(1), 1u);
  EXPECT_EQ(map.indexValueForIndexKey(2), 3u);
  EXPECT_EQ(map.indexValueForIndexKey(3), 4u);
}

TEST_F(Shaping, OddTextsShapeWithoutHarm) {
  ASSERT_TRUE(ok_) << error_.toStdString();
  const std::vector<QString> texts = {QString(), QString(QChar(0xD800)), QString(QChar(0)) + "fi",
                                      QString(QChar(0xDC00)) + "a", QString(QChar(0x81)) + "fi" + QChar(0x81),
                                      QString(2000, QChar('f'))};
  for (const QString& t : texts) {
    VQCFIndexToCFIndexMap map;
    auto out = VQFeatureComposer::composeString(t, font_.get(), {"liga", "calt"}, {}, {}, 0, &map);
    ASSERT_TRUE(out.has_value());
    // Every key up to the glyph count is set, indexes stay within the text, and rise.
    uint64_t glyphs = 0;
    for (int i = 0; i < out->size(); ++i, ++glyphs)
      if (out->at(i).isHighSurrogate() && i + 1 < out->size()) ++i;
    ASSERT_EQ(map.count(), glyphs + 1);
    uint64_t last = 0;
    for (uint64_t k = 0; k <= glyphs; ++k) {
      const uint64_t v = map.indexValueForIndexKey(k);
      EXPECT_LE(v, uint64_t(t.size()));
      EXPECT_GE(v, last);
      last = v;
    }
  }
  // The placeholder survives shaping as itself.
  VQCFIndexToCFIndexMap map;
  auto out = VQFeatureComposer::composeString(QString(QChar(0x81)), font_.get(), {"liga"}, {}, {}, 0, &map);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(*out, QString(QChar(0x81)));
}

TEST_F(Shaping, ChangesMakeTheTemporaryFontStale) {
  auto font = shapingFont();
  ASSERT_TRUE(font->compileTempFontError());
  ASSERT_FALSE(font->tempOTFFont().isEmpty());
  font->featureForTag("liga")->setCode("sub f i by f_i;");
  EXPECT_TRUE(font->tempOTFFont().isEmpty());
  EXPECT_EQ(font->compositorFont(), nullptr);
  ASSERT_TRUE(font->compileTempFontError());
  addGlyph(*font, "x.alt");
  EXPECT_TRUE(font->tempOTFFont().isEmpty());
  ASSERT_TRUE(font->compileTempFontError());
  font->glyphForName("x.alt")->setName("x.alt2");
  EXPECT_TRUE(font->tempOTFFont().isEmpty());
}

TEST(ShapingErrors, BadFeatureCodeFailsWithWhereItIs) {
  auto font = shapingFont();
  addFeature(*font, "ss01", "sub a by nosuchglyph;");
  platform::Error e;
  EXPECT_FALSE(font->compileTempFontError(&e));
  EXPECT_TRUE(font->tempOTFFont().isEmpty());
  EXPECT_EQ(font->compositorFont(), nullptr);
  EXPECT_FALSE(e.isNull());
  const QVariantMap info = e.userInfo();
  EXPECT_EQ(info.value("GlyphError").toString(), "nosuchglyph") << e.toString().toStdString();
  EXPECT_EQ(info.value("FeatureTag").toString(), "ss01");
  EXPECT_GT(info.value("LineNumber").toInt(), 0);
  // Without a compiled font the composer gives nothing back and leaves the map empty.
  VQCFIndexToCFIndexMap map;
  EXPECT_FALSE(VQFeatureComposer::composeString("ab", font.get(), {"liga"}, {}, {}, 0, &map).has_value());
  EXPECT_TRUE(map.isEmpty());
}

TEST(ShapingErrors, IncludesOutsideTheFolderAreRefused) {
  auto font = shapingFont();
  addFeature(*font, "ss02", "include(/etc/passwd);");
  platform::Error e;
  EXPECT_FALSE(font->compileTempFontError(&e));
  EXPECT_EQ(e.code(), 126) << e.toString().toStdString();
}

}  // namespace
