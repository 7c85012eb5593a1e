// Curve offsetting: the cubic core and the path step by their documented cases, odd input, and
// whole outlines (fixtures, DejaVu Sans, Cantarell) checked against pyclipper's PyclipperOffset
// (miter limit 3, input flattened to 0.05): boundaries within 1 unit, and the area between them
// under 0.2 units per unit of length, away from corners past the miter limit.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <cmath>

#include "core/geometry/VQCurveFit.h"
#include "core/geometry/VQGeometry.h"
#include "core/model/VQFont.h"
#include "plugins/filters/CurveOffset/MorvaneFilterCurveOffset.h"
#include "plugins/filters/CurveOffset/VQCurveOffset.h"

namespace {

struct N {
  double x, y;
  uint8_t type;
};

std::unique_ptr<VQPath> pathOf(const std::vector<N>& nodes, bool closed = true) {
  auto p = std::make_unique<VQPath>();
  p->setClosedRaw(closed);
  for (const N& n : nodes) p->appendNodeRaw(std::make_unique<VQNode>(QPointF(n.x, n.y), n.type));
  return p;
}

std::string describe(const VQPath& p) {
  std::string s;
  for (const auto& n : p.nodes())
    s += "(" + std::to_string(n->position().x()) + "," + std::to_string(n->position().y()) + " " + std::to_string(n->type()) + ") ";
  return s;
}

// Flattened to within 0.05 unit.
void flattenCubic(VQPoint a, VQPoint b, VQPoint c, VQPoint d, std::vector<VQPoint>& out, int depth = 0) {
  const double dx = d.x - a.x, dy = d.y - a.y, l = std::hypot(dx, dy);
  auto off = [&](VQPoint p) { return l > 0 ? std::fabs((p.x - a.x) * dy - (p.y - a.y) * dx) / l : std::hypot(p.x - a.x, p.y - a.y); };
  if (depth >= 18 || (off(b) < 0.05 && off(c) < 0.05)) {
    out.push_back(d);
    return;
  }
  VQPoint q[7];
  VQHalveSegment(a, b, c, d, &q[0], &q[1], &q[2], &q[3], &q[4], &q[5], &q[6]);
  flattenCubic(q[0], q[1], q[2], q[3], out, depth + 1);
  flattenCubic(q[3], q[4], q[5], q[6], out, depth + 1);
}

std::vector<VQPoint> flatten(const VQPath& p) {
  std::vector<VQPoint> out;
  for (const VQPathSegment& s : p.pathSegments()) {
    if (out.empty()) out.push_back(s.startPoint());
    if (s.type == VQPathSegment::kCurve && s.count() == 4) {
      flattenCubic(s.elements[0], s.elements[1], s.elements[2], s.elements[3], out);
    } else if (s.type == VQPathSegment::kQCurve) {
      // Its pieces as cubics.
      const size_t offs = s.count() - 2;
      for (size_t k = 0; k < offs; ++k) {
        const VQPoint o = s.elements[k + 1];
        const VQPoint a = k == 0 ? s.elements[0] : VQMiddlePoint(s.elements[k], o);
        const VQPoint d = k + 1 == offs ? s.endPoint() : VQMiddlePoint(o, s.elements[k + 2]);
        flattenCubic(a, {a.x + 2.0 / 3 * (o.x - a.x), a.y + 2.0 / 3 * (o.y - a.y)}, {d.x + 2.0 / 3 * (o.x - d.x), d.y + 2.0 / 3 * (o.y - d.y)}, d, out);
      }
    } else {
      out.push_back(s.endPoint());
    }
  }
  if (out.size() > 1) out.pop_back();  // the closing point repeats the first
  return out;
}

// On-curve points where the outline turns by more than 120°: past 143° a bevel and Clipper's
// squared miter part ways, and from 120° on the miter reaches more than twice the distance out,
// where the flattened input's first chord (off the true tangent by a degree) moves Clipper's miter
// point by more than a unit.
std::vector<VQPoint> sharpCorners(const VQPath& p) {
  std::vector<VQPoint> out;
  const auto segs = p.pathSegments();
  for (size_t i = 0; i < segs.size(); ++i) {
    const VQPathSegment& a = segs[i];
    const VQPathSegment& b = segs[(i + 1) % segs.size()];
    auto dir = [](VQPoint from, VQPoint to) { return VQPoint{to.x - from.x, to.y - from.y}; };
    VQPoint in{0, 0}, outv{0, 0};
    for (size_t k = a.count() - 1; k-- > 0;)
      if (std::hypot(a.elements[k].x - a.endPoint().x, a.elements[k].y - a.endPoint().y) > 1e-9) {
        in = dir(a.elements[k], a.endPoint());
        break;
      }
    for (size_t k = 1; k < b.count(); ++k)
      if (std::hypot(b.elements[k].x - b.startPoint().x, b.elements[k].y - b.startPoint().y) > 1e-9) {
        outv = dir(b.startPoint(), b.elements[k]);
        break;
      }
    const double c = (in.x * outv.x + in.y * outv.y) / (std::hypot(in.x, in.y) * std::hypot(outv.x, outv.y));
    if (!(c > std::cos(120 * M_PI / 180))) out.push_back(a.endPoint());
  }
  return out;
}

struct Outline {
  std::string name;
  std::vector<std::unique_ptr<VQPath>> paths;
};

struct Verdict {
  double hausdorff, areaPerLength;
  std::string where;  // the worst place
};

// Offsets every outline by each distance and asks the reference for its verdicts.
std::map<std::string, Verdict> compareWithClipper(const std::vector<Outline>& outlines, const std::vector<double>& distances) {
  QTemporaryDir dir;
  std::map<std::string, Verdict> verdicts;
  {
    QFile f(dir.filePath("cases"));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    QTextStream s(&f);
    s.setRealNumberPrecision(10);
    auto line = [&](const char* tag, const std::vector<VQPoint>& pts) {
      s << tag;
      for (VQPoint p : pts) s << ' ' << p.x << ' ' << p.y;
      s << '\n';
    };
    for (const Outline& o : outlines) {
      // Outer contours turn counter-clockwise in PostScript outlines and clockwise in TrueType
      // ones: our positive distance grows the former, Clipper's always grows the outside.
      const VQPath* largest = nullptr;
      double size = -1;
      for (const auto& p : o.paths)
        if (p->bounds().width() * p->bounds().height() > size) size = p->bounds().width() * p->bounds().height(), largest = p.get();
      const int sign = largest && largest->direction() == 1 ? -1 : 1;
      for (double d : distances) {
        s << "case " << QString::fromStdString(o.name) << '@' << d << ' ' << sign << ' ' << d << '\n';
        for (const auto& p : o.paths) {
          line("in", flatten(*p));
          for (VQPoint c : sharpCorners(*p)) s << "corner " << c.x << ' ' << c.y << '\n';
          for (const auto& r : MorvaneFilterCurveOffset::offsetPath(*p, d, d, false, 0.5, 0, false)) line("out", flatten(*r));
        }
        s << "end\n";
      }
    }
  }
  QProcess py;
  py.start("/usr/bin/python3", {QStringLiteral(MORVANE_CLIPPER_REFERENCE), "compare", dir.filePath("cases"), dir.filePath("out")});
  EXPECT_TRUE(py.waitForFinished(600000));
  EXPECT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
  QFile f(dir.filePath("out"));
  if (!f.open(QIODevice::ReadOnly)) return verdicts;
  for (const QString& l : QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts)) {
    const QStringList w = l.split(' ');
    verdicts[w[0].toStdString()] = {w[1].toDouble(), w[2].toDouble(), w.mid(3).join(' ').toStdString()};
  }
  return verdicts;
}

