// The font model: indexes, layers, undo, change announcements, kerning, paths.
#include "FixtureFont.h"

#include <gtest/gtest.h>

TEST(Model, NewFontHasOneMasterAndCreatesMasterLayersOnRequest) {
  VQFont f;
  ASSERT_EQ(f.countOfFontMasters(), 1u);
  const QString id = f.fontMasterAtIndex(0)->id();
  EXPECT_EQ(id.size(), 36);
  VQGlyph* a = f.newGlyphWithName("a");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->countOfLayers(), 0u);
  VQLayer* l = a->layerForKey(id);
  ASSERT_TRUE(l);
  EXPECT_EQ(a->layerForKey(id), l);
  EXPECT_EQ(l->parent(), a);
  EXPECT_EQ(l->name(), "Regular");
  EXPECT_FALSE(a->layerForKey("not-a-master"));  // only master ids create layers
}

TEST(Model, GlyphNamesStayUniqueAndIndexed) {
  VQFont f;
  VQGlyph* a = f.newGlyphWithName("a");
  EXPECT_FALSE(f.newGlyphWithName("a", false));
  VQGlyph* a1 = f.newGlyphWithName("a", true);
  ASSERT_TRUE(a1);
  EXPECT_EQ(a1->name(), "a.001");
  EXPECT_FALSE(f.addGlyph(std::make_unique<VQGlyph>("a")));
  EXPECT_FALSE(f.addGlyph(std::make_unique<VQGlyph>("")));
  a->setName("b");
  EXPECT_EQ(f.glyphForName("b"), a);
  EXPECT_FALSE(f.glyphForName("a"));
  EXPECT_TRUE(f.newGlyphWithName("a", false));
  a->setUnicode("0062, 0063");
  EXPECT_EQ(a->unicodes(), (QStringList{"0062", "0063"}));
  EXPECT_EQ(f.glyphForCharacter('c'), a);
  a->setUnicodes({"0064"});
  EXPECT_FALSE(f.glyphForUnicode("0062"));
  EXPECT_EQ(f.glyphForUnicode("64"), a);
  auto removed = f.removeGlyph(a);
  EXPECT_FALSE(f.glyphForName("b"));
  EXPECT_FALSE(f.glyphForCharacter('d'));
  EXPECT_EQ(removed->parent(), nullptr);
}

TEST(Model, SharedUnicodeFallsBackToTheOtherGlyphWhenOneGoes) {
  VQFont f;
  VQGlyph* a = f.newGlyphWithName("a");
  VQGlyph* b = f.newGlyphWithName("a.alt");
  a->setUnicodes({"0061"});
  b->setUnicodes({"0061"});
  EXPECT_EQ(f.glyphForCharacter('a'), a);
  f.removeGlyph(a);
  EXPECT_EQ(f.glyphForCharacter('a'), b);
}

TEST(Model, GlyphIdsAreStableAndFindable) {
  VQFont f;
  VQGlyph* a = f.newGlyphWithName("a");
  const QString id = a->id();
  EXPECT_FALSE(id.isEmpty());
  EXPECT_EQ(a->id(), id);
  EXPECT_EQ(f.glyphForId(id), a);
}

