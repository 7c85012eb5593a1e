#!/usr/bin/python3
"""Reference side of the layout tests, through fontTools.

  roundtrip FONT FEA [--makeotf OUT]  compiles FEA into a copy of FONT (feaLib, or makeotfexe
                                      when --makeotf names its output) and compares, per script,
                                      language and feature, the lookups with the original's:
                                      types, flags, flattened mappings, order. Prints "OK n" or
                                      the differences (exit 1).
  dump FONT                           the decoded GSUB, GPOS and GDEF as canonical JSON.
  params-of FONT                      the feature parameters of FONT's GSUB and GPOS, texts for
                                      name IDs, as JSON.
  params OUT                          writes a small font with the parameters of 'size', 'ss01' and
                                      'cv01' (texts in several languages, escapes) and a required
                                      feature of one language system.
"""
import io
import json
import subprocess
import sys
import tempfile

from fontTools.ttLib import TTFont
from fontTools.feaLib.builder import addOpenTypeFeaturesFromString

EXT = {"GSUB": 7, "GPOS": 9}
CONTEXT = {("GSUB", 5): 6, ("GPOS", 7): 8}


def glyph_class_sets(classdef, glyphs):
    """class number -> frozenset of glyph names, with class 0 as every other glyph."""
    mapping = classdef.classDefs if classdef is not None else {}
    out = {}
    for g, c in mapping.items():
        out.setdefault(c, set()).add(g)
    listed = set(mapping)
    out[0] = set(g for g in glyphs if g not in listed)
    return {c: frozenset(s) for c, s in out.items()}


def rule_input(r):
    """The input after the first glyph or class (non-chained class rules call it Class)."""
    return r.Input if hasattr(r, "Input") else r.Class


def unwrap(tag, lookup):
    subs = []
    for st in lookup.SubTable:
        if lookup.LookupType == EXT[tag]:
            subs.append((st.ExtensionLookupType, st.ExtSubTable))
        else:
            subs.append((lookup.LookupType, st))
    return subs


def value(v):
    if v is None:
        return (0, 0, 0, 0)
    return (getattr(v, "XPlacement", 0) or 0, getattr(v, "YPlacement", 0) or 0,
            getattr(v, "XAdvance", 0) or 0, getattr(v, "YAdvance", 0) or 0)


def anchor(a):
    if a is None:
        return None
    point = getattr(a, "AnchorPoint", None) if a.Format == 2 else None
    return (a.XCoordinate, a.YCoordinate, point)


def canon(x):
    """Sets as sorted tuples, so that equal rules print, sort and compare alike."""
    if isinstance(x, (set, frozenset)):
        return ("set",) + tuple(sorted(canon(e) for e in x))
    if isinstance(x, tuple):
        return tuple(canon(e) for e in x)
    return x


def mark_anchor(a):
    """A mark's anchor by its coordinates: feature syntax gives a mark one anchor per lookup, so
    where subtables give it anchors that differ only in their contour point the first is kept."""
    return (a.XCoordinate, a.YCoordinate)


