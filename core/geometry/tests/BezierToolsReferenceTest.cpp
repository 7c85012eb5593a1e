// Generated cases checked against fontTools' bezierTools, run by Debian's Python.
#include "GeometryTestSupport.h"
#include "core/geometry/VQGeometry.h"

#include <QByteArray>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

namespace {

struct Case {
  std::string kind;
  std::vector<double> in;
};

struct Curve {
  VQPoint p[4];
};

class BezierToolsReference : public ::testing::Test {
protected:
  // The cases are generated once; each test asks the reference only about its own kind. A failure
  // to get answers fails the test rather than skipping it.
  void SetUp() override {
    if (cases.empty()) generate();
  }
  void need(const std::string& kind) {
    answers.clear();
    problem.clear();
    ask(kind);
    std::size_t expected = 0;
    for (const Case& c : cases) expected += c.kind == kind;
    ASSERT_EQ(answers.size(), expected) << problem;
  }

  static Curve randomCurve(double extent) {
    std::uniform_real_distribution<double> c(-extent, extent);
    Curve k;
    for (VQPoint& p : k.p) p = {c(rng), c(rng)};
    return k;
  }
  // A quarter of an ellipse, turned and placed anywhere, with the usual handle lengths: the kind of
  // segment outlines are made of.
  static Curve glyphCurve() {
    std::uniform_real_distribution<double> c(-400, 400), r(20, 600), angle(0, 2 * M_PI);
    const double rx = r(rng), ry = r(rng), turn = angle(rng), kappa = 0.5523;
    const VQPoint centre{c(rng), c(rng)};
    const VQPoint local[4] = {{rx, 0}, {rx, ry * kappa}, {rx * kappa, ry}, {0, ry}};
    Curve k;
    for (int i = 0; i < 4; ++i)
      k.p[i] = {centre.x + local[i].x * std::cos(turn) - local[i].y * std::sin(turn),
                centre.y + local[i].x * std::sin(turn) + local[i].y * std::cos(turn)};
    return k;
  }
  static std::vector<double> flat(const Curve& k) {
    return {k.p[0].x, k.p[0].y, k.p[1].x, k.p[1].y, k.p[2].x, k.p[2].y, k.p[3].x, k.p[3].y};
  }
  static void add(const std::string& kind, std::vector<double> in) { cases.push_back({kind, std::move(in)}); }

  static void generate() {
    std::uniform_real_distribution<double> unit(0, 1);
    for (int i = 0; i < 300; ++i) {
      auto in = flat(randomCurve(800));
      in.push_back(i < 250 ? unit(rng) : unit(rng) * 2 - 0.5);  // a few outside the segment
      add("point", in);
    }
    for (int i = 0; i < 300; ++i) {
      auto in = flat(randomCurve(800));
      in.push_back(unit(rng));
      add("split", in);
    }
    for (int i = 0; i < 150; ++i) add("length", flat(randomCurve(600)));
    for (int i = 0; i < 80; ++i) {
      const Curve k = i < 40 ? glyphCurve() : randomCurve(600);
      auto in = flat(k);
      in.push_back((0.05 + 0.9 * unit(rng)) * VQLengthOfSegment(k.p[0], k.p[1], k.p[2], k.p[3]));
      add("tdist", in);
    }
    for (int i = 0; i < 300; ++i) {
      std::uniform_real_distribution<double> c(-500, 500);
      add("lineline", {c(rng), c(rng), c(rng), c(rng), c(rng), c(rng), c(rng), c(rng)});
    }
    for (int i = 0; i < 300; ++i) {
      const Curve k = randomCurve(500);
      auto in = flat(k);
      if (i % 2 == 0) {
        // A line through two points of the curve, reaching a little beyond both.
        const VQPoint a = VQPointAtTime(k.p[0], k.p[1], k.p[2], k.p[3], 0.05 + 0.9 * unit(rng));
        const VQPoint b = VQPointAtTime(k.p[0], k.p[1], k.p[2], k.p[3], 0.05 + 0.9 * unit(rng));
        const double s = 0.2 + unit(rng);
        in.insert(in.end(), {a.x + (a.x - b.x) * s, a.y + (a.y - b.y) * s, b.x + (b.x - a.x) * s, b.y + (b.y - a.y) * s});
      } else {
        std::uniform_real_distribution<double> c(-500, 500);
        in.insert(in.end(), {c(rng), c(rng), c(rng), c(rng)});
      }
      add("curveline", in);
    }
    for (int i = 0; i < 60; ++i) {
      auto in = flat(randomCurve(400));
      auto other = flat(randomCurve(400));
      in.insert(in.end(), other.begin(), other.end());
      add("curvecurve", in);
    }
  }

