#pragma once
// The application delegate: starts everything in a fixed order, answers the application's
// life-cycle questions, keeps the temporary data plug-ins share until quitting, knows the support
// folder, and turns errors that name a file into errors that can show it.
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

#include "app/plugins/VQPluginHost.h"
#include "platform/Application.h"
#include "platform/Error.h"
#include "platform/PropertyList.h"

namespace platform {
class Menu;
class MenuItem;
}  // namespace platform

class VQExportSheet;
class VQFont;
class MorvaneFilter;
class VQMacroWindowController;
class VQPrefsPanel;
class VQPreferencesController;
namespace platform {
class ViewController;
}

class VQMenu : public platform::ApplicationDelegate {
 public:
  // The distributed notifications' sender.
  static constexpr const char* kBundleIdentifier = "com.kestrova.Morvane";
  static constexpr const char* kStartingWithoutCustomPlugins = "Morvane: Starting without loading custom plugins";

  // Sets the version flags and loads the compatibility additions; before the first VQMenu.
  static void initialize();

  VQMenu();
  ~VQMenu() override;

  // The start-up sequence; the constructor does not run it, so that subclasses take part.
  void init();
  // The main menu exists: fill the menus plug-ins and scripts provide.
  void awakeFromNib(platform::Menu* mainMenu);

  void applicationDidFinishLaunching() override;
  void applicationWillTerminate() override;
  // Errors that name a file are offered with "Show", which reveals it.
  platform::Error willPresentError(const platform::Error& error) override {
    return error.localizedRecoveryOptions().isEmpty() ? addShowOptionToError(error) : error;
  }
  bool applicationShouldOpenUntitledFile() override { return false; }
  // Makes nothing, and says it handled the request.
  bool applicationOpenUntitledFile() override { return true; }

  // The default settings registered at start, in their order.
  static platform::OrderedMap registeredDefaults();
  static QStringList colorDefaultKeys();

  // $XDG_DATA_HOME/Morvane (the temporary folder stands in when there is none). Not created here.
  QString applicationSupportFolder() const;
  const QString& appSupportSubpath() const { return appSupportSubpath_; }

  // Removes the colour settings so their registered values apply again.
  void setDefaults(const platform::ActionSender& sender = {});

  // Temporary data that lives until the application quits. Safe from any thread.
  void setTempData(const QVariant& value, const QString& key);  // invalid value removes the key
  std::optional<QVariantMap> tempData() const;                  // nothing before the first value
  void setTempData(const QVariantMap& data);

  // The macro window controller; also the process-wide one Python output goes to.
  platform::Responder* macroPanelController() const { return macroPanelController_; }
  void setMacroPanelController(platform::Responder* c);
  static platform::Responder* sharedMacroPanelController();

  // Errors that name a file get "OK" and "Show"; "Show" reveals the file.
  platform::Error addShowOptionToError(const platform::Error& error);
  bool attemptRecoveryFromError(const platform::Error& error, int optionIndex);

  // A user notification was clicked: reveal the folder it names under "destinationPath".
  void userNotificationDidActivate(const QVariantMap& userInfo);
  bool userNotificationShouldPresent() const { return true; }

  // Shows a file or folder in the file browser; tests replace it. `select` selects the item inside
  // its folder; otherwise the folder itself is opened.
  using RevealHandler = std::function<void(const QString& path, bool select)>;
  static RevealHandler setRevealHandler(RevealHandler handler);
  static void revealInFileBrowser(const QString& path, bool select);

  // Autosave delay of documents, in seconds.
  double autosavingDelay() const { return autosavingDelay_; }

