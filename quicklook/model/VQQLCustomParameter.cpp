// Custom parameters: a named value of a font, with the typed views and conversions parameter
// values need, and the glyph-list helpers of filter arguments.
#include "quicklook/model/VQQLModel.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <cmath>

namespace ql {

namespace {

// Typographic quotes in a parameter name become the plain ones the names are keyed by.
QString cleanName(QString n) {
  n.replace(QChar(0x2018), QLatin1Char('\'')).replace(QChar(0x2019), QLatin1Char('\''));
  n.replace(QChar(0x201C), QLatin1Char('"')).replace(QChar(0x201D), QLatin1Char('"'));
  return n;
}

}  // namespace

QString qlDescribeValue(const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
      QStringList parts;
      for (const QVariant& e : v.toList()) parts << QStringLiteral("    ") + qlDescribeValue(e);
      return QStringLiteral("(\n") + parts.join(QStringLiteral(",\n")) + QStringLiteral("\n)");
    }
    case QMetaType::QVariantMap: {
      QStringList parts;
      const QVariantMap m = v.toMap();
      for (auto it = m.begin(); it != m.end(); ++it)
        parts << QStringLiteral("    %1 = %2;").arg(it.key(), qlDescribeValue(it.value()));
      return QStringLiteral("{\n") + parts.join(QStringLiteral("\n")) + QStringLiteral("\n}");
    }
    case QMetaType::Bool:
      return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    default:
      return v.toString();
  }
}

VQQLCustomParameter::VQQLCustomParameter()
    : name_(QCoreApplication::translate("VQQLCustomParameter", "New Parameter")),
      value_(QCoreApplication::translate("VQQLCustomParameter", "New Value")) {}

VQQLCustomParameter::VQQLCustomParameter(QString name, QVariant value, VQQLFont* parent)
    : name_(std::move(name)), value_(std::move(value)), parent_(parent) {}

std::unique_ptr<VQQLCustomParameter> VQQLCustomParameter::initWithName(const QString& name, const QVariant& value,
                                                                       VQQLFont* parent) {
  if (name.isNull()) return nullptr;
  return std::make_unique<VQQLCustomParameter>(cleanName(name), value, parent);
}

std::unique_ptr<VQQLCustomParameter> VQQLCustomParameter::copy() const {
  // Lists are copied element by element; QVariant values are already copies.
  return std::make_unique<VQQLCustomParameter>(name_, value_, parent_);
}

QString VQQLCustomParameter::description() const {
  QString v = qlDescribeValue(value_);
  v.remove(QLatin1Char('\n'));
  return QStringLiteral("<VQQLCustomParameter: 0x%1> %2:%3")
      .arg(QString::number(reinterpret_cast<quintptr>(this), 16), name_, v);
}

// The light model keeps no undo history and has no observers: a change is stored and marks the
// parameter as not validated.
void VQQLCustomParameter::setValue(const QVariant& v) {
  value_ = v;
  isValidated_ = false;
}

void VQQLCustomParameter::setName(const QString& n) {
  isValidated_ = false;
  name_ = cleanName(n.isNull() ? QStringLiteral("") : n);
}

QString VQQLCustomParameter::saveValue() const {
  QString s = stringValue();
  s.replace(QChar(0x2019), QLatin1Char('\''));
  QString out;
  out.reserve(s.size());
  // Lossy ASCII: accents are dropped where the base letter is ASCII, anything else becomes "?".
  for (QChar c : s.normalized(QString::NormalizationForm_D)) {
    if (c.unicode() < 0x80) out += c;
    else if (c.category() != QChar::Mark_NonSpacing) out += QLatin1Char('?');
  }
  return out;
}

QString VQQLCustomParameter::stringValue() const {
  if (value_.typeId() == QMetaType::QString) return value_.toString();
  return qlDescribeValue(value_);
}

