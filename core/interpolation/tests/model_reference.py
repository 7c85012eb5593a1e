"""Master weights from fontTools' variation model, for comparison with ours.

Reads JSON cases on stdin: {"axes": [tags], "masters": [{tag: value}], "origin": index,
"queries": [{tag: value}]} in design coordinates. Each axis is normalized by the masters' minimum,
the origin's value and the masters' maximum; queries may lie outside (extrapolated). Writes, per
case, one list of master weights per query.
"""
import json
import sys

from fontTools.varLib.models import VariationModel, normalizeValue

out = []
for case in json.load(sys.stdin):
    axes, masters, origin = case["axes"], case["masters"], case["origin"]
    triples = {}
    for tag in axes:
        values = [m.get(tag, 0) for m in masters]
        lo, hi = min(values), max(values)
        if lo != hi:
            triples[tag] = (lo, masters[origin].get(tag, 0), hi)

    def norm(loc, extrapolate):
        return {t: normalizeValue(loc.get(t, 0), tr, extrapolate=extrapolate) for t, tr in triples.items()}

    model = VariationModel([norm(m, False) for m in masters], axisOrder=axes, extrapolate=True)
    n = len(masters)
    rows = []
    for q in case["queries"]:
        loc = norm(q, True)
        rows.append([model.interpolateFromMasters(loc, [1.0 if i == j else 0.0 for i in range(n)]) or 0.0
                     for j in range(n)])
    out.append(rows)
json.dump(out, sys.stdout)
