"""The peer of bench_import_font: fontTools decompiling, in full, the tables that the post-read
and kerning steps read (cmap, post, GSUB, GPOS, GDEF, kern). Prints the seconds taken."""
import sys
import time

from fontTools.ttLib import TTFont

path, face = sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 0
start = time.perf_counter()
font = TTFont(path, fontNumber=face, lazy=False) if path.lower().endswith((".ttc", ".otc")) else TTFont(path, lazy=False)
for tag in ("cmap", "post", "GSUB", "GPOS", "GDEF", "kern"):
    if tag in font:
        table = font[tag]
        if hasattr(table, "ensureDecompiled"):
            table.ensureDecompiled(recurse=True)
print("%.6f" % (time.perf_counter() - start))
