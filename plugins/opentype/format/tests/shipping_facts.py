"""What fontTools reads of a source font and of its export, as JSON on standard output.
Usage: shipping_facts.py SOURCE EXPORTED [CODE...]

"source" and "exported" each hold "cmap" (every code point of every Unicode subtable, as hexadecimal
text, with the name of its glyph) and, under "contours", the outline points of the glyphs of the
code points (hexadecimal) given on the command line, as lists of [x, y, on-curve] per contour
(TrueType outlines), or null."""
import json
import sys

from fontTools.ttLib import TTFont


def facts(path, glyphs_by_code):
    font = TTFont(path)
    cmap = {}
    for table in font["cmap"].tables:
        if table.isUnicode():
            for code, name in table.cmap.items():
                cmap.setdefault("%04X" % code, name)
    contours = {}
    for key, code in glyphs_by_code.items():
        name = cmap.get(code)
        if name is None or "glyf" not in font:
            contours[key] = None
            continue
        glyph = font["glyf"][name]
        coords, ends, flags = glyph.getCoordinates(font["glyf"])
        out, start = [], 0
        for end in ends:
            out.append([[int(x), int(y), bool(flags[i] & 1)] for i, (x, y) in enumerate(coords[start:end + 1], start)])
            start = end + 1
        contours[key] = out
    return {"cmap": cmap, "contours": contours}


def main():
    source, exported = sys.argv[1], sys.argv[2]
    codes = {code.upper(): code.upper() for code in sys.argv[3:]}
    print(json.dumps({"source": facts(source, codes), "exported": facts(exported, codes)}))


if __name__ == "__main__":
    main()
