# Reads an exported font with fontTools and prints what the export tests compare, as JSON:
# per glyph its area, bounds and segment counts; the names; OS/2 and head style bits; the post
# format. With a second argument (a JSON file of expected outlines), the same figures for those
# outlines, drawn through the same fontTools pens.
import json
import sys

from fontTools.pens.areaPen import AreaPen
from fontTools.pens.boundsPen import BoundsPen
from fontTools.pens.recordingPen import RecordingPen
from fontTools.ttLib import TTFont


def figures(draw):
    area, bounds, rec = AreaPen(), BoundsPen(None), RecordingPen()
    draw(area)
    draw(bounds)
    draw(rec)
    ops = [op for op, _ in rec.value]
    return {"area": abs(area.value), "bounds": list(bounds.bounds) if bounds.bounds else None,
            "curves": ops.count("curveTo"), "lines": ops.count("lineTo")}


def draw_contours(contours):
    def draw(pen):
        for contour in contours:
            # [x, y, type] with the last node as the start, as the editor stores it.
            nodes = contour[-1:] + contour[:-1]
            pen.moveTo(tuple(nodes[0][:2]))
            i = 1
            offs = []
            while i <= len(nodes):
                n = nodes[i % len(nodes)]
                if n[2] == "offcurve":
                    offs.append(tuple(n[:2]))
                elif n[2] == "curve":
                    pen.curveTo(*offs, tuple(n[:2]))
                    offs = []
                else:
                    if i < len(nodes):
                        pen.lineTo(tuple(n[:2]))
                i += 1
            pen.closePath()
    return draw


font = TTFont(sys.argv[1])
glyph_set = font.getGlyphSet()
out = {"glyphs": {}, "expected": {}}
for name in font.getGlyphOrder():
    out["glyphs"][name] = figures(glyph_set[name].draw)
    out["glyphs"][name]["width"] = font["hmtx"][name][0]
name = font["name"]
# The Windows English records, which every platform reads; the Mac records carry the preferred
# names where the font has them.
out["names"] = {str(i): str(name.getName(i, 3, 1, 0x409) or name.getDebugName(i) or "")
                for i in (1, 2, 4, 6, 16, 17)}
out["macNames"] = {str(i): str(name.getName(i, 1, 0, 0) or "") for i in (1, 2, 4)}
out["fsSelection"] = font["OS/2"].fsSelection
out["weightClass"] = font["OS/2"].usWeightClass
out["codePages"] = [b for b in range(64)
                    if (font["OS/2"].ulCodePageRange1 | font["OS/2"].ulCodePageRange2 << 32) >> b & 1]
out["macStyle"] = font["head"].macStyle
out["post"] = font["post"].formatType
out["glyphOrder"] = font.getGlyphOrder()
# Every name record: "platform,encoding,language,id" and its text.
out["records"] = {"%d,%d,0x%04X,%d" % (r.platformID, r.platEncID, r.langID, r.nameID): r.toUnicode()
                  for r in name.names}
if len(sys.argv) > 2:
    with open(sys.argv[2]) as f:
        expected = json.load(f)
    for g, contours in expected.items():
        out["expected"][g] = figures(draw_contours(contours))
print(json.dumps(out))
