// The editing tools as a designer uses them in the document window: chosen by their keys or held
// as temporary tools, driven by mouse and key events sent to the real widgets, and undone from the
// keyboard. Every test runs in a process of its own.
#include <QKeyEvent>

#include "app/tests/use/WindowUseFixture.h"
#include "core/ui/InspectorViewGlyphController.h"
#include "core/model/VQLayerCutting.h"
#include "plugins/tools/ExtraPathTools/MorvaneToolOther.h"
#include "plugins/tools/MagnifyTool/MorvaneToolZoom.h"
#include "plugins/tools/MeasureTool/MorvaneToolMeasurement.h"
#include "plugins/tools/RotateScaleTool/MorvaneToolTransform.h"
#include "plugins/tools/AnnotateTool/AnnotateTool.h"
#include <QAbstractButton>
#include <QButtonGroup>
#include <QPlainTextEdit>
#include "plugins/tools/PanTool/MorvaneToolHand.h"

namespace {
using namespace windowuse;

class ToolsUse : public WindowUse {
 protected:
  void SetUp() override {
    toolClassNames() = {"MorvaneToolSelect", "MorvaneToolLasso", "MorvaneToolText", "MorvaneToolHand", "MorvaneToolZoom",
                        "MorvaneToolSelectAllLayers", "MorvaneToolOther", "MorvaneToolMeasurement",
                        "MorvaneToolRotate", "MorvaneToolScale", "AnnotateTool"};
    WindowUse::SetUp();
  }

