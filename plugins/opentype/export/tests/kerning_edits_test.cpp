// Kerning edits of the model (renames, removals, compress, clean up) checked on exported fonts:
// hb-shape must give every pair of glyphs its width plus the kerning the model resolves (glyph
// pair, then one glyph against the other's group, then the groups), and compress and clean up
// must change no shaped advance at all.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include "plugins/opentype/export/tests/export_test_util.h"

namespace {

using namespace exporttest;

const QString kLetters = QStringLiteral("HoTAVWOn");

struct KerningFont {
  std::shared_ptr<VQFont> font;
  VQInstance* instance = nullptr;
  QString master;
  QString id(const char* name) const { return font->glyphForName(QString::fromLatin1(name))->id(); }
};

KerningFont makeKerningFont() {
  KerningFont k;
  k.font = makeFont({});
  k.master = k.font->fontMasterAtIndex(0)->id();
  const struct {
    const char* name;
    const char* unicode;
    const char* first;   // group on the first side of a pair
    const char* second;  // group on the second side
  } glyphs[] = {{"A", "0041", "A", "A"}, {"V", "0056", "V", "V"}, {"W", "0057", "V", "V"},
                {"O", "004F", "O", "O"}, {"n", "006E", "", ""}};
  for (const auto& g : glyphs) {
    auto glyph = std::make_unique<VQGlyph>(QString::fromLatin1(g.name));
    glyph->setUnicode(QString::fromLatin1(g.unicode));
    VQGlyph* added = k.font->addGlyph(std::move(glyph));
    added->setRightKerningGroup(QString::fromLatin1(g.first));
    added->setLeftKerningGroup(QString::fromLatin1(g.second));
    VQLayer* l = added->layerForKey(k.master);
    l->setWidth(640);
    l->addPath(rect(60, 0, 500, 700));
  }
  k.font->glyphForName("T")->setRightKerningGroup("T");
  k.font->glyphForName("o")->setLeftKerningGroup("o");
  k.instance = addInstance(*k.font, "Regular", 400);
  const auto set = [&](const QString& a, const QString& b, double v) { EXPECT_TRUE(k.font->setKerningForPair(k.master, a, b, v)); };
  set("@MMK_L_V", "@MMK_R_A", -60);
  set(k.id("W"), "@MMK_R_A", -60);  // repeats its group
  set("@MMK_L_T", "@MMK_R_o", -80);
  set(k.id("T"), "@MMK_R_o", -40);  // an exception that differs
  set("@MMK_L_A", "@MMK_R_V", 0);   // zero with nothing under it
  set(k.id("A"), k.id("V"), -20);   // an exception of that zero
  set(k.id("H"), k.id("o"), 0);     // a zero glyph pair
  set("@MMK_L_Missing", "@MMK_R_o", -30);  // a group nobody belongs to
  set("no-such-glyph", "@MMK_R_O", -10);
  set("@MMK_L_O", "@MMK_R_A", -35);
  set(k.id("O"), k.id("n"), 12);
  return k;
}

// Each two-letter string's first advance, by hb-shape of the exported font.
QMap<QString, int> shapedAdvances(const QString& fontPath) {
  QTemporaryDir dir;
  QStringList lines;
  for (QChar a : kLetters)
    for (QChar b : kLetters) lines << QString(a) + b;
  QFile text(dir.filePath("pairs.txt"));
  EXPECT_TRUE(text.open(QIODevice::WriteOnly));
  text.write(lines.join('\n').toUtf8() + "\n");
  text.close();
  bool ok = false;
  const QString out = runProgram("hb-shape", {"--output-format=json", "--no-glyph-names", "--text-file", text.fileName(), fontPath}, &ok);
  EXPECT_TRUE(ok) << out.toStdString();
  QMap<QString, int> advances;
  const QStringList results = out.split('\n', Qt::SkipEmptyParts);
  EXPECT_EQ(results.size(), lines.size()) << out.toStdString();
  for (int i = 0; i < results.size() && i < lines.size(); ++i) {
    const QJsonArray glyphs = QJsonDocument::fromJson(results[i].toUtf8()).array();
    if (glyphs.size() == 2) advances.insert(lines[i], glyphs[0].toObject()["ax"].toInt());
  }
  return advances;
}

// What the model gives each pair: the first glyph's width plus the resolved kerning.
QMap<QString, int> modelAdvances(const KerningFont& k) {
  QMap<QString, int> out;
  for (QChar a : kLetters)
    for (QChar b : kLetters) {
      VQGlyph* ga = k.font->glyphForUnicode(QStringLiteral("%1").arg(a.unicode(), 4, 16, QLatin1Char('0')).toUpper());
      VQGlyph* gb = k.font->glyphForUnicode(QStringLiteral("%1").arg(b.unicode(), 4, 16, QLatin1Char('0')).toUpper());
      const VQLayer* la = ga->layerForKey(k.master);
      const double kern = la->rightKerningForLayer(gb->layerForKey(k.master));
      out.insert(QString(a) + b, int(std::lround(la->width() + (kern < VQNoValue ? kern : 0))));
    }
  return out;
}

QMap<QString, int> exportAndShape(const KerningFont& k) {
  Export e;
  EXPECT_TRUE(e.run(k.font, k.instance)) << e.errors();
  return shapedAdvances(e.font());
}

int pairCount(const KerningFont& k) {
  int n = 0;
  if (const VQKerningTable* t = k.font->masterKerning(k.master))
    for (const auto& row : *t) n += int(row.size());
  return n;
}

TEST(KerningEdits, CompressAndCleanUpKeepEveryShapedAdvance) {
  KerningFont k = makeKerningFont();
  const QMap<QString, int> before = exportAndShape(k);
  ASSERT_EQ(before.size(), kLetters.size() * kLetters.size());
  EXPECT_EQ(before, modelAdvances(k));
  EXPECT_EQ(before.value("VA"), 640 - 60);
  EXPECT_EQ(before.value("To"), 600 - 40);  // the exception wins over its group

  const int pairs = pairCount(k);
  const int cleaned = k.font->cleanUpKerning();
  EXPECT_GE(cleaned, 3);  // the group nobody is in, the missing glyph, the zero glyph pair
  EXPECT_FALSE(k.font->kerningForPair(k.master, "@MMK_L_Missing", "@MMK_R_o") < VQNoValue);
  EXPECT_FALSE(k.font->kerningForPair(k.master, "no-such-glyph", "@MMK_R_O") < VQNoValue);
  EXPECT_FALSE(k.font->kerningForPair(k.master, k.id("H"), k.id("o")) < VQNoValue);
  EXPECT_EQ(pairCount(k), pairs - cleaned);
  EXPECT_EQ(exportAndShape(k), before);

  const int compressed = k.font->compressKerning();
  EXPECT_GE(compressed, 1);  // W against A repeats its group
  EXPECT_FALSE(k.font->kerningForPair(k.master, k.id("W"), "@MMK_R_A") < VQNoValue);
  EXPECT_TRUE(k.font->kerningForPair(k.master, k.id("T"), "@MMK_R_o") < VQNoValue);
  EXPECT_TRUE(k.font->kerningForPair(k.master, k.id("A"), k.id("V")) < VQNoValue);
  EXPECT_EQ(exportAndShape(k), before);
  EXPECT_EQ(k.font->compressKerning(), 0);
  EXPECT_EQ(k.font->cleanUpKerning(), 0);

  // Both are one undo step each, and undoing them brings the table back in its order.
  k.font->undoManager()->undo();
  k.font->undoManager()->undo();
  EXPECT_EQ(pairCount(k), pairs);
}

TEST(KerningEdits, RenamesAndRemovalsShapeAsTheModelSays) {
  KerningFont k = makeKerningFont();
  // A first-side group renamed with its glyphs, at its place.
  const qsizetype place = k.font->masterKerning(k.master)->indexOfKey("@MMK_L_V");
  for (const auto& g : k.font->vezozu())
    if (g->rightKerningGroupId() == "@MMK_L_V") g->setRightKerningGroup("Vee");
  k.font->renameKerningKey(k.master, "@MMK_L_V", "@MMK_L_Vee", 0, 0, false);
  EXPECT_EQ(k.font->masterKerning(k.master)->indexOfKey("@MMK_L_Vee"), place);
  // A second-side key renamed only in the kerning: the glyphs keep group A, so those pairs
  // stop applying.
  k.font->renameKerningKey(k.master, "@MMK_R_o", "@MMK_R_oh", 1, 0, false);
  EXPECT_TRUE(k.font->kerningForPair(k.master, "@MMK_L_T", "@MMK_R_oh") < VQNoValue);
  // Onto an existing key: the existing value stays unless overwritten.
  EXPECT_EQ(k.font->kerningRenameConflicts(k.master, "@MMK_L_O", "@MMK_L_Vee", 0, 0), 1);
  EXPECT_EQ(k.font->renameKerningKey(k.master, "@MMK_L_O", "@MMK_L_Vee", 0, 0, false), 1);
  EXPECT_EQ(k.font->kerningForPair(k.master, "@MMK_L_Vee", "@MMK_R_A"), -60);
  k.font->removeKerningForPair(k.master, k.id("A"), k.id("V"));
  EXPECT_TRUE(k.font->setKerningForPair(k.master, "@MMK_L_T", "@MMK_R_A", -25.25));
  EXPECT_EQ(exportAndShape(k), modelAdvances(k));
}

TEST(KerningEdits, ValuesOutsideSixteenBitsAreRefused) {
  KerningFont k = makeKerningFont();
  const struct {
    double value;
    bool taken;
  } cases[] = {{-32768, true}, {32767, true}, {32768, false}, {-40000, false},
               {std::numeric_limits<double>::infinity(), false}, {std::nan(""), false}, {12.5, true}};
  for (const auto& c : cases) {
    EXPECT_EQ(k.font->setKerningForPair(k.master, k.id("H"), k.id("n"), c.value), c.taken) << c.value;
    if (c.taken) EXPECT_EQ(k.font->kerningForPair(k.master, k.id("H"), k.id("n")), c.value);
    else EXPECT_NE(k.font->kerningForPair(k.master, k.id("H"), k.id("n")), c.value);
  }
}

}  // namespace
