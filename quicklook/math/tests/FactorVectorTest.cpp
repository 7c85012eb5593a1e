#include "core/geometry/VQException.h"
#include "core/geometry/tests/GeometryTestSupport.h"
#include "quicklook/math/MALocation.h"
#include "quicklook/math/MALocationIndex.h"
#include "quicklook/math/MAMathObject.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

std::vector<double> factorsOf(const MAMathSupportPtr& v) {
  auto m = std::dynamic_pointer_cast<MAMathObject>(v);
  return m ? m->factors() : std::vector<double>{-999};
}

TEST(FactorVector, ActiveMaster) {
  MAMathObject v;
  v.setActiveMaster(2, 4);
  EXPECT_EQ(v.factors(), (std::vector<double>{0, 0, 1, 0}));
  v.setActiveMaster(4, 4);
  EXPECT_EQ(v.factors(), (std::vector<double>{0, 0, 0, 0}));
  v.setActiveMaster(0, 0);
  EXPECT_TRUE(v.factors().empty());
}

TEST(FactorVector, ArithmeticInSinglePrecisionCutToTheShorter) {
  const MAMathObject a({1, 2, 3}), b({1, 1}), tenth({0.1}), fifth({0.2});
  EXPECT_EQ(factorsOf(a.__sub__(b)), (std::vector<double>{0, 1}));
  EXPECT_EQ(factorsOf(tenth.__add__(fifth)), (std::vector<double>{double(0.1f + 0.2f)}));
  EXPECT_NEAR(factorsOf(tenth.__add__(fifth))[0], 0.3000000119, 1e-10);
  EXPECT_EQ(factorsOf(a.__mul__(MAMathObject({2, 0.5, 4}))), (std::vector<double>{2, 1, 12}));
  EXPECT_EQ(factorsOf(a.__div__(MAMathObject({2, 4}))), (std::vector<double>{0.5, 0.5}));
  EXPECT_TRUE(factorsOf(a.__add__(MAMathObject())).empty());
  // Scaling reads each element in single precision and keeps the product in double.
  EXPECT_EQ(factorsOf(tenth.__scale__(3)), (std::vector<double>{double(0.1f) * 3}));
}

TEST(FactorVector, AddItemChangesOnlyWhatBothHave) {
  MAMathObject r({0, 0});
  r.addItem(MAMathObject({-1, 1}), 0.5);
  EXPECT_EQ(r.factors(), (std::vector<double>{-0.5, 0.5}));
  MAMathObject longer({0, 0, 7});
  longer.addItem(MAMathObject({-1, 1}), 0.5);
  EXPECT_EQ(longer.factors(), (std::vector<double>{-0.5, 0.5, 7}));
}

TEST(FactorVector, CopiesAreIndependentAndMixingKindsIsRefused) {
  MAMathObject a({1, 2});
  auto copy = std::dynamic_pointer_cast<MAMathObject>(a.copy());
  a.addItem(MAMathObject({1, 1}), 1);
  EXPECT_EQ(copy->factors(), (std::vector<double>{1, 2}));
  EXPECT_EQ(a.contentDescription(), "2, 3");
  EXPECT_EQ(MAMathObject({0.1, -0.5, 1e-20}).contentDescription(), "0.1, -0.5, 1e-20");
  EXPECT_NE(a.description().find("> 2, 3"), std::string::npos);
  EXPECT_FALSE(raised([&] { a.__add__(MALocationIndex()); }).first.empty());
}

TEST(LocationIndex, LimitsAndUnsetCoordinates) {
  MALocationIndex l;
  EXPECT_EQ(l.count(), 0u);
  EXPECT_TRUE(l.isOrigin());
  EXPECT_EQ(l.isOnAxis(), MALocationIndex::kNotFound);
  EXPECT_EQ(l.posAtIndex(3), 9223372036854775808.0);
  l.setPos(5, 2);
  EXPECT_EQ(l.count(), 3u);
  EXPECT_FALSE(l.isOrigin()) << "unset coordinates below the count count as non-zero";
  EXPECT_EQ(l.isOnAxis(), -1);
  l.setPos(0, 0);
  l.setPos(0, 1);
  EXPECT_EQ(l.isOnAxis(), 2);
  l.setPos(1e-16, 2);
  EXPECT_TRUE(l.isOrigin());
  EXPECT_EQ(l.isOnAxis(), MALocationIndex::kNotFound);
  EXPECT_EQ(raised([&] { l.setPos(1, 25); }),
            std::make_pair(std::string("Index to big"), std::string("Indes (25) is above the max count of 25")));
  double many[26] = {};
  EXPECT_EQ(raised([&] { MALocationIndex(many, 26, nullptr); }),
            std::make_pair(std::string("Count is to big"), std::string("Count (26) is above the max count of 25")));
  MALocationIndex full(many, 25, nullptr);
  EXPECT_EQ(full.count(), 25u);
}

