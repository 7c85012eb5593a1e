// Opens a font through the OpenType importer and times its post-read step (names, Unicode values,
// names from substitutions, features as feature code, colour) and its kerning step, side by side
// with fontTools decompiling the tables those steps read (peer.py), and prints the ratio.
// "--runs N" repeats the import and the peer N times, one after the other, and adds the medians:
// on a shared machine a single pair of runs can be off either way. The first run is also shown
// on its own: it alone meets memory new to the process.
#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <ctime>

#include "bench/common/InstructionCounting.h"
#include "core/glyphdata/VADuvivoVeze.h"
#include "core/model/VQModel.h"
#include "platform/Error.h"
#include "platform/HugePageHeap.h"
#include "plugins/opentype/import/VQOtfImporter.h"
#include "plugins/opentype/t1source/VQExternalTools.h"

namespace {

// Only the two compared steps are counted, each on its own ("post-read", "kerning").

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

// CPU time of the calling thread and of the whole process: under load, wall times vary with what
// else runs, CPU times much less. The difference between the two is the work done on other threads.
double cpuSeconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  // The heap as the application has it.
  platform::useHugePagesForHeap(argv);
  QCoreApplication app(argc, argv);
  QString path;
  int face = -1;
  int runs = 1;
  const QStringList args = app.arguments().mid(1);
  for (int i = 0; i < args.size(); ++i) {
    if (args[i] == QLatin1String("--face") && i + 1 < args.size()) face = args[++i].toInt();
    // "--naming-threads 0" or "1": the naming work always on the calling thread or always on the
    // pool, for instruction counts that do not depend on the machine's load at the time.
    else if (args[i] == QLatin1String("--naming-threads") && i + 1 < args.size()) VQOtfImporter::setNamingThreads(args[++i].toInt());
    // "--outline-slices N": the outline tool run N times at once over ranges of glyphs (0: the rule).
    else if (args[i] == QLatin1String("--outline-slices") && i + 1 < args.size()) VQOtfImporter::setOutlineSlices(args[++i].toInt());
    else if (args[i] == QLatin1String("--runs") && i + 1 < args.size()) runs = std::max(1, args[++i].toInt());
    else path = args[i];
  }
  if (path.isEmpty()) path = defaultFont();
  if (path.isEmpty()) {
    std::fprintf(stderr, "No font given and none installed.\n");
    return 2;
  }
  VQExternalTools::setToolsFolder(QStringLiteral(MORVANE_TOOLS_DIR));
  // A collection is read through its first face unless another is asked for.
  if (face < 0 && isCollection(path)) face = 0;
  std::vector<double> oursByRun, theirsByRun;
  for (int run = 1; run <= runs; ++run) {
    auto font = std::make_shared<VQFont>();
    font->disableUpdateInterface();
    VQOtfImporter importer(font, QUrl::fromLocalFile(path));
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
    timer.restart();
    const double threadStart = cpuSeconds(CLOCK_THREAD_CPUTIME_ID), processStart = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    BENCH_COUNT_START();
    importer.readPostReadError(&error);
    BENCH_COUNT_STOP("post-read");
    const double postRead = timer.nsecsElapsed() / 1e9;
    const double postReadThread = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - threadStart;
    const double postReadProcess = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processStart;
    timer.restart();
    BENCH_COUNT_START();
    importer.readKerningError(&error);
    BENCH_COUNT_STOP("kerning");
    const double kerning = timer.nsecsElapsed() / 1e9;
    const double ours = postRead + kerning;

    QProcess peer;
    // The peer runs as anyone runs it: without the huge pages this program asked for itself.
    QProcessEnvironment peerEnvironment = QProcessEnvironment::systemEnvironment();
    QStringList tunables = peerEnvironment.value(QStringLiteral("GLIBC_TUNABLES")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    tunables.removeAll(QStringLiteral("glibc.malloc.hugetlb=1"));
    if (tunables.isEmpty())
      peerEnvironment.remove(QStringLiteral("GLIBC_TUNABLES"));
    else
      peerEnvironment.insert(QStringLiteral("GLIBC_TUNABLES"), tunables.join(QLatin1Char(':')));
    peer.setProcessEnvironment(peerEnvironment);
    peer.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral(MORVANE_SOURCE_DIR "/bench/import_font/peer.py"), path, QString::number(std::max(face, 0))});
    peer.waitForFinished(-1);
    const double theirs = peer.readAllStandardOutput().trimmed().toDouble();

    std::printf("font: %s (face %d), %zu glyphs, %zu features, %zu prefixes\n", qPrintable(QFileInfo(path).fileName()),
                std::max(face, 0), font->countOfVezozu(), font->countOfFeatures(), font->countOfFeaturePrefixes());
    std::printf("outlines (not compared): %.3f s; loading the glyph database (once per run, not compared): %.3f s\n",
                outlines, database);
    std::printf("post-read step: %.3f s, kerning step: %.3f s, together %.3f s\n", postRead, kerning, ours);
    std::printf("post-read step CPU time: %.3f s on the calling thread, %.3f s on all threads\n", postReadThread,
                postReadProcess);
    std::printf("fontTools decompiling cmap, post, GSUB, GPOS, GDEF, kern: %.3f s\n", theirs);
    if (ours > 0 && theirs > 0) std::printf("ratio (fontTools / ours): %.1fx (target 5x or more)\n", theirs / ours);
    oursByRun.push_back(ours);
    theirsByRun.push_back(theirs);
  }
  if (runs > 1) {
    const double ours = median(oursByRun), theirs = median(theirsByRun);
    std::printf("median of %d runs: ours %.3f s (fastest %.3f s), fontTools %.3f s (fastest %.3f s)\n", runs, ours,
                *std::min_element(oursByRun.begin(), oursByRun.end()), theirs,
                *std::min_element(theirsByRun.begin(), theirsByRun.end()));
    if (ours > 0 && theirs > 0) std::printf("ratio of the medians (fontTools / ours): %.1fx (target 5x or more)\n", theirs / ours);
    // The import a designer waits for after starting the application: its memory is new to the
    // process, and on some virtual machines the first touch of each page costs more than the work
    // done on it; the later runs reuse the memory the earlier ones freed. (Each peer run is a
    // fresh process.)
    std::printf("first run (memory new to the process): ours %.3f s, fontTools %.3f s, ratio %.1fx\n", oursByRun.front(),
                theirsByRun.front(), oursByRun.front() > 0 ? theirsByRun.front() / oursByRun.front() : 0.0);
  }
  return 0;
}
