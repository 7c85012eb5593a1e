// The window's commands on the selected vezozu, as a designer reaches them: menu items clicked in
// the real menus, text typed into the sheets, alerts answered by their buttons, Ctrl+Z pressed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QToolButton>
#include <QLabel>
#include <QScrollBar>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "app/MainMenu.h"
#include "app/VQApplication.h"
#include "app/VQMenu.h"
#include "app/document/VQDocument.h"
#include "app/editview/VQEditViewController.h"
#include "app/editview/VQGlyphEditView.h"
#include "app/fontview/VQFontViewController.h"
#include "app/window/VQWindowController.h"
#include "core/model/VQMetricsKeys.h"
#include "core/model/VQModel.h"
#include "kit/VQCollectionView.h"
#include "platform/Alert.h"
#include "platform/ClassRegistry.h"
#include "plugins/tools/SelectionTool/MorvaneToolSelect.h"
#include "plugins/tools/TextTool/MorvaneToolText.h"
#include "platform/Clock.h"
#include "platform/DocumentController.h"
#include "platform/Menu.h"
#include "platform/Toolbar.h"
#include "platform/UserDefaults.h"

namespace {

// Polls `cond` about every 10 ms while the event loop keeps running, so timers and repaints can
// make it true. The last call after the loop decides the result, which means `cond` runs at least
// twice and should have no side effects. A timeout returns false and records no failure; the
// caller has to check.
bool waitFor(const std::function<bool()>& cond, int ms = 5000) {
  QElapsedTimer t;
  t.start();
  while (!cond() && t.elapsed() < ms) QTest::qWait(10);
  return cond();
}

// Runs `act` on the next modal widget (an alert or a dialog) once it shows.
void onNextModal(std::function<void(QWidget*)> act) {
  // The closure is held by a shared pointer because it runs from timers long after onNextModal has
  // returned, and it needs a handle on itself to schedule the next try.
  auto attempt = std::make_shared<std::function<void(int)>>();
  *attempt = [act, attempt](int left) {
    // The timer fires inside the modal's own event loop, while the code that opened the modal is
    // still blocked. That is why `act` has to be queued before the step that opens it.
    if (QWidget* modal = QApplication::activeModalWidget()) {
      act(modal);
      return;
    }
    // With 250 retries 20 ms apart, the wait lasts about five seconds. After that it gives up
    // silently and `act` does not run, so a test must check something that `act` would have set.
    if (left > 0) QTimer::singleShot(20, [attempt, left] { (*attempt)(left - 1); });
  };
  QTimer::singleShot(30, [attempt] { (*attempt)(250); });
}

// A click on the box of a check box (its middle may lie past its label).
void tick(QCheckBox* c) { QTest::mouseClick(c, Qt::LeftButton, Qt::NoModifier, QPoint(8, c->height() / 2)); }

// Compares titles without the mnemonic mark, so "&Replace" matches "Replace"; text() returns a
// copy, so the button keeps its label. A missing title records a failure but does not end the
// test.
void clickButton(QWidget* in, const QString& title) {
  for (QPushButton* b : in->findChildren<QPushButton*>())
    if (b->text().remove(QLatin1Char('&')) == title) {
      // The loop stops right after the click, since the click may close the dialog and take its
      // buttons with it.
      QTest::mouseClick(b, Qt::LeftButton);
      return;
    }
  ADD_FAILURE() << "no button " << title.toStdString();
}

// Answers the next alert with a button, after looking at its text.
void answerNextAlert(const QString& button, QString* text = nullptr, bool tickSuppression = false) {
  // Everything is captured by value because the parameters are gone when the timer fires. `text`
  // is copied as a pointer, so the string it points to must live until the modal has been
  // answered.
  onNextModal([=](QWidget* modal) {
    // The labels are read before the button is clicked, while the modal still exists.
    if (text) {
      QStringList shown;
      for (QLabel* l : modal->findChildren<QLabel*>()) shown << l->text();
      *text = shown.join('\n');
    }
    if (tickSuppression)
      for (QCheckBox* c : modal->findChildren<QCheckBox*>()) tick(c);
    clickButton(modal, button);
  });
}

// Gives each test its own window on a fresh copy of the sample font, so edits do not carry over
// through the file. User defaults, the test responder, the open panel and the test clock belong to
// the whole process: SetUp clears two defaults, and a test that sets one of the hooks has to reset
// it.
class WindowCommandsUse : public ::testing::Test {
 protected:
  // Builds the application around the test: class setup, tool classes, clean defaults, menu and
  // delegate, and last the document, whose window then finds all of these in place. A failed
  // assertion here makes gtest skip the test body, so the tests may use doc_ without checking it.
  void SetUp() override {
    VQMenu::initialize();
    VQWindowController::initialize();
    // Two tool classes are supplied, so the toolbar test can rely on tool indexes 0 and 1.
    VQWindowController::setToolClassSource([] {
      auto make = [](const char* name) { return platform::ClassRegistry::shared().classNamed(QString::fromLatin1(name)); };
      return std::vector<platform::ClassInfo>{make("MorvaneToolSelect"), make("MorvaneToolText")};
    });
    // Both settings would outlast a test. The glyph info test ends with AlertSuppression set, and
    // with that left on the next run would wait for an alert that does not come.
    platform::UserDefaults::standard().removeObjectForKey("AlertSuppression");
    platform::UserDefaults::standard().removeObjectForKey("FindReplaceDialogRegex");
    menu_ = std::make_unique<VQMenu>();
    menu_->init();
    app()->setDelegate(menu_.get());
    app()->setMainMenu(buildMainMenu(*menu_));
    menu_->awakeFromNib(app()->mainMenu());
    ASSERT_TRUE(dir_.isValid());
    const QString sample = dir_.filePath("Sample.morvane");
    ASSERT_TRUE(QFile::copy(qEnvironmentVariable("MORVANE_SOURCE_DIR") + "/tests/fixtures/Sample.morvane", sample));
    // QFile::copy carries the permissions over, so a copy of a read-only fixture would be
    // read-only as well.
    QFile::setPermissions(sample, QFile::ReadOwner | QFile::WriteOwner);
    // The callback stores the document. The cast gives null for another document class or a failed
    // open, and the wait below then fails instead of a later line crashing.
    platform::DocumentController::sharedDocumentController()->openDocumentWithContentsOfURL(
        QUrl::fromLocalFile(sample), true,
        [&](platform::Document* d, bool, const platform::Error&) { doc_ = qobject_cast<VQDocument*>(d); });
    ASSERT_TRUE(waitFor([&] { return doc_ != nullptr; }));
    window()->resize(1200, 800);
    window()->show();
    window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
  }

