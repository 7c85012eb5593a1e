/*
 * Finds plug-in bundles on disk, decides which of them suit this version of the application, and
 * makes instances of their classes. loadPlugins searches the folders once into a single path list,
 * then filters that list per protocol into one bundle list for each kind. loadBundles works on the
 * lists this leaves behind, so it has to run afterwards. A bundle that throws while it is probed
 * or instantiated is logged and left out, and the loops go on with the next one. Alerts raised
 * during loading go through the event loop, so they do not hold up the search.
 */
#include "app/plugins/VQPluginHost.h"
#include "core/filters/VQFilterCalls.h"
#include "platform/NaturalOrder.h"
#include "platform/ExceptionText.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QVariantList>
#include <algorithm>
#include <chrono>
#include <exception>
#include <stdexcept>

#include "core/plugin/MorvaneFileFormat.h"
#include "core/plugin/MorvaneFilter.h"
#include "core/plugin/MorvanePalette.h"
#include "core/plugin/MorvanePlugin.h"
#include "core/plugin/MorvaneReporter.h"
#include "core/plugin/MorvaneTool.h"
#include "platform/Alert.h"
#include "platform/Application.h"
#include "platform/Log.h"

#ifndef MORVANE_VERSION
// With this fallback the version reads as 0, so a bundle asking for any minimum above 0 is refused
// while a positive maximum admits it.
#define MORVANE_VERSION "0.0"
#endif

namespace {

// The texts are looked up in the "VQMenu" context, so their translations have to be filed under
// that name.
QString tr(const char* text) { return QCoreApplication::translate("VQMenu", text); }

template <class P>
VQPluginProtocol makeProtocol(const char* name) {
  // The test is a dynamic_cast, so it needs a live object and cannot be asked of a class
  // description alone. A null object does not conform.
  return VQPluginProtocol{QString::fromLatin1(name),
                          [](const platform::Object* o) { return dynamic_cast<const P*>(o) != nullptr; }};
}


QString lastComponent(const QString& path) { return QFileInfo(path).fileName(); }

// The leading number of a text, as the platform's string-to-number conversion reads it: blanks,
// a sign, digits with an optional fraction and exponent; 0 when there is none.
double leadingDouble(const QString& text) {
  // "3.2.1" stops at the second dot and gives 3.2; "1e3" gives 1000.
  static const QRegularExpression re(QStringLiteral("^\\s*([+-]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][+-]?\\d+)?)"));
  const QRegularExpressionMatch m = re.match(text);
  return m.hasMatch() ? m.captured(1).toDouble() : 0.0;
}

qint64 leadingInteger(const QString& text) {
  // "12.7" gives 12. A run of digits too long for 64 bits gives 0, because toLongLong fails on it.
  static const QRegularExpression re(QStringLiteral("^\\s*([+-]?\\d+)"));
  const QRegularExpressionMatch m = re.match(text);
  return m.hasMatch() ? m.captured(1).toLongLong() : 0;
}

bool isNumber(const QVariant& v) {
  // A boolean counts as a number, so true becomes 1.
  switch (v.typeId()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Double: case QMetaType::Float: case QMetaType::Bool:
      return true;
    default:
      return false;
  }
}

// A version bound as a number: numbers as they are, texts by their leading number; anything else
// (a dictionary, a list) has no number and counts as 0, like a text without one.
double floatValue(const QVariant& v) {
  if (isNumber(v)) return v.toDouble();
  if (v.typeId() == QMetaType::QString) return leadingDouble(v.toString());
  return 0.0;
}

qint64 integerValue(const QVariant& v) {
  // The cast cuts the fraction towards zero, so the number 12.9 and the text "12.9" both count as
  // 12.
  if (isNumber(v)) return static_cast<qint64>(v.toDouble());
  if (v.typeId() == QMetaType::QString) return leadingInteger(v.toString());
  return 0;
}

using platform::naturalLess;

// The result is empty when the path does not exist or is a broken link; callers have to test for
// that before using it.
QString resolvedPath(const QString& path) { return QFileInfo(path).canonicalFilePath(); }

int runAlert(const QString& message, const QString& informative, const QStringList& buttons) {
  platform::Alert alert;
  alert.setMessageText(message);
  alert.setInformativeText(informative);
  for (const QString& title : buttons) alert.addButtonWithTitle(title);
  // Turns the alert's return code into an index that starts at 0, in the order of the given
  // buttons. That is why the answer 1 to {"OK", "Update"} stands for "Update".
  return alert.runModal() - platform::Alert::FirstButtonReturn;
}

}  // namespace

