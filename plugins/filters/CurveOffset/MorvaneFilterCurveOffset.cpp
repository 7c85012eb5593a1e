/*
 * Turns a path into its offset, or into the closed outline of a stroke along it. Quadratic runs
 * become cubics, each segment is offset on its own, and the pieces are gathered in the shared list
 * `w`; only then are neighbours joined and the list made into a path. A stroke walks the path
 * backwards for one side and then forwards for the other: an open path keeps both sides in one
 * list, while a closed path gives one list per side.
 */
#include "plugins/filters/CurveOffset/MorvaneFilterCurveOffset.h"

#include <cmath>
#include <functional>

#include "core/geometry/VQCurveFit.h"
#include "core/geometry/VQGeometry.h"
#include "core/model/VQFont.h"
#include "plugins/filters/CurveOffset/VQCurveOffset.h"

namespace {

VQPoint lerp(VQPoint a, VQPoint b, double t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }

// A quadratic run as the cubics it is made of; other segments as they are.
void appendAsCubics(const VQPathSegment& s, std::vector<VQPathSegment>& out) {
  if (s.type != VQPathSegment::kQCurve || s.count() < 3) {
    out.push_back(s);
    return;
  }
  // Between two off-curve points the on-curve point is implied at their midpoint, so n of them
  // give n cubics. Elements P0, O1, O2, P3 make two, meeting halfway between O1 and O2.
  const size_t offs = s.count() - 2;
  for (size_t k = 0; k < offs; ++k) {
    const VQPoint off = s.elements[k + 1];
    const VQPoint start = k == 0 ? s.elements[0] : lerp(s.elements[k], off, 0.5);
    const VQPoint end = k + 1 == offs ? s.elements.back() : lerp(off, s.elements[k + 2], 0.5);
    out.push_back(VQPathSegment::initWithCurvePoints(start, lerp(start, off, 2.0 / 3), lerp(end, off, 2.0 / 3), end));
  }
}

// How far the offset cubic strays from the exact offset of `source`, between the fitted samples.
double offsetDeviation(const VQPathSegment& source, const VQPathSegment& offset, double ox, double oy) {
  double worst = 0;
  for (int k = 0; k < 12; ++k) {
    const double t = (k + 0.5) / 12;
    VQPoint q[7];
    VQDividSegment(source.elements[0], source.elements[1], source.elements[2], source.elements[3], t, &q[0], &q[1], &q[2], &q[3], &q[4],
                   &q[5], &q[6]);
    // q[3] is the curve point and q[4] the handle after it, so their difference gives the tangent.
    // The exact point lies to its right: heading along +x, it is `oy` lower. Samples without a
    // tangent are skipped.
    const double dx = q[4].x - q[3].x, dy = q[4].y - q[3].y, l = std::hypot(dx, dy);
    if (!(l > 0)) continue;
    const VQPoint exact{q[3].x + dy / l * ox, q[3].y - dx / l * oy};
    worst = std::max(worst, VQDistanceOfPointFromCurve(exact, offset.elements[0], offset.elements[1], offset.elements[2], offset.elements[3]));
  }
  return worst;
}

// Accepts a cubic with exactly one inflection strictly between 0.15 and 0.85; `t` is written only
// when the result is true.
bool isSplitInflection(const VQPathSegment& s, double* t) {
  if (s.type != VQPathSegment::kCurve) return false;
  const std::vector<double> in = s.inflectionPoints();
  if (in.size() != 1 || !(in[0] > 0.15 && in[0] < 0.85)) return false;
  *t = in[0];
  return true;
}

}  // namespace

std::optional<VQPathSegment> MorvaneFilterCurveOffset::offsetSegment(const VQPathSegment& segment, double ox, double oy, bool reverse) {
  if (segment.count() == 2) {
    VQPoint a = segment.elements[0], b = segment.elements[1];
    if (reverse) std::swap(a, b);
    VQOffsetLine(&a, &b, ox, oy);
    return VQPathSegment::initWithLinePoint1(a, b);
  }
  if (segment.count() == 4 && segment.type == VQPathSegment::kCurve) {
    VQPoint p[4] = {segment.elements[0], segment.elements[1], segment.elements[2], segment.elements[3]};
    if (reverse) std::swap(p[0], p[3]), std::swap(p[1], p[2]);
    // The points are offset in place. The fallback below reads p[0] and p[3] after a failed call,
    // so it relies on that call leaving them as they were.
    if (!VQCurveOffset(&p[0], &p[1], &p[2], &p[3], ox, oy)) {
      // Straight in all but name: offset along its chord, still a cubic (the segment count stays).
      VQPoint a = p[0], b = p[3];
      VQOffsetLine(&a, &b, ox, oy);
      p[0] = a, p[3] = b, p[1] = lerp(a, b, 1.0 / 3), p[2] = lerp(a, b, 2.0 / 3);
    }
    return VQPathSegment::initWithCurvePoints(p[0], p[1], p[2], p[3]);
  }
  return std::nullopt;
}

void MorvaneFilterCurveOffset::addLineCap(std::vector<VQPathSegment>& w, VQPoint in, VQPoint out, unsigned capStyle, double, double) {
  // Written as a negated comparison so that a NaN distance adds no cap either.
  if (!(std::hypot(in.x - out.x, in.y - out.y) > 1.0)) return;
  if (capStyle == 1) return;  // the round-font filter's arc: not in this build
  w.push_back(VQPathSegment::initWithLinePoint1(in, out));
}

