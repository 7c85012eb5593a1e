"""Reference answers from fontTools for the outline cutting tests.

Reads cases, one a line: KIND ID NUMBERS..., and writes one answer a line: ID NUMBERS...
The kinds of core/geometry/tests/bezier_reference.py, and "area": one closed contour as
x0 y0 followed by segments, 1 x y for a line or 3 x1 y1 x2 y2 x3 y3 for a cubic; the answer is
AreaPen's signed area. Run with Debian's /usr/bin/python3, which has fontTools.
"""
import os
import sys

from fontTools.pens.areaPen import AreaPen

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "geometry", "tests"))
import bezier_reference  # noqa: E402


def area(v):
    pen = AreaPen()
    pen.moveTo((v[0], v[1]))
    i = 2
    while i < len(v):
        if v[i] == 1:
            pen.lineTo((v[i + 1], v[i + 2]))
            i += 3
        else:
            pen.curveTo((v[i + 1], v[i + 2]), (v[i + 3], v[i + 4]), (v[i + 5], v[i + 6]))
            i += 7
    pen.closePath()
    return [pen.value]


def main(source, target):
    with open(source) as cases, open(target, "w") as answers:
        for line in cases:
            fields = line.split()
            if not fields:
                continue
            values = [float(x) for x in fields[2:]]
            out = area(values) if fields[0] == "area" else bezier_reference.answer(fields[0], values)
            answers.write(fields[1] + " " + " ".join(repr(float(x)) for x in out) + "\n")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
