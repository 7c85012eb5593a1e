// Web fonts from the real export operation of the OpenType plug-in (CFF outlines): through the
// OpenType export's install step, and through the web-font export flow.
#include <QCoreApplication>
#include <QElapsedTimer>

#include "platform/UserDefaults.h"
#include "plugins/opentype/export/tests/export_test_util.h"
#include "plugins/webfont/tests/webfont_test_util.h"

TEST(WebfontFromOpenTypeExport, AnInstanceAskingForThreeFormatsGetsThreeFiles) {
  MorvaneFileFormatWebfont::setToolsFolder(MORVANE_TOOLS_DIR);
  QTemporaryDir dir;
  const QString out = dir.filePath("Out");
  QDir().mkpath(out);
  auto font = exporttest::makeFont({1, false});
  VQInstance* instance = exporttest::addInstance(*font, "Regular", 400);
  instance->setCustomParameter("woff, woff2, eot", "Webfont Formats");
  auto delegate = std::make_shared<exporttest::RecordingDelegate>();
  auto op = std::make_shared<VQExportInstanceOperation>(font, instance, VQFontFormatOTF);
  op->setDelegate(delegate);
  op->setTempPath(dir.filePath("Temp"));
  op->setInstallFontURL(QUrl::fromLocalFile(out));
  op->main();
  QCoreApplication::processEvents();
  for (const auto& e : delegate->errors) ADD_FAILURE() << e.toString().toStdString();
  QStringList files = QDir(out).entryList(QDir::Files);
  files.sort();
  ASSERT_EQ(files.size(), 3) << files.join(", ").toStdString();
  EXPECT_TRUE(files[0].endsWith(".eot"));
  EXPECT_TRUE(files[1].endsWith(".woff"));
  EXPECT_TRUE(files[2].endsWith(".woff2"));
  for (const QString& f : files.mid(1)) {
    const webtest::ToolRun r = webtest::run("/usr/bin/ots-sanitize", {QDir(out).filePath(f)});
    EXPECT_EQ(r.status, 0) << f.toStdString() << ": " << r.output.toStdString();
  }
}

TEST(WebfontFromOpenTypeExport, TheWebfontPaneExportsEveryInstance) {
  MorvaneFileFormatWebfont::setToolsFolder(MORVANE_TOOLS_DIR);
  auto& defaults = platform::UserDefaults::standard();
  defaults.setInteger(0, "WebfontPluginExportFormatIndex");  // CFF outlines
  defaults.setBool(true, "WebfontPluginSaveAsWOFF");
  defaults.setBool(true, "WebfontPluginSaveAsWOFF2");
  defaults.setBool(false, "WebfontPluginAutohint");
  std::vector<platform::Error> errors;
  auto saved = MorvaneFileFormatWebfont::services();
  MorvaneFileFormatWebfont::services().presentError = [&](platform::Document*, const platform::Error& e) {
    errors.push_back(e);
  };
  MorvaneFileFormatWebfont::services().showResultAlert = [](const QString&, const QString&) {};
  QTemporaryDir out;
  auto font = exporttest::makeFont({2, false});
  exporttest::addInstance(*font, "Regular", 400);
  exporttest::addInstance(*font, "Bold", 700, true);
  auto plugin = std::make_shared<MorvaneFileFormatWebfont>();
  plugin->setFont(font);
  platform::Error error;
  ASSERT_TRUE(plugin->exportToURL(QUrl::fromLocalFile(out.path()), &error)) << error.toString().toStdString();
  QElapsedTimer timer;
  timer.start();
  while (plugin->isRunning() && timer.elapsed() < 120000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  MorvaneFileFormatWebfont::services() = saved;
  for (const auto& e : errors) ADD_FAILURE() << e.toString().toStdString();
  QStringList files = QDir(out.path()).entryList(QDir::Files);
  files.sort();
  EXPECT_EQ(files.size(), 4) << files.join(", ").toStdString();
  for (const QString& f : files) {
    const webtest::ToolRun r = webtest::run("/usr/bin/ots-sanitize", {QDir(out.path()).filePath(f)});
    EXPECT_EQ(r.status, 0) << f.toStdString() << ": " << r.output.toStdString();
  }
}
