"""Builds the small test fonts of the sfnt library tests with fontTools' FontBuilder.

Usage: make_fixtures.py OUTDIR
Writes cff.otf (CFF outlines with subroutines), cid.otf (the same, CID-keyed), quad.ttf (TrueType outlines, composites,
instructions, cmap formats 0, 4, 6, 12 and 14, vertical metrics), loop.ttf (composite glyphs
that contain each other), selfcall.otf (a subroutine that calls itself) and collection.ttc
(two faces).
"""
import array
import os
import sys

from fontTools.cffLib import FDArrayIndex, FDSelect, FontDict, SubrsIndex
from fontTools.fontBuilder import FontBuilder
from fontTools.misc.psCharStrings import T2CharString
from fontTools.pens.t2CharStringPen import T2CharStringPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont, newTable
from fontTools.ttLib.tables._c_m_a_p import CmapSubtable
from fontTools.ttLib.tables._g_l_y_f import GlyphComponent
from fontTools.ttLib.tables import ttProgram
from fontTools.ttLib.ttCollection import TTCollection

NAMES = {"familyName": "Fixture", "styleName": "Regular"}


def box(pen, x0, y0, x1, y1):
    pen.moveTo((x0, y0))
    pen.lineTo((x1, y0))
    pen.lineTo((x1, y1))
    pen.lineTo((x0, y1))
    pen.closePath()


def cff_font(path, self_call=False):
    order = [".notdef", "A", "B", "space"]
    fb = FontBuilder(1000, isTTF=False)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({0x41: "A", 0x42: "B", 0x20: "space"})
    strings = {}
    for name in order:
        pen = T2CharStringPen(500, None)
        if name == "A":
            pen.moveTo((100, 0))
            pen.lineTo((250, 700))
            pen.lineTo((400, 0))
            pen.closePath()
            pen.moveTo((150, 100))
            pen.curveTo((150, 300), (350, 300), (350, 100.5))
            pen.closePath()
        elif name == "B":
            pen.moveTo((100, 0))
            pen.curveTo((400, 0), (450, 350), (100, 350))
            pen.curveTo((400, 350), (450, 700), (100, 700))
            pen.closePath()
        elif name == ".notdef":
            box(pen, 50, 0, 450, 700)
        strings[name] = pen.getCharString()
    fb.setupCFF("FixtureCFF-Regular", {"FullName": "Fixture CFF"}, strings,
                {"BlueValues": [-15, 0, 500, 515], "OtherBlues": [-250, -240], "StdVW": 80})
    fb.setupHorizontalMetrics({n: (500 if n != "space" else 250, 0) for n in order})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable(NAMES)
    fb.setupOS2(sTypoAscender=800, sTypoDescender=-200, usWinAscent=800, usWinDescent=200)
    fb.setupPost()
    cff = fb.font["CFF "].cff
    top = cff.topDictIndex[0]
    cs = top.CharStrings
    # Move the box of B's second bowl into local and global subroutines, so drawing needs them.
    private = top.Private
    subrs = SubrsIndex()
    if self_call:
        subrs.append(T2CharString(program=[-107, "callsubr"]))
        cs["A"].program = [-107, "callsubr", "endchar"]
    else:
        subrs.append(T2CharString(program=[100, 0, "rmoveto", 300, 0, "rlineto", "return"]))
        cs["B"].program = [500, -107, "callsubr", 0, 300, "rlineto", -107, "callgsubr", "endchar"]
        cff.GlobalSubrs.append(T2CharString(program=[-300, 0, "rlineto", "return"]))
    private.Subrs = subrs
    private.rawDict["Subrs"] = 0
    fb.font.recalcBBoxes = not self_call  # the bounds of a glyph that never ends cannot be computed
    fb.save(path)


def cid_font(source, path):
    """The CFF fixture made CID-keyed: ROS, one font dictionary holding the private one and its
    subroutines, FDSelect, glyphs named by CID."""
    font = TTFont(source)
    top = font["CFF "].cff.topDictIndex[0]
    order = font.getGlyphOrder()
    names = [".notdef"] + ["cid%05d" % i for i in range(1, len(order))]
    renamed = dict(zip(order, names))
    top.ROS = ("Adobe", "Identity", 0)
    top.CIDCount = len(order)
    fd = FontDict()
    fd.setCFF2(False)
    fd.Private = top.Private
    fd.FontName = "FixtureCID-Regular"
    top.FDArray = FDArrayIndex()
    top.FDArray.append(fd)
    top.FDSelect = FDSelect(None, len(order), 3)
    top.FDSelect.gidArray = [0] * len(order)
    del top.Private
    top.rawDict.pop("Private", None)
    charstrings = top.CharStrings
    charstrings.charStrings = {renamed[k]: v for k, v in charstrings.charStrings.items()}
    top.charset = names
    font.setGlyphOrder(names)
    font["post"].formatType = 3.0
    font.save(path)


