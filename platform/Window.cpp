#include "platform/Window.h"

#include <QApplication>
#include <QMenuBar>

#include "platform/Application.h"
#include "platform/Menu.h"
#include "platform/UndoManaging.h"

namespace platform {

ViewController::~ViewController() = default;

void ViewController::setTitle(const QString& title) {
  if (title == title_) return;
  willChangeValueForKey(QStringLiteral("title"));
  title_ = title;
  didChangeValueForKey(QStringLiteral("title"));
}

QVariant ViewController::valueForKey(const QString& key) const {
  if (key == QLatin1String("title")) return title_;
  return KeyValueObservable::valueForKey(key);
}

void ViewController::setValueForKey(const QVariant& value, const QString& key) {
  if (key == QLatin1String("title")) return setTitle(value.toString());
  KeyValueObservable::setValueForKey(value, key);
}

Responder* ViewController::nextResponder() const {
  if (Responder* set = Responder::nextResponder()) return set;
  QWidget* v = view_;
  for (QWidget* p = v ? v->parentWidget() : nullptr; p; p = p->parentWidget())
    if (auto* r = dynamic_cast<Responder*>(p)) return r;
  return nullptr;
}

WindowController::~WindowController() = default;

void WindowController::setWindow(Window* window) {
  window_ = window;
  if (window) window->setWindowController(this);
}

bool WindowController::windowShouldClose(Window*) { return true; }

Window::Window(QWidget* parent) : QMainWindow(parent) {
  setAction("performClose:", [this](const ActionSender& sender) { performClose(sender); });
  setAction("performMiniaturize:", [this](const ActionSender&) { showMinimized(); });
  // Undo and Redo act on the history the first responder answers (the canvas's, the window
  // controller's, the document's).
  setAction("undo:", [this](const ActionSender&) {
    UndoManaging* m = undoManagerForCommands();
    if (m && m->canUndo()) m->undo();
    else QApplication::beep();
  });
  setAction("redo:", [this](const ActionSender&) {
    UndoManaging* m = undoManagerForCommands();
    if (m && m->canRedo()) m->redo();
    else QApplication::beep();
  });
  attachMainMenu();
}

Window::~Window() = default;

Responder* Window::nextResponder() const {
  if (controller_) return controller_;
  return Responder::nextResponder();
}

UndoManaging* Window::undoManager() {
  if (controller_)
    if (UndoManaging* m = controller_->windowWillReturnUndoManager(this)) return m;
  return Responder::undoManager();
}

UndoManaging* Window::undoManagerForCommands() {
  Responder* first = firstResponder();
  return first && first != this ? first->undoManager() : undoManager();
}

bool Window::validateMenuItem(MenuItem& item) {
  const bool undo = item.action() == "undo:";
  if (!undo && item.action() != "redo:") return Responder::validateMenuItem(item);
  UndoManaging* m = undoManagerForCommands();
  if (undo) {
    item.setTitle(m ? m->undoMenuItemTitle() : UndoManaging::undoMenuTitleForUndoActionName({}));
    return m && m->canUndo();
  }
  item.setTitle(m ? m->redoMenuItemTitle() : UndoManaging::redoMenuTitleForUndoActionName({}));
  return m && m->canRedo();
}

void Window::attachMainMenu() {
  if (auto* app = Application::shared())
    if (Menu* menu = app->mainMenu()) menu->attachToMenuBar(menuBar());
}

void Window::sendEvent(Event& event) {
  if (auto* app = Application::shared()) app->dispatchEvent(event);
}

void Window::performClose(const ActionSender&) {
  if (controller_ && !controller_->windowShouldClose(this)) return;
  close();
}

bool Window::makeFirstResponder(Responder* responder) {
  if (!responder) return false;
  QWidget* w = responder->responderWidget();
  if (!w || w->window() != this) return false;
  w->setFocus(Qt::OtherFocusReason);
  return true;
}

Responder* Window::firstResponder() const {
  for (QWidget* w = focusWidget(); w; w = w->parentWidget()) {
    if (auto* r = dynamic_cast<Responder*>(w)) return r;
    if (w == this) break;
  }
  return const_cast<Window*>(this);
}

}  // namespace platform
