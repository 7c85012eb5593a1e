// What the outline filters build on: paths as segments and back, the segment helpers (checked
// against fontTools' bezierTools), the fast transforms with their undo, path direction, and the
// reading of filter parameter arguments.
#include <gtest/gtest.h>

#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <clocale>
#include <cmath>
#include <random>

#include "core/filters/VQFilterArguments.h"
#include "core/geometry/VQPathSegment.h"
#include "core/model/VQFont.h"

namespace {

std::unique_ptr<VQPath> makePath(std::initializer_list<std::tuple<double, double, int>> nodes, bool closed = true) {
  auto p = std::make_unique<VQPath>();
  p->setClosedRaw(closed);
  for (auto [x, y, t] : nodes) p->appendNodeRaw(std::make_unique<VQNode>(QPointF(x, y), uint8_t(t)));
  return p;
}

QString nodesText(const VQPath& p) {
  QStringList out;
  for (const auto& n : p.nodes())
    out << QStringLiteral("%1 %2 %3%4").arg(n->position().x()).arg(n->position().y()).arg(int(n->type())).arg(n->isSmooth() ? "s" : "");
  return out.join(" | ");
}

// A glyph in a font, with its own history, holding one layer.
struct GlyphFixture {
  VQFont font;
  VQGlyph* glyph = nullptr;
  VQLayer* layer = nullptr;
  GlyphFixture() {
    auto g = std::make_unique<VQGlyph>(QStringLiteral("a"));
    glyph = font.addGlyph(std::move(g));
    layer = glyph->layerForKey(font.fontMasterAtIndex(0)->id());
  }
};

}  // namespace

TEST(PathSegments, ClosedPathsStartAtTheirLastOnCurveNodeAndComeBackWhole) {
  // A rounded shape: a line, a cubic, a curve node with one handle, and a quadratic run.
  auto p = makePath({{0, 0, LINE}, {100, 0, LINE}, {150, 0, OFFCURVE}, {200, 50, OFFCURVE}, {200, 100, CURVE},
                     {200, 200, OFFCURVE}, {100, 200, CURVE}, {50, 200, OFFCURVE}, {0, 150, OFFCURVE}, {0, 100, QCURVE}});
  const auto segs = p->pathSegments();
  ASSERT_EQ(segs.size(), 5u);
  EXPECT_EQ(segs[0].type, VQPathSegment::kLine);  // from the last node (0,100) to (0,0)
  EXPECT_EQ(segs[0].startPoint(), (VQPoint{0, 100}));
  EXPECT_EQ(segs[0].endPoint(), (VQPoint{0, 0}));
  EXPECT_EQ(segs[2].type, VQPathSegment::kCurve);
  EXPECT_EQ(segs[2].elements, (std::vector<VQPoint>{{100, 0}, {150, 0}, {200, 50}, {200, 100}}));
  // One handle: the same quadratic as a cubic.
  EXPECT_EQ(segs[3].type, VQPathSegment::kCurve);
  EXPECT_NEAR(segs[3].elements[1].x, 200, 1e-12);
  EXPECT_NEAR(segs[3].elements[1].y, 100 + 200.0 / 3, 1e-9);
  EXPECT_EQ(segs[4].type, VQPathSegment::kQCurve);
  EXPECT_EQ(segs[4].count(), 4u);
  for (size_t i = 0; i + 1 < segs.size(); ++i) EXPECT_EQ(segs[i].endPoint(), segs[i + 1].startPoint());
  EXPECT_EQ(segs.back().endPoint(), segs.front().startPoint());

  // Back to nodes: the same outline, the two-handle cubic in place of the one-handle curve.
  auto q = makePath({});
  q->setPathSegments(segs);
  const auto again = q->pathSegments();
  EXPECT_EQ(again, segs);
  EXPECT_EQ(q->nodeAtIndex(-1)->position(), QPointF(0, 100));
  EXPECT_EQ(q->nodeAtIndex(-1)->type(), QCURVE);
}

TEST(PathSegments, OpenPathsStartAtTheirFirstNodeAndSmoothJoinsAreMarked) {
  auto p = makePath({{0, 0, LINE}, {100, 0, LINE}, {155, 0, OFFCURVE}, {200, 45, OFFCURVE}, {200, 100, CURVE}}, false);
  const auto segs = p->pathSegments();
  ASSERT_EQ(segs.size(), 2u);
  EXPECT_EQ(segs[0].startPoint(), (VQPoint{0, 0}));
  auto q = makePath({}, false);
  q->setPathSegments(segs);
  EXPECT_EQ(nodesText(*q), "0 0 1 | 100 0 1s | 155 0 65 | 200 45 65 | 200 100 35");
  // Segments with non-finite points or too few points are left out; nothing else changes.
  std::vector<VQPathSegment> bad = segs;
  bad.push_back(VQPathSegment::initWithLinePoint1({200, 100}, {NAN, 3}));
  bad.push_back(VQPathSegment{});
  q->setPathSegments(bad);
  EXPECT_EQ(nodesText(*q), "0 0 1 | 100 0 1s | 155 0 65 | 200 45 65 | 200 100 35");
  EXPECT_TRUE(makePath({})->pathSegments().empty());
}

