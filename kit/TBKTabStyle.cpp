/*
 * Measures and paints the tabs of a bar in two looks that share label measuring, label drawing and
 * the order of painting. A concrete drawTabBar sets the dark-mode flag and calls the shared one,
 * which stores the bar, draws the background and then the cells that meet the given rectangle.
 * That order matters: the cells use the line colour, which Yosemite sets before the shared call
 * and White sets while drawing its background. Each drawTabCell finishes with the interior, so the
 * close button and label lie on top of the tab's shape.
 */
#include "kit/TBKTabStyle.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainterPath>
#include <QTextOption>
#include <cmath>

#include "kit/TBKTabBarCell.h"
#include "kit/VQAppearance.h"
#include "kit/VQTabBarControl.h"
#include "platform/Appearance.h"
#include "platform/UserDefaults.h"

namespace {
// Halves away from zero, as the width rules round.
double roundAway(double v) { return std::round(v); }
// A suppressed button takes no room in the width rules and is not drawn, although
// closeButtonRectForTabCell still returns a rectangle for it.
bool visibleCloseButton(const TBKTabBarCell* c) { return c && c->hasCloseButton() && !c->isCloseButtonSuppressed(); }
double labelWidth(const TBKTabBarCell* c) { return c ? c->stringSize().width() : 0; }
}  // namespace

TBKTabStyle::~TBKTabStyle() = default;

QSizeF TBKTabStyle::sizeOfLabel(const QString& text) const {
  // Measuring a label shapes it, which for text in scripts the label font lacks means a font
  // fallback search; widths are asked for on every layout, so each measure is kept.
  const QFont font = labelFont();
  // The null character keeps font and text apart, so two different pairs cannot run together into
  // the same key.
  const QString key = font.key() + QChar(0) + text;
  if (auto it = labelSizes_.constFind(key); it != labelSizes_.constEnd()) return *it;
  // The cache is emptied as a whole rather than entry by entry, which bounds it at 513 entries.
  if (labelSizes_.size() > 512) labelSizes_.clear();
  QFontMetricsF m(font);
  const QSizeF size(m.horizontalAdvance(text), m.height());
  labelSizes_.insert(key, size);
  return size;
}

// Widens the cell's frame by one, then adjusts it for orientation 1. A frame at (10, 0) of 100 by
// 22 becomes (12, -1) of 98 by 23 when selected, and (9, 0) of 101 by 22 otherwise. A null cell
// gives a rectangle of width 1 and height 0.
QRectF TBKTabStyle::dragRectForTabCell(const TBKTabBarCell* cell, int orientation) const {
  QRectF r = cell ? cell->frame() : QRectF();
  r.setWidth(r.width() + 1);
  if (cell && orientation == 1) {
    if (cell->tabState() & TBKTabStateSelected) {
      r.setHeight(r.height() + 1);
      r.translate(2, -1);
      r.setWidth(r.width() - 3);
    } else {
      r.translate(-1, 0);
    }
  }
  return r;
}

void TBKTabStyle::drawLabel(QPainter& p, const TBKTabBarCell* cell, const QColor& color) {
  const QRectF r = labelRect(cell->frame());
  const QFont font = labelFont();
  p.setFont(font);
  p.setPen(color);
  // The shaped, elided label is kept per text, width and font: a tab switch redraws every label.
  const QString key = font.key() + QChar(0) + QString::number(qRound(r.width() * 4)) + QChar(0) + cell->stringValue();
  auto it = labelTexts_.find(key);
  if (it == labelTexts_.end()) {
    // Clearing invalidates the iterator, which is why it is taken anew from insert below.
    if (labelTexts_.size() > 256) labelTexts_.clear();
    QFontMetricsF m(font);
    QStaticText text(m.elidedText(cell->stringValue(), Qt::ElideRight, r.width()));
    // Without this QStaticText guesses the format, and a title that contains markup would be drawn
    // as rich text.
    text.setTextFormat(Qt::PlainText);
    text.setPerformanceHint(QStaticText::AggressiveCaching);
    // Prepared with the font the painter uses, so the size read below for centring matches what is
    // drawn.
    text.prepare(QTransform(), font);
    it = labelTexts_.insert(key, text);
  }
  // Centred across; the label rectangle's top is where the text's line starts.
  p.drawStaticText(QPointF(r.x() + (r.width() - it->size().width()) / 2, r.y()), *it);
}

