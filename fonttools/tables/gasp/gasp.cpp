#include "fonttools/tables/gasp/gasp.h"

#include "fonttools/sfnt/Binary.h"
#include "fonttools/sfnt/Errors.h"

namespace fonttools {

bool table__g_a_s_p::decompile(std::span<const uint8_t> data, TTFont*, platform::Error* error) {
  data_.assign(data.begin(), data.end());
  Reader r(data.data(), data.size());
  version_ = r.u16();
  const uint16_t count = r.u16();
  ranges_.clear();
  for (uint16_t i = 0; i < count; ++i) {
    const uint16_t ppem = r.u16(), flags = r.u16();
    if (!r.ok()) return failTable(error, tableTag(), QStringLiteral("%1 ranges do not fit in %2 bytes").arg(count).arg(data.size()));
    ranges_[ppem] = flags;
  }
  if (!r.ok()) return failTable(error, tableTag(), QStringLiteral("the header is truncated"));
  return true;
}

bool table__g_a_s_p::compile(TTFont*, std::vector<uint8_t>& out, platform::Error*) {
  uint16_t version = 0;
  for (const auto& [ppem, flags] : ranges_)
    if (flags & (GASP_SYMMETRIC_GRIDFIT | GASP_SYMMETRIC_SMOOTHING)) version = 1;
  version_ = version;
  Writer w;
  w.u16(version);
  w.u16(uint16_t(ranges_.size()));
  for (const auto& [ppem, flags] : ranges_) w.u16(ppem), w.u16(flags);
  out = std::move(w.data());
  return true;
}

FONTTOOLS_REGISTER_TABLE("gasp", table__g_a_s_p);

}  // namespace fonttools
