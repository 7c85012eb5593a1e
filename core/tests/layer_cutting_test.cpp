// Cutting outlines along a line, checked against fontTools (Debian's /usr/bin/python3): the
// crossings of whole layers against curveLineIntersections and lineLineIntersections, inserted
// nodes against splitCubicAtT, and knife cuts by AreaPen and cubicPointAtT.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <cmath>
#include <map>
#include <functional>
#include <random>

#include "core/model/VQLayerCutting.h"
#include "core/model/VQModel.h"

namespace {

// The environment variable wins over the path built in at compile time, so the tests can run
// against a source tree that was moved.
QString sourceDir() { return qEnvironmentVariable("MORVANE_SOURCE_DIR", MORVANE_SOURCE_DIR_FALLBACK); }

// Cases asked of the reference in one run.
class Reference {
 public:
  // Queues one case as a text line: kind, id, then the numbers. Ids count up from 0 and are the
  // keys for the answers. Seventeen significant digits carry a double over without loss, so both
  // sides work on the same input.
  int add(const char* kind, const std::vector<double>& v) {
    QString line = QStringLiteral("%1 %2").arg(kind).arg(next_);
    for (double x : v) line += QLatin1Char(' ') + QString::number(x, 'g', 17);
    lines_ << line;
    return next_++;
  }
  // Sends all queued cases to one Python process through files in a temporary directory. Call it
  // after the last add and before reading any answer. It returns false when the files cannot be
  // used, the script fails or takes more than two minutes, or a case stays unanswered.
  bool run() {
    QTemporaryDir dir;
    const QString in = dir.filePath("cases"), out = dir.filePath("answers");
    QFile f(in);
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write((lines_.join('\n') + '\n').toUtf8());
    // Closing writes out what is still buffered before Python opens the file.
    f.close();
    QProcess p;
    p.start("/usr/bin/python3", {sourceDir() + "/core/tests/layer_cutting_reference.py", in, out});
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
      problem_ = QString::fromUtf8(p.readAllStandardError());
      return false;
    }
    QFile a(out);
    if (!a.open(QIODevice::ReadOnly)) return false;
    for (const QByteArray& line : a.readAll().split('\n')) {
      const QList<QByteArray> fields = line.split(' ');
      // The line break at the end of the output leaves an empty last piece, which is not an
      // answer.
      if (fields.size() < 1 || fields[0].isEmpty()) continue;
      // Making the entry before reading the numbers lets an answer without numbers still count as
      // given.
      std::vector<double>& v = answers_[fields[0].toInt()];
      for (qsizetype i = 1; i < fields.size(); ++i) v.push_back(fields[i].toDouble());
    }
    // Compares distinct ids, so one skipped case fails the whole run instead of surfacing later as
    // a missing key.
    return answers_.size() == size_t(next_);
  }
  // Throws for an id without an answer, because a const map cannot create one.
  const std::vector<double>& operator[](int id) const { return answers_.at(id); }
  QString problem() const { return problem_; }

 private:
  QStringList lines_;
  int next_ = 0;
  std::map<int, std::vector<double>> answers_;
  QString problem_;
};

std::unique_ptr<VQNode> node(double x, double y, uint8_t type) { return std::make_unique<VQNode>(QPointF(x, y), type); }

// An ellipse of four curves, turned; counter-clockwise unless reversed.
std::unique_ptr<VQPath> ellipse(QPointF c, double rx, double ry, double turn, bool clockwise = false) {
  auto p = std::make_unique<VQPath>();
  const double k = 0.5523;
  // Listed as handle, handle, on-curve point, three to a quarter. The last point (rx, 0) is where
  // the outline starts, so the first two handles belong to the curve from node 11 to node 2. Tests
  // below rely on this layout.
  const QPointF local[] = {{rx, ry * k}, {rx * k, ry}, {0, ry}, {-rx * k, ry}, {-rx, ry * k}, {-rx, 0},
                           {-rx, -ry * k}, {-rx * k, -ry}, {0, -ry}, {rx * k, -ry}, {rx, -ry * k}, {rx, 0}};
  for (int i = 0; i < 12; ++i) {
    const QPointF q = local[i];
    // Rotates about the origin first and then moves to the centre, so a turn does not shift the
    // ellipse.
    const QPointF r(c.x() + q.x() * std::cos(turn) - q.y() * std::sin(turn), c.y() + q.x() * std::sin(turn) + q.y() * std::cos(turn));
    p->addNode(node(r.x(), r.y(), i % 3 == 2 ? CURVE : OFFCURVE));
  }
  if (clockwise) p->reverse();
  return p;
}

// Nothing here closes the path: the tests count on a new VQPath being closed, for example when
// time 4 of a square reaches node 0.
std::unique_ptr<VQPath> polygon(const std::vector<QPointF>& points) {
  auto p = std::make_unique<VQPath>();
  for (QPointF q : points) p->addNode(node(q.x(), q.y(), LINE));
  return p;
}

