// Fuzzes the two readers of glyph data: the built-in table file (first byte 'B') and a user's
// XML file (anything else). Neither may read outside its input or crash on any bytes.
#include <cstddef>
#include <cstdint>

#include "core/glyphdata/GlyphDataFile.h"
#include "core/glyphdata/UserGlyphData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const QByteArray body(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
  if (data[0] == 'B') {
    auto file = glyphdata::GlyphDataFile::fromBytes(body, nullptr);
    if (!file) return 0;
    VQGlyphInfo info;
    for (char32_t cp : {0x0u, 0x20u, 0x41u, 0x410u, 0x4E00u, 0xAC00u, 0xE000u, 0x1F600u, 0x10FFFFu}) {
      file->lookup(cp, &info);
    }
    char32_t cp = 0;
    for (const char* name : {"A", "a", "afii10017", "space", "zzz", ""}) {
      file->codePointForName(QString::fromLatin1(name), &cp);
    }
    file->unicodeVersion();
    return 0;
  }
  // Built-in entries for ASCII, so that merging runs too.
  auto byCodePoint = [](char32_t c, VQGlyphInfo* out) {
    if (c >= 0x80) return false;
    out->setName(glyphdata::generatedName(c));
    out->setUnicodes({glyphdata::hexText(c)});
    out->setAltNames({QStringLiteral("alt") + glyphdata::hexText(c)});
    return true;
  };
  auto byName = [&](const QString& n, VQGlyphInfo* out) {
    char32_t c = 0;
    return glyphdata::codePointFromGeneratedName(n, &c) && byCodePoint(c, out);
  };
  glyphdata::UserGlyphData parsed;
  platform::Error error;
  glyphdata::parseUserGlyphData(body, QStringLiteral("fuzz.xml"), byCodePoint, byName, &parsed, &error);
  return 0;
}
