#include "platform/PropertyList.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QTimeZone>
#include <QXmlStreamReader>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/FileUtils.h"

namespace platform {

// ---------------------------------------------------------------------------------------------
// OrderedMap

OrderedMap::OrderedMap(std::initializer_list<Entry> entries) {
  for (const auto& e : entries) insert(e.first, e.second);
}

OrderedMap OrderedMap::fromMap(const QVariantMap& map) {
  OrderedMap m;
  for (auto it = map.begin(); it != map.end(); ++it) m.entries_.append({it.key(), it.value()});
  return m;
}

qsizetype OrderedMap::indexOf(const QString& key) const {
  for (qsizetype i = 0; i < entries_.size(); ++i)
    if (entries_[i].first == key) return i;
  return -1;
}

QVariant OrderedMap::value(const QString& key, const QVariant& fallback) const {
  const qsizetype i = indexOf(key);
  return i < 0 ? fallback : entries_[i].second;
}

void OrderedMap::insert(const QString& key, const QVariant& value) {
  const qsizetype i = indexOf(key);
  if (i < 0)
    entries_.append({key, value});
  else
    entries_[i].second = value;
}

bool OrderedMap::remove(const QString& key) {
  const qsizetype i = indexOf(key);
  if (i < 0) return false;
  entries_.removeAt(i);
  return true;
}

QStringList OrderedMap::keys() const {
  QStringList k;
  for (const auto& e : entries_) k << e.first;
  return k;
}

QVariantMap OrderedMap::toMap() const {
  QVariantMap m;
  for (const auto& e : entries_) m.insert(e.first, e.second);
  return m;
}

namespace {

// Nesting deeper than this is refused on reading: it only comes from damaged or hostile files,
// and would otherwise exhaust the stack.
constexpr int kMaxDepth = 512;

// Seconds between 1970-01-01 and 2001-01-01, the epoch of binary dates.
constexpr double kEpoch2001 = 978307200.0;

bool fail(Error* error, qint64 code, const QString& description) {
  return setError(error, kPropertyListErrorDomain, code, description);
}

// ---------------------------------------------------------------------------------------------
// Value kinds

enum class Kind { Invalid, Dict, OrderedDict, Array, String, Data, Date, Int, UInt, Real, Bool, UID };

Kind kindOf(const QVariant& v) {
  if (!v.isValid()) return Kind::Invalid;
  const int t = v.metaType().id();
  if (t == qMetaTypeId<OrderedMap>()) return Kind::OrderedDict;
  if (t == qMetaTypeId<PlistUID>()) return Kind::UID;
  switch (t) {
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash:
      return Kind::Dict;
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
      return Kind::Array;
    case QMetaType::QString:
      return Kind::String;
    case QMetaType::QByteArray:
      return Kind::Data;
    case QMetaType::QDateTime:
      return Kind::Date;
    case QMetaType::Bool:
      return Kind::Bool;
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
      return Kind::Int;
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
      return Kind::UInt;
    case QMetaType::Double:
    case QMetaType::Float:
      return Kind::Real;
    default:
      return Kind::Invalid;
  }
}

bool unwritable(Error* error, const QVariant& v) {
  return fail(error, kPropertyListWriteInvalid,
              QStringLiteral("A value of type %1 cannot be written to a property list.")
                  .arg(QLatin1String(v.isValid() ? v.typeName() : "null")));
}

bool referenceOutsideBinary(Error* error) {
  return fail(error, kPropertyListWriteInvalid,
              QStringLiteral("Object references can only be written in the binary form."));
}

bool invalidDate(Error* error) {
  return fail(error, kPropertyListWriteInvalid, QStringLiteral("A date is not valid."));
}

// Dictionary entries in the order they are written: sorted for plain maps, as inserted for
// OrderedMap.
QList<QPair<QString, QVariant>> dictEntries(const QVariant& v) {
  QList<QPair<QString, QVariant>> out;
  if (v.metaType().id() == qMetaTypeId<OrderedMap>()) {
    for (const auto& e : v.value<OrderedMap>()) out.append(e);
  } else if (v.metaType().id() == QMetaType::QVariantHash) {
    const QVariantHash h = v.toHash();
    QStringList keys = h.keys();
    keys.sort();
    for (const auto& k : keys) out.append({k, h.value(k)});
  } else {
    const QVariantMap m = v.toMap();
    for (auto it = m.begin(); it != m.end(); ++it) out.append({it.key(), it.value()});
  }
  return out;
}

QDateTime dateFrom2001(double seconds) {
  const double ms = std::round((seconds + kEpoch2001) * 1000.0);
  return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms), QTimeZone::utc());
}

double secondsSince2001(const QDateTime& d) {
  return static_cast<double>(d.toMSecsSinceEpoch()) / 1000.0 - kEpoch2001;
}

// A date written with a year outside 1 to 9999 in any form (a sign or a fifth digit) reads back
// as its nearest end of that range.
const QDateTime& firstDate() {
  static const QDateTime d(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc());
  return d;
}

const QDateTime& lastDate() {
  static const QDateTime d(QDate(9999, 12, 31), QTime(23, 59, 59, 999), QTimeZone::utc());
  return d;
}

QDateTime dateForYear(qint64 year, const QDateTime& inside) {
  if (year < 1) return firstDate();
  if (year > 9999) return lastDate();
  return PropertyList::storableDate(inside);
}

// Dates as the XML form ("2020-05-06T07:08:09Z") and the text form's typed dates
// ("2020-05-06 07:08:09 +0000") write them; years of any length and sign are taken, then clamped.
bool parseDate(const QString& text, QDateTime* out) {
  static const QRegularExpression re(QStringLiteral(
      "^([+-]?\\d{1,18})-(\\d\\d)-(\\d\\d)[T ](\\d\\d):(\\d\\d):(\\d\\d)(\\.\\d+)?\\s*(Z|[+-]\\d\\d:?\\d\\d)?$"));
  const QRegularExpressionMatch m = re.match(text.trimmed());
  if (!m.hasMatch()) {
    // Other ISO 8601 forms, as before.
    const QDateTime d = QDateTime::fromString(text.trimmed(), Qt::ISODate);
    if (!d.isValid()) return false;
    *out = PropertyList::storableDate(d);
    return true;
  }
  bool ok = false;
  const qint64 year = m.captured(1).toLongLong(&ok);
  if (!ok) return false;
  // Month, day and time are checked on a year that has every day of the calendar.
  const QDate date(2000, m.captured(2).toInt(), m.captured(3).toInt());
  const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(),
                   m.captured(7).isEmpty() ? 0 : int(std::lround(m.captured(7).toDouble() * 1000)) % 1000);
  if (!date.isValid() || !time.isValid()) return false;
  if (year < 1 || year > 9999) {
    *out = dateForYear(year, {});
    return true;
  }
  int offset = 0;
  const QString zone = m.captured(8);
  if (!zone.isEmpty() && zone != QLatin1String("Z")) {
    const QString digits = QString(zone).remove(u':');
    offset = (digits.mid(1, 2).toInt() * 3600 + digits.mid(3, 2).toInt() * 60) * (digits[0] == u'-' ? -1 : 1);
  }
  const QDate real(int(year), date.month(), date.day());
  if (!real.isValid()) return false;  // 29 February of a common year
  *out = dateForYear(year, QDateTime(real, time, QTimeZone(offset)).toUTC());
  return true;
}

