#pragma once
// One tab of a VQTabBarControl: its frame, label size, hover and close-button state and tab-state
// bits. Metrics and drawing come from the bar's style; the label follows the tab item's title.
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <cstdint>

#include "platform/KeyedArchiver.h"

namespace platform {
class ViewController;
}
class VQTabBarControl;

enum TBKTabState : std::int64_t {
  TBKTabStateSelected = 2,
  TBKTabStateLeftNeighbourSelected = 4,
  TBKTabStateRightNeighbourSelected = 8,
  TBKTabStateFirst = 16,
  TBKTabStateMiddle = 32,
  TBKTabStateLast = 64,
  TBKTabStateOnly = 128,
};

class TBKTabBarCell {
 public:
  explicit TBKTabBarCell(VQTabBarControl* controlView);
  // A placeholder: zero extent along the bar unless expanded.
  TBKTabBarCell(const QRectF& frame, bool expanded, VQTabBarControl* controlView, bool placeholder);
  ~TBKTabBarCell();

  VQTabBarControl* controlView() const { return control_; }
  platform::ViewController* representedObject() const { return item_; }
  void setRepresentedObject(platform::ViewController* item) { item_ = item; }

  const QString& stringValue() const { return title_; }
  // Stores the label, measures it and asks the bar for a new layout.
  void setStringValue(const QString& s);
  QRectF closeButtonRectForFrame(const QRectF& frame) const;
  double minimumWidthOfCell() const;
  double desiredWidthOfCell() const;

  int state() const { return state_; }
  void setState(int s) { state_ = s; }
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool h) { highlighted_ = h; }

  QRectF frame() const { return frame_; }
  void setFrame(const QRectF& f) { frame_ = f; }
  QSizeF stringSize() const { return stringSize_; }
  void setStringSize(QSizeF s) { stringSize_ = s; }
  std::int64_t currentStep() const { return currentStep_; }
  void setCurrentStep(std::int64_t step);
  bool isPlaceholder() const { return isPlaceholder_; }
  void setIsPlaceholder(bool p) { isPlaceholder_ = p; }
  std::int64_t tabState() const { return tabState_; }
  void setTabState(std::int64_t s) { tabState_ = s; }
  std::int64_t closeButtonTrackingTag() const { return closeButtonTrackingTag_; }
  void setCloseButtonTrackingTag(std::int64_t t) { closeButtonTrackingTag_ = t; }
  std::int64_t cellTrackingTag() const { return cellTrackingTag_; }
  void setCellTrackingTag(std::int64_t t) { cellTrackingTag_ = t; }
  // Off for background tabs of a bar that refuses background closing, unless Command is held.
  bool closeButtonOver() const;
  void setCloseButtonOver(bool o) { closeButtonOver_ = o; }
  bool closeButtonPressed() const { return closeButtonPressed_; }
  void setCloseButtonPressed(bool p) { closeButtonPressed_ = p; }
  bool isInOverflowMenu() const { return isInOverflowMenu_; }
  // Tells the bar's delegate when the flag changes.
  void setIsInOverflowMenu(bool in);
  bool hasCloseButton() const { return hasCloseButton_; }
  void setHasCloseButton(bool h) { hasCloseButton_ = h; }
  bool isCloseButtonSuppressed() const { return closeButtonSuppressed_; }
  void setCloseButtonSuppressed(bool s) { closeButtonSuppressed_ = s; }

  // The pointer entered or left one of the cell's tracking rectangles.
  void mouseEntered(std::int64_t trackingTag);
  void mouseExited(std::int64_t trackingTag);

  // The bar's pixels in the style's drag rectangle of this cell, as a new image of that size.
  QImage dragImage() const;

  void encodeWithCoder(platform::KeyedArchiver& coder) const;
  void initWithCoder(platform::KeyedUnarchiver& coder);

 private:
  VQTabBarControl* control_ = nullptr;
  platform::ViewController* item_ = nullptr;
  QString title_;
  int state_ = 0;
  bool highlighted_ = false;
  QRectF frame_;
  QSizeF stringSize_;
  std::int64_t currentStep_ = 0;
  bool isPlaceholder_ = false;
  std::int64_t tabState_ = 0;
  std::int64_t closeButtonTrackingTag_ = 0;
  std::int64_t cellTrackingTag_ = 0;
  bool closeButtonOver_ = false;
  bool closeButtonPressed_ = false;
  bool isInOverflowMenu_ = false;
  bool hasCloseButton_ = false;
  bool closeButtonSuppressed_ = false;
};
