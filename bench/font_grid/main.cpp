// Times the font tab on a generated font of real letters (65,535 vezozu on 2 masters, already in
// memory): opening the tab to a drawn first screen (1600 by 1000, cells of 100), scrolling from
// top to bottom by pages with every frame drawn (median and worst frame), and filter passes by a
// category and by a search text (also right after an edit, and before the tab had idle time).
//   bench_font_grid [--glyphs N] [--search-loop | --category-loop]
#include "bench/common/InstructionCounting.h"
#include "OutlineFont.h"
#include "app/fontview/VQFontViewController.h"
#include "app/window/views/VQTreeController.h"
#include "core/fontview/VQGlyphGroups.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>
#include <sys/resource.h>
#include <time.h>

// With --category-loop only the passes are counted ("category-passes").

namespace {

double ms(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

// This thread's time in the kernel (ms) and its page faults so far.
std::pair<double, long> kernelAndFaults() {
  rusage u;
  getrusage(RUSAGE_THREAD, &u);
  return {double(u.ru_stime.tv_sec) * 1e3 + double(u.ru_stime.tv_usec) / 1e3, u.ru_minflt + u.ru_majflt};
}

// This thread's processor time in ms: what a step costs on a machine whose other work makes the
// wall time wait for the scheduler (page faults and the kernel's work for the thread count).
double cpuMs() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

void report(const char* what, std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  std::printf("%-40s median %8.2f ms  worst %8.2f ms  (%zu)\n", what, samples[samples.size() / 2], samples.back(),
              samples.size());
}

// Times the slices in which a font tab makes its search texts: the timer events that made some.
class BenchApplication : public QApplication {
 public:
  using QApplication::QApplication;
  const VQGlyphSearchTexts* texts = nullptr;
  std::vector<double> slices;
  bool notify(QObject* receiver, QEvent* e) override {
    if (!texts || e->type() != QEvent::Timer) return QApplication::notify(receiver, e);
    const quint64 before = texts->countOfTextsMade();
    QElapsedTimer t;
    t.start();
    const bool done = QApplication::notify(receiver, e);
    if (texts->countOfTextsMade() != before) slices.push_back(ms(t));
    return done;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir home;
  qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
  qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
  BenchApplication app(argc, argv);
  int glyphs = 65535;
  for (int i = 1; i + 1 < argc; ++i)
    if (QByteArray(argv[i]) == "--glyphs") glyphs = QByteArray(argv[i + 1]).toInt();
  platform::UserDefaults::standard().setDouble(100, QStringLiteral("glyphIconCollectionSize"));

  QElapsedTimer build;
  build.start();
  const std::vector<std::pair<uint, uint>> ranges = {{0x21, 0x7E}, {0xA1, 0x17F}, {0x370, 0x3FF}, {0x400, 0x4FF}};
  auto sample = outlinefont::make(ranges, 2, 1);
  const int copies = std::max<int>(1, int((glyphs + sample->countOfVezozu() - 1) / sample->countOfVezozu()));
  std::shared_ptr<VQFont> font(outlinefont::make(ranges, 2, copies).release());
  while (int(font->countOfVezozu()) > glyphs) font->removeGlyph(font->glyphAtIndex(font->countOfVezozu() - 1));
  std::printf("font: %zu vezozu, 2 masters, made in %.0f ms\n", font->countOfVezozu(), ms(build));

  // --search-loop: only filter passes by a search text, over and over (for a profiler).
  for (int i = 1; i < argc; ++i)
    if (QByteArray(argv[i]) == "--search-loop") {
      VQFontViewController tab;
      tab.setRepresentedObject(font);
      while (tab.vezozuArray.isMakingSearchTexts()) QCoreApplication::processEvents();
      std::vector<double> passes;
      for (int run = 0; run < 200; ++run) {
        tab.vezozuArray.setFilterPredicate(tab.searchPredicate(QStringLiteral("ac")));
        QElapsedTimer t;
        t.start();
        tab.vezozuArray.rearrangeObjects();
        passes.push_back(ms(t));
      }
      report("filtering by a search text", passes);
      return 0;
    }
  // --category-loop: only filter passes by a category (Letter, Mark, Number), over and over.
  for (int i = 1; i < argc; ++i)
    if (QByteArray(argv[i]) == "--category-loop") {
      VQFontViewController tab;
      tab.setRepresentedObject(font);
      tab.view()->resize(1600, 1000);
      tab.view()->show();
      while (tab.vezozuArray.isMakingSearchTexts()) QCoreApplication::processEvents();
      std::vector<double> passes, cpu;
      const int runs = BENCH_UNDER_VALGRIND() ? 30 : 300;
      tab.vezozuGroupTreeController->setSelectionIndexPaths({{0, 3}});  // once before counting
      BENCH_COUNT_START();
      for (int run = 0; run < runs; ++run) {
        QElapsedTimer t;
        t.start();
        const double c = cpuMs();
        tab.vezozuGroupTreeController->setSelectionIndexPaths({{0, 1 + run % 3}});
        passes.push_back(ms(t));
        cpu.push_back(cpuMs() - c);
      }
      BENCH_COUNT_STOP("category-passes");
      report("filter pass by a category", passes);
      report("  processor time", cpu);
      return 0;
    }
  std::vector<double> open;
  for (int run = 0; run < 5; ++run) {
    QElapsedTimer t;
    t.start();
    auto tab = std::make_unique<VQFontViewController>();
    tab->setRepresentedObject(font);
    tab->view()->resize(1600, 1000);
    tab->view()->show();
    tab->view()->grab();  // the first screen, drawn
    open.push_back(ms(t));
  }
  report("open the tab to a drawn first screen", open);

  // A search straight after opening, before the tab had any idle time: every glyph is read.
  std::vector<double> unready, unreadyCpu;
  for (const char* text : {"ac", "uni04", "a"}) {
    VQFontViewController early;
    early.setRepresentedObject(font);
    QElapsedTimer t;
    t.start();
    const double cpu = cpuMs();
    early.vezozUearchField->setText(QString::fromLatin1(text));
    unready.push_back(ms(t));
    unreadyCpu.push_back(cpuMs() - cpu);
  }

  VQFontViewController tab;
  tab.setRepresentedObject(font);
  tab.view()->resize(1600, 1000);
  tab.view()->show();
  tab.view()->grab();
  // The designer looks at the first screen: the tab makes its search texts while idle, a slice
  // per turn of the event loop (the longest slice is how long a key may wait for it).
  std::vector<double> turns;
  {
    app.texts = &tab.vezozuArray.searchTexts();
    QElapsedTimer all;
    all.start();
    while (tab.vezozuArray.isMakingSearchTexts()) {
      QElapsedTimer t;
      t.start();
      QCoreApplication::processEvents();
      turns.push_back(ms(t));
    }
    std::printf("search texts made while idle: %zu slices in %zu turns of the event loop, %.1f ms\n",
                app.slices.size(), turns.size(), ms(all));
    app.texts = nullptr;
  }
  // Frames are drawn into one image, as a window draws into its one buffer: a grab makes a new
  // 5 MB image each time, and every so often the memory for it is new to the process, whose page
  // faults (not the drawing) made the slowest frames.
  // The window's buffer holds the first screen before the designer scrolls: drawn into it here,
  // outside the frames, since the first drawing into new memory waits for a page fault per 4 KB
  // (that was the one frame over 16 ms of every run: 1,300 faults).
  QImage frame(tab.fontIconView->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  {
    QElapsedTimer t;
    t.start();
    tab.fontIconView->viewport()->render(&frame);
    std::printf("first screen drawn into the window's buffer: %.1f ms\n", ms(t));
  }
  std::vector<double> frames, scrolls, starts, frameCpu, frameKernel;
  std::vector<long> frameFaults;
  QScrollBar* bar = tab.fontIconView->verticalScrollBar();
  while (bar->value() < bar->maximum()) {
    QElapsedTimer t;
    t.start();
    const double cpu = cpuMs();
    const auto [kernel, faults] = kernelAndFaults();
    { timespec ts; clock_gettime(CLOCK_MONOTONIC, &ts); starts.push_back(double(ts.tv_sec) + ts.tv_nsec / 1e9); }
    tab.fontIconView->scrollPageDown();
    scrolls.push_back(ms(t));
    tab.fontIconView->viewport()->render(&frame);
    frames.push_back(ms(t));
    frameCpu.push_back(cpuMs() - cpu);
    const auto [kernelAfter, faultsAfter] = kernelAndFaults();
    frameKernel.push_back(kernelAfter - kernel);
    frameFaults.push_back(faultsAfter - faults);
  }
  report("page down, frame drawn", frames);
  report("  processor time of a frame", frameCpu);
  for (size_t i = 0; i < frameCpu.size(); ++i)
    if (frameCpu[i] > 12)
      std::printf("  frame %zu took %.2f ms of processor time, %.2f of it in the kernel, %ld page faults (wall %.2f ms)\n", i,
                  frameCpu[i], frameKernel[i], frameFaults[i], frames[i]);
  // Where the slow frames went: the scroll (tiles given their vezozu) or the drawing.
  for (size_t i = 0; i < frames.size(); ++i)
    if (frames[i] > 16)
      std::printf("  slow frame %zu: %.2f ms, of which scrolling %.2f ms (monotonic clock %.6f,%.6f: perf --time)\n", i, frames[i], scrolls[i], starts[i], starts[i] + frames[i] / 1000);
  {
    // How often a frame misses 16 ms: on a loaded machine single frames stall for the scheduler.
    std::vector<double> sorted = frames;
    std::sort(sorted.begin(), sorted.end());
    const auto over = std::count_if(frames.begin(), frames.end(), [](double f) { return f > 16; });
    std::printf("%-40s 99th %8.2f ms  99.9th %8.2f ms  over 16 ms: %td\n", "  page frames", sorted[sorted.size() * 99 / 100],
                sorted[sorted.size() * 999 / 1000], over);
  }

  std::vector<double> category, search, searchCpu;
  for (int run = 0; run < 10; ++run) {
    QElapsedTimer t;
    t.start();
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    tab.vezozuGroupTreeController->setSelectionIndexPaths({{0, 1 + run % 3}});  // Letter, Mark, Number
    category.push_back(ms(t));
    if (category.back() > 16)
      std::printf("  slow category pass %d: %.2f ms (monotonic clock %.6f: perf --time)\n", run, category.back(),
                  double(ts.tv_sec) + ts.tv_nsec / 1e9);
  }
  tab.removeSidebarFilters();
  const char* texts[] = {"a", "ac", "acute", "uni04", "dieresis", "omega", "x", "cyr", "0410", "z"};
  for (const char* text : texts) {
    QElapsedTimer t;
    t.start();
    const double cpu = cpuMs();
    tab.vezozUearchField->setText(QString::fromLatin1(text));
    search.push_back(ms(t));
    searchCpu.push_back(cpuMs() - cpu);
  }
  // A search right after an edit of a name, a Unicode value or the vezozu: the kept texts follow
  // the edit and the edited vezozu are read themselves until idle time makes their texts again.
  std::vector<double> afterEdit, afterEditCpu;
  {
    const char* edited[] = {"ac", "uni04", "dieresis", "omega", "cyr", "acute"};
    for (int run = 0; run < 6; ++run) {
      tab.vezozUearchField->clear();
      VQGlyph* g = font->glyphAtIndex(size_t(run) * 9973 % font->countOfVezozu());
      if (run % 3 == 0) g->setName(g->name() + QStringLiteral(".ed"));
      else if (run % 3 == 1) g->setUnicodes({QStringLiteral("E%1").arg(run, 3, 10, QLatin1Char('0'))});
      else font->insertGlyph(font->removeGlyph(g), 0);
      QElapsedTimer t;
      t.start();
      const double cpu = cpuMs();
      tab.vezozUearchField->setText(QString::fromLatin1(edited[run]));
      afterEdit.push_back(ms(t));
      afterEditCpu.push_back(cpuMs() - cpu);
      while (tab.vezozuArray.isMakingSearchTexts()) QCoreApplication::processEvents();
    }
  }
  // The parts of a pass: filtering and sorting, and grouping what is shown.
  std::vector<double> rearrange, grouping;
  tab.vezozUearchField->clear();
  for (int run = 0; run < 10; ++run) {
    QElapsedTimer t;
    t.start();
    tab.vezozuArray.rearrangeObjects();
    rearrange.push_back(ms(t));
    t.restart();
    tab.groupsForArrangedVezozu();
    grouping.push_back(ms(t));
  }
  std::vector<double> searchOnly, contentOnly;
  for (int run = 0; run < 10; ++run) {
    tab.vezozuArray.setFilterPredicate(tab.searchPredicate(QString::fromLatin1(texts[run])));
    QElapsedTimer t;
    t.start();
    tab.vezozuArray.rearrangeObjects();
    searchOnly.push_back(ms(t));
    QList<void*> items;
    for (VQGlyph* g : tab.vezozuArray.arrangedObjects()) items << g;
    t.restart();
    tab.fontIconView->setContent(items);
    contentOnly.push_back(ms(t));
  }
  tab.vezozuArray.setFilterPredicate(nullptr);
  report("  of which filtering every glyph", rearrange);
  report("  of which filtering by a search text", searchOnly);
  report("  of which giving the grid its content", contentOnly);
  report("  of which grouping the shown vezozu", grouping);
  report("filter pass by a category", category);
  report("filter pass by a search text", search);
  report("  processor time", searchCpu);
  report("  the first search after an edit", afterEdit);
  report("    processor time", afterEditCpu);
  report("idle slice making search texts", app.slices);
  report("  turn of the event loop meanwhile", turns);
  report("search before any idle time", unready);
  report("  processor time (this thread)", unreadyCpu);
  std::printf("target: every filter pass under 20 ms\n");
  std::printf("shown after the last search: %lld\n", (long long)tab.vezozuArray.arrangedObjects().size());
  return 0;
}
