"""Reference data for the import tests, from fontTools.

  import_reference.py dump FONT [FACE]   outlines and metrics of a font as JSON
  import_reference.py points FONT        every TrueType contour's points in stored order, and
                                         where each component lands, as JSON
  import_reference.py fixtures DIR       writes the small fonts the tests import
"""
import json
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.recordingPen import RecordingPen
from fontTools.pens.t2CharStringPen import T2CharStringPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTCollection, TTFont
from fontTools.ttLib.tables._g_l_y_f import Glyph, GlyphComponent


def r(v):
    return round(float(v), 2)


def area2(points):
    s = 0.0
    for i in range(len(points)):
        x0, y0 = points[i]
        x1, y1 = points[(i + 1) % len(points)]
        s += x0 * y1 - x1 * y0
    return s


def dump(path, face):
    font = TTFont(path, fontNumber=face, lazy=True) if path.lower().endswith(".ttc") else TTFont(path, lazy=True)
    glyphs = {}
    glyph_set = font.getGlyphSet()
    hmtx = font["hmtx"]
    if "glyf" in font:
        glyf = font["glyf"]
        for name in font.getGlyphOrder():
            g = glyf[name]
            entry = {"w": hmtx[name][0], "components": [], "contours": 0, "pts": [], "area2": 0.0}
            if g.isComposite():
                entry["components"] = component_placements(glyf, g)
            elif g.numberOfContours > 0:
                coords, ends, flags = g.getCoordinates(glyf)
                # Placed as renderers place it: the left side bearing decides where xMin goes.
                shift = hmtx[name][1] - g.xMin
                coords = [(x + shift, y) for x, y in coords]
                start = 0
                a = 0.0
                pts = set()
                for e in ends:
                    contour = coords[start:e + 1]
                    a += area2(contour)
                    pts.update((r(x), r(y)) for x, y in contour)
                    start = e + 1
                entry["contours"] = len(ends)
                entry["pts"] = sorted(pts)
                entry["area2"] = a
            glyphs[name] = entry
    else:
        for name in font.getGlyphOrder():
            pen = RecordingPen()
            glyph_set[name].draw(pen)
            contours, current = [], []
            for op, args in pen.value:
                if op == "moveTo":
                    current = [args[0]]
                elif op in ("lineTo", "curveTo", "qCurveTo"):
                    current.extend(args)
                elif op in ("closePath", "endPath"):
                    contours.append(current)
                    current = []
            if current:
                contours.append(current)
            pts = {(r(x), r(y)) for c in contours for x, y in c}
            glyphs[name] = {"w": hmtx[name][0], "components": [], "contours": len(contours),
                            "pts": sorted(pts), "area2": sum(area2(c) for c in contours)}
    os2 = font["OS/2"] if "OS/2" in font else None
    name = font["name"]
    family = name.getDebugName(16) or name.getDebugName(1)
    cmap = font.getBestCmap() or {}
    info = {
        "unitsPerEm": font["head"].unitsPerEm,
        "familyName": family,
        "ascender": os2.sTypoAscender if os2 else None,
        "descender": os2.sTypoDescender if os2 else None,
        "xHeight": getattr(os2, "sxHeight", None) if os2 and os2.version >= 2 else None,
        "capHeight": getattr(os2, "sCapHeight", None) if os2 and os2.version >= 2 else None,
        "weightClass": os2.usWeightClass if os2 else None,
        "italicAngle": font["post"].italicAngle,
        "unicodes": {n: sorted("%04X" % c for c, g in cmap.items() if g == n) for n in set(cmap.values())},
        "glyphOrder": font.getGlyphOrder(),
    }
    json.dump({"info": info, "glyphs": glyphs}, sys.stdout)


def component_placements(glyf, g):
    """Each component's matrix and the offset renderers give it (point matching and scaled
    offsets resolved), read off the composite's resolved points."""
    coords, _, _ = g.getCoordinates(glyf)
    out, index = [], 0
    for c in g.components:
        t = getattr(c, "transform", [[1, 0], [0, 1]])
        base, _, _ = glyf[c.glyphName].getCoordinates(glyf)
        if len(base):
            x0, y0 = base[0]
            dx = coords[index][0] - (t[0][0] * x0 + t[1][0] * y0)
            dy = coords[index][1] - (t[0][1] * x0 + t[1][1] * y0)
        else:
            dx, dy = getattr(c, "x", 0), getattr(c, "y", 0)
        index += len(base)
        out.append([c.glyphName, r(t[0][0]), r(t[0][1]), r(t[1][0]), r(t[1][1]), r(dx), r(dy)])
    return out


