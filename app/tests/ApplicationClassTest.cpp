// The application class: exception guards with their 120-second repeat window, the space bar as a
// temporary modifier, delayed error presentation, alerts for scripts.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLineEdit>
#include <stdexcept>

#include "ShellTestSupport.h"
#include "app/VQApplication.h"
#include "app/VQWindow.h"
#include "platform/Menu.h"
#include "platform/UserDefaults.h"

namespace {

using shelltest::AlertCapture;
using shelltest::LogCapture;
using shelltest::waitUntil;

VQApplication* app() { return VQApplication::sharedApplication(); }

// A movable clock for the repeat windows; restores the real one when done.
struct TestClock {
  QDateTime t = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
  TestClock() {
    app()->setClock([this] { return t; });
  }
  ~TestClock() { app()->setClock(nullptr); }
  void advance(int seconds) { t = t.addSecs(seconds); }
};

TEST(ApplicationClass, ThrowingMenuActionIsReportedAtMostOncePer120Seconds) {
  ASSERT_TRUE(app());
  TestClock clock;
  AlertCapture alerts;
  LogCapture log;
  platform::Responder target;
  int calls = 0;
  target.setAction("explode:", [&](const platform::ActionSender&) {
    ++calls;
    throw platform::Exception("NSRangeException", "index 7 beyond bounds [0 .. 3]");
  });
  platform::Menu menu("Test");
  platform::MenuItem* item = menu.addItem("Explode", "explode:");
  item->setTarget(&target);

  // The menu's own action, run from the event loop as a click or key equivalent runs it.
  auto click = [&] { QMetaObject::invokeMethod(item->qAction(), "trigger", Qt::QueuedConnection); };
  click();
  shelltest::drainEvents();
  ASSERT_EQ(log.lines.size(), 1);
  EXPECT_EQ(log.lines[0], "Exception: index 7 beyond bounds [0 .. 3] (NSRangeException)");
  ASSERT_EQ(alerts.seen.size(), 1u);
  EXPECT_EQ(alerts.seen[0].messageText(), "index 7 beyond bounds [0 .. 3]");

  clock.advance(100);
  click();
  shelltest::drainEvents();
  EXPECT_EQ(log.lines.size(), 1);
  EXPECT_EQ(alerts.seen.size(), 1u);

  clock.advance(30);  // 130 seconds after the first
  click();
  shelltest::drainEvents();
  EXPECT_EQ(log.lines.size(), 2);
  EXPECT_EQ(alerts.seen.size(), 2u);
  EXPECT_EQ(calls, 3);

  // A different error is reported at once.
  target.setAction("explode:", [](const platform::ActionSender&) { throw std::runtime_error("other"); });
  click();
  shelltest::drainEvents();
  EXPECT_EQ(log.lines.size(), 3);
}

TEST(ApplicationClass, SendActionRaisesAgainWhatIsNotAPythonFailure) {
  platform::Responder target;
  target.setAction("fail:", [](const platform::ActionSender&) { throw platform::Exception("E", "plain"); });
  EXPECT_THROW(app()->sendAction("fail:", &target, {}), platform::Exception);
}


struct ThrowingWidget : QWidget {
  void keyPressEvent(QKeyEvent*) override { throw platform::Exception("KeyException", "key failed"); }
};

TEST(ApplicationClass, ThrowingEventHandlerIsReportedAndTheNextEventStillArrives) {
  TestClock clock;
  AlertCapture alerts;
  LogCapture log;
  ThrowingWidget w;
  QKeyEvent press(QEvent::KeyPress, Qt::Key_K, {}, "k");
  QCoreApplication::sendEvent(&w, &press);
  shelltest::drainEvents();
  EXPECT_EQ(log.lines, QStringList{"Exception: key failed (KeyException)"});
  EXPECT_EQ(alerts.seen.size(), 1u);
  // Within the window the same failure is quiet, but dispatch goes on.
  clock.advance(5);
  QCoreApplication::sendEvent(&w, &press);
  EXPECT_EQ(log.lines.size(), 1);
}

struct CloseThrowingWindow : VQWindow {
  void closeEvent(QCloseEvent*) override { throw platform::Exception("CloseException", "close failed"); }
};

TEST(ApplicationClass, ExceptionWhileClosingAWindowIsReported) {
  TestClock clock;
  AlertCapture alerts;
  LogCapture log;
  CloseThrowingWindow w;
  w.show();
  w.performClose({});
  shelltest::drainEvents();
  EXPECT_EQ(log.lines, QStringList{"Exception: close failed (CloseException)"});
  EXPECT_EQ(alerts.seen.size(), 1u);
}

// The space bar --------------------------------------------------------------------------------

class VQSteppingTextField : public QLineEdit {
  Q_OBJECT
 public:
  using QLineEdit::QLineEdit;
};

struct SpaceController : platform::WindowController {
  std::vector<platform::Event> flagsEvents;
  SpaceController() {
    setAction("flagsChanged:", [this](const platform::ActionSender& s) {
      flagsEvents.push_back(std::any_cast<platform::Event>(s));
    });
  }
};

struct KeyView : QWidget, platform::Responder {
  int spacePresses = 0;
  KeyView() { setFocusPolicy(Qt::StrongFocus); }
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Space) ++spacePresses;
  }
};

