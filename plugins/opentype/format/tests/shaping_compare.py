#!/usr/bin/python3
"""Shapes texts with hb-shape in a source font and in an export of it, and compares the results.

    shaping_compare.py SOURCE EXPORT TEXT...

A TEXT is a list of code points in hexadecimal, separated by commas ("0078,0301"). Glyphs are
matched by their outlines (the export may name them otherwise, and TrueType outlines become
cubic ones in a CFF export): their bounds within 2 units and their areas within half a percent or
what rounding their points to whole units can change.
Clusters must be equal; advances and offsets may differ by 1 unit (rounding). Prints a JSON list
with one entry per text that differs, saying how; an empty list when every text shapes alike.
"""
import json
import subprocess
import sys

from fontTools.pens.areaPen import AreaPen
from fontTools.pens.boundsPen import BoundsPen
from fontTools.ttLib import TTFont


class Outlines:
    def __init__(self, path):
        self.font = TTFont(path, lazy=True)
        self.glyphs = self.font.getGlyphSet()
        self.order = self.font.getGlyphOrder()
        self.cache = {}

    def name(self, gid):
        return self.order[gid] if gid < len(self.order) else "glyph%d" % gid

    def outline(self, gid):
        if gid not in self.cache:
            glyph = self.glyphs[self.name(gid)]
            bounds, area = BoundsPen(self.glyphs), AreaPen(self.glyphs)
            glyph.draw(bounds)
            glyph.draw(area)
            self.cache[gid] = (bounds.bounds, abs(area.value))
        return self.cache[gid]


def same_outline(a, b):
    (bounds_a, area_a), (bounds_b, area_b) = a, b
    if (bounds_a is None) != (bounds_b is None):
        return False
    if bounds_a is None:
        return True
    if any(abs(x - y) > 2 for x, y in zip(bounds_a, bounds_b)):
        return False
    # Points rounded to whole units move the outline by up to about half a unit along its length
    # (small round marks change most): the bounds' perimeter stands for that length.
    perimeter = 2 * ((bounds_a[2] - bounds_a[0]) + (bounds_a[3] - bounds_a[1]))
    return abs(area_a - area_b) <= max(0.005 * max(area_a, area_b), 0.5 * perimeter)


def shape(path, text):
    run = subprocess.run(["hb-shape", "--output-format=json", "--no-glyph-names", path, "-u", text],
                         capture_output=True, text=True, check=True)
    return json.loads(run.stdout.strip().splitlines()[0])


def describe(outlines, glyphs):
    return " ".join("%s@%d<%d,%d,%d>" % (outlines.name(g["g"]), g["cl"], g["dx"], g["dy"], g["ax"]) for g in glyphs)


def compare(source, exported, text):
    a, b = shape(source.path, text), shape(exported.path, text)
    why = None
    if len(a) != len(b):
        why = "%d glyphs in the source, %d in the export" % (len(a), len(b))
    else:
        for i, (x, y) in enumerate(zip(a, b)):
            if x["cl"] != y["cl"]:
                why = "glyph %d: cluster %d, exported %d" % (i, x["cl"], y["cl"])
            elif not same_outline(source.outline(x["g"]), exported.outline(y["g"])):
                why = "glyph %d: %s %s, exported %s %s" % (i, source.name(x["g"]), source.outline(x["g"]),
                                                           exported.name(y["g"]), exported.outline(y["g"]))
            else:
                for key in ("dx", "dy", "ax", "ay"):
                    if abs(x[key] - y[key]) > 1:
                        why = "glyph %d (%s): %s %d, exported %d" % (i, source.name(x["g"]), key, x[key], y[key])
                        break
            if why:
                break
    if not why:
        return None
    return {"text": text, "why": why, "source": describe(source, a), "exported": describe(exported, b)}


def main():
    source, exported = Outlines(sys.argv[1]), Outlines(sys.argv[2])
    source.path, exported.path = sys.argv[1], sys.argv[2]
    differences = [d for d in (compare(source, exported, text) for text in sys.argv[3:]) if d]
    print(json.dumps(differences, ensure_ascii=False))


if __name__ == "__main__":
    main()
