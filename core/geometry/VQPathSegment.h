// One segment of an outline: a line (two points), a cubic (four points) or a quadratic run
// (start, one or more off-curve points, end; between two off-curve points the on-curve point is
// implied at their middle, as in TrueType outlines).
#pragma once

#include "VQGeometryTypes.h"

#include <cstddef>
#include <cstdint>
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
  friend bool operator==(const VQPathSegment&, const VQPathSegment&) = default;
};
