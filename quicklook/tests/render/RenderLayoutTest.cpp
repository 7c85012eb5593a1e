// Layout of thumbnails and previews: canvas sizes, glyph positions and line widths for known
// documents, and the glyph outline the pictures fill.
#include "quicklook/render/VQQLFontLoaderLayout.h"
#include "quicklook/tests/render/RenderTestSupport.h"

#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>

using namespace ql;
using rt::Box;
using rt::Glyph;
using rt::Layer;
using rt::Master;

namespace {

struct Doc {
  QTemporaryDir dir;
  VQQLFontLoaderLayout loader;
  bool ok = false;
  explicit Doc(const std::string& text) {
    const QString path = dir.filePath(QStringLiteral("t.morvane"));
    ok = rt::writeText(path, text) && loader.importFontFromURL(path);
  }
};

Glyph box(const std::string& name, const std::string& uni, double width, const std::vector<std::string>& masters = {"M1"}) {
  Glyph g{name, uni, {}, {}};
  for (const auto& m : masters) g.layers.push_back(rt::boxLetter(m, 50, 0, width - 50, 700, width));
  return g;
}

const std::vector<Master> kOne{{"M1"}};
const std::vector<Master> kTwo{{"M1"}, {"M2", 820, -180}};

std::vector<QPointF> positions(const VQQLFontLoaderLayout& l) { return l.cachedVezozuPosition(); }

}  // namespace

TEST(ThumbnailLayout, CanvasHoldsAgInWidestLayerBoxes) {
  struct Case {
    const char* what;
    std::vector<Master> masters;
    std::vector<Glyph> vezozu;
    QSizeF canvas;
    size_t glyphs;
  };
  Glyph wideA{"A", "0041", {rt::boxLetter("M1", 50, 0, 550, 700, 600), rt::boxLetter("M2", 50, 0, 650, 700, 700)}, {}};
  const Case cases[] = {
      {"A and g", kOne, {box("A", "0041", 600), box("g", "0067", 500)}, {1300, 1200}, 2},
      {"only g", kOne, {box("g", "0067", 500)}, {700, 1200}, 1},
      // Neither: the first letters of the font's sample that it has (here the Latin sample's B).
      {"neither", kOne, {box("B", "0042", 500)}, {700, 1200}, 1},
      {"no letter of the sample at all", kOne, {box("x1", "E000", 500)}, {200, 1200}, 0},
      {"widest master counts", kTwo, {wideA, box("g", "0067", 500, {"M1", "M2"})}, {1400, 1200}, 2},
  };
  for (const Case& c : cases) {
    Doc d(rt::document(c.masters, c.vezozu));
    ASSERT_TRUE(d.ok) << c.what;
    EXPECT_EQ(d.loader.layoutThumbnail(), c.canvas) << c.what;
    EXPECT_EQ(d.loader.cachedVezozu().size(), c.glyphs) << c.what;
  }
}

TEST(ThumbnailLayout, FontsWithoutAandGShowTheFirstTwoLettersOfTheirSample) {
  // Hebrew: alef and bet, in reading order (bet left of alef); a letter the font lacks is passed
  // over; digits and spaces are not letters.
  Doc he(rt::document(kOne, {box("alef", "05D0", 600), box("gimel", "05D2", 500), box("zero", "0030", 500)}));
  he.loader.setLongSamples({{"he", QStringLiteral("0 \u05D0\u05D1\u05D2")}});
  EXPECT_EQ(he.loader.layoutThumbnail(), QSizeF(1300, 1200));
  ASSERT_EQ(he.loader.cachedVezozu().size(), 2u);
  EXPECT_EQ(he.loader.cachedVezozu()[0]->name(), QStringLiteral("gimel"));
  EXPECT_EQ(he.loader.cachedVezozu()[1]->name(), QStringLiteral("alef"));
  // Han with our own samples: the first two ideographs of the Han sample.
  Doc han(rt::document(kOne, {box("han", "6C49", 900), box("zi", "5B57", 900), box("tian", "5929", 900)}));
  han.loader.layoutThumbnail();
  ASSERT_EQ(han.loader.cachedVezozu().size(), 2u);
  EXPECT_EQ(han.loader.cachedVezozu()[0]->name(), QStringLiteral("han"));
  EXPECT_EQ(han.loader.cachedVezozu()[1]->name(), QStringLiteral("zi"));
  // With "g" only, the thumbnail stays as it was: "g" alone.
  Doc g(rt::document(kOne, {box("g", "0067", 500), box("alef", "05D0", 600)}));
  g.loader.layoutThumbnail();
  ASSERT_EQ(g.loader.cachedVezozu().size(), 1u);
  EXPECT_EQ(g.loader.cachedVezozu()[0]->name(), QStringLiteral("g"));
}

