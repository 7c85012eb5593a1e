#!/usr/bin/python3
"""Glyph classes as fontTools reads them, for the glyph class tests.

  glyph_classes_facts.py facts FONT            JSON: per code point of the cmap its glyph's GDEF
                                               class (0 for none) and advance; the glyph count
  glyph_classes_facts.py fixture OUT.ttf       a small TrueType font whose GDEF contradicts both
                                               itself and the glyph database (see below)
  glyph_classes_facts.py bounds FONT NAME...   JSON: xMin, yMin of each named glyph's outline
"""
import json
import struct
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.boundsPen import BoundsPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont
from fontTools.ttLib.tables.DefaultTable import DefaultTable


def facts(path):
    font = TTFont(path)
    gdef = font["GDEF"].table if "GDEF" in font else None
    classes = {}
    if gdef is not None and gdef.GlyphClassDef is not None:
        classes = gdef.GlyphClassDef.classDefs
    hmtx = font["hmtx"]
    out = {}
    for code, name in sorted(font.getBestCmap().items()):
        out["%04X" % code] = {"class": classes.get(name, 0), "advance": hmtx[name][0], "name": name}
    return {"codes": out, "glyphCount": len(font.getGlyphOrder()), "hasGlyphClasses": bool(classes)}


def box(pen, x0, y0, x1, y1):
    pen.moveTo((x0, y0))
    pen.lineTo((x0, y1))
    pen.lineTo((x1, y1))
    pen.lineTo((x1, y0))
    pen.closePath()


# Glyph order and what the GDEF below says of each glyph, against what the glyph database says:
#   1 A          U+0041  base                 a letter: agrees
#   2 acutecomb  U+0301  base, then mark      listed twice; the later class (mark) is read
#   3 uni17B6    U+17B6  none (advance 300)   the database makes it a spacing combining mark
#   4 uni0315    U+0315  base (advance 250)   the database makes it a nonspacing mark
#   5 f_i        U+FB01  ligature             agrees
#   6 uni0308    U+0308  class 7              no such class: read as none; the database: a mark
#   7 uni0340    U+0340  mark (advance 0)     agrees
ORDER = [".notdef", "A", "acutecomb", "uni17B6", "uni0315", "f_i", "uni0308", "uni0340"]
CMAP = {0x41: "A", 0x301: "acutecomb", 0x17B6: "uni17B6", 0x315: "uni0315", 0xFB01: "f_i", 0x308: "uni0308",
        0x340: "uni0340"}
ADVANCES = {".notdef": 500, "A": 600, "acutecomb": 0, "uni17B6": 300, "uni0315": 250, "f_i": 700, "uni0308": 0,
            "uni0340": 0}
RANGES = [(1, 1, 1), (2, 2, 1), (2, 2, 3), (4, 4, 1), (5, 5, 2), (6, 6, 7), (7, 7, 3)]


def fixture(out):
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(ORDER)
    fb.setupCharacterMap(CMAP)
    glyphs = {}
    for name in ORDER:
        pen = TTGlyphPen(None)
        if name in ("acutecomb", "uni0308", "uni0340"):
            box(pen, -200, 550, -100, 650)
        else:
            box(pen, 50, 0, max(ADVANCES[name] - 50, 100), 700)
        glyphs[name] = pen.glyph()
    fb.setupGlyf(glyphs)
    glyf = fb.font["glyf"]
    for name in ORDER:
        glyf[name].recalcBounds(glyf)
    fb.setupHorizontalMetrics({n: (ADVANCES[n], glyf[n].xMin) for n in ORDER})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "Probe Classes", "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=800, sTypoDescender=-200, usWinAscent=800, usWinDescent=200)
    fb.setupPost()
    font = fb.font
    # GDEF 1.0 with a format-2 glyph class definition written by hand: fontTools would not write
    # a glyph twice, nor a class beyond 4.
    classdef = struct.pack(">HH", 2, len(RANGES)) + b"".join(struct.pack(">HHH", *r) for r in RANGES)
    gdef = DefaultTable("GDEF")
    gdef.data = struct.pack(">HHHHHH", 1, 0, 12, 0, 0, 0) + classdef
    font["GDEF"] = gdef
    font.save(out)


def bounds(path, names):
    font = TTFont(path)
    glyph_set = font.getGlyphSet()
    out = {}
    for name in names:
        pen = BoundsPen(glyph_set)
        glyph_set[name].draw(pen)
        out[name] = list(pen.bounds) if pen.bounds else None
    return out


if __name__ == "__main__":
    if sys.argv[1] == "facts":
        print(json.dumps(facts(sys.argv[2])))
    elif sys.argv[1] == "fixture":
        fixture(sys.argv[2])
    elif sys.argv[1] == "bounds":
        print(json.dumps(bounds(sys.argv[2], sys.argv[3:])))