void TBKTabStyle::drawTabBar(QPainter& p, VQTabBarControl* bar, const QRectF& rect) {
  bar_ = bar;
  drawBackgroundInRect(p, rect);
  // A bar without a content view shows its class name in place of tabs.
  if (!bar->contentView()) {
    QFont f = QGuiApplication::font();
    f.setPixelSize(11);
    p.setFont(f);
    p.setPen(platform::labelColor(isDarkMode_));
    p.drawText(QRectF(rect.x(), rect.y() + 4, rect.width(), rect.height() - 4), Qt::AlignHCenter | Qt::AlignTop,
               QStringLiteral("VQTabBarControl"));
    return;
  }
  // A collapsed bar, whose height is 0 or 1 in these styles, gets its background and no cells.
  if (bar->height() <= 1.1f) return;
  for (const auto& cell : bar->cells())
    if (!cell->isInOverflowMenu() && cell->frame().intersects(rect)) {
      if (cell->isPlaceholder()) continue;
      drawTabCell(p, cell.get());
    }
}

// Yosemite.

QRectF TBKYosemiteStyle::closeButtonRectForTabCell(const TBKTabBarCell* cell, const QRectF& f) const {
  if (!cell || !cell->hasCloseButton()) return QRectF();
  // Works on a square as high as the cell, less the bottom line's row when there is no top
  // divider. At height 22 without the divider, s is 21 and the inset 3, giving a 15 pixel button
  // at (4, 3) within the frame. With the divider, s is 22 and the inset 3.5 rounds to 4, giving 14
  // pixels at (5, 4).
  const double s = drawTopDivider_ ? f.height() : f.height() - 1;
  const double inset = roundAway((s - 15) * 0.5);
  QRectF r(f.x(), f.y(), s, s);
  r.adjust(inset, inset, -inset, -inset);
  r.translate(1, 0);
  return r;
}

double TBKYosemiteStyle::minimumWidthOfTabCell(const TBKTabBarCell* cell) const {
  return visibleCloseButton(cell) ? 81 : 58;
}

double TBKYosemiteStyle::desiredWidthOfTabCell(const TBKTabBarCell* cell) const {
  // A label 50.2 wide needs 118 with a visible close button (117.2 rounded up) and 93 without one.
  return std::ceil(labelWidth(cell) + (visibleCloseButton(cell) ? 39 : 14) + 28);
}

QFont TBKYosemiteStyle::labelFont() const {
  QFont f = QGuiApplication::font();
  f.setPixelSize(11);
  return f;
}

QColor TBKYosemiteStyle::labelColor(const TBKTabBarCell* cell, bool dark) const {
  // A null cell gets the secondary colour, like an unselected one.
  return cell && cell->state() ? platform::labelColor(dark) : platform::secondaryLabelColor(dark);
}

QRectF TBKYosemiteStyle::labelRect(const QRectF& f) const {
  return QRectF(f.x() + 8, f.y() + (f.height() - 14) * 0.5, f.width() - 16, f.height());
}

void TBKYosemiteStyle::drawTabBar(QPainter& p, VQTabBarControl* bar, const QRectF& rect) {
  isDarkMode_ = platform::isDarkMode(bar);
  QWidget* w = bar->window();
  // The separators fade while the window is inactive. The colour has to be ready before the shared
  // drawTabBar runs, since that draws the background first.
  const double alpha = (w && w->isActiveWindow()) ? 1.0 : 0.6;
  const double white = isDarkMode_ ? 0.3 : 0.65;
  lineColor_ = QColor::fromRgbF(float(white), float(white), float(white), float(alpha));
  TBKTabStyle::drawTabBar(p, bar, rect);
}

void TBKYosemiteStyle::drawBackgroundInRect(QPainter& p, const QRectF& rect) {
  QPen pen(lineColor_);
  if (drawTopDivider_) {
    pen.setWidthF(0.75);
    p.setPen(pen);
    // Centred at 0.625 with a width of 0.75, the line covers 0.25 to 1.0 and so stays within the
    // first pixel row.
    p.drawLine(QPointF(rect.x(), rect.y() + 0.625), QPointF(rect.x() + rect.width(), rect.y() + 0.625));
  }
  // A collapsed bar has no room for a bottom line besides the divider.
  if (rect.height() > 2) {
    pen.setWidthF(0.8);
    p.setPen(pen);
    const double y = rect.y() + rect.height() - 0.25;
    p.drawLine(QPointF(rect.x(), y), QPointF(rect.x() + rect.width(), y));
  }
}

