# Reads a TrueType export and, optionally, the CFF export of the same instance with fontTools and
# prints, as JSON, what the TrueType tests compare: the tables, the header figures, the gasp ranges,
# and per glyph the area and bounds (fontTools' AreaPen and BoundsPen) of both outlines.
import json
import sys

from fontTools.pens.areaPen import AreaPen
from fontTools.pens.boundsPen import BoundsPen
from fontTools.ttLib import TTFont


def outlines(font):
    glyph_set = font.getGlyphSet()
    out = {}
    for name in font.getGlyphOrder():
        area, bounds = AreaPen(glyph_set), BoundsPen(glyph_set)
        glyph_set[name].draw(area)
        glyph_set[name].draw(bounds)
        out[name] = {"area": area.value, "bounds": list(bounds.bounds) if bounds.bounds else None,
                     "width": font["hmtx"][name][0], "lsb": font["hmtx"][name][1]}
    return out


ttf = TTFont(sys.argv[1])
facts = {"tables": sorted(ttf.keys()), "glyphOrder": ttf.getGlyphOrder(), "sfntVersion": ttf.sfntVersion.hex()
         if isinstance(ttf.sfntVersion, bytes) else ttf.sfntVersion.encode("latin-1").hex()}
head, hhea, maxp, os2 = ttf["head"], ttf["hhea"], ttf["maxp"], ttf["OS/2"]
facts["head"] = {k: getattr(head, k) for k in ("lowestRecPPEM", "indexToLocFormat", "created", "unitsPerEm")}
facts["hhea"] = {k: getattr(hhea, k) for k in ("ascent", "descent", "lineGap", "advanceWidthMax", "minLeftSideBearing", "minRightSideBearing", "xMaxExtent",
                                               "numberOfHMetrics")}
facts["maxp"] = {k: getattr(maxp, k) for k in ("tableVersion", "numGlyphs", "maxPoints", "maxContours", "maxCompositePoints",
                                               "maxCompositeContours", "maxZones", "maxTwilightPoints", "maxStorage",
                                               "maxFunctionDefs", "maxStackElements", "maxSizeOfInstructions",
                                               "maxComponentElements", "maxComponentDepth")}
facts["post"] = ttf["post"].formatType
facts["xAvgCharWidth"] = os2.xAvgCharWidth
facts["OS/2"] = {k: getattr(os2, k) for k in ("version", "sTypoAscender", "sTypoDescender", "sTypoLineGap", "usWinAscent",
                                              "usWinDescent", "usFirstCharIndex", "usLastCharIndex")}
facts["cmap"] = {str(c): n for c, n in ttf["cmap"].getBestCmap().items()} if "cmap" in ttf else None
facts["names"] = {str(r.nameID): r.toUnicode() for r in ttf["name"].names} if "name" in ttf else None
facts["gasp"] = {str(k): v for k, v in ttf["gasp"].gaspRange.items()} if "gasp" in ttf else None
facts["cvt"] = list(ttf["cvt "].values) if "cvt " in ttf else None
facts["fpgm"] = ttf["fpgm"].program.getAssembly() if "fpgm" in ttf else None
facts["prep"] = ttf["prep"].program.getAssembly() if "prep" in ttf else None
glyf = ttf["glyf"]
facts["programs"] = {n: glyf[n].program.getAssembly() for n in ttf.getGlyphOrder()
                     if hasattr(glyf[n], "program") and glyf[n].program and glyf[n].program.getBytecode()}
facts["components"] = {n: [[c.glyphName, c.x, c.y] + ([list(map(list, c.transform))] if hasattr(c, "transform") else [])
                           for c in glyf[n].components] for n in ttf.getGlyphOrder() if glyf[n].isComposite()}
facts["contours"] = {n: glyf[n].numberOfContours for n in ttf.getGlyphOrder()}
facts["points"] = {n: len(glyf[n].coordinates) if glyf[n].numberOfContours > 0 else 0 for n in ttf.getGlyphOrder()}
facts["glyphs"] = outlines(ttf)
if len(sys.argv) > 2:
    facts["cff"] = outlines(TTFont(sys.argv[2]))
print(json.dumps(facts))
