// Writes "features.fea" for a document's first instance, or for a generated font, and compares
// the time with what the compilers take for the same file (compile_both.py prints those figures).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>

#include "core/model/VQModel.h"
#include "plugins/opentype/features/VQFeatureFileWriter.h"

namespace {

// Latin letters with groups on both sides, a few marks, and kerning that is mostly sparse class
// pairs with exceptions and glyph pairs among them.
std::unique_ptr<VQFont> generatedFont(int glyphs, int groups, int pairs) {
  // The glyphs, groups, marks and kerning are all worked out from the loop counters and a seeded
  // generator, so equal arguments give an equal font. The caller owns the result.
  auto font = std::make_unique<VQFont>();
  font->setFamilyName(QStringLiteral("Bench Sans"));
  const QString master = font->fontMasterAtIndex(0)->id();
  std::vector<VQGlyph*> all;
  for (int i = 0; i < glyphs; ++i) {
    // One glyph in a hundred is a mark: numbers 99, 199 and so on, which makes 200 of them in a
    // font of 20000.
    const bool mark = i % 100 == 99;
    VQGlyph* g = font->newGlyphWithName(QStringLiteral("g%1").arg(i, 5, 10, QLatin1Char('0')), false);
    // Fixed ids keep the kerning's order, and so the file, the same from run to run.
    g->setId(QStringLiteral("%1").arg(i * 7919 % 20011, 8, 16, QLatin1Char('0')));
    g->setCategory(mark ? QStringLiteral("Mark") : QStringLiteral("Letter"));
    g->setSubCategory(mark ? QStringLiteral("Nonspacing") : QStringLiteral("Lowercase"));
    g->setScript(QStringLiteral("latin"));
    VQLayer* l = g->layerForKey(master);
    l->setWidth(mark ? 0 : 500);
    if (mark) {
      l->addAnchor(std::make_unique<VQAnchor>(QStringLiteral("_top"), QPointF(100, 500)));
    } else {
      // Only letters get groups. With 20000 glyphs and 2000 groups, glyphs 1 and 2001 both fall in
      // L1 and R7, and a group that has members has ten. Numbers such as L99 stay unused, because
      // every glyph that would land there is a mark.
      g->setLeftKerningGroup(QStringLiteral("L%1").arg(i % groups));
      g->setRightKerningGroup(QStringLiteral("R%1").arg((i * 7) % groups));
      l->addAnchor(std::make_unique<VQAnchor>(QStringLiteral("top"), QPointF(250, 500 + i % 50)));
    }
    all.push_back(g);
  }
  // The fixed seed repeats the same pairs and values on every run.
  QRandomGenerator random(1);
  for (int p = 0; p < pairs; ++p) {
    // Of ten turns, seven make group pairs, two a glyph against a group and one a glyph pair.
    const int kind = p % 10;
    const double value = -int(random.bounded(1, 80));
    VQGlyph* a = all[random.bounded(int(all.size()))];
    VQGlyph* b = all[random.bounded(int(all.size()))];
    // Marks were given no kerning groups, so a draw that hits one is dropped. This and repeated
    // draws leave fewer than the requested number of pairs.
    if (a->category() == QLatin1String("Mark") || b->category() == QLatin1String("Mark")) continue;
    // The sides that meet are paired: the right group of the first glyph with the left group of
    // the second.
    if (kind < 7)
      font->setKerningForPair(master, a->rightKerningGroupId(), b->leftKerningGroupId(), value);
    else if (kind < 9)
      font->setKerningForPair(master, a->id(), b->leftKerningGroupId(), value);
    else
      font->setKerningForPair(master, a->id(), b->id(), value);
  }
  font->addInstance(std::make_unique<VQInstance>());
  return font;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  std::unique_ptr<VQFont> font;
  if (!args.isEmpty()) {
    platform::Error error;
    font = VQFont::initWithURL(args[0], &error);
    if (!font) {
      std::fprintf(stderr, "cannot read %s: %s\n", qPrintable(args[0]), qPrintable(error.toString()));
      return 1;
    }
  } else {
    font = generatedFont(20000, 2000, 100000);
  }
  // A document without instances gets a default one, since index 0 is read next.
  if (font->countOfInstances() == 0) font->addInstance(std::make_unique<VQInstance>());
  std::unique_ptr<VQFont> instanceFont = font->generateInstance(font->objectInInstancesAtIndex(0));
  if (!instanceFont) {
    std::fprintf(stderr, "the first instance could not be interpolated\n");
    return 1;
  }
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("features.fea"));
  QElapsedTimer timer;
  // Started after the interpolation and before the writer is constructed, so the figure covers the
  // writer's setup as well as the writing.
  timer.start();
  morvane::features::VQFeatureFileWriter writer(instanceFont.get(), font->objectInInstancesAtIndex(0));
  platform::Error error;
  if (!writer.writeFeatureToPath(path, true, &error)) {
    std::fprintf(stderr, "writing failed: %s\n", qPrintable(error.toString()));
    return 1;
  }
  const double ours = timer.nsecsElapsed() / 1e9;
  std::printf("vezozu %zu, feature file %lld bytes, written in %.2f s\n", instanceFont->countOfVezozu(),
              QFile(path).size(), ours);
  QStringList names;
  for (const auto& g : instanceFont->vezozu())
    if (g->exports()) names << g->name();
  QFile list(dir.filePath(QStringLiteral("glyphs.txt")));
  list.open(QIODevice::WriteOnly);
  list.write(names.join(u'\n').toUtf8());
  // Closing flushes the buffered names, so the script started below finds the whole list on disk.
  list.close();
  QProcess compile;
  compile.setProcessChannelMode(QProcess::ForwardedChannels);
  compile.start(QStringLiteral("/usr/bin/python3"),
                {qEnvironmentVariable("FEATURE_BENCH_COMPILER", QStringLiteral(MORVANE_SOURCE_DIR "/bench/feature_writer/compile_both.py")), path, list.fileName(),
                 QString::number(ours, 'f', 3)});
  // Waits without a time limit. The temporary folder with both files is deleted when main returns,
  // so the script has to be done by then.
  compile.waitForFinished(-1);
  return compile.exitCode();
}