  // Closes whatever documents are open, not just doc_, because a test may have opened more, as the
  // instance test does.
  void TearDown() override {
    if (auto* c = platform::DocumentController::sharedDocumentController())
      for (platform::Document* d : c->documents()) {
        // The tests leave edits behind; clearing the change count first lets close() treat the
        // document as unmodified.
        d->updateChangeCount(platform::ChangeCleared);
        d->close();
      }
    // Runs the event loop so that work deferred by close() is done while menu_ and dir_ still
    // exist; gtest destroys the fixture after TearDown.
    QTest::qWait(20);
  }

  static VQApplication* app() { return VQApplication::sharedApplication(); }
  VQWindowController* controller() const { return dynamic_cast<VQWindowController*>(doc_->windowController()); }
  QWidget* window() const { return doc_->windowController()->window(); }
  // Takes the first tab item to be the font tab; the cast gives null if it is something else.
  VQFontViewController* fontTab() const {
    return dynamic_cast<VQFontViewController*>(controller()->tabBarControl()->tabItems().front());
  }
  // Null while the font tab is in front, which openGlyph uses to tell when the edit tab has
  // arrived.
  VQEditViewController* editTab() const { return dynamic_cast<VQEditViewController*>(controller()->activeViewController()); }
  VQFont* font() const { return doc_->font(); }
  VQCollectionView* grid() const { return fontTab()->fontIconView; }

  // Keys go where the keyboard focus is, in the window made active again (a closed dialog may
  // leave no window active).
  void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
    if (QApplication::activeWindow() != window()) {
      window()->activateWindow();
      EXPECT_TRUE(QTest::qWaitForWindowActive(window()));
    }
    // With no focus widget the key goes to the window itself, so the call does not pass a null
    // target.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window();
    QTest::keyClick(target, k, m);
    QTest::qWait(5);
  }

  void showFontTab() {
    controller()->tabBarControl()->selectTabItem(fontTab());
    QTest::qWait(20);
  }

  // Gives the middle of a glyph's cell in viewport coordinates, ready for a mouse event. It does
  // not scroll, so the cell has to be in view already for a click to land on it.
  QPoint cellCentre(const QString& glyphName) {
    // The index must come from the arranged list, which is what the grid shows; the order of the
    // font's own list may differ.
    const QList<VQGlyph*> shown = fontTab()->vezozuArray.arrangedObjects();
    qsizetype index = -1;
    for (qsizetype i = 0; i < shown.size(); ++i)
      if (shown[i]->name() == glyphName) index = i;
    EXPECT_GE(index, 0) << glyphName.toStdString();
    const QRectF r = grid()->frameForItemAtIndex(index);
    // Item frames are measured from the top of the content, mouse events from the top of the
    // viewport. With a cell centre at y 900 and the bar at 600, the click goes to y 300.
    return QPointF(r.center() - QPointF(0, grid()->verticalScrollBar()->value())).toPoint();
  }

  // Clicks the cells of these vezozu, the first plainly, the others with Ctrl held.
  void selectInGrid(const QStringList& names) {
    showFontTab();
    for (qsizetype i = 0; i < names.size(); ++i) {
      QTest::mouseClick(grid()->viewport(), Qt::LeftButton, i ? Qt::ControlModifier : Qt::NoModifier, cellCentre(names[i]));
      // Waits out the double-click interval. Two quick clicks would otherwise count as a double
      // click, which opens an edit tab instead of extending the selection.
      QTest::qWait(QApplication::doubleClickInterval() + 20);
    }
  }

  // Going to the font tab first makes editTab() null, so the wait below really waits for the tab
  // this double click opens. Returns null after a timeout, which callers assert on.
  VQEditViewController* openGlyph(const QString& name) {
    showFontTab();
    QTest::mouseDClick(grid()->viewport(), Qt::LeftButton, Qt::NoModifier, cellCentre(name));
    EXPECT_TRUE(waitFor([&] { return editTab() != nullptr; }));
    QTest::qWait(30);
    return editTab();
  }

