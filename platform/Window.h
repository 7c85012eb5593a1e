#pragma once
// Windows with the editor's shape: a responder whose next responder is its controller, a
// sendEvent hook that sees the window's input first, performClose that asks the controller, and
// the application's main menu in its menu bar.
#include <QMainWindow>
#include <QPointer>

#include "platform/Binding.h"
#include "platform/Event.h"
#include "platform/Responder.h"
#include "platform/UndoManaging.h"

namespace platform {

class Window;

// Owns a view; the window controller's tabs are view controllers. Its title is observable under
// the key "title" (a tab's label follows it).
class ViewController : public Responder, public KeyValueObservable {
 public:
  ~ViewController() override;
  // Without a next responder of its own, a controller passes on to its view's superview, so that
  // actions from its views go on to the window, its controller and the document.
  Responder* nextResponder() const override;
  QWidget* view() const { return view_; }
  void setView(QWidget* view) { view_ = view; }
  // Makes the view when it has none yet; the default makes nothing.
  virtual void loadView() {}
  const QString& title() const { return title_; }
  void setTitle(const QString& title);
  QVariant valueForKey(const QString& key) const override;
  void setValueForKey(const QVariant& value, const QString& key) override;

 private:
  QPointer<QWidget> view_;
  QString title_;
};

class WindowController : public Responder {
 public:
  ~WindowController() override;
  Window* window() const { return window_; }
  void setWindow(Window* window);
  // Asked before the window closes through performClose.
  virtual bool windowShouldClose(Window* window);
  // The view controller of the selected tab, when the window has tabs.
  virtual ViewController* activeViewController() const { return nullptr; }
  // The window's own undo history; null leaves it to the rest of the responder chain.
  virtual UndoManaging* windowWillReturnUndoManager(Window* window) {
    (void)window;
    return nullptr;
  }

 private:
  QPointer<Window> window_;
};

class Window : public QMainWindow, public Responder {
  Q_OBJECT
 public:
  explicit Window(QWidget* parent = nullptr);
  ~Window() override;

  WindowController* windowController() const { return controller_; }
  void setWindowController(WindowController* c) { controller_ = c; }
  Responder* nextResponder() const override;
  // The controller's history when it has one, else the rest of the chain's (the document's).
  UndoManaging* undoManager() override;
  bool validateMenuItem(MenuItem& item) override;

  // Every input event for a widget of this window passes here first. The default dispatches it.
  virtual void sendEvent(Event& event);
  // Closes like the close button, after asking the controller.
  virtual void performClose(const ActionSender& sender);
  // Gives the keyboard focus to the responder's widget; false when it cannot take it.
  virtual bool makeFirstResponder(Responder* responder);
  Responder* firstResponder() const;

  // Shows the application's main menu in this window's menu bar.
  void attachMainMenu();
  // The history Undo and Redo act on: the first responder's.
  UndoManaging* undoManagerForCommands();

 private:
  WindowController* controller_ = nullptr;
};

}  // namespace platform
