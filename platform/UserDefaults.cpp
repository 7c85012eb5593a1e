#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLockFile>
#include <QThread>
#include <QTimer>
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
  static UserDefaults* defaults = [] {
    auto* d = new UserDefaults(standardFilePath());
    // Made first off the main thread: it belongs to the main thread, which watches its file.
    if (QCoreApplication* app = QCoreApplication::instance(); app && d->thread() != app->thread()) {
      d->moveToThread(app->thread());
      QMetaObject::invokeMethod(d, [d] { d->watchFile(); }, Qt::QueuedConnection);
    }
    return d;
  }();
  return *defaults;
}

QString UserDefaults::standardFilePath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/Morvane/") + QLatin1String(kDefaultsFileName);
}

UserDefaults::UserDefaults(const QString& filePath, QObject* parent)
    : QObject(parent), filePath_(filePath) {
  load();
  watchFile();
}

UserDefaults::~UserDefaults() = default;

bool UserDefaults::readFile(QVariantMap* values, QString* why) const {
  values->clear();
  if (!QFileInfo::exists(filePath_)) return true;
  Error error;
  const QVariant v = PropertyList::readFile(filePath_, nullptr, &error);
  if (v.metaType().id() == QMetaType::QVariantMap) {
    *values = v.toMap();
    return true;
  }
  if (why) *why = v.isValid() ? QStringLiteral("it does not hold a dictionary") : error.localizedDescription();
  return false;
}

void UserDefaults::setAside(const QString& why) {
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

void UserDefaults::load() {
  if (filePath_.isEmpty()) return;
  QString why;
  if (!readFile(&stored_, &why)) setAside(why);
}

void UserDefaults::watchFile() {
  // The watcher needs a thread with an event loop: the application's.
  if (filePath_.isEmpty() || !QCoreApplication::instance() ||
      thread() != QCoreApplication::instance()->thread() || QThread::currentThread() != thread())
    return;
  if (!watcher_) {
    watcher_ = new QFileSystemWatcher(this);
    // Writers replace the file by renaming a new one over it: the folder's change is what tells.
    auto changed = [this] {
      if (reloadQueued_) return;
      reloadQueued_ = true;
      QTimer::singleShot(20, this, [this] {
        reloadQueued_ = false;
        reloadFromFile();
      });
    };
    connect(watcher_, &QFileSystemWatcher::fileChanged, this, changed);
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, changed);
  }
  const QString folder = QFileInfo(filePath_).absolutePath();
  if (QFileInfo(folder).isDir() && !watcher_->directories().contains(folder)) watcher_->addPath(folder);
  if (QFileInfo::exists(filePath_) && !watcher_->files().contains(filePath_)) watcher_->addPath(filePath_);
}

QStringList UserDefaults::adopt(const QVariantMap& fileValues) {
  QVariantMap merged = fileValues;
  for (auto it = pending_.constBegin(); it != pending_.constEnd(); ++it) {
    if (it.value().isValid())
      merged.insert(it.key(), it.value());
    else
      merged.remove(it.key());
  }
  QStringList changed;
  for (auto it = merged.constBegin(); it != merged.constEnd(); ++it) {
    auto old = stored_.constFind(it.key());
    if (old == stored_.constEnd() || *old != it.value() || old->metaType() != it.value().metaType())
      changed << it.key();
  }
  for (auto it = stored_.constBegin(); it != stored_.constEnd(); ++it)
    if (!merged.contains(it.key())) changed << it.key();
  stored_ = std::move(merged);
  return changed;
}

void UserDefaults::reloadFromFile() {
  watchFile();
  QStringList changed;
  {
    QMutexLocker l(&mutex_);
    QVariantMap values;
    // A damaged file is left for the next write to set aside; until then the values stand.
    if (!readFile(&values, nullptr)) return;
    changed = adopt(values);
  }
  announce(changed);
}

bool UserDefaults::save(Error* error, QStringList* outside) {
  // Called with mutex_ held.
  if (filePath_.isEmpty()) {
    pending_.clear();
    dirty_ = false;
    return true;
  }
  if (!QDir().mkpath(QFileInfo(filePath_).absolutePath()))
    return setError(error, kCocoaErrorDomain, 513,
                    QStringLiteral("The settings folder for \"%1\" could not be created.").arg(filePath_));
  // Other processes write the same file: one writer at a time, each starting from what is there.
  QLockFile lock(filePath_ + QStringLiteral(".lock"));
  lock.setStaleLockTime(30000);
  if (!lock.tryLock(10000))
    return setError(error, kCocoaErrorDomain, 513,
                    QStringLiteral("The settings file \"%1\" is locked by another program.").arg(filePath_));
  QVariantMap onDisk;
  QString why;
  if (!readFile(&onDisk, &why)) setAside(why);
  const QStringList changed = adopt(onDisk);
  if (outside)
    for (const QString& key : changed)
      if (!pending_.contains(key)) *outside << key;
  // XML keeps the file readable; the binary form takes strings that XML cannot carry.
  const auto format = PropertyList::isValid(stored_, PropertyList::Format::XML) ? PropertyList::Format::XML
                                                                              : PropertyList::Format::Binary;
  if (!PropertyList::writeFile(stored_, filePath_, format, error)) return false;
  pending_.clear();
  dirty_ = false;
  watchFile();  // the folder may have been made just now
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
  QStringList outside;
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
    pending_.insert(forKey, value);
    dirty_ = true;
    Error error;
    if (!save(&error, &outside)) qWarning().noquote() << QStringLiteral("Morvane: settings not saved: %1").arg(error.toString());
  }
  const QVariant after = objectForKey(forKey);
  if (before != after || before.metaType() != after.metaType()) outside.prepend(forKey);
  announce(outside);
  return true;
}

void UserDefaults::removeObjectForKey(const QString& key) { setObject(QVariant(), key); }

bool UserDefaults::synchronize(Error* error) {
  QStringList outside;
  bool ok = true;
  {
    QMutexLocker l(&mutex_);
    if (dirty_) {
      ok = save(error, &outside);
    } else if (!filePath_.isEmpty()) {
      QVariantMap values;
      if (readFile(&values, nullptr)) outside = adopt(values);
    }
  }
  announce(outside);
  return ok;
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
