// Prints how long the shared glyph database takes on first use, then measures reloading the
// data file and the lookups that documents and services make.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

#include "core/glyphdata/GlyphDataFile.h"
#include "core/glyphdata/VADuvivoVeze.h"

namespace {

void LoadDataFile(benchmark::State& state) {
  // Looked up outside the loop, so only opening the file is timed.
  const QString path = VADuvivoVeze::builtInDataPath();
  for (auto _ : state) {
    // Each pass opens the file anew instead of going through the shared manager, and the result is
    // released at the end of the pass, so that is timed too.
    auto file = glyphdata::GlyphDataFile::open(path, nullptr);
    benchmark::DoNotOptimize(file);
  }
}
BENCHMARK(LoadDataFile)->Unit(benchmark::kMillisecond);

void InfoForName(benchmark::State& state) {
  // The database is fetched before the loop, which keeps its loading out of the lookup times.
  auto db = VADuvivoVeze::sharedManager();
  const QStringList names = {"A", "Aacute", "uni0410", "afii10017", "u1F600", "uni4E00", "zero",
                             "nosuchname"};
  for (auto _ : state) {
    for (const QString& n : names) benchmark::DoNotOptimize(db->glyphInfoForName(n));
  }
  // One pass makes eight lookups. Counting them as items makes the reported rate one per lookup,
  // not per pass.
  state.SetItemsProcessed(state.iterations() * names.size());
}
BENCHMARK(InfoForName);

void InfoForUnicode(benchmark::State& state) {
  auto db = VADuvivoVeze::sharedManager();
  const QStringList values = {"0041", "00C1", "0410", "1F600", "4E00", "AC00", "0301", "0378"};
  for (auto _ : state) {
    for (const QString& v : values) benchmark::DoNotOptimize(db->glyphInfoForUnicode(v));
  }
  state.SetItemsProcessed(state.iterations() * values.size());
}
BENCHMARK(InfoForUnicode);

// A large CJK font asks for every ideograph once.
void InfoForAllCjkIdeographs(benchmark::State& state) {
  auto db = VADuvivoVeze::sharedManager();
  for (auto _ : state) {
    // Both ends are included, so a pass makes 20992 lookups, the number the item count below works
    // out.
    for (char32_t cp = 0x4E00; cp <= 0x9FFF; ++cp) benchmark::DoNotOptimize(db->glyphInfoForCodePoint(cp));
  }
  state.SetItemsProcessed(state.iterations() * (0x9FFF - 0x4E00 + 1));
}
BENCHMARK(InfoForAllCjkIdeographs)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QElapsedTimer timer;
  timer.start();
  // This has to be the first call of sharedManager in the process, or the printed time would not
  // include the loading. The benchmarks registered above run only from RunSpecifiedBenchmarks,
  // after it.
  auto db = VADuvivoVeze::sharedManager();
  const double ms = timer.nsecsElapsed() / 1e6;
  // Looked up after the time was taken. Finding "A" stands for a loaded database, and the exit
  // code is 1 without it.
  const auto check = db->glyphInfoForName(QStringLiteral("A"));
  std::printf("sharedManager first use: %.2f ms (%s, Unicode %s, %s)\n", ms,
              qPrintable(VADuvivoVeze::builtInDataPath()), qPrintable(db->unicodeVersion()),
              check ? "loaded" : "NOT loaded");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return check ? 0 : 1;
}
