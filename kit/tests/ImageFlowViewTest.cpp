// The cover-flow strip headless: it asks only for the items it shows, keeps its selection through
// reloads, tells its delegate about the user's choices (not about its own), draws the middle
// item's picture in the middle, and draws every picture again when the look turns dark or light.
#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include "kit/VQImageFlowView.h"
#include "platform/Appearance.h"

namespace {

// Item i is a solid colour: red for even, blue for odd indexes; its identity carries a version so
// that a test can change the picture.
struct Item : VQImageFlowItem {
  Item(int i, int version, int* renders) : i(i), version(version), renders(renders) {}
  QString imageUID() const override { return QStringLiteral("%1-%2").arg(i).arg(version); }
  QImage imageRepresentation() const override {
    ++*renders;
    QImage img(64, 64, QImage::Format_ARGB32);
    img.fill(i % 2 ? Qt::blue : Qt::red);
    return img;
  }
  int i, version;
  int* renders;
};

struct Source : VQImageFlowDataSource, VQImageFlowDelegate {
  qsizetype count = 0;
  int version = 0;
  int asked = 0, renders = 0, doubleClicked = -1;
  QList<qsizetype> selected;
  qsizetype numberOfItemsInImageFlow(VQImageFlowView*) override { return count; }
  std::shared_ptr<VQImageFlowItem> imageFlow_itemAtIndex(VQImageFlowView*, qsizetype i) override {
    ++asked;
    return std::make_shared<Item>(int(i), version, &renders);
  }
  void imageFlow_didSelectItemAtIndex(VQImageFlowView*, qsizetype i) override { selected << i; }
  void imageFlow_cellWasDoubleClickedAtIndex(VQImageFlowView*, qsizetype i) override { doubleClicked = int(i); }
};

struct Strip {
  Strip(qsizetype n) {
    source.count = n;
    view.setAnimationDuration(0);
    view.resize(600, 200);
    view.setDataSource(&source);
    view.setDelegate(&source);
    view.reloadData();
  }
  QColor pixel(QPointF p) { return view.grab().toImage().pixelColor(p.toPoint()); }
  Source source;
  VQImageFlowView view;
};

TEST(ImageFlowView, SelectionFollowsTheUserAndSurvivesReloads) {
  Strip s(1000);
  // The first reload chooses the first item and says so.
  EXPECT_EQ(s.view.selectedIndex(), 0);
  EXPECT_EQ(s.source.selected, QList<qsizetype>{0});
  s.view.setSelectedIndex(500);
  EXPECT_EQ(s.view.selectedIndex(), 500);
  EXPECT_DOUBLE_EQ(s.view.position(), 500);
  EXPECT_EQ(s.source.selected.size(), 1) << "a selection made by the program is not reported back";
  // Only the items on show are asked for, however many there are.
  s.view.grab();
  EXPECT_GT(s.source.asked, 0);
  EXPECT_LT(s.source.asked, 60);
  // A click on the item right of the middle one, keys and the wheel are the user's choices.
  const QRectF mid = s.view.centredItemRect();
  const QPointF right(mid.right() + 20, mid.center().y());
  ASSERT_EQ(s.view.indexAtPoint(right), 501);
  EXPECT_EQ(s.view.indexAtPoint(mid.center()), 500);
  QTest::mouseClick(&s.view, Qt::LeftButton, {}, right.toPoint());
  EXPECT_EQ(s.view.selectedIndex(), 501);
  QTest::keyClick(&s.view, Qt::Key_Right);
  QTest::keyClick(&s.view, Qt::Key_Right);
  QTest::keyClick(&s.view, Qt::Key_Left);
  EXPECT_EQ(s.source.selected, (QList<qsizetype>{0, 501, 502, 503, 502}));
  QTest::keyClick(&s.view, Qt::Key_End);
  EXPECT_EQ(s.view.selectedIndex(), 999);
  QTest::keyClick(&s.view, Qt::Key_Right);  // nothing past the end
  EXPECT_EQ(s.source.selected.last(), 999);
  EXPECT_EQ(s.source.selected.size(), 6);
  // Fewer items: the selection moves to the last one and the delegate hears of it; the same
  // count again changes nothing.
  s.source.count = 3;
  s.view.reloadData();
  EXPECT_EQ(s.view.selectedIndex(), 2);
  EXPECT_EQ(s.source.selected.last(), 2);
  s.view.reloadData();
  EXPECT_EQ(s.source.selected.size(), 7);
  // No items: no selection, and nothing to click.
  s.source.count = 0;
  s.view.reloadData();
  EXPECT_EQ(s.view.selectedIndex(), -1);
  EXPECT_EQ(s.view.indexAtPoint(mid.center()), -1);
  QTest::keyClick(&s.view, Qt::Key_Left);
  EXPECT_EQ(s.source.selected.size(), 7);
}

TEST(ImageFlowView, DoubleClickAndReturnOpenTheItem) {
  Strip s(10);
  s.view.setSelectedIndex(4);
  QTest::mouseDClick(&s.view, Qt::LeftButton, {}, s.view.centredItemRect().center().toPoint());
  EXPECT_EQ(s.source.doubleClicked, 4);
  s.source.doubleClicked = -1;
  QTest::keyClick(&s.view, Qt::Key_Return);
  EXPECT_EQ(s.source.doubleClicked, 4);
}

TEST(ImageFlowView, TheMiddleItemIsDrawnInTheMiddleAndRedrawnForANewLook) {
  QApplication::setPalette(platform::lightPalette());
  Strip s(10);
  s.view.setPalette(platform::lightPalette());
  s.view.setSelectedIndex(3);
  const QRectF mid = s.view.centredItemRect();
  EXPECT_NEAR(mid.center().x(), 300, 1);
  EXPECT_EQ(s.pixel(mid.center()), QColor(Qt::blue));
  s.view.setSelectedIndex(4);
  EXPECT_EQ(s.pixel(s.view.centredItemRect().center()), QColor(Qt::red));
  // The reflection lies under the item, fainter than the item itself.
  const QColor reflection = s.pixel({mid.center().x(), mid.bottom() + 4});
  EXPECT_GT(reflection.red(), reflection.blue());
  EXPECT_LT(reflection.red(), 255);
  // Pictures are kept by identity: drawing again renders nothing new.
  const int renders = s.source.renders;
  const qsizetype cached = s.view.cacheManager()->count();
  EXPECT_GT(cached, 0);
  s.view.grab();
  EXPECT_EQ(s.source.renders, renders);
  // A palette of the same look keeps them; a dark look drops them and draws them again.
  s.view.setPalette(platform::lightPalette());
  EXPECT_EQ(s.view.cacheManager()->count(), cached);
  s.view.setPalette(platform::darkPalette());
  EXPECT_EQ(s.view.cacheManager()->count(), 0);
  EXPECT_EQ(s.pixel(s.view.centredItemRect().center()), QColor(Qt::red));
  EXPECT_GT(s.source.renders, renders);
  // A new identity (the picture changed) is rendered again after the items are forgotten.
  const int before = s.source.renders;
  s.source.version = 1;
  s.view.grab();
  EXPECT_EQ(s.source.renders, before) << "items held are not asked again until they are forgotten";
  s.view.reloadAllCellsData();
  s.view.grab();
  EXPECT_GT(s.source.renders, before);
}

}  // namespace
