// The conversion of cubic segments into TrueType quadratic ones, case by case and against
// fontTools' cu2qu on the same curves and tolerance.
#include "GeometryTestSupport.h"
#include "core/geometry/VQGeometry.h"
#include "core/geometry/VQQuadraticGeometry.h"

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <array>
#include <cmath>
#include <iostream>
#include <random>

namespace {

VQPathSegment cubic(VQPoint p0, VQPoint p1, VQPoint p2, VQPoint p3) { return VQPathSegment::initWithCurvePoints(p0, p1, p2, p3); }

size_t offcurves(const VQPathSegment& s) { return s.type == VQPathSegment::kQCurve ? s.count() - 2 : 0; }

// The quadratic spline's points, implied on-curve points included, sampled along each piece.
std::vector<VQPoint> splinePoints(const VQPathSegment& s, int steps = 40) {
  std::vector<VQPoint> out;
  if (s.type != VQPathSegment::kQCurve) {
    for (int i = 0; i <= steps; ++i) {
      const double t = double(i) / steps;
      out.push_back({s.elements[0].x + (s.elements.back().x - s.elements[0].x) * t,
                     s.elements[0].y + (s.elements.back().y - s.elements[0].y) * t});
    }
    return out;
  }
  std::vector<VQPoint> ons{s.elements.front()};
  for (size_t i = 1; i + 2 < s.count(); ++i)
    ons.push_back({(s.elements[i].x + s.elements[i + 1].x) / 2, (s.elements[i].y + s.elements[i + 1].y) / 2});
  ons.push_back(s.elements.back());
  for (size_t k = 0; k + 2 < s.count(); ++k)
    for (int i = 0; i <= steps; ++i) out.push_back(VQPointAtTimeQuadratic(ons[k], s.elements[k + 1], ons[k + 1], double(i) / steps));
  return out;
}

// The worst distance of the converted segment from the cubic.
double deviation(const VQPoint* c, const VQPathSegment& s) {
  double worst = 0;
  for (const VQPoint& p : splinePoints(s)) {
    const VQPoint n = VQNearestPointOnCurve(p, c[0], c[1], c[2], c[3], nullptr);
    worst = std::max(worst, std::hypot(p.x - n.x, p.y - n.y));
  }
  return worst;
}

TEST(QuadraticConversion, LinesAndQuadraticsStayAsTheyAre) {
  const VQPathSegment line = VQPathSegment::initWithLinePoint1({0, 0}, {100, 50});
  EXPECT_EQ(VQBezierSegmentToQuadraticSegment(line, 0.6), line);
  const VQPoint q[4] = {{0, 0}, {10, 50}, {60, 50}, {100, 0}};
  const VQPathSegment quadratic = VQPathSegment::initWithQCurve(q, 4);
  EXPECT_EQ(VQBezierSegmentToQuadraticSegment(quadratic, 0), quadratic);
}

TEST(QuadraticConversion, FlatOrClosedCubicsBecomeLines) {
  struct Case {
    const char* name;
    VQPathSegment in;
  };
  const Case cases[] = {
      {"handles within half a unit of the chord", cubic({0, 0}, {30, 0.4}, {70, -0.49}, {100, 0})},
      {"start and end coincide", cubic({10, 10}, {50, 80}, {-30, 80}, {10, 10})},
      {"handles on the ends", cubic({0, 0}, {0, 0}, {100, 100}, {100, 100})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const VQPathSegment out = VQBezierSegmentToQuadraticSegment(c.in, 0.6);
    EXPECT_EQ(out.type, VQPathSegment::kLine);
    ASSERT_EQ(out.count(), 2u);
    EXPECT_EQ(out.elements[0], c.in.elements[0]);
    EXPECT_EQ(out.elements[1], c.in.elements[3]);
  }
}

TEST(QuadraticConversion, AnArcOfOneQuadraticKeepsItsCorner) {
  // The cubic form of the quadratic (0,0) (50,20) (100,0): its handles point at (50, 20).
  const VQPoint c{50, 20};
  const VQPathSegment in = cubic({0, 0}, {c.x * 2 / 3, c.y * 2 / 3}, {100 + (c.x - 100) * 2 / 3, c.y * 2 / 3}, {100, 0});
  const VQPathSegment out = VQBezierSegmentToQuadraticSegment(in, 0.6);
  ASSERT_EQ(out.type, VQPathSegment::kQCurve);
  ASSERT_EQ(out.count(), 3u);
  EXPECT_POINT_NEAR(out.elements[1], 50, 20, 1e-9);
}

TEST(QuadraticConversion, ShortHandlesNeverGetOneOffCurvePoint) {
  // Nearly flat, but the first handle is 0.8 units long: the two-point form comes first.
  const VQPathSegment in = cubic({0, 0}, {0.8, 0}, {60, 3}, {100, 0});
  const VQPathSegment out = VQBezierSegmentToQuadraticSegment(in, 100);
  EXPECT_EQ(offcurves(out), 2u);
}

TEST(QuadraticConversion, ToleranceZeroGivesThreeOffCurvePoints) {
  const VQPathSegment quarter = cubic({0, 0}, {0, 55.23}, {44.77, 100}, {100, 100});
  const VQPathSegment out = VQBezierSegmentToQuadraticSegment(quarter, 0);
  EXPECT_EQ(offcurves(out), 3u);
  EXPECT_EQ(out.elements.front(), quarter.elements.front());
  EXPECT_EQ(out.elements.back(), quarter.elements.back());
}

TEST(QuadraticConversion, SCurvesSplitAtTheirInflection) {
  // An S whose one inflection lies near 0.3, converted with nothing fitting: the first piece of
  // the three-point form ends at the inflection; with one near 0.7 it ends at one third.
  for (bool early : {true, false}) {
    SCOPED_TRACE(early ? "inflection before the middle" : "inflection after the middle");
    const VQPathSegment in = early ? cubic({0, 0}, {-40, 27}, {149, -43}, {100, 100}) : cubic({100, 100}, {149, -43}, {-40, 27}, {0, 0});
    const std::vector<float> inflections = VQComputeInflexion(in.elements[0], in.elements[1], in.elements[2], in.elements[3]);
    ASSERT_EQ(inflections.size(), 1u);
    ASSERT_EQ(inflections[0] > 0.1f && inflections[0] < 0.5f, early) << inflections[0];
    const double t = early ? double(inflections[0]) : double(0.333333f);
    VQPoint o[7];
    VQDividSegment(in.elements[0], in.elements[1], in.elements[2], in.elements[3], t, &o[0], &o[1], &o[2], &o[3], &o[4], &o[5], &o[6]);
    const VQPathSegment out = VQBezierSegmentToQuadraticSegment(in, 0);
    ASSERT_EQ(offcurves(out), 3u);
    const VQPoint c1 = offcurvePointForSegment(o[0], o[1], o[2], o[3]);
    EXPECT_POINT_NEAR(out.elements[1], c1.x, c1.y, 1e-9);
  }
}

TEST(QuadraticConversion, RaisingTheToleranceNeverAddsPoints) {
  std::mt19937 random(18);
  std::uniform_real_distribution<double> coordinate(-400, 400);
  for (int i = 0; i < 300; ++i) {
    const VQPathSegment in = cubic({coordinate(random), coordinate(random)}, {coordinate(random), coordinate(random)},
                                   {coordinate(random), coordinate(random)}, {coordinate(random), coordinate(random)});
    size_t previous = 4;
    for (double tolerance : {0.0, 0.1, 0.6, 1.5, 5.0, 50.0}) {
      const VQPathSegment out = VQBezierSegmentToQuadraticSegment(in, tolerance);
      EXPECT_LE(offcurves(out), previous) << "case " << i << " tolerance " << tolerance;
      previous = offcurves(out);
      EXPECT_EQ(out.elements.front(), in.elements.front());
      EXPECT_EQ(out.elements.back(), in.elements.back());
    }
  }
}

// The fit error finds its nearest points quickly; it agrees with the exact nearest point.
TEST(QuadraticConversion, FitErrorUsesTheNearestPoints) {
  std::mt19937 random(115);
  std::uniform_real_distribution<double> coordinate(0, 300), jitter(-20, 20);
  for (int i = 0; i < 500; ++i) {
    const VQPoint c[4] = {{0, 0}, {coordinate(random), coordinate(random)}, {coordinate(random), coordinate(random)}, {300, 300}};
    for (const auto& piece : VQSplitAtExtremesAndInflections(c[0], c[1], c[2], c[3])) {
      const VQPoint control = offcurvePointForSegment(piece[0], piece[1], piece[2], piece[3]);
      const VQPoint moved{control.x + jitter(random), control.y + jitter(random)};
      float exact = 0;
      for (double t : {0.35, 0.65}) {
        const VQPoint q = VQPointAtTimeQuadratic(piece[0], moved, piece[3], t);
        const VQPoint n = VQNearestPointOnCurve(q, piece[0], piece[1], piece[2], piece[3], nullptr);
        exact += std::sqrt(float((q.x - n.x) * (q.x - n.x) + (q.y - n.y) * (q.y - n.y)));
      }
      EXPECT_NEAR(VQQuadraticFitError(piece[0], moved, piece[3], piece.data(), 0.35, 0.65), exact, 1e-3 + exact * 1e-4) << "case " << i;
    }
  }
}

TEST(QuadraticConversion, DegenerateHandlesGetDefinedTangents) {
  VQPoint h1{0, 0}, h2{100, 50};
  VQFixDeadCurve({0, 0}, &h1, &h2, {100, 0});
  EXPECT_NE(h1, (VQPoint{0, 0}));
  EXPECT_NEAR(h1.x, 0.1, 1e-9);
  EXPECT_NEAR(h1.y, 0.05, 1e-9);
  EXPECT_EQ(h2, (VQPoint{100, 50}));
  const std::vector<float> none = VQComputeInflexion({0, 0}, {0, 50}, {100, 50}, {100, 0});
  EXPECT_TRUE(none.empty());
}

// Glyph-like curves (arcs, bowls, flat and S-shaped joins), cut at their extremes and inflections
// as the glyf writer cuts them, at the default tolerance: our pieces stay near the cubic, and
// need not many more points than fontTools' cu2qu.
TEST(QuadraticConversion, AgreesWithFontToolsCu2qu) {
  std::mt19937 random(1126);
  std::uniform_real_distribution<double> size(40, 700), share(0.2, 0.8), angle(-0.6, 0.6);
  std::vector<std::array<VQPoint, 4>> drawn, curves;
  for (int i = 0; i < 120; ++i) {
    const double w = size(random), h = size(random);
    switch (i % 3) {
      case 0:  // a bowl: quarter-ellipse-like arc
        drawn.push_back({{{0, 0}, {0, h * share(random)}, {w * (1 - share(random)), h}, {w, h}}});
        break;
      case 1:  // an S
        drawn.push_back({{{0, 0}, {w * share(random), h * angle(random)}, {w * share(random), h * (1 + angle(random))}, {w, h}}});
        break;
      default:  // a shallow arc
        drawn.push_back({{{0, 0}, {w * 0.3, h * 0.1 * share(random)}, {w * 0.7, h * 0.1 * share(random)}, {w, 0}}});
    }
  }
  for (const auto& c : drawn)
    for (const auto& piece : VQSplitAtExtremesAndInflections(c[0], c[1], c[2], c[3])) curves.push_back(piece);
  const double tolerance = 0.6;
  QJsonArray list;
  for (const auto& c : curves) {
    QJsonArray pts;
    for (const VQPoint& p : c) pts.append(QJsonArray{p.x, p.y});
    list.append(pts);
  }
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QFile input(dir.filePath("curves.json"));
  ASSERT_TRUE(input.open(QIODevice::WriteOnly));
  input.write(QJsonDocument(QJsonObject{{"curves", list}, {"tolerance", tolerance}}).toJson());
  input.close();
  QProcess p;
  p.start("/usr/bin/python3", {MORVANE_CU2QU_REFERENCE, input.fileName()});
  ASSERT_TRUE(p.waitForFinished(120000));
  ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  const QJsonArray reference = QJsonDocument::fromJson(p.readAllStandardOutput()).array();
  ASSERT_EQ(reference.size(), qsizetype(curves.size()));
  double ourWorst = 0, theirWorst = 0;
  size_t ours = 0, theirs = 0;
  for (size_t i = 0; i < curves.size(); ++i) {
    const VQPathSegment out = VQBezierSegmentToQuadraticSegment(cubic(curves[i][0], curves[i][1], curves[i][2], curves[i][3]), tolerance);
    const double d = deviation(curves[i].data(), out);
    const QJsonObject ref = reference[qsizetype(i)].toObject();
    ourWorst = std::max(ourWorst, d);
    theirWorst = std::max(theirWorst, ref["deviation"].toDouble());
    ours += offcurves(out);
    theirs += size_t(ref["offcurves"].toInt());
    // The fit is tested at two points only, and the three-point form without a test, so a piece
    // may stray past the tolerance, but not far on glyph-sized curves cut at their extremes.
    EXPECT_LT(d, 2.0) << "curve " << i;
  }
  RecordProperty("our_offcurves", int(ours));
  RecordProperty("cu2qu_offcurves", int(theirs));
  std::cout << "off-curve points: ours " << ours << ", cu2qu " << theirs << "; worst deviation: ours " << ourWorst
            << ", cu2qu " << theirWorst << "\n";
  // Not many more points than cu2qu needs.
  EXPECT_LE(double(ours), double(theirs) * 1.5);
}

}  // namespace
