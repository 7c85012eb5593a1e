#pragma once
// A floating, translucent window that shows the image of a tab while it is carried away from its
// bar: a view cross-fading two images, the borderless window that holds it, and a controller that
// swaps the images with a short animation that also resizes the window around the pointer.
// The kit offers these; the tab bar itself never starts a drag.
#include <QImage>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <functional>
#include <memory>

#include "platform/Clock.h"

// Draws `image` at opacity `fadeValue` and `alternateImage` at the remaining opacity.
class TBKTabDragView : public QWidget {
  Q_OBJECT
 public:
  explicit TBKTabDragView(const QImage& image, QWidget* parent = nullptr);
  const QImage& image() const { return image_; }
  const QImage& alternateImage() const { return alternateImage_; }
  void setAlternateImage(const QImage& image);
  double alpha() const { return alpha_; }
  void setFadeValue(double value);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage image_;
  QImage alternateImage_;
  double alpha_ = 1.0;
};

// A window above ordinary windows that lets mouse events through to what lies below it.
class TBKTabDragWindow : public QWidget {
  Q_OBJECT
 public:
  // styleMask 0 is a borderless window; any other value asks for a titled one.
  static TBKTabDragWindow* dragWindowWithImage(const QImage& image, unsigned styleMask);
  TBKTabDragWindow(const QImage& image, unsigned styleMask);
  TBKTabDragView* dragView() const { return dragView_; }
  unsigned styleMask() const { return styleMask_; }

 private:
  TBKTabDragView* dragView_ = nullptr;
  unsigned styleMask_ = 0;
};

class TBKTabDragWindowController {
 public:
  // tearOffStyle 1 gives a see-through window; the window is always at three quarters opacity.
  TBKTabDragWindowController(const QImage& image, unsigned styleMask, int tearOffStyle);
  ~TBKTabDragWindowController();
  TBKTabDragWindowController(const TBKTabDragWindowController&) = delete;
  TBKTabDragWindowController& operator=(const TBKTabDragWindowController&) = delete;

  TBKTabDragWindow* window() const { return window_.get(); }
  TBKTabDragView* view() const { return view_; }
  int tearOffStyle() const { return tearOffStyle_; }
  QImage image() const;
  QImage alternateImage() const;
  void setAlternateImage(const QImage& image);
  bool isAnimating() const { return animation_ != nullptr; }
  bool showingAlternate() const { return showingAlternate_; }
  QRect originalWindowFrame() const { return originalWindowFrame_; }

  // Swaps to the other image (tear-off style 1 with an alternate image only): a quarter-second
  // animation, picking up where a running one stood.
  void switchImages();
  // One animation step: resizes the window around the pointer and fades between the images.
  void animateTimer();
  // Where the pointer is; tests replace it.
  static std::function<QPoint()>& pointerLocation();

 private:
  // The eased value of the running animation, which may have started part of the way in.
  double animationValue() const;
  double animationProgress() const;

  std::unique_ptr<TBKTabDragWindow> window_;
  TBKTabDragView* view_ = nullptr;
  int tearOffStyle_ = 0;
  struct Running {
    double start;
    double startProgress;
  };
  std::unique_ptr<Running> animation_;
  std::shared_ptr<platform::Timer> timer_;
  bool showingAlternate_ = false;
  QRect originalWindowFrame_;
};
