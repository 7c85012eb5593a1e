# Reads an exported CFF font with fontTools and prints, as JSON, what the Font Info export tests
# compare: units per em, the names by ID, the font revision, the PostScript zones of the private
# dictionary, glyph bounds and the kerning of the first pair positioning lookup.
import json
import sys

from fontTools.pens.boundsPen import BoundsPen
from fontTools.ttLib import TTFont

font = TTFont(sys.argv[1])
out = {"unitsPerEm": font["head"].unitsPerEm, "fontRevision": font["head"].fontRevision}
out["names"] = {str(r.nameID): r.toUnicode() for r in font["name"].names if r.platformID == 3}
private = font["CFF "].cff.topDictIndex[0].Private
out["blueValues"] = list(getattr(private, "BlueValues", []) or [])
out["otherBlues"] = list(getattr(private, "OtherBlues", []) or [])
glyphs = font.getGlyphSet()
bounds = {}
for name in ("H", "o", "T"):
    pen = BoundsPen(glyphs)
    glyphs[name].draw(pen)
    bounds[name] = list(pen.bounds) if pen.bounds else None
out["bounds"] = bounds
kern = {}
if "GPOS" in font:
    for lookup in font["GPOS"].table.LookupList.Lookup:
        subtables = lookup.SubTable
        if lookup.LookupType == 9:
            subtables = [s.ExtSubTable for s in subtables]
        for sub in subtables:
            if getattr(sub, "Format", 0) == 1 and hasattr(sub, "PairSet"):
                for first, ps in zip(sub.Coverage.glyphs, sub.PairSet):
                    for rec in ps.PairValueRecord:
                        kern.setdefault(first + " " + rec.SecondGlyph, rec.Value1.XAdvance if rec.Value1 else 0)
            elif getattr(sub, "Format", 0) == 2 and hasattr(sub, "Class1Record"):
                classes1 = sub.ClassDef1.classDefs
                classes2 = sub.ClassDef2.classDefs
                for first in sub.Coverage.glyphs:
                    row = sub.Class1Record[classes1.get(first, 0)]
                    for second in glyphs.keys():
                        rec = row.Class2Record[classes2.get(second, 0)]
                        value = rec.Value1.XAdvance if rec.Value1 else 0
                        if value:
                            kern.setdefault(first + " " + second, value)
out["kern"] = kern
out["tables"] = sorted(font.keys())
print(json.dumps(out))
