#include "VQPathSegment.h"

#include "VQGeometry.h"

#include <algorithm>
#include <cmath>

namespace {

VQPoint lerp(VQPoint a, VQPoint b, double t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }
double cross(VQPoint a, VQPoint b) { return a.x * b.y - a.y * b.x; }
VQPoint sub(VQPoint a, VQPoint b) { return {a.x - b.x, a.y - b.y}; }
VQPoint add(VQPoint a, VQPoint b) { return {a.x + b.x, a.y + b.y}; }
double dist(VQPoint a, VQPoint b) { return std::hypot(a.x - b.x, a.y - b.y); }
bool same(VQPoint a, VQPoint b) { return dist(a, b) < 1e-9; }

// The direction the segment leaves its start (forward) or arrives at its end; zero when it has none.
VQPoint startTangent(const VQPathSegment& s) {
  for (size_t i = 1; i < s.elements.size(); ++i)
    if (!same(s.elements[i], s.elements[0])) return sub(s.elements[i], s.elements[0]);
  return {0, 0};
}
VQPoint endTangent(const VQPathSegment& s) {
  const size_t n = s.elements.size();
  for (size_t i = n - 1; i-- > 0;)
    if (!same(s.elements[i], s.elements[n - 1])) return sub(s.elements[n - 1], s.elements[i]);
  return {0, 0};
}

}  // namespace

bool VQPathSegment::isFinite() const {
  return std::all_of(elements.begin(), elements.end(), [](VQPoint p) { return std::isfinite(p.x) && std::isfinite(p.y); });
}

void VQPathSegment::normalizeHandles() {
  if (type != kCurve || elements.size() != 4) return;
  VQPoint& p0 = elements[0];
  VQPoint& p1 = elements[1];
  VQPoint& p2 = elements[2];
  VQPoint& p3 = elements[3];
  const bool first = same(p0, p1), second = same(p2, p3);
  if (first && second) {
    p1 = lerp(p0, p3, 1.0 / 3);
    p2 = lerp(p0, p3, 2.0 / 3);
    return;
  }
  if (first) p1 = lerp(p0, same(p2, p0) ? p3 : p2, 0.001);
  if (second) p2 = lerp(p3, same(p1, p3) ? p0 : p1, 0.001);
}

std::vector<double> VQPathSegment::inflectionPoints() const {
  std::vector<double> out;
  if (type != kCurve || elements.size() != 4 || !isFinite()) return out;
  const VQPoint p0 = elements[0], p1 = elements[1], p2 = elements[2], p3 = elements[3];
  // With B'(t) ∝ a + 2bt + ct² and B''(t) ∝ b + ct, the curvature's sign is that of
  // (b×c)t² + (a×c)t + (a×b).
  const VQPoint a = sub(p1, p0);
  const VQPoint b = {p2.x - 2 * p1.x + p0.x, p2.y - 2 * p1.y + p0.y};
  const VQPoint c = {p3.x - 3 * p2.x + 3 * p1.x - p0.x, p3.y - 3 * p2.y + 3 * p1.y - p0.y};
  const double qa = cross(b, c), qb = cross(a, c), qc = cross(a, b);
  const double scale = std::max({std::fabs(qa), std::fabs(qb), std::fabs(qc)});
  if (scale == 0 || !std::isfinite(scale)) return out;
  auto keep = [&](double t) {
    if (t > 1e-9 && t < 1 - 1e-9) out.push_back(t);
  };
  if (std::fabs(qa) <= scale * 1e-12) {
    if (std::fabs(qb) > scale * 1e-12) keep(-qc / qb);
  } else {
    const double disc = qb * qb - 4 * qa * qc;
    if (disc > 0) {
      const double r = std::sqrt(disc);
      // The form that avoids cancellation.
      const double q = -0.5 * (qb + (qb < 0 ? -r : r));
      keep(q / qa);
      if (q != 0) keep(qc / q);
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end(), [](double x, double y) { return std::fabs(x - y) < 1e-12; }), out.end());
  return out;
}

void VQPathSegment::splitAtTime(double t, VQPathSegment* firstHalf, VQPathSegment* secondHalf) const {
  t = std::isfinite(t) ? std::clamp(t, 0.0, 1.0) : 0.5;
  VQPathSegment a, b;
  a.type = b.type = type;
  const size_t n = elements.size();
  if (n < 2) {
    a = b = *this;
  } else if (type == kCurve && n == 4) {
    const VQPoint* p = elements.data();
    const VQPoint q01 = lerp(p[0], p[1], t), q12 = lerp(p[1], p[2], t), q23 = lerp(p[2], p[3], t);
    const VQPoint r0 = lerp(q01, q12, t), r1 = lerp(q12, q23, t), s = lerp(r0, r1, t);
    a.elements = {p[0], q01, r0, s};
    b.elements = {s, r1, q23, p[3]};
  } else if (type == kQCurve && n == 3) {
    const VQPoint m0 = lerp(elements[0], elements[1], t), m1 = lerp(elements[1], elements[2], t), s = lerp(m0, m1, t);
    a.elements = {elements[0], m0, s};
    b.elements = {s, m1, elements[2]};
  } else if (type == kQCurve && n > 3) {
    // At the implied on-curve point nearest t: both halves stay exact parts of the run, which a
    // cut inside one of its pieces could not give as two runs.
    const size_t offs = n - 2;
    const size_t j = std::clamp<size_t>(size_t(std::lround(t * double(offs))), 1, offs - 1);
    const VQPoint s = lerp(elements[j], elements[j + 1], 0.5);
    a.elements.assign(elements.begin(), elements.begin() + long(j) + 1);
    a.elements.push_back(s);
    b.elements = {s};
    b.elements.insert(b.elements.end(), elements.begin() + long(j) + 1, elements.end());
  } else {
    const VQPoint s = lerp(elements.front(), elements.back(), t);
    a.elements = {elements.front(), s};
    b.elements = {s, elements.back()};
    a.type = b.type = kLine;
  }
  if (firstHalf) *firstHalf = std::move(a);
  if (secondHalf) *secondHalf = std::move(b);
}

