"""Measures outlines with fontTools' pens: reads JSON shapes on stdin, writes area and bounds.

Input: a list of shapes; a shape is a list of contours; a contour is a list of segments, the
first ["M", x, y], then ["L", x, y] or ["C", x1, y1, x2, y2, x3, y3].
Output: one {"area": signed area, "bounds": [xMin, yMin, xMax, yMax] or null} per shape.
"""
import json
import sys

from fontTools.pens.areaPen import AreaPen
from fontTools.pens.boundsPen import BoundsPen


def draw(shape, pen):
    for contour in shape:
        for seg in contour:
            if seg[0] == "M":
                pen.moveTo((seg[1], seg[2]))
            elif seg[0] == "L":
                pen.lineTo((seg[1], seg[2]))
            else:
                pen.curveTo((seg[1], seg[2]), (seg[3], seg[4]), (seg[5], seg[6]))
        pen.closePath()


out = []
for shape in json.load(sys.stdin):
    area, bounds = AreaPen(), BoundsPen(None)
    draw(shape, area)
    draw(shape, bounds)
    out.append({"area": area.value, "bounds": list(bounds.bounds) if bounds.bounds else None})
json.dump(out, sys.stdout)
