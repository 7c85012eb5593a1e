"""Area and bounds of outlines, measured with fontTools' pens. Reads contours from standard input
("M x y", "L x y", "C x1 y1 x2 y2 x y", "Z" for a closed contour, "E" for an open one) and prints
{"area": ..., "bounds": [xMin, yMin, xMax, yMax], "curves": n} as JSON. The area is signed as
fontTools gives it (counter-clockwise positive); open contours add no area."""
import json
import sys

from fontTools.pens.areaPen import AreaPen
from fontTools.pens.boundsPen import BoundsPen

area, bounds = AreaPen(), BoundsPen(None)
curves = 0
contour = []
for line in sys.stdin:
    parts = line.split()
    if not parts:
        continue
    op, nums = parts[0], [float(v) for v in parts[1:]]
    contour.append((op, list(zip(nums[0::2], nums[1::2]))))
    curves += op == "C"
    if op not in "ZE":
        continue
    for pen in (area, bounds) if op == "Z" else (bounds,):
        for o, pts in contour:
            if o == "M":
                pen.moveTo(pts[0])
            elif o == "L":
                pen.lineTo(pts[0])
            elif o == "C":
                pen.curveTo(*pts)
            elif o == "Z":
                pen.closePath()
            elif o == "E":
                pen.endPath()
    contour = []
print(json.dumps({"area": area.value, "bounds": list(bounds.bounds or [0, 0, 0, 0]), "curves": curves}))
