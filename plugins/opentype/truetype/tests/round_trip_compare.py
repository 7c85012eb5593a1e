# Compares the outlines of a TrueType export with those of the font it was imported from, glyph by
# glyph through their character maps: area (fontTools' AreaPen) and bounds (BoundsPen). Prints, as
# JSON, how many were compared, the worst relative area difference, the worst bounds difference
# and the glyphs beyond 0.5 % or one unit.
import json
import sys

from fontTools.pens.areaPen import AreaPen
from fontTools.pens.boundsPen import BoundsPen
from fontTools.ttLib import TTFont


def figures(font, name):
    glyph_set = font.getGlyphSet()
    area, bounds = AreaPen(glyph_set), BoundsPen(glyph_set)
    glyph_set[name].draw(area)
    glyph_set[name].draw(bounds)
    return abs(area.value), bounds.bounds


original, exported = TTFont(sys.argv[1]), TTFont(sys.argv[2])
a, b = original.getBestCmap(), exported.getBestCmap()
compared, worst_area, worst_bounds, bad = 0, 0.0, 0.0, []
for cp in sorted(set(a) & set(b)):
    area0, bounds0 = figures(original, a[cp])
    area1, bounds1 = figures(exported, b[cp])
    if bounds0 is None and bounds1 is None:
        continue
    compared += 1
    rel = abs(area1 - area0) / area0 if area0 else abs(area1)
    off = max(abs(x - y) for x, y in zip(bounds0, bounds1)) if bounds0 and bounds1 else 1e9
    worst_area, worst_bounds = max(worst_area, rel), max(worst_bounds, off)
    if rel > 0.005 or off > 1.0:
        bad.append({"glyph": a[cp], "area": rel, "bounds": off})
print(json.dumps({"compared": compared, "worstArea": worst_area, "worstBounds": worst_bounds, "bad": bad[:20],
                  "badCount": len(bad), "widths": sum(1 for cp in set(a) & set(b)
                  if original["hmtx"][a[cp]][0] != exported["hmtx"][b[cp]][0])}))
