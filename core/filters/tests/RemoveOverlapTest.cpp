// Overlap removal: area and bounds measured by fontTools' pens against a raster of the input, and
// curves that come out as pieces of the original curves.
#include "core/filters/MorvaneFilterRemoveOverlap.h"
#include "core/filters/VQRemoveOverlap.h"
#include "core/model/VQModel.h"
#include "platform/ClassRegistry.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPainterPath>
#include <QProcess>
#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr double kappa = 0.5522847498;

std::unique_ptr<VQPath> pathOf(const std::vector<std::tuple<double, double, uint8_t>>& nodes, bool closed = true) {
  auto p = std::make_unique<VQPath>();
  for (auto [x, y, t] : nodes) p->appendNodeRaw(std::make_unique<VQNode>(QPointF(x, y), t));
  p->setClosedRaw(closed);
  return p;
}

// Counter-clockwise unless reversed.
std::unique_ptr<VQPath> circle(double cx, double cy, double r, bool reversed = false) {
  const double k = r * kappa;
  auto p = pathOf({{cx + r, cy, CURVE}, {cx + r, cy + k, OFFCURVE}, {cx + k, cy + r, OFFCURVE},
                   {cx, cy + r, CURVE}, {cx - k, cy + r, OFFCURVE}, {cx - r, cy + k, OFFCURVE},
                   {cx - r, cy, CURVE}, {cx - r, cy - k, OFFCURVE}, {cx - k, cy - r, OFFCURVE},
                   {cx, cy - r, CURVE}, {cx + k, cy - r, OFFCURVE}, {cx + r, cy - k, OFFCURVE}});
  if (reversed) p->reverse();
  return p;
}

std::unique_ptr<VQPath> rect(double x0, double y0, double x1, double y1, bool reversed = false) {
  auto p = pathOf({{x0, y0, LINE}, {x1, y0, LINE}, {x1, y1, LINE}, {x0, y1, LINE}});
  if (reversed) p->reverse();
  return p;
}

// Cubic pieces of a closed path, quadratic ones raised to cubic; lines as degenerate cubics.
struct Piece {
  QPointF p[4];
  bool curve;
};
std::vector<Piece> piecesOf(const VQPath& path) {
  std::vector<Piece> out;
  const auto& n = path.nodes();
  std::vector<long> on;
  for (long i = 0; i < long(n.size()); ++i)
    if (n[i]->type() != OFFCURVE) on.push_back(i);
  for (size_t k = 0; k < on.size(); ++k) {
    long end = on[k], start = on[(k + on.size() - 1) % on.size()];
    std::vector<QPointF> offs;
    for (long i = (start + 1) % long(n.size()); i != end; i = (i + 1) % long(n.size())) offs.push_back(n[i]->position());
    QPointF a = n[start]->position(), b = n[end]->position();
    if (offs.empty()) {
      out.push_back({{a, a, b, b}, false});
    } else if (offs.size() == 2) {
      out.push_back({{a, offs[0], offs[1], b}, true});
    } else {
      QPointF from = a;
      for (size_t i = 0; i < offs.size(); ++i) {
        QPointF to = i + 1 < offs.size() ? (offs[i] + offs[i + 1]) / 2 : b;
        out.push_back({{from, from + 2.0 / 3 * (offs[i] - from), to + 2.0 / 3 * (offs[i] - to), to}, true});
        from = to;
      }
    }
  }
  return out;
}

QPointF at(const Piece& s, double t) {
  double u = 1 - t;
  return u * u * u * s.p[0] + 3 * u * u * t * s.p[1] + 3 * u * t * t * s.p[2] + t * t * t * s.p[3];
}

QJsonArray shapeJson(const VQLayer& layer) {
  QJsonArray shape;
  for (const auto& path : layer.paths()) {
    if (!path->closed()) continue;
    QJsonArray contour;
    auto pieces = piecesOf(*path);
    if (pieces.empty()) continue;
    contour << QJsonArray{"M", pieces.front().p[0].x(), pieces.front().p[0].y()};
    for (const Piece& s : pieces) {
      if (s.curve)
        contour << QJsonArray{"C", s.p[1].x(), s.p[1].y(), s.p[2].x(), s.p[2].y(), s.p[3].x(), s.p[3].y()};
      else
        contour << QJsonArray{"L", s.p[3].x(), s.p[3].y()};
    }
    shape << contour;
  }
  return shape;
}

struct Measure {
  double area;
  QRectF bounds;
};
std::vector<Measure> measureWithFontTools(const QJsonArray& shapes) {
  QProcess py;
  py.start("/usr/bin/python3", {qEnvironmentVariable("MORVANE_SOURCE_DIR") + "/core/filters/tests/pen_reference.py"});
  py.write(QJsonDocument(shapes).toJson());
  py.closeWriteChannel();
  EXPECT_TRUE(py.waitForFinished(60000));
  EXPECT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
  std::vector<Measure> out;
  for (const QJsonValue& v : QJsonDocument::fromJson(py.readAllStandardOutput()).array()) {
    QJsonObject o = v.toObject();
    QJsonArray b = o["bounds"].toArray();
    out.push_back({o["area"].toDouble(), b.isEmpty() ? QRectF() : QRectF(QPointF(b[0].toDouble(), b[1].toDouble()),
                                                                          QPointF(b[2].toDouble(), b[3].toDouble()))});
  }
  return out;
}

