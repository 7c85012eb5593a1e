// Start-up of the application delegate: its order, the defaults it registers, the plug-in loading
// choice made from the keys held at launch, the distributed notifications, the menus it touches.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QAction>
#include <QFile>

#include "ShellTestSupport.h"
#include "app/MainMenu.h"
#include "app/VQMenu.h"
#include "app/VersionGate.h"
#include "core/VQFunctions.h"
#include "platform/Event.h"
#include "platform/Menu.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/UserDefaults.h"

namespace {

using shelltest::AlertCapture;
using shelltest::LogCapture;

// Records each start-up step as it is reached, and what was in place at that moment.
struct RecordingMenu : VQMenu {
  // Step names in call order. Most overrides only append here and skip the base class, so a test
  // sees the sequence without the real panels, interpreter or services being started.
  std::vector<std::string> steps;
  std::uint64_t flags = 0;
  bool defaultsReadyForMacroWindow = false;
  bool subpathReadyForPython = false;

  void createSharedDocumentController() override { steps.push_back("documentController"); }
  void createMacroWindowController() override {
    steps.push_back("macroWindow");
    // Looked up at the moment the macro window would be created. A registration that came later in
    // init() would leave this false, even though the value exists by the time the test looks.
    defaultsReadyForMacroWindow =
        platform::UserDefaults::standard().registeredValueForKey("macroCode").isValid();
  }
  void startPythonInterpreter() override {
    steps.push_back("python");
    // Sampled inside the step for the same reason: the interpreter's start must find the subpath
    // already set.
    subpathReadyForPython = appSupportSubpath() == "Morvane";
  }
  void loadPlugins(bool onlyBuiltIn) override {
    steps.push_back(onlyBuiltIn ? "loadPlugins(builtIn)" : "loadPlugins(all)");
    // Unlike the steps that only record, this one goes on to the base class, so plug-in loading
    // really happens, and onlyBuiltInPluginsLoaded() can be compared with the recorded step.
    VQMenu::loadPlugins(onlyBuiltIn);
  }
  void registerValueTransformers() override { steps.push_back("valueTransformers"); }
  void reloadScriptMenu() override { steps.push_back("scriptMenu"); }
  void loadReporterMenu() override { steps.push_back("reporterMenu"); }
  void setUpGlyphInfoPanel() override { steps.push_back("glyphInfoPanel"); }
  void loadBundles() override { steps.push_back("loadBundles"); }
  void reopenMacroPanel() override { steps.push_back("reopenMacro"); }
  void reopenKerningPanel() override { steps.push_back("reopenKerning"); }
  void reopenGlyphInfoPanel() override { steps.push_back("reopenGlyphInfo"); }
  void registerServicesProvider() override { steps.push_back("services"); }
  void startCrashReporting() override { steps.push_back("crashReporting"); }
  void postDistributedNotification(const QString& name) override {
    steps.push_back("post " + name.toStdString());
    // The base class still posts, so an observer at the notification center receives what the step
    // list records.
    VQMenu::postDistributedNotification(name);
  }
  // Replaces the keyboard's state with a value the test sets before init(), so the launch choice
  // does not depend on keys really held.
  std::uint64_t currentModifierFlags() const override { return flags; }
};

// Removes the stored values a test wrote. UserDefaults::standard() is shared by the tests in the
// process, so a value left behind would change what later ones read.
void clearStored(const QStringList& keys) {
  for (const QString& k : keys) platform::UserDefaults::standard().removeObjectForKey(k);
}

// The order is a contract: defaults are registered before the macro window, the support subpath is
// set before Python starts, and plug-ins load after Python. The two flags prove the first two
// points from inside the steps.
TEST(StartUp, InitRunsItsStepsInOrder) {
  RecordingMenu menu;
  menu.init();
  EXPECT_EQ(menu.steps, (std::vector<std::string>{"documentController", "macroWindow", "python",
                                                  "loadPlugins(all)", "valueTransformers"}));
  EXPECT_TRUE(menu.defaultsReadyForMacroWindow);
  EXPECT_TRUE(menu.subpathReadyForPython);
}

// Stores two user values that differ from the registered ones before init() runs. Registration
// must then fill the layer beneath them and leave both as they were.
TEST(StartUp, RegistersTheTwentyDefaultsWithoutOverwritingTheUsersValues) {
  auto& d = platform::UserDefaults::standard();
  d.setObject(false, "showMetrics");
  d.setObject(qint64(40), "glyphIconCollectionSize");
  RecordingMenu menu;
  menu.init();

  struct Expected {
    const char* key;
    QVariant value;
  };
  // Eighteen of the twenty defaults, those that the test has not overridden. The remaining two,
  // showMetrics and glyphIconCollectionSize, are checked below through registeredValueForKey(),
  // because objectForKey() would return the user's value.
  const Expected table[] = {
      {"VQFontViewWidth", qint64(8500)},
      {"scale", 0.5},
      {"showHints", true},
      {"showNodes", true},
      {"showInfo", true},
      {"OffsettedCompatibilityOverlay", true},
      {"fillPreview", true},
      {"showBackground", true},
      {"showShadowPath", true},
      {"drawShadowAccents", true},
      {"selected Tool", qint64(2)},
      {"macroCode", QStringLiteral("# type your Python code here and press cmd+Return to run.")},
      {"ShowCuttingEdgeVersion", false},
      {"ImportConvertReadableGlyphnames", true},
      {"ImportKeepVezozuNames", true},
      {"VQDisableVersionsinLion", true},
      {"supportsSmartVezozu", true},
      {"showBoundingBox", true},
  };
  for (const auto& e : table) {
    SCOPED_TRACE(e.key);
    const QVariant v = d.objectForKey(e.key);
    EXPECT_EQ(v, e.value);
    // QVariant's comparison converts between number types, so an int 2 would equal a qint64 2. The
    // type is compared separately to catch such a change.
    EXPECT_EQ(v.typeId(), e.value.typeId());
  }
  EXPECT_EQ(d.registeredValueForKey("showMetrics"), QVariant(true));
  EXPECT_EQ(d.registeredValueForKey("glyphIconCollectionSize"), QVariant(100.0));
  // The user's values stand.
  EXPECT_FALSE(d.boolForKey("showMetrics"));
  // Both layers answer at once: the stored 40 wins on a normal read, while the registered layer
  // still holds 100.0.
  EXPECT_EQ(d.integerForKey("glyphIconCollectionSize"), 40);
  EXPECT_EQ(VQMenu::registeredDefaults().size(), 20);
  clearStored({"showMetrics", "glyphIconCollectionSize"});
}

struct FlagsCase {
  std::uint64_t flags;
  bool onlyBuiltIn;
};

// The modifiers must equal Option plus Shift once the device bits are masked off. Testing only
// that both are present would wrongly accept the cases with Command or Caps Lock added.
TEST(StartUp, OnlyExactlyOptionAndShiftAtLaunchSkipTheCustomPlugins) {
  const FlagsCase cases[] = {
      {0, false},
      {platform::OptionKeyMask | platform::ShiftKeyMask, true},
      // Device-dependent bits below the mask do not count.
      {platform::OptionKeyMask | platform::ShiftKeyMask | 0x102, true},
      {platform::OptionKeyMask | platform::ShiftKeyMask | platform::CommandKeyMask, false},
      {platform::OptionKeyMask | platform::ShiftKeyMask | platform::AlphaShiftKeyMask, false},
      {platform::OptionKeyMask, false},
      {platform::ShiftKeyMask, false},
  };
  // Each case gets a new log capture and a new menu, so neither the recorded steps nor the log
  // line can carry over from the case before.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    LogCapture log;
    RecordingMenu menu;
    menu.flags = c.flags;
    menu.init();
    EXPECT_EQ(menu.onlyBuiltInPluginsLoaded(), c.onlyBuiltIn);
    // Index 3 is the plug-in step, after documentController, macroWindow and python. Adding a step
    // to init() ahead of it moves this index.
    EXPECT_EQ(menu.steps[3], c.onlyBuiltIn ? "loadPlugins(builtIn)" : "loadPlugins(all)");
    // The log line must appear exactly when custom plug-ins are skipped, so contains() is compared
    // with the expected flag and not merely required.
    EXPECT_EQ(log.lines.contains("Morvane: Starting without loading custom plugins"), c.onlyBuiltIn);
  }
}

