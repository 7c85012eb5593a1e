// The text tool and the selection tool in an edit tab, with injected mouse and key events: the
// caret by click and drag, typing, node drags with undo and redo per glyph, and switching the
// select tool's mode as Shift with its key does.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollArea>

#include "app/editview/tests/EditViewFixture.h"
#include "platform/UserDefaults.h"
#include "platform/Menu.h"
#include "plugins/tools/SelectionTool/MorvaneToolSelect.h"
#include "plugins/tools/TextTool/MorvaneToolText.h"

using namespace edittest;

namespace {
// Sends a mouse event to the frame view at a canvas point.
void mouse(StandInWindow& w, QEvent::Type type, QPointF canvasPoint, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  VQGlyphEditView* c = w.canvas();
  VQFrameView* f = w.tab->frameView();
  const QPointF inFrame = f->mapFromGlobal(c->mapToGlobal(c->widgetPointFromCanvas(canvasPoint)));
  const Qt::MouseButton b = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  const Qt::MouseButtons bs = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent e(type, inFrame, f->mapToGlobal(inFrame), b, bs, mods);
  QApplication::sendEvent(f, &e);
}

template <class Tool>
std::unique_ptr<Tool> install(StandInWindow& w) {
  auto tool = std::make_unique<Tool>();
  tool->setClassName(QString::fromLatin1(typeid(Tool).name()).contains("Text") ? "MorvaneToolText" : "MorvaneToolSelect");
  tool->setWindowController(&w);
  tool->setEditViewController(w.tab.get());
  w.drawTool = nullptr;
  return tool;
}
}  // namespace

TEST(TextTool, CaretByClickAndDragAndTyping) {
  StandInWindow w;
  w.openTab(QStringLiteral("Aab"));
  auto tool = std::make_unique<MorvaneToolText>();
  tool->setClassName("MorvaneToolText");
  tool->setWindowController(&w);
  tool->setEditViewController(w.tab.get());
  w.setToolEventDelegate(tool.get());
  VQGlyphEditView* c = w.canvas();
  c->repaint();
  const double s = c->scale();
  const QPointF a1 = c->cachedPositionAtIndex(1);
  // The right half of the second glyph puts the caret after it.
  mouse(w, QEvent::MouseButtonPress, a1 + QPointF(400 * s, 100 * s));
  mouse(w, QEvent::MouseButtonRelease, a1 + QPointF(400 * s, 100 * s));
  EXPECT_EQ(c->selectedCharacterRange(), (VQRange{2, 0}));
  // A drag from the first glyph's left half to the third's right half selects all three.
  mouse(w, QEvent::MouseButtonPress, c->cachedPositionAtIndex(0) + QPointF(10 * s, 100 * s));
  mouse(w, QEvent::MouseMove, c->cachedPositionAtIndex(2) + QPointF(450 * s, 100 * s));
  mouse(w, QEvent::MouseButtonRelease, c->cachedPositionAtIndex(2) + QPointF(450 * s, 100 * s));
  EXPECT_EQ(c->selectedCharacterRange(), (VQRange{0, 3}));
  // Typing goes through the tool's keys, and the tool draws every layer through the canvas.
  QKeyEvent k(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, "b");
  QApplication::sendEvent(c, &k);
  EXPECT_EQ(c->textStorage()->text().string(), "b");
  QKeyEvent v(QEvent::KeyPress, Qt::Key_V, Qt::NoModifier, "V");
  QApplication::sendEvent(c, &v);
  EXPECT_EQ(c->textStorage()->text().string(), "bV");
  EXPECT_TRUE(w.keys.isEmpty());  // the window saw none of them
  const QImage img = c->grab().toImage();
  EXPECT_FALSE(img.isNull());
}

TEST(SelectTool, NodeDragsAreUndoneAndRedonePerGlyph) {
  StandInWindow w;
  w.openTab(QStringLiteral("Ab"));
  auto tool = std::make_unique<MorvaneToolSelect>();
  tool->setWindowController(&w);
  tool->setEditViewController(w.tab.get());
  tool->toolBarIcon();  // chooses the sub-tool
  w.setToolEventDelegate(tool.get());
  ASSERT_EQ(w.canvas()->delegate(), static_cast<platform::Object*>(tool->selectNormal()));
  VQGlyphEditView* c = w.canvas();
  auto dragNode = [&](quint64 caret, QPointF node, QPointF delta) {
    c->setSelectedRange({caret, 0});
    c->repaint();
    const double s = c->scale();
    const QPointF at = c->activePosition() + node * s;
    mouse(w, QEvent::MouseButtonPress, at);
    mouse(w, QEvent::MouseMove, at + delta * s * 0.5);
    mouse(w, QEvent::MouseMove, at + delta * s);
    mouse(w, QEvent::MouseButtonRelease, at + delta * s);
  };
  const QString m = w.font->fontMasterAtIndex(0)->id();
  VQNode* nodeA = w.font->glyphForName("A")->existingLayerForKey(m)->pathAtIndex(0)->nodeAtIndex(0);
  VQNode* nodeB = w.font->glyphForName("b")->existingLayerForKey(m)->pathAtIndex(0)->nodeAtIndex(0);
  dragNode(0, QPointF(50, 0), QPointF(100, 40));
  EXPECT_NEAR(nodeA->position().x(), 150, 2);
  EXPECT_NEAR(nodeA->position().y(), 40, 2);
  dragNode(1, QPointF(50, 0), QPointF(-20, 60));
  EXPECT_NEAR(nodeB->position().x(), 30, 2);
  // Each glyph keeps its own history.
  VQUndoManager* undoA = w.font->glyphForName("A")->undoManager();
  VQUndoManager* undoB = w.font->glyphForName("b")->undoManager();
  ASSERT_TRUE(undoA->canUndo());
  undoA->undo();
  EXPECT_EQ(nodeA->position(), QPointF(50, 0));
  EXPECT_NEAR(nodeB->position().x(), 30, 2);
  undoA->redo();
  EXPECT_NEAR(nodeA->position().x(), 150, 2);
  undoB->undo();
  EXPECT_EQ(nodeB->position(), QPointF(50, 0));
  EXPECT_NEAR(nodeA->position().x(), 150, 2);
}

