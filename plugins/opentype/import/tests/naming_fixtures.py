"""Small fonts for the naming and feature import tests, made with fontTools.

  naming_fixtures.py DIR   writes names3.ttf (post format 3) and names2.ttf (the same font with
                           post format 2 names), each with smcp a -> placeholder, liga f i ->
                           placeholder, a calt chaining rule calling a single substitution of two
                           subtables, a variation sequence a + VS17, and a kern feature.
                           Also marks.ttf: three substitution lookups restricted to two
                           mark-attachment classes, two of them to the same class.
                           Also ligatures.ttf: two extension lookups of over a thousand
                           ligatures each, the second partly built on glyphs that the first
                           and a chaining rule between them name; ligatures_within.ttf: one
                           such lookup where a ligature's component is named by a ligature of
                           the same subtable that comes between two ligatures using it.
                           Also singles.ttf: single substitutions whose names depend on earlier
                           ones (see build_singles).
  naming_fixtures.py roundtrip FONT   names, Unicode values and kerning pairs of FONT as JSON
  naming_fixtures.py marks FONT       per feature the mark-attachment class of each lookup (its
                                      glyph names), and the glyphs the GDEF's mark-attachment class
                                      definition lists more than once, as JSON
"""
import json
import os
import struct
import sys

from fontTools.ttLib import TTFont
from fontTools.ttLib.tables import otTables

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../../fonttools/tests"))
from small_fonts import small_font  # noqa: E402


ORDER = [".notdef", "a", "b", "f", "i", "space", "glyph6", "glyph7", "glyph8", "glyph9", "glyph10", "B"]
CMAP = {0x61: "a", 0x62: "b", 0x66: "f", 0x69: "i", 0x20: "space", 0x42: "B"}

FEA = """
languagesystem DFLT dflt;
languagesystem latn dflt;
lookup calt_single {
  sub b by glyph8;
  subtable;
  sub a by glyph9;
} calt_single;
feature smcp { sub a by glyph6; } smcp;
feature liga { sub f i by glyph7; } liga;
feature calt { sub space [b a]' lookup calt_single; } calt;
feature kern { pos a b -40; pos B a -70; } kern;
"""


def build(path, post_names):
    small_font(path, ORDER, CMAP, "Naming Test", FEA, post_names, lambda n: 500,
               uvs=[(0x61, 0xE0100, "glyph10")], blank={"space"})


MARK_ORDER = [".notdef", "a", "b", "acutecomb", "gravecomb", "dotbelowcomb", "aacute", "bgrave", "adotbelow"]
MARK_CMAP = {0x61: "a", 0x62: "b", 0x301: "acutecomb", 0x300: "gravecomb", 0x323: "dotbelowcomb",
             0xE1: "aacute", 0x1E05: "adotbelow"}
MARK_FEA = """
languagesystem DFLT dflt;
@top = [acutecomb gravecomb];
@bottom = [dotbelowcomb];
table GDEF {
  GlyphClassDef [a b aacute bgrave adotbelow], , [acutecomb gravecomb dotbelowcomb], ;
} GDEF;
feature ccmp {
  lookup top1 { lookupflag MarkAttachmentType @top; sub a acutecomb by aacute; } top1;
  lookup top2 { lookupflag MarkAttachmentType @top; sub b gravecomb by bgrave; } top2;
  lookup bottom1 { lookupflag MarkAttachmentType @bottom; sub a dotbelowcomb by adotbelow; } bottom1;
} ccmp;
"""


LETTERS = "abcdefghijklmnopqrstuvwxyz"


