"""Prints fontTools' view of a font as JSON, for comparison with our sfnt library.

Usage: dump_fonttools.py FONT [FACE_INDEX] [--no-glyphs]
Run with Debian's /usr/bin/python3 (fontTools from python3-fonttools).
"""
import json
import sys

from fontTools.misc.fixedTools import floatToFixed
from fontTools.pens.recordingPen import RecordingPen
from fontTools.ttLib import TTFont

FIXED = {("head", "tableVersion"), ("head", "fontRevision"), ("post", "formatType"), ("post", "italicAngle")}
PANOSE = ["bFamilyType", "bSerifStyle", "bWeight", "bProportion", "bContrast", "bStrokeVariation",
          "bArmStyle", "bLetterForm", "bMidline", "bXHeight"]


def plain(v):
    if isinstance(v, (list, tuple)):
        return [plain(x) for x in v]
    if isinstance(v, bytes):
        return v.decode("latin-1")
    return v


def fixed_fields(font, tag):
    t = font[tag]
    out = {}
    for name, value in vars(t).items():
        if name.startswith("_") or name in ("tableTag", "data", "glyphOrder", "extraNames", "mapping", "reserved"):
            continue
        if tag == "OS/2" and name == "panose":
            for field in PANOSE:
                out[field] = getattr(value, field)
            continue
        if tag == "OS/2" and name == "achVendID":
            raw = value.encode("latin-1") if isinstance(value, str) else value
            out[name] = int.from_bytes(raw.ljust(4, b" ")[:4], "big")
            continue
        if (tag, name) in FIXED:
            value = floatToFixed(value, 16)
        if isinstance(value, (int, float)):
            out[name] = value
    return out


def assembly(lines):
    """Instructions and values only: comments and blank lines differ between tools."""
    out = []
    for line in lines:
        line = line.split("/*")[0].strip()
        if line:
            out.append(line)
    return out


def cff_dict(d):
    out = {}
    for key in d.rawDict:
        if key in ("Private", "CharStrings", "charset", "Encoding", "FDArray", "FDSelect", "Subrs"):
            continue
        out[key] = plain(getattr(d, key))
    return out


def main():
    path = sys.argv[1]
    args = [a for a in sys.argv[2:] if not a.startswith("--")]
    index = int(args[0]) if args else 0
    glyphs = "--no-glyphs" not in sys.argv
    coordinates = "--coordinates" in sys.argv
    font = TTFont(path, fontNumber=index, lazy=False)
    order = font.getGlyphOrder()
    out = {"glyphOrder": order, "tags": sorted(t for t in font.keys() if t != "GlyphOrder"), "tables": {}}
    tables = out["tables"]
    for tag in ("head", "hhea", "vhea", "maxp", "OS/2", "post"):
        if tag in font:
            tables[tag] = fixed_fields(font, tag)
    if "name" in font:
        recs = []
        for n in font["name"].names:
            try:
                s = n.toUnicode()
            except UnicodeDecodeError:
                s = None
            recs.append([n.platformID, n.platEncID, n.langID, n.nameID, s])
        tables["name"] = recs
    if "cmap" in font:
        subs = []
        for s in font["cmap"].tables:
            entry = {"platformID": s.platformID, "platEncID": s.platEncID, "format": s.format}
            if s.format == 14:
                entry["uvs"] = {str(k): [[cp, g] for cp, g in v] for k, v in s.uvsDict.items()}
            elif hasattr(s, "cmap"):
                entry["language"] = s.language
                entry["map"] = {str(k): v for k, v in s.cmap.items()}
            subs.append(entry)
        best = font["cmap"].getBestCmap()
        tables["cmap"] = {"subtables": subs, "best": {str(k): v for k, v in (best or {}).items()}}
    for tag in ("hmtx", "vmtx"):
        if tag in font:
            m = font[tag].metrics
            tables[tag] = [list(m[g]) for g in order]
    if "cvt " in font:
        tables["cvt "] = list(font["cvt "].values)
    for tag in ("fpgm", "prep"):
        if tag in font:
            tables[tag] = assembly(font[tag].program.getAssembly())
    if "CFF " in font:
        cff = font["CFF "].cff
        td = cff.topDictIndex[0]
        entry = {"fontNames": list(cff.fontNames), "top": cff_dict(td)}
        if hasattr(td, "Private") and "Private" in td.rawDict:
            entry["private"] = cff_dict(td.Private)
        if hasattr(td, "FDArray") and "FDArray" in td.rawDict:
            entry["fdarray"] = [{"top": cff_dict(fd), "private": cff_dict(fd.Private)} for fd in td.FDArray]
        tables["CFF "] = entry
    if glyphs:
        glyph_set = font.getGlyphSet()
        glyf = font["glyf"] if "glyf" in font else None
        gout = {}
        for name in order:
            g = glyph_set[name]
            pen = RecordingPen()
            g.draw(pen)
            ops = []
            for op, pts in pen.value:
                item = [op]
                if op == "addComponent":
                    item += [pts[0]] + list(pts[1])
                else:
                    for p in pts:
                        item += [None] if p is None else [p[0], p[1]]
                ops.append(item)
            entry = {"width": g.width, "ops": ops}
            if glyf is not None:
                tg = glyf[name]
                prog = getattr(tg, "program", None)
                entry["assembly"] = assembly(prog.getAssembly()) if prog is not None else []
                entry["composite"] = bool(tg.isComposite())
                if tg.isComposite():
                    comps = []
                    for c in tg.components:
                        t = getattr(c, "transform", [[1, 0], [0, 1]])
                        comps.append([c.glyphName, t[0][0], t[0][1], t[1][0], t[1][1],
                                      getattr(c, "x", 0), getattr(c, "y", 0)])
                    entry["components"] = comps
            gout[name] = entry
        out["glyphs"] = gout
    if coordinates and "glyf" in font:
        glyf = font["glyf"]
        flat = {}
        for name in order:
            try:
                coords, ends, flags = glyf[name].getCoordinates(glyf)
            except Exception:  # loops are reported by the library under test, not here
                continue
            flat[name] = {"coords": [list(p) for p in coords], "endPts": list(ends), "onCurve": [f & 1 for f in flags]}
        out["coordinates"] = flat
    json.dump(out, sys.stdout, separators=(",", ":"))


if __name__ == "__main__":
    main()
