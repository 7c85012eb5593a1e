"""Gives a font the name records of the "Webfont Only" test: add_names.py FONT (in place)."""
import sys
from fontTools.ttLib import TTFont

f = TTFont(sys.argv[1])
name = f["name"]
name.names = []
for nid, text in ((0, "Copyright"), (1, "Fam"), (2, "Reg"), (3, "Uid"), (4, "Full"), (5, "Version 1.000"),
                  (6, "PS"), (16, "Typo"), (17, "TypoSub")):
    name.setName(text, nid, 3, 1, 0x409)
for nid, text in ((1, "Fam"), (2, "Reg"), (6, "PS")):
    name.setName(text, nid, 1, 0, 0)
f.save(sys.argv[1])
