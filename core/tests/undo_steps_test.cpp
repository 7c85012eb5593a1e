// What the histories tell their observers (documents count these steps to know whether they
// differ from their files), and what an undo does when the object a step changes is gone.
#include <gtest/gtest.h>

#include <QStringList>

#include "core/model/VQFont.h"
#include "core/model/VQModel.h"
#include "core/model/VQUndoManager.h"

namespace {

using Step = VQUndoManager::Step;

struct StepLog {
  std::vector<std::pair<VQUndoManager*, Step>> steps;
  int token;
  StepLog() {
    token = VQUndoManager::addStepObserver([this](VQUndoManager* m, Step s) { steps.emplace_back(m, s); });
  }
  ~StepLog() { VQUndoManager::removeStepObserver(token); }
};

std::unique_ptr<VQGlyph> glyphWithSquare(VQFont& font) {
  auto g = std::make_unique<VQGlyph>(QStringLiteral("a"));
  auto layer = std::make_unique<VQLayer>();
  layer->setLayerId(font.fontMasterAtIndex(0)->id());
  auto path = std::make_unique<VQPath>();
  for (QPointF p : {QPointF(0, 0), QPointF(100, 0), QPointF(100, 100), QPointF(0, 100)})
    path->addNode(std::make_unique<VQNode>(p, LINE));
  path->setClosed(true);
  layer->addPath(std::move(path));
  g->setLayer(std::move(layer), font.fontMasterAtIndex(0)->id());
  return g;
}

// One step per group, whatever it holds; undo and redo each one step; nothing while undo
// registration is off; the glyph's history names its glyph as owner, the font's its font.
TEST(UndoSteps, EachGroupIsOneStepAndHistoriesKnowTheirOwner) {
  VQFont font;
  VQGlyph* g = font.addGlyph(glyphWithSquare(font));
  ASSERT_TRUE(g);
  VQUndoManager* um = g->undoManager();
  EXPECT_EQ(um->owner(), g);
  EXPECT_EQ(font.undoManager()->owner(), &font);
  VQNode* n = g->layerForKey(font.fontMasterAtIndex(0)->id())->pathAtIndex(0)->nodeAtIndex(0);
  StepLog log;
  um->beginUndoGrouping();
  n->setPosition({10, 0});
  n->setPosition({20, 0});
  um->endUndoGrouping();
  n->setPosition({30, 0});  // its own group
  um->disableUndoRegistration();
  n->setPosition({40, 0});
  um->enableUndoRegistration();
  um->undo();
  um->redo();
  ASSERT_EQ(log.steps.size(), 4u);
  EXPECT_EQ(log.steps[0], std::make_pair(um, Step::Done));
  EXPECT_EQ(log.steps[1], std::make_pair(um, Step::Done));
  EXPECT_EQ(log.steps[2], std::make_pair(um, Step::Undone));
  EXPECT_EQ(log.steps[3], std::make_pair(um, Step::Redone));
}

// A glyph's history outlives a layer that was replaced without a record: undoing the steps of
// the old layer's nodes skips them with a log line instead of touching freed memory, and the
// steps of objects still there are undone.
TEST(UndoSteps, StepsOfObjectsThatAreGoneAreSkippedAndLogged) {
  VQFont font;
  VQGlyph* g = font.addGlyph(glyphWithSquare(font));
  const QString id = font.fontMasterAtIndex(0)->id();
  QStringList lines;
  VQUndoManager::setSkippedStepLogger([&](const QString& l) { lines << l; });
  VQUndoManager* um = g->undoManager();
  um->beginUndoGrouping();
  g->layerForKey(id)->pathAtIndex(0)->nodeAtIndex(0)->setPosition({5, 5});
  g->setName(QStringLiteral("b"));
  um->setActionName(QStringLiteral("Move Node"));
  um->endUndoGrouping();
  // A script puts a fresh layer in place with undo switched off.
  um->disableUndoRegistration();
  g->setLayer(glyphWithSquare(font)->layerForKey(id)->copy(), id);
  um->enableUndoRegistration();
  um->undo();
  EXPECT_EQ(g->name(), "a");  // the rename is undone
  ASSERT_EQ(lines.size(), 1);
  EXPECT_TRUE(lines[0].contains("Move Node"));
  // A node that left its path without a record is not changed either.
  VQPath* p = g->layerForKey(id)->pathAtIndex(0);
  p->nodeAtIndex(1)->setPosition({99, 0});
  um->disableUndoRegistration();
  p->removeNodeAtIndex(1);
  um->enableUndoRegistration();
  um->undo();
  EXPECT_EQ(p->countOfNodes(), 3u);
  VQUndoManager::setSkippedStepLogger([](const QString&) {});
}

// An action that throws does not leave the history stuck half-way.
TEST(UndoSteps, AFailingActionIsLoggedAndTheRestRuns) {
  VQUndoManager um;
  QStringList lines;
  VQUndoManager::setSkippedStepLogger([&](const QString& l) { lines << l; });
  int ran = 0;
  um.beginUndoGrouping();
  um.registerUndo([&] { ++ran; });
  um.registerUndo([] { throw std::runtime_error("layer replaced"); });
  um.endUndoGrouping();
  um.undo();
  EXPECT_EQ(ran, 1);
  EXPECT_FALSE(um.isUndoing());
  ASSERT_EQ(lines.size(), 1);
  EXPECT_TRUE(lines[0].contains("layer replaced"));
  VQUndoManager::setSkippedStepLogger([](const QString&) {});
}

}  // namespace
