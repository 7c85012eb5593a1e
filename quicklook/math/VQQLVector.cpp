#include "VQQLVector.h"

#include <algorithm>
#include <cmath>

namespace ql {

int MAXDEPTH = 64;

double V2SquaredLength(const Vector2* a) { return a->x * a->x + a->y * a->y; }
double V2Length(const Vector2* a) { return std::sqrt(V2SquaredLength(a)); }

Vector2* V2Negate(Vector2* v) {
  v->x = -v->x;
  v->y = -v->y;
  return v;
}

Vector2* V2Normalize(Vector2* v) {
  double len = V2Length(v);
  if (len != 0.0) {
    v->x /= len;
    v->y /= len;
  }
  return v;
}

Vector2* V2Scale(Vector2* v, double newlen) {
  double len = V2Length(v);
  if (len != 0.0) {
    v->x *= newlen / len;
    v->y *= newlen / len;
  }
  return v;
}

Vector2* V2Add(const Vector2* a, const Vector2* b, Vector2* c) {
  *c = {a->x + b->x, a->y + b->y};
  return c;
}

Vector2* V2Sub(const Vector2* a, const Vector2* b, Vector2* c) {
  *c = {a->x - b->x, a->y - b->y};
  return c;
}

double V2Dot(const Vector2* a, const Vector2* b) { return a->x * b->x + a->y * b->y; }

Vector2* V2Lerp(const Vector2* lo, const Vector2* hi, double alpha, Vector2* result) {
  *result = {lo->x + alpha * (hi->x - lo->x), lo->y + alpha * (hi->y - lo->y)};
  return result;
}

Vector2* V2Combine(const Vector2* a, const Vector2* b, Vector2* result, double ascl, double bscl) {
  *result = {ascl * a->x + bscl * b->x, ascl * a->y + bscl * b->y};
  return result;
}

Vector2* V2Mul(const Vector2* a, const Vector2* b, Vector2* result) {
  *result = {a->x * b->x, a->y * b->y};
  return result;
}

double V2DistanceBetween2Points(const Vector2* a, const Vector2* b) {
  double dx = a->x - b->x, dy = a->y - b->y;
  return std::sqrt(dx * dx + dy * dy);
}

Vector2* V2MakePerpendicular(const Vector2* a, Vector2* ap) {
  *ap = {-a->y, a->x};
  return ap;
}

Vector2* V2MulPointByProjMatrix(const Vector2* pin, const Matrix3* m, Vector2* pout) {
  const auto& e = m->element;
  double x = pin->x * e[0][0] + pin->y * e[1][0] + e[2][0];
  double y = pin->x * e[0][1] + pin->y * e[1][1] + e[2][1];
  double w = pin->x * e[0][2] + pin->y * e[1][2] + e[2][2];
  if (w != 0.0) {
    x /= w;
    y /= w;
  }
  *pout = {x, y};
  return pout;
}

Matrix3* V2MatMul(const Matrix3* a, const Matrix3* b, Matrix3* c) {
  Matrix3 r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double s = 0;
      for (int k = 0; k < 3; ++k) s += a->element[i][k] * b->element[k][j];
      r.element[i][j] = s;
    }
  *c = r;
  return c;
}

Matrix3* TransposeMatrix3(const Matrix3* a, Matrix3* b) {
  Matrix3 r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.element[i][j] = a->element[j][i];
  *b = r;
  return b;
}

int gcd(int u, int v) {
  if (u < 0 || v < 0) return 1;
  // The binary method never settles when one side is 0.
  if (u == 0) return v;
  if (v == 0) return u;
  int f = 1;
  while (!(u & 1) && !(v & 1)) {
    u >>= 1;
    v >>= 1;
    f <<= 1;
  }
  int t = (u & 1) ? -v : u;
  do {
    while (!(t & 1)) t /= 2;
    if (t > 0) u = t;
    else v = -t;
    t = u - v;
  } while (t != 0);
  return u * f;
}

int quadraticRoots(double a, double b, double c, double* roots) {
  double d = b * b - 4 * a * c;
  if (d < 0) {
    roots[0] = roots[1] = 0;
    return 0;
  }
  double s = b < 0 ? -1 : 1;
  double q = -(b + s * std::sqrt(d)) / 2;
  int count = 0;
  if (a != 0) roots[count++] = q / a;
  if (q != 0) roots[count++] = c / q;
  return count;
}

namespace {
constexpr int kDegree = 5;
constexpr int kMaxRoots = 6;
const double z[3][4] = {{1.0, 0.6, 0.3, 0.1}, {0.4, 0.6, 0.6, 0.4}, {0.1, 0.3, 0.6, 1.0}};

int crossingCount(const Vector2* w) {
  int n = 0;
  int sign = w[0].y < 0 ? -1 : 1;
  for (int i = 1; i <= kDegree; ++i) {
    int s = w[i].y < 0 ? -1 : 1;
    if (s != sign) ++n;
    sign = s;
  }
  return n;
}
}  // namespace

