// The glyph grid draws its tiles itself (their views stay hidden): what it draws must be what
// each tile draws, for the glyph now at that place, after scrolling, selecting and editing, and
// clicks, drops and name edits must still reach the tile under the pointer.
#include "OutlineFont.h"
#include "app/fontview/VQFontViewController.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

struct Grid {
  Grid() {
    platform::UserDefaults::standard().setInteger(0, "GlyphListSearchState");
    platform::UserDefaults::standard().setBool(false, "GlyphListSearchStateRegex");
    font = std::shared_ptr<VQFont>(outlinefont::make({{0x41, 0x5A}, {0x61, 0x7A}, {0x410, 0x44F}}).release());
    c.setRepresentedObject(font);
    c.removeSidebarFilters();
    c.setIconSize(100);
    c.view()->resize(1000, 600);
    c.view()->show();
    QApplication::processEvents();
  }
  VQCollectionView* grid() const { return c.fontIconView; }
  VQCollectionViewItemController* tile(qsizetype i) const {
    return static_cast<VQCollectionViewItemController*>(grid()->itemControllerAtIndex(i));
  }
  std::shared_ptr<VQFont> font;
  VQFontViewController c;
};

// The tile for item i as it draws itself, over the grid's background.
QImage ownDrawing(Grid& g, qsizetype i) {
  VQCollectionViewItemView* view = g.tile(i)->itemView();
  QImage img(view->size(), QImage::Format_ARGB32_Premultiplied);
  img.fill(g.grid()->viewport()->palette().color(g.grid()->viewport()->backgroundRole()));
  QPainter p(&img);
  view->drawTile(&p);
  return img;
}

// The same place in the grid as drawn on screen.
QImage onScreen(Grid& g, qsizetype i) {
  const QRect f = g.tile(i)->view()->geometry();
  return g.grid()->viewport()->grab(f).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Whether two drawings agree but for antialiasing noise.
bool same(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return false;
  int differ = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      if (std::abs(qRed(p) - qRed(q)) > 8 || std::abs(qGreen(p) - qGreen(q)) > 8 || std::abs(qBlue(p) - qBlue(q)) > 8)
        ++differ;
    }
  return differ == 0;
}

// Share of pixels darker than mid grey.
double ink(const QImage& img) {
  int dark = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) dark += qGray(img.pixel(x, y)) < 128;
  return double(dark) / (img.width() * img.height());
}

void checkShownTiles(Grid& g) {
  const QList<qsizetype> shown = g.grid()->indexesOfShownItems();
  ASSERT_FALSE(shown.isEmpty());
  const QRect viewport = g.grid()->viewport()->rect();
  int checked = 0;
  for (qsizetype i : shown) {
    VQCollectionViewItemController* t = g.tile(i);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->glyph(), g.c.vezozuArray.arrangedObjects()[i]) << i;
    EXPECT_TRUE(t->view()->isHidden()) << "tile views stay hidden";
    if (!viewport.contains(t->view()->geometry())) continue;
    EXPECT_TRUE(same(onScreen(g, i), ownDrawing(g, i))) << "item " << i << " " << t->glyph()->name().toStdString();
    ++checked;
  }
  EXPECT_GT(checked, 20);
}

}  // namespace

TEST(GlyphGridDrawing, TheGridDrawsEachShownTileAsTheTileDrawsItself) {
  Grid g;
  checkShownTiles(g);
  // Scrolling down: the tiles now in view show the vezozu now at their places.
  g.grid()->scrollPageDown();
  QApplication::processEvents();
  checkShownTiles(g);
  g.grid()->verticalScrollBar()->setValue(g.grid()->verticalScrollBar()->maximum());
  QApplication::processEvents();
  checkShownTiles(g);
}

TEST(GlyphGridDrawing, SelectionAndGlyphChangesRedrawTheirTiles) {
  Grid g;
  const QImage before = onScreen(g, 2);
  g.c.selectGlyph(g.c.vezozuArray.arrangedObjects()[2]);
  QApplication::processEvents();
  const QImage selected = onScreen(g, 2);
  EXPECT_FALSE(same(before, selected)) << "the selection shows";
  EXPECT_TRUE(same(selected, ownDrawing(g, 2)));
  g.c.deselectAll();
  QApplication::processEvents();
  EXPECT_TRUE(same(onScreen(g, 2), before));

  // An outline edit: the tile shows the new outline (here, none left).
  VQGlyph* glyph = g.tile(3)->glyph();
  const QImage drawn = onScreen(g, 3);
  EXPECT_GT(ink(drawn), 0.02);
  VQLayer* layer = glyph->existingLayerForKey(g.font->fontMasterAtIndex(0)->id());
  ASSERT_TRUE(layer);
  while (layer->countOfPaths() > 0) layer->removePathAtIndex(0);
  QApplication::processEvents();
  const QImage emptied = onScreen(g, 3);
  EXPECT_FALSE(same(drawn, emptied));
  EXPECT_TRUE(same(emptied, ownDrawing(g, 3)));
  // A rename: the tile draws the new name.
  const QImage named = onScreen(g, 4);
  ASSERT_TRUE(g.tile(4)->glyph()->setName(QStringLiteral("renamedglyph")));
  QApplication::processEvents();
  EXPECT_FALSE(same(named, onScreen(g, 4)));
  EXPECT_TRUE(same(onScreen(g, 4), ownDrawing(g, 4)));
}

