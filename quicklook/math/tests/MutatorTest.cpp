#include "core/geometry/VQException.h"
#include "quicklook/math/MAMathObject.h"
#include "quicklook/math/MAMutatorIndex.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr double U = MALocationIndex::kUnset;

MALocationIndexPtr item(std::vector<double> coordinates, std::vector<double> value) {
  return std::make_shared<MALocationIndex>(coordinates.data(), unsigned(coordinates.size()),
                                           std::make_shared<MAMathObject>(std::move(value)));
}

// Items with unit vectors, as smart components make them: 1 at the item's own position.
std::vector<MALocationIndexPtr> masters(const std::vector<std::vector<double>>& locations) {
  std::vector<MALocationIndexPtr> out;
  for (std::size_t i = 0; i < locations.size(); ++i) {
    MAMathObject v;
    v.setActiveMaster(unsigned(i), unsigned(locations.size()));
    out.push_back(item(locations[i], v.factors()));
  }
  return out;
}

MALocationIndex at(std::vector<double> coordinates) {
  return MALocationIndex(coordinates.data(), unsigned(coordinates.size()), nullptr);
}

std::vector<double> instance(MAMutatorIndex& m, std::vector<double> target) {
  auto v = std::dynamic_pointer_cast<MAMathObject>(m.makeInstance(at(std::move(target))));
  return v ? v->factors() : std::vector<double>{};
}

void expectNear(const std::vector<double>& got, const std::vector<double>& expected, const std::string& what) {
  ASSERT_EQ(got.size(), expected.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], 1e-6) << what << ", element " << i;
}

TEST(Mutator, OneAxis) {
  MAMutatorIndex m(masters({{0}, {100}}));
  EXPECT_EQ(m.bias()->posAtIndex(0), 0);
  ASSERT_EQ(m.locations().size(), 2u);
  EXPECT_EQ(m.locations()[0]->name(), "origin");
  EXPECT_EQ(std::dynamic_pointer_cast<MAMathObject>(m.locations()[1]->mathObject())->factors(),
            (std::vector<double>{-1, 1}));
  struct Case {
    double target;
    std::vector<double> weights;
  } cases[] = {{50, {0.5, 0.5}}, {150, {-0.5, 1.5}}, {-50, {1.5, -0.5}}, {0, {1, 0}}, {100, {0, 1}}, {25, {0.75, 0.25}}};
  for (const Case& c : cases) expectNear(instance(m, {c.target}), c.weights, "target " + std::to_string(c.target));
}

TEST(Mutator, CornersOfASquare) {
  MAMutatorIndex m(masters({{0, 0}, {100, 0}, {0, 100}, {100, 100}}));
  // The corner delta keeps only what the two axes do not already predict there.
  ASSERT_EQ(m.locations().size(), 4u);
  EXPECT_EQ(std::dynamic_pointer_cast<MAMathObject>(m.locations()[3]->mathObject())->factors(),
            (std::vector<double>{1, -1, -1, 1}));
  struct Case {
    std::vector<double> target, weights;
  } cases[] = {
      {{50, 50}, {0.25, 0.25, 0.25, 0.25}},
      {{0, 0}, {1, 0, 0, 0}},
      {{100, 0}, {0, 1, 0, 0}},
      {{0, 100}, {0, 0, 1, 0}},
      {{100, 100}, {0, 0, 0, 1}},
      {{25, 50}, {0.375, 0.125, 0.375, 0.125}},
      {{10, 90}, {0.09, 0.01, 0.81, 0.09}},
  };
  for (const Case& c : cases)
    expectNear(instance(m, c.target), c.weights, std::to_string(c.target[0]) + ", " + std::to_string(c.target[1]));
}

TEST(Mutator, ThreeMastersOnOneAxisArePiecewiseLinear) {
  MAMutatorIndex m(masters({{0}, {40}, {100}}));
  struct Case {
    double target;
    std::vector<double> weights;
  } cases[] = {
      {20, {0.5, 0.5, 0}}, {40, {0, 1, 0}}, {70, {0, 0.5, 0.5}}, {-20, {1.5, -0.5, 0}},
      // Beyond the last master the runner-up is the last farther value visited: the zero point,
      // which comes last, so 100 and 0 extrapolate rather than 100 and 40.
      {130, {-0.3, 0, 1.3}},
  };
  for (const Case& c : cases) expectNear(instance(m, {c.target}), c.weights, "target " + std::to_string(c.target));
}