def tt_glyphs():
    glyphs = {}
    pen = TTGlyphPen(None)
    box(pen, 50, 0, 450, 700)
    glyphs[".notdef"] = pen.glyph()
    pen = TTGlyphPen(None)
    pen.moveTo((100, 0))
    pen.qCurveTo((250, 200), (400, 0))
    pen.lineTo((400, 700))
    pen.qCurveTo((300, 800), (200, 800), (100, 700))
    pen.closePath()
    # A contour of off-curve points only.
    pen.qCurveTo((200, 300), (300, 300), (300, 400), (200, 400), None)
    pen.closePath()
    glyphs["A"] = pen.glyph()
    glyphs["space"] = TTGlyphPen(None).glyph()
    for name in ("B", "C", "u1F600"):
        glyphs[name] = TTGlyphPen(None).glyph()
    return glyphs


def add_component(glyph, name, x, y, transform=None, flags=0):
    c = GlyphComponent()
    c.glyphName = name
    c.x, c.y = x, y
    c.flags = flags
    if transform is not None:
        c.transform = transform
    glyph.components.append(c)


def tt_font(path, family="Fixture", loop=False):
    order = [".notdef", "A", "B", "C", "space", "u1F600"]
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({0x41: "A", 0x42: "B", 0x43: "C", 0x20: "space", 0x1F600: "u1F600"},
                         uvs=[(0x41, 0xFE00, None), (0x41, 0xFE01, "B"), (0x1F600, 0xFE0F, "u1F600")])
    fb.setupGlyf(tt_glyphs())
    glyf = fb.font["glyf"]
    for name in ("B", "C", "u1F600"):
        g = glyf[name]
        g.numberOfContours = -1
        g.components = []
    if loop:
        add_component(glyf["B"], "C", 0, 0)
        add_component(glyf["C"], "B", 10, 0)
    else:
        add_component(glyf["B"], "A", 20, -30, [[0.5, 0], [0, 0.5]], 0x0800)
        add_component(glyf["B"], "A", 300, 0, [[1.0, 0], [0, -0.75]])
        add_component(glyf["C"], "A", -200, 400, [[0.5, 0.25], [-0.25, 0.5]])
        add_component(glyf["C"], "B", 1000, 0)
    add_component(glyf["u1F600"], "A", 0, 0)
    for name in order:
        g = glyf[name]
        if g.isComposite():
            g.recalcBounds(glyf) if not loop else None
        else:
            g.recalcBounds(glyf)
    prog = ttProgram.Program()
    prog.fromAssembly(["PUSHB[ ]", "1 2 3", "SVTCA[0]", "MDAP[1]", "PUSHW[ ]", "-300 2000", "MIRP[01101]", "IUP[1]"])
    glyf["A"].program = prog
    fb.setupHorizontalMetrics({n: (600 if n != "space" else 250, glyf[n].xMin if hasattr(glyf[n], "xMin") else 0) for n in order})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupVerticalMetrics({n: (1000, 100) for n in order})
    fb.setupVerticalHeader(ascent=500, descent=-500)
    fb.setupNameTable({"familyName": family, "styleName": "Regular", "psName": family + "-Regular"}, mac=True)
    fb.setupOS2(sTypoAscender=800, sTypoDescender=-200, usWinAscent=800, usWinDescent=200, achVendID="MRVN")
    fb.setupPost(keepGlyphNames=True)
    fb.setupMaxp()
    cvt = newTable("cvt ")
    cvt.values = array.array("h", [0, 700, -200, 1234])
    fb.font["cvt "] = cvt
    for tag, asm in (("fpgm", ["PUSHB[ ]", "0", "FDEF[ ]", "DUP[ ]", "ENDF[ ]"]), ("prep", ["NPUSHB[ ]", "1 2", "SCANCTRL[ ]", "INSTR123[ ]"] )):
        t = newTable(tag)
        t.program = ttProgram.Program()
        if tag == "prep":
            t.program.fromBytecode(bytes([0x40, 2, 1, 2, 0x85, 0x7B]))
        else:
            t.program.fromAssembly(asm)
        fb.font[tag] = t
    # cmap formats beyond FontBuilder's: 0 (Macintosh Roman) and 6 (Unicode BMP).
    cmap = fb.font["cmap"]
    f0 = CmapSubtable.newSubtable(0)
    f0.platformID, f0.platEncID, f0.language = 1, 0, 0
    f0.cmap = {0x41: "A", 0x42: "B"}
    f6 = CmapSubtable.newSubtable(6)
    f6.platformID, f6.platEncID, f6.language = 0, 1, 0
    f6.cmap = {0x41: "A", 0x43: "C"}
    cmap.tables += [f0, f6]
    fb.font.recalcBBoxes = not loop  # bounds of glyphs that contain each other cannot be computed
    fb.save(path)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    cff_font(os.path.join(out, "cff.otf"))
    cff_font(os.path.join(out, "selfcall.otf"), self_call=True)
    cid_font(os.path.join(out, "cff.otf"), os.path.join(out, "cid.otf"))
    tt_font(os.path.join(out, "quad.ttf"))
    tt_font(os.path.join(out, "second.ttf"), family="Second")
    tt_font(os.path.join(out, "loop.ttf"), loop=True)
    ttc = TTCollection()
    ttc.fonts = [TTFont(os.path.join(out, "quad.ttf")), TTFont(os.path.join(out, "second.ttf"))]
    ttc.save(os.path.join(out, "collection.ttc"))


if __name__ == "__main__":
    main()