QString realText(double d) {
  if (std::isnan(d)) return QStringLiteral("nan");
  if (std::isinf(d)) return d > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
  if (d == 0) return std::signbit(d) ? QStringLiteral("-0.0") : QStringLiteral("0.0");
  return QString::number(d, 'g', QLocale::FloatingPointShortest);
}

bool parseInteger(QStringView text, QVariant* out) {
  const QString t = text.trimmed().toString();
  bool ok = false;
  if (t.startsWith(QLatin1String("0x")) || t.startsWith(QLatin1String("0X"))) {
    const quint64 u = t.mid(2).toULongLong(&ok, 16);
    if (ok) *out = u <= quint64(std::numeric_limits<qint64>::max()) ? QVariant(qint64(u)) : QVariant(u);
    return ok;
  }
  const qint64 i = t.toLongLong(&ok, 10);
  if (ok) {
    *out = i;
    return true;
  }
  const quint64 u = t.toULongLong(&ok, 10);
  if (ok && !t.startsWith(QLatin1Char('-'))) {
    *out = u;
    return true;
  }
  return false;
}

bool parseReal(QStringView text, double* out) {
  const QString t = text.trimmed().toString().toLower();
  if (t == QLatin1String("nan")) return *out = std::numeric_limits<double>::quiet_NaN(), true;
  if (t == QLatin1String("inf") || t == QLatin1String("+inf") || t == QLatin1String("infinity"))
    return *out = std::numeric_limits<double>::infinity(), true;
  if (t == QLatin1String("-inf") || t == QLatin1String("-infinity"))
    return *out = -std::numeric_limits<double>::infinity(), true;
  bool ok = false;
  *out = t.toDouble(&ok);
  return ok;
}

// ---------------------------------------------------------------------------------------------
// XML

bool hasLoneSurrogate(const QString& s) {
  for (qsizetype i = 0; i < s.size(); ++i) {
    if (s[i].isHighSurrogate()) {
      if (i + 1 >= s.size() || !s[i + 1].isLowSurrogate()) return true;
      ++i;
    } else if (s[i].isLowSurrogate()) {
      return true;
    }
  }
  return false;
}

class XmlWriter {
 public:
  explicit XmlWriter(Error* error) : error_(error) {}

  bool write(const QVariant& v, QByteArray* out) {
    out_.clear();
    out_ += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
            "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
            "<plist version=\"1.0\">\n";
    if (!value(v, 0)) return false;
    out_ += "</plist>\n";
    *out = out_;
    return true;
  }

 private:
  void indent(int depth) { out_.append(QByteArray(depth, '\t')); }

  bool escaped(const QString& s) {
    for (QChar c : s) {
      const char16_t u = c.unicode();
      if (u < 0x20 && u != '\t' && u != '\n' && u != '\r')
        return fail(error_, kPropertyListWriteInvalid,
                    QStringLiteral("A string holds a control character that XML cannot carry."));
      if (u == 0xFFFE || u == 0xFFFF)
        return fail(error_, kPropertyListWriteInvalid,
                    QStringLiteral("A string holds a character that XML cannot carry."));
    }
    if (hasLoneSurrogate(s))
      return fail(error_, kPropertyListWriteInvalid,
                  QStringLiteral("A string holds half of a surrogate pair, which UTF-8 cannot carry."));
    QString e;
    e.reserve(s.size());
    for (QChar c : s) {
      switch (c.unicode()) {
        case '&': e += QLatin1String("&amp;"); break;
        case '<': e += QLatin1String("&lt;"); break;
        case '>': e += QLatin1String("&gt;"); break;
        // A raw CR would be read back as LF.
        case '\r': e += QLatin1String("&#13;"); break;
        default: e += c;
      }
    }
    out_ += e.toUtf8();
    return true;
  }

  bool value(const QVariant& v, int depth) {
    switch (kindOf(v)) {
      case Kind::Dict:
      case Kind::OrderedDict: {
        const auto entries = dictEntries(v);
        indent(depth);
        if (entries.isEmpty()) {
          out_ += "<dict/>\n";
          return true;
        }
        out_ += "<dict>\n";
        for (const auto& [k, val] : entries) {
          indent(depth + 1);
          out_ += "<key>";
          if (!escaped(k)) return false;
          out_ += "</key>\n";
          if (!value(val, depth + 1)) return false;
        }
        indent(depth);
        out_ += "</dict>\n";
        return true;
      }
      case Kind::Array: {
        const QVariantList list = v.toList();
        indent(depth);
        if (list.isEmpty()) {
          out_ += "<array/>\n";
          return true;
        }
        out_ += "<array>\n";
        for (const auto& item : list)
          if (!value(item, depth + 1)) return false;
        indent(depth);
        out_ += "</array>\n";
        return true;
      }
      case Kind::String:
        indent(depth);
        out_ += "<string>";
        if (!escaped(v.toString())) return false;
        out_ += "</string>\n";
        return true;
      case Kind::Data: {
        indent(depth);
        out_ += "<data>\n";
        const QByteArray b64 = v.toByteArray().toBase64();
        for (qsizetype i = 0; i < b64.size(); i += 68) {
          indent(depth);
          out_ += b64.mid(i, 68);
          out_ += '\n';
        }
        indent(depth);
        out_ += "</data>\n";
        return true;
      }
      case Kind::Date: {
        const QDateTime d = v.toDateTime();
        if (!d.isValid())
          return invalidDate(error_);
        indent(depth);
        out_ += "<date>" + PropertyList::storableDate(d).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")).toLatin1() +
                "</date>\n";
        return true;
      }
      case Kind::Int:
        indent(depth);
        out_ += "<integer>" + QByteArray::number(v.toLongLong()) + "</integer>\n";
        return true;
      case Kind::UInt:
        indent(depth);
        out_ += "<integer>" + QByteArray::number(v.toULongLong()) + "</integer>\n";
        return true;
      case Kind::Real:
        indent(depth);
        out_ += "<real>" + realText(v.toDouble()).toLatin1() + "</real>\n";
        return true;
      case Kind::Bool:
        indent(depth);
        out_ += v.toBool() ? "<true/>\n" : "<false/>\n";
        return true;
      case Kind::UID:
        return referenceOutsideBinary(error_);
      case Kind::Invalid:
        break;
    }
    return unwritable(error_, v);
  }

  Error* error_;
  QByteArray out_;
};

class XmlReader {
 public:
  XmlReader(const QByteArray& data, Error* error, PropertyList::ReadStats* stats)
      : xml_(data), error_(error), stats_(stats) {}

