// The thumbnailer entry and the MIME type as the desktop's own tools read them.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
QString root() { return qEnvironmentVariable("MORVANE_ROOT"); }
}  // namespace

TEST(DesktopFiles, ThumbnailerEntryRunsTheInstalledProgram) {
  QFile f(root() + "/share/thumbnailers/morvane.thumbnailer");
  ASSERT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text));
  QString group;
  QMap<QString, QString> keys;
  for (const QString& raw : QString::fromUtf8(f.readAll()).split('\n')) {
    const QString line = raw.trimmed();
    if (line.isEmpty() || line.startsWith('#')) continue;
    if (line.startsWith('[')) {
      ASSERT_TRUE(line.endsWith(']')) << line.toStdString();
      group = line.mid(1, line.size() - 2);
      continue;
    }
    const int eq = line.indexOf('=');
    ASSERT_GT(eq, 0) << line.toStdString();
    ASSERT_EQ(group, QStringLiteral("Thumbnailer Entry"));
    keys.insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
  }
  const QStringList exec = keys.value("Exec").split(' ', Qt::SkipEmptyParts);
  ASSERT_FALSE(exec.isEmpty());
  EXPECT_EQ(exec[0], keys.value("TryExec"));
  EXPECT_TRUE(QFileInfo(root() + "/bin/" + exec[0]).isExecutable());
  // Size, input path or URI, and output, as desktop thumbnailers take them.
  EXPECT_TRUE(exec.contains("%s"));
  EXPECT_TRUE(exec.contains("%i") || exec.contains("%u"));
  EXPECT_EQ(exec.last(), QStringLiteral("%o"));
  EXPECT_TRUE(keys.value("MimeType").split(';', Qt::SkipEmptyParts).contains("application/x-morvane"));
  EXPECT_TRUE(keys.value("MimeType").endsWith(';'));
}

TEST(DesktopFiles, MimeDatabaseAcceptsTheMorvaneType) {
  const QString tool = QStandardPaths::findExecutable("update-mime-database");
  if (tool.isEmpty()) GTEST_SKIP() << "shared-mime-info is not installed";
  QTemporaryDir dir;
  const QString mime = dir.filePath("mime");
  ASSERT_TRUE(QDir().mkpath(mime + "/packages"));
  ASSERT_TRUE(QFile::copy(root() + "/share/mime/packages/morvane.xml", mime + "/packages/morvane.xml"));
  QProcess p;
  // With the folder on the data path the tool has nothing to say about a good package.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_DATA_HOME", dir.path());
  p.setProcessEnvironment(env);
  p.start(tool, {mime});
  ASSERT_TRUE(p.waitForFinished(60000));
  const QByteArray err = p.readAllStandardError();
  EXPECT_EQ(p.exitCode(), 0) << err.toStdString();
  // Warnings about the package go to stderr even when the tool succeeds.
  EXPECT_TRUE(err.trimmed().isEmpty()) << err.toStdString();
  QFile globs(mime + "/globs2");
  ASSERT_TRUE(globs.open(QIODevice::ReadOnly));
  EXPECT_TRUE(globs.readAll().contains(":application/x-morvane:*.morvane"));
  EXPECT_TRUE(QFile::exists(mime + "/application/x-morvane.xml"));
}
