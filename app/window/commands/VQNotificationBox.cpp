/*
 * Takes a text overlay through a fixed life: shown, faded, deleted. The constructor places the box
 * and starts a one-shot timer that calls closeNotificationBox, which starts a repeating timer;
 * each tick runs step until the fade is complete and the box deletes itself. The timer callbacks
 * hold a QPointer, so a box already deleted by its parent or its owner is not touched.
 */
#include "app/window/commands/VQNotificationBox.h"

#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPointer>

VQNotificationBox::VQNotificationBox(QWidget* content, const QString& text) : QWidget(content) {
  setObjectName(QStringLiteral("VQNotificationBox"));
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAutoFillBackground(false);
  setStyleSheet(QStringLiteral("#VQNotificationBox { background: rgba(255, 255, 255, 153); border-radius: 4px; }"));
  setAttribute(Qt::WA_StyledBackground);
  label_ = new QLabel(this);
  label_->setTextFormat(Qt::PlainText);
  label_->setFocusPolicy(Qt::NoFocus);
  QFont f = label_->font();
  f.setPointSize(12);
  f.setBold(true);
  label_->setFont(f);
  label_->setStyleSheet(QStringLiteral("color: rgba(26, 26, 26, 204); background: transparent;"));
  label_->setText(text);
  // Qt's window opacity works only for top-level windows, so a child widget has to fade through an
  // effect.
  effect_ = new QGraphicsOpacityEffect(this);
  effect_->setOpacity(1.0);
  setGraphicsEffect(effect_);
  place();
  show();
  raise();
  QPointer<VQNotificationBox> self(this);
  hideTimer_ = platform::Timer::scheduled(kShowSeconds, false, [self](platform::Timer&) {
    if (self) self->closeNotificationBox();
  });
}

VQNotificationBox::~VQNotificationBox() {
  if (hideTimer_) hideTimer_->invalidate();
  if (fadeTimer_) fadeTimer_->invalidate();
  if (animation_) animation_->stopAnimation();
}

QString VQNotificationBox::text() const { return label_->text(); }

double VQNotificationBox::opacity() const { return effect_->opacity(); }

void VQNotificationBox::place() {
  // The text's width plus 20 on each side, 22 high, centred at the bottom of the content; a long
  // text may reach past its edges.
  const QSize t = QFontMetrics(label_->font()).size(Qt::TextSingleLine, label_->text());
  // A text 100 wide and 16 high gives a box of 140 by 22; in content 800 wide it starts at x = 400
  // - 70 = 330.
  const int w = t.width() + 40, h = std::max(22, t.height() + 4);
  QWidget* content = parentWidget();
  const int x = content->width() / 2 - w / 2;
  setGeometry(x, content->height() - h - 1, w, h);
  label_->setGeometry(12, (h - t.height()) / 2, t.width() + 5, t.height() + 1);
}

void VQNotificationBox::closeNotificationBox() {
  if (hideTimer_) {
    hideTimer_->invalidate();
    hideTimer_.reset();
  }
  // A second call during the fade must not start it over.
  if (fading_) return;
  fading_ = true;
  animation_ = std::make_unique<platform::Animation>(kFadeSeconds, platform::Animation::Curve::Linear);
  animation_->startAnimation();
  QPointer<VQNotificationBox> self(this);
  fadeTimer_ = platform::Timer::scheduled(1.0 / 60, true, [self](platform::Timer&) {
    if (self) self->step();
  });
}

void VQNotificationBox::step() {
  // Without an animation the fade counts as complete. A progress of 0.25 gives an opacity of 0.75.
  const double p = animation_ ? animation_->currentProgress() : 1;
  effect_->setOpacity(1 - p);
  if (p < 1) return;
  fadeTimer_->invalidate();
  hide();
  // Not deleted at once, because this runs inside the callback of fadeTimer_, which the box itself
  // holds.
  deleteLater();
}
