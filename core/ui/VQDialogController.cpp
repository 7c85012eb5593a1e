#include "core/ui/VQDialogController.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QVBoxLayout>

namespace {
VQDialogController::Responder& testResponder() {
  static VQDialogController::Responder responder;
  return responder;
}
}  // namespace

VQDialogController::VQDialogController(QWidget* controller) : content_(controller) {}

VQDialogController::~VQDialogController() = default;

VQDialogController::Responder VQDialogController::setTestResponder(Responder responder) {
  Responder previous = std::move(testResponder());
  testResponder() = std::move(responder);
  return previous;
}

int VQDialogController::runDialog(QWidget* parent) {
  if (testResponder()) return testResponder()(*this) == 1 ? 1 : 0;
  QDialog dialog(parent);
  dialog.setWindowTitle(title_);
  auto* layout = new QVBoxLayout(&dialog);
  QWidget* content = content_;
  QWidget* previousParent = content ? content->parentWidget() : nullptr;
  if (content) layout->addWidget(content);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  const int result = dialog.exec() == QDialog::Accepted ? 1 : 0;
  // The content view belongs to its controller, not to the dialog.
  if (content_) {
    layout->removeWidget(content_);
    content_->setParent(previousParent);
  }
  return result;
}