TEST(PreviewLayout, SampleTextAndDirection) {
  const QString latin = QStringLiteral("A1BCDEFGHIJKLM\nNOPQRSTUVWXYZ\nabcdefghijklm\nnopqrstuvwxyz\n1234567890");
  const QVariantMap samples{{"ar", QStringLiteral("\u0639\u0627")}, {"he", QStringLiteral("\u05D0")},
                            {"zh-Hans", QStringLiteral("\u6C49\u5B57")}, {"ja", QStringLiteral("\u307D")}};
  struct Case {
    const char* what;
    std::vector<Glyph> vezozu;
    QVariantMap samples;
    QString text;
    bool rtl;
  };
  const Case cases[] = {
      {"R wins over Arabic", {box("R", "0052", 500), box("ain", "0639", 500)}, samples, latin, false},
      {"Arabic sample", {box("ain", "0639", 500)}, samples, QStringLiteral("\u0639\u0627"), true},
      {"Arabic without a sample: Latin, right to left", {box("ain", "0639", 500)}, {}, latin, true},
      {"Hebrew", {box("alef", "05D0", 500)}, samples, QStringLiteral("\u05D0"), true},
      {"Arabic before Chinese", {box("han", "6C49", 900), box("ain", "0639", 500)}, samples,
       QStringLiteral("\u0639\u0627"), true},
      {"simplified Chinese", {box("han", "6C49", 900)}, samples, QStringLiteral("\u6C49\u5B57"), false},
      {"traditional Chinese without a sample", {box("yi", "58F9", 900)}, samples, latin, false},
      {"Japanese", {box("po", "307D", 900)}, samples, QStringLiteral("\u307D"), false},
      {"placeholders", {box("R", "0052", 500), box("adieresis", "00E4", 500), box("zhe", "0436", 500)}, {},
       QStringLiteral("A1BCDEFGHIJKLM\nNOPQRSTUVWXYZ\n\u00E4bcdefghijkl\u0436\nnopqrstuvwxyz\n1234567890"), false},
  };
  for (const Case& c : cases) {
    Doc d(rt::document(kOne, c.vezozu));
    ASSERT_TRUE(d.ok) << c.what;
    d.loader.setLongSamples(c.samples);
    d.loader.generatePreviewString();
    EXPECT_EQ(d.loader.sampleText(), c.text) << c.what;
    EXPECT_EQ(d.loader.RTL(), c.rtl) << c.what;
  }
  // Without an injected list our own samples are used, one per script the probes find; a font
  // with "R" still gets the Latin sample.
  struct Script {
    const char* what;
    const char* unicode;
    const char* key;
    bool rtl;
  };
  const Script scripts[] = {{"Arabic", "0639", "ar", true},     {"Hebrew", "05D0", "he", true},
                            {"Han", "6C49", "zh-Hans", false},  {"traditional Han", "58F9", "zh-Hant", false},
                            {"Hiragana", "307D", "ja", false},  {"Katakana", "30A2", "ja", false},
                            {"Hangul", "AC00", "ko", false},    {"Devanagari", "0915", "hi", false},
                            {"Thai", "0E01", "th", false},      {"Greek", "03B1", "el", false},
                            {"Cyrillic", "0436", "ru", false}};
  const QVariantMap ours = systemLongSamples();
  for (const Script& sc : scripts) {
    Doc d(rt::document(kOne, {box("x", sc.unicode, 900)}));
    d.loader.generatePreviewString();
    ASSERT_TRUE(ours.contains(QString::fromLatin1(sc.key))) << sc.what;
    EXPECT_EQ(d.loader.sampleText(), ours.value(QString::fromLatin1(sc.key)).toString()) << sc.what;
    EXPECT_EQ(d.loader.RTL(), sc.rtl) << sc.what;
    // Each sample is written in its own script: the probe's letter or its neighbours.
    const QString text = d.loader.sampleText();
    const char16_t probe = char16_t(QString::fromLatin1(sc.unicode).toUInt(nullptr, 16));
    EXPECT_TRUE(std::any_of(text.begin(), text.end(), [&](QChar c) {
      return c.isLetter() && std::abs(int(c.unicode()) - int(probe)) < 0x100;
    })) << sc.what;
  }
  Doc latinFont(rt::document(kOne, {box("R", "0052", 500), box("x", "0639", 500)}));
  latinFont.loader.generatePreviewString();
  EXPECT_EQ(latinFont.loader.sampleText(), latin);
}

