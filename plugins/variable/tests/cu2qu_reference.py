"""Reads groups of cubics (JSON: [[tolerance, [[[x, y] * 4] ...]] ...]) and prints, per group, the
number of off-curve points fontTools' cu2qu gives the group converted together."""
import json
import sys

from fontTools.cu2qu import curves_to_quadratic

groups = json.load(sys.stdin)
out = []
for tolerance, cubics in groups:
    splines = curves_to_quadratic([[tuple(p) for p in c] for c in cubics], [tolerance] * len(cubics))
    out.append(len(splines[0]) - 2)
print(json.dumps(out))
