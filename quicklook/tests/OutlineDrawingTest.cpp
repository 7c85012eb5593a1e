// Paths drawn into a pen: plain outlines, merged open corners, corner and cap components.
// Expected points are worked out by hand from the component's anchors and the corner's segments.
#include "quicklook/model/VQQLModel.h"
#include "quicklook/tests/QLDocBuilder.h"
#include "quicklook/tests/QLRecordingPen.h"
#include "quicklook/tests/QLTestSupport.h"
#include "quicklook/tests/render/HostileDocuments.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace ql;
using namespace qldoc;

namespace {

std::unique_ptr<VQQLPath> makePath(bool closed, std::initializer_list<std::pair<Point, std::uint8_t>> nodes) {
  auto p = std::make_unique<VQQLPath>();
  p->setClosed(closed);
  for (auto& [pt, type] : nodes) p->addNode(std::make_unique<VQQLNode>(pt, type));
  return p;
}

std::string drawn(VQQLPath& p, int decimals = 2) {
  QLRecordingPen pen;
  p.drawInPen(pen);
  return pen.text(decimals);
}

std::string drawnLayer(VQQLLayer& l, int decimals = 2) {
  QLRecordingPen pen;
  for (auto& p : l.paths()) p->drawInPen(pen);
  return pen.text(decimals);
}

// --- Plain outlines -----------------------------------------------------------------------------

struct PlainCase {
  const char* name;
  bool closed;
  std::vector<std::pair<Point, std::uint8_t>> nodes;
  const char* expected;
};

class PlainDrawing : public ::testing::TestWithParam<PlainCase> {};

TEST_P(PlainDrawing, EmitsTheOutline) {
  const PlainCase& c = GetParam();
  VQQLPath p;
  p.setClosed(c.closed);
  for (auto& [pt, type] : c.nodes) p.addNode(std::make_unique<VQQLNode>(pt, type));
  EXPECT_EQ(drawn(p, 0), c.expected);
}

const double NaN = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Cases, PlainDrawing,
    ::testing::Values(
        PlainCase{"OpenLines", false, {{{0, 0}, LINE}, {{100, 0}, LINE}, {{100, 100}, LINE}},
                  "moveTo 0 0|lineTo 100 0|lineTo 100 100"},
        // The line into the last node is left to closePath.
        PlainCase{"ClosedSquare", true,
                  {{{0, 0}, LINE}, {{100, 0}, LINE}, {{100, 100}, LINE}, {{0, 100}, LINE}},
                  "moveTo 0 100|lineTo 0 0|lineTo 100 0|lineTo 100 100|closePath"},
        PlainCase{"ClosedCubic", true,
                  {{{0, 0}, LINE}, {{50, 0}, OFFCURVE}, {{100, 50}, OFFCURVE}, {{100, 100}, CURVE}},
                  "moveTo 100 100|lineTo 0 0|curveTo 100 100 50 0 100 50|closePath"},
        // A contour of off-curve points only is one quadratic spline with the end marker.
        PlainCase{"AllOffCurve", true,
                  {{{0, 0}, OFFCURVE}, {{100, 0}, OFFCURVE}, {{100, 100}, OFFCURVE}, {{0, 100}, OFFCURVE}},
                  "qCurveTo 0 0 100 0 100 100 0 100 9223372036854775808 0"},
        // A quadratic run right after the first node of an open path.
        PlainCase{"Quadratic", false, {{{0, 0}, LINE}, {{50, 100}, OFFCURVE}, {{100, 0}, QCURVE}},
                  "moveTo 0 0|qCurveTo 50 100 100 0"},
        PlainCase{"ClosedQuadratic", true,
                  {{{0, 0}, QCURVE}, {{50, 100}, OFFCURVE}, {{60, 100}, OFFCURVE}, {{100, 0}, QCURVE}},
                  "moveTo 100 0|lineTo 0 0|qCurveTo 50 100 60 100 100 0|closePath"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PlainDrawing, NodeWithNaNIsLeftAtTheOrigin) {
  VQQLPath p;
  p.setClosed(false);
  p.addNode(std::make_unique<VQQLNode>(Point{1, 1}, LINE));
  p.addNode(std::make_unique<VQQLNode>(Point{2, 2}, LINE));
  // setPosition turns NaN into 21; a node read otherwise may still hold one.
  const_cast<VQQLNode*>(p.nodes()[1].get())->VQQLElement::setPosition({NaN, 3});
  drawn(p);
  EXPECT_EQ(p.nodes()[1]->position(), (Point{0, 0}));
}

// --- Open-corner merging ------------------------------------------------------------------------

TEST(SegmentGathering, MergesASmallLoopAtASharpCorner) {
  auto p = makePath(false, {{{0, 0}, LINE}, {{100, 0}, LINE}, {{90, -10}, LINE}, {{90, 100}, LINE}});
  Point in[4] = {}, out[4] = {};
  std::int16_t inCount = 0, outCount = 0;
  std::int64_t index = 1;
  EXPECT_EQ(p->_prepareInOut(&index, in, &inCount, out, &outCount, {}, {}), 1);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(inCount, 2);
  EXPECT_NEAR(in[0].x, 90, 1e-9);
  EXPECT_NEAR(in[0].y, 0, 1e-9);
  EXPECT_EQ(in[1], (Point{0, 0}));
  EXPECT_EQ(outCount, 2);
  EXPECT_NEAR(out[0].x, 90, 1e-9);
  EXPECT_EQ(out[1], (Point{90, 100}));
  // Drawn, the loop's far node never appears.
  EXPECT_EQ(drawn(*p), "moveTo 0.00 0.00|lineTo 90.00 0.00|lineTo 90.00 100.00");
}

struct MergeCase {
  const char* name;
  std::vector<std::pair<Point, std::uint8_t>> nodes;
  int expected;
};

class NoMerge : public ::testing::TestWithParam<MergeCase> {};

TEST_P(NoMerge, LeavesTheCornerAlone) {
  VQQLPath p;
  p.setClosed(false);
  for (auto& [pt, type] : GetParam().nodes) p.addNode(std::make_unique<VQQLNode>(pt, type));
  Point in[4] = {}, out[4] = {};
  std::int16_t inCount = 0, outCount = 0;
  std::int64_t index = 1;
  EXPECT_EQ(p._prepareInOut(&index, in, &inCount, out, &outCount, {}, {}), GetParam().expected);
  EXPECT_EQ(in[0], p.nodes()[1]->position());
  EXPECT_EQ(out[0], p.nodes()[1]->position());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NoMerge,
    ::testing::Values(
        // The segments cross too far from the corner.
        MergeCase{"FarCrossing", {{{0, 0}, LINE}, {{100, 0}, LINE}, {{40, -60}, LINE}, {{40, 100}, LINE}}, 0},
        // The outline turns left: no loop.
        MergeCase{"LeftTurn", {{{0, 0}, LINE}, {{100, 0}, LINE}, {{100, 10}, LINE}, {{0, 10}, LINE}}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SegmentGathering, FirstOpenNodeAndOffCurveHaveNothingToDraw) {
  auto p = makePath(false, {{{0, 0}, LINE}, {{10, 0}, OFFCURVE}, {{20, 0}, OFFCURVE}, {{30, 0}, CURVE}});
  Point in[4] = {}, out[4] = {};
  std::int16_t inCount = 7, outCount = 0;
  std::int64_t index = 0;
  EXPECT_EQ(p->_prepareInOut(&index, in, &inCount, out, &outCount, {}, {}), 0);
  EXPECT_EQ(inCount, 0);
  index = 1;
  inCount = 7;
  EXPECT_EQ(p->_prepareInOut(&index, in, &inCount, out, &outCount, {}, {}), 0);
  EXPECT_EQ(inCount, 0);
}

// --- Corner components --------------------------------------------------------------------------

// The corner glyph: origin (0, 0), left arm along -x, right arm along +y, and a first path
// from the left arm's end through a notch to the right arm's end.
std::string cornerGlyph(const std::string& name, const std::vector<std::string>& nodes) {
  return glyph(name, {layer("M1", {path(false, nodes)},
                            {anchor("origin", 0, 0), anchor("left", -50, 0), anchor("right", 0, 50)})});
}

std::string cornerHint(int node, int options = 0, const std::string& scale = "") {
  return hint("name = _corner.x;\norigin = \"{0, " + std::to_string(node) + "}\";\noptions = " +
              std::to_string(options) + ";\n" + (scale.empty() ? "" : "scale = \"" + scale + "\";\n") +
              "type = Corner;\n");
}

TEST(CornerComponent, ReplacesTheCornerWhereItWas) {
  // K = (100, 0) between the in segment from (0, 0) and the out segment to (0, 100): the arms
  // turn by 45 degrees, the start bends onto the in line and the end lands on the out line.
  TestDoc d = readDocumentText(document(
      {glyph("a", {layer("M1", {path(true, {"0 0 LINE", "100 0 LINE", "0 100 LINE"})}, {}, {cornerHint(1)})}),
       cornerGlyph("_corner.x", {"-50 0 LINE", "-10 -10 LINE", "0 50 LINE"})}));
  VQQLLayer* l = d.font->glyphForName("a")->layerForKey("M1");
  ASSERT_TRUE(l);
  EXPECT_EQ(drawnLayer(*l), "moveTo 0.00 100.00|lineTo 0.00 0.00|lineTo 29.29 0.00|lineTo 64.64 21.21|"
                            "lineTo 29.29 70.71|closePath");
  // The start lies on the in segment's line, the end on the out segment's line x + y = 100.
  QLRecordingPen pen;
  l->paths()[0]->drawInPen(pen);
  Point end = pen.ops[4].pts[0];
  EXPECT_NEAR(end.x + end.y, 100, 1e-6);
  // The layer's outline carries the same points.
  const VQQLBezierPath& b = l->bezierPath();
  ASSERT_EQ(b.elementCount(), 6u);
  EXPECT_NEAR(b.elements()[3].p.x, 64.64, 0.01);
}

TEST(CornerComponent, OnTheFirstNodeOfAClosedPathIsDrawnWhenTheWalkComesBack) {
  TestDoc d = readDocumentText(document(
      {glyph("a", {layer("M1", {path(true, {"0 100 LINE", "0 0 LINE", "100 0 LINE"})}, {}, {cornerHint(2)})}),
       cornerGlyph("_corner.x", {"-50 0 LINE", "-10 -10 LINE", "0 50 LINE"})}));
  VQQLLayer* l = d.font->glyphForName("a")->layerForKey("M1");
  EXPECT_EQ(drawnLayer(*l), "moveTo 29.29 70.71|lineTo 0.00 100.00|lineTo 0.00 0.00|lineTo 29.29 0.00|"
                            "lineTo 64.64 21.21|lineTo 29.29 70.71|closePath");
}

TEST(CornerComponent, MiddleModeWithMatchingArmsPutsTheOriginOnTheCorner) {
  // A right-angled corner whose directions equal the arms: no turn, no bending.
  TestDoc d = readDocumentText(document(
      {glyph("a", {layer("M1", {path(true, {"100 100 LINE", "100 0 LINE", "200 0 LINE", "200 100 LINE"})}, {},
                         {cornerHint(1, 2)})}),
       glyph("_corner.x", {layer("M1", {path(false, {"0 20 LINE", "5 5 LINE", "20 0 LINE"})},
                                 {anchor("left", 0, 50), anchor("right", 50, 0)})})}));
  VQQLLayer* l = d.font->glyphForName("a")->layerForKey("M1");
  EXPECT_EQ(drawnLayer(*l, 1), "moveTo 200.0 100.0|lineTo 100.0 100.0|lineTo 100.0 20.0|lineTo 105.0 5.0|"
                               "lineTo 120.0 0.0|lineTo 200.0 0.0|closePath");
}

TEST(CornerComponent, MirroredScaleReversesTheComponentAndSwapsItsArms) {
  // With scale (-1, 1) about the origin, the path runs from (0, 50) to (50, 0)... reversed, so
  // it still starts on the in side.
  TestDoc d = readDocumentText(document(
      {glyph("a", {layer("M1", {path(true, {"100 100 LINE", "100 0 LINE", "200 0 LINE", "200 100 LINE"})}, {},
                         {cornerHint(1, 2, "{-1, 1}")})}),
       glyph("_corner.x", {layer("M1", {path(false, {"-20 0 LINE", "-5 5 LINE", "0 20 LINE"})},
                                 {anchor("left", -50, 0), anchor("right", 0, 50)})})}));
  VQQLLayer* l = d.font->glyphForName("a")->layerForKey("M1");
  EXPECT_EQ(drawnLayer(*l, 1), "moveTo 200.0 100.0|lineTo 100.0 100.0|lineTo 100.0 20.0|lineTo 105.0 5.0|"
                               "lineTo 120.0 0.0|lineTo 200.0 0.0|closePath");
}

TEST(CornerComponent, FurtherPathsBecomeTheirOwnContours) {
  TestDoc d = readDocumentText(document(
      {glyph("a", {layer("M1", {path(true, {"100 100 LINE", "100 0 LINE", "200 0 LINE", "200 100 LINE"})}, {},
                         {cornerHint(1, 7)})}),
       glyph("_corner.x", {layer("M1",
                                 {path(false, {"0 20 LINE", "20 0 LINE"}),
                                  path(true, {"10 10 LINE", "12 10 LINE", "12 12 LINE"})},
                                 {})})}));
  VQQLLayer* l = d.font->glyphForName("a")->layerForKey("M1");
  // Mode 7 turns nothing: the origin sits on the corner (100, 0).
  EXPECT_EQ(drawnLayer(*l, 0), "moveTo 200 100|lineTo 100 100|lineTo 100 20|lineTo 120 0|lineTo 200 0|closePath|"
                               "moveTo 112 12|lineTo 110 10|lineTo 112 10|closePath");
}

TEST(CornerComponent, CutsACurvedInSegmentAtTheComponentsReach) {
  // The in segment is a cubic ending in the corner; the component starts 30 units before it.
  TestDoc d = readDocumentText(document(
      {glyph("a", {layer("M1",
                         {path(true, {"0 300 LINE", "0 100 OFFCURVE", "0 0 OFFCURVE", "100 0 CURVE", "300 0 LINE",
                                      "300 300 LINE"})},
                         {}, {cornerHint(3, 7)})}),
       glyph("_corner.x", {layer("M1", {path(false, {"-30 0 LINE", "-30 30 LINE", "0 30 LINE"})}, {})})}));
  VQQLLayer* l = d.font->glyphForName("a")->layerForKey("M1");
  QLRecordingPen pen;
  l->paths()[0]->drawInPen(pen);
  // The remaining cubic ends on the original curve, about 30 units (the component's reach, a
  // little more for the bend of its start) back from the corner.
  ASSERT_GE(pen.ops.size(), 4u);
  ASSERT_EQ(pen.ops[2].kind, "curveTo");
  Point cut = pen.ops[2].pts[0];
  const Point q[4] = {{100, 0}, {0, 0}, {0, 100}, {0, 300}};
  auto at = [&](double t) {
    double u = 1 - t;
    return Point{u * u * u * q[0].x + 3 * u * u * t * q[1].x + 3 * u * t * t * q[2].x + t * t * t * q[3].x,
                 u * u * u * q[0].y + 3 * u * u * t * q[1].y + 3 * u * t * t * q[2].y + t * t * t * q[3].y};
  };
  double best = 1e9, arc = 0, arcAtBest = 0;
  Point prev = at(0);
  for (int i = 1; i <= 20000; ++i) {
    Point p = at(i / 20000.0);
    arc += std::hypot(p.x - prev.x, p.y - prev.y);
    prev = p;
    double d = std::hypot(p.x - cut.x, p.y - cut.y);
    if (d < best) {
      best = d;
      arcAtBest = arc;
    }
  }
  EXPECT_LT(best, 0.05);
  EXPECT_NEAR(arcAtBest, 30, 1.0);  // the arc-length search works on ten-chord lengths
  // Its handles still lie on the original curve's control polygon lines (a de Casteljau cut).
  EXPECT_NEAR(pen.ops[2].pts[1].x, 0, 1e-9);
  EXPECT_EQ(pen.ops[3].kind, "lineTo");
  EXPECT_EQ(pen.ops[3].pts[0], (Point{70, 30}));
}

// --- Cap components -----------------------------------------------------------------------------

// A stroke end: the bottom edge runs to A = (500, 0), the cap spans A to B = (500, height) and
// the top edge runs back.
std::string capDocument(int height, int options) {
  return document(
      {glyph("stroke", {layer("M1",
                              {path(true, {"0 0 LINE", "500 0 LINE", "500 " + std::to_string(height) + " LINE",
                                           "0 " + std::to_string(height) + " LINE"})},
                              {},
                              {hint("name = _cap.x;\norigin = \"{0, 1}\";\noptions = " + std::to_string(options) +
                                    ";\ntype = Cap;\n")})}),
       glyph("_cap.x", {layer("M1", {path(false, {"0 0 LINE", "50 -30 LINE", "100 0 LINE"})},
                               {anchor("origin", 0, 0)})})});
}

TEST(CapComponent, SpansTheTwoCapNodes) {
  TestDoc d = readDocumentText(capDocument(100, 0));
  VQQLLayer* l = d.font->glyphForName("stroke")->layerForKey("M1");
  // The cap turns by 90 degrees: its start on A, its end on B, its bulge outside the stroke.
  EXPECT_EQ(drawnLayer(*l, 1),
            "moveTo 0.0 100.0|lineTo 0.0 0.0|lineTo 500.0 0.0|lineTo 530.0 50.0|lineTo 500.0 100.0|closePath");
}

TEST(CapComponent, FitModeScalesTheCapToTheStroke) {
  TestDoc d = readDocumentText(capDocument(80, 3));
  VQQLLayer* l = d.font->glyphForName("stroke")->layerForKey("M1");
  EXPECT_EQ(drawnLayer(*l, 1),
            "moveTo 0.0 80.0|lineTo 0.0 0.0|lineTo 500.0 0.0|lineTo 530.0 40.0|lineTo 500.0 80.0|closePath");
  const VQQLHint& h = *l->hints()[0];
  EXPECT_NEAR(h.scale.x, 0.8, 1e-6);
  EXPECT_EQ(h.scale.y, 1);
  // Drawn again, the fitted scale stays.
  drawnLayer(*l);
  EXPECT_NEAR(h.scale.x, 0.8, 1e-6);
}

TEST(CapComponent, OnTheLastNodeOfAClosedPathWrapsToTheFirst) {
  // The cap spans the last node and node 0; the walk starts after it.
  TestDoc d = readDocumentText(document(
      {glyph("stroke", {layer("M1", {path(true, {"500 100 LINE", "0 100 LINE", "0 0 LINE", "500 0 LINE"})}, {},
                              {hint("name = _cap.x;\norigin = \"{0, 3}\";\ntype = Cap;\n")})}),
       glyph("_cap.x", {layer("M1", {path(false, {"0 0 LINE", "50 -30 LINE", "100 0 LINE"})},
                               {anchor("origin", 0, 0)})})}));
  VQQLLayer* l = d.font->glyphForName("stroke")->layerForKey("M1");
  EXPECT_EQ(drawnLayer(*l, 1),
            "moveTo 0.0 100.0|lineTo 0.0 0.0|lineTo 500.0 0.0|lineTo 530.0 50.0|lineTo 500.0 100.0|closePath");
}

// --- Damaged components: the outline is still drawn --------------------------------------------

struct DamagedCase {
  const char* name;
  std::string componentGlyph;  // empty: the named glyph does not exist
  std::string hintType;
  const char* expected;
};

class DamagedComponent : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedComponent, DrawsTheNodeWithoutIt) {
  const DamagedCase& c = GetParam();
  std::vector<std::string> glyphs = {
      glyph("a", {layer("M1", {path(true, {"100 100 LINE", "100 0 LINE", "200 0 LINE", "200 100 LINE"})}, {},
                        {hint("name = _c;\norigin = \"{0, 1}\";\ntype = " + c.hintType + ";\n")})})};
  if (!c.componentGlyph.empty()) glyphs.push_back(c.componentGlyph);
  TestDoc d = readDocumentText(document(glyphs));
  VQQLLayer* l = d.font->glyphForName("a")->layerForKey("M1");
  EXPECT_EQ(drawnLayer(*l, 1), c.expected);
}

const char* kSquare = "moveTo 200.0 100.0|lineTo 100.0 100.0|lineTo 100.0 0.0|lineTo 200.0 0.0|closePath";

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedComponent,
    ::testing::Values(
        DamagedCase{"MissingCornerGlyph", "", "Corner", kSquare},
        DamagedCase{"ClosedCornerPath", glyph("_c", {layer("M1", {path(true, {"0 0 LINE", "9 9 LINE", "0 9 LINE"})})}),
                    "Corner", kSquare},
        DamagedCase{"EmptyCornerLayer", glyph("_c", {layer("M1", {})}), "Corner", kSquare},
        // A cap without its component joins its two nodes with a straight line.
        DamagedCase{"MissingCapGlyph", "", "Cap", kSquare},
        // A corner path that starts with a curve has no handles before it: its start is a line.
        DamagedCase{"CornerPathStartingWithACurve",
                    glyph("_c", {layer("M1", {path(false, {"0 20 CURVE", "0 10 OFFCURVE", "10 0 OFFCURVE",
                                                           "20 0 CURVE"})})}),
                    "Corner", "moveTo 200.0 100.0|lineTo 100.0 100.0|lineTo 100.0 20.0|curveTo 120.0 0.0 100.0 10.0 "
                              "110.0 0.0|lineTo 200.0 0.0|closePath"},
        // One node: the component's start and end coincide.
        DamagedCase{"SingleNodeCornerPath", glyph("_c", {layer("M1", {path(false, {"5 5 LINE"})})}), "Corner",
                    "moveTo 200.0 100.0|lineTo 100.0 100.0|lineTo 107.1 0.0|lineTo 200.0 0.0|closePath"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DamagedComponent, EveryPointOfAShortCornerPathOnALongCurveIsFinite) {
  // The component reaches further than the curved in segment is long: the cut stops at the
  // segment's far end.
  TestDoc d = readDocumentText(document(
      {glyph("a", {layer("M1",
                         {path(true, {"0 0 LINE", "3 0 OFFCURVE", "6 1 OFFCURVE", "10 0 CURVE", "10 10 LINE"})},
                         {}, {cornerHint(3)})}),
       cornerGlyph("_corner.x", {"-500 0 LINE", "0 500 LINE"})}));
  VQQLLayer* l = d.font->glyphForName("a")->layerForKey("M1");
  QLRecordingPen pen;
  l->paths()[0]->drawInPen(pen);
  ASSERT_FALSE(pen.ops.empty());
  for (auto& op : pen.ops)
    for (auto& p : op.pts) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << op.kind;
}

}  // namespace

TEST(CornerComponent, ALayerBindsItsHintsOnceAndDrawsAsItsPathsDoOneByOne) {
  // Three boxes with a corner component on each one's second node, and a fourth box without.
  TestDoc d = readDocumentText(hostile::cornerHints(3));
  ASSERT_TRUE(d.font);
  VQQLLayer* layer = d.font->glyphForName("A")->layerForKey("M0");
  ASSERT_TRUE(layer);
  const std::vector<VQQLBezierPath::Element> whole = layer->bezierPath().elements();
  VQQLBezierPath oneByOne;
  for (const auto& p : layer->paths()) p->drawInPen(oneByOne);
  EXPECT_EQ(whole, oneByOne.elements());
  // Each corner replaced its node: a box of four nodes draws five points with the chamfer.
  VQQLBezierPath first;
  layer->paths()[0]->drawInPen(first);
  EXPECT_EQ(first.elementCount(), 6u);  // move, four lines, close
  // The hints keep the nodes they were bound to, found through the layer's index while drawing.
  for (size_t i = 0; i < layer->countOfHints(); ++i) {
    ASSERT_TRUE(layer->hints()[i]->originIndex);
    EXPECT_EQ(layer->hints()[i]->originIndex->path, std::int64_t(i));
    EXPECT_EQ(layer->hints()[i]->originIndex->node, 1);
    EXPECT_EQ(layer->indexPathOfNode(layer->hints()[i]->originNode), layer->hints()[i]->originIndex);
  }
}
