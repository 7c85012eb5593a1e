// Design-space locations of the smart-component mutator.
#include "quicklook/math/MALocationIndex.h"

#include "core/geometry/VQException.h"

#include <gtest/gtest.h>

namespace {

TEST(LocationIndex, ClassifiesItsPosition) {
  MALocationIndex o;
  EXPECT_TRUE(o.isOrigin());
  EXPECT_EQ(o.isOnAxis(), MALocationIndex::kNotFound);
  EXPECT_EQ(o.contentDescription(), "/");
  EXPECT_EQ(o.getType(), "origin");

  const double onAxis[] = {0, 0.5, 0};
  MALocationIndex a(onAxis, 3, nullptr);
  EXPECT_EQ(a.isOnAxis(), 1);
  EXPECT_EQ(a.getType(), "on-axis, 1");
  EXPECT_EQ(a.contentDescription(), "0.00, 0.50, 0.00");

  const double off[] = {0.2, 0.5};
  MALocationIndex b(off, 2, nullptr);
  EXPECT_EQ(b.isOnAxis(), -1);
  EXPECT_EQ(b.getType(), "off-axis, 0 1");

  const double tiny[] = {1e-16, 0};
  EXPECT_TRUE(MALocationIndex(tiny, 2, nullptr).isOrigin());
}

TEST(LocationIndex, PositionsCountAndCapacity) {
  MALocationIndex l;
  l.setPos(7, 4);
  EXPECT_EQ(l.count(), 5u);
  EXPECT_EQ(l.posAtIndex(0), MALocationIndex::kUnset);
  EXPECT_THROW(l.setPos(1, 25), VQException);
  double many[26] = {};
  EXPECT_NO_THROW(MALocationIndex(many, 25, nullptr));
  EXPECT_THROW(MALocationIndex(many, 26, nullptr), VQException);
}

TEST(LocationIndex, DistanceSkipsZeroAxesAndCopiesDropLabels) {
  const double p[] = {0, 5}, q[] = {3, 5};
  MALocationIndex a(p, 2, nullptr), b(q, 2, nullptr);
  EXPECT_EQ(a.distance(&b), 0);
  EXPECT_TRUE(a.isEqualToLocation(&b));
  EXPECT_EQ(a.distance(nullptr), 0);
  EXPECT_EQ(a.commonAxis(b), (std::vector<unsigned>{0, 1}));
  a.setName("n");
  a.setFactor(0.5);
  a.setId("L1");
  auto c = std::dynamic_pointer_cast<MALocationIndex>(a.copy());
  ASSERT_TRUE(c);
  EXPECT_EQ(c->factor(), 0);
  EXPECT_EQ(c->name(), "");
  EXPECT_EQ(c->id(), "L1");
  EXPECT_EQ(c->posAtIndex(1), 5);
}

}  // namespace
