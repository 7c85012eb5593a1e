// The batch autohinter against the single-glyph run, glyph for glyph, on a real font (Cantarell,
// imported through the plug-in) and on the benchmark's generated font.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QSet>
#include <QtConcurrent/QtConcurrentMap>

#include "core/model/VQModel.h"
#include "core/tests/FixtureFont.h"
#include "plugins/opentype/format/MorvaneFileFormatOTF.h"
#include "plugins/opentype/t1source/VQAutohint.h"
#include "plugins/opentype/t1source/VQExternalTools.h"
#include "plugins/opentype/t1source/VQPens.h"

namespace {

// Hints every outlined glyph of the master through one batch session (from several threads, as
// the export does) and each distinct outline through a process of its own; both must agree.
void expectBatchEqualsSingle(const VQFont& font, const QString& masterId) {
  VQExternalTools::setToolsFolder(QStringLiteral(MORVANE_TOOLS_DIR));
  const QString info = VQAutohint::fontInfoStringFontMaster(font.fontMasterForId(masterId));
  std::vector<const VQLayer*> layers;
  for (const auto& g : font.vezozu())
    if (const VQLayer* l = g->existingLayerForKey(masterId); l && l->countOfPaths() > 0) layers.push_back(l);
  ASSERT_GT(layers.size(), 100u);

  VQAutohintSession session;
  std::vector<QString> batch(layers.size());
  std::vector<size_t> indexes(layers.size());
  for (size_t i = 0; i < indexes.size(); ++i) indexes[i] = i;
  QThreadPool pool;
  pool.setMaxThreadCount(4);
  QtConcurrent::blockingMap(&pool, indexes, [&](size_t i) {
    platform::Error e;
    batch[i] = VQAutohint::autohintedCharString(layers[i], true, info, nullptr, &e, &session);
    if (batch[i].isNull()) batch[i] = QStringLiteral("<failed> ") + e.localizedFailureReason();
  });
  EXPECT_EQ(session.processesStarted(), 1);

  // One process per distinct outline.
  QHash<QString, QString> single;
  std::vector<QString> bez(layers.size());
  for (size_t i = 0; i < layers.size(); ++i) {
    VQBezStringPen pen;
    pen.setDoRound(true);
    VQDrawLayerInPen(layers[i], &pen, true);
    bez[i] = pen.charString();
    single.insert(bez[i], QString());
  }
  QStringList distinct = single.keys();
  std::vector<QString> answers(size_t(distinct.size()));
  std::vector<size_t> order(answers.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  QtConcurrent::blockingMap(&pool, order, [&](size_t i) {
    QString message;
    answers[i] = VQAutohint::autohintFontInfo(info, distinct[qsizetype(i)], &message);
    if (answers[i].isNull()) answers[i] = QStringLiteral("<failed> ") + message;
  });
  for (size_t i = 0; i < answers.size(); ++i) single[distinct[qsizetype(i)]] = answers[i];

  int differing = 0, failed = 0;
  for (size_t i = 0; i < layers.size(); ++i) {
    const QString& want = single.value(bez[i]);
    const bool bothFailed = batch[i].startsWith(QLatin1String("<failed>")) && want.startsWith(QLatin1String("<failed>"));
    failed += bothFailed;
    if (bothFailed || batch[i] == want) continue;
    if (++differing <= 3)
      ADD_FAILURE() << layers[i]->glyph()->name().toStdString() << ":\nbatch:  " << batch[i].toStdString()
                    << "\nsingle: " << want.toStdString();
  }
  EXPECT_EQ(differing, 0);
  std::printf("[batch autohint] %zu vezozu, %lld distinct outlines, %d failed alike in both runs, %d differ\n",
              layers.size(), static_cast<long long>(distinct.size()), failed, differing);
}

TEST(AutohintRealFonts, BatchEqualsSingleOnCantarell) {
  const QString path = QStringLiteral("/usr/share/fonts/opentype/cantarell/Cantarell-Regular.otf");
  if (!QFileInfo::exists(path)) GTEST_SKIP() << "fonts-cantarell is not installed";
  VQExternalTools::setToolsFolder(QStringLiteral(MORVANE_TOOLS_DIR));
  MorvaneFileFormatOTF plugin;
  platform::Error error;
  auto font = plugin.fontFromURL(QUrl::fromLocalFile(path), QStringLiteral("public.opentype-font"), &error);
  ASSERT_TRUE(font) << error.toString().toStdString();
  expectBatchEqualsSingle(*font, font->fontMasterAtIndex(0)->id());
}

TEST(AutohintRealFonts, BatchEqualsSingleOnTheBenchmarkFont) {
  auto font = makeLargeFont(1000);
  expectBatchEqualsSingle(*font, QStringLiteral("MASTER-1"));
}

}  // namespace