class Flattener:
    def __init__(self, font, tag):
        self.font = font
        self.tag = tag
        self.glyphs = font.getGlyphOrder()
        self.table = font[tag].table if tag in font else None
        self.gdef = font["GDEF"].table if "GDEF" in font else None
        self.cache = {}

    def mark_sets(self, lookup):
        attach = None
        cls = lookup.LookupFlag >> 8
        if cls and self.gdef is not None and self.gdef.MarkAttachClassDef is not None:
            attach = frozenset(g for g, c in self.gdef.MarkAttachClassDef.classDefs.items() if c == cls)
        filt = None
        if lookup.LookupFlag & 0x10:
            sets = self.gdef.MarkGlyphSetsDef.Coverage if self.gdef is not None and self.gdef.MarkGlyphSetsDef else []
            i = lookup.MarkFilteringSet
            filt = frozenset(sets[i].glyphs) if i < len(sets) else frozenset()
        return attach, filt

    def context_rules(self, st, chained, depth):
        rules = []
        glyphs = self.glyphs

        def calls(records):
            return tuple((r.SequenceIndex, self.lookup(r.LookupListIndex, depth + 1)) for r in
                         sorted(records, key=lambda r: r.SequenceIndex))
        if st.Format == 3:
            if chained:
                b = [frozenset(c.glyphs) for c in st.BacktrackCoverage][::-1]
                i = [frozenset(c.glyphs) for c in st.InputCoverage]
                la = [frozenset(c.glyphs) for c in st.LookAheadCoverage]
                recs = st.SubstLookupRecord if self.tag == "GSUB" else st.PosLookupRecord
            else:
                b, la = [], []
                i = [frozenset(c.glyphs) for c in st.Coverage]
                recs = st.SubstLookupRecord if self.tag == "GSUB" else st.PosLookupRecord
            rules.append((tuple(b), tuple(i), tuple(la), calls(recs)))
        elif st.Format == 1:
            cov = st.Coverage.glyphs
            kind = "Sub" if self.tag == "GSUB" else "Pos"
            prefix = "Chain" if chained else ""
            sets = getattr(st, prefix + kind + "RuleSet")
            for first, rs in zip(cov, sets):
                if rs is None:
                    continue
                for r in getattr(rs, prefix + kind + "Rule"):
                    b = [frozenset([g]) for g in (r.Backtrack if chained else [])][::-1]
                    i = [frozenset([first])] + [frozenset([g]) for g in r.Input]
                    la = [frozenset([g]) for g in (r.LookAhead if chained else [])]
                    recs = r.SubstLookupRecord if self.tag == "GSUB" else r.PosLookupRecord
                    rules.append((tuple(b), tuple(i), tuple(la), calls(recs)))
        else:
            kind = "Sub" if self.tag == "GSUB" else "Pos"
            prefix = "Chain" if chained else ""
            cov = set(st.Coverage.glyphs)
            if chained:
                bc = glyph_class_sets(st.BacktrackClassDef, glyphs)
                ic = glyph_class_sets(st.InputClassDef, glyphs)
                lc = glyph_class_sets(st.LookAheadClassDef, glyphs)
            else:
                ic = glyph_class_sets(st.ClassDef, glyphs)
                bc = lc = {}
            sets = getattr(st, prefix + kind + "ClassSet")
            for c, rs in enumerate(sets):
                if rs is None:
                    continue
                first = frozenset(g for g in ic.get(c, frozenset()) if g in cov)
                for r in getattr(rs, prefix + kind + "ClassRule"):
                    b = [bc.get(k, frozenset()) for k in (r.Backtrack if chained else [])][::-1]
                    i = [first] + [ic.get(k, frozenset()) for k in rule_input(r)]
                    la = [lc.get(k, frozenset()) for k in (r.LookAhead if chained else [])]
                    recs = r.SubstLookupRecord if self.tag == "GSUB" else r.PosLookupRecord
                    if any(not s for s in b + i + la):
                        continue
                    rules.append((tuple(b), tuple(i), tuple(la), calls(recs)))
        return rules

    def lookup(self, index, depth=0):
        if depth > 4:
            return ("deep",)
        if index in self.cache:
            return self.cache[index]
        lookup = self.table.LookupList.Lookup[index]
        subs = unwrap(self.tag, lookup)
        if not subs:
            return None
        ltype = subs[0][0]
        ltype = CONTEXT.get((self.tag, ltype), ltype)
        flat = self.flatten(ltype, [s for t, s in subs if CONTEXT.get((self.tag, t), t) == ltype], depth)
        attach, filt = self.mark_sets(lookup)
        result = (ltype, lookup.LookupFlag & 0x0F, attach, filt, flat)
        self.cache[index] = result
        return result

    def flatten(self, ltype, subs, depth):
        tag = self.tag
        if tag == "GSUB" and ltype in (1, 2, 3):
            out = {}
            for st in subs:
                m = st.mapping if ltype == 1 else (st.mapping if ltype == 2 else st.alternates)
                for k, v in m.items():
                    out.setdefault(k, tuple(v) if isinstance(v, list) else v)
            return tuple(sorted(out.items()))
        if tag == "GSUB" and ltype == 4:
            out = {}
            for st in subs:
                for first, ligs in st.ligatures.items():
                    for lig in ligs:
                        out.setdefault((first,) + tuple(lig.Component), lig.LigGlyph)
            return tuple(sorted(out.items()))
        if (tag, ltype) in (("GSUB", 6), ("GPOS", 8)):
            rules = []
            for st in subs:
                rules.extend(self.context_rules(st, st.__class__.__name__.startswith("Chain"), depth))
            return tuple(sorted((canon(r) for r in rules), key=repr))
        if tag == "GSUB" and ltype == 8:
            rules = []
            for st in subs:
                b = tuple(frozenset(c.glyphs) for c in st.BacktrackCoverage)[::-1]
                la = tuple(frozenset(c.glyphs) for c in st.LookAheadCoverage)
                rules.append((b, tuple(zip(st.Coverage.glyphs, st.Substitute)), la))
            return canon(tuple(rules))
        if tag == "GPOS" and ltype == 1:
            out = {}
            for st in subs:
                vals = [st.Value] * len(st.Coverage.glyphs) if st.Format == 1 else st.Value
                for g, v in zip(st.Coverage.glyphs, vals):
                    out.setdefault(g, value(v))
            return tuple(sorted(out.items()))
        if tag == "GPOS" and ltype == 2:
            pairs, classes = {}, set()
            for st in subs:
                if st.Format == 1:
                    for g, ps in zip(st.Coverage.glyphs, st.PairSet):
                        for r in ps.PairValueRecord:
                            pairs.setdefault((g, r.SecondGlyph), (value(r.Value1), value(getattr(r, "Value2", None))))
                else:
                    cov = st.Coverage.glyphs
                    c1 = {}
                    for g in cov:
                        c1.setdefault(st.ClassDef1.classDefs.get(g, 0), set()).add(g)
                    c2 = glyph_class_sets(st.ClassDef2, self.glyphs)
                    for i, rec in enumerate(st.Class1Record):
                        if i not in c1:
                            continue
                        for k, r2 in enumerate(rec.Class2Record):
                            v = (value(r2.Value1), value(getattr(r2, "Value2", None)))
                            if v == ((0, 0, 0, 0), (0, 0, 0, 0)) or not c2.get(k):
                                continue
                            classes.add((frozenset(c1[i]), c2[k], v))
            return (tuple(sorted(pairs.items())), tuple(sorted((canon(c) for c in classes), key=repr)))
        if tag == "GPOS" and ltype == 3:
            out = {}
            for st in subs:
                for g, r in zip(st.Coverage.glyphs, st.EntryExitRecord):
                    if r.EntryAnchor is None and r.ExitAnchor is None:
                        continue
                    out.setdefault(g, (anchor(r.EntryAnchor), anchor(r.ExitAnchor)))
            return tuple(sorted(out.items()))
        if tag == "GPOS" and ltype in (4, 5, 6):
            out = {}
            for st in subs:
                names = {4: ("MarkCoverage", "BaseCoverage", "BaseArray", "BaseRecord", "BaseAnchor"),
                         5: ("MarkCoverage", "LigatureCoverage", "LigatureArray", "LigatureAttach", None),
                         6: ("Mark1Coverage", "Mark2Coverage", "Mark2Array", "Mark2Record", "Mark2Anchor")}[ltype]
                markArray = st.MarkArray if ltype != 6 else st.Mark1Array
                marks = list(zip(getattr(st, names[0]).glyphs, markArray.MarkRecord))
                bases = getattr(st, names[1]).glyphs
                records = getattr(getattr(st, names[2]), names[3])
                for b, rec in zip(bases, records):
                    if ltype == 5:
                        for ci, comp in enumerate(rec.ComponentRecord):
                            for m, mr in marks:
                                a = comp.LigatureAnchor[mr.Class]
                                if a is not None:
                                    out.setdefault((b, ci, m), (anchor(a), mark_anchor(mr.MarkAnchor)))
                    else:
                        for m, mr in marks:
                            a = getattr(rec, names[4])[mr.Class]
                            if a is not None:
                                out.setdefault((b, m), (anchor(a), mark_anchor(mr.MarkAnchor)))
            return tuple(sorted(out.items()))
        return ("unknown", ltype)

    def features(self):
        """(script, language, feature) -> [flattened lookups], without empty entries."""
        out = {}
        if self.table is None or self.table.ScriptList is None:
            return out
        frs = self.table.FeatureList.FeatureRecord
        for sr in self.table.ScriptList.ScriptRecord:
            langs = []
            if sr.Script.DefaultLangSys is not None:
                langs.append(("dflt", sr.Script.DefaultLangSys))
            langs += [(l.LangSysTag, l.LangSys) for l in sr.Script.LangSysRecord]
            for ltag, ls in langs:
                per = {}
                # A required feature counts with the language system's other features.
                required = [ls.ReqFeatureIndex] if ls.ReqFeatureIndex != 0xFFFF else []
                for fi in list(ls.FeatureIndex) + required:
                    fr = frs[fi]
                    per.setdefault(fr.FeatureTag, set()).update(fr.Feature.LookupListIndex)
                for ftag, idx in per.items():
                    flat = [self.lookup(i) for i in sorted(idx)]
                    flat = [f for f in flat if f is not None and not is_empty(f)]
                    if flat:
                        out[(sr.ScriptTag, ltag, ftag)] = flat
        return out