std::vector<Outline> glyphOutlines(const QString& fontPath, const QString& chars) {
  QTemporaryDir dir;
  QProcess py;
  py.start("/usr/bin/python3", {QStringLiteral(MORVANE_CLIPPER_REFERENCE), "dump", fontPath, chars, dir.filePath("glyphs")});
  EXPECT_TRUE(py.waitForFinished(120000));
  EXPECT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
  std::vector<Outline> out;
  QFile f(dir.filePath("glyphs"));
  if (!f.open(QIODevice::ReadOnly)) return out;
  for (const QString& l : QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts)) {
    const QStringList w = l.split(' ');
    if (w[0] == "glyph") out.push_back({w[1].toStdString(), {}});
    else if (w[0] == "contour") out.back().paths.push_back(std::make_unique<VQPath>());
    else if (w[0] == "node") {
      const char t = w[3][0].toLatin1();
      const uint8_t type = t == 'L' ? LINE : t == 'C' ? CURVE : t == 'Q' ? QCURVE : OFFCURVE;
      out.back().paths.back()->appendNodeRaw(std::make_unique<VQNode>(QPointF(w[1].toDouble(), w[2].toDouble()), type));
    }
  }
  return out;
}

const double k = 0.5523;

std::vector<Outline> fixtures() {
  std::vector<Outline> out;
  auto add = [&](std::string name, std::vector<std::vector<N>> contours) {
    Outline o{std::move(name), {}};
    for (auto& c : contours) o.paths.push_back(pathOf(c));
    out.push_back(std::move(o));
  };
  const double r = 100;
  add("circle", {{{r, 0, CURVE}, {r, r * k, OFFCURVE}, {r * k, r, OFFCURVE}, {0, r, CURVE}, {-r * k, r, OFFCURVE}, {-r, r * k, OFFCURVE},
                  {-r, 0, CURVE}, {-r, -r * k, OFFCURVE}, {-r * k, -r, OFFCURVE}, {0, -r, CURVE}, {r * k, -r, OFFCURVE},
                  {r, -r * k, OFFCURVE}}});
  add("square-with-counter", {{{0, 0, LINE}, {300, 0, LINE}, {300, 300, LINE}, {0, 300, LINE}},
                                {{100, 100, LINE}, {100, 200, LINE}, {200, 200, LINE}, {200, 100, LINE}}});
  // A slab whose long sides wave (each side one cubic with an inflection).
  add("wave", {{{0, 0, LINE}, {100, 70, OFFCURVE}, {200, -70, OFFCURVE}, {300, 0, CURVE}, {300, 250, LINE}, {200, 180, OFFCURVE},
                {100, 320, OFFCURVE}, {0, 250, CURVE}}});
  // Spikes sharper than the miter limit, and round shoulders.
  add("star", {{{0, 0, LINE}, {200, 60, LINE}, {400, 0, LINE}, {340, 200, LINE}, {400, 400, LINE}, {200, 340, LINE}, {0, 400, LINE},
                {60, 200, LINE}}});
  add("stadium", {{{100, 0, LINE}, {300, 0, LINE}, {355, 0, OFFCURVE}, {400, 45, OFFCURVE}, {400, 100, CURVE}, {400, 155, OFFCURVE},
                   {355, 200, OFFCURVE}, {300, 200, CURVE}, {100, 200, LINE}, {45, 200, OFFCURVE}, {0, 155, OFFCURVE}, {0, 100, CURVE},
                   {0, 45, OFFCURVE}, {45, 0, OFFCURVE}}});
  return out;
}

