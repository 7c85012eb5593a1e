#pragma once
// Property lists as QVariant trees, in the three stored forms: XML, binary ("bplist00") and the
// OpenStep text form. Values: QVariantMap (written with sorted keys), platform::OrderedMap (written
// in insertion order), QVariantList / QStringList, QString, QByteArray (data), QDateTime (date),
// integers (read back as qint64, or quint64 above the signed range), double, bool, and
// platform::PlistUID (binary form only; keyed archives use it).
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include "platform/Error.h"

namespace platform {

// A dictionary that keeps its keys in the order they were first inserted. Lookups are linear:
// meant for the small dictionaries whose written order matters.
class OrderedMap {
 public:
  using Entry = QPair<QString, QVariant>;
  OrderedMap() = default;
  OrderedMap(std::initializer_list<Entry> entries);
  static OrderedMap fromMap(const QVariantMap& map);  // keys in sorted order

  qsizetype size() const { return entries_.size(); }
  bool isEmpty() const { return entries_.isEmpty(); }
  bool contains(const QString& key) const { return indexOf(key) >= 0; }
  QVariant value(const QString& key, const QVariant& fallback = {}) const;
  // Replaces the value in place when the key exists, appends otherwise.
  void insert(const QString& key, const QVariant& value);
  bool remove(const QString& key);
  void clear() { entries_.clear(); }
  QStringList keys() const;
  QVariantMap toMap() const;
  const QList<Entry>& entries() const { return entries_; }
  QList<Entry>::const_iterator begin() const { return entries_.begin(); }
  QList<Entry>::const_iterator end() const { return entries_.end(); }
  bool operator==(const OrderedMap& other) const { return entries_ == other.entries_; }
  bool operator!=(const OrderedMap& other) const { return !(*this == other); }

 private:
  qsizetype indexOf(const QString& key) const;
  QList<Entry> entries_;
};

// A reference into a binary property list's object table (keyed archives).
struct PlistUID {
  quint64 value = 0;
  bool operator==(const PlistUID& o) const { return value == o.value; }
  bool operator!=(const PlistUID& o) const { return value != o.value; }
};

class PropertyList {
 public:
  enum class Format { XML, Binary, OpenStep };

  // What a read produced, counted as a writer or walker meets it: every value once per reference
  // to it, with the bytes of its strings (UTF-16) and data.
  struct ReadStats {
    quint64 values = 0;
    quint64 bytes = 0;
  };
  // The most a binary list of inputSize bytes may expand to; past either limit it is refused.
  static quint64 maxExpandedValues(qint64 inputSize);
  static quint64 maxExpandedBytes(qint64 inputSize);

  // Detects the form. Returns an invalid QVariant on failure and fills *error.
  static QVariant read(const QByteArray& data, Format* format = nullptr, Error* error = nullptr);
  static QVariant read(const QByteArray& data, Format* format, Error* error, ReadStats* stats);
  // Returns false (and fills *error) for values the form cannot hold.
  static bool write(const QVariant& value, Format format, QByteArray* out, Error* error = nullptr);
  // Convenience: empty on failure.
  static QByteArray write(const QVariant& value, Format format, Error* error = nullptr);

  static QVariant readFile(const QString& path, Format* format = nullptr, Error* error = nullptr);
  // Writes atomically: the old file stays untouched when anything fails.
  static bool writeFile(const QVariant& value, const QString& path, Format format = Format::XML,
                        Error* error = nullptr);

  // The OpenStep text form from and to a string (used for values stored as text, e.g. "{a = 1;}").
  // Dictionaries come back as QVariantMap; every scalar is a string, data is QByteArray, except
  // the typed values GNUstep's tools write (<*I12>, <*R1.5>, <*BY>, <*D2020-05-06 07:08:09 +0000>,
  // <[base64]>), which come back as numbers, booleans, dates and data.
  static QVariant parseOpenStep(const QString& text, Error* error = nullptr);
  static QString openStepString(const QVariant& value, Error* error = nullptr);

  // Dates are kept within the years 1 to 9999, which every form can write and read: earlier and
  // later ones become the first or last moment of that range, in UTC, when read and when written.
  static QDateTime storableDate(const QDateTime& date);

  // True for the values this layer can write (recursively).
  static bool isValid(const QVariant& value, Format format);
};

// Error domain and codes of this layer's readers and writers.
inline constexpr const char* kPropertyListErrorDomain = "MorvanePropertyListErrorDomain";
enum PropertyListErrorCode : qint64 {
  kPropertyListReadCorrupt = 3840,
  kPropertyListWriteInvalid = 3851,
  kPropertyListReadUnknownFormat = 3841,
  kPropertyListFileReadFailed = 260,
  kPropertyListFileWriteFailed = 642,
};

}  // namespace platform

Q_DECLARE_METATYPE(platform::OrderedMap)
Q_DECLARE_METATYPE(platform::PlistUID)
