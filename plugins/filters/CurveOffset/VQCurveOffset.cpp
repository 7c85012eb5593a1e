/*
 * Offsets one cubic Bézier by shifting the three legs of its control polygon along their
 * right-hand normals and intersecting the shifted lines to get new handles. That candidate is then
 * measured against six points of the exact offset, and a fitted pair of handles replaces it when
 * the fit is closer and not wildly longer. Vectors of zero length travel through the code as NaN
 * and are tested with defined(). A second routine scales existing handles step by step towards a
 * target point, and 2^63 stands for "no result" throughout.
 */
#include "plugins/filters/CurveOffset/VQCurveOffset.h"

#include <cmath>

#include "core/geometry/VQCurveFit.h"
#include "core/geometry/VQGeometry.h"

namespace {

constexpr double kNoPoint = 9223372036854775808.0;

// Lengths in single precision, as the thresholds were set for.
double flen(double x, double y) { return double(std::sqrt(float(x * x + y * y))); }
double flen(VQPoint v) { return flen(v.x, v.y); }
VQPoint sub(VQPoint a, VQPoint b) { return {a.x - b.x, a.y - b.y}; }
VQPoint add(VQPoint a, VQPoint b) { return {a.x + b.x, a.y + b.y}; }
VQPoint scaled(VQPoint v, double f) { return {v.x * f, v.y * f}; }
// The divided vector; not a number when the length is 0, which callers test for.
VQPoint unit(VQPoint v) {
  const double l = flen(v);
  return {v.x / l, v.y / l};
}
bool defined(VQPoint v) { return std::isfinite(v.x) && std::isfinite(v.y); }
// With y pointing up, travel along (1, 0) gives the normal (0, -1), so positive offsets move to
// the right and negative ones to the left.
VQPoint rightNormal(VQPoint t) { return {t.y, -t.x}; }
VQPoint perAxis(VQPoint n, double ox, double oy) { return {n.x * ox, n.y * oy}; }
double sq(VQPoint a, VQPoint b) {
  const double dx = a.x - b.x, dy = a.y - b.y;
  return dx * dx + dy * dy;
}

}  // namespace

