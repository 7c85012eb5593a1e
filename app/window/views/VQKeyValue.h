#pragma once
// Reading and writing values by key on the objects that views, controllers and sort descriptors
// are handed. Objects travel as QVariant: a QVariantMap (a dictionary), a QObject (its properties),
// or a pointer to a model object whose reader is registered here by type. The three selection
// markers are values of their own, so a bound control can tell them from real values.
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <functional>

#include "core/model/VQModel.h"

namespace views {

struct SelectionMarker {
  enum Kind { NoSelection, NotApplicable, MultipleValues };
  Kind kind = NoSelection;
  bool operator==(const SelectionMarker&) const = default;
};

QVariant noSelectionMarker();
QVariant notApplicableMarker();
QVariant multipleValuesMarker();
bool isSelectionMarker(const QVariant& v);
bool isMarker(const QVariant& v, SelectionMarker::Kind kind);

// Equality as key-value comparison sees it: numbers by value, strings by text, pointers by identity.
bool valuesEqual(const QVariant& a, const QVariant& b);

// Readers and writers for a pointer type (registered once, by the type's meta-type id).
using ValueReader = std::function<QVariant(const QVariant& object, const QString& key)>;
using ValueWriter = std::function<bool(const QVariant& object, const QString& key, const QVariant& value)>;
void registerKeyValueType(int metaTypeId, ValueReader reader, ValueWriter writer = {});

// The value of `key` on the object (an invalid QVariant when the object has none). A key path
// ("a.b") is followed step by step.
QVariant valueForKey(const QVariant& object, const QString& key);
QVariant valueForKeyPath(const QVariant& object, const QString& keyPath);
// Sets the value; false when the object cannot take it.
bool setValueForKey(const QVariant& object, const QString& key, const QVariant& value);

}  // namespace views

Q_DECLARE_METATYPE(views::SelectionMarker)
Q_DECLARE_METATYPE(VQFontMaster*)
Q_DECLARE_METATYPE(VQGlyph*)
Q_DECLARE_METATYPE(VQLayer*)
