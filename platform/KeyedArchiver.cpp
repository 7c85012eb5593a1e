#include "platform/KeyedArchiver.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>
#include <cmath>
#include <limits>

#include "platform/ClassRegistry.h"

namespace platform {

namespace {

constexpr qint64 kArchiveVersion = 100000;
const QString kNull = QStringLiteral("$null");
// Archived object graphs deeper than this are refused: they only come from damaged or hostile
// data and would otherwise exhaust the stack.
constexpr int kMaxDecodeDepth = 256;
constexpr double kEpoch2001 = 978307200.0;

// Keys of our own that begin with "$" are stored with one more "$" so that they cannot clash
// with the archive's "$class".
QString storedKey(const QString& key) { return key.startsWith(QLatin1Char('$')) ? QLatin1Char('$') + key : key; }

QVariant uidValue(quint64 uid) { return QVariant::fromValue(PlistUID{uid}); }

bool isUID(const QVariant& v) { return v.metaType().id() == qMetaTypeId<PlistUID>(); }

bool isNumberOrBool(const QVariant& v) {
  switch (v.metaType().id()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Double: case QMetaType::Float: case QMetaType::Bool:
      return true;
    default:
      return false;
  }
}

QString pointText(double x, double y) {
  return QStringLiteral("{%1, %2}").arg(QString::number(x, 'g', 17), QString::number(y, 'g', 17));
}

// Numbers of a geometry string, e.g. "{{0, 0}, {10, 20}}".
QList<double> numbersIn(const QString& s) {
  static const QRegularExpression number(QStringLiteral("[-+]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][-+]?\\d+)?"));
  QList<double> out;
  for (auto it = number.globalMatch(s); it.hasNext();) out << it.next().captured().toDouble();
  return out;
}

}  // namespace

Coding::~Coding() = default;

QStringList Coding::classHierarchyForCoder() const {
  return {classNameForCoder(), QStringLiteral("NSObject")};
}

// ---------------------------------------------------------------------------------------------

struct KeyedArchiver::Impl {
  std::vector<QVariant> objects{QVariant(kNull)};
  QHash<QString, quint64> strings;
  QHash<QString, quint64> classes;  // class chain joined by "\n" -> UID
  QHash<const Coding*, quint64> codedObjects;
  std::vector<CodingPtr> keepAlive;  // identity of encoded objects must stay unique while encoding
  OrderedMap top;
  OrderedMap* current = &top;
  Error error;
  QByteArray data;
  bool finished = false;

  bool usable() const { return !finished && error.isNull(); }

  void failWith(const QString& why) {
    if (error.isNull()) error = Error::withDescription(kKeyedArchiveErrorDomain, kKeyedArchiveEncodeFailed, why);
  }

  quint64 append(const QVariant& v) {
    objects.push_back(v);
    return quint64(objects.size() - 1);
  }

  quint64 classUID(const QStringList& chain) {
    const QString key = chain.join(QLatin1Char('\n'));
    auto it = classes.constFind(key);
    if (it != classes.constEnd()) return *it;
    OrderedMap cls;
    cls.insert(QStringLiteral("$classname"), chain.value(0));
    cls.insert(QStringLiteral("$classes"), QVariant(chain));
    const quint64 uid = append(QVariant::fromValue(cls));
    classes.insert(key, uid);
    return uid;
  }

  quint64 encodeCoding(const CodingPtr& obj) {
    if (!obj) return 0;
    auto it = codedObjects.constFind(obj.get());
    if (it != codedObjects.constEnd()) return *it;
    const QString name = obj->classNameForCoder();
    if (name.isEmpty()) {
      failWith(QStringLiteral("An object without a class name cannot be archived."));
      return 0;
    }
    // Reserve the slot first: an object that refers back to itself gets the same UID.
    const quint64 uid = append(QVariant());
    codedObjects.insert(obj.get(), uid);
    keepAlive.push_back(obj);
    OrderedMap dict;
    QStringList chain = obj->classHierarchyForCoder();
    if (chain.isEmpty() || chain.first() != name) chain.prepend(name);
    dict.insert(QStringLiteral("$class"), uidValue(classUID(chain)));
    OrderedMap* saved = current;
    current = &dict;
    obj->encodeWithCoder(*owner);
    current = saved;
    objects[uid] = QVariant::fromValue(dict);
    return uid;
  }

