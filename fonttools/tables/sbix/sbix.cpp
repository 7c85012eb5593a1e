#include "fonttools/tables/sbix/sbix.h"

#include "fonttools/sfnt/Binary.h"
#include "fonttools/sfnt/Errors.h"
#include "fonttools/sfnt/TTFont.h"

namespace fonttools {

FONTTOOLS_REGISTER_TABLE("sbix", table__s_b_i_x);

bool table__s_b_i_x::decompile(std::span<const uint8_t> data, TTFont* font, platform::Error* error) {
  data_.assign(data.begin(), data.end());
  Reader r(data.data(), data.size());
  const uint16_t version = r.u16();
  const uint16_t flags = r.u16();
  const uint32_t numStrikes = r.u32();
  if (!r.ok()) return failTable(error, "sbix", QStringLiteral("the header is truncated"));
  if (version != 1) return failTable(error, "sbix", QStringLiteral("version %1 is not supported").arg(version));
  if (numStrikes > r.remaining() / 4) return failTable(error, "sbix", QStringLiteral("the strike offsets are truncated"));
  std::vector<uint32_t> strikeOffsets(numStrikes);
  for (auto& o : strikeOffsets) o = r.u32();
  int64_t numGlyphs = font ? font->numGlyphs() : -1;
  std::map<uint16_t, SBIXBitmapSet> sets;
  for (uint32_t s = 0; s < numStrikes; ++s) {
    Reader strike = r.from(strikeOffsets[s]);
    SBIXBitmapSet set;
    set.size = strike.u16();
    set.resolution = strike.u16();
    if (numGlyphs < 0) {
      // No maxp to ask: the first glyph's data follows the offsets.
      const uint32_t first = Reader(strike).u32();
      numGlyphs = first >= 8 ? int64_t(first - 4) / 4 - 1 : 0;
    }
    if (!strike.ok() || size_t(numGlyphs + 1) > strike.remaining() / 4)
      return failTable(error, "sbix", QStringLiteral("strike %1 is truncated").arg(s));
    std::vector<uint32_t> offsets(size_t(numGlyphs) + 1);
    for (auto& o : offsets) o = strike.u32();
    for (int64_t g = 0; g < numGlyphs; ++g) {
      const uint32_t start = offsets[size_t(g)], end = offsets[size_t(g) + 1];
      if (end < start) return failTable(error, "sbix", QStringLiteral("strike %1 has a glyph of negative length").arg(s));
      if (end == start) continue;
      if (end - start < 8) return failTable(error, "sbix", QStringLiteral("strike %1 has a truncated glyph").arg(s));
      Reader g8 = strike.sub(start, end - start);
      if (!g8.ok()) return failTable(error, "sbix", QStringLiteral("strike %1 has a glyph out of bounds").arg(s));
      SBIXBitmap b;
      b.originOffsetX = g8.i16();
      b.originOffsetY = g8.i16();
      b.format = g8.tag();
      g8.bytes(end - start - 8, b.imageData);
      set.bitmaps.emplace(uint16_t(g), std::move(b));
    }
    // Two strikes of one size: the first is kept, as a renderer picks it first.
    sets.emplace(set.size, std::move(set));
  }
  version_ = version;
  flags_ = flags;
  sets_ = std::move(sets);
  modified_ = false;
  return true;
}

bool table__s_b_i_x::compile(TTFont* font, std::vector<uint8_t>& out, platform::Error* error) {
  int64_t numGlyphs = font ? font->numGlyphs() : 0;
  if (!font || numGlyphs == 0)
    for (const auto& [size, set] : sets_)
      if (!set.bitmaps.empty()) numGlyphs = std::max<int64_t>(numGlyphs, set.bitmaps.rbegin()->first + 1);
  for (const auto& [size, set] : sets_)
    if (!set.bitmaps.empty() && set.bitmaps.rbegin()->first >= numGlyphs)
      return failTable(error, "sbix", QStringLiteral("strike %1 has an image for a glyph the font lacks").arg(size),
                       kErrorCannotCompile);
  Writer w;
  w.u16(version_);
  w.u16(flags_);
  w.u32(uint32_t(sets_.size()));
  const size_t offsetsAt = w.size();
  for (size_t i = 0; i < sets_.size(); ++i) w.u32(0);
  size_t index = 0;
  for (const auto& [size, set] : sets_) {
    const size_t strikeStart = w.size();
    w.put32(offsetsAt + 4 * index++, uint32_t(strikeStart));
    w.u16(set.size);
    w.u16(set.resolution);
    const size_t glyphOffsetsAt = w.size();
    for (int64_t g = 0; g <= numGlyphs; ++g) w.u32(0);
    for (int64_t g = 0; g < numGlyphs; ++g) {
      w.put32(glyphOffsetsAt + 4 * size_t(g), uint32_t(w.size() - strikeStart));
      auto it = set.bitmaps.find(uint16_t(g));
      if (it == set.bitmaps.end() || it->second.format.empty()) continue;
      w.i16(it->second.originOffsetX);
      w.i16(it->second.originOffsetY);
      w.tag(it->second.format);
      w.bytes(it->second.imageData);
    }
    w.put32(glyphOffsetsAt + 4 * size_t(numGlyphs), uint32_t(w.size() - strikeStart));
    if (w.size() > 0xFFFFFFFFu) return failTable(error, "sbix", QStringLiteral("the images are too large"), kErrorCannotCompile);
  }
  out = std::move(w.data());
  return true;
}

}  // namespace fonttools
