#pragma once
// The small pull-down button at the right end of a tab bar: it lists the tabs that do not fit.
// Hidden while the bar has no overflow menu. Its image pulses while animatingAlternateImage is set.
#include <QToolButton>
#include <memory>

#include "platform/Clock.h"

class TBKOverflowPopUpButton : public QToolButton {
  Q_OBJECT
 public:
  explicit TBKOverflowPopUpButton(QWidget* parent = nullptr);
  ~TBKOverflowPopUpButton() override;
  bool down() const { return down_; }
  bool animatingAlternateImage() const { return animating_; }
  void setAnimatingAlternateImage(bool a);
  double animationValue() const { return animationValue_; }
  void setAnimationValue(double v) { animationValue_ = v; }
  void animateStep();
  void setHidden(bool hidden);
  void setVisible(bool visible) override;
  const std::shared_ptr<platform::Timer>& animationTimer() const { return timer_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void startPulse();
  bool down_ = false;
  bool animating_ = false;
  double animationValue_ = 0;
  std::shared_ptr<platform::Timer> timer_;
};