  quint64 encodeValue(const QVariant& v) {
    if (!v.isValid()) return 0;
    const int t = v.metaType().id();
    if (t == qMetaTypeId<CodingPtr>()) return encodeCoding(v.value<CodingPtr>());
    if (t == QMetaType::QString) {
      const QString s = v.toString();
      auto it = strings.constFind(s);
      if (it != strings.constEnd()) return *it;
      const quint64 uid = append(s);
      strings.insert(s, uid);
      return uid;
    }
    if (t == QMetaType::QByteArray || isNumberOrBool(v) || t == QMetaType::Long || t == QMetaType::ULong ||
        t == QMetaType::Short || t == QMetaType::UShort || t == QMetaType::Char || t == QMetaType::SChar ||
        t == QMetaType::UChar)
      return append(v);
    if (t == QMetaType::QDateTime) {
      const QDateTime d = v.toDateTime();
      if (!d.isValid()) {
        failWith(QStringLiteral("A date is not valid."));
        return 0;
      }
      OrderedMap dict;
      dict.insert(QStringLiteral("$class"), uidValue(classUID({QStringLiteral("NSDate"), QStringLiteral("NSObject")})));
      dict.insert(QStringLiteral("NS.time"), double(d.toMSecsSinceEpoch()) / 1000.0 - kEpoch2001);
      return append(QVariant::fromValue(dict));
    }
    if (t == QMetaType::QVariantList || t == QMetaType::QStringList) {
      const quint64 uid = append(QVariant());
      QVariantList refs;
      for (const auto& item : v.toList()) refs << uidValue(encodeValue(item));
      OrderedMap dict;
      dict.insert(QStringLiteral("$class"), uidValue(classUID({QStringLiteral("NSArray"), QStringLiteral("NSObject")})));
      dict.insert(QStringLiteral("NS.objects"), refs);
      objects[uid] = QVariant::fromValue(dict);
      return uid;
    }
    if (t == QMetaType::QVariantMap || t == QMetaType::QVariantHash || t == qMetaTypeId<OrderedMap>()) {
      const OrderedMap entries = t == qMetaTypeId<OrderedMap>() ? v.value<OrderedMap>()
                                 : OrderedMap::fromMap(t == QMetaType::QVariantMap ? v.toMap() : [&] {
                                     QVariantMap m;
                                     const QVariantHash h = v.toHash();
                                     for (auto it = h.begin(); it != h.end(); ++it) m.insert(it.key(), it.value());
                                     return m;
                                   }());
      const quint64 uid = append(QVariant());
      QVariantList keys, values;
      for (const auto& [k, val] : entries) keys << uidValue(encodeValue(k));
      for (const auto& [k, val] : entries) values << uidValue(encodeValue(val));
      OrderedMap dict;
      dict.insert(QStringLiteral("$class"),
                  uidValue(classUID({QStringLiteral("NSDictionary"), QStringLiteral("NSObject")})));
      dict.insert(QStringLiteral("NS.keys"), keys);
      dict.insert(QStringLiteral("NS.objects"), values);
      objects[uid] = QVariant::fromValue(dict);
      return uid;
    }
    failWith(QStringLiteral("A value of type %1 cannot be archived.").arg(QLatin1String(v.typeName())));
    return 0;
  }

