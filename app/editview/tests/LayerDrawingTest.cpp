// Layer drawing of the canvas into an image: background images (whole and cropped, upright),
// the bitmap of a colour-bitmap glyph's largest strike, colour layers of the active layer's
// master in their palette colours, and the placement of badges and text labels.
#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>

#include "app/editview/VQEditCoreServices.h"
#include "app/editview/tests/EditViewFixture.h"
#include "core/model/VQBadge.h"
#include "platform/GraphicsContext.h"

using namespace edittest;

namespace {

constexpr int kSize = 500;

// A square path from (x0, y0) to (x1, y1).
std::unique_ptr<VQPath> square(double x0, double y0, double x1, double y1) {
  auto p = std::make_unique<VQPath>();
  for (QPointF pt : {QPointF(x0, y0), QPointF(x1, y0), QPointF(x1, y1), QPointF(x0, y1)})
    p->appendNodeRaw(std::make_unique<VQNode>(pt, LINE));
  p->setClosed(true);
  return p;
}

VQLayer* addLayer(VQGlyph* g, const QString& masterId, const QString& name, const QString& id) {
  auto l = std::make_unique<VQLayer>();
  l->setLayerId(id);
  l->setAssociatedMasterId(masterId);
  l->setName(name);
  l->setWidth(500);
  VQLayer* raw = l.get();
  g->setLayer(std::move(l), id);
  return raw;
}

void setImage(VQLayer* l, const QString& path, QRectF crop = {}) {
  auto img = std::make_unique<VQBackgroundImage>();
  img->setImagePath(path);
  if (crop.width() > 0) img->setCrop(crop);
  l->setBackgroundImage(std::move(img));
}

QString writePng(const QTemporaryDir& dir, const QString& name, QSize size, QColor fill,
                 QColor bottomLeft = QColor()) {
  QImage img(size, QImage::Format_ARGB32);
  img.fill(fill);
  // The bottom left quadrant in the image's own (y up) coordinates: the lower rows.
  if (bottomLeft.isValid())
    for (int y = size.height() / 2; y < size.height(); ++y)
      for (int x = 0; x < size.width() / 2; ++x) img.setPixelColor(x, y, bottomLeft);
  const QString path = dir.filePath(name);
  img.save(path);
  return path;
}

class LayerDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    w.openTab(QStringLiteral("A"));
    w.tab->frameView()->zoomViewToAbsoluteScale(0.5);
    master = w.font->fontMasterAtIndex(0)->id();
  }
  // Draws the layer at (50, 50) into a white image (y grows upward, as on the canvas).
  QImage draw(VQLayer* layer, bool filled = true) {
    QImage img(kSize, kSize, QImage::Format_ARGB32);
    img.fill(Qt::white);
    {
      platform::GraphicsContext gc(&img, QSizeF(kSize, kSize));
      platform::GraphicsContext::setCurrentContext(&gc);
      w.canvas()->drawLayer(layer, QPointF(50, 50), QVariantMap{}, filled);
      platform::GraphicsContext::setCurrentContext(nullptr);
    }
    return img;
  }
  // The colour at a view point (y up).
  static QColor at(const QImage& img, QPointF p) { return img.pixelColor(int(p.x()), kSize - 1 - int(p.y())); }
  static bool near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 && std::abs(a.blue() - b.blue()) < 40;
  }
  QTemporaryDir dir;
  StandInWindow w;
  QString master;
};