// Area covered by the layer's closed outlines under the non-zero rule, by rasterizing with Qt at
// 4 pixels per unit.
double rasterArea(const VQLayer& layer, const QRectF& bounds) {
  QPainterPath pp;
  pp.setFillRule(Qt::WindingFill);
  for (const auto& path : layer.paths()) {
    if (!path->closed()) continue;
    auto pieces = piecesOf(*path);
    if (pieces.empty()) continue;
    pp.moveTo(pieces.front().p[0]);
    for (const Piece& s : pieces) s.curve ? pp.cubicTo(s.p[1], s.p[2], s.p[3]) : pp.lineTo(s.p[3]);
    pp.closeSubpath();
  }
  const double scale = 4;
  QImage img(int(bounds.width() * scale) + 4, int(bounds.height() * scale) + 4, QImage::Format_Grayscale8);
  img.fill(0);
  {
    QPainter painter(&img);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.translate(2, 2);
    painter.scale(scale, scale);
    painter.translate(-bounds.topLeft());
    painter.fillPath(pp, Qt::white);
  }
  long count = 0;
  for (int y = 0; y < img.height(); ++y) {
    const uchar* line = img.constScanLine(y);
    for (int x = 0; x < img.width(); ++x) count += line[x] > 127;
  }
  return count / (scale * scale);
}

double distanceToCurves(QPointF p, const std::vector<Piece>& curves) {
  double best = 1e18;
  for (const Piece& c : curves)
    for (int i = 0; i <= 4000; ++i) {
      QPointF q = at(c, i / 4000.0) - p;
      best = std::min(best, std::hypot(q.x(), q.y()));
    }
  return best;
}

struct Case {
  const char* name;
  std::function<void(VQLayer&)> build;
  bool expectCurves;
  QRectF bounds = {};  // when set: what is left once zero-area contours are gone
};

TEST(RemoveOverlap, UnionKeepsAreaBoundsAndCurves) {
  const std::vector<Case> cases = {
      {"two overlapping circles", [](VQLayer& l) { l.addPath(circle(0, 0, 200)); l.addPath(circle(250, 0, 200)); }, true},
      {"circle over a rectangle", [](VQLayer& l) { l.addPath(rect(-100, -300, 100, 300)); l.addPath(circle(0, 250, 150)); }, true},
      {"bar through a counter", [](VQLayer& l) {
         l.addPath(rect(0, 0, 400, 400));
         l.addPath(rect(100, 100, 300, 300, true));
         l.addPath(rect(180, -50, 220, 450));
       }, false},
      {"clockwise circle over a counter-clockwise square",
       [](VQLayer& l) { l.addPath(circle(0, 0, 150, true)); l.addPath(rect(0, 0, 300, 300)); }, true},
      {"the same contour twice", [](VQLayer& l) { l.addPath(circle(10, 10, 100)); l.addPath(circle(10, 10, 100)); }, true},
      {"squares sharing an edge", [](VQLayer& l) { l.addPath(rect(0, 0, 100, 100)); l.addPath(rect(100, 0, 200, 100)); }, false},
      {"zero-area sliver beside a square", [](VQLayer& l) {
         l.addPath(rect(0, 0, 100, 100));
         l.addPath(pathOf({{200, 0, LINE}, {300, 0, LINE}}));
       }, false, QRectF(QPointF(0, 0), QPointF(100, 100))},
      {"quadratic bowl over a square", [](VQLayer& l) {
         l.addPath(pathOf({{0, 0, QCURVE}, {200, -150, OFFCURVE}, {400, 0, QCURVE}, {400, 200, LINE}, {0, 200, LINE}}));
         l.addPath(rect(150, -200, 250, 100));
       }, true},
      {"small circle inside a big one", [](VQLayer& l) { l.addPath(circle(0, 0, 300)); l.addPath(circle(50, 0, 50)); }, true},
      {"ring of overlapping circles", [](VQLayer& l) {
         for (int i = 0; i < 6; ++i) l.addPath(circle(200 * std::cos(i * M_PI / 3), 200 * std::sin(i * M_PI / 3), 110));
       }, true},
  };
  QJsonArray shapes;
  std::vector<std::unique_ptr<VQLayer>> inputs, outputs;
  for (const Case& c : cases) {
    auto in = std::make_unique<VQLayer>();
    c.build(*in);
    auto out = in->copy();
    QString error;
    ASSERT_TRUE(vq::filters::removeOverlaps(out.get(), {}, &error)) << c.name << error.toStdString();
    shapes << shapeJson(*in) << shapeJson(*out);
    inputs.push_back(std::move(in));
    outputs.push_back(std::move(out));
  }
  const auto measured = measureWithFontTools(shapes);
  ASSERT_EQ(measured.size(), 2 * cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    Measure before = measured[2 * i];
    if (!cases[i].bounds.isNull()) before.bounds = cases[i].bounds;
    const Measure& after = measured[2 * i + 1];
    // The union covers every input contour, so its bounds are the inputs' bounds.
    EXPECT_NEAR(after.bounds.left(), before.bounds.left(), 0.02);
    EXPECT_NEAR(after.bounds.right(), before.bounds.right(), 0.02);
    EXPECT_NEAR(after.bounds.top(), before.bounds.top(), 0.02);
    EXPECT_NEAR(after.bounds.bottom(), before.bounds.bottom(), 0.02);
    // The signed area (outer contours counter-clockwise, counters clockwise) equals the covered
    // area: nothing is counted twice, so no overlap is left.
    const double covered = rasterArea(*inputs[i], before.bounds);
    EXPECT_NEAR(after.area, covered, 0.004 * covered + 30);
    EXPECT_NEAR(rasterArea(*outputs[i], before.bounds), covered, 0.002 * covered + 10);

    // Every curve that comes out lies on an input curve.
    std::vector<Piece> inputCurves;
    for (const auto& p : inputs[i]->paths())
      for (const Piece& s : piecesOf(*p))
        if (s.curve) inputCurves.push_back(s);
    size_t curves = 0;
    for (const auto& p : outputs[i]->paths())
      for (const Piece& s : piecesOf(*p)) {
        if (!s.curve) continue;
        ++curves;
        for (double t : {0.25, 0.5, 0.75}) EXPECT_LT(distanceToCurves(at(s, t), inputCurves), 0.05);
      }
    if (cases[i].expectCurves) EXPECT_GT(curves, 0u);
    for (const auto& p : outputs[i]->paths())
      EXPECT_LT(p->countOfNodes(), 64u) << "curves must not come out as polygons";
  }
}

