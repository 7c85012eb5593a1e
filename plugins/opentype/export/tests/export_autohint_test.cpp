// Autohinting in an export: one batch process per export operation, hints in the compiled font,
// and cancellation that stops the hinting at once.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <signal.h>

#include <future>
#include <thread>

#include "plugins/opentype/export/tests/export_test_util.h"
#include "plugins/opentype/t1source/VQAutohint.h"

using namespace exporttest;

namespace {

// A font whose many vezozu need hinting, some of them only through components.
std::shared_ptr<VQFont> manyVezozu(int count) {
  auto font = makeFont({1, false});
  const QString id = font->fontMasterAtIndex(0)->id();
  for (int i = 0; i < count; ++i) {
    auto g = std::make_unique<VQGlyph>(QStringLiteral("g%1").arg(i));
    VQLayer* l = font->addGlyph(std::move(g))->layerForKey(id);
    l->setWidth(600);
    l->addPath(rect(100 + i % 9, 0, 80, 700));
    if (i % 4 == 0) l->addComponent(std::make_unique<VQComponent>(QStringLiteral("T"), VQTransform{1, 0, 0, 1, 0, 0}));
  }
  return font;
}

// A tools folder with the real tools and a stand-in autohinter in batch mode that answers slowly.
struct SlowHinter {
  QTemporaryDir dir;
  SlowHinter() {
    for (const QString& tool : QDir(MORVANE_TOOLS_DIR).entryList(QDir::Files))
      if (tool != "autohintMorvane") QFile::link(QDir(MORVANE_TOOLS_DIR).filePath(tool), dir.filePath(tool));
    t1test::writeExecutable(dir.filePath("autohintMorvane"), t1test::batchAutohinterScript("time.sleep(0.2)"));
    VQExternalTools::setToolsFolder(dir.path());
  }
  ~SlowHinter() { VQExternalTools::setToolsFolder(MORVANE_TOOLS_DIR); }
  QList<QByteArray> log() const {
    QFile f(dir.filePath("requests"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().split('\n') : QList<QByteArray>{};
  }
};

// An autohinting export of the font's instance into a folder of its own.
struct AutohintingExport {
  QTemporaryDir dir;
  std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
  std::shared_ptr<VQExportInstanceOperation> op;
  AutohintingExport(const std::shared_ptr<VQFont>& font, VQInstance* instance) {
    op = std::make_shared<VQExportInstanceOperation>(font, instance, VQFontFormatOTF);
    op->setDelegate(delegate);
    op->setTempPath(dir.filePath("Temp"));
    QDir().mkpath(out());
    op->setInstallFontURL(QUrl::fromLocalFile(out()));
    op->setRemoveOverlap(true);
    op->setAutohint(true);
  }
  QString out() const { return dir.filePath("Out"); }
};

}  // namespace

TEST(ExportAutohint, OneProcessHintsTheWholeExport) {
  auto font = manyVezozu(60);
  AutohintingExport e(font, addInstance(*font, "Regular", 400));
  const auto& op = e.op;
  const auto& delegate = e.delegate;
  EXPECT_EQ(op->autohintSession()->processesStarted(), 0);
  op->main();
  QCoreApplication::processEvents();
  ASSERT_TRUE(delegate->errors.empty()) << delegate->errors.front().toString().toStdString();
  EXPECT_EQ(op->autohintSession()->processesStarted(), 1);
  // Stopped once the source was written: the process ends as soon as it has read the end.
  for (int i = 0; i < 250 && op->autohintSession()->processId() != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(op->autohintSession()->processId(), 0);
  const QString path = QDir(e.out()).filePath("ProbeSans-Regular.otf");
  expectSanitized(path);
  bool ok = false;
  const QString dump = runProgram(QString(MORVANE_TOOLS_DIR) + "/tx", {"-3", "-g", "g5", path}, &ok);
  ASSERT_TRUE(ok) << dump.toStdString();
  EXPECT_TRUE(dump.contains("vstem")) << dump.toStdString();
}

// Cancelling an export that is autohinting stops it at once, kills the hinting process, and
// reports nothing.
TEST(ExportAutohint, CancelStopsTheHinting) {
  SlowHinter hinter;
  auto font = manyVezozu(400);  // 80 s of hinting with the stand-in
  AutohintingExport e(font, addInstance(*font, "Regular", 400));
  const auto& op = e.op;
  const auto& delegate = e.delegate;
  auto running = std::async(std::launch::async, [op] { op->main(); });
  QElapsedTimer waited;
  waited.start();
  while (hinter.log().count("request") < 3 && waited.elapsed() < 60000)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_GE(hinter.log().count("request"), 3);
  const long pid = hinter.log().first().mid(4).toLong();
  QElapsedTimer timer;
  timer.start();
  op->cancel();
  ASSERT_EQ(running.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_LT(timer.elapsed(), 3000);
  QCoreApplication::processEvents();
  EXPECT_TRUE(delegate->errors.empty()) << delegate->errors.front().toString().toStdString();
  EXPECT_LT(hinter.log().count("request"), 40);
  bool gone = false;
  for (int i = 0; i < 100 && !gone; ++i) {
    gone = ::kill(pid_t(pid), 0) != 0;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(gone);
  EXPECT_TRUE(QDir(e.out()).entryList(QDir::Files).isEmpty());
}
