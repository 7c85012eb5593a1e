#include "core/VQStringAdditions.h"

#include "platform/Keyboard.h"

namespace VQStringAdditions {

QString stringWithChar(char32_t c) {
  if (c == 0 || c > 0x10FFFF) return QString();
  return QString::fromUcs4(&c, 1);
}

QString createStringForKey(unsigned short keyCode) { return platform::Keyboard::charactersForKeyCode(keyCode); }

std::int64_t hexStringToInt(const QString& text) {
  QString t = text.trimmed();
  if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) || t.startsWith(QLatin1String("U+"), Qt::CaseInsensitive))
    t = t.mid(2);
  bool ok = false;
  const qint64 v = t.toLongLong(&ok, 16);
  return ok ? v : 0;
}

}  // namespace VQStringAdditions
