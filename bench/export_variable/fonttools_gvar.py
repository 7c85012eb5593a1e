"""fontTools' side of the export_variable benchmark: master fonts cut from the variable font at
each master's location, a designspace of them, and varLib building the variable font with IUP
optimisation off (every point gets a delta, as ours). Prints JSON with the seconds varLib spent
in its gvar step and in the whole build."""
import json
import os
import sys
import time

from fontTools import varLib
from fontTools.designspaceLib import AxisDescriptor, DesignSpaceDocument, SourceDescriptor
from fontTools.ttLib import TTFont
from fontTools.varLib import instancer


def main(path, masters_json, outdir):
    masters = json.loads(masters_json)
    base = TTFont(path)
    axes = base["fvar"].axes
    doc = DesignSpaceDocument()
    for a in axes:
        d = AxisDescriptor()
        d.name = d.tag = a.axisTag
        d.minimum, d.default, d.maximum = a.minValue, a.defaultValue, a.maxValue
        doc.addAxis(d)
    for i, loc in enumerate(masters):
        font = instancer.instantiateVariableFont(TTFont(path), loc)
        for tag in ("STAT", "GDEF", "GPOS", "GSUB", "cvar"):
            if tag in font:
                del font[tag]
        file = os.path.join(outdir, "master%d.ttf" % i)
        font.save(file)
        s = SourceDescriptor()
        s.path = file
        s.location = loc
        doc.addSource(s)
    spent = {}
    add_gvar = varLib._add_gvar

    def timed(*args, **kwargs):
        start = time.perf_counter()
        result = add_gvar(*args, **kwargs)
        spent["gvar"] = time.perf_counter() - start
        return result

    varLib._add_gvar = timed
    start = time.perf_counter()
    varLib.build(doc, exclude=["STAT", "MVAR", "HVAR", "VVAR", "GDEF", "GPOS", "GSUB", "cvar"], optimize=False)
    total = time.perf_counter() - start
    print(json.dumps({"gvar_seconds": spent.get("gvar", -1), "build_seconds": total}))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], sys.argv[3])
