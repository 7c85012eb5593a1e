/*
 * Translates a master's stored points, x for position and y for size, into whole-number alignment
 * zones and back, and fills in zones that are missing. Edits read the whole list, change the copy
 * and write it back. The calculation first looks at which metric lines the existing zones cover,
 * then sizes new zones from reference glyphs measured in the same master.
 */
#include "core/model/VQMasterZones.h"

#include <algorithm>
#include <cmath>

#include "core/model/VQModel.h"

namespace VQMasterZones {

QList<VQAlignmentZone> alignmentZones(const VQFontMaster& master) {
  QList<VQAlignmentZone> out;
  // Halves round away from zero, 12.5 to 13 and -12.5 to -13. An edit writes back the whole list,
  // so untouched zones are rounded too.
  for (QPointF p : master.alignmentZones()) out << VQAlignmentZone(std::llround(p.x()), std::llround(p.y()));
  return out;
}

void setAlignmentZones(VQFontMaster& master, const QList<VQAlignmentZone>& zones) {
  QList<QPointF> points;
  for (const VQAlignmentZone& z : zones) points << QPointF(double(z.position()), double(z.size()));
  master.setAlignmentZones(points);
}

std::optional<VQAlignmentZone> alignmentZoneAtIndex(const VQFontMaster& master, qsizetype index) {
  const QList<VQAlignmentZone> z = alignmentZones(master);
  if (index < 0 || index >= z.size()) return std::nullopt;
  return z[index];
}

void addAlignmentZone(VQFontMaster& master, const VQAlignmentZone& zone) {
  QList<VQAlignmentZone> z = alignmentZones(master);
  z << zone;
  setAlignmentZones(master, z);
}

void removeAlignmentZoneAtIndexes(VQFontMaster& master, QList<qsizetype> indexes) {
  QList<VQAlignmentZone> z = alignmentZones(master);
  // Going from the highest index down keeps the lower ones valid after each removal. Sorting also
  // brings duplicates together for unique: 1, 3, 1 becomes 3, 1.
  std::sort(indexes.begin(), indexes.end(), std::greater<>());
  indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
  bool changed = false;
  for (qsizetype i : indexes)
    if (i >= 0 && i < z.size()) {
      z.removeAt(i);
      changed = true;
    }
  if (changed) setAlignmentZones(master, z);
}

namespace {

// Nearest whole number, halves away from zero.
int64_t nearest(double x) { return std::llround(x); }

struct Measure {
  double bottom = 0, top = 0;
};

std::optional<Measure> measure(const VQFont& font, const VQFontMaster& master, const char* name) {
  VQGlyph* g = font.glyphForName(QString::fromLatin1(name));
  if (!g) return std::nullopt;
  VQLayer* l = g->existingLayerForKey(master.id());
  if (!l) return std::nullopt;
  const QRectF b = l->bounds();
  // The y axis points up, so y() of the rectangle is the lower edge.
  return Measure{b.y(), b.y() + b.height()};
}

// The first of the names that the font has, measured (none when it has the glyph but no layer).
std::optional<Measure> firstMeasure(const VQFont& font, const VQFontMaster& master, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (font.glyphForName(QString::fromLatin1(n))) return measure(font, master, n);
  return std::nullopt;
}

std::optional<int64_t> integerCustomValue(const VQFontMaster& master, const char* key) {
  const QVariant v = master.customValueForKey(QString::fromLatin1(key));
  if (!v.isValid()) return std::nullopt;
  bool ok = false;
  const double d = v.toDouble(&ok);
  // The fraction is cut off, not rounded: 12.9 gives 12.
  return ok ? std::optional<int64_t>(int64_t(d)) : std::nullopt;
}

}  // namespace

void calculateAlignmentZone(VQFontMaster& master) {
  const VQFont* font = master.font();
  if (!font) return;
  const int U = font->unitsPerEm();
  // The largest overshoot accepted and the default one, in whole units and exactly. At 1000 units
  // per em they are 45 and 15; at 2048, A is 92 and a is 92.16.
  const int64_t A = 45LL * U / 1000, B = 15LL * U / 1000;
  const double a = 45.0 * U / 1000, b = 15.0 * U / 1000;
  const double xHeight = master.xHeight(), capHeight = master.capHeight(), ascender = master.ascender(),
               descender = master.descender();

  // Small-cap height and overshoot, shoulder height.
  int64_t H = 0;
  if (auto v = integerCustomValue(master, "smallCapHeight"); v && *v >= 11 && capHeight > double(*v)) {
    H = *v;
  } else if (auto m = firstMeasure(*font, master, {"h.sc", "h.smcp", "en-cy.sc", "en-cy.smcp"}); m && m->top > xHeight + 2) {
    H = nearest(m->top);
  }
  int64_t V = 0;
  if (auto m = firstMeasure(*font, master, {"o.sc", "o.smcp", "o-cy.sc", "o-cy.smcp"})) {
    const double d = m->top - double(H);
    if (d > 0 && d < double(A)) V = nearest(d) + 1;
  }
  const int64_t S = integerCustomValue(master, "shoulderHeight").value_or(0);

  QList<VQAlignmentZone> zones = alignmentZones(master);
  bool baseline = false, cap = false, asc = false, desc = false, smallCap = false, shoulder = false;
  std::optional<VQAlignmentZone> xZone;
  // Runs backwards so that removals do not shift the indexes still to come. If several zones cover
  // the x-height, the first in the list ends up in xZone.
  for (qsizetype i = zones.size() - 1; i >= 0; --i) {
    const double p = double(zones[i].position()), t = p + double(zones[i].size());
    if (p >= 0 && t < -1) baseline = true;
    if (p < xHeight + 2 && t > xHeight) xZone = zones[i];
    if (p < capHeight + 2 && t > capHeight) cap = true;
    if (p < ascender + 2 && t > ascender) asc = true;
    if (p > descender - 2 && t < descender) desc = true;
    if (p < double(H) + 2 && t > double(H)) smallCap = true;
    if (p < double(S) + 2 && t > double(S)) shoulder = true;
    if (p < 0 && t > 0) {
      zones.removeAt(i);
      baseline = false;
    }
  }

  // An upper zone sized by how far the glyph's top rises over the line.
  auto upper = [&](double line, const char* glyph) {
    VQAlignmentZone z(nearest(line), B);
    if (auto m = measure(*font, master, glyph)) {
      // At 1000 units and a line at 500, a top of 510 gives size 11. A top of 501 is under 2, so
      // 15 is used and the size is 16. A top of 560 is cut to 45, fails the next test and keeps
      // the default 15.
      double d = std::min(m->top - line, double(A));
      if (d < 2) d = double(B);
      if (d > 0 && d < double(A)) z.setSize(nearest(d) + 1);
    }
    return z;
  };
  if (!desc) {
    VQAlignmentZone z(nearest(descender), nearest(-b));
    if (auto m = measure(*font, master, "g")) {
      // Mirrors the upper zones downwards with negative sizes: a descender of -200 and a g
      // reaching -212 give -13.
      double d = std::max(m->bottom - descender, -double(A));
      if (d > -2) d = -double(B);
      if (d > -a && d < 0) z.setSize(nearest(d) - 1);
    }
    zones << z;
  }
  if (!baseline) {
    VQAlignmentZone z(0, nearest(-b));
    if (auto m = measure(*font, master, "O")) {
      double y = m->bottom;
      if (std::abs(y) > double(A)) y = -double(A);
      if (y > -2) y = -double(B);
      if (y > -a && y < 0) z.setSize(nearest(y) - 1);
    }
    zones << z;
  }
  if (!xZone) {
    // Kept as well as added, because the small-cap and shoulder zones below borrow its size.
    xZone = upper(xHeight, "o");
    zones << *xZone;
  }
  if (!cap) zones << upper(capHeight, "O");
  if (!asc) zones << upper(ascender, "f");
  if (H > 0 && !smallCap) zones << VQAlignmentZone(H, V > 0 ? V : xZone->size());
  if (S >= 2 && !shoulder) zones << VQAlignmentZone(S, xZone->size());
  setAlignmentZones(master, zones);
}

}  // namespace VQMasterZones
