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
#include "ShellTestSupport.h"

namespace {

class WindowTabViewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The edit tab draws its layers through the selected draw tool: the selection tool here.
    previousTools_ = VQWindowController::setToolClassSource([] {
      return std::vector<platform::ClassInfo>{
          {QStringLiteral("MorvaneToolSelect"), [] { return std::static_pointer_cast<platform::Object>(std::make_shared<VQToolSelect>()); }}};
    });
    previousFactory_ = setDocumentWindowFactory([](VQDocument* d) -> std::unique_ptr<VQDocumentWindow> {
      return std::make_unique<VQWindowController>(d);
    });
    ASSERT_TRUE(dir_.isValid());
    sample_ = dir_.filePath("Sample.morvane");
    ASSERT_TRUE(QFile::copy(qEnvironmentVariable("MORVANE_SOURCE_DIR") + "/tests/fixtures/Sample.morvane", sample_));
    QFile::setPermissions(sample_, QFile::ReadOwner | QFile::WriteOwner);
  }
  void TearDown() override {
    if (doc_) doc_->close();
    doc_.reset();
    setDocumentWindowFactory(previousFactory_);
    VQWindowController::setToolClassSource(previousTools_);
  }
  VQWindowController* open() {
    doc_ = std::make_unique<VQDocument>();
    platform::Error e;
    EXPECT_TRUE(doc_->readFromURL(sample_, QString::fromLatin1(VQDocument::kNativeType), &e)) << e.toString().toStdString();
    doc_->setFileURL(sample_);
    doc_->makeWindowControllers();
    return dynamic_cast<VQWindowController*>(doc_->windowController());
  }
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

  QTemporaryDir dir_;
  QString sample_;
  std::unique_ptr<VQDocument> doc_;
  VQDocumentWindowFactory previousFactory_;
  VQWindowController::ToolClassSource previousTools_;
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
