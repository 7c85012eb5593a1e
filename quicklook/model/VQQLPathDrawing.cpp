// Outline drawing of a path: the walk over its nodes, the gathering of the segments that arrive
// at and leave each node (with small loops at sharp corners merged away), and the corner and cap
// components that replace a node's part of the outline.
#include "quicklook/model/VQQLModel.h"

#include "core/geometry/VQGeometry.h"
#include "quicklook/math/VQQLVector.h"

#include <algorithm>
#include <cmath>

namespace ql {

namespace {

constexpr double kDegree = M_PI / 180.0;

VQPoint vq(Point p) { return {p.x, p.y}; }
Point pt(VQPoint p) { return {p.x, p.y}; }
Point add(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
Point sub(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
Point mul(Point a, double f) { return {a.x * f, a.y * f}; }

// Lengths are square roots taken in single precision of double-precision sums.
double flen(Point v) { return static_cast<double>(std::sqrt(static_cast<float>(v.x * v.x + v.y * v.y))); }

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

// (m11 x + m21 y + tX, m12 x + m22 y + tY).
Point apply(const TransformStruct& m, Point p) {
  return {m.m11 * p.x + m.m21 * p.y + m.tX, m.m12 * p.x + m.m22 * p.y + m.tY};
}

// First a, then b.
TransformStruct then(const TransformStruct& a, const TransformStruct& b) {
  return {a.m11 * b.m11 + a.m12 * b.m21, a.m11 * b.m12 + a.m12 * b.m22, a.m21 * b.m11 + a.m22 * b.m21,
          a.m21 * b.m12 + a.m22 * b.m22, a.tX * b.m11 + a.tY * b.m21 + b.tX, a.tX * b.m12 + a.tY * b.m22 + b.tY};
}

TransformStruct rotationAbout(Point o, double degrees) {
  double c = std::cos(degrees * kDegree), s = std::sin(degrees * kDegree);
  // p' = o + R(p - o)
  return {c, s, -s, c, o.x - (c * o.x - s * o.y), o.y - (s * o.x + c * o.y)};
}

// The crossing of two infinite lines, (0, 0) when they do not meet.
Point meet(Point a1, Point a2, Point b1, Point b2, Point fallback) {
  VQPoint m = VQIntersectLineLineUnlimited(vq(a1), vq(a2), vq(b1), vq(b2));
  if (VQIsNotFound(m.x) || std::isnan(m.y) || std::isnan(m.x)) return fallback;
  return pt(m);
}

struct Split {
  Point p, p123, p23;
};

// The cubic q0..q3 split at t: the point at t and the controls of the part from there to q3.
Split splitAt(const Point* q, double t) {
  VQPoint o[7];
  VQDividSegment(vq(q[0]), vq(q[1]), vq(q[2]), vq(q[3]), t, &o[0], &o[1], &o[2], &o[3], &o[4], &o[5], &o[6]);
  return {pt(o[3]), pt(o[4]), pt(o[5])};
}

double tForDistance(double d, const Point* q) {
  return VQTForDistance(d, vq(q[0]), vq(q[1]), vq(q[2]), vq(q[3]), 1.0);
}

Point pointAt(const Point* q, double t) { return pt(VQPointAtTime(vq(q[0]), vq(q[1]), vq(q[2]), vq(q[3]), t)); }

// The direction a segment leaves its first point: towards the first point apart from it.
Point tangentOf(const Point* seg, std::int16_t count) {
  for (int k = 1; k < count; ++k) {
    Point d = sub(seg[k], seg[0]);
    if (d.x != 0 || d.y != 0) return unit(d);
  }
  return {0, 0};
}

// Emits the nodes of a corner or cap path (open, n nodes) placed on the outline. A first node
// reached by a cut in cubic is not drawn again; curve handles next to a cut point stay on the
// cut cubic's tangent so the joint stays smooth.
struct Emitter {
  VQQLPenProtocol& pen;
  const VQQLPath& path;
  const TransformStruct& left;
  const TransformStruct& right;
  const TransformStruct& place;
  const Point* in;
  std::int16_t inCount;
  const Point* out;
  std::int16_t outCount;
  bool capStyle;  // caps move while `first` holds; corners ask the pen for a current point
  bool first;

  void lineOrMove(Point p) {
    bool move = capStyle ? first : !(pen.lastPoint().x < kNotFound);
    if (move) pen.moveTo(p);
    else pen.lineTo(p);
    first = false;
  }

  void run() {
    const std::int64_t n = static_cast<std::int64_t>(path.countOfNodes());
    for (std::int64_t j = 0; j < n; ++j) {
      if (j == 0 && inCount == 4) continue;
      const VQQLNode* node = path.nodeAtIndex(j);
      Point p = node->position();
      std::uint8_t type = node->type();
      const VQQLNode* n1 = type == CURVE ? path.nodeAtIndex(j - 2) : nullptr;
      const VQQLNode* n2 = type == CURVE ? path.nodeAtIndex(j - 1) : nullptr;
      // A path that starts with a curve has no handles before its first node: it is drawn
      // as a line there.
      if (type == LINE || (type == CURVE && (!n1 || !n2))) {
        if (j == 0) p = apply(left, p);
        if (j == n - 1) p = apply(right, p);
        lineOrMove(apply(place, p));
      } else if (type == CURVE) {
        Point h1 = n1->position(), h2 = n2->position();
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

}  // namespace

// --- Segment gathering --------------------------------------------------------------------------

bool VQQLPath::isCubicEnd(std::int64_t i) const {
  const VQQLNode* h2 = nodeAtIndex(i - 1);
  const VQQLNode* h1 = nodeAtIndex(i - 2);
  return h1 && h2 && h1->type() == OFFCURVE && h2->type() == OFFCURVE && nodeAtIndex(i - 3);
}

int VQQLPath::_prepareInOut(std::int64_t* index, Point in[4], std::int16_t* inCount, Point out[4],
                            std::int16_t* outCount, const std::vector<VQQLHint*>& cornerHints,
                            const std::set<std::int64_t>& cornerIndexes) const {
  const std::int64_t i = *index;
  const VQQLNode* cur = nodeAtIndex(i);
  if (!cur || cur->type() == OFFCURVE) {
    *inCount = 0;
    return 0;
  }
  // In segment.
  if (*outCount > 0) {
    Point rev[4];
    for (int j = 0; j < *outCount; ++j) rev[j] = out[*outCount - 1 - j];
    for (int j = 0; j < *outCount; ++j) in[j] = rev[j];
    *inCount = *outCount;
  } else if (cur->type() == CURVE && isCubicEnd(i)) {
    for (int j = 0; j < 4; ++j) {
      const VQQLNode* n = nodeAtIndex(i - j);
      in[j] = n ? n->position() : cur->position();
    }
    *inCount = 4;
  } else if (cur->type() == LINE || cur->type() == CURVE) {
    // A curve node without its two handles before it is reached by a straight segment.
    in[0] = cur->position();
    const VQQLNode* prev = nodeAtIndex(i - 1);
    if (!prev) {
      *inCount = 0;
      return 0;
    }
    in[1] = prev->position();
    *inCount = 2;
  } else if (cur->type() == QCURVE) {
    // A quadratic run is drawn from the nodes themselves; it only needs a count here, or a
    // run that follows off-curve points with nothing left over would not be drawn at all.
    const VQQLNode* prev = nodeAtIndex(i - 1);
    in[0] = cur->position();
    in[1] = prev ? prev->position() : cur->position();
    *inCount = 2;
  }

  // Open-corner merge: a short straight segment between two sharp nodes whose neighbours cross.
  const VQQLNode* next = nodeAtIndex(i + 1);
  if (next && next->type() == LINE && cur->connection() == SHARP && next->connection() == SHARP) {
    const VQQLNode* prev = nodeAtIndex(i - 1);
    const VQQLNode* next2 = nodeAtIndex(i + 2);
    if (prev && next2) {
      Point c = cur->position(), nx = next->position(), pv = prev->position(), n2 = next2->position();
      Point u = sub(nx, c);
      double c1 = (pv.y - c.y) * u.x - (pv.x - c.x) * u.y;
      double c2 = (n2.y - c.y) * u.x - (n2.x - c.x) * u.y;
      if (!(c1 > 0 || c2 > 0)) {
        const std::uint8_t t2 = next2->type();
        if (cur->type() == LINE && t2 == LINE && *inCount >= 2) {
          VQPoint x = VQIntersectLineLine(vq(in[0]), vq(in[1]), vq(nx), vq(n2));
          if (!VQIsNotFound(x.x)) {
            Point I = pt(x);
            float rA = static_cast<float>(flen(sub(in[0], I))) / static_cast<float>(flen(sub(in[1], in[0])));
            float rB = static_cast<float>(flen(sub(nx, I))) / static_cast<float>(flen(sub(nx, n2)));
            if (rA > 0.0001f && rB > 0.0001f && (rA < 0.3f || rB < 0.3f || (rA < 0.5f && rB < 0.5f))) {
              in[0] = I;
              out[0] = I;
              out[1] = n2;
              *outCount = 2;
              return 1;
            }
          }
        } else if (cur->type() == CURVE && t2 == LINE && *inCount == 4) {
          VQTimeList ts = VQIntersectBezier3LineTimes(true, vq(in[0]), vq(in[1]), vq(in[2]), vq(in[3]), vq(nx), vq(n2));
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
              *outCount = 2;
              return 1;
            }
          }
        } else if ((cur->type() == LINE || cur->type() == CURVE) && t2 == OFFCURVE) {
          const VQQLNode* next3 = nodeAtIndex(i + 3);
          const VQQLNode* next4 = nodeAtIndex(i + 4);
          if (next3 && next4) {
            Point oc[4] = {nx, n2, next3->position(), next4->position()};
            if (cur->type() == LINE && *inCount >= 2) {
              VQTimeList ts = VQIntersectBezier3LineTimes(true, vq(oc[0]), vq(oc[1]), vq(oc[2]), vq(oc[3]), vq(in[0]),
                                                          vq(in[1]));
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
                  *outCount = 4;
                  return 3;
                }
              }
            } else if (cur->type() == CURVE && *inCount == 4) {
              VQPointList pts = VQIntersectBezier3Bezier3(vq(oc[0]), vq(oc[1]), vq(oc[2]), vq(oc[3]), vq(in[0]),
                                                          vq(in[1]), vq(in[2]), vq(in[3]));
              if (pts && !pts->empty()) {
                Point P = pt(pts->front());
                double t1 = 0, t2v = 0;
                VQPoint inSeg[4] = {vq(in[0]), vq(in[1]), vq(in[2]), vq(in[3])};
                VQPoint outSeg[4] = {vq(oc[0]), vq(oc[1]), vq(oc[2]), vq(oc[3])};
                ql::VQNearestPointOnCurveSegment(inSeg, vq(P), &t1);
                ql::VQNearestPointOnCurveSegment(outSeg, vq(P), &t2v);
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
                  *outCount = 4;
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
  const std::int64_t count = static_cast<std::int64_t>(nodes_.size());
  std::int64_t k = i < 0 ? i + count : i;
  if (cornerIndexes.count(k)) {
    VQQLHint* hint = nullptr;
    for (VQQLHint* h : cornerHints)
      if (h->originIndex && h->originIndex->node == k) hint = h;
    if (hint && hint->type == VQQLHint::Cap) {
      if (i < 0) {
        *inCount = 0;
        *outCount = 0;
        const VQQLNode* after = nodeAtIndex(k + 2);
        *index += after && after->type() == LINE ? 2 : 4;
        return -1;
      }
      k += 1;
    }
  }

  // Out segment.
  const VQQLNode* nk = nodeAtIndex(k);
  const VQQLNode* n1 = nodeAtIndex(k + 1);
  if (nk && n1 && n1->type() == OFFCURVE) {
    const VQQLNode* n2 = nodeAtIndex(k + 2);
    const VQQLNode* n3 = nodeAtIndex(k + 3);
    if (n2 && n3) {
      out[0] = nk->position();
      out[1] = n1->position();
      out[2] = n2->position();
      out[3] = n3->position();
      *outCount = 4;
    }
  } else if (nk && n1 && n1->type() == LINE) {
    out[0] = nk->position();
    out[1] = n1->position();
    *outCount = 2;
  }
  return 0;
}

// --- Corner components --------------------------------------------------------------------------

double VQQLPath::_cornerRotationAngle(std::uint64_t mode, Point cs, Point ce, Point ns, Point ne) {
  switch (mode) {
    case 0: return ang(ne) - ang(ce);
    case 1: return ang(ns) - ang(cs);
    case 2: return ang(sub(ns, ne)) - ang(sub(cs, ce));
    default: return 0;
  }
}

TransformStruct VQQLPath::_smoothingTranformDirection(double a, Point O, Point N, Point C, Point P,
                                                      std::int16_t direction) {
  const double delta = ang(N) - ang(C) - a;
  TransformStruct m;  // identity
  if (std::fabs(delta) <= 0.0001) return m;
  if (std::fabs(C.y * P.x - C.x * P.y) > 0.5) {
    const double s = std::tan(delta * kDegree);
    if (std::fabs(P.x * s) < 1000) {
      double f = P.x * s * direction;
      // x' = x + f (y - O.y)
      m = then(m, TransformStruct{1, 0, f, 1, -f * O.y, 0});
    }
    if (std::fabs(P.y * s) < 1000) {
      double f = P.y * s;
      // y' = y + f (x - O.x)
      m = then(m, TransformStruct{1, f, 0, 1, 0, -f * O.x});
    }
    return m;
  }
  return rotationAbout(O, delta);
}

bool VQQLPath::drawCornerWithPen(VQQLPenProtocol& pen, Point in[4], std::int16_t inCount, Point out[4],
                                 std::int16_t outCount, VQQLLayer* cornerLayer, VQQLHint* hint, bool isFirst,
                                 std::vector<std::unique_ptr<VQQLPath>>& extraPaths) const {
  const Point K = out[0];
  const double sx = hint->scale.x, sy = hint->scale.y;
  const std::int32_t m = hint->options;
  const std::uint64_t mode = static_cast<std::uint64_t>(static_cast<std::int64_t>(m));

  // 1-2. The component in its own frame: origin anchor at (0, 0), scaled.
  VQQLAnchor* originAnchor = cornerLayer->anchorForName(QStringLiteral("origin"));
  const Point o = originAnchor ? originAnchor->position() : Point{0, 0};
  auto T = [&](Point p) { return Point{sx * (p.x - o.x), sy * (p.y - o.y)}; };
  auto C0 = cornerLayer->objectInPathsAtIndex(0)->copy();
  for (auto& n : C0->nodes_) n->setPosition(T(n->position()));
  std::optional<Point> La, Ra;
  if (VQQLAnchor* a = cornerLayer->anchorForName(QStringLiteral("left"))) La = T(a->position());
  if (VQQLAnchor* a = cornerLayer->anchorForName(QStringLiteral("right"))) Ra = T(a->position());
  if (sx * sy < 0) {
    C0->reverse();
    std::swap(La, Ra);
  }
  const std::int64_t n = static_cast<std::int64_t>(C0->countOfNodes());

  // 3. The component's ends and arms.
  const Point S = C0->nodeAtIndex(0)->position();
  const Point E = C0->nodeAtIndex(n - 1)->position();
  const Point Vs = C0->unitVectorAtNodeAtIndex(0, 1);
  const Point Ve = C0->unitVectorAtNodeAtIndex(n - 1, -1);
  const double dS = flen(S), dE = flen(E);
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
  Point pin = direction(in, inCount, dS);
  Point pout = direction(out, outCount, dE);

  // 5-6. A cubic on either side is cut where the component's end lands on it: first the in side
  // (the start S on the left arm), then the out side (the end E on the right arm). The angle is
  // taken again for the out side, after the in side has moved.
  auto shorten = [&](Point* seg, std::int16_t& count, Point& dir, Point end, Point armAt, Point arm, Point otherArm,
                     Point v, std::int16_t sign, bool pinned) {
    if (count != 4) return;
    const double turn = _cornerRotationAngle(mode, cl, cr, pin, pout);
    Point P = apply(_smoothingTranformDirection(turn, armAt, dir, arm, v, sign), end);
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
  const double a = _cornerRotationAngle(mode, cl, cr, pin, pout);
  const TransformStruct Mleft = _smoothingTranformDirection(a, Lp, pin, cl, Vs, 1);
  const TransformStruct Mright = _smoothingTranformDirection(a, Rp, pout, cr, Ve, -1);
  Point X{0, 0};
  if (m == 0) X = meet(add(Lp, rotate(pin, -a)), Lp, cr, {0, 0}, {0, 0});
  else if (m == 1) X = meet(add(Rp, rotate(pout, -a)), Rp, cl, {0, 0}, {0, 0});
  // p -> K + R(a)(p - X)
  const TransformStruct Mplace = then(TransformStruct{1, 0, 0, 1, -X.x, -X.y},
                                      then(rotationAbout({0, 0}, a), TransformStruct{1, 0, 0, 1, K.x, K.y}));

  // 8. Drawing. A contour that opens on the corner only moves to the component's end now; the
  // walk draws the corner when it comes back to this node.
  if (isFirst) {
    pen.moveTo(apply(Mplace, apply(Mright, E)));
    return true;
  }
  if (inCount == 4) pen.curveTo(in[0], in[2], in[1]);
  Emitter{pen, *C0, Mleft, Mright, Mplace, in, inCount, out, outCount, false, false}.run();

  // 9. The component's further contours.
  for (size_t pi = 1; pi < cornerLayer->countOfPaths(); ++pi) {
    auto extra = cornerLayer->objectInPathsAtIndex(pi)->copy();
    for (auto& node : extra->nodes_) node->setPosition(apply(Mplace, T(node->position())));
    if (sx * sy < 0) extra->reverse();
    extraPaths.push_back(std::move(extra));
  }
  return true;
}

// --- Cap components -----------------------------------------------------------------------------

bool VQQLPath::drawCapWithPen(VQQLPenProtocol& pen, Point in[4], std::int16_t inCount, Point out[4],
                              std::int16_t outCount, VQQLLayer* capLayer, VQQLHint* hint, bool isFirst) const {
  const Point A = in[0], B = out[0];
  const std::int32_t m = hint->options;

  // 1. The component as it stands.
  VQQLAnchor* originAnchor = capLayer->anchorForName(QStringLiteral("origin"));
  const Point O = originAnchor ? originAnchor->position() : Point{0, 0};
  const VQQLPath& C0 = *capLayer->objectInPathsAtIndex(0);
  const std::int64_t n = static_cast<std::int64_t>(C0.countOfNodes());
  const Point S = C0.nodeAtIndex(0)->position();
  const Point E = C0.nodeAtIndex(n - 1)->position();

  // 2. Fit: the horizontal scale spans the cap from A to B. A cap whose path has no extent
  // cannot be fitted and keeps its scale.
  if (m == VQQLCornerAlignFit) {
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
  TransformStruct Mleft, Mright;
  Point Lp = O, Rp = X;
  const double aL = ang(pin) - ang(u) - c;
  if (std::fabs(aL) > 0.0001) {
    VQQLAnchor* la = capLayer->anchorForName(QStringLiteral("left"));
    Lp = la ? la->position() : O;
    Mleft = rotationAbout(Lp, aL);
  }
  const double aR = ang(pout) - ang(w) - c;
  if (std::fabs(aR) > 0.0001) {
    VQQLAnchor* ra = capLayer->anchorForName(QStringLiteral("right"));
    Rp = ra ? ra->position() : X;
    Mright = rotationAbout(Rp, aR);
  }

  // 8-9. The fitted point lands on A; the cap turns to the direction from A to B.
  Point Xp = O;
  if (m == VQQLCornerAlignRight || m == VQQLCornerAlignFit)
    Xp = meet(add(Lp, rotate(pin, -c)), Lp, add(O, w), O, O);
  else if (m == VQQLCornerAlignLeft)
    Xp = meet(add(Rp, rotate(pout, -c)), Rp, add(O, u), O, O);
  // p -> A + R(c)((sx p.x, sy p.y) - X')
  const TransformStruct Mplace =
      then(TransformStruct{sx, 0, 0, sy, -Xp.x, -Xp.y},
           then(rotationAbout({0, 0}, c), TransformStruct{1, 0, 0, 1, A.x, A.y}));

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

// --- The walk -----------------------------------------------------------------------------------

namespace {

struct Walk {
  VQQLPath& path;
  VQQLPenProtocol& pen;
  Point in[4] = {};
  Point out[4] = {};
  std::int16_t inCount = 0, outCount = 0;
  std::vector<VQQLHint*> cornerHints;
  std::set<std::int64_t> cornerIndexes;
  std::vector<std::unique_ptr<VQQLPath>> extraPaths;

  int gather(std::int64_t* index) {
    return path._prepareInOut(index, in, &inCount, out, &outCount, cornerHints, cornerIndexes);
  }

  void drawNode(std::int64_t* index, bool isFirst, bool isLast) {
    const std::int64_t count = static_cast<std::int64_t>(path.countOfNodes());
    std::int64_t k = *index < 0 ? *index + count : *index;
    if (cornerIndexes.count(k)) {
      VQQLHint* hint = nullptr;
      for (VQQLHint* h : cornerHints)
        if (h->originIndex && h->originIndex->node == k) {
          hint = h;
          break;
        }
      VQQLLayer* layer = path.parent();
      VQQLFont* font = layer ? layer->font() : nullptr;
      VQQLGlyph* g = (hint && font) ? font->glyphForName(hint->name) : nullptr;
      VQQLLayer* cornerLayer = g ? g->layerForKey(layer->associatedMasterId) : nullptr;
      // A component that is missing, has no open first path or does not fit in what is left of
      // the font's budget for placed outlines leaves the node drawn plainly.
      if (cornerLayer && cornerLayer->countOfPaths() > 0 && !cornerLayer->objectInPathsAtIndex(0)->closed() &&
          cornerLayer->objectInPathsAtIndex(0)->countOfNodes() > 0 && charge(font, *cornerLayer)) {
        bool drawn = false;
        if (hint->type == VQQLHint::Corner) {
          drawn = path.drawCornerWithPen(pen, in, inCount, out, outCount, cornerLayer, hint, isFirst, extraPaths);
        } else if (hint->type == VQQLHint::Cap) {
          drawn = path.drawCapWithPen(pen, in, inCount, out, outCount, cornerLayer, hint, isFirst);
          *index += 1;
        }
        if (drawn) return;
      } else if (hint && hint->type == VQQLHint::Cap && !isFirst) {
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
      const VQQLNode* node = path.nodeAtIndex(*index);
      pen.moveTo(outCount > 0 ? out[0] : node ? node->position() : in[0]);
      return;
    }
    drawPlain(*index, isLast);
  }

  // Each corner or cap draws a copy of its component's paths: a layer of many corners with a
  // component of many nodes would otherwise make their product of outline elements.
  static bool charge(VQQLFont* font, const VQQLLayer& component) {
    size_t size = 0;
    for (const auto& p : component.paths()) size += p->countOfNodes() + 2;
    size_t& left = font->assemblyBudget().elements;
    if (size > left) return false;
    left -= size;
    return true;
  }

  void drawPlain(std::int64_t index, bool isLast) {
    const VQQLNode* node = path.nodeAtIndex(index);
    if (!node) return;
    switch (node->type()) {
      case QCURVE: {
        std::vector<Point> pts = qlQuadraticRun(path, index);
        if (pts.size() < 2) pen.lineTo(in[0]);
        else pen.qCurveTo(pts);
        break;
      }
      case CURVE:
        if (inCount == 4) pen.curveTo(in[0], in[2], in[1]);
        else pen.lineTo(in[0]);
        break;
      case LINE:
        if (!isLast) pen.lineTo(in[0]);
        break;
      default:
        break;
    }
  }
};

}  // namespace

void VQQLPath::drawInPen(VQQLPenProtocol& pen) {
  std::vector<VQQLHint*> cornerHints;
  if (parent_ && parent_->countOfHints() > 0) {
    const std::int64_t p = parent_->indexOfPath(this);
    parent_->withNodeIndex([&] {
      for (const auto& h : parent_->hints()) {
        if (!h->isCornerOrCap()) continue;
        h->updateIndexes();
        if (h->originIndex && h->originIndex->path == p) cornerHints.push_back(h.get());
      }
    });
  }
  drawInPen(pen, cornerHints);
}

void VQQLPath::drawInPen(VQQLPenProtocol& pen, const std::vector<VQQLHint*>& cornerHints) {
  const std::int64_t count = static_cast<std::int64_t>(nodes_.size());
  if (count == 0) return;
  Walk walk{*this, pen};
  walk.cornerHints = cornerHints;
  for (VQQLHint* h : cornerHints) walk.cornerIndexes.insert(h->originIndex->node);
  for (auto& n : nodes_) {
    Point q = n->position();
    if (std::isnan(q.x) || std::isnan(q.y)) n->setPosition({0, 0});
  }
  std::int64_t index = 0;
  if (!closed_) {
    for (auto& n : nodes_)
      if (n->type() == LINE || n->type() == CURVE) {
        pen.moveTo(n->position());
        break;
      }
  } else {
    index = -1;
    while (nodeAtIndex(index)->type() == OFFCURVE && index > -count) --index;
    const std::uint8_t startType = nodeAtIndex(index)->type();
    if (startType == OFFCURVE) {
      std::vector<Point> pts;
      for (auto& n : nodes_) pts.push_back(n->position());
      pts.push_back({kNotFound, 0});
      pen.qCurveTo(pts);
      return;
    }
    int r = walk.gather(&index);
    bool settled = false;
    if (r == 0 && startType == LINE) {
      // Does the node before the start merge into it?
      index -= 1;
      walk.outCount = 0;
      r = walk.gather(&index);
      if (r == 0) {
        walk.outCount = 0;
        index += 1;
        walk.gather(&index);
        settled = true;
      }
    }
    if (!settled && walk.outCount == 0) walk.gather(&index);
    walk.drawNode(&index, true, false);
    if (r > 0) index += r;
    index += 1;
  }
  while (index < count) {
    int r = walk.gather(&index);
    if (walk.inCount != 0) {
      walk.drawNode(&index, false, closed_ && index + 1 == count);
      index += static_cast<std::int16_t>(r);
    }
    index += 1;
  }
  if (closed_) pen.closePath();
  for (auto& extra : walk.extraPaths) extra->drawInPen(pen);
}

}  // namespace ql