// The object is built at the first call and lives until the program ends, as in the accessors
// below, so a reference to it may be kept.
const VQPluginProtocol& VQPluginProtocol::plugin() {
  static const VQPluginProtocol p = makeProtocol<MorvanePlugin>("MorvanePlugin");
  return p;
}
const VQPluginProtocol& VQPluginProtocol::fileFormat() {
  static const VQPluginProtocol p = makeProtocol<MorvaneFileFormat>("MorvaneFileFormat");
  return p;
}
const VQPluginProtocol& VQPluginProtocol::toolEvent() {
  static const VQPluginProtocol p = makeProtocol<MorvaneToolEvent>("MorvaneToolEvent");
  return p;
}
const VQPluginProtocol& VQPluginProtocol::toolDraw() {
  static const VQPluginProtocol p = makeProtocol<MorvaneToolDraw>("MorvaneToolDraw");
  return p;
}
const VQPluginProtocol& VQPluginProtocol::palette() {
  static const VQPluginProtocol p = makeProtocol<MorvanePalette>("MorvanePalette");
  return p;
}
const VQPluginProtocol& VQPluginProtocol::filter() {
  static const VQPluginProtocol p = makeProtocol<MorvaneFilter>("MorvaneFilter");
  return p;
}
const VQPluginProtocol& VQPluginProtocol::reporter() {
  static const VQPluginProtocol p = makeProtocol<MorvaneReporter>("MorvaneReporter");
  return p;
}

// Three hooks get working defaults here; installLibs and filterInstanceAdded do not, and their
// callers test them first. The clock is called without a test and must stay set: an empty one
// would throw inside the try of loadAllBundles, and each bundle would be dropped as a failure.
VQPluginHost::VQPluginHost() {
  hooks_.presentError = [](const platform::Error& e) {
    if (auto* app = platform::Application::shared())
      app->presentError(e);
    else
      runAlert(e.localizedDescription(), e.localizedRecoverySuggestion(), {tr("OK")});
  };
  hooks_.checkOldVanillaVersion = [] { return false; };
  // The steady clock is not moved by changes to the system time. Its start is arbitrary, so only
  // the difference of two readings means anything.
  hooks_.clock = [] {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
  };
  if (auto main = platform::Bundle::mainBundle()) {
    builtInFolder_ = main->builtInPlugInsPath();
    shortVersion_ = main->objectForInfoDictionaryKey(QStringLiteral("CFBundleShortVersionString")).toString();
  }
  // Covers both a missing main bundle and one without the version key, since an invalid variant
  // turns into an empty text.
  if (shortVersion_.isEmpty()) shortVersion_ = QStringLiteral(MORVANE_VERSION);
  customFolders_ = defaultCustomPluginFolders();
}

VQPluginHost::~VQPluginHost() { *alive_ = false; }

// The order of the folders shows only between bundles whose names sort as equal: the stable sort
// in loadBundleFromPaths then leaves the one from the user's folder first.
QStringList VQPluginHost::defaultCustomPluginFolders() {
  // In place of the user, local and network domains: the user's data folder, then the
  // system-wide ones.
  return {QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Morvane/Plugins"),
          QStringLiteral("/usr/local/share/Morvane/Plugins"), QStringLiteral("/usr/share/Morvane/Plugins")};
}

// The names carry no dot because they are compared with QFileInfo::suffix(), which leaves it out,
// and case counts. An extension passed to loadAllBundles has to be listed here too, or its bundles
// are not collected at all.
const QSet<QString>& VQPluginHost::bundleExtensions() {
  static const QSet<QString> extensions{QStringLiteral("morvanePlugin"),  QStringLiteral("morvaneFileFormat"),
                                        QStringLiteral("morvaneTool"),    QStringLiteral("morvanePalette"),
                                        QStringLiteral("morvaneFilter"),  QStringLiteral("morvaneReporter")};
  return extensions;
}

