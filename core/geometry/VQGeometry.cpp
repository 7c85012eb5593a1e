#include "VQGeometry.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr double kDegree = 0.017453292519943295;

VQPoint lerp(VQPoint a, VQPoint b, double t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }
VQPoint mid(VQPoint a, VQPoint b) { return {(a.x + b.x) * 0.5, (a.y + b.y) * 0.5}; }

// Distance with the squared length narrowed to float and the root taken in float.
double floatDistance(VQPoint a, VQPoint b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  return double(std::sqrt(float(dx * dx + dy * dy)));
}

float floatHypot(double dx, double dy) { return std::hypot(float(dx), float(dy)); }

// Foot point of p on the infinite line through a and b; a itself when a and b coincide.
VQPoint footPoint(VQPoint p, VQPoint a, VQPoint b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len = std::hypot(dx, dy);
  if (len == 0) return a;
  const double s = ((p.x - a.x) * dx + (p.y - a.y) * dy) / (len * len);
  return {a.x + s * dx, a.y + s * dy};
}

// NSIntersectsRect: a positive overlap in both directions.
bool rectsIntersect(const VQRect& a, const VQRect& b) {
  if (a.size.width <= 0 || a.size.height <= 0 || b.size.width <= 0 || b.size.height <= 0) return false;
  return !(a.origin.x + a.size.width <= b.origin.x || b.origin.x + b.size.width <= a.origin.x ||
           a.origin.y + a.size.height <= b.origin.y || b.origin.y + b.size.height <= a.origin.y);
}

// Closed boxes: sharing an edge or a corner counts.
bool rectsTouch(const VQRect& a, const VQRect& b) {
  return a.origin.x <= b.origin.x + b.size.width && b.origin.x <= a.origin.x + a.size.width &&
         a.origin.y <= b.origin.y + b.size.height && b.origin.y <= a.origin.y + a.size.height;
}

VQRect boundsOf(const VQPoint* p, int n) {
  double minX = p[0].x, maxX = p[0].x, minY = p[0].y, maxY = p[0].y;
  for (int i = 1; i < n; ++i) {
    minX = std::min(minX, p[i].x);
    maxX = std::max(maxX, p[i].x);
    minY = std::min(minY, p[i].y);
    maxY = std::max(maxY, p[i].y);
  }
  return {{minX, minY}, {maxX - minX, maxY - minY}};
}

// Bernstein weights for t = i/10, so that the length needs no polynomial evaluation.
struct LengthWeights {
  std::array<double, 11> w0, w1, w2, w3;
};
constexpr LengthWeights makeLengthWeights() {
  LengthWeights w{};
  for (int i = 0; i <= 10; ++i) {
    const double t = i / 10.0, s = 1.0 - t;
    w.w0[i] = s * s * s;
    w.w1[i] = 3 * s * s * t;
    w.w2[i] = 3 * s * t * t;
    w.w3[i] = t * t * t;
  }
  return w;
}
constexpr LengthWeights kLengthWeights = makeLengthWeights();

// --- nearest point: the squared distance's derivative in Bezier form, roots by subdivision ----

constexpr int kMaxDepth = 64;
constexpr int kMaxRoots = 6;
constexpr double kZ[3][4] = {{1.0, 0.6, 0.3, 0.1}, {0.4, 0.6, 0.6, 0.4}, {0.1, 0.3, 0.6, 1.0}};

VQPoint bezier(const VQPoint* v, int degree, double t, VQPoint* left, VQPoint* right) {
  VQPoint tmp[6][6];
  for (int j = 0; j <= degree; ++j) tmp[0][j] = v[j];
  for (int i = 1; i <= degree; ++i)
    for (int j = 0; j <= degree - i; ++j)
      tmp[i][j] = {(1 - t) * tmp[i - 1][j].x + t * tmp[i - 1][j + 1].x,
                   (1 - t) * tmp[i - 1][j].y + t * tmp[i - 1][j + 1].y};
  if (left)
    for (int j = 0; j <= degree; ++j) left[j] = tmp[j][0];
  if (right)
    for (int j = 0; j <= degree; ++j) right[j] = tmp[degree - j][j];
  return tmp[degree][0];
}

