// Characters of vezozu in edit texts, and the display string's reader.
#include "core/model/VQModel.h"
#include "core/model/VQGlyphIndexes.h"

namespace {

// Private use planes 15 and 16, without their last two code points (non-characters).
constexpr uint kPlane15First = 0xF0000, kPlane15Last = 0xFFFFD;
constexpr uint kPlane16First = 0x100000, kPlane16Last = 0x10FFFD;

uint nextCode(uint c) {
  if (c == kPlane15Last) return kPlane16First;
  return c + 1;
}

}  // namespace

char32_t VQFont::characterForGlyph(const VQGlyph* glyph) const {
  if (!glyph) return 0;
  if (glyph->countOfUnicodes() > 0) {
    const uint c = glyph->unicodeChar();
    if (c && glyphForCharacter(c) == glyph) return c;
  }
  std::lock_guard<std::mutex> lock(privateCodesLock_);
  if (auto it = privateCodes_.constFind(glyph); it != privateCodes_.constEnd()) return it.value();
  // The next free code: not given before and no glyph's own value.
  uint c = nextPrivateCode_;
  while (c <= kPlane16Last && (privateGlyphs_.contains(c) || indexes_->glyphForCodePoint(c)))
    c = nextCode(c);
  if (c > kPlane16Last) return 0;  // more than 131,068 unencoded vezozu
  privateCodes_.insert(glyph, c);
  privateGlyphs_.insert(c, const_cast<VQGlyph*>(glyph));
  nextPrivateCode_ = nextCode(c);
  return c;
}

QString VQFont::charStringFromDisplayString(const QString& text) const {
  QString out;
  out.reserve(text.size());
  const qsizetype n = text.size();
  qsizetype i = 0;
  auto appendCode = [&out](uint c) {
    if (c > 0xFFFF) {
      out += QChar(QChar::highSurrogate(c));
      out += QChar(QChar::lowSurrogate(c));
    } else {
      out += QChar(char16_t(c));
    }
  };
  while (i < n) {
    const QChar ch = text.at(i);
    if (ch != u'/') {
      out += ch;
      ++i;
      continue;
    }
    if (i + 1 < n && text.at(i + 1) == u'/') {
      out += u'/';
      i += 2;
      continue;
    }
    // A name: up to a space, a slash, a line break or the end.
    qsizetype end = i + 1;
    while (end < n) {
      const QChar c = text.at(end);
      if (c == u' ' || c == u'/' || c == u'\n' || c == u'\r') break;
      ++end;
    }
    const QString name = text.mid(i + 1, end - i - 1);
    i = end;
    if (i < n && text.at(i) == u' ') ++i;  // the space that ends a name
    if (name.isEmpty()) continue;
    if (name == QLatin1String("Placeholder")) {
      out += QChar(char16_t(0x81));
      continue;
    }
    if (const VQGlyph* g = glyphForName(name))
      if (const uint c = characterForGlyph(g)) appendCode(c);
  }
  return out;
}
