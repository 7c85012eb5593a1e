// Intersections of lines, rectangles and cubic segments, and the cubic root finder.
#include "GeometryTestSupport.h"
#include "core/geometry/VQGeometry.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <cmath>

namespace {

constexpr double kNotFound = VQNotFoundDouble;

TEST(LineIntersection, SegmentsGiveThePointOrTheReason) {
  struct Case {
    const char* what;
    VQPoint a1, a2, b1, b2;
    VQPoint result;
  } cases[] = {
      {"crossing", {0, 0}, {10, 10}, {0, 10}, {10, 0}, {5, 5}},
      {"parallel", {0, 0}, {10, 10}, {0, 1}, {10, 11}, {kNotFound, 2}},
      {"crossing beyond an end", {0, 0}, {10, 10}, {0, 20}, {10, 12}, {kNotFound, 0}},
      {"x ranges apart", {0, 0}, {1, 1}, {5, 0}, {6, -100}, {kNotFound, 0}},
      {"x ranges apart, other side", {5, 0}, {6, -100}, {0, 0}, {1, 1}, {kNotFound, 0}},
      {"touching at an end", {0, 0}, {10, 0}, {10, -5}, {10, 5}, {10, 0}},
      {"crossing within the tolerance", {0, 0}, {10, 0}, {5, 0.0000005}, {5, 10}, {5, 0}},
      {"crossing just beyond the tolerance", {0, 0}, {10, 0}, {5, 0.000002}, {5, 10}, {kNotFound, 0}},
  };
  for (const Case& c : cases) {
    const VQPoint p = VQIntersectLineLine(c.a1, c.a2, c.b1, c.b2);
    EXPECT_NEAR(p.x, c.result.x, 1e-9) << c.what;
    EXPECT_NEAR(p.y, c.result.y, 1e-9) << c.what;
  }
}

TEST(LineIntersection, UnlimitedLines) {
  struct Case {
    const char* what;
    VQPoint a1, a2, b1, b2;
    VQPoint result;
  } cases[] = {
      {"x axis and x = 3", {0, 0}, {1, 0}, {3, -1}, {3, 5}, {3, 0}},
      {"x = 3 and x axis", {3, -1}, {3, 5}, {0, 0}, {1, 0}, {3, 0}},
      {"verticals 0.000001 apart", {0, 0}, {0, 1}, {0.000001, 0}, {0.000001, 1}, {kNotFound, 1}},
      {"verticals 1 apart", {0, 0}, {0, 1}, {1, 0}, {1, 1}, {kNotFound, 2}},
      {"y = x and y = x + 0.001", {0, 0}, {1, 1}, {0, 0.001}, {1, 1.001}, {kNotFound, 1}},
      {"y = x and y = 1.005x + 5", {0, 0}, {1, 1}, {0, 5}, {1, 6.005}, {kNotFound, 2}},
      {"crossing far outside both", {0, 0}, {1, 1}, {0, 10}, {1, 9}, {5, 5}},
      // Line b within 0.0001 of vertical already counts as vertical; line a only at exactly 0.
      {"b nearly vertical", {0, 0}, {1, 1}, {2, 0}, {2.00005, 10}, {2, 2}},
  };
  for (const Case& c : cases) {
    const VQPoint p = VQIntersectLineLineUnlimited(c.a1, c.a2, c.b1, c.b2);
    EXPECT_NEAR(p.x, c.result.x, 1e-9) << c.what;
    EXPECT_NEAR(p.y, c.result.y, 1e-9) << c.what;
  }
}

TEST(LineIntersection, WithRect) {
  const VQRect rect{{0, 0}, {10, 10}};
  VQPoint first{-1, -1}, second{-1, -1};
  EXPECT_FALSE(VQIntersectLineWithRect({-5, 5}, {5, 5}, rect, &first, &second));
  EXPECT_EQ(first, (VQPoint{0, 5}));
  EXPECT_EQ(second, (VQPoint{-1, -1}));

  EXPECT_TRUE(VQIntersectLineWithRect({-5, 4}, {15, 4}, rect, &first, &second));
  EXPECT_EQ(first, (VQPoint{0, 4}));
  EXPECT_EQ(second, (VQPoint{10, 4}));

  // Through a corner: left and top edges meet there.
  EXPECT_TRUE(VQIntersectLineWithRect({-5, 15}, {5, 5}, rect, &first, &second));
  EXPECT_POINT_NEAR(first, 0, 10, 1e-9);
  EXPECT_POINT_NEAR(second, 0, 10, 1e-9);

  first = second = {-1, -1};
  EXPECT_FALSE(VQIntersectLineWithRect({20, 20}, {30, 30}, rect, &first, &second));
  EXPECT_EQ(first, (VQPoint{-1, -1}));
}

TEST(CurveIntersection, CurveAndCurve) {
  // Disjoint: nothing at all, not an empty list.
  EXPECT_FALSE(VQIntersectBezier3Bezier3({0, 0}, {10, 10}, {20, 10}, {30, 0}, {0, 100}, {10, 110}, {20, 110},
                                         {30, 100}));
  // Two straight segments crossing once, away from any split point.
  auto hits = VQIntersectBezier3Bezier3({0, 0}, {10, 10}, {20, 20}, {30, 30}, {0, 17}, {10, 14}, {20, 11}, {30, 8});
  ASSERT_TRUE(hits);
  ASSERT_FALSE(hits->empty());
  for (const VQPoint& p : *hits) EXPECT_POINT_NEAR(p, 13.0769230769, 13.0769230769, 1e-6);
  // Crossing on the split point t = 0.5 of the first: found from both of its halves.
  hits = VQIntersectBezier3Bezier3({0, 0}, {10, 10}, {20, 20}, {30, 30}, {0, 18}, {50.0 / 3, 14.6666666667},
                                   {100.0 / 3, 11.3333333333}, {50, 8});
  ASSERT_TRUE(hits);
  EXPECT_GT(hits->size(), 1u);
  for (const VQPoint& p : *hits) EXPECT_POINT_NEAR(p, 15, 15, 1e-6);
  // Crossing exactly where both are halved, as mirrored strokes do: the halves' boxes only touch
  // there, and the crossing is still found.
  struct Mirrored {
    const char* what;
    VQPoint a[4], b[4];
  } mirrored[] = {
      {"straight", {{0, 0}, {10, 10}, {20, 20}, {30, 30}}, {{0, 30}, {10, 20}, {20, 10}, {30, 0}}},
      {"curved", {{0, 0}, {0, 20}, {30, 10}, {30, 30}}, {{0, 30}, {0, 10}, {30, 20}, {30, 0}}},
  };
  for (const Mirrored& m : mirrored) {
    hits = VQIntersectBezier3Bezier3Segments(m.a, m.b, 0);
    ASSERT_TRUE(hits) << m.what;
    for (const VQPoint& p : *hits) EXPECT_POINT_NEAR(p, 15, 15, 1e-6);
  }
  // Two curved segments crossing twice.
  hits = VQIntersectBezier3Bezier3({0, 0}, {0, 100}, {100, 100}, {100, 0}, {-10, 50}, {30, 60}, {70, 60}, {110, 50});
  ASSERT_TRUE(hits);
  EXPECT_GE(hits->size(), 2u);
}

double secondsFor(const std::function<void()>& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(CurveIntersection, CoincidingCurvesEndQuickly) {
  // Subdividing coinciding curves never reaches crossing flat pieces; the search must still end.
  const VQPoint a[4] = {{0, 0}, {0, 5000}, {8000, 5000}, {8000, 0}};
  const VQPoint reversed[4] = {a[3], a[2], a[1], a[0]};
  VQPoint part[7];
  VQDividSegment(a[0], a[1], a[2], a[3], 0.3, &part[0], &part[1], &part[2], &part[3], &part[4], &part[5], &part[6]);
  const VQPoint tail[4] = {part[3], part[4], part[5], part[6]};
  VQPointList same, back, overlap;
  const double seconds = secondsFor([&] {
    same = VQIntersectBezier3Bezier3Segments(a, a, 0);
    back = VQIntersectBezier3Bezier3Segments(a, reversed, 0);
    overlap = VQIntersectBezier3Bezier3Segments(a, tail, 0);
  });
  EXPECT_LT(seconds, 5.0);
  // Coinciding curves have no single crossing, as coinciding lines have none.
  EXPECT_FALSE(same);
  EXPECT_FALSE(back);
  if (overlap)
    for (const VQPoint& p : *overlap) {
      double t;
      const VQPoint on = VQNearestPointOnCurveSegment(a, p, &t);
      EXPECT_NEAR(std::hypot(on.x - p.x, on.y - p.y), 0, 0.01);
    }
}

TEST(CurveIntersection, CurveAndLineSegmentDropsTheLineEnds) {
  // The arch crosses y = 50 twice, at t = (1 ± 1/√3) / 2.
  const VQPoint p0{0, 0}, p1{0, 100}, p2{100, 100}, p3{100, 0};
  auto both = VQIntersectBezier3Line(p0, p1, p2, p3, {-10, 50}, {110, 50});
  ASSERT_TRUE(both);
  ASSERT_EQ(both->size(), 2u);
  for (const VQPoint& p : *both) EXPECT_NEAR(p.y, 50, 1e-9);
  const auto times = VQIntersectBezier3LineTimes(false, p0, p1, p2, p3, {-10, 50}, {110, 50});
  ASSERT_TRUE(times);
  ASSERT_EQ(times->size(), 2u);
  EXPECT_NEAR((*times)[0], (1 - 1 / std::sqrt(3.0)) / 2, 1e-12);
  EXPECT_NEAR((*times)[1], (1 + 1 / std::sqrt(3.0)) / 2, 1e-12);
  // A line that starts exactly on the first crossing: that crossing (u = 0) does not count.
  const VQPoint start = (*both)[0];
  auto fromStart = VQIntersectBezier3Line(p0, p1, p2, p3, start, {110, 50});
  ASSERT_TRUE(fromStart);
  ASSERT_EQ(fromStart->size(), 1u);
  EXPECT_POINT_NEAR((*fromStart)[0], (*both)[1].x, 50, 1e-9);
  // Ending exactly on the second crossing (u = 1): it does not count either.
  auto toEnd = VQIntersectBezier3Line(p0, p1, p2, p3, {-10, 50}, (*both)[1]);
  ASSERT_TRUE(toEnd);
  EXPECT_EQ(toEnd->size(), 1u);
  // Found by the root finder but outside the line: an empty list, not nothing.
  // Starting on the first crossing (u = 0) and stopping just short of the second (u = 1.00005).
  const VQPoint second = (*both)[1];
  const VQPoint shortEnd = {start.x + (second.x - start.x) / 1.00005, 50};
  auto outside = VQIntersectBezier3Line(p0, p1, p2, p3, start, shortEnd);
  ASSERT_TRUE(outside);
  EXPECT_TRUE(outside->empty());
  // A line whose two points coincide finds nothing.
  EXPECT_FALSE(VQIntersectBezier3Line(p0, p1, p2, p3, {50, 50}, {50, 50}));
  EXPECT_FALSE(VQIntersectBezier3LineUnlimitedTimes(p0, p1, p2, p3, {50, 50}, {50, 50}));
}

TEST(CurveIntersection, UnlimitedReachesOneLineLengthBeyondEachEnd) {
  // A straight, evenly spaced curve from (0, 0) to (10, 0), crossed by vertical lines.
  const VQPoint p0{0, 0}, p1{10.0 / 3, 0}, p2{20.0 / 3, 0}, p3{10, 0};
  struct Case {
    double x;       // where the vertical line stands (curve parameter x / 10)
    double l0y, l1y;  // the line's ends
    bool found;
  } cases[] = {
      {5, -1, 1, true},
      {5, 1, 3, true},      // one line length before l0 (u = -0.5)
      {5, 3, 5, false},     // u = -1.5
      {5, -3, -1, true},    // u = 1.5
      {15, -1, 1, true},    // curve parameter 1.5
      {-9, -1, 1, true},    // curve parameter -0.9
      {25, -1, 1, false},   // curve parameter 2.5
  };
  for (const Case& c : cases) {
    auto times = VQIntersectBezier3LineUnlimitedTimes(p0, p1, p2, p3, {c.x, c.l0y}, {c.x, c.l1y});
    auto points = VQIntersectBezier3LineUnlimited(p0, p1, p2, p3, {c.x, c.l0y}, {c.x, c.l1y});
    EXPECT_EQ(bool(times), c.found) << c.x << " " << c.l0y;
    EXPECT_EQ(bool(points), c.found);
    if (times && c.found) {
      ASSERT_EQ(times->size(), 1u);
      EXPECT_NEAR((*times)[0], c.x / 10, 1e-9);
      EXPECT_POINT_NEAR((*points)[0], c.x, 0, 1e-9);
    }
  }
  // The limited form keeps only what lies on both.
  EXPECT_FALSE(VQIntersectBezier3LineTimes(false, p0, p1, p2, p3, {15, -1}, {15, 1}));
  // Found by the root finder (u = 0.99995) but beyond the line's end: an empty list.
  auto inside = VQIntersectBezier3LineTimes(false, p0, p1, p2, p3, {5, -0.99995}, {5, 0.00005});
  ASSERT_TRUE(inside);
  EXPECT_TRUE(inside->empty());
}

TEST(CurveIntersection, BoxTestOnlyShortCuts) {
  const VQPoint p0{0, 0}, p1{0, 100}, p2{100, 100}, p3{100, 0};
  EXPECT_FALSE(VQIntersectBezier3LineTimes(true, p0, p1, p2, p3, {500, 500}, {600, 400}));
  // The same far line without the box test still reaches the root finder: its crossings lie off the
  // line, so the list is empty rather than absent.
  auto far = VQIntersectBezier3LineTimes(false, p0, p1, p2, p3, {500, 500}, {600, 400});
  EXPECT_TRUE(!far || far->empty());
  const VQPoint lines[][2] = {{{-10, 50}, {110, 50}}, {{50, -10}, {50, 200}}, {{-10, -10}, {110, 90}}};
  for (const auto& l : lines) {
    auto boxed = VQIntersectBezier3LineTimes(true, p0, p1, p2, p3, l[0], l[1]);
    auto plain = VQIntersectBezier3LineTimes(false, p0, p1, p2, p3, l[0], l[1]);
    ASSERT_EQ(bool(boxed), bool(plain));
    if (boxed) EXPECT_EQ(*boxed, *plain);
  }
}

TEST(CubicRoots, Table) {
  struct Case {
    const char* what;
    double c[4];
    std::vector<std::pair<double, int64_t>> roots;  // sorted by value
  } cases[] = {
      {"double root of 1 - 2t + t^2", {1, -2, 1, 0}, {{1, 2}}},
      {"(t-1)(t-2)(t-3)", {-6, 11, -6, 1}, {{1, 1}, {2, 1}, {3, 1}}},
      {"t^3", {0, 0, 0, 1}, {{0, 3}}},
      {"(t-1)^3", {-1, 3, -3, 1}, {{1, 3}}},
      {"(t-1)^2 (t+2)", {2, -3, 0, 1}, {{-2, 1}, {1, 2}}},
      {"one real root of t^3 + t + 2", {2, 1, 0, 1}, {{-1, 1}}},
      {"linear 2t - 1", {-1, 2, 0, 0}, {{0.5, 1}}},
      {"constant", {3, 0, 0, 0}, {}},
      {"no real root of t^2 + 1", {1, 0, 1, 0}, {}},
      {"two roots of t^2 - 1", {-1, 0, 1, 0}, {{-1, 1}, {1, 1}}},
  };
  for (const Case& k : cases) {
    double roots[3];
    int64_t mult[3];
    const int n = VQCubicRoots(k.c, roots, mult);
    ASSERT_EQ(n, int(k.roots.size())) << k.what;
    std::vector<std::pair<double, int64_t>> got;
    for (int i = 0; i < n; ++i) got.push_back({roots[i], mult[i]});
    std::sort(got.begin(), got.end());
    for (int i = 0; i < n; ++i) {
      EXPECT_NEAR(got[i].first, k.roots[i].first, 1e-6) << k.what;
      EXPECT_EQ(got[i].second, k.roots[i].second) << k.what;
    }
  }
}

TEST(CurveLineHits, AspectsTellTheDirectionOfTheCrossing) {
  // The x axis as the line; a straight curve crossing it upwards, then one crossing downwards.
  VQCurveLineHit hits[3];
  const VQPoint up[4] = {{5, -10}, {0, 30}, {0, 0}, {0, 0}};  // y = -10 + 30t
  ASSERT_EQ(VQCurveLineHits(up, {0, 0}, {10, 0}, hits, false), 1);
  EXPECT_NEAR(hits[0].t, 1.0 / 3, 1e-12);
  EXPECT_NEAR(hits[0].u, 0.5, 1e-12);
  EXPECT_EQ(hits[0].entryAspect, -1);
  EXPECT_EQ(hits[0].exitAspect, -1);
  const VQPoint down[4] = {{5, 10}, {0, -30}, {0, 0}, {0, 0}};
  ASSERT_EQ(VQCurveLineHits(down, {0, 0}, {10, 0}, hits, false), 1);
  EXPECT_EQ(hits[0].entryAspect, 1);
  // Touching the line from above (a double root): entry and exit differ.
  const VQPoint touch[4] = {{5, 4}, {0, -8}, {0, 4}, {0, 0}};  // y = 4(1 - t)^2 ... = 4 - 8t + 4t^2
  ASSERT_EQ(VQCurveLineHits(touch, {0, 0}, {10, 0}, hits, false), 1);
  EXPECT_NEAR(hits[0].t, 1, 1e-9);
  EXPECT_EQ(hits[0].entryAspect, 1);
  EXPECT_EQ(hits[0].exitAspect, -1);
}

}  // namespace
