#pragma once
// User defaults: stored values over registered ones. The stored values persist as a property list
// in $XDG_CONFIG_HOME/Morvane/, read at start and rewritten (atomically) on every change. Every
// change is announced by key.
#include <QObject>
#include <QHash>
#include <QMutex>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <functional>

#include "platform/Error.h"
#include "platform/PropertyList.h"

namespace platform {

class UserDefaults : public QObject {
  Q_OBJECT
 public:
  // The application's defaults, stored in $XDG_CONFIG_HOME/Morvane/<kDefaultsFileName>.
  static UserDefaults& standard();
  static QString standardFilePath();
  // Defaults backed by a file of one's own (tests, tools). An empty path keeps values in memory.
  explicit UserDefaults(const QString& filePath, QObject* parent = nullptr);
  ~UserDefaults() override;

  // Registration domain: never overwrites stored values. Registering a key again replaces its
  // registered value, so the later registration wins.
  void registerDefaults(const QVariantMap& defaults);
  // Registers in the map's order (the order in which changes are announced).
  void registerDefaults(const OrderedMap& defaults);
  QVariant registeredValueForKey(const QString& key) const;

  // Stored value, else registered value, else invalid.
  QVariant objectForKey(const QString& key) const;
  QString stringForKey(const QString& key) const;  // strings, and numbers as text; else empty
  bool boolForKey(const QString& key) const;       // bools, numbers != 0, "YES"/"true"/"1" strings
  qint64 integerForKey(const QString& key) const;  // 0 when absent or not a number
  double doubleForKey(const QString& key) const;
  QVariantList arrayForKey(const QString& key) const;     // empty when absent or not an array
  QVariantMap dictionaryForKey(const QString& key) const;  // empty when absent or not a dictionary
  // Only stored values (the persistent domain), without registered ones.
  QVariantMap persistentValues() const;

  // An invalid QVariant removes the key. Values must be property-list values; others are refused
  // (returns false) so the file never holds what it cannot read back.
  bool setObject(const QVariant& value, const QString& forKey);
  bool setBool(bool value, const QString& forKey) { return setObject(value, forKey); }
  bool setInteger(qint64 value, const QString& forKey) { return setObject(value, forKey); }
  bool setDouble(double value, const QString& forKey) { return setObject(value, forKey); }
  void removeObjectForKey(const QString& key);
  // Changes are written as they happen; this retries a write that failed and reports the result.
  bool synchronize(Error* error = nullptr);

  // The interface languages: the application's own "AppleLanguages" value when stored, else the
  // user's system list (from the locale).
  QStringList appleLanguages() const;

  // Calls fn(key) on the receiver's thread whenever `key` changes (set, removed, or its registered
  // value replaced while not overridden). The connection ends with the receiver.
  QMetaObject::Connection observe(const QString& key, QObject* receiver,
                                  std::function<void(const QString& key)> fn);

  QString filePath() const { return filePath_; }

 Q_SIGNALS:
  void valueChanged(const QString& key);

 private:
  void load();
  bool save(Error* error);
  void announce(const QStringList& keys);

  QString filePath_;
  mutable QMutex mutex_;
  QVariantMap registered_;
  QVariantMap stored_;
  bool dirty_ = false;
};

inline constexpr const char* kDefaultsFileName = "com.kestrova.Morvane.plist";
inline constexpr const char* kAppleLanguagesKey = "AppleLanguages";

}  // namespace platform
