/*
 * Keeps the state of one tab and passes on to the bar whatever needs drawing or measuring. Sizes
 * come from the style of control_, and without a bar or style they fall back to empty or zero.
 * Pointer events arrive with a tracking tag, set the hover flags that match it and ask the bar to
 * redraw. The archive methods save and restore layout and button state, but not the links to the
 * bar and the tab item.
 */
#include "kit/TBKTabBarCell.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <algorithm>

#include "kit/TBKTabStyle.h"
#include "kit/VQTabBarControl.h"
#include "platform/Event.h"

TBKTabBarCell::TBKTabBarCell(VQTabBarControl* controlView) : control_(controlView), hasCloseButton_(true) {}

// The last argument is ignored: this constructor always makes a placeholder. Orientation 1
// collapses the height, any other value, or no bar, the width.
TBKTabBarCell::TBKTabBarCell(const QRectF& frame, bool expanded, VQTabBarControl* controlView, bool)
    : control_(controlView), frame_(frame), isPlaceholder_(true), hasCloseButton_(true) {
  if (!expanded) {
    if (controlView && controlView->orientation() == 1) frame_.setHeight(0);
    else frame_.setWidth(0);
  }
  // Steps run from 0, collapsed, to 7, fully expanded, the same range that setCurrentStep
  // enforces.
  currentStep_ = expanded ? 7 : 0;
}

TBKTabBarCell::~TBKTabBarCell() = default;

void TBKTabBarCell::setStringValue(const QString& s) {
  title_ = s;
  const TBKTabStyle* style = control_ ? control_->style() : nullptr;
  // The label is measured here and the result kept, so stringSize() does not ask the style again.
  stringSize_ = style ? style->sizeOfLabel(s) : QSizeF();
  if (control_) control_->update();
}

QRectF TBKTabBarCell::closeButtonRectForFrame(const QRectF& frame) const {
  const TBKTabStyle* style = control_ ? control_->style() : nullptr;
  return style ? style->closeButtonRectForTabCell(this, frame) : QRectF();
}

double TBKTabBarCell::minimumWidthOfCell() const {
  const TBKTabStyle* style = control_ ? control_->style() : nullptr;
  return style ? style->minimumWidthOfTabCell(this) : 0;
}

double TBKTabBarCell::desiredWidthOfCell() const {
  const TBKTabStyle* style = control_ ? control_->style() : nullptr;
  return style ? style->desiredWidthOfTabCell(this) : 0;
}

void TBKTabBarCell::setCurrentStep(std::int64_t step) { currentStep_ = std::clamp<std::int64_t>(step, 0, 7); }

// The Command key is read at the moment of the call, so the answer can change without any pointer
// event.
bool TBKTabBarCell::closeButtonOver() const {
  if (!closeButtonOver_) return false;
  if (control_ && !control_->allowsBackgroundTabClosing() && !(tabState_ & TBKTabStateSelected))
    return (platform::Event::currentModifierFlags() & platform::CommandKeyMask) != 0;
  return true;
}

void TBKTabBarCell::setIsInOverflowMenu(bool in) {
  if (in == isInOverflowMenu_) return;
  // Set before the delegate is told, so a delegate that asks the cell sees the new value. The
  // early return above keeps it from being told twice.
  isInOverflowMenu_ = in;
  if (control_ && control_->delegate()) control_->delegate()->tabBar_tabItem_isInOverflowMenu(control_, item_, in);
}

void TBKTabBarCell::mouseEntered(std::int64_t tag) {
  if (tag == closeButtonTrackingTag_) closeButtonOver_ = true;
  if (tag == cellTrackingTag_) highlighted_ = true;
  // With scrubbing allowed and Option held, merely moving onto a tab acts as a click on it.
  if (control_ && control_->allowsScrubbing() &&
      (platform::Event::currentModifierFlags() & platform::OptionKeyMask))
    control_->tabClick(this);
  if (control_) control_->setNeedsDisplay();
}

