"""The peer of bench/post_process: fontTools building the bench's compiled font, and doing the same
rewrite of a compiled font that the post-processing does.

  peer.py make OUT.otf GLYPHS VARIANTS   a CFF font: .notdef, GLYPHS-1-VARIANTS ideographs from
                                         U+4E00 named uniXXXX, VARIANTS of them as uniXXXX.uvNNN
  peer.py rewrite IN OUT SETTINGS.json       cmap 4/12/14, OS/2 values, name records, post format 2,
                                         STAT and the kern pairs of SETTINGS; prints the seconds from
                                         opening IN to saving OUT
"""
import json
import sys
import time

from fontTools.fontBuilder import FontBuilder
from fontTools.otlLib.builder import buildStatTable
from fontTools.pens.t2CharStringPen import T2CharStringPen
from fontTools.ttLib import TTFont, newTable
from fontTools.ttLib.tables._c_m_a_p import CmapSubtable
from fontTools.ttLib.tables._k_e_r_n import KernTable_format_0


def make(out, count, variants):
    count, variants = int(count), int(variants)
    plain = count - 1 - variants
    order = [".notdef"] + ["uni%04X" % (0x4E00 + i) for i in range(plain)]
    order += ["uni%04X.uv%03d" % (0x4E00 + i, 1 + i % 3) for i in range(variants)]
    fb = FontBuilder(1000, isTTF=False)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({0x4E00 + i: order[1 + i] for i in range(plain)})
    strings = {}
    for n, name in enumerate(order):
        pen = T2CharStringPen(1000, None)
        x = 50 + n % 200
        pen.moveTo((x, 0)); pen.lineTo((x + 500, 0)); pen.lineTo((x + 500, 700)); pen.lineTo((x, 700)); pen.closePath()
        strings[name] = pen.getCharString()
    fb.setupCFF("BenchCJK-Regular", {"FullName": "Bench CJK"}, strings, {})
    fb.setupHorizontalMetrics({name: (1000, 50) for name in order})
    fb.setupHorizontalHeader(ascent=880, descent=-120)
    fb.setupNameTable({"familyName": "Bench CJK", "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=880, sTypoDescender=-120, usWinAscent=880, usWinDescent=120)
    fb.setupPost()
    fb.save(out)


def rewrite(src, out, settings_path):
    settings = json.load(open(settings_path))
    start = time.perf_counter()
    font = TTFont(src, lazy=True)
    # cmap: formats 4 and 12 from the Unicode values, 14 from the variants.
    mapping = {int(cp, 16): name for name, cps in settings["unicodes"].items() for cp in cps}
    bmp = {cp: n for cp, n in mapping.items() if cp <= 0xFFFF}
    tables = []
    for fmt, platform, encoding, m in ((4, 0, 3, bmp), (4, 3, 1, bmp), (12, 0, 4, mapping), (12, 3, 10, mapping)):
        t = CmapSubtable.newSubtable(fmt)
        t.platformID, t.platEncID, t.language, t.cmap = platform, encoding, 0, m
        tables.append(t)
    uvs = CmapSubtable.newSubtable(14)
    uvs.platformID, uvs.platEncID, uvs.language, uvs.cmap = 0, 5, 0, {}
    uvs.uvsDict = {}
    for selector, base, name in settings["variants"]:
        uvs.uvsDict.setdefault(selector, []).append((base, name))
    tables.append(uvs)
    cmap = newTable("cmap")
    cmap.tableVersion = 0
    cmap.tables = tables
    font["cmap"] = cmap
    # OS/2 values.
    os2 = font["OS/2"]
    os2.usFirstCharIndex, os2.usLastCharIndex = min(bmp), max(bmp)
    os2.yStrikeoutSize, os2.yStrikeoutPosition = 50, 300
    os2.ySubscriptXSize = os2.ySubscriptYSize = os2.ySuperscriptXSize = os2.ySuperscriptYSize = 650
    os2.ySubscriptYOffset, os2.ySuperscriptYOffset = 75, 350
    os2.usWeightClass, os2.usWidthClass = settings["weightClass"], settings["widthClass"]
    # Name fixes: typographic family and style names.
    name = font["name"]
    for platform, encoding, language in ((3, 1, 0x409),):
        name.setName(settings["family"], 16, platform, encoding, language)
        name.setName(settings["style"], 17, platform, encoding, language)
    # post format 2 with glyph names.
    font["post"].formatType = 2.0
    font["post"].extraNames = []
    font["post"].mapping = {}
    # STAT for the instance.
    buildStatTable(font, [
        {"tag": "wght", "name": "Weight", "values": [{"value": settings["weightClass"], "name": settings["style"]}]},
        {"tag": "ital", "name": "Italic", "values": [{"value": 0, "name": settings["style"], "flags": 2}]},
        {"tag": "wdth", "name": "Width", "values": [{"value": settings["widthClass"], "name": settings["style"]}]}])
    # kern.
    kern = newTable("kern")
    kern.version = 0
    sub = KernTable_format_0()
    sub.version, sub.coverage, sub.format = 0, 1, 0
    sub.kernTable = {(l, r): v for l, r, v in settings["kern"]}
    kern.kernTables = [sub]
    font["kern"] = kern
    font.save(out)
    print("%.6f" % (time.perf_counter() - start))


if __name__ == "__main__":
    {"make": make, "rewrite": rewrite}[sys.argv[1]](*sys.argv[2:])
