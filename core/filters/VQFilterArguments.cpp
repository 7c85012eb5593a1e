#include "core/filters/VQFilterArguments.h"

#include <QRegularExpression>
#include <cmath>
#include <cstdlib>
#include <string>

std::optional<QSet<QString>> getIncludeExcludeGlyphList(const QStringList& arguments, bool* include) {
  if (arguments.size() < 2) return std::nullopt;
  const QString last = arguments.last().trimmed();
  bool inc;
  if (last.startsWith(QLatin1String("include:"))) inc = true;
  else if (last.startsWith(QLatin1String("exclude:"))) inc = false;
  else return std::nullopt;
  if (include) *include = inc;
  static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
  QSet<QString> names;
  for (const QString& name : last.mid(8).split(separators, Qt::SkipEmptyParts)) names.insert(name);
  return names;
}

std::optional<QSet<QString>> getIncludeExcludeGlyphList(const QVariantList& arguments, bool* include) {
  return getIncludeExcludeGlyphList(vq::filters::argumentTexts(arguments), include);
}

namespace vq::filters {

double leadingNumber(const QString& text) {
  qsizetype i = 0;
  while (i < text.size() && text[i].isSpace()) ++i;
  // Only the characters of a plain decimal number, so that strtod sees nothing else (no hex, no
  // "inf", no "nan") and reads it with the C locale's point.
  std::string digits;
  auto at = [&](qsizetype k) { return k < text.size() ? text[k].unicode() : u'\0'; };
  if (at(i) == u'+' || at(i) == u'-') digits += char(at(i++));
  bool any = false;
  while (at(i) >= u'0' && at(i) <= u'9') digits += char(at(i++)), any = true;
  if (at(i) == u'.') {
    digits += '.';
    ++i;
    while (at(i) >= u'0' && at(i) <= u'9') digits += char(at(i++)), any = true;
  }
  if (!any) return 0;
  if (at(i) == u'e' || at(i) == u'E') {
    qsizetype k = i + 1;
    std::string exponent = "e";
    if (at(k) == u'+' || at(k) == u'-') exponent += char(at(k++));
    if (at(k) >= u'0' && at(k) <= u'9') {
      while (at(k) >= u'0' && at(k) <= u'9' && exponent.size() < 8) exponent += char(at(k++));
      digits += exponent;
    }
  }
  // strtod follows the process locale's decimal point; parse by hand around it.
  double value;
  {
    std::string mantissa = digits, exp;
    const size_t e = mantissa.find('e');
    if (e != std::string::npos) exp = mantissa.substr(e + 1), mantissa = mantissa.substr(0, e);
    bool negative = !mantissa.empty() && mantissa[0] == '-';
    double whole = 0, scale = 1;
    bool fraction = false;
    for (char c : mantissa) {
      if (c == '.') fraction = true;
      else if (c >= '0' && c <= '9') {
        whole = whole * 10 + (c - '0');
        if (fraction) scale *= 10;
      }
    }
    value = whole / scale;
    if (!exp.empty()) value *= std::pow(10.0, std::atoi(exp.c_str()));
    if (negative) value = -value;
  }
  return std::isfinite(value) ? value : 0;
}

bool truthValue(const QString& text) {
  qsizetype i = 0;
  while (i < text.size() && text[i].isSpace()) ++i;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) ++i;
  while (i < text.size() && text[i] == u'0') ++i;
  if (i >= text.size()) return false;
  const char16_t c = text[i].unicode();
  return c == u'Y' || c == u'y' || c == u'T' || c == u't' || (c >= u'1' && c <= u'9');
}

QStringList argumentTexts(const QVariantList& arguments) {
  QStringList out;
  out.reserve(arguments.size());
  for (const QVariant& a : arguments) out << (a.typeId() == QMetaType::QString ? a.toString() : QString());
  return out;
}

}  // namespace vq::filters
