"""Prints a font's post format and its name records, read with fontTools (WOFF and WOFF2 too).

name_records.py FONT  ->  "post 3.0" then "platform nameID text" per record, in file order
"""
import sys
from fontTools.ttLib import TTFont

f = TTFont(sys.argv[1])
print("post %.1f" % f["post"].formatType)
for n in f["name"].names:
    print("%d %d %s" % (n.platformID, n.nameID, n.toUnicode()))