def spellable(tag):
    """Whether feature code can write the tag (trailing spaces are implied): " RQD" cannot be."""
    t = tag.rstrip(" ")
    return bool(t) and (t[0].isascii() and (t[0].isalpha() or t[0] in "_+*:.^~!")) and \
        all(c.isascii() and (c.isalnum() or c in "_+*:.^~!-") for c in t)


def name_texts(font, name_id):
    """The Windows and Macintosh Roman records of a name ID as (platform, encoding, language, text)."""
    if not name_id or "name" not in font:
        return ()
    out = []
    for r in font["name"].names:
        if r.nameID == name_id and (r.platformID == 3 or (r.platformID, r.platEncID, r.langID) == (1, 0, 0)):
            out.append((r.platformID, r.platEncID, r.langID, r.toUnicode()))
    return tuple(sorted(out))


def feature_params(font, tag):
    """feature tag -> its parameters with name IDs replaced by their texts (first record that has them)."""
    out = {}
    if tag not in font or font[tag].table.FeatureList is None:
        return out
    for fr in font[tag].table.FeatureList.FeatureRecord:
        p = fr.Feature.FeatureParams
        if p is None or fr.FeatureTag in out:
            continue
        name = p.__class__.__name__
        if name == "FeatureParamsSize":
            out[fr.FeatureTag] = ("size", p.DesignSize, p.SubfamilyID, p.RangeStart, p.RangeEnd,
                                  name_texts(font, p.SubfamilyNameID))
        elif name == "FeatureParamsStylisticSet":
            out[fr.FeatureTag] = ("ss", name_texts(font, p.UINameID))
        elif name == "FeatureParamsCharacterVariants":
            labels = tuple(name_texts(font, p.FirstParamUILabelNameID + k) for k in range(p.NumNamedParameters))
            out[fr.FeatureTag] = ("cv", name_texts(font, p.FeatUILabelNameID), name_texts(font, p.FeatUITooltipTextNameID),
                                  name_texts(font, p.SampleTextNameID), labels, tuple(p.Character))
    return out


