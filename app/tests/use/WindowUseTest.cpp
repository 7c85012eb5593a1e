// The document window as a designer works in it: the application's own objects (its class, main
// menu, document controller, window controller, select and text tools, scripting), driven only by
// mouse, key and wheel events sent to the real widgets. Every test runs in a process of its own.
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

namespace {

QByteArray fileHash(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

bool waitFor(const std::function<bool()>& cond, int ms = 5000) {
  QElapsedTimer t;
  t.start();
  while (!cond() && t.elapsed() < ms) QTest::qWait(10);
  return cond();
}

// Answers the next modal question by clicking the button with that title, as the user would.
void answerNextQuestion(const QString& button) {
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
  void SetUp() override {
    VQMenu::initialize();
    VQWindowController::initialize();
    VQWindowController::setToolClassSource([] {
      auto make = [](const char* name) {
        return platform::ClassRegistry::shared().classNamed(QString::fromLatin1(name));
      };
      return std::vector<platform::ClassInfo>{make("MorvaneToolSelect"), make("MorvaneToolText")};
    });
    // The scripting modules, where a user's Scripts folder would be (this program is not in the
    // application's own tree).
    const QString support = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Morvane";
    QDir().mkpath(support);
    QFile::link(qEnvironmentVariable("MORVANE_ROOT") + "/share/Morvane/Scripts", support + "/Scripts");
    menu_ = std::make_unique<VQMenu>();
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

const QString kLight = QStringLiteral("5D1C7E2A-0001-4C4B-9E54-LIGHT000000");

// A path's nodes as text, to compare outlines exactly.
QString outline(const VQPath* p) {
  QStringList out;
  for (const auto& n : p->nodes())
    out << QStringLiteral("%1 %2 %3").arg(n->position().x()).arg(n->position().y()).arg(int(n->type()));
  return out.join('|');
}

VQLayer* lightLayer(VQFont* f, const char* glyph) { return f->glyphForName(QString::fromLatin1(glyph))->existingLayerForKey(kLight); }

// ---------------------------------------------------------------------------------------------

TEST_F(WindowUse, OneClickSelectsOnlyADoubleClickOpens) {
  ASSERT_TRUE(openSample());
  showFontTab();
  const std::size_t tabs = tabBar()->countOfTabItems();
  QTest::mouseClick(grid()->viewport(), Qt::LeftButton, Qt::NoModifier, cellCentre("B"));
  QTest::qWait(50);
  EXPECT_EQ(tabBar()->countOfTabItems(), tabs);
  ASSERT_EQ(fontTab()->vezozuArray.selectedObjects().size(), 1);
  EXPECT_EQ(fontTab()->vezozuArray.selectedObjects().front()->name(), "B");
  // Clicks on two cells in a row, and on one cell after the double-click time, stay single.
  QTest::mouseClick(grid()->viewport(), Qt::LeftButton, Qt::NoModifier, cellCentre("H"));
  QTest::mouseClick(grid()->viewport(), Qt::LeftButton, Qt::NoModifier, cellCentre("O"));
  QTest::qWait(QApplication::doubleClickInterval() + 50);
  QTest::mouseClick(grid()->viewport(), Qt::LeftButton, Qt::NoModifier, cellCentre("O"));
  QTest::qWait(50);
  EXPECT_EQ(tabBar()->countOfTabItems(), tabs);
  EXPECT_EQ(fontTab()->vezozuArray.selectedObjects().front()->name(), "O");
  // A double click opens the glyph, once.
  QTest::mouseDClick(grid()->viewport(), Qt::LeftButton, Qt::NoModifier, cellCentre("A"));
  QTest::qWait(50);
  EXPECT_EQ(tabBar()->countOfTabItems(), tabs + 1);
  ASSERT_TRUE(editTab());
  EXPECT_EQ(editTab()->graphicView()->displayStringSave(false), "A");
  EXPECT_EQ(editTab()->activeLayer()->parent()->name(), "A");
}

TEST_F(WindowUse, EditsAreUndoneAndRedoneFromTheKeyboardAndTheMenuNamesThem) {
  ASSERT_TRUE(openSample());
  openGlyph("A");
  ASSERT_TRUE(editTab());
  VQLayer* a = lightLayer(font(), "A");
  VQNode* first = a->pathAtIndex(0)->nodeAtIndex(0);
  ASSERT_EQ(first->position(), QPointF(29, 0));
  const QString original = outline(a->pathAtIndex(0));

  // A node drag.
  dragOnCanvas(QPointF(29, 0), QPointF(69, 30));
  const double pixel = 1 / editTab()->graphicView()->scale() + 0.5;  // a drag lands within a pixel
  EXPECT_NEAR(first->position().x(), 69, pixel);
  EXPECT_NEAR(first->position().y(), 30, pixel);
  platform::MenuItem* undo = shownMenuItem("Edit", "undo:");
  ASSERT_TRUE(undo);
  EXPECT_TRUE(undo->isEnabled());
  EXPECT_TRUE(undo->title().startsWith("Undo ")) << undo->title().toStdString();
  key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(first->position(), QPointF(29, 0));
  key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_NEAR(first->position().x(), 69, pixel);
  key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(outline(a->pathAtIndex(0)), original);

  // A nudge of the selected node.
  clickOnCanvas(QPointF(29, 0));
  ASSERT_FALSE(a->selection().empty());
  key(Qt::Key_Right);
  EXPECT_EQ(first->position(), QPointF(30, 0));
  key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(first->position(), QPointF(29, 0));

  // Deleting it.
  clickOnCanvas(QPointF(29, 0));
  const int nodes = int(a->pathAtIndex(0)->countOfNodes());
  key(Qt::Key_Backspace);
  EXPECT_EQ(int(a->pathAtIndex(0)->countOfNodes()), nodes - 1);
  key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(outline(a->pathAtIndex(0)), original);

  // A script that sets a width, run from the macro panel with its key.
  VQMacroWindowController* macro = menu_->macroWindowController();
  ASSERT_TRUE(macro);
  const double width = a->width();
  macro->macroWindow()->show();
  macro->macroWindow()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(macro->macroWindow()));
  QWidget* code = macro->activeMacroController()->macroText();
  code->setFocus();
  QTest::keyClicks(code, "Font.vezozu['A'].layers[0].width = 777");
  QTest::keyClick(code, Qt::Key_Return, Qt::ControlModifier);
  ASSERT_TRUE(waitFor([&] { return a->width() == 777; })) << macro->write().toStdString();
  window()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
  editTab()->graphicView()->setFocus();
  key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(a->width(), width);
  key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(a->width(), 777);
  platform::MenuItem* redo = shownMenuItem("Edit", "redo:");
  EXPECT_FALSE(redo->isEnabled());
}

TEST_F(WindowUse, TheFontTabUndoesTheSelectedVezozu) {
  ASSERT_TRUE(openSample());
  showFontTab();
  VQGlyph* b = font()->glyphForName("B");
  VQGlyph* h = font()->glyphForName("H");
  b->setName("B.alt");  // a rename, as the glyph's info does it: recorded in B's own history
  QTest::mouseClick(grid()->viewport(), Qt::LeftButton, Qt::NoModifier, cellCentre("H"));
  platform::MenuItem* undo = shownMenuItem("Edit", "undo:");
  EXPECT_FALSE(undo->isEnabled());  // H has no history
  QTest::mouseClick(grid()->viewport(), Qt::LeftButton, Qt::NoModifier, cellCentre("B.alt"));
  undo = shownMenuItem("Edit", "undo:");
  EXPECT_TRUE(undo->isEnabled());
  key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(b->name(), "B");
  EXPECT_EQ(h->name(), "H");
  EXPECT_FALSE(doc_->isDocumentEdited());  // undone back to the saved state
  key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(b->name(), "B.alt");
  EXPECT_TRUE(doc_->isDocumentEdited());
}

TEST_F(WindowUse, EditsMarkTheWindowAndUndoingToTheSavedStateClearsIt) {
  ASSERT_TRUE(openSample());
  openGlyph("H");
  EXPECT_FALSE(window()->isWindowModified());
  EXPECT_TRUE(window()->windowTitle().contains("[*]"));
  dragOnCanvas(QPointF(0, 0), QPointF(0, 0));  // a click in the empty part: no change
  EXPECT_FALSE(doc_->isDocumentEdited());
  VQLayer* h = lightLayer(font(), "H");
  dragOnCanvas(h->pathAtIndex(0)->nodeAtIndex(0)->position(), h->pathAtIndex(0)->nodeAtIndex(0)->position() + QPointF(20, 0));
  EXPECT_TRUE(doc_->isDocumentEdited());
  EXPECT_TRUE(window()->isWindowModified());
  EXPECT_TRUE(doc_->hasAutosaveScheduled());
  key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_FALSE(doc_->isDocumentEdited());
  EXPECT_FALSE(window()->isWindowModified());
}

TEST_F(WindowUse, SaveFromAnEditTabWritesTheFile) {
  ASSERT_TRUE(openSample());
  openGlyph("A");
  VQLayer* a = lightLayer(font(), "A");
  const QByteArray before = fileHash(sample_);
  dragOnCanvas(QPointF(29, 0), QPointF(49, 0));
  ASSERT_TRUE(doc_->isDocumentEdited());
  const QPointF moved = a->pathAtIndex(0)->nodeAtIndex(0)->position();
  EXPECT_NEAR(moved.x(), 49, 1 / editTab()->graphicView()->scale() + 0.5);
  platform::MenuItem* save = shownMenuItem("File", "saveDocument:");
  ASSERT_TRUE(save);
  EXPECT_TRUE(save->isEnabled());
  EXPECT_TRUE(shownMenuItem("File", "performClose:")->isEnabled());
  key(Qt::Key_S, Qt::ControlModifier);
  EXPECT_FALSE(doc_->isDocumentEdited());
  EXPECT_NE(fileHash(sample_), before);
  QFile f(sample_);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_TRUE(f.readAll().contains(QStringLiteral("\"%1 %2 LINE\"").arg(moved.x()).arg(moved.y()).toUtf8()));
}

TEST_F(WindowUse, ClosingAnEditedWindowAsksAndEachAnswerDoesWhatItSays) {
  ASSERT_TRUE(openSample());
  openGlyph("A");
  const QByteArray before = fileHash(sample_);
  dragOnCanvas(QPointF(29, 0), QPointF(49, 0));
  ASSERT_TRUE(window()->isWindowModified());
  // Cancel keeps the window and the edit.
  answerNextQuestion("Cancel");
  window()->close();
  QTest::qWait(50);
  EXPECT_TRUE(window()->isVisible());
  EXPECT_TRUE(doc_->isDocumentEdited());
  // Don't Save closes it and leaves the file as it was.
  QPointer<VQDocument> doc = doc_;
  answerNextQuestion(QStringLiteral("Don’t Save"));
  window()->close();
  EXPECT_TRUE(waitFor([&] { return doc.isNull(); }));
  doc_ = nullptr;
  EXPECT_EQ(fileHash(sample_), before);
}

TEST_F(WindowUse, QuittingAsksForEveryEditedDocumentAndCancelKeepsAll) {
  ASSERT_TRUE(openSample());
  const QString second = dir_.filePath("Second.morvane");
  ASSERT_TRUE(QFile::copy(sample_, second));
  VQDocument* first = doc_;
  VQDocument* other = open(second);
  ASSERT_TRUE(other);
  first->font()->glyphForName("A")->setName("A.one");
  other->font()->glyphForName("A")->setName("A.two");
  ASSERT_TRUE(first->isDocumentEdited() && other->isDocumentEdited());
  int asked = 0;
  platform::Alert::setTestResponder([&](platform::Alert& alert) {
    ++asked;
    EXPECT_TRUE(alert.messageText().contains("save the changes"));
    return asked == 1 ? platform::Alert::ThirdButtonReturn /* Don't Save */ : platform::Alert::SecondButtonReturn /* Cancel */;
  });
  QSignalSpy quit(app(), &QCoreApplication::aboutToQuit);
  key(Qt::Key_Q, Qt::ControlModifier);
  platform::Alert::setTestResponder({});
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(platform::DocumentController::sharedDocumentController()->documents().size(), 2u);
  EXPECT_FALSE(app()->isTerminating());
}

TEST_F(WindowUse, QuitAnsweredSaveWritesEveryEditedDocument) {
  ASSERT_TRUE(openSample());
  doc_->font()->glyphForName("A")->setName("A.saved");
  platform::Alert::setTestResponder([](platform::Alert&) { return platform::Alert::FirstButtonReturn; });
  bool quitting = false;
  QObject::connect(app(), &QCoreApplication::aboutToQuit, [&] { quitting = true; });
  // terminate() ends with quit(): the loop it would end is this test's own, so it is run in one.
  QTimer::singleShot(0, [&] { key(Qt::Key_Q, Qt::ControlModifier); });
  QTest::qWait(200);
  platform::Alert::setTestResponder({});
  QFile f(sample_);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_TRUE(f.readAll().contains("glyphname = A.saved;"));
  doc_ = nullptr;
}

TEST_F(WindowUse, TypingAndSwitchingMastersKeepTheActiveGlyphInPlace) {
  ASSERT_TRUE(openSample());
  openGlyph("H");
  controller()->setToolForClass("MorvaneToolText");
  VQGlyphEditView* c = editTab()->graphicView();
  c->setFocus();
  // Where a glyph of the line is on screen.
  auto screenOf = [&](quint64 index) {
    c->repaint();  // as the screen shows it: the canvas places the text when it draws
    return c->mapToGlobal(c->widgetPointFromCanvas(c->cachedPositionAtIndex(index)));
  };
  const QRect view(c->mapToGlobal(QPoint(0, 0)), c->size());
  QPointF last = screenOf(0);
  bool first = true;
  for (const char* letters : {"n", "o", "n", "o", "H", "O", "H", "n", "o", "n"}) {
    QTest::keyClicks(c, letters);
    QTest::qWait(5);
    const QPointF now = screenOf(0);
    // The line never moves up or down, never to the right, and sideways only to keep the caret in
    // view (the first letter, typed in the middle of the view, moves nothing).
    EXPECT_NEAR(now.y(), last.y(), 1.0) << letters;
    EXPECT_LE(now.x(), last.x() + 1.0) << letters;
    if (first) EXPECT_NEAR(now.x(), last.x(), 1.0);
    EXPECT_TRUE(view.contains(screenOf(c->selectedRange().first).toPoint())) << letters;
    last = now;
    first = false;
  }
  ASSERT_EQ(c->textStorage()->text().string().size(), 11);
  // The glyph being edited stays where it is when the other master's widths come in.
  c->setSelectedRange({3, 0});
  QTest::qWait(5);
  const quint64 active = c->selectedLayerRange().location;
  const QPointF before = screenOf(active);
  key(Qt::Key_2, Qt::ControlModifier);
  EXPECT_EQ(editTab()->masterIndex(), 1u);
  EXPECT_LE((screenOf(active) - before).manhattanLength(), 1.0);
  key(Qt::Key_1, Qt::ControlModifier);
  EXPECT_LE((screenOf(active) - before).manhattanLength(), 1.0);
}

TEST_F(WindowUse, ZoomByKeysMenuAndWheelStaysInItsRange) {
  ASSERT_TRUE(openSample());
  openGlyph("O");
  VQFrameView* f = editTab()->frameView();
  editTab()->graphicView()->setFocus();
  // A new tab shows the whole line.
  VQFontMaster* m = font()->fontMasterAtIndex(0);
  const double lineHeight = (m->ascender() - m->descender()) * f->scale();
  EXPECT_LT(lineHeight, f->clipSize().height());
  EXPECT_GT(lineHeight, f->clipSize().height() * 0.4);
  const double fitted = f->scale();
  key(Qt::Key_Equal, Qt::ControlModifier);
  const double in = f->scale();
  EXPECT_GT(in, fitted);
  key(Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_GT(f->scale(), in);
  key(Qt::Key_Minus, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(f->scale(), in);
  // The menu item does what its key does.
  platform::MenuItem* zoomOut = shownMenuItem("View", "zoomOut:");
  ASSERT_TRUE(zoomOut && zoomOut->isEnabled());
  zoomOut->qAction()->trigger();
  EXPECT_LT(f->scale(), in);
  key(Qt::Key_0, Qt::ControlModifier);  // fits the glyph
  EXPECT_GT(f->scale(), 0.1);
  // Alt and the wheel zoom about the pointer; X11 turns the wheel sideways while Alt is held.
  const double before = f->scale();
  const QPoint at(f->mapFromGlobal(editTab()->scrollView()->viewport()->mapToGlobal(QPoint(300, 300))));
  auto wheel = [&](QPoint angle, QPoint pixel = {}) {
    QWheelEvent e(at, f->mapToGlobal(at), pixel, angle, Qt::NoButton, Qt::AltModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(f, &e);
  };
  wheel(QPoint(120, 0));
  EXPECT_GT(f->scale(), before);
  wheel(QPoint(0, 120));
  EXPECT_GT(f->scale(), before * 1.15);
  wheel(QPoint(-120, 0));
  wheel(QPoint(0, -120));
  EXPECT_NEAR(f->scale(), before, before * 0.03);
  // Touchpads send many small and huge steps: the scale stays within its limits.
  for (int i = 0; i < 400; ++i) wheel(QPoint(0, 120 * 1000), QPoint(0, 50000));
  EXPECT_LE(f->scale(), f->maximumScale());
  for (int i = 0; i < 400; ++i) wheel(QPoint(0, -120 * 1000), QPoint(0, -50000));
  EXPECT_GE(f->scale(), f->minimumScale());
  // In the font tab the same keys size the grid.
  showFontTab();
  grid()->setFocus();
  const double cell = fontTab()->cellSizeForCollectionView(grid()).width();
  key(Qt::Key_Equal, Qt::ControlModifier);
  EXPECT_GT(fontTab()->cellSizeForCollectionView(grid()).width(), cell);
}

// An edit, the autosave, a kill: the next start offers the edit back.
TEST_F(WindowUse, AutosavedEditsComeBackAfterAKill) {
  if (qEnvironmentVariableIsSet("MORVANE_AUTOSAVE_CHILD")) GTEST_SKIP() << "the child's part runs below";
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("MORVANE_AUTOSAVE_CHILD", sample_);
  env.insert("MORVANE_KEEP_XDG", "1");
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=WindowUse.AutosaveChild"});
  ASSERT_TRUE(child.waitForStarted());
  QByteArray out;
  ASSERT_TRUE(waitFor(
      [&] {
        child.waitForReadyRead(50);
        out += child.readAll();
        return out.contains("AUTOSAVED");
      },
      60000))
      << out.toStdString();
  ::kill(pid_t(child.processId()), SIGKILL);
  child.waitForFinished();
  auto* documents = platform::DocumentController::sharedDocumentController();
  const auto offered = documents->autosavedDocuments();
  ASSERT_EQ(offered.size(), 1u);
  EXPECT_EQ(QFileInfo(offered.front().fileURL).canonicalFilePath(), QFileInfo(sample_).canonicalFilePath());
  answerNextQuestion("Reopen");
  documents->offerAutosavedDocuments();
  ASSERT_TRUE(waitFor([&] { return !documents->documents().empty(); }));
  doc_ = qobject_cast<VQDocument*>(documents->documents().front());
  ASSERT_TRUE(doc_);
  EXPECT_TRUE(doc_->isDocumentEdited());
  EXPECT_EQ(lightLayer(doc_->font(), "A")->pathAtIndex(0)->nodeAtIndex(0)->position(), QPointF(59, 0));
}

TEST_F(WindowUse, AutosaveChild) {
  const QString path = qEnvironmentVariable("MORVANE_AUTOSAVE_CHILD");
  if (path.isEmpty()) GTEST_SKIP() << "started by AutosavedEditsComeBackAfterAKill";
  sample_ = path;
  platform::DocumentController::sharedDocumentController()->setAutosavingDelay(0.2);
  ASSERT_TRUE(openSample());
  openGlyph("A");
  dragOnCanvas(QPointF(29, 0), QPointF(59, 0));
  ASSERT_TRUE(doc_->isDocumentEdited());
  ASSERT_TRUE(waitFor([&] { return !doc_->autosavedContentsFileURL().isEmpty(); }));
  std::printf("AUTOSAVED\n");
  std::fflush(stdout);
  QTest::qWait(60000);
}

}  // namespace
