#!/usr/bin/python3
"""Reference facts for the Type 1 import tests, from fontTools (t1Lib, afmLib) and ghostscript.

  type1_reference.py fixtures DIR   copies and makes the test fonts (see make_fixtures)
  type1_reference.py dump FONT [METRICS]
                                    outlines, widths, names and Unicode values of FONT as t1Lib
                                    reads them, and the metrics and kerning of METRICS (an AFM
                                    file) as afmLib reads them, as JSON
"""
import json
import os
import re
import shutil
import struct
import subprocess
import sys

from fontTools import afmLib, agl, t1Lib
from fontTools.pens.recordingPen import RecordingPen

URW = "/usr/share/fonts/type1/urw-base35"
# Upright and italic, serif and sans, and a symbol font with an encoding of its own.
FONTS = ["NimbusSans-Regular", "NimbusRoman-Italic", "C059-Bold", "StandardSymbolsPS"]


# ---------------------------------------------------------------------------------------------
# Outlines and metrics

def contours(glyph_set, name):
    pen = RecordingPen()
    glyph = glyph_set[name]
    glyph.draw(pen)
    out, components, current = [], [], None
    for op, args in pen.value:
        if op == "moveTo":
            current = [[args[0][0], args[0][1], 1]]
            out.append(current)
        elif op == "lineTo":
            current.append([args[0][0], args[0][1], 1])
        elif op == "curveTo":
            current.append([args[0][0], args[0][1], 0])
            current.append([args[1][0], args[1][1], 0])
            current.append([args[2][0], args[2][1], 1])
        elif op == "addComponent":
            components.append([args[0], args[1][4], args[1][5]])
    # A contour that comes back to its start ends there: the start is said once.
    for c in out:
        if len(c) > 1 and c[-1][:2] == c[0][:2] and c[-1][2] == 1:
            c.pop()
    return out, components, glyph.width


def unicodes(name):
    text = agl.toUnicode(name)
    # Only names that stand for one character have a Unicode value of their own; the glyph list's
    # own private-use values (corporate use of two vendors) are no characters; "uniE000" names one.
    if len(text) != 1:
        return []
    if 0xE000 <= ord(text) <= 0xF8FF and not re.match(r"u(ni)?[0-9A-F]{4}", name):
        return []
    return ["%04X" % ord(text)]


def dump(font_path, metrics_path=None):
    font = t1Lib.T1Font(font_path)
    font.parse()
    glyph_set = font.getGlyphSet()
    glyphs = {}
    for name in glyph_set.keys():
        outline, components, width = contours(glyph_set, name)
        glyphs[name] = {"width": width, "unicodes": unicodes(name), "contours": outline, "components": components}
    info = font["FontInfo"]
    out = {"glyphs": glyphs, "familyName": info.get("FamilyName", ""), "weight": info.get("Weight", "")}
    if metrics_path:
        afm = afmLib.AFM(metrics_path)
        out["metrics"] = {k: getattr(afm, k) for k in ("CapHeight", "XHeight", "Ascender", "Descender", "ItalicAngle")
                          if hasattr(afm, k)}
        out["kerning"] = [[l, r, v] for (l, r), v in sorted(afm._kerning.items())]
    json.dump(out, sys.stdout)


# ---------------------------------------------------------------------------------------------
# PFM files, written as Windows' Type 1 font installer writes them

WIN_ANSI = {}


def win_ansi():
    if not WIN_ANSI:
        # ghostscript's table of the Windows ANSI names, the one pf2afm reads PFM codes with.
        text = subprocess.run(["gs", "-q", "-dNODISPLAY", "-dNOSAFER", "-c",
                               "/WinAnsiEncoding /Encoding findresource { = } forall quit"],
                              check=True, capture_output=True, text=True).stdout.split()
        for code, name in enumerate(text):
            if name != ".notdef" and name not in WIN_ANSI:
                WIN_ANSI[name] = code
    return WIN_ANSI


def font_encoding(font_path):
    font = t1Lib.T1Font(font_path)
    font.parse()
    codes = {}
    for code, name in enumerate(font["Encoding"]):
        if name != ".notdef" and name not in codes:
            codes[name] = code
    return codes