def is_empty(flat):
    data = flat[4]
    if isinstance(data, tuple) and len(data) == 2 and all(isinstance(x, tuple) for x in data) and flat[0] == 2:
        return not data[0] and not data[1]
    return data == () or data == []


def compile_fea(font_path, fea, makeotf_out=None):
    if makeotf_out:
        # makeotfexe builds from the font's outlines, written as Type 1 by tx.
        pfa = makeotf_out + ".pfa"
        run = subprocess.run(["/usr/libexec/afdko/tx", "-t1", font_path, pfa], capture_output=True, text=True)
        if run.returncode != 0:
            raise RuntimeError("tx: " + run.stderr[-3000:])
        cmd = ["/usr/libexec/afdko/makeotfexe", "-f", pfa, "-ff", fea, "-o", makeotf_out]
        run = subprocess.run(cmd, capture_output=True, text=True)
        if run.returncode != 0:
            raise RuntimeError("makeotfexe: " + run.stdout[-3000:] + run.stderr[-3000:])
        compiled = TTFont(makeotf_out)
        return compiled
    font = TTFont(font_path)
    for t in ("GSUB", "GPOS", "GDEF"):
        if t in font:
            del font[t]
    with open(fea, encoding="utf-8") as f:
        text = f.read()
    addOpenTypeFeaturesFromString(font, text, filename=fea)
    buf = io.BytesIO()
    font.save(buf)
    buf.seek(0)
    return TTFont(buf)