def points(path):
    font = TTFont(path, lazy=True)
    glyf, hmtx = font["glyf"], font["hmtx"]
    glyphs = []
    for name in font.getGlyphOrder():
        g = glyf[name]
        entry = {}
        if g.isComposite():
            entry["components"] = component_placements(glyf, g)
        elif g.numberOfContours > 0:
            coords, ends, flags = g.getCoordinates(glyf)
            shift = hmtx[name][1] - g.xMin
            contours, start = [], 0
            for e in ends:
                contours.append([[x + shift, y, flags[i] & 1] for i, (x, y) in enumerate(coords[start:e + 1], start)])
                start = e + 1
            entry["contours"] = contours
        glyphs.append(entry)
    json.dump({"glyphs": glyphs}, sys.stdout)


def draw_box(pen, x0, y0, x1, y1):
    pen.moveTo((x0, y0))
    pen.lineTo((x1, y0))
    pen.lineTo((x1, y1))
    pen.lineTo((x0, y1))
    pen.closePath()


def draw_o(pen):
    # Ends with a curve that returns to its start point.
    pen.moveTo((300, 0))
    pen.curveTo((450, 0), (550, 100), (550, 250))
    pen.curveTo((550, 400), (450, 500), (300, 500))
    pen.curveTo((150, 500), (50, 400), (50, 250))
    pen.curveTo((50, 100), (150, 0), (300, 0))
    pen.closePath()


def base_builder(cff, family, style="Regular", upm=1000):
    fb = FontBuilder(upm, isTTF=not cff)
    order = [".notdef", "space", "A", "O", "Omega", "acute", "Aacute"]
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({0x20: "space", 0x41: "A", 0x4F: "O", 0x3A9: "Omega", 0xB4: "acute", 0xC1: "Aacute"})
    fb.setupNameTable({"familyName": family, "styleName": style, "psName": family.replace(" ", "") + "-" + style})
    return fb, order


def make_cff(path, family="Morvane Test CFF", apex=700):
    fb, order = base_builder(True, family)
    charstrings = {}
    for name in order:
        pen = T2CharStringPen(600, None)
        if name == "A":
            pen.moveTo((10, 0)); pen.lineTo((300, apex)); pen.lineTo((590, 0)); pen.closePath()
        elif name in ("O", "Omega"):
            draw_o(pen)
        elif name in ("acute", "Aacute"):
            draw_box(pen, 250, 750, 350, 850)
        elif name == ".notdef":
            draw_box(pen, 50, 0, 550, 700)
        charstrings[name] = pen.getCharString()
    fb.setupCFF(fb.font["name"].getDebugName(6), {"FullName": family}, charstrings,
                {"BlueValues": [-12, 0, 480, 492], "OtherBlues": [-250, -240], "StdVW": 80})
    fb.setupHorizontalMetrics({n: (600, 0) for n in order})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupOS2(sTypoAscender=800, sTypoDescender=-200, usWinAscent=800, usWinDescent=200,
                usWeightClass=700, sxHeight=480, sCapHeight=700, achVendID="MRVN")
    fb.setupPost(italicAngle=0)
    fb.save(path)


def tt_glyphs(order, loop=False):
    glyphs = {}
    for name in order:
        pen = TTGlyphPen(None)
        if name == "A":
            pen.moveTo((10, 0)); pen.lineTo((300, 700)); pen.lineTo((590, 0)); pen.closePath()
        elif name in ("O", "Omega"):
            # Clockwise, as TrueType contours run.
            pen.moveTo((300, 0)); pen.qCurveTo((50, 0), (50, 250)); pen.qCurveTo((50, 500), (300, 500))
            pen.qCurveTo((550, 500), (550, 250)); pen.qCurveTo((550, 0), (300, 0)); pen.closePath()
        elif name == "acute":
            draw_box(pen, 250, 750, 350, 850)
        elif name == ".notdef":
            draw_box(pen, 50, 0, 550, 700)
        glyphs[name] = pen.glyph()
    g = Glyph()
    g.numberOfContours = -1
    c1, c2 = GlyphComponent(), GlyphComponent()
    c1.glyphName, c1.x, c1.y, c1.flags = "A", 0, 0, 0
    c2.glyphName, c2.x, c2.y, c2.flags = ("Aacute" if loop else "acute"), 20, 100, 0
    g.components = [c1, c2]
    glyphs["Aacute"] = g
    if loop:
        # A refers to Aacute, which refers back to A.
        a = Glyph()
        a.numberOfContours = -1
        c = GlyphComponent()
        c.glyphName, c.x, c.y, c.flags = "Aacute", 0, 0, 0
        a.components = [c]
        glyphs["A"] = a
    return glyphs


