// What morvane-thumbnailer does to the place it is told to write: the desktop runs it on any file
// of the type, so a link or a folder at the output is refused, a file there is replaced rather
// than written through, and a run past its time limit ends without output.
#include "quicklook/tests/render/RenderTestSupport.h"

#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

QString sampleDocument() { return qEnvironmentVariable("MORVANE_SOURCE_DIR") + "/tests/fixtures/Sample.morvane"; }

QByteArray contents(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

TEST(ThumbnailerOutput, ALinkInThePlaceOfTheOutputIsNeverFollowed) {
  QTemporaryDir dir;
  const QString victim = dir.filePath("victim.txt"), out = dir.filePath("out.png");
  rt::writeText(victim, "keep me\n");
  ASSERT_TRUE(QFile::link(victim, out));
  const QString dangling = dir.filePath("dangling.png"), missing = dir.filePath("created-through-link.png");
  ASSERT_TRUE(QFile::link(missing, dangling));
  for (const QString& target : {out, dangling}) {
    const rt::Run r = rt::runThumbnailer({"-s", "128", sampleDocument(), target});
    EXPECT_EQ(r.exitCode, 1) << target.toStdString();
    EXPECT_EQ(r.stderrLines.size(), 1) << r.stderrLines.join('|').toStdString();
    EXPECT_TRUE(QFileInfo(target).isSymLink());
  }
  EXPECT_EQ(contents(victim), QByteArray("keep me\n"));
  EXPECT_FALSE(QFile::exists(missing));
}

TEST(ThumbnailerOutput, AFileInThePlaceOfTheOutputIsReplacedNotWrittenThrough) {
  QTemporaryDir dir;
  const QString victim = dir.filePath("victim.txt"), out = dir.filePath("out.png");
  rt::writeText(victim, "keep me\n");
  ASSERT_EQ(::link(QFile::encodeName(victim).constData(), QFile::encodeName(out).constData()), 0);
  const rt::Run r = rt::runThumbnailer({"-s", "128", sampleDocument(), out});
  ASSERT_EQ(r.exitCode, 0) << r.stderrLines.join('|').toStdString();
  EXPECT_EQ(contents(victim), QByteArray("keep me\n"));
  const QImage image(out);
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(std::max(image.width(), image.height()), 128);
}

TEST(ThumbnailerOutput, AFolderInThePlaceOfTheOutputIsRefused) {
  QTemporaryDir dir;
  const QString out = dir.filePath("out.png");
  ASSERT_TRUE(QDir().mkpath(out + "/inside"));
  const rt::Run r = rt::runThumbnailer({sampleDocument(), out});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(QFileInfo(out + "/inside").isDir());
}

TEST(ThumbnailerOutput, ARunPastItsTimeLimitEndsWithoutOutput) {
  QTemporaryDir dir;
  const QString out = dir.filePath("out.png");
  // A millisecond is less than loading the generator takes.
  const rt::Run r = rt::runThumbnailer({"--time-limit", "0.001", sampleDocument(), out});
  EXPECT_EQ(r.exitCode, 1);
  ASSERT_EQ(r.stderrLines.size(), 1);
  EXPECT_TRUE(r.stderrLines[0].contains("time limit")) << r.stderrLines[0].toStdString();
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
  // Bad limits are usage errors.
  for (const char* bad : {"0", "-1", "x", "7200"})
    EXPECT_EQ(rt::runThumbnailer({"--time-limit", bad, sampleDocument(), out}).exitCode, 2) << bad;
}