def difference(x, y):
    if x[:4] != y[:4]:
        return "type/flags %s <> %s" % (describe(x[:4]), describe(y[:4]))
    a, b = x[4], y[4]
    if isinstance(a, tuple) and isinstance(b, tuple) and len(a) == 2 and x[0] == 2 and x[1:2] and isinstance(a[0], tuple):
        a, b = a[0] + a[1], b[0] + b[1]
    try:
        sa, sb = set(a), set(b)
        return "only original: %s; only compiled: %s" % (describe(sorted(sa - sb, key=repr)[:3]), describe(sorted(sb - sa, key=repr)[:3]))
    except TypeError:
        return "%s <> %s" % (describe(a), describe(b))


def describe(x, limit=1500):
    s = repr(x)
    return s if len(s) <= limit else s[:limit] + "..."


def roundtrip(font_path, fea, makeotf_out=None):
    original = TTFont(font_path)
    compiled = compile_fea(font_path, fea, makeotf_out)
    problems = []
    count = 0
    for tag in ("GSUB", "GPOS"):
        a = Flattener(original, tag).features()
        b = Flattener(compiled, tag).features() if tag in compiled else {}
        for key in sorted(set(a) | set(b)):
            if key[2] == "aalt" or not spellable(key[2]):
                continue
            count += 1
            if a.get(key) != b.get(key):
                la, lb = a.get(key) or [], b.get(key) or []
                detail = "%d vs %d lookups" % (len(la), len(lb))
                for i, (x, y) in enumerate(zip(la, lb)):
                    if x != y:
                        detail += "; lookup %d differs: %s" % (i, difference(x, y))
                        break
                problems.append("%s %s: %s" % (tag, "/".join(key), detail))
        pa, pb = feature_params(original, tag), feature_params(compiled, tag)
        for key in sorted(set(pa) | set(pb)):
            count += 1
            if pa.get(key) != pb.get(key):
                problems.append("%s %s parameters: %s <> %s" % (tag, key, describe(pa.get(key)), describe(pb.get(key))))
    if problems:
        print("\n".join(problems[:20]))
        print("%d of %d differ" % (len(problems), count))
        return 1
    print("OK %d" % count)
    return 0


# --- canonical dump (the C++ test writes the same form from our decoding) ---

def gid(font, name):
    return font.getGlyphID(name)


def cov(font, c):
    return [gid(font, g) for g in c.glyphs]


def classdef(font, cd):
    if cd is None:
        return []
    return sorted([gid(font, g), c] for g, c in cd.classDefs.items() if c != 0)


def device(d):
    if d is None:
        return None
    if d.DeltaFormat == 0x8000:
        return [0x8000, getattr(d, "DeltaSetOuterIndex", getattr(d, "StartSize", 0)),
                getattr(d, "DeltaSetInnerIndex", getattr(d, "EndSize", 0))]
    return [d.DeltaFormat, d.StartSize, d.EndSize, list(d.DeltaValue)]


