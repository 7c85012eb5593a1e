#pragma once
// The font document window. Control with the left or right arrow reaches the focused view instead
// of the window system, closing is guarded against exceptions, auto-completing fields share one
// completing editor, and the window never ends up focusing itself or a detached view.
#include <QPointer>
#include <functional>

#include "platform/Window.h"

class VQWindow : public platform::Window {
  Q_OBJECT
 public:
  explicit VQWindow(QWidget* parent = nullptr);
  ~VQWindow() override;

  void sendEvent(platform::Event& event) override;
  void performClose(const platform::ActionSender& sender) override;
  bool makeFirstResponder(platform::Responder* responder) override;
  bool allowsConcurrentViewDrawing() const { return true; }

  // The editor a field edits with: one shared completing editor for every auto-completing field
  // of the window (made on first use, whatever `create` says); null for other fields, which edit
  // in place.
  QWidget* fieldEditor(bool create, QWidget* client);
  QWidget* windowWillReturnFieldEditor(QWidget* client) { return fieldEditor(true, client); }
  // Makes the shared completing editor; set by the window's shared views.
  using FieldEditorFactory = std::function<QWidget*(VQWindow* window)>;
  static void setCompletingFieldEditorFactory(FieldEditorFactory factory);

  // An error sheet is attached: the document skips further sheets while it is set.
  bool myHasAttachedSheet() const { return hasAttachedSheet_; }
  void setMyHasAttachedSheet(bool b) { hasAttachedSheet_ = b; }

 private:
  QPointer<QWidget> completingFieldEditor_;
  bool hasAttachedSheet_ = false;
};
