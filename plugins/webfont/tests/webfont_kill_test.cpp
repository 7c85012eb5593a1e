// A web-font export over an earlier one, killed (SIGKILL) at many moments: every file of the
// earlier export is then still there, whole, or already replaced by the new one, whole. Both sets
// are checked by outside readers (ots-sanitize, woff2_decompress, eot2ttf); what a killed export
// leaves must equal one of them byte for byte.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

#include "plugins/webfont/tests/webfont_test_util.h"

using namespace webtest;

namespace {

const QStringList kOutputs{"Font.ttf", "Font.woff", "Font.woff2", "Font.eot"};

QString helper() { return QCoreApplication::applicationDirPath() + QStringLiteral("/webfont_write_once"); }

// Copies `font` into `work` as Font.ttf and writes its web fonts into `destination`.
QStringList writeArguments(const QString& font, const QString& work, const QString& destination) {
  QDir().mkpath(work);
  QDir().mkpath(destination);
  const QString copy = QDir(work).filePath("Font.ttf");
  QFile::remove(copy);
  EXPECT_TRUE(QFile::copy(font, copy));
  QFile(copy).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
  return {builtToolsFolder(), copy, destination};
}

// Each file of a finished export, read back by the outside tools.
std::map<QString, QByteArray> checkedExport(const QString& destination, const QString& scratch) {
  std::map<QString, QByteArray> files;
  for (const QString& name : kOutputs) {
    const QString path = QDir(destination).filePath(name);
    files[name] = contents(path);
    EXPECT_FALSE(files[name].isEmpty()) << name.toStdString();
    if (!name.endsWith(".eot")) {
      const ToolRun ots = run("/usr/bin/ots-sanitize", {path});
      EXPECT_EQ(ots.status, 0) << name.toStdString() << ": " << ots.output.toStdString();
    }
  }
  QDir().mkpath(scratch);
  QFile::copy(QDir(destination).filePath("Font.woff2"), QDir(scratch).filePath("x.woff2"));
  const ToolRun woff2 = run("/usr/bin/woff2_decompress", {"x.woff2"}, scratch);
  EXPECT_EQ(woff2.status, 0) << woff2.output.toStdString();
  const ToolRun eot = run("/usr/bin/eot2ttf", {QDir(destination).filePath("Font.eot"), QDir(scratch).filePath("eot.ttf")});
  EXPECT_EQ(eot.status, 0) << eot.output.toStdString();
  EXPECT_GT(QFileInfo(QDir(scratch).filePath("eot.ttf")).size(), 0);
  return files;
}

}  // namespace

TEST(WebfontKill, AKilledExportLeavesEveryEarlierFileWholeOrTheNewOne) {
  QTemporaryDir dir;
  ASSERT_TRUE(QFileInfo(helper()).isExecutable()) << helper().toStdString();
  // Small fonts keep the test short; which moment a kill meets matters, not how long files take.
  const QString oldFont = makeTestFont(dir.path(), "tt-noinstr", "old");
  const QString newFont = makeTestFont(dir.path(), "tt", "new");

  // The earlier export, and the new one alone (timed), each checked by the outside readers.
  ASSERT_EQ(run(helper(), writeArguments(oldFont, dir.filePath("old/work"), dir.filePath("old/out"))).status, 0);
  const std::map<QString, QByteArray> before = checkedExport(dir.filePath("old/out"), dir.filePath("old/check"));
  // Timed on a second run, when the program and the tools are in the page cache.
  ASSERT_EQ(run(helper(), writeArguments(newFont, dir.filePath("warm/work"), dir.filePath("warm/out"))).status, 0);
  QElapsedTimer clock;
  clock.start();
  const ToolRun whole = run(helper(), writeArguments(newFont, dir.filePath("new/work"), dir.filePath("new/out")));
  const qint64 duration = std::max<qint64>(clock.elapsed(), 20);
  ASSERT_EQ(whole.status, 0) << whole.output.toStdString();
  const std::map<QString, QByteArray> after = checkedExport(dir.filePath("new/out"), dir.filePath("new/check"));
  for (const QString& name : kOutputs) ASSERT_NE(before.at(name), after.at(name)) << name.toStdString();

  // Twenty exports over copies of the earlier one, all at once, each killed at its own moment
  // after its start: from the start to half again the time one export takes alone.
  constexpr int kTrials = 20;
  struct Trial {
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    QString destination;
    QStringList arguments;
    qint64 startedAt = 0, killAt = 0;
    bool killed = false;
  };
  std::vector<Trial> trials(kTrials);
  for (int i = 0; i < kTrials; ++i) {
    Trial& t = trials[size_t(i)];
    const QString folder = dir.filePath(QStringLiteral("trial%1").arg(i));
    t.destination = folder + "/out";
    t.arguments = writeArguments(newFont, folder + "/work", t.destination);
    for (const QString& name : kOutputs)
      ASSERT_TRUE(QFile::copy(dir.filePath("old/out/") + name, QDir(t.destination).filePath(name)));
    t.killAt = 3 * duration * i / (2 * kTrials);
    t.process->setProcessChannelMode(QProcess::MergedChannels);
  }
  clock.restart();
  for (Trial& t : trials) {
    t.process->start(helper(), t.arguments);
    t.startedAt = clock.elapsed();
  }
  for (bool running = true; running;) {
    running = false;
    for (Trial& t : trials) {
      if (t.process->state() == QProcess::NotRunning) continue;
      running = true;
      if (!t.killed && clock.elapsed() - t.startedAt >= t.killAt) {
        t.process->kill();
        t.killed = true;
      }
    }
    QThread::usleep(200);
    QCoreApplication::processEvents();
  }
  int finished = 0, untouched = 0, between = 0;
  for (int i = 0; i < kTrials; ++i) {
    SCOPED_TRACE(QStringLiteral("trial %1, killed at %2 ms").arg(i).arg(trials[size_t(i)].killAt).toStdString());
    int newer = 0;
    for (const QString& name : kOutputs) {
      const QByteArray left = contents(QDir(trials[size_t(i)].destination).filePath(name));
      EXPECT_TRUE(left == before.at(name) || left == after.at(name)) << name.toStdString() << ": " << left.size() << " bytes";
      newer += left == after.at(name);
    }
    (newer == 0 ? untouched : newer == int(kOutputs.size()) ? finished : between) += 1;
  }
  // Where the kills landed, for the log: before the first file, between files, after the last.
  RecordProperty("untouched", untouched);
  RecordProperty("between", between);
  RecordProperty("finished", finished);
  std::printf("kills: %d before the first new file, %d between files, %d after the last (one export: %lld ms)\n",
              untouched, between, finished, static_cast<long long>(duration));
}