void expectClose(const std::map<std::string, Verdict>& verdicts, size_t expected) {
  EXPECT_EQ(verdicts.size(), expected);
  for (const auto& [name, v] : verdicts) {
    EXPECT_LT(v.hausdorff, 1.0) << name << " at " << v.where;
    EXPECT_LT(v.areaPerLength, 0.2) << name;
  }
}

}  // namespace

TEST(CurveOffset, TheDocumentedCubicCases) {
  // A straight cubic: the plain offset handles, all on one line.
  VQPoint p[4] = {{0, 0}, {10, 0}, {20, 0}, {30, 0}};
  ASSERT_TRUE(VQCurveOffset(&p[0], &p[1], &p[2], &p[3], 5, 5));
  const VQPoint want[4] = {{0, -5}, {10, -5}, {20, -5}, {30, -5}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(p[i].x, want[i].x, 1e-6) << i;
    EXPECT_NEAR(p[i].y, want[i].y, 1e-6) << i;
  }
  // Both handles at one point within 1 unit of the chord: refused, untouched.
  VQPoint q[4] = {{0, 0}, {15, 0.5}, {15, 0.5}, {30, 0}};
  EXPECT_FALSE(VQCurveOffset(&q[0], &q[1], &q[2], &q[3], 5, 5));
  EXPECT_EQ(q[1].x, 15);
  // ... and farther off: offset along the perpendicular towards that point.
  VQPoint c[4] = {{0, 0}, {15, 20}, {15, 20}, {30, 0}};
  ASSERT_TRUE(VQCurveOffset(&c[0], &c[1], &c[2], &c[3], -5, -5));
  EXPECT_GT(c[1].y, 20);
  // A retracted first handle still offsets to the right of travel.
  VQPoint r[4] = {{0, 0}, {0, 0}, {50, 50}, {100, 50}};
  ASSERT_TRUE(VQCurveOffset(&r[0], &r[1], &r[2], &r[3], 10, 10));
  EXPECT_GT(r[0].x, 0);
  EXPECT_LT(r[0].y, 0);
  EXPECT_NEAR(r[3].y, 40, 1e-6);
  // The start direction sampled at 0.05, the end one at 0.95 (pointing back into the curve).
  const VQPoint u = _unitVectorAtIndexWithDirection(3, {0, 0}, {0, 0}, {100, 0}, {100, 0});
  EXPECT_NEAR(u.x, -1, 1e-6);
  EXPECT_EQ(_unitVectorAtIndexWithDirection(2, {0, 0}, {1, 0}, {2, 0}, {3, 0}).x, 9223372036854775808.0);
  EXPECT_EQ(_interpolatePoints(0, 0.005, 123, 10, 20), 15);
  EXPECT_EQ(_interpolatePoints(0, 10, 20, 0, 5), 10);
  VQPoint h1{30, 40}, h2{70, 40};
  EXPECT_EQ(VQFitCurve__({0, 0}, &h1, &h2, {100, 0}, {50, 30}), 9223372036854775808.0);  // already within 0.5
  const double reached = VQFitCurve__({0, 0}, &h1, &h2, {100, 0}, {50, 40});
  EXPECT_LT(reached, 1.0);
  EXPECT_GT(h1.y, 40);
}

