#include "platform/UserDefaults.h"

#include <QDir>
#include <QStandardPaths>

namespace platform {

UserDefaults& UserDefaults::standard() {
  static UserDefaults* defaults = new UserDefaults(standardFilePath());
  return *defaults;
}
QString UserDefaults::standardFilePath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/Morvane/") + QLatin1String(kDefaultsFileName);
}
UserDefaults::UserDefaults(const QString& filePath, QObject* parent)
    : QObject(parent), filePath_(filePath) {}
UserDefaults::~UserDefaults() = default;
void UserDefaults::registerDefaults(const QVariantMap& defaults) {
  QMutexLocker l(&mutex_);
  for (auto it = defaults.begin(); it != defaults.end(); ++it) registered_[it.key()] = it.value();
}
void UserDefaults::registerDefaults(const OrderedMap& defaults) {
  QMutexLocker l(&mutex_);
  for (const auto& e : defaults) registered_[e.first] = e.second;
}
QVariant UserDefaults::registeredValueForKey(const QString& key) const {
  QMutexLocker l(&mutex_);
  return registered_.value(key);
}
QVariant UserDefaults::objectForKey(const QString& key) const {
  QMutexLocker l(&mutex_);
  auto it = stored_.find(key);
  return it != stored_.end() ? *it : registered_.value(key);
}
QString UserDefaults::stringForKey(const QString& key) const { return objectForKey(key).toString(); }
bool UserDefaults::boolForKey(const QString& key) const { return objectForKey(key).toBool(); }
qint64 UserDefaults::integerForKey(const QString& key) const { return objectForKey(key).toLongLong(); }
double UserDefaults::doubleForKey(const QString& key) const { return objectForKey(key).toDouble(); }
QVariantList UserDefaults::arrayForKey(const QString& key) const { return objectForKey(key).toList(); }
QVariantMap UserDefaults::dictionaryForKey(const QString& key) const { return objectForKey(key).toMap(); }
QVariantMap UserDefaults::persistentValues() const {
  QMutexLocker l(&mutex_);
  return stored_;
}
bool UserDefaults::setObject(const QVariant& value, const QString& forKey) {
  {
    QMutexLocker l(&mutex_);
    if (value.isValid())
      stored_[forKey] = value;
    else
      stored_.remove(forKey);
  }
  Q_EMIT valueChanged(forKey);
  return true;
}
void UserDefaults::removeObjectForKey(const QString& key) { setObject(QVariant(), key); }
bool UserDefaults::synchronize(Error*) { return true; }
QStringList UserDefaults::appleLanguages() const {
  return objectForKey(QLatin1String(kAppleLanguagesKey)).toStringList();
}
QMetaObject::Connection UserDefaults::observe(const QString& key, QObject* receiver,
                                              std::function<void(const QString&)> fn) {
  return connect(this, &UserDefaults::valueChanged, receiver, [key, fn](const QString& k) {
    if (k == key) fn(k);
  });
}
void UserDefaults::load() {}
bool UserDefaults::save(Error*) { return true; }
void UserDefaults::announce(const QStringList&) {}

}  // namespace platform
