// The export sheet over real bundles loaded by the plug-in host: which plug-ins get tabs, and an
// export of a small document through the OpenType bundle, checked by ots-sanitize and fontTools.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>

#include "app/export/VQExportSheet.h"
#include "app/plugins/VQPluginHost.h"
#include "core/model/VQModel.h"
#include "core/plugin/MorvaneFileFormat.h"
#include "platform/Alert.h"
#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"

namespace {

// Built plug-in bundles are loaded by a VQPluginHost, handed to a VQExportSheet through hooks, and
// judged by the tabs they get and by the font they write. The first test copies bundles into a
// scratch folder with altered roles, loads them and opens the sheet. The second loads the bundles
// of the build itself, confirms the sheet, pumps events until the log or an alert tells the end,
// and runs outside tools on the result. Both locations come from environment variables that must
// be set before the tests start.
QString buildRoot() { return qEnvironmentVariable("MORVANE_ROOT"); }
QString sourceDir() { return qEnvironmentVariable("MORVANE_SOURCE_DIR"); }

// Copies a built bundle into a folder with a first document type of the given role.
void installWithRole(const QString& bundle, const QString& folder, const QString& role) {
  const QString to = folder + u'/' + QFileInfo(bundle).fileName();
  QDir().mkpath(to + QStringLiteral("/Contents/Linux"));
  // Only the last suffix is cut, so OpenTypeFormat.morvaneFileFormat gives OpenTypeFormat and the
  // library libOpenTypeFormat.so.
  const QString name = QFileInfo(bundle).completeBaseName();
  // QFile::copy does not overwrite, so the target folder must not hold this bundle yet. A failed
  // ASSERT leaves just this helper; the caller notices through its count of loaded bundles.
  ASSERT_TRUE(QFile::copy(bundle + "/Contents/Linux/lib" + name + ".so", to + "/Contents/Linux/lib" + name + ".so"));
  QDir().mkpath(to + "/Contents/Resources");
  // Only files directly in Resources are copied; subfolders are not entered.
  for (const QString& f : QDir(bundle + "/Contents/Resources").entryList(QDir::Files))
    QFile::copy(bundle + "/Contents/Resources/" + f, to + "/Contents/Resources/" + f);
  QVariantMap info;
  ASSERT_TRUE(platform::Bundle::readInfoDictionary(bundle, &info));
  // The whole list is replaced, so the given role is the first and only one, while the other keys
  // of the bundle's dictionary are kept.
  info["CFBundleDocumentTypes"] = QVariantList{QVariantMap{{"CFBundleTypeRole", role}}};
  ASSERT_TRUE(platform::PropertyList::writeFile(info, to + "/Contents/Info.plist"));
}

// The hook keeps a reference to the host, so the host must outlive the sheet. The tests declare it
// first, which destroys it last.
VQExportSheet::Hooks hostHooks(VQPluginHost& host) {
  VQExportSheet::Hooks hooks;
  hooks.fileFormats = [&host] {
    std::vector<VQExportSheet::FileFormat> out;
    // Instances are made on every call of the hook, so two calls do not share plug-in objects.
    for (const auto& instance : host.makeFileFormatInstances()) {
      VQExportSheet::FileFormat f;
      f.instance = instance;
      if (auto bundle = platform::Bundle::bundleForClass(instance->className())) f.info = bundle->infoDictionary();
      out.push_back(f);
    }
    return out;
  };
  return hooks;
}

TEST(ExportBundlesTest, EditorAndWriterBundlesGetTabsInGroupOrderAndAViewerNone) {
  QTemporaryDir scratch;
  const QString folder = scratch.path() + "/PlugIns";
  QDir().mkpath(folder);
  const QString bundles = QStringLiteral(MORVANE_TEST_BUNDLES_DIR);
  // Group ids: OpenType 0, B 10, A 20.
  installWithRole(buildRoot() + "/PlugIns/OpenTypeFormat.morvaneFileFormat", folder, "Writer");
  installWithRole(bundles + "/VQTestFormatB.morvaneFileFormat", folder, "Viewer");
  installWithRole(bundles + "/VQTestFormatA.morvaneFileFormat", folder, "Editor");
  VQPluginHost host;
  host.setBuiltInPluginsFolder(folder);
  host.setCustomPluginFolders({});
  host.loadPlugins(true);
  // The host loads the Viewer bundle too; three bundles but two tabs shows that the sheet does the
  // filtering.
  ASSERT_EQ(host.fileFormatBundles().size(), 3u);

  VQExportSheet sheet(hostHooks(host));
  // An empty font is enough, because only the tabs are looked at.
  sheet.generateFont(std::make_shared<VQFont>());
  QTabWidget* tabs = sheet.exportTabView();
  ASSERT_EQ(tabs->count(), 2);
  EXPECT_EQ(tabs->tabText(0), "OTF");
  EXPECT_EQ(tabs->tabText(1), "VQTestFormatA");
  EXPECT_NE(tabs->widget(0)->findChild<QWidget*>("OTFExportSettingsView"), nullptr);
  sheet.cancelDialog();
}

// Events are handled on the calling thread, so work that reports back through the event loop can
// progress. The condition is tested once more at the end, so one that comes true in the last turn
// still counts.
bool waitFor(const std::function<bool()>& done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return done();
}

// Runs a tool; answers its exit code, with its output in *out.
int run(const QString& program, const QStringList& args, QString* out) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, args);
  // A program that cannot start and one that runs past 120 seconds both end here with -1, and *out
  // keeps its old content.
  if (!p.waitForFinished(120000)) return -1;
  *out = QString::fromUtf8(p.readAll());
  // A crash also gives -1, so 0 stands for a normal, successful exit.
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

