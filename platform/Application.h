#pragma once
// The application object: a QApplication that turns input into platform::Event and dispatches it
// through sendEvent (which subclasses override), sends actions along the responder chain,
// presents errors, reports exceptions that escape dispatch, and tells its delegate about launch
// and termination. Nothing thrown inside the event loop ever leaves it.
#include <QApplication>
#include <QPointer>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/Error.h"
#include "platform/Event.h"
#include "platform/Exception.h"
#include "platform/Responder.h"

namespace platform {

class Menu;
class MenuItem;
class Window;

class ApplicationDelegate : public Responder {
 public:
  ~ApplicationDelegate() override;
  virtual void applicationDidFinishLaunching() {}
  virtual void applicationWillTerminate() {}
  // Asked by terminate() before the documents are; false keeps the application running.
  virtual bool applicationShouldTerminate() { return true; }
  // Whether to make an untitled document at launch; applicationOpenUntitledFile makes it.
  virtual bool applicationShouldOpenUntitledFile() { return true; }
  virtual bool applicationOpenUntitledFile() { return false; }
  // A last look at an error the application is about to present; answers the error to show.
  virtual Error willPresentError(const Error& error) { return error; }
};

class Application : public QApplication, public Responder {
  Q_OBJECT
 public:
  Application(int& argc, char** argv);
  ~Application() override;

  // The running application object, or null when the process runs a plain QApplication.
  static Application* shared();

  ApplicationDelegate* delegate() const { return delegate_; }
  void setDelegate(ApplicationDelegate* d) { delegate_ = d; }

  // The main menu; every Window shows its submenus in its menu bar.
  Menu* mainMenu() const { return mainMenu_.get(); }
  void setMainMenu(std::unique_ptr<Menu> menu);

  // Input: every key, mouse, scroll and magnify event reaches the program through here. The
  // default hands it to its window's sendEvent, or dispatches it.
  virtual void sendEvent(Event& event);
  // Delivers the Qt event behind `event` to its receiver. Exceptions pass to the caller.
  bool dispatchEvent(Event& event);

  // Actions: with a null target, the first object of the responder chain that performs the action
  // (the key window's first responder up to the window and its controller, then the application,
  // then its delegate). Answers whether the action was performed.
  virtual bool sendAction(std::string_view action, Responder* target, const ActionSender& sender);
  Responder* targetForAction(std::string_view action, Responder* target = nullptr) const;
  std::vector<Responder*> responderChain() const;
  // Enabled state of a menu item: its target (or the chain's) must perform its action and accept
  // it in validateMenuItem.
  bool validateMenuItemForTarget(MenuItem& item) const;

  QWidget* keyWindow() const;
  Responder* firstResponder() const;

  // Shows the error in an alert with its recovery options (after the delegate's willPresentError);
  // the chosen option goes to its recovery attempter, whose answer is returned. Safe from any thread: off the main thread it waits for
  // the main thread and answers true.
  virtual bool presentError(const Error& error);

  // Reports an exception that escaped dispatch. The default writes one log line and shows it.
  virtual void reportException(const Exception& exception);

  // Runs the event loop: the delegate hears applicationDidFinishLaunching once the loop runs and
  // applicationWillTerminate before it returns.
  int run();
  // Quits after the delegate agrees and every edited document was saved or let go (each asks in
  // turn; Cancel on any keeps the application and every document open). A second request while
  // the questions are open does nothing.
  void terminate();
  bool isTerminating() const { return terminating_; }

 protected:
  bool notify(QObject* receiver, QEvent* event) override;

 private:
  ApplicationDelegate* delegate_ = nullptr;
  std::unique_ptr<Menu> mainMenu_;
  bool lastDispatchResult_ = false;
  bool terminated_ = false;
  bool terminating_ = false;
  QPointer<QWidget> lastKeyWindow_;
};

// Validation as menus do it, with or without an Application object.
bool validateMenuItemNow(MenuItem& item);

}  // namespace platform
