#pragma once
// The plug-in host: finds the bundles of the six plug-in kinds, checks their information lists,
// version bounds and protocols, drops older copies of the same plug-in, loads them, times the
// loading, and keeps the registry that the application delegate offers to the rest of the system.
// Launch runs it in two steps: loadPlugins() while the delegate starts, loadBundles() once the
// main menu exists. Problems are logged per bundle and never stop the launch.
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/Bundle.h"
#include "platform/ClassRegistry.h"
#include "platform/Error.h"

class MorvaneFileFormat;
class MorvaneFilter;
class MorvanePlugin;

// A protocol the host checks a class against: its name (as logged) and the conformance test.
struct VQPluginProtocol {
  QString name;
  std::function<bool(const platform::Object*)> conforms;

  static const VQPluginProtocol& plugin();      // MorvanePlugin
  static const VQPluginProtocol& fileFormat();  // MorvaneFileFormat
  static const VQPluginProtocol& toolEvent();   // MorvaneToolEvent
  static const VQPluginProtocol& toolDraw();    // MorvaneToolDraw
  static const VQPluginProtocol& palette();     // MorvanePalette
  static const VQPluginProtocol& filter();      // MorvaneFilter
  static const VQPluginProtocol& reporter();    // MorvaneReporter
};

using VQBundleList = std::vector<std::shared_ptr<platform::Bundle>>;
using VQClassList = std::vector<platform::ClassInfo>;

class VQPluginHost {
 public:
  // Ways out of the host that belong to other parts of the application. Log lines go to
  // platform::log and alerts through platform::Alert.
  struct Hooks {
    // Defaults to the application object's presentError.
    std::function<void(const platform::Error&)> presentError;
    std::function<bool()> checkOldVanillaVersion;        // needs the embedded Python
    std::function<bool(platform::Error*)> installLibs;   // installs the Python libraries
    std::function<double()> clock;                       // seconds, monotonic
    // A filter instance has been made at launch: its Filter menu item goes in here.
    std::function<void(MorvaneFilter*)> filterInstanceAdded;
  };

  VQPluginHost();
  ~VQPluginHost();
  VQPluginHost(const VQPluginHost&) = delete;
  VQPluginHost& operator=(const VQPluginHost&) = delete;

  Hooks& hooks() { return hooks_; }

  // The application's own plug-in folder (PlugIns of the application tree) and the plug-in folders
  // outside it: $XDG_DATA_HOME/Morvane/Plugins, then the system-wide ones.
  QString builtInPluginsFolder() const { return builtInFolder_; }
  void setBuiltInPluginsFolder(const QString& folder) { builtInFolder_ = folder; }
  QStringList customPluginFolders() const { return customFolders_; }
  void setCustomPluginFolders(const QStringList& folders) { customFolders_ = folders; }
  static QStringList defaultCustomPluginFolders();

  // The application's short version string; its major.minor is the version the bounds compare.
  void setApplicationShortVersion(const QString& version) { shortVersion_ = version; }
  QString applicationShortVersion() const { return shortVersion_; }
  static double versionFromShortVersionString(const QString& shortVersion);

  // Inside the application's own plug-in folder.
  bool isBuiltIn(const QString& path) const;

  // Step one of the launch; onlyBuiltIn skips every folder outside the application.
  void loadPlugins(bool onlyBuiltIn);
  QStringList allPluginsBundlesPaths(bool onlyBuiltIn);
  QStringList loadBundleFromPaths(const QStringList& folders, const QSet<QString>& bundleExtensions);
  VQBundleList loadAllBundles(const VQPluginProtocol& protocol, const QString& extension);
  VQClassList getPluginClassesFromBundels(const VQBundleList& bundles, const VQPluginProtocol& protocol);
  // Step two, once the main menu exists: the launch instances.
  void loadBundles();
  // The file-format instances, made now when they do not exist yet.
  const std::vector<std::shared_ptr<MorvaneFileFormat>>& makeFileFormatInstances();

  // The registry.
  const QStringList& pluginBundlePaths() const { return pluginBundlePaths_; }
  const std::optional<QStringList>& customPluginBundles() const { return customPluginBundles_; }
  void setCustomPluginBundles(std::optional<QStringList> paths) { customPluginBundles_ = std::move(paths); }
  const VQBundleList& slowPlugins() const { return slowPlugins_; }
  const VQBundleList& pluginBundles() const { return pluginBundles_; }
  const VQBundleList& fileFormatBundles() const { return fileFormatBundles_; }
  const VQClassList& toolClasses() const { return toolClasses_; }
  const VQBundleList& paletteBundles() const { return paletteBundles_; }
  const VQBundleList& filterBundles() const { return filterBundles_; }
  const VQBundleList& reporterBundles() const { return reporterBundles_; }
  const std::vector<std::shared_ptr<MorvanePlugin>>& pluginInstances() const { return pluginInstances_; }
  const std::vector<std::shared_ptr<MorvaneFilter>>& filterInstances() const { return filterInstances_; }
  const std::optional<std::vector<std::shared_ptr<MorvaneFileFormat>>>& fileFormatInstances() const {
    return fileFormatInstances_;
  }
  // Content type identifier to document class name; empty when no general plug-in declares any.
  const QMap<QString, QString>& pluginFileTypes() const { return pluginFileTypes_; }
  void setPluginFileTypes(const QMap<QString, QString>& types) { pluginFileTypes_ = types; }

  // Every bundle extension the host recognises.
  static const QSet<QString>& bundleExtensions();

 private:
  // Queued on the main loop, as the launch must not wait for it; `then` hears the index of the
  // button picked.
  void queueAlert(QString message, QString informative, QStringList buttons, std::function<void(int)> then);
  std::shared_ptr<platform::Object> instantiate(const platform::ClassInfo& cls) const;

  Hooks hooks_;
  QString builtInFolder_;
  QStringList customFolders_;
  QString shortVersion_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  QStringList pluginBundlePaths_;
  std::optional<QStringList> customPluginBundles_;
  VQBundleList slowPlugins_;
  VQBundleList pluginBundles_;
  VQBundleList fileFormatBundles_;
  VQClassList toolClasses_;
  VQBundleList paletteBundles_;
  VQBundleList filterBundles_;
  VQBundleList reporterBundles_;
  std::vector<std::shared_ptr<MorvanePlugin>> pluginInstances_;
  std::vector<std::shared_ptr<MorvaneFilter>> filterInstances_;
  std::optional<std::vector<std::shared_ptr<MorvaneFileFormat>>> fileFormatInstances_;
  QMap<QString, QString> pluginFileTypes_;
};
