// What the edit view asks of the core: characters and display strings, kerning by layer, metrics,
// drawn outlines and their cache, the layer selection, index maps, callbacks, the master undo
// manager, and the select tool driven through a stand-in canvas.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMouseEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QPainterPath>
#include <gtest/gtest.h>

#include "core/VQCFIndexToCFIndexMap.h"
#include "core/VQCallbackHandler.h"
#include "core/model/VQMasterUndoManager.h"
#include "core/model/VQModel.h"
#include "core/plugin/VQGlyphEditViewProtocol.h"
#include "core/plugin/VQHostProtocols.h"
#include "core/plugin/VQToolSelect.h"
#include "platform/ClassRegistry.h"
#include "platform/Event.h"

namespace {

VQGlyph* addGlyph(VQFont& font, const QString& name, const QString& unicode = {}, double width = 500) {
  auto g = std::make_unique<VQGlyph>(name);
  if (!unicode.isEmpty()) g->setUnicodes({unicode});
  for (const auto& m : font.fontMasters()) {
    auto l = std::make_unique<VQLayer>();
    l->setWidth(width);
    g->setLayer(std::move(l), m->id());
  }
  return font.addGlyph(std::move(g));
}

VQLayer* layerOf(VQFont& font, const QString& name) {
  return font.glyphForName(name)->existingLayerForKey(font.fontMasterAtIndex(0)->id());
}

std::unique_ptr<VQPath> square(double x, double y, double s) {
  auto p = std::make_unique<VQPath>();
  for (QPointF q : {QPointF(x, y), QPointF(x + s, y), QPointF(x + s, y + s), QPointF(x, y + s)})
    p->addNode(std::make_unique<VQNode>(q, LINE));
  p->setClosed(true);
  return p;
}

TEST(Characters, EncodedAndPrivateCodesAreInverse) {
  VQFont font;
  for (int i = 0; i < 5; ++i) addGlyph(font, QString("u%1").arg(i));
  addGlyph(font, "A", "0041");
  addGlyph(font, "A.alt", "0041");  // a value another glyph answers first
  addGlyph(font, "pua", "F0000");   // holds the first private code itself
  std::set<char32_t> seen;
  for (const auto& g : font.vezozu()) {
    const char32_t c = font.characterForGlyph(g.get());
    ASSERT_NE(c, 0u) << g->name().toStdString();
    EXPECT_EQ(font.glyphForCharacter(c), g.get()) << g->name().toStdString();
    EXPECT_TRUE(seen.insert(c).second) << "duplicate code for " << g->name().toStdString();
  }
  EXPECT_EQ(font.characterForGlyph(font.glyphForName("A")), U'A');
  const char32_t p = font.characterForGlyph(font.glyphForName("u0"));
  EXPECT_GE(p, 0xF0000u);
  EXPECT_LE(p, 0x10FFFDu);
  // Stable for the glyph, also when vezozu are added before it.
  font.insertGlyph(std::make_unique<VQGlyph>("first"), 0);
  EXPECT_EQ(font.characterForGlyph(font.glyphForName("u0")), p);
  // A removed glyph's code finds nothing.
  VQGlyph* u1 = font.glyphForName("u1");
  const char32_t c1 = font.characterForGlyph(u1);
  auto removed = font.removeGlyph(u1);
  EXPECT_EQ(font.glyphForCharacter(c1), nullptr);
}

TEST(Characters, PrivateCodesRunIntoPlaneSixteen) {
  VQFont font;
  // Past plane 15's 65,534 codes the next glyph gets plane 16.
  std::vector<std::unique_ptr<VQGlyph>> many;
  for (int i = 0; i < 65536; ++i) many.push_back(std::make_unique<VQGlyph>(QString("g%1").arg(i)));
  font.addVezozuFromArray(std::move(many));
  char32_t last = 0;
  for (const auto& g : font.vezozu()) last = font.characterForGlyph(g.get());
  EXPECT_EQ(last, 0x100001u);
  EXPECT_EQ(font.glyphForCharacter(0xFFFFE), nullptr);  // a non-character is never given
}

TEST(Characters, DisplayStringsReadBack) {
  VQFont font;
  addGlyph(font, "a", "0061");
  addGlyph(font, "b", "0062");
  addGlyph(font, "slash", "002F");
  addGlyph(font, "a.sc");
  const QString sc = QString::fromUcs4(std::u32string(1, font.characterForGlyph(font.glyphForName("a.sc"))).c_str());
  struct Case {
    QString display, chars;
  };
  const std::vector<Case> cases = {
      {"ab", "ab"},
      {"a//b", "a/b"},
      {"a/Placeholder b", QString("a") + QChar(0x81) + "b"},
      {"/a.sc b", sc + "b"},
      {"/a.sc/a.sc", sc + sc},
      {"/a.sc\nb", sc + "\nb"},
      {"/a.sc//b", sc + "/b"},
      {"/nosuch b", "b"},
      {"/a", "a"},
      {"a/", "a"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(font.charStringFromDisplayString(c.display), c.chars) << c.display.toStdString();
}

TEST(Kerning, ExceptionsBeforeGroups) {
  VQFont font;
  const QString m = font.fontMasterAtIndex(0)->id();
  for (const char* n : {"A", "V", "W", "Aacute"}) addGlyph(font, n);
  font.glyphForName("A")->setRightKerningGroup("A");
  font.glyphForName("Aacute")->setRightKerningGroup("A");
  font.glyphForName("V")->setLeftKerningGroup("V");
  font.glyphForName("W")->setLeftKerningGroup("V");
  auto id = [&](const char* n) { return font.glyphForName(n)->id(); };
  font.setKerningForPair(m, "@MMK_L_A", "@MMK_R_V", -80);
  font.setKerningForPair(m, id("Aacute"), "@MMK_R_V", -40);  // glyph against group
  font.setKerningForPair(m, "@MMK_L_A", id("W"), -60);       // group against glyph
  font.setKerningForPair(m, id("Aacute"), id("W"), -10);      // glyph pair
  struct Case {
    const char* left;
    const char* right;
    double value;
  };
  for (const Case& c : std::vector<Case>{{"A", "V", -80}, {"Aacute", "V", -40}, {"A", "W", -60}, {"Aacute", "W", -10},
                                         {"V", "A", VQNoValue}}) {
    EXPECT_EQ(layerOf(font, c.left)->rightKerningForLayer(layerOf(font, c.right)), c.value) << c.left << c.right;
  }
  EXPECT_EQ(layerOf(font, "A")->rightKerningForLayer(nullptr), VQNoValue);
}

TEST(Metrics, ByDirection) {
  VQFont font;
  VQFontMaster* m = font.fontMasterAtIndex(0);
  m->setAscender(750);
  m->setDescender(-250);
  m->setItalicAngle(12);
  addGlyph(font, "a", "0061", 480);
  VQLayer* l = layerOf(font, "a");
  VQGlyphMetrics h = l->glyphMetricsForDirection(0);
  EXPECT_EQ(h.width, 480);
  EXPECT_EQ(h[1], 750);
  EXPECT_EQ(h[3], -250);
  EXPECT_EQ(h[5], 12);
  EXPECT_EQ(l->glyphMetricsForDirection(2).width, 1000);  // no vertical advance: the em's height
  l->setVertWidth(900);
  EXPECT_EQ(l->glyphMetricsForDirection(3).width, 900);
  l->setVertWidth(-1);
  EXPECT_EQ(l->glyphMetricsForDirection(2).width, 1000);
}

TEST(Outlines, ComponentsDrawnAndCacheDroppedOnChange) {
  VQFont font;
  addGlyph(font, "base");
  addGlyph(font, "comp");
  VQLayer* base = layerOf(font, "base");
  base->addPath(square(0, 0, 100));
  VQLayer* comp = layerOf(font, "comp");
  comp->addComponent(std::make_unique<VQComponent>("base", VQTransform{1, 0, 0, 1, 200, 0}));
  auto open = std::make_unique<VQPath>();
  open->addNode(std::make_unique<VQNode>(QPointF(0, 0), LINE));
  open->addNode(std::make_unique<VQNode>(QPointF(0, 50), LINE));
  open->setClosed(false);
  comp->addPath(std::move(open));
  EXPECT_EQ(comp->drawBezierPath().boundingRect(), QRectF(200, 0, 100, 100));
  EXPECT_EQ(comp->drawOpenBezierPath().boundingRect(), QRectF(0, 0, 0, 50));
  // The base changes: the component's drawing stays until it is told.
  base->pathAtIndex(0)->nodeAtIndex(2)->setPosition({150, 150});
  EXPECT_EQ(comp->drawBezierPath().boundingRect(), QRectF(200, 0, 100, 100));
  comp->setNeedUpdatePaths();
  EXPECT_EQ(comp->drawBezierPath().boundingRect(), QRectF(200, 0, 150, 150));
  // Own changes take effect at once.
  comp->componentAtIndex(0)->setPosition({0, 0});
  EXPECT_EQ(comp->drawBezierPath().boundingRect(), QRectF(0, 0, 150, 150));
  // A component that refers to itself draws nothing more, and ends.
  comp->addComponent(std::make_unique<VQComponent>("comp"));
  comp->setNeedUpdatePaths();
  EXPECT_EQ(comp->drawBezierPath().boundingRect(), QRectF(0, 0, 150, 150));
}

TEST(Outlines, CurvesAndQuadratics) {
  VQFont font;
  addGlyph(font, "o");
  VQLayer* l = layerOf(font, "o");
  auto p = std::make_unique<VQPath>();
  // A cubic segment and a quadratic run with an implied point.
  for (auto [q, t] : std::vector<std::pair<QPointF, uint8_t>>{{{0, 0}, LINE},
                                                              {{0, 100}, OFFCURVE},
                                                              {{100, 100}, OFFCURVE},
                                                              {{100, 0}, CURVE},
                                                              {{80, -50}, OFFCURVE},
                                                              {{20, -50}, OFFCURVE},
                                                              {{0, 0}, QCURVE}})
    p->addNode(std::make_unique<VQNode>(q, t));
  l->addPath(std::move(p));
  const QPainterPath path = l->drawBezierPath();
  EXPECT_TRUE(path.contains(QPointF(50, 50)));
  EXPECT_TRUE(path.contains(QPointF(50, -30)));
  EXPECT_FALSE(path.contains(QPointF(50, 90)));
}

TEST(Selection, DropsWhatLeftTheLayer) {
  VQFont font;
  addGlyph(font, "a");
  VQLayer* l = layerOf(font, "a");
  l->addPath(square(0, 0, 100));
  l->addAnchor(std::make_unique<VQAnchor>("top", QPointF(50, 700)));
  VQNode* n = l->pathAtIndex(0)->nodeAtIndex(1);
  l->addSelection(n);
  l->addSelection(l->anchorForName("top"));
  l->addSelection(n);
  EXPECT_EQ(l->selection().size(), 2u);
  EXPECT_EQ(l->boundsOfSelection(), QRectF(QPointF(50, 0), QPointF(100, 700)));
  l->pathAtIndex(0)->removeNodeAtIndex(1);  // the node lives on in the undo history
  EXPECT_EQ(l->selection().size(), 1u);
  EXPECT_FALSE(l->isSelected(n));
  VQNode other(QPointF(1, 1), LINE);
  l->addSelection(&other);  // not the layer's
  EXPECT_EQ(l->selection().size(), 1u);
  l->clearSelection();
  EXPECT_TRUE(l->selection().empty());
}

TEST(IndexMap, SetReadArchive) {
  VQCFIndexToCFIndexMap m;
  EXPECT_EQ(m.indexValueForIndexKey(0), VQCFIndexToCFIndexMap::kNotFound);
  m.setIndexValue(0, 0);
  m.setIndexValue(2, 1);
  m.setIndexValue(3, 3);
  EXPECT_EQ(m.count(), 4u);
  EXPECT_FALSE(m.containsKey(2));
  EXPECT_EQ(m.indexValueForIndexKey(1), 2u);
  EXPECT_EQ(VQCFIndexToCFIndexMap::fromArchive(m.archive()), m);
  m.setIndexValue(1, std::uint64_t(1) << 40);  // a key no text reaches is refused
  EXPECT_EQ(m.count(), 4u);
  // An archive with junk reads as missing keys.
  VQCFIndexToCFIndexMap j = VQCFIndexToCFIndexMap::fromArchive({QVariant(1), QVariant("x"), QVariant(-5)});
  EXPECT_EQ(j.indexValueForIndexKey(0), 1u);
  EXPECT_FALSE(j.containsKey(1));
  EXPECT_FALSE(j.containsKey(2));
}

TEST(Callbacks, ByOperationWithSnapshots) {
  auto a = std::make_shared<platform::Object>();
  auto b = std::make_shared<platform::Object>();
  VQCallbackHandler::addCallback(a, kVQDrawBackgroundCallback);
  VQCallbackHandler::addCallback(b, kVQDrawBackgroundCallback);
  VQCallbackHandler::addCallback(a, kVQDrawBackgroundCallback);
  VQCallbackHandler::addCallback(b, kVQDrawForegroundCallback);
  auto list = VQCallbackHandler::callbacksForType(kVQDrawBackgroundCallback);
  ASSERT_EQ(list.size(), 2u);
  VQCallbackHandler::removeCallback(a.get(), kVQDrawBackgroundCallback);
  EXPECT_EQ(list.size(), 2u);  // the caller's list is its own
  EXPECT_EQ(VQCallbackHandler::callbacksForType(kVQDrawBackgroundCallback).size(), 1u);
  EXPECT_EQ(VQCallbackHandler::activeCallbacks().value(kVQDrawForegroundCallback).size(), 1u);
  VQCallbackHandler::removeCallback(b.get(), kVQDrawBackgroundCallback);
  VQCallbackHandler::removeCallback(b.get(), kVQDrawForegroundCallback);
  EXPECT_TRUE(VQCallbackHandler::activeCallbacks().isEmpty());
}

TEST(MasterUndo, MadeByNameAndFollowsTheGlyph) {
  auto master = platform::ClassRegistry::shared().createAs<VQMasterUndoManager>("VQMasterUndoManager");
  ASSERT_NE(master, nullptr);
  VQFont font;
  addGlyph(font, "a");
  VQGlyph* g = font.glyphForName("a");
  VQLayer* l = layerOf(font, "a");
  master->setTargetUndoManager([g] { return g->undoManager(); });
  int opened = 0;
  const int token = VQUndoManager::addGroupOpenedObserver([&](VQUndoManager* um) {
    if (um == g->undoManager()) ++opened;
  });
  l->setWidth(610);
  EXPECT_EQ(opened, 1);
  EXPECT_TRUE(master->canUndo());
  master->undo();
  EXPECT_EQ(l->width(), 500);
  master->redo();
  EXPECT_EQ(l->width(), 610);
  // Its own actions come first.
  int own = 0;
  master->registerUndo([&] { ++own; });
  master->undo();
  EXPECT_EQ(own, 1);
  EXPECT_EQ(l->width(), 610);
  master->removeAllActions();
  VQUndoManager::removeGroupOpenedObserver(token);
}

// --- The select tool through a stand-in canvas -------------------------------------------------------

// Glyph coordinates are the event's coordinates: the active layer sits at the origin, scale 1.
class Canvas : public VQGlyphEditViewProtocol {
 public:
  VQLayer* layer = nullptr;
  int redraws = 0;
  VQLayer* activeLayer() const override { return layer; }
  void setActiveLayer(VQLayer* l) override { layer = l; }
  QPointF activePosition() const override { return {}; }
  std::uint64_t activeIndex() const override { return 0; }
  double scale() const override { return 1; }
  QPointF getLocation(const platform::Event& e) const override { return e.locationInWindow(); }
  QPointF getActiveLocation(const platform::Event& e) const override { return e.locationInWindow(); }
  std::uint64_t cachedLayerCount() const override { return 1; }
  VQLayer* cachedGlyphAtIndex(std::uint64_t) const override { return layer; }
  QPointF cachedPositionAtIndex(std::uint64_t) const override { return {}; }
  std::uint64_t layerIndexForPoint(QPointF) const override { return 0; }
  std::uint64_t characterIndexForPoint(QPointF) const override { return 0; }
  void redraw() override { ++redraws; }
  void setCursor(const QCursor&) override {}
  QPainter* currentPainter() const override { return nullptr; }
  VQUndoManager* undoManager() override { return nullptr; }
  void drawLayer(VQLayer*, QPointF, bool, const QVariantMap&) override {}
};

class Controller : public VQGlyphViewControllerProtocol {
 public:
  Canvas* canvas = nullptr;
  VQLayer* shadow = nullptr;
  VQGlyphEditViewProtocol* graphicView() const override { return canvas; }
  QWidget* contentView() const override { return nullptr; }
  quint64 masterIndex() const override { return 0; }
  void setMasterIndex(quint64) override {}
  QList<VQLayer*> allLayers() const override { return {canvas->layer}; }
  QList<VQLayer*> selectedLayers() const override { return {canvas->layer}; }
  std::shared_ptr<VQFont> representedObject() const override { return nullptr; }
  VQLayer* activeLayer() const override { return canvas->layer; }
  VQLayer* shadowLayer() const override { return shadow; }
  void setShadowLayer(VQLayer* l) override { shadow = l; }
  double scale() const override { return 1; }
  void setScale(double) override {}
};

platform::Event mouse(QEvent::Type type, QPointF at, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QMouseEvent qe(type, at, at, at, Qt::LeftButton, type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                 mods);
  return platform::Event::fromQt(&qe);
}

platform::Event key(unsigned short code, std::uint64_t flags = 0) {
  return platform::Event::keyEvent(platform::Event::Type::KeyDown, flags, {}, {}, false, code);
}

class SelectTool : public ::testing::Test {
 protected:
  void SetUp() override {
    addGlyph(font, "o");
    layer = layerOf(font, "o");
    // A smooth node between two curves, and a square.
    auto p = std::make_unique<VQPath>();
    for (auto [q, t, c] : std::vector<std::tuple<QPointF, uint8_t, uint8_t>>{{{0, 0}, LINE, SHARP},
                                                                              {{0, 50}, OFFCURVE, SHARP},
                                                                              {{50, 100}, OFFCURVE, SHARP},
                                                                              {{100, 100}, CURVE, SMOOTH},
                                                                              {{150, 100}, OFFCURVE, SHARP},
                                                                              {{200, 50}, OFFCURVE, SHARP},
                                                                              {{200, 0}, CURVE, SHARP}})
      p->addNode(std::make_unique<VQNode>(q, t, c));
    p->setClosed(false);
    layer->addPath(std::move(p));
    layer->addPath(square(300, 0, 100));
    canvas.layer = layer;
    controller.canvas = &canvas;
    tool.setEditViewController(&controller);
  }
  VQNode* node(size_t path, long i) { return layer->pathAtIndex(path)->nodeAtIndex(i); }
  VQFont font;
  VQLayer* layer = nullptr;
  Canvas canvas;
  Controller controller;
  VQToolSelect tool;
};

TEST_F(SelectTool, ClickShiftClickAndRubberBand) {
  tool.mouseDown(mouse(QEvent::MouseButtonPress, {301, 1}));
  tool.mouseUp(mouse(QEvent::MouseButtonRelease, {301, 1}));
  EXPECT_EQ(layer->selection().size(), 1u);
  EXPECT_TRUE(layer->isSelected(node(1, 0)));
  tool.mouseDown(mouse(QEvent::MouseButtonPress, {400, 100}, Qt::ShiftModifier));
  tool.mouseUp(mouse(QEvent::MouseButtonRelease, {400, 100}, Qt::ShiftModifier));
  EXPECT_EQ(layer->selection().size(), 2u);
  tool.mouseDown(mouse(QEvent::MouseButtonPress, {301, 1}, Qt::ShiftModifier));  // Shift again: off
  tool.mouseUp(mouse(QEvent::MouseButtonRelease, {301, 1}, Qt::ShiftModifier));
  EXPECT_EQ(layer->selection().size(), 1u);
  // A click on nothing clears; a rubber band takes what it covers.
  tool.mouseDown(mouse(QEvent::MouseButtonPress, {250, 300}));
  EXPECT_TRUE(layer->selection().empty());
  tool.mouseDragged(mouse(QEvent::MouseMove, {350, -20}));
  tool.mouseUp(mouse(QEvent::MouseButtonRelease, {350, -20}));
  EXPECT_EQ(layer->selection().size(), 2u);
  EXPECT_TRUE(layer->isSelected(node(1, 0)));
  EXPECT_TRUE(layer->isSelected(node(1, 3)));
}

TEST_F(SelectTool, DragIsOneUndoStepFromTheUntouchedCopy) {
  VQUndoManager* um = layer->undoManager();
  um->removeAllActions();
  tool.mouseDown(mouse(QEvent::MouseButtonPress, {300, 0}));
  // Ends away from the baseline and the other nodes, where it would snap.
  for (int x = 301; x <= 320; ++x) tool.mouseDragged(mouse(QEvent::MouseMove, {double(x), 30}));
  EXPECT_NE(controller.shadow, nullptr);  // the copy is the tab's shadow layer while dragging
  tool.mouseUp(mouse(QEvent::MouseButtonRelease, {320, 30}));
  EXPECT_EQ(controller.shadow, nullptr);
  EXPECT_EQ(node(1, 0)->position(), QPointF(320, 30));
  EXPECT_EQ(node(1, 1)->position(), QPointF(400, 0));  // not selected
  EXPECT_EQ(um->levelsOfUndo(), 1u);
  um->undo();
  EXPECT_EQ(node(1, 0)->position(), QPointF(300, 0));
  um->redo();
  EXPECT_EQ(node(1, 0)->position(), QPointF(320, 30));
}

TEST_F(SelectTool, ShiftKeepsTheMoveOnAnAxisOrDiagonal) {
  struct Case {
    QPointF to, expected;
  };
  for (const Case& c : std::vector<Case>{{{340, 7}, {340, 0}}, {{303, -60}, {300, -60}}, {{350, 52}, {351, 51}}}) {
    node(1, 0)->setPosition({300, 0});
    tool.mouseDown(mouse(QEvent::MouseButtonPress, {300, 0}));
    tool.mouseDragged(mouse(QEvent::MouseMove, c.to, Qt::ShiftModifier));
    tool.mouseUp(mouse(QEvent::MouseButtonRelease, c.to, Qt::ShiftModifier));
    EXPECT_EQ(node(1, 0)->position(), c.expected) << c.to.x() << "," << c.to.y();
  }
}

TEST_F(SelectTool, SmoothNodesStaySmooth) {
  // Drag the handle before the smooth node: the one after turns to stay opposite, its length kept.
  tool.mouseDown(mouse(QEvent::MouseButtonPress, {50, 100}));
  tool.mouseDragged(mouse(QEvent::MouseMove, {50, 150}));
  tool.mouseUp(mouse(QEvent::MouseButtonRelease, {50, 150}));
  const QPointF c = node(0, 3)->position();
  const QPointF in = node(0, 2)->position() - c, out = node(0, 4)->position() - c;
  EXPECT_NEAR(in.x() * out.y() - in.y() * out.x(), 0, 1e-6);  // collinear
  EXPECT_LT(in.x() * out.x() + in.y() * out.y(), 0);           // opposite
  EXPECT_NEAR(std::hypot(out.x(), out.y()), 50, 1e-6);
  // Moving the smooth node itself carries both handles.
  const QPointF handle = node(0, 4)->position();
  tool.mouseDown(mouse(QEvent::MouseButtonPress, {100, 100}));
  tool.mouseDragged(mouse(QEvent::MouseMove, {110, 100}));
  tool.mouseUp(mouse(QEvent::MouseButtonRelease, {110, 100}));
  // (moved points land on the font's grid)
  EXPECT_NEAR(node(0, 4)->position().x(), handle.x() + 10, 0.5);
  EXPECT_NEAR(node(0, 4)->position().y(), handle.y(), 0.5);
}

TEST_F(SelectTool, NudgesAndDeletion) {
  layer->setSelection({node(1, 0)});
  VQUndoManager* um = layer->undoManager();
  um->removeAllActions();
  EXPECT_TRUE(tool.keyDown(key(124)));                           // right
  EXPECT_TRUE(tool.keyDown(key(126, platform::ShiftKeyMask)));   // up 10
  EXPECT_TRUE(tool.keyDown(key(123, platform::CommandKeyMask)));  // left 100
  EXPECT_EQ(node(1, 0)->position(), QPointF(201, 10));
  EXPECT_EQ(um->levelsOfUndo(), 3u);
  um->undo();
  EXPECT_EQ(node(1, 0)->position(), QPointF(301, 10));
  // Deleting every node of the square removes the path; undo brings it back.
  layer->setSelection({node(1, 0), node(1, 1), node(1, 2), node(1, 3)});
  EXPECT_TRUE(tool.keyDown(key(51)));
  EXPECT_EQ(layer->countOfPaths(), 1u);
  um->undo();
  EXPECT_EQ(layer->countOfPaths(), 2u);
  EXPECT_EQ(layer->pathAtIndex(1)->countOfNodes(), 4u);
  // Without a selection the keys go on to the window.
  layer->clearSelection();
  EXPECT_FALSE(tool.keyDown(key(124)));
}

TEST_F(SelectTool, NoCanvasNoHarm) {
  VQToolSelect lone;
  lone.mouseDown(mouse(QEvent::MouseButtonPress, {0, 0}));
  lone.mouseDragged(mouse(QEvent::MouseMove, {10, 0}));
  lone.mouseUp(mouse(QEvent::MouseButtonRelease, {10, 0}));
  EXPECT_FALSE(lone.keyDown(key(51)));
  lone.drawForeground();
}

}  // namespace

// --- Kerning against a shaper ------------------------------------------------------------------------

namespace {

QString runPython(const QString& script, const QStringList& args) {
  QProcess p;
  p.start("/usr/bin/python3", QStringList{"-c", script} + args);
  p.waitForFinished(60000);
  return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
}

}  // namespace

TEST(LayerKerningAgainstHarfBuzz, PositionsEqualHbShapeOnAFeaLibKernFeature) {
  // Widths, groups, pairs and exceptions in the document; the same as a kern feature of a font
  // built with fontTools, one subtable per kind so that the first match wins as in the document.
  VQFont font;
  const QString m = font.fontMasterAtIndex(0)->id();
  struct G {
    const char* name;
    const char* unicode;
    double width;
    const char* left;   // left kerning group (stands on the right of a pair)
    const char* right;  // right kerning group (stands on the left)
  };
  const std::vector<G> glyphs = {{".notdef", "", 500, "", ""},   {"A", "0041", 600, "", "A"},
                                 {"Aacute", "00C1", 600, "", "A"}, {"V", "0056", 580, "V", "V"},
                                 {"W", "0057", 800, "V", "V"},     {"T", "0054", 560, "", "T"},
                                 {"o", "006F", 520, "o", ""},      {"period", "002E", 250, "", ""}};
  for (const G& g : glyphs) {
    VQGlyph* v = addGlyph(font, g.name, g.unicode, g.width);
    if (*g.left) v->setLeftKerningGroup(g.left);
    if (*g.right) v->setRightKerningGroup(g.right);
  }
  auto id = [&](const char* n) { return font.glyphForName(n)->id(); };
  font.setKerningForPair(m, id("Aacute"), id("W"), -10);
  font.setKerningForPair(m, id("Aacute"), "@MMK_R_V", -40);
  font.setKerningForPair(m, "@MMK_L_A", id("W"), -60);
  font.setKerningForPair(m, "@MMK_L_A", "@MMK_R_V", -80);
  font.setKerningForPair(m, "@MMK_L_T", "@MMK_R_o", -70);
  font.setKerningForPair(m, "@MMK_L_V", id("period"), -90);
  font.setKerningForPair(m, id("T"), id("period"), 15);

  const QString fea =
      "@MMK_L_A = [A Aacute]; @MMK_L_V = [V W]; @MMK_L_T = [T]; @MMK_R_V = [V W]; @MMK_R_o = [o];\n"
      "lookup kern1 {\n"
      "  pos Aacute W -10; pos T period 15;\n"
      "  subtable;\n  enum pos Aacute @MMK_R_V -40;\n"
      "  subtable;\n  enum pos @MMK_L_A W -60; enum pos @MMK_L_V period -90;\n"
      "  subtable;\n  pos @MMK_L_A @MMK_R_V -80; pos @MMK_L_T @MMK_R_o -70;\n"
      "} kern1;\nfeature kern { lookup kern1; } kern;\n";
  QString order, widths, cmap;
  for (const G& g : glyphs) {
    order += QString("'%1',").arg(g.name);
    widths += QString("'%1':(%2,0),").arg(g.name).arg(g.width);
    if (*g.unicode) cmap += QString("0x%1:'%2',").arg(g.unicode).arg(g.name);
  }
  QTemporaryDir dir;
  const QString fontPath = dir.filePath("kern.ttf");
  const QString script = QString(
                             "import sys\nfrom fontTools.fontBuilder import FontBuilder\nfrom fontTools.pens.ttGlyphPen import TTGlyphPen\n"
                             "from fontTools.feaLib.builder import addOpenTypeFeaturesFromString\n"
                             "order=[%1]\nfb=FontBuilder(1000,isTTF=True)\nfb.setupGlyphOrder(order)\n"
                             "fb.setupCharacterMap({%2})\nfb.setupGlyf({g:TTGlyphPen(None).glyph() for g in order})\n"
                             "fb.setupHorizontalMetrics({%3})\nfb.setupHorizontalHeader(ascent=800,descent=-200)\n"
                             "fb.setupNameTable({'familyName':'Kern','styleName':'Regular'})\nfb.setupOS2()\nfb.setupPost()\n"
                             "addOpenTypeFeaturesFromString(fb.font, sys.argv[2])\nfb.save(sys.argv[1])\nprint('ok')\n")
                             .arg(order, cmap, widths);
  ASSERT_TRUE(runPython(script, {fontPath, fea}).contains("ok"));

  const std::vector<QString> texts = {"AVAW", QString(QChar(0xC1)) + "W" + QChar(0xC1) + "V", "To.V.T.", "WAVA",
                                      "V.o", "VAToT."};
  for (const QString& text : texts) {
    SCOPED_TRACE(text.toStdString());
    // Ours: widths plus the layer's kerning to the next, as the edit view's layout adds them.
    std::vector<double> ours;
    double x = 0;
    const VQLayer* previous = nullptr;
    for (QChar c : text) {
      const VQGlyph* g = font.glyphForCharacter(c.unicode());
      ASSERT_TRUE(g);
      const VQLayer* l = layerOf(font, g->name());
      if (previous) {
        const double k = previous->rightKerningForLayer(l);
        if (k < VQNoValue) x += k;
      }
      ours.push_back(x);
      x += l->width();
      previous = l;
    }
    ours.push_back(x);
    QProcess p;
    p.start("hb-shape", {"--output-format=json", "--features=kern", fontPath, "--text=" + text});
    p.waitForFinished(30000);
    const QJsonArray a = QJsonDocument::fromJson(p.readAllStandardOutput()).array();
    ASSERT_EQ(a.size(), text.size());
    std::vector<double> ref;
    double hx = 0;
    for (const auto& v : a) {
      ref.push_back(hx + v.toObject()["dx"].toDouble());
      hx += v.toObject()["ax"].toDouble();
    }
    ref.push_back(hx);
    EXPECT_EQ(ours, ref);
    double widths = 0;
    for (QChar c : text) widths += layerOf(font, font.glyphForCharacter(c.unicode())->name())->width();
    EXPECT_NE(ref.back(), widths);  // every text kerns somewhere
  }
}