def vrec(v, fmt):
    if v is None:
        return [0, 0, 0, 0]
    out = [getattr(v, "XPlacement", 0) or 0, getattr(v, "YPlacement", 0) or 0,
           getattr(v, "XAdvance", 0) or 0, getattr(v, "YAdvance", 0) or 0]
    devs = [device(getattr(v, n, None)) for n in ("XPlaDevice", "YPlaDevice", "XAdvDevice", "YAdvDevice")]
    if any(d is not None for d in devs):
        out.append(devs)
    return out


def anc(a):
    if a is None:
        return None
    return [a.Format, a.XCoordinate, a.YCoordinate, a.AnchorPoint if a.Format == 2 else 0]


def records(recs):
    return [[r.SequenceIndex, r.LookupListIndex] for r in recs]


def dump_subtable(font, tag, t, st):
    out = {"type": t}
    # fontTools keeps no format for substitutions of types 1 to 4 (it rebuilds them as mappings).
    if not (tag == "GSUB" and t in (1, 2, 3, 4)):
        out["format"] = st.Format
    if t == EXT[tag]:
        out["ext"] = dump_subtable(font, tag, st.ExtensionLookupType, st.ExtSubTable)
        return out
    G = lambda names: [gid(font, g) for g in names]
    if tag == "GSUB" and t == 1:
        out["coverage"] = sorted(gid(font, g) for g in st.mapping)
        out["map"] = sorted([gid(font, a), gid(font, b)] for a, b in st.mapping.items())
    elif tag == "GSUB" and t in (2, 3):
        m = st.mapping if t == 2 else st.alternates
        out["coverage"] = sorted(gid(font, g) for g in m)
        out["map"] = sorted([gid(font, a), G(b)] for a, b in m.items())
    elif tag == "GSUB" and t == 4:
        out["coverage"] = sorted(gid(font, g) for g in st.ligatures)
        out["map"] = sorted([gid(font, a), [[gid(font, l.LigGlyph), G(l.Component)] for l in ls]] for a, ls in st.ligatures.items())
    elif (tag, t) in (("GSUB", 5), ("GSUB", 6), ("GPOS", 7), ("GPOS", 8)):
        chained = t in (6, 8)
        kind = "Sub" if tag == "GSUB" else "Pos"
        pre = "Chain" if chained else ""
        recname = "SubstLookupRecord" if tag == "GSUB" else "PosLookupRecord"
        if st.Format == 3:
            if chained:
                out["backtrack"] = [cov(font, c) for c in st.BacktrackCoverage]
                out["input"] = [cov(font, c) for c in st.InputCoverage]
                out["lookahead"] = [cov(font, c) for c in st.LookAheadCoverage]
            else:
                out["backtrack"], out["lookahead"] = [], []
                out["input"] = [cov(font, c) for c in st.Coverage]
            out["records"] = records(getattr(st, recname))
        else:
            out["coverage"] = cov(font, st.Coverage)
            if st.Format == 1:
                sets = getattr(st, pre + kind + "RuleSet")
                rulename = pre + kind + "Rule"
                conv = G
            else:
                sets = getattr(st, pre + kind + "ClassSet")
                rulename = pre + kind + "ClassRule"
                conv = list
                if chained:
                    out["classDefs"] = [classdef(font, st.BacktrackClassDef), classdef(font, st.InputClassDef),
                                        classdef(font, st.LookAheadClassDef)]
                else:
                    out["classDefs"] = [[], classdef(font, st.ClassDef), []]
            rs_out = []
            for rs in sets:
                rules = []
                if rs is not None:
                    for r in getattr(rs, rulename):
                        rules.append([conv(r.Backtrack) if chained else [], conv(rule_input(r)),
                                      conv(r.LookAhead) if chained else [], records(getattr(r, recname))])
                rs_out.append(rules)
            out["ruleSets"] = rs_out
    elif tag == "GSUB" and t == 8:
        out["coverage"] = cov(font, st.Coverage)
        out["backtrack"] = [cov(font, c) for c in st.BacktrackCoverage]
        out["lookahead"] = [cov(font, c) for c in st.LookAheadCoverage]
        out["substitute"] = G(st.Substitute)
    elif tag == "GPOS" and t == 1:
        out["coverage"] = cov(font, st.Coverage)
        out["valueFormat"] = st.ValueFormat
        vals = [st.Value] * len(st.Coverage.glyphs) if st.Format == 1 else st.Value
        out["values"] = [vrec(v, st.ValueFormat) for v in vals]
    elif tag == "GPOS" and t == 2:
        out["coverage"] = cov(font, st.Coverage)
        out["valueFormats"] = [st.ValueFormat1, st.ValueFormat2]
        if st.Format == 1:
            out["pairSets"] = [[[gid(font, r.SecondGlyph), vrec(getattr(r, "Value1", None), 0), vrec(getattr(r, "Value2", None), 0)]
                                for r in ps.PairValueRecord] for ps in st.PairSet]
        else:
            out["classDefs"] = [classdef(font, st.ClassDef1), classdef(font, st.ClassDef2)]
            out["counts"] = [st.Class1Count, st.Class2Count]
            if st.ValueFormat1 or st.ValueFormat2:
                out["matrix"] = [[[vrec(getattr(c2, "Value1", None), 0), vrec(getattr(c2, "Value2", None), 0)]
                                  for c2 in c1.Class2Record] for c1 in st.Class1Record]
    elif tag == "GPOS" and t == 3:
        out["coverage"] = cov(font, st.Coverage)
        out["records"] = [[anc(r.EntryAnchor), anc(r.ExitAnchor)] for r in st.EntryExitRecord]
    elif tag == "GPOS" and t in (4, 5, 6):
        mc = st.Mark1Coverage if t == 6 else st.MarkCoverage
        ma = st.Mark1Array if t == 6 else st.MarkArray
        bc = {4: "BaseCoverage", 5: "LigatureCoverage", 6: "Mark2Coverage"}[t]
        out["markCoverage"] = cov(font, mc)
        out["baseCoverage"] = cov(font, getattr(st, bc))
        out["classCount"] = st.ClassCount
        out["marks"] = [[m.Class, anc(m.MarkAnchor)] for m in ma.MarkRecord]
        if t == 4:
            out["bases"] = [[anc(a) for a in r.BaseAnchor] for r in st.BaseArray.BaseRecord]
        elif t == 6:
            out["bases"] = [[anc(a) for a in r.Mark2Anchor] for r in st.Mark2Array.Mark2Record]
        else:
            out["ligatures"] = [[[anc(a) for a in c.LigatureAnchor] for c in la.ComponentRecord]
                                for la in st.LigatureArray.LigatureAttach]
    return out


