"""The pair adjustments and features of a font's GPOS as fontTools reads them, in the summary
form test_kerning_tables.cpp builds from ours: per pair subtable its lookup, formats, coverage
size, record count, a checksum of values and second glyphs, and of the class definitions."""
import json
import sys

from fontTools.ttLib import TTFont

font = TTFont(sys.argv[1])
order = font.getGlyphOrder()
gid = {name: i for i, name in enumerate(order)}
gpos = font["GPOS"].table
out = []
for index, lookup in enumerate(gpos.LookupList.Lookup):
    for sub in lookup.SubTable:
        if lookup.LookupType == 9:
            sub = sub.ExtSubTable
        if sub.LookupType != 2:
            continue
        o = {"lookup": index, "format": sub.Format, "valueFormat1": sub.ValueFormat1,
             "valueFormat2": sub.ValueFormat2, "coverage": len(sub.Coverage.glyphs)}
        total = count = 0
        if sub.Format == 1:
            for pair_set in sub.PairSet:
                for rec in pair_set.PairValueRecord:
                    total += getattr(rec.Value1, "XAdvance", 0) or 0
                    total += gid[rec.SecondGlyph]
                    count += 1
        else:
            for c1 in sub.Class1Record:
                for c2 in c1.Class2Record:
                    total += getattr(c2.Value1, "XAdvance", 0) or 0
                    count += 1
            c1defs, c2defs = sub.ClassDef1.classDefs, sub.ClassDef2.classDefs
            o["classes"] = sum(g * c1defs.get(order[g], 0) + c2defs.get(order[g], 0) for g in range(len(order)))
        o["records"] = count
        o["sum"] = total
        out.append(o)
features = [[r.FeatureTag, list(r.Feature.LookupListIndex)] for r in gpos.FeatureList.FeatureRecord]
json.dump({"pairPos": out, "features": features}, sys.stdout)