TEST(UndoManager, GroupsNamesUndoRedoAndRegistration) {
  VQFont f;
  VQGlyph* g = f.newGlyphWithName("a");
  VQLayer* l = g->layerForKey(f.fontMasterAtIndex(0)->id());
  VQUndoManager* um = g->undoManager();
  ASSERT_TRUE(um);
  EXPECT_EQ(l->undoManager(), um);

  um->beginUndoGrouping();
  l->setWidth(500);
  l->setWidth(510);
  um->setActionName("Change Width");
  um->endUndoGrouping();
  auto p = std::make_unique<VQPath>();
  p->appendNodeRaw(std::make_unique<VQNode>(QPointF(1, 2), LINE));
  l->addPath(std::move(p));
  um->setActionName("Add Path");
  l->paths()[0]->nodes()[0]->setPosition(QPointF(5, 5));

  EXPECT_EQ(um->undoActionName(), "");
  um->undo();  // node move
  EXPECT_EQ(l->paths()[0]->nodes()[0]->position(), QPointF(1, 2));
  EXPECT_EQ(um->undoActionName(), "Add Path");
  um->undo();
  EXPECT_EQ(l->countOfPaths(), 0u);
  um->undo();
  EXPECT_EQ(l->width(), 600);
  EXPECT_FALSE(um->canUndo());
  EXPECT_EQ(um->redoActionName(), "Change Width");
  um->redo();
  EXPECT_EQ(l->width(), 510);
  um->redo();
  ASSERT_EQ(l->countOfPaths(), 1u);
  EXPECT_EQ(l->paths()[0]->nodes()[0]->position(), QPointF(1, 2));
  um->redo();
  EXPECT_EQ(l->paths()[0]->nodes()[0]->position(), QPointF(5, 5));
  // A new change drops the redo history.
  um->undo();
  l->setWidth(700);
  EXPECT_FALSE(um->canRedo());

  um->disableUndoRegistration();
  l->setWidth(800);
  um->enableUndoRegistration();
  um->undo();
  EXPECT_EQ(l->width(), 510);  // the unregistered change is not undone, the previous one is

  // Each glyph has its own history.
  VQGlyph* other = f.newGlyphWithName("b");
  EXPECT_NE(other->undoManager(), um);
  other->setUndoManager(nullptr);
  EXPECT_EQ(other->undoManager(), nullptr);
  other->setName("c");  // no history, no crash
}

TEST(UndoManager, RemovedObjectsComeBackWithTheirContent) {
  VQFont f;
  VQGlyph* g = f.newGlyphWithName("a");
  VQLayer* l = g->layerForKey(f.fontMasterAtIndex(0)->id());
  g->undoManager()->disableUndoRegistration();
  l->addAnchor(std::make_unique<VQAnchor>("top", QPointF(1, 2)));
  l->addComponent(std::make_unique<VQComponent>("b", VQTransform{1, 0, 0, 1, 5, 6}));
  auto p = std::make_unique<VQPath>();
  p->appendNodeRaw(std::make_unique<VQNode>(QPointF(1, 2), LINE));
  p->appendNodeRaw(std::make_unique<VQNode>(QPointF(3, 4), LINE));
  l->addPath(std::move(p));
  g->undoManager()->enableUndoRegistration();
  l->removeAnchorWithName("top");
  l->removeComponentAtIndex(0);
  l->paths()[0]->removeNodeAtIndex(0);
  l->removePathAtIndex(0);
  g->undoManager()->undo();
  g->undoManager()->undo();
  g->undoManager()->undo();
  g->undoManager()->undo();
  ASSERT_EQ(l->countOfPaths(), 1u);
  ASSERT_EQ(l->paths()[0]->countOfNodes(), 2u);
  EXPECT_EQ(l->paths()[0]->nodes()[0]->position(), QPointF(1, 2));
  EXPECT_EQ(l->paths()[0]->nodes()[0]->parent(), l->paths()[0].get());
  ASSERT_EQ(l->countOfComponents(), 1u);
  EXPECT_EQ(l->components()[0]->position(), QPointF(5, 6));
  ASSERT_TRUE(l->anchorForName("top"));
  EXPECT_EQ(l->anchorForName("top")->parent(), l);
}

