#pragma once
// The document window as a designer works in it: the application's own objects (its class, main
// menu, document controller, window controller, select and text tools, scripting), driven only by
// mouse, key and wheel events sent to the real widgets. Shared by the use tests.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QDialog>
#include <QDir>
#include <QStandardPaths>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <csignal>
#include <functional>
#include <memory>

#include "app/MainMenu.h"
#include "app/VQApplication.h"
#include "app/VQMenu.h"
#include "app/document/VQDocument.h"
#include "app/editview/VQEditViewController.h"
#include "app/editview/VQFrameView.h"
#include "app/editview/VQGlyphEditView.h"
#include "app/fontview/VQFontViewController.h"
#include "app/macro/VQMacroViewController.h"
#include "app/macro/VQMacroWindowController.h"
#include "app/code/VQCodeTextView.h"
#include "app/window/VQWindowController.h"
#include "core/model/VQFont.h"
#include "kit/VQCollectionView.h"
#include "platform/Alert.h"
#include "platform/DocumentController.h"
#include "platform/Menu.h"
#include "platform/UserDefaults.h"
#include "plugins/tools/SelectionTool/MorvaneToolSelect.h"
#include "plugins/tools/TextTool/MorvaneToolText.h"

namespace windowuse {

inline QByteArray fileHash(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

inline bool waitFor(const std::function<bool()>& cond, int ms = 5000) {
  QElapsedTimer t;
  t.start();
  while (!cond() && t.elapsed() < ms) QTest::qWait(10);
  return cond();
}

// Answers the next modal question by clicking the button with that title, as the user would.
inline void answerNextQuestion(const QString& button) {
  QTimer::singleShot(50, [button] {
    std::function<void()> tryOnce;
    auto attempt = std::make_shared<std::function<void(int)>>();
    *attempt = [button, attempt](int left) {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal) {
        for (QPushButton* b : modal->findChildren<QPushButton*>())
          if (b->text().remove(QLatin1Char('&')) == button) {
            QTest::mouseClick(b, Qt::LeftButton);
            return;
          }
      }
      if (left > 0) QTimer::singleShot(20, [attempt, left] { (*attempt)(left - 1); });
    };
    (*attempt)(200);
  });
}

class WindowUse : public ::testing::Test {
 protected:
  // The tools the window loads: those compiled into the test.
  static std::vector<const char*>& toolClassNames() {
    static std::vector<const char*> names{"MorvaneToolSelect", "MorvaneToolText"};
    return names;
  }
  // Before the delegate starts: where its plug-ins come from.
  virtual void configurePlugins(VQPluginHost&) {}

  void SetUp() override {
    VQMenu::initialize();
    VQWindowController::initialize();
    VQWindowController::setToolClassSource([] {
      auto make = [](const char* name) {
        return platform::ClassRegistry::shared().classNamed(QString::fromLatin1(name));
      };
      std::vector<platform::ClassInfo> out;
      for (const char* name : toolClassNames()) out.push_back(make(name));
      return out;
    });
    // The scripting modules, where a user's Scripts folder would be (this program is not in the
    // application's own tree).
    const QString support = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Morvane";
    QDir().mkpath(support);
    QFile::link(qEnvironmentVariable("MORVANE_ROOT") + "/share/Morvane/Scripts", support + "/Scripts");
    menu_ = std::make_unique<VQMenu>();
    configurePlugins(menu_->pluginHost());
    menu_->init();
    app()->setDelegate(menu_.get());
    app()->setMainMenu(buildMainMenu(*menu_));
    menu_->awakeFromNib(app()->mainMenu());
    ASSERT_TRUE(dir_.isValid());
    sample_ = dir_.filePath("Sample.morvane");
    ASSERT_TRUE(QFile::copy(qEnvironmentVariable("MORVANE_SOURCE_DIR") + "/tests/fixtures/Sample.morvane", sample_));
    QFile::setPermissions(sample_, QFile::ReadOwner | QFile::WriteOwner);
  }

  void TearDown() override {
    if (auto* c = platform::DocumentController::sharedDocumentController())
      for (platform::Document* d : c->documents()) {
        d->updateChangeCount(platform::ChangeCleared);
        d->close();
      }
    QTest::qWait(20);
  }

  static VQApplication* app() { return VQApplication::sharedApplication(); }

  VQDocument* open(const QString& path) {
    VQDocument* opened = nullptr;
    platform::DocumentController::sharedDocumentController()->openDocumentWithContentsOfURL(
        QUrl::fromLocalFile(path), true,
        [&](platform::Document* d, bool, const platform::Error&) { opened = qobject_cast<VQDocument*>(d); });
    EXPECT_TRUE(waitFor([&] { return opened != nullptr; }));
    if (!opened) return nullptr;
    QWidget* w = opened->windowController()->window();
    w->resize(1200, 800);
    w->show();
    w->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(w));
    return opened;
  }

