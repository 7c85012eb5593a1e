#include "core/geometry/VQOutlineWalk.h"

#include "core/geometry/VQGeometry.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>

namespace VQOutline {

Pen::~Pen() = default;

namespace {

using Point = VQPoint;
constexpr double kDegree = M_PI / 180.0;

// (m11 x + m21 y + tX, m12 x + m22 y + tY).
struct Transform {
  double m11 = 1, m12 = 0, m21 = 0, m22 = 1, tX = 0, tY = 0;
};

Point add(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
Point sub(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
Point mul(Point a, double f) { return {a.x * f, a.y * f}; }

// Lengths are square roots taken in single precision of double-precision sums.
double flen(Point v) { return static_cast<double>(std::sqrt(static_cast<float>(v.x * v.x + v.y * v.y))); }
double flen(double x, double y) { return static_cast<double>(std::sqrt(static_cast<float>(x * x + y * y))); }

// A vector of no length has no direction: (0, 0) rather than not-a-number, so that nothing
// undefined reaches the pen.
Point unit(Point v) {
  double l = flen(v);
  if (!(l > 0)) return {0, 0};
  return {v.x / l, v.y / l};
}

double ang(Point v) { return VQAngleOfVector(v.x, v.y); }

Point rotate(Point p, double degrees) {
  double c = std::cos(degrees * kDegree), s = std::sin(degrees * kDegree);
  return {p.x * c - p.y * s, p.x * s + p.y * c};
}

Point apply(const Transform& m, Point p) { return {m.m11 * p.x + m.m21 * p.y + m.tX, m.m12 * p.x + m.m22 * p.y + m.tY}; }

// First a, then b.
Transform then(const Transform& a, const Transform& b) {
  return {a.m11 * b.m11 + a.m12 * b.m21, a.m11 * b.m12 + a.m12 * b.m22, a.m21 * b.m11 + a.m22 * b.m21,
          a.m21 * b.m12 + a.m22 * b.m22, a.tX * b.m11 + a.tY * b.m21 + b.tX, a.tX * b.m12 + a.tY * b.m22 + b.tY};
}

Transform rotationAbout(Point o, double degrees) {
  double c = std::cos(degrees * kDegree), s = std::sin(degrees * kDegree);
  // p' = o + R(p - o)
  return {c, s, -s, c, o.x - (c * o.x - s * o.y), o.y - (s * o.x + c * o.y)};
}

// The crossing of two infinite lines, `fallback` when they do not meet.
Point meet(Point a1, Point a2, Point b1, Point b2, Point fallback) {
  Point m = VQIntersectLineLineUnlimited(a1, a2, b1, b2);
  if (VQIsNotFound(m.x) || std::isnan(m.y) || std::isnan(m.x)) return fallback;
  return m;
}

struct Split {
  Point p, p123, p23;
};

// The cubic q0..q3 split at t: the point at t and the controls of the part from there to q3.
Split splitAt(const Point* q, double t) {
  Point o[7];
  VQDividSegment(q[0], q[1], q[2], q[3], t, &o[0], &o[1], &o[2], &o[3], &o[4], &o[5], &o[6]);
  return {o[3], o[4], o[5]};
}

double tForDistance(double d, const Point* q) { return VQTForDistance(d, q[0], q[1], q[2], q[3], 1.0); }

Point pointAt(const Point* q, double t) { return VQPointAtTime(q[0], q[1], q[2], q[3], t); }

// The direction a segment leaves its first point: towards the first point apart from it.
Point tangentOf(const Point* seg, std::int16_t count) {
  for (int k = 1; k < count; ++k) {
    Point d = sub(seg[k], seg[0]);
    if (d.x != 0 || d.y != 0) return unit(d);
  }
  return {0, 0};
}

bool isCubicEnd(const Path& path, std::int64_t i) {
  const Node* h2 = path.nodeAtIndex(i - 1);
  const Node* h1 = path.nodeAtIndex(i - 2);
  return h1 && h2 && h1->type == OffCurve && h2->type == OffCurve && path.nodeAtIndex(i - 3);
}

// Emits the nodes of a corner or cap path (open, n nodes) placed on the outline. A first node
// reached by a cut in cubic is not drawn again; curve handles next to a cut point stay on the
// cut cubic's tangent so the joint stays smooth.
struct Emitter {
  Pen& pen;
  const Path& path;
  const Transform& left;
  const Transform& right;
  const Transform& place;
  const Point* in;
  std::int16_t inCount;
  const Point* out;
  std::int16_t outCount;
  bool capStyle;  // caps move while `first` holds; corners ask the pen for a current point
  bool first;

  void lineOrMove(Point p) {
    bool move = capStyle ? first : !(pen.lastPoint().x < kNotFound);
    if (move)
      pen.moveTo(p);
    else
      pen.lineTo(p);
    first = false;
  }

  void run() {
    const std::int64_t n = path.count();
    for (std::int64_t j = 0; j < n; ++j) {
      if (j == 0 && inCount == 4) continue;
      const Node* node = path.nodeAtIndex(j);
      Point p = node->position;
      std::uint8_t type = node->type;
      const Node* n1 = type == Curve ? path.nodeAtIndex(j - 2) : nullptr;
      const Node* n2 = type == Curve ? path.nodeAtIndex(j - 1) : nullptr;
      // A path that starts with a curve has no handles before its first node: it is drawn
      // as a line there.
      if (type == Line || (type == Curve && (!n1 || !n2))) {
        if (j == 0) p = apply(left, p);
        if (j == n - 1) p = apply(right, p);
        lineOrMove(apply(place, p));
      } else if (type == Curve) {
        Point h1 = n1->position, h2 = n2->position;
        if (j == 3) h1 = apply(left, h1);
        if (j == n - 1) {
          p = apply(right, p);
          h2 = apply(right, h2);
        }
        p = apply(place, p);
        h1 = apply(place, h1);
        h2 = apply(place, h2);
        if (j == 3 && inCount == 4) h1 = add(in[0], mul(unit(sub(in[0], in[1])), flen(sub(in[0], h1))));
        if (j == n - 1 && outCount == 4) h2 = add(out[0], mul(unit(sub(out[0], out[1])), flen(sub(out[0], h2))));
        pen.curveTo(p, h1, h2);
        first = false;
      }
    }
  }
};

// --- Corner components ------------------------------------------------------------------------------

double cornerRotationAngle(std::uint64_t mode, Point cs, Point ce, Point ns, Point ne) {
  switch (mode) {
    case 0: return ang(ne) - ang(ce);
    case 1: return ang(ns) - ang(cs);
    case 2: return ang(sub(ns, ne)) - ang(sub(cs, ce));
    default: return 0;
  }
}

Transform smoothingTransformDirection(double a, Point O, Point N, Point C, Point P, std::int16_t direction) {
  const double delta = ang(N) - ang(C) - a;
  Transform m;  // identity
  if (std::fabs(delta) <= 0.0001) return m;
  if (std::fabs(C.y * P.x - C.x * P.y) > 0.5) {
    const double s = std::tan(delta * kDegree);
    if (std::fabs(P.x * s) < 1000) {
      double f = P.x * s * direction;
      // x' = x + f (y - O.y)
      m = then(m, Transform{1, 0, f, 1, -f * O.y, 0});
    }
    if (std::fabs(P.y * s) < 1000) {
      double f = P.y * s;
      // y' = y + f (x - O.x)
      m = then(m, Transform{1, f, 0, 1, 0, -f * O.x});
    }
    return m;
  }
  return rotationAbout(O, delta);
}

struct Walk {
  const Path& path;
  Pen& pen;
  const ComponentLookup& lookup;
  Budget* budget;
  Point in[4] = {};
  Point out[4] = {};
  std::int16_t inCount = 0, outCount = 0;
  std::vector<Hint*> cornerHints;
  std::set<std::int64_t> cornerIndexes;
  std::vector<Path> extraPaths;

  // The first hint on node k (drawing), and the last (segment gathering), as the preview has
  // always taken them when two sit on one node.
  Hint* hintAt(std::int64_t k) const {
    for (Hint* h : cornerHints)
      if (h->node == k) return h;
    return nullptr;
  }
  Hint* lastHintAt(std::int64_t k) const {
    Hint* found = nullptr;
    for (Hint* h : cornerHints)
      if (h->node == k) found = h;
    return found;
  }

  // Gathers the segments arriving at and leaving node *index; answers how many nodes an
  // open-corner merge swallowed, or -1 when a cap's first node ends the walk's start.
  int gather(std::int64_t* index) {
    const std::int64_t i = *index;
    const Node* cur = path.nodeAtIndex(i);
    if (!cur || cur->type == OffCurve) {
      inCount = 0;
      return 0;
    }
    // In segment.
    if (outCount > 0) {
      Point rev[4];
      for (int j = 0; j < outCount; ++j) rev[j] = out[outCount - 1 - j];
      for (int j = 0; j < outCount; ++j) in[j] = rev[j];
      inCount = outCount;
    } else if (cur->type == Curve && isCubicEnd(path, i)) {
      for (int j = 0; j < 4; ++j) {
        const Node* n = path.nodeAtIndex(i - j);
        in[j] = n ? n->position : cur->position;
      }
      inCount = 4;
    } else if (cur->type == Line || cur->type == Curve) {
      // A curve node without its two handles before it is reached by a straight segment.
      in[0] = cur->position;
      const Node* prev = path.nodeAtIndex(i - 1);
      if (!prev) {
        inCount = 0;
        return 0;
      }
      in[1] = prev->position;
      inCount = 2;
    } else if (cur->type == QCurve) {
      // A quadratic run is drawn from the nodes themselves; it only needs a count here, or a
      // run that follows off-curve points with nothing left over would not be drawn at all.
      const Node* prev = path.nodeAtIndex(i - 1);
      in[0] = cur->position;
      in[1] = prev ? prev->position : cur->position;
      inCount = 2;
    }

    // Open-corner merge: a short straight segment between two sharp nodes whose neighbours cross.
    const Node* next = path.nodeAtIndex(i + 1);
    if (next && next->type == Line && cur->connection == Sharp && next->connection == Sharp) {
      const Node* prev = path.nodeAtIndex(i - 1);
      const Node* next2 = path.nodeAtIndex(i + 2);
      if (prev && next2) {
        Point c = cur->position, nx = next->position, pv = prev->position, n2 = next2->position;
        Point u = sub(nx, c);
        double c1 = (pv.y - c.y) * u.x - (pv.x - c.x) * u.y;
        double c2 = (n2.y - c.y) * u.x - (n2.x - c.x) * u.y;
        if (!(c1 > 0 || c2 > 0)) {
          const std::uint8_t t2 = next2->type;
          if (cur->type == Line && t2 == Line && inCount >= 2) {
            Point x = VQIntersectLineLine(in[0], in[1], nx, n2);
            if (!VQIsNotFound(x.x)) {
              Point I = x;
              float rA = static_cast<float>(flen(sub(in[0], I))) / static_cast<float>(flen(sub(in[1], in[0])));
              float rB = static_cast<float>(flen(sub(nx, I))) / static_cast<float>(flen(sub(nx, n2)));
              if (rA > 0.0001f && rB > 0.0001f && (rA < 0.3f || rB < 0.3f || (rA < 0.5f && rB < 0.5f))) {
                in[0] = I;
                out[0] = I;
                out[1] = n2;
                outCount = 2;
                return 1;
              }
            }
          } else if (cur->type == Curve && t2 == Line && inCount == 4) {
            VQTimeList ts = VQIntersectBezier3LineTimes(true, in[0], in[1], in[2], in[3], nx, n2);
            if (ts && !ts->empty()) {
              float t = static_cast<float>(ts->front());
              Split sp = splitAt(in, t);
              float rB = static_cast<float>(flen(sub(nx, sp.p))) / static_cast<float>(flen(sub(nx, n2)));
              if (rB > 0.0001f && t > 0.0001f && ((t < 0.5f && rB < 0.5f) || t < 0.3f || rB < 0.3f)) {
                in[0] = sp.p;
                in[1] = sp.p123;
                in[2] = sp.p23;
                out[0] = sp.p;
                out[1] = n2;
                outCount = 2;
                return 1;
              }
            }
          } else if ((cur->type == Line || cur->type == Curve) && t2 == OffCurve) {
            const Node* next3 = path.nodeAtIndex(i + 3);
            const Node* next4 = path.nodeAtIndex(i + 4);
            if (next3 && next4) {
              Point oc[4] = {nx, n2, next3->position, next4->position};
              if (cur->type == Line && inCount >= 2) {
                VQTimeList ts = VQIntersectBezier3LineTimes(true, oc[0], oc[1], oc[2], oc[3], in[0], in[1]);
                if (ts && !ts->empty()) {
                  float t = static_cast<float>(ts->front());
                  Split sp = splitAt(oc, t);
                  float rA = static_cast<float>(flen(sub(in[0], sp.p))) / static_cast<float>(flen(sub(in[1], in[0])));
                  if ((t < 0.5f && rA < 0.5f) || (t < 0.99f && rA < 0.3f) || (t < 0.3f && rA < 0.99f)) {
                    in[0] = sp.p;
                    out[0] = sp.p;
                    out[1] = sp.p123;
                    out[2] = sp.p23;
                    out[3] = oc[3];
                    outCount = 4;
                    return 3;
                  }
                }
              } else if (cur->type == Curve && inCount == 4) {
                VQPointList pts = VQIntersectBezier3Bezier3(oc[0], oc[1], oc[2], oc[3], in[0], in[1], in[2], in[3]);
                if (pts && !pts->empty()) {
                  Point P = pts->front();
                  double t1 = 0, t2v = 0;
                  Point inSeg[4] = {in[0], in[1], in[2], in[3]};
                  Point outSeg[4] = {oc[0], oc[1], oc[2], oc[3]};
                  VQNearestPointOnCurveSegment(inSeg, P, &t1);
                  VQNearestPointOnCurveSegment(outSeg, P, &t2v);
                  if ((t1 < 0.5 && t2v < 0.5) || (t1 < 0.3 && t2v < 0.99) || (t1 < 0.99 && t2v < 0.3)) {
                    Split a = splitAt(in, t1);
                    Split b = splitAt(oc, t2v);
                    in[0] = P;
                    in[1] = a.p123;
                    in[2] = a.p23;
                    out[0] = P;
                    out[1] = b.p123;
                    out[2] = b.p23;
                    out[3] = oc[3];
                    outCount = 4;
                    return 3;
                  }
                }
              }
            }
          }
        }
      }
    }

    // Corner and cap lookup: a cap spans its node and the next, so its out segment starts there.
    const std::int64_t count = path.count();
    std::int64_t k = i < 0 ? i + count : i;
    if (cornerIndexes.count(k)) {
      Hint* hint = lastHintAt(k);
      if (hint && hint->type == CapHint) {
        if (i < 0) {
          inCount = 0;
          outCount = 0;
          const Node* after = path.nodeAtIndex(k + 2);
          *index += after && after->type == Line ? 2 : 4;
          return -1;
        }
        k += 1;
      }
    }

    // Out segment.
    const Node* nk = path.nodeAtIndex(k);
    const Node* n1 = path.nodeAtIndex(k + 1);
    if (nk && n1 && n1->type == OffCurve) {
      const Node* n2 = path.nodeAtIndex(k + 2);
      const Node* n3 = path.nodeAtIndex(k + 3);
      if (n2 && n3) {
        out[0] = nk->position;
        out[1] = n1->position;
        out[2] = n2->position;
        out[3] = n3->position;
        outCount = 4;
      }
    } else if (nk && n1 && n1->type == Line) {
      out[0] = nk->position;
      out[1] = n1->position;
      outCount = 2;
    }
    return 0;
  }

  bool drawCorner(const Component& component, Hint* hint, bool isFirst) {
    const Point K = out[0];
    const double sx = hint->scale.x, sy = hint->scale.y;
    const std::int32_t m = hint->options;
    const std::uint64_t mode = static_cast<std::uint64_t>(static_cast<std::int64_t>(m));

    // 1-2. The component in its own frame: origin anchor at (0, 0), scaled.
    const Point o = component.origin.value_or(Point{0, 0});
    auto T = [&](Point p) { return Point{sx * (p.x - o.x), sy * (p.y - o.y)}; };
    Path C0 = component.paths[0];
    for (auto& n : C0.nodes) n.position = T(n.position);
    std::optional<Point> La, Ra;
    if (component.left) La = T(*component.left);
    if (component.right) Ra = T(*component.right);
    if (sx * sy < 0) {
      C0.reverse();
      std::swap(La, Ra);
    }
    const std::int64_t n = C0.count();

    // 3. The component's ends and arms.
    const Point S = C0.nodeAtIndex(0)->position;
    const Point E = C0.nodeAtIndex(n - 1)->position;
    const Point Vs = C0.unitVectorAtNodeAtIndex(0, 1);
    const Point Ve = C0.unitVectorAtNodeAtIndex(n - 1, -1);
    const Point cl = La ? unit(*La) : unit(S);
    const Point cr = Ra ? unit(*Ra) : unit(E);
    const Point Lp = La.value_or(Point{0, 0});
    const Point Rp = Ra.value_or(Point{0, 0});

    // 4. The outline's directions at the corner.
    auto direction = [&](const Point* seg, std::int16_t count, double d) -> Point {
      if (count == 4) return unit(sub(pointAt(seg, tForDistance(d, seg)), K));
      if (count == 2) return unit(sub(seg[1], seg[0]));
      return {0, 0};
    };
    Point pin = direction(in, inCount, flen(S));
    Point pout = direction(out, outCount, flen(E));

    // 5-6. A cubic on either side is cut where the component's end lands on it: first the in side
    // (the start S on the left arm), then the out side (the end E on the right arm). The angle is
    // taken again for the out side, after the in side has moved.
    auto shorten = [&](Point* seg, std::int16_t& count, Point& dir, Point end, Point armAt, Point arm, Point otherArm,
                       Point v, std::int16_t sign, bool pinned) {
      if (count != 4) return;
      const double turn = cornerRotationAngle(mode, cl, cr, pin, pout);
      Point P = apply(smoothingTransformDirection(turn, armAt, dir, arm, v, sign), end);
      if (pinned) {
        const Point X = meet(add(armAt, rotate(dir, -turn)), armAt, otherArm, {0, 0}, {0, 0});
        P = rotate(sub(P, X), turn);
      }
      const double t = tForDistance(flen(P), seg);
      if (std::isnan(t)) {
        count = 2;
      } else {
        Split sp = splitAt(seg, t);
        seg[0] = sp.p;
        seg[1] = sp.p123;
        seg[2] = sp.p23;
        count = flen(sub(sp.p123, sp.p)) < 0.1 ? 2 : 4;
      }
      dir = unit(sub(seg[0], K));
    };
    shorten(in, inCount, pin, S, Lp, cl, cr, Vs, 1, m == 0);
    shorten(out, outCount, pout, E, Rp, cr, cl, Ve, -1, m == 1);

    // 7. Placement.
    const double a = cornerRotationAngle(mode, cl, cr, pin, pout);
    const Transform Mleft = smoothingTransformDirection(a, Lp, pin, cl, Vs, 1);
    const Transform Mright = smoothingTransformDirection(a, Rp, pout, cr, Ve, -1);
    Point X{0, 0};
    if (m == 0)
      X = meet(add(Lp, rotate(pin, -a)), Lp, cr, {0, 0}, {0, 0});
    else if (m == 1)
      X = meet(add(Rp, rotate(pout, -a)), Rp, cl, {0, 0}, {0, 0});
    // p -> K + R(a)(p - X)
    const Transform Mplace =
        then(Transform{1, 0, 0, 1, -X.x, -X.y}, then(rotationAbout({0, 0}, a), Transform{1, 0, 0, 1, K.x, K.y}));

    // 8. Drawing. A contour that opens on the corner only moves to the component's end now; the
    // walk draws the corner when it comes back to this node.
    if (isFirst) {
      pen.moveTo(apply(Mplace, apply(Mright, E)));
      return true;
    }
    if (inCount == 4) pen.curveTo(in[0], in[2], in[1]);
    Emitter{pen, C0, Mleft, Mright, Mplace, in, inCount, out, outCount, false, false}.run();

    // 9. The component's further contours.
    for (size_t pi = 1; pi < component.paths.size(); ++pi) {
      Path extra = component.paths[pi];
      for (auto& node : extra.nodes) node.position = apply(Mplace, T(node.position));
      if (sx * sy < 0) extra.reverse();
      extraPaths.push_back(std::move(extra));
    }
    return true;
  }

  bool drawCap(const Component& component, Hint* hint, bool isFirst) {
    const Point A = in[0], B = out[0];
    const std::int32_t m = hint->options;

    // 1. The component as it stands.
    const Point O = component.origin.value_or(Point{0, 0});
    const Path& C0 = component.paths[0];
    const std::int64_t n = C0.count();
    const Point S = C0.nodeAtIndex(0)->position;
    const Point E = C0.nodeAtIndex(n - 1)->position;

    // 2. Fit: the horizontal scale spans the cap from A to B. A cap whose path has no extent
    // cannot be fitted and keeps its scale.
    if (m == AlignFit) {
      double span = flen(sub(S, E));
      if (span > 0) {
        double r = flen(sub(A, B)) / span;
        if (std::fabs(hint->scale.x - r) > 0.001) hint->scale = {r, hint->scale.y};
      }
    }
    const double sx = hint->scale.x, sy = hint->scale.y;

    // 3-4. The arms: from the origin to the start, and from the reference point X to the end,
    // X being the foot of the perpendicular from the origin onto the line through E along u.
    const double lS = flen(sub(S, O));
    const Point u = (S == O || !(lS > 0)) ? Point{0, 1} : mul(sub(S, O), 1.0 / lS);
    const Point EO = sub(O, E);
    const Point X = add(E, mul(u, EO.x * u.x + EO.y * u.y));
    const double lE = flen(sub(E, X));
    const Point w = (E == X || !(lE > 0)) ? Point{0, 1} : mul(sub(E, X), 1.0 / lE);

    // 5. The cap's direction.
    const double c = ang(sub(B, A));

    // 6. The outline's directions, the cubics cut where the cap's arms end. A cubic that is not
    // cut gives its tangent at the cap node.
    auto cut = [&](Point* seg, std::int16_t count, double length, Point at) -> Point {
      if (count == 2) return unit(sub(seg[1], seg[0]));
      if (count != 4) return {0, 0};
      if (!(length > 0.0001)) return tangentOf(seg, 4);
      Split sp = splitAt(seg, tForDistance(length, seg));
      seg[0] = sp.p;
      seg[1] = sp.p123;
      seg[2] = sp.p23;
      return unit(sub(sp.p, at));
    };
    Point pin = cut(in, inCount, lS, A);
    Point pout = cut(out, outCount, lE, B);

    // 7. The ends bent to follow the outline.
    Transform Mleft, Mright;
    Point Lp = O, Rp = X;
    const double aL = ang(pin) - ang(u) - c;
    if (std::fabs(aL) > 0.0001) {
      Lp = component.left.value_or(O);
      Mleft = rotationAbout(Lp, aL);
    }
    const double aR = ang(pout) - ang(w) - c;
    if (std::fabs(aR) > 0.0001) {
      Rp = component.right.value_or(X);
      Mright = rotationAbout(Rp, aR);
    }

    // 8-9. The fitted point lands on A; the cap turns to the direction from A to B.
    Point Xp = O;
    if (m == AlignRight || m == AlignFit)
      Xp = meet(add(Lp, rotate(pin, -c)), Lp, add(O, w), O, O);
    else if (m == AlignLeft)
      Xp = meet(add(Rp, rotate(pout, -c)), Rp, add(O, u), O, O);
    // p -> A + R(c)((sx p.x, sy p.y) - X')
    const Transform Mplace =
        then(Transform{sx, 0, 0, sy, -Xp.x, -Xp.y}, then(rotationAbout({0, 0}, c), Transform{1, 0, 0, 1, A.x, A.y}));

    // 10. Drawing.
    bool first = isFirst;
    if (inCount == 4) {
      if (first) {
        pen.moveTo(in[3]);
        first = false;
      }
      pen.curveTo(in[0], in[2], in[1]);
    }
    Emitter{pen, C0, Mleft, Mright, Mplace, in, inCount, out, outCount, true, first}.run();
    return true;
  }

  bool charge(const Component& component) {
    if (!budget) return true;
    size_t size = 0;
    for (const auto& p : component.paths) size += p.nodes.size() + 2;
    if (size > budget->elements) return false;
    budget->elements -= size;
    return true;
  }

  void drawNode(std::int64_t* index, bool isFirst, bool isLast) {
    const std::int64_t count = path.count();
    std::int64_t k = *index < 0 ? *index + count : *index;
    if (cornerIndexes.count(k)) {
      Hint* hint = hintAt(k);
      const Component* component = hint && lookup ? lookup(hint->name) : nullptr;
      // A component that is missing, has no open first path or does not fit in what is left of
      // the budget leaves the node drawn plainly.
      if (component && !component->paths.empty() && !component->paths[0].closed &&
          !component->paths[0].nodes.empty() && charge(*component)) {
        bool drawn = false;
        if (hint->type == CornerHint) {
          drawn = drawCorner(*component, hint, isFirst);
        } else if (hint->type == CapHint) {
          drawn = drawCap(*component, hint, isFirst);
          *index += 1;
        }
        if (drawn) return;
      } else if (hint && hint->type == CapHint && !isFirst) {
        // The segment gathering already took the out segment from the cap's second node: join
        // the two cap nodes with a straight line and go on after the second.
        drawPlain(*index, false);
        pen.lineTo(out[0]);
        *index += 1;
        return;
      }
    }
    if (isFirst) {
      // Without an out segment the contour opens on the node itself.
      const Node* node = path.nodeAtIndex(*index);
      pen.moveTo(outCount > 0 ? out[0] : node ? node->position : in[0]);
      return;
    }
    drawPlain(*index, isLast);
  }

  void drawPlain(std::int64_t index, bool isLast) {
    const Node* node = path.nodeAtIndex(index);
    if (!node) return;
    switch (node->type) {
      case QCurve: {
        std::vector<Point> pts = quadraticRun(path, index);
        if (pts.size() < 2)
          pen.lineTo(in[0]);
        else
          pen.qCurveTo(pts);
        break;
      }
      case Curve:
        if (inCount == 4)
          pen.curveTo(in[0], in[2], in[1]);
        else
          pen.lineTo(in[0]);
        break;
      case Line:
        if (!isLast) pen.lineTo(in[0]);
        break;
      default:
        break;
    }
  }

  void run() {
    const std::int64_t count = path.count();
    std::int64_t index = 0;
    if (!path.closed) {
      for (const auto& n : path.nodes)
        if (n.type == Line || n.type == Curve) {
          pen.moveTo(n.position);
          break;
        }
    } else {
      index = -1;
      while (path.nodeAtIndex(index)->type == OffCurve && index > -count) --index;
      const std::uint8_t startType = path.nodeAtIndex(index)->type;
      if (startType == OffCurve) {
        std::vector<Point> pts;
        for (const auto& n : path.nodes) pts.push_back(n.position);
        pts.push_back({kNotFound, 0});
        pen.qCurveTo(pts);
        return;
      }
      int r = gather(&index);
      bool settled = false;
      if (r == 0 && startType == Line) {
        // Does the node before the start merge into it?
        index -= 1;
        outCount = 0;
        r = gather(&index);
        if (r == 0) {
          outCount = 0;
          index += 1;
          gather(&index);
          settled = true;
        }
      }
      if (!settled && outCount == 0) gather(&index);
      drawNode(&index, true, false);
      if (r > 0) index += r;
      index += 1;
    }
    while (index < count) {
      int r = gather(&index);
      if (inCount != 0) {
        drawNode(&index, false, path.closed && index + 1 == count);
        index += static_cast<std::int16_t>(r);
      }
      index += 1;
    }
    if (path.closed) pen.closePath();
  }
};

}  // namespace

const Node* Path::nodeAtIndex(std::int64_t i) const {
  const std::int64_t n = count();
  if (closed) {
    if (i < 0) i += n;
    if (i >= n) i -= n;
  }
  if (i < 0 || i >= n) return nullptr;
  return &nodes[static_cast<size_t>(i)];
}

VQPoint Path::unitVectorAtNodeAtIndex(std::int64_t index, int direction) const {
  const VQPoint none{kNotFound, 0};
  const Node* n = nodeAtIndex(index);
  if (!n) return none;
  const VQPoint p = n->position;
  const std::int64_t step = direction >= 0 ? 1 : -1;
  for (std::int64_t k = 1; k <= 2; ++k) {
    const Node* m = nodeAtIndex(index + step * k);
    if (!m) return none;
    double dx = m->position.x - p.x, dy = m->position.y - p.y;
    if (dx * dx + dy * dy >= 1.0) {
      double l = flen(dx, dy);
      return {dx / l, dy / l};
    }
  }
  return none;
}

void Path::reverse() {
  if (nodes.size() < 2) return;
  std::reverse(nodes.begin(), nodes.end());
  if (closed) std::rotate(nodes.begin(), nodes.begin() + 1, nodes.end());
  for (size_t i = 0; i < nodes.size(); ++i) {
    Node& n = nodes[i];
    if (n.type == OffCurve) continue;
    const Node* before = nodeAtIndex(static_cast<std::int64_t>(i) - 1);
    n.type = before && before->type == OffCurve ? Curve : Line;
  }
}

std::vector<VQPoint> quadraticRun(const Path& path, std::int64_t i) {
  std::vector<VQPoint> pts;
  const std::int64_t count = path.count();
  for (std::int64_t k = i - 1, steps = 0; steps < count - 1; --k, ++steps) {
    const Node* n = path.nodeAtIndex(k);
    if (!n || n->type != OffCurve) break;
    pts.insert(pts.begin(), n->position);
  }
  pts.push_back(path.nodeAtIndex(i)->position);
  return pts;
}

int prepareInOut(const Path& path, std::int64_t* index, VQPoint in[4], std::int16_t* inCount, VQPoint out[4],
                 std::int16_t* outCount, const std::vector<Hint*>& hints) {
  // Gathering draws nothing.
  struct NoPen : Pen {
    void moveTo(VQPoint) override {}
    void lineTo(VQPoint) override {}
    void curveTo(VQPoint, VQPoint, VQPoint) override {}
    void qCurveTo(std::vector<VQPoint>&) override {}
    void closePath() override {}
    void endPath() override {}
    VQPoint lastPoint() const override { return {kNotFound, 0}; }
  } noPen;
  const ComponentLookup none;
  Walk walk{path, noPen, none, nullptr};
  walk.cornerHints = hints;
  for (Hint* h : hints) walk.cornerIndexes.insert(h->node);
  std::copy(in, in + 4, walk.in);
  std::copy(out, out + 4, walk.out);
  walk.inCount = *inCount;
  walk.outCount = *outCount;
  const int r = walk.gather(index);
  std::copy(walk.in, walk.in + 4, in);
  std::copy(walk.out, walk.out + 4, out);
  *inCount = walk.inCount;
  *outCount = walk.outCount;
  return r;
}

void drawPath(const Path& input, const std::vector<Hint*>& hints, const ComponentLookup& lookup, Pen& pen,
              Budget* budget) {
  if (input.nodes.empty()) return;
  // Points that are not numbers are drawn at the origin, so nothing undefined reaches the pen.
  const bool clean = std::none_of(input.nodes.begin(), input.nodes.end(), [](const Node& n) {
    return std::isnan(n.position.x) || std::isnan(n.position.y);
  });
  Path mended;
  if (!clean) {
    mended = input;
    for (auto& n : mended.nodes)
      if (std::isnan(n.position.x) || std::isnan(n.position.y)) n.position = {0, 0};
  }
  const Path& path = clean ? input : mended;
  Walk walk{path, pen, lookup, budget};
  walk.cornerHints = hints;
  for (Hint* h : hints) walk.cornerIndexes.insert(h->node);
  walk.run();
  for (const Path& extra : walk.extraPaths) drawPath(extra, {}, lookup, pen, budget);
}

}  // namespace VQOutline
