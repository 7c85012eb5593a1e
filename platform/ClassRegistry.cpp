#include "platform/ClassRegistry.h"

namespace platform {

Object::~Object() = default;
bool Object::respondsToSelector(std::string_view) const { return false; }

ClassRegistry& ClassRegistry::shared() {
  static ClassRegistry registry;
  return registry;
}

bool ClassRegistry::registerClass(const QString& name, ClassFactory factory) {
  std::lock_guard lock(mutex_);
  classes_[name] = ClassInfo{name, std::move(factory), loadingBundle_};
  return true;
}

bool ClassRegistry::hasClass(const QString& name) const {
  std::lock_guard lock(mutex_);
  return classes_.count(name) != 0;
}

ClassInfo ClassRegistry::classNamed(const QString& name) const {
  std::lock_guard lock(mutex_);
  auto it = classes_.find(name);
  return it == classes_.end() ? ClassInfo{} : it->second;
}

std::shared_ptr<Object> ClassRegistry::create(const QString& name) const {
  ClassFactory factory;
  {
    std::lock_guard lock(mutex_);
    auto it = classes_.find(name);
    if (it == classes_.end()) return nullptr;
    factory = it->second.factory;
  }
  try {
    auto obj = factory();
    if (obj) obj->setClassName(name);
    return obj;
  } catch (...) {
    return nullptr;
  }
}

QStringList ClassRegistry::classNames() const {
  std::lock_guard lock(mutex_);
  QStringList names;
  for (const auto& [k, v] : classes_) names << k;
  names.sort();
  return names;
}

void ClassRegistry::setLoadingBundlePath(const QString& path) {
  std::lock_guard lock(mutex_);
  loadingBundle_ = path;
}

QStringList ClassRegistry::classNamesRegisteredBy(const QString& bundlePath) const {
  std::lock_guard lock(mutex_);
  QStringList names;
  for (const auto& [k, v] : classes_)
    if (v.bundlePath == bundlePath) names << k;
  names.sort();
  return names;
}

void ClassRegistry::removeClassesRegisteredBy(const QString& bundlePath) {
  std::lock_guard lock(mutex_);
  for (auto it = classes_.begin(); it != classes_.end();) {
    if (it->second.bundlePath == bundlePath)
      it = classes_.erase(it);
    else
      ++it;
  }
}

}  // namespace platform
