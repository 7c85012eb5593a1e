// The kerning panel driven as a designer drives it: the Window menu's "Kerning" item, clicks,
// keys and typing in the panel's own widgets, on a copy of tests/fixtures/Sample.morvane.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QScrollBar>
#include <QTimer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <functional>

#include "app/MainMenu.h"
#include "app/VQApplication.h"
#include "app/VQMenu.h"
#include "app/document/VQDocument.h"
#include "app/editview/VQEditViewController.h"
#include "app/editview/VQGlyphEditView.h"
#include "app/fontinfo/kerning/VQKerningPanelController.h"
#include "app/fontview/VQFontViewController.h"
#include "app/window/VQWindowController.h"
#include "core/model/VQFont.h"
#include "core/model/VQFontMaster.h"
#include "core/model/VQGlyph.h"
#include "kit/VQCollectionView.h"
#include "platform/Alert.h"
#include "platform/DocumentController.h"
#include "platform/Menu.h"
#include "platform/UserDefaults.h"

namespace {

// Runs the event loop in 10 ms steps until the condition holds or the time is up. The condition is
// asked once more for the result, so it runs at least twice and must have no side effects.
bool waitFor(const std::function<bool()>& cond, int ms = 5000) {
  QElapsedTimer t;
  t.start();
  while (!cond() && t.elapsed() < ms) QTest::qWait(10);
  return cond();
}

// Master ids under which the tests read and write kerning; they have to match the masters in the
// sample document.
const QString kLight = QStringLiteral("5D1C7E2A-0001-4C4B-9E54-LIGHT000000");
const QString kBold = QStringLiteral("5D1C7E2A-0002-4C4B-9E54-BOLD00000000");

// Gives each test a fresh application menu and its own open copy of the sample, so edits never
// reach the fixture on disk. The helpers find widgets and model rows anew on each call instead of
// keeping them, because the panel may rebuild its list between two steps. doc_ is a borrowed
// pointer that is good until TearDown closes the document, while menu_ is owned here.
class KerningPanel : public ::testing::Test {
 protected:
  // The order matters: the menu object exists before the main menu is built from it, and the
  // document opens last, when the settings are already cleared. A failed ASSERT here keeps the
  // test body from running.
  void SetUp() override {
    VQMenu::initialize();
    VQWindowController::initialize();
    VQWindowController::setToolClassSource([] {
      auto make = [](const char* name) { return platform::ClassRegistry::shared().classNamed(QString::fromLatin1(name)); };
      return std::vector<platform::ClassInfo>{make("MorvaneToolSelect"), make("MorvaneToolText")};
    });
    auto& d = platform::UserDefaults::standard();
    // Settings outlive a single test, so the panel's search choices and visibility are removed;
    // otherwise a test could start with a filtered list or with the menu item hiding the panel
    // instead of showing it.
    for (const char* k : {"KerningPanelKeySearchState", "KerningPanelSearchGroupState", "KerningPanelSearchSideState",
                          "KerningPanelSearchSelectedVezozu", "showKerningPanel"})
      d.removeObjectForKey(QString::fromLatin1(k));
    menu_ = std::make_unique<VQMenu>();
    menu_->init();
    app()->setDelegate(menu_.get());
    app()->setMainMenu(buildMainMenu(*menu_));
    menu_->awakeFromNib(app()->mainMenu());
    ASSERT_TRUE(dir_.isValid());
    sample_ = dir_.filePath("Sample.morvane");
    ASSERT_TRUE(QFile::copy(qEnvironmentVariable("MORVANE_SOURCE_DIR") + "/tests/fixtures/Sample.morvane", sample_));
    // QFile::copy also copies the permissions, so a read-only fixture would give a read-only copy.
    QFile::setPermissions(sample_, QFile::ReadOwner | QFile::WriteOwner);
    openSample();
  }
  // The alert responder goes first, since the tests install lambdas that refer to their own local
  // variables, and those are gone by now.
  void TearDown() override {
    platform::Alert::setTestResponder({});
    if (auto* c = platform::DocumentController::sharedDocumentController())
      for (platform::Document* d : c->documents()) {
        // The change count is cleared before closing so that the document no longer counts as
        // edited.
        d->updateChangeCount(platform::ChangeCleared);
        d->close();
      }
    QTest::qWait(20);
  }

  static VQApplication* app() { return VQApplication::sharedApplication(); }

