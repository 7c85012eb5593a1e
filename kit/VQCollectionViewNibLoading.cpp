#include "kit/VQCollectionViewNibLoading.h"

#include "platform/ClassRegistry.h"

#include <memory>

namespace {

// A layout's builder kept in the class registry, so that it carries the bundle that registered it.
class NibBuilder : public platform::Object {
 public:
  explicit NibBuilder(NSBundle_NibLoading::Builder b) : builder(std::move(b)) {}
  NSBundle_NibLoading::Builder builder;
};

QString registryName(const QString& nib) { return QStringLiteral("NSNib:") + nib; }

}  // namespace

bool NSBundle_NibLoading::registerNib(const QString& name, Builder builder) {
  auto shared = std::make_shared<NibBuilder>(std::move(builder));
  return platform::ClassRegistry::shared().registerClass(
      registryName(name), [shared]() -> std::shared_ptr<platform::Object> { return shared; });
}

std::optional<QList<QObject*>> NSBundle_NibLoading::loadNibNamed(const QString& name, platform::Object* owner,
                                                                 platform::Error* error) {
  const QString ownerClass = owner ? owner->className() : QString();
  auto fail = [&](const char* format) -> std::optional<QList<QObject*>> {
    if (error)
      *error = platform::Error::withDescription(platform::kMorvaneDomain, 1, QString::fromLatin1(format).arg(ownerClass));
    return std::nullopt;
  };
  const platform::ClassInfo nib = platform::ClassRegistry::shared().classNamed(registryName(name));
  const platform::ClassInfo cls = platform::ClassRegistry::shared().classNamed(ownerClass);
  if (nib.name.isEmpty() || !owner || nib.bundlePath != cls.bundlePath) return fail("Error loading nib for Class: %1");
  auto builder = std::dynamic_pointer_cast<NibBuilder>(nib.factory ? nib.factory() : nullptr);
  QList<QObject*> top;
  if (!builder || !builder->builder || !builder->builder(owner, &top)) {
    qDeleteAll(top);
    return fail("Error instantiating nib for Class: %1");
  }
  return top;
}