// A rectangle with one rounded corner: lines and a curve.
std::unique_ptr<VQPath> roundedBox(QPointF at, double w, double h, double r) {
  // The seven nodes begin at the bottom right; the curve from node 1 to node 4 rounds the top
  // right corner. Width and height have to be larger than r, or the sides would run backwards.
  auto p = std::make_unique<VQPath>();
  const double k = 0.5523;
  p->addNode(node(at.x() + w, at.y(), LINE));
  p->addNode(node(at.x() + w, at.y() + h - r, LINE));
  p->addNode(node(at.x() + w, at.y() + h - r + r * k, OFFCURVE));
  p->addNode(node(at.x() + w - r + r * k, at.y() + h, OFFCURVE));
  p->addNode(node(at.x() + w - r, at.y() + h, CURVE));
  p->addNode(node(at.x(), at.y() + h, LINE));
  p->addNode(node(at.x(), at.y(), LINE));
  return p;
}

// The segments of a path as point lists (2 or 4 points), in the layer's segment order; with the
// path time each starts at (the segment ending at node e starts at e - 1, the one ending at a closed
// path's first node at n - 1).
std::vector<std::vector<QPointF>> segments(const VQPath& p, std::vector<double>* bases = nullptr) {
  std::vector<std::vector<QPointF>> out;
  const long n = long(p.countOfNodes());
  for (long e = 0; e < n; ++e) {
    // Each segment is found by the on-curve node it ends at. An open path has none ending at its
    // first node.
    if (p.nodeAtIndex(e)->type() == OFFCURVE || (!p.closed() && e == 0)) continue;
    // A parameter t on the segment has the path time base + t. For an ellipse the segment ending
    // at node 2 has base 1, and in a square the one ending at node 0 has base 3, giving times 3 to
    // 4.
    if (bases) bases->push_back(double(p.closed() && e == 0 ? n : e) - 1);
    std::vector<QPointF> seg{p.nodeAtIndex(e)->position()};
    // Walks back over the handles to the previous on-curve node. On a closed path the index may
    // drop below 0 and then has to come round to the end: from node 2 of an ellipse it passes 1
    // and 0 and reaches -1, which is node 11.
    long s = e - 1;
    while (p.nodeAtIndex(s) && p.nodeAtIndex(s)->type() == OFFCURVE) seg.insert(seg.begin(), p.nodeAtIndex(s--)->position());
    seg.insert(seg.begin(), p.nodeAtIndex(s)->position());
    out.push_back(seg);
  }
  return out;
}

std::vector<double> flat(const std::vector<QPointF>& points) {
  std::vector<double> v;
  for (QPointF q : points) v.insert(v.end(), {q.x(), q.y()});
  return v;
}

struct LineCase {
  std::string name;
  std::unique_ptr<VQLayer> layer;
  QPointF a, b;
};