// Bundles load after the launch notification has been posted, and that order is part of what is
// checked. The observer filters by object and leaves the name empty, so any other notification
// posted for the program would show up in the list as well.
TEST(StartUp, AwakeFromNibFillsMenusPostsLaunchAndLoadsBundlesLast) {
  std::vector<QString> received;
  auto& center = platform::DistributedNotificationCenter::defaultCenter();
  const auto token = center.addObserver({}, "com.kestrova.Morvane",
                                        [&](const platform::Notification& n) { received.push_back(n.name); });
  RecordingMenu menu;
  menu.init();
  // Drops the steps of init(), so the comparison below covers awakeFromNib() alone.
  menu.steps.clear();
  auto main = buildMainMenu(menu);
  menu.awakeFromNib(main.get());
  // The callback refers to the local vector, so it is removed before that vector goes out of
  // scope.
  center.removeObserver(token);

  EXPECT_EQ(menu.steps, (std::vector<std::string>{"scriptMenu", "reporterMenu", "glyphInfoPanel",
                                                  "post applicationDidFinishLaunching", "loadBundles"}));
  EXPECT_EQ(received, std::vector<QString>{"applicationDidFinishLaunching"});
  platform::Menu* app = main->itemAtIndex(0)->submenu();
  ASSERT_TRUE(app);
  // Found by position: the third entry of the first menu. Inserting an item above it in
  // buildMainMenu() breaks this lookup.
  platform::MenuItem* update = app->itemAtIndex(2);
  EXPECT_EQ(update->title(), "Check for Updates...");
  EXPECT_EQ(update->action(), "checkForUpdates:");
  EXPECT_EQ(update->target(), platform::Application::shared());
  EXPECT_TRUE(update->keyEquivalent().isEmpty());
}

