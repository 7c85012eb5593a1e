#pragma once
// Named value transformers: bindings pass a value through a transformer found by name. The
// application registers one shared instance per name at start; a transformer keeps no state.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

namespace platform {

class ValueTransformer {
 public:
  // The kind of value a transformer produces.
  enum class ValueClass { Object, Number, String, Array, Color };

  virtual ~ValueTransformer();
  virtual ValueClass transformedValueClass() const { return ValueClass::Object; }
  virtual bool allowsReverseTransformation() const { return true; }
  // The identity unless a transformer has its own rule.
  virtual QVariant transformedValue(const QVariant& value) const { return value; }
  // By default the forward rule, when reversing is allowed; an invalid value when it is not.
  virtual QVariant reverseTransformedValue(const QVariant& value) const;

  // The registry, by name; registering a name again replaces its transformer. A null transformer
  // removes the name.
  static void setValueTransformer(std::shared_ptr<ValueTransformer> transformer, const QString& name);
  static std::shared_ptr<ValueTransformer> valueTransformerForName(const QString& name);
  // The registered names, in the order they were first registered.
  static QStringList valueTransformerNames();
  // Bindings that name a transformer find it here. A reverse transformation that the transformer
  // does not allow leaves the value unchanged.
  static void installBindingLookup();
};

}  // namespace platform
