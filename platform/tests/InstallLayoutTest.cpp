// Where the program's files are found from its own folder, in the build's tree and in an
// installed prefix, from the program's folder and from the library folder alike.
#include "platform/InstallLayout.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using platform::InstallLayout;

TEST(InstallLayout, BuildTreeAndInstalledPrefixAreToldApart) {
  QTemporaryDir dir;
  const QString build = dir.filePath("build/Morvane"), prefix = dir.filePath("opt/my prefix");
  for (const QString& f : {build + "/bin", build + "/lib", build + "/PlugIns", prefix + "/bin",
                           prefix + "/lib/morvane/PlugIns", prefix + "/share/morvane"})
    ASSERT_TRUE(QDir().mkpath(f));
  struct Case {
    QString folder, bundle, libraries, resources;
  } cases[] = {
      {build + "/bin", build, build + "/lib", build + "/share/Morvane"},
      {build + "/lib", build, build + "/lib", build + "/share/Morvane"},
      {build + "/bin/", build, build + "/lib", build + "/share/Morvane"},
      {prefix + "/bin", prefix + "/lib/morvane", prefix + "/lib/morvane", prefix + "/share/morvane"},
      {prefix + "/lib/morvane", prefix + "/lib/morvane", prefix + "/lib/morvane", prefix + "/share/morvane"},
      {prefix + "/lib/../bin", prefix + "/lib/morvane", prefix + "/lib/morvane", prefix + "/share/morvane"},
  };
  for (const Case& c : cases) {
    const InstallLayout l = InstallLayout::aroundFolder(c.folder);
    EXPECT_EQ(l.bundleFolder, c.bundle) << c.folder.toStdString();
    EXPECT_EQ(l.libraryFolder, c.libraries) << c.folder.toStdString();
    EXPECT_EQ(l.resourceFolder, c.resources) << c.folder.toStdString();
  }
}
