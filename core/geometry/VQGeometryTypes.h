// Small value types shared by the geometry functions and their callers.
#pragma once

#include <cstdint>

// A point or a vector: x then y.
struct VQPoint {
  double x = 0;
  double y = 0;
  friend bool operator==(const VQPoint&, const VQPoint&) = default;
};

struct VQSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const VQSize&, const VQSize&) = default;
};

struct VQRect {
  VQPoint origin;
  VQSize size;
  friend bool operator==(const VQRect&, const VQRect&) = default;
};

// Maps (x, y) to (m11·x + m21·y + tX, m12·x + m22·y + tY).
struct VQAffineTransformStruct {
  double m11 = 1, m12 = 0, m21 = 0, m22 = 1, tX = 0, tY = 0;
  friend bool operator==(const VQAffineTransformStruct&, const VQAffineTransformStruct&) = default;
};

// "Not found" as a double (2^63). Failed intersections and empty point arrays carry it in x.
inline constexpr double VQNotFoundDouble = 9223372036854775808.0;

inline bool VQIsNotFound(double v) { return !(v < VQNotFoundDouble); }
