#include "platform/Bundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <mutex>
#include <unordered_map>

#include "platform/InstallLayout.h"
#include "platform/PropertyList.h"

namespace platform {

namespace {

std::mutex& cacheMutex() {
  static std::mutex m;
  return m;
}

std::unordered_map<QString, std::shared_ptr<Bundle>>& cache() {
  static std::unordered_map<QString, std::shared_ptr<Bundle>> c;
  return c;
}

}  // namespace

Bundle::Bundle(QString path) : path_(std::move(path)) { readInfoDictionary(path_, &info_); }

Bundle::~Bundle() = default;

std::shared_ptr<Bundle> Bundle::bundleWithPath(const QString& path) {
  if (path.isEmpty() || !QFileInfo(path).isDir()) return nullptr;
  const QString key = QDir::cleanPath(path);
  std::lock_guard lock(cacheMutex());
  auto& slot = cache()[key];
  if (!slot) slot.reset(new Bundle(key));
  return slot;
}

std::shared_ptr<Bundle> Bundle::mainBundle() {
  return bundleWithPath(InstallLayout::running().bundleFolder);
}

std::shared_ptr<Bundle> Bundle::bundleForClass(const QString& className) {
  const ClassInfo info = ClassRegistry::shared().classNamed(className);
  if (info.name.isEmpty()) return nullptr;
  if (info.bundlePath.isEmpty()) return mainBundle();
  return bundleWithPath(info.bundlePath);
}

bool Bundle::readInfoDictionary(const QString& bundlePath, QVariantMap* info, Error* error) {
  info->clear();
  QFile file(bundlePath + QStringLiteral("/Contents/Info.plist"));
  if (!file.open(QIODevice::ReadOnly)) {
    return setError(error, kCocoaErrorDomain, 260,
                    QStringLiteral("The file \"Info.plist\" couldn't be opened because there is no such file."));
  }
  const QVariant value = PropertyList::read(file.readAll(), nullptr, error);
  if (value.typeId() != QMetaType::QVariantMap) {
    if (value.isValid())
      setError(error, kCocoaErrorDomain, 3840, QStringLiteral("The information list does not hold a dictionary."));
    return false;
  }
  *info = value.toMap();
  return true;
}

QString Bundle::bundleIdentifier() const { return info_.value(QStringLiteral("CFBundleIdentifier")).toString(); }

QString Bundle::executablePath() const {
  return path_ + QStringLiteral("/Contents/Linux/lib") + QFileInfo(path_).completeBaseName() + QStringLiteral(".so");
}

QString Bundle::resourcePath() const { return path_ + QStringLiteral("/Contents/Resources"); }

QString Bundle::builtInPlugInsPath() const { return path_ + QStringLiteral("/PlugIns"); }

QString Bundle::pathForResource(const QString& name, const QString& type) const {
  if (name.isEmpty() || name.contains(u'/') || type.contains(u'/') || name == u".." || name == u".")
    return {};
  const QString file = resourcePath() + u'/' + (type.isEmpty() ? name : name + u'.' + type);
  return QFileInfo(file).isFile() ? file : QString();
}

bool Bundle::load(Error* error) {
  if (loaded_) return true;
  if (loadAttempted_) return setError(error, kCocoaErrorDomain, 3587, loadError_);
  loadAttempted_ = true;
  library_ = std::make_unique<QLibrary>(executablePath());
  // Every symbol now: a library with a missing dependency fails here, not in the middle of a call.
  library_->setLoadHints(QLibrary::ResolveAllSymbolsHint);
  ClassRegistry& registry = ClassRegistry::shared();
  registry.setLoadingBundlePath(path_);
  const bool ok = library_->load();
  registry.setLoadingBundlePath(QString());
  if (!ok) {
    loadError_ = library_->errorString();
    return setError(error, kCocoaErrorDomain, 3587, loadError_);
  }
  for (const QString& name : registry.classNamesRegisteredBy(path_)) classes_[name] = registry.classNamed(name);
  loaded_ = true;
  return true;
}

QString Bundle::principalClassName() const { return info_.value(QStringLiteral("NSPrincipalClass")).toString(); }

QStringList Bundle::principalClassNames() const {
  QStringList names;
  for (const QVariant& v : info_.value(QStringLiteral("Principal Classes")).toList())
    if (v.typeId() == QMetaType::QString) names << v.toString();
  return names;
}

ClassInfo Bundle::principalClass() {
  const QString name = principalClassName();
  if (name.isEmpty()) return {};
  return classNamed(name);
}

ClassInfo Bundle::classNamed(const QString& name) {
  if (!load()) return {};
  auto it = classes_.find(name);
  return it == classes_.end() ? ClassInfo{} : it->second;
}

}  // namespace platform
