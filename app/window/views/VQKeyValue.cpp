#include "app/window/views/VQKeyValue.h"

#include "core/model/VQModel.h"

#include <QHash>
#include <QObject>
#include <QVariantMap>
#include <mutex>

namespace views {

namespace {

struct Accessors {
  ValueReader reader;
  ValueWriter writer;
};

QHash<int, Accessors>& accessors() {
  static QHash<int, Accessors> table;
  return table;
}

void registerModelTypes() {
  static std::once_flag once;
  std::call_once(once, [] {
    registerKeyValueType(
        qMetaTypeId<VQGlyph*>(),
        [](const QVariant& o, const QString& key) -> QVariant {
          const VQGlyph* g = o.value<VQGlyph*>();
          if (!g) return {};
          if (key == u"name") return g->name();
          if (key == u"unicode") return g->unicode().isEmpty() ? QVariant() : QVariant(g->unicode());
          if (key == u"unicodes") return g->unicodes();
          return {};
        },
        [](const QVariant& o, const QString& key, const QVariant& v) {
          VQGlyph* g = o.value<VQGlyph*>();
          return g && key == u"name" && g->setName(v.toString());
        });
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

QVariant noSelectionMarker() { return QVariant::fromValue(SelectionMarker{SelectionMarker::NoSelection}); }
QVariant notApplicableMarker() { return QVariant::fromValue(SelectionMarker{SelectionMarker::NotApplicable}); }
QVariant multipleValuesMarker() { return QVariant::fromValue(SelectionMarker{SelectionMarker::MultipleValues}); }

bool isSelectionMarker(const QVariant& v) { return v.metaType() == QMetaType::fromType<SelectionMarker>(); }

bool isMarker(const QVariant& v, SelectionMarker::Kind kind) {
  return isSelectionMarker(v) && v.value<SelectionMarker>().kind == kind;
}

bool valuesEqual(const QVariant& a, const QVariant& b) {
  if (!a.isValid() || !b.isValid()) return a.isValid() == b.isValid();
  const auto isNumber = [](const QVariant& v) {
    switch (v.metaType().id()) {
      case QMetaType::Bool: case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong:
      case QMetaType::ULongLong: case QMetaType::Double: case QMetaType::Float: case QMetaType::Long:
      case QMetaType::ULong: case QMetaType::Short: case QMetaType::UShort:
        return true;
      default:
        return false;
    }
  };
  if (isNumber(a) && isNumber(b)) return a.toDouble() == b.toDouble();
  if (isNumber(a) != isNumber(b)) return false;
  return a == b;
}

void registerKeyValueType(int metaTypeId, ValueReader reader, ValueWriter writer) {
  accessors().insert(metaTypeId, Accessors{std::move(reader), std::move(writer)});
}

QVariant valueForKey(const QVariant& object, const QString& key) {
  if (!object.isValid()) return {};
  registerModelTypes();
  if (object.metaType() == QMetaType::fromType<QVariantMap>()) return object.toMap().value(key);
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
    v = valueForKey(v, step);
    if (!v.isValid()) break;
  }
  return v;
}

bool setValueForKey(const QVariant& object, const QString& key, const QVariant& value) {
  registerModelTypes();
  if (auto it = accessors().constFind(object.metaType().id()); it != accessors().constEnd())
    return it->writer && it->writer(object, key, value);
  if (object.metaType().flags() & QMetaType::PointerToQObject) {
    QObject* o = object.value<QObject*>();
    return o && o->setProperty(key.toUtf8().constData(), value);
  }
  return false;
}

}  // namespace views
