#pragma once
// 'CPAL': colour palettes. Version 0 is written; version 1 is read too (its palette types,
// labels and entry labels are left to the bytes, which stay as read while nobody edits).
#include <cstdint>
#include <vector>

#include "fonttools/sfnt/Table.h"

namespace fonttools {

struct OTColrColorRecord {
  uint8_t red = 0, green = 0, blue = 0, alpha = 255;
  bool operator==(const OTColrColorRecord&) const = default;
};

class table_C_P_A_L_ : public TTable {
 public:
  using Palette = std::vector<OTColrColorRecord>;
  table_C_P_A_L_() : TTable("CPAL") {}
  bool decompile(std::span<const uint8_t> data, TTFont* font, platform::Error* error) override;
  // Every palette holds as many entries as the longest one: a shorter palette is filled with
  // opaque black, since the format gives all palettes one length.
  bool compile(TTFont* font, std::vector<uint8_t>& out, platform::Error* error) override;

  uint16_t version() const { return version_; }
  const std::vector<Palette>& colorPalettes() const { return palettes_; }
  std::vector<Palette>& colorPalettes() {
    touch();
    return palettes_;
  }
  void setColorPalettes(std::vector<Palette> palettes) {
    palettes_ = std::move(palettes);
    touch();
  }
  // Entries per palette, as read or as the longest palette.
  uint16_t numPaletteEntries() const;

 private:
  uint16_t version_ = 0;
  uint16_t numPaletteEntries_ = 0;
  std::vector<Palette> palettes_;
};

}  // namespace fonttools
