// The document window class: Control with a horizontal arrow reaches the focused view, the first
// responder never becomes the window itself or a detached view, auto-completing fields share one
// editor.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include "ShellTestSupport.h"
#include "app/VQWindow.h"

namespace {

using shelltest::waitUntil;

// Tells apart the two ways a key can arrive: keyDowns fills through the "keyDown:" action,
// qtKeyPresses through Qt's own event. A test can then see which route the window chose.
struct ArrowView : QWidget, platform::Responder {
  std::vector<platform::Event> keyDowns;
  int qtKeyPresses = 0;
  ArrowView() {
    setFocusPolicy(Qt::StrongFocus);
    setAction("keyDown:", [this](const platform::ActionSender& s) { keyDowns.push_back(std::any_cast<platform::Event>(s)); });
  }
  void keyPressEvent(QKeyEvent*) override { ++qtKeyPresses; }
};

struct Tab : platform::ViewController {};

struct TabController : platform::WindowController {
  Tab tab;
  // The override is const but returns a mutable pointer, hence the cast. The pointer refers to a
  // member, so it is valid as long as the controller lives.
  platform::ViewController* activeViewController() const override { return const_cast<Tab*>(&tab); }
};

// Builds an active window with the arrow view focused and a line edit as a second focus target.
// The window is declared before the controller, so it is destroyed after the controller that
// refers to it.
struct WindowScene {
  VQWindow window;
  TabController controller;
  ArrowView* view;
  QLineEdit* other;
  WindowScene() {
    controller.setWindow(&window);
    auto* central = new QWidget;
    view = new ArrowView;
    view->setParent(central);
    other = new QLineEdit(central);
    controller.tab.setView(view);
    window.setCentralWidget(central);
    window.show();
    window.activateWindow();
    // Activation and focus arrive through the event loop, so the scene waits for each before going
    // on; keyboard focus in turn depends on the window being active.
    waitUntil([&] { return QApplication::activeWindow() == &window; });
    view->setFocus();
    waitUntil([&] { return QApplication::focusWidget() == view; });
  }
  void press(int key, Qt::KeyboardModifiers mods) {
    QKeyEvent e(QEvent::KeyPress, key, mods);
    QCoreApplication::sendEvent(view, &e);
  }
};

struct ArrowCase {
  int key;
  Qt::KeyboardModifiers mods;
  bool offeredAsKeyDown;
};

TEST(WindowClass, ControlWithLeftOrRightReachesTheFocusedViewAsKeyDown) {
  const ArrowCase cases[] = {
      {Qt::Key_Left, Qt::MetaModifier, true},   // Meta is the Control key
      {Qt::Key_Right, Qt::MetaModifier, true},
      {Qt::Key_Right, Qt::MetaModifier | Qt::ShiftModifier, true},
      {Qt::Key_Up, Qt::MetaModifier, false},
      {Qt::Key_Left, Qt::NoModifier, false},
      {Qt::Key_Left, Qt::ControlModifier, false},  // Ctrl is Command
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    WindowScene s;
    ASSERT_EQ(QApplication::focusWidget(), s.view);
    s.press(c.key, c.mods);
    EXPECT_EQ(s.view->keyDowns.size(), c.offeredAsKeyDown ? 1u : 0u);
    // The counts are opposites: a key offered as keyDown must not also reach the view as a Qt key
    // press, or it would act twice.
    EXPECT_EQ(s.view->qtKeyPresses, c.offeredAsKeyDown ? 0 : 1);
  }
}

// Both null and the window itself send focus to the active tab's view. Focus is moved to the line
// edit before each call, since otherwise the view would already have it and the check would pass
// without any change.
TEST(WindowClass, FirstResponderIsNeverTheWindowOrADetachedView) {
  WindowScene s;
  s.other->setFocus();
  ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == s.other; }));
  EXPECT_TRUE(s.window.makeFirstResponder(nullptr));
  EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == s.view; }));
  s.other->setFocus();
  ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == s.other; }));
  EXPECT_TRUE(s.window.makeFirstResponder(&s.window));
  EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == s.view; }));

  // This view has no parent and belongs to no window. The request is refused and the focus stays
  // where it was.
  ArrowView detached;
  EXPECT_FALSE(s.window.makeFirstResponder(&detached));
  EXPECT_EQ(QApplication::focusWidget(), s.view);
}

// Q_OBJECT gives the class a meta-object with its own name; without it, the object would report
// itself as a plain QLineEdit. Because the class lives in a .cpp file, the .moc include at the end
// is required.
class VQAutoCompleteTextField : public QLineEdit {
  Q_OBJECT
 public:
  using QLineEdit::QLineEdit;
};

TEST(WindowClass, AutoCompletingFieldsShareOneEditorPerWindow) {
  int made = 0;
  // Counts how often an editor is made. Each one is a child of its window, which deletes it.
  VQWindow::setCompletingFieldEditorFactory([&](VQWindow* w) {
    ++made;
    return new QWidget(w);
  });
  VQWindow a, b;
  VQAutoCompleteTextField f1(&a), f2(&a), g(&b);
  QLineEdit plain(&a);
  QWidget* e1 = a.fieldEditor(false, &f1);
  ASSERT_TRUE(e1);
  EXPECT_EQ(a.fieldEditor(true, &f2), e1);
  EXPECT_EQ(a.windowWillReturnFieldEditor(&f2), e1);
  EXPECT_EQ(a.fieldEditor(true, &plain), nullptr);
  EXPECT_NE(b.fieldEditor(true, &g), e1);
  // One for each window: f1 and f2 share the editor of a, g has that of b, and the plain line edit
  // gets none.
  EXPECT_EQ(made, 2);
  // The factory is shared by all windows and refers to the local counter, so it is cleared before
  // the test returns.
  VQWindow::setCompletingFieldEditorFactory(nullptr);
}

}  // namespace

#include "WindowClassTest.moc"