  KeyedArchiver* owner = nullptr;
};

KeyedArchiver::KeyedArchiver() : d_(std::make_unique<Impl>()) { d_->owner = this; }
KeyedArchiver::~KeyedArchiver() = default;

QByteArray KeyedArchiver::archivedDataWithRootObject(const QVariant& root, Error* error) {
  KeyedArchiver a;
  a.encodeObject(root, QStringLiteral("root"));
  a.finishEncoding();
  if (a.hasError()) {
    setError(error, a.error());
    return {};
  }
  return a.encodedData();
}

void KeyedArchiver::encodeObject(const QVariant& value, const QString& key) {
  if (!d_->usable()) return;
  OrderedMap* target = d_->current;
  const quint64 uid = d_->encodeValue(value);
  target->insert(storedKey(key), uidValue(uid));
}

void KeyedArchiver::encodeObject(const CodingPtr& object, const QString& key) {
  encodeObject(object ? QVariant::fromValue(object) : QVariant(), key);
}

void KeyedArchiver::encodeBool(bool value, const QString& key) {
  if (d_->usable()) d_->current->insert(storedKey(key), value);
}
void KeyedArchiver::encodeInt(qint64 value, const QString& key) {
  if (d_->usable()) d_->current->insert(storedKey(key), value);
}
void KeyedArchiver::encodeInt32(qint32 value, const QString& key) {
  if (d_->usable()) d_->current->insert(storedKey(key), qint64(value));
}
void KeyedArchiver::encodeDouble(double value, const QString& key) {
  if (d_->usable()) d_->current->insert(storedKey(key), value);
}
void KeyedArchiver::encodeFloat(float value, const QString& key) {
  if (d_->usable()) d_->current->insert(storedKey(key), double(value));
}
void KeyedArchiver::encodeBytes(const QByteArray& value, const QString& key) {
  if (d_->usable()) d_->current->insert(storedKey(key), value);
}
void KeyedArchiver::encodePoint(const QPointF& value, const QString& key) {
  if (d_->usable()) d_->current->insert(storedKey(key), pointText(value.x(), value.y()));
}
void KeyedArchiver::encodeSize(const QSizeF& value, const QString& key) {
  if (d_->usable()) d_->current->insert(storedKey(key), pointText(value.width(), value.height()));
}
void KeyedArchiver::encodeRect(const QRectF& value, const QString& key) {
  if (d_->usable())
    d_->current->insert(storedKey(key), QStringLiteral("{%1, %2}").arg(pointText(value.x(), value.y()),
                                                                       pointText(value.width(), value.height())));
}

void KeyedArchiver::finishEncoding() {
  if (d_->finished) return;
  d_->finished = true;
  if (!d_->error.isNull()) return;
  QVariantList objects;
  objects.reserve(qsizetype(d_->objects.size()));
  for (const auto& o : d_->objects) objects << o;
  OrderedMap root;
  root.insert(QStringLiteral("$version"), kArchiveVersion);
  root.insert(QStringLiteral("$archiver"), QStringLiteral("NSKeyedArchiver"));
  root.insert(QStringLiteral("$top"), QVariant::fromValue(d_->top));
  root.insert(QStringLiteral("$objects"), objects);
  Error error;
  if (!PropertyList::write(QVariant::fromValue(root), PropertyList::Format::Binary, &d_->data, &error)) {
    d_->data.clear();
    d_->error = Error::withDescription(kKeyedArchiveErrorDomain, kKeyedArchiveEncodeFailed,
                                       QStringLiteral("The archive could not be written: %1").arg(error.localizedDescription()));
  }
  d_->keepAlive.clear();
}

QByteArray KeyedArchiver::encodedData() const { return d_->data; }
bool KeyedArchiver::hasError() const { return !d_->error.isNull(); }
const Error& KeyedArchiver::error() const { return d_->error; }

// ---------------------------------------------------------------------------------------------

struct KeyedUnarchiver::Impl {
  QVariantList objects;
  QVariantMap top;
  QSet<QString> allowed;
  QHash<QString, std::function<CodingPtr()>> factories;
  QHash<quint64, QVariant> decoded;
  // Each decoded object's size with every shared member counted again, as walkers meet it; the
  // archive is refused when it passes the property-list limit for its size.
  QHash<quint64, quint64> expanded;
  quint64 expandedLimit = 0;
  QSet<quint64> inProgress;
  std::vector<const QVariantMap*> stack;
  Error error;
  bool valid = false;
  int depth = 0;
  KeyedUnarchiver* owner = nullptr;

  const QVariantMap& current() const { return stack.empty() ? top : *stack.back(); }

  QVariant failWith(qint64 code, const QString& why) {
    if (error.isNull()) error = Error::withDescription(kKeyedArchiveErrorDomain, code, why);
    return {};
  }
  QVariant malformed(const QString& why) {
    return failWith(kKeyedArchiveMalformed, QStringLiteral("The archive is damaged: %1.").arg(why));
  }

