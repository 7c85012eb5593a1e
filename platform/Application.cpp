/*
 * Routes widget input, actions, errors and shutdown for the whole process. Input enters at notify,
 * becomes an Event and goes to sendEvent; dispatchEvent gives it back to Qt and leaves the result
 * in lastDispatchResult_. Actions and menu validation share one lookup, targetForAction, which
 * without an explicit target walks the responder chain from the first responder to the delegate.
 * Exceptions caught in notify are logged at once and shown later from the event loop.
 */
#include "platform/Application.h"

#include "platform/DocumentController.h"

#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <unordered_set>

#include "platform/Alert.h"
#include "platform/Log.h"
#include "platform/Menu.h"
#include "platform/Window.h"

namespace platform {
namespace {

// Event types that notify turns into an Event; other types go straight to QApplication::notify.
bool isRoutedInput(QEvent::Type t) {
  switch (t) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::NativeGesture:
      return true;
    default:
      return false;
  }
}

}  // namespace

ApplicationDelegate::~ApplicationDelegate() = default;

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
  // Remembers the last window that was key other than a popup: a menu that opens takes the
  // activation on some platforms, yet its commands act on the window it was opened over.
  auto note = [this] {
    // A null active window leaves the last one remembered. The QPointer clears itself if that
    // widget is destroyed.
    QWidget* w = QApplication::activeWindow();
    if (w && w->windowType() != Qt::Popup) lastKeyWindow_ = w;
  };
  QObject::connect(this, &QApplication::focusChanged, this, note);
  QObject::connect(this, &QGuiApplication::focusWindowChanged, this, note);
}

Application::~Application() = default;

Application* Application::shared() { return dynamic_cast<Application*>(QCoreApplication::instance()); }

void Application::setMainMenu(std::unique_ptr<Menu> menu) {
  // The new menu is stored before the windows are told, so mainMenu() already answers it while
  // they attach.
  mainMenu_ = std::move(menu);
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* window = qobject_cast<Window*>(w)) window->attachMainMenu();
}

bool Application::notify(QObject* receiver, QEvent* event) {
  try {
    // Qt also delivers input to QWindow objects before the widget gets it; the widget test keeps
    // that first delivery from being routed as well.
    if (receiver && receiver->isWidgetType() && isRoutedInput(event->type())) {
      Event e = Event::fromQt(event);
      if (e.type() != Event::Type::None) {
        e.setQtEvent(event, receiver);
        // Cleared first, so an event that sendEvent swallows without dispatching answers false
        // instead of the result of an earlier event.
        lastDispatchResult_ = false;
        sendEvent(e);
        return lastDispatchResult_;
      }
    }
    return QApplication::notify(receiver, event);
  } catch (...) {
    // Qt cannot carry an exception through its event loop: report it here and go on.
    reportException(Exception::fromCurrent());
    return false;
  }
}

void Application::sendEvent(Event& event) {
  QWidget* w = qobject_cast<QWidget*>(event.receiver());
  if (w) {
    if (auto* window = qobject_cast<Window*>(w->window())) {
      window->sendEvent(event);
      return;
    }
  }
  dispatchEvent(event);
}

bool Application::dispatchEvent(Event& event) {
  if (!event.qtEvent() || !event.receiver()) return false;
  // Calls the base class by name. Going through the override would turn the same event into an
  // Event again and recurse without end.
  lastDispatchResult_ = QApplication::notify(event.receiver(), event.qtEvent());
  return lastDispatchResult_;
}

QWidget* Application::keyWindow() const {
  QWidget* w = QApplication::activeWindow();
  // With a popup active, answers the window noted before it, provided that one is still alive and
  // visible; otherwise the popup itself.
  if (w && w->windowType() == Qt::Popup && lastKeyWindow_ && lastKeyWindow_->isVisible()) return lastKeyWindow_;
  return w;
}

Responder* Application::firstResponder() const {
  QWidget* key = keyWindow();
  if (auto* window = qobject_cast<Window*>(key)) return window->firstResponder();
  // Here an active popup was replaced by the window beneath it. The focus widget may belong to the
  // popup, so the search below is skipped and the window itself is asked.
  if (key && key != QApplication::activeWindow()) return dynamic_cast<Responder*>(key);
  for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
    if (auto* r = dynamic_cast<Responder*>(w)) return r;
  return key ? dynamic_cast<Responder*>(key) : nullptr;
}