TEST(ExportBundlesTest, ExportsASmallDocumentThroughTheOpenTypeBundle) {
  VQPluginHost host;
  host.setBuiltInPluginsFolder(buildRoot() + "/PlugIns");
  host.setCustomPluginFolders({});
  host.loadPlugins(true);
  VQExportSheet::Hooks hooks = hostHooks(host);
  std::shared_ptr<MorvaneFileFormat> otf;
  for (const auto& f : hooks.fileFormats())
    if (f.instance->className() == "MorvaneFileFormatOTF") otf = f.instance;
  ASSERT_NE(otf, nullptr) << "the OpenType bundle was not loaded";
  // Skipped before the environment, the defaults and the handlers are touched, so there is nothing
  // to restore.
  if (!platform::ClassRegistry::shared().hasClass("VQExportInstanceOperation"))
    GTEST_SKIP() << "the bundle has no export operation yet";
  if (QStandardPaths::findExecutable("ots-sanitize").isEmpty()) GTEST_SKIP() << "ots-sanitize is not installed";

  platform::Error error;
  std::shared_ptr<VQFont> font(VQFont::initWithURL(sourceDir() + "/tests/fixtures/Sample.morvane", &error).release());
  ASSERT_NE(font, nullptr) << error.toString().toStdString();
  // The tools sit beside the application, which this test binary is not.
  qputenv("MORVANE_TOOLS_DIR", (buildRoot() + "/share/Morvane/tools").toLocal8Bit());
  QTemporaryDir out;
  // The standard defaults are shared by the whole process, so both keys are removed again after
  // the export.
  auto& defaults = platform::UserDefaults::standard();
  defaults.setObject(out.path(), "OTFExportPath");
  defaults.setBool(true, "OTFPluginUseExportPath");

  QStringList logs;
  auto previous = platform::setLogHandler([&logs](const QString& line) { logs << line; });
  // Errors are presented in alerts; answer them at once and keep their texts.
  auto previousAlert = platform::Alert::setTestResponder([&logs](platform::Alert& alert) {
    // The prefix is what the wait below looks for; without it a failed export would use up the
    // full 240 seconds.
    logs << "Alert: " + alert.messageText() + " | " + alert.informativeText();
    return platform::Alert::FirstButtonReturn;
  });
  VQExportSheet sheet(hooks);
  sheet.generateFont(font);
  sheet.okExportWindow();
  const bool ended = waitFor([&] {
    return logs.join('\n').contains("Export Finished") || logs.join('\n').contains("Alert: ");
  }, 240000);
  // Handlers and defaults are restored before the first ASSERT on the outcome: a failing ASSERT
  // returns at once, and both handlers refer to the local logs.
  platform::setLogHandler(previous);
  platform::Alert::setTestResponder(previousAlert);
  defaults.removeObjectForKey("OTFExportPath");
  defaults.removeObjectForKey("OTFPluginUseExportPath");
  ASSERT_TRUE(ended) << logs.join('\n').toStdString();
  ASSERT_TRUE(logs.join('\n').contains("Export Finished")) << logs.join('\n').toStdString();

  const QStringList fonts = QDir(out.path()).entryList({"*.otf"}, QDir::Files);
  ASSERT_EQ(fonts.size(), 1) << QDir(out.path()).entryList().join(',').toStdString();
  const QString path = out.path() + u'/' + fonts[0];
  QString report;
  // Not fatal, so fontTools still gets to examine a font that this tool rejects.
  EXPECT_EQ(run("ots-sanitize", {path}, &report), 0) << report.toStdString();
  const QString script = QStringLiteral(
      "import sys\nfrom fontTools.ttLib import TTFont\nf = TTFont(sys.argv[1])\n"
      "print(f['name'].getDebugName(1)); print(len(f.getGlyphOrder())); print('CFF ' in f)\n");
  ASSERT_EQ(run("/usr/bin/python3", {"-c", script, path}, &report), 0) << report.toStdString();
  // Trimming drops the final newline, which would otherwise add an empty fourth line. Error output
  // is merged in, so a warning from Python would change the count as well.
  const QStringList lines = report.trimmed().split('\n');
  ASSERT_EQ(lines.size(), 3);
  EXPECT_EQ(lines[0], "Morvane Sample");
  EXPECT_GE(lines[1].toInt(), 8) << "the sample's glyphs and .notdef";
  EXPECT_EQ(lines[2], "True");
}

}  // namespace
