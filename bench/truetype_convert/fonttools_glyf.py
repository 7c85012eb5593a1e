"""fontTools' way from recorded cubic outlines to a compiled glyf table: Cu2QuPen into
TTGlyphPen, then the table compiled. Prints, as JSON, the best of 5 times (the JSON reading not
counted), the off-curve point count and the worst deviation of the quadratic from the cubic."""
import json
import sys
import time

from fontTools.cu2qu import curve_to_quadratic
from fontTools.pens.cu2quPen import Cu2QuPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import newTable, TTFont


def draw(pen, contours):
    for contour in contours:
        # [x, y, type] with the last node as the start, as the editor stores them.
        nodes = contour[-1:] + contour[:-1]
        pen.moveTo(tuple(nodes[0][:2]))
        offs = []
        for i in range(1, len(nodes) + 1):
            n = nodes[i % len(nodes)]
            if n[2] == 65:
                offs.append(tuple(n[:2]))
            elif offs:
                pen.curveTo(*offs, tuple(n[:2]))
                offs = []
            elif i < len(nodes):
                pen.lineTo(tuple(n[:2]))
        pen.closePath()


def build(glyphs, max_err):
    font = TTFont()
    order = [name for name, _ in glyphs]
    font.setGlyphOrder(order)
    glyf = newTable("glyf")
    glyf.glyphOrder = order
    glyf.glyphs = {}
    for name, contours in glyphs:
        tt = TTGlyphPen(None)
        draw(Cu2QuPen(tt, max_err, reverse_direction=True), contours)
        glyf.glyphs[name] = tt.glyph()
    font["glyf"] = glyf
    font["loca"] = newTable("loca")
    font["head"] = newTable("head")
    font["head"].indexToLocFormat = 1
    font["maxp"] = newTable("maxp")
    glyf.compile(font)
    return glyf


def deviation(glyphs, max_err):
    """Off-curve points and the worst distance of the quadratic from the cubic: points along each
    quadratic piece against the nearest of many points along the cubic."""
    worst, offcurves = 0.0, 0
    for _, contours in glyphs:
        for contour in contours:
            nodes = contour[-1:] + contour[:-1]
            offs = []
            prev = nodes[0]
            for i in range(1, len(nodes) + 1):
                n = nodes[i % len(nodes)]
                if n[2] == 65:
                    offs.append(n)
                    continue
                if offs:
                    cubic = [tuple(prev[:2])] + [tuple(o[:2]) for o in offs] + [tuple(n[:2])]
                    spline = curve_to_quadratic(cubic, max_err)
                    offcurves += len(spline) - 2
                    dense = [tuple((1 - t) ** 3 * cubic[0][j] + 3 * (1 - t) ** 2 * t * cubic[1][j]
                                   + 3 * (1 - t) * t * t * cubic[2][j] + t ** 3 * cubic[3][j] for j in range(2))
                             for t in (k / 400 for k in range(401))]
                    for q in sample(spline):
                        worst = max(worst, min(((q[0] - p[0]) ** 2 + (q[1] - p[1]) ** 2) ** 0.5 for p in dense))
                    offs = []
                prev = n
    return offcurves, worst


def sample(spline, steps=32):
    offs = spline[1:-1]
    ons = [spline[0]] + [((a[0] + b[0]) / 2, (a[1] + b[1]) / 2) for a, b in zip(offs, offs[1:])] + [spline[-1]]
    for k, c in enumerate(offs):
        for i in range(steps + 1):
            t = i / steps
            s = 1 - t
            yield tuple(s * s * ons[k][j] + 2 * s * t * c[j] + t * t * ons[k + 1][j] for j in range(2))


def main():
    data = json.load(open(sys.argv[1]))
    glyphs = [(g["name"], g["contours"]) for g in data["glyphs"]]
    best = None
    for _ in range(5):
        start = time.perf_counter()
        build(glyphs, data["maxErr"])
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    # The deviation of a sample of the curves (all of them would take minutes).
    offcurves, worst = deviation(glyphs[: min(len(glyphs), 300)], data["maxErr"])
    json.dump({"seconds": best, "offcurvesSample": offcurves, "deviationSample": worst}, sys.stdout)


main()
