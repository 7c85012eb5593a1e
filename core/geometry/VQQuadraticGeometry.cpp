#include "VQQuadraticGeometry.h"

#include "VQGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double kDeadHandleShare = 0.001;

bool same(VQPoint a, VQPoint b) { return a.x == b.x && a.y == b.y; }
VQPoint toward(VQPoint from, VQPoint to, double share) {
  return {from.x + (to.x - from.x) * share, from.y + (to.y - from.y) * share};
}
double cross(VQPoint a, VQPoint b) { return a.x * b.y - a.y * b.x; }
VQPoint sub(VQPoint a, VQPoint b) { return {a.x - b.x, a.y - b.y}; }

}  // namespace

void VQFixDeadCurve(VQPoint p0, VQPoint* p1, VQPoint* p2, VQPoint p3) {
  if (!p1 || !p2) return;
  const bool dead1 = same(*p1, p0), dead2 = same(*p2, p3);
  if (dead1 && dead2) return;
  if (dead1) *p1 = toward(p0, same(*p2, p0) ? p3 : *p2, kDeadHandleShare);
  if (dead2) *p2 = toward(p3, same(*p1, p3) ? p0 : *p1, kDeadHandleShare);
}

std::vector<float> VQComputeInflexion(VQPoint p0, VQPoint p1, VQPoint p2, VQPoint p3) {
  // B'(t) = 3(a t² + 2 b t + c) with a = p3 − 3p2 + 3p1 − p0, b = p2 − 2p1 + p0, c = p1 − p0;
  // the inflections are the roots of cross(B', B'') = 0, a quadratic in t.
  const VQPoint a{p3.x - 3 * p2.x + 3 * p1.x - p0.x, p3.y - 3 * p2.y + 3 * p1.y - p0.y};
  const VQPoint b{p2.x - 2 * p1.x + p0.x, p2.y - 2 * p1.y + p0.y};
  const VQPoint c = sub(p1, p0);
  const double qa = cross(a, b), qb = cross(a, c), qc = cross(b, c);
  std::vector<double> roots;
  const double scale = std::max({std::fabs(qa), std::fabs(qb), std::fabs(qc)});
  if (scale == 0) return {};
  if (std::fabs(qa) <= scale * 1e-12) {
    if (std::fabs(qb) > scale * 1e-12) roots.push_back(-qc / qb);
  } else {
    const double disc = qb * qb - 4 * qa * qc;
    if (disc >= 0) {
      const double s = std::sqrt(disc);
      // The stable form of the two roots.
      const double q = -0.5 * (qb + (qb >= 0 ? s : -s));
      roots.push_back(q / qa);
      if (q != 0) roots.push_back(qc / q);
    }
  }
  std::vector<float> out;
  for (double r : roots) {
    const float f = float(r);
    if (f > 0 && f < 1 && std::find(out.begin(), out.end(), f) == out.end()) out.push_back(f);
  }
  std::sort(out.begin(), out.end());
  return out;
}

VQPoint VQPointAtTimeQuadratic(VQPoint p0, VQPoint c, VQPoint p2, double t) {
  const double s = 1 - t;
  return {s * s * p0.x + 2 * s * t * c.x + t * t * p2.x, s * s * p0.y + 2 * s * t * c.y + t * t * p2.y};
}

VQPoint offcurvePointForSegment(VQPoint p0, VQPoint p1, VQPoint p2, VQPoint p3) {
  // The quadratic through the cubic's middle point with the cubic's end points.
  const VQPoint middle{(3 * (p1.x + p2.x) - p0.x - p3.x) / 4, (3 * (p1.y + p2.y) - p0.y - p3.y) / 4};
  const VQPoint d0 = same(p1, p0) ? sub(p2, p0) : sub(p1, p0);
  const VQPoint d3 = same(p2, p3) ? sub(p3, p1) : sub(p3, p2);
  const double den = cross(d0, d3);
  const double chord = std::hypot(p3.x - p0.x, p3.y - p0.y);
  if (std::fabs(den) <= 1e-9 * (std::hypot(d0.x, d0.y) * std::hypot(d3.x, d3.y)) || chord == 0) return middle;
  // p0 + s·d0 = p3 − u·d3: the tangents meet ahead of p0 (s > 0) and behind p3 (u > 0).
  const VQPoint w = sub(p3, p0);
  const double s = cross(w, d3) / den, u = cross(d0, w) / den;
  if (s <= 0 || u <= 0) return middle;
  const VQPoint meet{p0.x + s * d0.x, p0.y + s * d0.y};
  // Tangents that meet far out (nearly parallel) give a spike: take the middle instead.
  if (std::hypot(meet.x - middle.x, meet.y - middle.y) > chord) return middle;
  return meet;
}


