// The document window shows the selected tab's own view: on Sample.morvane the font tab and an edit
// tab each fill the window's content area, are visible and draw something there.
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/document/VQDocument.h"
#include "app/editview/VQEditViewController.h"
#include "app/fontview/VQFontViewController.h"
#include "app/window/VQWindowController.h"
#include "core/plugin/VQToolSelect.h"
#include "platform/Window.h"
#include "SampleWindowFixture.h"
#include "ShellTestSupport.h"

namespace {

class WindowTabViewsTest : public SampleWindowTest {
 protected:
  VQWindowController* open() { return openWindow(sample_); }
  // Selects a tab and checks that its view fills the content area and puts ink there.
  static void expectShown(VQWindowController* w, std::size_t index) {
    VQTabBarControl* bar = w->tabBarControl();
    bar->selectTabItemAtIndex(index);
    shelltest::drainEvents();
    QWidget* content = bar->contentView();
    ASSERT_TRUE(content);
    ASSERT_GT(content->width(), 200);
    ASSERT_GT(content->height(), 200);
    QWidget* view = bar->selectedTabItem()->view();
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->parentWidget(), content);
    EXPECT_EQ(view->geometry(), QRect(QPoint(), content->size()));
    const QImage shot = w->window()->grab().toImage();
    const QRect area(content->mapTo(w->window(), QPoint()), content->size());
    int dark = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x)
        if (qGray(shot.pixel(x, y)) < 100) ++dark;
    EXPECT_GT(dark, 200) << "tab " << index << " draws nothing in the content area";
  }

};

TEST_F(WindowTabViewsTest, FontTabAndEditTabFillTheContentAreaAndDraw) {
  VQWindowController* w = open();
  ASSERT_TRUE(w);
  w->window()->resize(1000, 700);
  w->window()->show();
  shelltest::drainEvents();
  VQTabBarControl* bar = w->tabBarControl();
  ASSERT_GE(bar->countOfTabItems(), 2u);
  // The real tabs, not the stand-ins.
  EXPECT_TRUE(dynamic_cast<VQFontViewController*>(bar->tabItemAtIndex(0)));
  EXPECT_TRUE(dynamic_cast<VQEditViewController*>(bar->tabItemAtIndex(1)));
  expectShown(w, 0);
  expectShown(w, 1);
  expectShown(w, 0);
}

}  // namespace
