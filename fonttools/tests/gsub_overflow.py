"""A substitution table near the 16-bit offset limit, and what fontTools and HarfBuzz read in it.

make OUT      a TrueType font with an fvar (wght 100..900, default 100), 4000 empty glyphs g0000..
              (g0001 to g0005 mapped to A to E) and a GSUB whose features ss01 to ss09 each hold
              one large single substitution (a scrambled mapping of every glyph), plus an empty
              rvrn feature: together more than 64 KB of lookups
read FONT     JSON of the GSUB as fontTools reads it (after checking that every table compiles again): lookup
              types (an extension lookup as 7 with the type it wraps), each lookup's mapping
              size, feature tags and the feature variations (conditions and lookup indexes)
"""
import json
import random
import sys

from fontTools.feaLib.builder import addOpenTypeFeaturesFromString
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont, newTable
from fontTools.ttLib.tables._f_v_a_r import Axis

sys.path.insert(0, __file__.rsplit("/", 1)[0])
from variation_fonts import recompiled  # noqa: E402

COUNT = 4000


def make(out):
    order = ["g%04d" % i for i in range(COUNT)]
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({0x41 + k: order[1 + k] for k in range(5)})
    glyphs = {}
    for i, name in enumerate(order):
        pen = TTGlyphPen(None)
        if i < 10:
            pen.moveTo((0, 0)); pen.lineTo((0, 100 + 10 * i)); pen.lineTo((100, 0)); pen.closePath()
        glyphs[name] = pen.glyph()
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics({n: (500 + (i % 7), 0) for i, n in enumerate(order)})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "Overflow Test", "styleName": "Regular"})
    fb.setupOS2()
    fb.setupPost()
    fvar = newTable("fvar")
    a = Axis()
    a.axisTag, a.minValue, a.defaultValue, a.maxValue, a.axisNameID = "wght", 100, 100, 900, 2
    fvar.axes.append(a)
    fb.font["fvar"] = fvar
    rng = random.Random(21)
    fea = []
    for k in range(1, 10):
        targets = order[:]
        rng.shuffle(targets)
        rules = "\n".join("    sub %s by %s;" % (s, t) for s, t in zip(order, targets))
        fea.append("feature ss%02d {\n%s\n} ss%02d;" % (k, rules, k))
    fea.append("feature rvrn {\n    sub g0009 by g0009;\n} rvrn;")
    addOpenTypeFeaturesFromString(fb.font, "\n".join(fea))
    fb.save(out)


def read(path):
    recompiled(path)  # every table compiles again
    font = TTFont(path)
    table = font["GSUB"].table
    lookups = []
    for lookup in table.LookupList.Lookup:
        sizes = []
        inner = lookup.LookupType
        for sub in lookup.SubTable:
            if lookup.LookupType == 7:
                inner = sub.ExtSubTable.LookupType
                sub = sub.ExtSubTable
            sizes.append(len(sub.mapping))
        lookups.append({"type": lookup.LookupType, "inner": inner, "mappings": sum(sizes)})
    out = {"lookups": lookups,
           "features": [r.FeatureTag for r in table.FeatureList.FeatureRecord],
           "variations": []}
    if getattr(table, "FeatureVariations", None):
        for rec in table.FeatureVariations.FeatureVariationRecord:
            conds = [[c.AxisIndex, c.FilterRangeMinValue, c.FilterRangeMaxValue]
                     for c in rec.ConditionSet.ConditionTable]
            subst = [[s.FeatureIndex, list(s.Feature.LookupListIndex)]
                     for s in rec.FeatureTableSubstitution.SubstitutionRecord]
            out["variations"].append({"conditions": conds, "substitutions": subst})
    print(json.dumps(out))


if __name__ == "__main__":
    {"make": make, "read": read}[sys.argv[1]](sys.argv[2])