TEST(GlyphGridDrawing, ClicksDropsAndNameEditsReachTheTileUnderThePointer) {
  Grid g;
  const QRect f = g.tile(5)->view()->geometry();
  QTest::mouseClick(g.grid()->viewport(), Qt::LeftButton, Qt::NoModifier, f.center());
  EXPECT_EQ(g.c.vezozuArray.selectionIndexes(), QList<qsizetype>{5});

  // An image dropped on the tile becomes the background image of its glyph's layer.
  QTemporaryDir dir;
  const QString png = dir.filePath("back.png");
  QImage(8, 8, QImage::Format_RGB32).save(png);
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(png)});
  VQGlyph* target = g.tile(5)->glyph();
  QDragEnterEvent enter(f.center(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(g.grid()->viewport(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  EXPECT_TRUE(g.tile(5)->itemView()->highlighted());
  QDragMoveEvent move(f.center() + QPoint(100, 0), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(g.grid()->viewport(), &move);
  EXPECT_FALSE(g.tile(5)->itemView()->highlighted()) << "the drag left the tile";
  EXPECT_TRUE(g.tile(6)->itemView()->highlighted());
  QDragMoveEvent back(f.center(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(g.grid()->viewport(), &back);
  QDropEvent drop(f.center(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(g.grid()->viewport(), &drop);
  EXPECT_TRUE(drop.isAccepted());
  VQLayer* layer = target->existingLayerForKey(g.font->fontMasterAtIndex(0)->id());
  ASSERT_TRUE(layer && layer->backgroundImage());
  EXPECT_EQ(layer->backgroundImage()->imagePath(), png);
  EXPECT_FALSE(g.tile(6)->glyph()->existingLayerForKey(g.font->fontMasterAtIndex(0)->id())->backgroundImage());

  // Return shows the selected tile to edit its name; Escape ends the edit and hides it again.
  g.grid()->setFocus();
  QApplication::setActiveWindow(g.c.view());
  QTest::keyClick(g.grid(), Qt::Key_Return);
  QApplication::processEvents();
  QLineEdit* field = g.tile(5)->nameTextField();
  EXPECT_FALSE(g.tile(5)->view()->isHidden());
  EXPECT_TRUE(field->hasFocus());
  QTest::keyClick(field, Qt::Key_Escape);
  QApplication::processEvents();
  EXPECT_TRUE(g.tile(5)->view()->isHidden());
  EXPECT_TRUE(same(onScreen(g, 5), ownDrawing(g, 5)));
}

namespace {

// SVG files whose outlines reach past any coordinate a font can hold, dropped on a tile: the drop
// is refused and the glyph's layer stays as it was.
TEST(GlyphGridDrawing, SvgDropsOutOfRangeAreRefusedAndTheLayerStays) {
  Grid g;
  QTemporaryDir dir;
  const std::pair<const char*, QByteArray> files[] = {
      {"nested.svg", QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\">") +
                         QByteArray("<g transform=\"scale(1e10)\">").repeated(120) + "<path d=\"M0 0 L10 0 L10 10 Z\"/>" +
                         QByteArray("</g>").repeated(120) + "</svg>"},
      {"huge.svg", R"~(<svg xmlns="http://www.w3.org/2000/svg"><path d="M1e300 0 L1e308 1e308"/></svg>)~"},
  };
  const QRect f = g.tile(3)->view()->geometry();
  VQGlyph* target = g.tile(3)->glyph();
  VQLayer* layer = target->existingLayerForKey(g.font->fontMasterAtIndex(0)->id());
  ASSERT_TRUE(layer);
  const size_t paths = layer->countOfPaths();
  const QRectF bounds = layer->bounds();
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path)});
    QDragEnterEvent enter(f.center(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(g.grid()->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(f.center(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(g.grid()->viewport(), &drop);
    EXPECT_FALSE(drop.isAccepted());
    EXPECT_FALSE(g.tile(3)->itemView()->highlighted());
    EXPECT_EQ(layer->countOfPaths(), paths);
    EXPECT_EQ(layer->bounds(), bounds);
  }
}

}  // namespace