TEST(CurveOffset, StrokesOfOpenAndClosedPaths) {
  // The documented open stroke: one counter-clockwise contour round the line.
  auto line = pathOf({{0, 0, LINE}, {100, 0, LINE}}, false);
  auto stroke = MorvaneFilterCurveOffset::offsetPath(*line, 10, 10, true);
  ASSERT_EQ(stroke.size(), 1u);
  EXPECT_TRUE(stroke[0]->closed());
  std::vector<QPointF> corners;
  for (const auto& n : stroke[0]->nodes()) corners.push_back(n->position());
  EXPECT_EQ(corners, (std::vector<QPointF>{{0, 10}, {0, -10}, {100, -10}, {100, 10}})) << describe(*stroke[0]);
  EXPECT_EQ(stroke[0]->direction(), -1);
  // Position 0: everything on the forward side.
  auto forward = MorvaneFilterCurveOffset::offsetPath(*line, 10, 10, true, 0);
  ASSERT_EQ(forward.size(), 1u);
  EXPECT_EQ(forward[0]->bounds(), QRectF(QPointF(0, -20), QPointF(100, 0)));
  // Offset only: one open path.
  auto shifted = MorvaneFilterCurveOffset::offsetPath(*line, 10, 10, false);
  ASSERT_EQ(shifted.size(), 1u);
  EXPECT_FALSE(shifted[0]->closed());
  EXPECT_EQ(shifted[0]->nodeAtIndex(0)->position(), QPointF(0, -10));
  // A closed path stroked: the reverse side first.
  auto square = pathOf({{0, 0, LINE}, {100, 0, LINE}, {100, 100, LINE}, {0, 100, LINE}});
  auto ring = MorvaneFilterCurveOffset::offsetPath(*square, 10, 10, true);
  ASSERT_EQ(ring.size(), 2u);
  EXPECT_EQ(ring[0]->bounds(), QRectF(QPointF(10, 10), QPointF(90, 90)));
  EXPECT_EQ(ring[1]->bounds(), QRectF(QPointF(-10, -10), QPointF(110, 110)));
  // Cap ends closer than 1 unit: no cap segment.
  auto hair = pathOf({{0, 0, LINE}, {100, 0, LINE}}, false);
  auto thin = MorvaneFilterCurveOffset::offsetPath(*hair, 0.2, 0.2, true);
  ASSERT_EQ(thin.size(), 1u);
  EXPECT_EQ(thin[0]->countOfNodes(), 2u);
  EXPECT_TRUE(MorvaneFilterCurveOffset::offsetPath(VQPath(), 10, 10, true).empty());
}