TEST(Model, ChangesAreAnnouncedByKeyAndGatheredWhileUpdatesAreOff) {
  VQFont f;
  VQGlyph* g = f.newGlyphWithName("a");
  VQLayer* l = g->layerForKey(f.fontMasterAtIndex(0)->id());
  QStringList heard;
  g->addObserver([&](VQModelObject*, const QString& key) { heard << "glyph:" + key; });
  const int token = l->addObserver([&](VQModelObject*, const QString& key) { heard << "layer:" + key; });
  g->setName("b");
  l->setWidth(10);
  EXPECT_EQ(heard, (QStringList{"glyph:name", "layer:width"}));
  heard.clear();
  f.disableUpdateInterface();
  l->setWidth(20);
  l->setWidth(30);
  g->setCategory("Letter");
  auto p = std::make_unique<VQPath>();
  l->addPath(std::move(p));
  l->addPath(std::make_unique<VQPath>());
  EXPECT_TRUE(heard.isEmpty());
  f.enableUpdateInterface();
  EXPECT_EQ(heard, (QStringList{"layer:width", "glyph:category", "layer:content"}));
  heard.clear();
  l->removeObserver(token);
  l->setWidth(40);
  EXPECT_TRUE(heard.isEmpty());
  // An object that goes away while its change is gathered is simply forgotten.
  f.disableUpdateInterface();
  VQGlyph* c = f.newGlyphWithName("c");
  c->setCategory("Mark");
  auto gone = f.removeGlyph(c);
  gone.reset();
  f.enableUpdateInterface();
}

TEST(Model, KerningByMasterIdsAndGroups) {
  VQFont f;
  const QString m = f.fontMasterAtIndex(0)->id();
  VQGlyph* a = f.newGlyphWithName("a");
  a->setLeftKerningGroup("a");
  a->setRightKerningGroup("o");
  // The left group faces the previous glyph: it is the second side of a pair.
  EXPECT_EQ(a->leftKerningGroupId(), "@MMK_R_a");
  EXPECT_EQ(a->rightKerningGroupId(), "@MMK_L_o");
  f.setKerningForPair(m, "@MMK_L_T", a->leftKerningGroupId(), -40);
  f.setKerningForPair(m, a->id(), "@MMK_R_o", 10);
  EXPECT_EQ(f.kerningForPair(m, "@MMK_L_T", "@MMK_R_a"), -40);
  EXPECT_EQ(f.kerningForPair(m, "@MMK_L_T", "@MMK_R_x"), VQNoValue);
  EXPECT_EQ(f.kerningForPair(m, "@MMK_L_T", "@MMK_R_a", 1), VQNoValue);
  f.undoManager()->undo();
  EXPECT_EQ(f.kerningForPair(m, a->id(), "@MMK_R_o"), VQNoValue);
  f.removeKerningForPair(m, "@MMK_L_T", "@MMK_R_a");
  EXPECT_TRUE(f.kerning().isEmpty());  // empty tables do not linger
}

struct ReverseCase {
  const char* name;
  bool closed;
  std::vector<std::pair<double, uint8_t>> in;   // x and type
  std::vector<std::pair<double, uint8_t>> out;
};

TEST(Model, ReversingAPathKeepsSegmentTypesOnTheirEnds) {
  const ReverseCase cases[] = {
      // A closed path keeps the node that closes it (its start) at the end.
      {"closed lines", true, {{0, LINE}, {1, LINE}, {2, LINE}}, {{1, LINE}, {0, LINE}, {2, LINE}}},
      {"closed curve and line",
       true,
       {{0, CURVE}, {1, OFFCURVE}, {2, OFFCURVE}, {3, CURVE}, {4, LINE}},
       {{3, LINE}, {2, OFFCURVE}, {1, OFFCURVE}, {0, CURVE}, {4, CURVE}}},
      {"line, curve back to the start",
       true,
       {{0, LINE}, {1, OFFCURVE}, {2, OFFCURVE}, {3, CURVE}},
       {{2, OFFCURVE}, {1, OFFCURVE}, {0, CURVE}, {3, LINE}}},
      {"open curve",
       false,
       {{0, LINE}, {1, OFFCURVE}, {2, OFFCURVE}, {3, CURVE}, {4, LINE}},
       {{4, LINE}, {3, LINE}, {2, OFFCURVE}, {1, OFFCURVE}, {0, CURVE}}},
      {"quadratic", true, {{0, QCURVE}, {1, OFFCURVE}, {2, LINE}}, {{1, OFFCURVE}, {0, LINE}, {2, QCURVE}}},
      // A closed quadratic contour with one on-curve node: its only segment arrives at that node.
      {"lone on-curve node", true, {{0, OFFCURVE}, {1, OFFCURVE}, {2, QCURVE}}, {{1, OFFCURVE}, {0, OFFCURVE}, {2, QCURVE}}},
      {"off-curve points only", true, {{0, OFFCURVE}, {1, OFFCURVE}, {2, OFFCURVE}}, {{1, OFFCURVE}, {0, OFFCURVE}, {2, OFFCURVE}}},
      {"one node", true, {{0, LINE}}, {{0, LINE}}},
  };
  for (const ReverseCase& c : cases) {
    VQPath p;
    p.setClosedRaw(c.closed);
    for (auto [x, t] : c.in) p.appendNodeRaw(std::make_unique<VQNode>(QPointF(x, 0), t));
    p.reverse();
    std::vector<std::pair<double, uint8_t>> got;
    for (auto& n : p.nodes()) got.emplace_back(n->position().x(), n->type());
    EXPECT_EQ(got, c.out) << c.name;
    p.reverse();
    got.clear();
    for (auto& n : p.nodes()) got.emplace_back(n->position().x(), n->type());
    EXPECT_EQ(got, c.in) << c.name << " (twice)";
  }
}