  QVariant read() {
    // Find <plist>, or take the first element as the value when the wrapper is missing.
    while (!xml_.atEnd()) {
      xml_.readNext();
      if (xml_.isStartElement()) {
        QVariant v;
        if (xml_.name() == QLatin1String("plist")) {
          if (!nextElement()) {
            if (failed_) return {};
            return bad(QStringLiteral("The property list is empty."));
          }
          v = element(0);
          if (failed_) return {};
          if (nextElement()) return bad(QStringLiteral("The property list holds more than one value."));
          if (failed_) return {};
        } else {
          v = element(0);
          if (failed_) return {};
        }
        while (!xml_.atEnd()) xml_.readNext();
        if (xml_.hasError()) return bad(xml_.errorString());
        return v;
      }
    }
    if (xml_.hasError()) return bad(xml_.errorString());
    return bad(QStringLiteral("The property list is empty."));
  }

 private:
  QVariant bad(const QString& why) {
    if (!failed_) {
      failed_ = true;
      QString where = QStringLiteral(" (line %1)").arg(xml_.lineNumber());
      fail(error_, kPropertyListReadCorrupt,
           QStringLiteral("The XML property list is damaged: %1%2").arg(why, where));
    }
    return {};
  }

  // Moves to the next start element inside the current one; false at its end.
  bool nextElement() {
    while (!xml_.atEnd()) {
      const auto t = xml_.readNext();
      if (t == QXmlStreamReader::StartElement) return true;
      if (t == QXmlStreamReader::EndElement) return false;
      if (t == QXmlStreamReader::Characters && !xml_.isWhitespace()) {
        bad(QStringLiteral("unexpected text \"%1\"").arg(xml_.text().left(40)));
        return false;
      }
    }
    if (xml_.hasError()) bad(xml_.errorString());
    return false;
  }

  QString text() {
    const QString t = xml_.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
    if (xml_.hasError()) bad(xml_.errorString());
    return t;
  }

  QVariant element(int depth) {
    if (depth > kMaxDepth) return bad(QStringLiteral("values are nested too deeply"));
    if (stats_) ++stats_->values;
    const QString name = xml_.name().toString();
    if (name == QLatin1String("dict")) {
      QVariantMap map;
      while (nextElement()) {
        if (xml_.name() != QLatin1String("key")) return bad(QStringLiteral("a dictionary value has no key"));
        const QString key = text();
        if (failed_) return {};
        if (!nextElement()) return failed_ ? QVariant() : bad(QStringLiteral("the key \"%1\" has no value").arg(key));
        QVariant v = element(depth + 1);
        if (failed_) return {};
        map.insert(key, v);
      }
      if (failed_) return {};
      return map;
    }
    if (name == QLatin1String("array")) {
      QVariantList list;
      while (nextElement()) {
        QVariant v = element(depth + 1);
        if (failed_) return {};
        list.append(v);
      }
      if (failed_) return {};
      return list;
    }
    if (name == QLatin1String("string")) {
      QString t = text();
      if (stats_) stats_->bytes += quint64(t.size()) * 2;
      return failed_ ? QVariant() : QVariant(t);
    }
    if (name == QLatin1String("key")) return bad(QStringLiteral("a key outside a dictionary"));
    if (name == QLatin1String("data")) {
      const QString t = text();
      if (failed_) return {};
      QByteArray compact;
      for (QChar c : t)
        if (!c.isSpace()) compact += char(c.unicode() & 0xFF);
      auto decoded = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
      if (!decoded) return bad(QStringLiteral("data is not valid base64"));
      if (stats_) stats_->bytes += quint64(decoded.decoded.size());
      return *decoded;
    }
    if (name == QLatin1String("date")) {
      const QString t = text().trimmed();
      if (failed_) return {};
      QDateTime d;
      if (!parseDate(t, &d)) return bad(QStringLiteral("\"%1\" is not a date").arg(t.left(40)));
      return d;
    }
    if (name == QLatin1String("integer")) {
      const QString t = text();
      if (failed_) return {};
      QVariant v;
      if (!parseInteger(t, &v)) return bad(QStringLiteral("\"%1\" is not an integer").arg(t.left(40)));
      return v;
    }
    if (name == QLatin1String("real")) {
      const QString t = text();
      if (failed_) return {};
      double d = 0;
      if (!parseReal(t, &d)) return bad(QStringLiteral("\"%1\" is not a number").arg(t.left(40)));
      return d;
    }
    if (name == QLatin1String("true") || name == QLatin1String("false")) {
      const bool b = name == QLatin1String("true");
      if (!text().isEmpty() || failed_) return bad(QStringLiteral("<%1> must be empty").arg(name));
      return b;
    }
    return bad(QStringLiteral("unknown element <%1>").arg(name));
  }

  QXmlStreamReader xml_;
  Error* error_;
  PropertyList::ReadStats* stats_;
  bool failed_ = false;
};

// ---------------------------------------------------------------------------------------------
// Binary

class BinaryWriter {
 public:
  explicit BinaryWriter(Error* error) : error_(error) {}

  bool write(const QVariant& root, QByteArray* out) {
    // First flatten the tree into an object table, then write each object.
    objects_.clear();
    if (flatten(root) < 0) return false;
    const quint64 count = objects_.size();
    refSize_ = count < 0x100 ? 1 : count < 0x10000 ? 2 : 4;
    QByteArray data("bplist00");
    std::vector<quint64> offsets;
    offsets.reserve(objects_.size());
    for (const auto& obj : objects_) {
      offsets.push_back(data.size());
      if (!writeObject(obj, &data)) return false;
    }
    const quint64 tableOffset = data.size();
    const int offSize = sizeFor(tableOffset);
    for (quint64 o : offsets) appendBE(&data, o, offSize);
    QByteArray trailer(6, '\0');
    trailer.append(char(offSize));
    trailer.append(char(refSize_));
    appendBE(&trailer, count, 8);
    appendBE(&trailer, 0, 8);  // the root is object 0
    appendBE(&trailer, tableOffset, 8);
    data += trailer;
    *out = data;
    return true;
  }

 private:
  struct Obj {
    QVariant value;
    std::vector<quint64> refs;  // children (arrays), or keys then values (dicts)
    Kind kind;
  };

  static int sizeFor(quint64 v) { return v < 0x100 ? 1 : v < 0x10000 ? 2 : v < 0x100000000ULL ? 4 : 8; }

  static void appendBE(QByteArray* out, quint64 v, int size) {
    for (int i = size - 1; i >= 0; --i) out->append(char((v >> (8 * i)) & 0xFF));
  }

