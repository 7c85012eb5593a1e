// Times writing and reading native documents and reports throughput and memory.
//   bench_document_io                 generate 65,535 vezozu on 2 masters, save, read back
//   bench_document_io --glyphs N      another size
//   bench_document_io --open PATH     read a given document
//   bench_document_io --save PATH     generate (or, with --open, use the opened font) and save there
#include "bench/common/GeneratedTwoMasterFont.h"
#include "core/format/DocumentFormat.h"
#include "core/model/VQModel.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <malloc.h>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

long residentKiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Wall time, and the CPU time of the whole process (reading and writing use several threads).
struct Clock {
  timespec wall0{}, cpu0{};
  void start() {
    clock_gettime(CLOCK_MONOTONIC, &wall0);
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu0);
  }
  static qint64 diff(const timespec& a, const timespec& b) { return (b.tv_sec - a.tv_sec) * 1000000000LL + (b.tv_nsec - a.tv_nsec); }
  qint64 nsecsElapsed() const {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return diff(wall0, now);
  }
  qint64 processCpuNsecs() const {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return diff(cpu0, now);
  }
};

double mbps(qint64 bytes, qint64 ns) { return ns > 0 ? (double(bytes) / 1e6) / (double(ns) / 1e9) : 0; }

// Reads `path` and prints one line of figures; memory is the growth of resident memory over the read.
std::unique_ptr<VQFont> timedRead(const char* label, const QString& path) {
  malloc_trim(0);  // hand freed memory back, so that the growth is the read's own
  const long before = residentKiB();
  Clock t;
  t.start();
  platform::Error e;
  auto font = VQFont::initWithURL(path, &e);
  const qint64 ns = t.nsecsElapsed();
  const qint64 cpu = t.processCpuNsecs();
  if (!font) {
    std::fprintf(stderr, "%s\n", qPrintable(e.toString()));
    std::exit(1);
  }
  const qint64 size = QFileInfo(path).size();
  const long grown = residentKiB() - before;
  std::printf("%-16s %10.1f MB  %8.1f ms  %8.1f MB/s  (cpu of all threads %.1f ms)  memory %.1f MB (%.2f x file)  %zu vezozu\n",
              label, size / 1e6, ns / 1e6, mbps(size, ns), cpu / 1e6, grown / 1024.0, grown * 1024.0 / double(size),
              font->countOfVezozu());
  return font;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int glyphs = 65535;
  QString openPath, savePath;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--glyphs" && i + 1 < argc) glyphs = std::atoi(argv[++i]);
    else if (a == "--open" && i + 1 < argc) openPath = QString::fromLocal8Bit(argv[++i]);
    else if (a == "--save" && i + 1 < argc) savePath = QString::fromLocal8Bit(argv[++i]);
    else {
      std::fprintf(stderr, "usage: %s [--glyphs N] [--open PATH] [--save PATH]\n", argv[0]);
      return 2;
    }
  }
  QTemporaryDir tmp;
  std::unique_ptr<VQFont> font;
  Clock t;
  if (!openPath.isEmpty()) {
    // The first read of a process also pays for fresh memory; the second reuses what the first freed.
    font = timedRead("read  (first)", openPath);
    font.reset();
    font = timedRead("read  (warm)", openPath);
  } else {
    t.start();
    font = bench::generateTwoMasterFont(glyphs, "Bench Han");
    std::printf("generate %d vezozu: %.1f ms\n", glyphs, t.nsecsElapsed() / 1e6);
  }

  // Writing: the text alone, then the whole safe save.
  t.start();
  QByteArray text = vqformat::writeDocumentBytes(*font);
  qint64 ns = t.nsecsElapsed();
  std::printf("write (text)     %10.1f MB  %8.1f ms  %8.1f MB/s  (cpu of all threads %.1f ms)\n", text.size() / 1e6, ns / 1e6,
              mbps(qint64(text.size()), ns), t.processCpuNsecs() / 1e6);
  const QString target = savePath.isEmpty() ? tmp.filePath("Bench.morvane") : savePath;
  t.start();
  platform::Error e;
  if (!font->saveToURL(target, &e)) {
    std::fprintf(stderr, "%s\n", qPrintable(e.toString()));
    return 1;
  }
  ns = t.nsecsElapsed();
  std::printf("save  (file)     %10.1f MB  %8.1f ms  %8.1f MB/s  (cpu of all threads %.1f ms) -> %s\n", text.size() / 1e6,
              ns / 1e6, mbps(qint64(text.size()), ns), t.processCpuNsecs() / 1e6, qPrintable(target));
  if (!openPath.isEmpty()) return 0;

  // Reading back what was written.
  font.reset();
  text = QByteArray();
  auto back = timedRead("read  (first)", target);
  back.reset();
  back = timedRead("read  (warm)", target);
  return 0;
}