TEST(Mutator, BiasIsTheMostCommonValueInSinglePrecision) {
  EXPECT_EQ(MAMutatorIndex::mostCommon({}), 0);
  EXPECT_EQ(MAMutatorIndex::mostCommon({0, 100}), 0) << "a tie: the smallest";
  EXPECT_EQ(MAMutatorIndex::mostCommon({1, 3, 3, 5, 5}), 3);
  EXPECT_EQ(MAMutatorIndex::mostCommon({0.1, 0.1, 0.3}), double(0.1f));
  // No item lies at a bias of 0.100000001490116, so the first item becomes the neutral as it is.
  MAMutatorIndex m(masters({{0.1}, {0.1}, {0.3}}));
  EXPECT_EQ(m.bias()->posAtIndex(0), double(0.1f));
  EXPECT_EQ(m.neutral()->posAtIndex(0), 0.1);
}

TEST(Mutator, LimitsResetUntilACoordinateBelowArrives) {
  MAMutatorIndex m(masters({{0}, {1}, {2}}));
  m._collectAxisPoints();
  ASSERT_EQ(m.axes().size(), 1u);
  MALimit limits[1];
  m.getLimits(m.locations(), at({-0.5}), false, limits);
  EXPECT_EQ(limits[0].lower, U);
  EXPECT_EQ(limits[0].middle, 0);
  EXPECT_EQ(limits[0].upper, 2);
  m.getLimits(m.locations(), at({1.5}), false, limits);
  EXPECT_EQ(limits[0].lower, 1);
  EXPECT_EQ(limits[0].middle, U);
  EXPECT_EQ(limits[0].upper, 2);
  m.getLimits(m.locations(), at({1}), false, limits);
  EXPECT_EQ(limits[0].middle, 1);
  EXPECT_EQ(limits[0].lower, U);
}

TEST(Mutator, RunnerUpIsTheLastFartherValue) {
  // Above a current coordinate of 0 come 2, 1, 3: nearest 1, runner-up 3, not 2.
  MAMutatorIndex m;
  std::vector<MALocationIndexPtr> onAxis = {item({2}, {}), item({1}, {}), item({3}, {})};
  EXPECT_NEAR(m._calcOnAxisFactor(at({0}), 0, onAxis, at({3})), (0 - 1) / (3.0 - 1), 1e-12);
  EXPECT_NEAR(m._calcOnAxisFactor(at({0}), 0, onAxis, at({1})), (0 - 3) / (1.0 - 3), 1e-12);
  EXPECT_EQ(m._calcOnAxisFactor(at({0}), 0, onAxis, at({2})), 0);
}

TEST(Mutator, FactorsThatRunAwayCountAsZero) {
  // A delta within 0.0001 of the origin gets no zero point, so its factor is the plain product.
  MAMutatorIndex m(masters({{0}, {0.00005}}));
  struct Case {
    double target;
    double factor;
  } cases[] = {{3e8, 0}, {-4e8, -20000}, {NAN, 0}, {1000, 0.05}};
  for (const Case& c : cases) {
    const auto list = m.getFactors(at({c.target}), false);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->factor(), 1);
    EXPECT_NEAR(list[1]->factor(), c.factor, 1e-9) << c.target;
  }
}

TEST(Mutator, AnUnsetTargetCoordinateDoesNotMoveTheInstance) {
  // The target names only the first of two axes: the second stays at the neutral instead of
  // multiplying the unset marker into a weight.
  MAMutatorIndex m(masters({{0, 0}, {100, 0}, {0, -100}}));
  expectNear(instance(m, {50}), {0.5, 0.5, 0}, "one coordinate of two");
}

TEST(Mutator, GivenNeutral) {
  // The given location is the bias; the items become deltas from a neutral at its origin.
  auto neutral = item({50}, {1, 0});
  MAMutatorIndex m(neutral, {item({50}, {1, 0}), item({150}, {0, 1})});
  EXPECT_EQ(m.bias(), neutral);
  EXPECT_EQ(m.neutral()->posAtIndex(0), 0);
  ASSERT_EQ(m.locations().size(), 1u) << "no origin delta; the item at the bias is skipped";
  EXPECT_EQ(std::dynamic_pointer_cast<MAMathObject>(m.locations()[0]->mathObject())->factors(),
            (std::vector<double>{-1, 1}));
  expectNear(instance(m, {100}), {0.5, 0.5}, "halfway");
}

TEST(Mutator, NeedsItems) {
  EXPECT_THROW(MAMutatorIndex(std::vector<MALocationIndexPtr>{}), VQException);
}

TEST(Mutator, OffAxisDeltasAreLeftOutWhenAskedForAxesOnly) {
  MAMutatorIndex m(masters({{0, 0}, {100, 0}, {0, 100}, {100, 100}}));
  auto v = std::dynamic_pointer_cast<MAMathObject>(m.getInstance(at({100, 100}), true, false));
  ASSERT_TRUE(v);
  // From the axes alone the far corner is extrapolated: +1 along each axis from the neutral.
  expectNear(v->factors(), {-2, 1, 1, 0}, "axes only");
  EXPECT_EQ(m._collectOffAxisPoints().size(), 2u);
}

}  // namespace
