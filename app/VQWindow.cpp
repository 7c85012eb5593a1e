/*
 * Steps in ahead of the platform window for a few events and requests, and hands the rest to the
 * base class. Closing and focus both consult the window controller: it can refuse a close, and its
 * active view takes the focus when no other target is named. The factory for the completing editor
 * is shared by all windows, but each window keeps the editor it made.
 */
#include "app/VQWindow.h"

#include <QKeyEvent>

#include "platform/Application.h"

namespace {
VQWindow::FieldEditorFactory& factorySlot() {
  static VQWindow::FieldEditorFactory f;
  return f;
}

// The mask is tested by itself, so Control with Shift and an arrow counts too. Some keys bring no
// characters, hence the empty test before at(0).
bool isControlHorizontalArrow(const platform::Event& e) {
  if (e.type() != platform::Event::Type::KeyDown || !(e.modifierFlags() & platform::ControlKeyMask)) return false;
  const QString chars = e.charactersIgnoringModifiers();
  if (chars.isEmpty()) return false;
  const char16_t c = chars.at(0).unicode();
  return c == platform::LeftArrowFunctionKey || c == platform::RightArrowFunctionKey;
}
}  // namespace

VQWindow::VQWindow(QWidget* parent) : platform::Window(parent) {}

VQWindow::~VQWindow() = default;

void VQWindow::sendEvent(platform::Event& event) {
  if (isControlHorizontalArrow(event)) {
    if (platform::Responder* first = firstResponder()) first->tryToPerform("keyDown:", platform::ActionSender(event));
    // Accepted even when there is no first responder, so that Qt does not offer the key to parent
    // widgets.
    if (event.qtEvent()) event.qtEvent()->accept();
    return;
  }
  platform::Window::sendEvent(event);
}

// An exception thrown while closing is reported here, because it must not travel up through Qt's
// event handling.
void VQWindow::performClose(const platform::ActionSender& sender) {
  if (windowController() && !windowController()->windowShouldClose(this)) return;
  try {
    close();
  } catch (...) {
    if (auto* app = platform::Application::shared()) app->reportException(platform::Exception::fromCurrent());
  }
  (void)sender;
}

bool VQWindow::makeFirstResponder(platform::Responder* responder) {
  if (!responder || responder == this) {
    platform::ViewController* active = windowController() ? windowController()->activeViewController() : nullptr;
    QWidget* view = active ? active->view() : nullptr;
    if (!view) return false;
    view->setFocus(Qt::OtherFocusReason);
    return true;
  }
  // A view that has been taken out of its window must not hold the focus.
  QWidget* w = responder->responderWidget();
  // A responder without a widget skips this test and is left to the base class.
  if (w && w->window() != this) return false;
  return platform::Window::makeFirstResponder(responder);
}

void VQWindow::setCompletingFieldEditorFactory(FieldEditorFactory factory) { factorySlot() = std::move(factory); }

QWidget* VQWindow::fieldEditor(bool, QWidget* client) {
  if (!client || !client->inherits("VQAutoCompleteTextField")) return nullptr;
  // The QPointer turns null if the editor is destroyed, and the next request then makes a new one.
  // Until a factory is set the answer is null.
  if (!completingFieldEditor_ && factorySlot()) completingFieldEditor_ = factorySlot()(this);
  return completingFieldEditor_;
}
