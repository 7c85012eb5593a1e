// The conversion of a glyph's layers to compatible TrueType outlines (against fontTools' cu2qu)
// and the bracket layers that become alternate vezozu.
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <gtest/gtest.h>
#include <random>

#include "core/interpolation/VQVariableFontPreparation.h"

using namespace vq::varfont;

namespace {

// Bernstein form of the cubic: t = 0 gives k[0] and t = 1 gives k[3]. The dense samples in
// splineError and its later refinement both come through here, so they measure against the same
// curve.
VQPoint cubicAt(const std::array<VQPoint, 4>& k, double t) {
  const double u = 1 - t;
  return {u * u * u * k[0].x + 3 * u * u * t * k[1].x + 3 * u * t * t * k[2].x + t * t * t * k[3].x,
          u * u * u * k[0].y + 3 * u * u * t * k[1].y + 3 * u * t * t * k[2].y + t * t * t * k[3].y};
}

// The largest distance from points of the quadratic spline to the cubic (sampled densely).
double splineError(const std::vector<VQPoint>& spline, const std::array<VQPoint, 4>& cubic) {
  std::vector<VQPoint> curve;
  for (int i = 0; i <= 2000; ++i) curve.push_back(cubicAt(cubic, i / 2000.0));
  double worst = 0;
  // A spline is its on-curve start, its off-curve points and its on-curve end, so the size minus
  // two counts the off-curve points, and each of those is one quadratic segment. The subtraction
  // is unsigned, so the spline must hold at least two points.
  const size_t offs = spline.size() - 2;
  for (size_t s = 0; s < offs; ++s) {
    const VQPoint c = spline[s + 1];
    // Inner on-curve points are not stored: they lie halfway between neighbouring off-curve
    // points, as TrueType implies them. {P0, C1, C2, P3} gives the segments P0, C1, M and M, C2,
    // P3, with M the middle of C1 and C2.
    const VQPoint a = s == 0 ? spline[0] : VQPoint{(spline[s].x + c.x) / 2, (spline[s].y + c.y) / 2};
    const VQPoint b = s + 1 == offs ? spline.back() : VQPoint{(c.x + spline[s + 2].x) / 2, (c.y + spline[s + 2].y) / 2};
    for (int i = 0; i <= 100; ++i) {
      const double t = i / 100.0, u = 1 - t;
      const VQPoint q{u * u * a.x + 2 * u * t * c.x + t * t * b.x, u * u * a.y + 2 * u * t * c.y + t * t * b.y};
      size_t at = 0;
      double best = 1e18;
      for (size_t j = 0; j < curve.size(); ++j)
        if (const double d = std::hypot(curve[j].x - q.x, curve[j].y - q.y); d < best) best = d, at = j;
      // Refined between the neighbouring samples: the samples alone lie a unit or more apart.
      double lo = std::max(0.0, (double(at) - 1) / 2000.0), hi = std::min(1.0, (double(at) + 1) / 2000.0);
      auto dist = [&](double tt) {
        const VQPoint p = cubicAt(cubic, tt);
        return std::hypot(p.x - q.x, p.y - q.y);
      };
      // Ternary search: each round cuts off the third of the range beyond the farther probe, so 60
      // rounds shrink a range of at most 0.001 to practically nothing. It relies on the distance
      // having one minimum between the neighbouring samples.
      for (int k = 0; k < 60; ++k) {
        const double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
        (dist(m1) < dist(m2) ? hi : lo) = dist(m1) < dist(m2) ? m2 : m1;
      }
      // The sampled distance stands if the refined one is not smaller. The measure runs one way,
      // from the spline to the cubic.
      worst = std::max(worst, std::min(best, dist((lo + hi) / 2)));
    }
  }
  return worst;
}

// The random cases go to the reference script in one batch and its answers, one off-curve count
// per case in the same order, are then held against curvesToQuadratic. The fixed seed gives the
// same cases on each run, so a failing index can be looked up again.
TEST(CompatibleTrueType, AsFewOffCurvesAsCu2quAndWithinTolerance) {
  std::mt19937 rng(5);
  auto coord = [&rng] { return double(int(rng() % 1000)); };
  QJsonArray groups;
  std::vector<std::pair<double, std::vector<std::array<VQPoint, 4>>>> cases;
  for (int round = 0; round < 60; ++round) {
    const double tolerance = round % 3 == 0 ? 0.6 : (round % 3 == 1 ? 1.0 : 0.25);
    std::vector<std::array<VQPoint, 4>> cubics;
    const int layers = 1 + int(rng() % 4);
    // Braced lists are evaluated left to right, so the random draws reach x and y in a fixed
    // order. Plain function arguments would not promise that.
    std::array<VQPoint, 4> base{VQPoint{coord(), coord()}, {coord(), coord()}, {coord(), coord()}, {coord(), coord()}};
    for (int l = 0; l < layers; ++l) {
      auto k = base;
      // Each coordinate moves by 0 to 79 units from the base, so the cubics of one case resemble
      // each other as masters do but still differ in the fit they need.
      for (auto& p : k) p = {p.x + int(rng() % 80), p.y + int(rng() % 80)};
      cubics.push_back(k);
    }
    QJsonArray group, list;
    for (const auto& k : cubics) {
      QJsonArray pts;
      for (const auto& p : k) pts.append(QJsonArray{p.x, p.y});
      list.append(pts);
    }
    // A group is [tolerance, [cubic, ...]], each cubic being four [x, y] pairs.
    group.append(tolerance);
    group.append(list);
    groups.append(group);
    cases.emplace_back(tolerance, cubics);
  }
  QProcess py;
  py.start("/usr/bin/python3", {QStringLiteral(MORVANE_SOURCE_DIR) + "/plugins/variable/tests/cu2qu_reference.py"});
  ASSERT_TRUE(py.waitForStarted());
  py.write(QJsonDocument(groups).toJson());
  // Closing the channel gives the script the end of its input; without it a script that reads to
  // the end would wait until the timeout.
  py.closeWriteChannel();
  ASSERT_TRUE(py.waitForFinished(60000));
  const QJsonArray reference = QJsonDocument::fromJson(py.readAllStandardOutput()).array();
  // A script that fails prints no JSON and leaves an empty array, which stops the test here with
  // the script's own error text.
  ASSERT_EQ(reference.size(), groups.size()) << py.readAllStandardError().toStdString();
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const auto splines = curvesToQuadratic(cases[i].second, cases[i].first);
    ASSERT_EQ(splines.size(), cases[i].second.size());
    const size_t offs = splines.front().size() - 2;
    // The reference is an upper bound: using fewer off-curve points is fine as long as the error
    // check below also holds.
    EXPECT_LE(offs, size_t(reference[qsizetype(i)].toInt()));
    for (size_t l = 0; l < splines.size(); ++l) {
      // Interpolation pairs points by index, so each layer of a case must get the same number of
      // points even where one of them could do with fewer.
      EXPECT_EQ(splines[l].size() - 2, offs);
      EXPECT_LE(splineError(splines[l], cases[i].second[l]), cases[i].first + 0.01);
    }
  }
}