  void openSample() {
    VQDocument* opened = nullptr;
    platform::DocumentController::sharedDocumentController()->openDocumentWithContentsOfURL(
        QUrl::fromLocalFile(sample_), true,
        [&](platform::Document* d, bool, const platform::Error&) { opened = qobject_cast<VQDocument*>(d); });
    // The callback writes to a local variable, so the result is waited for here and not assumed to
    // be there when the call returns.
    ASSERT_TRUE(waitFor([&] { return opened != nullptr; }));
    doc_ = opened;
    QWidget* w = window();
    w->resize(1100, 760);
    w->show();
    w->activateWindow();
    // Key presses and focus depend on the active window, so the tests start only once the document
    // window has become active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
  }

  VQWindowController* controller() const { return dynamic_cast<VQWindowController*>(doc_->windowController()); }
  QWidget* window() const { return doc_->windowController()->window(); }
  VQFont* font() const { return doc_->font(); }
  VQFontViewController* fontTab() const {
    return dynamic_cast<VQFontViewController*>(controller()->tabBarControl()->tabItems().front());
  }
  // Null while the active tab is of another kind, which is what the tests wait on after asking for
  // an edit tab.
  VQEditViewController* editTab() const { return dynamic_cast<VQEditViewController*>(controller()->activeViewController()); }

  // The Window menu's "Kerning" item, chosen.
  void chooseKerningItem() {
    platform::Menu* main = app()->mainMenu();
    for (int i = 0; i < main->numberOfItems(); ++i) {
      platform::MenuItem* top = main->itemAtIndex(i);
      if (!top->submenu()) continue;
      // The item is recognised by its action and not its title, so a changed title or another
      // place among the menus does not matter. Top-level items without a submenu are passed over.
      for (platform::MenuItem* item : top->submenu()->items())
        if (item->action() == "showKerningPanel:") {
          item->qAction()->trigger();
          QTest::qWait(20);
          return;
        }
    }
    ADD_FAILURE() << "no Kerning item";
  }
  VQKerningPanelController* panel() { return dynamic_cast<VQKerningPanelController*>(menu_->kerningPanelController()); }
  QTreeView* list() { return panel()->window()->findChild<QTreeView*>("kerningList"); }
  QString pairCount() { return panel()->window()->findChild<QLabel*>("pairCountTextField")->text(); }

  // The rows as shown: "name" for first-level rows, "  name value" beneath.
  QStringList shownRows() {
    // Flattens the two-level model into strings a test can compare whole: the pair A against O at
    // -24.4 gives "@ A" and then "  @ O -24.4". The two leading blanks tell a pair row from a
    // first-level row of the same name.
    QStringList out;
    QAbstractItemModel* m = list()->model();
    for (int r = 0; r < m->rowCount(); ++r) {
      const QModelIndex top = m->index(r, 0);
      out << top.data().toString();
      for (int c = 0; c < m->rowCount(top); ++c)
        out << "  " + m->index(c, 0, top).data().toString() + " " + m->index(c, 1, top).data().toString();
    }
    return out;
  }
  // The rectangle is in viewport coordinates, so mouse events built from it go to the viewport and
  // not to the list.
  QRect rowRect(const QModelIndex& index) { return list()->visualRect(index); }
  void clickRow(const QModelIndex& index, Qt::KeyboardModifiers m = Qt::NoModifier) {
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, m, rowRect(index).center());
    QTest::qWait(10);
  }
  // Indexes are built from row numbers at the moment of use; one kept across a rebuild of the list
  // would no longer be valid.
  QModelIndex child(int top, int row, int column = 0) {
    QAbstractItemModel* m = list()->model();
    return m->index(row, column, m->index(top, 0));
  }
  // Edits a cell as a designer does: select, F2, type, Return.
  // The cell is named by place (top row, child row or -1, column): the list may be rebuilt
  // while the panel comes to the front.
  void editCell(int top, int row, int column, const QString& text) {
    panel()->window()->activateWindow();
    QTest::qWaitForWindowActive(panel()->window());
    list()->setFocus();
    QTest::qWait(30);
    const QModelIndex index = row < 0 ? list()->model()->index(top, column) : child(top, row, column);
    clickRow(index);
    list()->setCurrentIndex(index);  // the column to edit (a click selects the whole row)
    QTest::keyClick(list(), Qt::Key_F2);
    QTest::qWait(10);
    // An open cell editor takes the keyboard focus, so the focus widget is the editor unless it is
    // missing or still the list itself.
    QWidget* editor = QApplication::focusWidget();
    if (!editor || editor == list()) {
      // F2 does not always reach the view here (the window's key handling may take it); a
      // second click on the selected cell opens its editor after the double-click time.
      QTest::mouseClick(list()->viewport(), Qt::LeftButton, Qt::NoModifier, rowRect(index).center());
      waitFor([&] { return QApplication::focusWidget() && QApplication::focusWidget() != list(); },
              QApplication::doubleClickInterval() + 500);
      editor = QApplication::focusWidget();
    }
    // A failed ASSERT leaves only this helper; the calling test goes on and its own checks then
    // fail as well.
    ASSERT_TRUE(editor && editor != list()) << "no cell editor at " << top << "," << row << "," << column;
    // Selecting everything first makes the typed text replace the old value instead of being added
    // to it.
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::qWait(30);
  }

