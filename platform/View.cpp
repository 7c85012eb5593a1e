#include "platform/View.h"

#include <QEnterEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>

namespace platform {

View::View(QWidget* parent) : QWidget(parent) { setMouseTracking(true); }

View::~View() = default;

void View::setNeedsDisplay(bool needs) {
  if (needs) update();
}

void View::setNeedsDisplayInRect(const QRectF& rect) { update(convertRectToWidget(rect).toAlignedRect()); }

void View::drawRect(GraphicsContext&, const QRectF&) {}

QPointF View::convertFromWidget(QPointF p) const { return isFlipped() ? p : QPointF(p.x(), height() - p.y()); }
QPointF View::convertToWidget(QPointF p) const { return convertFromWidget(p); }

QRectF View::convertRectToWidget(const QRectF& r) const {
  if (isFlipped()) return r;
  return QRectF(r.x(), height() - r.y() - r.height(), r.width(), r.height());
}
QRectF View::convertRectFromWidget(const QRectF& r) const { return convertRectToWidget(r); }

void View::paintEvent(QPaintEvent* event) {
  if (width() <= 0 || height() <= 0) return;
  GraphicsContext context(this, QSizeF(width(), height()), isFlipped());
  if (!context.isValid()) return;
  GraphicsContext* previous = GraphicsContext::currentContext();
  GraphicsContext::setCurrentContext(&context);
  const QRectF dirty = convertRectFromWidget(QRectF(event->rect()));
  drawRect(context, dirty);
  GraphicsContext::setCurrentContext(previous);
}

void View::setLastPointerLocation(QPointF p, bool inside) {
  pointer_ = inside ? p : pointerAway();
  pointerInside_ = inside;
  updateTracking();
}

void View::updateTracking() {
  // Callbacks may add or remove rectangles: walk a snapshot of the tags.
  std::vector<int> tags;
  for (const Tracking& t : tracking_) tags.push_back(t.tag);
  for (int tag : tags) {
    auto it = std::find_if(tracking_.begin(), tracking_.end(), [tag](const Tracking& t) { return t.tag == tag; });
    if (it == tracking_.end()) continue;
    const bool inside = pointerInside_ && it->rect.contains(pointer_);
    if (inside == it->inside) continue;
    it->inside = inside;
    TrackingCallback cb = it->changed;
    if (cb) cb(tag, inside);
  }
}

int View::addTrackingRect(const QRectF& rect, TrackingCallback changed, bool assumeInside) {
  const int tag = nextTag_++;
  tracking_.push_back({tag, rect, std::move(changed), assumeInside});
  return tag;
}

void View::removeTrackingRect(int tag) {
  tracking_.erase(std::remove_if(tracking_.begin(), tracking_.end(), [tag](const Tracking& t) { return t.tag == tag; }),
                  tracking_.end());
}

void View::removeAllTrackingRects() { tracking_.clear(); }

void View::addToolTipRect(const QRectF& rect, ToolTipProvider provider) { tips_.push_back({rect, std::move(provider)}); }

void View::removeAllToolTips() { tips_.clear(); }

QString View::toolTipAt(QPointF p) const {
  for (const Tip& t : tips_)
    if (t.rect.contains(p)) return t.provider ? t.provider(p) : QString();
  return QString();
}

void View::mousePressEvent(QMouseEvent* event) {
  Event e = Event::fromQt(event);
  if (event->button() == Qt::RightButton) rightMouseDown(e);
  else mouseDown(e);
  event->accept();
}

void View::mouseMoveEvent(QMouseEvent* event) {
  Event e = Event::fromQt(event);
  setLastPointerLocation(convertFromWidget(event->position()), rect().contains(event->position().toPoint()));
  if (event->buttons() != Qt::NoButton) mouseDragged(e);
  else mouseMoved(e);
}

void View::mouseReleaseEvent(QMouseEvent* event) {
  Event e = Event::fromQt(event);
  mouseUp(e);
  event->accept();
}

void View::enterEvent(QEnterEvent* event) {
  setLastPointerLocation(convertFromWidget(event->position()), true);
  Event e = Event::fromQt(event);
  mouseEntered(e);
}

void View::leaveEvent(QEvent* event) {
  setLastPointerLocation(pointerAway(), false);
  Event e = Event::fromQt(event);
  mouseExited(e);
}

void View::keyPressEvent(QKeyEvent* event) {
  if (!keyDown(Event::fromQt(event))) QWidget::keyPressEvent(event);
}

void View::keyReleaseEvent(QKeyEvent* event) {
  if (!keyUp(Event::fromQt(event))) QWidget::keyReleaseEvent(event);
}

void View::wheelEvent(QWheelEvent* event) { scrollWheel(Event::fromQt(event)); }

bool View::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip && !tips_.empty()) {
    auto* help = static_cast<QHelpEvent*>(event);
    const QString text = toolTipAt(convertFromWidget(QPointF(help->pos())));
    if (text.isEmpty()) QToolTip::hideText();
    else QToolTip::showText(help->globalPos(), text, this);
    return true;
  }
  return QWidget::event(event);
}

}  // namespace platform
