"""Reference answers from fontTools.misc.bezierTools for the geometry tests.

Reads cases, one a line: KIND ID NUMBERS..., and writes one answer a line: ID NUMBERS...
Run with Debian's /usr/bin/python3, which has fontTools.
"""
import sys

from fontTools.misc import bezierTools as bt


def points(values):
    return [(values[i], values[i + 1]) for i in range(0, len(values), 2)]


def arc_length(curve):
    return bt.calcCubicArcLength(*curve, tolerance=1e-6)


def arc_length_to(curve, t):
    if t <= 0:
        return 0.0
    if t >= 1:
        return arc_length(curve)
    return arc_length(bt.splitCubicAtT(*curve, t)[0])


def extended(s, e, factor=1e4):
    # fontTools answers for segments; stretch them so the infinite lines' crossing lies on both.
    mx, my = (s[0] + e[0]) / 2, (s[1] + e[1]) / 2
    return ((mx + (s[0] - mx) * factor, my + (s[1] - my) * factor),
            (mx + (e[0] - mx) * factor, my + (e[1] - my) * factor))


def answer(kind, v):
    if kind == "point":
        curve, t = points(v[:8]), v[8]
        return list(bt.cubicPointAtT(*curve, t))
    if kind == "split":
        curve, t = points(v[:8]), v[8]
        first, second = bt.splitCubicAtT(*curve, t)
        return [c for p in first + second for c in p]
    if kind == "length":
        curve = points(v[:8])
        samples = [bt.cubicPointAtT(*curve, i / 10) for i in range(11)]
        polygon = sum(((b[0] - a[0]) ** 2 + (b[1] - a[1]) ** 2) ** 0.5 for a, b in zip(samples, samples[1:]))
        return [polygon, arc_length(curve)]
    if kind == "tdist":
        curve, distance = points(v[:8]), v[8]
        lo, hi = 0.0, 1.0
        for _ in range(40):
            mid = (lo + hi) / 2
            if arc_length_to(curve, mid) < distance:
                lo = mid
            else:
                hi = mid
        return [(lo + hi) / 2]
    if kind == "lineline":
        a1, a2, b1, b2 = points(v[:8])
        found = bt.lineLineIntersections(*extended(a1, a2), *extended(b1, b2))
        out = [len(found)]
        for i in found:
            out += [i.pt[0], i.pt[1], bt._line_t_of_pt(a1, a2, i.pt), bt._line_t_of_pt(b1, b2, i.pt)]
        return out
    if kind == "curveline":
        curve, line = points(v[:8]), points(v[8:12])
        found = bt.curveLineIntersections(curve, line)
        out = [len(found)]
        for i in found:
            out += [i.t1, i.t2, i.pt[0], i.pt[1]]
        return out
    if kind == "curvecurve":
        a, b = points(v[:8]), points(v[8:16])
        found = bt.curveCurveIntersections(a, b)
        out = [len(found)]
        for i in found:
            out += [i.pt[0], i.pt[1]]
        return out
    raise ValueError("unknown case kind " + kind)


def main(source, target):
    with open(source) as cases, open(target, "w") as answers:
        for line in cases:
            fields = line.split()
            if not fields:
                continue
            values = [float(x) for x in fields[2:]]
            answers.write(fields[1] + " " + " ".join(repr(float(x)) for x in answer(fields[0], values)) + "\n")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