TEST(LayerCutting, CrossingsOfWholeLayersEqualFontToolsInOrder) {
  // A fixed seed keeps the cases the same from run to run, so a failure can be repeated.
  std::mt19937 rng(5601);
  std::uniform_real_distribution<double> pos(-300, 300), size(60, 400), angle(0, 2 * M_PI), unit(0, 1);
  std::vector<LineCase> cases;
  // Cycles through an ellipse, a convex polygon, and a rounded box together with a clockwise
  // ellipse, so that curves, lines and layers with two paths all occur in each group.
  auto shapes = [&](int i) {
    auto l = std::make_unique<VQLayer>();
    switch (i % 3) {
      case 0: l->addPath(ellipse({pos(rng), pos(rng)}, size(rng), size(rng), angle(rng))); break;
      case 1: {
        // A convex polygon: points round a circle.
        std::vector<QPointF> pts;
        const QPointF c(pos(rng), pos(rng));
        const double r = size(rng);
        for (int k = 0; k < 7; ++k) {
          // The shift is at most 0.3 of a step, so the angles keep rising and the points stay in
          // order round the circle, which keeps the polygon convex.
          const double a = 2 * M_PI * (k + 0.3 * unit(rng)) / 7;
          pts.emplace_back(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
        }
        l->addPath(polygon(pts));
        break;
      }
      default:
        l->addPath(roundedBox({pos(rng), pos(rng)}, size(rng), size(rng), 40));
        l->addPath(ellipse({pos(rng), pos(rng)}, size(rng) / 2, size(rng) / 2, angle(rng), true));
    }
    return l;
  };
  // The mean of all nodes, handles included. For these convex shapes it lies inside, so a line
  // aimed at it is sure to meet the first path.
  auto centroid = [](const VQPath& p) {
    QPointF c;
    for (const auto& n : p.nodes()) c += n->position();
    return c / double(p.countOfNodes());
  };
  for (int i = 0; i < 60; ++i) {
    // Random lines across the shapes.
    auto l = shapes(i);
    const QPointF c = centroid(*l->pathAtIndex(0));
    const double a = angle(rng);
    const QPointF d(std::cos(a) * 900, std::sin(a) * 900);
    // The line is 900 long on either side of the centre, and its start is moved by up to 50 in x
    // and y, so it passes near the centre but seldom through it.
    cases.push_back({"random " + std::to_string(i), std::move(l), c - d + QPointF(pos(rng), pos(rng)) / 6, c + d});
  }
  for (int i = 0; i < 30; ++i) {
    // Lines through an on-curve node and into the shape: one crossing there, not two.
    auto l = shapes(i);
    const VQPath* p = l->pathAtIndex(0);
    const VQNode* n = nullptr;
    for (long k = long(rng() % p->countOfNodes());; ++k)
      if ((n = p->nodeAtIndex(k))->type() != OFFCURVE) break;
    const QPointF through = n->position(), c = centroid(*p);
    // With v as the step from centre to node, the line runs from c + 3v to c - 3v and meets the
    // node at c + v, a third of the way along. Both ends lie outside the first path.
    cases.push_back({"through node " + std::to_string(i), std::move(l), through + (through - c) * 2, c + (c - through) * 3});
  }
  for (int i = 0; i < 20; ++i) {
    // Vertical lines with rounding noise in x.
    auto l = shapes(i);
    const QPointF c = centroid(*l->pathAtIndex(0));
    const double x = c.x() + pos(rng) / 10;
    cases.push_back({"vertical " + std::to_string(i), std::move(l), {x + 1e-9, -2000}, {x - 1e-9, 2000}});
  }
  for (int i = 0; i < 20; ++i) {
    // Just inside the top of an ellipse: two crossings close together.
    auto l = std::make_unique<VQLayer>();
    const double ry = size(rng);
    l->addPath(ellipse({0, 0}, size(rng), ry, 0));
    // Two crossings this near the top are easily taken for one. With both radii 200 and y 0.01
    // below the top they lie about 2 units either side of the middle, 4 apart.
    const double y = ry - 0.01 * (1 + unit(rng));
    cases.push_back({"near tangent " + std::to_string(i), std::move(l), {-1000, y}, {1000, y + 1e-7}});
  }

  Reference ref;
  struct Asked {
    size_t path;
    int id;
    bool curve;
    double base;
  };
  // Kept in step with the cases by index: for each segment asked about, it holds what is needed to
  // turn the answer back into a path and a path time.
  std::vector<std::vector<Asked>> asked(cases.size());
  for (size_t ci = 0; ci < cases.size(); ++ci)
    for (size_t pi = 0; pi < cases[ci].layer->countOfPaths(); ++pi) {
      std::vector<double> bases;
      const auto segs = segments(*cases[ci].layer->pathAtIndex(pi), &bases);
      for (size_t k = 0; k < segs.size(); ++k) {
        std::vector<double> v = flat(segs[k]);
        const std::vector<double> line = flat({cases[ci].a, cases[ci].b});
        // The line's two points follow the segment's own, so a curve case has 12 numbers and a
        // line case 8.
        v.insert(v.end(), line.begin(), line.end());
        asked[ci].push_back({pi, ref.add(segs[k].size() == 4 ? "curveline" : "lineline", v), segs[k].size() == 4, bases[k]});
      }
    }
  ASSERT_TRUE(ref.run()) << ref.problem().toStdString();

  for (size_t ci = 0; ci < cases.size(); ++ci) {
    const LineCase& c = cases[ci];
    // fontTools' hits on the drawn line, at curve parameters and line parameters within [0, 1];
    // hits of one path at one place (a node, from both of its segments) merged.
    struct RefHit {
      double u;
      QPointF p;
      size_t path;
      double pathTime;
      bool curve;
    };
    std::vector<RefHit> expected;
    const double eps = 1e-9;
    for (const Asked& a : asked[ci]) {
      const std::vector<double>& r = ref[a.id];
      const int count = int(r[0]);
      for (int k = 0; k < count; ++k) {
        double t1, u;
        QPointF p;
        if (a.curve) {
          // The two kinds of answer order their fields differently: a curve gives its parameter,
          // the line's parameter and then the point; two lines give the point first.
          t1 = r[1 + 4 * k], u = r[2 + 4 * k], p = {r[3 + 4 * k], r[4 + 4 * k]};
        } else {
          p = {r[1 + 4 * k], r[2 + 4 * k]}, t1 = r[3 + 4 * k], u = r[4 + 4 * k];
        }
        // The reference also reports hits beyond the ends of the segment or of the drawn line. The
        // small margin keeps hits exactly at an end despite rounding.
        if (t1 < -eps || t1 > 1 + eps || u < -eps || u > 1 + eps) continue;
        bool merged = false;
        // Only hits on the same path merge; two paths that cross the line at one place keep a
        // crossing each.
        for (const RefHit& h : expected) merged = merged || (h.path == a.path && std::hypot(h.p.x() - p.x(), h.p.y() - p.y()) < 1e-6);
        if (!merged) expected.push_back({u, p, a.path, a.base + t1, a.curve});
      }
    }
    // Sorts by the parameter along the drawn line, which is the order the crossings are expected
    // in.
    std::stable_sort(expected.begin(), expected.end(), [](const RefHit& x, const RefHit& y) { return x.u < y.u; });
    const std::vector<VQLineCrossing> got = VQCrossingsOfPaths(*c.layer, c.a, c.b);
    // Stops here when the counts differ, since the loop below uses one index for both lists.
    ASSERT_EQ(got.size(), expected.size()) << c.name;
    for (size_t k = 0; k < got.size(); ++k) {
      // fontTools gives curve parameters to six decimals (its point follows that parameter); a
      // crossing of two lines it gives exactly.
      const double pointTolerance = expected[k].curve ? 1e-3 : 1e-6;
      EXPECT_NEAR(got[k].point.x(), expected[k].p.x(), pointTolerance) << c.name << " crossing " << k;
      EXPECT_NEAR(got[k].point.y(), expected[k].p.y(), pointTolerance) << c.name << " crossing " << k;
      EXPECT_EQ(got[k].pathIndex, expected[k].path) << c.name << " crossing " << k;
      // A crossing at a node has the node's own time, whichever segment fontTools saw it on.
      double expectedTime = expected[k].pathTime;
      const double n = double(c.layer->pathAtIndex(got[k].pathIndex)->countOfNodes());
      if (std::fabs(expectedTime - std::round(expectedTime)) < 1e-6 && std::fabs(got[k].pathTime - std::round(got[k].pathTime)) < 1e-6) {
        // Brings whole times into 1 to n. With n = 7, time 0 becomes fmod(6, 7) + 1 = 7, the first
        // node's time, while 3 stays 3 and 7 stays 7.
        expectedTime = std::fmod(std::round(expectedTime) + n - 1, n) + 1;  // the time of a node: 1 ... n
        // The start of a curve falls on a whole time that belongs to a handle: the ellipse curve
        // ending at node 2 begins at time 1, though its start is node 11 with time 11. No node
        // time can be derived from that, so the time is left to the check that leads back to the
        // point.
        if (c.layer->pathAtIndex(got[k].pathIndex)->nodeAtIndex(long(expectedTime) % long(n))->type() == OFFCURVE) expectedTime = got[k].pathTime;
      }
      EXPECT_NEAR(got[k].pathTime, expectedTime, 1e-6) << c.name << " crossing " << k;
      // The path time gives the crossing back.
      const QPointF at = pointAtPathTime(*c.layer->pathAtIndex(got[k].pathIndex), got[k].pathTime);
      EXPECT_NEAR(at.x(), got[k].point.x(), 1e-6) << c.name;
      EXPECT_NEAR(at.y(), got[k].point.y(), 1e-6) << c.name;
    }
    // The start, the crossings and the end, in that order.
    const std::vector<QPointF> all = calculateIntersections(*c.layer, c.a, c.b);
    // The two extra points are the ends of the line, present even when nothing is crossed.
    ASSERT_EQ(all.size(), got.size() + 2);
    EXPECT_EQ(all.front(), c.a);
    EXPECT_EQ(all.back(), c.b);
  }
}

TEST(LayerCutting, ATouchAtANodeIsNoCrossingAndASegmentAlongTheLineGivesNone) {
  // What counts is whether the outline changes sides. At a corner of the base both neighbours are
  // on or above the line, so there is no crossing. In the fourth case the outline comes from below
  // at (100, 50), follows the line to (200, 50) and leaves upwards: one crossing for the whole
  // run, which fits a line starting inside and ending outside. A crossing at the very end of the
  // line counts as well.
  struct Case {
    const char* name;
    std::vector<QPointF> polygon;
    QPointF a, b;
    size_t crossings;
  } cases[] = {
      {"a line through a corner from outside touches", {{0, 0}, {100, 0}, {50, 80}}, {-50, 80}, {150, 80}, 0},
      {"a line through a corner into the triangle crosses once there", {{0, 0}, {100, 0}, {50, 80}}, {50, 120}, {50, -40}, 2},
      {"a line along the base crosses at neither end", {{0, 0}, {100, 0}, {50, 80}}, {-50, 0}, {150, 0}, 0},
      {"along a side with the shape on both sides of it", {{0, 0}, {100, 0}, {100, 50}, {200, 50}, {200, 100}, {0, 100}}, {50, 50}, {300, 50}, 1},
      {"a line ending on the outline", {{0, 0}, {100, 0}, {100, 100}, {0, 100}}, {50, 50}, {100, 50}, 1},
      {"a line of no length", {{0, 0}, {100, 0}, {100, 100}, {0, 100}}, {50, 50}, {50, 50}, 0},
  };
  for (const Case& c : cases) {
    VQLayer l;
    l.addPath(polygon(c.polygon));
    EXPECT_EQ(VQCrossingsOfPaths(l, c.a, c.b).size(), c.crossings) << c.name;
  }
  // Not finite: nothing, no hang.
  VQLayer l;
  l.addPath(polygon({{0, 0}, {100, 0}, {100, 100}}));
  EXPECT_TRUE(VQCrossingsOfPaths(l, {NAN, 0}, {100, 100}).empty());
  EXPECT_TRUE(VQCrossingsOfPaths(l, {0, 0}, {INFINITY, 100}).empty());
}

TEST(LayerCutting, PointSortOrdersAlongTheLineWhateverTheNoise) {
  // A vertical line from the top down, x carrying noise: by x first the order would be wrong.
  std::vector<QPointF> points = {{10 + 1e-9, 50}, {10 - 1e-9, 10}, {10, 90}, {10 + 2e-9, -30}};
  // Measured from the start (10, 100) the points lie 10, 50, 90 and 130 along the line, which
  // gives the order 90, 50, 10, -30 in y.
  VQPointSort(points, {10, 100}, {10, -100});
  ASSERT_EQ(points.size(), 4u);
  EXPECT_EQ(points[0].y(), 90);
  EXPECT_EQ(points[1].y(), 50);
  EXPECT_EQ(points[2].y(), 10);
  EXPECT_EQ(points[3].y(), -30);
}

TEST(LayerCutting, InsertedNodesMatchSplitCubicAtT) {
  std::mt19937 rng(56);
  std::uniform_real_distribution<double> unit(0.02, 0.98), pos(-300, 300), size(40, 500);
  Reference ref;
  struct Done {
    std::vector<QPointF> after;
    int id;
    double time;
  };
  std::vector<Done> done;
  for (int i = 0; i < 40; ++i) {
    VQLayer l;
    l.addPath(ellipse({pos(rng), pos(rng)}, size(rng), size(rng), unit(rng) * 6));
    VQPath* p = l.pathAtIndex(0);
    // The segment ending at node 2 (handles 0 and 1, from the last node) or at node 5.
    const bool wrap = i % 2 == 0;
    const long end = wrap ? 2 : 5;
    // Copied before the insertion, which replaces the handles of this very curve. For end 2 the
    // first index is -1, the last node.
    const std::vector<QPointF> seg = {p->nodeAtIndex(end - 3)->position(), p->nodeAtIndex(end - 2)->position(),
                                      p->nodeAtIndex(end - 1)->position(), p->nodeAtIndex(end)->position()};
    const double t = unit(rng);
    std::vector<double> v = flat(seg);
    v.push_back(t);
    const int id = ref.add("split", v);
    // The curve ending at node e covers the times e - 1 to e, so end 5 with t 0.25 is time 4.25.
    VQNode* made = insertNodeWithPathTime(*p, double(end) - 1 + t);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->type(), CURVE);
    const long at = p->indexOfNode(made);
    // The five points that the split decides: two handles, the new node, two handles. The outer
    // ends of the curve stay where they were.
    done.push_back({{p->nodeAtIndex(at - 2)->position(), p->nodeAtIndex(at - 1)->position(), made->position(),
                     p->nodeAtIndex(at + 1)->position(), p->nodeAtIndex(at + 2)->position()},
                    id, t});
    // One curve with two handles becomes two with four, so 12 nodes grow by an on-curve node and
    // two handles.
    EXPECT_EQ(p->countOfNodes(), 15u);
  }
  ASSERT_TRUE(ref.run()) << ref.problem().toStdString();
  for (const Done& d : done) {
    const std::vector<double>& r = ref[d.id];
    // first: p0 q1 r0 s, second: s r1 q2 p3
    const QPointF expected[] = {{r[2], r[3]}, {r[4], r[5]}, {r[6], r[7]}, {r[10], r[11]}, {r[12], r[13]}};
    for (int k = 0; k < 5; ++k) {
      EXPECT_NEAR(d.after[size_t(k)].x(), expected[k].x(), 1e-9) << d.time << " point " << k;
      EXPECT_NEAR(d.after[size_t(k)].y(), expected[k].y(), 1e-9) << d.time << " point " << k;
    }
  }
  // At a node's own time the node itself is answered and nothing is added; a closed path's first
  // node has the time n.
  VQLayer l;
  l.addPath(ellipse({0, 0}, 100, 50, 0));
  VQPath* p = l.pathAtIndex(0);
  EXPECT_EQ(insertNodeWithPathTime(*p, 5), p->nodeAtIndex(5));
  EXPECT_EQ(insertNodeWithPathTime(*p, 11), p->nodeAtIndex(11));
  // Beyond the last time, 12, and for a value that is no number, the answer is null and the path
  // stays as it was; the count below confirms it.
  EXPECT_EQ(insertNodeWithPathTime(*p, 13), nullptr);
  EXPECT_EQ(insertNodeWithPathTime(*p, NAN), nullptr);
  EXPECT_EQ(p->countOfNodes(), 12u);
  l.addPath(polygon({{0, 0}, {100, 0}, {100, 100}, {0, 100}}));
  VQPath* square = l.pathAtIndex(1);
  EXPECT_EQ(insertNodeWithPathTime(*square, 4), square->nodeAtIndex(0));
  EXPECT_EQ(insertNodeWithPathTime(*square, 0), nullptr) << "a closed path has no time 0";
  // Halfway along the closing side from (0, 100) to (0, 0). The new node goes to the end of the
  // list, index 4, so node 0 stays the first.
  VQNode* mid = insertNodeWithPathTime(*square, 3.5);
  ASSERT_TRUE(mid);
  EXPECT_EQ(square->indexOfNode(mid), 4);
  EXPECT_EQ(mid->position(), QPointF(0, 50));
}