namespace {

// The point of the cubic nearest to p: the best of a few samples, refined by Newton's method on
// the derivative of the squared distance. The fit test asks this twice per candidate, for every
// curve of a font, so it must be cheap; the pieces it sees are short and bend little.
VQPoint nearestOnCubic(VQPoint p, const VQPoint* c) {
  const VQPoint a{c[3].x - 3 * c[2].x + 3 * c[1].x - c[0].x, c[3].y - 3 * c[2].y + 3 * c[1].y - c[0].y};
  const VQPoint b{3 * (c[2].x - 2 * c[1].x + c[0].x), 3 * (c[2].y - 2 * c[1].y + c[0].y)};
  const VQPoint d{3 * (c[1].x - c[0].x), 3 * (c[1].y - c[0].y)};
  auto at = [&](double t) -> VQPoint { return {((a.x * t + b.x) * t + d.x) * t + c[0].x, ((a.y * t + b.y) * t + d.y) * t + c[0].y}; };
  auto dist2 = [&](double t) {
    const VQPoint q = at(t);
    return (q.x - p.x) * (q.x - p.x) + (q.y - p.y) * (q.y - p.y);
  };
  constexpr int kSamples = 8;
  double best = 0, bestD = dist2(0);
  for (int i = 1; i <= kSamples; ++i) {
    const double t = double(i) / kSamples, dd = dist2(t);
    if (dd < bestD) best = t, bestD = dd;
  }
  double t = best;
  for (int k = 0; k < 8; ++k) {
    const VQPoint q = at(t);
    const VQPoint d1{(3 * a.x * t + 2 * b.x) * t + d.x, (3 * a.y * t + 2 * b.y) * t + d.y};
    const VQPoint d2{6 * a.x * t + 2 * b.x, 6 * a.y * t + 2 * b.y};
    const double f = (q.x - p.x) * d1.x + (q.y - p.y) * d1.y;
    const double fp = d1.x * d1.x + d1.y * d1.y + (q.x - p.x) * d2.x + (q.y - p.y) * d2.y;
    if (fp <= 0) break;
    const double next = std::clamp(t - f / fp, 0.0, 1.0);
    if (std::fabs(next - t) < 1e-9) {
      t = next;
      break;
    }
    t = next;
  }
  return dist2(t) <= bestD ? at(t) : at(best);
}

}  // namespace

float VQQuadraticFitError(VQPoint q0, VQPoint c, VQPoint q2, const VQPoint* cubic, double t1, double t2) {
  if (VQIsNotFound(c.x) || VQIsNotFound(c.y) || !std::isfinite(c.x) || !std::isfinite(c.y))
    return std::numeric_limits<float>::infinity();
  float sum = 0;
  for (double t : {t1, t2}) {
    const VQPoint q = VQPointAtTimeQuadratic(q0, c, q2, t);
    const VQPoint n = nearestOnCubic(q, cubic);
    const double dx = q.x - n.x, dy = q.y - n.y;
    sum += std::sqrt(float(dx * dx + dy * dy));
  }
  return sum;
}

namespace {

// The single inflection strictly between lo and hi (single-precision comparison), else dflt.
double splitTime(VQPoint p0, VQPoint p1, VQPoint p2, VQPoint p3, float lo, float hi, double dflt) {
  const std::vector<float> inflections = VQComputeInflexion(p0, p1, p2, p3);
  if (inflections.size() == 1 && inflections[0] > lo && inflections[0] < hi) return double(inflections[0]);
  return dflt;
}

struct Cubic {
  VQPoint p[4];
};

void divide(const Cubic& c, double t, Cubic* a, Cubic* b) {
  VQPoint o[7];
  VQDividSegment(c.p[0], c.p[1], c.p[2], c.p[3], t, &o[0], &o[1], &o[2], &o[3], &o[4], &o[5], &o[6]);
  *a = {{o[0], o[1], o[2], o[3]}};
  *b = {{o[3], o[4], o[5], o[6]}};
}

VQPoint control(const Cubic& c) { return offcurvePointForSegment(c.p[0], c.p[1], c.p[2], c.p[3]); }

}  // namespace

