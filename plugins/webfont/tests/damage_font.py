"""Writes a copy of a TrueType font made by make_test_fonts.py (kind "tt") with one fault.

damage_font.py IN OUT FAULT
"""
import struct
import sys


def tables(data):
    n = struct.unpack(">H", data[4:6])[0]
    out = {}
    for i in range(n):
        rec = 12 + 16 * i
        tag = data[rec:rec + 4].decode("latin-1")
        off, length = struct.unpack(">II", data[rec + 8:rec + 16])
        out[tag] = (rec, off, length)
    return out


def main(src, dst, fault):
    data = bytearray(open(src, "rb").read())
    t = tables(data)
    head_off = t["head"][1]
    long_loca = struct.unpack(">h", data[head_off + 50:head_off + 52])[0] == 1
    loca_off = t["loca"][1]
    glyf_off, glyf_len = t["glyf"][1], t["glyf"][2]

    def loca(i):
        if long_loca:
            return struct.unpack(">I", data[loca_off + 4 * i:loca_off + 4 * i + 4])[0]
        return 2 * struct.unpack(">H", data[loca_off + 2 * i:loca_off + 2 * i + 2])[0]

    def set_loca(i, v):
        if long_loca:
            data[loca_off + 4 * i:loca_off + 4 * i + 4] = struct.pack(">I", v)
        else:
            data[loca_off + 2 * i:loca_off + 2 * i + 2] = struct.pack(">H", v // 2)

    # Glyph order of the made font: .notdef, A, B, Aacute, space, acute.
    a = glyf_off + loca(1)
    contours = struct.unpack(">h", data[a:a + 2])[0]
    instr_at = a + 10 + 2 * contours
    instr_len = struct.unpack(">H", data[instr_at:instr_at + 2])[0]
    flags_at = instr_at + 2 + instr_len
    if fault == "loca-past-glyf":
        set_loca(6, glyf_len + 64)
    elif fault == "loca-decreasing":
        set_loca(2, loca(1) - 2)
    elif fault == "flag-repeat-overflow":
        data[flags_at] |= 8
        data[flags_at + 1] = 250
    elif fault == "coordinates-truncated":
        # Glyph A keeps its place but ends right after its flags.
        end = (flags_at - glyf_off + 4) & ~1
        for i in range(2, 7):
            if loca(i) < end:
                set_loca(i, end)
        set_loca(2, end)
    elif fault == "instructions-too-long":
        data[instr_at:instr_at + 2] = struct.pack(">H", 0xFFFF)
    elif fault == "composite-truncated":
        c = loca(3)
        set_loca(4, c + 12)
        set_loca(5, c + 12)
    elif fault == "end-point-too-large":
        # One contour whose end point claims every point there is.
        data[a + 10:a + 12] = struct.pack(">H", 0xFFFF)
    elif fault == "cvt-odd":
        rec = t["cvt "][0]
        data[rec + 12:rec + 16] = struct.pack(">I", t["cvt "][2] - 1)
    elif fault == "table-past-end":
        rec = t["post"][0]
        data[rec + 12:rec + 16] = struct.pack(">I", len(data) + 100)
    elif fault == "no-maxp":
        rec = t["maxp"][0]
        data[rec:rec + 4] = b"maxq"
    elif fault == "collection":
        data[0:4] = b"ttcf"
    elif fault == "directory-truncated":
        data[4:6] = struct.pack(">H", 2000)
    elif fault == "name-record-past-table":
        name_off = t["name"][1]
        data[name_off + 2:name_off + 4] = struct.pack(">H", 1000)
    else:
        sys.exit("unknown fault " + fault)
    open(dst, "wb").write(bytes(data))


if __name__ == "__main__":
    main(*sys.argv[1:4])
