#include <gtest/gtest.h>

#include "platform/ClassRegistry.h"
#include "platform/Error.h"

namespace {

struct Thing : platform::Object {
  bool respondsToSelector(std::string_view s) const override { return s == "optional"; }
};
MORVANE_REGISTER_CLASS(Thing);

TEST(Error, DescriptionFallsBackToDomainAndCode) {
  platform::Error e("VQMorvaneDomain", 7);
  EXPECT_EQ(e.localizedDescription(),
            "The operation couldn't be completed. (VQMorvaneDomain error 7.)");
  platform::Error out;
  EXPECT_FALSE(platform::setError(&out, "D", 3, "Bad", "Try again"));
  EXPECT_EQ(out.localizedDescription(), "Bad");
  EXPECT_EQ(out.localizedRecoverySuggestion(), "Try again");
  EXPECT_FALSE(platform::setError(nullptr, "D", 3, "ignored"));
}

TEST(ClassRegistry, CreatesByNameAndNamesTheInstance) {
  auto obj = platform::ClassRegistry::shared().create("Thing");
  ASSERT_TRUE(obj);
  EXPECT_EQ(obj->className(), "Thing");
  EXPECT_TRUE(obj->respondsToSelector("optional"));
  EXPECT_FALSE(platform::ClassRegistry::shared().create("NoSuchClass"));
}

}  // namespace
