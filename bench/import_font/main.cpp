// Opens a font through the OpenType importer and times its post-read step (names, Unicode values,
// names from substitutions, features as feature code, colour) and its kerning step, side by side
// with fontTools decompiling the tables those steps read (peer.py), and prints the ratio.
#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>
#include <cstdio>
#include <cstring>

#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "core/glyphdata/VADuvivoVeze.h"
#include "core/model/VQModel.h"
#include "platform/Error.h"
#include "plugins/opentype/import/VQOtfImporter.h"
#include "plugins/opentype/t1source/VQExternalTools.h"

namespace {

// User-space instructions this thread runs between start() and stop(): steady under load, where
// wall times are not. Answers -1 where the kernel does not allow counting.
class InstructionCounter {
 public:
  InstructionCounter() {
    perf_event_attr attr;
    std::memset(&attr, 0, sizeof attr);
    attr.size = sizeof attr;
    attr.type = PERF_TYPE_HARDWARE;
    attr.config = PERF_COUNT_HW_INSTRUCTIONS;
    attr.disabled = 1;
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
    fd_ = int(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
  }
  ~InstructionCounter() {
    if (fd_ >= 0) close(fd_);
  }
  void start() {
    if (fd_ < 0) return;
    ioctl(fd_, PERF_EVENT_IOC_RESET, 0);
    ioctl(fd_, PERF_EVENT_IOC_ENABLE, 0);
  }
  long long stop() {
    if (fd_ < 0) return -1;
    ioctl(fd_, PERF_EVENT_IOC_DISABLE, 0);
    long long count = 0;
    return read(fd_, &count, sizeof count) == sizeof count ? count : -1;
  }

 private:
  int fd_ = -1;
};

// Whether the file is a font collection (its first four bytes "ttcf").
bool isCollection(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) && file.read(4) == "ttcf";
}

QString defaultFont() {
  const QString cjk = QStringLiteral("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc");
  if (QFileInfo::exists(cjk)) return cjk;
  QString best;
  qint64 size = 0;
  QDirIterator it(QStringLiteral("/usr/share/fonts"), {QStringLiteral("*.ttf"), QStringLiteral("*.otf")}, QDir::Files,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QFileInfo info(it.next());
    if (info.size() > size) size = info.size(), best = info.filePath();
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QString path;
  int face = -1;
  const QStringList args = app.arguments().mid(1);
  for (int i = 0; i < args.size(); ++i) {
    if (args[i] == QLatin1String("--face") && i + 1 < args.size()) face = args[++i].toInt();
    else path = args[i];
  }
  if (path.isEmpty()) path = defaultFont();
  if (path.isEmpty()) {
    std::fprintf(stderr, "No font given and none installed.\n");
    return 2;
  }
  VQExternalTools::setToolsFolder(QStringLiteral(MORVANE_TOOLS_DIR));
  auto font = std::make_shared<VQFont>();
  font->disableUpdateInterface();
  VQOtfImporter importer(font, QUrl::fromLocalFile(path));
  // A collection is read through its first face unless another is asked for.
  if (face < 0 && isCollection(path)) face = 0;
  if (face >= 0) importer.setFontIndex(face);
  platform::Error error;
  QElapsedTimer timer;
  timer.start();
  if (!importer.readInfoError(&error) || !importer.readMetricsError(&error) || !importer.readGlyphDataError(&error)) {
    // The importer's reason travels as the recovery suggestion.
    const QString reason = !error.localizedFailureReason().isEmpty() ? error.localizedFailureReason()
                                                                       : error.localizedRecoverySuggestion();
    std::fprintf(stderr, "%s\n%s\n", qPrintable(error.toString()),
                 qPrintable(reason.isEmpty() ? QStringLiteral("(no reason given)") : reason));
    return 1;
  }
  const double outlines = timer.nsecsElapsed() / 1e9;
  // The glyph database is loaded once per application run, not per import.
  timer.restart();
  (void)VADuvivoVeze::sharedManager()->glyphInfoForName(QStringLiteral("A"));
  const double database = timer.nsecsElapsed() / 1e9;
  InstructionCounter counter;
  timer.restart();
  counter.start();
  importer.readPostReadError(&error);
  const long long postReadInstructions = counter.stop();
  const double postRead = timer.nsecsElapsed() / 1e9;
  timer.restart();
  counter.start();
  importer.readKerningError(&error);
  const long long kerningInstructions = counter.stop();
  const double kerning = timer.nsecsElapsed() / 1e9;
  const double ours = postRead + kerning;

  QProcess peer;
  peer.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral(MORVANE_SOURCE_DIR "/bench/import_font/peer.py"), path, QString::number(std::max(face, 0))});
  peer.waitForFinished(-1);
  const double theirs = peer.readAllStandardOutput().trimmed().toDouble();

  std::printf("font: %s (face %d), %zu glyphs, %zu features, %zu prefixes\n", qPrintable(QFileInfo(path).fileName()),
              std::max(face, 0), font->countOfVezozu(), font->countOfFeatures(), font->countOfFeaturePrefixes());
  std::printf("outlines (not compared): %.3f s; loading the glyph database (once per run, not compared): %.3f s\n",
              outlines, database);
  std::printf("post-read step: %.3f s, kerning step: %.3f s, together %.3f s\n", postRead, kerning, ours);
  if (postReadInstructions >= 0 && kerningInstructions >= 0)
    std::printf("instructions: post-read step %.1f million, kerning step %.1f million\n", postReadInstructions / 1e6,
                kerningInstructions / 1e6);
  std::printf("fontTools decompiling cmap, post, GSUB, GPOS, GDEF, kern: %.3f s\n", theirs);
  if (ours > 0 && theirs > 0) std::printf("ratio (fontTools / ours): %.1fx (target 5x or more)\n", theirs / ours);
  return 0;
}
