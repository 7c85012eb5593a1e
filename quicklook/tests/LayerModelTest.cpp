// Layer and path operations of the light model, and the inputs that would reach outside a buffer
// or a list.
#include "quicklook/model/VQQLModel.h"
#include "quicklook/tests/QLDocBuilder.h"
#include "quicklook/tests/QLRecordingPen.h"
#include "quicklook/tests/QLTestSupport.h"
#include "quicklook/tests/render/HostileDocuments.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ql;

namespace {

std::unique_ptr<VQQLPath> pathOf(bool closed, std::initializer_list<std::pair<Point, std::uint8_t>> nodes) {
  auto p = std::make_unique<VQQLPath>();
  p->setClosed(closed);
  for (auto& [pt, type] : nodes) p->addNode(std::make_unique<VQQLNode>(pt, type));
  return p;
}

std::unique_ptr<VQQLLayer> specialLayer(const QString& name) {
  auto l = std::make_unique<VQQLLayer>();
  l->name = name;
  l->setLayerId(QStringLiteral("L"));
  l->associatedMasterId = QStringLiteral("M");
  return l;
}

// --- Inputs out of range: a sound result instead of a write or read past the end ---------------

TEST(OutOfRange, LayerNameWithMoreValuesThanTheBuffer) {
  QString name = QStringLiteral("Bold {");
  for (int i = 1; i <= 40; ++i) name += QString::number(i) + (i < 40 ? QStringLiteral(",") : QStringLiteral("}"));
  auto l = specialLayer(name);
  double values[22];
  for (double& v : values) v = -1;
  size_t count = 20;
  EXPECT_EQ(l->specialLayerInfoAxes(values, &count), '{');
  EXPECT_EQ(count, 20u);  // the further values are read and dropped
  EXPECT_EQ(values[0], 1);
  EXPECT_EQ(values[19], 20);
  EXPECT_EQ(values[20], -1);  // nothing written past the room given
}

struct InsertCase {
  const char* name;
  std::int64_t index;
  bool inserted;
  std::int64_t at;  // where the new node ends up
};

class OutOfRangeInsert : public ::testing::TestWithParam<InsertCase> {};

TEST_P(OutOfRangeInsert, NeverPlacesANodeOutsideTheList) {
  auto p = pathOf(true, {{{0, 0}, LINE}, {{1, 0}, LINE}, {{2, 0}, LINE}});
  auto n = std::make_unique<VQQLNode>(Point{9, 9}, LINE);
  VQQLNode* raw = n.get();
  EXPECT_EQ(p->insertObjectInNodesAtIndex(std::move(n), GetParam().index), GetParam().inserted);
  if (GetParam().inserted) {
    EXPECT_EQ(p->countOfNodes(), 4u);
    EXPECT_EQ(p->indexOfNode(raw), GetParam().at);
    EXPECT_EQ(raw->parent(), p.get());
  } else {
    EXPECT_EQ(p->countOfNodes(), 3u);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, OutOfRangeInsert,
                         ::testing::Values(InsertCase{"First", 0, true, 0}, InsertCase{"AtTheEnd", 3, true, 3},
                                           InsertCase{"AboveTheCountWraps", 4, true, 1},
                                           InsertCase{"TwiceTheCount", 6, true, 3},
                                           InsertCase{"BeyondTwiceTheCount", 7, false, 0},
                                           InsertCase{"Negative", -1, false, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Special layer names ------------------------------------------------------------------------

struct NameCase {
  const char* label;
  const char* name;
  char kind;
  std::vector<double> values;
};

class SpecialLayerName : public ::testing::TestWithParam<NameCase> {};

TEST_P(SpecialLayerName, KindAndValues) {
  auto l = specialLayer(QString::fromUtf8(GetParam().name));
  double values[20] = {};
  size_t count = 20;
  char kind = l->specialLayerInfoAxes(values, &count);
  EXPECT_EQ(kind, GetParam().kind);
  if (kind) {
    ASSERT_EQ(count, GetParam().values.size());
    for (size_t i = 0; i < count; ++i) EXPECT_EQ(values[i], GetParam().values[i]);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SpecialLayerName,
                         ::testing::Values(NameCase{"Brace", "Bold {100, 200}", '{', {100, 200}},
                                           NameCase{"BraceUnclosed", "Bold {100, 200", 0, {}},
                                           NameCase{"BraceWithText", "Bold {100} italic", '{', {100}},
                                           NameCase{"Bracket", "Bold [600]", '[', {600}},
                                           NameCase{"BracketWithText", "Bold [600] x", 0, {}},
                                           NameCase{"ReverseBracket", "Bold [<600]", ']', {600}},
                                           NameCase{"ClosingBracket", "Bold ]600]", ']', {600}},
                                           NameCase{"TwoCharacters", "{1", 0, {}}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(SpecialLayerName, AMasterLayerIsNeverSpecial) {
  auto l = specialLayer(QStringLiteral("Bold {100}"));
  l->associatedMasterId = QStringLiteral("L");
  size_t count = 20;
  double v[20];
  EXPECT_EQ(l->specialLayerInfoAxes(v, &count), 0);
}

TEST(SpecialLayerName, SixValueForm) {
  char kind = 'x';
  double a = -1, b = -1;
  EXPECT_EQ(specialLayer(QStringLiteral("ab"))->specialLayerInfo(&kind, &a, nullptr, nullptr, nullptr, nullptr), 20000.0);
  EXPECT_EQ(specialLayer(QStringLiteral("Bold"))->specialLayerInfo(&kind, &a, nullptr, nullptr, nullptr, nullptr),
            200000.0);
  EXPECT_EQ(kind, 0);
  EXPECT_EQ(specialLayer(QStringLiteral("Bold {10, 20, 30}"))->specialLayerInfo(&kind, &a, &b, nullptr, nullptr, nullptr),
            10.0);
  EXPECT_EQ(kind, '{');
  EXPECT_EQ(a, 20);
  EXPECT_EQ(b, 30);
  QString far = QString(50, QLatin1Char('x')) + QStringLiteral("{1}");
  EXPECT_EQ(specialLayer(far)->specialLayerInfo(&kind, nullptr, nullptr, nullptr, nullptr, nullptr), 200000.0);
}

// --- Structure signature, addressing --------------------------------------------------------------

TEST(LayerModel, SignatureAndNodeAddressing) {
  VQQLLayer l;
  l.addPath(pathOf(true, {{{0, 0}, LINE}, {{1, 0}, LINE}, {{1, 1}, LINE}}));
  l.addPath(pathOf(false, {{{0, 0}, LINE}, {{5, 5}, QCURVE}}));
  auto c = std::make_unique<VQQLComponent>();
  c->setComponentName(QStringLiteral("acute"));
  l.addComponent(std::move(c));
  EXPECT_EQ(l.compareString(), QStringLiteral("lll_lx|_acute "));
  const VQQLNode* second = l.paths()[1]->nodes()[0].get();
  EXPECT_EQ(l.indexOfNode(second), 3);
  EXPECT_EQ(l.indexPathOfNode(second), (VQQLIndexPath{1, 0}));
  VQQLNode stranger({0, 0}, LINE);
  EXPECT_EQ(l.indexOfNode(&stranger), kNotFoundIndex);
  EXPECT_FALSE(l.indexPathOfNode(&stranger));
  EXPECT_EQ(l.nodeAtIndexPath({0, -1}), l.paths()[0]->nodes()[2].get());
  EXPECT_EQ(l.nodeAtIndexPath({1, -1}), nullptr);
  EXPECT_EQ(l.nodeAtIndexPath({7, 0}), nullptr);
}

TEST(PathModel, NodeAtIndexAndReverse) {
  auto closed = pathOf(true, {{{0, 0}, LINE}, {{1, 0}, LINE}, {{2, 0}, LINE}, {{3, 0}, LINE}, {{4, 0}, LINE}});
  EXPECT_EQ(closed->nodeAtIndex(-1), closed->nodes()[4].get());
  EXPECT_EQ(closed->nodeAtIndex(5), closed->nodes()[0].get());
  EXPECT_EQ(closed->nodeAtIndex(-6), nullptr);
  EXPECT_EQ(closed->startNode(), nullptr);

  // a (LINE), b, c (OFFCURVE), d (CURVE) reversed: c, b, a, d with a now CURVE, d now LINE.
  auto p = pathOf(true, {{{0, 0}, LINE}, {{1, 0}, OFFCURVE}, {{2, 0}, OFFCURVE}, {{3, 0}, CURVE}});
  p->reverse();
  std::vector<Point> order;
  for (auto& n : p->nodes()) order.push_back(n->position());
  EXPECT_EQ(order, (std::vector<Point>{{2, 0}, {1, 0}, {0, 0}, {3, 0}}));
  EXPECT_EQ(p->nodes()[2]->type(), CURVE);
  EXPECT_EQ(p->nodes()[3]->type(), LINE);
}

TEST(PathModel, UnitVectors) {
  auto open = pathOf(false, {{{0, 0}, LINE}, {{10, 0}, LINE}, {{10, 0.5}, LINE}});
  // The last node looks back past the node that lies within a unit of it.
  Point v = open->unitVectorAtNodeAtIndex(2);
  EXPECT_NEAR(v.x, 0.9988, 1e-3);
  EXPECT_NEAR(v.y, 0.0499, 1e-3);
  EXPECT_EQ(open->unitVectorAtNodeAtIndex(kNotFoundIndex), (Point{kNotFound, 0}));
  Point back = open->unitVectorAtNodeAtIndex(2, -1);
  EXPECT_NEAR(back.x, -0.9988, 1e-3);
  auto tiny = pathOf(true, {{{0, 0}, LINE}, {{0.5, 0}, LINE}});
  EXPECT_EQ(tiny->unitVectorAtNodeAtIndex(0), (Point{kNotFound, 0}));
}

TEST(LayerModel, TransformComponents) {
  struct {
    TransformStruct m;
    double sx, sy, r;
  } cases[] = {{{-1, 0, 0, 1, 0, 0}, -1, 1, 0}, {{1, 0, 0, -1, 0, 0}, 1, -1, 0}, {{0, 1, -1, 0, 0, 0}, 1, 1, 90},
               {{2, 0, 0, 3, 5, 5}, 2, 3, 0}};
  for (auto& c : cases) {
    double sx, sy, r;
    VQQLTransformComponents(&sx, &sy, &r, c.m);
    EXPECT_NEAR(sx, c.sx, 1e-9);
    EXPECT_NEAR(sy, c.sy, 1e-9);
    EXPECT_NEAR(r, c.r, 1e-9);
  }
}

// --- Decomposition --------------------------------------------------------------------------------

TEST(LayerModel, DecomposeMirrorsAndFlattensThreeLevels) {
  using namespace qldoc;
  auto comp = [](const std::string& name, const std::string& t) {
    return "{\nname = " + name + ";\ntransform = \"{" + t + "}\";\n}";
  };
  auto withComponents = [&](const std::string& name, const std::vector<std::string>& paths,
                            const std::vector<std::string>& comps) {
    std::string l = "{\nlayerId = M1;\nwidth = 500;\n";
    if (!paths.empty()) l += "paths = (\n" + join(paths, ",\n") + "\n);\n";
    if (!comps.empty()) l += "components = (\n" + join(comps, ",\n") + "\n);\n";
    return glyph(name, {l + "}"});
  };
  TestDoc d = readDocumentText(document({
      withComponents("base", {path(true, {"0 0 LINE", "100 0 LINE", "100 50 LINE"})}, {}),
      withComponents("mirror", {}, {comp("base", "-1, 0, 0, 1, 500, 0"), comp("missing", "1, 0, 0, 1, 0, 0")}),
      withComponents("l1", {}, {comp("l2", "1, 0, 0, 1, 0, 0")}),
      withComponents("l2", {}, {comp("l3", "1, 0, 0, 1, 0, 0")}),
      withComponents("l3", {}, {comp("l4", "1, 0, 0, 1, 0, 0")}),
      withComponents("l4", {}, {comp("base", "1, 0, 0, 1, 10, 0")}),
  }));
  VQQLLayer* m = d.font->glyphForName("mirror")->layerForKey("M1");
  m->decomposeComponents();
  EXPECT_TRUE(m->components().empty());  // the missing glyph's component is dropped
  ASSERT_EQ(m->countOfPaths(), 1u);
  std::vector<Point> pts;
  for (auto& n : m->paths()[0]->nodes()) pts.push_back(n->position());
  // Mirrored about x = 250 ((500, 0), (400, 0), (400, 50)) and reversed so that the contour keeps
  // its direction; the node that closed the contour still closes it.
  EXPECT_EQ(pts, (std::vector<Point>{{400, 0}, {500, 0}, {400, 50}}));

  VQQLLayer* top = d.font->glyphForName("l1")->layerForKey("M1");
  top->decomposeComponents();
  ASSERT_EQ(top->components().size(), 1u);  // the fourth level stays a component
  EXPECT_EQ(top->components()[0]->storedComponentName(), QStringLiteral("base"));
  EXPECT_EQ(top->components()[0]->transformStruct().tX, 10);
}

TEST(LayerModel, ComponentsThatDoubleAtEveryLevelStopAtTheBudget) {
  using namespace qldoc;
  // g0 places g1 twice, g1 places g2 twice, ... : 2^40 triangles if nothing stopped it.
  const int levels = 40;
  std::vector<std::string> glyphs;
  for (int i = 0; i < levels; ++i) {
    const std::string next = "g" + std::to_string(i + 1);
    glyphs.push_back(glyph("g" + std::to_string(i),
                           {"{\nlayerId = M1;\nwidth = 500;\ncomponents = (\n{\nname = " + next +
                            ";\n},\n{\nname = " + next + ";\ntransform = \"{1, 0, 0, 1, 1, 0}\";\n}\n);\n}"}));
  }
  glyphs.push_back(glyph("g" + std::to_string(levels),
                         {"{\nlayerId = M1;\nwidth = 500;\npaths = (\n" + path(true, {"0 0 LINE", "100 0 LINE", "100 50 LINE"}) +
                          "\n);\n}"}));
  TestDoc d = readDocumentText(document(glyphs));
  VQQLLayer* top = d.font->glyphForName("g0")->layerForKey("M1");
  ASSERT_TRUE(top);
  // Past the budget the glyph draws nothing rather than filling the memory, and costs nothing:
  // a glyph two levels above the triangle still draws its four.
  EXPECT_EQ(top->bezierPath().elementCount(), 0u);
  EXPECT_EQ(d.font->assemblyBudget().placements, VQQLAssemblyBudget{}.placements);
  VQQLLayer* near = d.font->glyphForName(QString("g%1").arg(levels - 2))->layerForKey("M1");
  const size_t triangle = d.font->glyphForName(QString("g%1").arg(levels))->layerForKey("M1")->bezierPath().elementCount();
  ASSERT_GT(triangle, 0u);
  EXPECT_EQ(near->bezierPath().elementCount(), 4 * triangle);
}

TEST(LayerModel, OneComponentBudgetForTheFontChargedOncePerElement) {
  // "_c0" doubles twelve times down to a polygon of 60 nodes: 4096 polygons of 61 elements.
  const size_t chain = 4096 * 61;
  const VQQLAssemblyBudget full;
  const size_t fits = full.elements / chain;  // chains the font's budget holds
  ASSERT_GE(fits, 1u);
  const int masters = int(fits) + 2;
  TestDoc d = readDocumentText(hostile::doublingChain(masters, 12));
  ASSERT_TRUE(d.font);
  VQQLGlyph* a = d.font->glyphForName("A");
  ASSERT_TRUE(a);
  // Drawn whole: each element is charged once, not again at each of the twelve levels.
  EXPECT_EQ(a->layerForKey("M0")->bezierPath().elementCount(), chain);
  EXPECT_EQ(d.font->assemblyBudget().elements, full.elements - chain);
  EXPECT_EQ(d.font->assemblyBudget().placements, full.placements - (2 * 4096 - 1));
  // The font's budget is shared by every layer it draws: the chains that fit draw, the others
  // draw nothing and cost nothing.
  size_t drawn = 1;
  for (int m = 1; m < masters; ++m)
    if (a->layerForKey(QString("M%1").arg(m))->bezierPath().elementCount() == chain) ++drawn;
  EXPECT_EQ(drawn, fits);
  EXPECT_EQ(d.font->glyphForName("g")->layerForKey("M0")->bezierPath().elementCount(), 0u);
  EXPECT_EQ(d.font->assemblyBudget().elements, full.elements - fits * chain);
  // What is left still draws smaller nestings: "_c11" places the polygon twice.
  EXPECT_EQ(d.font->glyphForName("_c11")->layerForKey("M0")->bezierPath().elementCount(), 2 * 61u);
  // The chain placed as the nested outlines were: the first polygon where it starts, the last
  // moved by one unit per level.
  const auto& els = a->layerForKey("M0")->bezierPath().elements();
  EXPECT_EQ(els.front().kind, VQQLBezierPath::Kind::Move);
  const Point first = els.front().p;
  const Point last = els[chain - 61].p;
  EXPECT_EQ(last.x - first.x, 12);
  EXPECT_EQ(last.y - first.y, 12);
}

TEST(LayerModel, MirroredNestedComponentsKeepTheirDirection) {
  using namespace qldoc;
  // A counter-clockwise triangle placed through two levels: mirrored once it turns round,
  // mirrored twice it runs as drawn.
  auto comp = [](const std::string& name, const std::string& t) {
    return "{\nname = " + name + ";\ntransform = \"{" + t + "}\";\n}";
  };
  auto holder = [](const std::string& name, const std::string& comps) {
    return glyph(name, {"{\nlayerId = M1;\nwidth = 500;\ncomponents = (\n" + comps + "\n);\n}"});
  };
  TestDoc d = readDocumentText(document({
      glyph("tri", {layer("M1", {path(true, {"0 0 LINE", "100 0 LINE", "0 100 LINE"})})}),
      holder("once", comp("tri", "-1, 0, 0, 1, 0, 0")),
      holder("twice", comp("once", "-1, 0, 0, 1, 0, 0")),
      holder("onceMore", comp("once", "1, 0, 0, 1, 0, 0")),
  }));
  auto signedArea = [](const VQQLBezierPath& p) {
    double a = 0;
    const auto& e = p.elements();
    for (size_t i = 0; i + 1 < e.size(); ++i)
      if (e[i + 1].kind != VQQLBezierPath::Kind::Close && e[i + 1].kind != VQQLBezierPath::Kind::Move)
        a += e[i].p.x * e[i + 1].p.y - e[i + 1].p.x * e[i].p.y;
    // the closing segment
    size_t last = e.size() - 1;
    while (last > 0 && e[last].kind == VQQLBezierPath::Kind::Close) --last;
    a += e[last].p.x * e[0].p.y - e[0].p.x * e[last].p.y;
    return a / 2;
  };
  const double own = signedArea(d.font->glyphForName("tri")->layerForKey("M1")->bezierPath());
  ASSERT_GT(own, 0);
  EXPECT_DOUBLE_EQ(signedArea(d.font->glyphForName("once")->layerForKey("M1")->bezierPath()), own);
  EXPECT_DOUBLE_EQ(signedArea(d.font->glyphForName("twice")->layerForKey("M1")->bezierPath()), own);
  EXPECT_DOUBLE_EQ(signedArea(d.font->glyphForName("onceMore")->layerForKey("M1")->bezierPath()), own);
}

TEST(LayerModel, GlyphMetricsFromTheMaster) {
  using namespace qldoc;
  TestDoc d = readDocumentText("{\nfontMaster = (\n{\nascender = 750;\ndescender = -250;\nid = M1;\n}\n);\n"
                               "vezozu = (\n" + glyph("a", {layer("M1", {})}) + "\n);\n}\n");
  auto m = d.font->glyphForName("a")->layerForKey("M1")->glyphMetrics();
  EXPECT_EQ(m, (std::array<double, 6>{500, 750, 0, -250, 0, 0}));
}

}  // namespace
