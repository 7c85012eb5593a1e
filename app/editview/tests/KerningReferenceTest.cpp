// Kerned positions against HarfBuzz on a font built by fontTools with the same widths and a
// feaLib kern feature of the same pairs, groups and exceptions.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "app/editview/tests/EditViewFixture.h"

using namespace edittest;

namespace {
std::shared_ptr<VQFont> kernFont() {
  auto font = std::make_shared<VQFont>();
  VQFont* f = font.get();
  const std::vector<std::tuple<const char*, const char*, double>> glyphs = {
      {".notdef", "", 500}, {"A", "0041", 600}, {"V", "0056", 580}, {"T", "0054", 560},
      {"a", "0061", 480},  {"o", "006F", 500}, {"period", "002E", 250}, {"space", "0020", 250}};
  for (auto [n, u, w] : glyphs) addGlyph(f, n, u, w);
  f->glyphForName("A")->setRightKerningGroup("A");
  f->glyphForName("V")->setRightKerningGroup("V");
  f->glyphForName("V")->setLeftKerningGroup("VT");
  f->glyphForName("T")->setLeftKerningGroup("VT");
  const QString m = f->fontMasterAtIndex(0)->id();
  f->setKerningForPair(m, f->glyphForName("A")->id(), f->glyphForName("T")->id(), -20);
  f->setKerningForPair(m, f->glyphForName("o")->id(), f->glyphForName("period")->id(), -30);
  f->setKerningForPair(m, "@MMK_L_V", f->glyphForName("a")->id(), -40);
  f->setKerningForPair(m, "@MMK_L_A", "@MMK_R_VT", -80);
  return font;
}

// hb-shape's pen position before each glyph and after the last.
std::vector<double> hbPositions(const QString& fontPath, const QString& text) {
  QProcess p;
  const QStringList args{fontPath, "--output-format=json", "--text=" + text};
  p.start("hb-shape", args);
  p.waitForFinished(30000);
  const QJsonArray glyphs = QJsonDocument::fromJson(p.readAllStandardOutput()).array();
  std::vector<double> pos{0};
  for (const auto& g : glyphs) pos.push_back(pos.back() + g.toObject().value("ax").toDouble());
  return pos;
}
}  // namespace

TEST(KerningReference, PositionsEqualHarfBuzz) {
  QTemporaryDir dir;
  const QString ttf = dir.filePath("kern.ttf");
  const int rc = QProcess::execute("/usr/bin/python3",
                                   {QString(MORVANE_EDITVIEW_TESTS_DIR) + "/make_kern_font.py", ttf});
  ASSERT_EQ(rc, 0);
  StandInWindow w;
  w.font = kernFont();
  w.openTab(QString());
  w.tab->frameView()->setScale(1);
  for (const QString& text : {QStringLiteral("AVATo.Va"), QStringLiteral("TAVAVa o."), QStringLiteral("VVaAAT")}) {
    w.canvas()->setDisplayString(text);
    w.canvas()->reflow();
    const auto& ours = w.canvas()->layoutManager()->cachedVezozuPosition();
    const std::vector<double> ref = hbPositions(ttf, text);
    ASSERT_EQ(ours.size(), ref.size()) << text.toStdString();
    // HarfBuzz adds a pair's value to the first glyph's advance; the layout moves the second
    // glyph's origin: the same pen positions.
    for (size_t i = 0; i < ref.size(); ++i) EXPECT_DOUBLE_EQ(ours[i].x(), ref[i]) << text.toStdString() << " at " << i;
  }
}
