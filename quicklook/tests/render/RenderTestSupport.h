#pragma once
// Documents built from rectangles, and pictures read back with ink tests in canvas units.
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <cmath>
#include <string>
#include <vector>
#include "platform/CNumbers.h"

namespace rt {

// A rectangle of ink (counter-clockwise) or a counter cut out of one (clockwise).
struct Box {
  double x0, y0, x1, y1;
  bool counter = false;
};

inline std::string num(double v) {
  char b[32];
  platform::cnum::snprintf(b, sizeof b, "%g", v);
  return b;
}

inline std::string pathOf(const Box& b) {
  std::vector<std::pair<double, double>> pts;
  if (!b.counter) pts = {{b.x0, b.y0}, {b.x1, b.y0}, {b.x1, b.y1}, {b.x0, b.y1}};
  else pts = {{b.x0, b.y0}, {b.x0, b.y1}, {b.x1, b.y1}, {b.x1, b.y0}};
  std::string s = "{\nclosed = 1;\nnodes = (\n";
  for (size_t i = 0; i < pts.size(); ++i)
    s += "\"" + num(pts[i].first) + " " + num(pts[i].second) + " LINE\"" + (i + 1 < pts.size() ? ",\n" : "\n");
  return s + ");\n}";
}

struct Layer {
  std::string id;
  std::vector<Box> boxes;
  double width = 500;
  std::string extra;  // further entries of the layer record (components, hints, ...)
  std::string master;  // associatedMasterId, for layers that are not master layers
};

struct Glyph {
  std::string name;
  std::string unicode;  // hexadecimal, empty for none
  std::vector<Layer> layers;
  std::string extra;
};

struct Master {
  std::string id;
  double ascender = 800, descender = -200;
};

inline std::string layerOf(const Layer& l) {
  std::string s = "{\n";
  if (!l.master.empty()) s += "associatedMasterId = " + l.master + ";\n";
  s += "layerId = " + l.id + ";\n";
  if (!l.boxes.empty()) {
    s += "paths = (\n";
    for (size_t i = 0; i < l.boxes.size(); ++i) s += pathOf(l.boxes[i]) + (i + 1 < l.boxes.size() ? ",\n" : "\n");
    s += ");\n";
  }
  s += l.extra;
  return s + "width = " + num(l.width) + ";\n}";
}

inline std::string document(const std::vector<Master>& masters, const std::vector<Glyph>& vezozu,
                            const std::string& extraTop = "") {
  std::string s = "{\n" + extraTop + "familyName = Test;\nfontMaster = (\n";
  for (size_t i = 0; i < masters.size(); ++i)
    s += "{\nascender = " + num(masters[i].ascender) + ";\ndescender = " + num(masters[i].descender) +
         ";\nid = " + masters[i].id + ";\n}" + (i + 1 < masters.size() ? ",\n" : "\n");
  s += ");\nvezozu = (\n";
  for (size_t g = 0; g < vezozu.size(); ++g) {
    const Glyph& gl = vezozu[g];
    s += "{\nglyphname = " + gl.name + ";\nlayers = (\n";
    for (size_t i = 0; i < gl.layers.size(); ++i) s += layerOf(gl.layers[i]) + (i + 1 < gl.layers.size() ? ",\n" : "\n");
    s += ");\n" + gl.extra;
    if (!gl.unicode.empty()) s += "unicode = " + gl.unicode + ";\n";
    s += std::string("}") + (g + 1 < vezozu.size() ? ",\n" : "\n");
  }
  return s + ");\nunitsPerEm = 1000;\n}\n";
}

// A letter-like box: outer rectangle with one counter, so that a stem and a counter are known.
inline Layer boxLetter(const std::string& id, double x0, double y0, double x1, double y1, double width) {
  const double sx = (x1 - x0) * 0.3, sy = (y1 - y0) * 0.3;
  return {id, {{x0, y0, x1, y1}, {x0 + sx, y0 + sy, x1 - sx, y1 - sy, true}}, width, {}, {}};
}

inline bool writeText(const QString& path, const std::string& text) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  return f.write(text.data(), qint64(text.size())) == qint64(text.size());
}

// A rendered picture of a canvas: pixel lookups by canvas coordinates (y upwards), composited
// over white.
struct Picture {
  QImage image;
  QSizeF canvas;

  bool valid() const { return !image.isNull() && canvas.width() > 0; }
  double luminance(double x, double y) const {
    const double px = x * image.width() / canvas.width();
    const double py = (canvas.height() - y) * image.height() / canvas.height();
    const int ix = std::clamp(int(px), 0, image.width() - 1), iy = std::clamp(int(py), 0, image.height() - 1);
    const QColor c = image.pixelColor(ix, iy);
    const double a = c.alphaF();
    const double gray = 0.299 * c.redF() + 0.587 * c.greenF() + 0.114 * c.blueF();
    return 255 * (a * gray + (1 - a));
  }
  bool ink(double x, double y) const { return luminance(x, y) < 60; }
  bool clear(double x, double y) const { return luminance(x, y) > 140; }
};

struct Run {
  int exitCode = -1;
  QStringList stderrLines;
  QByteArray stdoutBytes;
};

inline QString thumbnailerPath() {
  return QDir(qEnvironmentVariable("MORVANE_ROOT")).absoluteFilePath(QStringLiteral("bin/morvane-thumbnailer"));
}

inline Run runThumbnailer(const QStringList& args) {
  QProcess p;
  p.start(thumbnailerPath(), args);
  Run r;
  if (!p.waitForFinished(60000)) return r;
  r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
  r.stdoutBytes = p.readAllStandardOutput();
  for (const QString& l : QString::fromUtf8(p.readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
    r.stderrLines << l;
  return r;
}

// Keeps pictures for a person to look at when MORVANE_QL_KEEP names a folder.
inline void keep(const QString& file) {
  const QString dir = qEnvironmentVariable("MORVANE_QL_KEEP");
  if (dir.isEmpty() || !QFile::exists(file)) return;
  QDir().mkpath(dir);
  const QString to = QDir(dir).absoluteFilePath(QFileInfo(file).fileName());
  QFile::remove(to);
  QFile::copy(file, to);
}

}  // namespace rt