VQPathSegment VQBezierSegmentToQuadraticSegment(const VQPathSegment& segment, double curveError) {
  if (segment.count() != 4 || segment.type == VQPathSegment::kQCurve) return segment;
  const VQPoint p0 = segment.elements[0], p3 = segment.elements[3];
  VQPoint p1 = segment.elements[1], p2 = segment.elements[2];
  VQFixDeadCurve(p0, &p1, &p2, p3);
  if (same(p0, p3)) return VQPathSegment::initWithLinePoint1(p0, p3, 1);
  const double d1 = VQDistanceOfPointFromLine(p1, p0, p3), d2 = VQDistanceOfPointFromLine(p2, p0, p3);
  if (d1 < 0.5 && d2 < 0.5) return VQPathSegment::initWithLinePoint1(p0, p3, 1);
  const Cubic whole{{p0, p1, p2, p3}};

  // One off-curve point: where the handle lines meet.
  const auto length = [](VQPoint a, VQPoint b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    return std::sqrt(float(dx * dx + dy * dy));
  };
  if (length(p0, p1) > 0.8f && length(p2, p3) > 0.8f) {
    const VQPoint c = VQIntersectLineLineUnlimited(p0, p1, p2, p3);
    if (curveError > double(VQQuadraticFitError(p0, c, p3, whole.p, 0.35, 0.65))) {
      const VQPoint q[3] = {p0, c, p3};
      return VQPathSegment::initWithQCurve(q, 3);
    }
  }

  // Two: halves split at the inflection, or in the middle.
  constexpr double t1 = double(0.35f), t2 = double(0.65f);
  Cubic a, b;
  divide(whole, splitTime(p0, p1, p2, p3, 0.1f, 0.9f, 0.5), &a, &b);
  const VQPoint ca = control(a), cb = control(b);
  if (curveError > double(VQQuadraticFitError(a.p[0], ca, a.p[3], a.p, t1, t2)) &&
      curveError > double(VQQuadraticFitError(b.p[0], cb, b.p[3], b.p, t1, t2))) {
    const VQPoint q[4] = {p0, ca, cb, p3};
    return VQPathSegment::initWithQCurve(q, 4);
  }

  // Three, untested.
  Cubic first, rest, middle, last;
  divide(whole, splitTime(p0, p1, p2, p3, 0.1f, 0.5f, double(0.333333f)), &first, &rest);
  divide(rest, splitTime(rest.p[0], rest.p[1], rest.p[2], rest.p[3], 0.1f, 0.9f, 0.5), &middle, &last);
  const VQPoint q[5] = {p0, control(first), control(middle), control(last), p3};
  return VQPathSegment::initWithQCurve(q, 5);
}

namespace {

// Roots of a t² + b t + c strictly inside (0, 1).
void rootsInUnit(double a, double b, double c, std::vector<double>& out) {
  const double scale = std::max({std::fabs(a), std::fabs(b), std::fabs(c)});
  if (scale == 0) return;
  auto keep = [&](double t) {
    if (t > 0 && t < 1) out.push_back(t);
  };
  if (std::fabs(a) <= scale * 1e-12) {
    if (std::fabs(b) > scale * 1e-12) keep(-c / b);
    return;
  }
  const double disc = b * b - 4 * a * c;
  if (disc < 0) return;
  const double s = std::sqrt(disc);
  const double q = -0.5 * (b + (b >= 0 ? s : -s));
  keep(q / a);
  if (q != 0) keep(c / q);
}

}  // namespace

std::vector<std::array<VQPoint, 4>> VQSplitAtExtremesAndInflections(VQPoint p0, VQPoint p1, VQPoint p2, VQPoint p3,
                                                                     double minimumDistance) {
  std::vector<double> times;
  auto axis = [&](double a0, double a1, double a2, double a3) {
    rootsInUnit(-a0 + 3 * a1 - 3 * a2 + a3, 2 * (a0 - 2 * a1 + a2), a1 - a0, times);
  };
  axis(p0.x, p1.x, p2.x, p3.x);
  axis(p0.y, p1.y, p2.y, p3.y);
  for (float f : VQComputeInflexion(p0, p1, p2, p3)) times.push_back(double(f));
  std::sort(times.begin(), times.end());
  std::vector<std::array<VQPoint, 4>> pieces;
  std::array<VQPoint, 4> rest{p0, p1, p2, p3};
  double done = 0;
  for (double t : times) {
    const double local = (t - done) / (1 - done);
    if (local <= 1e-6 || local >= 1 - 1e-6) continue;
    VQPoint o[7];
    VQDividSegment(rest[0], rest[1], rest[2], rest[3], local, &o[0], &o[1], &o[2], &o[3], &o[4], &o[5], &o[6]);
    if (std::hypot(o[3].x - rest[0].x, o[3].y - rest[0].y) < minimumDistance ||
        std::hypot(o[3].x - rest[3].x, o[3].y - rest[3].y) < minimumDistance)
      continue;
    pieces.push_back({o[0], o[1], o[2], o[3]});
    rest = {o[3], o[4], o[5], o[6]};
    done = t;
  }
  pieces.push_back(rest);
  return pieces;
}