def dump_layout(font, tag):
    t = font[tag].table
    out = {"version": t.Version}
    scripts = []
    for sr in (t.ScriptList.ScriptRecord if t.ScriptList else []):
        d = sr.Script.DefaultLangSys
        scripts.append([sr.ScriptTag, [d.ReqFeatureIndex, list(d.FeatureIndex)] if d else None,
                        [[l.LangSysTag, l.LangSys.ReqFeatureIndex, list(l.LangSys.FeatureIndex)] for l in sr.Script.LangSysRecord]])
    out["scripts"] = scripts
    feats = []
    for fr in (t.FeatureList.FeatureRecord if t.FeatureList else []):
        p = fr.Feature.FeatureParams
        params = None
        if p is not None:
            cls = p.__class__.__name__
            if cls == "FeatureParamsSize":
                params = ["size", p.DesignSize, p.SubfamilyID, p.SubfamilyNameID, p.RangeStart, p.RangeEnd]
            elif cls == "FeatureParamsStylisticSet":
                params = ["ss", p.Version, p.UINameID]
            elif cls == "FeatureParamsCharacterVariants":
                params = ["cv", p.Format, p.FeatUILabelNameID, p.FeatUITooltipTextNameID, p.SampleTextNameID,
                          p.NumNamedParameters, p.FirstParamUILabelNameID, list(p.Character)]
        feats.append([fr.FeatureTag, list(fr.Feature.LookupListIndex), params])
    out["features"] = feats
    lookups = []
    for lk in (t.LookupList.Lookup if t.LookupList else []):
        lookups.append({"type": lk.LookupType, "flag": lk.LookupFlag,
                        "markFilteringSet": getattr(lk, "MarkFilteringSet", None) if lk.LookupFlag & 0x10 else None,
                        "subtables": [dump_subtable(font, tag, lk.LookupType, st) for st in lk.SubTable]})
    out["lookups"] = lookups
    return out


