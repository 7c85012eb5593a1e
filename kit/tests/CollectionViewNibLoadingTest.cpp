/*
 * Exercises loading a layout by name for an owner object: success, two kinds of failure, and a
 * layout that belongs to another bundle. Builder functions are registered under names first, and
 * loadNibNamed runs the matching one with the owner and a list for its top-level objects. A
 * failure gives no list and, where an error is passed, a text naming the owner's class.
 */
#include "kit/VQCollectionViewNibLoading.h"

#include "platform/ClassRegistry.h"

#include <QWidget>
#include <gtest/gtest.h>

namespace {

class Owner : public platform::Object {
 public:
  QWidget* built = nullptr;
};
MORVANE_REGISTER_CLASS(Owner);

// Runs during static initialisation, so both layouts are in place before a test starts; the second
// is registered only if the first succeeded.
const bool nibs = NSBundle_NibLoading::registerNib(QStringLiteral("TestLayout"), [](platform::Object* o, QList<QObject*>* top) {
  auto* w = new QWidget;
  static_cast<Owner*>(o)->built = w;
  top->append(w);
  return true;
}) && NSBundle_NibLoading::registerNib(QStringLiteral("BrokenLayout"), [](platform::Object*, QList<QObject*>* top) {
  top->append(new QObject);
  return false;
});

TEST(NibLoading, LoadsTheOwnersLayoutOrSaysWhyNot) {
  ASSERT_TRUE(nibs);
  auto owner = platform::ClassRegistry::shared().createAs<Owner>(QStringLiteral("Owner"));
  ASSERT_TRUE(owner);
  platform::Error error;
  auto top = NSBundle_NibLoading::loadNibNamed(QStringLiteral("TestLayout"), owner.get(), &error);
  ASSERT_TRUE(top);
  ASSERT_EQ(top->size(), 1);
  EXPECT_EQ(top->first(), owner->built);
  // The caller owns the loaded objects; owner->built must not be used after this.
  qDeleteAll(*top);

  EXPECT_FALSE(NSBundle_NibLoading::loadNibNamed(QStringLiteral("Missing"), owner.get(), &error));
  EXPECT_EQ(error.domain(), QStringLiteral("VQMorvaneDomain"));
  EXPECT_EQ(error.code(), 1);
  EXPECT_EQ(error.localizedDescription(), QStringLiteral("Error loading nib for Class: Owner"));

  EXPECT_FALSE(NSBundle_NibLoading::loadNibNamed(QStringLiteral("BrokenLayout"), owner.get(), &error));
  EXPECT_EQ(error.localizedDescription(), QStringLiteral("Error instantiating nib for Class: Owner"));
  // A layout registered by another bundle is not the owner's.
  platform::ClassRegistry::shared().setLoadingBundlePath(QStringLiteral("/tmp/Other.morvanePlugin"));
  // The path in force at registration decides the layout's bundle, so it is set only around this
  // call.
  NSBundle_NibLoading::registerNib(QStringLiteral("OtherLayout"), [](platform::Object*, QList<QObject*>*) { return true; });
  platform::ClassRegistry::shared().setLoadingBundlePath(QString());
  EXPECT_FALSE(NSBundle_NibLoading::loadNibNamed(QStringLiteral("OtherLayout"), owner.get(), nullptr));
}

}  // namespace
