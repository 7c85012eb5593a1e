// Exports every active instance of a document through the OpenType plug-in, as the export sheet
// does (the plug-in's writeFont into the settings folder), and prints the wall time and the share
// of the work done outside the external tools (our CPU time against the tools' CPU time).
// Without a document it exports a generated font: 2 masters, 1,000 vezozu, 4 instances.
#include <sys/resource.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>

#include "core/model/VQModel.h"
#include "core/tests/FixtureFont.h"
#include "platform/ClassRegistry.h"
#include "platform/UserDefaults.h"
#include "plugins/opentype/format/MorvaneFileFormatOTF.h"

namespace {

double cpuSeconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

std::shared_ptr<VQFont> generatedFont() {
  std::shared_ptr<VQFont> font(makeLargeFont(1000).release());
  font->setFamilyName(QStringLiteral("Bench Sans"));
  const char* names[] = {"Light", "Regular", "Medium", "Bold"};
  for (int i = 0; i < 4; ++i) {
    auto instance = std::make_unique<VQInstance>();
    instance->setName(QString::fromLatin1(names[i]));
    const double t = i / 3.0;
    instance->setInstanceInterpolations({{QStringLiteral("MASTER-1"), 1 - t}, {QStringLiteral("MASTER-2"), t}});
    font->addInstance(std::move(instance));
  }
  return font;
}

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);

  std::shared_ptr<VQFont> font;
  if (!args.isEmpty()) {
    platform::Error error;
    font = std::shared_ptr<VQFont>(VQFont::initWithURL(args[0], &error).release());
    if (!font) {
      std::fprintf(stderr, "cannot read %s: %s\n", qPrintable(args[0]), qPrintable(error.toString()));
      return 1;
    }
  } else {
    font = generatedFont();
  }
  QTemporaryDir scratch;
  const QString out = args.size() > 1 ? args[1] : scratch.path();
  QDir().mkpath(out);

  // The export sheet's way: the folder from the settings, no panel.
  auto& defaults = platform::UserDefaults::standard();
  defaults.setObject(out, QStringLiteral("OTFExportPath"));
  defaults.setBool(true, QStringLiteral("OTFPluginUseExportPath"));
  auto plugin = platform::ClassRegistry::shared().createAs<MorvaneFileFormatOTF>(QStringLiteral("MorvaneFileFormatOTF"));
  if (!plugin) {
    std::fprintf(stderr, "the OpenType plug-in class is not registered\n");
    return 1;
  }
  QStringList reports;
  auto& services = MorvaneFileFormatOTF::services();
  services.presentError = [&](platform::Document*, const platform::Error& e) { reports << e.toString(); };
  services.showResultAlert = [&](const QString&, const QString& text) { reports << text; };
  services.deliverNotification = [](const QString&, const QString&, const QVariantMap&) {};

  const double selfBefore = cpuSeconds(RUSAGE_SELF), toolsBefore = cpuSeconds(RUSAGE_CHILDREN);
  QElapsedTimer wall;
  wall.start();
  plugin->setFont(font);
  platform::Error error;
  if (!plugin->writeFont(font.get(), &error)) {
    std::fprintf(stderr, "export refused: %s\n", qPrintable(error.toString()));
    return 1;
  }
  while (plugin->isRunning()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(2);
  }
  const double seconds = wall.elapsed() / 1000.0;
  const double ours = cpuSeconds(RUSAGE_SELF) - selfBefore;
  const double tools = cpuSeconds(RUSAGE_CHILDREN) - toolsBefore;

  const QStringList written = QDir(out).entryList({QStringLiteral("*.otf"), QStringLiteral("*.ttf")}, QDir::Files);
  std::printf("instances queued:     %lld (queue width %d)\n", static_cast<long long>(plugin->instanceExportCount()),
              QThread::idealThreadCount());
  std::printf("fonts written:        %lld in %s\n", static_cast<long long>(written.size()), qPrintable(out));
  std::printf("wall time:            %.2f s\n", seconds);
  std::printf("CPU time, ours:       %.2f s\n", ours);
  std::printf("CPU time, tools:      %.2f s\n", tools);
  const double share = ours + tools > 0 ? 100.0 * ours / (ours + tools) : 0;
  std::printf("share outside tools:  %.1f %% (target under 20 %%)\n", share);
  for (const QString& r : reports) std::printf("report: %s\n", qPrintable(r));
  return written.isEmpty() ? 2 : 0;
}
