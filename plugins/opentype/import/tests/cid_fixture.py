"""A CID-keyed CFF font of the Adobe-Japan1 collection for the import tests, made with fontTools.

  cid_fixture.py build OUT   writes a font of CIDs 0, 1 (U+0020 and U+00A0), 2 (no character),
                             34 (U+0041), 634 (U+3001), 843 (U+3042), 1200 (U+2F00 and U+4E00), 7887
                             (U+FE11) and 8001 (no character, reached from CID 34 by a "salt"
                             substitution; the collection's Unicode CMap does not map it)
  cid_fixture.py read FONT   fontTools' reading of FONT as JSON: the ROS, the glyph order (CID
                             names) and per glyph its code points in hexadecimal, lower first
  cid_fixture.py cmap FILE   code point -> CID of a CMap resource file, as JSON
"""
import json
import re
import sys

from fontTools.cffLib import FDArrayIndex, FDSelect, FontDict
from fontTools.feaLib.builder import addOpenTypeFeaturesFromString
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.t2CharStringPen import T2CharStringPen
from fontTools.ttLib import TTFont

CIDS = [0, 1, 2, 34, 634, 843, 1200, 7887, 8001]
CMAP = {0x20: 1, 0xA0: 1, 0x41: 34, 0x3001: 634, 0x3042: 843, 0x2F00: 1200, 0x4E00: 1200, 0xFE11: 7887}
FEA = """
languagesystem DFLT dflt;
feature vert { sub cid00634 by cid07887; } vert;
feature salt { sub cid00034 by cid08001; } salt;
"""


def name(cid):
    return ".notdef" if cid == 0 else "cid%05d" % cid


def build(path):
    order = [name(c) for c in CIDS]
    fb = FontBuilder(1000, isTTF=False)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({code: name(cid) for code, cid in CMAP.items()})
    charStrings = {}
    for i, glyph in enumerate(order):
        pen = T2CharStringPen(1000, None)
        if glyph != "cid00001":
            # Each glyph a box of its own size, so that outlines can be told apart.
            pen.moveTo((100, 0))
            pen.lineTo((100, 100 + 50 * i))
            pen.lineTo((900, 100 + 50 * i))
            pen.lineTo((900, 0))
            pen.closePath()
        charStrings[glyph] = pen.getCharString()
    fb.setupCFF("CIDFixture-Regular", {"FullName": "CID Fixture Regular"}, charStrings, {})
    fb.setupHorizontalMetrics({g: (1000, 100) for g in order})
    fb.setupHorizontalHeader(ascent=880, descent=-120)
    fb.setupNameTable({"familyName": "CID Fixture", "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=880, sTypoDescender=-120, usWinAscent=880, usWinDescent=120)
    fb.setupPost()
    addOpenTypeFeaturesFromString(fb.font, FEA)

    # Name-keyed to CID-keyed: the top dictionary names the collection, one font dictionary
    # holds the private values, and the charset writes the CIDs of the "cid" names.
    cff = fb.font["CFF "].cff
    top = cff.topDictIndex[0]
    top.ROS = ("Adobe", "Japan1", 7)
    top.CIDCount = 23060
    fd = FontDict()
    fd.setCFF2(False)
    fd.Private = top.Private
    fd.FontName = "CIDFixture-Regular-Generic"
    fdArray = FDArrayIndex()
    fdArray.append(fd)
    top.FDArray = fdArray
    select = FDSelect()
    select.format = 3
    select.gidArray = [0] * len(order)
    top.FDSelect = select
    top.CharStrings.fdArray = fdArray
    top.CharStrings.fdSelect = select
    del top.Private
    fb.font.save(path)


def read(path):
    font = TTFont(path)
    top = font["CFF "].cff.topDictIndex[0]
    ros = "-".join(str(x) for x in top.ROS) if hasattr(top, "ROS") else ""
    codes = {}
    for code, glyph in sorted(font.getBestCmap().items()):
        codes.setdefault(glyph, []).append("%04X" % code)
    json.dump({"ros": ros, "glyphOrder": font.getGlyphOrder(), "unicodes": codes}, sys.stdout)


def read_cmap(path):
    out = {}
    block = None
    for line in open(path, encoding="latin-1"):
        line = line.strip()
        if line.endswith("begincidchar"):
            block = "char"
        elif line.endswith("begincidrange"):
            block = "range"
        elif line.startswith("endcid"):
            block = None
        elif block:
            codes = [int(c, 16) for c in re.findall(r"<([0-9A-Fa-f]+)>", line)]
            cid = re.findall(r">\s*(\d+)\s*$", line)
            if block == "char" and len(codes) == 1 and cid:
                out[codes[0]] = int(cid[0])
            elif block == "range" and len(codes) == 2 and cid:
                for code in range(codes[0], codes[1] + 1):
                    out[code] = int(cid[0]) + code - codes[0]
    json.dump(out, sys.stdout)


if __name__ == "__main__":
    if sys.argv[1] == "build":
        build(sys.argv[2])
    elif sys.argv[1] == "cmap":
        read_cmap(sys.argv[2])
    elif sys.argv[1] == "read":
        read(sys.argv[2])
    else:
        sys.exit("usage: cid_fixture.py build OUT | read FONT | cmap FILE")
