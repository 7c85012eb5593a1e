#pragma once
// Bundles: a folder <Name>.<extension> with Contents/Info.plist (an XML property list),
// Contents/Linux/lib<Name>.so and Contents/Resources/. The library is loaded on demand; the classes
// it registers while loading belong to the bundle, and only those can be its principal class.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <map>
#include <memory>

#include "platform/ClassRegistry.h"
#include "platform/Error.h"

class QLibrary;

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

  QString executablePath() const;  // Contents/Linux/lib<Name>.so
  QString resourcePath() const;    // Contents/Resources
  QString builtInPlugInsPath() const;
  // A file of Contents/Resources; empty when it does not exist. Names with path separators are
  // refused so that a lookup stays inside the bundle.
  QString pathForResource(const QString& name, const QString& type = {}) const;

  bool isLoaded() const { return loaded_; }
  // Loads the library once, resolving every symbol, and collects the classes it registers.
  // Bundles load on the main thread only.
  bool load(Error* error = nullptr);
  QString loadErrorString() const { return loadError_; }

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

  QString path_;
  QVariantMap info_;
  bool loaded_ = false;
  bool loadAttempted_ = false;
  QString loadError_;
  std::unique_ptr<QLibrary> library_;
  std::map<QString, ClassInfo> classes_;  // registered by this bundle's library while it loaded
};

}  // namespace platform