  bool open(const QByteArray& data) {
    expandedLimit = PropertyList::maxExpandedValues(data.size());
    Error e;
    const QVariant plist = PropertyList::read(data, nullptr, &e);
    if (!plist.isValid()) {
      failWith(kKeyedArchiveMalformed, QStringLiteral("The archive is not a property list: %1").arg(e.localizedDescription()));
      return false;
    }
    const QVariantMap root = plist.toMap();
    if (plist.metaType().id() != QMetaType::QVariantMap ||
        root.value(QStringLiteral("$archiver")).toString() != QLatin1String("NSKeyedArchiver"))
      return malformed(QStringLiteral("it is not a keyed archive")), false;
    const QVariant version = root.value(QStringLiteral("$version"));
    if (!isNumberOrBool(version) || version.toLongLong() != kArchiveVersion)
      return malformed(QStringLiteral("its version is not %1").arg(kArchiveVersion)), false;
    const QVariant topValue = root.value(QStringLiteral("$top"));
    const QVariant objectsValue = root.value(QStringLiteral("$objects"));
    if (topValue.metaType().id() != QMetaType::QVariantMap)
      return malformed(QStringLiteral("$top is not a dictionary")), false;
    if (objectsValue.metaType().id() != QMetaType::QVariantList)
      return malformed(QStringLiteral("$objects is not an array")), false;
    top = topValue.toMap();
    objects = objectsValue.toList();
    if (objects.isEmpty() || objects[0] != QVariant(kNull))
      return malformed(QStringLiteral("$objects does not begin with $null")), false;
    valid = true;
    return true;
  }

  // Decodes a list of UIDs, adding their expanded sizes to *size.
  QVariantList decodeRefs(const QVariant& refs, int depthNow, quint64* size) {
    QVariantList out;
    if (refs.metaType().id() != QMetaType::QVariantList) {
      malformed(QStringLiteral("a collection has no list of members"));
      return out;
    }
    for (const auto& r : refs.toList()) {
      if (!isUID(r)) {
        malformed(QStringLiteral("a collection member is not a reference"));
        return {};
      }
      out << decodeUID(r.value<PlistUID>().value, depthNow + 1);
      if (!error.isNull()) return {};
      const quint64 member = expanded.value(r.value<PlistUID>().value, 1);
      if (member > expandedLimit || *size > expandedLimit - member) {
        malformed(QStringLiteral("its shared objects expand to more than %1 values").arg(expandedLimit));
        return {};
      }
      *size += member;
    }
    return out;
  }

  CodingPtr create(const QString& name) {
    auto f = factories.constFind(name);
    if (f != factories.constEnd()) return (*f)();
    return ClassRegistry::shared().createAs<Coding>(name);
  }