// Takes the first run of digits, dot, digits found anywhere in the text: "3.2.1" gives 3.2. A text
// without a dot does not match and gives 0.
double VQPluginHost::versionFromShortVersionString(const QString& shortVersion) {
  static const QRegularExpression re(QStringLiteral("([0-9])*\\.([0-9])*"));
  const QRegularExpressionMatch m = re.match(shortVersion);
  return m.hasMatch() ? leadingDouble(m.captured(0)) : 0.0;
}

bool VQPluginHost::isBuiltIn(const QString& path) const {
  if (builtInFolder_.isEmpty()) return false;
  // The closing slash keeps a neighbour such as "/opt/PlugIns2" from counting as part of
  // "/opt/PlugIns".
  const QString folder = QDir::cleanPath(builtInFolder_) + u'/';
  if (path.startsWith(folder)) return true;
  // Found bundles are stored under their canonical paths, which do not begin with the folder as
  // configured when that folder is reached through a link.
  const QString canonical = resolvedPath(builtInFolder_);
  return !canonical.isEmpty() && path.startsWith(canonical + u'/');
}

void VQPluginHost::queueAlert(QString message, QString informative, QStringList buttons,
                              std::function<void(int)> then) {
  // The weak pointer lapses once the host lets go of alive_. An alert still waiting by then is not
  // shown, and its callback, which may hold the host's this pointer, is not called.
  std::weak_ptr<bool> alive = alive_;
  auto show = [alive, message = std::move(message), informative = std::move(informative),
               buttons = std::move(buttons), then = std::move(then)] {
    if (alive.expired()) return;
    const int answer = runAlert(message, informative, buttons);
    // Tested a second time because the modal alert runs an event loop, during which the host may
    // have been destroyed.
    if (then && !alive.expired()) then(answer);
  };
  // With an application object the alert waits for the event loop and this method returns at once.
  // Without one nothing would deliver it, so it runs here and the caller waits for the answer.
  if (QCoreApplication::instance())
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(show), Qt::QueuedConnection);
  else
    show();
}

// Returns null when the class has no factory or the factory makes nothing. An exception from the
// constructor passes through, so each caller has its own try block.
std::shared_ptr<platform::Object> VQPluginHost::instantiate(const platform::ClassInfo& cls) const {
  if (!cls.factory) return nullptr;
  auto object = cls.factory();
  if (object) object->setClassName(cls.name);
  return object;
}

