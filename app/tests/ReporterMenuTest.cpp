// The View menu's reporter switches, driven by key presses on a real window and clicks in the open
// menu: items per reporter bundle, shortcuts and masks, "visibleReporters" kept in switch-on order
// across a restart, the registry's active list following it, and reporters that throw.
#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include "app/MainMenu.h"
#include "app/VQMenu.h"
#include "core/VQCallbackHandler.h"
#include "core/plugin/MorvaneReporter.h"
#include "platform/Alert.h"
#include "platform/Application.h"
#include "platform/Event.h"
#include "platform/Menu.h"
#include "platform/UserDefaults.h"
#include "platform/Window.h"

namespace {

const QString kKeys = QStringLiteral("com.morvane.test.VQTestReporterKeys");
const QString kOverlay = QStringLiteral("com.morvane.test.VQTestReporterOverlay");
const QString kThrowing = QStringLiteral("com.morvane.test.VQTestReporterThrowing");
const QString kGone = QStringLiteral("com.example.GoneReporter");

QStringList calls() { return qApp->property("reporterCalls").toStringList(); }

QStringList visible() {
  QStringList out;
  for (const QVariant& v : platform::UserDefaults::standard().arrayForKey("visibleReporters")) out << v.toString();
  return out;
}

QStringList activeTitles() {
  QStringList out;
  for (const auto& r : VQCallbackHandler::activeReporters())
    if (auto* rep = dynamic_cast<MorvaneReporter*>(r.get())) out << rep->title();
  return out;
}

// A launched delegate with the given reporter bundles, its menu installed as the application's and
// shown in a window's menu bar.
struct Launch {
  QTemporaryDir scratch;
  VQMenu menu;
  std::unique_ptr<platform::Window> window;