struct SpaceScene {
  VQWindow window;
  SpaceController controller;
  KeyView* view;
  QLineEdit* text;
  VQSteppingTextField* stepper;
  SpaceScene() {
    controller.setWindow(&window);
    auto* central = new QWidget;
    view = new KeyView;
    view->setParent(central);
    text = new QLineEdit(central);
    stepper = new VQSteppingTextField(central);
    window.setCentralWidget(central);
    window.show();
    window.activateWindow();
    waitUntil([&] { return QApplication::activeWindow() == &window; });
    app()->setSpaceDown(false);
  }
  bool focus(QWidget* w) {
    w->setFocus();
    return waitUntil([&] { return QApplication::focusWidget() == w; });
  }
  void key(QEvent::Type type, bool repeat) {
    QKeyEvent e(type, Qt::Key_Space, Qt::NoModifier, " ", repeat);
    QCoreApplication::sendEvent(QApplication::focusWidget(), &e);
  }
};

TEST(SpaceBar, HeldSpaceGivesOnePressAndOneReleaseAndSwallowsRepeats) {
  SpaceScene s;
  ASSERT_TRUE(s.focus(s.view));
  s.key(QEvent::KeyPress, false);
  EXPECT_TRUE(app()->spaceDown());
  s.key(QEvent::KeyRelease, true);  // the window system's repeats come as release and press
  s.key(QEvent::KeyPress, true);
  s.key(QEvent::KeyPress, true);
  EXPECT_TRUE(app()->spaceDown());
  s.key(QEvent::KeyRelease, false);
  EXPECT_FALSE(app()->spaceDown());

  EXPECT_EQ(s.view->spacePresses, 1);  // repeats reach nobody
  ASSERT_EQ(s.controller.flagsEvents.size(), 2u);
  const platform::Event& pressed = s.controller.flagsEvents[0];
  const platform::Event& released = s.controller.flagsEvents[1];
  EXPECT_EQ(pressed.type(), platform::Event::Type::KeyDown);
  EXPECT_EQ(released.type(), platform::Event::Type::KeyUp);
  for (const auto& e : s.controller.flagsEvents) {
    EXPECT_EQ(e.keyCode(), 49);
    EXPECT_EQ(e.modifierFlags() & 0x100, 0x100u);
    EXPECT_FALSE(e.isARepeat());
    EXPECT_TRUE(e.synthesized());
  }
}

TEST(SpaceBar, LostReleaseKeepsSpaceDownUntilTheWindowResetsIt) {
  SpaceScene s;
  ASSERT_TRUE(s.focus(s.view));
  s.key(QEvent::KeyPress, false);
  // A second press without a release in between is not dispatched but re-announced.
  s.key(QEvent::KeyPress, false);
  EXPECT_EQ(s.view->spacePresses, 1);
  EXPECT_EQ(s.controller.flagsEvents.size(), 2u);
  EXPECT_TRUE(app()->spaceDown());
  app()->setSpaceDown(false);
  s.key(QEvent::KeyPress, false);
  EXPECT_EQ(s.view->spacePresses, 2);
  s.key(QEvent::KeyRelease, false);
}

