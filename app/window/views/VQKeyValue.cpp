/*
 * Gets and sets values by name on objects wrapped in QVariant, choosing the route by the variant's
 * exact meta-type. Reading tries a dictionary, then a key-value observable, then the table of
 * registered accessors, then QObject properties; writing and the can-set test follow the same
 * order without the dictionary. The table is shared by the whole program and gets its model types
 * on the first lookup. Key paths are walked one step at a time on top of the single-key functions,
 * and an observation turns a property's change signal into a callback.
 */
#include "app/window/views/VQKeyValue.h"

#include "core/model/VQModel.h"

#include <QHash>
#include <QMetaProperty>
#include <QObject>
#include <QVariantMap>
#include <mutex>

namespace views {

namespace {

struct Accessors {
  ValueReader reader;
  ValueWriter writer;
};

// The table is a function-local static, so it exists by the time of the first registration, even
// one made while other statics are being initialized.
QHash<int, Accessors>& accessors() {
  static QHash<int, Accessors> table;
  return table;
}

// Every function that searches the table calls this first. registerKeyValueType must not call it
// in turn, because the call_once below would then be entered again from inside itself.
void registerModelTypes() {
  static std::once_flag once;
  std::call_once(once, [] {
    registerKeyValueType(
        qMetaTypeId<VQGlyph*>(),
        [](const QVariant& o, const QString& key) -> QVariant {
          const VQGlyph* g = o.value<VQGlyph*>();
          if (!g) return {};
          if (key == u"name") return g->name();
          // An empty code reads as an invalid value, so valuesEqual treats it as no value and not
          // as empty text.
          if (key == u"unicode") return g->unicode().isEmpty() ? QVariant() : QVariant(g->unicode());
          if (key == u"unicodes") return g->unicodes();
          return {};
        },
        [](const QVariant& o, const QString& key, const QVariant& v) {
          VQGlyph* g = o.value<VQGlyph*>();
          return g && key == u"name" && g->setName(v.toString());
        });
    // No writer is passed, so layers are read-only through these functions.
    registerKeyValueType(qMetaTypeId<VQLayer*>(), [](const QVariant& o, const QString& key) -> QVariant {
      const VQLayer* l = o.value<VQLayer*>();
      if (!l) return {};
      if (key == u"width") return l->width();
      if (key == u"name") return l->name();
      if (key == u"layerId") return l->layerId();
      return {};
    });
    registerKeyValueType(
        qMetaTypeId<VQFontMaster*>(),
        [](const QVariant& o, const QString& key) -> QVariant {
          const VQFontMaster* m = o.value<VQFontMaster*>();
          if (!m) return {};
          if (key == u"name") return m->name();
          if (key == u"id") return m->id();
          return m->value(key);
        },
        [](const QVariant& o, const QString& key, const QVariant& v) {
          VQFontMaster* m = o.value<VQFontMaster*>();
          if (!m) return false;
          m->setValue(key, v);
          return true;
        });
  });
}

}  // namespace

QVariant noSelectionMarker() { return platform::selectionMarker(SelectionMarker::NoSelection); }
QVariant notApplicableMarker() { return platform::selectionMarker(SelectionMarker::NotApplicable); }
QVariant multipleValuesMarker() { return platform::selectionMarker(SelectionMarker::MultipleValues); }

bool isSelectionMarker(const QVariant& v) { return platform::isSelectionMarker(v); }

// The marker test has to come first: for an ordinary value m may keep its zero value, which could
// equal the kind asked for.
bool isMarker(const QVariant& v, SelectionMarker kind) {
  SelectionMarker m{};
  return platform::isSelectionMarker(v, &m) && m == kind;
}

bool isNumberValue(const QVariant& v) {
  switch (v.metaType().id()) {
    case QMetaType::Bool: case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong:
    case QMetaType::ULongLong: case QMetaType::Double: case QMetaType::Float: case QMetaType::Long:
    case QMetaType::ULong: case QMetaType::Short: case QMetaType::UShort:
      return true;
    default:
      return false;
  }
}

// Two invalid values are equal, an invalid and a valid one are not. Numbers compare as doubles
// across types, so int 1 equals 1.0 and true, while the number 1 and the text "1" differ.
bool valuesEqual(const QVariant& a, const QVariant& b) {
  if (!a.isValid() || !b.isValid()) return a.isValid() == b.isValid();
  if (isNumberValue(a) && isNumberValue(b)) return a.toDouble() == b.toDouble();
  if (isNumberValue(a) != isNumberValue(b)) return false;
  return a == b;
}

// A second registration for the same type replaces the first. An empty writer marks the type as
// read-only.
void registerKeyValueType(int metaTypeId, ValueReader reader, ValueWriter writer) {
  accessors().insert(metaTypeId, Accessors{std::move(reader), std::move(writer)});
}

QVariant valueForKey(const QVariant& object, const QString& key) {
  if (!object.isValid()) return {};
  registerModelTypes();
  if (object.metaType() == QMetaType::fromType<QVariantMap>()) return object.toMap().value(key);
  if (object.metaType() == QMetaType::fromType<platform::KeyValueObservable*>()) {
    const auto* o = object.value<platform::KeyValueObservable*>();
    return o ? o->valueForKey(key) : QVariant();
  }
  // The table is searched before the QObject route, so a registered reader takes precedence over
  // properties.
  if (auto it = accessors().constFind(object.metaType().id()); it != accessors().constEnd()) return it->reader(object, key);
  if (object.metaType().flags() & QMetaType::PointerToQObject) {
    const QObject* o = object.value<QObject*>();
    return o ? o->property(key.toUtf8().constData()) : QVariant();
  }
  return {};
}

QVariant valueForKeyPath(const QVariant& object, const QString& keyPath) {
  QVariant v = object;
  for (const QString& step : keyPath.split(u'.')) {
    // Each result becomes the object for the next step. For "a.b", an invalid "a" ends the walk
    // and is returned as the answer.
    v = valueForKey(v, step);
    if (!v.isValid()) break;
  }
  return v;
}

// Dictionaries have no branch here: toMap gives a copy, so a change to it would never reach the
// caller's object. They end at the final false.
bool setValueForKey(const QVariant& object, const QString& key, const QVariant& value) {
  registerModelTypes();
  if (object.metaType() == QMetaType::fromType<platform::KeyValueObservable*>()) {
    auto* o = object.value<platform::KeyValueObservable*>();
    if (o) o->setValueForKey(value, key);
    return o != nullptr;
  }
  if (auto it = accessors().constFind(object.metaType().id()); it != accessors().constEnd())
    return it->writer && it->writer(object, key, value);
  if (object.metaType().flags() & QMetaType::PointerToQObject) {
    QObject* o = object.value<QObject*>();
    if (!o) return false;
    // The dynamic-name test below must run before setProperty, which creates an unknown name as a
    // dynamic property; run afterwards, it would also find a name that was only just added.
    const QByteArray name = key.toUtf8();
    // Qt reports a change of a dynamic property as false; one that already existed took the value.
    const bool dynamic = o->metaObject()->indexOfProperty(name.constData()) < 0 && o->dynamicPropertyNames().contains(name);
    return o->setProperty(name.constData(), value) || dynamic;
  }
  return false;
}

// Follows the branches of setValueForKey without writing. For a registered type the answer depends
// on whether it has a writer, not on the key.
bool canSetValueForKey(const QVariant& object, const QString& key) {
  registerModelTypes();
  if (object.metaType() == QMetaType::fromType<platform::KeyValueObservable*>())
    return object.value<platform::KeyValueObservable*>() != nullptr;
  if (auto it = accessors().constFind(object.metaType().id()); it != accessors().constEnd()) return bool(it->writer);
  if (object.metaType().flags() & QMetaType::PointerToQObject) {
    const QObject* o = object.value<QObject*>();
    if (!o) return false;
    const QByteArray name = key.toUtf8();
    const int i = o->metaObject()->indexOfProperty(name.constData());
    if (i >= 0) return o->metaObject()->property(i).isWritable();
    return o->dynamicPropertyNames().contains(name);
  }
  return false;
}

namespace {
// The object a key path leads to before its last key, and that key.
std::pair<QVariant, QString> splitKeyPath(const QVariant& object, const QString& keyPath) {
  // "a.b.c" gives the value at "a.b" and the key "c"; without a dot the object itself is the
  // owner.
  const qsizetype dot = keyPath.lastIndexOf(u'.');
  if (dot < 0) return {object, keyPath};
  return {valueForKeyPath(object, keyPath.left(dot)), keyPath.mid(dot + 1)};
}
}  // namespace

bool canSetValueForKeyPath(const QVariant& object, const QString& keyPath) {
  const auto [owner, key] = splitKeyPath(object, keyPath);
  return canSetValueForKey(owner, key);
}

// If the path breaks off early, the owner is invalid and the result is false. The same holds when
// the owner is a dictionary.
bool setValueForKeyPath(const QVariant& object, const QString& keyPath, const QVariant& value) {
  const auto [owner, key] = splitKeyPath(object, keyPath);
  return setValueForKey(owner, key, value);
}

VQObservation::VQObservation(QObject* observed, const QString& keyPath, std::function<void()> changed, QObject* parent)
    : QObject(parent), observed_(observed), changed_(std::move(changed)) {
  if (!observed) return;
  // Only the first step of the path is watched: for "a.b" the callback follows the change signal
  // of "a". Each early return below leaves connected_ false, which isObserving reports.
  const QByteArray first = keyPath.section(u'.', 0, 0).toUtf8();
  const QMetaObject* meta = observed->metaObject();
  const int index = meta->indexOfProperty(first.constData());
  if (index < 0) return;
  const QMetaProperty property = meta->property(index);
  if (!property.hasNotifySignal()) return;
  // The slot is looked up by its signature because the notify signal is known only at run time. It
  // takes no arguments, so it fits a notify signal with any parameters.
  const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("fire()"));
  connected_ = bool(QObject::connect(observed, property.notifySignal(), this, slot));
}

void VQObservation::fire() {
  if (changed_) changed_();
}

}  // namespace views
