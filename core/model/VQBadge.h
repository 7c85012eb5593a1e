#pragma once
// Small labels that tools draw over the edit view in view units: a badge (a rounded box with a
// short text, such as a count or a measurement) and plain text labels. Both draw into the current
// graphics context and answer the rectangle they covered.
//
// Alignment codes name where the point lies on the box, y growing upwards: 0, 1, 2 on its bottom
// edge at the left end, the middle and the right end; 3, 4, 5 at its left side, its centre and its
// right side; 6, 7, 8 on its top edge at the left end, the middle and the right end. Other codes
// centre the box. A visible rectangle keeps the box inside it; the open rectangle (origin x 2^63)
// sets no bound.
#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QString>

inline const QRectF VQOpenVisibleRect(9223372036854775808.0, 0, 0, 0);

// Where a box of `size` goes for a point and an alignment code, kept inside `visible`.
QRectF VQLabelRect(QSizeF size, QPointF point, quint8 alignment, const QRectF& visible);

class VQBadge {
 public:
  VQBadge() = default;
  explicit VQBadge(QString text, QColor color = QColor(90, 90, 90)) : text_(std::move(text)), color_(color) {}
  const QString& text() const { return text_; }
  void setText(const QString& t) { text_ = t; }
  const QColor& color() const { return color_; }
  void setColor(const QColor& c) { color_ = c; }
  // Draws the badge; active badges are drawn in the selection colour. Without a current
  // graphics context nothing is drawn and the rectangle is still answered.
  QRectF drawBadgeAtPoint(QPointF point, quint8 alignment, const QRectF& visibleInRect, bool active) const;

 private:
  QString text_;
  QColor color_{90, 90, 90};
};

// Text labels: the text in the colour (black where none is given), its size from the handle size
// (view units) or from the canvas scale (font units).
QRectF VQDrawTextAtPoint(const QString& text, QPointF point, const QColor& color, quint8 alignment,
                         const QRectF& visibleInRect, double handleSize);
QRectF VQDrawTextAtPointScaled(const QString& text, QPointF point, quint8 alignment, const QRectF& visibleInRect,
                               double scale);
