/*
 * Places and draws small text labels on a canvas whose y grows upward. The drawing functions
 * measure their text, let VQLabelRect turn point, alignment code and visible rectangle into a box,
 * and paint only if the current graphics context has a painter. The text itself goes through
 * drawUprightText, which undoes the canvas's flip.
 */
#include "core/model/VQBadge.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "platform/GraphicsContext.h"

namespace {

// The bound lies a little below 2^63, so the test does not hinge on exact equality.
bool isOpen(const QRectF& r) { return r.x() >= 9.2e18; }

QFont labelFont(double pixelSize) {
  QFont f;
  f.setPixelSize(std::clamp(int(std::lround(pixelSize)), 6, 200));
  return f;
}

// Draws `text` into `box` in a coordinate system whose y grows upward (the canvas's): the text
// is drawn upright.
void drawUprightText(QPainter* p, const QRectF& box, const QString& text, const QFont& font, const QColor& color) {
  p->save();
  // On this canvas bottom(), the larger y, is the box's upper edge. With the origin there and y
  // flipped, text runs down into the box.
  p->translate(box.left(), box.bottom());
  p->scale(1, -1);
  p->setFont(font);
  p->setPen(color);
  p->drawText(QRectF(0, 0, box.width(), box.height()), Qt::AlignCenter, text);
  p->restore();
}

}  // namespace

QRectF VQLabelRect(QSizeF size, QPointF point, quint8 alignment, const QRectF& visible) {
  QRectF r(QPointF(0, 0), size);
  if (alignment > 8) alignment = 4;
  // Column: the point at the box's left end, middle or right end; row: at its bottom, middle or top.
  const int column = alignment % 3, row = alignment / 3;
  // Code 7 is column 1, row 2: a 20 by 10 box for the point (100, 50) starts at (90, 40), with the
  // point in the middle of its top edge.
  r.moveTo(point.x() - size.width() * column / 2, point.y() - size.height() * row / 2);
  if (!isOpen(visible) && visible.width() > 0 && visible.height() > 0) {
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires. A box too wide to fit starts at the visible left edge.
    r.moveLeft(std::clamp(r.left(), visible.left(), std::max(visible.left(), visible.right() - r.width())));
    r.moveTop(std::clamp(r.top(), visible.top(), std::max(visible.top(), visible.bottom() - r.height())));
  }
  return r;
}

QRectF VQBadge::drawBadgeAtPoint(QPointF point, quint8 alignment, const QRectF& visibleInRect, bool active) const {
  const QFont font = labelFont(10);
  const QFontMetricsF fm(font);
  // The width never drops below the height, so a single digit gets a circle.
  const QSizeF size(std::max(fm.horizontalAdvance(text_) + 10, fm.height() + 2), fm.height() + 2);
  const QRectF box = VQLabelRect(size, point, alignment, visibleInRect);
  platform::GraphicsContext* gc = platform::GraphicsContext::currentContext();
  QPainter* p = gc ? gc->painter() : nullptr;
  if (!p) return box;
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(box, box.height() / 2, box.height() / 2);
  p->fillPath(path, active ? QColor(40, 110, 230) : color_);
  p->restore();
  drawUprightText(p, box, text_, font, Qt::white);
  return box;
}

QRectF VQDrawTextAtPoint(const QString& text, QPointF point, const QColor& color, quint8 alignment,
                         const QRectF& visibleInRect, double handleSize) {
  const QFont font = labelFont(std::max(9.0, handleSize * 1.6));
  const QFontMetricsF fm(font);
  const QRectF box = VQLabelRect(QSizeF(fm.horizontalAdvance(text) + 2, fm.height()), point, alignment, visibleInRect);
  platform::GraphicsContext* gc = platform::GraphicsContext::currentContext();
  if (QPainter* p = gc ? gc->painter() : nullptr)
    drawUprightText(p, box, text, font, color.isValid() ? color : QColor(Qt::black));
  return box;
}

// At scale 2 the text is 24 pixels high; from about 17 on, labelFont's limit of 200 stops the
// growth.
QRectF VQDrawTextAtPointScaled(const QString& text, QPointF point, quint8 alignment, const QRectF& visibleInRect,
                               double scale) {
  // Labels that belong to the glyph grow with it: 12 font units high, at least 6 pixels.
  const QFont font = labelFont(std::max(6.0, 12.0 * scale));
  const QFontMetricsF fm(font);
  const QRectF box = VQLabelRect(QSizeF(fm.horizontalAdvance(text) + 2, fm.height()), point, alignment, visibleInRect);
  platform::GraphicsContext* gc = platform::GraphicsContext::currentContext();
  if (QPainter* p = gc ? gc->painter() : nullptr) drawUprightText(p, box, text, font, QColor(Qt::black));
  return box;
}
