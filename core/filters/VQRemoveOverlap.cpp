/*
 * Flattens closed contours into integer polygons, has Clipper unite them and turns the result back
 * into nodes cut from the original curves. removeOverlaps gathers the segments in one list and
 * notes, for each sampled integer point, the segment and parameter it came from. rebuild looks the
 * united points up in that map, gives polygon edges a parameter range on a segment and joins
 * ranges that continue each other. The map is keyed by rounded coordinates and its tags hold list
 * indices, so rounding, scale and list order must stay the same from sampling to rebuilding.
 */
#include "core/filters/VQRemoveOverlap.h"

#include "core/filters/VQCornerComponents.h"

#include "core/model/VQModel.h"

#include <QLineF>
#include <clipper.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <unordered_map>

namespace vq::filters {
namespace {

// Clipping works on integers: 1/1024 unit keeps new intersection points well inside any grid a
// font uses, and even huge coordinates stay far below the clipper's range.
constexpr double kScale = 1024.0;

// The neighbour indices count from the start of the whole segment list, so they can be used on it
// directly.
struct Segment {
  QPointF p[4];  // a line uses p[0] and p[3]
  bool curve = false;
  int contour = 0;
  int next = 0, prev = 0;  // neighbours within the contour
  int steps = 1;           // flattening steps
  uint8_t endConnection = SHARP;
  QPointF at(double t) const {
    // The ends return the stored points themselves, so the end of one segment and the start of the
    // next round to the same integer point.
    if (t <= 0) return p[0];
    if (t >= 1) return p[3];
    if (!curve) return p[0] + t * (p[3] - p[0]);
    const double u = 1 - t;
    return u * u * u * p[0] + 3 * u * u * t * p[1] + 3 * u * t * t * p[2] + t * t * t * p[3];
  }
};

// The part of a cubic between t0 < t1 (de Casteljau twice).
std::array<QPointF, 4> subCurve(const Segment& s, double t0, double t1) {
  auto split = [](std::array<QPointF, 4> c, double t, bool keepRight) {
    QPointF a = c[0] + t * (c[1] - c[0]), b = c[1] + t * (c[2] - c[1]), d = c[2] + t * (c[3] - c[2]);
    QPointF ab = a + t * (b - a), bd = b + t * (d - b);
    QPointF m = ab + t * (bd - ab);
    return keepRight ? std::array<QPointF, 4>{m, bd, d, c[3]} : std::array<QPointF, 4>{c[0], a, ab, m};
  };
  std::array<QPointF, 4> c{s.p[0], s.p[1], s.p[2], s.p[3]};
  if (t1 < 1) c = split(c, t1, false);
  // After the cut at t1 the remaining piece runs from 0 to 1 over the old 0 to t1, so t0 is
  // rescaled: for 0.25 to 0.5 the second cut is at 0.5.
  if (t0 > 0) c = split(c, t0 / t1, true);
  return c;
}

struct Tag {
  int seg;
  double t;
};

struct KeyHash {
  size_t operator()(const std::pair<ClipperLib::cInt, ClipperLib::cInt>& k) const {
    return std::hash<long long>()(k.first * 1000003LL) ^ std::hash<long long>()(k.second);
  }
};
using TagMap = std::unordered_map<std::pair<ClipperLib::cInt, ClipperLib::cInt>, std::vector<Tag>, KeyHash>;

ClipperLib::IntPoint toInt(QPointF p) {
  return {ClipperLib::cInt(std::llround(p.x() * kScale)), ClipperLib::cInt(std::llround(p.y() * kScale))};
}
QPointF fromInt(const ClipperLib::IntPoint& p) { return {double(p.X) / kScale, double(p.Y) / kScale}; }

// Splits a closed path into segments; quadratic pieces become the equal cubics. Returns false for
// paths without on-curve nodes.
bool segmentsOf(const VQPath& path, int contour, std::vector<Segment>& out) {
  const auto& nodes = path.nodes();
  const long n = long(nodes.size());
  std::vector<long> on;
  for (long i = 0; i < n; ++i)
    if (nodes[i]->type() != OFFCURVE) on.push_back(i);
  if (on.empty()) return false;
  const size_t first = out.size();
  for (size_t k = 0; k < on.size(); ++k) {
    const long end = on[k];
    // The first segment starts at the last on-curve node, so it takes in off-curves on both sides
    // of the list's end. A lone on-curve node is both start and end.
    const long start = on[(k + on.size() - 1) % on.size()];
    std::vector<QPointF> offs;
    for (long i = (start + 1) % n; i != end; i = (i + 1) % n) offs.push_back(nodes[i]->position());
    const QPointF a = nodes[start]->position(), b = nodes[end]->position();
    const uint8_t type = nodes[end]->type();
    auto addCubic = [&](QPointF p0, QPointF p1, QPointF p2, QPointF p3) {
      Segment s;
      s.p[0] = p0, s.p[1] = p1, s.p[2] = p2, s.p[3] = p3;
      s.curve = true;
      s.contour = contour;
      out.push_back(s);
    };
    auto addQuad = [&](QPointF p0, QPointF c, QPointF p2) {
      // A cubic equals the quadratic when its handles reach two thirds of the way to the single
      // control point: from 0 with the control at 30, the handle is at 20.
      addCubic(p0, p0 + 2.0 / 3.0 * (c - p0), p2 + 2.0 / 3.0 * (c - p2), p2);
    };
    // A CURVE node behind three or more off-curves gives a straight line here; with exactly one it
    // goes on to the quadratic branch.
    if (offs.empty() || (offs.size() != 2 && type == CURVE && offs.size() != 1)) {
      Segment s;
      s.p[0] = a, s.p[3] = b;
      s.p[1] = a, s.p[2] = b;
      s.contour = contour;
      out.push_back(s);
    } else if (type == CURVE && offs.size() == 2) {
      addCubic(a, offs[0], offs[1], b);
    } else {
      // A quadratic spline: implied on-curve points halfway between consecutive off-curves.
      QPointF from = a;
      for (size_t i = 0; i < offs.size(); ++i) {
        QPointF to = i + 1 < offs.size() ? (offs[i] + offs[i + 1]) / 2 : b;
        addQuad(from, offs[i], to);
        from = to;
      }
    }
    out.back().endConnection = nodes[end]->connection();
  }
  const int count = int(out.size() - first);
  for (int i = 0; i < count; ++i) {
    Segment& s = out[first + i];
    s.next = int(first) + (i + 1) % count;
    s.prev = int(first) + (i + count - 1) % count;
    if (s.curve) {
      const double len = QLineF(s.p[0], s.p[1]).length() + QLineF(s.p[1], s.p[2]).length() + QLineF(s.p[2], s.p[3]).length();
      // One step per 4 units of control polygon, within limits: a length of 100 gives 25 steps, 10
      // gives 3 and is raised to 8.
      s.steps = std::clamp(int(std::ceil(len / 4.0)), 8, 256);
    }
  }
  return true;
}

double closeness(QPointF p, QPointF a, QPointF b, double* fraction) {
  const QPointF d = b - a;
  const double len2 = d.x() * d.x() + d.y() * d.y();
  double f = len2 > 0 ? ((p.x() - a.x()) * d.x() + (p.y() - a.y()) * d.y()) / len2 : 0;
  f = std::clamp(f, 0.0, 1.0);
  *fraction = f;
  const QPointF q = a + f * d - p;
  return std::hypot(q.x(), q.y());
}

// The parameter of a point that lies on the flattened segment, if it does.
std::optional<double> parameterOn(const Segment& s, QPointF p) {
  // Two integer units of slack, as clipped points are rounded off the chord. The parameter is
  // linear within a chord: with 8 steps, the middle of the third chord gives 0.25 + 0.5 * 0.125 =
  // 0.3125.
  const double tolerance = 2.0 / kScale;
  double best = tolerance, bestT = -1;
  for (int i = 0; i < s.steps; ++i) {
    const double t0 = double(i) / s.steps, t1 = double(i + 1) / s.steps;
    double f;
    double d = closeness(p, s.at(t0), s.at(t1), &f);
    if (d <= best) best = d, bestT = t0 + f * (t1 - t0);
  }
  if (bestT < 0) return std::nullopt;
  return bestT;
}

// t0 above t1 means that the polygon follows the segment backwards.
struct Edge {
  int seg = -1;  // -1: a new straight edge
  double t0 = 0, t1 = 0;
};

// Sampling tags a joint only as the start of its segment. Here it also becomes the end of the one
// before; otherwise the last chord of a segment would have no tag in common at its two points.
std::vector<Tag> withEnds(const std::vector<Tag>& tags, const std::vector<Segment>& segs) {
  std::vector<Tag> out = tags;
  for (const Tag& t : tags)
    if (t.t == 0) out.push_back({segs[t.seg].prev, 1.0});
  return out;
}

Edge labelEdge(const std::vector<Tag>* ta, const std::vector<Tag>* tb, QPointF a, QPointF b, const std::vector<Segment>& segs) {
  if (ta && tb) {
    const auto xa = withEnds(*ta, segs), xb = withEnds(*tb, segs);
    for (const Tag& p : xa)
      for (const Tag& q : xb) {
        if (p.seg != q.seg || p.t == q.t) continue;
        // Only neighbouring samples form an edge of the segment: with 8 steps 0.25 to 0.375
        // passes, 0.25 to 0.5 does not. The 1e-9 absorbs rounding in the division.
        if (std::abs(p.t - q.t) <= 1.0 / segs[p.seg].steps + 1e-9) return {p.seg, p.t, q.t};
      }
    return {};
  }
  // One end is a sample, the other a new intersection, which must lie on one of the sample's
  // segments no more than a step away.
  if (ta || tb) {
    const auto known = withEnds(ta ? *ta : *tb, segs);
    const QPointF other = ta ? b : a;
    for (const Tag& k : known) {
      auto t = parameterOn(segs[k.seg], other);
      if (!t || std::abs(*t - k.t) > 1.0 / segs[k.seg].steps + 1e-9 || *t == k.t) continue;
      return ta ? Edge{k.seg, k.t, *t} : Edge{k.seg, *t, k.t};
    }
  }
  return {};
}

double snap(double v, double grid) { return grid > 0 ? std::round(v / grid) * grid : v; }

std::unique_ptr<VQPath> rebuild(const ClipperLib::Path& poly, const TagMap& tags, const std::vector<Segment>& segs,
                                double grid) {
  const size_t n = poly.size();
  if (n < 3) return nullptr;
  std::vector<const std::vector<Tag>*> pointTags(n, nullptr);
  for (size_t i = 0; i < n; ++i) {
    auto it = tags.find({poly[i].X, poly[i].Y});
    if (it != tags.end()) pointTags[i] = &it->second;
  }
  std::vector<Edge> edges(n);
  for (size_t i = 0; i < n; ++i)
    edges[i] = labelEdge(pointTags[i], pointTags[(i + 1) % n], fromInt(poly[i]), fromInt(poly[(i + 1) % n]), segs);
  // Two new points within one flattening step of a curve: the edge follows the neighbouring one.
  for (size_t i = 0; i < n; ++i) {
    // The edge before is tried first and may have got its label in this same loop, so a label can
    // pass forward along several new points.
    if (edges[i].seg >= 0 || pointTags[i] || pointTags[(i + 1) % n]) continue;
    for (const Edge& near : {edges[(i + n - 1) % n], edges[(i + 1) % n]}) {
      if (near.seg < 0) continue;
      auto t0 = parameterOn(segs[near.seg], fromInt(poly[i]));
      auto t1 = parameterOn(segs[near.seg], fromInt(poly[(i + 1) % n]));
      if (t0 && t1 && *t0 != *t1) {
        edges[i] = {near.seg, *t0, *t1};
        break;
      }
    }
  }
  auto continues = [&](const Edge& a, const Edge& b) {
    // New straight edges never join; ranges do when they meet and run the same way, as 0.25 to
    // 0.375 and 0.375 to 0.5.
    return a.seg >= 0 && a.seg == b.seg && std::abs(a.t1 - b.t0) < 1e-9 && ((a.t1 > a.t0) == (b.t1 > b.t0));
  };
  // Start at the beginning of a run.
  size_t start = 0;
  // Without this a run lying across the polygon's first point would be split into two curves.
  for (size_t i = 0; i < n; ++i)
    if (!continues(edges[(i + n - 1) % n], edges[i])) {
      start = i;
      break;
    }
  // Exact positions where the polygon point is an original sample; clipped points otherwise.
  auto position = [&](size_t i, const Edge& e, double t) {
    // The integer grid would turn 10.3 into 10547 / 1024, about 10.2998; the segment gives back
    // the original value.
    if (pointTags[i] && e.seg >= 0) return segs[e.seg].at(t);
    return fromInt(poly[i]);
  };
  auto path = std::make_unique<VQPath>();
  path->setClosedRaw(true);
  auto add = [&](QPointF p, uint8_t type, uint8_t connection = SHARP) {
    path->appendNodeRaw(std::make_unique<VQNode>(QPointF(snap(p.x(), grid), snap(p.y(), grid)), type, connection));
  };
  size_t i = start;
  size_t done = 0;
  // Each turn writes one run and only its end node; its start is the end node of the run before,
  // and the last run closes the ring.
  while (done < n) {
    const Edge first = edges[i];
    size_t j = i;
    Edge last = first;
    size_t count = 1;
    while (count < n && continues(last, edges[(j + 1) % n]) && (j + 1) % n != start) {
      j = (j + 1) % n;
      last = edges[j];
      ++count;
    }
    const size_t endIndex = (j + 1) % n;
    const QPointF a = position(i, first, first.t0);
    const QPointF b = position(endIndex, last, last.t1);
    uint8_t connection = SHARP;
    // Original ends carry exactly 0 or 1, so plain comparison works. On a backward run the node at
    // 0 is the end of the previous segment, which holds its connection.
    if (first.seg >= 0 && pointTags[endIndex]) {
      // An original on-curve node that survived keeps its smoothness.
      if (last.t1 == 1.0) connection = segs[first.seg].endConnection;
      else if (last.t1 == 0.0) connection = segs[segs[first.seg].prev].endConnection;
    }
    if (first.seg >= 0 && segs[first.seg].curve) {
      const Segment& s = segs[first.seg];
      const bool forward = last.t1 > first.t0;
      // subCurve needs rising parameters, so a backward run is cut forwards and then turned round,
      // handles included.
      auto c = forward ? subCurve(s, first.t0, last.t1) : subCurve(s, last.t1, first.t0);
      if (!forward) std::reverse(c.begin(), c.end());
      // Ends that moved onto clipped points carry their handles along.
      add(c[1] + (a - c[0]), OFFCURVE);
      add(c[2] + (b - c[3]), OFFCURVE);
      add(b, CURVE, connection);
    } else {
      add(b, LINE, connection);
    }
    done += count;
    i = endIndex;
  }
  return path;
}

}  // namespace

bool removeOverlaps(VQLayer* layer, const RemoveOverlapOptions& options, QString* error) {
  // Corners and caps become outline first, so that the union takes them in.
  applyCornerComponents(layer);
  std::vector<Segment> segs;
  std::vector<std::unique_ptr<VQPath>> kept;  // open paths and paths without on-curve nodes
  int contour = 0;
  for (size_t i = 0; i < layer->countOfPaths(); ++i) {
    const VQPath* p = layer->pathAtIndex(i);
    // A closed path without on-curve nodes uses up a contour number but adds no segments. Such
    // gaps do no harm, as the numbers are only compared for equality.
    if (!p->closed() || !segmentsOf(*p, contour++, segs)) kept.push_back(p->copy());
  }
  TagMap tags;
  ClipperLib::Paths subject;
  size_t s = 0;
  while (s < segs.size()) {
    ClipperLib::Path poly;
    const int c = segs[s].contour;
    for (; s < segs.size() && segs[s].contour == c; ++s) {
      const Segment& seg = segs[s];
      for (int k = 0; k < seg.steps; ++k) {
        const double t = double(k) / seg.steps;
        ClipperLib::IntPoint ip = toInt(seg.at(t));
        // Tagged even when the point repeats the last one and is dropped, so a segment shorter
        // than the integer grid stays known.
        tags[{ip.X, ip.Y}].push_back({int(s), t});
        if (poly.empty() || !(poly.back() == ip)) poly.push_back(ip);
      }
    }
    if (poly.size() > 1 && poly.front() == poly.back()) poly.pop_back();
    // Fewer than three points enclose no area, so such a contour is absent from the result.
    if (poly.size() >= 3) subject.push_back(std::move(poly));
  }
  ClipperLib::Paths solution;
  if (!subject.empty()) {
    ClipperLib::Clipper clipper;
    // By default Clipper drops points on a straight line, and with them the nodes and tags there.
    clipper.PreserveCollinear(true);
    bool ok = true;
    try {
      clipper.AddPaths(subject, ClipperLib::ptSubject, true);
      // Non-zero filling fuses overlapping contours of one direction, while a counter running the
      // other way stays a hole.
      ok = clipper.Execute(ClipperLib::ctUnion, solution, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    } catch (const std::exception& e) {
      ok = false;
    }
    if (!ok) {
      if (error) *error = QStringLiteral("The outlines could not be united.");
      return false;
    }
  }
  std::vector<std::unique_ptr<VQPath>> result;
  for (const ClipperLib::Path& poly : solution)
    if (auto p = rebuild(poly, tags, segs, options.gridSize)) result.push_back(std::move(p));
  for (auto& p : kept) result.push_back(std::move(p));
  layer->setPaths(std::move(result));
  // Counts down, since a removal shifts the later indices.
  for (size_t h = layer->hints().size(); h-- > 0;) {
    const int type = layer->hints()[h]->type();
    if (type == VQHint::Corner || type == VQHint::Cap) layer->removeHintAtIndex(h);
  }
  return true;
}

}  // namespace vq::filters