  qint64 flatten(const QVariant& v) {
    const Kind k = kindOf(v);
    if (k == Kind::Invalid) {
      unwritable(error_, v);
      return -1;
    }
    const qint64 index = qint64(objects_.size());
    objects_.push_back(Obj{v, {}, k});
    if (k == Kind::Array) {
      std::vector<quint64> refs;
      for (const auto& item : v.toList()) {
        const qint64 r = flatten(item);
        if (r < 0) return -1;
        refs.push_back(quint64(r));
      }
      objects_[index].refs = std::move(refs);
    } else if (k == Kind::Dict || k == Kind::OrderedDict) {
      const auto entries = dictEntries(v);
      std::vector<quint64> keys, values;
      for (const auto& [key, val] : entries) {
        const qint64 kr = flatten(key);
        if (kr < 0) return -1;
        keys.push_back(quint64(kr));
      }
      for (const auto& [key, val] : entries) {
        const qint64 vr = flatten(val);
        if (vr < 0) return -1;
        values.push_back(quint64(vr));
      }
      keys.insert(keys.end(), values.begin(), values.end());
      objects_[index].refs = std::move(keys);
    }
    return index;
  }

  static void marker(QByteArray* out, int type, quint64 count) {
    if (count < 15) {
      out->append(char((type << 4) | int(count)));
    } else {
      out->append(char((type << 4) | 0xF));
      const int s = sizeFor(count);
      const int log2 = s == 1 ? 0 : s == 2 ? 1 : s == 4 ? 2 : 3;
      out->append(char(0x10 | log2));
      appendBE(out, count, s);
    }
  }

  static void writeInt(QByteArray* out, qint64 i) {
    if (i < 0) {
      out->append(char(0x13));
      appendBE(out, quint64(i), 8);
    } else {
      const int s = sizeFor(quint64(i));
      out->append(char(0x10 | (s == 1 ? 0 : s == 2 ? 1 : s == 4 ? 2 : 3)));
      appendBE(out, quint64(i), s);
    }
  }

  bool writeObject(const Obj& obj, QByteArray* out) {
    switch (obj.kind) {
      case Kind::Bool:
        out->append(char(obj.value.toBool() ? 0x09 : 0x08));
        return true;
      case Kind::Int:
        writeInt(out, obj.value.toLongLong());
        return true;
      case Kind::UInt: {
        const quint64 u = obj.value.toULongLong();
        if (u <= quint64(std::numeric_limits<qint64>::max())) {
          writeInt(out, qint64(u));
        } else {
          // Above the signed range: a 16-byte big-endian integer.
          out->append(char(0x14));
          appendBE(out, 0, 8);
          appendBE(out, u, 8);
        }
        return true;
      }
      case Kind::Real: {
        out->append(char(0x23));
        const double d = obj.value.toDouble();
        quint64 bits;
        std::memcpy(&bits, &d, 8);
        appendBE(out, bits, 8);
        return true;
      }
      case Kind::Date: {
        const QDateTime dt = obj.value.toDateTime();
        if (!dt.isValid())
          return invalidDate(error_);
        out->append(char(0x33));
        const double d = secondsSince2001(PropertyList::storableDate(dt));
        quint64 bits;
        std::memcpy(&bits, &d, 8);
        appendBE(out, bits, 8);
        return true;
      }
      case Kind::Data: {
        const QByteArray b = obj.value.toByteArray();
        marker(out, 0x4, b.size());
        out->append(b);
        return true;
      }
      case Kind::String: {
        const QString s = obj.value.toString();
        bool ascii = true;
        for (QChar c : s)
          if (c.unicode() > 0x7F) {
            ascii = false;
            break;
          }
        if (ascii) {
          marker(out, 0x5, s.size());
          out->append(s.toLatin1());
        } else {
          marker(out, 0x6, s.size());
          for (QChar c : s) appendBE(out, c.unicode(), 2);
        }
        return true;
      }
      case Kind::UID: {
        const quint64 u = obj.value.value<PlistUID>().value;
        const int s = sizeFor(u);
        out->append(char(0x80 | (s - 1)));
        appendBE(out, u, s);
        return true;
      }
      case Kind::Array:
        marker(out, 0xA, obj.refs.size());
        for (quint64 r : obj.refs) appendBE(out, r, refSize_);
        return true;
      case Kind::Dict:
      case Kind::OrderedDict:
        marker(out, 0xD, obj.refs.size() / 2);
        for (quint64 r : obj.refs) appendBE(out, r, refSize_);
        return true;
      case Kind::Invalid:
        break;
    }
    return fail(error_, kPropertyListWriteInvalid, QStringLiteral("Unknown value."));
  }

  Error* error_;
  std::vector<Obj> objects_;
  int refSize_ = 1;
};

class BinaryReader {
 public:
  BinaryReader(const QByteArray& data, Error* error, PropertyList::ReadStats* stats)
      : data_(data), error_(error), stats_(stats),
        valueLimit_(PropertyList::maxExpandedValues(data.size())),
        byteLimit_(PropertyList::maxExpandedBytes(data.size())) {}

  QVariant read() {
    const qsizetype n = data_.size();
    if (n < 8 + 32 || !data_.startsWith("bplist0"))
      return bad(QStringLiteral("it is too short or lacks its header"));
    const auto* t = reinterpret_cast<const uchar*>(data_.constData()) + n - 32;
    offSize_ = t[6];
    refSize_ = t[7];
    const quint64 count = qFromBigEndian<quint64>(t + 8);
    const quint64 top = qFromBigEndian<quint64>(t + 16);
    const quint64 tableOffset = qFromBigEndian<quint64>(t + 24);
    if (offSize_ < 1 || offSize_ > 8 || refSize_ < 1 || refSize_ > 8)
      return bad(QStringLiteral("its trailer is damaged"));
    const quint64 objectEnd = quint64(n) - 32;
    if (tableOffset < 8 || tableOffset > objectEnd || count == 0 ||
        count > (objectEnd - tableOffset) / quint64(offSize_) || top >= count)
      return bad(QStringLiteral("its offset table is out of range"));
    tableOffset_ = tableOffset;
    count_ = count;
    offsets_.resize(count);
    for (quint64 i = 0; i < count; ++i) {
      const quint64 off = readBE(tableOffset + i * quint64(offSize_), offSize_);
      if (off < 8 || off >= tableOffset) return bad(QStringLiteral("an object offset is out of range"));
      offsets_[i] = off;
    }
    cache_.resize(count);
    state_.assign(count, 0);
    values_.assign(count, 0);
    bytes_.assign(count, 0);
    QVariant v = object(top, 0);
    if (stats_ && !failed_) *stats_ = {values_[top], bytes_[top]};
    return v;
  }

 private:
  QVariant bad(const QString& why) {
    if (!failed_) {
      failed_ = true;
      fail(error_, kPropertyListReadCorrupt,
           QStringLiteral("The binary property list is damaged: %1.").arg(why));
    }
    return {};
  }

  quint64 readBE(quint64 pos, int size) const {
    const auto* p = reinterpret_cast<const uchar*>(data_.constData()) + pos;
    quint64 v = 0;
    for (int i = 0; i < size; ++i) v = (v << 8) | p[i];
    return v;
  }

  // Bytes available for an object at pos (objects live before the offset table).
  bool have(quint64 pos, quint64 len) const { return pos <= tableOffset_ && len <= tableOffset_ - pos; }