// A circle of four cubics whose handles are 0.5523 of the radius long, 55.23 for r = 100. The node
// list opens with two off-curve points, so the path has to be closed: their curve starts at the
// last node.
std::unique_ptr<VQPath> ring(double cx, double cy, double r) {
  const double c = r * 0.5523;
  auto p = std::make_unique<VQPath>();
  const std::vector<std::tuple<double, double, uint8_t>> nodes{
      {cx + c, cy - r, OFFCURVE}, {cx + r, cy - c, OFFCURVE}, {cx + r, cy, CURVE},   {cx + r, cy + c, OFFCURVE},
      {cx + c, cy + r, OFFCURVE}, {cx, cy + r, CURVE},        {cx - c, cy + r, OFFCURVE}, {cx - r, cy + c, OFFCURVE},
      {cx - r, cy, CURVE},        {cx - r, cy - c, OFFCURVE}, {cx - c, cy - r, OFFCURVE}, {cx, cy - r, LINE}};
  for (const auto& [x, y, t] : nodes) p->appendNodeRaw(std::make_unique<VQNode>(QPointF(x, y), t));
  p->setClosedRaw(true);
  return p;
}

TEST(CompatibleTrueType, EveryLayerGetsTheSamePoints) {
  VQFont font(false);
  for (int i = 0; i < 3; ++i) {
    auto m = std::make_unique<VQFontMaster>();
    m->setAxisValue(0, 100 + 400 * i);
    font.addFontMaster(std::move(m));
  }
  VQGlyph* g = font.addGlyph(std::make_unique<VQGlyph>("o"));
  for (int i = 0; i < 3; ++i) g->layerForKey(font.fontMasterAtIndex(i)->id())->addPath(ring(300, 300, 100 + 150 * i));
  auto brace = g->existingLayerForKey(font.fontMasterAtIndex(0)->id())->copy();
  brace->setLayerId("brace");
  brace->setAssociatedMasterId(font.fontMasterAtIndex(0)->id());
  brace->setName("{300}");
  // Moves one handle from about (355, 200), so the brace layer is no mere copy of its master and
  // has to be fitted together with the others.
  brace->pathAtIndex(0)->nodes()[0]->setPosition(QPointF(390, 150));
  g->setLayer(std::move(brace), "brace");
  // Starts as true so that the check below proves the conversion writes the flag, rather than
  // leaving it alone.
  bool incompatible = true;
  platform::Error e;
  ASSERT_TRUE(convertToCompatibleTrueType(*g, font, 0.6, &e, &incompatible));
  EXPECT_FALSE(incompatible);
  const QStringList ids = variationLayerIds(*g, font);
  // Three master layers and the brace layer, which takes part in the variation through its "{300}"
  // name.
  EXPECT_EQ(ids.size(), 4);
  EXPECT_TRUE(mastersCompatibleForLayerIds(*g, ids));
  const VQPath& big = *g->existingLayerForKey(font.fontMasterAtIndex(2)->id())->pathAtIndex(0);
  // The largest ring needs more than one off-curve point per quarter; every layer gets as many.
  EXPECT_GT(big.countOfNodes(), 8u);
  for (const QString& id : ids) {
    const VQPath& p = *g->existingLayerForKey(id)->pathAtIndex(0);
    EXPECT_EQ(p.countOfNodes(), big.countOfNodes());
    for (const auto& n : p.nodes()) {
      EXPECT_NE(n->type(), CURVE);
      EXPECT_EQ(n->position().x(), std::round(n->position().x()));
    }
  }
}

