#pragma once
// The application's value transformers, registered by name at start for the bindings of its
// windows. None keeps state: one shared instance serves every binding.
#include <functional>

#include "platform/Exception.h"
#include "platform/ValueTransformer.h"

namespace views {

using platform::ValueTransformer;

// The negation of a value's boolean value; a missing value gives true. Reversing negates too.
class VQBoolTransformer : public ValueTransformer {
 public:
  ValueClass transformedValueClass() const override { return ValueClass::Number; }
  QVariant transformedValue(const QVariant& value) const override;
};

// A list shown as lines of text, and text split back into lines.
class VQArrayToStringListTransformer : public ValueTransformer {
 public:
  ValueClass transformedValueClass() const override { return ValueClass::String; }
  QVariant transformedValue(const QVariant& value) const override;
  QVariant reverseTransformedValue(const QVariant& value) const override;
};

// A list with the localised "[none]" entry first.
class VQAddDefaultValueTransformer : public ValueTransformer {
 public:
  ValueClass transformedValueClass() const override { return ValueClass::Array; }
  bool allowsReverseTransformation() const override { return false; }
  QVariant transformedValue(const QVariant& value) const override;
};

// A list shown as one line: texts joined by ", ", objects by their names each followed by a space.
class VQArrayToStringTransformator : public ValueTransformer {
 public:
  ValueClass transformedValueClass() const override { return ValueClass::String; }
  bool allowsReverseTransformation() const override { return false; }
  QVariant transformedValue(const QVariant& value) const override;
  QVariant reverseTransformedValue(const QVariant& value) const override;
};

// Each element of a list as text; back, each text as an integer.
class VQStringToNumberValueTransformer : public ValueTransformer {
 public:
  ValueClass transformedValueClass() const override { return ValueClass::Array; }
  QVariant transformedValue(const QVariant& value) const override;
  QVariant reverseTransformedValue(const QVariant& value) const override;
};

// A hexadecimal code point as the one character it stands for.
class VQUni2CharValueTransformer : public ValueTransformer {
 public:
  ValueClass transformedValueClass() const override { return ValueClass::String; }
  bool allowsReverseTransformation() const override { return false; }
  QVariant transformedValue(const QVariant& value) const override;
};

// Numbers shown rounded; typed text may hold simple arithmetic ("100+20") and degree signs.
class VQProcessMathValueTransformer : public ValueTransformer {
 public:
  ValueClass transformedValueClass() const override { return ValueClass::Number; }
  QVariant transformedValue(const QVariant& value) const override;
  QVariant reverseTransformedValue(const QVariant& value) const override;
};

// True gives the control text colour, anything else the disabled one (labels greyed out).
class VQBoolToColorValueTransformer : public ValueTransformer {
 public:
  ValueClass transformedValueClass() const override { return ValueClass::Color; }
  bool allowsReverseTransformation() const override { return false; }
  QVariant transformedValue(const QVariant& value) const override;
};

// A feature tag by its translated name; an untranslated tag comes back unchanged.
class VQLocalizeFeatureNameValueTransformer : public ValueTransformer {
 public:
  ValueClass transformedValueClass() const override { return ValueClass::String; }
  bool allowsReverseTransformation() const override { return false; }
  QVariant transformedValue(const QVariant& value) const override;
};

// The boolean value of an object as the platform reads it: numbers by value, texts by their
// first significant character ("Y", "y", "T", "t" or a digit 1 to 9), anything else false.
bool boolValue(const QVariant& value);
// The number at the start of a text, read in the C locale whatever the user's locale (0 when
// there is none).
double leadingDouble(QStringView text);
float leadingFloat(QStringView text);
long long leadingInteger(QStringView text);

// Makes one instance of each transformer and registers it under its name, in the application's
// order. A failure is handed to `report` and the others are still registered.
void registerValueTransformers(const std::function<void(const platform::Exception&)>& report = {});

}  // namespace views