  bool count(quint64* pos, int low, quint64* out) {
    if (low != 0xF) {
      *out = quint64(low);
      return true;
    }
    if (!have(*pos, 1)) return bad(QStringLiteral("a length runs past the end")), false;
    const uchar m = uchar(data_[qsizetype(*pos)]);
    if ((m & 0xF0) != 0x10 || (m & 0x0F) > 3) return bad(QStringLiteral("a length is not an integer")), false;
    const int s = 1 << (m & 0x0F);
    if (!have(*pos + 1, quint64(s))) return bad(QStringLiteral("a length runs past the end")), false;
    *out = readBE(*pos + 1, s);
    *pos += 1 + quint64(s);
    return true;
  }

  // An object read once is handed to every reference to it (the values share their data), but
  // whoever walks the result meets it once per reference. So each object's size is counted as
  // it would be written out in full: the values and the string and data bytes below it, with
  // every reference counted again. A file whose expanded size passes the limits is refused here,
  // so that no walker downstream (writers, validity checks, model builders) can be made to run
  // for ever or fill the memory.
  QVariant object(quint64 ref, int depth, quint64* values = nullptr, quint64* bytes = nullptr) {
    if (failed_) return {};
    if (ref >= count_) return bad(QStringLiteral("an object reference is out of range"));
    if (state_[ref] == 1) return bad(QStringLiteral("a container contains itself"));
    if (state_[ref] != 2) {
      if (depth > kMaxDepth) return bad(QStringLiteral("values are nested too deeply"));
      state_[ref] = 1;
      quint64 v = 1, b = 0;
      QVariant value = parse(offsets_[ref], depth, &v, &b);
      if (failed_) return {};
      cache_[ref] = value;
      values_[ref] = v;
      bytes_[ref] = b;
      state_[ref] = 2;
    }
    if (values && !add(values, values_[ref], valueLimit_, true)) return {};
    if (bytes && !add(bytes, bytes_[ref], byteLimit_, false)) return {};
    return cache_[ref];
  }

  // Adds to a running size; false (and the error) past the limit.
  bool add(quint64* total, quint64 more, quint64 limit, bool values) {
    if (more > limit || *total > limit - more) {
      bad(values ? QStringLiteral("its shared values expand to more than %1 values").arg(limit)
                 : QStringLiteral("its shared strings and data expand to more than %1 bytes").arg(limit));
      return false;
    }
    *total += more;
    return true;
  }

  QVariant parse(quint64 pos, int depth, quint64* values, quint64* bytes) {
    if (!have(pos, 1)) return bad(QStringLiteral("an object lies outside the data"));
    const uchar m = uchar(data_[qsizetype(pos)]);
    const int type = m >> 4, low = m & 0x0F;
    ++pos;
    switch (type) {
      case 0x0:
        if (m == 0x08) return false;
        if (m == 0x09) return true;
        return bad(QStringLiteral("unsupported value 0x%1").arg(m, 2, 16, QLatin1Char('0')));
      case 0x1: {
        if (low > 4) return bad(QStringLiteral("an integer has an unsupported size"));
        const int s = 1 << low;
        if (!have(pos, quint64(s))) return bad(QStringLiteral("an integer runs past the end"));
        if (s <= 4) return qint64(readBE(pos, s));
        if (s == 8) return qint64(readBE(pos, 8));
        const quint64 hi = readBE(pos, 8), lo = readBE(pos + 8, 8);
        if (hi == 0) return lo <= quint64(std::numeric_limits<qint64>::max()) ? QVariant(qint64(lo)) : QVariant(lo);
        if (hi == ~quint64(0) && (lo >> 63)) return qint64(lo);
        return bad(QStringLiteral("an integer is larger than 64 bits"));
      }
      case 0x2: {
        if (low != 2 && low != 3) return bad(QStringLiteral("a real has an unsupported size"));
        const int s = 1 << low;
        if (!have(pos, quint64(s))) return bad(QStringLiteral("a real runs past the end"));
        if (s == 4) {
          const quint32 bits = quint32(readBE(pos, 4));
          float f;
          std::memcpy(&f, &bits, 4);
          return double(f);
        }
        const quint64 bits = readBE(pos, 8);
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
      }
      case 0x3: {
        if (m != 0x33 || !have(pos, 8)) return bad(QStringLiteral("a date is damaged"));
        const quint64 bits = readBE(pos, 8);
        double d;
        std::memcpy(&d, &bits, 8);
        // About 30 million years either way: far beyond any real date, well inside QDateTime.
        if (!std::isfinite(d) || std::fabs(d) > 1e15) return bad(QStringLiteral("a date is out of range"));
        return PropertyList::storableDate(dateFrom2001(d));
      }
      case 0x4: {
        quint64 n;
        if (!count(&pos, low, &n)) return {};
        if (!have(pos, n)) return bad(QStringLiteral("data runs past the end"));
        *bytes = n;
        return data_.mid(qsizetype(pos), qsizetype(n));
      }
      case 0x5: {
        quint64 n;
        if (!count(&pos, low, &n)) return {};
        if (!have(pos, n)) return bad(QStringLiteral("a string runs past the end"));
        *bytes = n;
        return QString::fromLatin1(data_.constData() + pos, qsizetype(n));
      }
      case 0x6: {
        quint64 n;
        if (!count(&pos, low, &n)) return {};
        if (n > tableOffset_ / 2 || !have(pos, n * 2)) return bad(QStringLiteral("a string runs past the end"));
        *bytes = n * 2;
        QString s(qsizetype(n), Qt::Uninitialized);
        for (quint64 i = 0; i < n; ++i) s[qsizetype(i)] = QChar(char16_t(readBE(pos + 2 * i, 2)));
        return s;
      }
      case 0x8: {
        const int s = low + 1;
        if (s > 8 || !have(pos, quint64(s))) return bad(QStringLiteral("a reference is damaged"));
        return QVariant::fromValue(PlistUID{readBE(pos, s)});
      }
      case 0xA: {
        quint64 n;
        if (!count(&pos, low, &n)) return {};
        if (n > tableOffset_ || !have(pos, n * quint64(refSize_)))
          return bad(QStringLiteral("an array runs past the end"));
        QVariantList list;
        list.reserve(qsizetype(n));
        for (quint64 i = 0; i < n; ++i) {
          list.append(object(readBE(pos + i * quint64(refSize_), refSize_), depth + 1, values, bytes));
          if (failed_) return {};
        }
        return list;
      }
      case 0xD: {
        quint64 n;
        if (!count(&pos, low, &n)) return {};
        if (n > tableOffset_ || !have(pos, 2 * n * quint64(refSize_)))
          return bad(QStringLiteral("a dictionary runs past the end"));
        QVariantMap map;
        for (quint64 i = 0; i < n; ++i) {
          const QVariant k = object(readBE(pos + i * quint64(refSize_), refSize_), depth + 1, values, bytes);
          if (failed_) return {};
          if (k.metaType().id() != QMetaType::QString) return bad(QStringLiteral("a dictionary key is not a string"));
          const QVariant v = object(readBE(pos + (n + i) * quint64(refSize_), refSize_), depth + 1, values, bytes);
          if (failed_) return {};
          map.insert(k.toString(), v);
        }
        return map;
      }
      default:
        return bad(QStringLiteral("unsupported object type 0x%1").arg(m, 2, 16, QLatin1Char('0')));
    }
  }

