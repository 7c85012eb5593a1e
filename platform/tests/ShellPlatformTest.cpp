// Events, the responder chain, menus, alerts and the application object's guards.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMouseEvent>
#include <QStyleHints>
#include <QThread>
#include <QWidget>
#include <atomic>
#include <stdexcept>

#include "platform/Alert.h"
#include "platform/Application.h"
#include "platform/Event.h"
#include "platform/Log.h"
#include "platform/Menu.h"
#include "platform/UndoManaging.h"
#include "platform/Window.h"

// This binary runs under the platform's application class.
QApplication* morvane_make_test_application(int& argc, char** argv) {
  // QApplication keeps a reference to argc, so argc is passed on by reference and must outlive the
  // object.
  return new platform::Application(argc, argv);
}

namespace {

using platform::Alert;
using platform::Event;

// Answers every alert with a fixed button and keeps what it saw.
struct AlertCapture {
  std::vector<Alert> seen;
  int answer = Alert::FirstButtonReturn;
  Alert::Responder previous;
  AlertCapture() {
    // The lambda holds this, so a capture must stay where it was built and must not be copied.
    // Nested captures have to end in reverse order, as each puts back the responder it found.
    previous = Alert::setTestResponder([this](Alert& a) {
      // Stores a copy, so a test can look at the alert after the original is gone.
      seen.push_back(a);
      // Read at the time of the alert, so a test can change the answer between two alerts.
      return answer;
    });
  }
  ~AlertCapture() { Alert::setTestResponder(previous); }
};

// Collects log lines while it lives and then puts the earlier handler back. The handler holds
// this, so the same limits on copying and nesting apply as for AlertCapture.
struct LogCapture {
  QStringList lines;
  platform::LogHandler previous;
  LogCapture() {
    previous = platform::setLogHandler([this](const QString& l) { lines << l; });
  }
  ~LogCapture() { platform::setLogHandler(previous); }
};

bool waitUntil(const std::function<bool()>& cond, int ms = 3000) {
  QElapsedTimer t;
  t.start();
  // Events run on the calling thread, so posted work and window system replies get through while
  // the test waits. The short sleep keeps the loop from spinning when the queue is empty.
  while (!cond() && t.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  // Asked once more after the loop, so a condition met during the last round still counts at the
  // time limit.
  return cond();
}

// One row is checked in both directions, so the mapping has to be one to one for these modifiers.
struct ModifierCase {
  Qt::KeyboardModifiers qt;
  std::uint64_t flags;
};

TEST(Event, ModifierBitsFollowTheKeyMapping) {
  // Combined rows are the bitwise or of the single ones: Alt 0x80000 with Shift 0x20000 gives
  // 0xA0000, and the four together give 0x1E0000.
  const ModifierCase cases[] = {
      {Qt::NoModifier, 0},
      {Qt::ShiftModifier, 0x20000},
      {Qt::ControlModifier, 0x100000},  // the Ctrl key is Command
      {Qt::MetaModifier, 0x40000},      // the Meta key is Control
      {Qt::AltModifier, 0x80000},       // the Alt key is Option
      {Qt::AltModifier | Qt::ShiftModifier, 0xA0000},
      {Qt::ControlModifier | Qt::ShiftModifier, 0x120000},
      {Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier | Qt::ShiftModifier, 0x1E0000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.qt));
    EXPECT_EQ(Event::modifierFlagsFromQt(c.qt), c.flags);
    EXPECT_EQ(Event::qtModifiersFromFlags(c.flags), c.qt);
  }
}

struct KeyCase {
  int key;
  Qt::KeyboardModifiers mods;
  QString text;
  bool autoRepeat;
  Event::Type type;
  unsigned short keyCode;
  QString characters;
  QString ignoring;
};

TEST(Event, KeyEventsCarryKeyCodesAndCharacters) {
  // Arrow and delete keys come with empty text from Qt in these cases. The event is expected to
  // supply these private-use characters in its place.
  const QString left(QChar(0xF702)), up(QChar(0xF700)), del(QChar(0xF728));
  // The two Key_A rows show what "ignoring" covers: Ctrl turns the text into "\x01" and is undone
  // to give "a", while Shift stays in effect and leaves "A" in both strings.
  const KeyCase cases[] = {
      {Qt::Key_Space, {}, " ", false, Event::Type::KeyDown, 49, " ", " "},
      {Qt::Key_Space, {}, " ", true, Event::Type::KeyDown, 49, " ", " "},
      {Qt::Key_Left, Qt::MetaModifier, {}, false, Event::Type::KeyDown, 123, left, left},
      {Qt::Key_Up, {}, {}, false, Event::Type::KeyDown, 126, up, up},
      {Qt::Key_Delete, {}, {}, false, Event::Type::KeyDown, 117, del, del},
      {Qt::Key_A, Qt::ShiftModifier, "A", false, Event::Type::KeyDown, 0, "A", "A"},
      {Qt::Key_A, Qt::ControlModifier, "\x01", false, Event::Type::KeyDown, 0, "\x01", "a"},
      {Qt::Key_Return, {}, "\r", false, Event::Type::KeyDown, 36, "\r", "\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    QKeyEvent qe(QEvent::KeyPress, c.key, c.mods, c.text, c.autoRepeat);
    const Event e = Event::fromQt(&qe);
    EXPECT_EQ(e.type(), c.type);
    EXPECT_EQ(e.keyCode(), c.keyCode);
    EXPECT_EQ(e.characters(), c.characters);
    EXPECT_EQ(e.charactersIgnoringModifiers(), c.ignoring);
    EXPECT_EQ(e.isARepeat(), c.autoRepeat);
    // Key events carry the device bit on top of the mapped modifiers, so comparing flags with a
    // bare modifier mask for equality would fail.
    EXPECT_EQ(e.modifierFlags(), Event::modifierFlagsFromQt(c.mods) | platform::DeviceKeyboardBit);
    EXPECT_FALSE(e.synthesized());
  }
  // A modifier key alone is a flags change; the flags are those after the change (the window
  // system reports the state before it).
  QKeyEvent shift(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier);
  const Event flags = Event::fromQt(&shift);
  EXPECT_EQ(flags.type(), Event::Type::FlagsChanged);
  EXPECT_EQ(flags.keyCode(), 56);
  EXPECT_EQ(flags.modifierFlags(), platform::ShiftKeyMask | platform::DeviceKeyboardBit);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, {}, " ");
  EXPECT_EQ(Event::fromQt(&release).type(), Event::Type::KeyUp);
}

// A widget that is a responder.
struct View : QWidget, platform::Responder {
  using QWidget::QWidget;
};

struct Controller : platform::WindowController {
  bool allowClose = true;
  bool enableItems = true;
  int closeAsked = 0;
  bool windowShouldClose(platform::Window*) override {
    // Counted before the answer, so refused closes are included.
    ++closeAsked;
    return allowClose;
  }
  // Gives one answer for whatever item is asked about, so a test switches validation for the whole
  // controller at once.
  bool validateMenuItem(platform::MenuItem&) override { return enableItems; }
};

// A shown, active window with a focused responder view inside a plain container widget.
struct Scene {
  // Declared before the controller, so the controller is destroyed first and does not outlive the
  // window it was given.
  platform::Window window;
  Controller controller;
  QWidget* container;
  View* view;
  Scene() {
    controller.setWindow(&window);
    container = new QWidget;
    // The container is the view's Qt parent and deletes it. The plain QWidget between view and
    // window lets the tests see that widgets which are not responders are passed over.
    view = new View(container);
    view->setFocusPolicy(Qt::StrongFocus);
    window.setCentralWidget(container);
    window.resize(300, 200);
    window.show();
    window.activateWindow();
    // Activation arrives through the event loop, and the application's focus widget follows the
    // active window. Focus is therefore set only after this wait. A timeout is not reported here;
    // a test that depends on activation has to check it.
    waitUntil([&] { return QApplication::activeWindow() == &window; });
    view->setFocus();
    waitUntil([&] { return QApplication::focusWidget() == view; });
  }
};

TEST(Responder, ChainRunsFromFocusThroughWindowAndControllerToApplicationAndDelegate) {
  Scene s;
  ASSERT_EQ(QApplication::activeWindow(), &s.window);
  platform::ApplicationDelegate delegate;
  auto* app = platform::Application::shared();
  ASSERT_TRUE(app);
  app->setDelegate(&delegate);
  const auto chain = app->responderChain();
  // An assertion and not an expectation, because the lines below index up to 4.
  ASSERT_GE(chain.size(), 5u);
  EXPECT_EQ(chain[0], s.view);
  EXPECT_EQ(chain[1], &s.window);  // the plain container widget is skipped
  EXPECT_EQ(chain[2], &s.controller);
  EXPECT_EQ(chain[3], app);
  EXPECT_EQ(chain[4], &delegate);

  std::vector<std::string> performed;
  // With the action set on the delegate alone, the search goes to the end of the chain. Once the
  // controller has it too, the nearer one takes it and the delegate is not called again, hence one
  // entry from each in performed.
  delegate.setAction("doIt:", [&](const platform::ActionSender&) { performed.push_back("delegate"); });
  EXPECT_TRUE(app->sendAction("doIt:", nullptr, {}));
  s.controller.setAction("doIt:", [&](const platform::ActionSender&) { performed.push_back("controller"); });
  EXPECT_TRUE(app->sendAction("doIt:", nullptr, {}));
  EXPECT_FALSE(app->sendAction("nobodyDoesThis:", nullptr, {}));
  EXPECT_EQ(performed, (std::vector<std::string>{"delegate", "controller"}));
  // The application outlives this test, while the delegate is a local, so the pointer must be
  // cleared before the delegate goes away.
  app->setDelegate(nullptr);
}

TEST(Responder, LoopInAHandMadeChainEnds) {
  platform::Responder a, b;
  a.setNextResponder(&b);
  b.setNextResponder(&a);
  // Neither responder has the action, so the search goes from a to b and back to a. Without an end
  // at the loop, this test would hang and not fail.
  EXPECT_EQ(a.targetForAction("missing:"), nullptr);
  EXPECT_FALSE(a.tryToPerform("missing:", {}));
}

TEST(Menu, ItemsAreValidatedThroughTheResponderChain) {
  Scene s;
  platform::Menu menu("Edit");
  // No target is set, so update() looks for a performer along the chain. The item is enabled when
  // one is found and its validateMenuItem agrees.
  auto* chainItem = menu.addItem("Do It", "doIt:");
  auto* orphan = menu.addItem("Nobody", "nobody:");
  platform::Responder fixedTarget;
  fixedTarget.setAction("fixed:", [](const platform::ActionSender&) {});
  auto* targeted = menu.addItem("Fixed", "fixed:");
  // This target is in no chain, so the item can be enabled through the explicit target alone.
  targeted->setTarget(&fixedTarget);
  auto* noAction = menu.addItem("Inert");

  s.controller.setAction("doIt:", [](const platform::ActionSender&) {});
  // Validation happens at this call. Changing an action or enableItems has no visible effect on
  // the items until the next update().
  menu.update();
  EXPECT_TRUE(chainItem->isEnabled());
  EXPECT_FALSE(orphan->isEnabled());
  EXPECT_TRUE(targeted->isEnabled());
  EXPECT_FALSE(noAction->isEnabled());

  // The performer's validateMenuItem decides; a fixed target is asked, not the chain.
  s.controller.enableItems = false;
  menu.update();
  EXPECT_FALSE(chainItem->isEnabled());
  EXPECT_TRUE(targeted->isEnabled());

  // A responder nearer the focus that performs the action takes it over, validation included.
  s.view->setAction("doIt:", [](const platform::ActionSender&) {});
  menu.update();
  EXPECT_TRUE(chainItem->isEnabled());
}

TEST(Menu, KeyEquivalentTriggerIsValidatedFirstAndSendsTheItem) {
  Scene s;
  platform::Menu menu("File");
  // A key without a mask gets Command, which is Qt's Ctrl.
  auto* item = menu.addItem("Save", "saveDocument:", "s");
  EXPECT_EQ(item->qAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
  // The capital letter itself asks for Shift. That is why Shift remains in the shortcut below
  // after the mask is replaced by Option and Command.
  auto* shifted = menu.addItem("Save As", "saveDocumentAs:", "S");
  EXPECT_EQ(shifted->qAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
  shifted->setKeyEquivalentModifierMask(platform::OptionKeyMask | platform::CommandKeyMask);
  EXPECT_EQ(shifted->qAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_S));

  platform::MenuItem* sender = nullptr;
  int calls = 0;
  s.controller.setAction("saveDocument:", [&](const platform::ActionSender& any) {
    ++calls;
    // The sender travels as exactly MenuItem*. any_cast throws for another type, a base class
    // pointer included.
    sender = std::any_cast<platform::MenuItem*>(any);
  });
  EXPECT_TRUE(item->trigger());
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(sender, item);
  s.controller.enableItems = false;
  // Validation runs again inside trigger(), without an update() before it. A refusal returns false
  // and the action is not run.
  EXPECT_FALSE(item->trigger());
  EXPECT_EQ(calls, 1);
}

TEST(Menu, MainMenuFillsEachWindowsMenuBarAndFollowsChanges) {
  auto* app = platform::Application::shared();
  auto main = std::make_unique<platform::Menu>();
  auto* fileItem = main->addItem("File");
  fileItem->setSubmenu(std::make_unique<platform::Menu>("File"));
  // Ownership moves to the application here, so the menu is reached through mainMenu() from now
  // on.
  app->setMainMenu(std::move(main));
  // Created after the main menu was set, so its bar has to be filled at once. The "Edit" item
  // added later must then reach a window that already exists.
  platform::Window window;
  ASSERT_EQ(window.menuBar()->actions().size(), 1);
  EXPECT_EQ(window.menuBar()->actions()[0]->text(), "File");
  auto* edit = app->mainMenu()->addItem("Edit");
  edit->setSubmenu(std::make_unique<platform::Menu>("Edit"));
  ASSERT_EQ(window.menuBar()->actions().size(), 2);
  // The bar shows the submenu's own QMenu, not a copy, so later changes to the submenu appear
  // there as well.
  EXPECT_EQ(window.menuBar()->actions()[1]->menu(), edit->submenu()->qMenu());
  // The application is shared by the tests, and without this the menu would stay for windows made
  // in later ones.
  app->setMainMenu(nullptr);
}

TEST(Menu, InsertRemoveAndLookUp) {
  platform::Menu menu("App");
  menu.addItem("About", "about:");
  menu.addItem("Quit", "terminate:", "q");
  // Index 1 puts the item before "Quit", which moves to 2. The Qt menu must keep the same order as
  // the item list.
  menu.insertItem(std::make_unique<platform::MenuItem>("Check", "check:"), 1);
  ASSERT_EQ(menu.numberOfItems(), 3);
  EXPECT_EQ(menu.itemAtIndex(1)->title(), "Check");
  EXPECT_EQ(menu.qMenu()->actions().at(1)->text(), "Check");
  menu.itemAtIndex(2)->setTag(7);
  EXPECT_EQ(menu.itemWithTag(7)->title(), "Quit");
  EXPECT_EQ(menu.indexOfItemWithTitle("nothing"), -1);
  // Removal hands the item back to the caller, so its title can still be read while its action has
  // already left the Qt menu.
  auto removed = menu.removeItemAtIndex(0);
  EXPECT_EQ(removed->title(), "About");
  EXPECT_EQ(menu.qMenu()->actions().size(), 2);
  // An index past the end gives null and removes nothing.
  EXPECT_EQ(menu.removeItemAtIndex(5), nullptr);
}

TEST(Alert, TestResponderAnswersWithoutShowing) {
  AlertCapture capture;
  // Return codes follow the order in which buttons were added, so this one stands for "Cancel".
  capture.answer = Alert::SecondButtonReturn;
  Alert a;
  a.setMessageText("Message");
  a.setInformativeText("Details");
  a.addButtonWithTitle("Save");
  a.addButtonWithTitle("Cancel");
  EXPECT_EQ(a.runModal(), Alert::SecondButtonReturn);
  ASSERT_EQ(capture.seen.size(), 1u);
  EXPECT_EQ(capture.seen[0].buttonTitles(), (QStringList{"Save", "Cancel"}));
  // The test sets no role; the alert gives this one to the "Cancel" button itself.
  EXPECT_EQ(capture.seen[0].buttons()[1].role, Alert::ButtonRole::Cancel);
  Alert bare;
  bare.runModal();
  // An alert without buttons gets a single "OK", and the responder already sees it.
  EXPECT_EQ(capture.seen[1].buttonTitles(), QStringList{"OK"});
}

struct Throwing : QWidget {
  void keyPressEvent(QKeyEvent*) override { throw std::runtime_error("key handler failed"); }
};

TEST(Application, ExceptionInEventDispatchIsReportedAndDispatchGoesOn) {
  AlertCapture alerts;
  LogCapture log;
  Throwing w;
  QKeyEvent press(QEvent::KeyPress, Qt::Key_X, {}, "x");
  // sendEvent() goes through the application's virtual notify(), so the platform's class is on the
  // path although no event loop is running. An exception that got past it would end this test
  // here.
  QCoreApplication::sendEvent(&w, &press);
  ASSERT_EQ(log.lines.size(), 1);
  EXPECT_TRUE(log.lines[0].contains("key handler failed")) << log.lines[0].toStdString();
  EXPECT_TRUE(alerts.seen.empty());  // not from inside the failed dispatch
  // The alert is put off until the event loop runs, which happens inside this wait. The log line
  // above is written at once.
  waitUntil([&] { return !alerts.seen.empty(); }, 1000);
  ASSERT_EQ(alerts.seen.size(), 1u);
  EXPECT_EQ(alerts.seen[0].informativeText(), "key handler failed");
  QCoreApplication::sendEvent(&w, &press);
  // A second line shows that the widget still gets events after the first failure and that a
  // repeated failure is logged again.
  EXPECT_EQ(log.lines.size(), 2);
}

struct Recorder : platform::ErrorRecoveryAttempter {
  // Keeps the option indexes in the order they were chosen. The answer becomes the result of
  // presentError().
  std::vector<int> options;
  bool answer = true;
  bool attemptRecoveryFromError(const platform::Error&, int index) override {
    options.push_back(index);
    return answer;
  }
};

TEST(Application, PresentErrorOffersRecoveryOptionsAndAnswersTheAttempter) {
  AlertCapture alerts;
  auto* app = platform::Application::shared();
  auto attempter = std::make_shared<Recorder>();
  platform::Error e = platform::Error::withDescription("D", 1, "It failed", "Try again");
  e.setLocalizedRecoveryOptions({"OK", "Show"});
  // The test keeps its own shared pointer, so it can change the answer and read the recorded
  // indexes afterwards.
  e.setRecoveryAttempter(attempter);
  alerts.answer = Alert::SecondButtonReturn;
  EXPECT_TRUE(app->presentError(e));
  attempter->answer = false;
  alerts.answer = Alert::FirstButtonReturn;
  EXPECT_FALSE(app->presentError(e));
  // Buttons map to option indexes from zero: the second button gives 1, then the first gives 0.
  EXPECT_EQ(attempter->options, (std::vector<int>{1, 0}));
  ASSERT_EQ(alerts.seen.size(), 2u);
  EXPECT_EQ(alerts.seen[0].messageText(), "It failed");
  EXPECT_EQ(alerts.seen[0].informativeText(), "Try again");
  EXPECT_EQ(alerts.seen[0].buttonTitles(), (QStringList{"OK", "Show"}));
  // Without options: one OK button, nothing to recover, not handled.
  EXPECT_FALSE(app->presentError(platform::Error::withDescription("D", 2, "Plain")));
  // With no recovery suggestion or options set, the alert still needs a button to close it.
  EXPECT_EQ(alerts.seen[2].buttonTitles(), QStringList{"OK"});
}

TEST(Application, PresentErrorFromAnotherThreadShowsOnTheMainThread) {
  // Its own responder is replaced just below. It is here because its destructor puts back the one
  // that was set before the test.
  AlertCapture alerts;
  // Written by the worker and read by this thread, hence atomic.
  std::atomic<bool> done{false};
  std::atomic<bool> answer{false};
  QThread* mainThread = QThread::currentThread();
  // Starts as false, so an alert that is not shown at all fails the test just like one shown on
  // the wrong thread.
  bool shownOnMain = false;
  Alert::setTestResponder([&](Alert&) {
    shownOnMain = QThread::currentThread() == mainThread;
    return Alert::FirstButtonReturn;
  });
  std::unique_ptr<QThread> t(QThread::create([&] {
    answer = platform::Application::shared()->presentError(platform::Error::withDescription("D", 3, "Off main"));
    done = true;
  }));
  t->start();
  // Keeps this thread's event loop running, which work handed over from the worker needs in order
  // to run here. wait() comes after that because it blocks the thread without handling events.
  EXPECT_TRUE(waitUntil([&] { return done.load(); }));
  t->wait();
  EXPECT_TRUE(answer.load());
  EXPECT_TRUE(shownOnMain);
}

struct WatchingWindow : platform::Window {
  std::vector<Event::Type> seen;
  bool swallow = false;
  void sendEvent(Event& e) override {
    // Recorded before the event is passed on, so swallowed events are in the list too.
    seen.push_back(e.type());
    // The base class call is what delivers the event. Leaving it out keeps the event from the
    // widget.
    if (!swallow) platform::Window::sendEvent(e);
  }
};

struct KeyCounter : QWidget {
  int presses = 0;
  void keyPressEvent(QKeyEvent*) override { ++presses; }
};

TEST(Window, SeesItsInputFirstAndMayKeepIt) {
  WatchingWindow w;
  auto* target = new KeyCounter;
  w.setCentralWidget(target);
  QKeyEvent press(QEvent::KeyPress, Qt::Key_X, {}, "x");
  // Sent to the child and not to the window, yet the window must see it first. In the end the
  // window has seen two presses and the child one.
  QCoreApplication::sendEvent(target, &press);
  EXPECT_EQ(target->presses, 1);
  w.swallow = true;
  QCoreApplication::sendEvent(target, &press);
  EXPECT_EQ(target->presses, 1);
  EXPECT_EQ(w.seen, (std::vector<Event::Type>{Event::Type::KeyDown, Event::Type::KeyDown}));
}

TEST(Window, PerformCloseAsksTheController) {
  platform::Window w;
  Controller c;
  c.setWindow(&w);
  w.show();
  c.allowClose = false;
  // A refusal leaves the window visible. The controller is asked again on the next call, so
  // closeAsked ends at 2.
  w.performClose({});
  EXPECT_TRUE(w.isVisible());
  c.allowClose = true;
  w.performClose({});
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(c.closeAsked, 2);
}

}  // namespace

namespace {

// A press is counted once however many times it is converted (the application, the widget, an
// ignored press passing to the parent, a copy for another widget, Qt's own double-click event),
// and presses count up only while they are near in time and place.
TEST(Event, EveryPressHasOneClickCount) {
  // Builds a new event object for each call, so a repeated press can be recognised by its time and
  // place but not by its address. The click count carries over between calls, which makes the
  // order of the checks below part of the test.
  auto count = [](QPointF at, quint64 ts, QEvent::Type type = QEvent::MouseButtonPress) {
    QMouseEvent e(type, at, at, Qt::LeftButton, Qt::LeftButton, {});
    e.setTimestamp(ts);
    return Event::fromQt(&e).clickCount();
  };
  // Times are expressed in the platform's own interval. If it were 400 ms, the presses after the
  // first would fall at 100200 (2), 100400 (3, as only 200 ms passed since the last one), 101200
  // (1, too late) and 101210 (1, too far away although just 10 ms later).
  const quint64 interval = quint64(QGuiApplication::styleHints()->mouseDoubleClickInterval());
  QMouseEvent first(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton, Qt::LeftButton, {});
  first.setTimestamp(100000);
  EXPECT_EQ(Event::fromQt(&first).clickCount(), 1);
  EXPECT_EQ(Event::fromQt(&first).clickCount(), 1);  // converted again
  EXPECT_EQ(count({10, 10}, 100000), 1);              // the same press, copied for a child
  EXPECT_EQ(count({11, 10}, 100000 + interval / 2), 2);
  EXPECT_EQ(count({11, 10}, 100000 + interval / 2, QEvent::MouseButtonDblClick), 2);  // Qt's own
  EXPECT_EQ(count({11, 10}, 100000 + interval / 2), 2);
  EXPECT_EQ(count({11, 11}, 100000 + interval), 3);
  EXPECT_EQ(count({11, 11}, 100000 + 3 * interval), 1);
  EXPECT_EQ(count({200, 11}, 100000 + 3 * interval + 10), 1);
  // A double-click event alone (no press before it) is the second click.
  EXPECT_EQ(count({400, 400}, 100000 + 10 * interval, QEvent::MouseButtonDblClick), 2);
}

// The key of a menu item that was shown disabled still reaches it once the menu is closed: the
// item is validated again when the key is pressed.
TEST(Menu, KeyEquivalentOfAnItemShownDisabledStaysLive) {
  Scene s;
  platform::Menu menu("Edit");
  auto* item = menu.addItem("Do It", "doIt:", "d");
  int calls = 0;
  s.controller.setAction("doIt:", [&](const platform::ActionSender&) { ++calls; });
  s.controller.enableItems = false;
  // popup() returns at once, unlike exec(), so the state can be checked while the menu is open.
  // Opening it also validates the items, with no update() call here.
  menu.qMenu()->popup(QPoint(0, 0));
  EXPECT_FALSE(item->isEnabled());
  EXPECT_FALSE(item->qAction()->isEnabled());  // shown greyed
  menu.qMenu()->hide();
  EXPECT_FALSE(item->isEnabled());
  // Qt does not fire the shortcut of a disabled action, so the action is enabled again when the
  // menu closes. The item keeps its own state, and the two differ from here on.
  EXPECT_TRUE(item->qAction()->isEnabled());  // the key still reaches trigger()
  s.controller.enableItems = true;
  // Goes the way a shortcut would, through the Qt action. The item is validated afresh, so the
  // call gets through now and is stopped once enableItems is false again.
  item->qAction()->trigger();
  EXPECT_EQ(calls, 1);
  s.controller.enableItems = false;
  item->qAction()->trigger();
  EXPECT_EQ(calls, 1);
  // Alternate keys: "=" and "+" (with or without Shift) for one item.
  auto* zoom = menu.addItem("Zoom In", "zoomIn:", "=");
  zoom->addAlternateKeyEquivalent("+");
  // shortcuts() lists the main key and the alternates together. "+" appears with and without Shift
  // because keyboards differ in whether typing it needs Shift.
  const QList<QKeySequence> keys = zoom->qAction()->shortcuts();
  EXPECT_TRUE(keys.contains(QKeySequence(Qt::CTRL | Qt::Key_Equal)));
  EXPECT_TRUE(keys.contains(QKeySequence(Qt::CTRL | Qt::Key_Plus)));
  EXPECT_TRUE(keys.contains(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Plus)));
}

// A history of a responder's own.
struct History : platform::UndoManaging {
  // steps is what can still be undone. One undo takes it from 1 to 0 and undone to 1, so canUndo()
  // turns false and canRedo() true. undo() does not check this itself; the caller must ask
  // canUndo() first.
  int undone = 0, redone = 0, steps = 1;
  QString name = QStringLiteral("Move");
  bool canUndo() const override { return steps > 0; }
  bool canRedo() const override { return undone > redone; }
  void undo() override { --steps, ++undone; }
  void redo() override { ++steps, ++redone; }
  QString undoActionName() const override { return name; }
  QString redoActionName() const override { return name; }
};

struct HistoryView : View {
  History* history = nullptr;
  // Without a history of its own the view gives the inherited answer, which is how the search goes
  // on to the window.
  platform::UndoManaging* undoManager() override { return history ? history : View::undoManager(); }
};

struct HistoryController : Controller {
  History* own = nullptr;
  // Null means that the controller has no history to offer, and the search continues beyond it.
  platform::UndoManaging* windowWillReturnUndoManager(platform::Window*) override { return own; }
};

// Undo and Redo go to the history the first responder answers: its own, else the window's
// controller's, else what lies beyond it; the menu names the step and is enabled only when there is
// one.
TEST(Window, UndoActsOnTheFirstRespondersHistory) {
  platform::Window window;
  HistoryController controller;
  controller.setWindow(&window);
  History documentHistory;
  struct DocumentLike : platform::Responder {
    History* h;
    platform::UndoManaging* undoManager() override { return h; }
  } doc;
  // h has no initial value, so it must be set before doc joins the chain, where undoManager() may
  // be asked.
  doc.h = &documentHistory;
  // Puts the document behind the controller, so the order is view, window, controller, document.
  controller.setNextResponder(&doc);
  auto* container = new QWidget;
  auto* view = new HistoryView;
  view->setParent(container);
  view->setFocusPolicy(Qt::StrongFocus);
  window.setCentralWidget(container);
  window.show();
  window.activateWindow();
  waitUntil([&] { return QApplication::activeWindow() == &window; });
  view->setFocus();
  waitUntil([&] { return QApplication::focusWidget() == view; });

  platform::Menu menu("Edit");
  // The item has no target. Title and state both come from the history found at each update().
  auto* undo = menu.addItem("Undo", "undo:", "z");
  // Nothing of its own: the document's history, through the window and its controller.
  menu.update();
  EXPECT_TRUE(undo->isEnabled());
  EXPECT_EQ(undo->title(), "Undo Move");
  // Uses up the document's one step, so the next update() disables the item and takes the step's
  // name off the title.
  undo->trigger();
  EXPECT_EQ(documentHistory.undone, 1);
  menu.update();
  EXPECT_FALSE(undo->isEnabled());
  EXPECT_EQ(undo->title(), "Undo");
  // The controller's history comes before the document's.
  History windowHistory;
  windowHistory.name = "Window Step";
  // Nothing is registered again: the controller is asked afresh at the next update() and its
  // history, which still has a step, hides the document's empty one.
  controller.own = &windowHistory;
  menu.update();
  EXPECT_EQ(undo->title(), "Undo Window Step");
  // The focused view's own history comes first.
  History viewHistory;
  viewHistory.name = "Nudge";
  view->history = &viewHistory;
  menu.update();
  EXPECT_EQ(undo->title(), "Undo Nudge");
  undo->trigger();
  EXPECT_EQ(viewHistory.undone, 1);
  // The window's history also has a step left, so this shows that one trigger acts on the nearest
  // history and leaves the others alone.
  EXPECT_EQ(windowHistory.undone, 0);
}

}  // namespace
