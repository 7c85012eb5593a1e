// Automatic component alignment: composites placed by their anchors, ligatures side by side,
// widths of component-only layers, and what the alignment flags and the font's switch leave alone.
#include <gtest/gtest.h>

#include "core/model/VQModel.h"

namespace {

std::unique_ptr<VQPath> box(double x0, double y0, double x1, double y1) {
  auto p = std::make_unique<VQPath>();
  for (QPointF q : {QPointF(x0, y0), QPointF(x1, y0), QPointF(x1, y1), QPointF(x0, y1)})
    p->appendNodeRaw(std::make_unique<VQNode>(q, LINE));
  return p;
}

// A, acutecomb, dotbelowcomb and f drawn on one master; composites are added by each test.
struct AlignFixture {
  VQFont font;
  QString master = font.fontMasterAtIndex(0)->id();

  VQLayer* glyph(const QString& name) {
    VQGlyph* g = font.glyphForName(name);
    if (!g) g = font.newGlyphWithName(name, false);
    return g->layerForKey(master);
  }
  AlignFixture() {
    VQLayer* a = glyph("A");
    a->setWidth(600);
    a->addPath(box(20, 0, 580, 700));
    a->addAnchor(std::make_unique<VQAnchor>("top", QPointF(300, 700)));
    a->addAnchor(std::make_unique<VQAnchor>("bottom", QPointF(300, 0)));
    VQLayer* acute = glyph("acutecomb");
    acute->setWidth(0);
    acute->addPath(box(60, 520, 140, 700));
    acute->addAnchor(std::make_unique<VQAnchor>("_top", QPointF(100, 500)));
    acute->addAnchor(std::make_unique<VQAnchor>("top", QPointF(100, 750)));
    VQLayer* dot = glyph("dotbelowcomb");
    dot->setWidth(0);
    dot->addPath(box(30, -120, 70, -80));
    dot->addAnchor(std::make_unique<VQAnchor>("_bottom", QPointF(50, 0)));
    VQLayer* f = glyph("f");
    f->setWidth(300);
    f->addPath(box(50, 0, 120, 720));
  }
  // A composite whose components start at `start` (all at the origin by default).
  VQLayer* composite(const QString& name, const QStringList& parts, QPointF start = {}) {
    VQLayer* l = glyph(name);
    l->setWidth(123);
    for (const QString& p : parts) l->addComponent(std::make_unique<VQComponent>(p, VQTransform{1, 0, 0, 1, start.x(), start.y()}));
    return l;
  }
};

std::vector<QPointF> positions(const VQLayer* l) {
  std::vector<QPointF> out;
  for (const auto& c : l->components()) out.push_back(c->position());
  return out;
}

struct Case {
  const char* name;
  QStringList parts;
  std::vector<QPointF> expected;
  double width;
};

TEST(ComponentAlignment, PlacesMarksOnAnchorsAndLigaturesSideBySide) {
  const std::vector<Case> cases = {
      {"Aacute", {"A", "acutecomb"}, {{0, 0}, {200, 200}}, 600},
      {"Adotbelow", {"A", "dotbelowcomb"}, {{0, 0}, {250, 0}}, 600},
      // A second mark sits on the top anchor of the first.
      {"Aacuteacute", {"A", "acutecomb", "acutecomb"}, {{0, 0}, {200, 200}, {200, 450}}, 600},
      // Marks do not advance: the dot still finds A's bottom after the acute.
      {"Aacutedotbelow", {"A", "acutecomb", "dotbelowcomb"}, {{0, 0}, {200, 200}, {250, 0}}, 600},
      {"f_f", {"f", "f"}, {{0, 0}, {300, 0}}, 600},
      {"f_f_f", {"f", "f", "f"}, {{0, 0}, {300, 0}, {600, 0}}, 900},
      // A mark without a base anchor to meet follows at the advance.
      {"facute", {"f", "acutecomb"}, {{0, 0}, {300, 0}}, 300},
  };
  for (const Case& c : cases) {
    AlignFixture fx;
    VQLayer* l = fx.composite(c.name, c.parts, {37, -12});
    EXPECT_TRUE(l->alignComponents()) << c.name;
    EXPECT_EQ(positions(l), c.expected) << c.name;
    EXPECT_DOUBLE_EQ(l->width(), c.width) << c.name;
    EXPECT_FALSE(l->alignComponents()) << c.name << ": a second run changes nothing";
  }
}

TEST(ComponentAlignment, FollowsAnchorsThroughNestedComposites) {
  AlignFixture fx;
  VQLayer* aacute = fx.composite("Aacute", {"A", "acutecomb"});
  aacute->alignComponents();
  // Aacute offers A's bottom and the acute's top (moved with it).
  VQLayer* l = fx.composite("Aacutedotbelow", {"Aacute", "dotbelowcomb", "acutecomb"}, {5, 5});
  l->alignComponents();
  EXPECT_EQ(positions(l), (std::vector<QPointF>{{0, 0}, {250, 0}, {200, 450}}));
  EXPECT_DOUBLE_EQ(l->width(), 600);
}

TEST(ComponentAlignment, NamedAnchorOfALigaturePart) {
  AlignFixture fx;
  VQLayer* lig = fx.glyph("f_f.base");
  lig->setWidth(600);
  lig->addPath(box(0, 0, 600, 700));
  lig->addAnchor(std::make_unique<VQAnchor>("top_1", QPointF(150, 720)));
  lig->addAnchor(std::make_unique<VQAnchor>("top_2", QPointF(450, 720)));
  VQLayer* l = fx.composite("f_f.acute", {"f_f.base", "acutecomb"});
  l->componentAtIndex(1)->setAnchor("top_2");
  l->alignComponents();
  EXPECT_EQ(positions(l), (std::vector<QPointF>{{0, 0}, {350, 220}}));
}

TEST(ComponentAlignment, FlagsAndTheFontSwitchDecideWhatMoves) {
  {  // -1: left in place; the others still align and the width still follows the base.
    AlignFixture fx;
    VQLayer* l = fx.composite("Aacute", {"A", "acutecomb"}, {10, 10});
    l->componentAtIndex(1)->setAlignment(-1);
    l->alignComponents();
    EXPECT_EQ(positions(l), (std::vector<QPointF>{{0, 0}, {10, 10}}));
    EXPECT_DOUBLE_EQ(l->width(), 600);
  }
  {  // The base left in place: the width is the designer's.
    AlignFixture fx;
    VQLayer* l = fx.composite("Aacute", {"A", "acutecomb"}, {10, 0});
    l->componentAtIndex(0)->setAlignment(-1);
    l->alignComponents();
    EXPECT_EQ(positions(l), (std::vector<QPointF>{{10, 0}, {210, 200}}));
    EXPECT_DOUBLE_EQ(l->width(), 123);
  }
  {  // Automatic alignment switched off for the font: only forced components move.
    AlignFixture fx;
    fx.font.setDisablesAutomaticAlignment(true);
    VQLayer* l = fx.composite("Aacute", {"A", "acutecomb"}, {10, 10});
    EXPECT_FALSE(l->alignComponents());
    EXPECT_EQ(positions(l), (std::vector<QPointF>{{10, 10}, {10, 10}}));
    l->componentAtIndex(1)->setAlignment(1);
    EXPECT_TRUE(l->alignComponents());
    EXPECT_EQ(positions(l), (std::vector<QPointF>{{10, 10}, {210, 210}}));
    EXPECT_DOUBLE_EQ(l->width(), 123);
  }
  {  // A layer with paths of its own keeps automatic components and its width.
    AlignFixture fx;
    VQLayer* l = fx.composite("Aacute", {"A", "acutecomb"}, {10, 10});
    l->addPath(box(0, 0, 10, 10));
    EXPECT_FALSE(l->alignComponents());
    EXPECT_DOUBLE_EQ(l->width(), 123);
  }
  {  // A scaled component is placed by hand.
    AlignFixture fx;
    VQLayer* l = fx.composite("Aacute", {"A", "acutecomb"});
    l->componentAtIndex(1)->setTransform({1.5, 0, 0, 1.5, 40, 40});
    l->alignComponents();
    EXPECT_EQ(positions(l)[1], QPointF(40, 40));
  }
}

TEST(ComponentAlignment, MissingAndSelfReferringComponentsAreSafe) {
  AlignFixture fx;
  VQLayer* l = fx.composite("loop", {"loop", "nothere", "acutecomb"}, {3, 4});
  l->alignComponents();  // must end
  EXPECT_EQ(positions(l)[1], QPointF(3, 4)) << "a component of a missing glyph stays";
  // Many references to itself, and two vezozu that contain each other, end quickly too.
  VQLayer* many = fx.composite("many", QStringList(12, "many") << "acutecomb");
  many->alignComponents();
  VQLayer* x = fx.composite("x", {"y", "A"});
  VQLayer* y = fx.composite("y", {"x", "A"});
  x->alignComponents();
  y->alignComponents();
}

TEST(ComponentAlignment, SpecialLayersUseTheComponentsLayerOfTheSameName) {
  AlignFixture fx;
  VQGlyph* a = fx.font.glyphForName("A");
  auto brace = std::make_unique<VQLayer>();
  brace->setAssociatedMasterId(fx.master);
  brace->setName("Semi {500}");
  brace->setWidth(700);
  brace->addAnchor(std::make_unique<VQAnchor>("top", QPointF(350, 710)));
  a->setLayer(std::move(brace), "brace-A");
  VQGlyph* aacute = fx.font.newGlyphWithName("Aacute", false);
  auto layer = std::make_unique<VQLayer>();
  layer->setAssociatedMasterId(fx.master);
  layer->setName("Semi {500}");
  layer->addComponent(std::make_unique<VQComponent>("A"));
  layer->addComponent(std::make_unique<VQComponent>("acutecomb"));
  aacute->setLayer(std::move(layer), "brace-Aacute");
  VQLayer* l = aacute->existingLayerForKey("brace-Aacute");
  l->alignComponents();
  // A's brace layer for the base; the acute has none, so its master layer.
  EXPECT_EQ(positions(l), (std::vector<QPointF>{{0, 0}, {250, 210}}));
  EXPECT_DOUBLE_EQ(l->width(), 700);
}

TEST(ComponentAlignment, AnnouncesOnceAndUndoesInOneStep) {
  AlignFixture fx;
  VQLayer* l = fx.composite("Aacute", {"A", "acutecomb"}, {10, 10});
  int contentChanges = 0;
  l->addObserver([&](VQModelObject*, const QString& key) { contentChanges += key == "content"; });
  VQUndoManager* um = l->undoManager();
  um->beginUndoGrouping();
  l->alignComponents();
  um->endUndoGrouping();
  EXPECT_EQ(contentChanges, 1);
  um->undo();
  EXPECT_EQ(positions(l), (std::vector<QPointF>{{10, 10}, {10, 10}}));
  EXPECT_DOUBLE_EQ(l->width(), 123);
}

}  // namespace