TEST(PathSegments, SettingSegmentsIsOneUndoStepAndRedoable) {
  GlyphFixture f;
  f.layer->addPath(makePath({{0, 0, LINE}, {100, 0, LINE}, {100, 100, LINE}}));
  VQPath* path = f.layer->pathAtIndex(0);
  VQNode* first = path->nodeAtIndex(0);
  const QString before = nodesText(*path);
  VQUndoManager* um = f.glyph->undoManager();
  um->removeAllActions();
  um->beginUndoGrouping();
  path->setPathSegments({VQPathSegment::initWithLinePoint1({100, 100}, {0, 0}),
                         VQPathSegment::initWithCurvePoints({0, 0}, {50, -20}, {100, -20}, {100, 100})});
  um->endUndoGrouping();
  const QString after = nodesText(*path);
  EXPECT_EQ(after, "0 0 1 | 50 -20 65 | 100 -20 65 | 100 100 35");
  EXPECT_EQ(um->levelsOfUndo(), 1u);
  um->undo();
  EXPECT_EQ(nodesText(*path), before);
  EXPECT_EQ(path->nodeAtIndex(0), first);  // the very nodes the earlier steps know
  um->redo();
  EXPECT_EQ(nodesText(*path), after);
  um->undo();
  EXPECT_EQ(nodesText(*path), before);
}

TEST(PathSegments, TransformFastRoundsToTheGridAndUndoesAsOneStep) {
  GlyphFixture f;
  f.layer->addPath(makePath({{0, 0, LINE}, {101, 0, LINE}, {101, 77, LINE}}));
  VQPath* path = f.layer->pathAtIndex(0);
  VQUndoManager* um = f.glyph->undoManager();
  um->removeAllActions();
  VQTransform t;
  t.m11 = 0.5;
  t.tY = 2.2;
  path->transformFast(t, 5);
  EXPECT_EQ(nodesText(*path), "0 0 1 | 50 0 1 | 50 80 1");
  EXPECT_EQ(um->levelsOfUndo(), 1u);
  um->undo();
  EXPECT_EQ(nodesText(*path), "0 0 1 | 101 0 1 | 101 77 1");
  um->redo();
  EXPECT_EQ(nodesText(*path), "0 0 1 | 50 0 1 | 50 80 1");
  VQNode n;
  n.setPositionFast(QPointF(12.4, -12.6), 0.5);
  EXPECT_EQ(n.position(), QPointF(12.5, -12.5));
  n.setPositionFast(QPointF(12.4, -12.6));
  EXPECT_EQ(n.position(), QPointF(12.4, -12.6));
}

TEST(PathSegments, DirectionIsMinusOneCounterClockwiseAndOneClockwise) {
  auto ccw = makePath({{0, 0, LINE}, {100, 0, LINE}, {100, 100, LINE}, {0, 100, LINE}});
  EXPECT_EQ(ccw->direction(), -1);
  ccw->reverse();
  EXPECT_EQ(ccw->direction(), 1);
  // A curve-only contour: its side comes from the curves, not from its two on-curve points.
  auto lens = makePath({{0, 0, CURVE}, {30, -40, OFFCURVE}, {70, -40, OFFCURVE}, {100, 0, CURVE}, {70, 40, OFFCURVE}, {30, 40, OFFCURVE}});
  EXPECT_EQ(lens->direction(), -1);
  EXPECT_EQ(makePath({{0, 0, LINE}, {100, 0, LINE}})->direction(), 0);
  EXPECT_EQ(makePath({{0, 0, LINE}, {100, 0, LINE}, {100, 100, LINE}}, false)->direction(), 0);
  EXPECT_EQ(makePath({{0, 0, LINE}, {NAN, 0, LINE}, {100, 100, LINE}})->direction(), 0);
}

