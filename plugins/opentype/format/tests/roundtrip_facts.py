"""Compares a font with its export after import, as JSON on standard output.
Usage: roundtrip_facts.py SOURCE EXPORTED

For every code point of the source's cmap: whether the export maps it, whether the two glyphs have
the same advance, and whether their outline areas (fontTools' AreaPen) lie within 1 %. Where the
signed areas differ because overlapping contours were merged, the filled areas (non-zero rule,
through pyclipper when it is installed) are compared instead; small glyphs whose difference stays
within half a unit along the outline's length are listed apart as "rounded" (whole-unit
coordinates). Then the OS/2 and hhea values and
the names 1, 2, 4 and 6 of both fonts."""
import json
import sys
import unicodedata

from fontTools.pens.areaPen import AreaPen
from fontTools.pens.basePen import BasePen
from fontTools.ttLib import TTFont

try:
    import pyclipper
except ImportError:  # the filled-area comparison is then left out
    pyclipper = None


class PerimeterPen(BasePen):
    """The length of the outline, curves measured through their control polygon's chord mean."""

    def __init__(self, glyphSet):
        super().__init__(glyphSet)
        self.length = 0.0

    def _moveTo(self, p):
        self.start = p

    def _lineTo(self, p):
        x0, y0 = self._getCurrentPoint()
        self.length += ((p[0] - x0) ** 2 + (p[1] - y0) ** 2) ** 0.5

    def _curveToOne(self, p1, p2, p3):
        x0, y0 = self._getCurrentPoint()
        chord = ((p3[0] - x0) ** 2 + (p3[1] - y0) ** 2) ** 0.5
        poly = sum(((b[0] - a[0]) ** 2 + (b[1] - a[1]) ** 2) ** 0.5
                   for a, b in (((x0, y0), p1), (p1, p2), (p2, p3)))
        self.length += (chord + poly) / 2

    def _closePath(self):
        if self._getCurrentPoint() != self.start:
            self._lineTo(self.start)


class FlattenPen(BasePen):
    """Contours as polygons, curves cut into short straight pieces."""

    def __init__(self, glyphSet):
        super().__init__(glyphSet)
        self.contours, self.current = [], []

    def _moveTo(self, p):
        self.current = [p]

    def _lineTo(self, p):
        self.current.append(p)

    def _curveToOne(self, p1, p2, p3):
        (x0, y0) = self._getCurrentPoint()
        for i in range(1, 17):
            t = i / 16
            mt = 1 - t
            self.current.append((mt ** 3 * x0 + 3 * mt * mt * t * p1[0] + 3 * mt * t * t * p2[0] + t ** 3 * p3[0],
                                 mt ** 3 * y0 + 3 * mt * mt * t * p1[1] + 3 * mt * t * t * p2[1] + t ** 3 * p3[1]))

    def _closePath(self):
        if len(self.current) > 2:
            self.contours.append(self.current)
        self.current = []

    _endPath = _closePath


def filled_area(glyph_set, name):
    pen = FlattenPen(glyph_set)
    glyph_set[name].draw(pen)
    if not pen.contours:
        return 0.0
    scale = 64
    clipper = pyclipper.Pyclipper()
    for c in pen.contours:
        clipper.AddPath([(round(x * scale), round(y * scale)) for x, y in c], pyclipper.PT_SUBJECT, True)
    result = clipper.Execute(pyclipper.CT_UNION, pyclipper.PFT_NONZERO, pyclipper.PFT_NONZERO)
    return sum(pyclipper.Area(p) for p in result) / (scale * scale)


def area(glyph_set, name):
    pen = AreaPen(glyph_set)
    glyph_set[name].draw(pen)
    return abs(pen.value)


def close(a, b):
    return abs(a - b) <= 0.01 * max(a, b) + 1.0  # one unit² absorbs rounding of tiny glyphs


def perimeter(glyph_set, name):
    pen = PerimeterPen(glyph_set)
    glyph_set[name].draw(pen)
    return pen.length


def table_facts(font):
    os2, hhea = font["OS/2"], font["hhea"]
    name = font["name"]

    def best(i):
        r = name.getName(i, 3, 1, 0x409) or name.getName(i, 1, 0, 0)
        return r.toUnicode() if r else None

    return {
        "unicodeRanges": [b for b in range(128) if (os2.ulUnicodeRange1 | os2.ulUnicodeRange2 << 32 |
                                                    os2.ulUnicodeRange3 << 64 | os2.ulUnicodeRange4 << 96) >> b & 1],
        "codePages": [b for b in range(64) if (getattr(os2, "ulCodePageRange1", 0) |
                                               getattr(os2, "ulCodePageRange2", 0) << 32) >> b & 1],
        "weightClass": os2.usWeightClass, "widthClass": os2.usWidthClass, "fsSelection": os2.fsSelection,
        "typoAscender": os2.sTypoAscender, "typoDescender": os2.sTypoDescender, "typoLineGap": os2.sTypoLineGap,
        "winAscent": os2.usWinAscent, "winDescent": os2.usWinDescent,
        "hheaAscender": hhea.ascent, "hheaDescender": hhea.descent, "hheaLineGap": hhea.lineGap,
        "name1": best(1), "name2": best(2), "name4": best(4), "name6": best(6),
    }


def main():
    source, exported = TTFont(sys.argv[1]), TTFont(sys.argv[2])
    src_cmap, out_cmap = source.getBestCmap(), exported.getBestCmap()
    src_set, out_set = source.getGlyphSet(), exported.getGlyphSet()
    src_hmtx, out_hmtx = source["hmtx"], exported["hmtx"]
    missing, advances, areas, filled, rounded = [], [], [], 0, []
    for cp in sorted(src_cmap):
        if cp < 32:
            continue  # the import gives control codes to no glyph
        g = src_cmap[cp]
        h = out_cmap.get(cp)
        if h is None:
            missing.append(cp)
            continue
        # The export gives nonspacing marks no advance, whatever the source font gave them.
        zeroed_mark = out_hmtx[h][0] == 0 and unicodedata.category(chr(cp)) == "Mn"
        if src_hmtx[g][0] != out_hmtx[h][0] and not zeroed_mark:
            advances.append([cp, src_hmtx[g][0], out_hmtx[h][0]])
            continue
        a, b = area(src_set, g), area(out_set, h)
        if close(a, b):
            continue
        if pyclipper is not None:
            fa, fb = filled_area(src_set, g), filled_area(out_set, h)
            if abs(fa - fb) <= 0.01 * max(fa, fb) + 2.0:
                filled += 1
                continue
        # Whole-unit coordinates: TrueType's implied on-curve points lie on half units, and the
        # export rounds them, which moves the outline by at most half a unit along its length.
        if abs(a - b) <= 0.5 * perimeter(src_set, g):
            rounded.append([cp, g, round(a, 1), round(b, 1)])
            continue
        areas.append([cp, g, round(a, 1), round(b, 1)])
    print(json.dumps({
        "codePoints": len(src_cmap), "missing": missing, "advances": advances, "areas": areas,
        "mergedOverlaps": filled, "rounded": rounded, "source": table_facts(source), "exported": table_facts(exported),
    }))


main()
