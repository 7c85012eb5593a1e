// Background images of the light model: record reading, limits of opacity, crop and scale, and
// the size rules of the pictures they load.
#include "quicklook/model/VQQLBackgroundImage.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <cmath>

using namespace ql;

namespace {

TEST(BackgroundImage, OpacityStaysBetweenTenAndAHundred) {
  VQQLBackgroundImage img;
  EXPECT_EQ(img.alpha(), 50);
  struct {
    std::uint16_t set, expected;
  } cases[] = {{5, 50}, {100, 100}, {101, 50}, {10, 10}, {9, 50}};
  for (auto& c : cases) {
    img.setAlpha(c.set);
    EXPECT_EQ(img.alpha(), c.expected) << c.set;
  }
}

TEST(BackgroundImage, SmallCropChangesAreIgnored) {
  VQQLBackgroundImage img;
  img.setCrop({10, 10, 100, 100});
  img.setCrop({10.04, 9.96, 100.05, 99.96});
  EXPECT_EQ(img.crop(), (VQQLRect{10, 10, 100, 100}));
  img.setCrop({10, 10, 100, 100.06});
  EXPECT_EQ(img.crop(), (VQQLRect{10, 10, 100, 100.06}));
}

TEST(BackgroundImage, ScaleHasAFloor) {
  VQQLBackgroundImage img;
  img.setScale(-0.05, 0.02, 30);
  double sx, sy, r;
  img.getScale(&sx, &sy, &r);
  EXPECT_NEAR(sx, 0.1, 1e-9);
  EXPECT_NEAR(sy, 0.1, 1e-9);
  EXPECT_NEAR(r, 30, 1e-9);
  // Scaled first, then turned.
  EXPECT_NEAR(img.transformStruct().m11, 0.1 * std::cos(M_PI / 6), 1e-12);
  EXPECT_NEAR(img.transformStruct().m21, -0.1 * std::sin(M_PI / 6), 1e-12);
  img.setPosition({std::nan(""), 5});
  EXPECT_EQ(img.position(), (Point{0, 0}));
}

TEST(BackgroundImage, ReadsItsRecord) {
  EXPECT_FALSE(VQQLBackgroundImage::initWithElementDict({{"alpha", 20}}));
  auto img = VQQLBackgroundImage::initWithElementDict({{"imagePath", "/nowhere/x.png"},
                                                      {"alpha", 5},
                                                      {"transform", "{1, 0, 0, 1}"},  // 12 characters
                                                      {"crop", "1, 2, 3, 4"}});               // 10 characters
  ASSERT_TRUE(img);
  EXPECT_EQ(img->alpha(), 5);  // the record is taken as written
  EXPECT_EQ(img->transformStruct(), TransformStruct());
  EXPECT_FALSE(img->hasValidImageToDraw());
  EXPECT_TRUE(img->hasImageToDraw());  // the placeholder
  EXPECT_EQ(img->crop(), VQQLRect());
  auto braces = VQQLBackgroundImage::initWithElementDict(
      {{"imagePath", "x.png"}, {"crop", "{{1, 2}, {30, 40}}"}, {"transform", "{2, 0, 0, 2, 100, 50}"}});
  EXPECT_EQ(braces->crop(), (VQQLRect{1, 2, 30, 40}));
  // Bounds: the crop's corners placed by the transformation.
  EXPECT_EQ(braces->bounds(), (VQQLRect{102, 54, 60, 80}));
}

TEST(BackgroundImage, PictureSizes) {
  QTemporaryDir dir;
  auto write = [&](const char* name, const QByteArray& data) {
    QFile f(dir.filePath(QString::fromLatin1(name)));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
    return f.fileName();
  };
  QString spaces = write("a.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='20' viewBox='0 0 300 200'/>");
  QString commas = write("b.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='20' viewBox='0, 0, 300, 200'/>");
  QString bare = write("c.svg", "<svg xmlns='http://www.w3.org/2000/svg'/>");
  QImage png(7, 9, QImage::Format_ARGB32);
  png.fill(Qt::red);
  QString pngPath = dir.filePath(QStringLiteral("d.png"));
  ASSERT_TRUE(png.save(pngPath));
  struct {
    QString path;
    QSizeF size;
  } cases[] = {{spaces, {300, 200}}, {commas, {10, 20}}, {bare, {1000, 1000}}, {pngPath, {7, 9}}};
  for (auto& c : cases) {
    VQQLBackgroundImage img(c.path);
    auto loaded = img.image();
    ASSERT_TRUE(loaded) << c.path.toStdString();
    EXPECT_FALSE(loaded->placeholder);
    EXPECT_EQ(loaded->size, c.size) << c.path.toStdString();
    EXPECT_EQ(img.crop(), (VQQLRect{0, 0, c.size.width(), c.size.height()}));
  }
  VQQLBackgroundImage folder(dir.path());
  EXPECT_FALSE(folder.hasValidImageToDraw());
}

}  // namespace
