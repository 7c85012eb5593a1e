// Layout of shaped text: the compiled features choose the layers, and the maps keep layers and
// characters in step across ligatures, with kerning applied between the shaped layers.
#include <gtest/gtest.h>

#include <QDir>

#include "app/editview/tests/EditViewFixture.h"
#include "plugins/opentype/export/VQExportInstanceOperation.h"
#include "plugins/opentype/t1source/VQExternalTools.h"

using namespace edittest;

namespace {
const bool kToolsSet =
    (VQExternalTools::setToolsFolder(MORVANE_TOOLS_DIR),
     VQExportInstanceOperation::setResourcesFolder(
         QDir(QString::fromLocal8Bit(qgetenv("MORVANE_SOURCE_DIR"))).filePath("plugins/opentype/features/resources")),
     true);

void addFeature(VQFont* font, const QString& tag, const QString& code) {
  auto f = std::make_unique<VQFeature>();
  f->setName(tag);
  f->setCode(code);
  font->addFeature(std::move(f));
}

QStringList names(VQLayoutManager* lm) {
  QStringList n;
  for (VQLayer* l : lm->cachedVezozu()) n << l->parent()->name();
  return n;
}
}  // namespace

TEST(ShapedLayout, LigaturesSmallCapsAndKerning) {
  StandInWindow w;
  w.font = makeFont();
  VQFont* f = w.font.get();
  addGlyph(f, "f", "0066");
  addGlyph(f, "i", "0069");
  addGlyph(f, "f_i", "", 700);
  addGlyph(f, "b.sc", "", 450);
  addFeature(f, "liga", "sub f i by f_i;");
  addFeature(f, "smcp", "sub b by b.sc;");
  f->setKerningForPair(f->fontMasterAtIndex(0)->id(), f->glyphForName("f_i")->id(), f->glyphForName("b.sc")->id(), -60);
  w.openTab(QString());
  w.tab->frameView()->setScale(1);
  EXPECT_TRUE(w.tab->allFeatures().isEmpty() || w.tab->allFeatures().contains("liga"));
  w.tab->_updateFeaturePopup();
  ASSERT_TRUE(w.tab->allFeatures().contains("liga")) << w.tab->allFeatures().join(",").toStdString();
  EXPECT_FALSE(w.tab->allFeatures().contains("aalt"));
  w.tab->setSelectedFeatures({"liga", "smcp"});
  w.canvas()->setDisplayString(QStringLiteral("Afib"));
  w.canvas()->reflow();
  VQLayoutManager* lm = w.canvas()->layoutManager();
  EXPECT_EQ(names(lm), (QStringList{"A", "f_i", "b.sc"}));
  EXPECT_EQ(lm->characterIndexForLayerIndex(1), 1u);
  EXPECT_EQ(lm->characterIndexForLayerIndex(2), 3u);
  EXPECT_EQ(lm->characterIndexForLayerIndex(3), 4u);
  EXPECT_EQ(lm->layerRangeForCharacterRange({1, 2}), (VQRange{1, 1}));
  EXPECT_DOUBLE_EQ(lm->cachedVezozuPosition()[2].x(), 500 + 700 - 60);
  // Features off: the text is laid out as typed.
  w.tab->setSelectedFeatures({});
  w.canvas()->reflow();
  EXPECT_EQ(names(lm), (QStringList{"A", "f", "i", "b"}));
}

TEST(ShapedLayout, BrokenFeatureCodeLaysOutUnshaped) {
  StandInWindow w;
  w.font = makeFont();
  addGlyph(w.font.get(), "f", "0066");
  addFeature(w.font.get(), "liga", "sub f f by nonexistent_glyph;");
  w.openTab(QString());
  w.tab->setSelectedFeatures({"liga"});
  w.canvas()->setDisplayString(QStringLiteral("ff"));
  w.canvas()->reflow();
  EXPECT_EQ(names(w.canvas()->layoutManager()), (QStringList{"f", "f"}));
  EXPECT_EQ(w.canvas()->layoutManager()->characterIndexForLayerIndex(1), 1u);
}