TEST(SelectTool, ShiftWithTheKeySwitchesModes) {
  platform::UserDefaults::standard().removeObjectForKey("VQSelectMode");
  StandInWindow w;
  w.openTab(QStringLiteral("A"));
  auto tool = std::make_unique<MorvaneToolSelect>();
  tool->setWindowController(&w);
  tool->setEditViewController(w.tab.get());
  EXPECT_EQ(tool->trigger(), "v");
  tool->toolBarIcon();
  EXPECT_EQ(tool->currentTool(), tool->selectNormal());
  w.setToolEventDelegate(tool.get());
  // What the window does for Shift-"v" while this tool is current.
  tool->selectNextSubTool(&w);
  EXPECT_EQ(platform::UserDefaults::standard().integerForKey("VQSelectMode"), 1);
  EXPECT_EQ(tool->currentTool(), tool->selectAllLayers());
  EXPECT_EQ(w.canvas()->delegate(), static_cast<platform::Object*>(tool->selectAllLayers()));
  EXPECT_EQ(tool->selectAllLayers()->title(), "Select All Layers");
  EXPECT_EQ(tool->selectAllLayers()->trigger(), "w");
  EXPECT_EQ(tool->selectAllLayers()->groupID(), 100u);
  tool->selectNextSubTool(&w);
  EXPECT_EQ(platform::UserDefaults::standard().integerForKey("VQSelectMode"), 0);
  EXPECT_EQ(w.canvas()->delegate(), static_cast<platform::Object*>(tool->selectNormal()));
  std::unique_ptr<platform::Menu> menu(tool->toolbarMenu());
  ASSERT_EQ(menu->items().size(), 2u);
  EXPECT_EQ(menu->items()[1]->title(), "Select All Layers");
  // Without a sub-tool able to draw a foreground, nothing is drawn and nothing raised.
  tool->drawForeground();
}

TEST(SelectTool, DragsSnapToNodesAndMetricLinesUnlessControlIsHeld) {
  StandInWindow w;
  w.openTab(QStringLiteral("A"));
  w.tab->frameView()->zoomViewToAbsoluteScale(0.5);
  auto tool = std::make_unique<MorvaneToolSelect>();
  tool->setWindowController(&w);
  tool->setEditViewController(w.tab.get());
  w.setToolEventDelegate(tool.get());
  VQGlyphEditView* c = w.canvas();
  const QString m = w.font->fontMasterAtIndex(0)->id();
  VQLayer* layer = w.font->glyphForName("A")->existingLayerForKey(m);
  VQNode* node = layer->pathAtIndex(0)->nodeAtIndex(0);  // (50, 0); the others (450, 0), (450, 700), (50, 700)
  // The reach is the handle size in view units: at least 10 font units at this scale.
  const struct {
    QPointF delta;
    Qt::KeyboardModifiers mods;
    QPointF expected;
  } drags[] = {
      {QPointF(397, 3), Qt::NoModifier, QPointF(450, 0)},   // onto the other node
      {QPointF(100, 4), Qt::NoModifier, QPointF(150, 0)},   // onto the baseline, x kept
      {QPointF(-47, 300), Qt::NoModifier, QPointF(0, 300)}, // onto the left sidebearing
      {QPointF(100, 4), Qt::MetaModifier, QPointF(150, 4)}, // Control: no snapping
      {QPointF(120, 0), Qt::NoModifier, QPointF(170, 0)},   // nothing near
  };
  for (const auto& d : drags) {
    layer->setSelection({});
    c->setSelectedRange({0, 0});
    c->repaint();
    const double s = c->scale();
    const QPointF at = c->activePosition() + QPointF(50, 0) * s;
    mouse(w, QEvent::MouseButtonPress, at);
    mouse(w, QEvent::MouseMove, at + d.delta * s * 0.5, d.mods);
    mouse(w, QEvent::MouseMove, at + d.delta * s, d.mods);
    mouse(w, QEvent::MouseButtonRelease, at + d.delta * s, d.mods);
    EXPECT_NEAR(node->position().x(), d.expected.x(), 0.75) << d.delta.x() << "," << d.delta.y();
    EXPECT_NEAR(node->position().y(), d.expected.y(), 0.75) << d.delta.x() << "," << d.delta.y();
    w.font->glyphForName("A")->undoManager()->undo();
    ASSERT_EQ(node->position(), QPointF(50, 0));
  }
}