// Covers both states with separate menus, because the item is set up in awakeFromNib() from the
// value stored at that time. The first block relies on no last script being stored.
TEST(StartUp, RunAgainItemFollowsTheLastScript) {
  auto& d = platform::UserDefaults::standard();
  {
    RecordingMenu menu;
    auto main = buildMainMenu(menu);
    menu.awakeFromNib(main.get());
    EXPECT_EQ(menu.runAgainMenuItem()->title(), "Run Last Script");
    EXPECT_TRUE(menu.runAgainMenuItem()->action().empty());
    EXPECT_FALSE(menu.runAgainMenuItem()->representedObject().isValid());
  }
  d.setObject(QStringLiteral("/home/me/Scripts/Tidy Up.py"), "runAgainScriptName");
  RecordingMenu menu;
  auto main = buildMainMenu(menu);
  menu.awakeFromNib(main.get());
  platform::MenuItem* item = menu.runAgainMenuItem();
  // The title shows only the last path component, while the represented object keeps the whole
  // path that the action needs to find the script.
  EXPECT_EQ(item->title(), "Run: Tidy Up.py");
  EXPECT_EQ(item->representedObject().toString(), "/home/me/Scripts/Tidy Up.py");
  EXPECT_EQ(item->action(), "runScriptMenu:");
  EXPECT_EQ(item->target(), &menu);
  clearStored({"runAgainScriptName"});
}

// Calls the launch step alone, without init() or awakeFromNib(), so the list holds nothing from
// them. Of the panels, Kerning is stored as open and Macro as closed, and Glyph Info has no value
// set here; only Kerning comes back.
TEST(StartUp, FinishLaunchingReopensOnlyThePanelsThatWereOpen) {
  auto& d = platform::UserDefaults::standard();
  d.setObject(true, "showKerningPanel");
  d.setObject(false, "showMacroPanel");
  d.setObject(QStringLiteral("2.9"), "version");
  RecordingMenu menu;
  menu.applicationDidFinishLaunching();
  EXPECT_EQ(menu.steps, (std::vector<std::string>{"reopenKerning", "services", "crashReporting"}));
  EXPECT_EQ(menu.autosavingDelay(), 8);
  EXPECT_EQ(d.registeredValueForKey("showPalettePanel"), QVariant(true));
  EXPECT_EQ(d.registeredValueForKey("VQHandleSize"), QVariant(qint64(1)));
  // The stored 2.9 is replaced with the running version, which morvane_make_test_application()
  // sets to 3.0.0.
  EXPECT_EQ(d.stringForKey("version"), "3.0.0");
  clearStored({"showKerningPanel", "showMacroPanel", "version"});
}