void convertToBezierForm(const VQPoint* v, VQPoint p, VQPoint* w) {
  VQPoint c[4], d[3];
  for (int i = 0; i < 4; ++i) c[i] = {v[i].x - p.x, v[i].y - p.y};
  for (int i = 0; i < 3; ++i) d[i] = {3 * (v[i + 1].x - v[i].x), 3 * (v[i + 1].y - v[i].y)};
  double cd[3][4];
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 4; ++i) cd[j][i] = d[j].x * c[i].x + d[j].y * c[i].y;
  for (int k = 0; k <= 5; ++k) w[k] = {k / 5.0, 0.0};
  for (int k = 0; k <= 5; ++k)
    for (int i = std::max(0, k - 2); i <= std::min(k, 3); ++i) {
      const int j = k - i;
      w[k].y += cd[j][i] * kZ[j][i];
    }
}

void findRoots(const VQPoint* w, double* roots, int& count, int depth) {
  int changes = 0;
  int sign = w[0].y < 0 ? -1 : 1;
  for (int i = 1; i <= 5; ++i) {
    const int s = w[i].y < 0 ? -1 : 1;
    if (s != sign) ++changes;
    sign = s;
  }
  auto push = [&](double r) {
    if (count < kMaxRoots) roots[count++] = r;
  };
  if (changes == 0) return;
  // Bounded whatever the sign changes say: control values that overflowed (or are not numbers)
  // keep changing sign at every depth.
  if (depth >= kMaxDepth) {
    push((w[0].x + w[5].x) / 2);
    return;
  }
  if (changes == 1) {
    if (std::fabs(w[0].y) < 0.001 && w[4].x - w[0].x < 0.001) {
      push(w[0].x - w[0].y * (w[5].x - w[0].x) / (w[5].y - w[0].y));
      return;
    }
  }
  VQPoint left[6], right[6];
  bezier(w, 5, 0.5, left, right);
  findRoots(left, roots, count, depth + 1);
  findRoots(right, roots, count, depth + 1);
}

double squaredDistance(VQPoint a, VQPoint b) {
  const double dx = a.x - b.x, dy = a.y - b.y;
  return dx * dx + dy * dy;
}

// --- cubic against cubic -------------------------------------------------------------------

// Subdivision of coinciding curves never reaches flat pieces that cross; this bounds the work.
constexpr long kBezierPairBudget = 1L << 18;

bool samePiece(const VQPoint* a, const VQPoint* b) {
  return (a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3]) ||
         (a[0] == b[3] && a[1] == b[2] && a[2] == b[1] && a[3] == b[0]);
}

bool isFlat(const VQRect& r) {
  return (r.size.width < 0.01 && r.size.height < 1.0) || (r.size.height < 0.01 && r.size.width < 1.0);
}

void halve(const VQPoint* p, VQPoint* first, VQPoint* second) {
  VQHalveSegment(p[0], p[1], p[2], p[3], &first[0], &first[1], &first[2], &first[3], &second[1], &second[2],
                 &second[3]);
  second[0] = first[3];
}

void intersectBezierPieces(const VQPoint* a, const VQPoint* b, int depth, long& budget,
                           std::vector<VQPoint>& out) {
  if (--budget < 0) return;
  VQRect ra = boundsOf(a, 4), rb = boundsOf(b, 4);
  for (VQRect* r : {&ra, &rb}) {
    r->size.width = std::max(r->size.width, 0.00001);
    r->size.height = std::max(r->size.height, 0.00001);
  }
  // Boxes that only touch still count: two curves crossing exactly where both are halved meet
  // only at the corners of their halves' boxes, and a strict test would lose that crossing.
  if (!rectsTouch(ra, rb)) return;
  // Coinciding pieces have no single crossing, as coinciding lines have none.
  if (samePiece(a, b)) return;
  if (isFlat(ra) || depth >= 23 || isFlat(rb)) {
    const VQPoint hit = VQIntersectLineLine(a[0], a[3], b[0], b[3]);
    if (!VQIsNotFound(hit.x)) out.push_back(hit);
    return;
  }
  VQPoint a1[4], a2[4], b1[4], b2[4];
  halve(a, a1, a2);
  halve(b, b1, b2);
  intersectBezierPieces(a1, b1, depth + 1, budget, out);
  intersectBezierPieces(a1, b2, depth + 1, budget, out);
  intersectBezierPieces(a2, b1, depth + 1, budget, out);
  intersectBezierPieces(a2, b2, depth + 1, budget, out);
}