void MorvaneFilterCurveOffset::connectOffsettedSegments(std::vector<VQPathSegment>& list, bool closed, double limitX, double limitY,
                                                        bool keep) {
  if (list.size() < 2) return;
  const double miterLimit = 3 * std::max(std::fabs(limitX), std::fabs(limitY));
  std::vector<VQPathSegment> joined;
  joined.reserve(list.size() * 2);
  const size_t n = list.size();
  const size_t joins = closed ? n : n - 1;
  // Miter pieces and bevels go between the segments they join.
  std::vector<std::vector<VQPathSegment>> between(n);
  // Each join can move the ends of both segments it is given. An open list has no join after its
  // last segment; a closed one also joins the last to the first.
  for (size_t i = 0; i < joins; ++i) between[i] = list[i % n].connectWithSegment(list[(i + 1) % n], keep, miterLimit);
  // Copying waits until all joins are made, because the closing join still works on the first
  // segment.
  for (size_t i = 0; i < n; ++i) {
    joined.push_back(list[i]);
    for (VQPathSegment& b : between[i]) joined.push_back(std::move(b));
  }
  list = std::move(joined);
}

std::vector<std::unique_ptr<VQPath>> MorvaneFilterCurveOffset::offsetPath(const VQPath& path, double offsetX, double offsetY,
                                                                          bool makeStroke, double position, unsigned capStyle,
                                                                          bool keep) {
  std::vector<std::unique_ptr<VQPath>> result;
  if (!std::isfinite(offsetX) || !std::isfinite(offsetY) || !std::isfinite(position)) return result;
  std::vector<VQPathSegment> segments;
  for (const VQPathSegment& s : path.pathSegments())
    if (s.isFinite()) appendAsCubics(s, segments);
  if (segments.empty()) return result;
  for (VQPathSegment& s : segments) s.normalizeHandles();
  // The two sides share twice the distance. With offsetX 15, position 0.5 gives 15 to each side,
  // and position 0 gives 30 to the forward side and 0 to the reverse one.
  const double fx = 2 * (1 - position) * offsetX, fy = 2 * (1 - position) * offsetY;
  const double rx = 2 * position * offsetX, ry = 2 * position * offsetY;
  std::vector<std::vector<VQPathSegment>> lists;
  std::vector<VQPathSegment> w;
  auto append = [&w](std::optional<VQPathSegment> s) {
    if (s && s->isFinite()) w.push_back(std::move(*s));
  };
  if (makeStroke) {
    // Segments are taken last to first and each is reversed, so the pieces follow one another. The
    // halves of a split curve are swapped for the same reason: `b` comes before `a`.
    for (size_t k = segments.size(); k-- > 0;) {
      const VQPathSegment& s = segments[k];
      double t;
      if (isSplitInflection(s, &t)) {
        VQPathSegment a, b;
        s.splitAtTime(t, &a, &b);
        append(offsetSegment(b, rx, ry, true));
        append(offsetSegment(a, rx, ry, true));
      } else {
        append(offsetSegment(s, rx, ry, true));
      }
    }
    if (path.closed()) {
      lists.push_back(std::move(w));
      w.clear();
    } else if (!w.empty()) {
      // The reverse side ends at the path's start. The forward side is not built yet, so its first
      // point is worked out here from the first segment's leading two points, to give the cap its
      // far end.
      VQPoint a = segments.front().elements[0], b = segments.front().elements[1];
      VQOffsetLine(&a, &b, fx, fy);
      addLineCap(w, w.back().endPoint(), a, capStyle, offsetX, offsetY);
    }
  }
  // Without the need to keep the structure, a curve whose offset strays more than a quarter unit
  // from the exact one is halved (a few times at most) and its halves offset instead.
  std::function<void(const VQPathSegment&, int)> forward = [&](const VQPathSegment& s, int depth) {
    std::optional<VQPathSegment> o = offsetSegment(s, fx, fy, false);
    // Depth stops at 4, so one call from the loop below yields at most 16 pieces. With `keep` no
    // curve is halved, which holds the segment count.
    if (!keep && depth < 4 && o && s.type == VQPathSegment::kCurve && o->count() == 4 && offsetDeviation(s, *o, fx, fy) > 0.25) {
      VQPathSegment a, b;
      s.splitAtTime(0.5, &a, &b);
      forward(a, depth + 1);
      forward(b, depth + 1);
      return;
    }
    append(std::move(o));
  };
  for (const VQPathSegment& s : segments) {
    double t;
    if (!keep && isSplitInflection(s, &t)) {
      VQPathSegment a, b;
      s.splitAtTime(t, &a, &b);
      forward(a, 0);
      forward(b, 0);
    } else {
      forward(s, 0);
    }
  }
  // At the path's end the forward side is capped back to where the reverse side began, which is
  // the front of the same list.
  if (makeStroke && !path.closed() && !w.empty()) addLineCap(w, w.back().endPoint(), w.front().startPoint(), capStyle, offsetX, offsetY);
  lists.push_back(std::move(w));
  const bool closed = path.closed() || makeStroke;
  for (auto& list : lists) {
    if (list.empty()) continue;
    connectOffsettedSegments(list, closed, offsetX, offsetY, keep);
    auto p = std::make_unique<VQPath>();
    p->setClosedRaw(closed);
    p->setPathSegments(list);
    result.push_back(std::move(p));
  }
  return result;
}
