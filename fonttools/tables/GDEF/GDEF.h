#pragma once
// 'GDEF': glyph classes, attachment points, ligature carets, mark attachment classes and mark
// glyph sets (see OTGDEF). The bytes are kept whatever their state, since the variable-font export
// rewrites the table from them: a table that cannot be decoded answers null from gdef().
#include "fonttools/sfnt/Table.h"
#include "fonttools/tables/layout/OTLayout.h"
#include "platform/Error.h"

namespace fonttools {

class table_G_D_E_F_ : public TTable {
 public:
  table_G_D_E_F_() : TTable("GDEF") {}
  bool decompile(std::span<const uint8_t> data, TTFont* font, platform::Error* error) override;
  // The decoded table; null when the bytes cannot be decoded (decodeError() says why).
  const OTGDEF* gdef() const { return decoded_ ? &gdef_ : nullptr; }
  const platform::Error& decodeError() const { return decodeError_; }

 private:
  OTGDEF gdef_;
  bool decoded_ = false;
  platform::Error decodeError_;
};

}  // namespace fonttools
