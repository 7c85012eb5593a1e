// Master icons by ink in known regions: the image rectangle, tinting and opacity, the bezel's
// greys, and the image a master's name picks.
#include "app/window/views/VQMasterIcons.h"
#include "core/model/VQModel.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using namespace views;

namespace {

NamedImage solid(int w, int h, bool templ) {
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::black);
  return {img, templ};
}

QImage grab(QWidget& w) { return w.grab().toImage().convertToFormat(QImage::Format_ARGB32); }

// Bounding box of pixels that differ from the corner pixel.
QRect inkBox(const QImage& img) {
  const QColor ground = img.pixelColor(0, 0);
  QRect box;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (img.pixelColor(x, y) != ground) box |= QRect(x, y, 1, 1);
  return box;
}

void lightPalette(QWidget& w) {
  QPalette p = w.palette();
  p.setColor(QPalette::Window, Qt::white);
  p.setColor(QPalette::Highlight, QColor(0, 90, 220));
  w.setPalette(p);
  w.setAutoFillBackground(true);
}

}  // namespace

TEST(MasterIconItemView, ImageRectangleIsInsetAndCentred) {
  VQMasterIconItemView v;
  EXPECT_EQ(v.imageRectForBounds(QRectF(0, 0, 40, 40)), QRectF(0, 0, 40, 40));  // no image
  v.setImage(solid(10, 10, false));
  EXPECT_EQ(v.imageRectForBounds(QRectF(0, 0, 40, 40)), QRectF(5, 5, 30, 30));
  v.setImage(solid(20, 10, false));
  EXPECT_EQ(v.imageRectForBounds(QRectF(0, 0, 40, 40)), QRectF(5, 12.5, 30, 15));
}

TEST(MasterIconItemView, DrawsTintAndOpacityByState) {
  struct Case {
    bool selected, templ;
    int expectedGrey;  // grey level at the centre over the ground
  } cases[] = {
      {false, true, 89},    // black at 0.65 over white
      {false, false, 0},    // plain image: full opacity
      {true, true, -1},     // white at 0.9 over the accent colour: checked separately
  };
  for (const Case& c : cases) {
    VQMasterIconItemView v;
    lightPalette(v);
    v.resize(40, 40);
    v.setImage(solid(10, 10, c.templ));
    v.setSelected(c.selected);
    const QImage img = grab(v);
    const QColor centre = img.pixelColor(20, 20);
    if (c.expectedGrey >= 0) {
      EXPECT_NEAR(centre.red(), c.expectedGrey, 3);
      EXPECT_EQ(inkBox(img), QRect(5, 5, 30, 30));
    } else {
      EXPECT_GT(centre.red(), 200);  // white over blue
      EXPECT_GT(centre.green(), 200);
      EXPECT_EQ(img.pixelColor(2, 20), QColor(0, 90, 220));  // the selection background outside the icon
    }
  }
  // Without an image only the selection background is drawn.
  VQMasterIconItemView empty;
  lightPalette(empty);
  empty.resize(40, 40);
  empty.setSelected(true);
  const QImage img = grab(empty);
  EXPECT_EQ(img.pixelColor(20, 20), QColor(0, 90, 220));
}

TEST(MasterIconButton, BezelGreysAndWhiteIconInTheDark) {
  EXPECT_DOUBLE_EQ(VQMasterIconButton::bezelGrey(true, false), 0.85);
  EXPECT_DOUBLE_EQ(VQMasterIconButton::bezelGrey(false, false), 0.96);
  EXPECT_DOUBLE_EQ(VQMasterIconButton::bezelGrey(true, true), 0.22);
  EXPECT_DOUBLE_EQ(VQMasterIconButton::bezelGrey(false, true), 0.17);
  VQMasterIconButton b;
  QPalette p = b.palette();
  p.setColor(QPalette::Window, QColor(40, 40, 40));
  b.setPalette(p);
  b.resize(60, 60);
  b.setMasterImage(solid(10, 10, true));
  const QImage img = grab(b);
  EXPECT_NEAR(img.pixelColor(5, 30).red(), 43, 2);  // 0.17 grey bezel
  EXPECT_EQ(img.pixelColor(30, 30), QColor(Qt::white));
  EXPECT_NEAR(img.pixelColor(8, 30).red(), 43, 2);  // the icon stays inside the 10-point inset
}

TEST(MasterDisplay, ImageNamedAfterTheStyle) {
  VQFontMaster m;
  struct Case {
    const char* name;
    const char* image;
  } cases[] = {{"Bold", "Bold"}, {"Bold Italic", "Bold"}, {"Semi Bold Italic", "Semi_Bold"}, {"Italic Display", "Italic_Display"}};
  for (const Case& c : cases) {
    m.setName(QString::fromLatin1(c.name));
    EXPECT_EQ(masterImageName(m), QString::fromLatin1(c.image));
  }
  m.setName("Bold Italic");
  EXPECT_EQ(masterImage(m).image, namedImage("Bold").image);
  m.setName("Wobbly");
  EXPECT_EQ(masterImage(m).image, namedImage("InfoTemplate").image);
  EXPECT_TRUE(namedImage("../etc/passwd").isNull());
  EXPECT_EQ(keyPathsForValuesAffectingImage(), (QSet<QString>{"name", "widthClass", "weightClass"}));
}
