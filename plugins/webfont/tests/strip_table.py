"""Writes a copy of a font without one table: strip_table.py IN OUT TAG"""
import sys
from fontTools.ttLib import TTFont

f = TTFont(sys.argv[1])
del f[sys.argv[3]]
f.save(sys.argv[2])