bool VQQLCustomParameter::boolValue() const {
  switch (value_.typeId()) {
    case QMetaType::Bool: return value_.toBool();
    case QMetaType::QString: {
      // Yes or true by the first letter, or a first digit from 1 to 9 after a sign and zeros.
      QString s = value_.toString().trimmed();
      qsizetype i = 0;
      if (i < s.size() && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-'))) ++i;
      while (i < s.size() && s[i] == QLatin1Char('0')) ++i;
      if (i >= s.size()) return false;
      QChar c = s.at(i).toUpper();
      return c == QLatin1Char('Y') || c == QLatin1Char('T') || (c >= QLatin1Char('1') && c <= QLatin1Char('9'));
    }
    default:
      return value_.canConvert<double>() && !value_.toString().isNull() ? value_.toDouble() != 0 : false;
  }
}

std::int32_t VQQLCustomParameter::intValue() const { return static_cast<std::int32_t>(integerValue()); }

std::int64_t VQQLCustomParameter::integerValue() const {
  if (value_.typeId() == QMetaType::QString) {
    // Leading digits, as the platform's text conversion reads them.
    static const QRegularExpression re(QStringLiteral("^\\s*[-+]?\\d+"));
    auto m = re.match(value_.toString());
    return m.hasMatch() ? m.captured(0).trimmed().toLongLong() : 0;
  }
  if (value_.typeId() == QMetaType::Bool) return value_.toBool() ? 1 : 0;
  bool ok = false;
  double d = value_.toDouble(&ok);
  if (!ok || std::isnan(d)) return 0;
  if (d >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  if (d <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(d);
}

float VQQLCustomParameter::floatValue() const {
  if (value_.typeId() == QMetaType::QString) {
    static const QRegularExpression re(QStringLiteral("^\\s*[-+]?(\\d+\\.?\\d*|\\.\\d+)([eE][-+]?\\d+)?"));
    auto m = re.match(value_.toString());
    return m.hasMatch() ? m.captured(0).trimmed().toFloat() : 0.0f;
  }
  bool ok = false;
  double d = value_.toDouble(&ok);
  return ok ? static_cast<float>(d) : 0.0f;
}

double VQQLCustomParameter::localizedValueForScript(const QString& script) const {
  double result = kNotFound;
  if (value_.typeId() != QMetaType::QString) return result;
  QString s = value_.toString();
  int colon = s.indexOf(QLatin1Char(':'));
  if (colon >= 0) {
    if (s.left(colon) == script) result = static_cast<double>(s.mid(colon + 1).trimmed().toFloat());
  } else if (script == QLatin1String("default")) {
    result = static_cast<double>(s.trimmed().toFloat());
  }
  return result;
}

QStringList VQQLCustomParameter::validateNameList(const QVariant& names) {
  QStringList in;
  if (names.typeId() == QMetaType::QString) in = names.toString().split(QLatin1Char(','));
  else in = names.toStringList();
  QStringList out;
  for (const QString& e : in) {
    if (e.contains(QStringLiteral(", "))) {
      out += validateNameList(e.split(QLatin1Char(',')));
    } else {
      QString t = e.trimmed();
      if (!t.isEmpty()) out << t;
    }
  }
  return out;
}

std::optional<QSet<QString>> getIncludeExcludeGlyphList(const QStringList& arguments, bool* include) {
  if (arguments.size() < 2) return std::nullopt;
  QString last = arguments.last();
  // Spaces and tabs only: the filter argument syntax has no other blanks.
  qsizetype b = 0, e = last.size();
  while (b < e && (last[b] == QLatin1Char(' ') || last[b] == QLatin1Char('\t'))) ++b;
  while (e > b && (last[e - 1] == QLatin1Char(' ') || last[e - 1] == QLatin1Char('\t'))) --e;
  last = last.mid(b, e - b);
  bool inc;
  if (last.startsWith(QLatin1String("include:"))) inc = true;
  else if (last.startsWith(QLatin1String("exclude:"))) inc = false;
  else return std::nullopt;
  static const QRegularExpression sep(QStringLiteral("[ ,]"));
  const QStringList parts = last.mid(8).split(sep);
  QSet<QString> names(parts.begin(), parts.end());
  if (names.isEmpty()) return std::nullopt;
  if (include) *include = inc;
  names.remove(QString());
  names.remove(QStringLiteral(""));
  return names;
}

}  // namespace ql
