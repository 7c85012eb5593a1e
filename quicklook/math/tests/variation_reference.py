"""Master weights from fontTools.varLib.models.VariationModel, for the mutator tests.

Reads one case a line: ID AXES MASTERS <master coordinates...> TARGETS <target coordinates...>, the
coordinates in units of 100 (0 is the default), and writes ID followed by the weight of every master for every
target. Run with Debian's /usr/bin/python3, which has fontTools.
"""
import sys

from fontTools.varLib.models import VariationModel


def main(source, target):
    with open(source) as cases, open(target, "w") as answers:
        for line in cases:
            fields = line.split()
            if not fields:
                continue
            case_id, axes, count = fields[0], int(fields[1]), int(fields[2])
            raw = [float(x) for x in fields[3:]]
            values = [v / 100 for v in raw]
            names = ["axis%d" % a for a in range(axes)]

            def location(offset):
                return {names[a]: values[offset + a] for a in range(axes) if values[offset + a] != 0}

            masters = [location(i * axes) for i in range(count)]
            at = count * axes
            targets = int(raw[at])
            model = VariationModel(masters, axisOrder=names)
            weights = []
            for t in range(targets):
                loc = location(at + 1 + t * axes)
                for i in range(count):
                    unit = [1.0 if j == i else 0.0 for j in range(count)]
                    weights.append(model.interpolateFromMasters(loc, unit))
            answers.write(case_id + " " + " ".join(repr(w) for w in weights) + "\n")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
