/*
 * Paints colours in item views and label buttons, and picks text colours that stand out against
 * them. The text delegate fills a fresh cell from the index's roles on each paint and records
 * which index is being edited, so that the cell draws nothing beneath the editor. Two measures of
 * darkness are in use: isDark weighs the channels and alpha, while the text cell compares the HSV
 * value with a threshold. They can disagree: opaque pure blue is dark for the first and light for
 * the second.
 */
#include "app/window/views/VQColorCells.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <cmath>

namespace views {

namespace {

// Compared with the HSV value, which is the largest channel, so a saturated red has 1.0 and counts
// as light.
constexpr double kDarkBrightness = 0.86;

// Adds the same amount to each channel and clamps, so 0.95 lightened by 0.1 stops at 1.0. The
// colour's own alpha is replaced, not scaled.
QColor shifted(const QColor& c, double by, double alpha) {
  const QColor rgb = c.toRgb();
  return QColor::fromRgbF(float(std::clamp(rgb.redF() + by, 0.0, 1.0)), float(std::clamp(rgb.greenF() + by, 0.0, 1.0)),
                          float(std::clamp(rgb.blueF() + by, 0.0, 1.0)), float(alpha));
}

// A gradient from the colour lightened (top) to the colour darkened (bottom): an angle of −90°.
QLinearGradient fieldGradient(const QColor& c, const QRectF& r) {
  QLinearGradient g(r.topLeft(), r.bottomLeft());
  g.setColorAt(0, shifted(c, 0.1, 0.66));
  g.setColorAt(1, shifted(c, -0.1, 0.66));
  return g;
}

// A rectangle with only some corners rounded.
QPainterPath roundedPath(const QRectF& r, double radius, bool left, bool right) {
  // Starts with all four corners rounded, then unites a plain rectangle over each half that should
  // keep square corners.
  QPainterPath p;
  p.addRoundedRect(r, radius, radius);
  if (!left) p = p.united([&] { QPainterPath q; q.addRect(QRectF(r.x(), r.y(), r.width() / 2, r.height())); return q; }());
  if (!right) p = p.united([&] { QPainterPath q; q.addRect(QRectF(r.center().x(), r.y(), r.width() / 2, r.height())); return q; }());
  return p;
}

}  // namespace

// Green weighs most and blue least, and transparency pulls the result towards light. Opaque black
// gives 3.0 and is dark; black at half alpha gives about 1.5 and is not. Pure red gives exactly
// 2.0, which is not above the limit. An invalid colour counts as light.
bool isDark(const QColor& color) {
  if (!color.isValid()) return false;
  const QColor c = color.toRgb();
  return (3.0 - (c.redF() + 1.15 * c.greenF() + 0.9 * c.blueF())) * c.alphaF() > 2.0;
}

QColor contrastingLabelColor(const QColor& color) { return isDark(color) ? QColor(Qt::white) : QColor(Qt::black); }

// ---------------------------------------------------------------------------------------------

std::pair<double, double> VQBackgroundTextFieldCell::brightnesses() const {
  // A missing colour takes the other one's brightness, so a single colour is judged alone: only a
  // background of 0.4 gives 0.4 for both. With neither set both stay at 1.0, which means light. A
  // secondary value of 0 is not passed on to the background.
  double secB = 1.0, bgB = 1.0;
  if (backgroundColor.isValid()) bgB = backgroundColor.toRgb().valueF();
  secB = secondaryColor.isValid() ? secondaryColor.toRgb().valueF() : bgB;
  if (!backgroundColor.isValid() && secB != 0.0) bgB = secB;
  return {bgB, secB};
}

QRectF VQBackgroundTextFieldCell::titleRectForBounds(const QRectF& bounds) const {
  QRectF r = bounds;
  if (isEditingOrSelecting) return r;
  r.adjust(5, 0, -5, 0);
  if (needsRoomForUnicode) {
    r.adjust(106, 0, -106, 0);
    const double titleWidth = QFontMetricsF(font).horizontalAdvance(title);
    if (titleWidth > r.width()) {
      // Bounds of 300 leave x from 111 to 189, a width of 78. A title 100 wide then moves the left
      // edge by 22 to 89. setX keeps the right edge in place, so the width becomes 100.
      const double d = std::round(titleWidth - r.width());
      r.setX(r.x() - d);  // grows to the left, the right edge stays
    }
  }
  return r;
}

void VQBackgroundTextFieldCell::drawInterior(QPainter* painter, const QRectF& frame, bool inTextField) const {
  // The editor shows the text meanwhile; drawing here too would put the title behind it.
  if (isEditingOrSelecting) return;
  const auto [bgB, secB] = brightnesses();
  const bool bgDark = bgB < kDarkBrightness, secDark = secB < kDarkBrightness;
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setFont(font);
  const QRectF textFrame = frame.adjusted(8, 0, -8, 0);
  // Only the horizontal part of the alignment is kept; the text is centred vertically in any case.
  const Qt::Alignment align = (alignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter;
  if (inTextField) {
    QColor textColor = QApplication::palette().color(QPalette::Text);
    if (bgDark && secDark) {
      textColor = QApplication::palette().color(QPalette::Base);
    } else if (bgDark != secDark) {
      // One half is dark and the other light, so no single text colour suits both. A
      // half-transparent white pill behind the title evens out the ground.
      const QSizeF size = QFontMetricsF(font).size(Qt::TextSingleLine, title);
      const QRectF tr = titleRectForBounds(frame);
      const double w = size.width() + 6;
      const double x = (alignment & Qt::AlignLeft) ? tr.x() : tr.x() + (tr.width() - w) * 0.5;
      QPainterPath pill;
      pill.addRoundedRect(QRectF(x, tr.y() + (tr.height() - size.height()) * 0.5, w, size.height()), 2.0, 2.0);
      painter->fillPath(pill, QColor::fromRgbF(1, 1, 1, 0.5));
    }
    painter->setPen(textColor);
    painter->drawText(textFrame, int(align), title);
    painter->restore();
    return;
  }
  const QRectF r(frame.x(), frame.y(), frame.width(), frame.height() - 1);
  const double radius = 3.0;
  if (secondaryColor.isValid()) {
    const double half = frame.width() / 2;
    // Each half rounds only its outer corners, so the two meet in a straight seam. Without a
    // background colour the left half stays unpainted.
    const QRectF right(r.x() + half, r.y(), r.width() - half, r.height());
    painter->fillPath(roundedPath(right, radius, false, true), fieldGradient(secondaryColor, right));
    if (backgroundColor.isValid()) {
      const QRectF left(r.x(), r.y(), half, r.height());
      painter->fillPath(roundedPath(left, radius, true, false), fieldGradient(backgroundColor, left));
    }
  } else if (backgroundColor.isValid()) {
    QPainterPath all;
    all.addRoundedRect(r, radius, radius);
    painter->fillPath(all, fieldGradient(backgroundColor, r));
  }
  // A selected row gets white text whatever its colours. Otherwise one dark half is enough,
  // provided a background colour is set.
  const bool white = backgroundStyleDark || (backgroundColor.isValid() && (bgDark || secDark));
  painter->setPen(white ? QColor(Qt::white) : QApplication::palette().color(QPalette::ButtonText));
  const QString shown = QFontMetricsF(font).elidedText(title, Qt::ElideRight, textFrame.width());
  painter->drawText(textFrame, int(align), shown);
  painter->restore();
}

void VQBackgroundTextFieldDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  VQBackgroundTextFieldCell cell;
  cell.backgroundColor = index.data(Qt::BackgroundRole).value<QColor>();
  cell.secondaryColor = index.data(SecondaryColorRole).value<QColor>();
  cell.needsRoomForUnicode = needsRoomForUnicode;
  cell.backgroundStyleDark = option.state & QStyle::State_Selected;
  cell.isEditingOrSelecting = isEditing(index);
  cell.title = index.data(Qt::DisplayRole).toString();
  cell.font = option.font;
  const QVariant align = index.data(Qt::TextAlignmentRole);
  if (align.isValid()) cell.alignment = Qt::Alignment(align.toInt());
  // The base class's paint is not called, so the cell's fill and title are all that is drawn here.
  cell.drawInterior(painter, option.rect, false);
}

QWidget* VQBackgroundTextFieldDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                                    const QModelIndex& index) const {
  // Recorded before the editor exists, so a repaint during its creation already finds the index
  // marked.
  editing_ = index;
  return QStyledItemDelegate::createEditor(parent, option, index);
}