TEST(LocationIndex, SubtractionCopiesTheValue) {
  const double a[] = {10, 20, 30}, b[] = {1, 2};
  auto value = std::make_shared<MAMathObject>(std::vector<double>{1, 2});
  MALocationIndex l(a, 3, value), m(b, 2, nullptr);
  auto d = l.subtract(m);
  EXPECT_EQ(d->count(), 3u);
  EXPECT_EQ(d->posAtIndex(0), 9);
  EXPECT_EQ(d->posAtIndex(1), 18);
  // The other location has no third coordinate: the difference stays unset rather than huge.
  EXPECT_EQ(d->posAtIndex(2), MALocationIndex::kUnset);
  value->addItem(MAMathObject({1, 1}), 1);
  EXPECT_EQ(factorsOf(d->mathObject()), (std::vector<double>{1, 2}));
  EXPECT_FALSE(MALocationIndex().subtract(m)->mathObject());
  EXPECT_EQ(raised([&] { l.__add__(m); }).first, "VQNotImplemented");
}

TEST(NamedLocation, AxesAndSplitValues) {
  MALocation l({{"wght", 100.0}, {"wdth", std::make_pair(10.0, 20.0)}}, nullptr);
  EXPECT_EQ(l.allKeys(), (std::vector<std::string>{"wdth", "wght"}));
  EXPECT_TRUE(l.isAmbivalent());
  EXPECT_TRUE(l.isAmbivalent(std::string("wdth")));
  EXPECT_FALSE(l.isAmbivalent(std::string("wght")));
  EXPECT_EQ(std::get<bool>(l.isOnAxis()), false);
  EXPECT_EQ(l.asString(), "(10.000,20.000), 100");
  auto [x, y] = l.split();
  EXPECT_EQ(std::get<double>(*x->objectForKeyedSubscript("wdth")), 10);
  EXPECT_EQ(std::get<double>(*y->objectForKeyedSubscript("wdth")), 20);
  EXPECT_EQ(std::get<double>(*y->objectForKeyedSubscript("wght")), 100);

  MALocation origin;
  EXPECT_TRUE(origin.isOrigin());
  EXPECT_EQ(origin.asString(), "origin");
  EXPECT_TRUE(std::holds_alternative<std::monostate>(origin.isOnAxis()));
  MALocation onWeight({{"wght", 0.5}, {"wdth", 0.0}}, nullptr);
  EXPECT_EQ(std::get<std::string>(onWeight.isOnAxis()), "wght");
  EXPECT_EQ(onWeight.getActiveAxes(), std::vector<std::string>{}) << "0.5 has no integer part";
}

TEST(NamedLocation, DistanceSubtractionAndWhatIsNotThere) {
  MALocation a({{"wght", 3.0}, {"wdth", 4.0}}, nullptr), b({{"wght", 0.0}, {"wdth", 0.0}, {"opsz", 9.0}}, nullptr);
  EXPECT_NEAR(a.distance(&b), 5, 1e-6);
  EXPECT_EQ(a.distance(nullptr), 0);
  EXPECT_FALSE(a.isEqualToLocation(&b));
  EXPECT_TRUE(a.isEqualToLocation(a.copy().get()));
  EXPECT_EQ(a.commonKeys(b), (std::vector<std::string>{"wdth", "wght"}));
  auto d = std::dynamic_pointer_cast<MALocation>(b.__sub__(a));
  ASSERT_TRUE(d);
  EXPECT_EQ(std::get<double>(*d->objectForKeyedSubscript("wght")), -3);
  EXPECT_EQ(d->allKeys(), (std::vector<std::string>{"wdth", "wght"})) << "axes only the receiver has are left out";
  for (auto call : std::initializer_list<std::function<void()>>{
           [&] { a.__scale__(2); }, [&] { a.__add__(b); }, [&] { a.addItem(b, 1); }, [&] { a.__mul__(b); },
           [&] { a.__div__(b); }, [&] { a.transform(b); }, [&] { MALocation::fromTuple({}); },
           [&] { sortLocations({}); }}) {
    const auto [name, reason] = raised(call);
    EXPECT_EQ(name, "VQNotImplemented");
    EXPECT_NE(reason.find(' '), std::string::npos) << reason;
  }
}

}  // namespace