  QVariant decodeUID(quint64 uid, int depthNow) {
    if (!error.isNull()) return {};
    if (uid >= quint64(objects.size()))
      return malformed(QStringLiteral("the reference %1 is out of range (%2 objects)").arg(uid).arg(objects.size()));
    if (uid == 0) return {};
    auto cached = decoded.constFind(uid);
    if (cached != decoded.constEnd()) return *cached;
    if (inProgress.contains(uid))
      return failWith(kKeyedArchiveCycle, QStringLiteral("The archive is damaged: object %1 refers to itself.").arg(uid));
    if (depthNow > kMaxDecodeDepth) return malformed(QStringLiteral("objects are nested too deeply"));

    const QVariant raw = objects[qsizetype(uid)];
    if (raw.metaType().id() != QMetaType::QVariantMap) {
      if (isUID(raw) || raw.metaType().id() == QMetaType::QVariantList)
        return malformed(QStringLiteral("object %1 is not an archived value").arg(uid));
      if (raw == QVariant(kNull)) return {};
      decoded.insert(uid, raw);
      return raw;
    }
    const QVariantMap dict = raw.toMap();
    const QVariant classRef = dict.value(QStringLiteral("$class"));
    if (!isUID(classRef)) return malformed(QStringLiteral("object %1 has no class").arg(uid));
    const quint64 classUid = classRef.value<PlistUID>().value;
    if (classUid == 0 || classUid >= quint64(objects.size()))
      return malformed(QStringLiteral("the class reference of object %1 is out of range").arg(uid));
    const QVariantMap cls = objects[qsizetype(classUid)].toMap();
    const QString name = cls.value(QStringLiteral("$classname")).toString();
    if (name.isEmpty()) return malformed(QStringLiteral("the class of object %1 has no name").arg(uid));

    inProgress.insert(uid);
    QVariant result;
    quint64 size = 1;
    if (name == QLatin1String("NSArray") || name == QLatin1String("NSMutableArray") ||
        name == QLatin1String("NSSet") || name == QLatin1String("NSMutableSet") ||
        name == QLatin1String("NSOrderedSet") || name == QLatin1String("NSMutableOrderedSet")) {
      result = decodeRefs(dict.value(QStringLiteral("NS.objects")), depthNow, &size);
    } else if (name == QLatin1String("NSDictionary") || name == QLatin1String("NSMutableDictionary")) {
      const QVariantList keys = decodeRefs(dict.value(QStringLiteral("NS.keys")), depthNow, &size);
      const QVariantList values = decodeRefs(dict.value(QStringLiteral("NS.objects")), depthNow, &size);
      if (error.isNull() && keys.size() != values.size())
        malformed(QStringLiteral("a dictionary has %1 keys and %2 values").arg(keys.size()).arg(values.size()));
      QVariantMap map;
      for (qsizetype i = 0; error.isNull() && i < keys.size(); ++i) {
        if (keys[i].metaType().id() != QMetaType::QString) {
          malformed(QStringLiteral("a dictionary key is not a string"));
          break;
        }
        map.insert(keys[i].toString(), values[i]);
      }
      result = map;
    } else if (name == QLatin1String("NSDate")) {
      const QVariant t = dict.value(QStringLiteral("NS.time"));
      if (!isNumberOrBool(t) || !std::isfinite(t.toDouble())) {
        malformed(QStringLiteral("a date has no time"));
      } else {
        const double ms = std::round((t.toDouble() + kEpoch2001) * 1000.0);
        if (std::fabs(ms) > 8.64e18) malformed(QStringLiteral("a date is out of range"));
        else result = PropertyList::storableDate(QDateTime::fromMSecsSinceEpoch(qint64(ms), QTimeZone::utc()));
      }
    } else if (name == QLatin1String("NSString") || name == QLatin1String("NSMutableString")) {
      const QVariant s = dict.value(QStringLiteral("NS.string"));
      if (s.metaType().id() != QMetaType::QString) malformed(QStringLiteral("a string has no text"));
      else result = s;
    } else if (name == QLatin1String("NSData") || name == QLatin1String("NSMutableData")) {
      const QVariant b = dict.value(QStringLiteral("NS.data"));
      if (b.metaType().id() != QMetaType::QByteArray) malformed(QStringLiteral("data has no bytes"));
      else result = b;
    } else if (name == QLatin1String("NSNull")) {
      result = QVariant();
    } else if (!allowed.contains(name)) {
      failWith(kKeyedArchiveClassNotAllowed,
               QStringLiteral("The archive holds an object of class \"%1\", which may not be decoded here.").arg(name));
    } else {
      CodingPtr obj = create(name);
      if (!obj) {
        failWith(kKeyedArchiveClassNotAllowed, QStringLiteral("The archive holds an object of class \"%1\", which is unknown.").arg(name));
      } else {
        stack.push_back(&dict);
        const int savedDepth = depth;
        depth = depthNow;
        const bool ok = obj->initWithCoder(*owner);
        depth = savedDepth;
        stack.pop_back();
        if (!ok && error.isNull())
          failWith(kKeyedArchiveMalformed, QStringLiteral("An object of class \"%1\" could not be decoded.").arg(name));
        if (error.isNull()) result = QVariant::fromValue(obj);
      }
    }
    inProgress.remove(uid);
    if (!error.isNull()) return {};
    decoded.insert(uid, result);
    expanded.insert(uid, size);
    return result;
  }

