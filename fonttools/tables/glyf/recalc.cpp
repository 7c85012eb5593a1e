// Recalculation of 'hmtx' and 'maxp' from a font's 'glyf' table.
#include <algorithm>
#include <functional>

#include "fonttools/sfnt/Errors.h"
#include "fonttools/sfnt/TTFont.h"
#include "fonttools/tables/glyf/glyf.h"
#include "fonttools/tables/hmtx/hmtx.h"
#include "fonttools/tables/maxp/maxp.h"

namespace fonttools {

bool MetricsTable::recalc(TTFont* font, platform::Error* error) {
  auto* glyf = font ? font->table<table__g_l_y_f>("glyf", error) : nullptr;
  if (!glyf) return failTable(error, tableTag(), QStringLiteral("the font has no 'glyf' table"), kErrorMissingTable);
  font_ = font;
  if (!glyf->recalcBounds(font, error)) return false;
  const size_t n = glyf->numGlyphs();
  std::vector<Metric> metrics(n);
  for (size_t g = 0; g < n; ++g) {
    Glyph_g_l_y_f* glyph = glyf->glyph(int(g), error);
    if (!glyph) return false;
    Metric m = g < metrics_.size() ? metrics_[g] : Metric{};
    if (glyph->width >= 0) m.advance = uint16_t(std::min<int32_t>(glyph->width, 0xFFFF));
    m.sideBearing = glyph->xMin;
    metrics[g] = m;
  }
  setMetrics(std::move(metrics));
  return true;
}

bool table__m_a_x_p::recalc(TTFont* font, platform::Error* error) {
  if (!font) return false;
  auto* glyf = font->has_key("glyf") ? font->table<table__g_l_y_f>("glyf", error) : nullptr;
  if (!glyf) {
    setNumGlyphs(uint16_t(std::min<size_t>(font->glyphOrder().size(), 0xFFFF)));
    return true;
  }
  const size_t n = glyf->numGlyphs();
  if (n > 0xFFFF) return failTable(error, tableTag(), QStringLiteral("the font has more than 65,535 glyphs"), kErrorCannotCompile);
  setNumGlyphs(uint16_t(n));
  size_t maxPoints = 0, maxContours = 0, maxCompPoints = 0, maxCompContours = 0, maxElements = 0, maxDepth = 0, maxInstr = 0;
  struct Extent {
    size_t points = 0, contours = 0, depth = 0;
    bool done = false, busy = false;
  };
  std::vector<Extent> extents(n);
  // Points, contours and nesting of a glyph with its components resolved; a loop counts as empty.
  std::function<Extent(size_t, size_t)> extent = [&](size_t g, size_t level) -> Extent {
    if (g >= n || level > 64) return {};
    Extent& e = extents[g];
    if (e.done || e.busy) return e.done ? e : Extent{};
    Glyph_g_l_y_f* glyph = glyf->glyph(int(g));
    if (!glyph) return {};
    e.busy = true;
    Extent r;
    if (!glyph->isComposite()) {
      r.points = glyph->coordinates.size();
      r.contours = glyph->endPtsOfContours.size();
    } else {
      for (const auto& c : glyph->components) {
        int gid = c.glyphName.empty() ? c.glyphID : font->glyphIDForName(c.glyphName);
        if (gid < 0) continue;
        Extent sub = extent(size_t(gid), level + 1);
        r.points += sub.points;
        r.contours += sub.contours;
        r.depth = std::max(r.depth, sub.depth + 1);
      }
    }
    r.done = true;
    extents[g] = r;
    return r;
  };
  for (size_t g = 0; g < n; ++g) {
    Glyph_g_l_y_f* glyph = glyf->glyph(int(g), error);
    if (!glyph) return false;
    maxInstr = std::max(maxInstr, glyph->program.bytecode().size());
    if (!glyph->isComposite()) {
      maxPoints = std::max(maxPoints, glyph->coordinates.size());
      maxContours = std::max(maxContours, glyph->endPtsOfContours.size());
    } else {
      Extent e = extent(g, 0);
      maxCompPoints = std::max(maxCompPoints, e.points);
      maxCompContours = std::max(maxCompContours, e.contours);
      maxElements = std::max(maxElements, glyph->components.size());
      maxDepth = std::max(maxDepth, e.depth);
    }
  }
  auto u16 = [](size_t v) { return uint16_t(std::min<size_t>(v, 0xFFFF)); };
  setTableVersion(0x00010000);
  setMaxPoints(u16(maxPoints));
  setMaxContours(u16(maxContours));
  setMaxCompositePoints(u16(maxCompPoints));
  setMaxCompositeContours(u16(maxCompContours));
  setMaxComponentElements(u16(maxElements));
  setMaxComponentDepth(u16(maxDepth));
  setMaxSizeOfInstructions(std::max(maxSizeOfInstructions(), u16(maxInstr)));
  if (maxZones() == 0) setMaxZones(2);
  return true;
}

}  // namespace fonttools