def make_tt(path, family="Morvane Test TT", style="Regular", asc=800, desc=-200, loop=False, weight=400):
    fb, order = base_builder(False, family, style)
    fb.setupGlyf(tt_glyphs(order, False))
    if loop:
        # Set after the builder measured the glyphs: measuring a loop never ends.
        glyf = fb.font["glyf"]
        for name, g in tt_glyphs(order, True).items():
            if g.numberOfContours == -1:
                g.xMin = g.yMin = g.xMax = g.yMax = 0
            else:
                g.recalcBounds(glyf)
            glyf[name] = g
    fb.setupHorizontalMetrics({n: (600, 0) for n in order})
    fb.setupHorizontalHeader(ascent=asc, descent=desc)
    fb.setupOS2(sTypoAscender=asc, sTypoDescender=desc, usWinAscent=max(asc, 0), usWinDescent=abs(desc),
                usWeightClass=weight, achVendID="UKWN")
    fb.setupPost()
    fb.font["prep"] = __import__("fontTools.ttLib", fromlist=["newTable"]).newTable("prep")
    from fontTools.ttLib.tables import ttProgram
    prog = ttProgram.Program()
    prog.fromAssembly(["PUSHB[ ]", "1", "POP[ ]"])
    fb.font["prep"].program = prog
    fb.font.recalcBBoxes = not loop
    fb.save(path)


def finish_tt(fb, order):
    """Bounds, metrics and the tables every TrueType fixture needs, after its glyphs."""
    glyf = fb.font["glyf"]
    for name in order:
        glyf[name].recalcBounds(glyf)
    # Side bearings equal to the outlines' left edges: nothing is shifted on import.
    fb.setupHorizontalMetrics({n: (600, getattr(glyf[n], "xMin", 0)) for n in order})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupOS2(sTypoAscender=800, sTypoDescender=-200, usWinAscent=800, usWinDescent=200)
    fb.setupPost()


def make_tricky(path):
    """Components attached by point numbers and with scaled offsets, glyph names that are not
    ASCII, and a glyph whose program is cut short."""
    fb, order = base_builder(False, "Morvane Test Tricky")
    glyphs = tt_glyphs(order)
    # "caf\u00c3\u00a9" is written as the bytes of "caf\u00e9" in UTF-8.
    order = order + ["caf\u00e9", "caf\u00e8", "twice", "Oattached", "Ascaled", "Acut", "caf\u00c3\u00a9"]
    fb.setupGlyphOrder(order)
    pen = TTGlyphPen(None)
    draw_box(pen, 100, 100, 200, 200)
    glyphs["caf\u00e9"] = pen.glyph()
    pen = TTGlyphPen(None)
    draw_box(pen, 300, 300, 400, 400)
    glyphs["caf\u00e8"] = pen.glyph()
    pen = TTGlyphPen(None)
    draw_box(pen, 500, 500, 600, 600)
    glyphs["caf\u00c3\u00a9"] = pen.glyph()

    def composite(*components):
        g = Glyph()
        g.numberOfContours = -1
        g.components = list(components)
        return g

    def component(name, x=0, y=0, flags=0, first=None, second=None, scale=None):
        c = GlyphComponent()
        c.glyphName, c.flags = name, flags
        if first is None:
            c.x, c.y = x, y
        else:
            c.firstPt, c.secondPt = first, second
        if scale is not None:
            c.transform = [[scale, 0], [0, scale]]
        return c

    glyphs["twice"] = composite(component("caf\u00e8", 10, 0), component("caf\u00e9", 0, 10))
    # The acute box (point 2 at (350, 850)) with an O whose point 0 (300, 0) is attached to it.
    glyphs["Oattached"] = composite(component("acute"), component("O", first=2, second=0))
    # Half an A whose offset (100, 50) is scaled with it, as flag 0x800 asks.
    glyphs["Ascaled"] = composite(component("A", 100, 50, flags=0x800, scale=0.5))
    pen = TTGlyphPen(None)
    draw_box(pen, 0, 0, 10, 10)
    glyphs["Acut"] = pen.glyph()
    fb.setupGlyf(glyphs)
    from fontTools.ttLib.tables import ttProgram
    cut = ttProgram.Program()
    cut.fromBytecode(bytes([0x40, 5, 1, 2]))  # NPUSHB of 5 values with 2 bytes left
    fb.font["glyf"]["Acut"].program = cut
    finish_tt(fb, order)
    fb.save(path)


