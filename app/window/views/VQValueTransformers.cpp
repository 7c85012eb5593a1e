/*
 * Converts values between a stored form and the form shown or typed, and registers each converter
 * under a name. The helpers at the top do the shared work: describe() turns a value into text, and
 * numberPrefix() cuts out the leading number that the parsing functions then read without locale.
 * Text and lists are recognised by exact type, and input of another type gives an invalid value or
 * a fixed default. The names can be looked up once registerValueTransformers() has run.
 */
#include "app/window/views/VQValueTransformers.h"

#include "app/window/views/VQKeyValue.h"
#include "platform/Log.h"

#include <QApplication>
#include <QColor>
#include <QCoreApplication>
#include <QPalette>
#include <QRegularExpression>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace views {

namespace {

// Tests the stored type, not convertibility: a number, which QVariant could turn into a string, is
// not text.
bool isText(const QVariant& v) { return v.metaType() == QMetaType::fromType<QString>(); }
bool isList(const QVariant& v) {
  return v.metaType() == QMetaType::fromType<QVariantList>() || v.metaType() == QMetaType::fromType<QStringList>();
}

// The text a value describes itself with ("%@"): numbers without locale, texts as they are.
QString describe(const QVariant& v) {
  if (!v.isValid()) return QStringLiteral("(null)");
  // Handled before the general case, because toString() would give "true" or "false".
  if (v.metaType().id() == QMetaType::Bool) return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
  // Seventeen significant digits let a double be read back exactly, so 0.1 shows as
  // 0.10000000000000001. The plus sign of an exponent is dropped: 1e+20 becomes 1e20.
  if (v.metaType().id() == QMetaType::Double || v.metaType().id() == QMetaType::Float)
    return QString::number(v.toDouble(), 'g', 17).replace(QStringLiteral("e+"), QStringLiteral("e"));
  if (isList(v)) {
    QStringList parts;
    // Nested lists recurse, so a list inside a list gets its own parentheses, as in (a, (1, 2)).
    for (const QVariant& e : v.toList()) parts << describe(e);
    return QStringLiteral("(") + parts.join(QStringLiteral(", ")) + QStringLiteral(")");
  }
  return v.toString();
}

// The ASCII run of a number at the start of a text (after blanks): sign, digits, point,
// digits and an exponent when digits follow it.
std::string numberPrefix(QStringView text, bool allowFraction) {
  qsizetype i = 0;
  while (i < text.size() && text[i].isSpace()) ++i;
  std::string out;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
    // A plus sign is passed over but not copied, since std::from_chars does not accept a leading
    // one.
    if (text[i] == u'-') out += '-';
    ++i;
  }
  const auto digits = [&] {
    bool any = false;
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
      out += char(text[i].unicode());
      ++i;
      any = true;
    }
    return any;
  };
  bool any = digits();
  if (allowFraction && i < text.size() && text[i] == u'.') {
    out += '.';
    ++i;
    // digits() stands first so that it always runs; with `any` first, the digits after the point
    // would be skipped. One side of the point is enough: "5." and ".5" both count, "." alone does
    // not.
    any = digits() || any;
  }
  if (!any) return {};
  // The exponent is collected apart and added only when a digit follows: "3e+5x" gives "3e+5",
  // while "3em" gives "3".
  if (allowFraction && i + 1 < text.size() && (text[i] == u'e' || text[i] == u'E')) {
    qsizetype j = i + 1;
    std::string exp = "e";
    if (text[j] == u'-' || text[j] == u'+') exp += char(text[j++].unicode());
    if (j < text.size() && text[j] >= u'0' && text[j] <= u'9') {
      i = j;
      out += exp;
      digits();
    }
  }
  return out;
}

// Text without a leading number gives 0, and a number too large for T becomes an infinity with its
// sign, so 1e999 parses as positive infinity.
template <class T>
T parsePrefix(QStringView text) {
  const std::string s = numberPrefix(text, true);
  if (s.empty() || s == "-") return 0;
  T v = 0;
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec == std::errc::result_out_of_range)
    return s[0] == '-' ? -std::numeric_limits<T>::infinity() : std::numeric_limits<T>::infinity();
  return ec == std::errc() ? v : T(0);
}

// The hexadecimal value at the start of a text; saturates past the last code point.
quint32 hexStringToInt(const QString& text) {
  quint64 v = 0;
  for (QChar c : text) {
    // QChar::isDigit() also accepts digits of other scripts, so the range is limited to ASCII
    // before '0' is subtracted.
    const int d = c.isDigit() && c.unicode() < 128 ? c.unicode() - '0'
                  : (c >= u'a' && c <= u'f')       ? c.unicode() - 'a' + 10
                  : (c >= u'A' && c <= u'F')       ? c.unicode() - 'A' + 10
                                                   : -1;
    if (d < 0) break;
    // Limiting every step keeps the 64-bit product from overflowing, however long the text is.
    v = std::min<quint64>(v * 16 + quint64(d), 0xFFFFFFFFull);
  }
  return quint32(v);
}

}  // namespace

