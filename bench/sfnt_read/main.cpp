// sfnt_read FONT...: opens each font, decodes every table and draws every glyph, and compares
// the time with the same work in fontTools (TTFont(..., lazy=False) and drawing every glyph).
// Prints the time of each and the ratio; the target is 30 times faster or more.
//
// sfnt_read --import FONT [--face N] [--save OUT.morvane]: opens the font through the OpenType plug-in's
// bundle, as the application does, prints how long the import took and saves the document.
#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QListWidget>
#include <QProcess>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>

#include "core/model/VQModel.h"
#include "core/ui/VQDialogController.h"
#include "core/plugin/MorvaneFileFormat.h"
#include "fonttools/sfnt/GlyphSet.h"
#include "fonttools/sfnt/TTFont.h"
#include "platform/Bundle.h"
#include "platform/Error.h"

using namespace fonttools;

namespace {
class NullPen : public Pen {
 public:
  size_t calls = 0;
  void moveTo(Point) override { ++calls; }
  void lineTo(Point) override { ++calls; }
  void curveTo(Point, Point, Point) override { ++calls; }
  void qCurveTo(std::span<const Point>, const Point*) override { ++calls; }
  void closePath() override { ++calls; }
  void endPath() override { ++calls; }
  void addComponent(const std::string&, const Transform&) override { ++calls; }
};

// One run of the work; false when the font cannot be read.
bool work(const QString& path, size_t& calls, QString& problem) {
  platform::Error error;
  auto font = TTFont::initWithPath(path, &error);
  if (!font) {
    problem = error.toString();
    return false;
  }
  for (const auto& tag : font->keys()) font->tableForKey(tag);
  GlyphSet& set = font->vezozUet();
  NullPen pen;
  for (size_t g = 0; g < set.count(); ++g)
    if (TTGlyph* glyph = set.glyphAt(int(g))) glyph->draw(pen);
  calls += pen.calls;
  return true;
}

QString typeForExtension(const QString& extension) {
  if (extension == u"otf") return QStringLiteral("public.opentype-font");
  if (extension == u"ttc") return QStringLiteral("public.truetype-collection-font");
  return QStringLiteral("public.truetype-ttf-font");
}

int importFont(const QString& fontPath, const QString& savePath, int face) {
  // A collection asks which face to import: answer with --face (the first by default).
  VQDialogController::setTestResponder([face](VQDialogController& dialog) {
    auto* list = dialog.contentView() ? dialog.contentView()->findChild<QListWidget*>() : nullptr;
    if (list) list->setCurrentRow(face);
    return 1;
  });
  if (qEnvironmentVariableIsEmpty("MORVANE_TOOLS_DIR")) qputenv("MORVANE_TOOLS_DIR", SFNT_READ_TOOLS_DIR);
  auto bundle = platform::Bundle::bundleWithPath(QStringLiteral(SFNT_READ_PLUGINS_DIR "/OpenTypeFormat.morvaneFileFormat"));
  platform::Error error;
  if (!bundle || !bundle->load(&error)) {
    std::fprintf(stderr, "the OpenType plug-in cannot be loaded: %s\n", qPrintable(error.toString()));
    return 1;
  }
  const platform::ClassInfo cls = bundle->principalClass();
  std::shared_ptr<MorvaneFileFormat> plugin = cls.factory ? std::dynamic_pointer_cast<MorvaneFileFormat>(cls.factory()) : nullptr;
  if (!plugin) {
    std::fprintf(stderr, "the OpenType plug-in has no file-format principal class\n");
    return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  std::shared_ptr<VQFont> font = plugin->fontFromURL(QUrl::fromLocalFile(QFileInfo(fontPath).absoluteFilePath()),
                                                     typeForExtension(QFileInfo(fontPath).suffix().toLower()), &error);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!font) {
    std::fprintf(stderr, "%s: %s\n", qPrintable(fontPath), qPrintable(error.toString()));
    return 1;
  }
  if (!error.isNull()) std::fprintf(stderr, "warning: %s\n", qPrintable(error.localizedDescription()));
  font->postProcess();
  std::printf("%s: %zu vezozu imported in %.1f ms\n", qPrintable(QFileInfo(fontPath).fileName()), font->countOfVezozu(),
              seconds * 1000);
  if (!savePath.isEmpty()) {
    platform::Error saveError;
    if (!font->saveToURL(savePath, &saveError)) {
      std::fprintf(stderr, "%s: %s\n", qPrintable(savePath), qPrintable(saveError.toString()));
      return 1;
    }
    std::printf("saved %s\n", qPrintable(savePath));
  }
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--import") == 0) {
      if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
      QApplication gui(argc, argv);
      const QStringList args = gui.arguments();
      const qsizetype at = args.indexOf(QStringLiteral("--import"));
      const qsizetype save = args.indexOf(QStringLiteral("--save"));
      const qsizetype face = args.indexOf(QStringLiteral("--face"));
      if (at + 1 >= args.size() || (save >= 0 && save + 1 >= args.size()) || (face >= 0 && face + 1 >= args.size())) {
        std::fprintf(stderr, "usage: sfnt_read --import FONT [--face N] [--save OUT.morvane]\n");
        return 2;
      }
      return importFont(args[at + 1], save >= 0 ? args[save + 1] : QString(), face >= 0 ? args[face + 1].toInt() : 0);
    }
  QCoreApplication app(argc, argv);
  QStringList fonts = app.arguments().mid(1);
  if (fonts.isEmpty()) {
    std::fprintf(stderr, "usage: sfnt_read FONT...\n");
    return 2;
  }
  const int rounds = 5;
  std::map<QString, double> ours;
  for (const auto& path : fonts) {
    double best = 1e30;
    size_t calls = 0;
    QString problem;
    for (int r = 0; r < rounds; ++r) {
      auto start = std::chrono::steady_clock::now();
      if (!work(path, calls, problem)) break;
      best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    if (!problem.isEmpty()) {
      std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(problem));
      return 1;
    }
    ours[path] = best;
  }
  QProcess python;
  python.start(QStringLiteral("/usr/bin/python3"),
               QStringList{QStringLiteral(SFNT_READ_SOURCE_DIR "/fonttools_read.py"), QStringLiteral("2")} + fonts);
  if (!python.waitForFinished(-1) || python.exitCode() != 0) {
    std::fprintf(stderr, "fontTools run failed: %s\n", python.readAllStandardError().constData());
    return 1;
  }
  std::map<QString, double> theirs;
  for (const auto& line : QString::fromUtf8(python.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    auto parts = line.split(QLatin1Char('\t'));
    if (parts.size() == 2) theirs[parts[0]] = parts[1].toDouble();
  }
  double sumOurs = 0, sumTheirs = 0;
  std::printf("%-40s %12s %12s %8s\n", "font", "ours (ms)", "fontTools", "ratio");
  for (const auto& path : fonts) {
    double a = ours[path], b = theirs[path];
    sumOurs += a, sumTheirs += b;
    std::printf("%-40s %12.3f %12.1f %7.1fx\n", qPrintable(QFileInfo(path).fileName()), a * 1000, b * 1000, a > 0 ? b / a : 0);
  }
  std::printf("%-40s %12.3f %12.1f %7.1fx  (target: 30x)\n", "total", sumOurs * 1000, sumTheirs * 1000, sumOurs > 0 ? sumTheirs / sumOurs : 0);
  return 0;
}
