/*
 * Scrolls the canvas with a drag and hands keys on to the tool the window has selected. A press
 * stores the pointer in window coordinates together with the view's visible origin, and every drag
 * step is worked out from that pair, not from the step before. draggStart_ doubles as the mark of
 * a drag under way: activation, deactivation and release set it to VQUnsetPoint, and a drag step
 * that finds it unset begins the drag itself. Layers are drawn by the edit view itself.
 */
#include "plugins/tools/PanTool/MorvaneToolHand.h"

#include <QCoreApplication>
#include <QCursor>
#include <QWidget>

#include "core/plugin/VQGlyphEditViewProtocol.h"
#include "core/plugin/VQHostProtocols.h"
#include "core/plugin/VQShadowAccents.h"
#include "platform/Bundle.h"
#include "platform/ClassRegistry.h"
#include "platform/Menu.h"
#include "platform/UserDefaults.h"

MorvaneToolHand::MorvaneToolHand() {
  if (const auto b = platform::Bundle::bundleForClass(QStringLiteral("MorvaneToolHand"))) {
    const QString path = b->pathForResource(QStringLiteral("HandTemplate"), QStringLiteral("svg"));
    if (!path.isEmpty()) toolBarIcon_ = QIcon(path);
  }
  platform::UserDefaults::standard().registerDefaults(QVariantMap{{QStringLiteral("PanTool.Hotkey"), QStringLiteral("h")}});
}

MorvaneToolHand::~MorvaneToolHand() = default;

QString MorvaneToolHand::title() const { return QCoreApplication::translate("MorvaneToolHand", "Hand"); }
QString MorvaneToolHand::trigger() const { return platform::UserDefaults::standard().stringForKey(QStringLiteral("PanTool.Hotkey")); }

bool MorvaneToolHand::respondsToSelector(std::string_view s) const {
  if (s == "defaultContextMenu" || s == "keyDown:" || s == "mouseDragged:" || s == "drawBackgroundForLayer:atPoint:asActive:" ||
      s == "setNextResponder:")
    return true;
  return MorvanePathPlugin::respondsToSelector(s);
}

void MorvaneToolHand::willActivate() {
  draggStart_ = VQUnsetPoint;
  if (VQGlyphEditViewProtocol* v = graphicView()) v->setCursor(QCursor(Qt::OpenHandCursor));
}

void MorvaneToolHand::willDeactivate() { draggStart_ = VQUnsetPoint; }

platform::Menu* MorvaneToolHand::defaultContextMenu() {
  // No target: the items go up the responder chain to the canvas.
  auto* menu = new platform::Menu(QString());
  menu->addItem(QCoreApplication::translate("MorvaneToolHand", "Zoom In"), "zoomIn:");
  menu->addItem(QCoreApplication::translate("MorvaneToolHand", "Zoom Out"), "zoomOut:");
  return menu;
}

// The handler is what the selected tool names as its eventHandler, or the selected tool itself
// when it names none. A key that comes back here while it is being passed on returns false, which
// ends the loop. There must be no return between setting and clearing passingKey_, or the hand
// would refuse all later keys.
bool MorvaneToolHand::keyDown(const platform::Event& e) {
  VQWindowControllerProtocol* w = windowController();
  if (!w || passingKey_) return false;
  passingKey_ = true;
  bool taken = true;
  MorvaneToolEvent* selected = w->toolEventDelegateSelected();
  MorvaneToolEvent* handler = selected && selected->respondsToSelector("eventHandler") ? selected->eventHandler() : nullptr;
  if (!handler) handler = selected;
  auto* target = dynamic_cast<VQToolPlugin*>(handler);
  // A key sent to the window counts as taken whether or not the window performs it, because taken
  // keeps its starting value in this branch.
  if (!selected || target == this || dynamic_cast<MorvaneToolHand*>(handler)) {
    // The hand itself is the chosen tool: the window's own keys (tool keys, tabs, masters).
    if (auto* r = dynamic_cast<platform::Responder*>(w)) r->tryToPerform("keyDown:", e);
  } else if (target) {
    // A key the chosen tool does not take goes on along the canvas's chain, to the window.
    if (target->editViewController() != editViewController_) target->setEditViewController(editViewController_);
    taken = target->keyDown(e);
  } else if (auto* r = dynamic_cast<platform::Responder*>(handler)) {
    taken = r->tryToPerform("keyDown:", e);
  } else {
    taken = false;
  }
  passingKey_ = false;
  return taken;
}

// A widget's point is mapped to its top-level window and y is negated. For example (10, 20) in a
// widget placed at (100, 50) gives (110, -70). Without a receiving widget only the sign of y
// changes.
QPointF MorvaneToolHand::windowPoint(const platform::Event& e) {
  QPointF p = e.locationInWindow();
  if (auto* w = qobject_cast<QWidget*>(e.receiver())) p = w->mapTo(w->window(), p);
  return {p.x(), -p.y()};
}

void MorvaneToolHand::mouseDown(const platform::Event& e) {
  if (VQWindowControllerProtocol* w = windowController()) editViewController_ = w->activeEditViewController();
  startDragging(e);
}

void MorvaneToolHand::startDragging(const platform::Event& e) {
  VQGlyphEditViewProtocol* v = graphicView();
  if (v) v->setCursor(QCursor(Qt::ClosedHandCursor));
  draggStart_ = windowPoint(e);
  originPosition_ = v ? v->visibleOrigin() : QPointF();
}

void MorvaneToolHand::mouseDragged(const platform::Event& e) {
  // Begun before the hand became current (space pressed with the button down): start here.
  if (draggStart_.x() == VQNoValue) startDragging(e);
  VQGlyphEditViewProtocol* v = graphicView();
  if (!v) return;
  // Start minus current, so the content goes with the pointer: pressed at (100, -50) and now at
  // (130, -40) the visible origin moves by (-30, -10).
  v->scrollToVisibleOrigin(originPosition_ + (draggStart_ - windowPoint(e)));
}

void MorvaneToolHand::mouseUp(const platform::Event&) {
  if (VQGlyphEditViewProtocol* v = graphicView()) v->setCursor(QCursor(Qt::OpenHandCursor));
  draggStart_ = VQUnsetPoint;
}

void MorvaneToolHand::drawLayer(VQLayer* layer, QPointF atPoint, bool asActive, const QVariantMap& attributes) {
  VQGlyphEditViewProtocol* v = graphicView();
  if (!v) return;
  v->drawLayer(layer, atPoint, asActive, attributes);
  VQLayer* active = v->activeLayer();
  // Only the first selected element decides. The test for an empty selection must come before
  // front(), which needs at least one element.
  if (active && !active->selection().empty() && active->selection().front().anchor()) drawShadowAccents(v, layer, atPoint);
}

MORVANE_REGISTER_CLASS(MorvaneToolHand);