// --- cubic against line --------------------------------------------------------------------

void powerForm(VQPoint p0, VQPoint p1, VQPoint p2, VQPoint p3, VQPoint* c) {
  c[0] = p0;
  c[1] = {3 * (p1.x - p0.x), 3 * (p1.y - p0.y)};
  c[2] = {3 * (p0.x - 2 * p1.x + p2.x), 3 * (p0.y - 2 * p1.y + p2.y)};
  c[3] = {(p3.x - p0.x) + 3 * (p1.x - p2.x), (p3.y - p0.y) + 3 * (p1.y - p2.y)};
}

int curveLineHits(VQPoint p0, VQPoint p1, VQPoint p2, VQPoint p3, VQPoint l0, VQPoint l1, bool widened,
                  VQCurveLineHit* hits) {
  VQPoint c[4];
  powerForm(p0, p1, p2, p3, c);
  return VQCurveLineHits(c, l0, {l1.x - l0.x, l1.y - l0.y}, hits, widened);
}

VQPoint onLine(VQPoint l0, VQPoint l1, double u) { return {l0.x + u * (l1.x - l0.x), l0.y + u * (l1.y - l0.y)}; }

// The line's own end points do not count as crossings.
bool insideLine(const VQCurveLineHit& h) { return 0.00001 < h.u && h.u < 0.9999; }
bool anyHit(const VQCurveLineHit&) { return true; }
double curveTime(const VQCurveLineHit& h) { return h.t; }

// The road the cubic-and-line intersections share: one cubic solved, then the hits kept and turned
// into results in their order. Nothing found is nullopt; everything filtered out is an empty list.
template <typename T, typename Keep, typename Make>
std::optional<std::vector<T>> collectHits(VQPoint p0, VQPoint p1, VQPoint p2, VQPoint p3, VQPoint l0, VQPoint l1,
                                          bool widened, Keep keep, Make make) {
  VQCurveLineHit hits[3];
  const int n = curveLineHits(p0, p1, p2, p3, l0, l1, widened, hits);
  if (n == 0) return std::nullopt;
  std::vector<T> out;
  out.reserve(std::size_t(n));
  for (int i = 0; i < n; ++i)
    if (keep(hits[i])) out.push_back(make(hits[i]));
  return out;
}

}  // namespace

double VQAngleOfVector(double x, double y) {
  if (std::fabs(x) < 0.01 && std::fabs(y) < 0.01) return 0;
  if (x > 0) return std::atan(y / x) / kDegree;
  if (x < 0) return std::atan(y / x) / kDegree + 180;
  return y < 0 ? 270 : 90;
}

bool VQPointIsLeftOfLine(VQPoint a, VQPoint b, VQPoint p) {
  return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x) > 0;
}

VQPoint VQMiddlePoint(VQPoint a, VQPoint b) { return mid(a, b); }

VQRect VQRectFromTwoPoints(VQPoint a, VQPoint b) {
  return {{std::min(a.x, b.x), std::min(a.y, b.y)}, {std::fabs(b.x - a.x), std::fabs(b.y - a.y)}};
}

VQRect VQRectFromFourPoints(VQPoint p0, VQPoint p1, VQPoint p2, VQPoint p3) {
  const VQPoint p[4] = {p0, p1, p2, p3};
  return boundsOf(p, 4);
}

double VQDistanceOfPointFromLine(VQPoint p, VQPoint a, VQPoint b) {
  const VQPoint f = footPoint(p, a, b);
  return double(floatHypot(p.x - f.x, p.y - f.y));
}

VQPoint VQNearestPointOnLine(VQPoint p, VQPoint a, VQPoint b, double* t) {
  const VQPoint f = footPoint(p, a, b);
  if (t) {
    const float fa = floatHypot(f.x - a.x, f.y - a.y);
    const float ba = floatHypot(b.x - a.x, b.y - a.y);
    const float fb = floatHypot(f.x - b.x, f.y - b.y);
    if (ba == 0) {
      *t = 0;  // a and b coincide: the foot is a
    } else {
      double s = double(fa / ba);
      if (fb > fa && fb > ba) s = -s;
      *t = s;
    }
  }
  return f;
}