void TBKYosemiteStyle::drawTabCell(QPainter& p, const TBKTabBarCell* cell) {
  const QRectF f = cell->frame();
  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);
  // Rounds both edges instead of the width. A cell from 10.4 to 60.7 covers 10 to 61, and a
  // neighbour that starts at 60.7 also starts at 61, so no gap or overlap appears.
  QRectF r(roundAway(f.x()), f.y(), roundAway(f.x() + f.width()) - roundAway(f.x()), f.height());
  VQTabBarControl* bar = cell->controlView();
  const std::size_t index = bar ? bar->indexOfCell(cell) : 0;
  if (index == 0) {
    // setX keeps the right edge in place. For a first cell at 0 the separator below lands at -0.5,
    // outside the bar, so the bar has no line on its left.
    r.setX(r.x() - 1);
  } else if (bar && std::int64_t(index) + 1 == bar->numberOfVisibleTabs()) {
    // Carries the last tab's fill past its right edge. A lone tab has index 0 and takes the branch
    // above instead.
    r.setWidth(r.width() + 1.5);
  }
  if (drawTopDivider_) {
    // Moves the top down and keeps the bottom, so the fill leaves the divider visible; the next
    // step does the same for the bottom line.
    r.setY(r.y() + 1);
  }
  r.setHeight(r.height() - 1);
  if (cell->state()) p.fillRect(r, QColor::fromRgbF(1, 1, 1, isDarkMode_ ? 0.15f : 1.0f));
  QPen pen(lineColor_);
  pen.setWidthF(1);
  p.setPen(pen);
  const double x = roundAway(r.x()) + 0.5;
  // Each cell draws the line on its left; the one on its right belongs to the next cell.
  p.drawLine(QPointF(x, r.y() + r.height() + 0.5), QPointF(x, r.y()));
  p.restore();
  drawInteriorWithTabCell(p, cell);
}

void TBKYosemiteStyle::drawInteriorWithTabCell(QPainter& p, const TBKTabBarCell* cell) {
  if (visibleCloseButton(cell) && cell->isHighlighted()) {
    const QRectF c = closeButtonRectForTabCell(cell, cell->frame());
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    // A default QColor is invalid, which marks the case where the button is neither pressed nor
    // under the pointer and gets no backdrop. Pressed wins over hovered.
    QColor bg;
    if (cell->closeButtonPressed()) bg = QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.75f);
    else if (cell->closeButtonOver()) bg = QColor::fromRgbF(0.6f, 0.6f, 0.6f, 0.4f);
    if (bg.isValid()) {
      QPainterPath path;
      path.addRoundedRect(c, 2, 2);
      p.fillPath(path, bg);
    }
    QPen pen(platform::secondaryLabelColor(isDarkMode_));
    pen.setWidthF(1.3);
    p.setPen(pen);
    const QRectF x = c.adjusted(4, 4, -4, -4);
    p.drawLine(x.topLeft(), x.bottomRight());
    p.drawLine(x.bottomLeft(), x.topRight());
    p.restore();
  }
  drawLabel(p, cell, labelColor(cell, isDarkMode_));
}

// White.

QRectF TBKWhiteTabStyle::closeButtonRectForTabCell(const TBKTabBarCell* cell, const QRectF& f) const {
  if (!cell || !cell->hasCloseButton()) return QRectF();
  return QRectF(f.x() + 3, f.y() + 3, 13, 13);
}

double TBKWhiteTabStyle::minimumWidthOfTabCell(const TBKTabBarCell* cell) const {
  return visibleCloseButton(cell) ? 79 : 58;
}

double TBKWhiteTabStyle::desiredWidthOfTabCell(const TBKTabBarCell* cell) const {
  // The same rule as Yosemite's with 37 for the button: a label 50.2 wide needs 116 with it and 93
  // without.
  return std::ceil(labelWidth(cell) + (visibleCloseButton(cell) ? 37 : 14) + 28);
}

QFont TBKWhiteTabStyle::labelFont() const {
  QFont f = QGuiApplication::font();
  f.setPixelSize(11);
  f.setBold(true);
  return f;
}

QColor TBKWhiteTabStyle::labelColor(const TBKTabBarCell*, bool dark) const {
  // The cell is ignored, so selected and unselected tabs have the same text colour.
  QColor c = platform::controlTextColor(dark);
  c.setAlphaF(0.75f);
  return c;
}

QRectF TBKWhiteTabStyle::labelRect(const QRectF& f) const { return QRectF(f.x() + 8, f.y() + 2, f.width() - 16, f.height()); }

void TBKWhiteTabStyle::drawTabBar(QPainter& p, VQTabBarControl* bar, const QRectF& rect) {
  isDarkMode_ = platform::isDarkMode(bar);
  TBKTabStyle::drawTabBar(p, bar, rect);
}

void TBKWhiteTabStyle::drawBackgroundInRect(QPainter& p, const QRectF& rect) {
  // Reads bar_, so the shared drawTabBar must have stored the bar first; with none stored, the
  // inactive grey is used.
  QWidget* w = bar_ ? bar_->window() : nullptr;
  const double white = (w && w->isActiveWindow()) ? 0.4 : 0.73;
  lineColor_ = QColor::fromRgbF(float(white), float(white), float(white), 1.f);
  QPen pen(lineColor_);
  pen.setWidthF(1);
  p.setPen(pen);
  const double y = rect.y() + rect.height();
  p.drawLine(QPointF(rect.x(), y), QPointF(rect.x() + rect.width(), y));
}

