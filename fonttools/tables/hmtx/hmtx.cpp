#include "fonttools/tables/hmtx/hmtx.h"

#include "fonttools/sfnt/Binary.h"
#include "fonttools/sfnt/Errors.h"
#include "fonttools/sfnt/FixedTable.h"
#include "fonttools/sfnt/TTFont.h"

namespace fonttools {

bool MetricsTable::decompile(std::span<const uint8_t> data, TTFont* font, platform::Error* error) {
  data_.assign(data.begin(), data.end());
  font_ = font;
  auto* header = font ? font->table<FixedLayoutTable>(headerTag_) : nullptr;
  if (!header)
    return failTable(error, tableTag(), QStringLiteral("the font has no readable '%1' table").arg(QLatin1String(headerTag_)), kErrorMissingTable);
  size_t numGlyphs = size_t(font->numGlyphs());
  size_t full = size_t(header->valueForKey(countField_));
  if (full > numGlyphs) full = numGlyphs;  // a count beyond the glyphs: the extra records are unused
  if (full == 0 && numGlyphs > 0)
    return failTable(error, tableTag(), QStringLiteral("'%1' lists no metrics").arg(QLatin1String(headerTag_)));
  Reader r(data.data(), data.size());
  metrics_.resize(numGlyphs);
  for (size_t g = 0; g < full; ++g) {
    metrics_[g].advance = r.u16();
    metrics_[g].sideBearing = r.i16();
  }
  if (!r.ok())
    return failTable(error, tableTag(), QStringLiteral("%1 bytes cannot hold %2 metrics").arg(data.size()).arg(full));
  uint16_t last = full ? metrics_[full - 1].advance : 0;
  for (size_t g = full; g < numGlyphs; ++g) {
    metrics_[g].advance = last;
    // Fonts that leave out the trailing side bearings are common enough to read as zero.
    metrics_[g].sideBearing = r.remaining() >= 2 ? r.i16() : 0;
  }
  return true;
}

bool MetricsTable::compile(TTFont* font, std::vector<uint8_t>& out, platform::Error* error) {
  size_t full = metrics_.size();
  while (full > 1 && metrics_[full - 1].advance == metrics_[full - 2].advance) --full;
  if (full > 0xFFFF) return failTable(error, tableTag(), QStringLiteral("too many metrics"), kErrorCannotCompile);
  Writer w;
  for (size_t g = 0; g < metrics_.size(); ++g) {
    if (g < full) w.u16(metrics_[g].advance);
    w.i16(metrics_[g].sideBearing);
  }
  out = std::move(w.data());
  if (font) {
    if (auto* header = font->table<FixedLayoutTable>(headerTag_)) {
      if (header->valueForKey(countField_) != int64_t(full)) header->setValueForKey(countField_, int64_t(full));
    }
  }
  return true;
}

int64_t MetricsTable::widthForGlyph(std::string_view glyphName) const {
  Metric m;
  return metricForGlyph(glyphName, m) ? m.advance : kNotFound;
}

bool MetricsTable::metricForGlyph(std::string_view glyphName, Metric& out) const {
  int gid = font_ ? font_->glyphIDForName(glyphName) : -1;
  if (gid < 0 || size_t(gid) >= metrics_.size()) return false;
  out = metrics_[size_t(gid)];
  return true;
}

void MetricsTable::setMetricForGlyph(std::string_view glyphName, Metric m) {
  int gid = font_ ? font_->glyphIDForName(glyphName) : -1;
  if (gid < 0) return;
  if (size_t(gid) >= metrics_.size()) metrics_.resize(size_t(gid) + 1);
  metrics_[size_t(gid)] = m;
  touch();
}

FONTTOOLS_REGISTER_TABLE("hmtx", table__h_m_t_x);
FONTTOOLS_REGISTER_TABLE("vmtx", table__v_m_t_x);

}  // namespace fonttools
