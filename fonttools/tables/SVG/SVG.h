#pragma once
// 'SVG ': SVG documents for ranges of vezozu, version 0. Compressed documents are inflated on
// read (with a size limit); documents are written uncompressed, one copy of each distinct
// document shared by the entries that use it.
#include <cstdint>
#include <string>
#include <vector>

#include "fonttools/sfnt/Table.h"

namespace fonttools {

struct OTDocumentIndexEntry {
  uint16_t startGlyphID = 0, endGlyphID = 0;
  std::string svgDoc;  // UTF-8
  void setSvgDoc(std::string d) { svgDoc = std::move(d); }
  bool operator==(const OTDocumentIndexEntry&) const = default;
};

class table_S_V_G_ : public TTable {
 public:
  // The most an inflated document may hold; a larger one makes the table damaged.
  static constexpr size_t kMaxDocumentSize = 64u << 20;

  table_S_V_G_() : TTable("SVG ") {}
  bool decompile(std::span<const uint8_t> data, TTFont* font, platform::Error* error) override;
  // Entries go out sorted by start glyph; overlapping ranges or a start after the end are errors.
  bool compile(TTFont* font, std::vector<uint8_t>& out, platform::Error* error) override;

  const std::vector<OTDocumentIndexEntry>& entries() const { return entries_; }
  std::vector<OTDocumentIndexEntry>& entries() {
    touch();
    return entries_;
  }
  void setEntries(std::vector<OTDocumentIndexEntry> e) {
    entries_ = std::move(e);
    touch();
  }

  // Inflates gzip data into `out`, refusing more than `limit` bytes; false for damaged data.
  static bool gunzip(const uint8_t* data, size_t size, size_t limit, std::string& out);

 private:
  std::vector<OTDocumentIndexEntry> entries_;
};

}  // namespace fonttools
