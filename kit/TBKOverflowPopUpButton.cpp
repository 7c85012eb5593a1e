/*
 * Draws the chevron button and runs its pulse. Setting the animating flag or showing the button
 * starts a repeating timer; each tick moves animationValue_ on and asks for a repaint, and
 * paintEvent turns that value into the opacity of a small circle. Hiding the button stops the
 * timer but keeps the flag, so the pulse resumes when it is shown again.
 */
#include "kit/TBKOverflowPopUpButton.h"

#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "platform/Appearance.h"

TBKOverflowPopUpButton::TBKOverflowPopUpButton(QWidget* parent) : QToolButton(parent) {
  setPopupMode(QToolButton::InstantPopup);
  setAutoRaise(true);
  setText(QString());
  setAccessibleName(tr("More tabs"));
}

TBKOverflowPopUpButton::~TBKOverflowPopUpButton() {
  if (timer_) timer_->invalidate();
}

void TBKOverflowPopUpButton::startPulse() {
  animationValue_ = 0.033f;
  // The old timer has to be stopped before its pointer is replaced, or two could advance the same
  // value.
  if (timer_) timer_->invalidate();
  timer_ = platform::Timer::scheduled(1.0 / 15, true, [this](platform::Timer&) { animateStep(); });
}

void TBKOverflowPopUpButton::setAnimatingAlternateImage(bool a) {
  if (a == animating_) return;
  animating_ = a;
  // While hidden only the flag changes; setVisible starts the timer later if needed.
  if (isHidden()) return;
  if (a) startPulse();
  else if (timer_) {
    timer_->invalidate();
    timer_.reset();
  }
  update();
}

void TBKOverflowPopUpButton::animateStep() {
  animationValue_ += 0.033;
  // Thirty steps of 0.033 reach 0.99 and the next one wraps, so at 15 ticks a second a pulse lasts
  // about two seconds.
  if (animationValue_ >= 1) animationValue_ = 0.033;
  update();
}

void TBKOverflowPopUpButton::setHidden(bool hidden) { setVisible(!hidden); }

void TBKOverflowPopUpButton::setVisible(bool visible) {
  // True only when the visibility really changes, so showing a visible button does not restart its
  // pulse.
  if (visible == isHidden()) {
    if (!visible && timer_) {
      timer_->invalidate();
      timer_.reset();
    } else if (visible && animating_) {
      startPulse();
    }
  }
  QToolButton::setVisible(visible);
}

void TBKOverflowPopUpButton::mousePressEvent(QMouseEvent* event) {
  down_ = true;
  update();
  if (QMenu* m = menu())
    connect(m, &QMenu::aboutToHide, this, [this] {
      down_ = false;
      update();
    }, Qt::SingleShotConnection);
  QToolButton::mousePressEvent(event);
}

void TBKOverflowPopUpButton::paintEvent(QPaintEvent*) {
  // Two chevrons pointing right; darker while the menu is open.
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  const bool dark = platform::isDarkMode(this);
  QColor c = platform::secondaryLabelColor(dark);
  if (down_) c = platform::labelColor(dark);
  c.setAlphaF(animating_ ? 0.7f : 1.0f);
  QPen pen(c, 1.4);
  p.setPen(pen);
  const QPointF m = rect().center();
  for (double dx : {-3.0, 1.0}) {
    QPainterPath path;
    path.moveTo(m.x() + dx, m.y() - 4);
    path.lineTo(m.x() + dx + 3.5, m.y());
    path.lineTo(m.x() + dx, m.y() + 4);
    p.drawPath(path);
  }
  if (animating_) {
    QColor a = platform::controlAccentColor();
    // Half a sine wave: faint at 0.033, opaque at 0.5, faint again near 1.
    a.setAlphaF(float(std::sin(animationValue_ * M_PI)));
    p.setPen(QPen(a, 1.4));
    p.drawEllipse(m, 2, 2);
  }
}
