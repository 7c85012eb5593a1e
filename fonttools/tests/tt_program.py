"""fontTools' view of TrueType programs: for each text, the bytecode its assembler makes; for each
bytecode, its disassembly as a list of instructions, pushes merged into one list of values."""
import json
import sys

from fontTools.ttLib.tables.ttProgram import Program


def normalised(code):
    p = Program()
    p.fromBytecode(bytes.fromhex(code))
    out = []
    values = None
    for line in p.getAssembly():
        line = line.split("/*")[0].strip()
        if not line:
            continue
        if line[0].isdigit() or line[0] == "-":
            values.extend(int(v) for v in line.split())
            continue
        if "PUSH" in line.split("[")[0]:
            if values is None:
                values = []
                out.append(["PUSH", values])
            continue
        values = None
        out.append([line.replace(" ", "")])
    return out


def main():
    data = json.load(open(sys.argv[1]))
    result = {"texts": [], "bytecodes": []}
    for text in data.get("texts", []):
        p = Program()
        p.fromAssembly(text)
        code = p.getBytecode().hex()
        result["texts"].append({"bytecode": code, "instructions": normalised(code)})
    for code in data.get("bytecodes", []):
        result["bytecodes"].append(normalised(code))
    json.dump(result, sys.stdout)


main()