TEST(SegmentHelpers, SplitsAndInflectionsAgreeWithBezierTools) {
  std::mt19937 rng(63);
  std::uniform_real_distribution<double> c(-500, 500), unit(0, 1);
  struct Case {
    VQPathSegment s;
    double t;
  };
  std::vector<Case> cases;
  for (int i = 0; i < 200; ++i)
    cases.push_back({VQPathSegment::initWithCurvePoints({c(rng), c(rng)}, {c(rng), c(rng)}, {c(rng), c(rng)}, {c(rng), c(rng)}), unit(rng)});
  // An S curve, a C curve, and a straight cubic.
  cases.push_back({VQPathSegment::initWithCurvePoints({0, 0}, {50, 100}, {50, -100}, {100, 0}), 0.5});
  cases.push_back({VQPathSegment::initWithCurvePoints({0, 0}, {0, 100}, {100, 100}, {100, 0}), 0.25});
  cases.push_back({VQPathSegment::initWithCurvePoints({0, 0}, {10, 10}, {20, 20}, {30, 30}), 0.75});
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  {
    QFile in(dir.filePath("in"));
    ASSERT_TRUE(in.open(QIODevice::WriteOnly));
    QTextStream s(&in);
    s.setRealNumberPrecision(17);
    for (size_t i = 0; i < cases.size(); ++i) {
      QString pts;
      for (VQPoint p : cases[i].s.elements) pts += QStringLiteral(" %1 %2").arg(p.x, 0, 'g', 17).arg(p.y, 0, 'g', 17);
      s << "split " << i << pts << ' ' << QString::number(cases[i].t, 'g', 17) << '\n';
      s << "inflection " << i << pts << '\n';
    }
  }
  QProcess py;
  py.start("/usr/bin/python3", {QStringLiteral(MORVANE_SEGMENT_REFERENCE), dir.filePath("in"), dir.filePath("out")});
  ASSERT_TRUE(py.waitForFinished(120000));
  ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
  QFile out(dir.filePath("out"));
  ASSERT_TRUE(out.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromUtf8(out.readAll()).split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), qsizetype(cases.size() * 2));
  for (qsizetype k = 0; k < lines.size(); ++k) {
    const QStringList f = lines[k].split(' ');
    const Case& cs = cases[size_t(f[0].toInt())];
    std::vector<double> want;
    for (qsizetype j = 1; j < f.size(); ++j) want.push_back(f[j].toDouble());
    if (k % 2 == 0) {
      VQPathSegment a, b;
      cs.s.splitAtTime(cs.t, &a, &b);
      ASSERT_EQ(want.size(), 16u);
      for (int j = 0; j < 4; ++j) {
        EXPECT_NEAR(a.elements[j].x, want[2 * j], 1e-9);
        EXPECT_NEAR(a.elements[j].y, want[2 * j + 1], 1e-9);
        EXPECT_NEAR(b.elements[j].x, want[8 + 2 * j], 1e-9);
        EXPECT_NEAR(b.elements[j].y, want[8 + 2 * j + 1], 1e-9);
      }
    } else {
      const std::vector<double> got = cs.s.inflectionPoints();
      ASSERT_EQ(got.size(), want.size()) << lines[k].toStdString();
      for (size_t j = 0; j < got.size(); ++j) EXPECT_NEAR(got[j], want[j], 1e-7);
    }
  }
  EXPECT_EQ(cases[cases.size() - 3].s.inflectionPoints().size(), 1u);  // the S curve
  EXPECT_TRUE(cases[cases.size() - 1].s.inflectionPoints().empty());   // straight
}

TEST(SegmentHelpers, QuadraticRunsSplitOnTheirCurveAndLinesAtTheirPoint) {
  const VQPoint q[] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
  const VQPathSegment run = VQPathSegment::initWithQCurve(q, 4);
  VQPathSegment a, b;
  // Several handles: at the implied on-curve point nearest t, so both halves are parts of the run.
  for (double t : {0.5, 0.3, 0.7}) {
    run.splitAtTime(t, &a, &b);
    EXPECT_EQ(a.elements, (std::vector<VQPoint>{{0, 0}, {100, 0}, {100, 50}}));
    EXPECT_EQ(b.elements, (std::vector<VQPoint>{{100, 50}, {100, 100}, {0, 100}}));
    EXPECT_EQ(a.type, VQPathSegment::kQCurve);
  }
  // One handle: exactly at t.
  const VQPoint q1[] = {{0, 0}, {100, 0}, {100, 100}};
  VQPathSegment::initWithQCurve(q1, 3).splitAtTime(0.5, &a, &b);
  EXPECT_EQ(a.elements, (std::vector<VQPoint>{{0, 0}, {50, 0}, {75, 25}}));
  EXPECT_EQ(b.elements, (std::vector<VQPoint>{{75, 25}, {100, 50}, {100, 100}}));
  VQPathSegment::initWithLinePoint1({0, 0}, {10, 20}).splitAtTime(NAN, &a, &b);
  EXPECT_EQ(a.endPoint(), (VQPoint{5, 10}));
}

