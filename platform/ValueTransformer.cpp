#include "platform/ValueTransformer.h"

#include "platform/Binding.h"

#include <QHash>
#include <mutex>

namespace platform {

namespace {

struct Registry {
  std::mutex mutex;
  QHash<QString, std::shared_ptr<ValueTransformer>> byName;
  QStringList order;
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

ValueTransformer::~ValueTransformer() = default;

QVariant ValueTransformer::reverseTransformedValue(const QVariant& value) const {
  return allowsReverseTransformation() ? transformedValue(value) : QVariant();
}

void ValueTransformer::setValueTransformer(std::shared_ptr<ValueTransformer> transformer, const QString& name) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  if (!transformer) {
    r.byName.remove(name);
    r.order.removeAll(name);
    return;
  }
  if (!r.byName.contains(name)) r.order << name;
  r.byName.insert(name, std::move(transformer));
}

std::shared_ptr<ValueTransformer> ValueTransformer::valueTransformerForName(const QString& name) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  return r.byName.value(name);
}

QStringList ValueTransformer::valueTransformerNames() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  return r.order;
}

void ValueTransformer::installBindingLookup() {
  setValueTransformerLookup([](const QString& name, const QVariant& in, bool reverse, QVariant* out) {
    const std::shared_ptr<ValueTransformer> t = valueTransformerForName(name);
    if (!t || (reverse && !t->allowsReverseTransformation())) return false;
    *out = reverse ? t->reverseTransformedValue(in) : t->transformedValue(in);
    return true;
  });
}

}  // namespace platform