void VQPluginHost::loadPlugins(bool onlyBuiltIn) {
  pluginBundlePaths_ = allPluginsBundlesPaths(onlyBuiltIn);
  // The list gathers slow bundles over all the passes below and is reported in one alert at the
  // end; without clearing it, a second call would name the earlier ones again.
  slowPlugins_.clear();

  // The list of custom bundles stays unset until the custom folders have been searched, so the
  // optional is tested before its content. The library check runs only if custom bundles were
  // found.
  if (customPluginBundles_ && !customPluginBundles_->isEmpty() && hooks_.checkOldVanillaVersion &&
      hooks_.checkOldVanillaVersion()) {
    queueAlert(tr("You have an old version of the vanilla library."),
               tr("This will slow down the start of the app and may contain bugs.\nPlease update to the latest version."),
               {tr("OK"), tr("Update")},
               [this](int answer) {
                 if (answer != 1 || !hooks_.installLibs) return;
                 platform::Error error;
                 if (!hooks_.installLibs(&error)) {
                   if (hooks_.presentError) hooks_.presentError(error);
                 } else {
                   runAlert(tr("Successfully installed."), {}, {tr("OK")});
                 }
               });
  }

  pluginBundles_ = loadAllBundles(VQPluginProtocol::plugin(), QStringLiteral("morvanePlugin"));
  fileFormatBundles_ = loadAllBundles(VQPluginProtocol::fileFormat(), QStringLiteral("morvaneFileFormat"));

  // A tool bundle passes the loading once per tool protocol; its library loads in the first pass.
  const VQBundleList eventTools = loadAllBundles(VQPluginProtocol::toolEvent(), QStringLiteral("morvaneTool"));
  toolClasses_ = getPluginClassesFromBundels(eventTools, VQPluginProtocol::toolEvent());
  const VQBundleList drawTools = loadAllBundles(VQPluginProtocol::toolDraw(), QStringLiteral("morvaneTool"));
  // A class that adopts both tool protocols comes out of both passes and is kept once, compared by
  // name. With event classes A and B and drawing classes B and C the result is A, B, C.
  for (const platform::ClassInfo& cls : getPluginClassesFromBundels(drawTools, VQPluginProtocol::toolDraw())) {
    const bool present = std::any_of(toolClasses_.begin(), toolClasses_.end(),
                                     [&](const platform::ClassInfo& c) { return c.name == cls.name; });
    if (!present) toolClasses_.push_back(cls);
  }

  paletteBundles_ = loadAllBundles(VQPluginProtocol::palette(), QStringLiteral("morvanePalette"));
  filterBundles_ = loadAllBundles(VQPluginProtocol::filter(), QStringLiteral("morvaneFilter"));
  reporterBundles_ = loadAllBundles(VQPluginProtocol::reporter(), QStringLiteral("morvaneReporter"));

  if (!slowPlugins_.empty()) {
    QStringList names;
    for (const auto& bundle : slowPlugins_) names << lastComponent(bundle->bundlePath());
    queueAlert(tr("The following plugins slow down the start of Morvane. Please update them, or contact the "
                  "developer to improve performance."),
               names.join(u'\n'), {tr("OK")}, {});
  }
}

QStringList VQPluginHost::allPluginsBundlesPaths(bool onlyBuiltIn) {
  // Built-in bundles and custom ones are sorted separately, so the built-in ones come first
  // whatever their names.
  QStringList paths = loadBundleFromPaths({builtInFolder_}, bundleExtensions());
  if (onlyBuiltIn) return paths;
  const QStringList custom = loadBundleFromPaths(customFolders_, bundleExtensions());
  customPluginBundles_ = custom;
  paths += custom;
  return paths;
}

QStringList VQPluginHost::loadBundleFromPaths(const QStringList& folders, const QSet<QString>& extensions) {
  QStringList found;
  for (const QString& rawFolder : folders) {
    // The built-in folder is empty when no main bundle supplied one; it is passed over here
    // instead of being searched.
    if (rawFolder.isEmpty()) continue;
    const QString folder = QDir::cleanPath(rawFolder);
    // Links to directories are listed but not entered, so a linked bundle is found while its
    // inside is not walked. QDir::System lets broken links through as well, and these reach the
    // log message below.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      // The part below the folder is cut out so that the test for "/Contents/" looks only at that
      // part. A built-in folder that itself lies under a Contents directory would otherwise lose
      // all its bundles.
      const QString relative = path.mid(folder.size() + 1);
      // Bundles nested inside another bundle belong to that bundle.
      if (!extensions.contains(it.fileInfo().suffix()) || relative.contains(QStringLiteral("/Contents/"))) continue;
      const QString joined = folder + u'/' + relative;
      QString resolved = resolvedPath(joined);
      if (resolved.isEmpty()) {
        platform::log(QStringLiteral("Invalid plugin path:%1").arg(joined));
        // An entry that cannot be resolved stays in the list under its plain path; whether it is
        // usable is decided when its information list is read.
        resolved = joined;
      }
      found << resolved;
    }
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const QString& a, const QString& b) { return naturalLess(lastComponent(a), lastComponent(b)); });
  return found;
}

