#include "fonttools/tables/CPAL/CPAL.h"

#include <algorithm>

#include "fonttools/sfnt/Binary.h"
#include "fonttools/sfnt/Errors.h"

namespace fonttools {

FONTTOOLS_REGISTER_TABLE("CPAL", table_C_P_A_L_);

uint16_t table_C_P_A_L_::numPaletteEntries() const {
  size_t n = 0;
  for (const Palette& p : palettes_) n = std::max(n, p.size());
  return uint16_t(std::min<size_t>(n, 0xFFFF));
}

bool table_C_P_A_L_::decompile(std::span<const uint8_t> data, TTFont*, platform::Error* error) {
  data_.assign(data.begin(), data.end());
  Reader r(data.data(), data.size());
  const uint16_t version = r.u16();
  const uint16_t numPaletteEntries = r.u16();
  const uint16_t numPalettes = r.u16();
  const uint16_t numColorRecords = r.u16();
  const uint32_t recordsOffset = r.u32();
  std::vector<uint16_t> firstIndexes(numPalettes);
  for (auto& index : firstIndexes) index = r.u16();
  if (!r.ok()) return failTable(error, "CPAL", QStringLiteral("the header is truncated"));
  if (version > 1) return failTable(error, "CPAL", QStringLiteral("version %1 is not supported").arg(version));
  Reader records = r.sub(recordsOffset, size_t(numColorRecords) * 4);
  if (!records.ok()) return failTable(error, "CPAL", QStringLiteral("the colour records are out of bounds"));
  std::vector<Palette> palettes;
  palettes.reserve(numPalettes);
  for (uint16_t i = 0; i < numPalettes; ++i) {
    // The sum is taken in size_t because two 16-bit values can add up to more than 0xFFFF. With 10
    // records and 4 entries per palette, a first index of 6 just fits and 7 fails.
    if (size_t(firstIndexes[i]) + numPaletteEntries > numColorRecords)
      return failTable(error, "CPAL", QStringLiteral("palette %1 reaches past the colour records").arg(i));
    Reader c = records.sub(size_t(firstIndexes[i]) * 4, size_t(numPaletteEntries) * 4);
    Palette palette(numPaletteEntries);
    for (auto& colour : palette) {
      // Stored blue, green, red, alpha.
      colour.blue = c.u8();
      colour.green = c.u8();
      colour.red = c.u8();
      colour.alpha = c.u8();
    }
    if (!c.ok()) return failTable(error, "CPAL", QStringLiteral("palette %1 is truncated").arg(i));
    palettes.push_back(std::move(palette));
  }
  // Assigned only once all palettes have been read, so a failed call keeps the earlier palettes,
  // although data_ already holds the new bytes.
  version_ = version;
  numPaletteEntries_ = numPaletteEntries;
  palettes_ = std::move(palettes);
  modified_ = false;
  return true;
}

bool table_C_P_A_L_::compile(TTFont*, std::vector<uint8_t>& out, platform::Error* error) {
  size_t entries = 0;
  for (const Palette& p : palettes_) entries = std::max(entries, p.size());
  if (palettes_.size() > 0xFFFF || entries > 0xFFFF || palettes_.size() * entries > 0xFFFF)
    return failTable(error, "CPAL", QStringLiteral("too many palettes or colours"), kErrorCannotCompile);
  Writer w;
  w.u16(0);
  w.u16(uint16_t(entries));
  w.u16(uint16_t(palettes_.size()));
  w.u16(uint16_t(palettes_.size() * entries));
  w.u32(uint32_t(12 + 2 * palettes_.size()));
  // Palette i starts at record i * entries: three palettes of 4 entries get 0, 4 and 8, and the
  // records begin at byte 12 + 6 = 18.
  for (size_t i = 0; i < palettes_.size(); ++i) w.u16(uint16_t(i * entries));
  for (const Palette& p : palettes_)
    for (size_t k = 0; k < entries; ++k) {
      const OTColrColorRecord c = k < p.size() ? p[k] : OTColrColorRecord{};
      w.u8(c.blue);
      w.u8(c.green);
      w.u8(c.red);
      w.u8(c.alpha);
    }
  out = std::move(w.data());
  return true;
}

}  // namespace fonttools
