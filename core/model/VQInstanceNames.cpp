#include "core/model/VQInstanceNames.h"

#include "core/model/VQModel.h"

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

QString VQInstanceFontName(const VQInstance& instance) {
  const QString ps = instance.customValueForKey(QStringLiteral("postscriptFontName")).toString();
  if (!ps.isEmpty()) return ps;
  QString family = instance.customValueForKey(QStringLiteral("familyName")).toString();
  if (family.isEmpty() && instance.font()) family = instance.font()->familyName();
  return family.remove(u' ') + u'-' + instance.name().remove(u' ');
}

QString VQInstanceFileName(const VQInstance& instance, const QString& format) {
  QString base = instance.customValueForKey(QStringLiteral("fileName")).toString();
  if (base.isEmpty()) base = VQInstanceFontName(instance);
  return encodeForASCII(base) + u'.' + format;
}