// The signed area of a layer's closed contours by AreaPen, asked in one go.
struct Areas {
  std::vector<int> ids;
};
// Writes each contour as its start point followed by the segments, each led by the number of
// points that follow: 3 for a curve, 1 for a line. The start is that of the first segment, which
// on a closed path is the last on-curve node.
Areas askAreas(Reference& ref, const VQLayer& l) {
  Areas a;
  for (const auto& p : l.paths()) {
    const auto segs = segments(*p);
    if (segs.empty()) continue;
    std::vector<double> v = {segs.front().front().x(), segs.front().front().y()};
    for (const auto& s : segs) {
      v.push_back(s.size() == 4 ? 3 : 1);
      for (size_t k = 1; k < s.size(); ++k) v.insert(v.end(), {s[k].x(), s[k].y()});
    }
    a.ids.push_back(ref.add("area", v));
  }
  return a;
}
// Usable only after the reference has run. Contours in opposite directions have opposite signs, so
// the O adds up to the area of its ring.
double sum(const Reference& ref, const Areas& a) {
  double s = 0;
  for (int id : a.ids) s += ref[id][0];
  return s;
}

TEST(LayerCutting, KnifeCutsKeepTheAreaCloseEveryPieceAndKeepPiecesOnOneSide) {
  struct Case {
    const char* name;
    std::function<void(VQLayer&)> make;
    QPointF a, b;
    size_t contoursAfter;
  };
  // The last number is the count of contours after the cut. The line crosses the O four times and
  // leaves two half rings, not four pieces. In "one crossing" the line starts inside the ellipse,
  // and a single crossing cannot divide it.
  const std::vector<Case> cases = {
      {"one contour", [](VQLayer& l) { l.addPath(ellipse({0, 0}, 200, 120, 0.3)); }, {-400, 10}, {400, -30}, 2},
      {"an O", [](VQLayer& l) {
         l.addPath(ellipse({0, 0}, 250, 300, 0));
         l.addPath(ellipse({0, 0}, 150, 200, 0, true));
       }, {-400, 20}, {400, 20}, 2},
      {"two contours", [](VQLayer& l) {
         l.addPath(ellipse({-200, 0}, 100, 100, 0));
         l.addPath(roundedBox({100, -80}, 200, 160, 50));
       }, {-400, 5}, {400, 25}, 4},
      {"three contours", [](VQLayer& l) {
         l.addPath(ellipse({-300, 0}, 80, 120, 0));
         l.addPath(polygon({{-100, -100}, {100, -100}, {100, 100}, {-100, 100}}));
         l.addPath(ellipse({300, 0}, 80, 120, 1));
       }, {-500, -10}, {500, 10}, 6},
      {"one crossing", [](VQLayer& l) { l.addPath(ellipse({0, 0}, 200, 120, 0)); }, {0, 10}, {400, 10}, 1},
      {"no crossing", [](VQLayer& l) { l.addPath(ellipse({0, 0}, 200, 120, 0)); }, {300, 300}, {400, 300}, 1},
  };
  Reference ref;
  // The same drawing three times: untouched, cut, and with nodes added only, so that both
  // operations are measured against one original.
  struct Run {
    std::unique_ptr<VQLayer> before, cut, nodes;
    Areas aBefore, aCut, aNodes;
    std::vector<std::pair<int, int>> samples;  // (contour, reference id)
  };
  std::vector<Run> runs;
  for (const Case& c : cases) {
    Run r{std::make_unique<VQLayer>(), std::make_unique<VQLayer>(), std::make_unique<VQLayer>(), {}, {}, {}, {}};
    c.make(*r.before);
    c.make(*r.cut);
    c.make(*r.nodes);
    cutPathsInLayer(*r.cut, c.a, c.b);
    addNodesInLayer(*r.nodes, c.a, c.b);
    r.aBefore = askAreas(ref, *r.before);
    r.aCut = askAreas(ref, *r.cut);
    r.aNodes = askAreas(ref, *r.nodes);
    for (size_t pi = 0; pi < r.cut->countOfPaths(); ++pi)
      for (const auto& s : segments(*r.cut->pathAtIndex(pi))) {
        if (s.size() != 4) continue;
        // On-curve nodes can all lie on one side while the curve between them bulges over the
        // line, so points along each curve are checked too.
        for (double t : {0.25, 0.5, 0.75}) {
          std::vector<double> v = flat(s);
          v.push_back(t);
          r.samples.emplace_back(int(pi), ref.add("point", v));
        }
      }
    runs.push_back(std::move(r));
  }
  ASSERT_TRUE(ref.run()) << ref.problem().toStdString();
  for (size_t ci = 0; ci < cases.size(); ++ci) {
    const Case& c = cases[ci];
    const Run& r = runs[ci];
    const double before = sum(ref, r.aBefore);
    EXPECT_NEAR(sum(ref, r.aCut), before, std::fabs(before) * 1e-6) << c.name;
    EXPECT_NEAR(sum(ref, r.aNodes), before, std::fabs(before) * 1e-6) << c.name << " (nodes only)";
    EXPECT_EQ(r.cut->countOfPaths(), c.contoursAfter) << c.name;
    EXPECT_EQ(r.nodes->countOfPaths(), r.before->countOfPaths()) << c.name;
    // Counted on the untouched layer. Because these lines miss the existing nodes, each crossing
    // must add exactly one on-curve node.
    const size_t crossings = VQCrossingsOfPaths(*r.before, c.a, c.b).size();
    size_t nodesBefore = 0, nodesAfter = 0;
    for (const auto& p : r.before->paths())
      for (const auto& n : p->nodes()) nodesBefore += n->type() != OFFCURVE;
    for (const auto& p : r.nodes->paths())
      for (const auto& n : p->nodes()) nodesAfter += n->type() != OFFCURVE;
    EXPECT_EQ(nodesAfter, nodesBefore + crossings) << c.name << ": one node at each crossing";
    // The check of sides runs only where the number of contours grew. The two uncut cases stop
    // here, and so does the O, which has two contours before and after.
    if (c.contoursAfter <= r.before->countOfPaths()) continue;
    // Every piece is closed and lies on one side of the line.
    const QPointF d = c.b - c.a;
    // Cross product of the line's direction with the way from its start to p: positive on the
    // left, negative on the right, zero on the line. It is not divided by the line's length.
    auto side = [&](QPointF p) { return d.x() * (p.y() - c.a.y()) - d.y() * (p.x() - c.a.x()); };
    std::map<int, std::pair<double, double>> range;  // contour: min and max of the side
    auto note = [&](int pi, QPointF p) {
      // A contour seen for the first time starts with an empty range, infinity down to minus
      // infinity, so its first point sets both ends.
      auto& [lo, hi] = range.try_emplace(pi, INFINITY, -INFINITY).first->second;
      lo = std::min(lo, side(p));
      hi = std::max(hi, side(p));
    };
    for (size_t pi = 0; pi < r.cut->countOfPaths(); ++pi) {
      EXPECT_TRUE(r.cut->pathAtIndex(pi)->closed()) << c.name;
      for (const auto& n : r.cut->pathAtIndex(pi)->nodes())
        if (n->type() != OFFCURVE) note(int(pi), n->position());
    }
    for (const auto& [pi, id] : r.samples) note(pi, {ref[id][0], ref[id][1]});
    // The side values grow with the line's length, so the tolerance does too; it stands for a
    // distance of 1e-6 units.
    const double tol = 1e-6 * std::hypot(d.x(), d.y());
    for (const auto& [pi, lh] : range) {
      EXPECT_TRUE(lh.first >= -tol || lh.second <= tol) << c.name << " piece " << pi << " spans the line";
    }
  }
}