def write_pfm(path, afm, codes, charset, extra_pairs=(), lower_ascent=None):
    pairs = []
    for (l, r), v in sorted(afm._kerning.items()):
        if l in codes and r in codes:
            pairs.append((codes[l], codes[r], v))
    pairs += list(extra_pairs)
    bbox = afm.FontBBox
    cap, xh = int(afm.CapHeight), int(afm.XHeight)
    ascent = int(bbox[3])
    internal = ascent - int(bbox[1]) - 1000 if ascent - int(bbox[1]) > 1000 else 0
    header = bytearray(117)
    struct.pack_into("<H", header, 0, 0x0100)
    header[6:6 + 60] = b"Test PFM".ljust(60, b"\0")
    struct.pack_into("<H", header, 66, 0x81)           # dfType: vector, device font
    struct.pack_into("<HHH", header, 68, 10, 300, 300)  # points, resolutions
    struct.pack_into("<HH", header, 74, ascent, abs(int(bbox[1])))  # dfAscent, dfInternalLeading
    struct.pack_into("<H", header, 83, 400)
    header[85] = charset
    header[95] = 32
    header[96] = 255
    ext_offset = 147
    etm = bytearray(52)
    struct.pack_into("<H", etm, 0, 52)
    struct.pack_into("<H", etm, 12, 1000)
    struct.pack_into("<HHHH", etm, 14, cap, xh, lower_ascent if lower_ascent is not None else ascent,
                     abs(int(bbox[1])))
    struct.pack_into("<H", etm, 48, len(pairs))
    family = afm.FamilyName.encode("latin-1") + b"\0"
    names = b"PostScript\0" + family + afm.FontName.encode("latin-1") + b"\0"
    device = ext_offset + len(etm)
    struct.pack_into("<II", header, 101, device, device + 11)  # dfDevice, dfFace
    kern_offset = device + len(names)
    kern = struct.pack("<H", len(pairs)) + b"".join(struct.pack("<BBh", a, b, int(v)) for a, b, v in pairs)
    driver_info = device + 11 + len(family)
    extension = struct.pack("<HIIIIIII", 30, ext_offset, 0, 0, kern_offset, 0, driver_info, 0)
    body = bytearray(bytes(header) + extension + bytes(etm) + names + kern)
    struct.pack_into("<I", body, 2, len(body))
    with open(path, "wb") as f:
        f.write(body)


# ---------------------------------------------------------------------------------------------
# Resource forks

def resource_file(resources):
    """A resource fork holding `resources`: {type: [(id, data), ...]}."""
    data = bytearray()
    refs = {}
    for rtype, items in resources.items():
        refs[rtype] = []
        for rid, payload in items:
            refs[rtype].append((rid, len(data)))
            data += struct.pack(">I", len(payload)) + payload
    types = list(resources)
    type_list = struct.pack(">H", len(types) - 1)
    ref_lists = b""
    ref_list_start = 2 + 8 * len(types)
    for rtype in types:
        type_list += rtype.encode("ascii") + struct.pack(">HH", len(refs[rtype]) - 1, ref_list_start + len(ref_lists))
        for rid, offset in refs[rtype]:
            ref_lists += struct.pack(">hhI I", rid, -1, offset & 0xFFFFFF, 0)
    map_body = type_list + ref_lists
    map_header = bytes(16) + bytes(4) + bytes(2) + bytes(2) + struct.pack(">HH", 28, 28 + len(map_body))
    res_map = map_header + map_body
    data_offset = 256
    map_offset = data_offset + len(data)
    header = struct.pack(">IIII", data_offset, map_offset, len(data), len(res_map))
    res_map = header + res_map[16:]
    return header + bytes(data_offset - 16) + bytes(data) + res_map


def lwfn_fork(pfb_path):
    """The POST resources of an LWFN file made from a PFB's segments, as Adobe's tools wrote them."""
    segments = []
    with open(pfb_path, "rb") as f:
        raw = f.read()
    at = 0
    while at < len(raw):
        kind = raw[at + 1]
        if kind == 3:
            break
        length = struct.unpack("<I", raw[at + 2:at + 6])[0]
        segments.append((kind, raw[at + 6:at + 6 + length]))
        at += 6 + length
    posts = []
    rid = 501
    for kind, chunk in segments:
        for i in range(0, len(chunk), 2000):
            posts.append((rid, bytes([kind, 0]) + chunk[i:i + 2000]))
            rid += 1
    posts.append((rid, bytes([5, 0])))
    return resource_file({"POST": posts})


def apple_double(fork):
    entries = [(9, bytes(32)), (2, fork)]  # Finder info, resource fork
    header = struct.pack(">II", 0x00051607, 0x00020000) + bytes(16) + struct.pack(">H", len(entries))
    offset = len(header) + 12 * len(entries)
    table, body = b"", b""
    for eid, payload in entries:
        table += struct.pack(">III", eid, offset + len(body), len(payload))
        body += payload
    return header + table + body


def crc16(data):
    crc = 0
    for byte in data:
        crc ^= byte << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) & 0xFFFF if crc & 0x8000 else (crc << 1) & 0xFFFF
    return crc


def mac_binary(name, fork):
    header = bytearray(128)
    header[1] = len(name)
    header[2:2 + len(name)] = name.encode("ascii")
    header[65:69] = b"LWFN"
    header[69:73] = b"ASPF"
    struct.pack_into(">II", header, 83, 0, len(fork))
    header[122] = 129
    header[123] = 129
    struct.pack_into(">H", header, 124, crc16(bytes(header[:124])))
    pad = (128 - len(fork) % 128) % 128
    return bytes(header) + fork + bytes(pad)


