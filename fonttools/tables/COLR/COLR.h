#pragma once
// 'COLR': layered colour vezozu. Version 0 is read and written. A version 1 table keeps its
// bytes; its base and layer records of version 0 are read, and writing an edited one writes
// version 0.
#include <cstdint>
#include <vector>

#include "fonttools/sfnt/Table.h"

namespace fonttools {

struct OTColrLayerRange {
  uint16_t location = 0;  // index of the first layer record
  uint16_t length = 0;    // number of layer records
  bool operator==(const OTColrLayerRange&) const = default;
};

struct OTColrBaseGlyphRecord {
  uint16_t gID = 0;
  OTColrLayerRange layerRange;
  void setGID(uint16_t g) { gID = g; }
  void setLayerRange(OTColrLayerRange r) { layerRange = r; }
  bool operator==(const OTColrBaseGlyphRecord&) const = default;
};

struct OTColrLayerRecord {
  uint16_t gID = 0;
  uint16_t paletteIndex = 0;  // 0xFFFF: the text's foreground colour
  void setGID(uint16_t g) { gID = g; }
  void setPaletteIndex(uint16_t p) { paletteIndex = p; }
  bool operator==(const OTColrLayerRecord&) const = default;
};

class table_C_O_L_R_ : public TTable {
 public:
  table_C_O_L_R_() : TTable("COLR") {}
  bool decompile(std::span<const uint8_t> data, TTFont* font, platform::Error* error) override;
  // Base records go out sorted by glyph index, as readers search them; a layer range beyond the
  // layer records is an error.
  bool compile(TTFont* font, std::vector<uint8_t>& out, platform::Error* error) override;

  uint16_t version() const { return version_; }
  const std::vector<OTColrBaseGlyphRecord>& baseGlyphRecords() const { return base_; }
  const std::vector<OTColrLayerRecord>& layerRecords() const { return layers_; }
  void setBaseGlyphRecords(std::vector<OTColrBaseGlyphRecord> r) {
    base_ = std::move(r);
    touch();
  }
  void setLayerRecords(std::vector<OTColrLayerRecord> r) {
    layers_ = std::move(r);
    touch();
  }

 private:
  uint16_t version_ = 0;
  std::vector<OTColrBaseGlyphRecord> base_;
  std::vector<OTColrLayerRecord> layers_;
};

}  // namespace fonttools