TEST(LayerCutting, RemovingASplitNodeKeepingTheShapeGivesTheCurveBack) {
  VQLayer l;
  l.addPath(ellipse({0, 0}, 200, 120, 0.4));
  VQPath* p = l.pathAtIndex(0);
  const std::vector<QPointF> before = [&] {
    std::vector<QPointF> v;
    for (const auto& n : p->nodes()) v.push_back(n->position());
    return v;
  }();
  // A split node: the shape-keeping removal joins the pieces exactly.
  VQNode* made = insertNodeWithPathTime(*p, 4.5);
  ASSERT_TRUE(made);
  ASSERT_TRUE(removeNodeCheckKeepShape(*p, made));
  ASSERT_EQ(p->countOfNodes(), before.size());
  for (size_t k = 0; k < before.size(); ++k) {
    EXPECT_NEAR(p->nodes()[k]->position().x(), before[k].x(), 1e-9) << k;
    EXPECT_NEAR(p->nodes()[k]->position().y(), before[k].y(), 1e-9) << k;
  }
  // A triangle losing a corner goes: one line is no outline.
  VQLayer t;
  t.addPath(polygon({{0, 0}, {100, 0}, {50, 80}}));
  VQPath* tp = t.pathAtIndex(0);
  EXPECT_TRUE(removeNodeCheck(*tp, tp->nodeAtIndex(0)));
  EXPECT_EQ(t.countOfPaths(), 1u);
  // The first removal left a path of two nodes in the layer. This one takes the path out with it,
  // so pointers to the path or its nodes must not be used afterwards.
  EXPECT_TRUE(removeNodeCheck(*t.pathAtIndex(0), t.pathAtIndex(0)->nodeAtIndex(0)));
  EXPECT_EQ(t.countOfPaths(), 0u);
}

