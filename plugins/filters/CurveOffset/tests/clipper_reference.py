"""Reference offsets from pyclipper's PyclipperOffset for the curve-offset tests.

dump FONT CHARS OUT: writes the outlines of the glyphs of CHARS as node lists:
    glyph NAME / contour / node X Y TYPE (L line, C curve, Q quadratic, O off-curve) / end
compare IN OUT: reads cases
    case ID SIGN DELTA / in X Y X Y ... / out X Y X Y ... / corner X Y / end
(inputs and our results flattened by the test) and writes "ID HAUSDORFF AREA_PER_LENGTH": the
greatest distance between the boundary of Clipper's offset (miter limit 3) and the boundary of our
result united (non-zero), and the area where they differ per unit of Clipper's boundary length;
both leave out what lies near sharp corners, where a bevel and a squared miter differ.
Run with Debian's /usr/bin/python3 (fontTools, pyclipper).
"""
import math
import sys

import pyclipper

SCALE = 1000.0


def dump(font_path, chars, out_path):
    from fontTools.pens.recordingPen import RecordingPen
    from fontTools.ttLib import TTFont

    font = TTFont(font_path)
    cmap = font.getBestCmap()
    glyphs = font.getGlyphSet()
    with open(out_path, "w") as out:
        for ch in chars:
            name = cmap.get(ord(ch))
            if name is None:
                continue
            pen = RecordingPen()
            glyphs[name].draw(pen)
            out.write("glyph %s\n" % name)
            nodes, start = [], None
            for op, args in pen.value:
                if op == "moveTo":
                    nodes, start = [], args[0]
                elif op == "lineTo":
                    nodes.append((args[0], "L"))
                elif op == "curveTo":
                    nodes += [(p, "O") for p in args[:-1]] + [(args[-1], "C")]
                elif op == "qCurveTo":
                    if args[-1] is None:
                        nodes = None  # a contour of off-curve points only: left out
                        continue
                    nodes += [(p, "O") for p in args[:-1]] + [(args[-1], "Q")]
                elif op in ("closePath", "endPath"):
                    if nodes:
                        if tuple(nodes[-1][0]) != tuple(start):
                            nodes.append((start, "L"))
                        out.write("contour\n")
                        for (x, y), t in nodes:
                            out.write("node %r %r %s\n" % (float(x), float(y), t))
                    nodes = []
            out.write("end\n")


def perimeter(polys):
    total = 0.0
    for p in polys:
        for i in range(len(p)):
            (x0, y0), (x1, y1) = p[i - 1], p[i]
            total += math.hypot(x1 - x0, y1 - y0) / SCALE
    return total


class Grid:
    """Segments bucketed in cells, for nearest-distance queries within a radius."""

    def __init__(self, polys, cell):
        self.cell, self.cells = cell, {}
        for p in polys:
            for i in range(len(p)):
                a, b = p[i - 1], p[i]
                a = (a[0] / SCALE, a[1] / SCALE)
                b = (b[0] / SCALE, b[1] / SCALE)
                x0, x1 = sorted((a[0], b[0]))
                y0, y1 = sorted((a[1], b[1]))
                for cx in range(int(math.floor(x0 / cell)), int(math.floor(x1 / cell)) + 1):
                    for cy in range(int(math.floor(y0 / cell)), int(math.floor(y1 / cell)) + 1):
                        self.cells.setdefault((cx, cy), []).append((a, b))

    def distance(self, x, y, radius):
        best = radius
        cx, cy = int(math.floor(x / self.cell)), int(math.floor(y / self.cell))
        reach = int(math.ceil(radius / self.cell))
        for i in range(cx - reach, cx + reach + 1):
            for j in range(cy - reach, cy + reach + 1):
                for (ax, ay), (bx, by) in self.cells.get((i, j), ()):
                    dx, dy = bx - ax, by - ay
                    l2 = dx * dx + dy * dy
                    t = 0.0 if l2 == 0 else max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / l2))
                    d = math.hypot(x - (ax + t * dx), y - (ay + t * dy))
                    if d < best:
                        best = d
        return best