std::vector<VQPathSegment> VQPathSegment::connectWithSegment(VQPathSegment& next, bool force, double miterLimit) {
  if (elements.empty() || next.elements.empty()) return {};
  const VQPoint end = elements.back(), start = next.elements.front();
  if (same(end, start)) return {};
  // Out along the tangent (a miter) the handle stays where it is: it still lies on the tangent,
  // and the curve keeps its shape. Back into the segment (an inner corner) the segment is cut at
  // the point of it nearest the crossing.
  auto extendEnd = [this](VQPoint to) { elements.back() = to; };
  auto extendStart = [&next](VQPoint to) { next.elements.front() = to; };
  auto trimEnd = [this](VQPoint to) {
    if (type == kCurve && elements.size() == 4) {
      double t = 1;
      VQNearestPointOnCurve(to, elements[0], elements[1], elements[2], elements[3], &t);
      if (std::isfinite(t) && t > 0 && t < 1) splitAtTime(t, this, nullptr);
    }
    elements.back() = to;
  };
  auto trimStart = [&next](VQPoint to) {
    if (next.type == kCurve && next.elements.size() == 4) {
      double t = 0;
      VQNearestPointOnCurve(to, next.elements[0], next.elements[1], next.elements[2], next.elements[3], &t);
      if (std::isfinite(t) && t > 0 && t < 1) next.splitAtTime(t, nullptr, &next);
    }
    next.elements.front() = to;
  };
  auto moveEnd = [this](VQPoint to) {
    const VQPoint by = sub(to, elements.back());
    elements.back() = to;
    if (type == kCurve && elements.size() == 4) elements[2] = add(elements[2], by);
  };
  auto moveStart = [&next](VQPoint to) {
    const VQPoint by = sub(to, next.elements.front());
    next.elements.front() = to;
    if (next.type == kCurve && next.elements.size() == 4) next.elements[1] = add(next.elements[1], by);
  };
  const VQPoint d1 = endTangent(*this), d2 = startTangent(next);
  const double denom = cross(d1, d2);
  const double l1 = std::hypot(d1.x, d1.y), l2 = std::hypot(d2.x, d2.y);
  if (l1 > 0 && l2 > 0 && std::fabs(denom) > 1e-9 * l1 * l2) {
    // end + s·d1 = start + u·d2
    const VQPoint w = sub(start, end);
    const double s = cross(w, d2) / denom, u = cross(w, d1) / denom;
    VQPoint x = {end.x + s * d1.x, end.y + s * d1.y};
    const double limit = std::isfinite(miterLimit) ? std::max(0.0, miterLimit) : 0.0;
    if (s >= 0 && u <= 0 && std::isfinite(x.x) && std::isfinite(x.y) && dist(x, end) <= limit && dist(x, start) <= limit) {
      // Lines simply grow; a curve gets a straight piece on to the miter, unless the segment count
      // must stay.
      std::vector<VQPathSegment> between;
      if (force || type == kLine) extendEnd(x);
      else if (!same(x, end)) between.push_back(initWithLinePoint1(end, x));
      if (force || next.type == kLine) extendStart(x);
      else if (!same(x, start)) between.push_back(initWithLinePoint1(x, start));
      return between;
    }
    // The ends overlap (an inner corner): both are cut back to the crossing, as long as neither
    // segment is cut by more than its own chord.
    if (s <= 0 && u >= 0 && std::isfinite(x.x) && std::isfinite(x.y) && dist(x, end) < dist(startPoint(), end) &&
        dist(x, start) < dist(next.endPoint(), start)) {
      // Where a curve takes part, its own crossing with the other segment, nearest the tangents' one.
      const bool curveA = type == kCurve && elements.size() == 4, curveB = next.type == kCurve && next.elements.size() == 4;
      VQPointList hits;
      if (curveA && curveB)
        hits = VQIntersectBezier3Bezier3(elements[0], elements[1], elements[2], elements[3], next.elements[0], next.elements[1],
                                         next.elements[2], next.elements[3]);
      else if (curveA)
        hits = VQIntersectBezier3LineUnlimited(elements[0], elements[1], elements[2], elements[3], next.startPoint(), next.endPoint());
      else if (curveB)
        hits = VQIntersectBezier3LineUnlimited(next.elements[0], next.elements[1], next.elements[2], next.elements[3], startPoint(), endPoint());
      if (hits) {
        double best = dist(x, end) + dist(x, start);
        const VQPoint around = x;
        for (VQPoint h : *hits)
          if (std::isfinite(h.x) && std::isfinite(h.y) && dist(h, around) < best) best = dist(h, around), x = h;
      }
      trimEnd(x);
      trimStart(x);
      return {};
    }
  }
  if (force) {
    const VQPoint m = lerp(end, start, 0.5);
    moveEnd(m);
    moveStart(m);
    return {};
  }
  return {initWithLinePoint1(end, start)};
}
