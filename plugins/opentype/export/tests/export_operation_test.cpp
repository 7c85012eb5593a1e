// The export operation end to end: fixture fonts exported through the real compiler, checked by
// ots-sanitize, fontTools and tx.
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QThreadPool>
#include <gtest/gtest.h>

#include "plugins/opentype/export/VQOutlinePreparation.h"
#include "plugins/opentype/export/tests/export_test_util.h"

using namespace exporttest;

TEST(ExportInstance, OneMasterFontCompilesAndMatchesItsOutlines) {
  Export e;
  auto font = makeFont({1, false});
  VQInstance* regular = addInstance(*font, "Regular", 400);
  const auto delegate = e.delegate;
  auto op = e.operation(font, regular);
  op->main();
  ASSERT_TRUE(delegate->errors.empty()) << e.errors();
  const QString installed = QDir(e.out).filePath("ProbeSans-Regular.otf");
  ASSERT_TRUE(QFileInfo::exists(installed));
  expectSanitized(installed);
  expectOutlines(installed, *font, *regular);
  // The bar of "H" overlaps both stems: its area is the union's.
  QJsonObject facts = fontFacts(installed);
  EXPECT_NEAR(facts["glyphs"].toObject()["H"].toObject()["area"].toDouble(),
              2 * 80 * 700 + 580 * 80 - 2 * 80 * 80, 1);
  EXPECT_EQ(facts["names"].toObject()["1"].toString(), "Probe Sans");
  EXPECT_EQ(facts["names"].toObject()["2"].toString(), "Regular");
  EXPECT_EQ(facts["names"].toObject()["6"].toString(), "ProbeSans-Regular");
  EXPECT_EQ(facts["fsSelection"].toInt() & 0x61, 0x40);  // regular, neither italic nor bold
  QCoreApplication::processEvents();
  EXPECT_EQ(delegate->progress, QStringList{"Export:\nProbe Sans Regular"});
  EXPECT_EQ(op->finalFontPath(), op->OTFPathDest());
  EXPECT_TRUE(op->OTFPathDest().startsWith(op->exportFolderPath()));
}

TEST(ExportInstance, TheInstanceKeepsItsOverlapResultsForTheNextExport) {
  auto font = makeFont({1, false});
  VQInstance* regular = addInstance(*font, "Regular", 400);
  const auto caches = [&] {
    return regular->tempDataObject<morvane::opentype::VQInstanceTempData>(QStringLiteral("VQGenerateOTFCaches"), [] {
      return std::shared_ptr<morvane::opentype::VQInstanceTempData>();
    });
  };
  EXPECT_EQ(caches(), nullptr);
  QJsonObject first;
  for (int run = 0; run < 2; ++run) {
    Export e;
    const auto delegate = e.delegate;
    e.operation(font, regular)->main();
    ASSERT_TRUE(delegate->errors.empty()) << e.errors();
    const QJsonObject facts = fontFacts(QDir(e.out).filePath("ProbeSans-Regular.otf"))["glyphs"].toObject();
    ASSERT_NE(caches(), nullptr);
    EXPECT_GT(caches()->outlineCache()->size(), 0u);
    // The second export takes the merged outlines from the cache and gives the same glyphs.
    if (run == 0) first = facts;
    else EXPECT_EQ(facts, first);
  }
  // A copy of the instance starts without them.
  EXPECT_EQ(regular->copy()->tempDataObject<morvane::opentype::VQInstanceTempData>(
                QStringLiteral("VQGenerateOTFCaches"), [] { return std::shared_ptr<morvane::opentype::VQInstanceTempData>(); }),
            nullptr);
}

TEST(ExportInstance, CornerComponentsAreDrawnIntoTheExportedOutline) {
  // One master, and two masters with an instance between them (stems 80 and 160, so 120 here).
  for (const auto& [masters, weight, stem] : {std::tuple{1, 400.0, 80.0}, std::tuple{2, 550.0, 120.0}}) {
    SCOPED_TRACE(masters);
    Export e;
    auto font = makeFont({masters, false});
    // A chamfer of 50 units on the bottom right corner of the stem of "T", in every master.
    auto cut = std::make_unique<VQGlyph>("_corner.cut");
    cut->setExport(false);
    VQGlyph* corner = font->addGlyph(std::move(cut));
    for (int m = 0; m < masters; ++m) {
      const QString id = font->fontMasterAtIndex(m)->id();
      VQLayer* cl = corner->layerForKey(id);
      cl->addPath(path({{-50, 0, LINE}, {0, 50, LINE}}));
      cl->pathAtIndex(0)->setClosed(false);
      cl->addAnchor(std::make_unique<VQAnchor>("origin", QPointF(0, 0)));
      cl->addAnchor(std::make_unique<VQAnchor>("left", QPointF(-50, 0)));
      cl->addAnchor(std::make_unique<VQAnchor>("right", QPointF(0, 50)));
      VQLayer* t = font->glyphForName("T")->layerForKey(id);
      ASSERT_EQ(t->pathAtIndex(0)->nodes()[0]->position().y(), 0);
      auto hint = std::make_unique<VQHint>();
      hint->setDict({{"type", "Corner"}, {"name", "_corner.cut"}, {"origin", "{0, 0}"}, {"options", 2}});
      t->addHint(std::move(hint));
    }
    VQInstance* instance = addInstance(*font, "Regular", weight);
    const auto delegate = e.delegate;
    e.operation(font, instance)->main();
    ASSERT_TRUE(delegate->errors.empty()) << e.errors();
    const QString installed = QDir(e.out).filePath("ProbeSans-Regular.otf");
    expectSanitized(installed);
    const QJsonObject facts = fontFacts(installed);
    const QJsonObject T = facts["glyphs"].toObject()["T"].toObject();
    EXPECT_NEAR(T["area"].toDouble(), stem * 640 + 520 * 60 - 50 * 50 / 2.0, 1);
    EXPECT_FALSE(facts["glyphs"].toObject().contains("_corner.cut"));
  }
}
