/*
 * Gives each test a running application with one open document, and drives it through real widget
 * events. The main menu is built once and shared by the tests, while each test gets its own
 * temporary folder with its own copy of the sample. openSample has to run before controller(),
 * font() or openFontInfo(), because those reach the document through doc_. Tests then choose a
 * pane with clickPane, edit with typeInto and run menu commands with clickMenuItem. TearDown
 * closes whatever documents are still open.
 */
#pragma once
// A document window on a private copy of tests/fixtures/Sample.morvane, in the application's own
// objects (its class, main menu and document controller), and the Font Info window opened from
// it with the keyboard. Helpers send mouse and key events to the real widgets.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <memory>

#include "app/MainMenu.h"
#include "app/VQApplication.h"
#include "app/VQMenu.h"
#include "app/document/VQDocument.h"
#include "app/fontinfo/VQFontInfoWindowController.h"
#include "app/window/VQWindowController.h"
#include "core/model/VQFont.h"
#include "platform/ClassRegistry.h"
#include "platform/DocumentController.h"
#include "platform/Menu.h"

// Runs the event loop in 10 ms slices until the condition holds or the time is up. The condition
// is tested again at the end, so it is called at least twice and must not depend on how often it
// runs.
inline bool waitFor(const std::function<bool()>& cond, int ms = 5000) {
  QElapsedTimer t;
  t.start();
  while (!cond() && t.elapsed() < ms) QTest::qWait(10);
  return cond();
}

class FontInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VQMenu::initialize();
    VQWindowController::initialize();
    VQWindowController::setToolClassSource([] {
      return std::vector<platform::ClassInfo>{platform::ClassRegistry::shared().classNamed(QStringLiteral("MorvaneToolSelect"))};
    });
    // The application object outlives a single test, so the menu is built only when none is set,
    // and later tests reuse it. awakeFromNib is given the application's menu, so it comes after
    // setMainMenu.
    if (!app()->mainMenu()) {
      menu_ = std::make_unique<VQMenu>();
      menu_->init();
      app()->setDelegate(menu_.get());
      app()->setMainMenu(buildMainMenu(*menu_));
      menu_->awakeFromNib(app()->mainMenu());
    }
    // A fatal failure here or at the copy makes GoogleTest skip the test body, so tests can rely
    // on sample_ being a real file.
    ASSERT_TRUE(dir_.isValid());
    sample_ = dir_.filePath("Sample.morvane");
    ASSERT_TRUE(QFile::copy(qEnvironmentVariable("MORVANE_SOURCE_DIR") + "/tests/fixtures/Sample.morvane", sample_));
    // QFile::copy takes over the permissions of the source file; a read-only source tree would
    // otherwise give a document that cannot be written.
    QFile::setPermissions(sample_, QFile::ReadOwner | QFile::WriteOwner);
  }

  void TearDown() override {
    if (auto* c = platform::DocumentController::sharedDocumentController())
      for (platform::Document* d : c->documents()) {
        // Cleared first, so that the document no longer counts as edited when it is closed.
        d->updateChangeCount(platform::ChangeCleared);
        d->close();
      }
    // Lets events queued by the closing run before the fixture, and the temporary folder with it,
    // is destroyed.
    QTest::qWait(20);
  }

  static VQApplication* app() { return VQApplication::sharedApplication(); }

  VQDocument* openSample() {
    VQDocument* opened = nullptr;
    // The document arrives through the callback, so the wait below covers both an immediate and a
    // later call. A document of another class casts to null and fails that wait.
    platform::DocumentController::sharedDocumentController()->openDocumentWithContentsOfURL(
        QUrl::fromLocalFile(sample_), true,
        [&](platform::Document* d, bool, const platform::Error&) { opened = qobject_cast<VQDocument*>(d); });
    EXPECT_TRUE(waitFor([&] { return opened != nullptr; }));
    if (!opened) return nullptr;
    doc_ = opened;
    QWidget* w = opened->windowController()->window();
    w->resize(1000, 700);
    w->show();
    w->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(w));
    return opened;
  }

  // Valid only after openSample has succeeded, since doc_ is used without a check; the same holds
  // for font().
  VQWindowController* controller() const { return dynamic_cast<VQWindowController*>(doc_->windowController()); }
  VQFont* font() const { return doc_->font(); }

  // Ctrl+I in the document window, as the Font menu's key.
  VQFontInfoWindowController* openFontInfo() {
    QWidget* w = controller()->window();
    w->activateWindow();
    QTest::qWaitForWindowActive(w);
    // With no focus widget the key goes to the window itself. Nothing else in this method asks for
    // a Font Info controller, so finding one below shows that the key press led to it.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : w, Qt::Key_I, Qt::ControlModifier);
    auto* info = dynamic_cast<VQFontInfoWindowController*>(controller()->existingFontInfoWindowController());
    EXPECT_TRUE(info);
    if (!info) return nullptr;
    EXPECT_TRUE(waitFor([&] { return info->fontInfoWindow()->isVisible(); }));
    info->fontInfoWindow()->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(info->fontInfoWindow()));
    return info;
  }

  // Clicks a pane's button in the Font Info toolbar.
  static void clickPane(VQFontInfoWindowController* info, const char* id) {
    // Several buttons can carry the same object name; the first visible one is clicked. When there
    // is none, the failure is recorded but the calling test goes on.
    for (QToolButton* b : info->fontInfoWindow()->findChildren<QToolButton*>(QString::fromLatin1(id)))
      if (b->isVisible()) {
        QTest::mouseClick(b, Qt::LeftButton);
        QTest::qWait(10);
        return;
      }
    ADD_FAILURE() << "no pane button " << id;
  }

  // Opens a menu of the window's menu bar with the mouse and clicks the item with that action.
  static bool clickMenuItem(QWidget* window, const QString& menuTitle, const std::string& action) {
    // A window that is no QMainWindow gives false without a failure message, so callers need to
    // assert on the result.
    auto* main = qobject_cast<QMainWindow*>(window);
    if (!main) return false;
    QMenuBar* bar = main->menuBar();
    QAction* top = nullptr;
    for (QAction* a : bar->actions())
      if (a->text().remove('&') == menuTitle) top = a;
    if (!top || !top->menu()) {
      ADD_FAILURE() << "no menu " << menuTitle.toStdString();
      return false;
    }
    // The window's QActions are matched by text only, so the action name is first looked up in the
    // application's menu. That item's title then finds the QAction in the popup. Only direct items
    // of the named menu are searched.
    platform::MenuItem* item = nullptr;
    for (int i = 0; i < app()->mainMenu()->numberOfItems(); ++i) {
      platform::MenuItem* t = app()->mainMenu()->itemAtIndex(i);
      if (t->title() == menuTitle && t->submenu())
        for (platform::MenuItem* it : t->submenu()->items())
          if (it->action() == action) item = it;
    }
    if (!item) {
      ADD_FAILURE() << "no item " << action;
      return false;
    }
    // A popup left from an earlier click would take the mouse click meant for the menu bar.
    waitFor([] { return QApplication::activePopupWidget() == nullptr; }, 2000);
    // The user's click on a window's menu bar makes that window the key window first.
    window->activateWindow();
    QTest::qWaitForWindowActive(window);
    bar->show();
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->actionGeometry(top).center());
    QMenu* popup = top->menu();
    if (!waitFor([&] { return popup->isVisible(); }, 2000)) {
      ADD_FAILURE() << "menu did not open";
      return false;
    }
    // The item's title is read after the popup has opened, so a title that changes at that moment
    // is still matched.
    QAction* target = nullptr;
    for (QAction* a : popup->actions())
      if (a->text().remove('&') == item->title()) target = a;
    if (!target || !target->isEnabled()) {
      ADD_FAILURE() << "item " << item->title().toStdString() << (target ? " disabled" : " not found") << " active "
                    << (QApplication::activeWindow() ? QApplication::activeWindow()->metaObject()->className() : "none") << " focus "
                    << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
      // Closed on failure too, or the open popup would disturb the next menu click.
      popup->hide();
      return false;
    }
    const QPoint at = popup->actionGeometry(target).center();
    // The pointer moves onto the item first and gets time to be processed, so that the popup has
    // it as the current item when the click comes.
    QTest::mouseMove(popup, at);
    QTest::qWait(30);
    QTest::mouseClick(popup, Qt::LeftButton, Qt::NoModifier, at);
    // True means that the popup closed after the click; whether the command had its effect is for
    // the test to check.
    return waitFor([&] { return !popup->isVisible(); }, 2000);
  }

  // Types into a line field as the user does: click, select all, type, Return.
  static void typeInto(QWidget* field, const QString& text) {
    QTest::mouseClick(field, Qt::LeftButton);
    field->setFocus();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
    QTest::qWait(10);
  }

  // Static because the application keeps a raw pointer to it as its delegate, which has to stay
  // valid after one test's fixture is gone.
  static inline std::unique_ptr<VQMenu> menu_;
  QTemporaryDir dir_;
  QString sample_;
  // Not owned here. A test that closes the document itself sets this back to null.
  VQDocument* doc_ = nullptr;
};
