// A glyph's thumbnail outline over its masters, and layers blended from a weights table.
#include "quicklook/model/VQQLModel.h"
#include "quicklook/tests/QLDocBuilder.h"
#include "quicklook/tests/QLRecordingPen.h"
#include "quicklook/tests/QLTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ql;
using namespace qldoc;

namespace {

std::string tri(int w, int h) {
  return path(true, {"0 0 LINE", std::to_string(w) + " 0 LINE", std::to_string(w / 2) + " " + std::to_string(h) + " LINE"});
}

std::string layerW(const std::string& id, int width, const std::vector<std::string>& paths,
                   const std::vector<std::string>& hints = {}, const std::string& extra = "") {
  std::string l = layer(id, paths, {}, hints, extra);
  // The builder writes width 500; this one sets its own.
  return l.replace(l.find("width = 500;"), 12, "width = " + std::to_string(width) + ";");
}

std::string pen(const VQQLBezierPath& b) {
  QLRecordingPen p;
  for (const auto& e : b.elements()) {
    switch (e.kind) {
      case VQQLBezierPath::Kind::Move: p.moveTo(e.p); break;
      case VQQLBezierPath::Kind::Line: p.lineTo(e.p); break;
      case VQQLBezierPath::Kind::Curve: p.curveTo(e.p, e.c1, e.c2); break;
      case VQQLBezierPath::Kind::Close: p.closePath(); break;
    }
  }
  return p.text(1);
}

TEST(GlyphOutline, MeanOfCompatibleMasters) {
  TestDoc d = readDocumentText(
      document({glyph("A", {layerW("M1", 600, {tri(600, 700)}), layerW("M2", 700, {tri(700, 800)})})}, {"M1", "M2"}));
  VQQLGlyph* g = d.font->glyphForName("A");
  g->layers();
  ASSERT_TRUE(g->mastersCompatible());
  auto mean = g->bezierPath();
  ASSERT_TRUE(mean);
  // The close element is left out: a fill closes the subpath.
  EXPECT_EQ(pen(*mean), "moveTo 325.0 750.0|lineTo 0.0 0.0|lineTo 650.0 0.0");
  EXPECT_EQ(g->width(), 650);
}

TEST(GlyphOutline, IncompatibleMastersDrawTheFirstMaster) {
  TestDoc d = readDocumentText(document(
      {glyph("A", {layerW("M1", 600, {tri(600, 700)}),
                   layerW("M2", 700, {path(true, {"0 0 LINE", "700 0 LINE", "700 10 LINE", "350 800 LINE"})})})},
      {"M1", "M2"}));
  VQQLGlyph* g = d.font->glyphForName("A");
  g->layers();
  EXPECT_FALSE(g->mastersCompatible());
  auto outline = g->bezierPath();
  ASSERT_TRUE(outline);
  EXPECT_EQ(pen(*outline), "moveTo 300.0 700.0|lineTo 0.0 0.0|lineTo 600.0 0.0|closePath");
}

TEST(GlyphOutline, AMissingMasterLayerMakesTheGlyphIncompatible) {
  TestDoc d = readDocumentText(document({glyph("A", {layerW("M1", 600, {tri(600, 700)})})}, {"M1", "M2"}));
  VQQLGlyph* g = d.font->glyphForName("A");
  g->layers();  // adds an empty layer for M2
  EXPECT_EQ(g->countOfLayers(), 2u);
  EXPECT_FALSE(g->mastersCompatible());
  EXPECT_EQ(g->width(), 300);
  ASSERT_TRUE(g->bezierPath());
  EXPECT_EQ(g->bezierPath()->elementCount(), 4u);
}

TEST(GlyphOutline, NoLayersNoOutline) {
  VQQLGlyph g;
  EXPECT_FALSE(g.bezierPath());
}

// --- Blending -----------------------------------------------------------------------------------

// Masters A and B of one glyph: a node at (100, 0) and (200, 40), widths 500 and 600, a stem
// placed at 100/20 and 200/40, a corner hint scaled (1, 1) and (2, 3), an anchor.
TestDoc blendDoc(const std::string& bComponent = "acute") {
  auto compLine = [](const std::string& name) {
    return "components = (\n{\nname = " + name + ";\ntransform = \"{1, 0, 0, 1, 10, 20}\";\n}\n);\n";
  };
  std::string a = layerW("A", 500, {path(true, {"100 0 LINE", "0 0 LINE", "0 10 LINE"})},
                         {hint("horizontal = 1;\nplace = \"{100, 20}\";\n"),
                          hint("origin = \"{0, 1}\";\ntype = Corner;\nname = _c;\nscale = \"{1, 1}\";\n")},
                         compLine("acute") + "anchors = (\n" + anchor("top", 10, 100) + "\n);\n");
  std::string b = layerW("B", 600, {path(true, {"200 40 LINE", "0 0 LINE", "0 10 LINE"})},
                         {hint("horizontal = 1;\nplace = \"{200, 40}\";\n"),
                          hint("origin = \"{0, 1}\";\ntype = Corner;\nname = _c;\nscale = \"{2, 3}\";\n")},
                         compLine(bComponent) + "anchors = (\n" + anchor("top", 30, 200) + "\n);\n");
  return readDocumentText(document({glyph("g", {a, b}), glyph("acute", {}), glyph("grave", {})}, {"A", "B"}));
}

TEST(Blend, WeightsMixNodesWidthsHintsComponentsAndAnchors) {
  TestDoc d = blendDoc();
  VQQLGlyph* g = d.font->glyphForName("g");
  auto r = g->interpolate({{QStringLiteral("A"), {0.25, 0.25}}, {QStringLiteral("B"), {0.75, 0.75}}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->parent(), nullptr);
  EXPECT_EQ(r->paths()[0]->nodes()[0]->position(), (Point{175, 30}));
  EXPECT_EQ(r->width, 575);
  EXPECT_EQ(r->anchorForName("top")->position(), (Point{25, 175}));
  const TransformStruct& t = r->components()[0]->transformStruct();
  EXPECT_EQ(t.m11, 1);
  EXPECT_EQ(t.tX, 10);
  EXPECT_EQ(t.tY, 20);
  ASSERT_EQ(r->countOfHints(), 2u);
  const VQQLHint& stem = *r->hints()[0];
  EXPECT_EQ(stem.origin, 175);
  EXPECT_EQ(stem.width, 35);
  const VQQLHint& corner = *r->hints()[1];
  EXPECT_EQ(corner.scale, (Point{1.75, 2.5}));
}

TEST(Blend, OneLayerIsCopiedWhateverItsWeight) {
  TestDoc d = blendDoc();
  auto r = d.font->glyphForName("g")->interpolate({{QStringLiteral("B"), {0.5, 0.5}}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->paths()[0]->nodes()[0]->position(), (Point{200, 40}));
  EXPECT_EQ(r->width, 600);
  EXPECT_FALSE(d.font->glyphForName("g")->interpolate({{QStringLiteral("nope"), {1, 1}}}));
}

TEST(Blend, TinyWeightsTakeNoPart) {
  TestDoc d = blendDoc();
  auto r = d.font->glyphForName("g")->interpolate({{QStringLiteral("A"), {1, 1}}, {QStringLiteral("B"), {0.00005, 0.00005}}});
  EXPECT_EQ(r->paths()[0]->nodes()[0]->position(), (Point{100, 0}));
  EXPECT_EQ(r->width, 500);
  EXPECT_EQ(r->hints()[1]->scale, (Point{1, 1}));
}

TEST(Blend, IncompatibleLayersGiveAnEmptyLayerOfTheMeanWidth) {
  TestDoc d = blendDoc("grave");
  auto r = d.font->glyphForName("g")->interpolate({{QStringLiteral("A"), {0.5, 0.5}}, {QStringLiteral("B"), {0.5, 0.5}}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->countOfPaths(), 0u);
  EXPECT_EQ(r->components().size(), 0u);
  EXPECT_EQ(r->width, 550);
}

TEST(Blend, OlderFormSharesTheWeightsByTheirSum) {
  TestDoc d = blendDoc();
  VQQLGlyph* g = d.font->glyphForName("g");
  // 1 and 3 are shares of 1/4 and 3/4.
  auto r = g->interpolateWithWeightShares({{QStringLiteral("A"), {1, 1}}, {QStringLiteral("B"), {3, 3}}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->parent(), nullptr);
  EXPECT_EQ(r->paths()[0]->nodes()[0]->position(), (Point{175, 30}));
  EXPECT_EQ(r->width, 575);
  EXPECT_EQ(r->components()[0]->position(), (Point{10, 20}));
  EXPECT_EQ(r->components()[0]->transformStruct().m11, 1);
  // Anchors are not blended: they stay the first layer's.
  EXPECT_EQ(r->anchorForName("top")->position(), (Point{10, 100}));
  // Weights that cancel out give no layer instead of dividing by zero.
  EXPECT_FALSE(g->interpolateWithWeightShares({{QStringLiteral("A"), {1, 1}}, {QStringLiteral("B"), {-1, -1}}}));
  EXPECT_FALSE(g->interpolateWithWeightShares({{QStringLiteral("nope"), {1, 1}}}));
  // No weights: the first master's layer.
  auto none = g->interpolateWithWeightShares({});
  ASSERT_TRUE(none);
  EXPECT_EQ(none->paths()[0]->nodes()[0]->position(), (Point{100, 0}));
  // Masters that differ give nothing.
  TestDoc mixed = blendDoc("grave");
  EXPECT_FALSE(mixed.font->glyphForName("g")->interpolateWithWeightShares({{QStringLiteral("A"), {1, 1}}}));
}

TEST(Blend, ABraceLayerWithoutHintsTakesTheFirstMastersHints) {
  std::string m1 = layerW("M1", 500, {tri(100, 100)}, {hint("horizontal = 1;\nplace = \"{7, 8}\";\n")});
  std::string brace = layerW("L1", 520, {tri(120, 100)}, {}, "associatedMasterId = M1;\nname = \"Light {50}\";\n");
  TestDoc d = readDocumentText(document({glyph("g", {m1, brace})}));
  auto r = d.font->glyphForName("g")->interpolate({{QStringLiteral("L1"), {1, 1}}});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->countOfHints(), 1u);
  EXPECT_EQ(r->hints()[0]->parent, r.get());
  EXPECT_EQ(r->hints()[0]->origin, 7);
  EXPECT_EQ(r->width, 520);
}

TEST(Blend, SortedHintsGroupByKindAndLeaveUnboundCornersOut) {
  std::vector<std::unique_ptr<VQQLHint>> owned;
  auto add = [&](QVariantMap m) {
    owned.push_back(VQQLHint::initWithHintDict(m));
    return owned.back().get();
  };
  VQQLHint* s1 = add({{"place", "{10, 1}"}});
  VQQLHint* s2 = add({{"place", "{30, 1}"}});
  VQQLHint* c = add({{"type", "Corner"}});
  VQQLHint* c2 = add({{"type", "Corner"}, {"origin", "{0, 1}"}});
  auto groups = VQQLGlyph::_sortedHints({s1, c, s2, c2});
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[VQQLHint::Stem], (std::vector<VQQLHint*>{s2, s1}));  // larger positions first
  EXPECT_EQ(groups[VQQLHint::Corner], (std::vector<VQQLHint*>{c2}));
}

}  // namespace
