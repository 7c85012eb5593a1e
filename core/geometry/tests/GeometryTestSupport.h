#pragma once

#include "core/geometry/VQException.h"
#include "core/geometry/VQGeometryTypes.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <utility>

inline void PrintTo(const VQPoint& p, std::ostream* os) { *os << "(" << p.x << ", " << p.y << ")"; }

#define EXPECT_POINT_NEAR(actual, ex, ey, tol) \
  do {                                         \
    const VQPoint _p = (actual);               \
    EXPECT_NEAR(_p.x, (ex), (tol));            \
    EXPECT_NEAR(_p.y, (ey), (tol));            \
  } while (0)

// The name and reason of the VQException that f raises; empty when it raises none.
template <typename F>
std::pair<std::string, std::string> raised(F f) {
  try {
    f();
  } catch (const VQException& e) {
    return {e.name(), e.reason()};
  }
  return {};
}