def build_ligatures(path):
    """Two extension lookups of ligatures, each over a thousand: the first joins three letters;
    the second joins two letters, one of the first lookup's ligatures and a letter, or a glyph
    and a letter where the glyph gets its name from a chaining rule of feature calt (a.calt0)
    that comes between the two. No glyph names in the file."""
    order = [".notdef"] + list(LETTERS)
    first, second = [], []
    for x in LETTERS:
        for y in LETTERS:
            for z in "ab":
                order.append("glyph%d" % len(order))
                first.append("sub %s %s %s by %s;" % (x, y, z, order[-1]))
    for x in LETTERS:
        for y in LETTERS:
            order.append("glyph%d" % len(order))
            second.append("sub %s %s by %s;" % (x, y, order[-1]))
    for k in range(0, 1352, 3):
        order.append("glyph%d" % len(order))
        second.append("sub %s %s by %s;" % (order[27 + k], LETTERS[k % 26], order[-1]))
    order.append("glyph%d" % len(order))
    alternate = order[-1]
    for y in "bc":
        order.append("glyph%d" % len(order))
        second.append("sub %s %s by %s;" % (alternate, y, order[-1]))
    fea = ("languagesystem DFLT dflt;\n"
           "lookup three {\n%s\n} three;\n"
           "lookup single { sub a by %s; } single;\n"
           "lookup chain { sub b a' lookup single; } chain;\n"
           "lookup two {\n%s\n} two;\n"
           "feature liga { lookup three; lookup two; } liga;\n"
           "feature calt { lookup chain; } calt;\n") % ("\n".join(first), alternate, "\n".join(second))
    small_font(path, order, {ord(c): c for c in LETTERS}, "Ligature Naming Test", fea, False, lambda n: 500)
    wrap_ligatures_in_extensions(path)


def build_ligatures_within(path):
    """One extension lookup of over a thousand ligatures, in one subtable, where a ligature glyph
    is a component both before and after the subtable names it: b + glyph5 comes while glyph5 is
    a placeholder, glyph4 (a.smcp, named by smcp) + c then names glyph5, and d + glyph5 comes
    after. No glyph names in the file."""
    order = [".notdef", "a", "b", "c", "glyph4", "glyph5"] + list(LETTERS[3:])
    ligatures = []
    for x in LETTERS:
        for y in LETTERS:
            for z in "ab":
                order.append("glyph%d" % len(order))
                ligatures.append("sub %s %s %s by %s;" % (x, y, z, order[-1]))
    order.append("glyph%d" % len(order))
    ligatures.append("sub b glyph5 by %s;" % order[-1])
    ligatures.append("sub glyph4 c by glyph5;")
    order.append("glyph%d" % len(order))
    ligatures.append("sub d glyph5 by %s;" % order[-1])
    fea = ("languagesystem DFLT dflt;\n"
           "feature smcp { sub a by glyph4; } smcp;\n"
           "lookup within {\n%s\n} within;\n"
           "feature liga { lookup within; } liga;\n") % "\n".join(ligatures)
    small_font(path, order, {ord(c): c for c in LETTERS}, "Ligature Naming Test", fea, False, lambda n: 500)
    wrap_ligatures_in_extensions(path)


def wrap_ligatures_in_extensions(path):
    # feaLib writes no extension lookups: the ligature lookups are wrapped here.
    font = TTFont(path)
    for lookup in font["GSUB"].table.LookupList.Lookup:
        if lookup.LookupType != 4:
            continue
        wrapped = []
        for subtable in lookup.SubTable:
            ext = otTables.ExtensionSubst()
            ext.Format = 1
            ext.ExtensionLookupType = lookup.LookupType
            ext.ExtSubTable = subtable
            wrapped.append(ext)
        lookup.SubTable = wrapped
        lookup.LookupType = 7
    font.save(path)


SINGLES_ORDER = [".notdef", "a", "b", "c"] + ["glyph%d" % n for n in range(4, 14)]
SINGLES_FEA = """
languagesystem DFLT dflt;
feature smcp { sub a by glyph4; sub b by glyph5; sub glyph10 by glyph9; } smcp;
feature ss01 { sub c by glyph5; sub glyph4 by glyph6; } ss01;
feature ss02 {
  lookup ss02_first { sub a by glyph7; } ss02_first;
  lookup ss02_second { sub a by glyph8; sub c by glyph10; } ss02_second;
  lookup ss02_third { sub a by glyph11; } ss02_third;
} ss02;
feature ss03 { sub [b c] by glyph9; } ss03;
feature ss04 { sub a by glyph12; sub glyph12 by glyph13; } ss04;
"""


