#pragma once
// Bundles: a folder <Name>.<extension> with Contents/Info.plist (an XML property list),
// Contents/Linux/lib<Executable>.so and Contents/Resources/, where <Executable> is the information
// list's CFBundleExecutable (the folder's name when it has none), so a renamed bundle still finds
// its library. The library is loaded on demand; the classes it registers while loading belong to
// the bundle, and only those can be its principal class.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <atomic>
#include <map>
#include <memory>

#include "platform/ClassRegistry.h"
#include "platform/Error.h"

namespace platform {

class Bundle {
 public:
  // The bundle at a path, one object per path for the life of the process; null when the path
  // is not a folder.
  static std::shared_ptr<Bundle> bundleWithPath(const QString& path);
  // The application's own tree (build/Morvane/, the folder above bin/).
  static std::shared_ptr<Bundle> mainBundle();
  // The bundle whose library registered the class; the main bundle for the application's own
  // classes; null for an unknown name.
  static std::shared_ptr<Bundle> bundleForClass(const QString& className);

  // Reads <bundlePath>/Contents/Info.plist. False (and an empty map) when the file is missing,
  // is not a property list or does not hold a dictionary.
  static bool readInfoDictionary(const QString& bundlePath, QVariantMap* info, Error* error = nullptr);

  ~Bundle();
  const QString& bundlePath() const { return path_; }
  QString bundleIdentifier() const;
  // Empty when Info.plist is missing or malformed.
  const QVariantMap& infoDictionary() const { return info_; }
  QVariant objectForInfoDictionaryKey(const QString& key) const { return info_.value(key); }

  // Contents/Linux/lib<CFBundleExecutable>.so (a value ending in ".so" is the file's whole name);
  // empty when CFBundleExecutable is not a plain file name.
  QString executablePath() const;
  QString resourcePath() const;    // Contents/Resources
  QString builtInPlugInsPath() const;
  // A file of Contents/Resources; empty when it does not exist. Names with path separators are
  // refused so that a lookup stays inside the bundle.
  QString pathForResource(const QString& name, const QString& type = {}) const;

  bool isLoaded() const { return loaded_; }
  // Loads the library once, resolving every symbol, and collects the classes it registers.
  // Libraries are loaded on one thread, one at a time: the application's main thread (a call from
  // another thread waits for it there, so the main thread must not be waiting for the caller), or
  // the caller's thread when there is no application object. An exception escaping the library's
  // initialisers is this bundle's failure: its classes are forgotten and its error tells why.
  bool load(Error* error = nullptr);
  // Here an exception escaping a library's initialisers ends the process that loads it, so the
  // libraries of plug-ins from outside the application run their initialisers once in a
  // short-lived child process first; when that child dies, the bundle fails with the reason it
  // printed and its library is never loaded here. Set before the first load.
  void setTriesInitialisersInChild(bool tries) { triesInChild_ = tries; }
  // Why the library did not load (the loader's own message), empty otherwise.
  QString loadErrorString() const { return loadError_; }
  // The failure was an exception thrown by the library's initialisers.
  bool loadFailedWithException() const { return loadThrew_; }

  // NSPrincipalClass of the information list.
  QString principalClassName() const;
  // "Principal Classes" of the information list (tools and filters with several classes).
  QStringList principalClassNames() const;
  // Loads the bundle and answers its principal class: the class named by NSPrincipalClass when
  // the bundle's own library registered it; an empty record otherwise.
  ClassInfo principalClass();
  // A class that the bundle's library registered; an empty record for any other name.
  ClassInfo classNamed(const QString& name);

 private:
  explicit Bundle(QString path);
  bool loadHere(Error* error);

  QString path_;
  QVariantMap info_;
  std::atomic<bool> loaded_ = false;
  bool loadAttempted_ = false;
  bool loadThrew_ = false;
  bool triesInChild_ = false;
  QString loadError_;
  void* handle_ = nullptr;  // never closed: classes and objects of the library live on
  std::map<QString, ClassInfo> classes_;  // registered by this bundle's library while it loaded
};

}  // namespace platform
