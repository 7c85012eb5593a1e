"""Compiles a feature file with makeotfexe, and without its subtable statements with fontTools'
feaLib, into fonts of the given glyph order, and prints each compiler's time, the writer's share of
makeotfexe's time, and for both the byte size and subtable count of every kerning lookup.
Usage: compile_both.py FEATURES.fea GLYPHS.txt WRITER_SECONDS
With FEATURE_BENCH_SKIP_FEALIB set in the environment only makeotfexe runs: feaLib takes many
minutes on the default font."""
import os
import re
import subprocess
import sys
import tempfile
import time

from fontTools.feaLib.builder import addOpenTypeFeaturesFromString
from fontTools.ttLib import TTFont
from fontTools.ttLib.tables.otBase import OTTableWriter

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "plugins", "opentype",
                                "features", "tests"))
from compile_features import AFDKO, build_font  # noqa: E402  the test's source font, one copy


def kern_lookups(font):
    gpos = font["GPOS"].table
    kern = set()
    for record in gpos.FeatureList.FeatureRecord:
        if record.FeatureTag in ("kern", "dist"):
            kern.update(record.Feature.LookupListIndex)
    out = []
    for i in sorted(kern):
        lookup = gpos.LookupList.Lookup[i]
        tables = [st.ExtSubTable if lookup.LookupType == 9 else st for st in lookup.SubTable]
        w = OTTableWriter(tableTag="GPOS")
        lookup.compile(w, font)
        out.append((i, len(tables), len(w.getAllData())))
    return out


def main():
    fea, glyph_list, ours = sys.argv[1], sys.argv[2], float(sys.argv[3])
    glyphs = [".notdef"] + [g for g in open(glyph_list).read().split("\n") if g and g != ".notdef"]
    if "space" not in glyphs:
        glyphs.append("space")
    with tempfile.TemporaryDirectory() as tmp:
        otf, pfa, goadb, out = (os.path.join(tmp, n) for n in ("in.otf", "font.pfa", "goadb", "out.otf"))
        build_font(glyphs).save(otf)
        subprocess.run([AFDKO + "/tx", "-t1", otf, pfa], check=True, capture_output=True)
        with open(goadb, "w") as f:
            f.writelines(f"{g}\t{g}\n" for g in glyphs)
        start = time.monotonic()
        run = subprocess.run([AFDKO + "/makeotfexe", "-f", pfa, "-ff", fea, "-gf", goadb, "-o", out],
                             capture_output=True, text=True)
        makeotf = time.monotonic() - start
        overflow = "overflow" in (run.stdout + run.stderr).lower()
        ok = run.returncode == 0 and os.path.exists(out)
        print(f"makeotfexe: {makeotf:.2f} s, {'ok' if ok else 'FAILED'}{', offset overflow' if overflow else ''}")
        print(f"writer share of makeotfexe: {100 * ours / makeotf:.1f} % (target under 3 %)")
        if not ok:
            print(run.stdout[-2000:], run.stderr[-2000:])
            return 1
        ours_lookups = kern_lookups(TTFont(out))
    if os.environ.get("FEATURE_BENCH_SKIP_FEALIB"):
        for i, n, size in ours_lookups:
            print(f"makeotfexe kerning lookup #{i}: {n} subtables, {size} bytes")
        return 0
    text = open(fea, encoding="utf-8").read()
    text = re.sub(r"^\s*subtable;\s*$", "", text, flags=re.M)
    # feaLib reads a number with a leading zero as octal.
    text = re.sub(r"FontRevision 0*(\d)", r"FontRevision \1", text)
    fb = build_font(glyphs)
    start = time.monotonic()
    addOpenTypeFeaturesFromString(fb.font, text)
    fealib = time.monotonic() - start
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "fealib.otf")
        fb.font.save(path)
        theirs_lookups = kern_lookups(TTFont(path))
    print(f"feaLib: {fealib:.2f} s")
    ours_size, theirs_size = sum(s for _, _, s in ours_lookups), sum(s for _, _, s in theirs_lookups)
    for name, lookups in (("makeotfexe", ours_lookups), ("feaLib", theirs_lookups)):
        print(f"{name} kerning lookups: " + ", ".join(f"#{i}: {n} subtables, {s} bytes" for i, n, s in lookups))
    print(f"kerning size, ours against feaLib: {100 * (ours_size / theirs_size - 1):+.1f} % (target at most +5 %)")
    return 0


sys.exit(main())