  // Opens the menu and clicks the item, as the mouse does.
  void chooseMenuItem(const QString& menuTitle, const std::string& action) {
    platform::Menu* main = app()->mainMenu();
    platform::MenuItem* found = nullptr;
    for (int i = 0; i < main->numberOfItems(); ++i) {
      platform::MenuItem* top = main->itemAtIndex(i);
      if (!top->submenu() || top->title() != menuTitle) continue;
      for (platform::MenuItem* item : top->submenu()->items())
        if (item->action() == action) found = item;
    }
    ASSERT_TRUE(found) << action;
    window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
    // popup() returns at once, unlike exec(), so the test can go on to click in the open menu.
    QMenu* qmenu = found->menu()->qMenu();
    qmenu->popup(window()->mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(waitFor([&] { return qmenu->isVisible(); }));
    // The item's rectangle is asked for once the menu is visible and therefore laid out.
    const QRect r = qmenu->actionGeometry(found->qAction());
    // Checked with the menu open, since a click on a disabled item would do nothing and the test
    // would fail later for a less obvious reason.
    ASSERT_TRUE(found->qAction()->isEnabled()) << action;
    // If the command opens a modal, this click does not return until the modal is closed. Tests
    // therefore schedule their answer before calling chooseMenuItem.
    QTest::mouseClick(qmenu, Qt::LeftButton, Qt::NoModifier, r.center());
    QTest::qWait(20);
  }

  // Types the text into the add-glyphs sheet and presses Return; `alertButton`, when given,
  // answers the alert the generation raises.
  void generate(const QString& text, const QString& alertButton = {}, QString* alertText = nullptr) {
    chooseMenuItem("Glyph", "generateVezozu:");
    QDialog* sheet = controller()->generateVezozuWindow();
    ASSERT_TRUE(sheet);
    auto* field = sheet->findChild<QLineEdit*>("addGlyphTextField");
    ASSERT_TRUE(field);
    // The sheet must open empty; the clash test calls this several times in a row and would
    // otherwise type onto the previous text.
    EXPECT_TRUE(field->text().isEmpty());
    QTest::keyClicks(field, text);
    // Armed before Return, because handling Return may block in the alert. A caller that passes no
    // button expects no alert.
    if (!alertButton.isEmpty()) answerNextAlert(alertButton, alertText);
    QTest::keyClick(field, Qt::Key_Return);
    QTest::qWait(30);
  }

  // Ctrl+Z (or with Shift, Redo) with the keyboard focus in the font tab's grid.
  void undoInGrid(bool redo = false) {
    // The window is made active first, then key() sends the shortcut to the focus widget. Which
    // history it acts on depends on the selection: a selected glyph's own steps, or the font's
    // when nothing is selected.
    window()->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window()));
    key(Qt::Key_Z, redo ? Qt::ControlModifier | Qt::ShiftModifier : Qt::ControlModifier);
  }

  // Lists the names in the font's own order, not the grid's, so comparisons also catch glyphs
  // added in the wrong place.
  QStringList names() const {
    QStringList out;
    for (const auto& g : font()->vezozu()) out << g->name();
    return out;
  }

  std::unique_ptr<VQMenu> menu_;
  QTemporaryDir dir_;
  // Not owned here: set by the open callback in SetUp and closed through the document controller
  // in TearDown.
  VQDocument* doc_ = nullptr;
};

// Id of the sample's light master, which is also the key of that master's layer in a glyph.
const QString kLight = QStringLiteral("5D1C7E2A-0001-4C4B-9E54-LIGHT000000");

TEST_F(WindowCommandsUse, AddGlyphsFromTheSheetSelectsThemAndOneUndoTakesThemAway) {
  showFontTab();
  const QStringList before = names();
  // "a:c" is a range and stands for a, b and c, so these three words make five glyphs.
  generate("a:c C _part");
  // The new glyphs must follow the existing ones in the order typed.
  EXPECT_EQ(names(), before + QStringList({"a", "b", "c", "C", "_part"}));
  // A name that starts with an underscore gives a glyph that is not exported.
  EXPECT_FALSE(font()->glyphForName("_part")->exports());
  EXPECT_EQ(font()->glyphForName("b")->unicode(), "0062");
  QStringList selected;
  for (VQGlyph* g : fontTab()->vezozuArray.selectedObjects()) selected << g->name();
  EXPECT_EQ(selected, QStringList({"a", "b", "c", "C", "_part"}));
  // With no glyph selected (a click past the last cell) Ctrl+Z undoes the font's own history,
  // where the addition is one step.
  QWidget* vp = grid()->viewport();
  QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, QPoint(vp->width() - 3, vp->height() - 3));
  QTest::qWait(20);
  // Guards the next step: with a glyph still selected, Ctrl+Z would go to that glyph's history and
  // the additions would stay.
  ASSERT_TRUE(fontTab()->vezozuArray.selectedObjects().isEmpty());
  undoInGrid();
  EXPECT_EQ(names(), before);
  undoInGrid(true);
  EXPECT_EQ(names().size(), before.size() + 5);
}

TEST_F(WindowCommandsUse, ClashesAreAnsweredByTheirOptions) {
  showFontTab();
  // The pointer is kept to tell a replaced glyph from a kept one, since both are called "A".
  VQGlyph* a = font()->glyphForName("A");
  const QStringList before = names();
  struct Case {
    const char* text;
    const char* button;
    QStringList added;
    bool replacesA;
  };
  // The cases share one font and build on each other. Q is typed again after "Cancel" because
  // nothing may have been added, while the third case needs a new name, R, because Q exists by
  // then.
  const Case cases[] = {
      {"A Q", "Cancel", {}, false},
      {"A Q", "Keep existing", {"Q"}, false},
      {"A R", "Replace", {"R"}, true},
      {"A", "Keep existing", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " " + c.button);
    QString shown;
    const QStringList was = names();
    generate(c.text, c.button, &shown);
    EXPECT_TRUE(shown.contains("Some vezozu were already present in the font.")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("A")) << shown.toStdString();
    QStringList now = names();
    for (const QString& n : c.added) EXPECT_TRUE(now.contains(n)) << n.toStdString();
    // The size check catches extras: after "Keep existing" with "A Q" the font grows by exactly
    // one, and after "Cancel" by none.
    EXPECT_EQ(now.size(), was.size() + c.added.size());
    if (c.replacesA) {
      EXPECT_NE(font()->glyphForName("A"), a);
      EXPECT_EQ(font()->glyphForName("A")->unicode(), "0041");
      // Later cases must compare against the new object, as the old one has been replaced.
      a = font()->glyphForName("A");
    } else {
      EXPECT_EQ(font()->glyphForName("A"), a);
    }
  }
  // Invalid names: the error, and nothing added.
  QString shown;
  const qsizetype count = names().size();
  // Two kinds of bad name at once: a range with three parts, and text with markup that a rich text
  // label would swallow.
  generate("a:b:c <b>x</b>", "OK", &shown);
  EXPECT_TRUE(shown.contains("The following glyph names are not valid")) << shown.toStdString();
  EXPECT_TRUE(shown.contains("<b>x</b>")) << "names show as plain text: " << shown.toStdString();
  EXPECT_EQ(names().size(), count);
  (void)before;
}