// Runs in three steps: collect the bundles whose version bounds fit, find the highest build for
// each identifier, then load the remaining ones and test an instance against the protocol. The
// order matters, because no library is loaded for a bundle that the first two steps rule out.
VQBundleList VQPluginHost::loadAllBundles(const VQPluginProtocol& protocol, const QString& extension) {
  // Both sides of the version comparison are narrowed to float, so that equal versions compare as
  // equal even when a bound was stored with less precision.
  const double appVersion = static_cast<float>(versionFromShortVersionString(shortVersion_));

  // Candidates: a readable information list, and bounds that admit this version.
  struct Candidate {
    QString path;
    QVariantMap info;
  };
  std::vector<Candidate> candidates;
  for (const QString& found : pluginBundlePaths_) {
    // The stored path is already resolved, so a link is judged by the name of its target and not
    // by its own.
    if (!found.endsWith(extension)) continue;
    QString path = resolvedPath(found);
    if (path.isEmpty()) path = found;
    QVariantMap info;
    if (!platform::Bundle::readInfoDictionary(path, &info)) {
      if (!isBuiltIn(path)) platform::log(QStringLiteral("Plugin loading: Problem with plugin at path (Info): %1").arg(path));
      continue;
    }
    const QString maxKey = QStringLiteral("MaxMorvaneVersion"), minKey = QStringLiteral("MinMorvaneVersion");
    // Both bounds are inclusive: version 3.2 is admitted by a maximum of 3.2 and by a minimum of
    // 3.2. A missing key sets no bound.
    if (info.contains(maxKey) && appVersion > static_cast<float>(floatValue(info.value(maxKey)))) continue;
    if (info.contains(minKey) && static_cast<float>(floatValue(info.value(minKey))) > appVersion) continue;
    info.insert(QStringLiteral("Path"), path);
    candidates.push_back({path, std::move(info)});
  }

  // Duplicates: of copies with the same identifier, only the highest version stays (all of them
  // when they tie).
  QMap<QString, qint64> highest;
  // A bundle without a text identifier takes no part in the comparison and is not dropped as a
  // duplicate.
  auto identifierOf = [](const QVariantMap& info) -> std::optional<QString> {
    const QVariant id = info.value(QStringLiteral("CFBundleIdentifier"));
    if (id.typeId() != QMetaType::QString) return std::nullopt;
    return id.toString();
  };
  auto versionOf = [](const QVariantMap& info) { return integerValue(info.value(QStringLiteral("CFBundleVersion"))); };
  for (const Candidate& c : candidates) {
    if (const auto id = identifierOf(c.info)) {
      auto it = highest.find(*id);
      if (it == highest.end() || versionOf(c.info) > *it) highest[*id] = versionOf(c.info);
    }
  }

  VQBundleList loaded;
  for (const Candidate& c : candidates) {
    // The choice is made before anything is loaded: when the highest build then fails, the lower
    // copy is not tried in its place.
    if (const auto id = identifierOf(c.info); id && versionOf(c.info) < highest.value(*id)) continue;
    if (!c.path.endsWith(extension)) continue;
    std::shared_ptr<platform::Bundle> bundle = platform::Bundle::bundleWithPath(c.path);
    if (!bundle) continue;
    const bool builtIn = isBuiltIn(c.path);
    // An initialiser that throws would end the application: plug-ins from elsewhere are tried
    // in a child process first.
    if (!builtIn) bundle->setTriesInitialisersInChild(true);

    platform::ClassInfo principal;
    std::shared_ptr<platform::Object> probe;
    try {
      // Only the call that loads the library is timed, not the constructor of the probe. A custom
      // bundle that takes 3 seconds is both logged and reported to the user; a built-in one is
      // only logged.
      const double start = hooks_.clock();
      principal = bundle->principalClass();
      const double seconds = hooks_.clock() - start;
      if (!builtIn && seconds > 2.5) slowPlugins_.push_back(bundle);
      if (seconds > 0.5)
        platform::log(QStringLiteral("principalClass time: %1  %2")
                .arg(QString::asprintf("%f", seconds), lastComponent(bundle->bundlePath())));
      // The library's initialisers threw: the bundle's own failure, caught while it loaded.
      if (bundle->loadFailedWithException()) throw std::runtime_error(bundle->loadErrorString().toStdString());
      // Conformance needs an instance to test; this one is dropped again.
      if (!principal.name.isEmpty()) probe = instantiate(principal);
    } catch (...) {
      platform::log(QStringLiteral("Exception with Plugin at Path: %1").arg(c.path));
      // Clearing both sends a failed bundle into the branch for rejected ones below, where a
      // custom bundle also gets the message about its missing principal class.
      principal = {};
      probe.reset();
    }

    if (probe && protocol.conforms(probe.get())) {
      loaded.push_back(bundle);
    } else if (!builtIn) {
      if (principal.name.isEmpty()) {
        platform::log(QStringLiteral("Problem with Plugin at Path: %1 (!PrincipalClass)").arg(c.path));
        // The loader's own reason, when the library did not load.
        if (!bundle->loadErrorString().isEmpty())
          platform::log(QStringLiteral("Plugin loading error: %1").arg(bundle->loadErrorString()));
      } else
        platform::log(QStringLiteral("Problem with Plugin at Path: %1 (protocol:%2 class:%3)").arg(c.path, protocol.name, principal.name));
    }
  }
  return loaded;
}

