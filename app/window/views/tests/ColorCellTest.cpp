// Colour cells by the ink they leave, and the label contrast rule.
#include "app/window/views/VQColorCells.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QPainter>
#include <gtest/gtest.h>

using namespace views;

namespace {

// The fill is needed because the pixels of a new QImage are uninitialised. Starting from full
// transparency also lets the tests tell from the alpha what a cell has drawn.
QImage canvas(int w, int h) {
  QImage img(w, h, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  return img;
}

// The bounding box of pixels that are (nearly) black and opaque.
QRect blackInk(const QImage& img) {
  // Starts as a null rectangle, which a union ignores, so the first black pixel sets the box and
  // an image without any gives a null box.
  QRect box;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const QColor c = img.pixelColor(x, y);
      // The limits leave out faint antialiased edges and the fill colours used below, so the box
      // follows the outline alone.
      if (c.alpha() > 200 && c.red() < 40 && c.green() < 40 && c.blue() < 40) box |= QRect(x, y, 1, 1);
    }
  return box;
}

}  // namespace

TEST(ContrastingLabel, IsDarkByTheApplicationsRule) {
  struct Case {
    QColor colour;
    bool dark;
  } cases[] = {
      {QColor(0, 0, 0), true},    {QColor(0, 0, 255), true},     {QColor(0, 255, 0), false},
      {QColor(255, 0, 0), false},  // exactly 2: not above  {QColor(255, 255, 255), false}, {QColor(0, 0, 0, 100), false},
      {QColor(), false},          {QColor::fromHsvF(0.6f, 1, 0.3f), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isDark(c.colour), c.dark) << c.colour.name(QColor::HexArgb).toStdString();
    // An invalid colour counts as not dark and so gets the black label.
    EXPECT_EQ(contrastingLabelColor(c.colour), c.dark ? QColor(Qt::white) : QColor(Qt::black));
  }
}

TEST(ColorCell, SwatchesFromColoursAndText) {
  struct Case {
    QVariant value;
    QColor fill;  // invalid: the red diagonal
  } cases[] = {
      {QStringLiteral("255,0,0"), QColor(255, 0, 0)},
      {QStringLiteral("255,0,0,128"), QColor(255, 0, 0, 128)},
      {QStringLiteral("0, 128, 255"), QColor(0, 128, 255)},
      {QVariant::fromValue(QColor(10, 200, 30)), QColor(10, 200, 30)},
      {QStringLiteral("red"), QColor()},
      {QStringLiteral("255,0"), QColor()},
      {QVariant(), QColor()},
  };
  for (const Case& c : cases) {
    QImage img = canvas(60, 20);
    QPainter p(&img);
    VQColorCell::drawWithFrame(&p, QRectF(0, 0, 60, 20), c.value);
    p.end();
    // The outline: 25 wide and 18 high (18 × 1.4 = 25.2).
    const QRect outline = blackInk(img);
    // The pen is one pixel wide and centred on its path, so a frame 25 wide and 18 high inks 26
    // columns and 19 rows.
    EXPECT_NEAR(outline.width(), 26, 1) << c.value.toString().toStdString();
    EXPECT_NEAR(outline.height(), 19, 1) << c.value.toString().toStdString();
    const QColor centre = img.pixelColor(outline.center());
    if (c.fill.isValid()) {
      EXPECT_NEAR(centre.red(), c.fill.red(), 2);
      EXPECT_NEAR(centre.green(), c.fill.green(), 2);
      EXPECT_NEAR(centre.blue(), c.fill.blue(), 2);
      // Nothing lies beneath the swatch, so a colour with alpha 128 must come back with that alpha
      // and not blended.
      EXPECT_NEAR(centre.alpha(), c.fill.alpha(), 2);
    } else {
      // Nothing filled; the diagonal runs through the centre in red.
      EXPECT_GT(centre.red(), 150);
      EXPECT_LT(centre.green(), 100);
      // This point lies near the bottom left corner. A fill would cover it, but the diagonal does
      // not pass there, as it runs from the top left to the bottom right.
      EXPECT_EQ(img.pixelColor(outline.left() + 4, outline.bottom() - 3).alpha(), 0);
    }
  }
  // The half-pixel origin puts the pen over whole pixels: centred on x = 1.5 it covers column 1
  // exactly.
  EXPECT_EQ(VQColorCell::swatchFrame(QRectF(0, 0, 60, 20)), QRectF(1.5, 0.5, 25, 18));
}

TEST(ColorLabelButtonCell, BackgroundDocumentWindowsDrawTheSwatchFainter) {
  const auto centreAlpha = [](bool background) {
    QImage img = canvas(24, 24);
    QPainter p(&img);
    VQColorLabelButtonCell::drawWithFrame(&p, QRectF(0, 0, 24, 24), false, QColor(200, 30, 30), background);
    p.end();
    // On an empty canvas the opacities multiply straight into the pixel's alpha: 0.8 × 255 = 204
    // and 0.6 × 0.8 × 255 = 122.
    return img.pixelColor(12, 12).alpha();
  };
  EXPECT_NEAR(centreAlpha(false), 204, 3);  // 1.0 × 0.8
  EXPECT_NEAR(centreAlpha(true), 122, 3);   // 0.6 × 0.8
  QImage ring = canvas(24, 24);
  QPainter p(&ring);
  VQColorLabelButtonCell::drawWithFrame(&p, QRectF(0, 0, 24, 24), true, QColor(), false);
  p.end();
  EXPECT_GT(ring.pixelColor(12, 2).alpha(), 200);  // the white ring inside its outline
}

