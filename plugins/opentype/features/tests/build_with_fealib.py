"""Compiles a feature file into a font built with the given glyph order and prints the header
values that feaLib took from it, as JSON. Usage: build_with_fealib.py FEA GLYPH..."""
import json
import sys

from fontTools.feaLib.builder import addOpenTypeFeatures
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen


def main():
    fea, glyphs = sys.argv[1], sys.argv[2:]
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(glyphs)
    fb.setupCharacterMap({})
    fb.setupGlyf({g: TTGlyphPen(None).glyph() for g in glyphs})
    fb.setupHorizontalMetrics({g: (500, 0) for g in glyphs})
    fb.setupHorizontalHeader()
    fb.setupVerticalMetrics({g: (1000, 0) for g in glyphs})
    fb.setupVerticalHeader()
    fb.setupOS2()
    fb.setupPost()
    fb.setupHead()
    addOpenTypeFeatures(fb.font, fea)
    f = fb.font
    os2, hhea, vhea = f["OS/2"], f["hhea"], f["vhea"]
    out = {
        "TypoAscender": os2.sTypoAscender, "TypoDescender": os2.sTypoDescender,
        "TypoLineGap": os2.sTypoLineGap, "winAscent": os2.usWinAscent, "winDescent": os2.usWinDescent,
        "WeightClass": os2.usWeightClass, "WidthClass": os2.usWidthClass, "FSType": os2.fsType,
        "XHeight": os2.sxHeight, "CapHeight": os2.sCapHeight, "Vendor": os2.achVendID,
        "Panose": [getattr(os2.panose, k) for k in (
            "bFamilyType", "bSerifStyle", "bWeight", "bProportion", "bContrast", "bStrokeVariation",
            "bArmStyle", "bLetterForm", "bMidline", "bXHeight")],
        "UnicodeRange": [os2.ulUnicodeRange1, os2.ulUnicodeRange2, os2.ulUnicodeRange3, os2.ulUnicodeRange4],
        "CodePageRange": [os2.ulCodePageRange1, os2.ulCodePageRange2],
        "CaretOffset": hhea.caretOffset, "Ascender": hhea.ascent, "Descender": hhea.descent,
        "LineGap": hhea.lineGap,
        "VertTypoAscender": vhea.ascent, "VertTypoDescender": vhea.descent, "VertTypoLineGap": vhea.lineGap,
        "FontRevision": round(f["head"].fontRevision, 3),
        "vmtx": {g: list(f["vmtx"][g]) for g in glyphs},
    }
    print(json.dumps(out))


main()