extern "C" {

VQPoint _unitVectorAtIndexWithDirection(int index, VQPoint p0, VQPoint p1, VQPoint p2, VQPoint p3) {
  VQPoint v;
  // A very short handle gives an unreliable direction, so a nearby point on the curve itself
  // stands in for it.
  if (index == 0) v = flen(sub(p1, p0)) < 1.0 ? sub(VQPointAtTime(p0, p1, p2, p3, 0.05), p0) : sub(p1, p0);
  else if (index == 3) v = flen(sub(p2, p3)) < 1.0 ? sub(VQPointAtTime(p0, p1, p2, p3, 0.95), p3) : sub(p2, p3);
  else return {kNoPoint, 0};
  return unit(v);
}

bool VQCurveOffset(VQPoint* p0, VQPoint* p1, VQPoint* p2, VQPoint* p3, double offsetX, double offsetY) {
  const VQPoint P0 = *p0, P1 = *p1, P2 = *p2, P3 = *p3;
  VQPoint t0 = unit(sub(P1, P0));
  if (!defined(t0)) t0 = _unitVectorAtIndexWithDirection(0, P0, P1, P2, P3);
  const VQPoint n0 = rightNormal(t0);
  const VQPoint e = sub(P2, P1);
  VQPoint nm = unit(rightNormal(e));
  if (!defined(nm)) {
    const VQPoint foot = VQNearestPointOnLine(P1, P0, P3, nullptr);
    // Written as a negated comparison so that a NaN distance is refused too.
    if (!(flen(sub(P1, foot)) > 1.0)) return false;
    nm = unit(sub(P1, foot));
  }
  VQPoint t3 = unit(sub(P3, P2));
  // The helper looks from P3 back into the curve, while t3 must follow the direction of travel,
  // hence the sign change.
  if (!defined(t3)) t3 = scaled(_unitVectorAtIndexWithDirection(3, P0, P1, P2, P3), -1);
  const VQPoint n3 = rightNormal(t3);

  const VQPoint A0 = add(P0, perAxis(n0, offsetX, offsetY)), A1 = add(P1, perAxis(n0, offsetX, offsetY));
  const VQPoint M1 = add(P1, perAxis(nm, offsetX, offsetY)), M2 = add(P2, perAxis(nm, offsetX, offsetY));
  const VQPoint B2 = add(P2, perAxis(n3, offsetX, offsetY)), B3 = add(P3, perAxis(n3, offsetX, offsetY));

  VQPoint C1 = A1, C2 = B2;
  const VQPoint X1 = VQIntersectLineLineUnlimited(A0, A1, M1, M2);
  // Nearly parallel lines can meet very far away. The limit on squared lengths lets a handle grow
  // to about 1.41 times its shifted length, so 10 units may become 14.1; beyond that the plainly
  // shifted handle stays.
  if (!VQIsNotFound(X1.x) && defined(X1) && sq(A0, X1) <= 2 * sq(A0, A1)) C1 = X1;
  const VQPoint X2 = VQIntersectLineLineUnlimited(M1, M2, B2, B3);
  if (!VQIsNotFound(X2.x) && defined(X2) && sq(B3, X2) <= 2 * sq(B3, B2)) C2 = X2;

  // Six samples of the exact offset.
  VQPoint samples[6];
  double candidateError = 0;
  for (int k = 1; k <= 6; ++k) {
    // Sevenths of the curve, from about 0.143 to 0.857; the two ends are left out because A0 and
    // B3 already lie on the offset.
    const double t = double(float(k) * 0.142857f);
    VQPoint q[7];
    VQDividSegment(P0, P1, P2, P3, t, &q[0], &q[1], &q[2], &q[3], &q[4], &q[5], &q[6]);
    const VQPoint n = rightNormal(unit(sub(q[4], q[3])));
    samples[k - 1] = add(q[3], perAxis(n, offsetX, offsetY));
    const double d = VQDistanceOfPointFromCurve(samples[k - 1], A0, C1, C2, B3);
    candidateError += d * d;
  }
  VQPoint F1 = C1, F2 = C2;
  bool samplesDefined = true;
  for (const VQPoint& s : samples) samplesDefined = samplesDefined && defined(s);
  if (samplesDefined) {
    const double fitError = VQFitCurveHandles(A0, &F1, &F2, B3, samples, 6, true);
    // The comparison is strict, so a candidate handle of zero length rules the fit out.
    if (candidateError > fitError && flen(sub(A0, F1)) < 20 * flen(sub(A0, C1)) && flen(sub(B3, F2)) < 20 * flen(sub(B3, C2))) {
      C1 = F1;
      C2 = F2;
    }
  }
  // The caller's points are written only after this test, so a refusal leaves them as they were.
  if (!defined(A0) || !defined(C1) || !defined(C2) || !defined(B3)) return false;
  *p0 = A0;
  *p1 = C1;
  *p2 = C2;
  *p3 = B3;
  return true;
}

double VQFitCurve__(VQPoint on1, VQPoint* off1, VQPoint* off2, VQPoint on2, VQPoint point) {
  const double L1 = flen(sub(on1, *off1)), L2 = flen(sub(on2, *off2));
  if (!(L1 > 0) || !(L2 > 0)) return kNoPoint;
  double d = VQDistanceOfPointFromCurve(point, on1, *off1, *off2, on2);
  int n = 0;
  VQPoint h1 = *off1, h2 = *off2, before1 = h1, before2 = h2;
  auto stop = [&] {
    return d < 0.5 || flen(sub(on1, h1)) > 5 * L1 || n > 500 || flen(sub(on2, h2)) > 5 * L2;
  };
  auto step = [&](double sign) {
    before1 = h1, before2 = h2;
    // The step is proportional to the current length: a handle of 50 grows to 52 and then 54.08,
    // or shrinks to 48 and then 46.08. Both handles keep their directions.
    h1 = add(h1, scaled(sub(h1, on1), sign * 2 / L1));
    h2 = add(h2, scaled(sub(h2, on2), sign * 2 / L2));
    ++n;
    return VQDistanceOfPointFromCurve(point, on1, h1, h2, on2);
  };
  while (!stop()) {
    const double nd = step(1);
    if (!(nd < d)) break;
    d = nd;
  }
  if (n > 1) {
    *off1 = before1;
    *off2 = before2;
    return VQDistanceOfPointFromCurve(point, on1, before1, before2, on2);
  }
  while (!stop()) {
    const double nd = step(-1);
    if (!(nd < d)) break;
    d = nd;
  }
  if (n >= 2) {
    *off1 = before1;
    *off2 = before2;
    return VQDistanceOfPointFromCurve(point, on1, before1, before2, on2);
  }
  return kNoPoint;
}

double _interpolatePoints(double a, double b, double x, double ya, double yb) {
  // Also keeps the division below away from zero. x is not clamped: with a 0, b 10, ya 0 and yb 5,
  // an x of 20 gives 10.
  if (std::fabs(a - b) < 0.01) return (ya + yb) * 0.5;
  return ya + (yb - ya) * (x - a) / (b - a);
}

}  // extern "C"