void VQBackgroundTextFieldDelegate::destroyEditor(QWidget* editor, const QModelIndex& index) const {
  // Compared first because another editor may have been opened before this one is destroyed; its
  // mark must survive.
  if (editing_ == index) editing_ = QPersistentModelIndex();
  QStyledItemDelegate::destroyEditor(editor, index);
}

// ---------------------------------------------------------------------------------------------

void VQColorLabelButtonCell::drawWithFrame(QPainter* painter, const QRectF& frame, bool on, const QColor& background,
                                           bool inBackgroundDocumentWindow) {
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  if (on) {
    // Half a unit of inset keeps the thin outline within the frame.
    const QRectF ring = frame.adjusted(0.5, 0.5, -0.5, -0.5);
    painter->setBrush(QColor::fromRgbF(1, 1, 1, 0.9));
    QPen pen(Qt::gray);
    pen.setWidthF(0.5);
    painter->setPen(pen);
    painter->drawEllipse(ring);
  }
  if (background.isValid()) {
    const QColor c = background.toRgb();
    double a = c.alphaF();
    // Replaces the colour's own alpha, so all swatches in a background window are equally faded.
    if (inBackgroundDocumentWindow) a = 0.6;
    // The larger inset keeps the swatch size steady: frames of 18 and 20 both leave 12.
    const double inset = frame.width() > 18.0 ? 4.0 : 3.0;
    const QRectF swatch = frame.adjusted(inset, inset, -inset, -inset);
    QColor fill = c;
    // The fill is fainter than its outline: an alpha of 1.0 gives 0.8, and the faded 0.6 gives
    // 0.48.
    fill.setAlphaF(float(a * 0.8));
    QPen pen(QColor::fromRgbF(float(std::max(0.0, c.redF() - 0.05)), float(std::max(0.0, c.greenF() - 0.05)),
                              float(std::max(0.0, c.blueF() - 0.05)), float(a)));
    pen.setWidthF(1.0);
    painter->setBrush(fill);
    painter->setPen(Qt::NoPen);
    painter->drawEllipse(swatch);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(pen);
    painter->drawEllipse(swatch);
  }
  painter->restore();
}

