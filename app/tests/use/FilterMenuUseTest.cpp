// The Filter menu as a designer uses it: filters listed from the loaded bundles, run from their
// menu items and keys on the front document's active tab, errors shown on the window, the corner
// filter's dialog answered with keys and clicks, and its run undone with Ctrl+Z. Every test runs in a
// process of its own.
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>

#include "app/tests/use/WindowUseFixture.h"
#include "core/plugin/MorvaneFilter.h"

namespace {
using namespace windowuse;

// Fixture that fixes the menu's contents by linking chosen bundles into two temporary folders, one
// given to the host as built-in and one as custom. Tests act through the opened menu or the keys,
// then read what the filters recorded as dynamic properties of qApp.
class FilterMenuUse : public WindowUse {
 protected:
  void configurePlugins(VQPluginHost& host) override {
    ASSERT_TRUE(builtIn_.isValid() && user_.isValid());
    const QString bundles = QStringLiteral(MORVANE_TEST_BUNDLES_DIR);
    // MORVANE_ROOT has to be set: an unset variable reads as an empty string, and the link would
    // then point at /PlugIns.
    ASSERT_TRUE(QFile::link(qEnvironmentVariable("MORVANE_ROOT") + "/PlugIns/CornerRound.morvaneFilter",
                            builtIn_.filePath("CornerRound.morvaneFilter")));
    ASSERT_TRUE(QFile::link(bundles + "/VQTestMenuFilter.morvaneFilter", builtIn_.filePath("VQTestMenuFilter.morvaneFilter")));
    ASSERT_TRUE(QFile::link(bundles + "/VQTestUserFilter.morvaneFilter", user_.filePath("VQTestUserFilter.morvaneFilter")));
    host.setBuiltInPluginsFolder(builtIn_.path());
    host.setCustomPluginFolders({user_.path()});
    // A title remembered from an earlier run would switch "Last Filter" on. Tests that want a
    // remembered title store it themselves before openSample().
    platform::UserDefaults::standard().removeObjectForKey(QStringLiteral("runAgainFilterIdentifier"));
    for (const char* key : {"Recording.one", "Recording.many", "Recording.layers", "TwinA", "TwinB"})
      qApp->setProperty(key, QVariant());
  }

  platform::Menu* filterMenu() const { return menu_->filterMenu(); }

  // Returns the first match, so "Twin" gives the earlier of two items, or null if there is none.
  // The title alone is not enough, since "Last Filter" takes on the title of the filter last run.
  platform::MenuItem* filterItem(const QString& title) {
    for (platform::MenuItem* item : filterMenu()->items())
      if (item->title() == title && item->action() == "runFilter:") return item;
    return nullptr;
  }

  // Opens the Filter menu over the window and clicks the item, as the user does.
  void choose(platform::MenuItem* item) {
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(item);
    QMenu* qmenu = filterMenu()->qMenu();
    // popup() returns at once, unlike exec(), so the click can be sent from here. The menu has to
    // be up before its item geometry is read.
    qmenu->popup(window()->mapToGlobal(QPoint(10, 10)));
    QTest::qWait(20);
    ASSERT_TRUE(item->qAction());
    const QRect at = qmenu->actionGeometry(item->qAction());
    ASSERT_FALSE(at.isEmpty());
    // If the filter opens a modal dialog, this click does not return until the dialog closes. That
    // is why whenDialogShows() must be called before choose().
    QTest::mouseClick(qmenu, Qt::LeftButton, Qt::NoModifier, at.center());
    QTest::qWait(20);
  }

  // What the menu shows for "Last Filter" once opened.
  platform::MenuItem* shownLastFilter() {
    // The item is brought up to date when the menu opens, so it is opened and hidden again without
    // choosing anything before the item is read.
    QMenu* qmenu = filterMenu()->qMenu();
    qmenu->popup(window()->mapToGlobal(QPoint(10, 10)));
    QTest::qWait(10);
    qmenu->hide();
    QTest::qWait(10);
    return menu_->lastFilterMenuItem();
  }

  // Runs `act` on the filter's dialog once it is up.
  static void whenDialogShows(std::function<void(QWidget*)> act) {
    // Shared ownership keeps the function alive after this method has returned, while timers still
    // have to call it.
    auto attempt = std::make_shared<std::function<void(int)>>();
    *attempt = [act, attempt](int left) {
      QWidget* modal = QApplication::activeModalWidget();
      // A modal widget without a button box is not taken for the dialog; the search goes on.
      if (modal && modal->findChild<QDialogButtonBox*>()) {
        act(modal);
        return;
      }
      // Starting from 500, there are up to 500 further tries 10 ms apart, about five seconds.
      // After that it stops and `act` is never run.
      if (left > 0) QTimer::singleShot(10, [attempt, left] { (*attempt)(left - 1); });
    };
    QTimer::singleShot(0, [attempt] { (*attempt)(500); });
  }

