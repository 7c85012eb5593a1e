/*
 * Turns clicks and drags on the canvas into zoom requests to the edit view. mouseDown notes the
 * start, mouseDragged spans auswahlRect_ from it, and mouseUp either hands that rectangle to the
 * view or, for a click or a small drag, sends a single zoom step. drawBackground paints the
 * rectangle and then lets the window's draw tool paint its own background, so the canvas keeps its
 * look while this tool is active. The Option key picks the direction and the cursor.
 */
#include "plugins/tools/MagnifyTool/MorvaneToolZoom.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPalette>
#include <QApplication>
#include <cmath>

#include "core/plugin/VQGlyphEditViewProtocol.h"
#include "core/plugin/VQHostProtocols.h"
#include "core/ui/InspectorViewGlyphController.h"
#include "platform/Bundle.h"
#include "platform/ClassRegistry.h"
#include "platform/UserDefaults.h"

namespace {
// The left Option key; the right one has its own code.
constexpr unsigned short kLeftOptionKeyCode = 58;

// A null bundle, a missing file and an empty picture all end in the fallback shape. The hot spot
// 7, 7 is near the middle of the 16 by 16 picture and has to change with its size.
QCursor bundleCursor(const platform::Bundle* b, const QString& name, Qt::CursorShape fallback) {
  const QString path = b ? b->pathForResource(name, QStringLiteral("svg")) : QString();
  if (path.isEmpty()) return QCursor(fallback);
  const QPixmap pm = QIcon(path).pixmap(16, 16);
  return pm.isNull() ? QCursor(fallback) : QCursor(pm, 7, 7);
}
}  // namespace

MorvaneToolZoom::MorvaneToolZoom() {
  const auto b = platform::Bundle::bundleForClass(QStringLiteral("MorvaneToolZoom"));
  if (b) {
    const QString path = b->pathForResource(QStringLiteral("ZoomTemplate"), QStringLiteral("svg"));
    if (!path.isEmpty()) toolBarIcon_ = QIcon(path);
  }
  zoomInCursor_ = bundleCursor(b.get(), QStringLiteral("ZoomInCursor"), Qt::CrossCursor);
  zoomOutCursor_ = bundleCursor(b.get(), QStringLiteral("ZoomOutCursor"), Qt::CrossCursor);
  platform::UserDefaults::standard().registerDefaults(QVariantMap{{QStringLiteral("MagnifyTool.Hotkey"), QStringLiteral("z")}});
}

MorvaneToolZoom::~MorvaneToolZoom() = default;

QString MorvaneToolZoom::title() const { return QCoreApplication::translate("MorvaneToolZoom", "Zoom"); }
QString MorvaneToolZoom::trigger() const { return platform::UserDefaults::standard().stringForKey(QStringLiteral("MagnifyTool.Hotkey")); }

bool MorvaneToolZoom::respondsToSelector(std::string_view s) const {
  if (s == "mouseDragged:" || s == "drawBackground" || s == "inspectorViewControllers" || s == "setNextResponder:") return true;
  // Not a draw tool: the layers stay drawn by the window's draw tool.
  if (s == "drawLayer:atPoint:asActive:attributes:") return false;
  return VQToolPlugin::respondsToSelector(s);
}

// Keeps zoomOut_ in step with the cursor even when there is no view to show it.
void MorvaneToolZoom::showCursor(bool zoomOut) {
  zoomOut_ = zoomOut;
  if (VQGlyphEditViewProtocol* v = graphicView()) v->setCursor(zoomOut ? zoomOutCursor_ : zoomInCursor_);
}

// There is no event here to read the modifiers from, so the window is asked: Option may already be
// down when the tool is chosen.
void MorvaneToolZoom::willActivate() {
  VQWindowControllerProtocol* w = windowController();
  showCursor(w && w->AltKey());
}

// Sent for the press and the release of a modifier. After the key code test, the Option flag tells
// which of the two it was.
void MorvaneToolZoom::modifierChanged(const platform::Event& e) {
  if (e.keyCode() != kLeftOptionKeyCode) return;
  showCursor(e.modifierFlags() & platform::OptionKeyMask);
}