  // The sample with a third master, Medium, whose "H" is the light one 6 units to the right, and an
  // intermediate layer of the light master ("Light {50}", 3 units to the right).
  VQDocument* openThreeMasters() {
    QFile in(sample_);
    EXPECT_TRUE(in.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(in.readAll());
    in.close();
    const QString medium = QStringLiteral(
        "},\n{\nascender = 750;\ncapHeight = 700;\ndescender = -250;\nid = 5D1C7E2A-0003-4C4B-9E54-MEDIUM000000;\n"
        "name = Medium;\nweightValue = 100;\nwidthValue = 100;\nxHeight = 500;\n}\n);\ninstances = (");
    EXPECT_TRUE(text.contains("}\n);\ninstances = ("));
    text.replace("}\n);\ninstances = (", medium);
    auto layer = [](const QString& head, int dx) {
      QString nodes;
      const int xs[] = {69, 113, 113, 531, 531, 575, 575, 531, 531, 113, 113, 69};
      const int ys[] = {0, 0, 322, 322, 0, 0, 700, 700, 360, 360, 700, 700};
      for (int i = 0; i < 12; ++i) nodes += QStringLiteral("\"%1 %2 LINE\",\n").arg(xs[i] + dx).arg(ys[i]);
      nodes.chop(2);
      return QStringLiteral("{\n%1\npaths = (\n{\nclosed = 1;\nnodes = (\n%2\n);\n}\n);\nwidth = 650;\n},\n").arg(head, nodes);
    };
    const QString extra = layer("layerId = 5D1C7E2A-0003-4C4B-9E54-MEDIUM000000;", 6) +
                          layer("associatedMasterId = 5D1C7E2A-0001-4C4B-9E54-LIGHT000000;\nlayerId = 7E000000-0001-4C4B-9E54-BRACE0000000;\nname = \"Light {50}\";", 3);
    EXPECT_TRUE(text.contains("glyphname = H;\nlayers = (\n"));
    text.replace("glyphname = H;\nlayers = (\n", "glyphname = H;\nlayers = (\n" + extra);
    const QString path = dir_.filePath("Three.morvane");
    QFile out(path);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(text.toUtf8());
    out.close();
    return doc_ = open(path);
  }

  QString currentTool() const {
    MorvaneToolEvent* t = controller()->toolEventDelegate();
    auto* o = dynamic_cast<platform::Object*>(t);
    return o ? o->className() : QString();
  }
  template <class T>
  T* tool() const {
    for (const auto& t : controller()->toolInstances())
      if (auto* x = dynamic_cast<T*>(t.get())) return x;
    return nullptr;
  }

  VQGlyphEditView* canvas() const { return editTab()->graphicView(); }
  QWidget* viewport() const { return editTab()->scrollView()->viewport(); }

  // Where a point of the active glyph is on the screen, as last drawn.
  QPoint screenPointForUnits(QPointF units) {
    VQGlyphEditView* c = canvas();
    c->repaint();
    return c->mapToGlobal(c->widgetPointFromCanvas(c->activePosition() + units * c->scale()).toPoint());
  }

  // Mouse events to the frame view at fixed places of the scroll view's viewport: the frame view
  // moves under the pointer as it scrolls.
  QPoint inFrame(QPoint viewportPoint) const { return editTab()->frameView()->mapFrom(viewport(), viewportPoint); }
  void press(QPoint vp, Qt::KeyboardModifiers m = Qt::NoModifier) {
    QTest::mousePress(editTab()->frameView(), Qt::LeftButton, m, inFrame(vp));
  }
  void moveTo(QPoint vp, Qt::KeyboardModifiers m = Qt::NoModifier) {
    QMouseEvent e(QEvent::MouseMove, inFrame(vp), editTab()->frameView()->mapToGlobal(inFrame(vp)), Qt::NoButton,
                  Qt::LeftButton, m);
    QApplication::sendEvent(editTab()->frameView(), &e);
  }
  void release(QPoint vp, Qt::KeyboardModifiers m = Qt::NoModifier) {
    QTest::mouseRelease(editTab()->frameView(), Qt::LeftButton, m, inFrame(vp));
    QTest::qWait(5);
  }
  void dragInViewport(QPoint from, QPoint to, Qt::KeyboardModifiers m = Qt::NoModifier) {
    press(from, m);
    moveTo((from + to) / 2, m);
    moveTo(to, m);
    release(to, m);
  }

  // A modifier key pressed or let go as the keyboard does it, with the key's own scan code; `held`
  // is the state after the event. (A key event of a modifier key answers its modifiers with the
  // key's own bit flipped.)
  void modifierKey(QEvent::Type type, Qt::Key k, Qt::KeyboardModifiers held, quint32 scanCode) {
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window();
    const Qt::KeyboardModifiers own = k == Qt::Key_Control ? Qt::ControlModifier : k == Qt::Key_Alt ? Qt::AltModifier
                                      : k == Qt::Key_Shift ? Qt::ShiftModifier : Qt::MetaModifier;
    QKeyEvent e(type, k, held ^ own, scanCode, 0, 0);
    EXPECT_EQ(e.modifiers(), held);
    QApplication::sendEvent(target, &e);
    QTest::qWait(5);
  }
  void holdSpace(bool down, Qt::KeyboardModifiers held = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window();
    if (down)
      QTest::keyPress(target, Qt::Key_Space, held);
    else
      QTest::keyRelease(target, Qt::Key_Space, held);
    QTest::qWait(5);
  }
};

const QString kBold = QStringLiteral("5D1C7E2A-0002-4C4B-9E54-BOLD00000000");
const QString kMedium = QStringLiteral("5D1C7E2A-0003-4C4B-9E54-MEDIUM000000");
const QString kBrace = QStringLiteral("7E000000-0001-4C4B-9E54-BRACE0000000");

// The selected node positions of a layer, sorted.
std::vector<std::pair<double, double>> selectedPoints(const VQLayer* l) {
  std::vector<std::pair<double, double>> out;
  for (const VQElement& e : l->selection())
    if (const VQNode* n = e.node()) out.emplace_back(n->position().x(), n->position().y());
  std::sort(out.begin(), out.end());
  return out;
}

// X11 key codes of the Alt and Control keys.
constexpr quint32 kLeftAlt = 64, kRightAlt = 108, kLeftControl = 37;

// --- Hand ------------------------------------------------------------------------------------------

TEST_F(ToolsUse, TheHandDragsTheTextAlongWithThePointer) {
  ASSERT_TRUE(openSample());
  openGlyph("O");
  canvas()->setFocus();
  key(Qt::Key_H);
  ASSERT_EQ(currentTool(), "MorvaneToolHand");
  VQFrameView* f = editTab()->frameView();
  EXPECT_EQ(f->cursor().shape(), Qt::OpenHandCursor);

  // Each step is a drag from the middle of the view: the glyph follows the pointer exactly.
  const QPoint middle(viewport()->width() / 2, viewport()->height() / 2);
  for (const QPoint step : {QPoint(-50, 20), QPoint(70, -35), QPoint(0, 40)}) {
    const QPoint before = screenPointForUnits({0, 0});
    press(middle);
    moveTo(middle + step / 2);
    EXPECT_EQ(f->cursor().shape(), Qt::ClosedHandCursor);
    moveTo(middle + step);
    release(middle + step);
    EXPECT_EQ(f->cursor().shape(), Qt::OpenHandCursor);
    const QPoint moved = screenPointForUnits({0, 0}) - before;
    EXPECT_LE((moved - step).manhattanLength(), 1) << step.x() << "," << step.y() << " moved " << moved.x() << "," << moved.y();
  }
  // Panning edits nothing.
  EXPECT_FALSE(doc_->isDocumentEdited());

  // The context menu zooms through the canvas.
  platform::Menu* menu = tool<MorvaneToolHand>()->defaultContextMenu();
  ASSERT_TRUE(menu);
  ASSERT_EQ(menu->numberOfItems(), 2);
  EXPECT_EQ(menu->itemAtIndex(0)->action(), "zoomIn:");
  EXPECT_EQ(menu->itemAtIndex(1)->action(), "zoomOut:");
  EXPECT_EQ(menu->itemAtIndex(0)->target(), nullptr);
  delete menu;

  // With the hand chosen, the tool keys still work.
  key(Qt::Key_V);
  EXPECT_EQ(currentTool(), "MorvaneToolSelect");
}

TEST_F(ToolsUse, TheSpaceBarLendsTheHandAndKeysStillReachTheChosenTool) {
  ASSERT_TRUE(openSample());
  openGlyph("A");
  canvas()->setFocus();
  ASSERT_EQ(currentTool(), "MorvaneToolSelect");
  VQLayer* a = lightLayer(font(), "A");
  VQNode* first = a->pathAtIndex(0)->nodeAtIndex(0);
  clickOnCanvas(first->position());
  ASSERT_FALSE(a->selection().empty());
  const QPointF start = first->position();

  holdSpace(true);
  EXPECT_EQ(currentTool(), "MorvaneToolHand");
  // Repeats of the held bar change nothing.
  holdSpace(true);
  EXPECT_EQ(currentTool(), "MorvaneToolHand");
  // An arrow goes on to the select tool underneath: the node moves, once.
  key(Qt::Key_Right);
  EXPECT_EQ(first->position(), start + QPointF(1, 0));
  // A drag pans and does not move the node.
  const QPoint before = screenPointForUnits({0, 0});
  const QPoint middle(viewport()->width() / 2, viewport()->height() / 2);
  dragInViewport(middle, middle + QPoint(30, 10));
  EXPECT_LE((screenPointForUnits({0, 0}) - before - QPoint(30, 10)).manhattanLength(), 1);
  EXPECT_EQ(first->position(), start + QPointF(1, 0));
  holdSpace(false);
  EXPECT_EQ(currentTool(), "MorvaneToolSelect");
  // The nudge made while the bar was held is one step of the glyph's history.
  key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(first->position(), start);
}

TEST_F(ToolsUse, CommandAndSpaceLendTheZoomAndLettingGoGivesTheToolsBack) {
  ASSERT_TRUE(openSample());
  openGlyph("O");
  canvas()->setFocus();
  VQFrameView* f = editTab()->frameView();
  modifierKey(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier, kLeftControl);
  EXPECT_EQ(currentTool(), "MorvaneToolSelect");
  holdSpace(true, Qt::ControlModifier);
  ASSERT_EQ(currentTool(), "MorvaneToolZoom");
  // A click zooms in one step.
  const double before = f->scale();
  const QPoint middle(viewport()->width() / 2, viewport()->height() / 2);
  press(middle, Qt::ControlModifier);
  release(middle, Qt::ControlModifier);
  EXPECT_GT(f->scale(), before);
  // Command let go with the bar still held: the hand.
  modifierKey(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier, kLeftControl);
  EXPECT_EQ(currentTool(), "MorvaneToolHand");
  holdSpace(false);
  EXPECT_EQ(currentTool(), "MorvaneToolSelect");
  // The hand chosen for good keeps the bar's state; its own key brings it back after another tool.
  key(Qt::Key_Z);
  EXPECT_EQ(currentTool(), "MorvaneToolZoom");
  key(Qt::Key_H);
  EXPECT_EQ(currentTool(), "MorvaneToolHand");
}

// --- Zoom ------------------------------------------------------------------------------------------

TEST_F(ToolsUse, TheZoomToolZoomsByClicksAndByRectangles) {
  ASSERT_TRUE(openSample());
  openGlyph("O");
  canvas()->setFocus();
  key(Qt::Key_Z);
  ASSERT_EQ(currentTool(), "MorvaneToolZoom");
  VQFrameView* f = editTab()->frameView();
  const QPoint middle(viewport()->width() / 2, viewport()->height() / 2);
  auto nextStep = [](double s, int dir) {
    const auto& steps = VQFrameView::zoomSteps();
    if (dir > 0) {
      for (double x : steps)
        if (x > s + 0.001) return x;
    } else {
      for (auto it = steps.rbegin(); it != steps.rend(); ++it)
        if (*it < s - 0.001) return *it;
    }
    return s;
  };
  struct Case {
    const char* name;
    QPoint drag;
    Qt::KeyboardModifiers mods;
    int step;
  } cases[] = {
      {"a click zooms in one step", {0, 0}, Qt::NoModifier, +1},
      {"an Option-click zooms out one step", {0, 0}, Qt::AltModifier, -1},
      {"a drag of 8 by 50 counts as a click", {8, 50}, Qt::NoModifier, +1},
      {"a drag of 50 by 10 too, with Option", {50, 10}, Qt::AltModifier, -1},
  };
  for (const Case& c : cases) {
    const double s = f->scale();
    dragInViewport(middle, middle + c.drag, c.mods);
    EXPECT_DOUBLE_EQ(f->scale(), nextStep(s, c.step)) << c.name;
    EXPECT_TRUE(tool<MorvaneToolZoom>()->auswahlRect().isNull()) << c.name;
  }

  // A rectangle of 200 by 100 view units: that part fills the view, centred.
  {
    const double s = f->scale();
    const QRectF visible = f->visibleRect();
    const QPoint from = middle - QPoint(100, 50), to = middle + QPoint(100, 50);
    // The glyph point under the rectangle's centre.
    VQGlyphEditView* c = canvas();
    c->repaint();
    const QPointF centreUnits =
        (c->canvasPointFromWidget(c->mapFromGlobal(viewport()->mapToGlobal(middle))) - c->activePosition()) / c->scale();
    press(from);
    moveTo(middle);
    moveTo(to);
    EXPECT_NEAR(tool<MorvaneToolZoom>()->auswahlRect().width(), 200, 1);
    EXPECT_NEAR(tool<MorvaneToolZoom>()->auswahlRect().height(), 100, 1);
    release(to);
    const double expected = s * std::min(visible.width() / 200, visible.height() / 100);
    EXPECT_NEAR(f->scale(), expected, expected * 1e-6);
    const QPoint centreNow = screenPointForUnits(centreUnits);
    EXPECT_LE((centreNow - viewport()->mapToGlobal(middle)).manhattanLength(), 3);
  }
  // With Option the view zooms out by the rectangle's share of the frame.
  {
    const double s = f->scale();
    const QRectF frame = f->frameRect();
    dragInViewport(middle - QPoint(100, 50), middle + QPoint(100, 50), Qt::AltModifier);
    const double expected = s * std::min(200 / frame.width(), 100 / frame.height());
    EXPECT_NEAR(f->scale(), std::max(expected, f->minimumScale()), expected * 1e-6);
  }
  EXPECT_FALSE(doc_->isDocumentEdited());
}

TEST_F(ToolsUse, OnlyTheLeftAltKeyTurnsTheZoomCursor) {
  ASSERT_TRUE(openSample());
  openGlyph("O");
  canvas()->setFocus();
  key(Qt::Key_Z);
  MorvaneToolZoom* zoom = tool<MorvaneToolZoom>();
  ASSERT_EQ(currentTool(), "MorvaneToolZoom");
  EXPECT_FALSE(zoom->showsZoomOutCursor());
  struct Step {
    QEvent::Type type;
    quint32 scan;
    Qt::KeyboardModifiers held;
    bool zoomOut;
  } steps[] = {
      {QEvent::KeyPress, kLeftAlt, Qt::AltModifier, true},
      {QEvent::KeyRelease, kLeftAlt, Qt::NoModifier, false},
      {QEvent::KeyPress, kRightAlt, Qt::AltModifier, false},
      {QEvent::KeyRelease, kRightAlt, Qt::NoModifier, false},
  };
  for (const Step& s : steps) {
    modifierKey(s.type, Qt::Key_Alt, s.held, s.scan);
    EXPECT_EQ(zoom->showsZoomOutCursor(), s.zoomOut) << s.scan << (s.type == QEvent::KeyPress ? " down" : " up");
  }
  // The right Alt key still zooms out on a click.
  VQFrameView* f = editTab()->frameView();
  const double s = f->scale();
  const QPoint middle(viewport()->width() / 2, viewport()->height() / 2);
  dragInViewport(middle, middle, Qt::AltModifier);
  EXPECT_LT(f->scale(), s);
}

TEST_F(ToolsUse, TheZoomInspectorShowsTheActiveGlyphWithItsNeighbours) {
  ASSERT_TRUE(openSample());
  openGlyph("O");
  canvas()->setFocus();
  key(Qt::Key_Z);
  MorvaneToolZoom* zoom = tool<MorvaneToolZoom>();
  canvas()->setDisplayString(QStringLiteral("HOA"));
  canvas()->reflow();
  struct Case {
    qsizetype caret;
    const char* active;
    const char* previous;
    const char* next;
  } cases[] = {{0, "H", nullptr, "O"}, {1, "O", "H", "A"}, {2, "A", "O", nullptr}};
  for (const Case& c : cases) {
    canvas()->setSelectedRange(c.caret, 0);
    QTest::qWait(5);
    const QList<platform::ViewController*> list = zoom->inspectorViewControllers();
    ASSERT_EQ(list.size(), 1);
    auto* inspector = dynamic_cast<InspectorViewGlyphController*>(list.front());
    ASSERT_TRUE(inspector);
    EXPECT_EQ(list, zoom->inspectorViewControllers()) << "made once";
    ASSERT_TRUE(inspector->representedObject());
    EXPECT_EQ(inspector->representedObject()->parent()->name(), c.active);
    auto name = [](VQLayer* l) { return l ? l->parent()->name() : QString(); };
    EXPECT_EQ(name(inspector->previousLayer()), c.previous ? QString(c.previous) : QString()) << c.caret;
    EXPECT_EQ(name(inspector->nextLayer()), c.next ? QString(c.next) : QString()) << c.caret;
    EXPECT_TRUE(inspector->summary().startsWith(QString(c.active) + "\n"));
  }
}

// --- All layers and lasso ------------------------------------------------------------------------------

TEST_F(ToolsUse, TheAllLayersToolSelectsAndMovesOnEveryVisibleMasterAsOneStep) {
  ASSERT_TRUE(openThreeMasters());
  openGlyph("H");
  canvas()->setFocus();
  key(Qt::Key_W);
  ASSERT_EQ(currentTool(), "MorvaneToolSelectAllLayers");
  VQGlyph* h = font()->glyphForName("H");
  VQLayer* light = h->existingLayerForKey(kLight);
  VQLayer* medium = h->existingLayerForKey(kMedium);
  VQLayer* bold = h->existingLayerForKey(kBold);
  VQLayer* brace = h->existingLayerForKey(kBrace);
  ASSERT_TRUE(light && medium && bold && brace);
  ASSERT_EQ(editTab()->activeLayer(), light);
  const QString original[] = {outline(light->pathAtIndex(0)), outline(medium->pathAtIndex(0)), outline(bold->pathAtIndex(0)),
                              outline(brace->pathAtIndex(0))};
  const QString otherGlyph = outline(lightLayer(font(), "A")->pathAtIndex(0));
  auto unchanged = [&](int i, VQLayer* l) { return outline(l->pathAtIndex(0)) == original[i]; };

  // A rectangle around the light crossbar corner takes the node there on each master that has one
  // in it; the intermediate layer is no master and takes no part.
  dragOnCanvas(QPointF(95, 300), QPointF(130, 340));
  using P = std::vector<std::pair<double, double>>;
  EXPECT_EQ(selectedPoints(light), (P{{113, 322}}));
  EXPECT_EQ(selectedPoints(medium), (P{{119, 322}}));
  EXPECT_TRUE(bold->selection().empty());
  EXPECT_TRUE(brace->selection().empty());

  // A nudge moves it on both, each from its own place, as one step.
  key(Qt::Key_Right);
  EXPECT_EQ(selectedPoints(light), (P{{114, 322}}));
  EXPECT_EQ(selectedPoints(medium), (P{{120, 322}}));
  EXPECT_TRUE(unchanged(2, bold) && unchanged(3, brace));
  key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(unchanged(0, light) && unchanged(1, medium));
  key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(light->pathAtIndex(0)->nodeAtIndex(2)->position(), QPointF(114, 322));
  EXPECT_EQ(medium->pathAtIndex(0)->nodeAtIndex(2)->position(), QPointF(120, 322));
  key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(unchanged(0, light) && unchanged(1, medium));

  // A drag of the selection moves both by the same offset; one undo takes both back exactly.
  dragOnCanvas(QPointF(113, 322), QPointF(143, 262));
  const QPointF dl = light->pathAtIndex(0)->nodeAtIndex(2)->position() - QPointF(113, 322);
  const QPointF dm = medium->pathAtIndex(0)->nodeAtIndex(2)->position() - QPointF(119, 322);
  EXPECT_NEAR(dl.x(), 30, 1 / canvas()->scale() + 0.5);
  EXPECT_NEAR(dl.y(), -60, 1 / canvas()->scale() + 0.5);
  EXPECT_EQ(dl, dm);
  EXPECT_TRUE(unchanged(2, bold) && unchanged(3, brace));
  key(Qt::Key_Z, Qt::ControlModifier);
  for (int i = 0; VQLayer* l : {light, medium, bold, brace}) EXPECT_TRUE(unchanged(i++, l)) << l->layerId().toStdString();
  EXPECT_EQ(outline(lightLayer(font(), "A")->pathAtIndex(0)), otherGlyph);

  // Command held keeps this tool: the plain select tool would act on one layer only.
  modifierKey(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier, kLeftControl);
  EXPECT_EQ(currentTool(), "MorvaneToolSelectAllLayers");
  modifierKey(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier, kLeftControl);
  // The space bar's hand is let in.
  holdSpace(true);
  EXPECT_EQ(currentTool(), "MorvaneToolHand");
  holdSpace(false);
  EXPECT_EQ(currentTool(), "MorvaneToolSelectAllLayers");

  // Shift-click on empty canvas keeps every selection; a plain click clears them all.
  ASSERT_FALSE(light->selection().empty());
  QTest::mouseClick(editTab()->frameView(), Qt::LeftButton, Qt::ShiftModifier, framePointForUnits(QPointF(330, 600)));
  EXPECT_FALSE(light->selection().empty());
  EXPECT_FALSE(medium->selection().empty());
  clickOnCanvas(QPointF(330, 600));
  EXPECT_TRUE(light->selection().empty());
  EXPECT_TRUE(medium->selection().empty());
}

TEST_F(ToolsUse, ShiftAndTheSelectKeySwitchTheSelectToolBetweenItsModes) {
  ASSERT_TRUE(openThreeMasters());
  openGlyph("H");
  canvas()->setFocus();
  auto* select = tool<MorvaneToolSelect>();
  ASSERT_TRUE(select);
  int reloads = 0;
  const int token = controller()->addObserver("toolInstances", [&](const QString&) { ++reloads; });
  ASSERT_EQ(currentTool(), "MorvaneToolSelect");
  const int mode = platform::UserDefaults::standard().integerForKey("VQSelectMode");
  key(Qt::Key_V, Qt::ShiftModifier);
  EXPECT_GE(reloads, 1);
  EXPECT_NE(platform::UserDefaults::standard().integerForKey("VQSelectMode"), mode);
  const bool allLayers = select->currentTool() == select->selectAllLayers();
  EXPECT_EQ(allLayers, mode == 0);
  // In the all-layers mode a rectangle reaches the medium master too.
  dragOnCanvas(QPointF(95, 300), QPointF(130, 340));
  VQLayer* medium = font()->glyphForName("H")->existingLayerForKey(kMedium);
  EXPECT_EQ(medium->selection().empty(), !allLayers);
  key(Qt::Key_V, Qt::ShiftModifier);
  EXPECT_EQ(platform::UserDefaults::standard().integerForKey("VQSelectMode"), mode);
  controller()->removeObserver(token);
}

TEST_F(ToolsUse, TheLassoSelectsTheNodesItEncircles) {
  ASSERT_TRUE(openSample());
  openGlyph("H");
  canvas()->setFocus();
  // The lasso has no key and the window no tool bar yet: it is chosen as the tool bar would.
  controller()->setToolForClass("MorvaneToolLasso");
  ASSERT_EQ(currentTool(), "MorvaneToolLasso");
  VQLayer* h = lightLayer(font(), "H");
  VQFrameView* f = editTab()->frameView();
  auto lasso = [&](std::vector<QPointF> loop, Qt::KeyboardModifiers m) {
    QTest::mousePress(f, Qt::LeftButton, m, framePointForUnits(loop.front()));
    for (size_t i = 1; i < loop.size(); ++i) moveTo(f->mapTo(viewport(), framePointForUnits(loop[i])), m);
    QTest::mouseRelease(f, Qt::LeftButton, m, framePointForUnits(loop.back()));
    QTest::qWait(5);
  };
  auto select = [&](std::vector<QPointF> points) {
    std::vector<VQElement> s;
    for (QPointF p : points)
      for (const auto& n : h->pathAtIndex(0)->nodes())
        if (n->position() == p) s.emplace_back(n.get());
    h->setSelection(s);
  };
  using P = std::vector<std::pair<double, double>>;
  // Around the two inner corners of the left stem: (113, 322) and (113, 360).
  const std::vector<QPointF> around = {{95, 300}, {135, 300}, {135, 380}, {95, 380}, {95, 302}};
  // Twice round the lower corner only: inside by non-zero winding, outside by even-odd.
  const std::vector<QPointF> twice = {{100, 310}, {130, 310}, {130, 335}, {100, 335}, {100, 312},
                                      {130, 312}, {130, 333}, {100, 333}, {100, 311}};
  struct Case {
    const char* name;
    std::vector<QPointF> before;
    std::vector<QPointF> loop;
    Qt::KeyboardModifiers mods;
    P after;
  } cases[] = {
      {"a lasso leaves exactly what it encircles", {{69, 0}}, around, Qt::NoModifier, {{113, 322}, {113, 360}}},
      {"with Shift the encircled flip and the rest stays", {{69, 0}, {113, 322}}, around, Qt::ShiftModifier, {{69, 0}, {113, 360}}},
      {"a loop gone round twice still holds its node", {}, twice, Qt::NoModifier, {{113, 322}}},
      {"a click on a node is the select tool's click", {{69, 0}}, {{113, 322}}, Qt::NoModifier, {{113, 322}}},
  };
  for (const Case& c : cases) {
    select(c.before);
    lasso(c.loop, c.mods);
    EXPECT_EQ(selectedPoints(h), c.after) << c.name;
    EXPECT_TRUE(tool<MorvaneToolLasso>()->dragPath().isEmpty()) << c.name;
  }
  // The lasso never moves anything.
  EXPECT_FALSE(doc_->isDocumentEdited());
}

// --- Erase and knife ---------------------------------------------------------------------------

// The signed area of a layer's outlines of straight lines.
double lineArea(const VQLayer* l) {
  double a = 0;
  for (const auto& p : l->paths()) {
    const long n = long(p->countOfNodes());
    for (long i = 0; i < n; ++i) {
      const QPointF u = p->nodeAtIndex(i)->position(), v = p->nodeAtIndex((i + 1) % n)->position();
      a += u.x() * v.y() - v.x() * u.y();
    }
  }
  return a / 2;
}

QString layerOutline(const VQLayer* l) {
  QStringList out;
  for (const auto& p : l->paths()) out << outline(p.get()) + (p->closed() ? " closed" : " open");
  return out.join(" / ");
}

TEST_F(ToolsUse, EraseRemovesOrOpensAtANodeAsOneNamedStep) {
  ASSERT_TRUE(openSample());
  openGlyph("H");
  canvas()->setFocus();
  key(Qt::Key_E);
  ASSERT_EQ(currentTool(), "MorvaneToolOther");
  if (MorvaneToolOther::mode() != 0) key(Qt::Key_E, Qt::ShiftModifier);
  ASSERT_EQ(MorvaneToolOther::mode(), 0);
  VQLayer* h = lightLayer(font(), "H");
  VQLayer* bold = font()->glyphForName("H")->existingLayerForKey(kBold);
  const QString original = layerOutline(h), boldOutline = layerOutline(bold);

  clickOnCanvas(QPointF(113, 322));
  ASSERT_EQ(h->countOfPaths(), 1u);
  EXPECT_EQ(h->pathAtIndex(0)->countOfNodes(), 11u);
  EXPECT_TRUE(h->pathAtIndex(0)->closed());
  platform::MenuItem* undo = shownMenuItem("Edit", "undo:");
  ASSERT_TRUE(undo);
  EXPECT_EQ(undo->title(), "Undo Remove Node");
  key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(layerOutline(h), original);
  key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(h->pathAtIndex(0)->countOfNodes(), 11u);
  key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(layerOutline(h), original);

  // With Option the outline opens at the node, which goes from both sides.
  QTest::mouseClick(editTab()->frameView(), Qt::LeftButton, Qt::AltModifier, framePointForUnits(QPointF(531, 322)));
  QTest::qWait(10);
  ASSERT_EQ(h->countOfPaths(), 1u);
  const VQPath* opened = h->pathAtIndex(0);
  EXPECT_FALSE(opened->closed());
  EXPECT_EQ(opened->countOfNodes(), 11u);
  for (const auto& n : opened->nodes()) EXPECT_NE(n->position(), QPointF(531, 322));
  // Its ends are refused.
  const QPointF firstEnd = opened->nodeAtIndex(0)->position();
  QTest::mouseClick(editTab()->frameView(), Qt::LeftButton, Qt::AltModifier, framePointForUnits(firstEnd));
  QTest::qWait(10);
  EXPECT_EQ(h->pathAtIndex(0)->countOfNodes(), 11u);
  key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(layerOutline(h), original);
  EXPECT_EQ(layerOutline(bold), boldOutline);
}

TEST_F(ToolsUse, TheKnifeCutsAlongTheDraggedLineAsOneStep) {
  ASSERT_TRUE(openSample());
  openGlyph("H");
  canvas()->setFocus();
  key(Qt::Key_E);
  ASSERT_EQ(currentTool(), "MorvaneToolOther");
  auto* tool = this->tool<MorvaneToolOther>();
  // Shift and the key switch the mode, and the toolbar is told to reload.
  int reloads = 0;
  const int token = controller()->addObserver("toolInstances", [&](const QString&) { ++reloads; });
  const int before = MorvaneToolOther::mode();
  key(Qt::Key_E, Qt::ShiftModifier);
  EXPECT_NE(MorvaneToolOther::mode(), before);
  EXPECT_GE(reloads, 1);
  if (MorvaneToolOther::mode() != 1) key(Qt::Key_E, Qt::ShiftModifier);
  ASSERT_EQ(MorvaneToolOther::mode(), 1);
  EXPECT_EQ(tool->title(), "Knife");
  controller()->removeObserver(token);

  VQLayer* h = lightLayer(font(), "H");
  const QString original = layerOutline(h);
  const double area = lineArea(h);
  // Across both stems: two cuts, the H in three pieces.
  VQFrameView* f = editTab()->frameView();
  const QPoint a = framePointForUnits(QPointF(-50, 500)), b = framePointForUnits(QPointF(700, 500));
  QTest::mousePress(f, Qt::LeftButton, Qt::NoModifier, a);
  moveTo(f->mapTo(viewport(), (a + b) / 2));
  moveTo(f->mapTo(viewport(), b));
  EXPECT_FALSE(VQIsUnsetPoint(tool->knifeStart()));
  const QPointF start = tool->knifeStart(), end = tool->knifeEnd();
  EXPECT_EQ(calculateIntersections(*h, start, end).size(), 6u) << "the preview's four dots";
  QTest::mouseRelease(f, Qt::LeftButton, Qt::NoModifier, b);
  QTest::qWait(10);
  EXPECT_TRUE(VQIsUnsetPoint(tool->knifeStart()));
  EXPECT_EQ(h->countOfPaths(), 3u);
  EXPECT_NEAR(lineArea(h), area, std::fabs(area) * 1e-9);
  for (const auto& p : h->paths()) EXPECT_TRUE(p->closed());
  key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(layerOutline(h), original);
  key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(h->countOfPaths(), 3u);
  key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(layerOutline(h), original);

  // With Option at the release the outline only gets nodes where the line crosses it.
  QTest::mousePress(f, Qt::LeftButton, Qt::NoModifier, a);
  moveTo(f->mapTo(viewport(), b));
  QTest::mouseRelease(f, Qt::LeftButton, Qt::AltModifier, b);
  QTest::qWait(10);
  ASSERT_EQ(h->countOfPaths(), 1u);
  EXPECT_EQ(h->pathAtIndex(0)->countOfNodes(), 16u);
  EXPECT_NEAR(lineArea(h), area, std::fabs(area) * 1e-9);
  key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(layerOutline(h), original);

  // Shift keeps the line level.
  QTest::mousePress(f, Qt::LeftButton, Qt::NoModifier, a);
  moveTo(f->mapTo(viewport(), framePointForUnits(QPointF(700, 530))), Qt::ShiftModifier);
  EXPECT_EQ(tool->knifeEnd().y(), tool->knifeStart().y());
  QTest::mouseRelease(f, Qt::LeftButton, Qt::ShiftModifier, framePointForUnits(QPointF(700, 530)));
  QTest::qWait(10);
  EXPECT_EQ(h->countOfPaths(), 3u);
  key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(layerOutline(h), original);
}

// --- Measuring --------------------------------------------------------------------------------------

std::vector<QString> labelsOf(const MorvaneToolMeasurement* m, MorvaneToolMeasurement::Label::Kind kind) {
  std::vector<QString> out;
  for (const auto& l : m->labels())
    if (l.kind == kind) out.push_back(l.text);
  return out;
}

TEST_F(ToolsUse, AMeasuringLineLabelsTheDistancesBetweenItsCrossingsAndBecomesAGuide) {
  ASSERT_TRUE(openSample());
  openGlyph("H");
  canvas()->setFocus();
  key(Qt::Key_L);
  ASSERT_EQ(currentTool(), "MorvaneToolMeasurement");
  auto* m = tool<MorvaneToolMeasurement>();
  VQLayer* h = lightLayer(font(), "H");
  VQFrameView* f = editTab()->frameView();
  // From beside the left stem across it, Shift held: the line stays level.
  const QPoint a = framePointForUnits(QPointF(20, 200)), b = framePointForUnits(QPointF(300, 209));
  QTest::mousePress(f, Qt::LeftButton, Qt::NoModifier, a);
  modifierKey(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier, 50);
  moveTo(f->mapTo(viewport(), (a + b) / 2), Qt::ShiftModifier);
  moveTo(f->mapTo(viewport(), b), Qt::ShiftModifier);
  canvas()->repaint();
  ASSERT_TRUE(m->dragging());
  const QPointF start = m->draggStart(), end = m->draggEnd();
  EXPECT_EQ(start.y(), end.y());
  const std::vector<QPointF>& points = m->intersections();
  ASSERT_EQ(points.size(), 4u);
  EXPECT_EQ(points.front(), start);
  EXPECT_EQ(points.back(), end);
  EXPECT_DOUBLE_EQ(points[1].x(), 69);
  EXPECT_DOUBLE_EQ(points[2].x(), 113);
  const std::vector<QString> distances = labelsOf(m, MorvaneToolMeasurement::Label::Distance);
  ASSERT_EQ(distances.size(), 3u);
  EXPECT_EQ(distances[0], QString::asprintf("%.1f", double(float(69 - start.x()))));
  EXPECT_EQ(distances[1], "44.0");
  EXPECT_EQ(distances[2], QString::asprintf("%.1f", double(float(end.x() - 113))));
  const std::vector<QString> angle = labelsOf(m, MorvaneToolMeasurement::Label::Angle);
  ASSERT_EQ(angle.size(), 1u);
  EXPECT_EQ(angle[0], QStringLiteral("0.0° "));
  // The nodes and segments of the glyph are labelled: the first line segment reads its extent.
  const std::vector<QString> segments = labelsOf(m, MorvaneToolMeasurement::Label::Segment);
  EXPECT_EQ(segments.size(), 12u);
  EXPECT_NE(std::find(segments.begin(), segments.end(), "44, 0"), segments.end());

  // "g" while the button is held makes the line a guide, one step of the glyph's history.
  const size_t guides = h->guideLines().size();
  key(Qt::Key_G);
  ASSERT_EQ(h->guideLines().size(), guides + 1);
  EXPECT_NEAR(h->guideLines().back()->position().x(), start.x(), 1e-3);  // stored as the document keeps it
  EXPECT_NEAR(h->guideLines().back()->position().y(), start.y(), 1e-3);
  EXPECT_EQ(h->guideLines().back()->angle(), 0);
  QTest::mouseRelease(f, Qt::LeftButton, Qt::ShiftModifier, b);
  modifierKey(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier, 50);
  EXPECT_FALSE(m->dragging());
  // After the release there is no line: "g" adds nothing.
  key(Qt::Key_G);
  EXPECT_EQ(h->guideLines().size(), guides + 1);
  key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(h->guideLines().size(), guides);
  key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(h->guideLines().size(), guides + 1);
}

TEST_F(ToolsUse, TheMeasuringLineCrossesEveryGlyphOfTheText) {
  ASSERT_TRUE(openSample());
  openGlyph("O");
  canvas()->setFocus();
  canvas()->setDisplayString(QStringLiteral("HOH"));
  canvas()->reflow();
  canvas()->setSelectedRange(1, 0);
  QTest::qWait(10);
  key(Qt::Key_L);
  auto* m = tool<MorvaneToolMeasurement>();
  VQGlyphEditView* c = canvas();
  c->repaint();
  ASSERT_EQ(c->cachedLayerCount(), 3u);
  const double s = c->scale();
  const double first = (c->cachedPositionAtIndex(0).x() - c->activePosition().x()) / s;
  const double last = (c->cachedPositionAtIndex(2).x() - c->activePosition().x()) / s;
  VQFrameView* f = editTab()->frameView();
  const QPoint a = framePointForUnits(QPointF(first - 30, 250)), b = framePointForUnits(QPointF(last + 700, 250));
  QTest::mousePress(f, Qt::LeftButton, Qt::NoModifier, a);
  moveTo(f->mapTo(viewport(), b));
  c->repaint();
  const std::vector<QPointF> points = m->intersections();
  // Four stems of each H and the O's two outlines, twice each.
  size_t expected = 2;
  for (quint64 n = 0; n < 3; ++n) {
    const QPointF offset = (c->cachedPositionAtIndex(n) - c->activePosition()) / s;
    expected += VQCrossingsOfPaths(*c->cachedGlyphAtIndex(n), m->draggStart() - offset, m->draggEnd() - offset).size();
  }
  EXPECT_EQ(points.size(), expected);
  EXPECT_EQ(points.size(), 14u);
  for (size_t i = 1; i < points.size(); ++i) EXPECT_LT(points[i - 1].x(), points[i].x()) << i;
  EXPECT_NEAR(points[1].x(), first + 69, 1e-9);
  EXPECT_EQ(labelsOf(m, MorvaneToolMeasurement::Label::Distance).size(), points.size() - 1);
  QTest::mouseRelease(f, Qt::LeftButton, Qt::NoModifier, b);
}

TEST_F(ToolsUse, OverTheTextToolTheMeasurementShowsSideBearings) {
  ASSERT_TRUE(openSample());
  openGlyph("H");
  canvas()->setFocus();
  key(Qt::Key_T);
  ASSERT_EQ(currentTool(), "MorvaneToolText");
  // Control, Option and Command together lend the measurement tool.
  modifierKey(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier, kLeftControl);
  modifierKey(QEvent::KeyPress, Qt::Key_Alt, Qt::ControlModifier | Qt::AltModifier, kLeftAlt);
  modifierKey(QEvent::KeyPress, Qt::Key_Meta, Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier, 0);
  ASSERT_EQ(currentTool(), "MorvaneToolMeasurement");
  auto* m = tool<MorvaneToolMeasurement>();
  EXPECT_TRUE(m->textMode());
  canvas()->repaint();
  // The stems are upright: 69 units on both sides at any height within them.
  const std::vector<QString> sides = labelsOf(m, MorvaneToolMeasurement::Label::SideBearing);
  ASSERT_EQ(sides.size(), 2u);
  EXPECT_EQ(sides[0], "69");
  EXPECT_EQ(sides[1], "69");
  std::vector<int> codes;
  for (const auto& l : m->labels())
    if (l.kind == MorvaneToolMeasurement::Label::SideBearing) codes.push_back(l.alignment);
  EXPECT_EQ(codes, (std::vector<int>{3, 5}));
  // A drag moves the line; the height is kept.
  VQFrameView* f = editTab()->frameView();
  QTest::mousePress(f, Qt::LeftButton, Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier, framePointForUnits(QPointF(300, 100)));
  moveTo(f->mapTo(viewport(), framePointForUnits(QPointF(300, 250))), Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  QTest::mouseRelease(f, Qt::LeftButton, Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier, framePointForUnits(QPointF(300, 250)));
  EXPECT_NEAR(MorvaneToolMeasurement::measurementLineHeight(), 250, 1 / canvas()->scale() + 0.5);
  EXPECT_FALSE(m->dragging());
  // A height that is not a number reads as 100.
  platform::UserDefaults::standard().setDouble(NAN, "MeasurementPositionMeasurementLine");
  EXPECT_EQ(MorvaneToolMeasurement::measurementLineHeight(), 100);
  modifierKey(QEvent::KeyRelease, Qt::Key_Meta, Qt::ControlModifier | Qt::AltModifier, 0);
  modifierKey(QEvent::KeyRelease, Qt::Key_Alt, Qt::ControlModifier, kLeftAlt);
  modifierKey(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier, kLeftControl);
  EXPECT_EQ(currentTool(), "MorvaneToolText");
}

// --- Rotate and scale ------------------------------------------------------------------------------

TEST_F(ToolsUse, RotateAndScaleTurnTheSelectionAboutTheOriginAsOneStepEach) {
  ASSERT_TRUE(openSample());
  openGlyph("H");
  canvas()->setFocus();
  VQLayer* h = lightLayer(font(), "H");
  const QString original = layerOutline(h);
  // Everything selected with the select tool's rectangle.
  dragOnCanvas(QPointF(-40, -40), QPointF(700, 760));
  ASSERT_EQ(h->selection().size(), 14u);  // twelve nodes and two anchors
  VQFrameView* f = editTab()->frameView();
  const double pixel = 2 / canvas()->scale() + 0.5;
  auto dragFrom = [&](QPointF from, QPointF to, Qt::KeyboardModifiers m = Qt::NoModifier) {
    const QPoint a = framePointForUnits(from), b = framePointForUnits(to);
    QTest::mousePress(f, Qt::LeftButton, m, a);
    moveTo(f->mapTo(viewport(), (a + b) / 2), m);
    moveTo(f->mapTo(viewport(), b), m);
    QTest::mouseRelease(f, Qt::LeftButton, m, b);
    QTest::qWait(5);
  };

  key(Qt::Key_R);
  ASSERT_EQ(currentTool(), "MorvaneToolRotate");
  auto* rotate = tool<MorvaneToolRotate>();
  // A click sets the origin; with Control it is taken as it is.
  QTest::mouseClick(f, Qt::LeftButton, Qt::ControlModifier, framePointForUnits(QPointF(0, 0)));
  EXPECT_NEAR(rotate->transformOrigin().x(), 0, pixel);
  EXPECT_NEAR(rotate->transformOrigin().y(), 0, pixel);
  EXPECT_EQ(layerOutline(h), original);
  // A quarter turn counter-clockwise: (575, 700) goes to (-700, 575).
  dragFrom(QPointF(300, 0), QPointF(0, 300));
  const VQNode* corner = h->pathAtIndex(0)->nodeAtIndex(6);
  const QPointF o = rotate->transformOrigin();
  const QPointF expected(o.x() - (700 - o.y()), o.y() + (575 - o.x()));
  EXPECT_NEAR(corner->position().x(), expected.x(), 4 * pixel);
  EXPECT_NEAR(corner->position().y(), expected.y(), 4 * pixel);
  const QString turned = layerOutline(h);
  key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(layerOutline(h), original);
  key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(layerOutline(h), turned);
  key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(layerOutline(h), original);

  // The scale tool shares the origin of the select tool it is built on only through its own clicks.
  key(Qt::Key_S);
  ASSERT_EQ(currentTool(), "MorvaneToolScale");
  QTest::mouseClick(f, Qt::LeftButton, Qt::ControlModifier, framePointForUnits(QPointF(0, 0)));
  dragFrom(QPointF(200, 100), QPointF(300, 150));
  const VQNode* scaled = h->pathAtIndex(0)->nodeAtIndex(6);
  EXPECT_NEAR(scaled->position().x(), 575 * 1.5, 6 * pixel);
  EXPECT_NEAR(scaled->position().y(), 700 * 1.5, 6 * pixel);
  // With Shift a mostly level drag scales across only.
  key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(layerOutline(h), original);
  dragFrom(QPointF(200, 100), QPointF(300, 110), Qt::ShiftModifier);
  EXPECT_EQ(scaled->position().y(), 700);
  EXPECT_GT(scaled->position().x(), 575 * 1.3);
  // A drag onto the origin's line would flatten the outline: that step is refused.
  key(Qt::Key_Z, Qt::ControlModifier);
  dragFrom(QPointF(200, 100), QPointF(300, 0));
  for (const auto& n : h->pathAtIndex(0)->nodes()) EXPECT_TRUE(std::isfinite(n->position().y()));
  EXPECT_GT(h->bounds().height(), 10);
  key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(layerOutline(h), original);
}

// --- Annotations ---------------------------------------------------------------------------------------

TEST_F(ToolsUse, AnnotationsAreMadeMovedResizedEditedAndDeletedOneStepEach) {
  ASSERT_TRUE(openSample());
  openGlyph("H");
  canvas()->setFocus();
  key(Qt::Key_A);
  ASSERT_EQ(currentTool(), "AnnotateTool");
  auto* tool = this->tool<AnnotateTool>();
  VQLayer* h = lightLayer(font(), "H");
  const QString nodes = layerOutline(h);
  // The inspector's row of buttons chooses the kind a click makes.
  const QList<platform::ViewController*> inspectors = tool->inspectorViewControllers();
  ASSERT_EQ(inspectors.size(), 1);
  auto* inspector = dynamic_cast<VQAnnotaionViewController*>(inspectors.front());
  ASSERT_TRUE(inspector);
  inspector->loadView();
  // Under the canvas, where the window shows tool inspectors.
  inspector->view()->setParent(window());
  inspector->view()->move(0, window()->height() - inspector->view()->sizeHint().height());
  inspector->view()->show();
  auto choose = [&](int kind) {
    QTest::mouseClick(inspector->buttons()->button(kind), Qt::LeftButton);
    EXPECT_EQ(platform::UserDefaults::standard().integerForKey("VQAnnotateToolSelectedTool"), kind);
    canvas()->setFocus();
  };
  choose(3);
  const double pixel = 1 / canvas()->scale() + 0.5;
  clickOnCanvas(QPointF(300, 500));
  ASSERT_EQ(h->annotations().size(), 1u);
  VQAnnotation* circle = h->annotations()[0].get();
  EXPECT_EQ(circle->type(), 3);
  EXPECT_EQ(circle->width(), 30);
  EXPECT_NEAR(circle->position().x(), 300, pixel);
  ASSERT_EQ(h->selection().size(), 1u);
  EXPECT_EQ(h->selection()[0].annotation(), circle);
  key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(h->annotations().empty());
  key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  ASSERT_EQ(h->annotations().size(), 1u);
  circle = h->annotations()[0].get();
  const QPointF at = circle->position();
  canvas()->repaint();

  // Its body moves; its handle at the bottom of the rim resizes, never below 20.
  clickOnCanvas(at);
  dragOnCanvas(at + QPointF(0, 10), at + QPointF(60, 10));
  EXPECT_NEAR(circle->position().x(), at.x() + 60, pixel);
  EXPECT_NEAR(circle->position().y(), at.y(), pixel);
  key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(circle->position(), at);
  canvas()->repaint();
  clickOnCanvas(at);
  canvas()->repaint();
  dragOnCanvas(at - QPointF(0, 30), at - QPointF(0, 45));
  EXPECT_NEAR(circle->width(), 45, pixel);
  key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(circle->width(), 30);
  canvas()->repaint();
  clickOnCanvas(at);
  canvas()->repaint();
  dragOnCanvas(at - QPointF(0, 30), at - QPointF(0, 15));
  EXPECT_EQ(circle->width(), 20);
  key(Qt::Key_Z, Qt::ControlModifier);

  // A note is edited in place as plain text: Return ends it, as one step.
  choose(1);
  clickOnCanvas(QPointF(100, 650));
  ASSERT_EQ(h->annotations().size(), 2u);
  VQAnnotation* note = h->annotations()[1].get();
  EXPECT_EQ(note->type(), 1);
  canvas()->repaint();
  QTest::mouseDClick(editTab()->frameView(), Qt::LeftButton, Qt::NoModifier, framePointForUnits(note->position() + QPointF(3, -3)));
  QTest::qWait(10);
  QPlainTextEdit* editor = tool->noteEditor();
  ASSERT_TRUE(editor);
  QTest::keyClicks(editor, "<b>Fix</b> me");
  QTest::keyClick(editor, Qt::Key_Return);
  QTest::qWait(10);
  EXPECT_FALSE(tool->noteEditor());
  EXPECT_EQ(note->text(), "<b>Fix</b> me");
  canvas()->setFocus();
  key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(note->text(), "");

  // Delete removes the selected marks and nothing else.
  clickOnCanvas(at);
  ASSERT_EQ(h->selection().size(), 1u);
  key(Qt::Key_Backspace);
  EXPECT_EQ(h->annotations().size(), 1u);
  EXPECT_EQ(layerOutline(h), nodes);
  key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(h->annotations().size(), 2u);

  // Only the hand and the zoom may stand in for it.
  modifierKey(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier, kLeftControl);
  EXPECT_EQ(currentTool(), "AnnotateTool");
  modifierKey(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier, kLeftControl);
  holdSpace(true);
  EXPECT_EQ(currentTool(), "MorvaneToolHand");
  holdSpace(false);
  EXPECT_EQ(currentTool(), "AnnotateTool");

  // Marks from documents that make no sense draw without harm.
  for (const QVariantMap& d : {QVariantMap{{"type", 7}, {"position", "{10, 10}"}},
                               QVariantMap{{"type", 3}, {"position", "{10, 10}"}, {"width", 1e300}},
                               QVariantMap{{"type", 1}, {"position", "{10, 10}"}, {"text", QString(1 << 20, QChar('x'))}}}) {
    auto a = std::make_unique<VQAnnotation>();
    a->setDict(d);
    h->addAnnotation(std::move(a));
  }
  canvas()->repaint();
  EXPECT_EQ(h->annotations().size(), 5u);
}

}  // namespace