TEST(RemoveOverlap, ContourWithoutOverlapKeepsItsNodes) {
  VQLayer layer;
  layer.addPath(circle(0, 0, 200));
  ASSERT_TRUE(vq::filters::removeOverlaps(&layer, {}));
  ASSERT_EQ(layer.countOfPaths(), 1u);
  const VQPath* p = layer.pathAtIndex(0);
  ASSERT_EQ(p->countOfNodes(), 12u);
  auto original = circle(0, 0, 200);
  // The same nodes, possibly from another start node.
  long offset = -1;
  for (long s = 0; s < 12 && offset < 0; ++s)
    if (p->nodes()[0]->position() == original->nodes()[s]->position()) offset = s;
  ASSERT_GE(offset, 0);
  for (long i = 0; i < 12; ++i) {
    const VQNode* o = original->nodes()[(i + offset) % 12].get();
    EXPECT_NEAR(p->nodes()[i]->position().x(), o->position().x(), 1e-9);
    EXPECT_NEAR(p->nodes()[i]->position().y(), o->position().y(), 1e-9);
    EXPECT_EQ(p->nodes()[i]->type(), o->type());
  }
}

TEST(RemoveOverlap, OpenPathsStayAndComponentHintsGo) {
  VQLayer layer;
  layer.addPath(rect(0, 0, 100, 100));
  layer.addPath(rect(50, 50, 150, 150));
  layer.addPath(pathOf({{0, 0, LINE}, {500, 500, LINE}}, false));
  for (int type : {VQHint::Stem, VQHint::Corner, VQHint::Cap}) {
    auto h = std::make_unique<VQHint>();
    h->setType(type);
    layer.addHint(std::move(h));
  }
  ASSERT_TRUE(vq::filters::removeOverlaps(&layer, {}));
  ASSERT_EQ(layer.countOfPaths(), 2u);
  EXPECT_EQ(layer.pathAtIndex(0)->countOfNodes(), 8u);
  EXPECT_FALSE(layer.pathAtIndex(1)->closed());
  EXPECT_EQ(layer.pathAtIndex(1)->nodes()[1]->position(), QPointF(500, 500));
  ASSERT_EQ(layer.hints().size(), 1u);
  EXPECT_EQ(layer.hints()[0]->type(), VQHint::Stem);
}

TEST(RemoveOverlap, FilterFoundByNameRoundsToTheGrid) {
  auto filter = platform::ClassRegistry::shared().createAs<MorvaneFilter>("MorvaneFilterRemoveOverlap");
  ASSERT_TRUE(filter);
  VQLayer layer;
  layer.addPath(circle(0, 0, 100.3));
  layer.addPath(circle(120.2, 0, 100.3));
  platform::Error error;
  ASSERT_TRUE(filter->runFilterWithLayer(&layer, QVariantMap{{"GridSize", 1.0}, {"CheckSelection", false}}, &error));
  ASSERT_EQ(layer.countOfPaths(), 1u);
  for (const auto& n : layer.pathAtIndex(0)->nodes()) {
    EXPECT_EQ(n->position().x(), std::round(n->position().x()));
    EXPECT_EQ(n->position().y(), std::round(n->position().y()));
  }
  EXPECT_FALSE(filter->runFilterWithLayer(nullptr, QVariantMap{}, &error));
  EXPECT_FALSE(error.isNull());
}

}  // namespace
