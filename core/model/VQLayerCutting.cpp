#include "core/model/VQLayerCutting.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/geometry/VQGeometry.h"
#include "core/model/VQColorLayers.h"
#include "core/model/VQModel.h"
#include "core/model/VQTrueTypeHinting.h"

namespace {

VQPoint vp(QPointF p) { return {p.x(), p.y()}; }
QPointF qp(VQPoint p) { return {p.x, p.y}; }
double cross(QPointF a, QPointF b) { return a.x() * b.y() - a.y() * b.x(); }
double dot(QPointF a, QPointF b) { return a.x() * b.x() + a.y() * b.y(); }

// One segment of a path: a line (two points) or a cubic (four), ending at the on-curve node `end`.
struct Segment {
  QPointF p[4];
  bool curve = false;
  long start = 0, end = 0;  // node indexes
  double timeBase = 0;      // the segment spans (timeBase, timeBase + 1]
  QPointF last() const { return curve ? p[3] : p[1]; }
  QPointF at(double t) const {
    if (!curve) return p[0] + (p[1] - p[0]) * t;
    return qp(VQPointAtTime(vp(p[0]), vp(p[1]), vp(p[2]), vp(p[3]), t));
  }
};

bool finite(QPointF p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

// The segments of a path in node order. Quadratic segments (one handle) are raised to cubics;
// runs of more than two handles are left out (they cannot be cut here).
std::vector<Segment> segmentsOf(const VQPath& path) {
  std::vector<Segment> out;
  const long n = long(path.countOfNodes());
  if (n < 2) return out;
  const bool closed = path.closed();
  for (long e = 0; e < n; ++e) {
    const VQNode* end = path.nodeAtIndex(e);
    if (end->type() == OFFCURVE) continue;
    if (!closed && e == 0) continue;
    std::vector<const VQNode*> handles;
    long s = e - 1;
    for (; s > e - n; --s) {
      if (!closed && s < 0) break;
      const VQNode* k = path.nodeAtIndex(s);
      if (k->type() != OFFCURVE) break;
      handles.insert(handles.begin(), k);
    }
    if ((!closed && s < 0) || s <= e - n) continue;  // an open path's leading handles, or no on-curve node
    const VQNode* start = path.nodeAtIndex(s);
    Segment g;
    g.start = ((s % n) + n) % n;
    g.end = e;
    g.timeBase = double(closed && e == 0 ? n : e) - 1;
    const QPointF a = start->position(), b = end->position();
    if (handles.empty()) {
      g.p[0] = a, g.p[1] = b;
    } else if (handles.size() == 2) {
      g.curve = true;
      g.p[0] = a, g.p[1] = handles[0]->position(), g.p[2] = handles[1]->position(), g.p[3] = b;
    } else if (handles.size() == 1) {
      const QPointF c = handles[0]->position();
      g.curve = true;
      g.p[0] = a, g.p[1] = a + (c - a) * (2.0 / 3), g.p[2] = b + (c - b) * (2.0 / 3), g.p[3] = b;
    } else {
      continue;
    }
    bool ok = true;
    for (int i = 0; i < (g.curve ? 4 : 2); ++i) ok = ok && finite(g.p[i]);
    if (ok) out.push_back(g);
  }
  return out;
}

// The signed distance of a segment's point from the line, as a cubic in power form.
void distanceCubic(const Segment& g, QPointF origin, QPointF normal, double c[4]) {
  double d[4];
  for (int i = 0; i < 4; ++i) d[i] = dot(g.p[i] - origin, normal);
  c[0] = d[0];
  c[1] = 3 * (d[1] - d[0]);
  c[2] = 3 * (d[0] - 2 * d[1] + d[2]);
  c[3] = -d[0] + 3 * d[1] - 3 * d[2] + d[3];
}

double evalCubic(const double c[4], double t) { return ((c[3] * t + c[2]) * t + c[1]) * t + c[0]; }

// Roots of the cubic in [0, 1] where its sign changes (touching roots are left out), each once.
std::vector<double> crossingRoots(const double c[4], double scale) {
  // Split [0, 1] at the critical points; in each monotone piece there is at most one root.
  std::vector<double> cuts{0.0};
  const double a = 3 * c[3], b = 2 * c[2], k = c[1];
  if (std::fabs(a) > 1e-14 * scale) {
    const double D = b * b - 4 * a * k;
    if (D >= 0) {
      const double r = std::sqrt(D);
      for (double t : {(-b - r) / (2 * a), (-b + r) / (2 * a)})
        if (t > 0 && t < 1) cuts.push_back(t);
    }
  } else if (std::fabs(b) > 1e-14 * scale) {
    const double t = -k / b;
    if (t > 0 && t < 1) cuts.push_back(t);
  }
  cuts.push_back(1.0);
  std::sort(cuts.begin(), cuts.end());
  const double zero = 1e-10 * std::max(1.0, scale);
  std::vector<double> roots;
  for (size_t i = 0; i + 1 < cuts.size(); ++i) {
    double lo = cuts[i], hi = cuts[i + 1];
    double flo = evalCubic(c, lo), fhi = evalCubic(c, hi);
    if (std::fabs(flo) <= zero || std::fabs(fhi) <= zero) {
      // A root at a piece's end: the segment's own ends are judged by the caller; a root at a
      // critical point inside is a touch.
      if (std::fabs(flo) <= zero && lo == 0.0) roots.push_back(0.0);
      if (std::fabs(fhi) <= zero && hi == 1.0) roots.push_back(1.0);
      continue;
    }
    if ((flo < 0) == (fhi < 0)) continue;
    for (int it = 0; it < 200 && hi - lo > 1e-16; ++it) {
      const double mid = (lo + hi) / 2;
      const double fm = evalCubic(c, mid);
      if (fm == 0) {
        lo = hi = mid;
        break;
      }
      if ((fm < 0) == (flo < 0)) {
        lo = mid;
        flo = fm;
      } else {
        hi = mid;
      }
    }
    roots.push_back((lo + hi) / 2);
  }
  std::sort(roots.begin(), roots.end());
  roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
  return roots;
}

struct Hit {
  size_t segment;
  double t, u;
  QPointF point;
};

// Which side of the line a segment lies on near one of its ends: the sign of the distance of the
// segment's middle, else of its other points.
int sideNear(const Segment& g, QPointF origin, QPointF normal, bool atStart) {
  const double eps = 1e-9;
  const double probes[] = {atStart ? 1e-4 : 1 - 1e-4, 0.5, atStart ? 1.0 : 0.0};
  for (double t : probes) {
    const double d = dot(g.at(t) - origin, normal);
    if (std::fabs(d) > eps) return d > 0 ? 1 : -1;
  }
  return 0;
}

std::vector<Hit> hitsOfPath(const std::vector<Segment>& segs, QPointF start, QPointF end) {
  std::vector<Hit> hits;
  const QPointF D = end - start;
  const double len = std::hypot(D.x(), D.y());
  if (!(len > 0) || !std::isfinite(len)) return hits;
  const QPointF normal(-D.y() / len, D.x() / len);
  const double uEps = 1e-12;
  for (size_t k = 0; k < segs.size(); ++k) {
    const Segment& g = segs[k];
    double c[4] = {0, 0, 0, 0};
    if (g.curve) {
      distanceCubic(g, start, normal, c);
    } else {
      const double d0 = dot(g.p[0] - start, normal), d1 = dot(g.p[1] - start, normal);
      c[0] = d0;
      c[1] = d1 - d0;
    }
    double scale = 0;
    for (double v : c) scale = std::max(scale, std::fabs(v));
    if (!g.curve && std::fabs(c[1]) <= 1e-12 * std::max(1.0, scale)) continue;  // along the line, or parallel
    std::vector<double> roots;
    if (g.curve) {
      roots = crossingRoots(c, scale);
    } else {
      const double t = -c[0] / c[1];
      if (t >= -1e-12 && t <= 1 + 1e-12) roots.push_back(std::clamp(t, 0.0, 1.0));
    }
    for (double t : roots) {
      // A crossing this close to a segment's end is at its node.
      if (t < 1e-9) t = 0;
      if (t > 1 - 1e-9) t = 1;
      const QPointF p = t == 0 ? g.p[0] : t == 1 ? g.last() : g.at(t);
      const double u = dot(p - start, D) / (len * len);
      if (u < -uEps || u > 1 + uEps) continue;
      hits.push_back({k, t, std::clamp(u, 0.0, 1.0), p});
    }
  }
  // Hits at a node come from both of its segments: one where the outline crosses, none where it
  // touches. A run of segments along the line counts as one node between the segments before
  // and after it. The start and end of an open path count once.
  const size_t n = segs.size();
  auto collinear = [&](const Segment& g) { return sideNear(g, start, normal, true) == 0; };
  auto into = [&](long node) -> long {
    for (size_t j = 0; j < n; ++j)
      if (segs[j].end == node) return long(j);
    return -1;
  };
  auto outOf = [&](long node) -> long {
    for (size_t j = 0; j < n; ++j)
      if (segs[j].start == node) return long(j);
    return -1;
  };
  std::vector<Hit> out;
  std::vector<long> nodesDone;
  for (const Hit& h : hits) {
    if (h.t != 0.0 && h.t != 1.0) {
      out.push_back(h);
      continue;
    }
    const long node = h.t == 1.0 ? segs[h.segment].end : segs[h.segment].start;
    if (std::find(nodesDone.begin(), nodesDone.end(), node) != nodesDone.end()) continue;
    nodesDone.push_back(node);
    const long in = into(node);
    long after = outOf(node);
    Hit kept = h;
    if (in >= 0) {
      kept.segment = size_t(in);
      kept.t = 1.0;
      kept.point = segs[size_t(in)].last();
    }
    if (in < 0 || after < 0) {
      out.push_back(kept);
      continue;
    }
    // The end of a run along the line: counted at the run's start.
    if (collinear(segs[size_t(in)])) continue;
    for (size_t steps = 0; after >= 0 && collinear(segs[size_t(after)]) && steps < n; ++steps) after = outOf(segs[size_t(after)].end);
    if (after < 0) {
      out.push_back(kept);
      continue;
    }
    const int a = sideNear(segs[size_t(in)], start, normal, false), b = sideNear(segs[size_t(after)], start, normal, true);
    if (a != 0 && a == b) continue;  // a touch
    out.push_back(kept);
  }
  return out;
}

std::vector<VQLineCrossing> crossingsOf(const std::vector<const VQPath*>& paths, QPointF start, QPointF end) {
  std::vector<VQLineCrossing> out;
  if (!finite(start) || !finite(end)) return out;
  for (size_t pi = 0; pi < paths.size(); ++pi) {
    const std::vector<Segment> segs = segmentsOf(*paths[pi]);
    for (const Hit& h : hitsOfPath(segs, start, end))
      out.push_back({h.point, h.u, pi, segs[h.segment].timeBase + h.t});
  }
  std::stable_sort(out.begin(), out.end(), [](const VQLineCrossing& a, const VQLineCrossing& b) { return a.lineTime < b.lineTime; });
  return out;
}

// The segment that holds a path time, and the curve parameter there.
// A segment's own range leaves out its start, which is the end of the segment before; only an open
// path's start time is taken where `withStart` asks for it.
const Segment* segmentAtTime(const std::vector<Segment>& segs, double time, double* t, bool withStart = false) {
  for (const Segment& g : segs)
    if ((time > g.timeBase || (withStart && time >= g.timeBase - 1e-12)) && time <= g.timeBase + 1 + 1e-12) {
      *t = std::clamp(time - g.timeBase, 0.0, 1.0);
      return &g;
    }
  return nullptr;
}

std::unique_ptr<VQNode> nodeCopy(const VQNode* n, uint8_t type, uint8_t connection) {
  auto c = n->copy();
  c->setType(type);
  c->setConnection(connection);
  return c;
}

// A new path of copies of the given nodes (the original path's properties kept).
std::unique_ptr<VQPath> pathOf(const VQPath& like, std::vector<std::unique_ptr<VQNode>> nodes, bool closed) {
  auto p = like.copy();
  while (p->countOfNodes()) p->removeNodeAtIndex(p->countOfNodes() - 1);
  p->setClosed(closed);
  for (auto& n : nodes) p->addNode(std::move(n));
  return p;
}

long pathIndexOf(const VQLayer& layer, const VQPath* p) {
  for (size_t i = 0; i < layer.countOfPaths(); ++i)
    if (layer.pathAtIndex(i) == p) return long(i);
  return -1;
}

// The nodes of a closed path from the one after `from` round to `from` itself, as copies.
std::vector<std::unique_ptr<VQNode>> loopAfter(const VQPath& p, long from) {
  std::vector<std::unique_ptr<VQNode>> out;
  const long n = long(p.countOfNodes());
  for (long k = 1; k <= n; ++k) out.push_back(p.nodeAtIndex(from + k)->copy());
  return out;
}

}  // namespace

std::vector<VQLineCrossing> VQCrossingsOfPaths(const VQLayer& layer, QPointF start, QPointF end) {
  std::vector<const VQPath*> paths;
  for (const auto& p : layer.paths()) paths.push_back(p.get());
  return crossingsOf(paths, start, end);
}

std::vector<QPointF> calculateIntersections(const VQLayer& layer, QPointF start, QPointF end) {
  std::vector<QPointF> out{start};
  std::unique_ptr<VQLayer> flat;
  const VQLayer* source = &layer;
  if (layer.countOfComponents() && layer.font()) {
    flat = vqcolor::copyDecomposedLayer(layer, *layer.font());
    if (flat) source = flat.get();
  }
  for (const VQLineCrossing& c : VQCrossingsOfPaths(*source, start, end)) out.push_back(c.point);
  out.push_back(end);
  return out;
}

void VQPointSort(std::vector<QPointF>& points, QPointF start, QPointF end) {
  const QPointF d = end - start;
  std::stable_sort(points.begin(), points.end(),
                   [&](QPointF a, QPointF b) { return dot(a - start, d) < dot(b - start, d); });
}

QPointF pointAtPathTime(const VQPath& path, double time) {
  double t = 0;
  const std::vector<Segment> segs = segmentsOf(path);
  const Segment* g = segmentAtTime(segs, time, &t, true);
  return g ? g->at(t) : QPointF(VQNoValue, 0);
}

QPointF nearestPointOnPath(const VQPath& path, QPointF p, double* pathTime) {
  QPointF best(VQNoValue, 0);
  double bestDistance = INFINITY, bestTime = 0;
  for (const Segment& g : segmentsOf(path)) {
    double t = 0;
    QPointF q;
    if (g.curve) {
      VQNearestPointOnCurve(vp(p), vp(g.p[0]), vp(g.p[1]), vp(g.p[2]), vp(g.p[3]), &t);
      // Polished in double precision: Newton steps on the squared distance.
      for (int it = 0; it < 8 && std::isfinite(t); ++it) {
        const double u = 1 - t;
        const QPointF b = g.at(t) - p;
        const QPointF d1 = 3 * u * u * (g.p[1] - g.p[0]) + 6 * u * t * (g.p[2] - g.p[1]) + 3 * t * t * (g.p[3] - g.p[2]);
        const QPointF d2 = 6 * u * (g.p[2] - 2 * g.p[1] + g.p[0]) + 6 * t * (g.p[3] - 2 * g.p[2] + g.p[1]);
        const double f = dot(b, d1), df = dot(d1, d1) + dot(b, d2);
        if (!(std::fabs(df) > 1e-300)) break;
        const double next = std::clamp(t - f / df, 0.0, 1.0);
        if (std::fabs(next - t) < 1e-16) break;
        t = next;
      }
      if (!std::isfinite(t)) t = 0;
    } else {
      const QPointF d = g.p[1] - g.p[0];
      const double l2 = dot(d, d);
      t = l2 > 0 ? dot(p - g.p[0], d) / l2 : 0;
    }
    t = std::clamp(t, 0.0, 1.0);
    q = g.at(t);
    const double d = std::hypot(q.x() - p.x(), q.y() - p.y());
    if (d < bestDistance) {
      bestDistance = d;
      best = q;
      bestTime = g.timeBase + t;
    }
  }
  if (pathTime) *pathTime = bestTime;
  return best;
}

VQNode* insertNodeWithPathTime(VQPath& path, double time) {
  if (!std::isfinite(time)) return nullptr;
  const std::vector<Segment> segs = segmentsOf(path);
  double t = 0;
  const Segment* g = segmentAtTime(segs, time, &t);
  if (!g) return nullptr;
  const double eps = 1e-9;
  if (t >= 1 - eps) return path.nodeAtIndex(g->end);
  if (t <= eps) return path.nodeAtIndex(g->start);
  const long n = long(path.countOfNodes());
  // Where the new nodes go: before the segment's end node (after all nodes for a closed path's first).
  const size_t at = size_t(path.closed() && g->end == 0 ? n : g->end);
  if (!g->curve) {
    path.insertNode(std::make_unique<VQNode>(g->at(t), LINE, SHARP), at);
    return path.nodeAtIndex(long(at));
  }
  const long handles = ((g->end - g->start) % n + n) % n - 1;
  if (handles != 2) return nullptr;  // a quadratic segment is not split here
  VQPoint o[7];
  VQDividSegment(vp(g->p[0]), vp(g->p[1]), vp(g->p[2]), vp(g->p[3]), t, &o[0], &o[1], &o[2], &o[3], &o[4], &o[5], &o[6]);
  path.nodeAtIndex(g->start + 1)->setPosition(qp(o[1]));
  path.nodeAtIndex(g->start + 2)->setPosition(qp(o[2]));
  path.insertNode(std::make_unique<VQNode>(qp(o[3]), CURVE, SMOOTH), at);
  path.insertNode(std::make_unique<VQNode>(qp(o[4]), OFFCURVE, SHARP), at + 1);
  path.insertNode(std::make_unique<VQNode>(qp(o[5]), OFFCURVE, SHARP), at + 2);
  return path.nodeAtIndex(long(at));
}

VQNode* dividePathAtNode(VQLayer& layer, VQNode* node) {
  VQPath* p = node ? node->parent() : nullptr;
  const long pi = pathIndexOf(layer, p);
  if (pi < 0) return nullptr;
  const long i = p->indexOfNode(node), n = long(p->countOfNodes());
  if (i < 0 || node->type() == OFFCURVE) return nullptr;
  if (p->closed()) {
    std::vector<std::unique_ptr<VQNode>> nodes;
    nodes.push_back(nodeCopy(node, LINE, SHARP));
    for (auto& k : loopAfter(*p, i)) nodes.push_back(std::move(k));
    nodes.back()->setConnection(SHARP);
    auto opened = pathOf(*p, std::move(nodes), false);
    VQPath* raw = opened.get();
    layer.removePathAtIndex(size_t(pi));
    layer.insertPath(std::move(opened), size_t(pi));
    return raw->nodeAtIndex(long(raw->countOfNodes()) - 1);
  }
  if (i == 0 || i == n - 1) return nullptr;
  std::vector<std::unique_ptr<VQNode>> first, second;
  for (long k = 0; k <= i; ++k) first.push_back(p->nodeAtIndex(k)->copy());
  first.back()->setConnection(SHARP);
  second.push_back(nodeCopy(node, LINE, SHARP));
  for (long k = i + 1; k < n; ++k) second.push_back(p->nodeAtIndex(k)->copy());
  auto a = pathOf(*p, std::move(first), false), b = pathOf(*p, std::move(second), false);
  VQPath* raw = a.get();
  layer.removePathAtIndex(size_t(pi));
  layer.insertPath(std::move(b), size_t(pi));
  layer.insertPath(std::move(a), size_t(pi));
  return raw->nodeAtIndex(long(raw->countOfNodes()) - 1);
}

void reconectNodes(VQLayer& layer, VQNode* node1, VQNode* node2, double offset) {
  (void)offset;
  if (!node1 || !node2 || node1 == node2) return;
  VQPath* p = node1->parent();
  VQPath* q = node2->parent();
  const long pi = pathIndexOf(layer, p), qi = pathIndexOf(layer, q);
  if (pi < 0 || qi < 0 || node1->type() == OFFCURVE || node2->type() == OFFCURVE) return;
  if (!p->closed() || !q->closed()) {
    // Open outlines are only divided: a cut has nothing to close them with.
    if (q->closed() || q->indexOfNode(node2) > 0) dividePathAtNode(layer, node2);
    if (node1->parent() && pathIndexOf(layer, node1->parent()) >= 0) dividePathAtNode(layer, node1);
    return;
  }
  const long i = p->indexOfNode(node1), j = q->indexOfNode(node2);
  if (p == q) {
    const long n = long(p->countOfNodes());
    // From one node forward to the other, then straight back to the first.
    auto piece = [&](long from, long to) {
      std::vector<std::unique_ptr<VQNode>> nodes;
      for (long k = from + 1;; ++k) {
        nodes.push_back(p->nodeAtIndex(k)->copy());
        if (((k % n) + n) % n == to) break;
      }
      nodes.back()->setConnection(SHARP);
      nodes.push_back(nodeCopy(p->nodeAtIndex(from), LINE, SHARP));
      return pathOf(*p, std::move(nodes), true);
    };
    auto a = piece(i, j), b = piece(j, i);
    layer.removePathAtIndex(size_t(pi));
    layer.insertPath(std::move(b), size_t(pi));
    layer.insertPath(std::move(a), size_t(pi));
    return;
  }
  // Two contours become one: round the first back to its node, across to the second, round it,
  // and back across.
  std::vector<std::unique_ptr<VQNode>> nodes = loopAfter(*p, i);
  nodes.back()->setConnection(SHARP);
  nodes.push_back(nodeCopy(node2, LINE, SHARP));
  for (auto& k : loopAfter(*q, j)) nodes.push_back(std::move(k));
  nodes.back()->setConnection(SHARP);
  nodes.push_back(nodeCopy(node1, LINE, SHARP));
  auto joined = pathOf(*p, std::move(nodes), true);
  const long first = std::min(pi, qi), second = std::max(pi, qi);
  layer.removePathAtIndex(size_t(second));
  layer.removePathAtIndex(size_t(first));
  layer.insertPath(std::move(joined), size_t(first));
}

namespace {
long onCurveCount(const VQPath& p) {
  long k = 0;
  for (const auto& n : p.nodes()) k += n->type() != OFFCURVE;
  return k;
}

void dropPathIfTooSmall(VQPath& path) {
  VQLayer* layer = path.parent();
  if (onCurveCount(path) >= 2 || !layer) return;
  const long pi = pathIndexOf(*layer, &path);
  if (pi >= 0) layer->removePathAtIndex(size_t(pi));
}
}  // namespace

bool removeNodeCheck(VQPath& path, VQNode* node) {
  const long i = path.indexOfNode(node);
  if (i < 0) return false;
  if (node->type() == OFFCURVE) {
    path.removeNodeAtIndex(size_t(i));
    dropPathIfTooSmall(path);
    return true;
  }
  // The node with the handles on both sides.
  std::vector<long> gone{i};
  const long n = long(path.countOfNodes());
  for (long d : {-1L, 1L})
    for (long k = i + d; std::abs(k - i) < n; k += d) {
      const VQNode* h = path.nodeAtIndex(k);
      if (!h || h->type() != OFFCURVE) break;
      gone.push_back(((k % n) + n) % n);
    }
  // The segment after the node becomes a line when its handles went.
  if (const VQNode* next = path.nodeAtIndex(i + 1); next && next->type() == OFFCURVE) {
    for (long k = i + 1; std::abs(k - i) < n; ++k)
      if (VQNode* e = path.nodeAtIndex(k); e && e->type() != OFFCURVE) {
        e->setType(LINE);
        break;
      }
  }
  std::sort(gone.begin(), gone.end());
  gone.erase(std::unique(gone.begin(), gone.end()), gone.end());
  for (auto it = gone.rbegin(); it != gone.rend(); ++it) path.removeNodeAtIndex(size_t(*it));
  if (!path.closed() && path.countOfNodes() && path.nodeAtIndex(0)->type() != LINE) path.nodeAtIndex(0)->setType(LINE);
  dropPathIfTooSmall(path);
  return true;
}

bool removeNodeCheckKeepShape(VQPath& path, VQNode* node) {
  const long i = path.indexOfNode(node);
  if (i < 0) return false;
  const long n = long(path.countOfNodes());
  if (node->type() == OFFCURVE) {
    // The curve becomes a line: both of its handles go.
    long a = i, b = i;
    if (VQNode* x = path.nodeAtIndex(i - 1); x && x->type() == OFFCURVE) a = ((i - 1) % n + n) % n;
    if (VQNode* x = path.nodeAtIndex(i + 1); x && x->type() == OFFCURVE) b = ((i + 1) % n + n) % n;
    for (long k = i;; ++k)
      if (VQNode* e = path.nodeAtIndex(k); !e || e->type() != OFFCURVE) {
        if (e) e->setType(LINE);
        break;
      }
    std::vector<long> gone{a, b};
    std::sort(gone.begin(), gone.end());
    gone.erase(std::unique(gone.begin(), gone.end()), gone.end());
    for (auto it = gone.rbegin(); it != gone.rend(); ++it) path.removeNodeAtIndex(size_t(*it));
    return true;
  }
  VQNode* h1 = path.nodeAtIndex(i - 2);
  VQNode* in = path.nodeAtIndex(i - 1);
  VQNode* out = path.nodeAtIndex(i + 1);
  VQNode* h2 = path.nodeAtIndex(i + 2);
  VQNode* s = path.nodeAtIndex(i - 3);
  VQNode* e = path.nodeAtIndex(i + 3);
  const bool curves = in && out && h1 && h2 && s && e && in->type() == OFFCURVE && out->type() == OFFCURVE &&
                      h1->type() == OFFCURVE && h2->type() == OFFCURVE && s->type() != OFFCURVE && e->type() != OFFCURVE &&
                      n >= 7;
  if (!curves) {
    // Next to a line the node just goes; its handles stay with the neighbouring curve.
    path.removeNodeAtIndex(size_t(i));
    if (!path.closed() && path.countOfNodes() && path.nodeAtIndex(0)->type() == OFFCURVE) path.removeNodeAtIndex(0);
    if (!path.closed() && path.countOfNodes() && path.nodeAtIndex(long(path.countOfNodes()) - 1)->type() == OFFCURVE)
      path.removeNodeAtIndex(path.countOfNodes() - 1);
    if (!path.closed() && path.countOfNodes()) path.nodeAtIndex(0)->setType(LINE);
    dropPathIfTooSmall(path);
    return true;
  }
  // Where one curve was split at t, the node divides its two inner handles' span at t; the outer
  // handles, stretched back by t, give the curve again.
  const QPointF S = s->position(), M = node->position(), E = e->position();
  const QPointF r0 = in->position(), r1 = out->position();
  const double l1 = std::hypot(M.x() - r0.x(), M.y() - r0.y()), l2 = std::hypot(r1.x() - M.x(), r1.y() - M.y());
  const double t = l1 + l2 > 0 ? l1 / (l1 + l2) : 0.5;
  const QPointF a = t > 1e-9 ? S + (h1->position() - S) / t : h1->position();
  const QPointF b = t < 1 - 1e-9 ? E + (h2->position() - E) / (1 - t) : h2->position();
  h1->setPosition(a);
  h2->setPosition(b);
  std::vector<long> gone{((i - 1) % n + n) % n, i, ((i + 1) % n + n) % n};
  std::sort(gone.begin(), gone.end());
  for (auto it = gone.rbegin(); it != gone.rend(); ++it) path.removeNodeAtIndex(size_t(*it));
  dropPathIfTooSmall(path);
  return true;
}

namespace {
bool nodeAtIndexPath(const VQLayer& layer, const QString& text, QPointF* at) {
  const VQIndexPath ip = VQIndexPathFromString(text);
  if (ip.size() != 2) return false;
  const VQPath* p = ip[0] >= 0 ? layer.pathAtIndex(size_t(ip[0])) : nullptr;
  const VQNode* n = p && ip[1] >= 0 && ip[1] < long(p->countOfNodes()) ? p->nodeAtIndex(long(ip[1])) : nullptr;
  if (!n) return false;
  *at = n->position();
  return true;
}

QString indexPathOfPosition(const VQLayer& layer, QPointF at) {
  for (size_t pi = 0; pi < layer.countOfPaths(); ++pi) {
    const VQPath* p = layer.pathAtIndex(pi);
    for (size_t k = 0; k < p->countOfNodes(); ++k)
      if (p->nodes()[k]->type() != OFFCURVE && p->nodes()[k]->position() == at)
        return VQStringFromIndexPath({int64_t(pi), int64_t(k)});
  }
  return QString();
}
}  // namespace

VQSavedHints saveHints(const VQLayer& layer) {
  VQSavedHints saved;
  for (const auto& h : layer.hints()) {
    VQSavedHints::Entry e{h.get(), {}, {}, false, false};
    e.hasOrigin = !h->origin().isEmpty() && nodeAtIndexPath(layer, h->origin(), &e.origin);
    e.hasTarget = !h->target().isEmpty() && nodeAtIndexPath(layer, h->target(), &e.target);
    if (e.hasOrigin || e.hasTarget) saved.entries.push_back(e);
  }
  return saved;
}

void restoreHints(VQLayer& layer, const VQSavedHints& saved) {
  for (const VQSavedHints::Entry& e : saved.entries) {
    bool present = false;
    for (const auto& h : layer.hints()) present = present || h.get() == e.hint;
    if (!present) continue;
    if (e.hasOrigin)
      if (const QString ip = indexPathOfPosition(layer, e.origin); !ip.isEmpty() && ip != e.hint->origin()) e.hint->setOrigin(ip);
    if (e.hasTarget)
      if (const QString ip = indexPathOfPosition(layer, e.target); !ip.isEmpty() && ip != e.hint->target()) e.hint->setTarget(ip);
  }
}

namespace {
// The node at a crossing of the path: where its nearest point lies within the tolerance, at a
// path time after 0. Null when it does not.
VQNode* nodeAtCrossing(VQPath& path, QPointF q, double tolerance) {
  double time = 0;
  const QPointF n = nearestPointOnPath(path, q, &time);
  if (n.x() >= VQNoValue) return nullptr;
  const float d = std::hypot(float(n.x() - q.x()), float(n.y() - q.y()));
  if (!(d < float(tolerance)) || !(time > 0)) return nullptr;
  return insertNodeWithPathTime(path, time);
}

std::vector<VQPath*> pathList(const VQLayer& layer) {
  std::vector<VQPath*> out;
  for (const auto& p : layer.paths()) out.push_back(p.get());
  return out;
}
}  // namespace

void cutPathsInLayer(VQLayer& layer, QPointF start, QPointF end) {
  const std::vector<QPointF> points = calculateIntersections(layer, start, end);
  const size_t n = points.size();
  if (n >= 4) {
    layer.setDisableUpdates();
    const VQSavedHints hints = saveHints(layer);
    for (size_t i = 1; i + 1 < n; i += 2) {
      const QPointF a = points[i], b = points[i + 1];
      VQNode* first = nullptr;
      VQNode* second = nullptr;
      for (VQPath* p : pathList(layer)) {
        if (!first) first = nodeAtCrossing(*p, a, 0.001);
        if (!second) second = nodeAtCrossing(*p, b, 0.001);
        if (first && second) break;
      }
      if (first && second && first != second) reconectNodes(layer, first, second, 0);
    }
    restoreHints(layer, hints);
    layer.setEnableUpdates();
  } else if (n == 3) {
    const VQSavedHints hints = saveHints(layer);
    for (VQPath* p : pathList(layer)) nodeAtCrossing(*p, points[1], 4.0);
    restoreHints(layer, hints);
  }
}

void addNodesInLayer(VQLayer& layer, QPointF start, QPointF end) {
  const std::vector<QPointF> points = calculateIntersections(layer, start, end);
  layer.setDisableUpdates();
  const VQSavedHints hints = saveHints(layer);
  for (size_t i = 1; i + 1 < points.size(); ++i)
    for (VQPath* p : pathList(layer)) nodeAtCrossing(*p, points[i], 0.001);
  restoreHints(layer, hints);
  layer.setEnableUpdates();
}
