#include "app/VQMenu.h"
#include "app/preferences/VQPreferencesController.h"

#include "platform/FileUtils.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include "app/VQApplication.h"
#include "app/window/views/VQValueTransformers.h"
#include "kit/VQAlert.h"
#include "app/document/VQDocumentController.h"
#include "app/macro/VQMacroWindowController.h"
#include "core/VQFunctions.h"
#include "platform/DocumentController.h"
#include "platform/Event.h"
#include "platform/Log.h"
#include "platform/Menu.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/UserDefaults.h"

namespace {

platform::Responder* gMacroPanelController = nullptr;

std::mutex& revealMutex() {
  static std::mutex m;
  return m;
}
VQMenu::RevealHandler& revealSlot() {
  static VQMenu::RevealHandler h;
  return h;
}

QString tr(const char* text) { return QCoreApplication::translate("VQMenu", text); }

// Asks the desktop's file manager to show the item selected in its folder; without one, opens
// the folder.
void revealWithFileManager(const QString& path, bool select) {
  const QString folder = select ? QFileInfo(path).absolutePath() : path;
  if (select) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
      const QDBusMessage reply = bus.call(call, QDBus::Block, 3000);
      if (reply.type() == QDBusMessage::ReplyMessage) return;
    }
  }
  QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

// The delegate answers recovery for the errors it decorates; it lives as long as the process.
class ShowRecoveryAttempter : public platform::ErrorRecoveryAttempter {
 public:
  explicit ShowRecoveryAttempter(VQMenu* menu) : menu_(menu) {}
  bool attemptRecoveryFromError(const platform::Error& error, int optionIndex) override {
    return menu_->attemptRecoveryFromError(error, optionIndex);
  }

 private:
  VQMenu* menu_;
};

}  // namespace

void VQMenu::initialize() {
  // Linux takes the newest platform behaviour everywhere.
  isYosemite = true;
  isMojave = true;
  if (auto* app = VQApplication::sharedApplication()) app->loadCompatibility();
}

VQMenu::VQMenu() : pluginHost_(std::make_unique<VQPluginHost>()) {
  setAction("setDefaults:", [this](const platform::ActionSender& sender) { setDefaults(sender); });
  setAction("runLastFilter:", [this](const platform::ActionSender& sender) { runLastFilter(sender); });
  pluginHost_->hooks().filterInstanceAdded = [this](MorvaneFilter* filter) { addFilterMenuItem(filter); };
  setAction("showKerningPanel:", [this](const platform::ActionSender& sender) { showKerningPanel(sender); });
  installExportActions();
  installPreferencesActions();
}

VQMenu::~VQMenu() {
  if (gMacroPanelController == macroPanelController_) gMacroPanelController = nullptr;
}

platform::OrderedMap VQMenu::registeredDefaults() {
  return platform::OrderedMap{
      {QStringLiteral("VQFontViewWidth"), qint64(8500)},
      {QStringLiteral("scale"), 0.5},
      {QStringLiteral("showMetrics"), true},
      {QStringLiteral("showHints"), true},
      {QStringLiteral("showNodes"), true},
      {QStringLiteral("showInfo"), true},
      {QStringLiteral("OffsettedCompatibilityOverlay"), true},
      {QStringLiteral("fillPreview"), true},
      {QStringLiteral("showBackground"), true},
      {QStringLiteral("showShadowPath"), true},
      {QStringLiteral("drawShadowAccents"), true},
      {QStringLiteral("selected Tool"), qint64(2)},
      {QStringLiteral("glyphIconCollectionSize"), 100.0},
      {QStringLiteral("macroCode"), QStringLiteral("# type your Python code here and press cmd+Return to run.")},
      {QStringLiteral("ShowCuttingEdgeVersion"), false},
      {QStringLiteral("ImportConvertReadableGlyphnames"), true},
      {QStringLiteral("ImportKeepVezozuNames"), true},
      {QStringLiteral("VQDisableVersionsinLion"), true},
      {QStringLiteral("supportsSmartVezozu"), true},
      {QStringLiteral("showBoundingBox"), true},
  };
}

