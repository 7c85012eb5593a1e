// The drag image window: the window it makes for a tab image, the cross-fade of its view, the
// animated swap between the two images on the test clock, and the tab image a cell gives.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include "kit/TBKTabBarCell.h"
#include "kit/TBKTabDragWindow.h"
#include "kit/VQTabBarControl.h"
#include "platform/Clock.h"

namespace {

QImage filled(int w, int h, QColor c) {
  QImage i(w, h, QImage::Format_ARGB32_Premultiplied);
  i.fill(c);
  return i;
}

struct TestClock {
  TestClock() { platform::Clock::installTestClock(); }
  ~TestClock() { platform::Clock::removeTestClock(); }
};

struct Pointer {
  std::function<QPoint()> saved = TBKTabDragWindowController::pointerLocation();
  explicit Pointer(QPoint at) {
    TBKTabDragWindowController::pointerLocation() = [at] { return at; };
  }
  ~Pointer() { TBKTabDragWindowController::pointerLocation() = saved; }
};

}  // namespace

TEST(TabDragWindow, WindowHasTheImageSizeAndLetsMiceThrough) {
  TBKTabDragWindowController c(filled(120, 22, Qt::red), 0, 0);
  ASSERT_TRUE(c.window());
  EXPECT_EQ(c.window()->size(), QSize(120, 22));
  EXPECT_EQ(c.view()->size(), QSize(120, 22));
  EXPECT_TRUE(c.window()->isVisible());
  EXPECT_TRUE(c.window()->windowFlags() & Qt::WindowTransparentForInput);
  EXPECT_TRUE(c.window()->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(c.window()->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_NEAR(c.window()->windowOpacity(), 0.75, 0.01);
  EXPECT_DOUBLE_EQ(c.view()->alpha(), 1.0);
  EXPECT_FALSE(c.isAnimating());
}

TEST(TabDragWindow, ViewCrossFadesTheTwoImages) {
  struct Case {
    double fade;
    QColor expected;  // red image over a blue alternate
  } cases[] = {
      {1.0, QColor(255, 0, 0)},  // only the image (the alternate's 0.001 vanishes in rounding)
      {0.0, QColor(0, 0, 255)},  // the alternate covers it
  };
  for (const Case& k : cases) {
    TBKTabDragView v(filled(10, 10, Qt::red));
    v.setAlternateImage(filled(10, 10, Qt::blue));
    v.setFadeValue(k.fade);
    const QImage shot = v.grab().toImage();
    const QColor c = shot.pixelColor(5, 5);
    EXPECT_NEAR(c.red(), k.expected.red(), 2) << k.fade;
    EXPECT_NEAR(c.blue(), k.expected.blue(), 2) << k.fade;
  }
  // Half way: both show.
  TBKTabDragView v(filled(10, 10, Qt::red));
  v.setAlternateImage(filled(10, 10, Qt::blue));
  v.setFadeValue(0.5);
  const QColor c = v.grab().toImage().pixelColor(5, 5);
  EXPECT_GT(c.red(), 60);
  EXPECT_GT(c.blue(), 60);
}

TEST(TabDragWindow, SwitchNeedsTearOffStyleOneAndAnAlternate) {
  TestClock clock;
  TBKTabDragWindowController plain(filled(100, 20, Qt::red), 0, 0);
  plain.setAlternateImage(filled(200, 40, Qt::blue));
  plain.switchImages();
  EXPECT_FALSE(plain.isAnimating());
  EXPECT_FALSE(plain.showingAlternate());
  TBKTabDragWindowController noAlternate(filled(100, 20, Qt::red), 0, 1);
  noAlternate.switchImages();
  EXPECT_FALSE(noAlternate.isAnimating());
}

TEST(TabDragWindow, SwitchGrowsTheWindowAroundThePointerAndFades) {
  TestClock clock;
  Pointer pointer(QPoint(500, 300));
  TBKTabDragWindowController c(filled(100, 20, Qt::red), 0, 1);
  c.setAlternateImage(filled(200, 40, Qt::blue));
  c.switchImages();
  EXPECT_TRUE(c.isAnimating());
  EXPECT_TRUE(c.showingAlternate());
  EXPECT_EQ(c.originalWindowFrame().size(), QSize(100, 20));
  // Steps come every thirtieth of a second: at 0.125 s the last one ran at 0.1 s, 40 % of the
  // way, where the eased value is 0.4² × (3 − 0.8) = 0.352.
  platform::Clock::advance(0.125);
  EXPECT_EQ(c.window()->width(), 135);   // 100 + 0.352 × 100
  EXPECT_EQ(c.window()->height(), 27);   // 20 + 0.352 × 20
  EXPECT_NEAR(c.view()->alpha(), 1 - 0.352, 1e-6);
  EXPECT_NEAR(c.window()->geometry().center().x(), 500, 1);
  EXPECT_NEAR(c.window()->geometry().center().y(), 300, 1);
  platform::Clock::advance(0.2);
  EXPECT_FALSE(c.isAnimating());
  EXPECT_EQ(c.window()->size(), QSize(200, 40));
  EXPECT_NEAR(c.view()->alpha(), 0.0, 1e-9);
  // And back: the image returns at full opacity and size.
  c.switchImages();
  EXPECT_FALSE(c.showingAlternate());
  platform::Clock::advance(0.3);
  EXPECT_FALSE(c.isAnimating());
  EXPECT_EQ(c.window()->size(), QSize(100, 20));
  EXPECT_NEAR(c.view()->alpha(), 1.0, 1e-9);
}

TEST(TabDragWindow, SwitchDuringASwitchPicksUpWhereItStood) {
  TestClock clock;
  Pointer pointer(QPoint(400, 400));
  TBKTabDragWindowController c(filled(100, 20, Qt::red), 0, 1);
  c.setAlternateImage(filled(200, 40, Qt::blue));
  c.switchImages();
  platform::Clock::advance(0.1 + 1e-9);  // 40 % of the way
  c.switchImages();                       // back, starting at 60 %
  EXPECT_TRUE(c.isAnimating());
  // The rest (40 % of the time) brings it home.
  platform::Clock::advance(0.1 + 1e-6);
  EXPECT_FALSE(c.isAnimating());
  EXPECT_EQ(c.window()->size(), QSize(100, 20));
}

TEST(TabDragWindow, CellDragImageIsTheBarsPixelsInTheDragRect) {
  QWidget content;
  VQTabBarControl bar;
  bar.setContentView(&content);
  bar.setStyleName(QStringLiteral("Yosemite"));
  bar.resize(600, 22);
  bar.setUseFullWidth(true);
  std::vector<std::shared_ptr<platform::ViewController>> items;
  for (const char* t : {"One", "Two"}) {
    auto i = std::make_shared<platform::ViewController>();
    i->setTitle(QString::fromLatin1(t));
    i->setView(new QWidget);
    items.push_back(i);
    bar.addTabItem(i);
  }
  bar.update(false);
  const TBKTabBarCell* cell = bar.cells()[1].get();
  const QRectF r = bar.style()->dragRectForTabCell(cell, 0);
  const QImage image = cell->dragImage();
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), r.toAlignedRect().size());
  const QImage whole = bar.grab().toImage();
  const QPoint inside(int(r.width() / 2), 3);
  EXPECT_EQ(image.pixelColor(inside), whole.pixelColor(r.toAlignedRect().topLeft() + inside));
  // Without a style there is nothing to capture.
  VQTabBarControl bare;
  auto i = std::make_shared<platform::ViewController>();
  i->setView(new QWidget);
  bare.addTabItem(i);
  EXPECT_TRUE(bare.cells()[0]->dragImage().isNull());
  for (auto& it : items) delete it->view();
  delete i->view();
}
