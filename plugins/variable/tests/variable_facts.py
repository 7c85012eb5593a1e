"""What fontTools reads in a variable font, for the variable-font export tests.

check FONT            every table decompiled and compiled again, then JSON of fvar, STAT and the
                      glyphs gvar varies
instance FONT LOC     the font instanced at LOC (JSON of axis tag -> user value): per glyph its
                      points (sorted), advance, bounds and area
static FONT           per glyph of a static font: points (sorted), advance, bounds and area; its cvt
colour FONT           the COLR layers of each colour glyph and the CPAL palettes
"""
import json
import os
import sys

from fontTools.pens.areaPen import AreaPen
from fontTools.pens.boundsPen import BoundsPen
from fontTools.ttLib import TTFont

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "fonttools", "tests"))
from variation_fonts import recompiled  # noqa: E402


def glyph_facts(font):
    glyph_set = font.getGlyphSet()
    glyf = font["glyf"]
    out = {}
    for name in font.getGlyphOrder():
        bp = BoundsPen(glyph_set)
        ap = AreaPen(glyph_set)
        glyph_set[name].draw(bp)
        glyph_set[name].draw(ap)
        coords = glyf._getCoordinatesAndControls(name, font["hmtx"].metrics, font.get("vmtx"))[0]
        g = glyf[name]
        points = [] if g.isComposite() else sorted([list(c) for c in coords[:-4]])
        out[name] = {"points": points, "advance": font["hmtx"][name][0],
                     "bounds": list(bp.bounds) if bp.bounds else None, "area": ap.value}
    return out


def check(path):
    font = recompiled(path)
    out = {"tables": sorted(t for t in font.keys() if t != "GlyphOrder")}
    name = font["name"]
    if "fvar" in font:
        out["axes"] = [{"tag": a.axisTag, "min": a.minValue, "default": a.defaultValue, "max": a.maxValue,
                        "flags": a.flags, "name": str(name.getDebugName(a.axisNameID))} for a in font["fvar"].axes]
        out["instances"] = [{"name": str(name.getDebugName(i.subfamilyNameID)), "coordinates": i.coordinates}
                            for i in font["fvar"].instances]
    if "STAT" in font:
        st = font["STAT"].table
        out["stat_axes"] = [r.AxisTag for r in st.DesignAxisRecord.Axis]
        out["stat_values"] = [{"axis": st.DesignAxisRecord.Axis[v.AxisIndex].AxisTag, "value": v.Value,
                               "flags": v.Flags, "name": str(name.getDebugName(v.ValueNameID))}
                              for v in (st.AxisValueArray.AxisValue if st.AxisValueArray else [])]
        out["elided"] = str(name.getDebugName(st.ElidedFallbackNameID))
    if "gvar" in font:
        out["gvar"] = sorted(font["gvar"].variations.keys())
    if "cvar" in font:
        out["cvar"] = [t.coordinates for t in font["cvar"].variations]
    print(json.dumps(out))


def instance(path, loc):
    from fontTools.varLib import instancer
    font = instancer.instantiateVariableFont(TTFont(path), json.loads(loc))
    out = {"glyphs": glyph_facts(font)}
    if "cvt " in font:
        out["cvt"] = list(font["cvt "].values)
    print(json.dumps(out))


def colour(path):
    """COLR base vezozu with their layers (glyph name, palette index), CPAL palettes as RGBA."""
    font = recompiled(path)
    out = {"layers": {}, "palettes": []}
    if "COLR" in font:
        for base, layers in font["COLR"].ColorLayers.items():
            out["layers"][base] = [[layer.name, layer.colorID] for layer in layers]
    if "CPAL" in font:
        out["palettes"] = [[[c.red, c.green, c.blue, c.alpha] for c in p] for p in font["CPAL"].palettes]
    print(json.dumps(out))


if __name__ == "__main__":
    cmd = sys.argv[1]
    if cmd == "check":
        check(sys.argv[2])
    elif cmd == "instance":
        instance(sys.argv[2], sys.argv[3])
    elif cmd == "static":
        font = TTFont(sys.argv[2])
        print(json.dumps({"glyphs": glyph_facts(font), "cvt": list(font["cvt "].values) if "cvt " in font else None}))
    elif cmd == "colour":
        colour(sys.argv[2])
