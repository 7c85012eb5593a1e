#include "quicklook/model/VQQLModel.h"
#include "quicklook/tests/QLTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace ql;
using Kind = VQQLBezierPath::Kind;

namespace {

TEST(Elements, NodesFromElementStrings) {
  struct Case {
    const char* text;
    Point p;
    std::uint8_t type;
  };
  const Case cases[] = {
      {"354 0 LINE", {354, 0}, LINE},   {"10 20 QCURVE", {10, 20}, QCURVE}, {"10 20 Offcurve", {10, 20}, OFFCURVE},
      {"10 20", {10, 20}, 0},           {"nan 5 LINE", {0, 0}, LINE},       {"1.5 -2 CURVE SMOOTH", {1.5, -2}, CURVE},
      {"caf\xc3\xa9 1 LINE", {0, 0}, 0},
  };
  for (const Case& c : cases) {
    auto n = VQQLNode::initWithElementString(QString::fromUtf8(c.text));
    EXPECT_EQ(n->position(), c.p) << c.text;
    EXPECT_EQ(n->type(), c.type) << c.text;
    EXPECT_EQ(n->connection(), SHARP);
  }
  VQQLNode n;
  n.setPosition({std::numeric_limits<double>::quiet_NaN(), 3});
  EXPECT_EQ(n.position(), (Point{21, 3}));
}

TEST(Elements, AnchorsFromDictionaries) {
  VQQLAnchor a;
  a.setElementDict({{"position", "{40000, 10}"}});
  EXPECT_EQ(a.position(), (Point{21, 10}));
  EXPECT_EQ(a.name(), QStringLiteral("no name"));
  a.setElementDict({{"position", "{300, 700}"}, {"name", "top"}});
  EXPECT_EQ(a.position(), (Point{300, 700}));
  EXPECT_EQ(a.elementDict().value("name").toString(), QStringLiteral("top"));
  EXPECT_EQ(qlPointFromString(a.elementDict().value("position").toString()), (Point{300, 700}));
  VQQLAnchor unnamed(QString(), {1, 2});
  EXPECT_FALSE(unnamed.elementDict().contains("name"));
}

TEST(Elements, ComponentsFromDictionaries) {
  auto plain = VQQLComponent::initWithElementDict({{"name", "A"}});
  EXPECT_EQ(plain->transformStruct(), TransformStruct{});
  auto half = VQQLComponent::initWithElementDict({{"name", "A"}, {"transform", "{0.5, 0, 0, 0.5, 100, 0}"}});
  EXPECT_EQ(half->transformStruct(), (TransformStruct{0.5, 0, 0, 0.5, 100, 0}));
  EXPECT_EQ(half->position(), (Point{100, 0}));
}

TEST(Elements, PieceValues) {
  VQQLComponent c;
  EXPECT_EQ(c.pieceValueForKey("Width"), kNotFound);
  c.setPieceSettings({{"Height", 2}});
  c.setPieceValue(1.5, "Width");
  EXPECT_EQ(c.pieceSettings().size(), 2);
  EXPECT_DOUBLE_EQ(c.pieceValueForKey("Width"), 1.5);
  c.setPieceValue(kNotFound, "Width");
  EXPECT_FALSE(c.pieceSettings().contains("Width"));
  EXPECT_TRUE(c.pieceSettings().contains("Height"));
}

TEST(Elements, MastersDefaults) {
  auto m = VQQLFontMaster::init();
  EXPECT_EQ(m->ascender, 800);
  EXPECT_EQ(m->descender, -200);
  EXPECT_EQ(m->id.size(), 36);
  auto d = VQQLFontMaster::initWithFontMasterDict({});
  EXPECT_EQ(d->ascender, 0);
  EXPECT_EQ(d->descender, 0);
  EXPECT_TRUE(d->id.isNull());
}

TEST(Elements, PartProperties) {
  VQQLPartProperty fresh;
  EXPECT_EQ(fresh.name(), QStringLiteral("new Property"));
  EXPECT_EQ(fresh.id().size(), 36);
  EXPECT_EQ(fresh.bottomName, QStringLiteral("Low"));
  EXPECT_EQ(fresh.topValue, 100);
  VQQLPartProperty named(QStringLiteral("Width"), 10, 90);
  EXPECT_EQ(named.id(), QStringLiteral("Width"));
  EXPECT_EQ(named.bottomValue, 10);
  auto missing = VQQLPartProperty::initWithDict({});
  EXPECT_TRUE(missing->name().isNull());
  EXPECT_EQ(missing->bottomValue, 0);
}

// A font of one master and the given glyph records.
using Doc = TestDoc;
Doc readDoc(const std::string& vezozu) {
  return readDocumentText("{\nfontMaster = (\n{\nid = M1;\n}\n);\nvezozu = (\n" + vezozu + ");\n}\n");
}

std::string glyph(const std::string& name, const std::string& layerBody) {
  return "{\nglyphname = " + name + ";\nlayers = (\n{\nlayerId = M1;\n" + layerBody + "}\n);\n},\n";
}

const char* kSquare = "paths = (\n\"0 0 l;100 0 l;100 100 l;0 100 l\"\n);\n";

TEST(Elements, ComponentOutlines) {
  Doc d = readDoc(glyph("A", kSquare) +
                  glyph("B", "components = (\n\"A;1,0,0,1,200,0\",\n\"A;-1,0,0,1,100,0\"\n);\n") +
                  glyph("self", std::string(kSquare) + "components = (\n\"self\"\n);\n") +
                  glyph("loop1", "components = (\n\"loop2\"\n);\n") + glyph("loop2", "components = (\n\"loop1\"\n);\n"));
  ASSERT_TRUE(d.font);
  VQQLLayer* b = d.font->glyphForName("B")->layerForKey("M1");
  ASSERT_TRUE(b);
  const VQQLBezierPath& out = b->bezierPath();
  // Two squares: the first moved by 200, the second mirrored and reversed.
  ASSERT_EQ(out.elementCount(), 10u);
  EXPECT_EQ(out.elements()[0].p, (Point{200, 100}));
  for (size_t i = 5; i < 10; ++i) EXPECT_NE(out.elements()[i].kind, Kind::Curve);
  // The signed area of the mirrored copy has the same sign as the plain one.
  auto area = [&](size_t from, size_t to) {
    double a = 0;
    for (size_t i = from; i + 1 < to; ++i) {
      Point p = out.elements()[i].p, q = out.elements()[i + 1].p;
      a += p.x * q.y - q.x * p.y;
    }
    return a;
  };
  EXPECT_GT(area(0, 5) * area(5, 10), 0);

  // A component that refers to its own glyph gives that glyph's outline once.
  VQQLLayer* self = d.font->glyphForName("self")->layerForKey("M1");
  ASSERT_TRUE(self->components()[0]->bezierPath());
  EXPECT_EQ(self->components()[0]->bezierPath()->elementCount(), 5u);
  EXPECT_EQ(self->bezierPath().elementCount(), 10u);
  // A cycle between two vezozu ends.
  VQQLLayer* loop = d.font->glyphForName("loop1")->layerForKey("M1");
  EXPECT_TRUE(loop->bezierPath().isEmpty());
  EXPECT_FALSE(loop->components()[0]->_hasAnyPaths());
  EXPECT_TRUE(b->components()[0]->_hasAnyPaths());
}

TEST(Elements, LongComponentChainsEnd) {
  std::string doc = glyph("g0", kSquare);
  for (int i = 1; i < 3000; ++i)
    doc += glyph("g" + std::to_string(i), "components = (\n\"g" + std::to_string(i - 1) + "\"\n);\n");
  Doc d = readDoc(doc);
  ASSERT_TRUE(d.font);
  VQQLLayer* top = d.font->glyphForName("g2999")->layerForKey("M1");
  EXPECT_TRUE(top->bezierPath().isEmpty());  // deeper than components are followed
  VQQLLayer* near = d.font->glyphForName("g20")->layerForKey("M1");
  EXPECT_EQ(near->bezierPath().elementCount(), 5u);
}

TEST(Elements, ComponentFindsItsGlyphAndFollowsRenames) {
  Doc d = readDoc(glyph("A", kSquare) + glyph("B", "components = (\n\"A\"\n);\n"));
  VQQLComponent* c = d.font->glyphForName("B")->layerForKey("M1")->components()[0].get();
  EXPECT_EQ(c->component(), d.font->glyphForName("A"));
  d.font->glyphForName("A")->setName("A.alt");
  EXPECT_EQ(c->componentName(), QStringLiteral("A.alt"));
  EXPECT_EQ(c->storedComponentName(), QStringLiteral("A.alt"));
}

TEST(Elements, PathDrawing) {
  struct Case {
    const char* path;
    std::vector<Kind> kinds;
  };
  const Case cases[] = {
      {"\"o 0 0 l;100 0 l;100 100 l\"", {Kind::Move, Kind::Line, Kind::Line}},
      {"\"0 0 l;100 0 l;100 100 l;0 100 l\"", {Kind::Move, Kind::Line, Kind::Line, Kind::Line, Kind::Close}},
      {"\"0 0 o;100 0 o;100 100 o;0 100 o\"", {Kind::Move, Kind::Curve, Kind::Curve, Kind::Curve, Kind::Curve}},
      {"\"0 0 l;10 0 o;20 10 o;20 20 c;0 20 l\"", {Kind::Move, Kind::Line, Kind::Curve, Kind::Close}},
      {"\"0 0 l;10 0 o;20 10 o;20 20 q\"", {Kind::Move, Kind::Line, Kind::Curve, Kind::Curve, Kind::Close}},
  };
  for (const Case& c : cases) {
    Doc d = readDoc(glyph("g", std::string("paths = (\n") + c.path + "\n);\n"));
    VQQLPath* p = d.font->glyphForName("g")->layerForKey("M1")->paths()[0].get();
    VQQLBezierPath out;
    p->drawInPen(out);
    std::vector<Kind> kinds;
    for (auto& e : out.elements()) kinds.push_back(e.kind);
    EXPECT_EQ(kinds, c.kinds) << c.path;
  }
  // The closed square starts at its last node and leaves the line into it to the close.
  Doc d = readDoc(glyph("g", kSquare));
  VQQLBezierPath sq;
  d.font->glyphForName("g")->layerForKey("M1")->paths()[0]->drawInPen(sq);
  EXPECT_EQ(sq.elements()[0].p, (Point{0, 100}));
  EXPECT_EQ(sq.elements()[3].p, (Point{100, 100}));
}

TEST(Elements, NodeIndexingAndReversal) {
  Doc d = readDoc(glyph("g", "paths = (\n\"0 0 l;1 0 o;2 0 o;3 0 c\",\n\"o 0 0 l;1 1 l;2 2 l;3 3 l;4 4 l\"\n);\n"));
  VQQLLayer* l = d.font->glyphForName("g")->layerForKey("M1");
  VQQLPath* closed = l->paths()[0].get();
  VQQLPath* open = l->paths()[1].get();
  EXPECT_EQ(closed->nodeAtIndex(-1), closed->nodes()[3].get());
  EXPECT_EQ(closed->nodeAtIndex(4), closed->nodes()[0].get());
  EXPECT_EQ(closed->nodeAtIndex(-5), nullptr);
  EXPECT_EQ(open->nodeAtIndex(-1), nullptr);
  EXPECT_EQ(open->nodeAtIndex(5), nullptr);
  closed->reverse();
  // a(LINE) b c d(CURVE) reversed: c, b, a, d with a now CURVE and d now LINE.
  EXPECT_EQ(closed->nodes()[0]->position(), (Point{2, 0}));
  EXPECT_EQ(closed->nodes()[2]->position(), (Point{0, 0}));
  EXPECT_EQ(closed->nodes()[2]->type(), CURVE);
  EXPECT_EQ(closed->nodes()[3]->type(), LINE);
  open->reverse();
  EXPECT_EQ(open->nodes()[0]->type(), LINE);
  EXPECT_EQ(open->nodes()[0]->position(), (Point{4, 4}));
}

TEST(Elements, CompatibilitySignatureAndSpecialNames) {
  Doc d = readDoc(glyph("g", "paths = (\n\"0 0 l;1 0 l;1 1 l\",\n\"o 0 0 l;2 2 l\"\n);\ncomponents = (\n\"acute\"\n);\n"));
  VQQLLayer* l = d.font->glyphForName("g")->layerForKey("M1");
  EXPECT_EQ(l->compareString(), QStringLiteral("lll_ll|_acute "));
  struct Case {
    const char* name;
    char kind;
    std::vector<double> values;
  };
  const Case cases[] = {
      {"Light {120, 40}", '{', {120, 40}}, {"Bold [600]", '[', {600}}, {"Bold ]600]", ']', {600}},
      {"x [<300]", ']', {300}},           {"Bold [600] x", 0, {}},     {"Mid {50", 0, {}},
      {"ab", 0, {}},                      {"Plain", 0, {}},            {"A <7", '<', {7}},
  };
  for (const Case& c : cases) {
    VQQLLayer special;
    special.name = QString::fromUtf8(c.name);
    special.setLayerId("x");
    special.associatedMasterId = "M1";
    double axes[20];
    size_t count = 20;
    EXPECT_EQ(special.specialLayerInfoAxes(axes, &count), c.kind) << c.name;
    if (!c.kind) continue;
    ASSERT_EQ(count, c.values.size()) << c.name;
    for (size_t i = 0; i < count; ++i) EXPECT_EQ(axes[i], c.values[i]) << c.name;
  }
  VQQLLayer master;
  master.name = "Light {1}";
  master.setLayerId("M1");
  master.associatedMasterId = "M1";
  size_t count = 20;
  double axes[20];
  EXPECT_EQ(master.specialLayerInfoAxes(axes, &count), 0);
}

TEST(Elements, GlyphWidthIsTheMeanOfTheMasters) {
  auto s = streamOf(
      "{\nfontMaster = (\n{\nid = a;\n},\n{\nid = b;\n},\n{\nid = c;\n}\n);\nvezozu = (\n{\nglyphname = g;\n"
      "layers = (\n{\nlayerId = a;\nwidth = 500;\n},\n{\nlayerId = b;\nwidth = 501;\n},\n{\nlayerId = c;\n"
      "width = 502.9;\n}\n);\n},\n{\nglyphname = h;\nlayers = (\n{\nlayerId = a;\nwidth = 100000;\n}\n);\n}\n);\n}\n");
  size_t len;
  ql_fgetln(s.get(), &len);
  auto font = VQQLFont::initWithMorvaneFile(s.get());
  ASSERT_TRUE(font);
  EXPECT_EQ(font->glyphForName("g")->width(), 501);
  // A width beyond 16 bits wraps instead of overflowing: (100000 mod 65536) / 3.
  EXPECT_EQ(font->glyphForName("h")->width(), (100000 % 65536) / 3);
}

TEST(Elements, GlyphInterpolation) {
  auto s = streamOf(
      "{\nfontMaster = (\n{\nid = a;\n},\n{\nid = b;\n}\n);\nvezozu = (\n{\nglyphname = g;\nlayers = (\n"
      "{\nlayerId = a;\nwidth = 100;\npaths = (\n\"0 0 l;100 0 l\"\n);\nanchors = (\n\"0 0 top\"\n);\n"
      "components = (\n\"x;1,0,0,1,0,0;piece:{W=0;}\"\n);\n},\n"
      "{\nlayerId = b;\nwidth = 300;\npaths = (\n\"10 20 l;300 0 l\"\n);\nanchors = (\n\"100 50 top\"\n);\n"
      "components = (\n\"x;2,0,0,2,100,0;piece:{W=10;}\"\n);\n},\n"
      "{\nlayerId = c;\nwidth = 999;\npaths = (\n\"0 0 l\"\n);\n}\n);\n}\n);\n}\n");
  size_t len;
  ql_fgetln(s.get(), &len);
  auto font = VQQLFont::initWithMorvaneFile(s.get());
  VQQLGlyph* g = font->glyphForName("g");
  auto mid = g->interpolate({{"a", {0.5, 0.5}}, {"b", {0.5, 0.5}}});
  ASSERT_TRUE(mid);
  EXPECT_DOUBLE_EQ(mid->width, 200);
  EXPECT_EQ(mid->paths()[0]->nodes()[0]->position(), (Point{5, 10}));
  EXPECT_EQ(mid->paths()[0]->nodes()[1]->position(), (Point{200, 0}));
  EXPECT_EQ(mid->anchorForName("top")->position(), (Point{50, 25}));
  EXPECT_EQ(mid->components()[0]->transformStruct(), (TransformStruct{1.5, 0, 0, 1.5, 50, 0}));
  // Piece settings are blended per axis of the referenced glyph; "x" does not exist, so none.
  EXPECT_EQ(mid->components()[0]->pieceValueForKey("W"), kNotFound);
  EXPECT_EQ(mid->parent(), nullptr);  // the component that asked for it sets the parent
  // Separate x and y weights.
  auto xy = g->interpolate({{"a", {1, 0}}, {"b", {0, 1}}});
  EXPECT_EQ(xy->paths()[0]->nodes()[0]->position(), (Point{0, 20}));
  // Incompatible layers blend only the width.
  auto incompatible = g->interpolate({{"a", {0.5, 0.5}}, {"c", {0.5, 0.5}}});
  ASSERT_TRUE(incompatible);
  EXPECT_DOUBLE_EQ(incompatible->width, 549.5);
  EXPECT_EQ(incompatible->countOfPaths(), 0u);
  // One entry: a copy of that layer.
  auto one = g->interpolate({{"b", {1, 1}}});
  EXPECT_DOUBLE_EQ(one->width, 300);
  // No entry: a copy of the first master's layer.
  auto none = g->interpolate({});
  ASSERT_TRUE(none);
  EXPECT_DOUBLE_EQ(none->width, 100);
}

}  // namespace
