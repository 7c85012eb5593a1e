#pragma once

#include "core/geometry/VQGeometryTypes.h"

#include <gtest/gtest.h>
#include <ostream>

inline void PrintTo(const VQPoint& p, std::ostream* os) { *os << "(" << p.x << ", " << p.y << ")"; }

#define EXPECT_POINT_NEAR(actual, ex, ey, tol) \
  do {                                         \
    const VQPoint _p = (actual);               \
    EXPECT_NEAR(_p.x, (ex), (tol));            \
    EXPECT_NEAR(_p.y, (ey), (tol));            \
  } while (0)
