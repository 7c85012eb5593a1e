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


_curves = bezier_reference.answer


def answer(kind, values):
    return area(values) if kind == "area" else _curves(kind, values)


if __name__ == "__main__":
    # The harness's reading and writing, with the area added to its kinds.
    bezier_reference.answer = answer
    bezier_reference.main(sys.argv[1], sys.argv[2])
