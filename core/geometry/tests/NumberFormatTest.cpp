#include "core/geometry/VQAffineTransform.h"
#include "core/geometry/VQNumberFormat.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace {

TEST(NumberFormat, FewestDecimals) {
  struct Case {
    int precision;
    double value;
    const char* text;
  } cases[] = {
      {2, 0.0000004, "0"},   {2, 1.0000004, "1"},  {2, -1, "-1"},        {2, 3.999, "4"},
      {2, 12.25, "12.25"},   {3, 2.5, "2.5"},      {3, 7.0004, "7"},      {4, 2.0003, "2.0003"},
      {4, 100000.0001, "100000"}, {0, 2.6, "3"},   {2, -0.9999996, "-1"}, {3, -2.125, "-2.125"},
      {3, 0.5, "0.5"},       {1, 12.25, "12.2"},   {4, 1.23456, "1.2346"}, {-1, 5.5, "6"},
      // Scaled values beyond 64 bits, and whole numbers beyond 32 bits, are written as they are.
      {20, 1.5, "1.5"},      {4, 3e9, "3000000000"}, {2, -5e12, "-5000000000000"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(VQFloatToStringWithPrecision(c.precision, c.value), c.text) << c.precision << ", " << c.value;
}

TEST(NumberFormat, ActualPrecision) {
  struct Case {
    short precision;
    double value;
    short decimals;
  } cases[] = {
      {3, 2.5, 1}, {3, 7.0004, 0}, {-1, 5.5, 0}, {4, 2.0003, 4}, {3, 0, 0}, {2, -12.5, 1}, {3, 1e30, 0}, {18, 1.5, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(actualPrecition(c.precision, c.value), c.decimals) << c.value;
}

TEST(NumberFormat, UUIDsAreNewEveryTime) {
  const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string id = VQString::UUID();
    EXPECT_TRUE(std::regex_match(id, form)) << id;
    EXPECT_TRUE(seen.insert(id).second) << id;
  }
}

TEST(Shearing, AboutALine) {
  VQAffineTransform t;
  t.shearXBy_atCenter(1, -10);
  EXPECT_EQ(t.transformPoint({5, 10}), (VQPoint{5, 10}));
  EXPECT_EQ(t.transformPoint({5, 11}), (VQPoint{6, 11}));
  VQAffineTransform v;
  v.shearYBy_atCenter(0.5, 4);
  EXPECT_EQ(v.transformPoint({2, 1}), (VQPoint{2, 4}));
  EXPECT_EQ(v.transformPoint({-4, 1}), (VQPoint{-4, 1}));
}

TEST(Shearing, AppendsAfterTheReceiver) {
  VQAffineTransform t(VQAffineTransformStruct{1, 0, 0, 1, 10, 0});  // move right by 10
  t.shearXBy_yBy(0.5, 2);
  // (1, 2) moves to (11, 2), then shears to (11 + 0.5·2, 2 + 2·11).
  EXPECT_EQ(t.transformPoint({1, 2}), (VQPoint{12, 24}));
  VQAffineTransform x, y;
  x.shearXBy(3);
  y.shearYBy(3);
  EXPECT_EQ(x.transformPoint({1, 1}), (VQPoint{4, 1}));
  EXPECT_EQ(y.transformPoint({1, 1}), (VQPoint{1, 4}));
}

TEST(Shearing, ResetMapsEveryPointToItself) {
  VQAffineTransform t;
  t.shearXBy_yBy(0.3, -2);
  t.shearYBy_atCenter(4, 7);
  EXPECT_EQ(&t.resetToIdentityMatrix(), &t);
  for (VQPoint p : {VQPoint{0, 0}, VQPoint{3, -7}, VQPoint{1e6, 2}}) EXPECT_EQ(t.transformPoint(p), p);
  EXPECT_NE(t.description().find("{1, 0, 0, 1, 0, 0}"), std::string::npos) << t.description();
}

}  // namespace