// A frame of 60 by 20 at the origin shrinks to 57 by 17. Moving the top from 1.5 to 0.5 makes the
// height 18, and the width is then cut to round(18 * 1.4) = 25. A frame that is not wider than
// high keeps its width.
QRectF VQColorCell::swatchFrame(const QRectF& frame) {
  QRectF r = frame.adjusted(1.5, 1.5, -1.5, -1.5);
  r.setY(r.y() - 1.0);  // origin up by one, height one more
  if (r.width() > r.height()) r.setWidth(std::round(r.height() * 1.4));
  return r;
}

void VQColorCell::drawWithFrame(QPainter* painter, const QRectF& frame, const QVariant& value) {
  const QRectF r = swatchFrame(frame);
  painter->save();
  const QRectF inner = r.adjusted(2, 2, -2, -2);
  if (value.metaType() == QMetaType::fromType<QColor>()) {
    painter->fillRect(inner, value.value<QColor>());
  } else {
    const QStringList parts = value.toString().split(u',');
    // A string needs at least three comma-separated parts; with fewer, a red diagonal marks the
    // value as unusable.
    if (parts.size() < 3) {
      painter->setRenderHint(QPainter::Antialiasing);
      QPen red(Qt::red);
      red.setWidthF(2.0);
      painter->setPen(red);
      painter->drawLine(r.topLeft(), r.bottomRight());
    } else {
      // Text that is not an integer reads as 0 and the rest is clamped: "12, 300, x" gives 12,
      // 255, 0. A missing fourth part means opaque.
      const auto channel = [&](int i) { return std::clamp(parts[i].trimmed().toInt(), 0, 255); };
      const int alpha = parts.size() > 3 ? channel(3) : 255;
      painter->fillRect(inner, QColor(channel(0), channel(1), channel(2), alpha));
    }
  }
  QPen black(Qt::black);
  black.setWidthF(1.0);
  painter->setPen(black);
  painter->setBrush(Qt::NoBrush);
  painter->drawRect(r);
  painter->restore();
}

void VQColorCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  VQColorCell::drawWithFrame(painter, option.rect, index.data(Qt::DisplayRole));
}

}  // namespace views