// Hint kinds carry the numbers documents use: a numeric "type" means the same kind everywhere.
TEST(Model, HintTypeNamesAndNumbers) {
  const std::pair<const char*, int> cases[] = {{"TopGhost", -1}, {"Stem", 0}, {"BottomGhost", 1}, {"Anchor", 2},
                                               {"TTStem", 3},    {"Align", 4}, {"Tag", -2},        {"Corner", 16},
                                               {"Cap", 17}};
  for (auto [name, number] : cases) {
    EXPECT_EQ(VQHint::typeFromName(QString::fromLatin1(name)), number) << name;
    EXPECT_EQ(VQHint::typeFromName(QString::number(number)), number) << name;
    EXPECT_EQ(VQHint::typeName(number), QString::fromLatin1(name)) << number;
  }
  VQHint up, down;
  up.setTarget(QStringLiteral("up"));
  down.setTarget(QStringLiteral("down"));
  EXPECT_EQ(up.type(), VQHint::BottomGhost);
  EXPECT_EQ(down.type(), VQHint::TopGhost);
}

TEST(Model, CopiesAreDeepAndEqual) {
  auto f = makeFixtureFont();
  VQGlyph* A = f->glyphForName("A");
  auto copy = A->copy();
  EXPECT_TRUE(copy->isEqualTo(*A));
  copy->layerList()[0]->paths()[0]->nodes()[0]->setPosition(QPointF(-1, -1));
  EXPECT_FALSE(copy->isEqualTo(*A));
  EXPECT_EQ(A->layerList()[0]->paths()[0]->nodes()[0]->position(), QPointF(0, 0));
  auto fontCopy = f->copy();
  ASSERT_TRUE(fontCopy);
  EXPECT_TRUE(fontCopy->isEqualTo(*f));
}

TEST(Model, CustomParametersAndUserData) {
  VQFont f;
  f.setCustomParameter(QVariantList{"a"}, "glyphOrder");
  f.setCustomParameter("1", "Use Typo Metrics");
  EXPECT_EQ(f.customValueForKey("glyphOrder").toList(), QVariantList{"a"});
  EXPECT_TRUE(f.customBoolValueForKey("Use Typo Metrics"));
  f.setCustomParameter(QVariant(), "glyphOrder");
  EXPECT_FALSE(f.customValueForKey("glyphOrder").isValid());
  f.setUserData("yes", "VQDontShowVersionAlert");
  EXPECT_EQ(f.userDataForKey("VQDontShowVersionAlert").toString(), "yes");
  f.setUserData(QVariant(), "VQDontShowVersionAlert");
  EXPECT_TRUE(f.userData().isEmpty());
}
