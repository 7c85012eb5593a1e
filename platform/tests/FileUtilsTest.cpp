#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileUtils.h"

namespace fu = platform::FileUtils;
using platform::Error;

namespace {

QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

TEST(FileUtils, AtomicWriteCreatesAndReplaces) {
  QTemporaryDir dir;
  const QString path = dir.filePath("doc.morvane");
  ASSERT_TRUE(fu::writeFileAtomically(path, "first"));
  EXPECT_EQ(readAll(path), "first");
  ASSERT_TRUE(fu::writeFileAtomically(path, "second, longer"));
  EXPECT_EQ(readAll(path), "second, longer");
  ASSERT_TRUE(fu::writeFileAtomically(path, ""));
  EXPECT_EQ(readAll(path), "");
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"doc.morvane"});
}

TEST(FileUtils, AtomicWriteFailureLeavesTheOldFileUntouched) {
  QTemporaryDir dir;
  const QString path = dir.filePath("doc.morvane");
  ASSERT_TRUE(fu::writeFileAtomically(path, "precious"));

  // The write runs out of room half-way (a file-size limit stands in for a full disk).
  struct rlimit old {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  Error error;
  const bool ok = fu::writeFileAtomically(path, QByteArray(100000, 'x'), &error);
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, previous);

  EXPECT_FALSE(ok);
  EXPECT_FALSE(error.localizedDescription().isEmpty());
  EXPECT_EQ(error.filePath(), path);
  EXPECT_EQ(readAll(path), "precious");
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"doc.morvane"});

  // A folder that cannot exist.
  EXPECT_FALSE(fu::writeFileAtomically(path + "/inside", "x", &error));
  EXPECT_EQ(readAll(path), "precious");
}

TEST(FileUtils, ExtendedAttributesAgreeWithTheSystemAndFollowLinks) {
  if (!QFile::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
  QTemporaryDir dir;
  const QString file = dir.filePath("font.morvane");
  const QString link = dir.filePath("link.morvane");
  ASSERT_TRUE(fu::writeFileAtomically(file, "content"));
  ASSERT_TRUE(QFile::link(file, link));

  const QByteArray value("bplist00\x00\x01\xFF binary", 18);
  Error error;
  if (!fu::setExtendedAttribute(link, "com.brenvold.UIStore", value, &error)) {
    if (error.code() == ENOTSUP) GTEST_SKIP() << "no user attributes on this file system";
    FAIL() << error.toString().toStdString();
  }
  // Written through the link onto the file, under the "user." name.
  QProcess py;
  py.start("/usr/bin/python3", {"-c",
                                "import os,sys; v=os.getxattr(sys.argv[1],'user.com.brenvold.UIStore',follow_symlinks=False);"
                                "print(v.hex()); os.setxattr(sys.argv[1],'user.other',b'from python')",
                                file});
  ASSERT_TRUE(py.waitForFinished(30000));
  EXPECT_EQ(py.readAllStandardOutput().trimmed(), value.toHex()) << py.readAllStandardError().toStdString();

  QByteArray back;
  ASSERT_TRUE(fu::getExtendedAttribute(file, "user.com.brenvold.UIStore", &back));
  EXPECT_EQ(back, value);
  ASSERT_TRUE(fu::getExtendedAttribute(link, "other", &back));
  EXPECT_EQ(back, "from python");

  // Replacing with an empty value, then removing.
  ASSERT_TRUE(fu::setExtendedAttribute(file, "com.brenvold.UIStore", {}));
  ASSERT_TRUE(fu::getExtendedAttribute(file, "com.brenvold.UIStore", &back));
  EXPECT_TRUE(back.isEmpty());
  ASSERT_TRUE(fu::removeExtendedAttribute(link, "com.brenvold.UIStore"));
  EXPECT_FALSE(fu::getExtendedAttribute(file, "com.brenvold.UIStore", &back, &error));
  EXPECT_EQ(error.code(), ENODATA);
  EXPECT_EQ(error.domain(), platform::kPOSIXErrorDomain);

  EXPECT_FALSE(fu::getExtendedAttribute(dir.filePath("missing"), "other", &back, &error));
  EXPECT_EQ(error.code(), ENOENT);
  EXPECT_EQ(error.filePath(), dir.filePath("missing"));
}

TEST(FileUtils, TemporaryFoldersAreNewPrivateAndInsideTheirParent) {
  QTemporaryDir parent;
  const QString a = fu::makeUniqueTemporaryFolder("Export", parent.path());
  const QString b = fu::makeUniqueTemporaryFolder("Export", parent.path());
  ASSERT_FALSE(a.isEmpty());
  ASSERT_FALSE(b.isEmpty());
  EXPECT_NE(a, b);
  for (const QString& p : {a, b}) {
    EXPECT_TRUE(QFileInfo(p).isDir());
    EXPECT_EQ(QFileInfo(p).absolutePath(), QFileInfo(parent.path()).absoluteFilePath());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(p).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
  // A prefix cannot lead outside the parent.
  const QString c = fu::makeUniqueTemporaryFolder("../escape", parent.path());
  ASSERT_FALSE(c.isEmpty());
  EXPECT_EQ(QFileInfo(c).absolutePath(), QFileInfo(parent.path()).absoluteFilePath());

  Error error;
  EXPECT_TRUE(fu::makeUniqueTemporaryFolder("x", parent.filePath("no/such/folder"), &error).isEmpty());
  EXPECT_EQ(error.code(), ENOENT);
}

// The folder for what would otherwise go to a fixed place in the shared temporary folder: this
// user's own, made private; one that someone else could write, or a link, is never taken.
TEST(FileUtils, TheFallbackFolderIsThisUsersAlone) {
  QTemporaryDir temp;
  const QByteArray before = qgetenv("TMPDIR");
  qputenv("TMPDIR", QFile::encodeName(temp.path()));
  const QString named = temp.filePath(QStringLiteral("morvane-%1").arg(::getuid()));
  const QString first = fu::privateFallbackFolder();
  EXPECT_EQ(first, named);
  struct stat st {};
  ASSERT_EQ(::lstat(QFile::encodeName(first).constData(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Opened to others (as another user's folder of that name would be): not taken.
  ASSERT_EQ(::chmod(QFile::encodeName(named).constData(), 0777), 0);
  const QString instead = fu::privateFallbackFolder();
  EXPECT_NE(instead, named);
  ASSERT_EQ(::lstat(QFile::encodeName(instead).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A link in its place: not followed.
  ASSERT_TRUE(QDir(named).removeRecursively());
  ASSERT_TRUE(QDir().mkpath(temp.filePath("elsewhere")));
  ASSERT_TRUE(QFile::link(temp.filePath("elsewhere"), named));
  EXPECT_NE(fu::privateFallbackFolder(), named);
  if (before.isNull()) qunsetenv("TMPDIR");
  else qputenv("TMPDIR", before);
}

}  // namespace
