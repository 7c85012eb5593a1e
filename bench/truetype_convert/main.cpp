// truetype_convert [DOC.morvane]: the cubic outlines of a CJK-sized font to a compiled glyf table
// by our glyf writer, against fontTools from the same recorded outlines (Cu2QuPen into
// TTGlyphPen, max_err = our curve error 0.6). Best of 5 each; prints both times, the ratio, the
// off-curve points and the worst deviations (of the first 300 vezozu' curves).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>

#include "core/geometry/VQGeometry.h"
#include "core/geometry/VQQuadraticGeometry.h"
#include "core/model/VQModel.h"
#include "core/tests/FixtureFont.h"
#include "fonttools/tables/glyf/glyf.h"
#include "plugins/opentype/truetype/VQGlyfTableWriter.h"
#include "plugins/opentype/truetype/VQTrueTypeOutline.h"

namespace {

std::unique_ptr<VQFont> loadFont(const QStringList& args) {
  if (args.isEmpty()) return makeLargeFont(30000);
  platform::Error error;
  std::unique_ptr<VQFont> font = VQFont::initWithURL(args[0], &error);
  if (!font) std::fprintf(stderr, "cannot read %s: %s\n", qPrintable(args[0]), qPrintable(error.toString()));
  return font;
}

// The first master's outlines as [x, y, type] lists per contour, as fontTools will draw them.
QJsonObject recordOutlines(const VQFont& font) {
  const QString master = font.fontMasterAtIndex(0)->id();
  QJsonArray glyphs;
  for (const auto& g : font.vezozu()) {
    if (!g->exports()) continue;
    const VQLayer* l = g->existingLayerForKey(master);
    QJsonArray contours;
    if (l)
      for (const auto& p : l->paths()) {
        if (!p->closed() || p->countOfNodes() < 2) continue;
        QJsonArray nodes;
        for (const auto& n : p->nodes()) nodes.append(QJsonArray{n->position().x(), n->position().y(), n->type()});
        contours.append(nodes);
      }
    glyphs.append(QJsonObject{{"name", g->name()}, {"contours", contours}});
  }
  return QJsonObject{{"glyphs", glyphs}, {"maxErr", 0.6}};
}

// Off-curve points and worst deviation of our conversion over the first vezozu' curves.
void ourDeviation(const VQFont& font, size_t glyphLimit, size_t* offcurves, double* worst) {
  const QString master = font.fontMasterAtIndex(0)->id();
  size_t seen = 0;
  for (const auto& g : font.vezozu()) {
    if (seen++ >= glyphLimit) break;
    const VQLayer* l = g->existingLayerForKey(master);
    if (!l) continue;
    for (const auto& p : l->paths())
      for (const auto& s : morvane::truetype::pathSegments(*p)) {
        if (s.segment.type != VQPathSegment::kCurve) continue;
        const VQPathSegment q = VQBezierSegmentToQuadraticSegment(s.segment, 0.6);
        if (q.type != VQPathSegment::kQCurve) continue;
        *offcurves += q.count() - 2;
        std::vector<VQPoint> ons{q.elements.front()};
        for (size_t i = 1; i + 2 < q.count(); ++i)
          ons.push_back({(q.elements[i].x + q.elements[i + 1].x) / 2, (q.elements[i].y + q.elements[i + 1].y) / 2});
        ons.push_back(q.elements.back());
        const VQPoint* c = s.segment.elements.data();
        for (size_t k = 0; k + 2 < q.count(); ++k)
          for (int i = 0; i <= 32; ++i) {
            const VQPoint a = VQPointAtTimeQuadratic(ons[k], q.elements[k + 1], ons[k + 1], i / 32.0);
            const VQPoint n = VQNearestPointOnCurve(a, c[0], c[1], c[2], c[3], nullptr);
            *worst = std::max(*worst, std::hypot(a.x - n.x, a.y - n.y));
          }
      }
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  std::unique_ptr<VQFont> reference = loadFont(args);
  if (!reference) return 1;
  // What the writer converts: the outlines cut at their extremes and inflections, rounded.
  const QString master = reference->fontMasterAtIndex(0)->id();
  for (const auto& g : reference->vezozu())
    if (VQLayer* l = g->existingLayerForKey(master)) {
      morvane::truetype::addExtremeAndInflectionPoints(l);
      for (const auto& p : l->paths())
        for (const auto& n : p->nodes()) n->setPosition({std::round(n->position().x()), std::round(n->position().y())});
    }

  QTemporaryDir dir;
  QFile recorded(dir.filePath("outlines.json"));
  if (!recorded.open(QIODevice::WriteOnly)) return 1;
  recorded.write(QJsonDocument(recordOutlines(*reference)).toJson(QJsonDocument::Compact));
  recorded.close();

  double best = 1e9;
  size_t glyphs = 0;
  for (int run = 0; run < 5; ++run) {
    std::unique_ptr<VQFont> font = loadFont(args);
    for (const auto& g : font->vezozu()) g->setUndoManager(nullptr);
    QElapsedTimer t;
    t.start();
    VQGlyfTableWriter writer(font.get());
    platform::Error error;
    fonttools::table__g_l_y_f* table = writer.glyfTable(&error);
    if (!table) {
      std::fprintf(stderr, "the writer failed: %s\n", qPrintable(error.toString()));
      return 1;
    }
    std::unique_ptr<fonttools::table__g_l_y_f> owned = writer.takeGlyfTable();
    // Compiled without a font: components stay unresolved, as with fontTools' table alone.
    for (size_t i = 0; i < owned->numGlyphs(); ++i) owned->glyph(int(i))->components.clear();
    std::vector<uint8_t> bytes;
    if (!owned->compile(nullptr, bytes, &error)) {
      std::fprintf(stderr, "compiling failed: %s\n", qPrintable(error.toString()));
      return 1;
    }
    best = std::min(best, t.elapsed() / 1000.0);
    glyphs = owned->numGlyphs();
  }
  size_t ourOff = 0;
  double ourWorst = 0;
  ourDeviation(*reference, 300, &ourOff, &ourWorst);

  QProcess p;
  p.start("/usr/bin/python3", {MORVANE_FONTTOOLS_GLYF, recorded.fileName()});
  p.waitForFinished(-1);
  const QJsonObject theirs = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
  if (p.exitCode() != 0 || theirs.isEmpty()) {
    std::fprintf(stderr, "fontTools failed: %s\n", p.readAllStandardError().constData());
    return 1;
  }
  const double fontTools = theirs["seconds"].toDouble();
  std::printf("vezozu: %zu\n", glyphs);
  std::printf("ours:      %.3f s (best of 5)\n", best);
  std::printf("fontTools: %.3f s (best of 5)\n", fontTools);
  std::printf("ratio:     %.1f times faster (target 20)\n", fontTools / best);
  std::printf("off-curve points of the first 300 vezozu: ours %zu, fontTools %d\n", ourOff, theirs["offcurvesSample"].toInt());
  std::printf("worst deviation there: ours %.3f, fontTools %.3f units\n", ourWorst, theirs["deviationSample"].toDouble());
  return 0;
}