TEST(LayerCutting, DividingOpensAClosedPathAndSplitsAnOpenOne) {
  VQLayer l;
  l.addPath(polygon({{0, 0}, {100, 0}, {100, 100}, {0, 100}}));
  // Opening the square at (100, 0) doubles that node: the path now starts and ends there, 5 nodes
  // instead of 4, and the answer is the copy at the end.
  VQNode* end = dividePathAtNode(l, l.pathAtIndex(0)->nodeAtIndex(1));
  ASSERT_TRUE(end);
  ASSERT_EQ(l.countOfPaths(), 1u);
  VQPath* p = l.pathAtIndex(0);
  EXPECT_FALSE(p->closed());
  ASSERT_EQ(p->countOfNodes(), 5u);
  EXPECT_EQ(p->nodeAtIndex(0)->position(), QPointF(100, 0));
  EXPECT_EQ(p->nodeAtIndex(4)->position(), QPointF(100, 0));
  EXPECT_EQ(end, p->nodeAtIndex(4));
  // The open path splits at an inner node; its ends are refused.
  EXPECT_EQ(dividePathAtNode(l, p->nodeAtIndex(0)), nullptr);
  EXPECT_EQ(dividePathAtNode(l, p->nodeAtIndex(4)), nullptr);
  // Node 2 is (0, 100). It ends the first part and begins the second, so 5 nodes become 3 and 3.
  ASSERT_TRUE(dividePathAtNode(l, p->nodeAtIndex(2)));
  ASSERT_EQ(l.countOfPaths(), 2u);
  EXPECT_EQ(l.pathAtIndex(0)->countOfNodes(), 3u);
  EXPECT_EQ(l.pathAtIndex(1)->countOfNodes(), 3u);
  EXPECT_EQ(l.pathAtIndex(1)->nodeAtIndex(0)->position(), QPointF(0, 100));
}

}  // namespace