def samples(polys, step=0.5):
    for p in polys:
        for i in range(len(p)):
            (x0, y0), (x1, y1) = p[i - 1], p[i]
            x0, y0, x1, y1 = x0 / SCALE, y0 / SCALE, x1 / SCALE, y1 / SCALE
            n = max(1, int(math.hypot(x1 - x0, y1 - y0) / step))
            for k in range(n):
                yield x0 + (x1 - x0) * k / n, y0 + (y1 - y0) * k / n


def compare(case):
    delta = case["sign"] * case["delta"]
    off = pyclipper.PyclipperOffset(miter_limit=3.0)
    off.AddPaths([pyclipper.scale_to_clipper(p, SCALE) for p in case["in"]], pyclipper.JT_MITER, pyclipper.ET_CLOSEDPOLYGON)
    theirs = off.Execute(delta * SCALE)
    c = pyclipper.Pyclipper()
    c.AddPaths([pyclipper.scale_to_clipper(p, SCALE) for p in case["out"] if len(p) > 2], pyclipper.PT_SUBJECT, True)
    ours = c.Execute(pyclipper.CT_UNION, pyclipper.PFT_NONZERO, pyclipper.PFT_NONZERO)
    keep_off = 3.5 * abs(case["delta"]) + 2
    corners = case["corners"]

    def away(x, y):
        return all(math.hypot(x - cx, y - cy) > keep_off for cx, cy in corners)

    radius = 1.5  # only whether a distance reaches 1 matters
    worst, where = 0.0, None
    for a, b in ((ours, theirs), (theirs, ours)):
        grid = Grid(b, 4.0)
        for x, y in samples(a):
            if away(x, y):
                d = grid.distance(x, y, radius)
                if d > worst:
                    worst, where = d, (x, y)
    case["where"] = where
    if not ours and theirs:
        worst = radius
    x = pyclipper.Pyclipper()
    if theirs:
        x.AddPaths(theirs, pyclipper.PT_SUBJECT, True)
    if ours:
        x.AddPaths(ours, pyclipper.PT_CLIP, True)
    differ = 0.0
    if theirs or ours:
        pieces = x.Execute(pyclipper.CT_XOR, pyclipper.PFT_NONZERO, pyclipper.PFT_NONZERO)
        if pieces and corners:
            # Leave out discs round the sharp corners.
            discs = [[(int((cx + keep_off * math.cos(a * math.pi / 16)) * SCALE), int((cy + keep_off * math.sin(a * math.pi / 16)) * SCALE))
                      for a in range(32)] for cx, cy in corners]
            d = pyclipper.Pyclipper()
            d.AddPaths(pieces, pyclipper.PT_SUBJECT, True)
            d.AddPaths(discs, pyclipper.PT_CLIP, True)
            pieces = d.Execute(pyclipper.CT_DIFFERENCE, pyclipper.PFT_NONZERO, pyclipper.PFT_NONZERO)
        # Holes come with the opposite sign.
        differ = abs(sum(pyclipper.Area(p) for p in pieces)) / (SCALE * SCALE)
    length = perimeter(theirs)
    return worst, differ / length if length > 0 else differ


def read_cases(path):
    cases, case = [], None
    with open(path) as f:
        for line in f:
            w = line.split()
            if not w:
                continue
            if w[0] == "case":
                case = {"id": w[1], "sign": float(w[2]), "delta": float(w[3]), "in": [], "out": [], "corners": []}
            elif w[0] in ("in", "out"):
                v = [float(t) for t in w[1:]]
                case[w[0]].append([(v[i], v[i + 1]) for i in range(0, len(v), 2)])
            elif w[0] == "corner":
                case["corners"].append((float(w[1]), float(w[2])))
            elif w[0] == "end":
                cases.append(case)
    return cases


def main():
    if sys.argv[1] == "dump":
        dump(sys.argv[2], sys.argv[3], sys.argv[4])
        return
    with open(sys.argv[3], "w") as out:
        for case in read_cases(sys.argv[2]):
            h, a = compare(case)
            out.write("%s %r %r %s\n" % (case["id"], h, a, case["where"]))


main()
