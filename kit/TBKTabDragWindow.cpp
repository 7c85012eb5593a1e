/*
 * Shows a tab's picture in a floating window and cross-fades it with a second picture while the
 * window changes size. The controller owns the window and the window owns the view as its Qt
 * child. switchImages notes the time and the window's current geometry, then a repeating timer
 * calls animateTimer, which works out size and opacity from the clock rather than from a count of
 * steps, so a late tick makes the motion coarser but not longer. An alternate image has to be set
 * first, or switchImages returns without effect.
 */
#include "kit/TBKTabDragWindow.h"

#include <QCursor>
#include <QPainter>
#include <algorithm>
#include <cmath>

TBKTabDragView::TBKTabDragView(const QImage& image, QWidget* parent) : QWidget(parent), image_(image) {
  resize(image.size());
  setAttribute(Qt::WA_TranslucentBackground);
}

void TBKTabDragView::setAlternateImage(const QImage& image) {
  alternateImage_ = image;
  update();
}

// 1 shows image_ and 0 shows alternateImage_. The value is stored as given; paintEvent does the
// clamping.
void TBKTabDragView::setFadeValue(double value) {
  alpha_ = value;
  update();
}

void TBKTabDragView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  // The small excess keeps neither image fully invisible at the ends of a fade.
  const QRectF bounds = rect();
  if (!image_.isNull()) {
    // Both pictures are stretched to the view's current rectangle, so they stay aligned while the
    // window is between two sizes. At alpha_ 0.5 each is drawn at 0.501, the alternate on top.
    p.setOpacity(std::clamp(alpha_ + 0.001f, 0.0, 1.0));
    p.drawImage(bounds, image_, QRectF(image_.rect()));
  }
  if (!alternateImage_.isNull()) {
    p.setOpacity(std::clamp(1.001f - alpha_, 0.0, 1.0));
    p.drawImage(bounds, alternateImage_, QRectF(alternateImage_.rect()));
  }
}

// ---------------------------------------------------------------------------------------------

TBKTabDragWindow* TBKTabDragWindow::dragWindowWithImage(const QImage& image, unsigned styleMask) {
  // The window has no parent, so the caller owns it; the controller keeps it in a unique_ptr.
  return new TBKTabDragWindow(image, styleMask);
}

TBKTabDragWindow::TBKTabDragWindow(const QImage& image, unsigned styleMask)
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTransparentForInput |
                           Qt::WindowDoesNotAcceptFocus | (styleMask == 0 ? Qt::FramelessWindowHint : Qt::WindowFlags())),
      styleMask_(styleMask) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // Has to be set before show() below, so that the window appears without taking activation from
  // the one in use.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_TranslucentBackground);
  dragView_ = new TBKTabDragView(image, this);
  // The view fills the window as the window grows and shrinks.
  const QSize size = image.size();
  const QRect old = geometry();
  // The top edge stays where it was; a titled window's frame is the window manager's.
  setGeometry(QRect(old.x(), old.y(), size.width(), size.height()));
  dragView_->setGeometry(rect());
  show();
}

// ---------------------------------------------------------------------------------------------

namespace {
// Both are in seconds: a full switch takes about eight steps at thirty a second.
constexpr double kSwitchDuration = 0.25;
constexpr double kStepInterval = double(1.0f / 30.0f);
}  // namespace

// Hands out a reference to one shared function, so assigning to it changes the pointer source for
// every controller.
std::function<QPoint()>& TBKTabDragWindowController::pointerLocation() {
  static std::function<QPoint()> location = [] { return QCursor::pos(); };
  return location;
}

TBKTabDragWindowController::TBKTabDragWindowController(const QImage& image, unsigned styleMask, int tearOffStyle)
    : window_(TBKTabDragWindow::dragWindowWithImage(image, styleMask)), tearOffStyle_(tearOffStyle) {
  view_ = window_->dragView();
  if (tearOffStyle == 1) {
    // See-through: only the tab's own pixels show.
    QPalette pal = window_->palette();
    pal.setColor(QPalette::Window, Qt::transparent);
    window_->setPalette(pal);
  }
  window_->setWindowOpacity(0.75);
}

TBKTabDragWindowController::~TBKTabDragWindowController() {
  // The timer's callback holds a bare this, so it must be stopped before the controller goes.
  if (timer_) timer_->invalidate();
}

QImage TBKTabDragWindowController::image() const { return view_->image(); }
QImage TBKTabDragWindowController::alternateImage() const { return view_->alternateImage(); }
void TBKTabDragWindowController::setAlternateImage(const QImage& image) { view_->setAlternateImage(image); }

// Linear progress from 0 to 1, and 0 when nothing runs. With startProgress 0.4, a tenth of a
// second later it is 0.4 + 0.1 / 0.25 = 0.8.
double TBKTabDragWindowController::animationProgress() const {
  if (!animation_) return 0;
  return std::clamp(animation_->startProgress + (platform::Clock::now() - animation_->start) / kSwitchDuration, 0.0, 1.0);
}

// Smoothstep: slow at both ends, so 0.25 becomes about 0.156 and 0.5 stays 0.5.
double TBKTabDragWindowController::animationValue() const {
  const double t = animationProgress();
  return t * t * (3 - 2 * t);
}

void TBKTabDragWindowController::switchImages() {
  if (tearOffStyle_ != 1 || view_->alternateImage().isNull()) return;
  showingAlternate_ = !showingAlternate_;
  // Reversing at progress 0.3 starts the new run at 0.7. The easing curve is symmetric, so the
  // opacity continues from where it stood: 1 - v(0.3) equals v(0.7).
  const double startProgress = animation_ ? 1.0 - animationProgress() : 0.0;
  animation_ = std::make_unique<Running>(Running{platform::Clock::now(), startProgress});
  originalWindowFrame_ = window_->geometry();
  // The old timer is stopped first, so that a single timer drives the steps.
  if (timer_) timer_->invalidate();
  timer_ = platform::Timer::scheduled(kStepInterval, true, [this](platform::Timer&) { animateTimer(); });
}

void TBKTabDragWindowController::animateTimer() {
  // This method is public and can be called with no animation running.
  if (!animation_) return;
  const double v = animationValue();
  const QSize target = showingAlternate_ ? view_->alternateImage().size() : view_->image().size();
  const QSizeF s = originalWindowFrame_.size();
  // Interpolates from the frame saved by switchImages: from 100 to 300 wide, an eased value of 0.5
  // gives 200.
  const QSize size(int(std::lround(s.width() + v * (target.width() - s.width()))),
                   int(std::lround(s.height() + v * (target.height() - s.height()))));
  QRect frame(QPoint(0, 0), size);
  frame.moveCenter(pointerLocation()());
  window_->setGeometry(frame);
  view_->setGeometry(window_->rect());
  view_->setFadeValue(showingAlternate_ ? 1 - v : v);
  window_->update();
  if (animationProgress() >= 1.0) {
    animation_.reset();
    // Invalidated, not dropped: this runs inside the timer's own call.
    if (timer_) timer_->invalidate();
  }
}
