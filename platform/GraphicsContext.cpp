#include "platform/GraphicsContext.h"

#include <QPaintDevice>
#include <QPainter>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>

namespace platform {

namespace {
thread_local GraphicsContext* tCurrent = nullptr;
}

GraphicsContext::GraphicsContext(QPaintDevice* device, QSizeF canvasSize, bool flipped)
    : size_(canvasSize), flipped_(flipped) {
  if (!device || !(canvasSize.width() > 0) || !(canvasSize.height() > 0)) return;
  auto p = std::make_unique<QPainter>();
  if (!p->begin(device)) return;
  p->setRenderHint(QPainter::Antialiasing, true);
  p->setPen(Qt::NoPen);
  double sx = device->width() / canvasSize.width();
  double sy = device->height() / canvasSize.height();
  QTransform t;
  if (!flipped) {
    // y upwards: canvas y = 0 is the device's bottom edge.
    t.translate(0, device->height());
    t.scale(sx, -sy);
  } else {
    t.scale(sx, sy);
  }
  p->setWorldTransform(t);
  painter_ = std::move(p);
}

GraphicsContext::~GraphicsContext() {
  if (tCurrent == this) tCurrent = nullptr;
  flush();
}

GraphicsContext* GraphicsContext::currentContext() { return tCurrent; }
void GraphicsContext::setCurrentContext(GraphicsContext* context) { tCurrent = context; }

void GraphicsContext::saveGraphicsStateOfCurrent() {
  if (tCurrent) tCurrent->saveGraphicsState();
}

void GraphicsContext::restoreGraphicsStateOfCurrent() {
  if (tCurrent) tCurrent->restoreGraphicsState();
}

void GraphicsContext::saveGraphicsState() {
  if (!painter_) return;
  painter_->save();
  savedFills_.push_back(fill_);
}

void GraphicsContext::restoreGraphicsState() {
  if (!painter_ || savedFills_.empty()) return;
  painter_->restore();
  fill_ = savedFills_.back();
  savedFills_.pop_back();
}

void GraphicsContext::concat(const QTransform& t) {
  if (painter_) painter_->setWorldTransform(t, true);
}

void GraphicsContext::fillRect(const QRectF& rect) {
  if (painter_) painter_->fillRect(rect, fill_.toQColor());
}

void GraphicsContext::fillPath(const QPainterPath& path) {
  if (!painter_) return;
  QPainterPath p = path;
  p.setFillRule(Qt::WindingFill);
  painter_->fillPath(p, fill_.toQColor());
}

void GraphicsContext::drawRadialGradient(const Color& start, const Color& end, const QRectF& rect,
                                         QPointF relativeCenter) {
  if (!painter_) return;
  QPointF c(rect.center().x() + relativeCenter.x() * rect.width() / 2,
            rect.center().y() + relativeCenter.y() * rect.height() / 2);
  double radius = 0;
  for (QPointF corner : {rect.topLeft(), rect.topRight(), rect.bottomLeft(), rect.bottomRight()})
    radius = std::max(radius, std::hypot(corner.x() - c.x(), corner.y() - c.y()));
  QRadialGradient g(c, radius);
  g.setColorAt(0, start.toQColor());
  g.setColorAt(1, end.toQColor());
  painter_->fillRect(rect, QBrush(g));
}

void GraphicsContext::flush() {
  if (painter_ && painter_->isActive()) painter_->end();
}

}  // namespace platform