VQPoint VQNearestPointOnCurveSegment(const VQPoint* v, VQPoint p, double* tOut) {
  VQPoint w[6];
  convertToBezierForm(v, p, w);
  double roots[kMaxRoots];
  int n = 0;
  findRoots(w, roots, n, 0);
  double best = squaredDistance(p, v[0]);
  double t = 0;
  for (int i = 0; i < n; ++i) {
    const double d = squaredDistance(p, bezier(v, 3, roots[i], nullptr, nullptr));
    if (d < best) {
      best = d;
      t = roots[i];
    }
  }
  if (squaredDistance(p, v[3]) < best) t = 1;
  if (tOut) *tOut = t;
  return bezier(v, 3, t, nullptr, nullptr);
}

VQPoint VQNearestPointOnCurve(VQPoint p, VQPoint p0, VQPoint p1, VQPoint p2, VQPoint p3, double* t) {
  const VQPoint segment[4] = {p0, p1, p2, p3};
  return VQNearestPointOnCurveSegment(segment, p, t);
}

VQPoint VQPointAtTime(VQPoint p0, VQPoint p1, VQPoint p2, VQPoint p3, double t) {
  const double s = 1 - t;
  const double a = s * s * s, b = 3 * s * s * t, c = 3 * s * t * t, d = t * t * t;
  return {a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y};
}

void VQDividSegment(VQPoint p0, VQPoint p1, VQPoint p2, VQPoint p3, double t, VQPoint* o0, VQPoint* o1,
                    VQPoint* o2, VQPoint* o3, VQPoint* o4, VQPoint* o5, VQPoint* o6) {
  const VQPoint q01 = lerp(p0, p1, t), q12 = lerp(p1, p2, t), q23 = lerp(p2, p3, t);
  const VQPoint r0 = lerp(q01, q12, t), r1 = lerp(q12, q23, t);
  const VQPoint s = lerp(r0, r1, t);
  *o0 = p0;
  *o1 = q01;
  *o2 = r0;
  *o3 = s;
  *o4 = r1;
  *o5 = q23;
  *o6 = p3;
}

void VQHalveSegment(VQPoint p0, VQPoint p1, VQPoint p2, VQPoint p3, VQPoint* o0, VQPoint* o1, VQPoint* o2,
                    VQPoint* o3, VQPoint* o4, VQPoint* o5, VQPoint* o6) {
  const VQPoint q01 = mid(p0, p1), q12 = mid(p1, p2), q23 = mid(p2, p3);
  const VQPoint r0 = mid(q01, q12), r1 = mid(q12, q23);
  const VQPoint s = mid(r0, r1);
  *o0 = p0;
  *o1 = q01;
  *o2 = r0;
  *o3 = s;
  *o4 = r1;
  *o5 = q23;
  *o6 = p3;
}

double VQLengthOfSegment(VQPoint p0, VQPoint p1, VQPoint p2, VQPoint p3) {
  const LengthWeights& w = kLengthWeights;
  double length = 0;
  VQPoint previous = p0;
  for (int i = 1; i <= 10; ++i) {
    // Weighted from p0, so that a segment whose points coincide measures exactly 0: the weights'
    // sum is not exactly 1 in floating point.
    const VQPoint s = {p0.x + w.w1[i] * (p1.x - p0.x) + w.w2[i] * (p2.x - p0.x) + w.w3[i] * (p3.x - p0.x),
                       p0.y + w.w1[i] * (p1.y - p0.y) + w.w2[i] * (p2.y - p0.y) + w.w3[i] * (p3.y - p0.y)};
    length += floatDistance(previous, s);
    previous = s;
  }
  return length + floatDistance(previous, p3);
}