VQClassList VQPluginHost::getPluginClassesFromBundels(const VQBundleList& bundles, const VQPluginProtocol& protocol) {
  VQClassList classes;
  for (const auto& bundle : bundles) {
    try {
      // A bundle may list several classes, and each conforming one is taken. The single principal
      // class serves only when there is no such list.
      const QStringList names = bundle->principalClassNames();
      if (!names.isEmpty()) {
        // Each class is checked on its own: one whose constructor throws costs only itself.
        for (const QString& name : names) {
          try {
            const platform::ClassInfo cls = bundle->classNamed(name);
            // A listed name without a class is passed over quietly, so the other names of the
            // bundle still count.
            if (cls.name.isEmpty()) continue;
            const auto probe = instantiate(cls);
            if (probe && protocol.conforms(probe.get())) classes.push_back(cls);
          } catch (...) {
            platform::log(QStringLiteral("Error while loading plugin: %1 > %2\n")
                              .arg(lastComponent(bundle->bundlePath()), platform::exceptionText(std::current_exception())));
          }
        }
      } else {
        const platform::ClassInfo cls = bundle->principalClass();
        if (cls.name.isEmpty()) throw std::runtime_error("the bundle has no principal class");
        // Added without a new probe: the bundles passed in come from loadAllBundles, which has
        // already tested this class against the same protocol.
        classes.push_back(cls);
      }
    } catch (...) {
      platform::log(QStringLiteral("Error while loading plugin: %1 > %2\n")
              .arg(lastComponent(bundle->bundlePath()), platform::exceptionText(std::current_exception())));
    }
  }
  return classes;
}