TEST(CurveOffset, InflectionsSplitUnlessKeptCompatibleAndQuadraticsBecomeCubics) {
  auto s = pathOf({{0, 0, LINE}, {100, 100, OFFCURVE}, {200, -100, OFFCURVE}, {300, 0, CURVE}}, false);
  EXPECT_EQ(MorvaneFilterCurveOffset::offsetPath(*s, 10, 10, false, 0.5, 0, false)[0]->pathSegments().size(), 2u);
  EXPECT_EQ(MorvaneFilterCurveOffset::offsetPath(*s, 10, 10, false, 0.5, 0, true)[0]->pathSegments().size(), 1u);
  auto q = pathOf({{0, 0, LINE}, {100, 0, OFFCURVE}, {200, 100, OFFCURVE}, {300, 100, QCURVE}}, false);
  const auto segs = MorvaneFilterCurveOffset::offsetPath(*q, 10, 10, false)[0]->pathSegments();
  ASSERT_EQ(segs.size(), 2u);
  for (const auto& seg : segs) EXPECT_EQ(seg.type, VQPathSegment::kCurve);
}

TEST(CurveOffset, OddInputGivesFiniteOutputOrNothing) {
  const double big = 9223372036854775808.0;
  const std::vector<std::vector<N>> shapes = {
      {{0, 0, LINE}, {0, 0, LINE}, {0, 0, LINE}},
      {{0, 0, LINE}, {0, 0, OFFCURVE}, {0, 0, OFFCURVE}, {0, 0, CURVE}},
      {{0, 0, LINE}, {big, 0, LINE}, {big, big, LINE}},
      {{0, 0, LINE}, {NAN, 0, LINE}, {100, 100, LINE}},
      {{0, 0, LINE}, {1e300, 1e300, OFFCURVE}, {-1e300, 1e300, OFFCURVE}, {0, 10, CURVE}},
      {{0, 0, LINE}, {100, 100, LINE}, {100, 0, LINE}, {0, 100, LINE}},
  };
  for (const auto& shape : shapes)
    for (double d : {10.0, -30.0, 1e6})
      for (bool stroke : {false, true})
        for (const auto& r : MorvaneFilterCurveOffset::offsetPath(*pathOf(shape), d, d, stroke))
          for (const auto& n : r->nodes()) {
            EXPECT_TRUE(std::isfinite(n->position().x()));
            EXPECT_TRUE(std::isfinite(n->position().y()));
          }
  EXPECT_TRUE(MorvaneFilterCurveOffset::offsetPath(*pathOf(shapes[5]), NAN, 10, false).empty());
  // The nearest-point search stays bounded on values that overflow.
  double t = 0;
  VQNearestPointOnCurve({0, 0}, {1e308, -1e308}, {-1e308, 1e308}, {1e308, 1e308}, {-1e308, -1e308}, &t);
}

