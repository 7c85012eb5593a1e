// bench_edit_layout [--vezozu N] [--text N] [--runs N]
// Generates a font of N vezozu (default 65,535) with 2 masters, components and group kerning,
// opens an edit tab with a text of 1,000 vezozu, and times one typed character: the text laid
// out again and drawn into a 1600 × 1000 image. Prints the median and the best of the runs.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "app/editview/tests/EditViewFixture.h"

namespace {

std::shared_ptr<VQFont> generateFont(int count) {
  auto font = std::make_shared<VQFont>();
  VQFont* f = font.get();
  auto second = std::make_unique<VQFontMaster>();
  second->setName("Bold");
  f->addFontMaster(std::move(second));
  const QString m0 = f->fontMasterAtIndex(0)->id(), m1 = f->fontMasterAtIndex(1)->id();
  f->disableUpdateInterface();
  for (int i = 0; i < count; ++i) {
    auto g = std::make_unique<VQGlyph>(QStringLiteral("g%1").arg(i));
    if (i == 0) g->name_ = ".notdef";
    // Mostly encoded from U+4E00 on; every 50th glyph unencoded.
    if (i > 0 && i % 50 != 0) g->unicodes_ = QStringList{QString::asprintf("%04X", 0x4E00 + i)};
    g->leftKerningGroup_ = QStringLiteral("L%1").arg(i % 40);
    g->rightKerningGroup_ = QStringLiteral("R%1").arg(i % 40);
    for (const QString& id : {m0, m1}) {
      auto l = std::make_unique<VQLayer>();
      l->layerId_ = id;
      l->width_ = 600 + (i % 7) * 40;
      auto p = std::make_unique<VQPath>();
      const double w = l->width_;
      const QPointF pts[] = {{50, 0}, {w - 50, 0}, {w - 50, 300}, {w - 80, 600}, {w / 2, 700}, {80, 600}, {50, 300}};
      for (QPointF pt : pts) p->appendNodeRaw(std::make_unique<VQNode>(pt, LINE));
      l->paths_.push_back(std::move(p));
      if (i % 10 == 5) l->components_.push_back(std::make_unique<VQComponent>(QStringLiteral("g%1").arg(i - 4), VQTransform{1, 0, 0, 1, 100, 0}));
      l->adoptChildren();
      g->appendLayerRaw(std::move(l));
    }
    f->appendGlyphRaw(std::move(g));
  }
  f->resetCache();
  f->enableUpdateInterface();
  VQKerning k;
  for (const QString& id : {m0, m1}) {
    VQKerningTable& t = k[id];
    for (int a = 0; a < 40; ++a)
      for (int b = 0; b < 40; b += 3) t[QStringLiteral("@MMK_L_R%1").arg(a)][QStringLiteral("@MMK_R_L%1").arg(b)] = -((a + b) % 30);
    for (int i = 1; i < 2000; i += 7) t[f->glyphAtIndex(size_t(i))->id()][f->glyphAtIndex(size_t(i + 1))->id()] = 15;
  }
  f->setKerning(k);
  return font;
}

double ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int count = 65535, textLength = 1000, runs = 30;
  for (int i = 1; i + 1 < argc; ++i) {
    if (!std::strcmp(argv[i], "--vezozu")) count = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--text")) textLength = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--runs")) runs = std::atoi(argv[++i]);
  }
  QApplication app(argc, argv);
  auto t0 = std::chrono::steady_clock::now();
  edittest::StandInWindow w;
  w.font = generateFont(count);
  std::printf("generated %d vezozu, 2 masters: %.0f ms\n", count, ms(std::chrono::steady_clock::now() - t0));
  QString text;
  for (int i = 0; i < textLength; ++i) {
    const int gi = 1 + (i * 7919) % (count - 1);
    VQGlyph* g = w.font->glyphAtIndex(size_t(gi));
    text += editcore::stringWithChar(editcore::characterForGlyph(w.font.get(), g));
    if (i % 12 == 11) text += QLatin1Char('\n');
  }
  w.openTab(QString(), QSize(1600, 1000));
  VQGlyphEditView* canvas = w.canvas();
  canvas->replaceCharactersInRange({0, 0}, text);
  w.tab->frameView()->zoomViewToAbsoluteScale(0.08);
  canvas->setSelectedRange({quint64(text.size()), 0});
  QImage image(1600, 1000, QImage::Format_ARGB32_Premultiplied);
  const QString typed = editcore::stringWithChar(0x4E00 + 123);
  std::vector<double> times;
  for (int r = 0; r < runs; ++r) {
    const auto s = std::chrono::steady_clock::now();
    canvas->insertText(typed);
    image.fill(Qt::white);
    canvas->render(&image);
    times.push_back(ms(std::chrono::steady_clock::now() - s));
  }
  std::sort(times.begin(), times.end());
  std::printf("laid-out layers: %llu\n", static_cast<unsigned long long>(canvas->cachedLayerCount()));
  std::printf("one typed character, layout and drawing into 1600x1000: median %.2f ms, best %.2f ms (target < 8 ms)\n",
              times[times.size() / 2], times.front());
  return 0;
}