  static void ask(const std::string& kind) {
    const QString script = QStringLiteral(MORVANE_BEZIER_REFERENCE);
    QTemporaryDir dir;
    if (!dir.isValid()) {
      problem = "no temporary folder";
      return;
    }
    const std::string in = (dir.path() + "/cases.txt").toStdString();
    const std::string out = (dir.path() + "/answers.txt").toStdString();
    {
      std::ofstream f(in);
      f.precision(17);
      for (std::size_t id = 0; id < cases.size(); ++id) {
        if (cases[id].kind != kind) continue;
        f << cases[id].kind << ' ' << id;
        for (double v : cases[id].in) f << ' ' << v;
        f << '\n';
      }
    }
    QProcess python;
    python.start("/usr/bin/python3", {script, QString::fromStdString(in), QString::fromStdString(out)});
    if (!python.waitForFinished(240000) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0) {
      problem = "the reference script failed: " + python.readAllStandardError().toStdString();
      return;
    }
    std::ifstream f(out);
    std::string line;
    while (std::getline(f, line)) {
      std::istringstream s(line);
      std::size_t id;
      s >> id;
      std::vector<double> values;
      double v;
      while (s >> v) values.push_back(v);
      answers[id] = values;
    }
  }

  template <typename F>
  void forEach(const std::string& kind, F check) {
    need(kind);
    if (HasFatalFailure()) return;
    int seen = 0;
    for (std::size_t id = 0; id < cases.size(); ++id) {
      if (cases[id].kind != kind) continue;
      ++seen;
      SCOPED_TRACE("case " + std::to_string(id));
      const std::vector<double>& v = cases[id].in;
      const Curve k{{{v[0], v[1]}, {v[2], v[3]}, {v[4], v[5]}, {v[6], v[7]}}};
      check(k, v, answers[id]);
    }
    ASSERT_GT(seen, 0);
  }

