#include "fonttools/tables/post/post.h"

#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <cstdio>
#include <unordered_map>

#include "fonttools/sfnt/Binary.h"
#include "fonttools/sfnt/Errors.h"
#include "fonttools/sfnt/TTFont.h"

namespace fonttools {

namespace {
const FieldSpec kPostFields[] = {
    {"formatType", FieldType::Fixed},
    {"italicAngle", FieldType::Fixed},
    {"underlinePosition", FieldType::I16},
    {"underlineThickness", FieldType::I16},
    {"isFixedPitch", FieldType::U32},
    {"minMemType42", FieldType::U32},
    {"maxMemType42", FieldType::U32},
    {"minMemType1", FieldType::U32},
    {"maxMemType1", FieldType::U32},
};
// The 258 glyph names of the standard Macintosh glyph order, by index.
const char* const kStandardGlyphNames[258] = {
    ".notdef", ".null", "nonmarkingreturn", "space", "exclam", "quotedbl", "numbersign", "dollar",
    "percent", "ampersand", "quotesingle", "parenleft", "parenright", "asterisk", "plus", "comma",
    "hyphen", "period", "slash", "zero", "one", "two", "three", "four", "five", "six", "seven",
    "eight", "nine", "colon", "semicolon", "less", "equal", "greater", "question", "at", "A", "B",
    "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U",
    "V", "W", "X", "Y", "Z", "bracketleft", "backslash", "bracketright", "asciicircum",
    "underscore", "grave", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n",
    "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "braceleft", "bar", "braceright",
    "asciitilde", "Adieresis", "Aring", "Ccedilla", "Eacute", "Ntilde", "Odieresis", "Udieresis",
    "aacute", "agrave", "acircumflex", "adieresis", "atilde", "aring", "ccedilla", "eacute",
    "egrave", "ecircumflex", "edieresis", "iacute", "igrave", "icircumflex", "idieresis", "ntilde",
    "oacute", "ograve", "ocircumflex", "odieresis", "otilde", "uacute", "ugrave", "ucircumflex",
    "udieresis", "dagger", "degree", "cent", "sterling", "section", "bullet", "paragraph",
    "germandbls", "registered", "copyright", "trademark", "acute", "dieresis", "notequal", "AE",
    "Oslash", "infinity", "plusminus", "lessequal", "greaterequal", "yen", "mu", "partialdiff",
    "summation", "product", "pi", "integral", "ordfeminine", "ordmasculine", "Omega", "ae",
    "oslash", "questiondown", "exclamdown", "logicalnot", "radical", "florin", "approxequal",
    "Delta", "guillemotleft", "guillemotright", "ellipsis", "nonbreakingspace", "Agrave", "Atilde",
    "Otilde", "OE", "oe", "endash", "emdash", "quotedblleft", "quotedblright", "quoteleft",
    "quoteright", "divide", "lozenge", "ydieresis", "Ydieresis", "fraction", "currency",
    "guilsinglleft", "guilsinglright", "fi", "fl", "daggerdbl", "periodcentered", "quotesinglbase",
    "quotedblbase", "perthousand", "Acircumflex", "Ecircumflex", "Aacute", "Edieresis", "Egrave",
    "Iacute", "Icircumflex", "Idieresis", "Igrave", "Oacute", "Ocircumflex", "apple", "Ograve",
    "Uacute", "Ucircumflex", "Ugrave", "dotlessi", "circumflex", "tilde", "macron", "breve",
    "dotaccent", "ring", "cedilla", "hungarumlaut", "ogonek", "caron", "Lslash", "lslash", "Scaron",
    "scaron", "Zcaron", "zcaron", "brokenbar", "Eth", "eth", "Yacute", "yacute", "Thorn", "thorn",
    "minus", "multiply", "onesuperior", "twosuperior", "threesuperior", "onehalf", "onequarter",
    "threequarters", "franc", "Gbreve", "gbreve", "Idotaccent", "Scedilla", "scedilla", "Cacute",
    "cacute", "Ccaron", "ccaron", "dcroat",
};
constexpr int32_t kFormat1 = 0x00010000, kFormat2 = 0x00020000, kFormat3 = 0x00030000;

// Names are kept as UTF-8. The bytes of a name are taken as UTF-8 when they form it, and
// otherwise as Latin-1, as most tools write them: "caf\xE9" and "caf\xE8" stay two names.
std::string decodeGlyphName(const char* bytes, size_t length) {
  const QByteArray raw = QByteArray::fromRawData(bytes, qsizetype(length));
  bool ascii = true;
  for (char c : raw) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return std::string(bytes, length);
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = utf8.decode(raw);
  if (!utf8.hasError()) return text.toStdString();
  return QString::fromLatin1(raw).toStdString();
}

// The bytes written for a name: Latin-1 when every character has one, as other tools read
// them; UTF-8 otherwise.
std::string encodeGlyphName(const std::string& name) {
  const QString text = QString::fromStdString(name);
  for (QChar c : text)
    if (c.unicode() > 0xFF) return name;
  return text.toLatin1().toStdString();
}
}  // namespace

table__p_o_s_t::table__p_o_s_t() : FixedLayoutTable(kPostFields) {
  setFormatType(kFormat3);
  setTableModified(false);
}

const char* table__p_o_s_t::standardGlyphName(int index) {
  return index >= 0 && index < 258 ? kStandardGlyphNames[index] : nullptr;
}

bool table__p_o_s_t::decompileRest(std::span<const uint8_t> rest, TTFont* font, platform::Error* error) {
  names_.clear();
  hasNames_ = false;
  if (formatType() == kFormat1) {
    hasNames_ = true;
    names_.assign(kStandardGlyphNames, kStandardGlyphNames + 258);
  } else if (formatType() == kFormat2) {
    Reader r(rest.data(), rest.size());
    int count = r.u16();
    if (font && font->numGlyphs() < count) count = font->numGlyphs();  // a bogus count: trust maxp
    std::vector<uint16_t> indices(static_cast<size_t>(count));
    int maxIndex = 0;
    for (auto& i : indices) {
      i = r.u16();
      if (i > maxIndex) maxIndex = i;
    }
    if (!r.ok())
      return failTable(error, tableTag(), QStringLiteral("the glyph name indices run past the end of the table"));
    std::vector<std::string> extra;
    while (int(extra.size()) < maxIndex - 257 && r.remaining() > 0) {
      size_t len = r.u8();
      if (!r.need(len)) break;  // a truncated last name is dropped, like a missing one
      extra.push_back(decodeGlyphName(reinterpret_cast<const char*>(r.cursor()), len));
      r.skip(len);
    }
    names_.resize(size_t(count));
    for (int g = 0; g < count; ++g) {
      int index = indices[size_t(g)];
      if (index < 258)
        names_[size_t(g)] = kStandardGlyphNames[index];
      else if (size_t(index - 258) < extra.size())
        names_[size_t(g)] = extra[size_t(index - 258)];
    }
    hasNames_ = true;
  }
  return true;
}

std::vector<std::string> table__p_o_s_t::glyphNames(int numGlyphs) const {
  if (!hasNames_ || numGlyphs <= 0) return {};
  if (formatType() == kFormat1 && numGlyphs > 258) return {};
  std::vector<std::string> out(static_cast<size_t>(numGlyphs));
  std::unordered_map<std::string, int> seen;
  seen.reserve(size_t(numGlyphs));
  char buf[24];
  for (int g = 0; g < numGlyphs; ++g) {
    std::string name = size_t(g) < names_.size() ? names_[size_t(g)] : std::string();
    if (name.empty()) {
      std::snprintf(buf, sizeof buf, "glyph%05d", g);
      name = buf;
    }
    auto it = seen.find(name);
    if (it != seen.end()) {
      int n = it->second;
      while (seen.count(name + "#" + std::to_string(n))) ++n;
      it->second = n + 1;
      name += "#" + std::to_string(n);
    }
    seen.emplace(name, 1);
    out[size_t(g)] = std::move(name);
  }
  return out;
}

bool table__p_o_s_t::compileRest(TTFont* font, std::vector<uint8_t>& out, platform::Error* error) {
  if (formatType() == kFormat1 || formatType() == kFormat3) return true;
  if (formatType() != kFormat2) {
    // A format we do not decode keeps the bytes that followed the header.
    if (data_.size() > 32) out.insert(out.end(), data_.begin() + 32, data_.end());
    return true;
  }
  if (!font) return failTable(error, tableTag(), QStringLiteral("format 2 needs the font's glyph order"), kErrorCannotCompile);
  const auto& order = font->glyphOrder();
  if (order.size() > 0xFFFF) return failTable(error, tableTag(), QStringLiteral("too many glyphs"), kErrorCannotCompile);
  static const std::unordered_map<std::string, int> standard = [] {
    std::unordered_map<std::string, int> m;
    for (int i = 0; i < 258; ++i) m.emplace(kStandardGlyphNames[i], i);
    return m;
  }();
  Writer w;
  w.u16(uint16_t(order.size()));
  std::unordered_map<std::string, int> extraIndex;
  Writer strings;
  for (const auto& name : order) {
    auto s = standard.find(name);
    if (s != standard.end()) {
      w.u16(uint16_t(s->second));
      continue;
    }
    auto e = extraIndex.find(name);
    if (e == extraIndex.end()) {
      const std::string bytes = encodeGlyphName(name);
      if (bytes.size() > 255)
        return failTable(error, tableTag(), QStringLiteral("the glyph name %1 is longer than 255 bytes").arg(QString::fromStdString(name)), kErrorCannotCompile);
      int index = 258 + int(extraIndex.size());
      if (index > 0xFFFF) return failTable(error, tableTag(), QStringLiteral("too many glyph names"), kErrorCannotCompile);
      e = extraIndex.emplace(name, index).first;
      strings.u8(uint8_t(bytes.size()));
      strings.bytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    w.u16(uint16_t(e->second));
  }
  out.insert(out.end(), w.data().begin(), w.data().end());
  out.insert(out.end(), strings.data().begin(), strings.data().end());
  return true;
}

FONTTOOLS_REGISTER_TABLE("post", table__p_o_s_t);

}  // namespace fonttools