QStringList VQMenu::colorDefaultKeys() {
  return {QStringLiteral("VQColorBackground"),     QStringLiteral("VQColorBackgroundStroke"),
          QStringLiteral("VQColorForegroundStroke"), QStringLiteral("VQColorKerningNegative"),
          QStringLiteral("VQColorKerningPositive"),  QStringLiteral("VQColorNodeCorner"),
          QStringLiteral("VQColorNodeSmooth"),       QStringLiteral("VQColorZones"),
          QStringLiteral("VQColorOtherLayersStroke")};
}

void VQMenu::init() {
  // The first document controller made becomes the shared one: before anything asks for it.
  createSharedDocumentController();
  appSupportSubpath_ = QStringLiteral("Morvane");
  platform::UserDefaults::standard().registerDefaults(registeredDefaults());
  // Python output needs its target before the interpreter starts.
  createMacroWindowController();
  startPythonInterpreter();
  const std::uint64_t flags = currentModifierFlags() & platform::DeviceIndependentModifierFlagsMask;
  const bool onlyBuiltIn = flags == (platform::OptionKeyMask | platform::ShiftKeyMask);
  if (onlyBuiltIn) platform::log(QString::fromLatin1(kStartingWithoutCustomPlugins));
  loadPlugins(onlyBuiltIn);
  scriptPathDict_.clear();
  registerValueTransformers();
}

void VQMenu::registerValueTransformers() {
  views::registerValueTransformers([](const platform::Exception& e) { showAsAlert(e); });
}

void VQMenu::createSharedDocumentController() { VQDocumentController::install(this); }

void VQMenu::loadPlugins(bool onlyBuiltIn) {
  onlyBuiltInPlugins_ = onlyBuiltIn;
  pluginHost_->loadPlugins(onlyBuiltIn);
}

void VQMenu::loadBundles() { pluginHost_->loadBundles(); }

std::uint64_t VQMenu::currentModifierFlags() const { return platform::Event::currentModifierFlags(); }

void VQMenu::awakeFromNib(platform::Menu* mainMenu) {
  mainMenu_ = mainMenu;
  reloadScriptMenu();
  loadReporterMenu();
  setUpGlyphInfoPanel();
  postDistributedNotification(QStringLiteral("applicationDidFinishLaunching"));

  auto& defaults = platform::UserDefaults::standard();
  const QString runAgain = defaults.stringForKey(QStringLiteral("runAgainScriptName"));
  if (!runAgain.isEmpty() && runAgainMenuItem_) {
    runAgainMenuItem_->setRepresentedObject(runAgain);
    runAgainMenuItem_->setTitle(tr("Run: %1").arg(QFileInfo(runAgain).fileName()));
    runAgainMenuItem_->setTarget(this);
    runAgainMenuItem_->setAction("runScriptMenu:");
  }

  platform::MenuItem* appItem = mainMenu_ ? mainMenu_->itemAtIndex(0) : nullptr;
  if (appItem && appItem->submenu()) {
    auto update = std::make_unique<platform::MenuItem>(tr("Check for Updates..."), "checkForUpdates:");
    update->setTarget(platform::Application::shared());
    platform::Menu* appMenu = appItem->submenu();
    appMenu->insertItem(std::move(update), std::min(2, appMenu->numberOfItems()));
  }
  loadBundles();
}

void VQMenu::applicationDidFinishLaunching() {
  autosavingDelay_ = 8;
  if (auto* documents = platform::DocumentController::sharedDocumentController())
    documents->setAutosavingDelay(autosavingDelay_);
  auto& defaults = platform::UserDefaults::standard();
  defaults.registerDefaults(platform::OrderedMap{{QStringLiteral("showPalettePanel"), true},
                                                 {QStringLiteral("VQHandleSize"), qint64(1)}});
  if (defaults.boolForKey(QStringLiteral("showMacroPanel"))) reopenMacroPanel();
  if (defaults.boolForKey(QStringLiteral("showKerningPanel"))) reopenKerningPanel();
  if (defaults.boolForKey(QStringLiteral("showGlyphInfoPanel"))) reopenGlyphInfoPanel();
  registerServicesProvider();
  const QString version = QCoreApplication::applicationVersion();
  if (defaults.stringForKey(QStringLiteral("version")) != version)
    defaults.setObject(version, QStringLiteral("version"));
  startCrashReporting();
  // Unsaved work of documents that were open when the application last ended unexpectedly.
  if (auto* documents = platform::DocumentController::sharedDocumentController())
    QTimer::singleShot(0, documents, [documents] { documents->offerAutosavedDocuments(); });
  std::weak_ptr<int> alive = lifetime_;
  QTimer::singleShot(1000, QCoreApplication::instance(), [this, alive] {
    if (!alive.expired()) deferredLaunchSteps();
  });
}