// Here the observer filters by name and leaves the object empty, and the list collects the object
// string, so the test shows which sender the notification names.
TEST(StartUp, TerminationPostsWillTerminate) {
  std::vector<QString> received;
  auto& center = platform::DistributedNotificationCenter::defaultCenter();
  const auto token = center.addObserver("applicationWillTerminate", {},
                                        [&](const platform::Notification& n) { received.push_back(n.objectString); });
  VQMenu menu;
  menu.applicationWillTerminate();
  center.removeObserver(token);
  EXPECT_EQ(received, std::vector<QString>{"com.kestrova.Morvane"});
  EXPECT_FALSE(menu.applicationShouldOpenUntitledFile());
  EXPECT_TRUE(menu.applicationOpenUntitledFile());
}

// Runs the real event loop with the menu as delegate. The recorded steps show that the launch work
// finishes before Quit is handled, and that quitting passes through applicationWillTerminate().
TEST(StartUp, QuitFromTheMenuEndsTheLoopAfterLaunchWithTermination) {
  RecordingMenu menu;
  auto* app = platform::Application::shared();
  app->setDelegate(&menu);
  auto main = buildMainMenu(menu);
  platform::MenuItem* quit = main->itemAtIndex(0)->submenu()->itemWithTitle("Quit Morvane");
  ASSERT_TRUE(quit);
  EXPECT_EQ(quit->qAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
  // The timer cannot fire until run() is processing events, so Quit is triggered from inside the
  // loop. Triggering it directly would come before the loop had started.
  QTimer::singleShot(50, [&] { quit->trigger(); });
  EXPECT_EQ(app->run(), 0);
  // The menu is a local object, so the shared application must let go of it before it is
  // destroyed.
  app->setDelegate(nullptr);
  EXPECT_EQ(menu.steps, (std::vector<std::string>{"services", "crashReporting", "post applicationWillTerminate"}));
}

TEST(StartUp, VersionFlagsTakeTheNewestPlatform) {
  // Both are globals that may already be true. Clearing them first makes initialize() responsible
  // for the result.
  isYosemite = false;
  isMojave = false;
  VQMenu::initialize();
  EXPECT_TRUE(isYosemite);
  EXPECT_TRUE(isMojave);
}

// Needs XDG_DATA_HOME to name a folder with no Morvane entry: with /tmp/data the expected path is
// /tmp/data/Morvane, and init() must work it out without making the directory.
TEST(StartUp, SupportFolderIsUnderTheUsersDataFolderAndNotCreated) {
  VQMenu menu;
  menu.init();
  const QString expected = QDir(qEnvironmentVariable("XDG_DATA_HOME")).filePath("Morvane");
  EXPECT_EQ(menu.applicationSupportFolder(), expected);
  EXPECT_FALSE(QFileInfo::exists(expected));
}

// Having no map at all is a state of its own, distinct from an empty map, hence the has_value()
// checks before the map is read.
TEST(StartUp, TempDataIsAbsentUntilFirstStoredAndNullRemoves) {
  VQMenu menu;
  EXPECT_FALSE(menu.tempData().has_value());
  menu.setTempData(true, "ignoreTTFErrors");
  menu.setTempData(QStringLiteral("x"), "other");
  ASSERT_TRUE(menu.tempData().has_value());
  EXPECT_EQ(menu.tempData()->value("ignoreTTFErrors"), QVariant(true));
  // A null value removes its key and leaves the others, so "other" remains.
  menu.setTempData(QVariant(), "ignoreTTFErrors");
  EXPECT_EQ(menu.tempData()->keys(), QStringList{"other"});
  // The form without a key replaces the whole map, so "other" is gone afterwards.
  menu.setTempData(QVariantMap{{"a", 1}});
  EXPECT_EQ(menu.tempData()->keys(), QStringList{"a"});
}

TEST(StartUp, ResettingColoursRemovesOnlyTheColourSettings) {
  auto& d = platform::UserDefaults::standard();
  // Each colour gets a stored value first; otherwise the absence checked below would prove
  // nothing.
  for (const QString& k : VQMenu::colorDefaultKeys()) d.setObject(QByteArray("colour"), k);
  d.setObject(false, "showNodes");
  VQMenu menu;
  menu.setDefaults();
  // Looks at the stored layer only. An ordinary read could still answer from registered defaults
  // after the removal.
  for (const QString& k : VQMenu::colorDefaultKeys()) EXPECT_FALSE(d.persistentValues().contains(k)) << k.toStdString();
  EXPECT_EQ(VQMenu::colorDefaultKeys().size(), 9);
  EXPECT_TRUE(d.persistentValues().contains("showNodes"));
  clearStored({"showNodes"});
}

// The handler stands in for opening a folder on the desktop. An activation without destinationPath
// must be ignored, so two calls give one entry.
TEST(StartUp, NotificationWithDestinationRevealsThatFolder) {
  std::vector<std::pair<QString, bool>> revealed;
  auto previous = VQMenu::setRevealHandler([&](const QString& p, bool s) { revealed.emplace_back(p, s); });
  VQMenu menu;
  menu.userNotificationDidActivate({});
  menu.userNotificationDidActivate({{"destinationPath", "/home/me/Fonts"}});
  VQMenu::setRevealHandler(previous);
  ASSERT_EQ(revealed.size(), 1u);
  EXPECT_EQ(revealed[0], std::make_pair(QString("/home/me/Fonts"), false));
  EXPECT_TRUE(menu.userNotificationShouldPresent());
}

struct GateCase {
  QVersionNumber running;
  bool starts;
};

TEST(VersionGate, RefusesOlderPlatformsWithTheAlertAndStartsOnNewerOnes) {
  // QVersionNumber orders 6.4 before 6.4.0 because the latter has an extra segment. The case of
  // 6.4 therefore guards against a bare less-than that would refuse a platform equal to the
  // minimum.
  const QVersionNumber minimum(6, 4, 0);
  const GateCase cases[] = {
      {QVersionNumber(6, 3, 9), false},
      {QVersionNumber(5, 15, 2), false},
      {QVersionNumber(6, 4), true},
      {QVersionNumber(6, 4, 0), true},
      {QVersionNumber(6, 10, 1), true},  // compared as numbers, not text
      {QVersionNumber(7, 0, 0), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.running.toString().toStdString());
    AlertCapture alerts;
    EXPECT_EQ(morvane::checkSystemVersion(c.running, minimum), c.starts);
    ASSERT_EQ(alerts.seen.size(), c.starts ? 0u : 1u);
    // A version that starts raised no alert, so there is no first element to read.
    if (c.starts) continue;
    const platform::Alert& a = alerts.seen[0];
    EXPECT_EQ(a.messageText(), "This computer cannot run this program until its operating system is upgraded.");
    EXPECT_EQ(a.informativeText(),
              QString("This computer is currently running Qt %1.%2.%3. It needs to be updated to Qt 6.4.0.")
                  .arg(c.running.majorVersion()).arg(c.running.minorVersion()).arg(c.running.microVersion()));
    EXPECT_EQ(a.buttonTitles(), QStringList{"Quit"});
  }
  // The platform the tests run on must itself pass the gate.
  EXPECT_TRUE(morvane::checkSystemVersion(morvane::runningPlatformVersion(), morvane::minimumPlatformVersion()));
}

}  // namespace