TEST(CurveOffsetFilter, ParameterStringsSettingsAndTheLayerStep) {
  MorvaneFilterCurveOffset f;
  // Export: "CurveOffset;15" offsets by 15 both ways; include lists limit the vezozu (fields that
  // are there but empty read as 0: a position of 0 doubles the forward distance).
  VQFont font;
  const QString master = font.fontMasterAtIndex(0)->id();
  for (const char* name : {"a", "b"})
    font.addGlyph(std::make_unique<VQGlyph>(QString::fromLatin1(name)))->layerForKey(master)->addPath(
        pathOf({{0, 0, LINE}, {100, 0, LINE}, {100, 100, LINE}, {0, 100, LINE}}));
  auto bounds = [&](const char* name) { return font.glyphForName(QString::fromLatin1(name))->layerForKey(master)->bounds(); };
  f.processFont(&font, {"CurveOffset", "15", "15", "0", "", "include:a"});
  EXPECT_EQ(bounds("a"), QRectF(QPointF(-30, -30), QPointF(130, 130)));
  EXPECT_EQ(bounds("b"), QRectF(QPointF(0, 0), QPointF(100, 100)));
  f.processFont(&font, {"CurveOffset", "15"});
  EXPECT_EQ(bounds("b"), QRectF(QPointF(-15, -15), QPointF(115, 115)));
  f.processFont(&font, {"CurveOffset"});  // too few fields: nothing
  EXPECT_EQ(bounds("b"), QRectF(QPointF(-15, -15), QPointF(115, 115)));
  // Stroked with a vertical distance of its own.
  VQLayer* b = font.glyphForName("b")->layerForKey(master);
  f.processLayer(b, {"CurveOffset", "10", "5", "1", "0.5"});
  EXPECT_EQ(b->countOfPaths(), 2u);

  // Only the path that holds a selected node is replaced; a grid of 10 rounds to whole units.
  font.setGridMain(10);
  VQLayer* a = font.glyphForName("a")->layerForKey(master);
  a->setPaths({});
  a->addPath(pathOf({{0, 0, LINE}, {100, 0, LINE}, {100, 100, LINE}, {0, 100, LINE}}));
  a->addPath(pathOf({{200, 0, LINE}, {300, 0, LINE}, {250, 87, LINE}}));
  a->addSelection(a->pathAtIndex(1)->nodeAtIndex(0));
  MorvaneFilterCurveOffset::offsetLayer(a, 7.3, 7.3, false, false, 0.5, nullptr, 0, false);
  EXPECT_EQ(a->pathAtIndex(0)->bounds(), QRectF(QPointF(0, 0), QPointF(100, 100)));
  for (const auto& n : a->pathAtIndex(1)->nodes()) {
    EXPECT_EQ(n->position().x(), std::round(n->position().x()));
    EXPECT_EQ(n->position().y(), std::round(n->position().y()));
  }
  EXPECT_LT(a->pathAtIndex(1)->bounds().left(), 200);
}

TEST(CurveOffsetFilter, TheParameterStringFollowsTheDialogsSettings) {
  VQFont font;
  VQFontMaster* master = font.fontMasterAtIndex(0);
  master->setUserData(QVariant(20.0), QStringLiteral("VQOffsetHorizontal"));
  master->setUserData(QVariant(10.0), QStringLiteral("VQOffsetVertical"));
  master->setUserData(QVariant(true), QStringLiteral("VQOffsetProportional"));
  VQGlyph* g = font.addGlyph(std::make_unique<VQGlyph>(QStringLiteral("a")));
  VQLayer* l = g->layerForKey(master->id());
  l->addPath(pathOf({{0, 0, LINE}, {100, 0, LINE}, {100, 100, LINE}, {0, 100, LINE}}));
  MorvaneFilterCurveOffset f;
  platform::Error error;
  ASSERT_TRUE(f.runFilterWithLayer(l, QVariantMap{}, &error));  // no dialog: as if confirmed
  EXPECT_EQ(f.customParameterString(), "CurveOffset;20;20;0;0.5;");
  EXPECT_EQ(l->bounds(), QRectF(QPointF(-20, -20), QPointF(120, 120)));
  EXPECT_EQ(master->userDataForKey("VQOffsetVertical").toDouble(), 10);  // the stored vertical value stays
  EXPECT_FALSE(master->userDataForKey("VQOffsetPosition").isValid());
  EXPECT_EQ(g->undoManager()->undoActionName(), "Offset");
  g->undoManager()->undo();
  EXPECT_EQ(l->bounds(), QRectF(QPointF(0, 0), QPointF(100, 100)));
}

TEST(CurveOffset, FixturesAgreeWithClipper) { expectClose(compareWithClipper(fixtures(), {10, -10, 30, -30}), 20); }

#ifdef MORVANE_FONT_CASES
// Whole fonts take a minute: a test binary of their own, labelled long.
TEST(CurveOffset, DejaVuSansAgreesWithClipper) {
  QString latin;
  for (char16_t c = 0x21; c < 0x7F; ++c) latin += QChar(c);
  const auto glyphs = glyphOutlines("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", latin);
  ASSERT_GT(glyphs.size(), 90u);
  expectClose(compareWithClipper(glyphs, {10, -10}), glyphs.size() * 2);
}

TEST(CurveOffset, CantarellAgreesWithClipper) {
  QString latin;
  for (char16_t c = 0x21; c < 0x7F; ++c) latin += QChar(c);
  const auto glyphs = glyphOutlines("/usr/share/fonts/opentype/cantarell/Cantarell-Regular.otf", latin);
  ASSERT_GT(glyphs.size(), 90u);
  expectClose(compareWithClipper(glyphs, {10}), glyphs.size());
}
#endif