double VQTForDistance(double distance, VQPoint p0, VQPoint p1, VQPoint p2, VQPoint p3, double cap) {
  const double length = VQLengthOfSegment(p0, p1, p2, p3);
  const double d = std::min(cap * length, distance);
  // A segment of no length, or no distance, has nowhere to go: stay at the start.
  if (length == 0 || d == 0 || std::isnan(d)) return 0;
  double t = d / length;
  for (int i = 0; i < 4; ++i) {
    VQPoint a, b, c, s, e, f, g;
    VQDividSegment(p0, p1, p2, p3, t, &a, &b, &c, &s, &e, &f, &g);
    double l = VQLengthOfSegment(a, b, c, s);
    if (l == 0) break;
    if (d < 0) l = -l;
    t = (t + t * d / l) * 0.5;
  }
  return t;
}

void VQTransformComponents(VQAffineTransformStruct m, double* scaleX, double* scaleY, double* rotation) {
  const double det = m.m11 * m.m22 - m.m12 * m.m21;
  const double sx = std::sqrt(m.m11 * m.m11 + m.m12 * m.m12);
  const double sy = std::sqrt(m.m21 * m.m21 + m.m22 * m.m22);
  const double s = det < 0 ? -sy : sy;
  double phi = std::atan2(m.m12 * s, m.m11 * sx) / kDegree;
  double scX = sx, scY = sy;
  if (det < 0) {
    if (phi < -90 || std::fabs(phi) > 135) {
      scX = -sx;
      phi = phi < 0 ? phi + 180 : phi - 180;
    } else {
      scY = -sy;
    }
  }
  const double phi1 = phi < -90 ? phi + 180 : phi;
  const double phi2 = phi1 > 90 ? phi1 - 180 : phi1;
  const double k = phi1 > 90 ? -180 : (phi < -90 ? 180 : 0);
  double rot = scX * phi2 / scY - k;
  if (rot < -179) rot += 360;
  if (std::isnan(rot)) rot = 0;
  if (scaleX) *scaleX = scX;
  if (scaleY) *scaleY = scY;
  if (rotation) *rotation = rot;
}

VQPoint VQIntersectLineLine(VQPoint a1, VQPoint a2, VQPoint b1, VQPoint b2) {
  const VQPoint outside = {VQNotFoundDouble, 0};
  if ((b1.x > a1.x && b1.x > a2.x && b2.x > a1.x && b2.x > a2.x) ||
      (a1.x > b1.x && a1.x > b2.x && a2.x > b1.x && a2.x > b2.x))
    return outside;
  const double A1 = a2.y - a1.y, B1 = a1.x - a2.x, C1 = A1 * a1.x + B1 * a1.y;
  const double A2 = b2.y - b1.y, B2 = b1.x - b2.x, C2 = A2 * b1.x + B2 * b1.y;
  const double det = A1 * B2 - A2 * B1;
  if (std::fabs(det) < 0.0001) return {VQNotFoundDouble, 2};
  const double x = (B2 * C1 - B1 * C2) / det;
  const double y = (A1 * C2 - A2 * C1) / det;
  constexpr double e = 1e-6;
  const bool inside = std::min(a1.x, a2.x) - e <= x && x <= std::max(a1.x, a2.x) + e &&
                      std::min(b1.x, b2.x) - e <= x && x <= std::max(b1.x, b2.x) + e &&
                      std::min(a1.y, a2.y) - e <= y && y <= std::max(a1.y, a2.y) + e &&
                      std::min(b1.y, b2.y) - e <= y && y <= std::max(b1.y, b2.y) + e;
  return inside ? VQPoint{x, y} : outside;
}

VQPoint VQIntersectLineLineUnlimited(VQPoint a1, VQPoint a2, VQPoint b1, VQPoint b2) {
  const bool aVertical = a2.x - a1.x == 0;
  const bool bVertical = std::fabs(b2.x - b1.x) <= 0.0001;
  double m1 = 0, c1 = 0, m2 = 0, c2 = 0;
  if (!aVertical) {
    m1 = (a2.y - a1.y) / (a2.x - a1.x);
    c1 = m1 * a1.x - a1.y;
  }
  if (!bVertical) {
    m2 = (b2.y - b1.y) / (b2.x - b1.x);
    c2 = m2 * b1.x - b1.y;
  }
  if (aVertical && bVertical) return {VQNotFoundDouble, std::fabs(a1.x - b1.x) < 0.00001 ? 1.0 : 2.0};
  if (aVertical) return {a1.x, m2 * a1.x - c2};
  if (bVertical) return {b1.x, m1 * b1.x - c1};
  const double n = m2 - m1;
  if (std::fabs(n) < 0.005 && std::fabs(c2 - c1) < 0.005 && std::fabs(m1 * c2 - c1 * m2) < 0.005)
    return {VQNotFoundDouble, 1};
  if (std::fabs(n) < 0.01) return {VQNotFoundDouble, 2};
  return {(c2 - c1) / n, (m1 * c2 - c1 * m2) / n};
}