TEST(SegmentHelpers, NormalizedHandlesGiveTangentsWithoutMovingTheCurve) {
  VQPathSegment s = VQPathSegment::initWithCurvePoints({0, 0}, {0, 0}, {100, 100}, {100, 0});
  s.normalizeHandles();
  EXPECT_GT(std::hypot(s.elements[1].x, s.elements[1].y), 0);
  EXPECT_LT(std::hypot(s.elements[1].x, s.elements[1].y), 0.2);
  VQPathSegment line = VQPathSegment::initWithCurvePoints({0, 0}, {0, 0}, {90, 30}, {90, 30});
  line.normalizeHandles();
  EXPECT_EQ(line.elements[1], (VQPoint{30, 10}));
  EXPECT_EQ(line.elements[2], (VQPoint{60, 20}));
}

TEST(SegmentHelpers, JoinsMeetAtTheMiterOrBevelOrAtTheMiddleWhenForced) {
  struct Row {
    VQPoint end, start;  // a segment along +x ending at `end`, the next along +y starting at `start`
    bool force;
    double limit;
    bool bevel;
    VQPoint meet;
  };
  const Row rows[] = {
      {{100, 0}, {110, 10}, false, 50, false, {110, 0}},  // miter within the limit
      {{100, 0}, {110, 10}, false, 5, true, {}},          // too long: a bevel
      {{100, 0}, {110, 10}, true, 5, false, {105, 5}},    // forced: the middle
      {{100, 0}, {100, 0}, false, 0, false, {100, 0}},    // already joined
  };
  for (const Row& r : rows) {
    VQPathSegment a = VQPathSegment::initWithLinePoint1({0, 0}, r.end);
    VQPathSegment b = VQPathSegment::initWithCurvePoints(r.start, {r.start.x, r.start.y + 30}, {r.start.x, r.start.y + 60}, {r.start.x, r.start.y + 90});
    const auto extra = a.connectWithSegment(b, r.force, r.limit);
    if (r.bevel) {
      ASSERT_EQ(extra.size(), 1u);
      EXPECT_EQ(extra[0].startPoint(), r.end);
      EXPECT_EQ(extra[0].endPoint(), r.start);
      continue;
    }
    // A line grows to the miter; the curve gets a straight piece unless forced.
    EXPECT_EQ(extra.size(), r.force || r.meet == r.start ? 0u : 1u);
    if (!extra.empty()) {
      EXPECT_EQ(extra[0].startPoint(), r.meet);
      EXPECT_EQ(extra[0].endPoint(), r.start);
      continue;
    }
    EXPECT_EQ(a.endPoint(), r.meet);
    EXPECT_EQ(b.startPoint(), r.meet);
    // The curve still leaves in the same direction.
    EXPECT_NEAR(b.elements[1].x - b.elements[0].x, 0, 1e-12);
  }
}

TEST(FilterArguments, GlyphListsNumbersAndTruthValues) {
  bool include = false;
  auto list = getIncludeExcludeGlyphList(QStringList{"CornerRound", "15", " include: a, b  c,"}, &include);
  ASSERT_TRUE(list);
  EXPECT_TRUE(include);
  EXPECT_EQ(*list, (QSet<QString>{"a", "b", "c"}));
  list = getIncludeExcludeGlyphList(QStringList{"X", "exclude:a"}, &include);
  ASSERT_TRUE(list);
  EXPECT_FALSE(include);
  list = getIncludeExcludeGlyphList(QStringList{"X", "include:"}, &include);
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->isEmpty());
  include = false;
  EXPECT_FALSE(getIncludeExcludeGlyphList(QStringList{"include:a"}, &include));
  EXPECT_FALSE(getIncludeExcludeGlyphList(QStringList{"X", "10", "1"}, &include));
  EXPECT_FALSE(include);

  // Under a comma locale too: parameter texts are written with a point.
  std::setlocale(LC_ALL, "de_DE.UTF-8");
  QLocale::setDefault(QLocale(QLocale::German));
  const struct {
    const char* text;
    double number;
    bool truth;
  } rows[] = {{"15", 15, true},     {" 12.5mm", 12.5, true}, {"-.5", -0.5, false}, {"1e2", 100, true},
              {"abc", 0, false},    {"", 0, false},          {"0", 0, false},      {"007", 7, true},
              {"yes", 0, true},     {"True", 0, true},       {"no", 0, false},     {"1e999", 0, true},
              {"nan", 0, false},    {"inf", 0, false},       {"12,5", 12, true},   {"+0.0", 0, false}};
  for (const auto& r : rows) {
    EXPECT_EQ(vq::filters::leadingNumber(QString::fromUtf8(r.text)), r.number) << r.text;
    EXPECT_EQ(vq::filters::truthValue(QString::fromUtf8(r.text)), r.truth) << r.text;
  }
  std::setlocale(LC_ALL, "C");
  QLocale::setDefault(QLocale::c());
}