def build_singles(path):
    """Single substitutions, no glyph names in the file: a source renamed by an earlier lookup
    (glyph4 becomes a.smcp before ss01 names glyph6 after it), a target an earlier lookup named
    (glyph5), a name earlier lookups of the same feature took (a.ss02 for glyph7, then for
    glyph8, then for glyph11 with its first free variant), a glyph that two pairs of one
    subtable substitute (glyph9) after a pair whose source was still a placeholder left it
    alone, and a glyph one pair of a subtable names (glyph12) that a later pair of the same
    subtable substitutes (by glyph13)."""
    small_font(path, SINGLES_ORDER, {ord(c): c for c in "abc"}, "Single Naming Test", SINGLES_FEA, False, lambda n: 500)


def build_marks(path):
    small_font(path, MARK_ORDER, MARK_CMAP, "Mark Classes", MARK_FEA, True,
               lambda n: 0 if n.endswith("comb") else 500)


def repeated_mark_attach_glyphs(font):
    """Glyph IDs that the raw mark-attachment class definition lists more than once."""
    data = font.reader["GDEF"]
    offset = struct.unpack(">H", data[10:12])[0]
    if not offset:
        return []
    fmt = struct.unpack(">H", data[offset:offset + 2])[0]
    seen, repeated = set(), set()
    if fmt == 1:
        start, count = struct.unpack(">HH", data[offset + 2:offset + 6])
        glyphs = range(start, start + count)
    else:
        count = struct.unpack(">H", data[offset + 2:offset + 4])[0]
        glyphs = []
        for i in range(count):
            first, last, _ = struct.unpack(">HHH", data[offset + 4 + 6 * i:offset + 10 + 6 * i])
            glyphs.extend(range(first, last + 1))
    for g in glyphs:
        (repeated if g in seen else seen).add(g)
    return sorted(repeated)


def marks(path):
    font = TTFont(path)
    gdef = font["GDEF"].table
    classes = gdef.MarkAttachClassDef.classDefs if gdef.MarkAttachClassDef else {}
    lookups = font["GSUB"].table.LookupList.Lookup
    features = {}
    for record in font["GSUB"].table.FeatureList.FeatureRecord:
        sets = []
        for index in record.Feature.LookupListIndex:
            cls = lookups[index].LookupFlag >> 8
            sets.append(" ".join(sorted(g for g, c in classes.items() if c == cls)) if cls else "")
        features[record.FeatureTag] = sets
    json.dump({"features": features, "repeated": repeated_mark_attach_glyphs(font)}, sys.stdout)


def roundtrip(path):
    font = TTFont(path)
    cmap = font.getBestCmap()
    uni = {}
    for code, name in cmap.items():
        uni.setdefault(name, []).append("%04X" % code)
    kern = {}
    if "GPOS" in font:
        for lookup in font["GPOS"].table.LookupList.Lookup:
            for st in lookup.SubTable:
                if lookup.LookupType == 2 and st.Format == 1:
                    for first, ps in zip(st.Coverage.glyphs, ps_list(st)):
                        for rec in ps.PairValueRecord:
                            kern["%s %s" % (first, rec.SecondGlyph)] = rec.Value1.XAdvance
    json.dump({"names": font.getGlyphOrder(), "unicodes": uni, "kern": kern}, sys.stdout)


def ps_list(st):
    return st.PairSet


if __name__ == "__main__":
    if sys.argv[1] == "roundtrip":
        roundtrip(sys.argv[2])
    elif sys.argv[1] == "marks":
        marks(sys.argv[2])
    else:
        folder = sys.argv[1]
        build(folder + "/names3.ttf", False)
        build(folder + "/names2.ttf", True)
        build_marks(folder + "/marks.ttf")
        build_ligatures(folder + "/ligatures.ttf")
        build_ligatures_within(folder + "/ligatures_within.ttf")
        build_singles(folder + "/singles.ttf")