  QVariant scalar(const QString& key) const {
    if (!valid || !error.isNull()) return {};
    return current().value(storedKey(key));
  }
};

KeyedUnarchiver::KeyedUnarchiver(const QByteArray& data, const QStringList& allowedClasses)
    : d_(std::make_unique<Impl>()) {
  d_->owner = this;
  for (const auto& c : allowedClasses) d_->allowed.insert(c);
  d_->open(data);
}

KeyedUnarchiver::~KeyedUnarchiver() = default;

std::unique_ptr<KeyedUnarchiver> KeyedUnarchiver::open(const QByteArray& data, const QStringList& allowedClasses,
                                                       Error* error) {
  auto u = std::make_unique<KeyedUnarchiver>(data, allowedClasses);
  if (!u->isValid()) {
    setError(error, u->error());
    return nullptr;
  }
  return u;
}

QVariant KeyedUnarchiver::unarchivedObject(const QByteArray& data, const QStringList& allowedClasses, Error* error) {
  auto u = open(data, allowedClasses, error);
  if (!u) return {};
  QVariant root = u->decodeObjectForKey(QStringLiteral("root"));
  if (u->hasError()) {
    setError(error, u->error());
    return {};
  }
  return root;
}

void KeyedUnarchiver::setClass(const QString& className, std::function<CodingPtr()> factory) {
  d_->factories.insert(className, std::move(factory));
}

bool KeyedUnarchiver::isValid() const { return d_->valid; }
bool KeyedUnarchiver::hasError() const { return !d_->error.isNull(); }
const Error& KeyedUnarchiver::error() const { return d_->error; }

bool KeyedUnarchiver::containsValueForKey(const QString& key) const {
  return d_->valid && d_->current().contains(storedKey(key));
}

QVariant KeyedUnarchiver::decodeObjectForKey(const QString& key) {
  const QVariant v = d_->scalar(key);
  if (!v.isValid()) return {};
  if (!isUID(v)) return d_->malformed(QStringLiteral("the value for \"%1\" is not an object").arg(key));
  return d_->decodeUID(v.value<PlistUID>().value, d_->depth + 1);
}

bool KeyedUnarchiver::decodeBoolForKey(const QString& key) {
  const QVariant v = d_->scalar(key);
  return isNumberOrBool(v) && v.toDouble() != 0;
}

qint64 KeyedUnarchiver::decodeIntForKey(const QString& key) {
  const QVariant v = d_->scalar(key);
  if (!isNumberOrBool(v)) return 0;
  if (v.metaType().id() == QMetaType::Double || v.metaType().id() == QMetaType::Float) {
    const double d = v.toDouble();
    if (std::isnan(d)) return 0;
    if (d >= 9.2233720368547758e18) return std::numeric_limits<qint64>::max();
    if (d <= -9.2233720368547758e18) return std::numeric_limits<qint64>::min();
    return qint64(d);
  }
  return v.toLongLong();
}

qint32 KeyedUnarchiver::decodeInt32ForKey(const QString& key) {
  const qint64 i = decodeIntForKey(key);
  return qint32(std::clamp<qint64>(i, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
}

double KeyedUnarchiver::decodeDoubleForKey(const QString& key) {
  const QVariant v = d_->scalar(key);
  return isNumberOrBool(v) ? v.toDouble() : 0.0;
}

float KeyedUnarchiver::decodeFloatForKey(const QString& key) { return float(decodeDoubleForKey(key)); }

QByteArray KeyedUnarchiver::decodeBytesForKey(const QString& key) {
  const QVariant v = d_->scalar(key);
  return v.metaType().id() == QMetaType::QByteArray ? v.toByteArray() : QByteArray();
}

QPointF KeyedUnarchiver::decodePointForKey(const QString& key) {
  const QList<double> n = numbersIn(d_->scalar(key).toString());
  return n.size() == 2 ? QPointF(n[0], n[1]) : QPointF();
}

QSizeF KeyedUnarchiver::decodeSizeForKey(const QString& key) {
  const QList<double> n = numbersIn(d_->scalar(key).toString());
  return n.size() == 2 ? QSizeF(n[0], n[1]) : QSizeF();
}

QRectF KeyedUnarchiver::decodeRectForKey(const QString& key) {
  const QList<double> n = numbersIn(d_->scalar(key).toString());
  return n.size() == 4 ? QRectF(n[0], n[1], n[2], n[3]) : QRectF();
}

}  // namespace platform