TEST_F(WindowCommandsUse, NewVezozuAreTypedInAtTheCursorOfTheEditTab) {
  ASSERT_TRUE(openGlyph("n"));
  VQGlyphEditView* view = editTab()->graphicView();
  view->setDisplayString("no");
  view->setSelectedRange(VQRange{1, 1});  // "o" selected
  // The glyphs go in at the start of the selection, before "o", and do not replace the selected
  // character.
  generate("u1F600 x");
  const QString now = view->displayStringSave(false);
  const char32_t grin = 0x1F600;
  EXPECT_EQ(now, "n" + QString::fromUcs4(&grin, 1) + "xo") << now.toStdString();
  // Positions count UTF-16 units, and U+1F600 takes two of them: n is at 0, the emoji at 1 and 2,
  // x at 3, so "o" has moved from 1 to 4.
  EXPECT_EQ(view->selectedCharacterRange().location, 4u);  // "o" is still the selection
  EXPECT_EQ(view->selectedCharacterRange().length, 1u);
}

TEST_F(WindowCommandsUse, UpdateMetricsFollowsTheKeysAndCtrlZUndoesIt) {
  VQGlyph* o = font()->glyphForName("o");
  VQGlyph* n = font()->glyphForName("n");
  // "=n+7" asks for n's left value plus 7. In "=|n" the bar takes the opposite side, so o's right
  // value becomes n's left one.
  o->setLeftMetricsKey("=n+7");
  o->setRightMetricsKey("=|n");
  // Drops the steps recorded by setting the keys, so that Ctrl+Z below can undo nothing but the
  // metrics update.
  o->undoManager()->removeAllActions();
  VQLayer* ol = o->existingLayerForKey(kLight);
  VQLayer* nl = n->existingLayerForKey(kLight);
  ASSERT_TRUE(ol && nl);
  const double width = ol->width();
  const double lsb = VQMetricsKeys::metricValue(ol, VQMetricsKeys::Metric::Left);
  selectInGrid({"o"});
  chooseMenuItem("Glyph", "updateMetrics:");
  EXPECT_NEAR(VQMetricsKeys::metricValue(ol, VQMetricsKeys::Metric::Left),
              VQMetricsKeys::metricValue(nl, VQMetricsKeys::Metric::Left) + 7, 1e-6);
  EXPECT_NEAR(VQMetricsKeys::metricValue(ol, VQMetricsKeys::Metric::Right),
              VQMetricsKeys::metricValue(nl, VQMetricsKeys::Metric::Left), 1e-6);
  undoInGrid();
  // One Ctrl+Z has to bring back both sides: the width depends on left and right, the second check
  // on the left alone.
  EXPECT_DOUBLE_EQ(ol->width(), width);
  EXPECT_DOUBLE_EQ(VQMetricsKeys::metricValue(ol, VQMetricsKeys::Metric::Left), lsb);
}

TEST_F(WindowCommandsUse, UpdateGlyphInfoRenamesAndOffersToRewriteTheKeys) {
  struct Case {
    const char* button;
    bool tick;
    const char* keyAfter;
    bool suppressedAfter;
  };
  // "Cancel" with the box ticked leaves the keys and does not silence later renames.
  const Case cases[] = {{"Cancel", true, "=uni006F+5", false},
                        {"Update", false, "=o+5", false},
                        {"Update", true, "=o+5", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    VQGlyph* o = font()->glyphForName("o");
    // Gives the glyph a name that the info update will turn back into "o", so every round starts
    // from the same state.
    ASSERT_TRUE(o->setName("uni006F"));
    VQGlyph* n = font()->glyphForName("n");
    n->setLeftMetricsKey("=uni006F+5");
    // A key that refers to another glyph; the rewrite must leave it alone.
    n->setTopMetricsKey("=H");
    QString shown;
    // Armed before the selection, whose wait for the double-click interval uses up part of the
    // roughly five seconds the helper keeps trying.
    answerNextAlert(c.button, &shown, c.tick);
    selectInGrid({"uni006F"});
    chooseMenuItem("Glyph", "updateGlyphInfo:");
    EXPECT_TRUE(shown.contains("Do you want to update metrics keys in all referencing vezozu?")) << shown.toStdString();
    EXPECT_EQ(o->name(), "o");
    EXPECT_EQ(n->leftMetricsKey(), c.keyAfter);
    EXPECT_EQ(n->topMetricsKey(), "=H");
    EXPECT_EQ(platform::UserDefaults::standard().boolForKey("AlertSuppression"), c.suppressedAfter);
  }
  // Once suppressed, the keys follow without asking.
  int alerts = 0;
  // Counts alerts and answers them with the first button, so an unwanted alert shows up as a wrong
  // count and does not block the test.
  platform::Alert::setTestResponder([&](platform::Alert&) {
    ++alerts;
    return platform::Alert::FirstButtonReturn;
  });
  VQGlyph* o = font()->glyphForName("o");
  ASSERT_TRUE(o->setName("uni006F"));
  font()->glyphForName("n")->setLeftMetricsKey("=uni006F-3");
  selectInGrid({"uni006F"});
  chooseMenuItem("Glyph", "updateGlyphInfo:");
  // Removed before the test ends, because the responder refers to the local counter.
  platform::Alert::setTestResponder({});
  EXPECT_EQ(alerts, 0);
  EXPECT_EQ(font()->glyphForName("n")->leftMetricsKey(), "=o-3");
  // Ctrl+Z on the renamed glyph takes its info update back in one step.
  selectInGrid({"o"});
  // The rename is in the glyph's own history, so the glyph has to be selected under its new name
  // for Ctrl+Z to reach it.
  undoInGrid();
  EXPECT_TRUE(font()->glyphForName("uni006F"));
  EXPECT_FALSE(font()->glyphForName("o"));
}

TEST_F(WindowCommandsUse, FindAndReplaceRenamesTheSelectedVezozu) {
  struct Case {
    QStringList select;
    const char* search;
    const char* replacement;
    bool regex;
    QStringList after;  // the selected vezozu's names afterwards
    bool error;
  };
  // Each case starts from the names the previous one left. An empty search appends, so "A" becomes
  // "A.alt"; then "(.+)\.alt" captures "A" and "$1.ss01" makes "A.ss01". The last three must leave
  // that name as it is, two of them with an error.
  const Case cases[] = {
      {{"A", "B"}, "", ".alt", false, {"A.alt", "B.alt"}, false},
      {{"A.alt"}, "(.+)\\.alt", "$1.ss01", true, {"A.ss01"}, false},
      {{"A.ss01"}, "a", "x", false, {"A.ss01"}, false},  // capitals do not match small letters
      {{"A.ss01"}, ".+", "", true, {"A.ss01"}, true},    // nothing would be left: error 978
      {{"A.ss01"}, "A\\.ss01", "H", true, {"A.ss01"}, true},  // taken by another glyph
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.search) + " -> " + c.replacement);
    // The glyphs are looked up before the rename, as their old names no longer find them
    // afterwards.
    std::vector<VQGlyph*> glyphs;
    for (const QString& n : c.select) glyphs.push_back(font()->glyphForName(n));
    selectInGrid(c.select);
    QString error;
    // The handler uses this iteration's locals by reference, so the dialog must be finished before
    // the iteration ends.
    onNextModal([&](QWidget* dialog) {
      EXPECT_EQ(dialog->windowTitle(), "Find and replace in Glyph Name");
      auto* search = dialog->findChild<QLineEdit*>("searchText");
      auto* replacement = dialog->findChild<QLineEdit*>("replaceText");
      auto* regex = dialog->findChild<QCheckBox*>("regex");
      ASSERT_TRUE(search && replacement && regex);
      // The box may open in either state, so it is ticked just when it differs from what the case
      // needs.
      if (regex->isChecked() != c.regex) tick(regex);
      EXPECT_EQ(regex->isChecked(), c.regex);
      QTest::keyClicks(search, c.search);
      QTest::keyClicks(replacement, c.replacement);
      // Armed at the last moment: an answer scheduled before the dialog opened would find this
      // dialog as the active modal and look for "OK" in it.
      if (c.error) answerNextAlert("OK", &error);
      clickButton(dialog, "Replace");
    });
    key(Qt::Key_F, Qt::ControlModifier | Qt::AltModifier);
    QTest::qWait(50);
    for (size_t i = 0; i < glyphs.size(); ++i) EXPECT_EQ(glyphs[i]->name(), c.after[qsizetype(i)]);
    // Without an alert the string stays empty, so this one comparison covers both the expected and
    // the unexpected error.
    EXPECT_EQ(error.contains("There seems to be a problem with the replace string"), c.error) << error.toStdString();
  }
  // Each rename is its glyph's own step.
  selectInGrid({"A.ss01"});
  undoInGrid();
  // A went through A.alt to A.ss01, so one undo gives A.alt. The refused replacements in between
  // must not have left steps of their own, or the name would not change here.
  EXPECT_TRUE(font()->glyphForName("A.alt"));
  selectInGrid({"B.alt"});
  undoInGrid();
  EXPECT_TRUE(font()->glyphForName("B"));
}

