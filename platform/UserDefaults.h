#pragma once
// User defaults: stored values over registered ones. The stored values persist as a property list
// in $XDG_CONFIG_HOME/Morvane/, read at start. Several processes may share the file: each change
// is written at once under a lock file, by reading the file again, applying only this process's
// changed keys and replacing the file atomically, so no process undoes another's keys. Changes
// other processes write are picked up when the file changes (and by synchronize). Every change,
// from here or outside, is announced by key.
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

class QFileSystemWatcher;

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
  // Changes are written as they happen; this retries a write that failed and reports the result,
  // and takes in what other processes have written meanwhile.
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
  // Reads the file: false when it exists but cannot be read as a dictionary (why says so).
  bool readFile(QVariantMap* values, QString* why) const;
  // Renames a damaged file aside, keeping it for the user.
  void setAside(const QString& why);
  // With mutex_ held: merges this process's changes into the file and writes it. Keys whose
  // stored value changed from outside meanwhile are added to *outside.
  bool save(Error* error, QStringList* outside);
  // With mutex_ held: takes the file's values, keeping this process's unwritten changes; answers
  // the keys whose stored value changed.
  QStringList adopt(const QVariantMap& fileValues);
  // The file changed on disk: take in what others wrote.
  void reloadFromFile();
  void watchFile();
  void announce(const QStringList& keys);

  QString filePath_;
  mutable QMutex mutex_;
  QVariantMap registered_;
  QVariantMap stored_;
  // This process's changes not yet in the file: an invalid value is a removal.
  QHash<QString, QVariant> pending_;
  bool dirty_ = false;
  QFileSystemWatcher* watcher_ = nullptr;
  bool reloadQueued_ = false;
};

inline constexpr const char* kDefaultsFileName = "com.kestrova.Morvane.plist";
inline constexpr const char* kAppleLanguagesKey = "AppleLanguages";

}  // namespace platform
