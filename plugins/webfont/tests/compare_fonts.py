"""Compares a font with the font an outside decoder gave back from our web-font file.

compare_fonts.py ORIGINAL DECODED [--libeot-0.01] [--ignore TAG ...]

Every table of the original must come back byte for byte, except: head's checkSumAdjustment and
flags bit 11 (set by WOFF2 decoders), loca (rebuilt by decoders), and glyf, compared glyph by
glyph: contours, points, on-curve flags, components and instruction bytes. Prints one line per
difference and exits 1 when there is one.

--libeot-0.01: allows for two faults of Debian's libeot 0.01 as a decoder: it writes a composite
glyph's instructions without their length field (they are then compared byte for byte as raw
glyph data), and when the last glyph is a composite it leaves the last bytes of its component
records out of the glyf table's length (those bytes are taken from the original and said).
"""
import os
import tempfile
from fontTools.ttLib.sfnt import SFNTWriter
import struct
import sys
from fontTools.ttLib import TTFont


def glyph_facts(font, name):
    glyf = font["glyf"]
    g = glyf[name]
    if g.numberOfContours == 0:
        return ("empty",)
    if g.isComposite():
        comps = [(c.glyphName, c.flags & ~0x100 & ~0x1000, getattr(c, "x", None), getattr(c, "y", None),
                  getattr(c, "transform", None), getattr(c, "firstPt", None), getattr(c, "secondPt", None))
                 for c in g.components]
        program = g.program.getBytecode() if hasattr(g, "program") else b""
        return ("composite", comps, program)
    coords = list(g.coordinates)
    on = [f & 1 for f in g.flags]
    program = g.program.getBytecode() if hasattr(g, "program") else b""
    return ("simple", list(g.endPtsOfContours), coords, on, program, (g.xMin, g.yMin, g.xMax, g.yMax))


def raw_glyph(font, index):
    loca = font["loca"]
    start, end = loca[index], loca[index + 1]
    return font.reader["glyf"][start:end]


def component_end(raw):
    pos = 10
    while True:
        flags = struct.unpack(">H", raw[pos:pos + 2])[0]
        pos += 4 + (4 if flags & 1 else 2)
        pos += 8 if flags & 0x80 else 4 if flags & 0x40 else 2 if flags & 0x8 else 0
        if not flags & 0x20:
            return pos


def repair_short_glyf(original, path):
    f = TTFont(path, lazy=True)
    if "glyf" not in f.reader.keys():
        return path
    loca = f["loca"]
    glyf = bytes(f.reader["glyf"])
    if len(glyf) >= loca[len(loca) - 1]:
        return path
    last = len(original.getGlyphOrder()) - 1
    start = loca[last]
    raw = raw_glyph(original, last)
    missing = raw[len(glyf) - start:loca[last + 1] - start]
    print("note: glyf was %d bytes short; taken from the original's last glyph" % len(missing))
    tables = {tag: f.reader[tag] for tag in f.reader.keys()}
    tables["glyf"] = glyf + missing
    fd, out = tempfile.mkstemp(suffix=".ttf")
    with os.fdopen(fd, "wb") as handle:
        writer = SFNTWriter(handle, len(tables), f.reader.sfntVersion)
        for tag in sorted(tables):
            writer[tag] = tables[tag]
        writer.close()
    return out


def main(argv):
    unframed = "--libeot-0.01" in argv
    argv = [x for x in argv if x != "--libeot-0.01"]
    ignore = set()
    if "--ignore" in argv:
        i = argv.index("--ignore")
        ignore = set(argv[i + 1:])
        argv = argv[:i]
    a = TTFont(argv[1], lazy=False)
    decoded = argv[2]
    if unframed:
        decoded = repair_short_glyf(a, decoded)
    b = TTFont(decoded, lazy=False)
    problems = []
    for tag in sorted(a.reader.keys()):
        if tag in ignore or tag in ("loca", "DSIG"):
            continue
        if tag not in b.reader.keys():
            problems.append("missing table %s" % tag)
            continue
        if tag == "glyf":
            order = a.getGlyphOrder()
            if order != b.getGlyphOrder():
                problems.append("glyph order differs")
                continue
            for index, name in enumerate(order):
                fa, fb = glyph_facts(a, name), glyph_facts(b, name)
                if unframed and fa[0] == "composite" and fa[2]:
                    raw = raw_glyph(b, index)
                    end = component_end(raw)
                    rest = raw[end:]
                    if rest[:len(fa[2])] != fa[2] or len(rest) - len(fa[2]) > 1:
                        problems.append("glyph %s: composite instructions differ" % name)
                    fa, fb = fa[:2], fb[:2]
                if fa != fb:
                    problems.append("glyph %s differs: %r != %r" % (name, fa[:3], fb[:3]))
            continue
        da, db = bytearray(a.reader[tag]), bytearray(b.reader[tag])
        if tag == "head":
            for d in (da, db):
                d[8:12] = b"\0\0\0\0"
                d[16] &= ~0x08  # flags bit 11
        if da != db:
            problems.append("table %s differs (%d and %d bytes)" % (tag, len(da), len(db)))
    for p in problems[:50]:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
