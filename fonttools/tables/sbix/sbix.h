#pragma once
// 'sbix': bitmap strikes. Each strike holds, per glyph index, one image with its graphic type
// ("png ", "jpg ", "dupe", ...) or nothing. Strikes are keyed by their size in pixels per em,
// bitmaps by the glyph index they belong to.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "fonttools/sfnt/Table.h"

namespace fonttools {

struct SBIXBitmap {
  int16_t originOffsetX = 0, originOffsetY = 0;
  std::string format;               // the graphic type; empty for a glyph without an image
  std::vector<uint8_t> imageData;
  void setFormat(std::string f) { format = std::move(f); }
  void setImageData(std::vector<uint8_t> d) { imageData = std::move(d); }
  bool operator==(const SBIXBitmap&) const = default;
};

struct SBIXBitmapSet {
  uint16_t size = 0;        // pixels per em
  uint16_t resolution = 72; // pixels per inch
  std::map<uint16_t, SBIXBitmap> bitmaps;  // by glyph index
  void setSize(uint16_t s) { size = s; }
  void setResolution(uint16_t r) { resolution = r; }
  void insertObject(SBIXBitmap b, uint16_t inBitmapsForKey) { bitmaps[inBitmapsForKey] = std::move(b); }
  bool operator==(const SBIXBitmapSet&) const = default;
};

class table__s_b_i_x : public TTable {
 public:
  table__s_b_i_x() : TTable("sbix") {}
  // The glyph count comes from maxp; without a font, from the first strike's offsets.
  bool decompile(std::span<const uint8_t> data, TTFont* font, platform::Error* error) override;
  // Every strike covers the font's glyph count (maxp), or one past its highest glyph index
  // without a font; a bitmap beyond maxp's count is an error.
  bool compile(TTFont* font, std::vector<uint8_t>& out, platform::Error* error) override;

  uint16_t version() const { return version_; }
  void setVersion(uint16_t v) { version_ = v, touch(); }
  uint16_t flags() const { return flags_; }
  void setFlags(uint16_t f) { flags_ = f, touch(); }
  const std::map<uint16_t, SBIXBitmapSet>& bitmapSets() const { return sets_; }
  std::map<uint16_t, SBIXBitmapSet>& bitmapSets() {
    touch();
    return sets_;
  }
  void insertObject(SBIXBitmapSet s, uint16_t inBitmapSetsForKey) {
    sets_[inBitmapSetsForKey] = std::move(s);
    touch();
  }

 private:
  uint16_t version_ = 1, flags_ = 1;
  std::map<uint16_t, SBIXBitmapSet> sets_;
};

}  // namespace fonttools
