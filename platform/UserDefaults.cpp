#include "platform/UserDefaults.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>
#include <QtDebug>
#include <cmath>
#include <limits>

#include "platform/FileUtils.h"

namespace platform {

namespace {

bool isNumber(const QVariant& v) {
  switch (v.metaType().id()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Long: case QMetaType::ULong: case QMetaType::Short: case QMetaType::UShort:
    case QMetaType::Char: case QMetaType::SChar: case QMetaType::UChar: case QMetaType::Double:
    case QMetaType::Float: case QMetaType::Bool:
      return true;
    default:
      return false;
  }
}

bool isString(const QVariant& v) { return v.metaType().id() == QMetaType::QString; }

QStringList systemLanguages() {
  QStringList langs = QLocale::system().uiLanguages();
  for (auto& l : langs) l.replace(QLatin1Char('_'), QLatin1Char('-'));
  if (langs.isEmpty()) langs << QStringLiteral("en");
  return langs;
}

}  // namespace

UserDefaults& UserDefaults::standard() {
  // Never destroyed: observers may still reach it while the process exits.
  static UserDefaults* defaults = new UserDefaults(standardFilePath());
  return *defaults;
}

QString UserDefaults::standardFilePath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/Morvane/") + QLatin1String(kDefaultsFileName);
}

UserDefaults::UserDefaults(const QString& filePath, QObject* parent)
    : QObject(parent), filePath_(filePath) {
  load();
}

UserDefaults::~UserDefaults() = default;

void UserDefaults::load() {
  if (filePath_.isEmpty() || !QFileInfo::exists(filePath_)) return;
  Error error;
  const QVariant v = PropertyList::readFile(filePath_, nullptr, &error);
  if (v.metaType().id() == QMetaType::QVariantMap) {
    stored_ = v.toMap();
    return;
  }
  QString why = v.isValid() ? QStringLiteral("it does not hold a dictionary") : error.localizedDescription();
  // Keep the damaged file for the user to inspect or recover; the registered values apply.
  const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  QString aside = filePath_ + QStringLiteral(".corrupt-") + stamp;
  for (int n = 2; QFileInfo::exists(aside); ++n)
    aside = filePath_ + QStringLiteral(".corrupt-%1-%2").arg(stamp).arg(n);
  if (QFile::rename(filePath_, aside))
    qWarning().noquote() << QStringLiteral("Morvane: settings file %1 could not be read (%2); kept as %3, using the default settings")
                                .arg(filePath_, why, aside);
  else
    qWarning().noquote() << QStringLiteral("Morvane: settings file %1 could not be read (%2) nor set aside; using the default settings")
                                .arg(filePath_, why);
}

bool UserDefaults::save(Error* error) {
  // Called with mutex_ held.
  if (filePath_.isEmpty()) {
    dirty_ = false;
    return true;
  }
  if (!QDir().mkpath(QFileInfo(filePath_).absolutePath()))
    return setError(error, kCocoaErrorDomain, 513,
                    QStringLiteral("The settings folder for \"%1\" could not be created.").arg(filePath_));
  // XML keeps the file readable; the binary form takes strings that XML cannot carry.
  const auto format = PropertyList::isValid(stored_, PropertyList::Format::XML) ? PropertyList::Format::XML
                                                                              : PropertyList::Format::Binary;
  if (!PropertyList::writeFile(stored_, filePath_, format, error)) return false;
  dirty_ = false;
  return true;
}

void UserDefaults::announce(const QStringList& keys) {
  for (const auto& k : keys) Q_EMIT valueChanged(k);
}

void UserDefaults::registerDefaults(const QVariantMap& defaults) {
  registerDefaults(OrderedMap::fromMap(defaults));
}

void UserDefaults::registerDefaults(const OrderedMap& defaults) {
  QStringList changed;
  {
    QMutexLocker l(&mutex_);
    for (const auto& [key, value] : defaults) {
      const QVariant old = registered_.value(key);
      if (value.isValid())
        registered_.insert(key, value);
      else
        registered_.remove(key);
      if (!stored_.contains(key) && old != value && !changed.contains(key)) changed << key;
    }
  }
  announce(changed);
}

QVariant UserDefaults::registeredValueForKey(const QString& key) const {
  QMutexLocker l(&mutex_);
  return registered_.value(key);
}

QVariant UserDefaults::objectForKey(const QString& key) const {
  {
    QMutexLocker l(&mutex_);
    auto it = stored_.constFind(key);
    if (it != stored_.constEnd()) return *it;
    auto r = registered_.constFind(key);
    if (r != registered_.constEnd()) return *r;
  }
  // The interface languages fall back to the user's own list, as the system domain would.
  if (key == QLatin1String(kAppleLanguagesKey)) return QVariant(systemLanguages());
  return {};
}