// One contour against two cannot be matched point by point. The conversion still succeeds and
// reports the mismatch through the flag, and no cubic node may be left in any layer.
TEST(CompatibleTrueType, IncompatibleLayersAreConvertedEachOnItsOwn) {
  VQFont font(false);
  for (int i = 0; i < 2; ++i) font.addFontMaster(std::make_unique<VQFontMaster>());
  VQGlyph* g = font.addGlyph(std::make_unique<VQGlyph>("o"));
  g->layerForKey(font.fontMasterAtIndex(0)->id())->addPath(ring(300, 300, 100));
  g->layerForKey(font.fontMasterAtIndex(1)->id())->addPath(ring(300, 300, 100));
  g->layerForKey(font.fontMasterAtIndex(1)->id())->addPath(ring(300, 300, 50));
  bool incompatible = false;
  ASSERT_TRUE(convertToCompatibleTrueType(*g, font, 0.6, nullptr, &incompatible));
  EXPECT_TRUE(incompatible);
  for (const auto& l : g->layerList())
    for (const auto& p : l->paths())
      for (const auto& n : p->nodes()) EXPECT_NE(n->type(), CURVE);
}

TEST(BracketLayers, BecomeAlternatesWithTheirRecords) {
  VQFont font(false);
  for (int i = 0; i < 2; ++i) {
    auto m = std::make_unique<VQFontMaster>();
    m->setAxisValue(0, 100 + 800 * i);
    font.addFontMaster(std::move(m));
  }
  VQGlyph* g = font.addGlyph(std::make_unique<VQGlyph>("a"));
  for (int i = 0; i < 2; ++i) g->layerForKey(font.fontMasterAtIndex(i)->id())->addPath(ring(300, 300, 100));
  // Adds a layer that belongs to a master but has its own id. Its ring has radius 120, so its
  // width of 240 tells it from the masters' own 200.
  auto addSpecial = [&](int master, const QString& name) {
    auto l = std::make_unique<VQLayer>();
    const QString id = VQNewUUID();
    l->setLayerId(id);
    l->setAssociatedMasterId(font.fontMasterAtIndex(size_t(master))->id());
    l->setName(name);
    l->addPath(ring(300, 300, 120));
    g->setLayer(std::move(l), id);
  };
  addSpecial(0, "Alt [300]");
  addSpecial(1, "Alt [300]");
  addSpecial(1, "Alt [600]");
  addSpecial(0, "Alt ]200]");
  QVariantList records;
  platform::Error e;
  auto made = decomposeBracketLayersSubstitutions(*g, font, records, &e);
  ASSERT_TRUE(made) << e.toString().toStdString();
  // The two "[300]" layers share one alternate, so four special layers give three, in the order
  // [300], [600], ]200]. The special layers leave the glyph, which keeps its two master layers.
  ASSERT_EQ(made->size(), 3u);
  EXPECT_EQ(g->countOfLayers(), 2u);
  ASSERT_EQ(records.size(), 3);
  // The [600] alternate takes master 0's own layer, master 1's bracket layer.
  const VQGlyph& alt600 = *(*made)[1];
  EXPECT_EQ(alt600.name(), records[1].toMap()["TargetGlyph"].toString());
  EXPECT_EQ(alt600.existingLayerForKey(font.fontMasterAtIndex(0)->id())->pathAtIndex(0)->bounds().width(), 200);
  EXPECT_EQ(alt600.existingLayerForKey(font.fontMasterAtIndex(1)->id())->pathAtIndex(0)->bounds().width(), 240);
  // The choice along the first axis is the one instance generation makes.
  const std::vector<std::pair<double, int>> choices{{100, 2}, {199.9, 2}, {200, -1}, {299, -1}, {300, 0},
                                                    {599, 0}, {600, 1},   {900, 1}};
  // "[300]" holds from 300 on and "]200]" below 200, so 199.9 picks record 2 and 200 picks none,
  // given as -1. At 600 both [300] and [600] apply and the higher one wins.
  for (const auto& [value, expected] : choices) EXPECT_EQ(bracketRecordForValue(records, value), expected) << value;
  // A second run finds the names taken.
  font.addVezozuFromArray(std::move(*made));
  // The first run took the bracket layers out of the glyph, so a new one is needed for the second
  // run to have a name to make.
  addSpecial(1, "Alt [300]");
  QVariantList again;
  EXPECT_FALSE(decomposeBracketLayersSubstitutions(*g, font, again, &e));
}

}  // namespace
