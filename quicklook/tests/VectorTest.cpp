// The two-dimensional vector helpers and the nearest point of a cubic segment.
#include "quicklook/math/VQQLVector.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ql;

namespace {

// Expected roots in the order the library writes them: x² - 3x + 2 gives 2 before 1. With a = 0
// the equation is linear and has one root, a double root is counted twice, and without real roots
// both entries are set to 0.
struct RootsCase {
  double a, b, c;
  int count;
  double r0, r1;
};

class QuadraticRoots : public ::testing::TestWithParam<RootsCase> {};

TEST_P(QuadraticRoots, InTheLibrarysOrder) {
  const RootsCase& c = GetParam();
  // The 99s make an entry that was not written stand out. With one root, the second entry is not
  // checked.
  double roots[2] = {99, 99};
  ASSERT_EQ(quadraticRoots(c.a, c.b, c.c, roots), c.count);
  if (c.count >= 1 || c.count == 0) EXPECT_DOUBLE_EQ(roots[0], c.r0);
  if (c.count == 2 || c.count == 0) EXPECT_DOUBLE_EQ(roots[1], c.r1);
}

INSTANTIATE_TEST_SUITE_P(Cases, QuadraticRoots,
                         ::testing::Values(RootsCase{1, -3, 2, 2, 2, 1}, RootsCase{0, 2, -4, 1, 2, 0},
                                           RootsCase{1, 0, 1, 0, 0, 0}, RootsCase{1, 2, 1, 2, -1, -1}));

// A zero argument gives the other number, and two zeros give 0.
TEST(Gcd, BinaryMethod) {
  struct {
    int u, v, expected;
  } cases[] = {{12, 18, 6}, {-4, 6, 1}, {7, 5, 1}, {8, 8, 8}, {0, 9, 9}, {9, 0, 9}, {0, 0, 0}, {48, 180, 12},
               {1 << 30, 1 << 20, 1 << 20}};
  for (auto& c : cases) EXPECT_EQ(gcd(c.u, c.v), c.expected) << c.u << ", " << c.v;
}

TEST(Vectors, ArithmeticAndMatrices) {
  Vector2 a{3, 4}, b{1, -2}, r;
  EXPECT_EQ(V2Length(&a), 5);
  EXPECT_EQ(*V2Add(&a, &b, &r), (Vector2{4, 2}));
  EXPECT_EQ(*V2Sub(&a, &b, &r), (Vector2{2, 6}));
  EXPECT_EQ(V2Dot(&a, &b), -5);
  EXPECT_EQ(*V2Lerp(&a, &b, 0.5, &r), (Vector2{2, 1}));
  EXPECT_EQ(*V2Combine(&a, &b, &r, 2, 3), (Vector2{9, 2}));
  EXPECT_EQ(*V2Mul(&a, &b, &r), (Vector2{3, -8}));
  EXPECT_EQ(*V2MakePerpendicular(&a, &r), (Vector2{-4, 3}));
  Vector2 z{0, 0};
  // A zero vector has no direction and stays zero, so there is no division by its length.
  EXPECT_EQ(*V2Normalize(&z), (Vector2{0, 0}));
  Vector2 s{3, 4};
  // The second argument is the new length, not a factor: (3, 4) has length 5 and becomes (6, 8).
  EXPECT_EQ(*V2Scale(&s, 10), (Vector2{6, 8}));

  Matrix3 m;  // translation by (5, 7) in the row-vector convention
  m.element[2][0] = 5;
  m.element[2][1] = 7;
  Vector2 p{1, 1};
  // Only the offsets were set, so this also relies on a new Matrix3 being the identity: 1 + 5 = 6
  // and 1 + 7 = 8.
  EXPECT_EQ(*V2MulPointByProjMatrix(&p, &m, &r), (Vector2{6, 8}));
  Matrix3 flat = m;
  flat.element[0][2] = flat.element[1][2] = flat.element[2][2] = 0;  // w = 0: not divided
  EXPECT_EQ(*V2MulPointByProjMatrix(&p, &flat, &r), (Vector2{6, 8}));
  Matrix3 t, product;
  TransposeMatrix3(&m, &t);
  EXPECT_EQ(t.element[0][2], 5);
  V2MatMul(&m, &m, &product);
  EXPECT_EQ(product.element[2][0], 10);  // two translations
}

TEST(NearestPoint, OnAStraightCubic) {
  // Evenly spaced control points make x = 3t, so the target at x = 1.5 belongs to t = 0.5.
  const Vector2 V[4] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}};
  double t = -1;
  Vector2 p = VQNearestPointOnCurveSegment(V, {1.5, 2}, &t);
  EXPECT_NEAR(p.x, 1.5, 1e-6);
  EXPECT_NEAR(p.y, 0, 1e-9);
  EXPECT_NEAR(t, 0.5, 1e-6);
  p = VQNearestPointOnCurveSegment(V, {5, 1}, &t);
  EXPECT_EQ(p, (Vector2{3, 0}));
  EXPECT_EQ(t, 1);
  // The bounds variant doesn't fall back to an end point for this target left of the start; it
  // reports the not-found value in both the point and t.
  p = VQNearestPointOnCurveSegmentBounds(V, {-1, 1}, &t);
  EXPECT_EQ(p.x, VQNotFoundDouble);
  EXPECT_EQ(t, VQNotFoundDouble);
}

TEST(NearestPoint, AgreesWithADenseSearchOnACurvedSegment) {
  const Vector2 V[4] = {{0, 0}, {30, 120}, {170, 120}, {200, 0}};
  const Vector2 targets[] = {{100, 200}, {10, 50}, {190, 40}, {100, 0}, {-20, -20}};
  for (Vector2 P : targets) {
    double t;
    Vector2 got = VQNearestPointOnCurveSegment(V, P, &t);
    double best = 1e300;
    for (int i = 0; i <= 100000; ++i) {
      Vector2 q = Bezier(V, 3, i / 100000.0, nullptr, nullptr);
      best = std::min(best, std::hypot(q.x - P.x, q.y - P.y));
    }
    // Distances are compared and not points, since two points of this symmetric curve can be
    // equally near. The 100001 samples give the reference.
    EXPECT_NEAR(std::hypot(got.x - P.x, got.y - P.y), best, 1e-3) << P.x << ", " << P.y;
  }
}

TEST(NearestPoint, BezierSplitsIntoTwoHalves) {
  const Vector2 V[4] = {{0, 0}, {0, 100}, {100, 100}, {100, 0}};
  Vector2 left[4], right[4];
  // At one half the weights are 1, 3, 3 and 1 eighths: x = (300 + 100) / 8 = 50 and y = 600 / 8 =
  // 75. Both halves share this point.
  Vector2 mid = Bezier(V, 3, 0.5, left, right);
  EXPECT_EQ(mid, (Vector2{50, 75}));
  EXPECT_EQ(left[0], V[0]);
  EXPECT_EQ(left[3], mid);
  EXPECT_EQ(right[0], mid);
  EXPECT_EQ(right[3], V[3]);
}

}  // namespace