def make_follow(path):
    """A composite whose components are renamed by each naming step: a nice name for a value of
    the character map, a name from a substitution, and a name the feature syntax cannot carry,
    which a substitution of ss01 and a kerning pair also name."""
    from fontTools.feaLib.builder import addOpenTypeFeaturesFromString
    fb, order = base_builder(False, "Morvane Test Follow")
    order = [".notdef", "A", "uni0042", "glyph4", "caf\u00e9", "both"]
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({0x41: "A", 0x42: "uni0042"})
    glyphs = {}
    for i, name in enumerate(order[:-1]):
        pen = TTGlyphPen(None)
        draw_box(pen, 10 * i, 0, 10 * i + 100, 100)
        glyphs[name] = pen.glyph()
    both = Glyph()
    both.numberOfContours = -1
    both.components = []
    for name, x in (("uni0042", 0), ("glyph4", 200), ("caf\u00e9", 400)):
        c = GlyphComponent()
        c.glyphName, c.x, c.y, c.flags = name, x, 0, 0
        both.components.append(c)
    glyphs["both"] = both
    fb.setupGlyf(glyphs)
    finish_tt(fb, order)
    addOpenTypeFeaturesFromString(fb.font, "feature smcp { sub A by glyph4; } smcp;\n"
                                           "feature ss01 { sub uni0042 by A; } ss01;\n"
                                           "feature kern { pos uni0042 A -50; } kern;")
    # The feature syntax has no such name: ss01's substitution and the kerning pair are given it.
    for lookup in fb.font["GSUB"].table.LookupList.Lookup:
        for subtable in lookup.SubTable:
            if subtable.mapping == {"uni0042": "A"}:
                subtable.mapping = {"caf\u00e9": "A"}
    for lookup in fb.font["GPOS"].table.LookupList.Lookup:
        for subtable in lookup.SubTable:
            subtable.Coverage.glyphs = ["caf\u00e9"]
    fb.save(path)


def make_gsub_loop(path):
    """calt's contextual lookups call each other in a loop (L2 -> L1 -> L0 -> L2); liga is sound."""
    from fontTools.feaLib.builder import addOpenTypeFeaturesFromString
    make_tt(path, family="Morvane Test Loop")
    font = TTFont(path)
    addOpenTypeFeaturesFromString(font, """
lookup S { sub A by O; } S;
lookup L0 { sub A' lookup S O; } L0;
lookup L1 { sub A' lookup L0 O; } L1;
lookup L2 { sub A' lookup L1 O; } L2;
feature calt { lookup L2; } calt;
feature liga { sub O A by Omega; } liga;
""", tables=["GSUB"])
    lookups = font["GSUB"].table.LookupList.Lookup

    def calls(obj, seen):
        # Every lookup record below a subtable, whatever its format.
        if id(obj) in seen or not hasattr(obj, "__dict__"):
            return
        seen.add(id(obj))
        if hasattr(obj, "LookupListIndex"):
            yield obj
        for value in vars(obj).values():
            for item in value if isinstance(value, list) else [value]:
                yield from calls(item, seen)

    # L0 (index 1) calls L2 (index 3) in place of S.
    for record in calls(lookups[1].SubTable[0], set()):
        record.LookupListIndex = 3
    font.save(path)


def fixtures(folder):
    make_tricky(folder + "/tricky.ttf")
    make_follow(folder + "/follow.ttf")
    make_cff(folder + "/cff.otf")
    make_tt(folder + "/tt.ttf")
    make_gsub_loop(folder + "/gsub-loop.ttf")
    make_tt(folder + "/loop.ttf", loop=True)
    make_tt(folder + "/suspicious.ttf", asc=200, desc=-100)
    make_tt(folder + "/bold.ttf", family="Morvane Test Two", style="Bold", weight=700)
    coll = TTCollection()
    coll.fonts = [TTFont(folder + "/tt.ttf"), TTFont(folder + "/bold.ttf")]
    coll.save(folder + "/two.ttc")
    # Collections of PostScript-outline faces (read through the outline tool), with and without
    # PostScript names (without them no face chooser is offered).
    make_cff(folder + "/cff-two.otf", family="Morvane Test CFF Two", apex=650)
    coll = TTCollection()
    coll.fonts = [TTFont(folder + "/cff.otf"), TTFont(folder + "/cff-two.otf")]
    coll.save(folder + "/two-cff.ttc")
    for font in coll.fonts:
        font["name"].removeNames(nameID=6)
    coll.save(folder + "/two-cff-unnamed.ttc")


if __name__ == "__main__":
    if sys.argv[1] == "dump":
        dump(sys.argv[2], int(sys.argv[3]) if len(sys.argv) > 3 else 0)
    elif sys.argv[1] == "points":
        points(sys.argv[2])
    elif sys.argv[1] == "fixtures":
        fixtures(sys.argv[2])