TEST_F(WindowCommandsUse, TheSearchFieldTurnsRedForABrokenExpression) {
  selectInGrid({"A"});
  // These start out invalid, so if the dialog does not open, the comparison with red fails.
  QColor plain, broken, nameLike;
  onNextModal([&](QWidget* dialog) {
    auto* search = dialog->findChild<QLineEdit*>("searchText");
    ASSERT_TRUE(search);
    plain = search->palette().color(QPalette::Text);
    // An unclosed group is a broken expression, while "a.sc" further down is an ordinary glyph
    // name and must keep the plain colour.
    QTest::keyClicks(search, "(a");
    broken = search->palette().color(QPalette::Text);
    search->clear();
    QTest::keyClicks(search, "a.sc");
    nameLike = search->palette().color(QPalette::Text);
    // Cancelling ends the modal without a rename, which the last check confirms.
    clickButton(dialog, "Cancel");
  });
  key(Qt::Key_F, Qt::ControlModifier | Qt::AltModifier);
  QTest::qWait(50);
  EXPECT_EQ(broken, QColor(Qt::red));
  EXPECT_EQ(nameLike, plain);
  EXPECT_TRUE(font()->glyphForName("A"));
}

}  // namespace

namespace {

TEST_F(WindowCommandsUse, UndoShowsTheStepInABoxThatFadesOnTheClockAndKeepsTheFocus) {
  // From here the box's time moves just by advance(), so the checks do not depend on how fast the
  // machine runs.
  platform::Clock::installTestClock();
  VQGlyph* o = font()->glyphForName("o");
  o->setLeftMetricsKey("=n+7");
  selectInGrid({"o"});
  chooseMenuItem("Glyph", "updateMetrics:");
  selectInGrid({"o"});
  window()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
  // Remembered so the test can show that neither the box's appearance nor its removal moves the
  // focus.
  QWidget* focused = QApplication::focusWidget();
  ASSERT_TRUE(focused);
  key(Qt::Key_Z, Qt::ControlModifier);
  VQNotificationBox* box = controller()->notificationBox();
  ASSERT_TRUE(box);
  EXPECT_EQ(box->text(), "Undo Update Metrics");
  EXPECT_TRUE(box->isVisible());
  EXPECT_EQ(QApplication::focusWidget(), focused);
  EXPECT_EQ(box->focusPolicy(), Qt::NoFocus);
  // Centred at the bottom of the window's content.
  const QRect r = box->geometry();
  EXPECT_NEAR(r.center().x(), box->parentWidget()->width() / 2, 2);
  // QRect::bottom() is the last row inside the rectangle. In a parent 700 high the rows end at 699
  // and the box at 698, which leaves one free row beneath it.
  EXPECT_EQ(r.bottom(), box->parentWidget()->height() - 2);
  platform::Clock::advance(0.5);
  EXPECT_FALSE(box->isFading());
  // A second step within the time replaces the box, which then gets its full time.
  key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  ASSERT_TRUE(controller()->notificationBox());
  // The first box is compared by address alone; it has been replaced and must not be used any
  // more.
  EXPECT_NE(controller()->notificationBox(), box);
  box = controller()->notificationBox();
  EXPECT_EQ(box->text(), "Redo Update Metrics");
  // This is 1.0 s after the first box but 0.5 s after the second. Had the time not started afresh,
  // the box would be fading by now.
  platform::Clock::advance(0.5);
  EXPECT_FALSE(box->isFading());
  EXPECT_DOUBLE_EQ(box->opacity(), 1.0);
  // 0.7 s after the second step, so the fade must begin somewhere between 0.5 and 0.7 s. At 0.8 s
  // the box is half-transparent, and by 1.3 s it has to be gone.
  platform::Clock::advance(0.2);
  EXPECT_TRUE(box->isFading());
  platform::Clock::advance(0.1);
  EXPECT_LT(box->opacity(), 1.0);
  EXPECT_GT(box->opacity(), 0.0);
  platform::Clock::advance(0.5);
  // Lets the event loop run so that a deferred removal of the box can take place.
  QTest::qWait(20);
  EXPECT_FALSE(controller()->notificationBox());
  EXPECT_EQ(QApplication::focusWidget(), focused);
  // The clock is shared by the process, so it is put back for the tests that follow.
  platform::Clock::removeTestClock();
}

TEST_F(WindowCommandsUse, DecomposeAndMaskAreOneUndoStepPerGlyph) {
  // A composite of H and o, made for the test.
  VQGlyph* b = font()->glyphForName("B");
  VQLayer* bl = b->existingLayerForKey(kLight);
  const size_t paths = bl->countOfPaths();
  bl->addComponent(std::make_unique<VQComponent>("o"));
  const size_t oPaths = font()->glyphForName("o")->existingLayerForKey(kLight)->countOfPaths();
  // Adding the component may have recorded a step; without this the undo count below would not
  // start at the decomposition.
  b->undoManager()->removeAllActions();
  selectInGrid({"B"});
  chooseMenuItem("Glyph", "decomposeComponets:");
  EXPECT_EQ(bl->countOfComponents(), 0u);
  // Decomposing swaps the component for o's outlines, so B ends up with its own paths plus those
  // of o.
  EXPECT_EQ(bl->countOfPaths(), paths + oPaths);
  undoInGrid();
  EXPECT_EQ(bl->countOfComponents(), 1u);
  EXPECT_EQ(bl->countOfPaths(), paths);

  // The window's own font as the mask source: each master layer gets its own outline behind.
  VQGlyph* h = font()->glyphForName("H");
  selectInGrid({"H"});
  onNextModal([&](QWidget* chooser) {
    auto* list = chooser->findChild<QListWidget*>("documentsArrayCorntroller");
    ASSERT_TRUE(list);
    // The sample is the one open document, so it must be the single entry, listed as a source for
    // its own glyphs.
    ASSERT_EQ(list->count(), 1);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(list->item(0)).center());
    clickButton(chooser, "OK");
  });
  chooseMenuItem("Glyph", "assignMask:");
  for (const auto& m : font()->fontMasters()) {
    VQLayer* l = h->existingLayerForKey(m->id());
    ASSERT_TRUE(l->backgroundIfPresent());
    EXPECT_EQ(l->backgroundIfPresent()->countOfPaths(), l->countOfPaths());
  }
  // A single Ctrl+Z has to clear the masks of all masters, as the loop below checks layer by
  // layer.
  undoInGrid();
  for (const auto& m : font()->fontMasters()) {
    VQLayer* bg = h->existingLayerForKey(m->id())->backgroundIfPresent();
    // Undo may remove the background layer or leave it empty; both count as no mask.
    EXPECT_TRUE(!bg || bg->countOfPaths() == 0);
  }
}