  const QByteArray& data_;
  Error* error_;
  int offSize_ = 0, refSize_ = 0;
  quint64 tableOffset_ = 0, count_ = 0;
  std::vector<quint64> offsets_;
  PropertyList::ReadStats* stats_;
  const quint64 valueLimit_, byteLimit_;
  std::vector<QVariant> cache_;
  std::vector<char> state_;  // 0 unread, 1 being read, 2 read
  std::vector<quint64> values_, bytes_;  // expanded size of each read object
  bool failed_ = false;
};

// ---------------------------------------------------------------------------------------------
// OpenStep text

bool isUnquotedChar(QChar c) {
  const char16_t u = c.unicode();
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' ||
         u == '$' || u == '/' || u == ':' || u == '.' || u == '-';
}

class OpenStepReader {
 public:
  OpenStepReader(const QString& text, Error* error, PropertyList::ReadStats* stats)
      : s_(text), error_(error), stats_(stats) {}

  QVariant read() {
    skip();
    if (atEnd()) return bad(QStringLiteral("there is no value"));
    QVariant v = value(0);
    if (failed_) return {};
    skip();
    if (failed_) return {};
    if (!atEnd()) return bad(QStringLiteral("unexpected \"%1\" after the value").arg(s_[i_]));
    return v;
  }

 private:
  bool atEnd() const { return i_ >= s_.size(); }

  QVariant bad(const QString& why) {
    if (!failed_) {
      failed_ = true;
      int line = 1;
      for (qsizetype k = 0; k < std::min(i_, s_.size()); ++k)
        if (s_[k] == QLatin1Char('\n')) ++line;
      fail(error_, kPropertyListReadCorrupt,
           QStringLiteral("The text property list is damaged: %1 (line %2).").arg(why).arg(line));
    }
    return {};
  }

  // Skips white space and comments.
  void skip() {
    while (!atEnd()) {
      const QChar c = s_[i_];
      if (c.isSpace()) {
        ++i_;
      } else if (c == QLatin1Char('/') && i_ + 1 < s_.size() && s_[i_ + 1] == QLatin1Char('/')) {
        while (!atEnd() && s_[i_] != QLatin1Char('\n')) ++i_;
      } else if (c == QLatin1Char('/') && i_ + 1 < s_.size() && s_[i_ + 1] == QLatin1Char('*')) {
        const qsizetype end = s_.indexOf(QLatin1String("*/"), i_ + 2);
        if (end < 0) {
          bad(QStringLiteral("a comment is not closed"));
          i_ = s_.size();
          return;
        }
        i_ = end + 2;
      } else {
        return;
      }
    }
  }

  QVariant value(int depth) {
    if (depth > kMaxDepth) return bad(QStringLiteral("values are nested too deeply"));
    skip();
    if (failed_) return {};
    if (atEnd()) return bad(QStringLiteral("the text ends where a value should be"));
    if (stats_) ++stats_->values;
    const QChar c = s_[i_];
    if (c == QLatin1Char('{')) return dict(depth);
    if (c == QLatin1Char('(')) return array(depth);
    if (c == QLatin1Char('<')) return data();
    if (c == QLatin1Char('"') || c == QLatin1Char('\'')) return quoted();
    if (isUnquotedChar(c)) return unquoted();
    return bad(QStringLiteral("unexpected \"%1\"").arg(c));
  }

  QVariant dict(int depth) {
    ++i_;
    QVariantMap map;
    for (;;) {
      skip();
      if (failed_) return {};
      if (atEnd()) return bad(QStringLiteral("a dictionary is not closed"));
      if (s_[i_] == QLatin1Char('}')) {
        ++i_;
        return map;
      }
      const QVariant key = value(depth + 1);
      if (failed_) return {};
      if (key.metaType().id() != QMetaType::QString) return bad(QStringLiteral("a dictionary key is not a string"));
      skip();
      if (atEnd() || s_[i_] != QLatin1Char('='))
        return bad(QStringLiteral("\"=\" is missing after the key \"%1\"").arg(key.toString()));
      ++i_;
      const QVariant v = value(depth + 1);
      if (failed_) return {};
      map.insert(key.toString(), v);
      skip();
      if (failed_) return {};
      if (atEnd()) return bad(QStringLiteral("a dictionary is not closed"));
      if (s_[i_] == QLatin1Char(';'))
        ++i_;
      else if (s_[i_] != QLatin1Char('}'))
        return bad(QStringLiteral("\";\" is missing after the value of \"%1\"").arg(key.toString()));
    }
  }

  QVariant array(int depth) {
    ++i_;
    QVariantList list;
    skip();
    if (!atEnd() && s_[i_] == QLatin1Char(')')) {
      ++i_;
      return list;
    }
    for (;;) {
      list.append(value(depth + 1));
      if (failed_) return {};
      skip();
      if (failed_) return {};
      if (atEnd()) return bad(QStringLiteral("an array is not closed"));
      if (s_[i_] == QLatin1Char(')')) {
        ++i_;
        return list;
      }
      if (s_[i_] != QLatin1Char(',')) return bad(QStringLiteral("\",\" is missing between array values"));
      ++i_;
      skip();
      // A trailing comma before the closing parenthesis is allowed.
      if (!atEnd() && s_[i_] == QLatin1Char(')')) {
        ++i_;
        return list;
      }
    }
  }

  // GNUstep's typed values, as its tools write them: <*I12>, <*R1.5>, <*BY>, <*BN>,
  // <*D2020-05-06 07:08:09 +0000>, and data in base64 as <[AAEC]>.
  QVariant typed() {
    const qsizetype start = i_;
    const qsizetype end = s_.indexOf(QLatin1Char('>'), i_);
    if (end < 0) return bad(QStringLiteral("a typed value is not closed"));
    i_ = end + 1;
    const QString body = s_.mid(start + 2, end - start - 2);
    if (s_[start + 1] == QLatin1Char('[')) {
      if (!body.endsWith(QLatin1Char(']'))) return bad(QStringLiteral("base64 data is not closed"));
      QByteArray compact;
      for (QChar c : QStringView(body).chopped(1))
        if (!c.isSpace()) compact += char(c.unicode() & 0xFF);
      auto decoded = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
      if (!decoded) return bad(QStringLiteral("data is not valid base64"));
      if (stats_) stats_->bytes += quint64(decoded.decoded.size());
      return *decoded;
    }
    const QChar kind = body.isEmpty() ? QChar() : body[0];
    const QString text = body.mid(1);
    switch (kind.unicode()) {
      case 'I': {
        QVariant v;
        if (!parseInteger(text, &v)) return bad(QStringLiteral("\"%1\" is not an integer").arg(text.left(40)));
        return v;
      }
      case 'R': {
        double d = 0;
        if (!parseReal(text, &d)) return bad(QStringLiteral("\"%1\" is not a number").arg(text.left(40)));
        return d;
      }
      case 'B':
        if (text == QLatin1String("Y")) return true;
        if (text == QLatin1String("N")) return false;
        return bad(QStringLiteral("\"%1\" is not a boolean").arg(text.left(40)));
      case 'D': {
        QDateTime d;
        if (!parseDate(text, &d)) return bad(QStringLiteral("\"%1\" is not a date").arg(text.left(40)));
        return d;
      }
      default:
        return bad(QStringLiteral("unknown typed value <*%1>").arg(body.left(40)));
    }
  }

