"""Colour tables through fontTools, the outside reference of the sfnt library's COLR, CPAL, sbix
and SVG readers and writers.

Usage:
  colour_tables.py build OUT.ttf   writes a TrueType font with COLR 0 and CPAL (two palettes, the
                                   foreground index 0xFFFF), sbix (strikes 20 and 40, PNG images,
                                   an empty glyph) and SVG (one plain, one gzip-compressed document
                                   and one document shared by a range)
  colour_tables.py dump FONT       prints the colour tables fontTools reads, as JSON
"""
import gzip
import json
import struct
import sys
import zlib

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont, newTable
from fontTools.ttLib.tables.sbixGlyph import Glyph as SbixGlyph
from fontTools.ttLib.tables.sbixStrike import Strike


def png(width, height, rgb):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b"".join(b"\0" + bytes(rgb) * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def build(path):
    order = [".notdef", "A", "B", "C", "A.layer0", "A.layer1", "B.layer0"]
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({0x41: "A", 0x42: "B", 0x43: "C"})
    glyphs = {}
    for i, name in enumerate(order):
        pen = TTGlyphPen(None)
        x = 50 + 20 * i
        pen.moveTo((x, 0)); pen.lineTo((x, 600)); pen.lineTo((x + 300, 600)); pen.lineTo((x + 300, 0)); pen.closePath()
        glyphs[name] = pen.glyph()
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics({n: (600, 50) for n in order})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "Colour Fixture", "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=800, sTypoDescender=-200, usWinAscent=800, usWinDescent=200, sxHeight=500, sCapHeight=700)
    fb.setupPost()
    fb.setupCOLR({"A": [("A.layer0", 1), ("A.layer1", 0)], "B": [("B.layer0", 0xFFFF), ("A", 2)]}, version=0)
    fb.setupCPAL([[(1, 0, 0, 1), (0, 0.5, 0, 1), (0, 0, 1, 0.5)], [(0.2, 0.4, 0.6, 1), (1, 1, 1, 1), (0, 0, 0, 0)]])
    font = fb.font
    sbix = newTable("sbix")
    for size, colour in ((40, (0, 0, 255)), (20, (255, 0, 0))):
        strike = Strike(ppem=size, resolution=72)
        for gid, name in enumerate(order):
            if name in ("A", "C"):
                strike.glyphs[name] = SbixGlyph(glyphName=name, graphicType="png ", imageData=png(size // 2, size, colour),
                                                originOffsetX=gid, originOffsetY=-gid)
        sbix.strikes[size] = strike
    font["sbix"] = sbix
    svg = newTable("SVG ")
    doc = '<svg xmlns="http://www.w3.org/2000/svg" id="glyph%d"><rect width="%d" height="100" fill="red"/></svg>'
    svg.docList = [(doc % (1, 1), 1, 1), (doc % (2, 2), 2, 3)]
    svg.compressed = False
    font["SVG "] = svg
    font.save(path)
    # The second document compressed, as some fonts store them.
    raw = TTFont(path)
    data = raw.getTableData("SVG ")
    entries = []
    count = struct.unpack(">H", data[10:12])[0]
    docs = []
    for i in range(count):
        start, end, off, length = struct.unpack(">HHII", data[12 + 12 * i:24 + 12 * i])
        docs.append((start, end, data[10 + off:10 + off + length]))
    docs[1] = (docs[1][0], docs[1][1], gzip.compress(docs[1][2]))
    body = b""
    records = b""
    for start, end, d in docs:
        records += struct.pack(">HHII", start, end, 2 + 12 * len(docs) + len(body), len(d))
        body += d
    newdata = struct.pack(">HII", 0, 10, 0) + struct.pack(">H", len(docs)) + records + body
    table = newTable("SVG ")
    table.decompile(newdata, raw)
    raw["SVG "] = table
    raw["SVG "].compressed = False
    # Keep the exact bytes: fontTools would write the documents uncompressed again.
    from fontTools.ttLib.tables.DefaultTable import DefaultTable
    keep = DefaultTable("SVG ")
    keep.data = newdata
    raw["SVG "] = keep
    raw.save(path)


def dump(path):
    font = TTFont(path)
    out = {}
    order = font.getGlyphOrder()
    if "COLR" in font:
        colr = font["COLR"]
        base, layers = [], []
        for name in sorted(colr.ColorLayers, key=font.getGlyphID):
            base.append([font.getGlyphID(name), len(layers), len(colr.ColorLayers[name])])
            for layer in colr.ColorLayers[name]:
                layers.append([font.getGlyphID(layer.name), layer.colorID])
        out["COLR"] = {"version": colr.version, "base": base, "layers": layers}
    if "CPAL" in font:
        out["CPAL"] = [[[c.red, c.green, c.blue, c.alpha] for c in p] for p in font["CPAL"].palettes]
    if "sbix" in font:
        strikes = {}
        for size, strike in font["sbix"].strikes.items():
            glyphs = {}
            for name, g in strike.glyphs.items():
                if g.graphicType is None:
                    continue
                glyphs[str(font.getGlyphID(name))] = [g.originOffsetX, g.originOffsetY, g.graphicType,
                                                      g.imageData.hex()]
            strikes[str(size)] = {"resolution": strike.resolution, "bitmaps": glyphs}
        out["sbix"] = strikes
    if "SVG " in font:
        out["SVG "] = [[start, end, doc] for doc, start, end in font["SVG "].docList]
    print(json.dumps(out))


if __name__ == "__main__":
    {"build": build, "dump": dump}[sys.argv[1]](sys.argv[2])
