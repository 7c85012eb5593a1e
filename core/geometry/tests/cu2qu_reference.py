"""For each cubic read from a JSON file, fontTools' cu2qu conversion at the given tolerance:
the number of its off-curve points and its worst deviation from the cubic."""
import json
import sys

from fontTools.cu2qu import curve_to_quadratic


def point_on_cubic(c, t):
    s = 1 - t
    return tuple(s * s * s * c[0][i] + 3 * s * s * t * c[1][i] + 3 * s * t * t * c[2][i] + t * t * t * c[3][i]
                 for i in range(2))


def spline_points(spline, steps=16):
    """Points along a quadratic spline (on-curve points implied between off-curve ones)."""
    offs = spline[1:-1]
    ons = [spline[0]]
    for a, b in zip(offs, offs[1:]):
        ons.append(((a[0] + b[0]) / 2, (a[1] + b[1]) / 2))
    ons.append(spline[-1])
    out = []
    for k, c in enumerate(offs):
        p0, p2 = ons[k], ons[k + 1]
        for i in range(steps + 1):
            t = i / steps
            s = 1 - t
            out.append(tuple(s * s * p0[j] + 2 * s * t * c[j] + t * t * p2[j] for j in range(2)))
    return out


def distance_to_cubic(c, p, samples):
    return min(((p[0] - q[0]) ** 2 + (p[1] - q[1]) ** 2) ** 0.5 for q in samples)


def main():
    data = json.load(open(sys.argv[1]))
    out = []
    for case in data["curves"]:
        c = [tuple(p) for p in case]
        spline = curve_to_quadratic(c, data["tolerance"])
        samples = [point_on_cubic(c, i / 800) for i in range(801)]
        worst = max(distance_to_cubic(c, p, samples) for p in spline_points(spline))
        out.append({"offcurves": len(spline) - 2, "deviation": worst})
    json.dump(out, sys.stdout)


main()