  QVariant data() {
    if (i_ + 1 < s_.size() && (s_[i_ + 1] == QLatin1Char('*') || s_[i_ + 1] == QLatin1Char('['))) return typed();
    ++i_;
    QByteArray out;
    int high = -1;
    for (;;) {
      if (atEnd()) return bad(QStringLiteral("data is not closed"));
      const QChar c = s_[i_++];
      if (c == QLatin1Char('>')) break;
      if (c.isSpace()) continue;
      const int d = QStringLiteral("0123456789abcdef").indexOf(c.toLower());
      if (d < 0 || c.unicode() > 0x7F) return bad(QStringLiteral("\"%1\" is not a hexadecimal digit").arg(c));
      if (high < 0) {
        high = d;
      } else {
        out.append(char((high << 4) | d));
        high = -1;
      }
    }
    if (high >= 0) return bad(QStringLiteral("data has an odd number of digits"));
    return out;
  }

  QVariant unquoted() {
    const qsizetype start = i_;
    while (!atEnd() && isUnquotedChar(s_[i_])) ++i_;
    if (stats_) stats_->bytes += quint64(i_ - start) * 2;
    return s_.mid(start, i_ - start);
  }

  QVariant quoted() {
    const QChar quote = s_[i_++];
    QString out;
    for (;;) {
      if (atEnd()) return bad(QStringLiteral("a string is not closed"));
      const QChar c = s_[i_++];
      if (c == quote) {
        if (stats_) stats_->bytes += quint64(out.size()) * 2;
        return out;
      }
      if (c != QLatin1Char('\\')) {
        out += c;
        continue;
      }
      if (atEnd()) return bad(QStringLiteral("a string is not closed"));
      const QChar e = s_[i_++];
      switch (e.unicode()) {
        case 'n': out += QLatin1Char('\n'); break;
        case 't': out += QLatin1Char('\t'); break;
        case 'r': out += QLatin1Char('\r'); break;
        case 'a': out += QChar(0x07); break;
        case 'b': out += QChar(0x08); break;
        case 'f': out += QChar(0x0C); break;
        case 'v': out += QChar(0x0B); break;
        case 'U':
        case 'u': {
          uint code = 0;
          int n = 0;
          while (n < 4 && !atEnd()) {
            const int d = QStringLiteral("0123456789abcdef").indexOf(s_[i_].toLower());
            if (d < 0 || s_[i_].unicode() > 0x7F) break;
            code = code * 16 + uint(d);
            ++i_;
            ++n;
          }
          if (n == 0) return bad(QStringLiteral("\\U needs hexadecimal digits"));
          out += QChar(char16_t(code));
          break;
        }
        default:
          if (e >= QLatin1Char('0') && e <= QLatin1Char('7')) {
            uint code = uint(e.unicode() - '0');
            int n = 1;
            while (n < 3 && !atEnd() && s_[i_] >= QLatin1Char('0') && s_[i_] <= QLatin1Char('7')) {
              code = code * 8 + uint(s_[i_].unicode() - '0');
              ++i_;
              ++n;
            }
            // Octal escapes name bytes; those above 127 are taken as Latin-1.
            out += QChar(char16_t(code & 0xFF));
          } else {
            out += e;  // \" \\ \' and any other character stand for themselves
          }
      }
    }
  }

  const QString& s_;
  Error* error_;
  PropertyList::ReadStats* stats_;
  qsizetype i_ = 0;
  bool failed_ = false;
};

class OpenStepWriter {
 public:
  explicit OpenStepWriter(Error* error) : error_(error) {}

  bool write(const QVariant& v, QString* out) {
    out_.clear();
    if (!value(v, 0)) return false;
    *out = out_;
    return true;
  }

  static QString quoteIfNeeded(const QString& s) {
    bool plain = !s.isEmpty();
    for (QChar c : s)
      if (!isUnquotedChar(c)) {
        plain = false;
        break;
      }
    if (plain) return s;
    QString q = QStringLiteral("\"");
    for (qsizetype i = 0; i < s.size(); ++i) {
      const QChar c = s[i];
      const char16_t u = c.unicode();
      if (c.isSurrogate()) {
        const bool paired = c.isHighSurrogate() ? i + 1 < s.size() && s[i + 1].isLowSurrogate()
                                                : i > 0 && s[i - 1].isHighSurrogate();
        // Half a pair has no UTF-8 form; the escape keeps it.
        q += paired ? QString(c) : QStringLiteral("\\U%1").arg(uint(u), 4, 16, QLatin1Char('0'));
        continue;
      }
      switch (u) {
        case '"': q += QLatin1String("\\\""); break;
        case '\\': q += QLatin1String("\\\\"); break;
        case '\n': q += QLatin1String("\\n"); break;
        case '\t': q += QLatin1String("\\t"); break;
        case '\r': q += QLatin1String("\\r"); break;
        default:
          if (u < 0x20 || u == 0x7F)
            q += QStringLiteral("\\%1").arg(uint(u), 3, 8, QLatin1Char('0'));
          else
            q += c;
      }
    }
    q += QLatin1Char('"');
    return q;
  }

 private:
  void indent(int depth) { out_ += QString(depth * 4, QLatin1Char(' ')); }