TEST_F(LayerDrawing, BackgroundImageOfAnEmptyLayerIsDrawnWholeAndUpright) {
  VQGlyph* g = addGlyph(w.font.get(), "pict", "E000");
  VQLayer* l = g->existingLayerForKey(master);
  while (l->countOfPaths()) l->removePathAtIndex(0);
  // 200 x 100 pixels, red with a green lower left quadrant.
  setImage(l, writePng(dir, "pict.png", QSize(200, 100), Qt::red, Qt::green));
  ASSERT_TRUE(editcore::hasImageToDraw(l));
  const QImage img = draw(l);
  const double s = w.canvas()->scale();
  ASSERT_NEAR(s, 0.5, 1e-9);
  EXPECT_TRUE(near(at(img, {50 + 50 * s, 50 + 25 * s}), Qt::green));   // lower left stays lower left
  EXPECT_TRUE(near(at(img, {50 + 50 * s, 50 + 75 * s}), Qt::red));     // upper left
  EXPECT_TRUE(near(at(img, {50 + 150 * s, 50 + 25 * s}), Qt::red));    // lower right
  EXPECT_TRUE(near(at(img, {50 + 210 * s, 50 + 50 * s}), Qt::white));  // past the picture
}

TEST_F(LayerDrawing, CroppedImageIsDrawnFromAndIntoTheCrop) {
  VQGlyph* g = addGlyph(w.font.get(), "crop", "E001");
  VQLayer* l = g->existingLayerForKey(master);
  while (l->countOfPaths()) l->removePathAtIndex(0);
  setImage(l, writePng(dir, "crop.png", QSize(100, 100), Qt::red, Qt::green), QRectF(10, 10, 30, 30));
  const QImage img = draw(l);
  const double s = w.canvas()->scale();
  EXPECT_TRUE(near(at(img, {50 + 25 * s, 50 + 25 * s}), Qt::green));  // inside the crop
  EXPECT_TRUE(near(at(img, {50 + 5 * s, 50 + 5 * s}), Qt::white));    // before it
  EXPECT_TRUE(near(at(img, {50 + 70 * s, 50 + 70 * s}), Qt::white));  // the red rest is left out
}

TEST_F(LayerDrawing, ColourBitmapGlyphDrawsItsLargestStrike) {
  VQGlyph* g = addGlyph(w.font.get(), "strikes", "E002");
  VQLayer* own = g->existingLayerForKey(master);
  while (own->countOfPaths()) own->removePathAtIndex(0);
  const struct {
    const char* name;
    QColor color;
  } strikes[] = {{"iColor 20", Qt::red}, {"iColor 160", Qt::blue}, {"iColor 64", Qt::green}, {"iColor x", Qt::black}};
  int n = 0;
  for (const auto& strike : strikes) {
    VQLayer* l = addLayer(g, master, QString::fromLatin1(strike.name), QStringLiteral("strike%1").arg(n));
    setImage(l, writePng(dir, QStringLiteral("s%1.png").arg(n++), QSize(100, 100), strike.color));
  }
  const QImage img = draw(own);
  const double s = w.canvas()->scale();
  EXPECT_TRUE(near(at(img, {50 + 50 * s, 50 + 50 * s}), Qt::blue));
}

TEST_F(LayerDrawing, ColourLayersOfTheActiveMasterInTheirPaletteColours) {
  VQFontMaster* m = w.font->fontMasterAtIndex(0);
  m->setCustomParameter(QVariantList{QVariantList{QStringLiteral("255,0,0,255"), QStringLiteral("0,0,255,255")}},
                        QStringLiteral("Color Palettes"));
  VQGlyph* g = addGlyph(w.font.get(), "colr", "E003");
  VQLayer* base = g->existingLayerForKey(master);
  VQLayer* c0 = addLayer(g, master, QStringLiteral("Color 0"), QStringLiteral("c0"));
  c0->addPath(square(0, 0, 250, 700));
  VQLayer* c1 = addLayer(g, master, QStringLiteral("Color 1"), QStringLiteral("c1"));
  c1->addPath(square(250, 0, 500, 700));
  // A brace colour layer is drawn only while a brace layer is being edited.
  VQLayer* brace = addLayer(g, master, QStringLiteral("Color 0 {100}"), QStringLiteral("cb"));
  brace->addPath(square(0, 700, 500, 750));

  w.canvas()->setActiveLayer(c1);
  ASSERT_EQ(w.canvas()->activeLayer(), c1);
  const QImage img = draw(base, false);
  const double s = w.canvas()->scale();
  EXPECT_TRUE(near(at(img, {50 + 100 * s, 50 + 300 * s}), Qt::red));
  EXPECT_TRUE(near(at(img, {50 + 400 * s, 50 + 300 * s}), Qt::blue));
  EXPECT_TRUE(near(at(img, {50 + 100 * s, 50 + 725 * s}), Qt::white));
  // Editing the outline layer itself: the outline in the foreground colour, unfilled.
  w.canvas()->setActiveLayer(base);
  const QImage plain = draw(base, false);
  EXPECT_TRUE(near(at(plain, {50 + 100 * s, 50 + 300 * s}), Qt::white));
}