bool VQIntersectLineWithRect(VQPoint a, VQPoint b, VQRect rect, VQPoint* first, VQPoint* second) {
  const double x = rect.origin.x, y = rect.origin.y, w = rect.size.width, h = rect.size.height;
  const VQPoint edges[4][2] = {{{x, y}, {x, y + h}},
                               {{x, y + h}, {x + w, y + h}},
                               {{x, y}, {x + w, y}},
                               {{x + w, y}, {x + w, y + h}}};
  int hits = 0;
  for (const auto& edge : edges) {
    const VQPoint p = VQIntersectLineLine(a, b, edge[0], edge[1]);
    if (VQIsNotFound(p.x)) continue;
    if (hits == 0) {
      *first = p;
      hits = 1;
    } else {
      *second = p;
      return true;
    }
  }
  return false;
}

VQPointList VQIntersectBezier3Bezier3(VQPoint a0, VQPoint a1, VQPoint a2, VQPoint a3, VQPoint b0, VQPoint b1,
                                      VQPoint b2, VQPoint b3) {
  const VQPoint a[4] = {a0, a1, a2, a3}, b[4] = {b0, b1, b2, b3};
  return VQIntersectBezier3Bezier3Segments(a, b, 0);
}

VQPointList VQIntersectBezier3Bezier3Segments(const VQPoint* a, const VQPoint* b, int depth) {
  std::vector<VQPoint> out;
  long budget = kBezierPairBudget;
  intersectBezierPieces(a, b, depth, budget, out);
  if (out.empty()) return std::nullopt;
  return out;
}

VQPointList VQIntersectBezier3Line(VQPoint p0, VQPoint p1, VQPoint p2, VQPoint p3, VQPoint l0, VQPoint l1) {
  return collectHits<VQPoint>(p0, p1, p2, p3, l0, l1, false, insideLine, [&](const VQCurveLineHit& h) {
    return onLine(l0, l1, h.u);
  });
}

VQTimeList VQIntersectBezier3LineTimes(bool boxTest, VQPoint p0, VQPoint p1, VQPoint p2, VQPoint p3, VQPoint l0,
                                       VQPoint l1) {
  if (boxTest) {
    const VQPoint curve[4] = {p0, p1, p2, p3}, line[2] = {l0, l1};
    VQRect rc = boundsOf(curve, 4), rl = boundsOf(line, 2);
    for (VQRect* r : {&rc, &rl}) {
      r->origin.x -= 0.01;
      r->origin.y -= 0.01;
      r->size.width += 0.02;
      r->size.height += 0.02;
    }
    if (!rectsIntersect(rc, rl)) return std::nullopt;
  }
  return collectHits<double>(p0, p1, p2, p3, l0, l1, false, insideLine, curveTime);
}

VQPointList VQIntersectBezier3LineUnlimited(VQPoint p0, VQPoint p1, VQPoint p2, VQPoint p3, VQPoint l0,
                                            VQPoint l1) {
  return collectHits<VQPoint>(p0, p1, p2, p3, l0, l1, true, anyHit, [&](const VQCurveLineHit& h) {
    return onLine(l0, l1, h.u);
  });
}

VQTimeList VQIntersectBezier3LineUnlimitedTimes(VQPoint p0, VQPoint p1, VQPoint p2, VQPoint p3, VQPoint l0,
                                                VQPoint l1) {
  return collectHits<double>(p0, p1, p2, p3, l0, l1, true, anyHit, curveTime);
}