  // The plug-in registry, kept by the plug-in host for the life of the process.
  VQPluginHost& pluginHost() { return *pluginHost_; }
  bool onlyBuiltInPluginsLoaded() const { return onlyBuiltInPlugins_; }
  const VQClassList& toolClasses() const { return pluginHost_->toolClasses(); }
  const VQBundleList& paletteBundles() const { return pluginHost_->paletteBundles(); }
  const VQBundleList& fileFormatBundles() const { return pluginHost_->fileFormatBundles(); }
  const VQBundleList& filterBundles() const { return pluginHost_->filterBundles(); }
  const VQBundleList& reporterBundles() const { return pluginHost_->reporterBundles(); }
  const VQBundleList& pluginBundles() const { return pluginHost_->pluginBundles(); }
  const VQBundleList& slowPlugins() const { return pluginHost_->slowPlugins(); }
  const QStringList& pluginBundlePaths() const { return pluginHost_->pluginBundlePaths(); }
  const QMap<QString, QString>& pluginFileTypes() const { return pluginHost_->pluginFileTypes(); }
  void setPluginFileTypes(const QMap<QString, QString>& types) { pluginHost_->setPluginFileTypes(types); }
  const std::optional<QStringList>& customPluginBundles() const { return pluginHost_->customPluginBundles(); }
  void setCustomPluginBundles(std::optional<QStringList> paths) { pluginHost_->setCustomPluginBundles(std::move(paths)); }
  const std::vector<std::shared_ptr<MorvanePlugin>>& pluginInstances() const { return pluginHost_->pluginInstances(); }
  const std::vector<std::shared_ptr<MorvaneFilter>>& filterInstances() const { return pluginHost_->filterInstances(); }
  const std::optional<std::vector<std::shared_ptr<MorvaneFileFormat>>>& fileFormatInstances() const {
    return pluginHost_->fileFormatInstances();
  }

  // Scripts (app/VQMenuScripts.cpp): the Scripts folders, running a menu item's script, and
  // revealing the user's Scripts folder.
  QStringList scriptFolders() const;
  void runScriptMenu(const platform::MenuItem& item);
  void showScriptFolder();

  // The macro window (app/VQMenuMacro.cpp): toggling and showing it, output handed to its console
  // from any thread, the menu check marks, and installing Python modules.
  VQMacroWindowController* macroWindowController() const { return macroWindowController_.get(); }
  void showMacroPanel(const platform::ActionSender& sender = {});
  // The one kerning panel (made by class name on first use, kept for the application's life),
  // and its toggle: shown, it hides; hidden, it shows with the front font document.
  platform::Object* kerningPanelController();
  void showKerningPanel(const platform::ActionSender& sender = {});
  void showMacroWindow();
  void printToMacro(const QString& text);
  bool validateMenuItem(platform::MenuItem& item) override;
  // Installs the modules of the "VQPythonModuleRequirements" setting into the support folder's
  // Python/site-packages; nothing on success.
  std::optional<platform::Error> installLibs();
  // The folder installed modules go to; on sys.path after the Scripts folders.
  QString pythonSitePackagesFolder() const;

  // The Filter menu (app/VQMenuFilters.cpp): one item per filter instance, run on the front
  // document's active tab; "Last Filter" runs the one that ran last, also after a restart.
  void setFilterMenu(platform::Menu* menu) { filterMenu_ = menu; }
  platform::Menu* filterMenu() const { return filterMenu_; }
  void setLastFilterMenuItem(platform::MenuItem* item) { lastFilterMenuItem_ = item; }
  platform::MenuItem* lastFilterMenuItem() const { return lastFilterMenuItem_; }
  // Runs every filter whose title is the sender's (a menu item) title.
  void executeFilter(const platform::ActionSender& sender);
  bool runFilter(MorvaneFilter* filter);
  void runLastFilter(const platform::ActionSender& sender = {});
  MorvaneFilter* filterWithIdentifier(const QString& identifier) const;
  MorvaneFilter* lastFilter() const { return lastFilter_; }
  // The host made a filter instance at launch: its menu item.
  void addFilterMenuItem(MorvaneFilter* filter);

