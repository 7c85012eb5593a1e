#include "core/ui/VQProgressWindow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

VQProgressWindow::VQProgressWindow(QWidget* parent) : QDialog(parent) {
  auto* layout = new QVBoxLayout(this);
  message_ = new QLabel(this);
  message_->setWordWrap(true);
  message_->setMinimumWidth(320);
  bar_ = new QProgressBar(this);
  bar_->setRange(0, 0);  // indeterminate: the work does not know its length
  cancel_ = new QPushButton(tr("Cancel"), this);
  cancel_->setVisible(false);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cancel_);
  layout->addWidget(message_);
  layout->addWidget(bar_);
  layout->addLayout(buttons);
  QObject::connect(cancel_, &QPushButton::clicked, this, [this] { performCancel(); });
}

VQProgressWindow::~VQProgressWindow() = default;

QString VQProgressWindow::message() const { return message_->text(); }
void VQProgressWindow::setMessage(const QString& message) { message_->setText(message); }

void VQProgressWindow::setShowsCancelButton(bool shows) { cancel_->setVisible(shows); }
bool VQProgressWindow::showsCancelButton() const { return !cancel_->isHidden(); }

void VQProgressWindow::beginSheetForWindow(QWidget* window) {
  if (window && parentWidget() != window) setParent(window, windowFlags() | Qt::Sheet);
  setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
  show();
}

void VQProgressWindow::endSheet() {
  hide();
  close();
}

void VQProgressWindow::performCancel() {
  // The action may end the sheet and drop this window; keep a copy of it.
  if (auto action = cancelAction_) action();
}

// Escape must not just hide the sheet while the work goes on.
void VQProgressWindow::reject() {
  if (showsCancelButton()) performCancel();
}
