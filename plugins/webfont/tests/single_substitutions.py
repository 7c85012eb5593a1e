"""The single substitutions fontTools reads for a GSUB feature, as JSON on standard output: for the
first feature record with the tag, for each of its lookups of type 1 (inside extension lookups
too), one {"source": names, "target": names} per subtable in coverage order; with --ids, glyph IDs
in place of names (fonts without glyph names get names made up, each reader its own). With --make PATH,
first builds a small font there whose feature "smcp" has a plain lookup, an extension lookup of
two subtables, a ligature lookup and a second feature record with other lookups.
Usage: single_substitutions.py [--make PATH] [--ids] FONT TAG"""
import json
import sys

from fontTools.feaLib.builder import addOpenTypeFeaturesFromString
from fontTools.fontBuilder import FontBuilder
from fontTools.ttLib import TTFont

FEATURES = """
languagesystem DFLT dflt;
languagesystem latn dflt;
lookup plain { sub a by a.sc; sub b by b.sc; sub c by c.sc; } plain;
lookup far useExtension { sub d by d.alt; sub e by e.alt; subtable; sub a.sc by a.alt; sub f by f.alt; } far;
lookup joined { sub f i by f_i; } joined;
lookup other { sub a by a.alt; } other;
feature smcp { script DFLT; lookup plain; lookup joined; lookup far; script latn; lookup other; } smcp;
"""


def make(path):
    glyphs = [".notdef", "a", "b", "c", "d", "e", "f", "i", "a.sc", "b.sc", "c.sc", "d.alt", "e.alt", "a.alt",
              "f.alt", "f_i"]
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(glyphs)
    fb.setupCharacterMap({ord(g): g for g in glyphs if len(g) == 1})
    fb.setupGlyf({g: _empty() for g in glyphs})
    fb.setupHorizontalMetrics({g: (500, 0) for g in glyphs})
    fb.setupHorizontalHeader()
    fb.setupNameTable({"familyName": "Subs", "styleName": "Regular"})
    fb.setupOS2()
    fb.setupPost()
    addOpenTypeFeaturesFromString(fb.font, FEATURES)
    fb.save(path)


def _empty():
    from fontTools.pens.ttGlyphPen import TTGlyphPen
    return TTGlyphPen(None).glyph()


def main():
    args = sys.argv[1:]
    if args[:1] == ["--make"]:
        make(args[1])
        args = args[2:]
    ids = args[:1] == ["--ids"]
    if ids:
        args = args[1:]
    font, tag = TTFont(args[0]), args[1]
    table = font["GSUB"].table
    record = next((r for r in table.FeatureList.FeatureRecord if r.FeatureTag == tag), None)
    out = []
    for index in record.Feature.LookupListIndex if record else []:
        lookup = table.LookupList.Lookup[index]
        for sub in lookup.SubTable:
            if lookup.LookupType == 7:
                sub = sub.ExtSubTable
            if sub.LookupType == 1:
                name = font.getGlyphID if ids else str
                out.append({"source": [name(g) for g in sub.mapping],
                            "target": [name(g) for g in sub.mapping.values()]})
    print(json.dumps(out))


if __name__ == "__main__":
    main()