  // A property that is not set reads as 0, so clearing it in configurePlugins() resets the count.
  static int calls(const char* key) { return qApp->property(key).toInt(); }

  QTemporaryDir builtIn_, user_;
};

TEST_F(FilterMenuUse, EveryFilterHasItsItemKeysAndOneSeparatorBeforeTheUsersFilters) {
  ASSERT_TRUE(openSample());
  QStringList titles;
  int separators = 0;
  for (platform::MenuItem* item : filterMenu()->items()) {
    if (item->isSeparatorItem()) {
      ++separators;
      titles << "-";
    } else {
      titles << item->title();
    }
  }
  // The six titles from "Recording Filter" to the second "Twin" all come from the one
  // VQTestMenuFilter bundle. Both the order and the places of the separators are compared.
  EXPECT_EQ(titles, (QStringList{"Last Filter", "-", "Corner Rounds", "Recording Filter", "Failing Filter", "Quiet Filter",
                                 "Throwing Filter", "Twin", "Twin", "-", "User Filter"}));
  EXPECT_EQ(filterItem("Recording Filter")->keyEquivalent(), "r");
  EXPECT_EQ(filterItem("Recording Filter")->keyEquivalentModifierMask() & platform::CommandKeyMask, platform::CommandKeyMask);
  EXPECT_TRUE(filterItem("Corner Rounds")->keyEquivalent().isEmpty());
  // Nothing ran yet: "Last Filter" is off.
  platform::MenuItem* last = shownLastFilter();
  EXPECT_EQ(last->title(), "Last Filter");
  EXPECT_FALSE(last->isEnabled());
}

TEST_F(FilterMenuUse, OneLayerInAnEditTabRunsOnTheLayerAndTheFontTabOnTheList) {
  ASSERT_TRUE(openSample());
  // One glyph selected in the font tab: the list form, with a list of one.
  showFontTab();
  QTest::mouseClick(grid()->viewport(), Qt::LeftButton, Qt::NoModifier, cellCentre("A"));
  choose(filterItem("Recording Filter"));
  EXPECT_EQ(calls("Recording.many"), 1);
  EXPECT_EQ(calls("Recording.one"), 0);
  // This holds the size of the latest run and is not a sum: it falls back to 1 for the edit tab
  // below, while "many" and "one" keep counting.
  EXPECT_EQ(calls("Recording.layers"), 1);
  EXPECT_EQ(calls("Recording.hasController"), 1);
  // Two glyphs selected, with the key.
  QTest::mouseClick(grid()->viewport(), Qt::LeftButton, Qt::ShiftModifier, cellCentre("H"));
  key(Qt::Key_R, Qt::ControlModifier);
  EXPECT_EQ(calls("Recording.many"), 2);
  EXPECT_GE(calls("Recording.layers"), 2);
  // The same glyph in an edit tab: the one-layer form.
  openGlyph("A");
  ASSERT_TRUE(editTab());
  key(Qt::Key_R, Qt::ControlModifier);
  EXPECT_EQ(calls("Recording.one"), 1);
  EXPECT_EQ(calls("Recording.many"), 2);
  EXPECT_EQ(calls("Recording.layers"), 1);
  // "Last Filter" names it, and runs it again.
  platform::MenuItem* last = shownLastFilter();
  EXPECT_EQ(last->title(), "Recording Filter");
  EXPECT_TRUE(last->isEnabled());
  // The filter is remembered by its title, not its class name.
  EXPECT_EQ(platform::UserDefaults::standard().stringForKey("runAgainFilterIdentifier"), "Recording Filter");
}

TEST_F(FilterMenuUse, ErrorsAndExceptionsAreShownOnTheWindow) {
  ASSERT_TRUE(openSample());
  QStringList shown;
  // The responder answers in place of the user and captures `shown` by reference, so it is taken
  // out again before the test ends.
  platform::Alert::setTestResponder([&](platform::Alert& alert) {
    shown << alert.messageText() + " / " + alert.informativeText();
    return platform::Alert::FirstButtonReturn;
  });
  choose(filterItem("Failing Filter"));
  choose(filterItem("Quiet Filter"));  // no error: nothing shown
  choose(filterItem("Throwing Filter"));
  platform::Alert::setTestResponder({});
  // Exactly two alerts from three runs shows that the quiet filter raised none. It is an ASSERT
  // because the lines below index both entries.
  ASSERT_EQ(shown.size(), 2) << shown.join("\n").toStdString();
  EXPECT_TRUE(shown[0].contains("The filter failed on purpose.")) << shown[0].toStdString();
  EXPECT_TRUE(shown[1].contains("Error with Filter: Throwing Filter")) << shown[1].toStdString();
  EXPECT_TRUE(shown[1].contains("broken outline")) << shown[1].toStdString();
  EXPECT_TRUE(window()->isVisible());
}

TEST_F(FilterMenuUse, FiltersOfOneTitleAllRunAndTheLaterBecomesTheLast) {
  ASSERT_TRUE(openSample());
  // One click on the first "Twin" item runs both filters, each once; the one that ran last is
  // remembered.
  choose(filterItem("Twin"));
  EXPECT_EQ(calls("TwinA"), 1);
  EXPECT_EQ(calls("TwinB"), 1);
  EXPECT_EQ(menu_->lastFilter()->className(), "VQTestTwinB");
  EXPECT_EQ(shownLastFilter()->title(), "Twin");
}

TEST_F(FilterMenuUse, TheLastFilterIsFoundByItsTitleAfterARestart) {
  auto& defaults = platform::UserDefaults::standard();
  defaults.setObject(QStringLiteral("Recording Filter"), QStringLiteral("runAgainFilterIdentifier"));
  ASSERT_TRUE(openSample());
  platform::MenuItem* last = shownLastFilter();
  EXPECT_EQ(last->title(), "Recording Filter");
  EXPECT_TRUE(last->isEnabled());
  choose(last);
  // Which form runs depends on the tab in front, so the sum is checked: one run, whichever way.
  EXPECT_EQ(calls("Recording.many") + calls("Recording.one"), 1);
}

TEST_F(FilterMenuUse, AFilterNoLongerInstalledLeavesLastFilterOff) {
  // No loaded filter has this title, so the menu falls back to its plain, disabled item.
  platform::UserDefaults::standard().setObject(QStringLiteral("Gone Filter"), QStringLiteral("runAgainFilterIdentifier"));
  ASSERT_TRUE(openSample());
  platform::MenuItem* last = shownLastFilter();
  EXPECT_EQ(last->title(), "Last Filter");
  EXPECT_FALSE(last->isEnabled());
}

TEST_F(FilterMenuUse, CornerRoundsFromTheMenuPreviewsAppliesAndCtrlZUndoesTheRun) {
  ASSERT_TRUE(openSample());
  openGlyph("H");
  ASSERT_TRUE(editTab());
  VQLayer* h = lightLayer(font(), "H");
  const QString before = outline(h->pathAtIndex(0));
  const size_t nodes = h->pathAtIndex(0)->countOfNodes();
  size_t previewed = 0;
  // Runs inside choose() below, while the dialog is open, so the locals captured by reference are
  // still alive.
  whenDialogShows([&](QWidget* dialog) {
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("radiusField"));
    ASSERT_TRUE(field);
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, "12");
    // Return commits the radius but must leave the dialog open, as OK is clicked afterwards.
    QTest::keyClick(field, Qt::Key_Return);
    QTest::qWait(30);
    // Read before OK, so it proves the preview changes the layer itself. If the dialog never came
    // up, it stays 0 and the check against `nodes` fails.
    previewed = h->pathAtIndex(0)->countOfNodes();
    QTest::mouseClick(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
  });
  choose(filterItem("Corner Rounds"));
  EXPECT_GT(previewed, nodes);
  EXPECT_GT(h->pathAtIndex(0)->countOfNodes(), nodes);
  EXPECT_TRUE(doc_->isDocumentEdited());
  platform::MenuItem* undo = shownMenuItem("Edit", "undo:");
  ASSERT_TRUE(undo);
  EXPECT_TRUE(undo->isEnabled());
  EXPECT_TRUE(undo->title().contains("Corner Rounds")) << undo->title().toStdString();
  // The keys reach the window again: Ctrl+Z undoes the whole run in one step.
  ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == window(); }));
  key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(outline(h->pathAtIndex(0)), before);
  EXPECT_FALSE(doc_->isDocumentEdited());
  key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_GT(h->pathAtIndex(0)->countOfNodes(), nodes);
  // Back to the unedited outline, so that the Cancel check below can compare with `before` and
  // expect a clean document.
  key(Qt::Key_Z, Qt::ControlModifier);

  // "Last Filter" runs it again; Cancel leaves the glyph exactly as it was.
  platform::MenuItem* last = shownLastFilter();
  EXPECT_EQ(last->title(), "Corner Rounds");
  whenDialogShows([&](QWidget* dialog) {
    // Changes a setting first, so Cancel is tested after the dialog has been used, not just opened
    // and closed.
    QTest::mouseClick(dialog->findChild<QCheckBox*>(), Qt::LeftButton);
    QTest::qWait(30);
    QTest::mouseClick(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel), Qt::LeftButton);
  });
  choose(last);
  EXPECT_EQ(outline(h->pathAtIndex(0)), before);
  EXPECT_FALSE(doc_->isDocumentEdited());
}

}  // namespace
