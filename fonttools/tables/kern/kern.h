#pragma once
// 'kern': the version-0 kerning table. Format-0 subtables (glyph pairs and values) are read and
// written; subtables of other formats, and the Apple version-1 layout, are kept as bytes.
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "fonttools/sfnt/Table.h"

namespace fonttools {

class KernTable_format_0 {
 public:
  using Pair = std::pair<uint16_t, uint16_t>;  // left and right glyph index
  uint16_t coverage() const { return coverage_; }
  // The low byte: horizontal (1), minimum (2), cross-stream (4), override (8).
  void setCoverage(uint16_t v) { coverage_ = v; }
  int format() const { return coverage_ >> 8; }
  std::map<Pair, int16_t>& kernTable() { return pairs_; }
  const std::map<Pair, int16_t>& kernTable() const { return pairs_; }
  // Subtables of other formats keep their whole bytes here and are written back as read.
  std::vector<uint8_t>& rawData() { return raw_; }
  const std::vector<uint8_t>& rawData() const { return raw_; }

 private:
  uint16_t coverage_ = 1;
  std::map<Pair, int16_t> pairs_;
  std::vector<uint8_t> raw_;
};

class table__k_e_r_n : public TTable {
 public:
  table__k_e_r_n() : TTable("kern") {}
  bool decompile(std::span<const uint8_t> data, TTFont* font, platform::Error* error) override;
  // A format-0 subtable with more pairs than a 16-bit subtable length can hold is written as
  // several subtables of the same coverage, each of disjoint pairs.
  bool compile(TTFont* font, std::vector<uint8_t>& out, platform::Error* error) override;

  int version() const { return version_; }
  void setVersion(int v) {
    version_ = v;
    touch();
  }
  const std::vector<KernTable_format_0>& kernTables() const { return tables_; }
  std::vector<KernTable_format_0>& kernTables() {
    touch();
    return tables_;
  }
  void setKernTables(std::vector<KernTable_format_0> t) {
    tables_ = std::move(t);
    touch();
  }

  // The most pairs one format-0 subtable holds: its length field is 16 bits.
  static constexpr size_t kMaxPairsPerSubtable = (0xFFFF - 14) / 6;

 private:
  int version_ = 0;
  bool apple_ = false;  // version 1 (32-bit header): kept as bytes
  std::vector<KernTable_format_0> tables_;
};

}  // namespace fonttools