def dump_gdef(font):
    t = font["GDEF"].table
    out = {"version": t.Version, "glyphClassDef": classdef(font, t.GlyphClassDef),
           "markAttachClassDef": classdef(font, t.MarkAttachClassDef)}
    if t.AttachList:
        out["attach"] = [[gid(font, g), list(p.PointIndex)] for g, p in zip(t.AttachList.Coverage.glyphs, t.AttachList.AttachPoint)]
    else:
        out["attach"] = []
    carets = []
    if t.LigCaretList:
        for g, lg in zip(t.LigCaretList.Coverage.glyphs, t.LigCaretList.LigGlyph):
            carets.append([gid(font, g), [[c.Format, c.CaretValuePoint if c.Format == 2 else c.Coordinate] for c in lg.CaretValue]])
    out["carets"] = carets
    mg = getattr(t, "MarkGlyphSetsDef", None)
    out["markGlyphSets"] = [cov(font, c) for c in mg.Coverage] if mg else []
    return out


def dump(font_path):
    font = TTFont(font_path, lazy=False)
    out = {}
    for tag in ("GSUB", "GPOS"):
        if tag in font:
            out[tag] = dump_layout(font, tag)
    if "GDEF" in font:
        out["GDEF"] = dump_gdef(font)
    json.dump(out, sys.stdout)


PARAMS_GLYPHS = [".notdef", "a", "b", "a.alt", "a.de", "b.alt1", "b.alt2"]
PARAMS_FEA = r"""
languagesystem DFLT dflt;
languagesystem latn dflt;
languagesystem latn DEU;
feature ss01 {
  featureNames {
    name "Alternate \0022a\0022 \005c one";
    name 3 1 0x0407 "Alternatives a (\00e4)";
    name 1 "Alternate a";
  };
  sub a by a.alt;
} ss01;
feature cv01 {
  cvParameters {
    FeatUILabelNameID { name "Forms of b"; };
    FeatUITooltipTextNameID { name "Other forms of b"; name 3 1 0x040c "Autres formes"; };
    SampleTextNameID { name "bbb"; };
    ParamUILabelNameID { name "Open"; };
    ParamUILabelNameID { name "Closed"; };
    Character 0x62;
    Character 0x1F600;
  };
  sub b from [b.alt1 b.alt2];
} cv01;
feature size {
  parameters 10.0 3 80 139;
  sizemenuname "Text";
  sizemenuname 1 "Text";
} size;
feature locl {
  script latn;
  language DEU required;
  sub a by a.de;
} locl;
"""


def params_font(path):
    from small_fonts import small_font
    small_font(path, PARAMS_GLYPHS, {0x61: "a", 0x62: "b"}, "Params Test", PARAMS_FEA, True, lambda name: 500)

if __name__ == "__main__":
    if sys.argv[1] == "params-of":
        f = TTFont(sys.argv[2])
        json.dump({t: feature_params(f, t) for t in ("GSUB", "GPOS")}, sys.stdout)
        sys.exit(0)
    if sys.argv[1] == "params":
        params_font(sys.argv[2])
        sys.exit(0)
    if sys.argv[1] == "roundtrip":
        out = None
        if len(sys.argv) > 5 and sys.argv[4] == "--makeotf":
            out = sys.argv[5]
        sys.exit(roundtrip(sys.argv[2], sys.argv[3], out))
    if sys.argv[1] == "dump":
        dump(sys.argv[2])
        sys.exit(0)
    raise SystemExit("unknown command")
