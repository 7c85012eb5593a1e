#pragma once
// 'gvar': glyph outline variations, and 'cvar': control value variations, version 1.0, both on
// the tuple variation store of TupleVariation.h. The axis order is fvar's: both tables need the
// font's fvar to be written, and cvar also to be read. gvar names glyphs by the font's glyph
// order; a glyph with no variations has no data.
#include <map>
#include <string>
#include <vector>

#include "fonttools/sfnt/Table.h"
#include "fonttools/tables/gvar/TupleVariation.h"

namespace fonttools {

class table__g_v_a_r : public TTable {
 public:
  table__g_v_a_r() : TTable("gvar") {}
  bool decompile(std::span<const uint8_t> data, TTFont* font, platform::Error* error) override;
  bool compile(TTFont* font, std::vector<uint8_t>& out, platform::Error* error) override;

  // Glyph name -> its tuple variations, each with one delta per point, component and phantom point.
  const std::map<std::string, std::vector<GXTupleVariation>>& variations() const { return variations_; }
  std::map<std::string, std::vector<GXTupleVariation>>& variations() {
    touch();
    return variations_;
  }
  uint16_t version() const { return version_; }
  void setVersion(uint16_t v) { version_ = v; }

 private:
  uint16_t version_ = 1;
  std::map<std::string, std::vector<GXTupleVariation>> variations_;
};

class table__c_v_a_r : public TTable {
 public:
  table__c_v_a_r() : TTable("cvar") {}
  bool decompile(std::span<const uint8_t> data, TTFont* font, platform::Error* error) override;
  bool compile(TTFont* font, std::vector<uint8_t>& out, platform::Error* error) override;

  uint16_t majorVersion = 1, minorVersion = 0;
  // One delta per cvt value (the x of each delta).
  const std::vector<GXTupleVariation>& variations() const { return variations_; }
  void setVariations(std::vector<GXTupleVariation> v) {
    variations_ = std::move(v);
    touch();
  }

 private:
  std::vector<GXTupleVariation> variations_;
};

}  // namespace fonttools
