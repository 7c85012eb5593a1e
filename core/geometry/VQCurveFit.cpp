#include "VQCurveFit.h"

#include "VQGeometry.h"

#include <cmath>
#include <vector>

namespace {
double len(double x, double y) { return std::hypot(x, y); }
}  // namespace

void VQOffsetLine(VQPoint* a, VQPoint* b, double offsetX, double offsetY) {
  const double dx = b->x - a->x, dy = b->y - a->y;
  const double l = len(dx, dy);
  if (!(l > 0) || !std::isfinite(l)) return;
  const double nx = dy / l * offsetX, ny = -dx / l * offsetY;
  a->x += nx, a->y += ny;
  b->x += nx, b->y += ny;
}

double VQDistanceOfPointFromCurve(VQPoint p, VQPoint p0, VQPoint p1, VQPoint p2, VQPoint p3) {
  const VQPoint n = VQNearestPointOnCurve(p, p0, p1, p2, p3, nullptr);
  return len(n.x - p.x, n.y - p.y);
}

double VQFitCurveHandles(VQPoint on1, VQPoint* off1, VQPoint* off2, VQPoint on2, const VQPoint* points, size_t count,
                         bool normalizeHandles) {
  auto error = [&](VQPoint h1, VQPoint h2) {
    double sum = 0;
    for (size_t k = 0; k < count; ++k) {
      const double d = VQDistanceOfPointFromCurve(points[k], on1, h1, h2, on2);
      sum += d * d;
    }
    return sum;
  };
  const double l1 = len(off1->x - on1.x, off1->y - on1.y), l2 = len(off2->x - on2.x, off2->y - on2.y);
  if (!(l1 > 0) || !(l2 > 0) || count == 0 || !std::isfinite(l1) || !std::isfinite(l2)) return error(*off1, *off2);
  const VQPoint u1{(off1->x - on1.x) / l1, (off1->y - on1.y) / l1};
  const VQPoint u2{(off2->x - on2.x) / l2, (off2->y - on2.y) / l2};
  double alpha = l1, beta = l2;
  std::vector<double> ts(count);
  for (size_t k = 0; k < count; ++k) ts[k] = double(k + 1) / double(count + 1);
  for (int round = 0; round < 4; ++round) {
    double a11 = 0, a12 = 0, a22 = 0, r1 = 0, r2 = 0;
    for (size_t k = 0; k < count; ++k) {
      const double t = ts[k], s = 1 - t;
      const double b0 = s * s * s, b1 = 3 * s * s * t, b2 = 3 * s * t * t, b3 = t * t * t;
      const double rx = points[k].x - ((b0 + b1) * on1.x + (b2 + b3) * on2.x);
      const double ry = points[k].y - ((b0 + b1) * on1.y + (b2 + b3) * on2.y);
      const double uu = u1.x * u2.x + u1.y * u2.y;
      a11 += b1 * b1;
      a12 += b1 * b2 * uu;
      a22 += b2 * b2;
      r1 += b1 * (u1.x * rx + u1.y * ry);
      r2 += b2 * (u2.x * rx + u2.y * ry);
    }
    const double det = a11 * a22 - a12 * a12;
    if (!(std::fabs(det) > 1e-12 * std::max(1.0, a11 * a22))) break;
    double na = (r1 * a22 - r2 * a12) / det, nb = (a11 * r2 - a12 * r1) / det;
    if (!std::isfinite(na) || !std::isfinite(nb)) break;
    if (normalizeHandles) {
      na = std::max(na, 1e-3);
      nb = std::max(nb, 1e-3);
    }
    alpha = na, beta = nb;
    // Each point's parameter follows its nearest point on the new curve.
    const VQPoint h1{on1.x + alpha * u1.x, on1.y + alpha * u1.y}, h2{on2.x + beta * u2.x, on2.y + beta * u2.y};
    for (size_t k = 0; k < count; ++k) {
      double t = ts[k];
      VQNearestPointOnCurve(points[k], on1, h1, h2, on2, &t);
      if (std::isfinite(t)) ts[k] = t;
    }
  }
  const VQPoint h1{on1.x + alpha * u1.x, on1.y + alpha * u1.y}, h2{on2.x + beta * u2.x, on2.y + beta * u2.y};
  if (!std::isfinite(h1.x) || !std::isfinite(h1.y) || !std::isfinite(h2.x) || !std::isfinite(h2.y)) return error(*off1, *off2);
  *off1 = h1;
  *off2 = h2;
  return error(h1, h2);
}