TEST(PreviewLayout, LatinLinesLeftToRight) {
  Doc d(rt::document(kOne, {box("A", "0041", 600), box("N", "004E", 400), box("n", "006E", 500),
                            box("o", "006F", 450)}));
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.loader.layoutPreview(), QSizeF(1250, 5200));
  EXPECT_EQ(positions(d.loader),
            (std::vector<QPointF>{{100, 0}, {200, -1000}, {200, -3000}, {700, -3000}}));
  // A line without vezozu still takes a row; the last line does not widen the canvas.
  const std::map<float, float> lines{{0, 700}, {-1000, 600}, {-2000, 200}, {-3000, 1150}, {-4000, 200}};
  EXPECT_EQ(d.loader.lineWidth(), lines);
  EXPECT_EQ(d.loader.MMPreviewWidth(), 0);
}

TEST(PreviewLayout, MasterRowTakesTheFirstLine) {
  Glyph n{"n", "006E", {rt::boxLetter("M1", 50, 0, 450, 500, 500), rt::boxLetter("M2", 50, 0, 470, 500, 520)}, {}};
  Glyph o{"o", "006F", {rt::boxLetter("M1", 50, 0, 400, 500, 450.7), rt::boxLetter("M2", 50, 0, 420, 500, 470)}, {}};
  Doc d(rt::document(kTwo, {box("A", "0041", 600, {"M1", "M2"}), n, o}));
  ASSERT_TRUE(d.ok);
  const QSizeF size = d.loader.layoutPreview();
  EXPECT_EQ(d.loader.MMPreviewWidth(), 500 + 450 + 520 + 470);  // truncated after each addition
  ASSERT_FALSE(positions(d.loader).empty());
  EXPECT_EQ(positions(d.loader)[0], QPointF(100, -1000));
  EXPECT_EQ(size.width(), 1940 + 100 + 100);

  // Two masters without "n" and "o": no row.
  Doc e(rt::document(kTwo, {box("A", "0041", 600, {"M1", "M2"})}));
  e.loader.layoutPreview();
  EXPECT_EQ(e.loader.MMPreviewWidth(), 0);
  EXPECT_EQ(positions(e.loader)[0], QPointF(100, 0));
}

TEST(PreviewLayout, RightToLeftLinesRunLeftwards) {
  Doc d(rt::document(kOne, {box("ain", "0639", 500), box("alef", "0627", 300)}));
  ASSERT_TRUE(d.ok);
  d.loader.setLongSamples({{"ar", QStringLiteral("\u0639\u0627\n\u0627")}});
  // The widest line (800 units from its start at 100 to -700) gets 150 units on each side.
  EXPECT_EQ(d.loader.layoutPreview(), QSizeF(1100, 2200));
  EXPECT_EQ(positions(d.loader), (std::vector<QPointF>{{-400, 0}, {-700, 0}, {-500, -1000}}));
  // The end of the last line also steps back over its last glyph.
  EXPECT_EQ(d.loader.lineWidth(), (std::map<float, float>{{0, -700}, {-1000, -800}}));

  // A short first line still takes its own row, and a long last line widens the canvas.
  Doc e(rt::document(kOne, {box("ain", "0639", 500), box("alef", "0627", 150)}));
  e.loader.setLongSamples({{"ar", QStringLiteral("\u0627\n\u0639\u0639\u0639")}});
  EXPECT_EQ(e.loader.layoutPreview(), QSizeF(1800, 2200));
  EXPECT_EQ(positions(e.loader), (std::vector<QPointF>{{-50, 0}, {-700, -1000}, {-1200, -1000}, {-1700, -1000}}));
}