  static inline std::mt19937 rng{20261214};
  static inline std::vector<Case> cases;
  static inline std::map<std::size_t, std::vector<double>> answers;
  static inline std::string problem;
};

TEST_F(BezierToolsReference, PointAtTime) {
  forEach("point", [](const Curve& k, const std::vector<double>& v, const std::vector<double>& a) {
    EXPECT_POINT_NEAR(VQPointAtTime(k.p[0], k.p[1], k.p[2], k.p[3], v[8]), a[0], a[1], 1e-6);
  });
}

TEST_F(BezierToolsReference, Splitting) {
  forEach("split", [](const Curve& k, const std::vector<double>& v, const std::vector<double>& a) {
    VQPoint o[7];
    VQDividSegment(k.p[0], k.p[1], k.p[2], k.p[3], v[8], &o[0], &o[1], &o[2], &o[3], &o[4], &o[5], &o[6]);
    const VQPoint expected[8] = {{a[0], a[1]},   {a[2], a[3]},   {a[4], a[5]},   {a[6], a[7]},
                                 {a[8], a[9]},   {a[10], a[11]}, {a[12], a[13]}, {a[14], a[15]}};
    const VQPoint ours[8] = {o[0], o[1], o[2], o[3], o[3], o[4], o[5], o[6]};
    for (int i = 0; i < 8; ++i) {
      SCOPED_TRACE(i);
      EXPECT_POINT_NEAR(ours[i], expected[i].x, expected[i].y, 1e-6);
    }
  });
}

TEST_F(BezierToolsReference, ArcLength) {
  double worst = 0;
  forEach("length", [&](const Curve& k, const std::vector<double>&, const std::vector<double>& a) {
    const double ours = VQLengthOfSegment(k.p[0], k.p[1], k.p[2], k.p[3]);
    // The ten-chord polygon through fontTools' points, to single-precision distances.
    EXPECT_NEAR(ours, a[0], 1e-6 * a[0]);
    // The polygon falls short of the measured arc length, by little on curves like these.
    EXPECT_LE(ours, a[1] * (1 + 1e-6));
    worst = std::max(worst, (a[1] - ours) / a[1]);
  });
  EXPECT_LT(worst, 0.05);
  RecordProperty("worst_relative_shortfall", std::to_string(worst));
}

TEST_F(BezierToolsReference, ParameterForDistance) {
  // Four damped refinement steps over ten-chord lengths land near, not on, the exact parameter: on
  // outline-like quarter ellipses within 0.025, on any curve within 0.06 (0.017 and 0.045 measured).
  int n = 0;
  forEach("tdist", [&](const Curve& k, const std::vector<double>& v, const std::vector<double>& a) {
    const double t = VQTForDistance(v[8], k.p[0], k.p[1], k.p[2], k.p[3], 1.0);
    EXPECT_NEAR(t, a[0], n++ < 40 ? 0.025 : 0.06);
  });
}

TEST_F(BezierToolsReference, LineLineIntersections) {
  forEach("lineline", [](const Curve& k, const std::vector<double>&, const std::vector<double>& a) {
    const VQPoint a1 = k.p[0], a2 = k.p[1], b1 = k.p[2], b2 = k.p[3];
    const double angle = std::fabs(std::sin(std::atan2(a2.y - a1.y, a2.x - a1.x) - std::atan2(b2.y - b1.y, b2.x - b1.x)));
    const bool steep = std::fabs(a2.x - a1.x) < 1 || std::fabs(b2.x - b1.x) < 1;
    if (angle < 0.1 || steep || a[0] != 1) return;  // near-parallel or near-vertical lines: see the tables
    const double x = a[1], y = a[2], t1 = a[3], t2 = a[4];
    const double tol = 1e-6 * std::max(1.0, std::hypot(x, y));
    EXPECT_POINT_NEAR(VQIntersectLineLineUnlimited(a1, a2, b1, b2), x, y, tol);
    const VQPoint segment = VQIntersectLineLine(a1, a2, b1, b2);
    auto inside = [](double t) { return t > 1e-4 && t < 1 - 1e-4; };
    auto outside = [](double t) { return t < -1e-4 || t > 1 + 1e-4; };
    if (inside(t1) && inside(t2)) EXPECT_POINT_NEAR(segment, x, y, tol);
    else if (outside(t1) || outside(t2)) EXPECT_POINT_NEAR(segment, VQNotFoundDouble, 0, 0);
  });
}

TEST_F(BezierToolsReference, CurveLineIntersections) {
  int compared = 0;
  forEach("curveline", [&](const Curve& k, const std::vector<double>& v, const std::vector<double>& a) {
    const VQPoint l0{v[8], v[9]}, l1{v[10], v[11]};
    std::vector<double> times;
    std::vector<VQPoint> points;
    for (std::size_t i = 0; i < std::size_t(a[0]); ++i) {
      const double t = a[1 + 4 * i], u = a[2 + 4 * i];
      // Too close to an end of either to say which side the two computations fall on.
      if (t < 1e-4 || t > 1 - 1e-4 || std::fabs(u - 0.00001) < 1e-4 || std::fabs(u - 0.9999) < 1e-4) return;
      if (!times.empty() && std::fabs(t - times.back()) < 1e-4) return;  // touching, not crossing
      if (u > 0.00001 && u < 0.9999) {
        times.push_back(t);
        points.push_back({a[3 + 4 * i], a[4 + 4 * i]});
      }
    }
    ++compared;
    const auto ourTimes = VQIntersectBezier3LineTimes(false, k.p[0], k.p[1], k.p[2], k.p[3], l0, l1);
    const auto ourPoints = VQIntersectBezier3Line(k.p[0], k.p[1], k.p[2], k.p[3], l0, l1);
    const std::vector<double> gotTimes = ourTimes.value_or(std::vector<double>{});
    const std::vector<VQPoint> gotPoints = ourPoints.value_or(std::vector<VQPoint>{});
    ASSERT_EQ(gotTimes.size(), times.size());
    ASSERT_EQ(gotPoints.size(), points.size());
    for (std::size_t i = 0; i < times.size(); ++i) {
      EXPECT_NEAR(gotTimes[i], times[i], 1e-6);
      // Points agree as far as the parameters do: scaled by the curve's speed there.
      VQPoint o[7];
      VQDividSegment(k.p[0], k.p[1], k.p[2], k.p[3], times[i], &o[0], &o[1], &o[2], &o[3], &o[4], &o[5], &o[6]);
      const double speed = 3 * std::hypot(o[4].x - o[2].x, o[4].y - o[2].y);
      EXPECT_POINT_NEAR(gotPoints[i], points[i].x, points[i].y, 1e-6 * (1 + speed));
    }
  });
  EXPECT_GT(compared, 250);
}

TEST_F(BezierToolsReference, CurveCurveIntersections) {
  forEach("curvecurve", [](const Curve& k, const std::vector<double>& v, const std::vector<double>& a) {
    const Curve b{{{v[8], v[9]}, {v[10], v[11]}, {v[12], v[13]}, {v[14], v[15]}}};
    std::vector<VQPoint> expected;
    for (std::size_t i = 0; i < std::size_t(a[0]); ++i) expected.push_back({a[1 + 2 * i], a[2 + 2 * i]});
    const std::vector<VQPoint> ours =
        VQIntersectBezier3Bezier3(k.p[0], k.p[1], k.p[2], k.p[3], b.p[0], b.p[1], b.p[2], b.p[3])
            .value_or(std::vector<VQPoint>{});
    // Subdivision stops at flat pieces (up to 1 unit long along one axis) and crosses their chords,
    // so its points are close rather than exact: within 0.055 on these cases.
    auto near = [](const std::vector<VQPoint>& list, VQPoint p) {
      return std::any_of(list.begin(), list.end(), [&](VQPoint q) { return std::hypot(q.x - p.x, q.y - p.y) < 0.1; });
    };
    for (VQPoint p : expected) EXPECT_TRUE(near(ours, p)) << "missed " << p.x << ", " << p.y;
    for (VQPoint p : ours) EXPECT_TRUE(near(expected, p)) << "extra " << p.x << ", " << p.y;
  });
}

}  // namespace
