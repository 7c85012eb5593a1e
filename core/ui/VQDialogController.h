#pragma once
// A modal dialog around a content view, with OK and Cancel buttons. Plug-ins put their own view
// in it; runDialog answers 1 when the user confirmed and 0 otherwise.
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class VQDialogController {
 public:
  // `controller`: the view shown as the dialog's content (may be null; setContentView later).
  explicit VQDialogController(QWidget* controller = nullptr);
  ~VQDialogController();
  VQDialogController(const VQDialogController&) = delete;
  VQDialogController& operator=(const VQDialogController&) = delete;

  const QString& title() const { return title_; }
  void setTitle(const QString& title) { title_ = title; }
  QWidget* contentView() const { return content_; }
  void setContentView(QWidget* view) { content_ = view; }

  // Runs the dialog modally (over `parent` when given): 1 confirmed, 0 cancelled.
  int runDialog(QWidget* parent = nullptr);

  // Test hook: while set, runDialog calls it instead of showing anything and answers its result.
  // Returns the previous hook.
  using Responder = std::function<int(VQDialogController& dialog)>;
  static Responder setTestResponder(Responder responder);

 private:
  QString title_;
  QPointer<QWidget> content_;
};