namespace {
// Sums the cross products of neighbouring nodes, positive for counter-clockwise outlines. Handles
// are treated like corners, so the result is the true area only for paths made of lines.
double signedArea(const VQLayer& l) {
  double a = 0;
  for (const auto& p : l.paths()) {
    const long n = long(p->countOfNodes());
    for (long i = 0; i < n; ++i) {
      const QPointF u = p->nodeAtIndex(i)->position(), v = p->nodeAtIndex((i + 1) % n)->position();
      a += u.x() * v.y() - v.x() * u.y();
    }
  }
  return a / 2;
}

TEST(LayerCutting, RandomCutsNeverLoseAreaOrLeaveOpenContours) {
  // Random outlines of straight lines (self-crossing ones too) and random lines, many cut in a
  // row; outlines with curves and lines through their nodes and along their sides.
  std::mt19937 rng(56056);
  std::uniform_real_distribution<double> pos(-500, 500);
  std::uniform_int_distribution<int> count(3, 9), pick(0, 3);
  int split = 0;
  for (int round = 0; round < 300; ++round) {
    VQLayer l;
    const int contours = 1 + round % 3;
    for (int c = 0; c < contours; ++c) {
      std::vector<QPointF> pts;
      // Whole coordinates let the level lines below pass exactly through nodes, where a crossing
      // is hardest to decide.
      for (int k = count(rng); k > 0; --k) pts.emplace_back(std::round(pos(rng)), std::round(pos(rng)));
      l.addPath(polygon(pts));
    }
    if (round % 5 == 0) l.addPath(ellipse({pos(rng) / 2, pos(rng) / 2}, 50 + std::fabs(pos(rng)) / 3, 60, pos(rng)));
    const double area = signedArea(l);
    // Each cut works on what the one before left behind, so pieces are cut again; the third round
    // only adds nodes.
    for (int cut = 0; cut < 3; ++cut) {
      QPointF a(pos(rng), pos(rng)), b(pos(rng), pos(rng));
      const VQPath* first = l.countOfPaths() ? l.pathAtIndex(0) : nullptr;
      switch (pick(rng)) {
        case 0:  // through a node
          // The line starts exactly at the node and runs away from the old b. The order matters: b
          // is worked out from the new a.
          if (first && first->countOfNodes()) a = first->nodeAtIndex(0)->position(), b = a + (a - b);
          break;
        case 1:  // along a side
          if (first && first->countOfNodes() > 1 && first->nodeAtIndex(1)->type() == LINE) {
            const QPointF u = first->nodeAtIndex(0)->position(), v = first->nodeAtIndex(1)->position();
            // Extends the side by its own length at both ends: (0, 0) to (100, 0) becomes (-100,
            // 0) to (200, 0).
            a = u - (v - u), b = v + (v - u);
          }
          break;
        case 2:  // level, through whole numbers
          a.setY(std::round(a.y()));
          b.setY(a.y());
          break;
        default: break;
      }
      const size_t before = l.countOfPaths();
      if (cut == 2)
        addNodesInLayer(l, a, b);
      else
        cutPathsInLayer(l, a, b);
      // Adds 1 when the number of contours changed.
      split += l.countOfPaths() != before;
      for (const auto& p : l.paths()) ASSERT_TRUE(p->closed()) << round;
    }
    // Rounds with an ellipse are left out because the area sum counts handles as corners, and
    // splitting a curve moves them.
    if (round % 5 != 0) EXPECT_NEAR(signedArea(l), area, 1e-6 * std::max(1.0, std::fabs(area))) << round;
  }
  // Guards against the test passing because the lines missed: of the 600 real cuts more than 150
  // must have changed the number of contours.
  EXPECT_GT(split, 150) << "the lines mostly cut something";
}
}  // namespace