void VQPluginHost::loadBundles() {
  // Reads the exception being handled, so it may be called only from inside a catch block.
  auto logLoadError = [this](const std::shared_ptr<platform::Bundle>& bundle) {
    platform::log(QStringLiteral("Error Loading Plugin: %1 (%2)")
            .arg(lastComponent(bundle->bundlePath()), platform::exceptionText(std::current_exception())));
  };

  // With no filter bundles the earlier instances are left as they are; otherwise the list is
  // rebuilt from scratch.
  if (!filterBundles_.empty()) {
    filterInstances_.clear();
    for (const auto& bundle : filterBundles_) {
      try {
        QStringList names = bundle->principalClassNames();
        if (names.isEmpty()) names << bundle->principalClassName();
        for (const QString& name : names) {
          const platform::ClassInfo cls = bundle->classNamed(name);
          // Throwing ends the work on this bundle, so its remaining names are skipped. Filters
          // already made from its earlier names stay registered and in the list.
          if (cls.name.isEmpty()) throw std::runtime_error("no class named " + name.toStdString());
          auto filter = std::dynamic_pointer_cast<MorvaneFilter>(instantiate(cls));
          if (!filter) throw std::runtime_error(name.toStdString() + " does not adopt MorvaneFilter");
          // loadPlugin is optional for filters and file formats, so they are asked first; for
          // general plug-ins it is called without asking.
          if (filter->respondsToSelector("loadPlugin")) filter->loadPlugin();
          if (hooks_.filterInstanceAdded) hooks_.filterInstanceAdded(filter.get());
          // Export parameters name a filter by its bundle; the bundle's first filter answers.
          const QString word = QFileInfo(bundle->bundlePath()).completeBaseName();
          // The first registration wins across bundles too: a later one with the same base name
          // does not replace it.
          if (!vq::filters::exportFilterNamed(word)) vq::filters::registerExportFilter(word, filter);
          // The move comes last because it empties the local pointer, which the hook and the
          // registration above still need.
          filterInstances_.push_back(std::move(filter));
        }
      } catch (...) {
        logLoadError(bundle);
      }
    }
  }

  if (!pluginBundles_.empty()) {
    pluginInstances_.clear();
    // Collected in a local map, so pluginFileTypes_ is replaced in one step at the end and keeps
    // its old content when no plug-in declares a type.
    QMap<QString, QString> types;
    for (const auto& bundle : pluginBundles_) {
      try {
        auto plugin = std::dynamic_pointer_cast<MorvanePlugin>(instantiate(bundle->principalClass()));
        if (!plugin) {
          if (hooks_.presentError)
            hooks_.presentError(platform::Error::withDescription(
                platform::kMorvaneDomain, 986, tr("Error loading plugin: %1").arg(lastComponent(bundle->bundlePath())),
                tr("Could not instanciate the plugin.")));
          continue;
        }
        plugin->loadPlugin();
        // Reached only if loadPlugin did not throw, so a plug-in that fails there is neither kept
        // nor has its document types registered.
        pluginInstances_.push_back(plugin);
        const QVariant docTypes = bundle->objectForInfoDictionaryKey(QStringLiteral("CFBundleDocumentTypes"));
        if (docTypes.typeId() == QMetaType::QVariantList) {
          for (const QVariant& entry : docTypes.toList()) {
            const QVariantMap type = entry.toMap();
            const QVariant cls = type.value(QStringLiteral("NSDocumentClass"));
            if (cls.typeId() != QMetaType::QString) continue;
            // One entry may list several content types, and each is mapped to the same document
            // class. When two plug-ins claim the same type, the later bundle overwrites the
            // earlier one.
            for (const QVariant& uti : type.value(QStringLiteral("LSItemContentTypes")).toList())
              if (uti.typeId() == QMetaType::QString) types.insert(uti.toString(), cls.toString());
          }
        }
      } catch (...) {
        logLoadError(bundle);
      }
    }
    if (!types.isEmpty()) pluginFileTypes_ = types;
  }

  makeFileFormatInstances();
}

const std::vector<std::shared_ptr<MorvaneFileFormat>>& VQPluginHost::makeFileFormatInstances() {
  // The instances are made once and then reused, even if the result was empty. The bundle list
  // therefore has to be filled by loadPlugins before the first call, and a repeated loadBundles
  // does not renew the formats as it does filters and plug-ins.
  if (fileFormatInstances_) return *fileFormatInstances_;
  std::vector<std::pair<quint64, std::shared_ptr<MorvaneFileFormat>>> made;
  for (const auto& bundle : fileFormatBundles_) {
    try {
      auto format = std::dynamic_pointer_cast<MorvaneFileFormat>(instantiate(bundle->principalClass()));
      if (!format) throw std::runtime_error("could not instantiate the principal class");
      if (format->respondsToSelector("loadPlugin")) format->loadPlugin();
      // std::move only casts here; the pointer is emptied when the pair is built, after groupID()
      // has been called.
      made.emplace_back(format->groupID(), std::move(format));
    } catch (...) {
      platform::log(QStringLiteral("Error Loading Plugin: %1 (%2)")
              .arg(lastComponent(bundle->bundlePath()), platform::exceptionText(std::current_exception())));
    }
  }
  // Formats are ordered by group number, and the stable sort keeps the bundle order within a
  // group: groups 3, 1, 3 become 1, 3, 3 with the two threes in their former order.
  std::stable_sort(made.begin(), made.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // The optional must hold a vector before the loop can append to it.
  fileFormatInstances_.emplace();
  for (auto& [group, format] : made) fileFormatInstances_->push_back(std::move(format));
  return *fileFormatInstances_;
}
