#!/usr/bin/python3
"""Prints, as JSON, what fontTools reads of the tables the post-processing rewrites."""
import json
import sys

from fontTools.ttLib import TTFont


def facts(path):
    font = TTFont(path)
    out = {"glyphOrder": font.getGlyphOrder()}
    if "cmap" in font:
        subs = []
        for t in font["cmap"].tables:
            sub = {"platform": t.platformID, "encoding": t.platEncID, "format": t.format}
            if t.format == 14:
                sub["uvs"] = {"%X" % sel: [["%X" % base, name] for base, name in seqs]
                              for sel, seqs in t.uvsDict.items()}
            else:
                sub["map"] = {"%X" % cp: name for cp, name in t.cmap.items()}
            subs.append(sub)
        out["cmap"] = subs
    if "OS/2" in font:
        os2 = font["OS/2"]
        out["OS/2"] = {k: getattr(os2, k) for k in (
            "yStrikeoutSize", "yStrikeoutPosition", "ySubscriptXSize", "ySubscriptYSize",
            "ySubscriptXOffset", "ySubscriptYOffset", "ySuperscriptXSize", "ySuperscriptYSize",
            "ySuperscriptXOffset", "ySuperscriptYOffset", "usWeightClass", "usWidthClass",
            "usFirstCharIndex", "usLastCharIndex")}
    if "name" in font:
        out["name"] = [[r.nameID, r.platformID, r.platEncID, r.langID, r.toUnicode()]
                       for r in font["name"].names]
    if "kern" in font:
        kern = font["kern"]
        out["kern"] = {"version": kern.version, "subtables": [
            {"coverage": t.coverage, "format": t.format,
             "pairs": [[l, r, v] for (l, r), v in sorted(t.kernTable.items())]}
            for t in kern.kernTables]}
    if "STAT" in font:
        stat = font["STAT"].table
        out["STAT"] = {
            "axes": [[a.AxisTag, a.AxisNameID, a.AxisOrdering] for a in stat.DesignAxisRecord.Axis],
            "values": [[v.Format, v.AxisIndex, v.Flags, v.Value, v.ValueNameID]
                       for v in (stat.AxisValueArray.AxisValue if stat.AxisValueArray else [])],
            "elidedFallbackNameID": getattr(stat, "ElidedFallbackNameID", None)}
    if "COLR" in font:
        colr = font["COLR"]
        out["COLR"] = {base: [[layer.name, layer.colorID] for layer in layers]
                       for base, layers in colr.ColorLayers.items()}
    if "CPAL" in font:
        out["CPAL"] = [[[c.red, c.green, c.blue, c.alpha] for c in p] for p in font["CPAL"].palettes]
    if "sbix" in font:
        out["sbix"] = {str(size): {"resolution": strike.resolution,
                                   "glyphs": {name: [g.graphicType, g.imageData.hex()]
                                              for name, g in strike.glyphs.items() if g.graphicType}}
                       for size, strike in font["sbix"].strikes.items()}
    if "SVG " in font:
        out["SVG "] = [[start, end, doc] for doc, start, end in font["SVG "].docList]
    return out


json.dump(facts(sys.argv[1]), sys.stdout)
