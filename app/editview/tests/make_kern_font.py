"""Builds the kerning reference font: the same widths, pairs, groups and exceptions as the
layout test's font, with a feaLib kern feature. Usage: make_kern_font.py OUT.ttf"""
import sys

from fontTools.feaLib.builder import addOpenTypeFeaturesFromString
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen

WIDTHS = {".notdef": 500, "A": 600, "V": 580, "T": 560, "a": 480, "o": 500, "period": 250, "space": 250}
CMAP = {0x41: "A", 0x56: "V", 0x54: "T", 0x61: "a", 0x6F: "o", 0x2E: "period", 0x20: "space"}
FEA = """
@A_L = [A];
@V_L = [V];
@VT_R = [V T];
feature kern {
  pos A T -20;
  pos o period -30;
  pos @V_L a -40;
  pos @A_L @VT_R -80;
} kern;
"""

order = list(WIDTHS)
fb = FontBuilder(1000, isTTF=True)
fb.setupGlyphOrder(order)
fb.setupCharacterMap(CMAP)
glyphs = {}
for name in order:
    pen = TTGlyphPen(None)
    glyphs[name] = pen.glyph()
fb.setupGlyf(glyphs)
fb.setupHorizontalMetrics({n: (w, 0) for n, w in WIDTHS.items()})
fb.setupHorizontalHeader(ascent=800, descent=-200)
fb.setupNameTable({"familyName": "KernRef", "styleName": "Regular"})
fb.setupOS2()
fb.setupPost()
addOpenTypeFeaturesFromString(fb.font, FEA)
fb.save(sys.argv[1])
