// Points, lines, cubic segments and transforms.
#include "GeometryTestSupport.h"
#include "core/geometry/VQGeometry.h"

#include <cmath>
#include <random>

namespace {

TEST(CurveGeometry, AngleOfVectorStaysBetweenMinus90And270) {
  struct Case {
    double x, y, degrees;
  } cases[] = {
      {0.005, -0.005, 0}, {0, 1, 90},     {0, -1, 270},  {1, -1, -45},  {-1, 1, 135},
      {-1, -1, 225},      {1, 0, 0},      {-1, 0, 180},  {0.001, 1, 89.94270327}, {-0.001, 1, 90.05729673},
  };
  for (const Case& c : cases) EXPECT_NEAR(VQAngleOfVector(c.x, c.y), c.degrees, 1e-6) << c.x << ", " << c.y;
}

TEST(CurveGeometry, PointIsLeftOfLine) {
  struct Case {
    VQPoint a, b, p;
    bool left;
  } cases[] = {
      {{0, 0}, {1, 0}, {0, 1}, true},   {{0, 0}, {1, 0}, {0, -1}, false}, {{0, 0}, {1, 0}, {5, 0}, false},
      {{2, 2}, {2, 2}, {0, 1}, false},  {{0, 0}, {0, 1}, {-1, 0}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(VQPointIsLeftOfLine(c.a, c.b, c.p), c.left);
}

TEST(CurveGeometry, RectsFromPoints) {
  EXPECT_EQ(VQRectFromTwoPoints({5, 1}, {2, 7}), (VQRect{{2, 1}, {3, 6}}));
  EXPECT_EQ(VQRectFromFourPoints({5, 1}, {2, 7}, {-1, 3}, {4, -2}), (VQRect{{-1, -2}, {6, 9}}));
  EXPECT_EQ(VQMiddlePoint({0, 0}, {3, -5}), (VQPoint{1.5, -2.5}));
}

TEST(CurveGeometry, DistanceFromLineMeasuresToTheInfiniteLine) {
  // Beyond the end of the segment: still the distance to the extended line, not to the end point.
  EXPECT_NEAR(VQDistanceOfPointFromLine({20, 3}, {0, 0}, {10, 0}), 3.0, 1e-6);
  EXPECT_NEAR(VQDistanceOfPointFromLine({0, 10}, {0, 0}, {10, 10}), std::sqrt(50.0), 1e-5);
  // Two equal line points: the distance to that point rather than a NaN.
  EXPECT_NEAR(VQDistanceOfPointFromLine({3, 4}, {0, 0}, {0, 0}), 5.0, 1e-6);
}

TEST(CurveGeometry, NearestPointOnLineSignsItsParameter) {
  struct Case {
    VQPoint p;
    VQPoint foot;
    double t;
  } cases[] = {
      {{-5, 3}, {-5, 0}, -0.5}, {{15, 2}, {15, 0}, 1.5}, {{5, 1}, {5, 0}, 0.5}, {{0, 9}, {0, 0}, 0}, {{10, -1}, {10, 0}, 1},
  };
  for (const Case& c : cases) {
    double t = 99;
    EXPECT_POINT_NEAR(VQNearestPointOnLine(c.p, {0, 0}, {10, 0}, &t), c.foot.x, c.foot.y, 1e-9);
    EXPECT_NEAR(t, c.t, 1e-6);
  }
  EXPECT_POINT_NEAR(VQNearestPointOnLine({1, 1}, {0, 0}, {2, 2}, nullptr), 1, 1, 1e-12);
  double t = 99;
  EXPECT_POINT_NEAR(VQNearestPointOnLine({1, 1}, {4, 4}, {4, 4}, &t), 4, 4, 0);
  EXPECT_EQ(t, 0);
}

TEST(CurveGeometry, NearestPointOnCurve) {
  double t = -1;
  EXPECT_POINT_NEAR(VQNearestPointOnCurve({1.5, 2}, {0, 0}, {1, 0}, {2, 0}, {3, 0}, &t), 1.5, 0, 1e-6);
  EXPECT_NEAR(t, 0.5, 1e-6);
  EXPECT_POINT_NEAR(VQNearestPointOnCurve({5, 1}, {0, 0}, {1, 0}, {2, 0}, {3, 0}, &t), 3, 0, 0);
  EXPECT_EQ(t, 1);
  EXPECT_POINT_NEAR(VQNearestPointOnCurve({-2, -1}, {0, 0}, {1, 0}, {2, 0}, {3, 0}, &t), 0, 0, 0);
  EXPECT_EQ(t, 0);
}

TEST(CurveGeometry, NearestPointOnCurveAgreesWithDenseSampling) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> coord(-300, 300);
  for (int n = 0; n < 200; ++n) {
    const VQPoint s[4] = {{coord(rng), coord(rng)}, {coord(rng), coord(rng)}, {coord(rng), coord(rng)},
                          {coord(rng), coord(rng)}};
    const VQPoint p = {coord(rng), coord(rng)};
    double best = 1e300;
    for (int i = 0; i <= 20000; ++i) {
      const VQPoint q = VQPointAtTime(s[0], s[1], s[2], s[3], i / 20000.0);
      best = std::min(best, std::hypot(q.x - p.x, q.y - p.y));
    }
    double t = -1;
    const VQPoint found = VQNearestPointOnCurveSegment(s, p, &t);
    // Never farther than the best of the samples (and often a little nearer).
    EXPECT_LE(std::hypot(found.x - p.x, found.y - p.y), best + 1e-9) << "case " << n;
    EXPECT_GT(std::hypot(found.x - p.x, found.y - p.y), best - 0.01) << "case " << n;
    EXPECT_GE(t, 0);
    EXPECT_LE(t, 1);
  }
}

TEST(CurveGeometry, DividSegmentAtTheEnds) {
  const VQPoint p0{0, 0}, p1{10, 20}, p2{30, 20}, p3{40, 0};
  VQPoint o[7];
  VQDividSegment(p0, p1, p2, p3, 0, &o[0], &o[1], &o[2], &o[3], &o[4], &o[5], &o[6]);
  const VQPoint atStart[7] = {p0, p0, p0, p0, p1, p2, p3};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(o[i], atStart[i]) << i;
  VQDividSegment(p0, p1, p2, p3, 1, &o[0], &o[1], &o[2], &o[3], &o[4], &o[5], &o[6]);
  const VQPoint atEnd[7] = {p0, p1, p2, p3, p3, p3, p3};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(o[i], atEnd[i]) << i;
}

TEST(CurveGeometry, HalveSegmentMatchesDividAtOneHalf) {
  const VQPoint p0{3, -7}, p1{11, 21}, p2{37, 23}, p3{41, 1};
  VQPoint h[7], d[7];
  VQHalveSegment(p0, p1, p2, p3, &h[0], &h[1], &h[2], &h[3], &h[4], &h[5], &h[6]);
  VQDividSegment(p0, p1, p2, p3, 0.5, &d[0], &d[1], &d[2], &d[3], &d[4], &d[5], &d[6]);
  for (int i = 0; i < 7; ++i) EXPECT_POINT_NEAR(h[i], d[i].x, d[i].y, 1e-12);
  EXPECT_POINT_NEAR(h[3], VQPointAtTime(p0, p1, p2, p3, 0.5).x, VQPointAtTime(p0, p1, p2, p3, 0.5).y, 1e-12);
}

TEST(CurveGeometry, PointAtTimeExtrapolatesOutsideTheSegment) {
  // A straight, evenly spaced segment is linear in t, also outside 0...1.
  EXPECT_POINT_NEAR(VQPointAtTime({0, 0}, {1, 2}, {2, 4}, {3, 6}, -1), -3, -6, 1e-12);
  EXPECT_POINT_NEAR(VQPointAtTime({0, 0}, {1, 2}, {2, 4}, {3, 6}, 2), 6, 12, 1e-12);
}

TEST(CurveGeometry, LengthOfSegment) {
  EXPECT_NEAR(VQLengthOfSegment({0, 0}, {100, 100}, {200, 200}, {300, 300}), std::hypot(300.0, 300.0), 1e-3);
  EXPECT_EQ(VQLengthOfSegment({5, 5}, {5, 5}, {5, 5}, {5, 5}), 0);
  // A quarter circle of radius 100 is 157.08 long; ten chords fall a little short of it.
  const double quarter = VQLengthOfSegment({100, 0}, {100, 55.228}, {55.228, 100}, {0, 100});
  EXPECT_NEAR(quarter, 157.08, 0.2);
  EXPECT_LT(quarter, 157.08);
}

TEST(CurveGeometry, TForDistance) {
  const VQPoint p0{0, 0}, p1{100, 0}, p2{200, 0}, p3{300, 0};
  struct Case {
    double distance, cap, t, tol;
  } cases[] = {
      {150, 1, 0.5, 1e-6},   // half of a straight, evenly spaced segment
      {75, 1, 0.25, 1e-6},
      {500, 1, 1.0, 1e-6},   // longer than the segment: the whole segment
      {500, 2, 5.0 / 3, 1e-6},
      {-30, 1, -0.1, 1e-6},  // backwards from the start
      {0, 1, 0, 0},          // nowhere to go
  };
  for (const Case& c : cases) EXPECT_NEAR(VQTForDistance(c.distance, p0, p1, p2, p3, c.cap), c.t, c.tol) << c.distance;
  // A segment of no length stays at its start instead of dividing by zero.
  EXPECT_EQ(VQTForDistance(10, {4, 4}, {4, 4}, {4, 4}, {4, 4}, 1), 0);
}

TEST(CurveGeometry, TransformComponents) {
  const double c = std::cos(120 * M_PI / 180), s = std::sin(120 * M_PI / 180);
  struct Case {
    VQAffineTransformStruct m;
    double scaleX, scaleY, rotation;
  } cases[] = {
      {{1, 0, 0, 1, 0, 0}, 1, 1, 0},
      {{-1, 0, 0, 1, 0, 0}, -1, 1, 0},
      {{1, 0, 0, -1, 0, 0}, 1, -1, 0},
      {{c, s, -s, c, 0, 0}, 1, 1, 120},
      {{-1, 0, 0, -1, 0, 0}, 1, 1, 180},
      {{-1, 1e-17, -1e-17, -1, 0, 0}, 1, 1, 180},
      {{-1, -1e-17, 1e-17, -1, 0, 0}, 1, 1, 180},
      {{0, 0, 0, 0, 0, 0}, 0, 0, 0},
      {{2, 0, 0, 3, 50, 60}, 2, 3, 0},
      {{0, 1, -1, 0, 0, 0}, 1, 1, 90},
      {{0, -1, 1, 0, 0, 0}, 1, 1, -90},
  };
  for (const Case& k : cases) {
    double sx = 9, sy = 9, r = 9;
    VQTransformComponents(k.m, &sx, &sy, &r);
    EXPECT_NEAR(sx, k.scaleX, 1e-9) << k.m.m11 << " " << k.m.m12 << " " << k.m.m21 << " " << k.m.m22;
    EXPECT_NEAR(sy, k.scaleY, 1e-9);
    EXPECT_NEAR(r, k.rotation, 1e-9);
  }
  VQTransformComponents({1, 0, 0, 1, 0, 0}, nullptr, nullptr, nullptr);  // every out-pointer may be null
}

}  // namespace
