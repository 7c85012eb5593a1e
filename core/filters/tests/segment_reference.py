"""Reference answers from fontTools.misc.bezierTools for the path segment tests.

Reads lines "KIND ID NUMBERS..." from the first file and writes "ID NUMBERS..." to the second.
split: a cubic and t; answers both halves. inflection: a cubic; answers the parameters in (0, 1)
where the curvature changes sign, from the cubic's power form solved with bezierTools.
Run with Debian's /usr/bin/python3, which has fontTools.
"""
import sys

from fontTools.misc import bezierTools as bt


def points(v):
    return [(v[i], v[i + 1]) for i in range(0, len(v), 2)]


def inflections(curve):
    (ax, ay), (bx, by), (cx, cy), _ = bt.calcCubicParameters(*curve)
    # B'(t) = 3a t² + 2b t + c and B''(t) = 6a t + 2b; their cross product is quadratic.
    def cross(ux, uy, vx, vy):
        return ux * vy - uy * vx
    qa = -6 * cross(ax, ay, bx, by)
    qb = 6 * cross(cx, cy, ax, ay)
    qc = 2 * cross(cx, cy, bx, by)
    roots = sorted(bt.solveQuadratic(qa, qb, qc))
    # A double root touches zero without a change of side: no inflection.
    if len(roots) == 2 and abs(roots[0] - roots[1]) < 1e-12:
        roots = []
    return [t for t in roots if 1e-9 < t < 1 - 1e-9]


def main():
    out = []
    with open(sys.argv[1]) as f:
        for line in f:
            kind, ident, *rest = line.split()
            v = [float(x) for x in rest]
            if kind == "split":
                first, second = bt.splitCubicAtT(*points(v[:8]), v[8])
                out.append([ident] + [c for p in first + second for c in p])
            elif kind == "inflection":
                out.append([ident] + inflections(points(v)))
    with open(sys.argv[2], "w") as f:
        for row in out:
            f.write(" ".join(repr(x) if isinstance(x, float) else str(x) for x in row) + "\n")


main()
