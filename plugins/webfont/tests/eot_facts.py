"""Prints, one per line as KEY=VALUE, what an EOT header must say about a font, read with fontTools.

eot_facts.py FONT
"""
import struct
import sys
from fontTools.ttLib import TTFont


def main(path):
    f = TTFont(path)
    facts = {}
    os2 = f["OS/2"] if "OS/2" in f else None
    raw = f.reader["OS/2"] if os2 is not None else b""
    if os2 is not None:
        p = os2.panose
        facts["panose"] = " ".join(str(getattr(p, k)) for k in (
            "bFamilyType", "bSerifStyle", "bWeight", "bProportion", "bContrast", "bStrokeVariation",
            "bArmStyle", "bLetterForm", "bMidline", "bXHeight"))
        facts["weight"] = os2.usWeightClass
        facts["italic"] = os2.fsSelection & 1
        facts["unicodeRange"] = " ".join(str(getattr(os2, "ulUnicodeRange%d" % i)) for i in range(1, 5))
        # A version-0 table ends before the code-page ranges.
        if os2.version >= 1 and len(raw) >= 86:
            facts["codePageRange"] = "%d %d" % (os2.ulCodePageRange1, os2.ulCodePageRange2)
        else:
            facts["codePageRange"] = "0 0"
    else:
        facts.update(panose="0 0 0 0 0 0 0 0 0 0", weight=0, italic=0, unicodeRange="0 0 0 0", codePageRange="0 0")
    facts["checkSumAdjustment"] = struct.unpack(">I", f.reader["head"][8:12])[0]
    for key, nid in (("familyName", 1), ("styleName", 2), ("versionName", 5), ("fullName", 4)):
        rec = None
        for n in f["name"].names:
            if n.platformID == 3 and n.platEncID == 1 and n.langID == 0x409 and n.nameID == nid:
                rec = n
        facts[key] = rec.toUnicode() if rec is not None else ""
    for k, v in facts.items():
        print("%s=%s" % (k, v))


if __name__ == "__main__":
    main(sys.argv[1])