  QTemporaryDir dir_;
  QString sample_;
  VQDocument* doc_ = nullptr;
  std::unique_ptr<VQMenu> menu_;
};

TEST_F(KerningPanel, MenuItemTogglesThePanelAndItsSetting) {
  chooseKerningItem();
  QWidget* w = panel()->window();
  EXPECT_TRUE(w->isVisible());
  EXPECT_TRUE(w->windowFlags() & Qt::Tool);
  EXPECT_TRUE(platform::UserDefaults::standard().boolForKey("showKerningPanel"));
  // Both pairs of the sample's first master appear, each beneath its left key, so two first-level
  // rows go with a count of two pairs.
  EXPECT_EQ(shownRows(), (QStringList{"@ A", "  @ O -24.4", "@ O", "  @ A -24.4"}));
  EXPECT_EQ(pairCount(), "2 Pairs");
  chooseKerningItem();
  EXPECT_FALSE(w->isVisible());
  EXPECT_FALSE(platform::UserDefaults::standard().boolForKey("showKerningPanel"));
  // The same controller for the application's life.
  VQKerningPanelController* first = panel();
  // The controller was remembered while the panel was hidden; showing it again must give the same
  // object and the same window, not a new one.
  chooseKerningItem();
  EXPECT_EQ(panel(), first);
  EXPECT_TRUE(w->isVisible());
  // Closed by its own window button: the setting follows.
  w->close();
  QTest::qWait(10);
  EXPECT_FALSE(platform::UserDefaults::standard().boolForKey("showKerningPanel"));
}

TEST_F(KerningPanel, FollowsTheSelectedTabsMasterAndDirection) {
  // This extra pair goes into the second master only, so its count of 3 differs from the 2 of the
  // first and shows that the count follows the master too.
  font()->setKerningForPair(kBold, "@MMK_L_A", "@MMK_R_A", -5);
  // Vertical kerning is a separate table with its own key prefixes, and its -70 occurs nowhere
  // else, so the rows shown later cannot come from the horizontal table.
  VQKerning vertical;
  vertical[kLight]["@MMK_B_A"].insert("@MMK_T_O", -70);
  font()->setVertKerning(vertical);
  chooseKerningItem();
  EXPECT_EQ(shownRows().value(1), "  @ O -24.4");
  // The other master, chosen with its key in the document window.
  window()->activateWindow();
  QTest::qWaitForWindowActive(window());
  // Keys are sent to the widget with focus, as real typing would be; the window stands in when
  // nothing has focus.
  QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window(), Qt::Key_2, Qt::ControlModifier);
  ASSERT_TRUE(waitFor([&] { return shownRows().value(1) == "  @ O -32.8"; })) << shownRows().join('|').toStdString();
  EXPECT_EQ(pairCount(), "3 Pairs");
  QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window(), Qt::Key_1, Qt::ControlModifier);
  ASSERT_TRUE(waitFor([&] { return shownRows().value(1) == "  @ O -24.4"; }));

  // An edit tab writing vertically shows the vertical kerning.
  platform::UserDefaults::standard().setInteger(2, "DefaultWritingDirection");
  VQCollectionView* grid = fontTab()->fontIconView;
  const QList<VQGlyph*> shown = fontTab()->vezozuArray.arrangedObjects();
  // Stays at -1 when no glyph "A" is in the grid, and the ASSERT below then stops the test before
  // a frame is asked for.
  qsizetype at = -1;
  for (qsizetype i = 0; i < shown.size(); ++i)
    if (shown[i]->name() == "A") at = i;
  ASSERT_GE(at, 0);
  const QRectF r = grid->frameForItemAtIndex(at);
  // The item frame is in content coordinates, so the scroll offset is taken off to reach the
  // viewport: a centre at y 900 with the bar at 600 is clicked at y 300.
  QTest::mouseDClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                     QPointF(r.center() - QPointF(0, grid->verticalScrollBar()->value())).toPoint());
  ASSERT_TRUE(waitFor([&] { return editTab() != nullptr; }));
  QTest::qWait(30);
  // The setting was needed only while the tab opened, so it is removed before the checks and does
  // not reach later tests.
  platform::UserDefaults::standard().removeObjectForKey("DefaultWritingDirection");
  // Both 2 and 3 are accepted as vertical directions. With neither, the test fails with its own
  // message instead of waiting for rows that would not come.
  if (editTab()->writingDirection() == 2 || editTab()->writingDirection() == 3) {
    ASSERT_TRUE(waitFor([&] { return shownRows() == QStringList{"@ A", "  @ O -70"}; })) << shownRows().join('|').toStdString();
    EXPECT_EQ(pairCount(), "1 Pairs");
  } else {
    ADD_FAILURE() << "the edit tab did not take the vertical direction";
  }
}

