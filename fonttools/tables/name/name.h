#pragma once
// 'name': naming records. Text is decoded by platform: UTF-16BE for the Unicode and Windows
// platforms, Mac Roman for Macintosh Roman, ASCII/Latin-1 for ISO; records in other
// encodings keep their bytes and answer a null string.
#include <QString>
#include <memory>
#include <vector>

#include "fonttools/sfnt/Table.h"

namespace fonttools {

// Whether every character of the text has a Mac Roman byte (so the text survives a round trip
// through that encoding unchanged).
bool isMacRomanEncodable(const QString& text);
// Unicode value of a Mac Roman byte.
char16_t macRomanToUnicode(uint8_t byte);

class TTNameRecord {
 public:
  int nameID() const { return nameID_; }
  void setNameID(int v) { nameID_ = v; }
  int platformID() const { return platformID_; }
  void setPlatformID(int v) { platformID_ = v; }
  int platEncID() const { return platEncID_; }
  void setPlatEncID(int v) { platEncID_ = v; }
  int langID() const { return langID_; }
  void setLangID(int v) { langID_ = v; }
  // The decoded text; null when the encoding is one we do not decode.
  QString string() const;
  // Encodes the text for the record's platform (set the platform first).
  void setString(const QString& text);
  bool isDecodable() const;
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  void setBytes(std::vector<uint8_t> b) { bytes_ = std::move(b); }

 private:
  int nameID_ = 0, platformID_ = 3, platEncID_ = 1, langID_ = 0x409;
  std::vector<uint8_t> bytes_;
};

class table__n_a_m_e : public TTable {
 public:
  table__n_a_m_e() = default;
  bool decompile(std::span<const uint8_t> data, TTFont* font, platform::Error* error) override;
  bool compile(TTFont* font, std::vector<uint8_t>& out, platform::Error* error) override;

  // Every record, in file order. The mutable form marks the table changed.
  const std::vector<std::unique_ptr<TTNameRecord>>& names() const { return names_; }
  std::vector<std::unique_ptr<TTNameRecord>>& names() {
    touch();
    return names_;
  }
  void setNames(std::vector<std::unique_ptr<TTNameRecord>> records);
  std::vector<TTNameRecord*> namesForId(int nameID) const;
  // The text of the best record for an ID: English Windows, then English Macintosh, then any
  // Unicode record, then any record we can decode; null when none.
  QString bestNameForId(int nameID) const;
  // The ID's decodable records, best first: Windows English, Macintosh English, other Windows
  // records by language, other Unicode-platform records, the rest, each group in file order.
  std::vector<TTNameRecord*> sortedNameRecordsForId(int nameID) const;
  // The name ID for a text of the font's own: the ID (256 or above) of a Windows English
  // record with that text, else a new Windows English record under the next free ID from 256.
  // -1 when every ID up to 32767 is taken.
  int addName(const QString& text);

 private:
  std::vector<std::unique_ptr<TTNameRecord>> names_;
  uint16_t format_ = 0;
  std::vector<std::vector<uint8_t>> langTags_;  // format 1 language-tag strings (UTF-16BE)
};

}  // namespace fonttools
