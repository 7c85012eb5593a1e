"""Outside references for the kerning import tests.

  kerning_reference.py fixtures DIR        small fonts with GPOS and kern kerning, made with
                                           fontTools' FontBuilder and feaLib
  kerning_reference.py shape FONT TEXT     for every ordered pair of TEXT's characters, how far
                                           hb-shape moves the second glyph with kerning on against
                                           kerning off, as JSON
                                           [[first glyph, second glyph, change], ...]
"""
import json
import os
import subprocess
import sys
import tempfile

from fontTools.feaLib.builder import addOpenTypeFeaturesFromString
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import newTable
from fontTools.ttLib.tables._k_e_r_n import KernTable_format_0

GLYPHS = [".notdef", "A", "V", "W", "T", "F", "o", "a", "e", "y", "period", "comma", "L", "quoteright"]
CODES = {"A": 0x41, "V": 0x56, "W": 0x57, "T": 0x54, "F": 0x46, "o": 0x6F, "a": 0x61, "e": 0x65,
         "y": 0x79, "period": 0x2E, "comma": 0x2C, "L": 0x4C, "quoteright": 0x2019}
TEXT = "AVWTFoaey.,L\u2019"


def base_font(family):
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(GLYPHS)
    fb.setupCharacterMap({code: name for name, code in CODES.items()})
    glyphs = {}
    for name in GLYPHS:
        pen = TTGlyphPen(None)
        pen.moveTo((50, 0))
        pen.lineTo((50, 500))
        pen.lineTo((450, 500))
        pen.closePath()
        glyphs[name] = pen.glyph()
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics({name: (500, 50) for name in GLYPHS})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": family, "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=800, sTypoDescender=-200, usWinAscent=800, usWinDescent=200, sxHeight=500,
                sCapHeight=700)
    fb.setupPost()
    return fb


# Glyph pairs, class pairs, exceptions that win over their classes, a zero class pair, a
# class pair over the limit, a subtable break after which covered glyphs are not kerned again.
FEATURES = """
@L1 = [T F];
@R1 = [o a e];
@L2 = [V W];
@R2 = [A];
@L3 = [L];
@R3 = [quoteright y];
feature kern {
  lookup KERN %s {
    pos A V -80;
    pos T o -90;
    pos A y 12000;
    pos @L1 @R1 -60;
    pos @L2 @R2 -70;
    pos @L2 [period comma] -100;
    pos @L3 @R3 0;
    subtable;
    pos @L1 [period comma] -40;
    pos [y] [period comma] -55;
  } KERN;
} kern;
"""

# Two lookups in the one feature: their values add up in a shaper.
RTL_FEATURES = """
feature kern {
  pos A V <-30 0 -30 0>;
  pos T o <-45 0 -45 0>;
} kern;
"""

VERTICAL_FEATURES = """
@T1 = [A V];
@B1 = [o a];
feature vkrn {
  pos A o <0 0 0 -40>;
  pos @T1 @B1 <0 0 0 -25>;
} vkrn;
"""


# A class pair beyond 9999 is dropped, though its classes still become groups.
LIMIT_FEATURES = """
feature kern {
  pos [A V] [o a] 10000;
  pos [T F] [e y] -30;
} kern;
"""


def make_fixtures(folder):
    fb = base_font("Morvane Kern Limit")
    addOpenTypeFeaturesFromString(fb.font, LIMIT_FEATURES)
    fb.save(os.path.join(folder, "limit.ttf"))

    for name, extension in (("gpos.ttf", ""), ("gpos_ext.ttf", "useExtension")):
        fb = base_font("Morvane Kern")
        addOpenTypeFeaturesFromString(fb.font, FEATURES % extension)
        fb.save(os.path.join(folder, name))

    fb = base_font("Morvane Kern RTL")
    addOpenTypeFeaturesFromString(fb.font, RTL_FEATURES)
    fb.save(os.path.join(folder, "rtl.ttf"))

    # Only vertical kerning in GPOS: the kern table gives the horizontal kerning.
    fb = base_font("Morvane Kern Vertical")
    addOpenTypeFeaturesFromString(fb.font, VERTICAL_FEATURES)
    add_kern_table(fb)
    fb.save(os.path.join(folder, "vkrn.ttf"))

    fb = base_font("Morvane Kern Table")
    add_kern_table(fb)
    fb.save(os.path.join(folder, "kern.ttf"))


def add_kern_table(fb):
    kern = newTable("kern")
    kern.version = 0
    sub = KernTable_format_0()
    sub.version, sub.coverage, sub.format = 0, 1, 0
    sub.kernTable = {("A", "V"): -75, ("T", "o"): -50, ("L", "quoteright"): -120, ("V", "A"): 30}
    kern.kernTables = [sub]
    fb.font["kern"] = kern


def shape(font, lines, features):
    with tempfile.NamedTemporaryFile("w", encoding="utf-8", suffix=".txt", delete=False) as f:
        f.write("\n".join(lines) + "\n")
        path = f.name
    try:
        args = ["hb-shape", font, "--text-file=" + path, "--output-format=json", "--no-clusters",
                "--features=" + features]
        out = subprocess.run(args, check=True, capture_output=True, text=True).stdout
    finally:
        os.unlink(path)
    return [json.loads(line) for line in out.splitlines() if line.strip()]


def pair_changes(font, text):
    from fontTools.ttLib import TTFont

    cmap = TTFont(font).getBestCmap()
    chars = [c for c in text if ord(c) in cmap]
    lines = [a + b for a in chars for b in chars]
    on = shape(font, lines, "kern")
    off = shape(font, lines, "-kern")
    out = []
    for line, k, plain in zip(lines, on, off):
        if len(k) != 2 or len(plain) != 2:
            continue
        # Where the second glyph lands: a shaper may split a kern-table value between the two
        # glyphs' advances and the second glyph's offset.
        change = (k[0]["ax"] + k[1]["dx"]) - (plain[0]["ax"] + plain[1]["dx"])
        out.append([cmap[ord(line[0])], cmap[ord(line[1])], change])
    return out


if __name__ == "__main__":
    if sys.argv[1] == "fixtures":
        make_fixtures(sys.argv[2])
    elif sys.argv[1] == "shape":
        json.dump(pair_changes(sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else TEXT), sys.stdout)
