#pragma once
// A small sheet for long work: a title, a message, an indeterminate bar and an optional cancel
// button. Shown window-modal over the window it belongs to; main thread only.
#include <QDialog>
#include <QString>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

class VQProgressWindow : public QDialog {
 public:
  explicit VQProgressWindow(QWidget* parent = nullptr);
  ~VQProgressWindow() override;

  QString title() const { return windowTitle(); }
  void setTitle(const QString& title) { setWindowTitle(title); }
  QString message() const;
  void setMessage(const QString& message);

  // Called when the user presses the cancel button (or Escape while the button shows).
  void setCancelAction(std::function<void()> action) { cancelAction_ = std::move(action); }
  void setShowsCancelButton(bool shows);
  bool showsCancelButton() const;

  // Shows the sheet over `window` (or on its own when there is none) without blocking.
  void beginSheetForWindow(QWidget* window);
  // Takes the sheet down and closes it.
  void endSheet();
  bool isSheetVisible() const { return isVisible(); }

  // Presses the cancel button, as the user would.
  void performCancel();

 protected:
  void reject() override;

 private:
  QLabel* message_ = nullptr;
  QProgressBar* bar_ = nullptr;
  QPushButton* cancel_ = nullptr;
  std::function<void()> cancelAction_;
};