void VQMenu::applicationWillTerminate() {
  postDistributedNotification(QStringLiteral("applicationWillTerminate"));
}

void VQMenu::postDistributedNotification(const QString& name) {
  platform::DistributedNotificationCenter::defaultCenter().postNotificationName(
      name, QString::fromLatin1(kBundleIdentifier), {}, true);
}

QString VQMenu::applicationSupportFolder() const {
  QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (base.isEmpty()) base = platform::FileUtils::privateFallbackFolder();
  return QDir(base).filePath(appSupportSubpath_.isEmpty() ? QStringLiteral("Morvane") : appSupportSubpath_);
}

void VQMenu::setDefaults(const platform::ActionSender&) {
  auto& defaults = platform::UserDefaults::standard();
  for (const QString& key : colorDefaultKeys()) defaults.removeObjectForKey(key);
}

void VQMenu::setTempData(const QVariant& value, const QString& key) {
  QMutexLocker lock(&tempDataMutex_);
  if (!tempData_) tempData_.emplace();
  if (value.isValid()) tempData_->insert(key, value);
  else tempData_->remove(key);
}

std::optional<QVariantMap> VQMenu::tempData() const {
  QMutexLocker lock(&tempDataMutex_);
  return tempData_;
}

void VQMenu::setTempData(const QVariantMap& data) {
  QMutexLocker lock(&tempDataMutex_);
  tempData_ = data;
}

void VQMenu::setMacroPanelController(platform::Responder* c) {
  macroPanelController_ = c;
  gMacroPanelController = c;
}

platform::Responder* VQMenu::sharedMacroPanelController() { return gMacroPanelController; }

platform::Error VQMenu::addShowOptionToError(const platform::Error& error) {
  const QVariantMap& info = error.userInfo();
  const QString destination = info.value(QStringLiteral("NSDestinationFilePath")).toString();
  const QString file = info.value(platform::kFilePathErrorKey).toString();
  const bool hasDestination = info.contains(QStringLiteral("NSDestinationFilePath"));
  if (!hasDestination && !info.contains(platform::kFilePathErrorKey)) return error;
  const QString path = hasDestination ? QFileInfo(destination).path() : file;

  QVariantMap newInfo;
  if (info.contains(platform::kLocalizedDescriptionKey))
    newInfo.insert(platform::kLocalizedDescriptionKey, info.value(platform::kLocalizedDescriptionKey));
  if (info.contains(platform::kLocalizedRecoverySuggestionKey))
    newInfo.insert(platform::kLocalizedRecoverySuggestionKey, info.value(platform::kLocalizedRecoverySuggestionKey));
  newInfo.insert(platform::kLocalizedRecoveryOptionsKey, QStringList{tr("OK"), tr("Show")});
  newInfo.insert(platform::kFilePathErrorKey, path);
  platform::Error out(error.domain(), error.code(), newInfo);
  out.setRecoveryAttempter(std::make_shared<ShowRecoveryAttempter>(this));
  return out;
}

bool VQMenu::attemptRecoveryFromError(const platform::Error& error, int optionIndex) {
  const QString path = error.userInfo().value(platform::kFilePathErrorKey).toString();
  if (optionIndex == 1 && !path.isEmpty()) revealInFileBrowser(path, true);
  return true;
}

void VQMenu::userNotificationDidActivate(const QVariantMap& userInfo) {
  const QString folder = userInfo.value(QStringLiteral("destinationPath")).toString();
  if (!folder.isEmpty()) revealInFileBrowser(folder, false);
}

VQMenu::RevealHandler VQMenu::setRevealHandler(RevealHandler handler) {
  std::lock_guard<std::mutex> lock(revealMutex());
  RevealHandler old = std::move(revealSlot());
  revealSlot() = std::move(handler);
  return old;
}

void VQMenu::revealInFileBrowser(const QString& path, bool select) {
  RevealHandler h;
  {
    std::lock_guard<std::mutex> lock(revealMutex());
    h = revealSlot();
  }
  if (h) h(path, select);
  else revealWithFileManager(path, select);
}
