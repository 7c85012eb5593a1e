#include "core/glyphdata/VQGlyphInfo.h"

#include <string_view>

namespace glyphdata {

QString hexText(char32_t codePoint) {
  static const char digits[] = "0123456789ABCDEF";
  char16_t buf[8];
  int n = 0;
  for (char32_t v = codePoint; v != 0 || n < 4; v >>= 4) buf[7 - n++] = char16_t(digits[v & 0xF]);
  return QString(reinterpret_cast<const QChar*>(buf + 8 - n), n);
}

static int hexDigit(QChar c, bool upperOnly) {
  const char16_t u = c.unicode();
  if (u >= '0' && u <= '9') return u - '0';
  if (u >= 'A' && u <= 'F') return u - 'A' + 10;
  if (!upperOnly && u >= 'a' && u <= 'f') return u - 'a' + 10;
  return -1;
}

static bool parseHex(QStringView text, bool upperOnly, char32_t* out) {
  if (text.isEmpty() || text.size() > 8) return false;
  char32_t v = 0;
  for (QChar c : text) {
    const int d = hexDigit(c, upperOnly);
    if (d < 0) return false;
    v = v * 16 + char32_t(d);
  }
  if (v > 0x10FFFF) return false;
  *out = v;
  return true;
}

bool parseHexText(QStringView text, char32_t* codePoint) {
  // Leading zeros say nothing; callers write "41", "0041" or wider.
  qsizetype zeros = 0;
  while (zeros + 1 < text.size() && text[zeros] == u'0') ++zeros;
  return parseHex(text.mid(zeros), false, codePoint);
}

QString generatedName(char32_t codePoint) {
  // Made in one buffer: the import names tens of thousands of glyphs this way.
  static const char digits[] = "0123456789ABCDEF";
  char16_t buf[12];
  int n = 0;
  for (char32_t v = codePoint; v != 0 || n < 4; v >>= 4) buf[11 - n++] = char16_t(digits[v & 0xF]);
  for (const char16_t c : codePoint <= 0xFFFF ? std::u16string_view(u"inu") : std::u16string_view(u"u")) buf[11 - n++] = c;
  return QString(reinterpret_cast<const QChar*>(buf + 12 - n), n);
}

bool codePointFromGeneratedName(QStringView name, char32_t* codePoint) {
  // The Adobe Glyph List rules: "uni" and exactly four upper-case digits (longer runs are
  // sequences), or "u" and four to six; surrogates are not characters. Read unit by unit: the
  // import asks this of every glyph name.
  const qsizetype size = name.size();
  if (size < 5 || size > 7 || name[0] != u'u') return false;
  const bool uni = name[1] == u'n' && name[2] == u'i';
  if (uni && size != 7) return false;
  char32_t v = 0;
  if (!parseHex(name.mid(uni ? 3 : 1), true, &v)) return false;
  if (v >= 0xD800 && v <= 0xDFFF) return false;
  *codePoint = v;
  return true;
}

}  // namespace glyphdata
