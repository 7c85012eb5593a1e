"""Prints, as JSON, what the pair-positioning subtables of a compiled font's GPOS table take up,
read from the table's bytes: for every lookup in lookup-list order, whether it is an extension
lookup, and for every pair subtable its format and the bytes from its start to the end of the
farthest structure it refers to (pair sets or class matrix, coverage, class definitions). The
font's glyph order goes under "glyphOrder".
Usage: pair_subtables.py FONT"""
import json
import struct
import sys

from fontTools.ttLib import TTFont


def u16(data, at):
    return struct.unpack_from(">H", data, at)[0]


def u32(data, at):
    return struct.unpack_from(">I", data, at)[0]


def value_size(fmt):
    return 2 * bin(fmt).count("1")


def coverage_end(data, at):
    fmt, count = u16(data, at), u16(data, at + 2)
    return at + 4 + (2 if fmt == 1 else 6) * count


def class_def_end(data, at):
    fmt = u16(data, at)
    if fmt == 1:
        return at + 6 + 2 * u16(data, at + 4)
    return at + 4 + 6 * u16(data, at + 2)


def pair_subtable(data, at):
    fmt, cov, vf1, vf2 = (u16(data, at + 2 * i) for i in range(4))
    record = value_size(vf1) + value_size(vf2)
    ends = [coverage_end(data, at + cov)]
    if fmt == 1:
        count = u16(data, at + 8)
        ends.append(at + 10 + 2 * count)
        for i in range(count):
            pair_set = at + u16(data, at + 10 + 2 * i)
            ends.append(pair_set + 2 + u16(data, pair_set) * (2 + record))
    else:
        cd1, cd2, c1, c2 = (u16(data, at + 8 + 2 * i) for i in range(4))
        ends += [at + 16 + c1 * c2 * record, class_def_end(data, at + cd1), class_def_end(data, at + cd2)]
    return {"format": fmt, "bytes": max(ends) - at}


def main():
    font = TTFont(sys.argv[1])
    data = font.reader["GPOS"]
    lookup_list = u16(data, 8)
    lookups = []
    for i in range(u16(data, lookup_list)):
        lookup = lookup_list + u16(data, lookup_list + 2 + 2 * i)
        kind, count = u16(data, lookup), u16(data, lookup + 4)
        subtables = []
        for k in range(count):
            sub = lookup + u16(data, lookup + 6 + 2 * k)
            inner = kind
            if kind == 9:
                inner, sub = u16(data, sub + 2), sub + u32(data, sub + 4)
            if inner == 2:
                subtables.append(pair_subtable(data, sub))
        lookups.append({"extension": kind == 9, "subtables": subtables})
    print(json.dumps({"glyphOrder": font.getGlyphOrder(), "lookups": lookups}))


if __name__ == "__main__":
    main()