std::vector<Responder*> Application::responderChain() const {
  std::vector<Responder*> chain;
  // Guards against a nextResponder loop and against duplicates: if the chain already reached the
  // application or the delegate, the adds at the end do nothing. Null entries are dropped too.
  std::unordered_set<const Responder*> seen;
  auto add = [&](Responder* r) {
    if (r && seen.insert(r).second) chain.push_back(r);
  };
  for (Responder* r = firstResponder(); r && !seen.count(r); r = r->nextResponder()) add(r);
  add(const_cast<Application*>(this));
  add(delegate_);
  return chain;
}

Responder* Application::targetForAction(std::string_view action, Responder* target) const {
  if (action.empty()) return nullptr;
  // An explicit target resolves the action by itself; the application's responder chain is not
  // tried if it answers null.
  if (target) return target->targetForAction(action);
  for (Responder* r : responderChain())
    if (r->respondsToAction(action)) return r;
  return nullptr;
}

bool Application::sendAction(std::string_view action, Responder* target, const ActionSender& sender) {
  Responder* t = targetForAction(action, target);
  return t && t->performAction(action, sender);
}

bool Application::validateMenuItemForTarget(MenuItem& item) const {
  Responder* t = targetForAction(item.action(), item.target());
  return t && t->validateMenuItem(item);
}

bool validateMenuItemNow(MenuItem& item) {
  if (item.action().empty()) return false;
  if (auto* app = Application::shared()) return app->validateMenuItemForTarget(item);
  // Without an Application there is no chain to search, so an item without a target comes out
  // disabled.
  Responder* t = item.target() ? item.target()->targetForAction(item.action()) : nullptr;
  return t && t->validateMenuItem(item);
}

bool Application::presentError(const Error& given) {
  if (QThread::currentThread() != thread()) {
    // Calls presentError again on the application's thread and blocks until the alert is answered.
    // The recovery result is not passed back, so true here does not mean that recovery succeeded.
    QMetaObject::invokeMethod(this, [this, given] { presentError(given); }, Qt::BlockingQueuedConnection);
    return true;
  }
  const Error error = delegate_ ? delegate_->willPresentError(given) : given;
  Alert alert;
  alert.setMessageText(error.localizedDescription());
  alert.setInformativeText(error.localizedRecoverySuggestion());
  const QStringList options = error.localizedRecoveryOptions();
  if (options.isEmpty()) alert.addButtonWithTitle(QStringLiteral("OK"));
  for (const QString& o : options) alert.addButtonWithTitle(o);
  // Turns the button code into an option index: 1000 becomes 0 for the first option, 1001 becomes
  // 1. This works because the buttons are added in option order.
  const int index = alert.runModal(keyWindow()) - Alert::FirstButtonReturn;
  if (error.recoveryAttempter() && !options.isEmpty())
    return error.recoveryAttempter()->attemptRecoveryFromError(error, index);
  return false;
}

void Application::reportException(const Exception& exception) {
  log(QStringLiteral("Exception: %1 (%2)").arg(exception.reason(), exception.name()));
  // Shown once the failed dispatch has unwound, not from inside it.
  QMetaObject::invokeMethod(
      this,
      [this, exception] {
        Alert alert;
        alert.setAlertStyle(Alert::Style::Critical);
        alert.setMessageText(exception.name());
        alert.setInformativeText(exception.reason());
        alert.runModal(keyWindow());
      },
      Qt::QueuedConnection);
}

int Application::run() {
  // aboutToQuit comes however the loop is ended, not just through terminate(); terminated_ keeps
  // the delegate from hearing it twice.
  QObject::connect(this, &QCoreApplication::aboutToQuit, this, [this] {
    if (terminated_) return;
    terminated_ = true;
    if (delegate_) delegate_->applicationWillTerminate();
  });
  // Queued before exec(), so it fires once the loop is running and the delegate may open windows
  // or alerts.
  QTimer::singleShot(0, this, [this] {
    if (delegate_) delegate_->applicationDidFinishLaunching();
  });
  return exec();
}

void Application::terminate() {
  // The review below can run nested event loops, in which a second quit request may arrive; the
  // flag makes it return at once.
  if (terminating_) return;
  terminating_ = true;
  // The delegate is asked first, and its refusal skips the document review. Without a delegate the
  // answer starts as yes, and without a document controller nothing more is asked.
  bool ok = !delegate_ || delegate_->applicationShouldTerminate();
  DocumentController* c = DocumentController::sharedDocumentController();
  if (ok && c) ok = c->reviewUnsavedDocuments();
  if (ok && c)
    for (Document* d : c->documents()) d->close();
  terminating_ = false;
  if (ok) QCoreApplication::quit();
}

}  // namespace platform
