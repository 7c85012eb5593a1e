#include "core/glyphdata/VQGlyphNameRule.h"

namespace glyphdata {

bool isAllowedNameCharacter(QChar c) {
  const char16_t u = c.unicode();
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' ||
         u == '.' || u == '_';
}

qsizetype firstIllegalNameCharacter(QStringView name) {
  for (qsizetype i = 0; i < name.size(); ++i)
    if (!isAllowedNameCharacter(name[i])) return i;
  return -1;
}

bool validateName(const QString& name, platform::Error* error) {
  if (name.isEmpty())
    return platform::setError(error, platform::kMorvaneDomain, kNameInvalid, QStringLiteral("A glyph needs a name."));
  if (const qsizetype pos = firstIllegalNameCharacter(name); pos >= 0)
    return platform::setError(error, platform::kMorvaneDomain, kNameInvalid,
                              QStringLiteral("The name “%1” holds a character that glyph names cannot hold (at %2).")
                                  .arg(name, QString::number(pos)));
  const QChar first = name.front();
  if (first.isDigit() || first == u'.')
    return platform::setError(error, platform::kMorvaneDomain, kNameStartsOddly,
                              QStringLiteral("The name “%1” begins with a digit or a period.").arg(name));
  if (name.size() > 63)
    return platform::setError(error, platform::kMorvaneDomain, kNameTooLong,
                              QStringLiteral("The name “%1” is longer than 63 characters.").arg(name));
  return true;
}

}  // namespace glyphdata
