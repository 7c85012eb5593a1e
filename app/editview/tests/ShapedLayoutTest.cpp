// Layout of shaped text: the compiled features choose the layers, and the maps keep layers and
// characters in step across ligatures, with kerning applied between the shaped layers.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>

#include "app/editview/tests/EditViewFixture.h"
#include "core/plugin/VQToolSelect.h"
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

// Shows shaped, kerned text with the select tool's nodes on the active glyph, for a look on a
// display: MORVANE_EDITVIEW_SHOW=SECONDS (skipped without it).
TEST(ShapedLayout, Show) {
  const int seconds = qEnvironmentVariableIntValue("MORVANE_EDITVIEW_SHOW");
  if (seconds <= 0) GTEST_SKIP() << "set MORVANE_EDITVIEW_SHOW to look";
  StandInWindow w;
  w.font = makeFont();
  VQFont* f = w.font.get();
  addGlyph(f, "f", "0066");
  addGlyph(f, "i", "0069", 300);
  addGlyph(f, "f_i", "", 800);
  addGlyph(f, "b.sc", "", 450);
  addFeature(f, "liga", "sub f i by f_i;");
  addFeature(f, "smcp", "sub b by b.sc;");
  // A curved outline on A, so its nodes and handles show.
  VQLayer* a = f->glyphForName("A")->existingLayerForKey(f->fontMasterAtIndex(0)->id());
  auto p = std::make_unique<VQPath>();
  const std::pair<QPointF, uint8_t> nodes[] = {{{250, 0}, LINE},    {{380, 0}, OFFCURVE}, {{450, 150}, OFFCURVE},
                                               {{450, 350}, CURVE}, {{450, 550}, OFFCURVE}, {{380, 700}, OFFCURVE},
                                               {{250, 700}, CURVE}, {{120, 700}, OFFCURVE}, {{50, 550}, OFFCURVE},
                                               {{50, 350}, CURVE},  {{50, 150}, OFFCURVE},  {{120, 0}, OFFCURVE}};
  for (const auto& [pt, type] : nodes) p->appendNodeRaw(std::make_unique<VQNode>(pt, type, type == CURVE ? SMOOTH : SHARP));
  p->appendNodeRaw(std::make_unique<VQNode>(QPointF(250, 0), CURVE, SMOOTH));
  a->paths_.clear();
  a->paths_.push_back(std::move(p));
  a->adoptChildren();
  f->setKerningForPair(f->fontMasterAtIndex(0)->id(), f->glyphForName("V")->id(), f->glyphForName("A")->id(), -120);
  f->setKerningForPair(f->fontMasterAtIndex(0)->id(), f->glyphForName("f_i")->id(), f->glyphForName("b.sc")->id(), -80);
  w.openTab(QString(), QSize(1400, 800));
  // The core's select tool draws the layers, and the nodes and handles of the active one.
  VQToolSelect select;
  select.setWindowController(&w);
  select.setEditViewController(w.tab.get());
  w.drawToolOverride = &select;
  w.setToolEventDelegate(&select);
  w.tab->setSelectedFeatures({"liga", "smcp"});
  w.canvas()->setDisplayString(QStringLiteral("VAVAfib\nAfiV"));
  w.canvas()->setSelectedRange({1, 0});
  w.tab->frameView()->zoomViewToAbsoluteScale(0.3);
  w.tab->initialZoom();
  w.host->setWindowTitle("Edit view");
  w.host->show();
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < seconds * 1000) QApplication::processEvents(QEventLoop::AllEvents, 50);
  if (const QByteArray out = qgetenv("MORVANE_EDITVIEW_GRAB"); !out.isEmpty()) w.host->grab().save(QString::fromLocal8Bit(out));
}

// A font of 65,300 vezozu: more glyph names than a name-keyed font can hold. Its temporary font
// compiles on a thread of its own (the text is laid out unshaped meanwhile) and keeps only the
// vezozu the features name; when it is there the tab lays the text out again, shaped, and a
// glyph far down the font still shows as itself.
TEST(ShapedLayout, BigFontCompilesInTheBackgroundThenShapes) {
  StandInWindow w;
  w.font = std::make_shared<VQFont>();
  VQFont* f = w.font.get();
  f->setFamilyName(QStringLiteral("Big"));
  std::vector<std::unique_ptr<VQGlyph>> vezozu;
  const QString master = f->fontMasterAtIndex(0)->id();
  auto add = [&](const QString& name, const QString& unicode) {
    auto g = std::make_unique<VQGlyph>(name);
    if (!unicode.isEmpty()) g->setUnicodes({unicode});
    auto l = std::make_unique<VQLayer>();
    l->setWidth(600);
    g->setLayer(std::move(l), master);
    vezozu.push_back(std::move(g));
  };
  add(".notdef", {});
  add("f", "0066");
  add("i", "0069");
  add("f_i", {});
  for (int i = 0; vezozu.size() < 65300; ++i) add(QString::asprintf("cjk%05d", i), QString::asprintf("%X", 0x20000 + i));
  const QString last = vezozu.back()->name();
  const uint lastCode = vezozu.back()->unicodes().first().toUInt(nullptr, 16);
  f->addVezozuFromArray(std::move(vezozu));
  addFeature(f, "liga", "sub f i by f_i;");

  w.openTab(QString());
  w.tab->setSelectedFeatures({"liga"});
  QString text = QStringLiteral("fi");
  text += QString::fromUcs4(reinterpret_cast<const char32_t*>(&lastCode), 1);
  w.canvas()->setDisplayString(text);
  w.canvas()->reflow();
  VQLayoutManager* lm = w.canvas()->layoutManager();
  EXPECT_EQ(names(lm), (QStringList{"f", "i", last}));  // unshaped while the compile runs
  QElapsedTimer t;
  t.start();
  while (names(lm) != QStringList{"f_i", last} && t.elapsed() < 50000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_EQ(names(lm), (QStringList{"f_i", last}));
  EXPECT_FALSE(f->isCompilingTempFont());
  ASSERT_TRUE(f->compositorFont());
  EXPECT_EQ(lm->characterIndexForLayerIndex(1), 2u);
}