void TBKTabBarCell::mouseExited(std::int64_t tag) {
  if (tag == closeButtonTrackingTag_) closeButtonOver_ = false;
  if (tag == cellTrackingTag_) highlighted_ = false;
  // Redraws the cell with a margin of 2 on each side, not the whole bar as on entering.
  if (control_) control_->setNeedsDisplayInRect(frame_.adjusted(-2, -2, 2, 2));
}

// The label, state_ and highlighted_ are not saved either. Each key must match the one in
// initWithCoder, including isCloseButtonSuppressed, which differs from its field's name.
void TBKTabBarCell::encodeWithCoder(platform::KeyedArchiver& c) const {
  c.encodeRect(frame_, QStringLiteral("frame"));
  c.encodeSize(stringSize_, QStringLiteral("stringSize"));
  c.encodeInt(currentStep_, QStringLiteral("currentStep"));
  c.encodeBool(isPlaceholder_, QStringLiteral("isPlaceholder"));
  c.encodeInt(tabState_, QStringLiteral("tabState"));
  c.encodeInt(closeButtonTrackingTag_, QStringLiteral("closeButtonTrackingTag"));
  c.encodeInt(cellTrackingTag_, QStringLiteral("cellTrackingTag"));
  c.encodeBool(closeButtonOver_, QStringLiteral("closeButtonOver"));
  c.encodeBool(closeButtonPressed_, QStringLiteral("closeButtonPressed"));
  c.encodeBool(isInOverflowMenu_, QStringLiteral("isInOverflowMenu"));
  c.encodeBool(hasCloseButton_, QStringLiteral("hasCloseButton"));
  c.encodeBool(closeButtonSuppressed_, QStringLiteral("isCloseButtonSuppressed"));
}

// Writes the fields directly, so restoring isInOverflowMenu_ does not notify the delegate.
void TBKTabBarCell::initWithCoder(platform::KeyedUnarchiver& c) {
  frame_ = c.decodeRectForKey(QStringLiteral("frame"));
  stringSize_ = c.decodeSizeForKey(QStringLiteral("stringSize"));
  currentStep_ = c.decodeIntForKey(QStringLiteral("currentStep"));
  isPlaceholder_ = c.decodeBoolForKey(QStringLiteral("isPlaceholder"));
  tabState_ = c.decodeIntForKey(QStringLiteral("tabState"));
  closeButtonTrackingTag_ = c.decodeIntForKey(QStringLiteral("closeButtonTrackingTag"));
  cellTrackingTag_ = c.decodeIntForKey(QStringLiteral("cellTrackingTag"));
  closeButtonOver_ = c.decodeBoolForKey(QStringLiteral("closeButtonOver"));
  closeButtonPressed_ = c.decodeBoolForKey(QStringLiteral("closeButtonPressed"));
  isInOverflowMenu_ = c.decodeBoolForKey(QStringLiteral("isInOverflowMenu"));
  hasCloseButton_ = c.decodeBoolForKey(QStringLiteral("hasCloseButton"));
  closeButtonSuppressed_ = c.decodeBoolForKey(QStringLiteral("isCloseButtonSuppressed"));
}

QImage TBKTabBarCell::dragImage() const {
  if (!control_ || !control_->style()) return {};
  // Rounds outwards to whole pixels: a span from 10.4 to 30.6 becomes 10 to 31, so no edge is cut
  // off.
  const QRect r = control_->style()->dragRectForTabCell(this, control_->orientation()).toAlignedRect();
  if (r.isEmpty()) return {};
  // Capture what the bar shows there, then copy it into an image of its own.
  const QImage captured = control_->grab(r).toImage();
  QImage image(r.size(), QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels, which would show through wherever the capture is
  // translucent.
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  // On a high-density screen the capture has more pixels than r; drawing into a rectangle of r's
  // size scales it down, for example from 200 by 48 to 100 by 24.
  p.drawImage(QRect(QPoint(0, 0), r.size()), captured);
  return image;
}
