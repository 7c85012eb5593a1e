/*
 * Decodes GDEF as soon as its bytes arrive and returns true even when decoding fails, keeping the
 * reason; without a known glyph count the limit is 65536.
 */
#include "fonttools/tables/GDEF/GDEF.h"

#include "fonttools/sfnt/TTFont.h"

namespace fonttools {

bool table_G_D_E_F_::decompile(std::span<const uint8_t> data, TTFont* font, platform::Error*) {
  data_.assign(data.begin(), data.end());
  decodeError_ = platform::Error();
  const int numGlyphs = font && font->numGlyphs() > 0 ? font->numGlyphs() : 65536;
  decoded_ = readGDEFTable(data_, numGlyphs, gdef_, &decodeError_);
  if (!decoded_) gdef_ = OTGDEF();
  modified_ = false;
  return true;
}

FONTTOOLS_REGISTER_TABLE("GDEF", table_G_D_E_F_);

}  // namespace fonttools