  VQDocument* openSample() { return doc_ = open(sample_); }
  VQWindowController* controller() const { return dynamic_cast<VQWindowController*>(doc_->windowController()); }
  QWidget* window() const { return doc_->windowController()->window(); }
  VQTabBarControl* tabBar() const { return controller()->tabBarControl(); }
  VQFontViewController* fontTab() const { return dynamic_cast<VQFontViewController*>(tabBar()->tabItems().front()); }
  VQEditViewController* editTab() const { return dynamic_cast<VQEditViewController*>(controller()->activeViewController()); }
  VQFont* font() const { return doc_->font(); }

  // Keys go where the keyboard focus is, as typed keys do.
  void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window();
    QTest::keyClick(target, k, m);
    QTest::qWait(5);
  }

  // Shows only the font tab, on a fresh window layout.
  void showFontTab() {
    tabBar()->selectTabItem(fontTab());
    QTest::qWait(20);
  }

  VQCollectionView* grid() const { return fontTab()->fontIconView; }

  QPoint cellCentre(const QString& glyphName) {
    VQCollectionView* g = grid();
    const QList<VQGlyph*> shown = fontTab()->vezozuArray.arrangedObjects();
    qsizetype index = -1;
    for (qsizetype i = 0; i < shown.size(); ++i)
      if (shown[i]->name() == glyphName) index = i;
    EXPECT_GE(index, 0) << glyphName.toStdString();
    const QRectF r = g->frameForItemAtIndex(index);
    return QPointF(r.center() - QPointF(0, g->verticalScrollBar()->value())).toPoint();
  }

  // Opens an edit tab showing one glyph by double-clicking its cell.
  VQEditViewController* openGlyph(const QString& name) {
    showFontTab();
    const QPoint at = cellCentre(name);
    QTest::mouseDClick(grid()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_TRUE(waitFor([&] { return editTab() != nullptr; }));
    QTest::qWait(30);  // the tab's first zoom runs on the next turn
    return editTab();
  }

  // Screen-independent positions: canvas points of the active glyph in font units.
  QPoint framePointForUnits(QPointF units) {
    VQGlyphEditView* c = editTab()->graphicView();
    VQFrameView* f = editTab()->frameView();
    const QPointF canvasPoint = c->activePosition() + units * c->scale();
    return f->mapFromGlobal(c->mapToGlobal(c->widgetPointFromCanvas(canvasPoint).toPoint()));
  }

  void dragOnCanvas(QPointF fromUnits, QPointF toUnits, Qt::KeyboardModifiers m = Qt::NoModifier) {
    VQFrameView* f = editTab()->frameView();
    const QPoint a = framePointForUnits(fromUnits), b = framePointForUnits(toUnits);
    QTest::mousePress(f, Qt::LeftButton, m, a);
    QTest::mouseMove(f, (a + b) / 2);
    QTest::mouseMove(f, b);
    QTest::mouseRelease(f, Qt::LeftButton, m, b);
    QTest::qWait(10);
  }

  void clickOnCanvas(QPointF units) {
    VQFrameView* f = editTab()->frameView();
    QTest::mouseClick(f, Qt::LeftButton, Qt::NoModifier, framePointForUnits(units));
    QTest::qWait(10);
  }

  platform::MenuItem* menuItem(const QString& menuTitle, const std::string& action) {
    platform::Menu* main = app()->mainMenu();
    for (int i = 0; i < main->numberOfItems(); ++i) {
      platform::MenuItem* top = main->itemAtIndex(i);
      if (!top->submenu() || top->title() != menuTitle) continue;
      for (platform::MenuItem* item : top->submenu()->items())
        if (item->action() == action) return item;
    }
    return nullptr;
  }

  // What the menu shows when it opens: its items validated against the focused window.
  platform::MenuItem* shownMenuItem(const QString& menuTitle, const std::string& action) {
    platform::MenuItem* item = menuItem(menuTitle, action);
    if (!item) return nullptr;
    QMenu* qmenu = item->menu()->qMenu();
    qmenu->popup(window()->mapToGlobal(QPoint(10, 10)));
    QTest::qWait(10);
    qmenu->hide();
    QTest::qWait(10);
    return item;
  }

  std::unique_ptr<VQMenu> menu_;
  QTemporaryDir dir_;
  QString sample_;
  VQDocument* doc_ = nullptr;
};

inline const QString kLight = QStringLiteral("5D1C7E2A-0001-4C4B-9E54-LIGHT000000");

// A path's nodes as text, to compare outlines exactly.
inline QString outline(const VQPath* p) {
  QStringList out;
  for (const auto& n : p->nodes())
    out << QStringLiteral("%1 %2 %3").arg(n->position().x()).arg(n->position().y()).arg(int(n->type()));
  return out.join('|');
}

inline VQLayer* lightLayer(VQFont* f, const char* glyph) { return f->glyphForName(QString::fromLatin1(glyph))->existingLayerForKey(kLight); }

}  // namespace windowuse