double leadingDouble(QStringView text) { return parsePrefix<double>(text); }
float leadingFloat(QStringView text) { return parsePrefix<float>(text); }

// Stops at a point or an exponent: "12.7" gives 12 and "1e3" gives 1. Values out of range saturate
// at the limits of long long.
long long leadingInteger(QStringView text) {
  const std::string s = numberPrefix(text, false);
  if (s.empty() || s == "-") return 0;
  long long v = 0;
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec == std::errc::result_out_of_range)
    return s[0] == '-' ? std::numeric_limits<long long>::min() : std::numeric_limits<long long>::max();
  return v;
}

bool boolValue(const QVariant& value) {
  if (isNumberValue(value)) return value.toDouble() != 0.0;
  if (isText(value)) {
    // The first character that is not a blank, sign or zero decides: "007" and "yes" are true,
    // "no" is false. Text that runs out of characters first, such as "0", is false.
    for (QChar c : value.toString()) {
      if (c.isSpace()) continue;
      if (c == u'+' || c == u'-' || c == u'0') continue;  // sign and leading zeros
      return c == u'Y' || c == u'y' || c == u'T' || c == u't' || (c >= u'1' && c <= u'9');
    }
    return false;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------

QVariant VQBoolTransformer::transformedValue(const QVariant& value) const {
  // A missing value counts as false, so its negation is true.
  if (!value.isValid() || value.isNull()) return true;
  return !boolValue(value);
}

QVariant VQArrayToStringListTransformer::transformedValue(const QVariant& value) const {
  if (!isList(value)) return {};
  QStringList lines;
  for (const QVariant& e : value.toList()) lines << describe(e);
  return lines.join(u'\n');
}

QVariant VQArrayToStringListTransformer::reverseTransformedValue(const QVariant& value) const {
  if (!isText(value)) return {};
  const QString text = value.toString();
  QVariantList out;
  QString current;
  for (QChar c : text) {
    switch (c.unicode()) {
      // Each of these characters ends a line by itself, so a carriage return followed by a line
      // feed leaves an empty element between the two lines.
      case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x85: case 0x2028: case 0x2029:
        out << current;
        current.clear();
        break;
      default:
        current += c;
    }
  }
  // The last piece has no separator behind it and is added here. Text that ends in a line break
  // therefore yields a final empty element, and empty text yields a single one.
  out << current;
  return out;
}

QVariant VQAddDefaultValueTransformer::transformedValue(const QVariant& value) const {
  // The placeholder always comes first, so positions in the result are one higher than in the
  // input list.
  QVariantList out{QCoreApplication::translate("Localizable", "[none]")};
  if (isList(value)) out += value.toList();
  return out;
}

QVariant VQArrayToStringTransformator::transformedValue(const QVariant& value) const {
  if (isText(value)) return value.toString();
  if (!isList(value)) return QString();
  const QVariantList list = value.toList();
  if (list.isEmpty()) return QString();
  // The first element alone decides the form. If it is text, all elements are joined with ", ";
  // otherwise the "name" of each is read.
  if (isText(list.first())) {
    QStringList parts;
    for (const QVariant& e : list) parts << describe(e);
    return parts.join(QStringLiteral(", "));
  }
  QString out;
  for (const QVariant& e : list) {
    const QVariant name = valueForKey(e, QStringLiteral("name"));
    // Elements without a name are skipped, and a blank follows every name, including the last: A
    // and B give "A B ".
    if (name.isValid() && !name.isNull()) out += describe(name) + u' ';
  }
  return out;
}

// Undoes only the comma form; names joined by blanks come back as one element.
QVariant VQArrayToStringTransformator::reverseTransformedValue(const QVariant& value) const {
  if (!isText(value)) return QVariantList();
  QVariantList out;
  for (const QString& part : value.toString().split(QStringLiteral(", "))) out << part;
  return out;
}

QVariant VQStringToNumberValueTransformer::transformedValue(const QVariant& value) const {
  if (!isList(value)) return {};
  QVariantList out;
  for (const QVariant& e : value.toList()) out << describe(e);
  return out;
}

QVariant VQStringToNumberValueTransformer::reverseTransformedValue(const QVariant& value) const {
  if (!isList(value)) return {};
  QVariantList out;
  for (const QVariant& e : value.toList()) {
    if (isNumberValue(e)) {
      const double d = e.toDouble();
      // The fraction is cut off towards zero: 3.9 gives 3 and -3.9 gives -3. The bound lies just
      // below the limit of qlonglong, because converting a double outside the range is undefined.
      // Such numbers give 0, whereas text out of range saturates in leadingInteger().
      out << (std::isfinite(d) && std::fabs(d) < 9.2e18 ? qlonglong(d) : qlonglong(0));
    } else if (isText(e)) {
      out << qlonglong(leadingInteger(e.toString()));
    } else {
      out << qlonglong(0);
    }
  }
  return out;
}

QVariant VQUni2CharValueTransformer::transformedValue(const QVariant& value) const {
  if (!isText(value) || value.toString().isEmpty()) return QString();
  const quint32 code = hexStringToInt(value.toString());
  // Overlong input saturates in hexStringToInt() and is refused here too. A valid "41" goes on to
  // give "A".
  if (code >= 0x10FFFF) return QString();
  const char32_t c = code;
  return QString::fromUcs4(&c, 1);
}

QVariant VQProcessMathValueTransformer::transformedValue(const QVariant& value) const {
  if (!isNumberValue(value) && !isText(value)) return {};
  const double d = isNumberValue(value) ? value.toDouble() : leadingDouble(value.toString());
  // Has to come before the clamp: NaN would pass through std::clamp unchanged and reach the
  // conversion to int.
  if (!std::isfinite(d)) return QString::number(0);
  // Halves away from zero; clamped to the range of the integer the text shows.
  const double r = std::clamp(std::round(d), double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max()));
  return QString::number(int(r));
}

QVariant VQProcessMathValueTransformer::reverseTransformedValue(const QVariant& value) const {
  if (isNumberValue(value)) return value.toDouble();
  if (!isText(value)) return {};
  const QString text = value.toString();
  QString cleaned = text;
  cleaned.remove(u'°');
  // The number at the start of the text is the result unless an expression matches below: "-5"
  // matches none and stays -5.
  double result = leadingDouble(text);
  static const QRegularExpression expression(QStringLiteral("^([-0-9,.]+) *(\\+|-|/|\\*) *([-0-9,.]+) *$"));
  // Typed text is short; longer text is no arithmetic and is not matched at all.
  if (cleaned.size() <= 256) {
    // Matches two operands around one operator, after degree signs are removed: "45° + 45°" gives
    // 90 and "10-4" gives 6. The first group also accepts a minus, so the pattern backtracks to
    // leave one as the operator.
    const QRegularExpressionMatch m = expression.match(cleaned);
    if (m.hasMatch() && !m.capturedView(1).isEmpty() && !m.capturedView(3).isEmpty() && m.capturedView(2).size() == 1) {
      const double a = leadingFloat(m.capturedView(1)), b = leadingFloat(m.capturedView(3));
      switch (m.capturedView(2).front().unicode()) {
        case '*': result = a * b; break;
        case '+': result = a + b; break;
        case '-': result = a - b; break;
        case '/': result = a / b; break;
      }
    }
  }
  return result;
}

QVariant VQBoolToColorValueTransformer::transformedValue(const QVariant& value) const {
  // The palette is read on every call, so a changed palette shows at the next conversion.
  const QPalette palette = QApplication::palette();
  return boolValue(value) ? palette.color(QPalette::Active, QPalette::WindowText)
                          : palette.color(QPalette::Disabled, QPalette::WindowText);
}

QVariant VQLocalizeFeatureNameValueTransformer::transformedValue(const QVariant& value) const {
  if (!isText(value)) return QString();
  // The bytes are kept in a variable because translate() receives only a pointer into them.
  // Without a translation it returns the key itself.
  const QByteArray key = value.toString().toUtf8();
  return QCoreApplication::translate("FeatureNames", key.constData());
}

// ---------------------------------------------------------------------------------------------

void registerValueTransformers(const std::function<void(const platform::Exception&)>& report) {
  // Takes a function that makes the transformer, so that construction also happens inside the try.
  // A failure is reported or logged, and the remaining transformers are still registered.
  const auto add = [&](auto make, const char* name) {
    try {
      ValueTransformer::setValueTransformer(make(), QString::fromLatin1(name));
    } catch (...) {
      const platform::Exception e = platform::Exception::fromCurrent();
      if (report) report(e);
      else platform::log(QStringLiteral("%1: %2").arg(e.name(), e.reason()));
    }
  };
  add([] { return std::make_shared<VQBoolTransformer>(); }, "VQBoolTransformer");
  add([] { return std::make_shared<VQArrayToStringListTransformer>(); }, "VQArrayToStringListTransformer");
  add([] { return std::make_shared<VQAddDefaultValueTransformer>(); }, "VQAddDefaultValueTransformer");
  // The names are lookup keys and need not equal the class name, as here. Changing one breaks
  // lookups that use the old spelling.
  add([] { return std::make_shared<VQArrayToStringTransformator>(); }, "arrayToStringTransformator");
  add([] { return std::make_shared<VQStringToNumberValueTransformer>(); }, "stringToNumberValueTransformer");
  add([] { return std::make_shared<VQUni2CharValueTransformer>(); }, "uni2CharValueTransformer");
  add([] { return std::make_shared<VQProcessMathValueTransformer>(); }, "processMathValueTransformer");
  add([] { return std::make_shared<VQBoolToColorValueTransformer>(); }, "VQBoolToColorValueTransformer");
  add([] { return std::make_shared<VQLocalizeFeatureNameValueTransformer>(); }, "localizeFeatureNameValueTransformer");
  // Runs after every registration has been tried, including when some of them failed.
  ValueTransformer::installBindingLookup();
}

}  // namespace views