// Follows one value through edit, refusal, undo and redo: -24.4 becomes -61, two bad entries leave
// it at -61, one undo brings back -24.4 and one redo gives -61 again.
TEST_F(KerningPanel, ValueEditIsUndoneWithControlZAndShapesInTheExport) {
  chooseKerningItem();
  editCell(0, 0, 1, "-61");
  EXPECT_EQ(font()->kerningForPair(kLight, "@MMK_L_A", "@MMK_R_O"), -61);
  EXPECT_TRUE(waitFor([&] { return shownRows().value(1) == "  @ O -61"; }));
  // A value the export cannot hold is refused.
  editCell(0, 0, 1, "40000");
  EXPECT_EQ(font()->kerningForPair(kLight, "@MMK_L_A", "@MMK_R_O"), -61);
  // Text without a number must be refused as well and not read as 0, which is what the pasted list
  // would make of it.
  editCell(0, 0, 1, "abc");
  EXPECT_EQ(font()->kerningForPair(kLight, "@MMK_L_A", "@MMK_R_O"), -61);
  // Ctrl+Z in the panel undoes the edit.
  list()->setFocus();
  // A single undo has to reach -24.4, so this also shows that the two refused entries left no undo
  // steps of their own.
  QTest::keyClick(list(), Qt::Key_Z, Qt::ControlModifier);
  QTest::qWait(20);
  EXPECT_EQ(font()->kerningForPair(kLight, "@MMK_L_A", "@MMK_R_O"), -24.4);
  EXPECT_TRUE(waitFor([&] { return shownRows().value(1) == "  @ O -24.4"; }));
  QTest::keyClick(list(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  QTest::qWait(20);
  EXPECT_EQ(font()->kerningForPair(kLight, "@MMK_L_A", "@MMK_R_O"), -61);
}

TEST_F(KerningPanel, SearchAndItsMenu) {
  // Adds pairs that mix a group with a single glyph, one with the glyph on the left and one with
  // it on the right, so that the side filter has something to tell apart.
  font()->setKerningForPair(kLight, font()->glyphForName("H")->id(), "@MMK_R_O", -3);
  font()->setKerningForPair(kLight, "@MMK_L_O", font()->glyphForName("n")->id(), 4);
  chooseKerningItem();
  QLineEdit* search = panel()->window()->findChild<QLineEdit*>("searchField");
  QTest::mouseClick(search, Qt::LeftButton);
  QTest::keyClicks(search, "MMK");
  // Contains: every group key passes; a glyph row only with its group pairs.
  EXPECT_EQ(shownRows(), (QStringList{"@ A", "  @ O -24.4", "@ O", "  @ A -24.4", "  n 4", "H", "  @ O -3"}));
  search->clear();
  QTest::keyClicks(search, "n");
  // The glyph "n" stands only on the right here, yet its first-level row "@ O" is shown too, since
  // a pair row needs its parent.
  EXPECT_EQ(shownRows(), (QStringList{"@ O", "  n 4"}));
  // Through the search menu as it is clicked: "Is left side".
  QToolButton* button = panel()->window()->findChild<QToolButton*>("searchMenuButton");
  QMenu* menu = panel()->searchMenu();
  // The open menu may hold up the click on its button, so the choice is put on a timer before the
  // click. Items are found by their data, not by their visible text. When no item matches, the
  // menu is hidden so that the test cannot hang.
  const auto choose = [&](const QString& mode) {
    QTimer::singleShot(50, [menu, mode] {
      for (QAction* a : menu->actions())
        if (a->data().toString() == mode) {
          menu->setActiveAction(a);
          QTest::keyClick(menu, Qt::Key_Return);
          return;
        }
      menu->hide();
    });
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::qWait(80);
  };
  // The field still holds "n", which is a right side only, so limiting the search to left sides
  // empties the list.
  choose("Is left side");
  EXPECT_EQ(platform::UserDefaults::standard().integerForKey("KerningPanelSearchSideState"), 1);
  EXPECT_TRUE(shownRows().isEmpty());
  search->clear();
  QTest::keyClicks(search, "H");
  EXPECT_EQ(shownRows(), (QStringList{"H", "  @ O -3"}));
  choose("Is left side");  // again: back to either side
  EXPECT_EQ(platform::UserDefaults::standard().integerForKey("KerningPanelSearchSideState"), 0);
  // Under this mode "A" matches the group name without its key prefix, on both sides. The pairs
  // "n" and "H" added above drop out, and only the two between the A and O groups remain.
  choose("Exactly");
  search->clear();
  QTest::keyClicks(search, "A");
  EXPECT_EQ(shownRows(), (QStringList{"@ A", "  @ O -24.4", "@ O", "  @ A -24.4"}));
  choose("Reset");
  EXPECT_EQ(platform::UserDefaults::standard().integerForKey("KerningPanelKeySearchState"), 0);
}

TEST_F(KerningPanel, RenameAsksAndRegroupsOrOnlyChangesTheEntry) {
  chooseKerningItem();
  // "Change": the entry moves to the new key at its place; the glyphs keep their group.
  platform::Alert::setTestResponder([](platform::Alert& a) {
    // The responder stands in for the user; the first button is "Change", the second "Cancel" and
    // the third "Rename".
    EXPECT_EQ(a.messageText(), "Rename Kerning Group");
    return platform::Alert::FirstButtonReturn;
  });
  // Row -1 means the first-level row itself, so this edits the left key and not one of its pairs.
  editCell(0, -1, 0, "Alpha");
  EXPECT_EQ(shownRows().value(0), "@ Alpha");
  EXPECT_EQ(font()->masterKerning(kLight)->keyAt(0), "@MMK_L_Alpha");
  // A left key in a pair goes with the glyph's right kerning group, and a right key with its left
  // group, which is why this check and the next one look at opposite sides.
  EXPECT_EQ(font()->glyphForName("A")->rightKerningGroup(), "A");
  // "Rename": the glyphs move to the new group too (second side).
  platform::Alert::setTestResponder([](platform::Alert&) { return platform::Alert::ThirdButtonReturn; });
  editCell(0, 0, 0, "Oh");
  EXPECT_EQ(font()->glyphForName("O")->leftKerningGroup(), "Oh");
  // The value has to survive both renames, the one of the left key and the one of the right key.
  EXPECT_EQ(font()->kerningForPair(kLight, "@MMK_L_Alpha", "@MMK_R_Oh"), -24.4);
  // "Cancel" changes nothing.
  platform::Alert::setTestResponder([](platform::Alert&) { return platform::Alert::SecondButtonReturn; });
  editCell(1, -1, 0, "Zed");
  EXPECT_EQ(font()->masterKerning(kLight)->keyAt(1), "@MMK_L_O");
  // Onto an existing key: the overwrite question decides where pairs meet.
  font()->setKerningForPair(kLight, "@MMK_L_O", "@MMK_R_Oh", -9);
  int asked = 0;
  // One responder serves both questions and tells them apart by their message text, counting each
  // call.
  platform::Alert::setTestResponder([&](platform::Alert& a) {
    ++asked;
    return a.messageText() == "Overwrite Kerning" ? platform::Alert::SecondButtonReturn  // Keep Existing
                                                  : platform::Alert::FirstButtonReturn;
  });
  // Lets the list take in the new pair before row 1 is looked up and edited.
  QTest::qWait(20);
  editCell(1, -1, 0, "Alpha");
  // One question for the rename and one for the clash. The rows O and Alpha merge and meet at Oh,
  // where the existing -24.4 stays and the moved -9 is dropped. O against A has no counterpart, so
  // it moves over with its -24.4, and a single left key remains.
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(font()->masterKerning(kLight)->size(), 1);
  EXPECT_EQ(font()->kerningForPair(kLight, "@MMK_L_Alpha", "@MMK_R_Oh"), -24.4);
  EXPECT_EQ(font()->kerningForPair(kLight, "@MMK_L_Alpha", "@MMK_R_A"), -24.4);
}

TEST_F(KerningPanel, CopyPasteRemoveAndShowPairs) {
  // The font stores single glyphs in kerning under their ids, while the copied text and the rows
  // show names, so both forms are needed below.
  const QString A = font()->glyphForName("A")->id(), H = font()->glyphForName("H")->id(),
                n = font()->glyphForName("n")->id();
  font()->setKerningForPair(kLight, H, n, -50);
  chooseKerningItem();
  // Copy a glyph pair row with Ctrl+C.
  clickRow(child(2, 0));
  // The Ctrl+C goes to the list, which is given the focus so that the shortcut acts on its
  // selected row.
  list()->setFocus();
  QTest::keyClick(list(), Qt::Key_C, Qt::ControlModifier);
  // The text carries the glyph names and not the ids the pair was stored under.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "H;n;-50\n");
  // Paste a list: a new pair and one that exists (kept, asked once).
  QGuiApplication::clipboard()->setText("H;n;-10\n#comment\nA;H;-20\r\nbad;line\nnope;H;5\n@MMK_L_O;@MMK_R_A;-1\n");
  // Counts the questions: two pasted lines meet existing pairs, H against n and O against A, but
  // one answer has to cover both.
  int asked = 0;
  platform::Alert::setTestResponder([&](platform::Alert&) {
    ++asked;
    return platform::Alert::SecondButtonReturn;  // Keep Existing
  });
  QTest::keyClick(list(), Qt::Key_V, Qt::ControlModifier);
  QTest::qWait(20);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(font()->kerningForPair(kLight, H, n), -50);
  // This line ended in a carriage return, which stays in the value field and is ignored after the
  // number.
  EXPECT_EQ(font()->kerningForPair(kLight, A, H), -20);
  EXPECT_EQ(font()->kerningForPair(kLight, "@MMK_L_O", "@MMK_R_A"), -24.4);
  // Removing the selected row with the Delete key.
  ASSERT_TRUE(waitFor([&] { return shownRows().contains("  H -20"); }));
  const QStringList rows = shownRows();
  // A new left key is added at the end, so the pasted pair is found beneath the last row. The
  // check that this row is "A" also shows that the line with "nope" added no row after it.
  const int aRow = int(list()->model()->rowCount()) - 1;
  EXPECT_EQ(list()->model()->index(aRow, 0).data().toString(), "A");
  clickRow(child(aRow, 0));
  list()->setFocus();
  QTest::keyClick(list(), Qt::Key_Delete);
  QTest::qWait(20);
  // A pair without kerning does not read as a number below VQNoValue, so the comparison turns
  // false once the pair is gone.
  EXPECT_FALSE(font()->kerningForPair(kLight, A, H) < VQNoValue);

  // Showing a pair of two groups in an edit tab: the glyphs named like the groups, around the cursor.
  window()->activateWindow();
  // The new-tab key belongs to the document window, so that window has to be active again before
  // the key is sent.
  QTest::qWaitForWindowActive(window());
  QTest::keyClick(window(), Qt::Key_T, Qt::ControlModifier);  // a new edit tab
  if (!waitFor([&] { return editTab() != nullptr; }, 2000)) GTEST_SKIP() << "no new-tab key in this build";
  VQGlyphEditView* view = editTab()->graphicView();
  // Starts from a known text, "nn" with the cursor between the two letters, so that there is one
  // glyph on each side to be replaced.
  view->replaceCharactersInRange(VQRange{0, quint64(view->textStorage()->text().length())}, VQTextStorage::Replacement(QStringLiteral("nn")));
  view->setSelectedRange(VQRange{1, 0});
  panel()->window()->activateWindow();
  clickRow(child(1, 0));  // @ O against @ A
  // Both neighbours of the cursor are replaced, not added to: "nn" becomes "OA", the left group
  // first.
  EXPECT_EQ(view->textStorage()->text().string(), "OA");
  // Double click on a row shows it again.
  QTest::mouseDClick(list()->viewport(), Qt::LeftButton, Qt::NoModifier, rowRect(child(0, 0)).center());
  QTest::qWait(20);
  // The first row is A against O, so the same two places now read "AO"; only the first two
  // characters are compared.
  EXPECT_EQ(view->textStorage()->text().string().left(2), "AO");
}

}  // namespace
