#pragma once
// A short text shown for a moment at the bottom centre of a window's content, then faded out:
// how the window tells which step Undo or Redo took. An overlay inside the window (child windows
// cannot be placed everywhere), never taking the focus or the mouse.
#include <QWidget>
#include <memory>

#include "platform/Clock.h"

class QLabel;
class QGraphicsOpacityEffect;

class VQNotificationBox : public QWidget {
 public:
  // How long the box stays before it fades, and how long the fade takes.
  static constexpr double kShowSeconds = 0.66;
  static constexpr double kFadeSeconds = 0.5 * 0.4;

  explicit VQNotificationBox(QWidget* content, const QString& text);
  ~VQNotificationBox() override;
  QString text() const;
  bool isFading() const { return fading_; }
  double opacity() const;
  // Starts the fade now (the timer does it after kShowSeconds).
  void closeNotificationBox();

 private:
  void place();
  void step();
  QLabel* label_;
  QGraphicsOpacityEffect* effect_;
  std::shared_ptr<platform::Timer> hideTimer_;
  std::shared_ptr<platform::Timer> fadeTimer_;
  std::unique_ptr<platform::Animation> animation_;
  bool fading_ = false;
};