  bool value(const QVariant& v, int depth) {
    switch (kindOf(v)) {
      case Kind::Dict:
      case Kind::OrderedDict: {
        const auto entries = dictEntries(v);
        if (entries.isEmpty()) {
          out_ += QLatin1String("{}");
          return true;
        }
        out_ += QLatin1String("{\n");
        for (const auto& [k, val] : entries) {
          indent(depth + 1);
          out_ += quoteIfNeeded(k) + QLatin1String(" = ");
          if (!value(val, depth + 1)) return false;
          out_ += QLatin1String(";\n");
        }
        indent(depth);
        out_ += QLatin1Char('}');
        return true;
      }
      case Kind::Array: {
        const QVariantList list = v.toList();
        if (list.isEmpty()) {
          out_ += QLatin1String("()");
          return true;
        }
        out_ += QLatin1String("(\n");
        for (qsizetype i = 0; i < list.size(); ++i) {
          indent(depth + 1);
          if (!value(list[i], depth + 1)) return false;
          out_ += i + 1 < list.size() ? QLatin1String(",\n") : QLatin1String("\n");
        }
        indent(depth);
        out_ += QLatin1Char(')');
        return true;
      }
      case Kind::String:
        out_ += quoteIfNeeded(v.toString());
        return true;
      case Kind::Data: {
        out_ += QLatin1Char('<');
        const QByteArray hex = v.toByteArray().toHex();
        for (qsizetype i = 0; i < hex.size(); i += 8) {
          if (i) out_ += QLatin1Char(' ');
          out_ += QString::fromLatin1(hex.mid(i, 8));
        }
        out_ += QLatin1Char('>');
        return true;
      }
      // The text form has no numbers, booleans or dates: they are written as their text.
      case Kind::Int:
        out_ += QString::number(v.toLongLong());
        return true;
      case Kind::UInt:
        out_ += QString::number(v.toULongLong());
        return true;
      case Kind::Real:
        out_ += quoteIfNeeded(realText(v.toDouble()));
        return true;
      case Kind::Bool:
        out_ += v.toBool() ? QLatin1String("1") : QLatin1String("0");
        return true;
      case Kind::Date: {
        const QDateTime d = v.toDateTime();
        if (!d.isValid()) return invalidDate(error_);
        out_ += quoteIfNeeded(PropertyList::storableDate(d).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000")));
        return true;
      }
      case Kind::UID:
        return referenceOutsideBinary(error_);
      case Kind::Invalid:
        break;
    }
    return unwritable(error_, v);
  }

  Error* error_;
  QString out_;
};

bool looksLikeXml(const QByteArray& data) {
  qsizetype i = data.startsWith("\xEF\xBB\xBF") ? 3 : 0;
  while (i < data.size() && QChar::isSpace(uchar(data[i]))) ++i;
  const QByteArray rest = data.mid(i, 9);
  return rest.startsWith("<?xml") || rest.startsWith("<!DOCTYPE") || rest.startsWith("<plist") ||
         rest.startsWith("<!--");
}

}  // namespace

// ---------------------------------------------------------------------------------------------

quint64 PropertyList::maxExpandedValues(qint64 inputSize) {
  // Written out in full, a file that shares no container holds at most one value per byte.
  return std::max<quint64>(quint64(1) << 18, 2 * quint64(std::max<qint64>(inputSize, 0)));
}

quint64 PropertyList::maxExpandedBytes(qint64 inputSize) {
  return std::max<quint64>(quint64(32) << 20, 16 * quint64(std::max<qint64>(inputSize, 0)));
}

QVariant PropertyList::read(const QByteArray& data, Format* format, Error* error) {
  return read(data, format, error, nullptr);
}

QDateTime PropertyList::storableDate(const QDateTime& date) {
  if (!date.isValid()) return date;
  const QDateTime utc = date.toUTC();
  return utc < firstDate() ? firstDate() : utc > lastDate() ? lastDate() : utc;
}

QVariant PropertyList::read(const QByteArray& data, Format* format, Error* error, ReadStats* stats) {
  if (stats) *stats = {};
  if (data.startsWith("bplist0")) {
    if (format) *format = Format::Binary;
    return BinaryReader(data, error, stats).read();
  }
  if (looksLikeXml(data)) {
    if (format) *format = Format::XML;
    return XmlReader(data, error, stats).read();
  }
  if (format) *format = Format::OpenStep;
  QStringDecoder decoder(QStringDecoder::Utf8);
  const QString text = decoder(data);
  if (decoder.hasError()) {
    fail(error, kPropertyListReadUnknownFormat,
         QStringLiteral("The property list is neither XML, binary, nor UTF-8 text."));
    return {};
  }
  QString t = text;
  if (t.startsWith(QChar(0xFEFF))) t.remove(0, 1);
  return OpenStepReader(t, error, stats).read();
}

bool PropertyList::write(const QVariant& value, Format format, QByteArray* out, Error* error) {
  switch (format) {
    case Format::XML:
      return XmlWriter(error).write(value, out);
    case Format::Binary:
      return BinaryWriter(error).write(value, out);
    case Format::OpenStep: {
      // UTF-8 without a byte-order mark, as documents have always been written and their
      // readers expect. (GNUstep's plparse takes non-ASCII text only after such a mark.)
      QString text;
      if (!OpenStepWriter(error).write(value, &text)) return false;
      *out = (text + QLatin1Char('\n')).toUtf8();
      return true;
    }
  }
  return fail(error, kPropertyListWriteInvalid, QStringLiteral("Unknown property list format."));
}

QByteArray PropertyList::write(const QVariant& value, Format format, Error* error) {
  QByteArray out;
  if (!write(value, format, &out, error)) return {};
  return out;
}

QVariant PropertyList::readFile(const QString& path, Format* format, Error* error) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    Error e = Error::withDescription(kPropertyListErrorDomain, kPropertyListFileReadFailed,
                                     QStringLiteral("The file \"%1\" could not be read: %2")
                                         .arg(path, f.errorString()));
    e.userInfo()[kFilePathErrorKey] = path;
    setError(error, e);
    return {};
  }
  const QByteArray data = f.readAll();
  Error inner;
  QVariant v = read(data, format, &inner);
  if (!v.isValid()) {
    inner.userInfo()[kFilePathErrorKey] = path;
    setError(error, inner);
  }
  return v;
}

bool PropertyList::writeFile(const QVariant& value, const QString& path, Format format, Error* error) {
  QByteArray data;
  if (!write(value, format, &data, error)) return false;
  return FileUtils::writeFileAtomically(path, data, error);
}

QVariant PropertyList::parseOpenStep(const QString& text, Error* error) {
  QString t = text;
  if (t.startsWith(QChar(0xFEFF))) t.remove(0, 1);
  return OpenStepReader(t, error, nullptr).read();
}

QString PropertyList::openStepString(const QVariant& value, Error* error) {
  QString out;
  if (!OpenStepWriter(error).write(value, &out)) return {};
  return out;
}

bool PropertyList::isValid(const QVariant& value, Format format) {
  switch (kindOf(value)) {
    case Kind::Invalid:
      return false;
    case Kind::UID:
      return format == Format::Binary;
    case Kind::Dict:
    case Kind::OrderedDict:
      for (const auto& e : dictEntries(value))
        if (!isValid(e.second, format)) return false;
      return true;
    case Kind::Array:
      for (const auto& v : value.toList())
        if (!isValid(v, format)) return false;
      return true;
    case Kind::Date:
      return value.toDateTime().isValid();
    case Kind::String:
      if (format == Format::XML)
        for (QChar c : value.toString()) {
          const char16_t u = c.unicode();
          if ((u < 0x20 && u != '\t' && u != '\n' && u != '\r') || u == 0xFFFE || u == 0xFFFF) return false;
        }
      return format == Format::Binary || !hasLoneSurrogate(value.toString());
    default:
      return true;
  }
}

}  // namespace platform