TEST(LabelRect, AlignmentAndVisibleRectangle) {
  const QSizeF size(20, 10);
  const struct {
    quint8 alignment;
    QRectF visible;
    QRectF expected;
  } cases[] = {
      // The point on the bottom edge (y grows upwards): left end, middle, right end.
      {0, VQOpenVisibleRect, QRectF(100, 100, 20, 10)},
      {1, VQOpenVisibleRect, QRectF(90, 100, 20, 10)},
      {2, VQOpenVisibleRect, QRectF(80, 100, 20, 10)},
      // At the left side, the centre, the right side.
      {3, VQOpenVisibleRect, QRectF(100, 95, 20, 10)},
      {4, VQOpenVisibleRect, QRectF(90, 95, 20, 10)},
      {5, VQOpenVisibleRect, QRectF(80, 95, 20, 10)},
      // On the top edge.
      {6, VQOpenVisibleRect, QRectF(100, 90, 20, 10)},
      {7, VQOpenVisibleRect, QRectF(90, 90, 20, 10)},
      {8, VQOpenVisibleRect, QRectF(80, 90, 20, 10)},
      {9, VQOpenVisibleRect, QRectF(90, 95, 20, 10)},  // unknown: centred
      {3, QRectF(0, 0, 110, 200), QRectF(90, 95, 20, 10)},  // kept inside on the right
      {4, QRectF(95, 98, 100, 100), QRectF(95, 98, 20, 10)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(VQLabelRect(size, QPointF(100, 100), c.alignment, c.visible), c.expected) << int(c.alignment);
}

TEST_F(LayerDrawing, BadgesAndLabelsAnswerTheirRectangles) {
  QImage img(kSize, kSize, QImage::Format_ARGB32);
  img.fill(Qt::white);
  platform::GraphicsContext gc(&img, QSizeF(kSize, kSize));
  platform::GraphicsContext::setCurrentContext(&gc);
  VQGlyphEditView* c = w.canvas();
  EXPECT_EQ(c->drawBadge(nullptr, QPointF(10, 10), 3, VQOpenVisibleRect), QRectF());
  EXPECT_EQ(c->drawText(nullptr, QPointF(10, 10), QColor(Qt::red)), QRectF());
  VQBadge badge(QStringLiteral("12"));
  const QRectF r = c->drawBadge(&badge, QPointF(200, 200), 4, VQOpenVisibleRect);
  EXPECT_NEAR(r.center().x(), 200, 0.5);
  EXPECT_NEAR(r.center().y(), 200, 0.5);
  const QRectF kept = c->drawBadge(&badge, QPointF(395, 200), 0, QRectF(0, 0, 400, 400));
  EXPECT_LE(kept.right(), 400);
  const QString text = QStringLiteral("width 500");
  const QRectF t = c->drawText(&text, QPointF(100, 300), QColor(Qt::black), 0);
  EXPECT_EQ(t.left(), 100);
  EXPECT_GT(t.width(), 20);
  platform::GraphicsContext::setCurrentContext(nullptr);
  gc.flush();
  int dark = 0;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) dark += qGray(img.pixel(x, y)) < 128;
  EXPECT_GT(dark, 20);  // the badge and the label left ink
}

}  // namespace