// Without a view the start is unset, and mouseDragged then spans no rectangle.
void MorvaneToolZoom::mouseDown(const platform::Event& e) {
  VQGlyphEditViewProtocol* v = graphicView();
  draggStart_ = v ? v->getLocation(e) : VQUnsetPoint;
  dragging_ = false;
}

void MorvaneToolZoom::mouseDragged(const platform::Event& e) {
  VQGlyphEditViewProtocol* v = graphicView();
  if (!v) return;
  dragging_ = true;
  const QPointF p = v->getLocation(e), s = draggStart_;
  if (VQIsUnsetPoint(s)) return;
  // Taking the smaller corner and absolute sizes lets the drag go in any direction: from (50, 80)
  // to (20, 100) gives x 20, y 80, width 30, height 20.
  auswahlRect_ = QRectF(std::min(s.x(), p.x()), std::min(s.y(), p.y()), std::fabs(p.x() - s.x()), std::fabs(p.y() - s.y()));
  v->redraw();
}

void MorvaneToolZoom::mouseUp(const platform::Event& e) {
  VQGlyphEditViewProtocol* v = graphicView();
  const bool option = e.modifierFlags() & platform::OptionKeyMask;
  if (v) {
    // Both sides must exceed 10 canvas points. A drag of 200 by 5 therefore counts as a click and
    // zooms one step, so a shaky hand does not zoom into a sliver.
    if (dragging_ && draggStart_.x() < VQNoValue && auswahlRect_.width() > 10 && auswahlRect_.height() > 10) {
      if (option)
        v->zoomViewToFitRect(auswahlRect_);
      else
        v->zoomViewToRect(auswahlRect_);
    } else if (auto* r = dynamic_cast<platform::Responder*>(v)) {
      r->tryToPerform(option ? "zoomOut:" : "zoomIn:", platform::ActionSender(static_cast<platform::Object*>(this)));
    }
  }
  // Cleared before the redraw, so that the rectangle disappears with it and cannot be taken for
  // the span of the next click.
  auswahlRect_ = QRectF();
  if (v) v->redraw();
}

void MorvaneToolZoom::drawBackground() {
  VQGlyphEditViewProtocol* v = graphicView();
  QPainter* p = v ? v->currentPainter() : nullptr;
  // Filled without scaling, since the rectangle is already in canvas points. An empty one has area
  // 0 and is skipped.
  if (p && std::fabs(auswahlRect_.width() * auswahlRect_.height()) > 1) {
    QColor c = QApplication::palette().color(QPalette::Highlight);
    c.setAlpha(255);
    p->fillRect(auswahlRect_, c);
  }
  // The tool that draws the layers still draws its background under the rectangle.
  VQWindowControllerProtocol* w = windowController();
  MorvaneToolDraw* d = w ? w->toolDrawDelegate() : nullptr;
  // Both pointers are brought to the same base before comparing, as base class addresses of one
  // object can differ. If the draw tool were this tool, the call below would recurse without end.
  if (d && static_cast<platform::Object*>(d) != static_cast<platform::Object*>(static_cast<MorvaneToolEvent*>(this)) &&
      d->respondsToSelector("drawBackground"))
    d->drawBackground();
}

QList<platform::ViewController*> MorvaneToolZoom::inspectorViewControllers() {
  VQGlyphEditViewProtocol* v = graphicView();
  VQLayer* active = v ? v->activeLayer() : nullptr;
  if (!active) return {};
  // Made at the first request and kept by the tool, so the returned pointer is valid only as long
  // as the tool lives.
  if (!inspector_) inspector_ = std::make_unique<InspectorViewGlyphController>();
  inspector_->setController(editViewController_);
  const std::uint64_t i = v->activeIndex();
  inspector_->setPreviousLayer(i == 0 ? nullptr : v->cachedGlyphAtIndex(i - 1));
  const std::uint64_t n = v->cachedLayerCount();
  // The index is unsigned, so n > 0 is tested first: with no layers, n - 1 would wrap to a huge
  // number. With three layers, index 2 has no next one.
  inspector_->setNextLayer(n > 0 && i < n - 1 ? v->cachedGlyphAtIndex(i + 1) : nullptr);
  inspector_->setRepresentedObject(active);
  return {inspector_.get()};
}

MORVANE_REGISTER_CLASS(MorvaneToolZoom);
