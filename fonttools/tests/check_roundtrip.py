"""Checks a font we wrote against the font it was read from, byte by byte.

Usage: check_roundtrip.py ORIGINAL WRITTEN [FACE_INDEX]
Every table of the original face must be in the written font with identical bytes (head's
checkSumAdjustment aside); the written font's directory checksums, 4-byte alignment and
checkSumAdjustment must be right. Prints the problems and exits 1 when there are any.
"""
import struct
import sys


def directory(data, offset):
    version, num = struct.unpack(">IH", data[offset:offset + 6])
    tables = {}
    for i in range(num):
        tag, checksum, off, length = struct.unpack(">4sIII", data[offset + 12 + 16 * i:offset + 28 + 16 * i])
        tables[tag.decode("latin-1")] = (checksum, off, length)
    return version, tables


def checksum(block):
    block = block + b"\0" * (-len(block) % 4)
    return sum(struct.unpack(">%dI" % (len(block) // 4), block)) & 0xFFFFFFFF


def main():
    original = open(sys.argv[1], "rb").read()
    written = open(sys.argv[2], "rb").read()
    face = int(sys.argv[3]) if len(sys.argv) > 3 else 0
    start = 0
    if original[:4] == b"ttcf":
        start = struct.unpack(">I", original[12 + 4 * face:16 + 4 * face])[0]
    problems = []
    v1, t1 = directory(original, start)
    v2, t2 = directory(written, 0)
    if v1 != v2:
        problems.append("sfnt version %08x, was %08x" % (v2, v1))
    if sorted(t1) != sorted(t2):
        problems.append("tables %s, were %s" % (sorted(t2), sorted(t1)))
    for tag, (cs, off, length) in t2.items():
        body = written[off:off + length]
        if off % 4:
            problems.append("%s is not 4-byte aligned" % tag)
        expected = body[:8] + b"\0\0\0\0" + body[12:] if tag == "head" else body
        if checksum(expected) != cs:
            problems.append("%s checksum %08x, should be %08x" % (tag, cs, checksum(expected)))
        if tag in t1:
            _, o1, l1 = t1[tag]
            old = original[o1:o1 + l1]
            if tag == "head":
                old, body = old[:8] + old[12:], body[:8] + body[12:]
            if old != body:
                problems.append("%s differs from the original" % tag)
    if checksum(written) != 0xB1B0AFBA:
        problems.append("the file checksum is %08x, checkSumAdjustment is wrong" % checksum(written))
    for p in problems:
        print(p)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