  explicit Launch(const QStringList& bundles) {
    for (const QString& name : bundles)
      EXPECT_TRUE(QFile::link(QStringLiteral(MORVANE_TEST_BUNDLES_DIR) + '/' + name, scratch.path() + '/' + name));
    menu.pluginHost().setBuiltInPluginsFolder(scratch.path());
    menu.pluginHost().setCustomPluginFolders({});
    menu.init();
    platform::Application::shared()->setMainMenu(buildMainMenu(menu));
    menu.awakeFromNib(platform::Application::shared()->mainMenu());
    window = std::make_unique<platform::Window>();
    window->resize(400, 300);
    window->show();
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }
  ~Launch() {
    window.reset();
    platform::Application::shared()->setMainMenu(nullptr);
    VQCallbackHandler::sharedHandler().setReporterInstances({});
    VQCallbackHandler::resetActiveReporters();
  }
  std::vector<platform::MenuItem*> reporterItems() const {
    std::vector<platform::MenuItem*> out;
    for (auto* item : menu.viewMenu()->items())
      if (item->action() == "setReporterMenu:") out.push_back(item);
    return out;
  }
  platform::MenuItem* item(const QString& title) const {
    for (auto* i : reporterItems())
      if (i->qAction()->text() == title) return i;
    return nullptr;
  }
  // Opens the View menu, as a click on its title would, and clicks the item.
  void click(platform::MenuItem* item) {
    QMenu* view = menu.viewMenu()->qMenu();
    view->popup(window->mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    QTest::mouseClick(view, Qt::LeftButton, {}, view->actionGeometry(item->qAction()).center());
    QCoreApplication::processEvents();
  }
  // The check mark the open View menu shows for an item.
  bool checked(platform::MenuItem* item) {
    QMenu* view = menu.viewMenu()->qMenu();
    view->popup(window->mapToGlobal(QPoint(10, 10)));
    const bool on = item->qAction()->isChecked();
    view->hide();
    return on;
  }
};

void resetDefaults(const QVariantList& visibleList) {
  qApp->setProperty("reporterCalls", QStringList());
  auto& d = platform::UserDefaults::standard();
  if (visibleList.isEmpty()) d.removeObjectForKey("visibleReporters");
  else d.setObject(visibleList, "visibleReporters");
}

TEST(ReporterMenu, ItemsKeysAndMasksFollowEachReporter) {
  resetDefaults({});
  Launch l({"VQTestReporterKeys.morvaneReporter", "VQTestReporterOverlay.morvaneReporter",
            "VQTestReporterThrowing.morvaneReporter"});
  ASSERT_EQ(l.reporterItems().size(), 3u);
  EXPECT_FALSE(l.menu.viewSeparatorMenuItem()->isHidden());
  // The separator stands right above the reporter items.
  const int sep = l.menu.viewMenu()->indexOfItem(l.menu.viewSeparatorMenuItem());
  EXPECT_EQ(l.menu.viewMenu()->indexOfItem(l.reporterItems().front()), sep + 1);

  struct Case { const char* shown; QString identifier; std::uint64_t mask; QKeySequence key; };
  const Case cases[] = {
      // A "&" in a plug-in's title is shown, not taken as a mnemonic.
      {"Show Keys && Marks", kKeys, 0x120000, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N)},
      {"Show Overlay", kOverlay, 0x1C0000, QKeySequence(platform::Event::qtModifiersFromFlags(0x1C0000) | Qt::Key_K)},
      // Shift-Command-Z is Redo's: two items on one key would make Qt fire neither, so it is dropped.
      {"Show Thrower", kThrowing, 0x120000, QKeySequence()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    platform::MenuItem* item = l.item(QString::fromUtf8(c.shown));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->target(), &l.menu);
    EXPECT_EQ(item->keyEquivalentModifierMask(), c.mask);
    EXPECT_EQ(item->qAction()->shortcut(), c.key);
    EXPECT_EQ(l.menu.reporterBundles()[std::size_t(item->tag())]->bundleIdentifier(), c.identifier);
  }
  EXPECT_TRUE(calls().isEmpty());
  EXPECT_TRUE(VQCallbackHandler::activeReporters().empty());
}

TEST(ReporterMenu, SwitchingByKeyAndClickKeepsOrderAndSurvivesRestart) {
  // A malformed entry and a reporter no longer installed are kept but change nothing.
  resetDefaults({kGone, 42, kThrowing});
  const QStringList bundles{"VQTestReporterKeys.morvaneReporter", "VQTestReporterOverlay.morvaneReporter",
                            "VQTestReporterThrowing.morvaneReporter"};
  QStringList alerts;
  auto previousAlert = platform::Alert::setTestResponder([&](platform::Alert& a) {
    alerts << a.messageText() + " " + a.informativeText();
    return int(platform::Alert::FirstButtonReturn);
  });
  {
    Launch l(bundles);
    QTest::qWait(50);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts[0].contains("cannot start")) << alerts[0].toStdString();
    // The launch switched on the stored reporter; its failure was reported and it stays listed.
    EXPECT_EQ(calls(), QStringList{"Thrower on"});
    EXPECT_EQ(activeTitles(), QStringList{"Thrower"});
    platform::MenuItem* keys = l.item("Show Keys && Marks");
    platform::MenuItem* overlay = l.item("Show Overlay");
    platform::MenuItem* thrower = l.item("Show Thrower");
    ASSERT_TRUE(keys && overlay && thrower);
    EXPECT_TRUE(l.checked(thrower));
    EXPECT_FALSE(l.checked(keys));

    QTest::keyClick(l.window.get(), Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(visible(), (QStringList{kGone, kThrowing, kKeys}));
    EXPECT_EQ(activeTitles(), (QStringList{"Thrower", "Keys & Marks"}));
    EXPECT_TRUE(l.checked(keys));

    l.click(overlay);
    EXPECT_EQ(visible(), (QStringList{kGone, kThrowing, kKeys, kOverlay}));
    EXPECT_EQ(activeTitles(), (QStringList{"Thrower", "Keys & Marks", "Overlay"}));

    // Off from the middle of the list.
    QTest::keyClick(l.window.get(), Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(visible(), (QStringList{kGone, kThrowing, kOverlay}));
    EXPECT_EQ(activeTitles(), (QStringList{"Thrower", "Overlay"}));
    EXPECT_FALSE(l.checked(keys));

    // The thrower goes off; switched on again it throws and stays off.
    l.click(thrower);
    EXPECT_EQ(visible(), (QStringList{kGone, kOverlay}));
    l.click(thrower);
    EXPECT_EQ(visible(), (QStringList{kGone, kOverlay}));
    EXPECT_EQ(activeTitles(), QStringList{"Overlay"});
    EXPECT_FALSE(l.checked(thrower));
    EXPECT_EQ(calls(), (QStringList{"Thrower on", "Keys & Marks on", "Overlay on", "Keys & Marks off", "Thrower off",
                                    "Thrower on"}));
  }
  // A restart switches on what was left on.
  qApp->setProperty("reporterCalls", QStringList());
  {
    Launch l(bundles);
    EXPECT_EQ(calls(), QStringList{"Overlay on"});
    EXPECT_EQ(activeTitles(), QStringList{"Overlay"});
    EXPECT_TRUE(l.checked(l.item("Show Overlay")));
  }
  // A failure while switching is logged, not shown.
  EXPECT_EQ(alerts.size(), 1);
  platform::Alert::setTestResponder(previousAlert);
  resetDefaults({});
}

TEST(ReporterMenu, WithoutReportersTheSeparatorHidesAndStoredEntriesAreIgnored) {
  resetDefaults({kOverlay});
  {
    Launch l({});
    EXPECT_TRUE(l.reporterItems().empty());
    EXPECT_TRUE(l.menu.viewSeparatorMenuItem()->isHidden());
    EXPECT_TRUE(VQCallbackHandler::activeReporters().empty());
    EXPECT_TRUE(calls().isEmpty());
    EXPECT_EQ(visible(), QStringList{kOverlay});
  }
  resetDefaults({});
}

}  // namespace