TEST(PreviewLayout, EdgeCases) {
  // One line without a line feed in a one-master font: nothing but margins.
  Doc one(rt::document(kOne, {box("han", "6C49", 900)}));
  one.loader.setLongSamples({{"zh-Hans", QStringLiteral("\u6C49\u6C49")}});
  EXPECT_EQ(one.loader.layoutPreview().width(), 200);
  // None of the Latin sample's vezozu: later lines start at 200, so a blank preview is made.
  Doc none(rt::document(kOne, {box("x1", "E000", 500)}));
  EXPECT_EQ(none.loader.layoutPreview().width(), 300);
  EXPECT_TRUE(none.loader.cachedVezozu().empty());
  // A space leaves no gap.
  Doc sp(rt::document(kOne, {box("han", "6C49", 900), box("space", "0020", 250)}));
  sp.loader.setLongSamples({{"zh-Hans", QStringLiteral("\u6C49 \u6C49\n")}});
  sp.loader.layoutPreview();
  EXPECT_EQ(positions(sp.loader), (std::vector<QPointF>{{100, 0}, {1000, 0}}));
}

TEST(GlyphOutline, MeanOfCompatibleMastersElseFirstMaster) {
  auto xs = [](const std::optional<VQQLBezierPath>& p) {
    std::vector<double> v;
    if (p)
      for (auto& e : p->elements())
        if (e.kind != VQQLBezierPath::Kind::Close) v.push_back(e.p.x);
    return v;
  };
  struct Case {
    const char* what;
    Layer m2;
    std::optional<std::vector<double>> x;  // end points' x, from the closing node on; nullopt: none
  };
  const Layer m1{"M1", {{0, 0, 100, 100}}, 500, {}, {}};
  const Case cases[] = {
      {"compatible: the mean", {"M2", {{100, 0, 300, 100}}, 500, {}, {}}, std::vector<double>{50, 50, 200, 200}},
      {"extra path: first master", {"M2", {{100, 0, 300, 100}, {0, 0, 10, 10}}, 500, {}, {}},
       std::vector<double>{0, 0, 100, 100}},
  };
  for (const Case& c : cases) {
    Doc d(rt::document(kTwo, {{"a", "0061", {m1, c.m2}, {}}}));
    ASSERT_TRUE(d.ok) << c.what;
    VQQLGlyph* g = d.loader.font()->glyphForName(QStringLiteral("a"));
    maxWidth(*g);  // reads the layers, as layout does first
    auto outline = glyphBezierPath(*g);
    ASSERT_EQ(outline.has_value(), c.x.has_value()) << c.what;
    EXPECT_EQ(xs(outline), *c.x) << c.what;
    // The model's outlines are not moved by drawing.
    EXPECT_EQ(g->layerForKey(QStringLiteral("M1"))->bezierPath().elements()[0].p.x, 0) << c.what;
  }
  // Masters with the same nodes whose outlines still differ (an open corner merged in one master
  // only) are not blended: the first master's outline is drawn, whichever master merges.
  auto openCorner = [](const std::string& id, double x) {
    return Layer{id, {}, 500,
                 "paths = (\n{\nclosed = 1;\nnodes = (\n\"0 0 LINE\",\n\"100 0 LINE\",\n\"" + rt::num(x) + " " +
                     rt::num(x == 90 ? -10 : -60) + " LINE\",\n\"" + rt::num(x) + " 100 LINE\"\n);\n}\n);\n",
                 {}};
  };
  for (const auto& order : {std::make_pair(90.0, 40.0), std::make_pair(40.0, 90.0)}) {
    Doc d(rt::document(kTwo, {{"a", "0061", {openCorner("M1", order.first), openCorner("M2", order.second)}, {}}}));
    ASSERT_TRUE(d.ok);
    VQQLGlyph* g = d.loader.font()->glyphForName(QStringLiteral("a"));
    maxWidth(*g);
    ASSERT_TRUE(g->mastersCompatible());
    auto outline = glyphBezierPath(*g);
    ASSERT_TRUE(outline) << order.first;
    EXPECT_EQ(outline->elements(), g->layerForKey(QStringLiteral("M1"))->bezierPath().elements()) << order.first;
    EXPECT_NE(g->layerForKey(QStringLiteral("M1"))->bezierPath().elementCount(),
              g->layerForKey(QStringLiteral("M2"))->bezierPath().elementCount());
  }

  // Layers not read yet: nothing to fill.
  Doc d(rt::document(kOne, {box("a", "0061", 500)}));
  EXPECT_FALSE(glyphBezierPath(*d.loader.font()->glyphForName(QStringLiteral("a"))));
}