QColor TBKWhiteTabStyle::selectedFill(const TBKTabBarCell* cell, bool dark) {
  platform::ViewController* item = cell ? cell->representedObject() : nullptr;
  // A null item or one that is not an Object makes the cast null and falls through to the general
  // background.
  auto* object = dynamic_cast<platform::Object*>(item);
  if (object && object->className() == QLatin1String("VQFontViewController"))
    return dark ? QColor::fromRgbF(0.2f, 0.2f, 0.21f) : QColor::fromRgbF(0.91f, 0.91f, 0.92f);
  return VQAppearance::colorBackground(dark);
}

void TBKWhiteTabStyle::drawTabCell(QPainter& p, const TBKTabBarCell* cell) {
  const QRectF f = cell->frame();
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  QPainterPath path;
  if (cell->state()) {
    // A frame at (0, 10) of 100 by 18 gives x 1, y 11, w 97 and b 28. The outline starts at (-1,
    // 28), curves up into the left side and flares out again to end at (100, 28).
    const double x = f.x() + 1, y = f.y() + 1, w = f.width() - 3, b = y + f.height() - 1;
    path.moveTo(x - 2, b);
    path.quadTo(x, b, x, b - 2);
    path.lineTo(x, y + 2);
    path.quadTo(x, y, x + 2, y);
    path.lineTo(x + w - 2, y);
    path.quadTo(x + w, y, x + w, y + 2);
    path.lineTo(x + w, b - 2);
    path.quadTo(x + w, b, x + w + 2, b);
    QPen pen(lineColor_);
    pen.setWidthF(0.5);
    p.setPen(pen);
    // The path is open at the bottom, so the stroke leaves no line between the tab and what lies
    // below, while the fill closes it by itself. Filling after the stroke covers the inner half of
    // the outline.
    p.drawPath(path);
    p.fillPath(path, selectedFill(cell, isDarkMode_));
  } else {
    QWidget* win = bar_ ? bar_->window() : nullptr;
    // Puts the lines on pixel centres: 0.5 at normal density, and at a ratio of 2 the 0.75 becomes
    // 1.5 device pixels.
    const double o = (win && win->devicePixelRatioF() > 1) ? 0.75 : 0.5;
    const double x = f.x() + o, y = f.y() + o, w = f.width() - 2, b = y + f.height() - 1;
    path.moveTo(x, b);
    path.lineTo(x, y + 2);
    path.quadTo(x, y, x + 2, y);
    path.lineTo(x + w - 2, y);
    path.quadTo(x + w, y, x + w, y + 2);
    path.lineTo(x + w, b);
    const double white = (win && win->isActiveWindow()) ? 0.73 : 0.91;
    // Half transparent, so the strip shows through. Here the outline comes after the fill and
    // keeps its full width.
    p.fillPath(path, QColor::fromRgbF(float(white), float(white), float(white), 0.5f));
    QPen pen(lineColor_);
    pen.setWidthF(0.3);
    p.setPen(pen);
    p.drawPath(path);
  }
  // Restored before the interior is drawn, so the pen and antialiasing set here do not carry over
  // to it.
  p.restore();
  drawInteriorWithTabCell(p, cell);
}

void TBKWhiteTabStyle::drawInteriorWithTabCell(QPainter& p, const TBKTabBarCell* cell) {
  if (visibleCloseButton(cell) && cell->isHighlighted()) {
    const QRectF c = closeButtonRectForTabCell(cell, cell->frame());
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    QColor bg;
    if (cell->closeButtonPressed()) bg = QColor::fromRgbF(0, 0, 0, 0.2f);
    else if (cell->closeButtonOver()) bg = QColor::fromRgbF(0, 0, 0, 0.05f);
    if (bg.isValid()) {
      QPainterPath path;
      // The quarter pixel inset keeps the thin outline inside the button's rectangle.
      path.addRoundedRect(c.adjusted(0.25, 0.25, -0.25, -0.25), 2, 2);
      p.fillPath(path, bg);
      QPen pen(Qt::black);
      pen.setWidthF(0.2);
      p.setPen(pen);
      p.drawPath(path);
    }
    QPen pen(platform::secondaryLabelColor(isDarkMode_));
    pen.setWidthF(1.5);
    p.setPen(pen);
    const QRectF x = c.adjusted(3, 3, -3, -3);
    p.drawLine(x.topLeft(), x.bottomRight());
    p.drawLine(x.bottomLeft(), x.topRight());
    p.restore();
  }
  // Outside the condition, as the label is drawn whether or not the close button shows.
  drawLabel(p, cell, labelColor(cell, isDarkMode_));
}