TEST_F(WindowCommandsUse, ImportingAnAFMFileSetsTheCurrentMasterAndReportsBadFiles) {
  const QString good = dir_.filePath("Small.afm");
  QFile f(good);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // A small but complete metrics file: cap height 711, widths 713 for H and 777 for O, and one
  // kerning pair of -12. The checks below look for these numbers.
  f.write("StartFontMetrics 2.0\nCapHeight 711\nStartCharMetrics 2\nC 72 ; WX 713 ; N H ;\nC 79 ; WX 777 ; N O ;\n"
          "EndCharMetrics\nStartKernData\nStartKernPairs 1\nKPX H O -12\nEndKernPairs\nEndKernData\nEndFontMetrics\n");
  f.close();
  const QString tiny = dir_.filePath("Tiny.afm");
  QFile t(tiny);
  ASSERT_TRUE(t.open(QIODevice::WriteOnly));
  t.write("0123456789");
  t.close();
  // The open panel reads this variable by reference, so changing it later makes the second import
  // pick the other file.
  QString chosen = good;
  // Stands in for the file chooser, which would otherwise wait for a user, and checks the title
  // and type it is asked for.
  VQWindowController::setOpenPanel([&](QWidget*, const QString& title, const QString& type) {
    EXPECT_EQ(title, "Choose AFM file.");
    EXPECT_EQ(type, "afm");
    return chosen;
  });
  const QString m0 = font()->fontMasterAtIndex(0)->id();
  const double h0 = font()->glyphForName("H")->existingLayerForKey(m0)->width();
  // The import goes to the current master. Choosing the second one lets the unchanged width h0
  // prove that the first was not touched.
  controller()->setMasterIndex(1);
  const QString m1 = font()->fontMasterAtIndex(1)->id();
  chooseMenuItem("Glyph", "importAfm:");
  EXPECT_DOUBLE_EQ(font()->glyphForName("H")->existingLayerForKey(m1)->width(), 713);
  EXPECT_DOUBLE_EQ(font()->glyphForName("O")->existingLayerForKey(m1)->width(), 777);
  EXPECT_DOUBLE_EQ(font()->glyphForName("H")->existingLayerForKey(m0)->width(), h0);
  EXPECT_DOUBLE_EQ(font()->fontMasterAtIndex(1)->capHeight(), 711);
  // Kerning is looked up by glyph ids, not names. A missing entry reads as 0, so it cannot pass
  // for -12.
  EXPECT_DOUBLE_EQ(font()->masterKerning(m1)->value(font()->glyphForName("H")->id()).value(font()->glyphForName("O")->id()), -12);
  // A file too short to be one is reported, not passed over.
  chosen = tiny;
  QString shown;
  answerNextAlert("OK", &shown);
  chooseMenuItem("Glyph", "importAfm:");
  EXPECT_TRUE(shown.contains("It is too short.")) << shown.toStdString();
  // The panel function refers to locals of this test, so it must be removed before they go.
  VQWindowController::setOpenPanel({});
}

}  // namespace

