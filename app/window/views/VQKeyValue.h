#pragma once
// Reading and writing values by key on the objects that views, controllers and sort descriptors
// are handed. Objects travel as QVariant: a QVariantMap (a dictionary), a key-value observable
// object, a QObject (its properties), or a pointer to a model object whose reader is registered
// here by type.
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <functional>

#include "core/model/VQModel.h"
#include "platform/Binding.h"

namespace views {

// The platform's selection markers.
using SelectionMarker = platform::SelectionMarker;
QVariant noSelectionMarker();
QVariant notApplicableMarker();
QVariant multipleValuesMarker();
bool isSelectionMarker(const QVariant& v);
bool isMarker(const QVariant& v, SelectionMarker kind);

// Whether a value is a number (booleans included), as opposed to text or an object.
bool isNumberValue(const QVariant& v);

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
// Whether the object can take a value for the key (and for a key path, the object the path leads
// to for its last key): a model object, as opposed to a value such as a dictionary copy.
bool canSetValueForKey(const QVariant& object, const QString& key);
bool canSetValueForKeyPath(const QVariant& object, const QString& keyPath);
bool setValueForKeyPath(const QVariant& object, const QString& keyPath, const QVariant& value);

// Observes a key of a QObject (through its property's change signal) and calls back on every
// change. Stops when destroyed or when the observed object goes away.
class VQObservation : public QObject {
  Q_OBJECT
 public:
  VQObservation(QObject* observed, const QString& keyPath, std::function<void()> changed, QObject* parent = nullptr);
  bool isObserving() const { return connected_; }

 public Q_SLOTS:
  void fire();

 private:
  QPointer<QObject> observed_;
  std::function<void()> changed_;
  bool connected_ = false;
};

}  // namespace views

Q_DECLARE_METATYPE(VQFontMaster*)
Q_DECLARE_METATYPE(VQGlyph*)
Q_DECLARE_METATYPE(VQLayer*)
