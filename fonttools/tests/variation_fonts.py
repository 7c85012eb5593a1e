"""Builds and reads variable-font fixtures for the variation table tests with fontTools.

make OUT      a small static TrueType font (glyphs .notdef, A, B, C with a component, a cvt) and
              an fvar with the axes wght 100..900 (default 100) and wdth 50..100 (default 100)
dump FONT     JSON of what fontTools reads: fvar axes and instances, gvar variations (deltas per
              point, None for none), cvar, after compiling every table again
instance FONT wght=V,wdth=W   JSON of the glyph coordinates and advances of the instanced font
gpos OUT      the font of "make" with a GPOS of glyph pairs, class pairs, a right-to-left pair and
              mark attachment to bases, ligatures and marks (built by feaLib)
devices FONT  JSON of the values and variation indexes of every pair value and anchor in GPOS, and
              of the GDEF variation store
"""
import array
import io
import json
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont, newTable
from fontTools.ttLib.tables._f_v_a_r import Axis


def make(out):
    fb = FontBuilder(1000, isTTF=True)
    order = [".notdef", "A", "B", "C"]
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({0x41: "A", 0x42: "B", 0x43: "C"})
    glyphs = {}
    for name, box in ((".notdef", (50, 0, 450, 700)), ("A", (100, 0, 500, 700)), ("B", (0, 0, 300, 300))):
        pen = TTGlyphPen(None)
        x0, y0, x1, y1 = box
        pen.moveTo((x0, y0)); pen.lineTo((x0, y1)); pen.qCurveTo((x1, y1), (x1, y0)); pen.closePath()
        glyphs[name] = pen.glyph()
    pen = TTGlyphPen(glyphs)
    pen.addComponent("B", (1, 0, 0, 1, 100, 50))
    glyphs["C"] = pen.glyph()
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics({n: (600, 0) for n in order})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "Var Test", "styleName": "Regular"})
    fb.setupOS2()
    fb.setupPost()
    fb.font["cvt "] = newTable("cvt ")
    fb.font["cvt "].values = array.array("h", [10, 20, 30])
    fvar = newTable("fvar")
    for tag, lo, de, hi in (("wght", 100, 100, 900), ("wdth", 50, 100, 100)):
        a = Axis()
        a.axisTag, a.minValue, a.defaultValue, a.maxValue, a.axisNameID = tag, lo, de, hi, 2
        fvar.axes.append(a)
    fb.font["fvar"] = fvar
    fb.save(out)


def recompiled(path):
    font = TTFont(path)
    for tag in font.keys():
        if tag != "GlyphOrder":
            font[tag].compile(font)
    buf = io.BytesIO()
    font.save(buf)
    buf.seek(0)
    return TTFont(buf)


def dump(path):
    font = recompiled(path)
    out = {}
    if "fvar" in font:
        out["axes"] = [[a.axisTag, a.minValue, a.defaultValue, a.maxValue, a.flags, a.axisNameID] for a in font["fvar"].axes]
        out["instances"] = [{"name": i.subfamilyNameID, "coordinates": i.coordinates, "ps": i.postscriptNameID}
                            for i in font["fvar"].instances]
    if "gvar" in font:
        gv = {}
        for name, tuples in font["gvar"].variations.items():
            gv[name] = [{"axes": {k: list(v) for k, v in t.axes.items()},
                         "coordinates": [list(c) if c is not None else None for c in t.coordinates]} for t in tuples]
        out["gvar"] = gv
    if "cvar" in font:
        out["cvar"] = [{"axes": {k: list(v) for k, v in t.axes.items()}, "coordinates": t.coordinates}
                       for t in font["cvar"].variations]
    print(json.dumps(out))


def instance(path, where):
    from fontTools.varLib import instancer
    loc = {k: float(v) for k, v in (p.split("=") for p in where.split(","))}
    font = instancer.instantiateVariableFont(TTFont(path), loc)
    glyf = font["glyf"]
    out = {"glyphs": {}, "cvt": list(font["cvt "].values) if "cvt " in font else None}
    for name in font.getGlyphOrder():
        coords = glyf._getCoordinatesAndControls(name, font["hmtx"].metrics, font.get("vmtx"))[0]
        out["glyphs"][name] = {"coordinates": [list(c) for c in coords[:-4]], "advance": font["hmtx"][name][0]}
    print(json.dumps(out))


FEA = """
languagesystem DFLT dflt;
@LEFT = [A C];
@RIGHT = [B];
markClass [B] <anchor 50 500> @TOP;
table GDEF { GlyphClassDef [A], [C], [B], ; } GDEF;
feature kern {
  pos A A -30;
  pos @LEFT @RIGHT -40;
} kern;
feature rtl1 {
  lookupflag RightToLeft;
  pos C A <-10 0 -10 0>;
} rtl1;
feature mark {
  pos base [A] <anchor 250 700> mark @TOP;
  pos ligature [C] <anchor 100 700> mark @TOP ligComponent <anchor 300 700> mark @TOP;
} mark;
feature mkmk {
  pos mark [B] <anchor 50 800> mark @TOP;
} mkmk;
"""


def gpos(out):
    from fontTools.feaLib.builder import addOpenTypeFeaturesFromString
    make(out)
    font = TTFont(out)
    addOpenTypeFeaturesFromString(font, FEA)
    font.save(out)


def devices(path):
    font = recompiled(path)
    out = {"values": [], "anchors": []}

    def var(dev):
        return None if dev is None else [dev.StartSize, dev.EndSize, dev.DeltaFormat]

    def walk(obj, seen):
        if id(obj) in seen or obj is None:
            return
        seen.add(id(obj))
        name = type(obj).__name__
        if name == "ValueRecord":
            out["values"].append({k: (var(v) if k.endswith("Device") else v) for k, v in sorted(obj.__dict__.items())})
            return
        if name == "Anchor":
            out["anchors"].append({"x": obj.XCoordinate, "y": obj.YCoordinate,
                                   "xDevice": var(getattr(obj, "XDeviceTable", None)),
                                   "yDevice": var(getattr(obj, "YDeviceTable", None))})
            return
        if isinstance(obj, list):
            for x in obj:
                walk(x, seen)
            return
        if hasattr(obj, "__dict__") and type(obj).__module__.startswith("fontTools.ttLib.tables.otTables"):
            for k, v in sorted(obj.__dict__.items()):
                walk(v, seen)

    walk(font["GPOS"].table.LookupList, set())
    store = font["GDEF"].table.VarStore if "GDEF" in font and getattr(font["GDEF"].table, "VarStore", None) else None
    if store:
        out["regions"] = [[[a.StartCoord, a.PeakCoord, a.EndCoord] for a in r.VarRegionAxis]
                          for r in store.VarRegionList.Region]
        out["rows"] = [list(row) for row in store.VarData[0].Item]
    print(json.dumps(out))


if __name__ == "__main__":
    cmd = sys.argv[1]
    if cmd == "make":
        make(sys.argv[2])
    elif cmd == "dump":
        dump(sys.argv[2])
    elif cmd == "instance":
        instance(sys.argv[2], sys.argv[3])
    elif cmd == "gpos":
        gpos(sys.argv[2])
    elif cmd == "devices":
        devices(sys.argv[2])
