/*
 * Collects an alert's texts and buttons, then either hands the alert to an installed responder or
 * builds a QMessageBox from it and waits. Buttons keep the order they were added in, and both the
 * box's buttons and the returned codes are matched to them by index. The responder lives in one
 * process-wide slot guarded by a mutex, while the alert's own fields are not locked.
 */
#include "platform/Alert.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <mutex>

namespace platform {
namespace {
std::mutex& hookMutex() {
  static std::mutex m;
  return m;
}
Alert::Responder& hookSlot() {
  static Alert::Responder r;
  return r;
}
}  // namespace

void Alert::addButtonWithTitle(const QString& title) {
  // The title test comes last and wins over position: "Cancel" added first gets the Cancel role,
  // not Default.
  ButtonRole role = buttons_.empty() ? ButtonRole::Default : ButtonRole::Other;
  if (title == QLatin1String("Cancel")) role = ButtonRole::Cancel;
  addButton(title, role);
}

void Alert::addButton(const QString& title, ButtonRole role) { buttons_.push_back({title, role}); }

QStringList Alert::buttonTitles() const {
  QStringList out;
  for (const auto& b : buttons_) out << b.title;
  return out;
}

// Returns the replaced responder so that a caller can put it back afterwards; an empty one makes
// runModal show boxes again.
Alert::Responder Alert::setTestResponder(Responder responder) {
  std::lock_guard<std::mutex> lock(hookMutex());
  Responder old = std::move(hookSlot());
  hookSlot() = std::move(responder);
  return old;
}

int Alert::runModal(QWidget* parent) {
  if (buttons_.empty()) addButtonWithTitle(QStringLiteral("OK"));
  // Copied under the lock but called after its release, so a responder may itself install another
  // one or run a second alert without deadlocking on the mutex.
  Responder hook;
  {
    std::lock_guard<std::mutex> lock(hookMutex());
    hook = hookSlot();
  }
  if (hook) return hook(*this);

  QMessageBox box(parent);
  // Texts show as they are: names such as "<b>" must not be read as markup.
  box.setTextFormat(Qt::PlainText);
  box.setText(messageText_);
  box.setInformativeText(informativeText_);
  // Comes after setInformativeText, because the box makes the label for that text in that call and
  // the search would miss it earlier.
  for (QLabel* label : box.findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
  box.setIcon(style_ == Style::Informational ? QMessageBox::Information
              : style_ == Style::Critical    ? QMessageBox::Critical
                                             : QMessageBox::Warning);
  std::vector<QAbstractButton*> qbuttons;
  for (const auto& b : buttons_) {
    QMessageBox::ButtonRole role = QMessageBox::ActionRole;
    switch (b.role) {
      case ButtonRole::Default: role = QMessageBox::AcceptRole; break;
      case ButtonRole::Cancel: role = QMessageBox::RejectRole; break;
      case ButtonRole::Destructive: role = QMessageBox::DestructiveRole; break;
      case ButtonRole::Other: role = QMessageBox::ActionRole; break;
    }
    qbuttons.push_back(box.addButton(b.title, role));
  }
  // front() is valid because an alert without buttons was given "OK" above.
  if (auto* first = qobject_cast<QPushButton*>(qbuttons.front())) box.setDefaultButton(first);
  for (size_t i = 0; i < buttons_.size(); ++i)
    if (buttons_[i].role == ButtonRole::Cancel) box.setEscapeButton(qbuttons[i]);
  QCheckBox* suppression = nullptr;
  if (showsSuppression_) {
    suppression = new QCheckBox(suppressionTitle_.isEmpty() ? QStringLiteral("Do not show this message again")
                                                            : suppressionTitle_);
    suppression->setChecked(suppressionState_);
    box.setCheckBox(suppression);
  }
  box.exec();
  // The user's choice is copied back before the box, which owns the check box, is destroyed on
  // return.
  if (suppression) suppressionState_ = suppression->isChecked();
  QAbstractButton* clicked = box.clickedButton();
  for (size_t i = 0; i < qbuttons.size(); ++i)
    if (qbuttons[i] == clicked) return FirstButtonReturn + int(i);
  // Closed without a button (Escape with no cancel button): the last button, as a refusal.
  return FirstButtonReturn + int(qbuttons.size()) - 1;
}

}  // namespace platform
