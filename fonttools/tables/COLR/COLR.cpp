/*
 * Converts a colour-layer table between its big block of bytes and two flat lists: base glyph
 * records, and the layer records they point into by start index and count. Reading parses into
 * local lists and stores them only once every range has been checked; writing checks the ranges
 * again, since the setters can replace either list separately.
 */
#include "fonttools/tables/COLR/COLR.h"

#include <algorithm>

#include "fonttools/sfnt/Binary.h"
#include "fonttools/sfnt/Errors.h"

namespace fonttools {

FONTTOOLS_REGISTER_TABLE("COLR", table_C_O_L_R_);

bool table_C_O_L_R_::decompile(std::span<const uint8_t> data, TTFont*, platform::Error* error) {
  // The reader below runs over this member copy, not over the caller's span.
  data_.assign(data.begin(), data.end());
  Reader r(data.data(), data.size());
  const uint16_t version = r.u16();
  const uint16_t numBase = r.u16();
  const uint32_t baseOffset = r.u32();
  const uint32_t layerOffset = r.u32();
  const uint16_t numLayers = r.u16();
  if (!r.ok()) return failTable(error, "COLR", QStringLiteral("the header is truncated"));
  if (version > 1) return failTable(error, "COLR", QStringLiteral("version %1 is not supported").arg(version));
  Reader b = r.sub(baseOffset, size_t(numBase) * 6);
  Reader l = r.sub(layerOffset, size_t(numLayers) * 4);
  // An offset counts only when its record count is nonzero, so an empty list may carry any offset.
  if ((numBase && !b.ok()) || (numLayers && !l.ok()))
    return failTable(error, "COLR", QStringLiteral("the base or layer records are out of bounds"));
  std::vector<OTColrBaseGlyphRecord> base(numBase);
  for (size_t i = 0; i < base.size(); ++i) {
    auto& rec = base[i];
    rec.gID = b.u16();
    rec.layerRange.location = b.u16();
    rec.layerRange.length = b.u16();
    // A range may end exactly at the layer count: location 3 with length 2 needs at least 5
    // layers.
    if (size_t(rec.layerRange.location) + rec.layerRange.length > numLayers)
      return failTable(error, "COLR", QStringLiteral("base glyph record %1 names missing layers").arg(i));
  }
  std::vector<OTColrLayerRecord> layers(numLayers);
  for (auto& rec : layers) {
    rec.gID = l.u16();
    rec.paletteIndex = l.u16();
  }
  version_ = version;
  base_ = std::move(base);
  layers_ = std::move(layers);
  modified_ = false;
  return true;
}

bool table_C_O_L_R_::compile(TTFont*, std::vector<uint8_t>& out, platform::Error* error) {
  // Both counts are written as 16-bit fields, so 65535 records is the most either list can hold.
  if (base_.size() > 0xFFFF || layers_.size() > 0xFFFF)
    return failTable(error, "COLR", QStringLiteral("too many base or layer records"), kErrorCannotCompile);
  std::vector<OTColrBaseGlyphRecord> base = base_;
  // Sorting a copy leaves base_ in its own order and puts equal glyph IDs side by side, which the
  // duplicate check below relies on.
  std::stable_sort(base.begin(), base.end(), [](const auto& a, const auto& b) { return a.gID < b.gID; });
  for (size_t i = 0; i < base.size(); ++i) {
    if (size_t(base[i].layerRange.location) + base[i].layerRange.length > layers_.size())
      return failTable(error, "COLR", QStringLiteral("glyph %1 names missing layers").arg(base[i].gID), kErrorCannotCompile);
    if (i && base[i].gID == base[i - 1].gID)
      return failTable(error, "COLR", QStringLiteral("glyph %1 has two base records").arg(base[i].gID), kErrorCannotCompile);
  }
  Writer w;
  w.u16(0);
  w.u16(uint16_t(base.size()));
  // The header takes 2 + 2 + 4 + 4 + 2 = 14 bytes, and base records follow it at 6 bytes each;
  // with two of them the layers start at 26.
  w.u32(14);
  w.u32(uint32_t(14 + 6 * base.size()));
  w.u16(uint16_t(layers_.size()));
  for (const auto& rec : base) {
    w.u16(rec.gID);
    w.u16(rec.layerRange.location);
    w.u16(rec.layerRange.length);
  }
  // Layers keep their stored order because base records refer to them by index.
  for (const auto& rec : layers_) {
    w.u16(rec.gID);
    w.u16(rec.paletteIndex);
  }
  out = std::move(w.data());
  return true;
}

}  // namespace fonttools