QString UserDefaults::stringForKey(const QString& key) const {
  const QVariant v = objectForKey(key);
  if (isString(v)) return v.toString();
  if (isNumber(v) && v.metaType().id() != QMetaType::Bool) return v.toString();
  return {};
}

bool UserDefaults::boolForKey(const QString& key) const {
  const QVariant v = objectForKey(key);
  if (isNumber(v)) return v.toDouble() != 0;
  if (isString(v)) {
    const QString s = v.toString().trimmed();
    if (s.compare(QLatin1String("YES"), Qt::CaseInsensitive) == 0 ||
        s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
      return true;
    return s.toDouble() != 0;
  }
  return false;
}

// Reals are truncated toward zero (QVariant would round), and clamped to the integer range.
static qint64 truncated(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 9.2233720368547758e18) return std::numeric_limits<qint64>::max();
  if (d <= -9.2233720368547758e18) return std::numeric_limits<qint64>::min();
  return qint64(d);
}

qint64 UserDefaults::integerForKey(const QString& key) const {
  const QVariant v = objectForKey(key);
  const int t = v.metaType().id();
  if (t == QMetaType::Double || t == QMetaType::Float) return truncated(v.toDouble());
  if (isNumber(v)) return v.toLongLong();
  if (isString(v)) {
    bool ok = false;
    const qint64 i = v.toString().trimmed().toLongLong(&ok);
    return ok ? i : truncated(v.toString().trimmed().toDouble());
  }
  return 0;
}

double UserDefaults::doubleForKey(const QString& key) const {
  const QVariant v = objectForKey(key);
  if (isNumber(v)) return v.toDouble();
  if (isString(v)) return v.toString().trimmed().toDouble();
  return 0;
}

QVariantList UserDefaults::arrayForKey(const QString& key) const {
  const QVariant v = objectForKey(key);
  const int t = v.metaType().id();
  return t == QMetaType::QVariantList || t == QMetaType::QStringList ? v.toList() : QVariantList();
}

QVariantMap UserDefaults::dictionaryForKey(const QString& key) const {
  const QVariant v = objectForKey(key);
  const int t = v.metaType().id();
  if (t == qMetaTypeId<OrderedMap>()) return v.value<OrderedMap>().toMap();
  return t == QMetaType::QVariantMap || t == QMetaType::QVariantHash ? v.toMap() : QVariantMap();
}

QVariantMap UserDefaults::persistentValues() const {
  QMutexLocker l(&mutex_);
  return stored_;
}

bool UserDefaults::setObject(const QVariant& value, const QString& forKey) {
  if (value.isValid() && !PropertyList::isValid(value, PropertyList::Format::Binary)) {
    qWarning().noquote() << QStringLiteral("Morvane: refused to store a value of type %1 for the setting %2")
                                .arg(QLatin1String(value.typeName()), forKey);
    return false;
  }
  const QVariant before = objectForKey(forKey);
  {
    QMutexLocker l(&mutex_);
    if (value.isValid()) {
      auto it = stored_.constFind(forKey);
      if (it != stored_.constEnd() && *it == value && it->metaType() == value.metaType()) return true;
      stored_.insert(forKey, value);
    } else {
      if (!stored_.contains(forKey)) return true;
      stored_.remove(forKey);
    }
    dirty_ = true;
    Error error;
    if (!save(&error)) qWarning().noquote() << QStringLiteral("Morvane: settings not saved: %1").arg(error.toString());
  }
  const QVariant after = objectForKey(forKey);
  if (before != after || before.metaType() != after.metaType()) announce({forKey});
  return true;
}

void UserDefaults::removeObjectForKey(const QString& key) { setObject(QVariant(), key); }

bool UserDefaults::synchronize(Error* error) {
  QMutexLocker l(&mutex_);
  if (!dirty_) return true;
  return save(error);
}

QStringList UserDefaults::appleLanguages() const {
  return objectForKey(QLatin1String(kAppleLanguagesKey)).toStringList();
}

QMetaObject::Connection UserDefaults::observe(const QString& key, QObject* receiver,
                                              std::function<void(const QString&)> fn) {
  return connect(this, &UserDefaults::valueChanged, receiver ? receiver : this,
                 [key, fn = std::move(fn)](const QString& k) {
                   if (k == key) fn(k);
                 });
}

}  // namespace platform
