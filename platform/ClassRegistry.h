#pragma once
// Classes by name. A class registers a factory under its exact name when its library loads
// (MORVANE_REGISTER_CLASS at namespace scope); the host and other plug-ins create it by name and
// check conformance with dynamic_cast. Lives in the shared platform library so that a plug-in's
// static initialiser reaches the same registry as the application.
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/Object.h"

namespace platform {

using ClassFactory = std::function<std::shared_ptr<Object>()>;

struct ClassInfo {
  QString name;
  ClassFactory factory;
  QString bundlePath;  // the bundle whose library registered the class; empty for built-in ones
};

class ClassRegistry {
 public:
  static ClassRegistry& shared();

  // Registers (or replaces) a class. Returns true so it can initialise a static.
  bool registerClass(const QString& name, ClassFactory factory);
  bool hasClass(const QString& name) const;
  // A copy of the record, or an empty name when unknown.
  ClassInfo classNamed(const QString& name) const;
  // Creates an instance; null when the name is unknown or the factory throws.
  std::shared_ptr<Object> create(const QString& name) const;
  template <class T>
  std::shared_ptr<T> createAs(const QString& name) const {
    return std::dynamic_pointer_cast<T>(create(name));
  }
  QStringList classNames() const;
  // Classes registered while a bundle's library loads are tagged with that bundle.
  void setLoadingBundlePath(const QString& path);
  QStringList classNamesRegisteredBy(const QString& bundlePath) const;
  // Forgets the classes of a bundle whose library failed while it loaded.
  void removeClassesRegisteredBy(const QString& bundlePath);

 private:
  mutable std::mutex mutex_;
  std::unordered_map<QString, ClassInfo> classes_;
  QString loadingBundle_;
};

}  // namespace platform

#define MORVANE_REGISTER_CLASS_NAMED(Cls, Name)                                         \
  static const bool morvane_registered_##Cls [[maybe_unused]] =                         \
      ::platform::ClassRegistry::shared().registerClass(Name, []() -> std::shared_ptr<::platform::Object> { \
        return std::make_shared<Cls>();                                                 \
      })
#define MORVANE_REGISTER_CLASS(Cls) MORVANE_REGISTER_CLASS_NAMED(Cls, QStringLiteral(#Cls))