namespace {

// The registry the delegate offers is the plug-in host's, filled at the two launch steps.
TEST(StartUp, DelegateRegistryIsTheHostsAfterLaunch) {
  // The scratch folder links exactly three bundles, one of each kind, which makes the counts below
  // independent of whatever else lies in the bundles folder.
  QTemporaryDir scratch;
  const QString bundles = QStringLiteral(MORVANE_TEST_BUNDLES_DIR);
  for (const char* name : {"VQTestTool.morvaneTool", "VQTestPalette.morvanePalette", "VQTestFormatA.morvaneFileFormat"})
    ASSERT_TRUE(QFile::link(bundles + '/' + name, scratch.path() + '/' + name)) << name;
  VQMenu menu;
  // Both folder settings must be in place before init(), which does the loading. The empty custom
  // list keeps the user's own plug-ins out of the counts.
  menu.pluginHost().setBuiltInPluginsFolder(scratch.path());
  menu.pluginHost().setCustomPluginFolders({});
  menu.init();
  EXPECT_FALSE(menu.toolClasses().empty());
  EXPECT_EQ(menu.paletteBundles().size(), 1u);
  EXPECT_EQ(menu.fileFormatBundles().size(), 1u);
  // The classes are known after init(), but file format instances appear only after
  // awakeFromNib(). An empty optional means not yet made, as opposed to made with none found.
  EXPECT_FALSE(menu.fileFormatInstances().has_value());
  auto main = buildMainMenu(menu);
  menu.awakeFromNib(main.get());
  ASSERT_TRUE(menu.fileFormatInstances().has_value());
  EXPECT_EQ(menu.fileFormatInstances()->size(), 1u);
}

}  // namespace