std::vector<Vector2> ConvertToBezierForm(const Vector2* V, Vector2 P) {
  Vector2 c[4], d[3];
  for (int i = 0; i <= 3; ++i) V2Sub(&V[i], &P, &c[i]);
  for (int i = 0; i <= 2; ++i) {
    V2Sub(&V[i + 1], &V[i], &d[i]);
    d[i] = {d[i].x * 3.0, d[i].y * 3.0};
  }
  double cd[3][4];
  for (int row = 0; row <= 2; ++row)
    for (int col = 0; col <= 3; ++col) cd[row][col] = V2Dot(&d[row], &c[col]);
  std::vector<Vector2> w(6);
  for (int k = 0; k <= kDegree; ++k) w[static_cast<size_t>(k)] = {static_cast<double>(k) / kDegree, 0.0};
  for (int k = 0; k <= kDegree; ++k) {
    int lb = std::max(0, k - 2), ub = std::min(k, 3);
    for (int i = lb; i <= ub; ++i) {
      int j = k - i;
      w[static_cast<size_t>(k)].y += cd[j][i] * z[j][i];
    }
  }
  return w;
}

Vector2 Bezier(const Vector2* V, int degree, double t, Vector2* Left, Vector2* Right) {
  degree = std::clamp(degree, 0, kDegree);
  Vector2 tmp[kDegree + 1][kDegree + 1];
  for (int j = 0; j <= degree; ++j) tmp[0][j] = V[j];
  for (int i = 1; i <= degree; ++i)
    for (int j = 0; j <= degree - i; ++j)
      tmp[i][j] = {(1.0 - t) * tmp[i - 1][j].x + t * tmp[i - 1][j + 1].x,
                   (1.0 - t) * tmp[i - 1][j].y + t * tmp[i - 1][j + 1].y};
  if (Left)
    for (int j = 0; j <= degree; ++j) Left[j] = tmp[j][0];
  if (Right)
    for (int j = 0; j <= degree; ++j) Right[j] = tmp[degree - j][j];
  return tmp[degree][0];
}

int FindRoots(const Vector2* w, double* t, int depth) {
  switch (crossingCount(w)) {
    case 0:
      return 0;
    case 1:
      if (depth >= MAXDEPTH) {
        t[0] = (w[0].x + w[kDegree].x) / 2.0;
        return 1;
      }
      if (std::fabs(w[0].y) < 0.001 && w[4].x - w[0].x < 0.001) {
        t[0] = w[0].x - w[0].y * (w[kDegree].x - w[0].x) / (w[kDegree].y - w[0].y);
        return 1;
      }
      break;
    default:
      break;
  }
  // A root list far down the recursion also stops at the depth limit.
  if (depth >= MAXDEPTH) return 0;
  Vector2 Left[kDegree + 1], Right[kDegree + 1];
  double leftT[kMaxRoots], rightT[kMaxRoots];
  Bezier(w, kDegree, 0.5, Left, Right);
  int nl = FindRoots(Left, leftT, depth + 1);
  int nr = FindRoots(Right, rightT, depth + 1);
  int n = 0;
  for (int i = 0; i < nl && n < kMaxRoots; ++i) t[n++] = leftT[i];
  for (int i = 0; i < nr && n < kMaxRoots; ++i) t[n++] = rightT[i];
  return n;
}

namespace {

// Of the roots of the nearest-point equation, the one whose curve point beats `best` (the squared
// distance to beat, starting from the segment's start); `t` is left as it is when none does.
void nearestRoot(const Vector2* V, Vector2 P, double& best, double& t) {
  std::vector<Vector2> w = ConvertToBezierForm(V, P);
  double roots[kMaxRoots];
  const int n = FindRoots(w.data(), roots, 0);
  for (int i = 0; i < n; ++i) {
    Vector2 p = Bezier(V, 3, roots[i], nullptr, nullptr);
    Vector2 v;
    V2Sub(&P, &p, &v);
    const double d = V2SquaredLength(&v);
    if (d < best) {
      best = d;
      t = roots[i];
    }
  }
}

double squaredDistance(Vector2 a, Vector2 b) {
  Vector2 v;
  V2Sub(&a, &b, &v);
  return V2SquaredLength(&v);
}

}  // namespace

Vector2 VQNearestPointOnCurveSegment(const Vector2* V, Vector2 P, double* tOut) {
  double best = squaredDistance(P, V[0]);
  double t = 0.0;
  nearestRoot(V, P, best, t);
  if (squaredDistance(P, V[3]) < best) t = 1.0;
  if (tOut) *tOut = t;
  return Bezier(V, 3, t, nullptr, nullptr);
}

Vector2 VQNearestPointOnCurveSegmentBounds(const Vector2* V, Vector2 P, double* tOut) {
  double best = squaredDistance(P, V[0]);
  double t = VQNotFoundDouble;
  nearestRoot(V, P, best, t);
  if (tOut) *tOut = t;
  if (t < VQNotFoundDouble) return Bezier(V, 3, t, nullptr, nullptr);
  return {VQNotFoundDouble, 0};
}

}  // namespace ql
