#pragma once
// 'kern': the legacy kerning table, in its OpenType form (version 0) and its Apple form
// (version 1.0). Format-0 subtables (sorted glyph pairs) are decoded; every other format is kept
// as bytes in a KernTable_format_unkown.
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "fonttools/sfnt/Table.h"

namespace fonttools {

class KernSubtable {
 public:
  virtual ~KernSubtable();
  int format() const { return format_; }
  // OpenType: version, length and the coverage byte pair; Apple: coverage (high byte) and the
  // tuple index.
  int version() const { return version_; }
  int coverage() const { return coverage_; }
  bool isApple() const { return apple_; }
  // Horizontal, not cross-stream, not minimum: the kind of subtable that kerns a line of text.
  bool isHorizontalKerning() const;

 protected:
  friend class table__k_e_r_n;
  int format_ = 0;
  int version_ = 0;
  int coverage_ = 0;
  int tupleIndex_ = 0;
  bool apple_ = false;
};

class KernTable_format_0 : public KernSubtable {
 public:
  using Pair = std::pair<uint16_t, uint16_t>;
  // (left glyph ID, right glyph ID) -> value; a pair listed twice keeps its first value.
  const std::map<Pair, int16_t>& kernTable() const { return kernTable_; }

 private:
  friend class table__k_e_r_n;
  std::map<Pair, int16_t> kernTable_;
};

// A subtable of a format the library does not decode (sic: the spelling is the class name).
class KernTable_format_unkown : public KernSubtable {
 public:
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  friend class table__k_e_r_n;
  std::vector<uint8_t> bytes_;
};

class table__k_e_r_n : public TTable {
 public:
  table__k_e_r_n() : TTable("kern") {}
  bool decompile(std::span<const uint8_t> data, TTFont* font, platform::Error* error) override;

  // 0 for the OpenType form, 0x00010000 for the Apple form.
  uint32_t version() const { return version_; }
  const std::vector<std::unique_ptr<KernSubtable>>& kernTables() const { return kernTables_; }

 private:
  uint32_t version_ = 0;
  std::vector<std::unique_ptr<KernSubtable>> kernTables_;
};

}  // namespace fonttools
