// Small containers and buttons: scroll notifications, the grid item controller's observations,
// the image strip's reload on an appearance change, the highlighted pop-up and the add button.
#include "app/window/views/VQSmallViews.h"

#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

using namespace views;

namespace {

struct Document : QWidget, VQScrollNotifiedView {
  int scrolls = 0, resizes = 0;
  bool respondsToSelector(std::string_view s) const override { return s == "scrollViewDidScroll:" || s == "viewDidResize"; }
  void scrollViewDidScroll(QObject*) override { ++scrolls; }
  void viewDidResize() override { ++resizes; }
};

}  // namespace

TEST(NotifyingScrollView, TellsItsDocumentViewAboutScrollsAndWidthChanges) {
  VQNotifivingScrollView scroll;
  auto* doc = new Document;
  doc->resize(400, 2000);
  scroll.setWidget(doc);
  scroll.setFrameSize({200.0, 100.0});
  // The first sizing may already have notified the document, so later checks count from here.
  const int base = doc->resizes;
  scroll.setFrameSize({200.4, 100.0});
  // A width change of 0.4 is not reported, while the next step, to 201.0, is.
  EXPECT_EQ(doc->resizes, base);
  scroll.setFrameSize({201.0, 100.0});  // 0.6 wider than the last size
  EXPECT_EQ(doc->resizes, base + 1);
  scroll.setFrameSize({201.0, 300.0});  // height alone
  EXPECT_EQ(doc->resizes, base + 1);

  scroll.verticalScrollBar()->setValue(50);  // not in a shown window
  EXPECT_EQ(doc->scrolls, 0);
  scroll.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&scroll));
  // The value must differ from the 50 set above, as a scroll bar signals only a change. The count
  // of 1 also shows that showing the window added no callback.
  scroll.verticalScrollBar()->setValue(120);
  EXPECT_EQ(doc->scrolls, 1);
}

class Glyph : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
  Q_PROPERTY(int colorIndex READ colorIndex WRITE setColorIndex NOTIFY colorIndexChanged)
 public:
  QString name() const { return name_; }
  void setName(const QString& n) {
    name_ = n;
    Q_EMIT nameChanged();
  }
  int colorIndex() const { return color_; }
  void setColorIndex(int c) {
    color_ = c;
    Q_EMIT colorIndexChanged();
  }
 Q_SIGNALS:
  void nameChanged();
  void colorIndexChanged();

 private:
  QString name_;
  int color_ = -1;
};

TEST(SimpleCollectionViewItemController, ObservationsAndTheNameFollowTheRepresentedObject) {
  VQSimpleCollectionViewItemController c;
  EXPECT_EQ(c.view()->size(), QSize(120, 120));
  // The name field is inset by 1 on each side: 120 - 2 = 118 wide.
  EXPECT_EQ(c.nameTextField()->geometry(), QRect(1, 1, 118, 14));
  Glyph a, b;
  a.setName("a");
  b.setName("b");
  c.setRepresentedObject(&a);
  EXPECT_EQ(c.nameTextField()->text(), "a");
  // The list is the same four keys even though this object has no "export" or "changeCount".
  EXPECT_EQ(c.view()->observedKeys(), (QStringList{"name", "colorIndex", "export", "changeCount"}));
  a.setName("a.alt");
  EXPECT_EQ(c.nameTextField()->text(), "a.alt");
  c.setRepresentedObject(&b);
  // The rename comes after the switch to b, so the text would turn to "zzz" if the old object were
  // still observed.
  a.setName("zzz");
  EXPECT_EQ(c.nameTextField()->text(), "b");
  // Clearing the object has to drop the observation of b, the text and the key list together.
  c.setRepresentedObject(nullptr);
  b.setName("q");
  EXPECT_TRUE(c.nameTextField()->text().isEmpty());
  EXPECT_TRUE(c.view()->observedKeys().isEmpty());
  c.setSelected(true);
  EXPECT_TRUE(c.view()->selected());
}

TEST(ImageFlowView, ReloadsWhenTheAppearanceChanges) {
  VQImageFlowView flow;
  QImage img(20, 20, QImage::Format_ARGB32);
  img.fill(Qt::black);
  flow.setDataSource([&] { return QList<std::pair<QImage, QString>>{{img, "one"}, {img, "two"}}; });
  flow.reloadData();
  EXPECT_EQ(flow.count(), 2);
  // Counted from here, since reloadData and setup have already added to the total.
  const int before = flow.reloadCount();
  QPalette p = flow.palette();
  p.setColor(QPalette::Window, QColor(20, 20, 20));
  // Going from a light to a dark window colour is one appearance change and so one reload, made
  // within this call.
  flow.setPalette(p);
  EXPECT_EQ(flow.reloadCount(), before + 1);
  p.setColor(QPalette::Base, QColor(30, 30, 30));  // still dark: nothing to redraw
  flow.setPalette(p);
  EXPECT_EQ(flow.reloadCount(), before + 1);
  EXPECT_EQ(flow.count(), 2);
}

TEST(HighlightPopupButton, BlueBarWhileBorderedAndTitleStyle) {
  VQHighlightPopupButton b;
  b.resize(120, 28);
  b.setText("liga, smcp");
  EXPECT_TRUE(b.emphasizedTitle());
  b.setText("Features");
  EXPECT_FALSE(b.emphasizedTitle());
  b.setText("liga");
  b.setEnabled(false);
  EXPECT_FALSE(b.emphasizedTitle());
  b.setEnabled(true);
  // The bar is 21 high in a height of 28 and starts at 3, which leaves 3 above it and 4 below.
  EXPECT_EQ(VQHighlightPopupButton::bezelRect(QRectF(0, 0, 120, 28)), QRectF(0, 3, 120, 21));
  QImage img = b.grab().toImage();
  EXPECT_NE(img.pixelColor(60, 14), QColor(10, 95, 254));
  b.setBordered(true);
  img = b.grab().toImage();
  // The bar covers y from 3 up to 24, so 20 is inside it and 1 is above. x = 100 keeps the sample
  // away from the centre of the button.
  EXPECT_EQ(img.pixelColor(100, 20), QColor(10, 95, 254));
  EXPECT_NE(img.pixelColor(100, 1), QColor(10, 95, 254));  // above the bar
  VQAddButton add;
  EXPECT_EQ(add.sizeHint(), QSize(19, 19));
}

#include "SmallViewsTest.moc"
