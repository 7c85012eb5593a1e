#include "core/model/VQInstanceNames.h"

#include "core/model/VQModel.h"

#include <utility>

QString encodeForASCII(const QString& name) {
  const QString decomposed = name.normalized(QString::NormalizationForm_KD);
  QString out;
  out.reserve(decomposed.size());
  for (QChar c : decomposed) {
    if (c.category() == QChar::Mark_NonSpacing) continue;
    const ushort u = c.unicode();
    const bool safe = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == ' ' ||
                      u == '-' || u == '_' || u == '+' || u == '.';
    out += safe ? c : QChar(u'_');
  }
  out = out.trimmed();
  if (out.startsWith(u'.')) out[0] = u'_';
  // Long names would fail at the file system rather than here.
  if (out.size() > 200) out.truncate(200);
  return out.isEmpty() ? QStringLiteral("Untitled") : out;
}

QString VQPostScriptName(const QString& name) {
  // Latin letters that no accent can be taken off.
  static const std::pair<char16_t, const char*> plain[] = {
      {u'Ł', "L"},  {u'ł', "l"},  {u'Ø', "O"},  {u'ø', "o"},  {u'Đ', "D"},  {u'đ', "d"},  {u'Ð', "D"},
      {u'ð', "d"},  {u'ß', "ss"}, {u'Æ', "AE"}, {u'æ', "ae"}, {u'Œ', "OE"}, {u'œ', "oe"}, {u'Þ', "Th"},
      {u'þ', "th"}, {u'ı', "i"},  {u'Ħ', "H"},  {u'ħ', "h"},
  };
  QString latin;
  latin.reserve(name.size());
  for (QChar c : name) {
    const char* replacement = nullptr;
    for (const auto& [from, to] : plain)
      if (c.unicode() == from) replacement = to;
    if (replacement) latin += QLatin1String(replacement);
    else latin += c;
  }
  const QString decomposed = latin.normalized(QString::NormalizationForm_KD);
  QString out;
  out.reserve(decomposed.size());
  for (QChar c : decomposed) {
    const ushort u = c.unicode();
    // Printable ASCII without the blank and the characters that delimit PostScript tokens.
    if (u < 33 || u > 126) continue;
    if (QStringView(u"[](){}<>/%\\").contains(c)) continue;
    out += c;
  }
  return out.left(63);
}

QString VQInstanceFontName(const VQInstance& instance) {
  const QString ps = VQPostScriptName(instance.customValueForKey(QStringLiteral("postscriptFontName")).toString());
  if (!ps.isEmpty()) return ps;
  QString family = instance.customValueForKey(QStringLiteral("familyName")).toString();
  if (family.isEmpty() && instance.font()) family = instance.font()->familyName();
  const QString familyPart = VQPostScriptName(family), stylePart = VQPostScriptName(instance.name());
  if (familyPart.isEmpty() && stylePart.isEmpty()) return QStringLiteral("Untitled");
  if (familyPart.isEmpty() || stylePart.isEmpty()) return familyPart + stylePart;
  return VQPostScriptName(familyPart + u'-' + stylePart);
}

QString VQInstanceFileName(const VQInstance& instance, const QString& format) {
  QString base = instance.customValueForKey(QStringLiteral("fileName")).toString();
  if (base.isEmpty()) base = VQInstanceFontName(instance);
  return encodeForASCII(base) + u'.' + format;
}

QString VQInstanceFamilyName(const VQInstance& instance) {
  QString family = instance.customValueForKey(QStringLiteral("familyName")).toString();
  if (family.isEmpty() && instance.font()) family = instance.font()->familyName();
  return family;
}

QString VQInstancePreferredFamily(const VQInstance& instance) {
  const QString preferred = instance.customValueForKey(QStringLiteral("preferredFamilyName")).toString();
  return preferred.isEmpty() ? VQInstanceFamilyName(instance) : preferred;
}

QString VQInstancePreferredSubfamilyName(const VQInstance& instance) {
  const QString preferred = instance.customValueForKey(QStringLiteral("preferredSubfamilyName")).toString();
  return preferred.isEmpty() ? instance.name() : preferred;
}

QString VQInstanceWindowsFamily(const VQInstance& instance) {
  const QString mapped = instance.customValueForKey(QStringLiteral("styleMapFamilyName")).toString();
  if (!mapped.isEmpty()) return mapped;
  QStringList rest;
  for (const QString& word : instance.name().split(u' ', Qt::SkipEmptyParts)) {
    if (word == QLatin1String("Regular")) continue;
    if (word == QLatin1String("Bold") && instance.isBold()) continue;
    if (word == QLatin1String("Italic") && instance.isItalic()) continue;
    rest << word;
  }
  const QString family = VQInstanceFamilyName(instance);
  return rest.isEmpty() ? family : family + u' ' + rest.join(u' ');
}

QString VQInstanceWindowsStyle(const VQInstance& instance) {
  const QString mapped = instance.customValueForKey(QStringLiteral("styleMapStyleName")).toString();
  if (!mapped.isEmpty()) return mapped;
  if (instance.isBold() && instance.isItalic()) return QStringLiteral("Bold Italic");
  if (instance.isBold()) return QStringLiteral("Bold");
  if (instance.isItalic()) return QStringLiteral("Italic");
  return QStringLiteral("Regular");
}

QString VQInstanceFullName(const VQInstance& instance) {
  const QString full = instance.customValueForKey(QStringLiteral("postscriptFullName")).toString();
  return full.isEmpty() ? VQInstanceFamilyName(instance) + u' ' + instance.name() : full;
}
