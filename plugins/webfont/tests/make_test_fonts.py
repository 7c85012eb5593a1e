"""Writes small fonts for the web-font tests with fontTools.

make_test_fonts.py KIND OUT.(otf|ttf)

KIND: cff (CFF outlines), tt (TrueType with instructions, a composite with instructions, cvt,
      a glyph whose stated bounding box differs from its points, an empty glyph),
      tt-noinstr (TrueType without any instructions), os2v0 (TrueType with a 78-byte OS/2 version 0),
      names (family "A", style "B", version "C", full name "D"), nonames (no Windows English names)
"""
import sys
from array import array
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.t2CharStringPen import T2CharStringPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib.tables import ttProgram
from fontTools.ttLib import newTable


def square(pen, x0, y0, x1, y1):
    pen.moveTo((x0, y0))
    pen.lineTo((x1, y0))
    pen.lineTo((x1, y1))
    pen.lineTo((x0, y1))
    pen.closePath()


def curvy(pen, quadratic):
    # Moves of every size class: small, medium, long and very long, in all four directions.
    pen.moveTo((100, 0))
    if quadratic:
        pen.qCurveTo((300, -20), (520, 180), (500, 400))
    else:
        pen.curveTo((300, -20), (520, 180), (500, 400))
    pen.lineTo((-900, 700))
    pen.lineTo((-880, 650))
    pen.lineTo((3100, 660))
    pen.lineTo((3100, -1500))
    pen.lineTo((-9000, 9000))
    pen.lineTo((-8000, 9001))
    pen.closePath()


def names(kind):
    if kind == "names":
        return {"familyName": "A", "styleName": "B", "version": "C", "fullName": "D", "psName": "A-B"}
    return {"familyName": "Morvane Test", "styleName": "Italic", "psName": "MorvaneTest-Italic",
            "version": "Version 1.000"}


def build(kind, path):
    cff = kind == "cff"
    order = [".notdef", "A", "B", "Aacute", "space", "acute"]
    fb = FontBuilder(1000, isTTF=not cff)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({0x41: "A", 0x42: "B", 0xC1: "Aacute", 0x20: "space", 0xB4: "acute"})
    metrics = {g: (600, 0) for g in order}
    glyphs = {}
    for g in sorted(order, key=lambda n: n == "Aacute"):
        pen = T2CharStringPen(600, None) if cff else TTGlyphPen(glyphs)
        if g == "Aacute" and not cff:
            pen.addComponent("A", (1, 0, 0, 1, 0, 0))
            pen.addComponent("acute", (1, 0, 0, 1, 20, -30))
        elif g in ("A", "Aacute", ".notdef"):
            square(pen, 50, 0, 550, 700)
        elif g == "B":
            curvy(pen, not cff)
        elif g == "acute":
            square(pen, 200, 750, 400, 900)
        glyphs[g] = pen.getCharString() if cff else pen.glyph()
    if cff:
        fb.setupCFF("MorvaneTest-Italic", {"FullName": "Morvane Test Italic"}, glyphs, {})
    else:
        glyphs = {g: glyphs[g] for g in order}
        fb.setupGlyf(glyphs)
        if kind == "tt":
            for g in ("A", "B", "Aacute"):
                p = ttProgram.Program()
                p.fromBytecode(bytes([0xB0, 0x01, 0x2B, 0x40, 0x03, 0x05, 0x07, 0x09, 0x1E, 0x00]))
                glyphs[g].program = p
            # A bounding box that is not the one of the points must come back as stated.
            glyphs["A"].recalcBounds = lambda *a, **k: None
            glyphs["A"].xMin -= 5
    fb.setupHorizontalMetrics(metrics)
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable(names(kind) if kind != "nonames" else {"familyName": "X", "styleName": "Y"})
    fb.setupOS2(usWeightClass=300, fsSelection=0x01, panose=None,
                ulUnicodeRange1=0x80000003, ulUnicodeRange2=0x10000000, ulUnicodeRange3=0x20,
                ulUnicodeRange4=0x4, ulCodePageRange1=0x20000001, ulCodePageRange2=0x80000000)
    os2 = fb.font["OS/2"]
    from fontTools.ttLib.tables.O_S_2f_2 import Panose
    os2.panose = Panose()
    for i, field in enumerate(["bFamilyType", "bSerifStyle", "bWeight", "bProportion", "bContrast",
                               "bStrokeVariation", "bArmStyle", "bLetterForm", "bMidline", "bXHeight"]):
        setattr(os2.panose, field, i + 2)
    if kind == "os2v0":
        os2.version = 0
    fb.setupPost()
    if not cff and kind == "tt":
        fb.font["cvt "] = newTable("cvt ")
        fb.font["cvt "].values = array("h", [0, 5, -5, 300, 2200, -2200, 30000, -30000, 7, 237, 238, 2141, 2142, -2141, -2142])
        fb.font["fpgm"] = newTable("fpgm")
        fb.font["fpgm"].program = ttProgram.Program()
        fb.font["fpgm"].program.fromBytecode(bytes([0xB0, 0x00, 0x2C, 0x2D]))
        fb.font["prep"] = newTable("prep")
        fb.font["prep"].program = ttProgram.Program()
        fb.font["prep"].program.fromBytecode(bytes([0xB0, 0x01, 0x1E]))
        fb.font["maxp"].maxSizeOfInstructions = 10
    if kind == "nonames":
        # Only Macintosh records remain.
        fb.font["name"].names = [n for n in fb.font["name"].names if n.platformID != 3]
        fb.font["name"].setName("X", 1, 1, 0, 0)
    fb.save(path)
    if kind == "tt":
        # fontTools recomputes bounding boxes on save: state a different one in the file itself.
        from fontTools.ttLib import TTFont
        f = TTFont(path)
        g = f["glyf"]["A"]
        f["glyf"].glyphs["A"] = g
        f.recalcBBoxes = False
        g.xMin = 45
        f.save(path)


if __name__ == "__main__":
    build(sys.argv[1], sys.argv[2])
