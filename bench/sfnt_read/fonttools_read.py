"""The reference work for bench/sfnt_read: fontTools opens each font with every table decoded
and draws every glyph. Prints one line per font: the path and the best time in seconds.

Usage: fonttools_read.py ROUNDS FONT...   (run with /usr/bin/python3)
"""
import sys
import time

from fontTools.pens.basePen import NullPen
from fontTools.ttLib import TTFont


def work(path):
    font = TTFont(path, lazy=False)
    glyphs = font.getGlyphSet()
    pen = NullPen()
    for name in font.getGlyphOrder():
        glyphs[name].draw(pen)


def main():
    rounds = int(sys.argv[1])
    for path in sys.argv[2:]:
        best = float("inf")
        for _ in range(rounds):
            start = time.perf_counter()
            work(path)
            best = min(best, time.perf_counter() - start)
        print("%s\t%.6f" % (path, best), flush=True)


if __name__ == "__main__":
    main()
