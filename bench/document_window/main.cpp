// Times the document window on a generated font (65,535 vezozu on two masters unless --vezozu N):
// from making the window to its first complete paint with 20 edit tabs restored from the saved
// display state (the document is read before timing), and a tab switch with its repaint, whose
// 95th percentile is printed. Targets: under 200 ms and under 5 ms.
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "GeneratedDocumentOptions.h"
#include "app/document/VQDocument.h"
#include "app/window/VQWindowController.h"
#include "core/model/VQFont.h"

namespace {

std::unique_ptr<VQFont> generate(int n) {
  auto f = std::make_unique<VQFont>(false);
  f->setFamilyName(QStringLiteral("Bench Han"));
  for (int m = 0; m < 2; ++m) f->addFontMaster(std::make_unique<VQFontMaster>());
  QStringList strings;
  for (int i = 0; i < n; ++i) {
    auto g = std::make_unique<VQGlyph>(QString::asprintf("uni%04X", 0x4E00 + i));
    g->setUnicode(QString::asprintf("%04X", 0x4E00 + i));
    f->appendGlyphRaw(std::move(g));
  }
  f->postProcess();
  return f;
}

std::unique_ptr<VQDocument> read(const QString& path) {
  auto doc = std::make_unique<VQDocument>();
  platform::Error e;
  if (!doc->readFromURL(path, QString::fromLatin1(VQDocument::kNativeType), &e)) {
    std::fprintf(stderr, "cannot read %s: %s\n", qPrintable(path), qPrintable(e.localizedDescription()));
    std::exit(1);
  }
  doc->setFileURL(path);
  return doc;
}

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const GeneratedDocumentOptions options = GeneratedDocumentOptions::parse(argc, argv);
  QTemporaryDir dir;
  const QString path = options.keep.isEmpty() ? dir.filePath(QStringLiteral("bench.morvane")) : options.keep;
  VQWindowController::initialize();
  {
    auto font = generate(options.count);
    if (!font->saveToURL(path)) return std::fprintf(stderr, "cannot save %s\n", qPrintable(path)), 1;
    // Twenty edit tabs, stored with the document as its display state.
    auto doc = read(path);
    doc->makeWindowControllers();
    auto* w = dynamic_cast<VQWindowController*>(doc->windowController());
    for (int i = 0; i < 20; ++i) {
      QString s;
      for (int k = 0; k < 12; ++k) s += QChar(char16_t(0x4E00 + (i * 97 + k * 13) % std::max(1, options.count)));
      w->addTabWithString(s);
    }
    platform::Error e;
    if (!doc->saveToURL(path, QString::fromLatin1(VQDocument::kNativeType), platform::SaveOperation::Save, &e))
      return std::fprintf(stderr, "cannot save the window state: %s\n", qPrintable(e.localizedDescription())), 1;
    doc->close();
  }

  auto doc = read(path);
  QElapsedTimer t;
  t.start();
  doc->makeWindowControllers();
  auto* w = dynamic_cast<VQWindowController*>(doc->windowController());
  QWidget* window = w->window();
  window->resize(1400, 900);
  window->show();
  window->repaint();
  QApplication::processEvents();
  const double firstPaint = double(t.nsecsElapsed()) / 1e6;
  std::printf("window to first complete paint, %d edit tabs restored: %.1f ms (target < 200)\n",
              w->countOfTabItems() - 1, firstPaint);

  // Every switch goes to another tab, in a fixed order that visits the font tab (0) and the edit
  // tabs; the percentiles are printed over all switches and per kind of tab switched to.
  std::vector<double> switches, toFont, toEdit, fontSelect, editSelect;
  const int tabs = w->countOfTabItems();
  const int rounds = qEnvironmentVariableIsSet("BENCH_SWITCHES") ? qEnvironmentVariableIntValue("BENCH_SWITCHES") : 200;
  for (int round = 0; round < rounds; ++round) {
    // BENCH_FONT_TAB: only back and forth between the font tab and the first edit tab (for a profiler).
    const int index = qEnvironmentVariableIsSet("BENCH_FONT_TAB") ? round % 2 : (round * 8) % tabs;
    t.restart();
    w->showTabAtIndex(index);
    (index == 0 ? fontSelect : editSelect).push_back(double(t.nsecsElapsed()) / 1e6);
    window->repaint();
    const double ms = double(t.nsecsElapsed()) / 1e6;
    switches.push_back(ms);
    (index == 0 ? toFont : toEdit).push_back(ms);
  }
  const auto percentile = [](std::vector<double> v, double q) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(double(v.size()) * q))];
  };
  std::printf("tab switch with repaint: median %.2f ms, 95th percentile %.2f ms (target < 5)\n",
              percentile(switches, 0.5), percentile(switches, 0.95));
  std::printf("  to the font tab: median %.2f ms, 95th percentile %.2f ms (%zu switches; selecting alone: median %.2f ms)\n",
              percentile(toFont, 0.5), percentile(toFont, 0.95), toFont.size(), percentile(fontSelect, 0.5));
  std::printf("  to an edit tab:  median %.2f ms, 95th percentile %.2f ms (%zu switches; selecting alone: median %.2f ms)\n",
              percentile(toEdit, 0.5), percentile(toEdit, 0.95), toEdit.size(), percentile(editSelect, 0.5));
  doc->close();
  return 0;
}
