#pragma once
// 'post': PostScript data and glyph names. Formats 1 (the standard Macintosh names), 2 (names
// per glyph) and 3 (no names) are read and written; other formats are kept as bytes and give
// no names. formatType and italicAngle are raw 16.16 numbers.
#include <string>
#include <vector>

#include "fonttools/sfnt/FixedTable.h"

namespace fonttools {

class table__p_o_s_t : public FixedLayoutTable {
 public:
  table__p_o_s_t();
  int32_t formatType() const { return int32_t(get(0)); }
  void setFormatType(int32_t v) { set(0, v); }
  int32_t italicAngle() const { return int32_t(get(1)); }
  void setItalicAngle(int32_t v) { set(1, v); }
  int16_t underlinePosition() const { return int16_t(get(2)); }
  void setUnderlinePosition(int16_t v) { set(2, v); }
  int16_t underlineThickness() const { return int16_t(get(3)); }
  void setUnderlineThickness(int16_t v) { set(3, v); }
  uint32_t isFixedPitch() const { return uint32_t(get(4)); }
  void setIsFixedPitch(uint32_t v) { set(4, v); }
  uint32_t minMemType42() const { return uint32_t(get(5)); }
  void setMinMemType42(uint32_t v) { set(5, v); }
  uint32_t maxMemType42() const { return uint32_t(get(6)); }
  void setMaxMemType42(uint32_t v) { set(6, v); }
  uint32_t minMemType1() const { return uint32_t(get(7)); }
  void setMinMemType1(uint32_t v) { set(7, v); }
  uint32_t maxMemType1() const { return uint32_t(get(8)); }
  void setMaxMemType1(uint32_t v) { set(8, v); }

  // The glyph names this table gives for `numGlyphs` glyphs: empty when it has none (format
  // 3, or format 1 with more glyphs than standard names). Missing names become "glyph%05d",
  // a repeated name gets "#1", "#2", ...
  std::vector<std::string> glyphNames(int numGlyphs) const;
  // The format-2 names as stored, by glyph ID (before repeated names are told apart).
  const std::vector<std::string>& storedNames() const { return names_; }

  static const char* standardGlyphName(int index);

 protected:
  bool decompileRest(std::span<const uint8_t> rest, TTFont* font, platform::Error* error) override;
  bool compileRest(TTFont* font, std::vector<uint8_t>& out, platform::Error* error) override;

 private:
  std::vector<std::string> names_;
  bool hasNames_ = false;
};

}  // namespace fonttools
