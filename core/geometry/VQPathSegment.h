// One segment of an outline: a line (two points), a cubic (four points) or a quadratic run
// (start, one or more off-curve points, end; between two off-curve points the on-curve point is
// implied at their middle, as in TrueType outlines).
#pragma once

#include "VQGeometryTypes.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

struct VQPathSegment {
  static constexpr int32_t kLine = 1;
  static constexpr int32_t kCurve = 35;
  static constexpr int32_t kQCurve = 36;

  int32_t type = kLine;
  std::vector<VQPoint> elements;

  VQPathSegment() = default;
  // direction: 1 keeps the points in order, -1 swaps them.
  static VQPathSegment initWithLinePoint1(VQPoint p1, VQPoint p2, int direction = 1) {
    VQPathSegment s;
    s.type = kLine;
    s.elements = direction < 0 ? std::vector<VQPoint>{p2, p1} : std::vector<VQPoint>{p1, p2};
    return s;
  }
  static VQPathSegment initWithCurvePoints(VQPoint p0, VQPoint p1, VQPoint p2, VQPoint p3) {
    VQPathSegment s;
    s.type = kCurve;
    s.elements = {p0, p1, p2, p3};
    return s;
  }
  // points: the start, the off-curve points and the end; count: how many of them.
  static VQPathSegment initWithQCurve(const VQPoint* points, size_t count) {
    VQPathSegment s;
    s.type = kQCurve;
    s.elements.assign(points, points + count);
    return s;
  }
  size_t count() const { return elements.size(); }
  VQPoint startPoint() const { return elements.empty() ? VQPoint{} : elements.front(); }
  VQPoint endPoint() const { return elements.empty() ? VQPoint{} : elements.back(); }
  friend bool operator==(const VQPathSegment&, const VQPathSegment&) = default;

  // Gives a cubic defined tangents at both ends: a handle lying on its own end point is moved a
  // thousandth of the way towards the other control point (the drawn curve moves by far less than
  // a unit), and a cubic whose handles both sit on its ends gets them at the thirds of its chord
  // (the same straight curve). Lines and quadratic runs are left alone.
  void normalizeHandles();
  // The parameters in (0, 1), ascending, at which a cubic changes the side it turns to. Empty for
  // other segments and for cubics that never bend (straight ones included).
  std::vector<double> inflectionPoints() const;
  // Splits at t (clamped to 0 … 1) into two segments of the same kind that meet at the point at t.
  // A quadratic run with several handles is split at the implied on-curve point nearest t (its
  // pieces each take a share 1/n of the parameter), so that both halves are parts of it.
  void splitAtTime(double t, VQPathSegment* firstHalf, VQPathSegment* secondHalf) const;
  // Joins this segment's end to the start of `next`, which follows it in a path, and answers the
  // segments the caller puts between them. When the crossing of their end tangents lies ahead of
  // this segment, behind `next` and within miterLimit of each end, they meet there (a miter):
  // lines grow to it, curves get a straight piece on to it (with `force` their ends move out along
  // the tangent instead, so the segment count stays). Ends that overlap (an inner corner) are cut
  // back to that crossing when neither is cut by more than its chord. Otherwise, with `force` the
  // two ends meet at their middle; without it the answer is the straight bevel between them. Ends
  // that already meet, and segments without points, change nothing.
  std::vector<VQPathSegment> connectWithSegment(VQPathSegment& next, bool force, double miterLimit);
  // Whether every point is a finite number.
  bool isFinite() const;
};