# ---------------------------------------------------------------------------------------------

def make_fixtures(root):
    for sub in ("pfb", "pfa", "pfm", "pf2afm", "lwfn/data", "lwfn/double", "lwfn/macbinary", "pfm-edge", "pf2afm-edge"):
        os.makedirs(os.path.join(root, sub), exist_ok=True)
    for name in FONTS:
        t1 = os.path.join(URW, name + ".t1")
        afm_path = os.path.join(URW, name + ".afm")
        # The package's fonts are text with a binary eexec part: t1Lib writes them in PFB segments.
        font = t1Lib.T1Font(t1)
        pfb = os.path.join(root, "pfb", name + ".pfb")
        font.saveAs(pfb, "PFB")
        shutil.copy(afm_path, os.path.join(root, "pfb", name + ".afm"))
        # PFA written by t1Lib, with the AFM.
        font.saveAs(os.path.join(root, "pfa", name + ".pfa"), "OTHER", dohex=True)
        shutil.copy(afm_path, os.path.join(root, "pfa", name + ".afm"))
        # PFB with a PFM: Windows ANSI codes for text fonts, the font's own codes for the symbol font.
        afm = afmLib.AFM(afm_path)
        symbol = name == "StandardSymbolsPS"
        codes = font_encoding(t1) if symbol else win_ansi()
        # The symbol font's file has no pairs: a few in its own codes.
        extra = [(codes["alpha"], codes["beta"], -50), (codes["Gamma"], codes["alpha"], -30)] if symbol else []
        for folder in ("pfm", "pf2afm"):
            shutil.copy(pfb, os.path.join(root, folder, name + ".pfb"))
            write_pfm(os.path.join(root, folder, name + ".pfm"), afm, codes, 2 if symbol else 0, extra)
        subprocess.run(["pf2afm", os.path.abspath(os.path.join(root, "pf2afm", name))], check=True, capture_output=True)
    # Amounts at and beyond the limit, an extended ascent below 11.
    name = "NimbusSans-Regular"
    t1 = os.path.join(URW, name + ".t1")
    afm = afmLib.AFM(os.path.join(URW, name + ".afm"))
    afm._kerning = {}
    codes = win_ansi()
    extra = [(codes["A"], codes["V"], -3999), (codes["V"], codes["A"], -4000), (codes["T"], codes["o"], 3999),
             (codes["o"], codes["T"], 4000)]
    for folder in ("pfm-edge", "pf2afm-edge"):
        shutil.copy(os.path.join(root, "pfb", name + ".pfb"), os.path.join(root, folder, name + ".pfb"))
        write_pfm(os.path.join(root, folder, name + ".pfm"), afm, codes, 0, extra, lower_ascent=10)
    subprocess.run(["pf2afm", os.path.abspath(os.path.join(root, "pf2afm-edge", name))], check=True, capture_output=True)
    # An LWFN file: in the data fork, as an AppleDouble companion, in a MacBinary wrapper.
    fork = lwfn_fork(os.path.join(root, "pfb", name + ".pfb"))
    lwfn = os.path.join(root, "lwfn/data", "NimbusSans")
    with open(lwfn, "wb") as f:
        f.write(fork)
    if t1Lib.readLWFN(lwfn) != t1Lib.readPFB(os.path.join(root, "pfb", name + ".pfb")):
        raise SystemExit("the LWFN file does not read back as its PFB")
    open(os.path.join(root, "lwfn/double", "NimbusSans"), "wb").close()
    with open(os.path.join(root, "lwfn/double", "._NimbusSans"), "wb") as f:
        f.write(apple_double(fork))
    with open(os.path.join(root, "lwfn/macbinary", "NimbusSans.bin"), "wb") as f:
        f.write(mac_binary("NimbusSans", fork))
    # Suitcases holding a TrueType font: a data-fork suitcase and one whose fork sits in its
    # AppleDouble companion.
    os.makedirs(os.path.join(root, "suitcase/double"), exist_ok=True)
    with open("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "rb") as f:
        sfnt = f.read()
    suitcase = resource_file({"FOND": [(128, bytes(52))], "sfnt": [(20, sfnt), (10, sfnt)]})
    with open(os.path.join(root, "suitcase", "DejaVu.dfont"), "wb") as f:
        f.write(suitcase)
    open(os.path.join(root, "suitcase/double", "DejaVu"), "wb").close()
    with open(os.path.join(root, "suitcase/double", "._DejaVu"), "wb") as f:
        f.write(apple_double(suitcase))


if __name__ == "__main__":
    if sys.argv[1] == "fixtures":
        make_fixtures(sys.argv[2])
    elif sys.argv[1] == "dump":
        dump(sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else None)
    else:
        raise SystemExit(__doc__)
