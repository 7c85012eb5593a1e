#include "fonttools/tables/name/name.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "fonttools/sfnt/Binary.h"
#include "fonttools/sfnt/Errors.h"

namespace fonttools {

namespace {
// Unicode values of Mac Roman bytes 0x80 to 0xFF.
const char16_t kMacRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3,
    0x00E5, 0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3,
    0x00A7, 0x2022, 0x00B6, 0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA,
    0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D,
    0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1, 0x00CB, 0x00C8, 0x00CD, 0x00CE,
    0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

enum class Encoding { Utf16, MacRoman, Ascii, Latin1, Unknown };

}  // namespace

char16_t macRomanToUnicode(uint8_t byte) { return byte < 0x80 ? char16_t(byte) : kMacRomanHigh[byte - 0x80]; }

bool isMacRomanEncodable(const QString& text) {
  for (QChar c : text) {
    const char16_t u = c.unicode();
    if (u < 0x80) continue;
    if (std::find(std::begin(kMacRomanHigh), std::end(kMacRomanHigh), u) == std::end(kMacRomanHigh)) return false;
  }
  return true;
}

namespace {

Encoding encodingOf(int platformID, int platEncID) {
  switch (platformID) {
    case 0: return Encoding::Utf16;
    case 3: return (platEncID == 0 || platEncID == 1 || platEncID == 10) ? Encoding::Utf16 : Encoding::Unknown;
    case 1: return platEncID == 0 ? Encoding::MacRoman : Encoding::Unknown;
    case 2: return platEncID == 0 ? Encoding::Ascii : platEncID == 1 ? Encoding::Utf16 : platEncID == 2 ? Encoding::Latin1 : Encoding::Unknown;
    default: return Encoding::Unknown;
  }
}

int rank(const TTNameRecord& r) {
  if (r.platformID() == 3 && r.langID() == 0x409) return 0;
  if (r.platformID() == 1 && r.langID() == 0) return 1;
  if (r.platformID() == 3) return 2;
  if (r.platformID() == 0) return 3;
  return 4;
}
}  // namespace

bool TTNameRecord::isDecodable() const { return encodingOf(platformID_, platEncID_) != Encoding::Unknown; }

QString TTNameRecord::string() const {
  QString s;
  switch (encodingOf(platformID_, platEncID_)) {
    case Encoding::Utf16: {
      s.resize(qsizetype(bytes_.size() / 2));
      for (size_t i = 0; i + 1 < bytes_.size(); i += 2) s[qsizetype(i / 2)] = QChar(be16(bytes_.data() + i));
      return s;
    }
    case Encoding::MacRoman:
      s.reserve(qsizetype(bytes_.size()));
      for (uint8_t b : bytes_) s.append(b < 0x80 ? QChar(b) : QChar(kMacRomanHigh[b - 0x80]));
      return s;
    case Encoding::Ascii:
    case Encoding::Latin1:
      return QString::fromLatin1(reinterpret_cast<const char*>(bytes_.data()), qsizetype(bytes_.size()));
    case Encoding::Unknown: break;
  }
  return QString();
}

void TTNameRecord::setString(const QString& text) {
  bytes_.clear();
  switch (encodingOf(platformID_, platEncID_)) {
    case Encoding::MacRoman:
      for (QChar c : text) {
        char16_t u = c.unicode();
        if (u < 0x80) {
          bytes_.push_back(uint8_t(u));
          continue;
        }
        const auto* hit = std::find(std::begin(kMacRomanHigh), std::end(kMacRomanHigh), u);
        bytes_.push_back(hit == std::end(kMacRomanHigh) ? uint8_t('?') : uint8_t(0x80 + (hit - kMacRomanHigh)));
      }
      return;
    case Encoding::Ascii:
    case Encoding::Latin1:
      for (QChar c : text) bytes_.push_back(c.unicode() < 0x100 ? uint8_t(c.unicode()) : uint8_t('?'));
      return;
    default:
      for (QChar c : text) {
        bytes_.push_back(uint8_t(c.unicode() >> 8));
        bytes_.push_back(uint8_t(c.unicode()));
      }
  }
}

bool table__n_a_m_e::decompile(std::span<const uint8_t> data, TTFont*, platform::Error* error) {
  data_.assign(data.begin(), data.end());
  Reader r(data.data(), data.size());
  format_ = r.u16();
  uint16_t count = r.u16();
  uint16_t storage = r.u16();
  if (!r.ok() || storage > data.size())
    return failTable(error, tableTag(), QStringLiteral("the header is truncated or its string storage lies outside the table"));
  names_.clear();
  names_.reserve(count);
  Reader strings = Reader(data.data(), data.size()).from(storage);
  for (int i = 0; i < count; ++i) {
    auto rec = std::make_unique<TTNameRecord>();
    rec->setPlatformID(r.u16());
    rec->setPlatEncID(r.u16());
    rec->setLangID(r.u16());
    rec->setNameID(r.u16());
    uint16_t length = r.u16();
    uint16_t offset = r.u16();
    if (!r.ok()) return failTable(error, tableTag(), QStringLiteral("%1 records do not fit in the table").arg(count));
    Reader s = strings.sub(offset, length);
    if (!s.ok())
      return failTable(error, tableTag(), QStringLiteral("the string of record %1 (name ID %2) lies outside the table").arg(i).arg(rec->nameID()));
    rec->setBytes(std::vector<uint8_t>(s.data(), s.data() + length));
    names_.push_back(std::move(rec));
  }
  langTags_.clear();
  if (format_ == 1) {
    uint16_t tagCount = r.u16();
    for (int i = 0; i < tagCount && r.ok(); ++i) {
      uint16_t length = r.u16();
      uint16_t offset = r.u16();
      Reader s = strings.sub(offset, length);
      if (!r.ok() || !s.ok()) return failTable(error, tableTag(), QStringLiteral("a language tag lies outside the table"));
      langTags_.emplace_back(s.data(), s.data() + length);
    }
  }
  return true;
}

bool table__n_a_m_e::compile(TTFont*, std::vector<uint8_t>& out, platform::Error* error) {
  std::vector<const TTNameRecord*> sorted;
  for (const auto& n : names_) sorted.push_back(n.get());
  std::stable_sort(sorted.begin(), sorted.end(), [](const TTNameRecord* a, const TTNameRecord* b) {
    return std::tuple(a->platformID(), a->platEncID(), a->langID(), a->nameID()) <
           std::tuple(b->platformID(), b->platEncID(), b->langID(), b->nameID());
  });
  if (sorted.size() > 0xFFFF) return failTable(error, tableTag(), QStringLiteral("too many records"), kErrorCannotCompile);
  uint16_t format = langTags_.empty() ? 0 : 1;
  size_t headerSize = 6 + sorted.size() * 12 + (format ? 2 + langTags_.size() * 4 : 0);
  if (headerSize > 0xFFFF) return failTable(error, tableTag(), QStringLiteral("too many records"), kErrorCannotCompile);
  Writer w, storage;
  std::map<std::vector<uint8_t>, uint16_t> shared;  // identical strings are stored once
  auto place = [&](const std::vector<uint8_t>& bytes, uint16_t& offset) {
    auto it = shared.find(bytes);
    if (it != shared.end()) {
      offset = it->second;
      return true;
    }
    if (storage.size() + bytes.size() > 0xFFFF || bytes.size() > 0xFFFF) return false;
    offset = uint16_t(storage.size());
    shared.emplace(bytes, offset);
    storage.bytes(bytes);
    return true;
  };
  w.u16(format);
  w.u16(uint16_t(sorted.size()));
  w.u16(uint16_t(headerSize));
  for (const auto* rec : sorted) {
    uint16_t offset = 0;
    if (!place(rec->bytes(), offset)) return failTable(error, tableTag(), QStringLiteral("the strings exceed 64 KB"), kErrorCannotCompile);
    w.u16(uint16_t(rec->platformID()));
    w.u16(uint16_t(rec->platEncID()));
    w.u16(uint16_t(rec->langID()));
    w.u16(uint16_t(rec->nameID()));
    w.u16(uint16_t(rec->bytes().size()));
    w.u16(offset);
  }
  if (format) {
    w.u16(uint16_t(langTags_.size()));
    for (const auto& tag : langTags_) {
      uint16_t offset = 0;
      if (!place(tag, offset)) return failTable(error, tableTag(), QStringLiteral("the strings exceed 64 KB"), kErrorCannotCompile);
      w.u16(uint16_t(tag.size()));
      w.u16(offset);
    }
  }
  w.bytes(storage.data());
  out = std::move(w.data());
  return true;
}

void table__n_a_m_e::setNames(std::vector<std::unique_ptr<TTNameRecord>> records) {
  names_ = std::move(records);
  touch();
}

std::vector<TTNameRecord*> table__n_a_m_e::namesForId(int nameID) const {
  std::vector<TTNameRecord*> out;
  for (const auto& n : names_)
    if (n->nameID() == nameID) out.push_back(n.get());
  return out;
}

std::vector<TTNameRecord*> table__n_a_m_e::sortedNameRecordsForId(int nameID) const {
  std::vector<TTNameRecord*> out;
  for (const auto& n : names_)
    if (n->nameID() == nameID && n->isDecodable()) out.push_back(n.get());
  std::stable_sort(out.begin(), out.end(), [](const TTNameRecord* a, const TTNameRecord* b) {
    int ra = rank(*a), rb = rank(*b);
    if (ra != rb) return ra < rb;
    if (ra == 2) return a->langID() < b->langID();
    return false;
  });
  return out;
}

QString table__n_a_m_e::bestNameForId(int nameID) const {
  auto sorted = sortedNameRecordsForId(nameID);
  return sorted.empty() ? QString() : sorted.front()->string();
}

FONTTOOLS_REGISTER_TABLE("name", table__n_a_m_e);

int table__n_a_m_e::addName(const QString& text) {
  int highest = 255;
  for (const auto& r : names_) {
    if (r->nameID() < 256) continue;
    if (r->platformID() == 3 && r->platEncID() == 1 && r->langID() == 0x409 && r->string() == text) return r->nameID();
    highest = std::max(highest, r->nameID());
  }
  // IDs above 32767 are reserved.
  if (highest >= 32767) return -1;
  auto record = std::make_unique<TTNameRecord>();
  record->setNameID(highest + 1);
  record->setPlatformID(3);
  record->setPlatEncID(1);
  record->setLangID(0x409);
  record->setString(text);
  names_.push_back(std::move(record));
  touch();
  return highest + 1;
}

}  // namespace fonttools
