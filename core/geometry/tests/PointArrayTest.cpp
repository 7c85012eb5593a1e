#include "GeometryTestSupport.h"
#include "core/geometry/VQException.h"
#include "core/geometry/VQPointArray.h"

namespace {

TEST(PointArray, GrowsAndRefusesOutOfRange) {
  VQPointArray a;
  EXPECT_EQ(a.count(), 0u);
  EXPECT_EQ(a.firstPoint(), (VQPoint{VQNotFoundDouble, 0}));
  EXPECT_EQ(a.lastPoint(), (VQPoint{VQNotFoundDouble, 0}));
  a.addPoint({1, 2});
  a.insertPoint({0, 0}, 0);
  a.addPoint({3, 4});
  ASSERT_EQ(a.count(), 3u);
  EXPECT_EQ(a.pointAtIndex(0), (VQPoint{0, 0}));
  EXPECT_EQ(a.pointAtIndex(1), (VQPoint{1, 2}));
  EXPECT_EQ(a.pointAtIndex(2), (VQPoint{3, 4}));
  EXPECT_EQ(a.firstPoint(), (VQPoint{0, 0}));
  EXPECT_EQ(a.lastPoint(), (VQPoint{3, 4}));
  EXPECT_EQ(raised([&] { a.pointAtIndex(3); }), std::make_pair(std::string("Index Error"), std::string("Index (3) out if bounds (3)")));
  EXPECT_EQ(raised([&] { a.setPoint({9, 9}, 3); }).first, "Index Error");
  // Inserting or removing past the end is refused instead of writing out of bounds.
  EXPECT_FALSE(raised([&] { a.insertPoint({9, 9}, 4); }).first.empty());
  EXPECT_FALSE(raised([&] { a.removePointAtIndex(3); }).first.empty());
  a.insertPoint({5, 5}, 3);  // at the count: appends
  EXPECT_EQ(a.lastPoint(), (VQPoint{5, 5}));
  a.removePointAtIndex(0);
  EXPECT_EQ(a.firstPoint(), (VQPoint{1, 2}));
  a.setPoint({7, 7}, 0);
  EXPECT_EQ(a.points()[0], (VQPoint{7, 7}));
  a.removeAllPoints();
  EXPECT_EQ(a.count(), 0u);
}

TEST(PointArray, Subarray) {
  VQPointArray a;
  for (VQPoint p : {VQPoint{0, 0}, VQPoint{1, 2}, VQPoint{3, 4}}) a.addPoint(p);
  const VQPointArray sub = a.copySubarrayWithRange(1, 2);
  ASSERT_EQ(sub.count(), 2u);
  EXPECT_EQ(sub.pointAtIndex(0), (VQPoint{1, 2}));
  EXPECT_EQ(sub.pointAtIndex(1), (VQPoint{3, 4}));
  EXPECT_EQ(raised([&] { a.copySubarrayWithRange(2, 2); }),
            std::make_pair(std::string("Range Error"), std::string("Range (4) out if bounds (3)")));
  EXPECT_EQ(a.copySubarrayWithRange(3, 0).count(), 0u);
}

TEST(PointArray, CopiesAreIndependentSharedDataIsNot) {
  auto data = std::make_shared<VQPointData>(VQPointData{{1, 1}, {2, 2}});
  VQPointArray shared(data);
  VQPointArray copy = shared.copy();
  data->push_back({3, 3});
  (*data)[0] = {9, 9};
  EXPECT_EQ(shared.count(), 3u);
  EXPECT_EQ(shared.firstPoint(), (VQPoint{9, 9}));
  EXPECT_EQ(copy.count(), 2u);
  EXPECT_EQ(copy.firstPoint(), (VQPoint{1, 1}));
  shared.addPointsFromArray(shared);  // with itself
  EXPECT_EQ(shared.count(), 6u);
  EXPECT_EQ(shared.lastPoint(), (VQPoint{3, 3}));
}

TEST(PointArray, Description) {
  VQPointArray a = VQPointArray::initWithCapacity(2);
  a.addPoint({1.5, -2});
  const std::string d = a.description();
  EXPECT_EQ(d.rfind("<VQPointArray ", 0), 0u) << d;
  EXPECT_NE(d.find(">(\n{1.5, -2},\n)"), std::string::npos) << d;
}

}  // namespace