int VQCurveLineHits(const VQPoint* c, VQPoint origin, VQPoint d, VQCurveLineHit* hits, bool widened) {
  const double len2 = d.x * d.x + d.y * d.y;
  if (len2 < 1e-22) return 0;
  double along[4], across[4];
  for (int i = 0; i < 4; ++i) {
    const double x = i == 0 ? c[0].x - origin.x : c[i].x;
    const double y = i == 0 ? c[0].y - origin.y : c[i].y;
    along[i] = (x * d.x + y * d.y) / len2;
    across[i] = (y * d.x - x * d.y) / len2;
  }
  double roots[3];
  int64_t mult[3];
  const int n = VQCubicRoots(across, roots, mult);
  // Ascending; a small insertion sort keeps a NaN root from upsetting the order of the others.
  int order[3] = {0, 1, 2};
  for (int i = 1; i < n; ++i)
    for (int j = i; j > 0 && roots[order[j]] < roots[order[j - 1]]; --j) std::swap(order[j], order[j - 1]);
  const double lo = widened ? -1.0001 : -0.0001, hi = widened ? 2.0001 : 1.0001;
  int count = 0;
  for (int k = 0; k < n; ++k) {
    const double t = roots[order[k]];
    if (std::isnan(t)) continue;
    if (!(lo <= t && t <= hi)) continue;
    const double u = ((along[3] * t + along[2]) * t + along[1]) * t + along[0];
    if (!(lo <= u && u <= hi)) continue;
    VQCurveLineHit& h = hits[count++];
    h = VQCurveLineHit{};
    h.t = t;
    h.u = u;
    const int64_t m = mult[order[k]];
    if (m == 1) {
      const double slope = across[1] + 2 * across[2] * t + 3 * across[3] * t * t;
      h.entryAspect = h.exitAspect = slope < 0 ? 1 : (slope > 0 ? -1 : 0);
    } else if (m == 2) {
      const double bend = 6 * across[3] * t + 2 * across[2];
      h.entryAspect = bend < 0 ? -1 : 1;
      h.exitAspect = -h.entryAspect;
    } else {
      h.entryAspect = h.exitAspect = across[3] < 0 ? 1 : (across[3] > 0 ? -1 : 0);
    }
  }
  return count;
}

int VQCubicRoots(const double* c, double* roots, int64_t* mult) {
  constexpr double eps = 1e-11;
  if (std::fabs(c[3]) < eps && std::fabs(c[2]) < eps) {
    if (c[1] == 0) return 0;
    roots[0] = -c[0] / c[1];
    mult[0] = 1;
    return 1;
  }
  if (std::fabs(c[3]) < eps) {
    const double D = c[1] * c[1] - 4 * c[2] * c[0];
    if (std::fabs(D) < eps) {
      roots[0] = -c[1] / (2 * c[2]);
      mult[0] = 2;
      return 1;
    }
    if (D < 0) return 0;
    const double r = std::sqrt(D);
    roots[0] = (-c[1] - r) / (2 * c[2]);
    roots[1] = (-c[1] + r) / (2 * c[2]);
    mult[0] = mult[1] = 1;
    return 2;
  }
  const double a = c[2] / c[3], b = c[1] / c[3], cc = c[0] / c[3];
  const double P = 3 * b - a * a;
  const double R = (2 * a * a * a - 9 * a * b + 27 * cc) / 2;
  const double D = R * R + P * P * P;
  const double shift = -a / 3;
  if (std::fabs(D) < eps) {
    if (R == 0) {
      roots[0] = shift;
      mult[0] = 3;
      return 1;
    }
    const double q = std::cbrt(-R);
    roots[0] = 2 * q / 3 + shift;
    mult[0] = 1;
    roots[1] = -q / 3 + shift;
    mult[1] = 2;
    return 2;
  }
  if (D > 0) {
    const double s = std::sqrt(D);
    roots[0] = (std::cbrt(s - R) - std::cbrt(s + R)) / 3 + shift;
    mult[0] = 1;
    return 1;
  }
  const double theta = std::acos(-R / std::sqrt(-P * P * P)) / 3;
  const double m = 2 * std::sqrt(-P) / 3;
  roots[0] = m * std::cos(theta) + shift;
  roots[1] = -m * std::cos(theta + M_PI / 3) + shift;
  roots[2] = -m * std::cos(theta - M_PI / 3) + shift;
  mult[0] = mult[1] = mult[2] = 1;
  return 3;
}