namespace {

TEST_F(WindowCommandsUse, UpdateAllMetricsVisitsMasterLayersOnly) {
  VQGlyph* o = font()->glyphForName("o");
  o->setLeftMetricsKey("=n");
  // An extra layer that follows the light master, with its own outline.
  auto extra = o->existingLayerForKey(kLight)->copy();
  extra->setAssociatedMasterId(kLight);
  extra->setName("sketch");
  o->setLayer(std::move(extra), "EXTRA-LAYER");
  // Ownership has moved into the glyph, so the layer is fetched again by its key.
  VQLayer* sketch = o->existingLayerForKey("EXTRA-LAYER");
  const double sketchLeft = VQMetricsKeys::metricValue(sketch, VQMetricsKeys::Metric::Left);
  selectInGrid({"o"});
  chooseMenuItem("Glyph", "updateAllMetrics:");
  for (const auto& m : font()->fontMasters()) {
    SCOPED_TRACE(m->id().toStdString());
    EXPECT_NEAR(VQMetricsKeys::metricValue(o->existingLayerForKey(m->id()), VQMetricsKeys::Metric::Left),
                VQMetricsKeys::metricValue(font()->glyphForName("n")->existingLayerForKey(m->id()), VQMetricsKeys::Metric::Left),
                1e-6);
  }
  // The key "=n" would have changed this value too if the command visited extra layers.
  EXPECT_DOUBLE_EQ(VQMetricsKeys::metricValue(sketch, VQMetricsKeys::Metric::Left), sketchLeft);
}

TEST_F(WindowCommandsUse, GenerateInstancesOpensAFontPerExportingInstance) {
  auto skipped = std::make_unique<VQInstance>();
  skipped->setName("Skipped");
  // An instance that does not export must not produce a document, so the count below may rise by
  // one, not two.
  skipped->setExports(false);
  font()->addInstance(std::move(skipped));
  auto* controllerOfDocuments = platform::DocumentController::sharedDocumentController();
  const size_t before = controllerOfDocuments->documents().size();
  chooseMenuItem("Glyph", "generateInstances:");
  ASSERT_TRUE(waitFor([&] { return controllerOfDocuments->documents().size() == before + 1; }));
  // Relies on the controller adding new documents at the end of its list.
  VQDocument* made = qobject_cast<VQDocument*>(controllerOfDocuments->documents().back());
  ASSERT_TRUE(made && made->font());
  EXPECT_EQ(made->font()->countOfFontMasters(), 1u);
  for (const auto& g : made->font()->vezozu()) {
    const VQLayer* l = g->layerAtIndex(0);
    ASSERT_TRUE(l);
    EXPECT_EQ(l->width(), std::round(l->width())) << g->name().toStdString();  // grid 1: whole widths
    for (const auto& p : l->paths())
      for (const auto& n : p->nodes()) EXPECT_EQ(n->position().x(), std::round(n->position().x()));
  }
  // The new document's window may have become the active one, and the menu command has to go to
  // the sample's window again.
  window()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
  // One master and fewer than two instances: the error, and no document.
  font()->removeFontMasterAtIndex(1);
  // Index 1 is the instance added above, so one master and one instance remain, too few to
  // interpolate between.
  font()->removeInstanceAtIndex(1);
  QString shown;
  answerNextAlert("OK", &shown);
  chooseMenuItem("Glyph", "generateInstances:");
  EXPECT_TRUE(shown.contains("You can’t generate instances from a font with just one master.")) << shown.toStdString();
  EXPECT_EQ(controllerOfDocuments->documents().size(), before + 1);
}

}  // namespace

