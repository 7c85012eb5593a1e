// Exports every active instance of a document through the OpenType plug-in, as the export sheet
// does (the plug-in's writeFont into the settings folder), and prints its wall time beside the
// wall time of the external tools alone on the same glyphs: the PostScript hinting core on the
// same outlines in one process per instance, and the CFF compiler on the same sources, instances
// in parallel as the export runs them. Target: the export within 1.5 times the tools alone.
// Without a document it exports a generated font: 2 masters, 1,000 vezozu, 4 instances.
#include <sys/resource.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>

#include "core/model/VQModel.h"
#include "core/tests/FixtureFont.h"
#include "platform/ClassRegistry.h"
#include "platform/UserDefaults.h"
#include "plugins/opentype/export/VQOutlinePreparation.h"
#include "plugins/opentype/format/MorvaneFileFormatOTF.h"
#include "plugins/opentype/t1source/VQAutohint.h"
#include "plugins/opentype/t1source/VQPens.h"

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

// The outlines the export hints for one instance, after the same preparation (decomposition and
// overlap removal), with the master's font info, as a JSON file for the hinting core.
QString writeOutlines(const VQFont& font, const VQInstance& instance, const QString& path) {
  std::unique_ptr<VQFont> generated = font.generateInstance(&instance);
  if (!generated) return QStringLiteral("the instance could not be interpolated");
  generated->setGridMain(int(std::min(generated->gridLength(), 1.0)));
  morvane::opentype::VQOutlinePreparation preparation(generated.get(), &instance);
  preparation.removeOverlap = true;
  platform::Error error;
  if (!preparation.preprocessOutlines(&error)) return error.toString();
  const VQFontMaster* master = generated->fontMasterAtIndex(0);
  const bool doRound = generated->gridLength() >= 1.0;
  QJsonArray outlines;
  for (const auto& g : generated->vezozu()) {
    const VQLayer* layer = g->existingLayerForKey(master->id());
    if (!g->exports() || !layer || layer->countOfPaths() == 0) continue;
    VQBezStringPen pen;
    pen.setDoRound(doRound);
    VQDrawLayerInPen(layer, &pen, true);
    if (!pen.charString().isEmpty()) outlines.append(pen.charString());
  }
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return f.errorString();
  f.write(QJsonDocument(QJsonObject{{"info", VQAutohint::fontInfoStringFontMaster(master)}, {"outlines", outlines}})
              .toJson(QJsonDocument::Compact));
  return {};
}

// Runs the programs at once and answers the wall time until the last has ended; -1 when one failed.
double runTogether(const std::vector<std::pair<QString, QStringList>>& commands, QString* problem) {
  QElapsedTimer wall;
  wall.start();
  std::vector<std::unique_ptr<QProcess>> running;
  for (const auto& [program, arguments] : commands) {
    running.push_back(std::make_unique<QProcess>());
    running.back()->setProcessChannelMode(QProcess::MergedChannels);
    running.back()->start(program, arguments);
  }
  bool ok = true;
  for (auto& p : running) {
    p->waitForFinished(-1);
    if (p->exitStatus() != QProcess::NormalExit || p->exitCode() != 0) {
      ok = false;
      *problem += QString::fromUtf8(p->readAll()).left(500);
    }
  }
  return ok ? wall.elapsed() / 1000.0 : -1;
}

const char* const kHintingCoreAlone =
    "import json, sys, psautohint\n"
    "data = json.load(open(sys.argv[1]))\n"
    "for bez in data['outlines']:\n"
    "    try:\n"
    "        psautohint.hint_bez_glyph(data['info'], bez if 'sc' in bez.split() else 'sc\\n' + bez,\n"
    "                                  allow_edit=False, allow_hint_sub=True, round_coordinates=False)\n"
    "    except Exception:\n"
    "        pass\n";

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Settings and support folders of its own: the export's temporary folder lies in the support
  // folder, read afterwards, and the user's settings stay untouched.
  QTemporaryDir support, settings;
  qputenv("XDG_DATA_HOME", support.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", settings.path().toUtf8());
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
  defaults.setBool(true, QStringLiteral("OTFPluginAutohintAll"));
  defaults.setBool(true, QStringLiteral("OTFPluginRemoveOverlap"));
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
  std::printf("wall time, ours:      %.2f s\n", seconds);
  std::printf("CPU time, ours:       %.2f s\n", ours);
  std::printf("CPU time, tools:      %.2f s\n", tools);
  for (const QString& r : reports) std::printf("report: %s\n", qPrintable(r));
  if (written.isEmpty()) return 2;

  // The tools alone on the same glyphs. The hinting core: the prepared outlines of each instance
  // in one process per instance, all instances at once.
  QTemporaryDir work;
  std::vector<std::pair<QString, QStringList>> hinting, compiling;
  for (const auto& instance : font->instances()) {
    if (!instance->exports()) continue;
    const QString path = work.filePath(QStringLiteral("outlines-%1.json").arg(hinting.size()));
    const QString problem = writeOutlines(*font, *instance, path);
    if (!problem.isEmpty()) {
      std::fprintf(stderr, "outlines of %s: %s\n", qPrintable(instance->name()), qPrintable(problem));
      return 1;
    }
    hinting.push_back({QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(kHintingCoreAlone), path}});
  }
  // The compiler: the command each export left beside its sources repeats its compiler call.
  QDirIterator commands(support.path(), {QStringLiteral("generateFont.command")}, QDir::Files, QDirIterator::Subdirectories);
  while (commands.hasNext()) compiling.push_back({QStringLiteral("/bin/sh"), {commands.next()}});
  QString problem;
  const double hintingAlone = runTogether(hinting, &problem);
  const double compilingAlone = runTogether(compiling, &problem);
  if (hintingAlone < 0 || compilingAlone < 0) {
    std::fprintf(stderr, "the tools alone failed: %s\n", qPrintable(problem));
    return 1;
  }
  const double alone = hintingAlone + compilingAlone;
  std::printf("wall time, hinting core alone (%zu processes):  %.2f s\n", hinting.size(), hintingAlone);
  std::printf("wall time, compiler alone (%zu processes):      %.2f s\n", compiling.size(), compilingAlone);
  std::printf("wall time, tools alone:                         %.2f s\n", alone);
  std::printf("ours / tools alone:   %.2f (target at most 1.5)\n", alone > 0 ? seconds / alone : 0.0);
  return 0;
}