  // Reporters (app/VQMenuReporters.cpp): the View menu's "Show <title>" items toggle the reporter
  // of the bundle at the item's tag; "visibleReporters" keeps the switched-on identifiers.
  void setReporterMenu(const platform::MenuItem& item);
  void validateReporterMenuItem(platform::MenuItem& item);
  std::vector<std::shared_ptr<platform::Object>> activeReporters() const;
  // The registry's active reporters become the instances "visibleReporters" names, in its order.
  void syncActiveReporters();
  platform::Menu* viewMenu() const;
  platform::MenuItem* viewSeparatorMenuItem() const;

  // Preferences (app/VQMenuPreferences.cpp): the window is made on first use; plug-in panes that
  // arrive earlier wait for it, in arrival order.
  VQPreferencesController* preferencesController();
  void showMainPreferences();
  void showMainPreferencesWithIdentifier(const QString& identifier);
  void addViewToPreferences(std::shared_ptr<platform::ViewController> pane, const QString& identifier);

  platform::Menu* mainMenu() const { return mainMenu_; }
  platform::MenuItem* runAgainMenuItem() const { return runAgainMenuItem_; }
  void setRunAgainMenuItem(platform::MenuItem* item) { runAgainMenuItem_ = item; }

  // The export sheet (app/export): opens it for a font, exports with the shown tab's plug-in,
  // exports every open font, and ends the sheet.
  void generateFont(std::shared_ptr<VQFont> font);
  void _doGenerateFont(std::shared_ptr<VQFont> font);
  bool generateAllFontsError(platform::Error* error);
  void okExportWindow(const platform::ActionSender& sender = {});
  void cancelDialog(const platform::ActionSender& sender = {});
  VQPrefsPanel* exportPrefsPanel();
  VQExportSheet& exportSheet();

 protected:
  // Start-up steps that later work fills in. Each is called from its place in the sequence.
  virtual void createSharedDocumentController();
  virtual void createMacroWindowController();
  virtual void startPythonInterpreter();
  virtual void loadPlugins(bool onlyBuiltIn);
  virtual void registerValueTransformers();
  virtual void reloadScriptMenu();
  virtual void loadReporterMenu();
  virtual void setUpGlyphInfoPanel() {}
  virtual void loadBundles();
  virtual void reopenMacroPanel();
  virtual void reopenKerningPanel();
  virtual void reopenGlyphInfoPanel() {}
  virtual void registerServicesProvider() {}
  virtual void startCrashReporting() {}
  virtual void deferredLaunchSteps() {}
  virtual void postDistributedNotification(const QString& name);
  // Keyboard modifier flags at this moment (tests supply their own).
  virtual std::uint64_t currentModifierFlags() const;

 private:
  QString appSupportSubpath_;
  std::unique_ptr<VQPluginHost> pluginHost_;
  platform::Responder* macroPanelController_ = nullptr;
  platform::Menu* mainMenu_ = nullptr;
  platform::MenuItem* runAgainMenuItem_ = nullptr;
  platform::Menu* filterMenu_ = nullptr;
  platform::MenuItem* lastFilterMenuItem_ = nullptr;
  MorvaneFilter* lastFilter_ = nullptr;
  bool filterSeparatorAdded_ = false;
  bool builtInFilterSeen_ = false;
  void validateLastFilterItem();
  QVariantMap scriptPathDict_;
  bool onlyBuiltInPlugins_ = false;
  double autosavingDelay_ = 0;
  // Work queued for later checks it before touching the delegate.
  std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
  mutable QMutex tempDataMutex_;
  std::optional<QVariantMap> tempData_;
  // Actions of the export sheet and of plug-ins that reach the delegate (app/export).
  void installExportActions();
  void installPreferencesActions();
  std::unique_ptr<VQPreferencesController> preferencesController_;
  std::vector<std::pair<std::shared_ptr<platform::ViewController>, QString>> deferredPreferencePanes_;
  std::shared_ptr<VQExportSheet> exportSheet_;
  std::unique_ptr<VQMacroWindowController> macroWindowController_;
  std::shared_ptr<platform::Object> kerningPanelController_;
};
