/*
 * Decodes GPOS whole into layout_, which is emptied when reading fails; without a known glyph
 * count the limit is 65536 glyphs.
 */
#include "fonttools/tables/GPOS/GPOS.h"

#include "fonttools/sfnt/TTFont.h"

namespace fonttools {

bool table_G_P_O_S_::decompile(std::span<const uint8_t> data, TTFont* font, platform::Error* error) {
  data_.assign(data.begin(), data.end());
  font_ = font;
  const int numGlyphs = font && font->numGlyphs() > 0 ? font->numGlyphs() : 65536;
  if (!readLayoutTable(data_, true, numGlyphs, layout_, error)) {
    layout_ = OTLayout();
    return false;
  }
  // Major goes in the high half: version 1.1 becomes 0x00010001.
  version_ = (uint32_t(layout_.majorVersion) << 16) | layout_.minorVersion;
  modified_ = false;
  return true;
}

FONTTOOLS_REGISTER_TABLE("GPOS", table_G_P_O_S_);

}  // namespace fonttools