TEST(BackgroundTextFieldCell, TwoHalfGradientsAndAWhiteTitleOverADarkSecondary) {
  VQBackgroundTextFieldCell cell;
  cell.backgroundColor = QColor(250, 250, 200);
  cell.secondaryColor = QColor(20, 20, 120);
  cell.title = QStringLiteral("MMMMMMMMMMMM");
  cell.font.setPixelSize(14);
  cell.alignment = Qt::AlignHCenter;
  QImage img = canvas(200, 24);
  QPainter p(&img);
  cell.drawInterior(&p, QRectF(0, 0, 200, 24), false);
  p.end();
  // Both points lie near the ends, away from the centred title. The left one shows the background
  // colour and the right one the secondary colour.
  const QColor left = img.pixelColor(10, 12), right = img.pixelColor(190, 12);
  EXPECT_GT(left.red(), 180);
  EXPECT_GT(right.blue(), right.red() + 30);
  EXPECT_NEAR(left.alpha(), 168, 3);  // 0.66
  // Left half lighter at the top than at the bottom: the gradient runs downwards.
  EXPECT_GE(img.pixelColor(10, 3).red(), img.pixelColor(10, 20).red());
  int white = 0;
  for (int x = 40; x < 160; ++x)
    for (int y = 4; y < 20; ++y)
      if (const QColor c = img.pixelColor(x, y); c.red() > 240 && c.green() > 240 && c.blue() > 240) ++white;
  EXPECT_GT(white, 30);
}

TEST(BackgroundTextFieldCell, TitleRectangleKeepsRoomForTheUnicodeValue) {
  VQBackgroundTextFieldCell cell;
  cell.font.setPixelSize(12);
  cell.title = QStringLiteral("a");
  EXPECT_EQ(cell.titleRectForBounds(QRectF(0, 0, 400, 20)), QRectF(5, 0, 390, 20));
  cell.needsRoomForUnicode = true;
  // The room is kept on both sides so that the title stays centred: 400 - 2 × 111 = 178.
  EXPECT_EQ(cell.titleRectForBounds(QRectF(0, 0, 400, 20)), QRectF(111, 0, 178, 20));
  cell.title = QString(60, u'W');
  const double width = QFontMetricsF(cell.font).horizontalAdvance(cell.title);
  const QRectF r = cell.titleRectForBounds(QRectF(0, 0, 400, 20));
  EXPECT_EQ(r.right(), 289);
  // A title wider than 178 keeps its right edge at 289 and grows to the left by the rounded
  // excess. With a width of 678, x would be 111 - 500 = -389, so the rectangle may start outside
  // the bounds.
  EXPECT_EQ(r.x(), 111 - std::round(width - 178));
  cell.isEditingOrSelecting = true;
  EXPECT_EQ(cell.titleRectForBounds(QRectF(0, 0, 400, 20)), QRectF(0, 0, 400, 20));
}

TEST(BackgroundTextFieldDelegate, DrawsNothingOverTheCellBeingEdited) {
  QStandardItemModel model(2, 1);
  for (int r = 0; r < 2; ++r) {
    auto* item = new QStandardItem(QStringLiteral("name %1").arg(r));
    // A strong background colour, so that painting the cell would leave visible pixels in the
    // image checked below.
    item->setData(QColor(20, 30, 140), Qt::BackgroundRole);
    model.setItem(r, 0, item);
  }
  QTableView table;
  table.setModel(&model);
  auto* delegate = new VQBackgroundTextFieldDelegate(&table);
  table.setItemDelegate(delegate);
  table.resize(200, 120);
  table.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
  table.edit(model.index(1, 0));
  EXPECT_TRUE(delegate->isEditing(model.index(1, 0)));
  EXPECT_FALSE(delegate->isEditing(model.index(0, 0)));
  QImage img(200, 30, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  QStyleOptionViewItem option;
  option.rect = QRect(0, 0, 200, 30);
  delegate->paint(&p, option, model.index(1, 0));
  p.end();
  EXPECT_EQ(img.pixelColor(100, 15).alpha(), 0);
  auto* editor = table.viewport()->findChild<QLineEdit*>();
  ASSERT_TRUE(editor);
  QTest::keyClick(editor, Qt::Key_Return);  // ends the edit
  // Qt's delegate commits and closes the editor on Return through a queued call, so the event loop
  // has to run before the state is checked.
  QApplication::processEvents();
  EXPECT_FALSE(delegate->isEditing(model.index(1, 0)));
}