namespace {

platform::Toolbar* toolbarOf(VQWindowController* c) { return c->toolbarDelegate()->toolbar(); }

// Returns the button with id `i` in a segmented toolbar item, or null if the item, its view, the
// group or the button is missing. A null result also tells a test that there is no such segment.
QToolButton* segment(platform::ToolbarItem* item, int i) {
  QButtonGroup* g = item && item->view() ? item->view()->findChild<QButtonGroup*>() : nullptr;
  return g ? qobject_cast<QToolButton*>(g->button(i)) : nullptr;
}

TEST_F(WindowCommandsUse, TheToolbarFollowsTabsToolsAndMasters) {
  showFontTab();
  QTest::mouseClick(grid()->viewport(), Qt::LeftButton, Qt::NoModifier, cellCentre("H"));
  QTest::qWait(30);
  platform::Toolbar* bar = toolbarOf(controller());
  ASSERT_TRUE(bar);
  QStringList ids;
  for (const auto& i : bar->items()) ids << i->identifier();
  // The order counts as well as the content, since it is the order in which the items stand in the
  // bar.
  EXPECT_EQ(ids, QStringList({"Toolbar Font Info", "Toolbar List Mode", "Toolbar Layer select", "TOOLBAR_AdaptiveSpaceItem",
                              "Toolbar Tools", "NSToolbarFlexibleSpaceItem", "TOOLBAR_SHOWSIDEBAR"}));
  platform::ToolbarItem* list = bar->itemWithIdentifier("Toolbar List Mode");
  platform::ToolbarItem* tools = bar->itemWithIdentifier("Toolbar Tools");
  platform::ToolbarItem* layers = bar->itemWithIdentifier("Toolbar Layer select");
  ASSERT_TRUE(list && tools && layers);
  // On the font tab: the list mode works, the tools do not.
  EXPECT_TRUE(list->view()->isEnabled());
  EXPECT_FALSE(tools->view()->isEnabled());
  QTest::mouseClick(segment(list, 1), Qt::LeftButton);
  EXPECT_EQ(fontTab()->listViewMode(), 1);
  QTest::mouseClick(segment(list, 0), Qt::LeftButton);
  EXPECT_EQ(fontTab()->listViewMode(), 0);
  // Masters: two of them, a click picks the other.
  ASSERT_TRUE(segment(layers, 1));
  EXPECT_GT(layers->view()->width(), 0);
  QTest::mouseClick(segment(layers, 1), Qt::LeftButton);
  EXPECT_EQ(controller()->masterIndex(), 1u);
  // In an edit tab the reverse holds; "selected Tool" is stored before the tool changes.
  ASSERT_TRUE(openGlyph("n"));
  QTest::qWait(30);
  EXPECT_FALSE(list->view()->isEnabled());
  EXPECT_TRUE(tools->view()->isEnabled());
  // Set to 0 first, so that the 1 read after the click must have been stored by the click.
  platform::UserDefaults::standard().setObject(0, "selected Tool");
  EXPECT_EQ(controller()->selectedToolIndex(), 0u);
  QTest::mouseClick(segment(tools, 1), Qt::LeftButton);
  EXPECT_EQ(platform::UserDefaults::standard().integerForKey("selected Tool"), 1);
  EXPECT_EQ(controller()->selectedToolIndex(), 1u);
  EXPECT_TRUE(segment(tools, 1)->isChecked());
}

TEST_F(WindowCommandsUse, ANarrowWindowMovesItemsOfLowPriorityToTheOverflowMenu) {
  showFontTab();
  platform::Toolbar* bar = toolbarOf(controller());
  window()->resize(150, 600);  // as narrow as the window goes
  QTest::qWait(50);
  ASSERT_TRUE(bar->overflowButton()->isVisible());
  // Font Info (priority 0) and the sidebar toggle (10) leave first; the tools (2000) stay.
  EXPECT_FALSE(bar->itemWithIdentifier("Toolbar Font Info")->isShown());
  EXPECT_FALSE(bar->itemWithIdentifier("TOOLBAR_SHOWSIDEBAR")->isShown());
  EXPECT_TRUE(bar->itemWithIdentifier("Toolbar Tools")->isShown());
  // The overflow menu, opened and clicked as the mouse does (the button runs the menu until a
  // choice is made, so the choice is scheduled first).
  const bool sidebar = controller()->showsSidebar();
  QMenu* menu = bar->overflowMenu();
  bool found = false;
  // onNextModal would not help here: a menu is a popup and not a modal widget, so this helper
  // watches the menu's own visibility instead.
  auto attempt = std::make_shared<std::function<void(int)>>();
  *attempt = [&, attempt](int left) {
    if (menu->isVisible()) {
      for (QAction* a : menu->actions())
        if (a->text() == "Show Sidebar") {
          found = true;
          QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(a).center());
          return;
        }
      // Without the item the menu is closed anyway, so the click that opened it can return and the
      // test fails on `found` instead of hanging.
      menu->close();
      return;
    }
    if (left > 0) QTimer::singleShot(20, [attempt, left] { (*attempt)(left - 1); });
  };
  // Gives the menu about two seconds to appear, at 20 ms a try.
  QTimer::singleShot(30, [attempt] { (*attempt)(100); });
  QTest::mouseClick(bar->overflowButton(), Qt::LeftButton);
  QTest::qWait(50);
  ASSERT_TRUE(found);
  EXPECT_NE(controller()->showsSidebar(), sidebar);
  // Widening the window again must bring the items back, which shows that they were hidden and not
  // removed.
  window()->resize(1200, 800);
  QTest::qWait(50);
  EXPECT_FALSE(bar->overflowButton()->isVisible());
  EXPECT_TRUE(bar->itemWithIdentifier("Toolbar Font Info")->isShown());
}

TEST_F(WindowCommandsUse, TheListModeMenuFormSendsIconAndListModeAsZeroAndOne) {
  showFontTab();
  platform::ToolbarItem* list = toolbarOf(controller())->itemWithIdentifier("Toolbar List Mode");
  ASSERT_TRUE(list);
  QMenu menu;
  // Fills a plain menu directly, so the menu form is tested without having to narrow the window.
  list->fillMenuForm(&menu);
  ASSERT_EQ(menu.actions().size(), 1);
  QMenu* sub = menu.actions()[0]->menu();
  ASSERT_TRUE(sub);
  EXPECT_EQ(menu.actions()[0]->text(), "List Mode");
  QStringList titles;
  for (QAction* a : sub->actions()) titles << a->text();
  EXPECT_EQ(titles, QStringList({"Icon Mode", "List Mode"}));
  // List mode comes first, so the second trigger has to change the mode back and cannot pass by
  // doing nothing.
  sub->actions()[1]->trigger();
  EXPECT_EQ(fontTab()->listViewMode(), 1);
  sub->actions()[0]->trigger();
  EXPECT_EQ(fontTab()->listViewMode(), 0);
}

TEST_F(WindowCommandsUse, OneMasterShowsNoMasterSelector) {
  // The sample has two masters; removing the one at index 1 leaves a single one and nothing to
  // choose between.
  font()->removeFontMasterAtIndex(1);
  // The toolbar rebuilds its items when it validates, after the next click.
  showFontTab();
  QTest::mouseClick(grid()->viewport(), Qt::LeftButton, Qt::NoModifier, cellCentre("H"));
  QTest::qWait(50);
  platform::ToolbarItem* layers = toolbarOf(controller())->itemWithIdentifier("Toolbar Layer select");
  ASSERT_TRUE(layers);
  EXPECT_FALSE(layers->view()->isVisible());
  // The item stays in the toolbar and can still be found, but it takes up no width as well as
  // being hidden.
  EXPECT_EQ(layers->preferredWidth(), 0);
}

}  // namespace
