#pragma once
// Keyed archives: an object graph stored in a binary property list with the layout
//   {$archiver: "NSKeyedArchiver", $version: 100000, $top: {root: UID}, $objects: ["$null", ...]}
// where objects refer to each other by UID and each archived class is a dictionary with
// $classname and $classes. Reading only creates classes from an allow-list.
#include <QByteArray>
#include <QHash>
#include <QMetaType>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <vector>

#include "platform/Error.h"
#include "platform/Object.h"
#include "platform/PropertyList.h"

namespace platform {

class KeyedArchiver;
class KeyedUnarchiver;

// Classes that can be archived by key.
class Coding : public virtual Object {
 public:
  ~Coding() override;
  // Writes the object's state into the coder under keys of its own.
  virtual void encodeWithCoder(KeyedArchiver& coder) const = 0;
  // Reads the state back; returning false makes the decoding fail.
  virtual bool initWithCoder(KeyedUnarchiver& coder) = 0;
  // The name stored as $classname: by default the name the class is registered under.
  virtual QString classNameForCoder() const { return className(); }
  // The chain stored as $classes, most derived first; by default the name and "NSObject".
  virtual QStringList classHierarchyForCoder() const;
};
using CodingPtr = std::shared_ptr<Coding>;

class KeyedArchiver {
 public:
  KeyedArchiver();
  ~KeyedArchiver();
  KeyedArchiver(const KeyedArchiver&) = delete;
  KeyedArchiver& operator=(const KeyedArchiver&) = delete;

  // One call: an archive whose root ("root" in $top) is `root`. Empty on failure.
  static QByteArray archivedDataWithRootObject(const QVariant& root, Error* error = nullptr);

  // Objects: strings, numbers, bools, data, dates, lists, maps (QVariantMap or OrderedMap), a
  // CodingPtr in a QVariant, and null (an invalid QVariant). The same CodingPtr encoded twice is
  // stored once and referenced twice.
  void encodeObject(const QVariant& value, const QString& key);
  void encodeObject(const CodingPtr& object, const QString& key);
  // Scalars stored in the object's own dictionary.
  void encodeBool(bool value, const QString& key);
  void encodeInt(qint64 value, const QString& key);
  void encodeInt32(qint32 value, const QString& key);
  void encodeDouble(double value, const QString& key);
  void encodeFloat(float value, const QString& key);
  void encodeBytes(const QByteArray& value, const QString& key);
  // Geometry is stored as text: "{x, y}", "{w, h}", "{{x, y}, {w, h}}".
  void encodePoint(const QPointF& value, const QString& key);
  void encodeSize(const QSizeF& value, const QString& key);
  void encodeRect(const QRectF& value, const QString& key);

  // Ends the archive; encodedData() then holds it. Further encoding is ignored.
  void finishEncoding();
  QByteArray encodedData() const;
  // The first problem met (an object with no class name, a value that cannot be archived).
  bool hasError() const;
  const Error& error() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

class KeyedUnarchiver {
 public:
  // Opens an archive. Strings, numbers, data, dates, arrays and dictionaries are always decoded;
  // any other class must be named in allowedClasses and be creatable (a factory given with
  // setClass, or registered in platform::ClassRegistry) as a Coding.
  KeyedUnarchiver(const QByteArray& data, const QStringList& allowedClasses);
  ~KeyedUnarchiver();
  KeyedUnarchiver(const KeyedUnarchiver&) = delete;
  KeyedUnarchiver& operator=(const KeyedUnarchiver&) = delete;

  // Null, with *error filled, when the data is not a keyed archive.
  static std::unique_ptr<KeyedUnarchiver> open(const QByteArray& data,
                                               const QStringList& allowedClasses,
                                               Error* error = nullptr);
  // The root object; invalid with *error filled on any failure.
  static QVariant unarchivedObject(const QByteArray& data, const QStringList& allowedClasses,
                                   Error* error = nullptr);

  void setClass(const QString& className, std::function<CodingPtr()> factory);

  // Whether the archive opened. Decoding calls on a failed unarchiver answer defaults.
  bool isValid() const;
  // The first error met while opening or decoding.
  bool hasError() const;
  const Error& error() const;

  // Keys of the object being decoded (the top level outside initWithCoder).
  bool containsValueForKey(const QString& key) const;
  // Decoded value: a plain QVariant tree; archived objects come back as CodingPtr in a QVariant.
  // Invalid when absent, null or on error.
  QVariant decodeObjectForKey(const QString& key);
  template <class T>
  std::shared_ptr<T> decodeObjectOfClass(const QString& key) {
    return std::dynamic_pointer_cast<T>(decodeObjectForKey(key).value<CodingPtr>());
  }
  bool decodeBoolForKey(const QString& key);
  qint64 decodeIntForKey(const QString& key);
  qint32 decodeInt32ForKey(const QString& key);
  double decodeDoubleForKey(const QString& key);
  float decodeFloatForKey(const QString& key);
  QByteArray decodeBytesForKey(const QString& key);
  QPointF decodePointForKey(const QString& key);
  QSizeF decodeSizeForKey(const QString& key);
  QRectF decodeRectForKey(const QString& key);

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

inline constexpr const char* kKeyedArchiveErrorDomain = "MorvaneKeyedArchiveErrorDomain";
enum KeyedArchiveErrorCode : qint64 {
  kKeyedArchiveMalformed = 4864,
  kKeyedArchiveClassNotAllowed = 4865,
  kKeyedArchiveCycle = 4866,
  kKeyedArchiveEncodeFailed = 4867,
};

}  // namespace platform

Q_DECLARE_METATYPE(platform::CodingPtr)