TEST(SpaceBar, TypingSpaceIntoATextFieldInsertsItAndSwitchesNothing) {
  SpaceScene s;
  ASSERT_TRUE(s.focus(s.text));
  s.key(QEvent::KeyPress, false);
  s.key(QEvent::KeyRelease, false);
  EXPECT_EQ(s.text->text(), " ");
  EXPECT_FALSE(app()->spaceDown());
  EXPECT_TRUE(s.controller.flagsEvents.empty());
}

TEST(SpaceBar, SteppingNumberFieldsLetTheSpaceBarSwitchTools) {
  SpaceScene s;
  ASSERT_TRUE(s.focus(s.stepper));
  s.key(QEvent::KeyPress, false);
  EXPECT_TRUE(app()->spaceDown());
  s.key(QEvent::KeyRelease, false);
  EXPECT_EQ(s.controller.flagsEvents.size(), 2u);
}

// Errors and alerts ----------------------------------------------------------------------------

TEST(ApplicationClass, DelayedErrorsWithTheSameDescriptionShowOncePer120Seconds) {
  TestClock clock;
  AlertCapture alerts;
  const platform::Error e = platform::Error::withDescription("VQMorvaneDomain", 0, "Couldn’t generate instance");
  app()->presentErrorDelayed(e);
  EXPECT_TRUE(alerts.seen.empty());  // scheduled, not shown inside the call
  shelltest::drainEvents();
  EXPECT_EQ(alerts.seen.size(), 1u);
  clock.advance(10);
  app()->presentErrorDelayed(e);
  app()->presentErrorDelayed(platform::Error::withDescription("VQMorvaneDomain", 0, "Something else"));
  shelltest::drainEvents();
  ASSERT_EQ(alerts.seen.size(), 2u);
  EXPECT_EQ(alerts.seen[1].messageText(), "Something else");
  clock.advance(120);  // 130 seconds after the first
  app()->presentErrorDelayed(e);
  shelltest::drainEvents();
  EXPECT_EQ(alerts.seen.size(), 3u);
}

struct AlertCase {
  QString button;
  QStringList expected;
};

TEST(ApplicationClass, ShowAlertReturnsAtOnceAndUsesTheGivenButton) {
  const AlertCase cases[] = {
      {{}, {"OK"}},
      {"OK", {"OK"}},
      {"Proceed", {"Proceed"}},
  };
  for (const auto& c : cases) {
    AlertCapture alerts;
    app()->showAlert("Title", "Message", c.button);
    EXPECT_TRUE(alerts.seen.empty());
    shelltest::drainEvents();
    ASSERT_EQ(alerts.seen.size(), 1u);
    EXPECT_EQ(alerts.seen[0].messageText(), "Title");
    EXPECT_EQ(alerts.seen[0].informativeText(), "Message");
    EXPECT_EQ(alerts.seen[0].buttonTitles(), c.expected);
  }
}

TEST(ApplicationClass, UpdateFeedOffersTheFirstItemUnlessCuttingEdge) {
  auto& d = platform::UserDefaults::standard();
  const QVariantList feed{"3.0.1", "3.1 beta"};
  d.removeObjectForKey("ShowCuttingEdgeVersion");
  EXPECT_EQ(VQApplication::bestValidUpdateInFeed(feed), QVariant("3.0.1"));
  d.setObject(true, "ShowCuttingEdgeVersion");
  EXPECT_EQ(VQApplication::bestValidUpdateInFeed(feed), QVariant("3.1 beta"));
  d.removeObjectForKey("ShowCuttingEdgeVersion");
  EXPECT_FALSE(VQApplication::bestValidUpdateInFeed({}).isValid());
}

}  // namespace

#include "ApplicationClassTest.moc"
