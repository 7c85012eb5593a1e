"""Compiles a feature file with both outside compilers and prints, as JSON, the header values that
the CFF compiler (AFDKO makeotfexe) put into the font, read back with fontTools, and under "feaLib"
those that fontTools' feaLib put into a font with the same glyph order.
Usage: compile_features.py [--keep DIR] [--makeotf-only] FEA GLYPH...

Glyphs whose names stand for one character (by the Adobe Glyph List rules) get it in the cmap, so that text can
be shaped with the compiled fonts; --keep saves them as DIR/makeotf.otf and DIR/fealib.otf. The
name records of both fonts are printed under "names".

feaLib reads a number with a leading zero as octal and has no vmtx table, so for it the head
table's revision loses its leading zeros and the vmtx block is left out; makeotfexe reads the text
as written.

--makeotf-only leaves feaLib out (its values are then those of the font without features); the
feature tags of the compiled GSUB are printed under "GSUB" either way."""
import json
import os
import re
import subprocess
import sys
import tempfile

from fontTools import agl
from fontTools.feaLib.builder import addOpenTypeFeaturesFromString
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.t2CharStringPen import T2CharStringPen
from fontTools.ttLib import TTFont

AFDKO = "/usr/libexec/afdko"


def build_font(glyphs):
    fb = FontBuilder(1000, isTTF=False)
    fb.setupGlyphOrder(glyphs)
    cmap = {}
    for g in glyphs:
        text = agl.toUnicode(g)
        if len(text) == 1 and ord(text) not in cmap:
            cmap[ord(text)] = g
    fb.setupCharacterMap(cmap)
    charstrings = {}
    for g in glyphs:
        pen = T2CharStringPen(500, None)
        pen.moveTo((0, 0))
        pen.lineTo((100, 0))
        pen.lineTo((100, 700))
        pen.closePath()
        charstrings[g] = pen.getCharString()
    fb.setupCFF("Test-Regular", {"FullName": "Test"}, charstrings, {})
    fb.setupHorizontalMetrics({g: (500, 0) for g in glyphs})
    fb.setupHorizontalHeader()
    fb.setupNameTable({"familyName": "Test", "styleName": "Regular"})
    fb.setupOS2()
    fb.setupPost()
    return fb


def header_values(f):
    os2, hhea = f["OS/2"], f["hhea"]
    panose = os2.panose if isinstance(os2.panose, dict) else vars(os2.panose)
    return {
        "TypoAscender": os2.sTypoAscender, "TypoDescender": os2.sTypoDescender,
        "TypoLineGap": os2.sTypoLineGap, "winAscent": os2.usWinAscent, "winDescent": os2.usWinDescent,
        "WeightClass": os2.usWeightClass, "WidthClass": os2.usWidthClass, "FSType": os2.fsType,
        "XHeight": os2.sxHeight, "CapHeight": os2.sCapHeight, "Vendor": os2.achVendID,
        "Panose": [panose[k] for k in (
            "bFamilyType", "bSerifStyle", "bWeight", "bProportion", "bContrast", "bStrokeVariation",
            "bArmStyle", "bLetterForm", "bMidline", "bXHeight")],
        "UnicodeRange": [os2.ulUnicodeRange1, os2.ulUnicodeRange2, os2.ulUnicodeRange3, os2.ulUnicodeRange4],
        "CodePageRange": [os2.ulCodePageRange1, os2.ulCodePageRange2],
        "CaretOffset": hhea.caretOffset, "Ascender": hhea.ascent, "Descender": hhea.descent,
        "LineGap": hhea.lineGap,
        "FontRevision": round(f["head"].fontRevision, 3),
    }


def names(f):
    return sorted([n.nameID, n.platformID, n.platEncID, n.langID, n.toUnicode()] for n in f["name"].names)


def main():
    args = sys.argv[1:]
    keep = None
    if args[:1] == ["--keep"]:
        keep, args = args[1], args[2:]
    fealib = True
    if args[:1] == ["--makeotf-only"]:
        fealib, args = False, args[1:]
    fea, glyphs = args[0], args[1:]
    text = open(fea, encoding="utf-8").read()

    fb = build_font(glyphs)
    if fealib:
        for_fealib = re.sub(r"FontRevision 0*(\d)", r"FontRevision \1", text)
        for_fealib = re.sub(r"table vmtx \{.*?\} vmtx;", "", for_fealib, flags=re.S)
        addOpenTypeFeaturesFromString(fb.font, for_fealib, filename=fea)

    with tempfile.TemporaryDirectory() as tmp:
        otf, pfa, goadb, out = (os.path.join(tmp, n) for n in ("in.otf", "font.pfa", "goadb", "out.otf"))
        build_font(glyphs).save(otf)
        subprocess.run([AFDKO + "/tx", "-t1", otf, pfa], check=True, capture_output=True)
        with open(goadb, "w") as f:
            f.writelines(f"{g}\t{g}\n" for g in glyphs)
        run = subprocess.run([AFDKO + "/makeotfexe", "-f", pfa, "-ff", fea, "-gf", goadb, "-o", out],
                             capture_output=True, text=True)
        if run.returncode != 0 or not os.path.exists(out):
            sys.exit("makeotfexe failed:\n" + run.stdout + run.stderr)
        f = TTFont(out)
        result = header_values(f)
        result["feaLib"] = header_values(fb.font)
        result["names"] = names(f)
        result["GSUB"] = sorted({r.FeatureTag for r in f["GSUB"].table.FeatureList.FeatureRecord}) if "GSUB" in f else []
        result["feaLib"]["names"] = names(fb.font)
        if keep:
            f.save(os.path.join(keep, "makeotf.otf"))
            fb.font.save(os.path.join(keep, "fealib.otf"))
        if "vhea" in f:
            vhea = f["vhea"]
            result.update({"VertTypoAscender": vhea.ascent, "VertTypoDescender": vhea.descent,
                           "VertTypoLineGap": vhea.lineGap,
                           "vmtx": {g: list(f["vmtx"][g]) for g in glyphs}})
        if "VORG" in f:
            result["VORG"] = dict(f["VORG"].VOriginRecords)
        print(json.dumps(result))


if __name__ == "__main__":
    main()
