#pragma once
// What fontTools' svgLib draws from an SVG text, as node lists in the model's form.
#include "core/model/VQModel.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <cmath>
#include <vector>

namespace svgref {

struct N {
  double x, y;
  int type;
};
using Paths = std::vector<std::pair<bool, std::vector<N>>>;  // closed, nodes

// What fontTools' svgLib draws from the SVG, flipped at `base` as our reader flips it, as node
// lists in the model's form (a closed path ends with its start point).
inline Paths fontToolsPaths(const QByteArray& svg, double base) {
  const QString script = QStringLiteral(
      "import sys, json\n"
      "from fontTools.svgLib import SVGPath\n"
      "from fontTools.pens.recordingPen import RecordingPen\n"
      "data = sys.stdin.buffer.read()\n"
      "pen = RecordingPen()\n"
      "SVGPath.fromstring(data, transform=(1, 0, 0, -1, 0, float(sys.argv[1]))).draw(pen)\n"
      "print(json.dumps([[op, [list(p) for p in pts]] for op, pts in pen.value]))\n");
  QProcess py;
  py.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, QString::number(base)});
  py.write(svg);
  py.closeWriteChannel();
  py.waitForFinished(60000);
  const QJsonArray ops = QJsonDocument::fromJson(py.readAllStandardOutput()).array();
  Paths out;
  std::vector<N> cur;
  N start{};
  auto pt = [](const QJsonValue& v) { return std::pair{v.toArray()[0].toDouble(), v.toArray()[1].toDouble()}; };
  for (const QJsonValue& v : ops) {
    const QString op = v.toArray()[0].toString();
    const QJsonArray pts = v.toArray()[1].toArray();
    if (op == "moveTo") {
      auto [x, y] = pt(pts[0]);
      start = {x, y, LINE};
      cur.clear();
    } else if (op == "lineTo") {
      auto [x, y] = pt(pts[0]);
      cur.push_back({x, y, LINE});
    } else if (op == "curveTo" || op == "qCurveTo") {
      for (int i = 0; i + 1 < pts.size(); ++i) {
        auto [x, y] = pt(pts[i]);
        cur.push_back({x, y, OFFCURVE});
      }
      auto [x, y] = pt(pts[pts.size() - 1]);
      cur.push_back({x, y, op == "curveTo" ? CURVE : QCURVE});
    } else if (op == "closePath" || op == "endPath") {
      // svgLib leaves circles and ellipses open although they end where they start; a glyph
      // outline of them is closed.
      const bool endsAtStart = !cur.empty() && std::abs(cur.back().x - start.x) < 1e-6 &&
                               std::abs(cur.back().y - start.y) < 1e-6;
      const bool closed = op == "closePath" || endsAtStart;
      std::vector<N> nodes;
      if (!closed) nodes.push_back(start);
      nodes.insert(nodes.end(), cur.begin(), cur.end());
      if (closed && (cur.empty() || std::abs(cur.back().x - start.x) > 1e-9 || std::abs(cur.back().y - start.y) > 1e-9))
        nodes.push_back(start);
      out.push_back({closed, nodes});
      cur.clear();
    }
  }
  return out;
}


}  // namespace svgref
