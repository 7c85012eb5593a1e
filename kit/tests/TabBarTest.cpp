// The tab bar headless: width rules and cell states as tables with a style of fixed label widths,
// the delegate's calls when tabs close, and widths kept while the pointer is over the bar.
#include <QApplication>
#include <QMenu>
#include <gtest/gtest.h>

#include "kit/TBKOverflowPopUpButton.h"
#include "kit/VQTabBarControl.h"
#include "platform/Clock.h"

namespace {

// Every label is 10 points per character wide.
class FixedStyle : public TBKYosemiteStyle {
 public:
  // Fixed widths make the expected layouts plain arithmetic, independent of the fonts installed.
  QSizeF sizeOfLabel(const QString& text) const override { return QSizeF(10.0 * text.size(), 14); }
};

class Item : public platform::ViewController {
 public:
  explicit Item(const QString& title) {
    setTitle(title);
    setView(new QWidget);
  }
  // The item owns its view. Deleting a QWidget also takes it out of its parent, so this works
  // while the view still sits in a content view, provided that parent is still alive.
  ~Item() override { delete view(); }
};

// Writes down each call as its name and the item's title, so a test can compare the whole sequence
// at once. A null item is written as "-".
struct Recorder : TabBarControlDelegate {
  std::vector<std::string> calls;
  bool refuseClose = false;
  platform::ViewController* noClose = nullptr;
  static std::string name(platform::ViewController* i) { return i ? i->title().toStdString() : "-"; }
  void tabBar_willUnselectTabItem(VQTabBarControl*, platform::ViewController* i) override { calls.push_back("willUnselect " + name(i)); }
  void tabBar_didSelectTabItem(VQTabBarControl*, platform::ViewController* i) override { calls.push_back("didSelect " + name(i)); }
  bool tabBar_shouldCloseTabItem(VQTabBarControl*, platform::ViewController* i) override {
    calls.push_back("shouldClose " + name(i));
    return !refuseClose;
  }
  void tabBar_willCloseTabItem(VQTabBarControl*, platform::ViewController* i) override { calls.push_back("willClose " + name(i)); }
  void tabBar_didCloseTabItem(VQTabBarControl*, platform::ViewController* i) override { calls.push_back("didClose " + name(i)); }
  bool tabBar_disableTabCloseForTabItem(VQTabBarControl*, platform::ViewController* i) override { return i == noClose; }
};

struct Bar {
  // Declared first and so destroyed last. The items delete their views, which are children of this
  // widget, before it goes; in the opposite order it would delete them as its children and the
  // items would delete them again.
  QWidget content;
  VQTabBarControl bar;
  std::vector<std::shared_ptr<Item>> items;
  explicit Bar(int width, int n, bool fullWidth = true) {
    bar.setContentView(&content);
    bar.setStyle(std::make_unique<FixedStyle>());
    bar.resize(width, 22);
    bar.setUseFullWidth(fullWidth);
    for (int i = 0; i < n; ++i) add(QStringLiteral("T%1").arg(i));
  }
  Item* add(const QString& title) {
    // The list keeps each item, and with it the view, alive after its tab has closed, so tests can
    // still look at both.
    items.push_back(std::make_shared<Item>(title));
    bar.addTabItem(items.back());
    return items.back().get();
  }
  std::vector<double> widths() const { return bar.cellWidths(); }
};

TEST(TabLayout, WidthRules) {
  // Labels "T0".."Tn" are 20 points wide: desired width 20 + 39 + 28 = 87 with a close button,
  // 20 + 14 + 28 = 62 without (a single tab's close button is suppressed).
  struct Case {
    const char* what;
    int width, tabs;
    bool sizeToFit, fullWidth, overflowMenu;
    std::vector<double> widths;
    std::int64_t minWidth = 100;
  };
  // Five tabs in 450 points would get 90 each, below the minimum of 100, so four share the bar at
  // 450 / 4 = 112.5 and the fifth overflows. Without the menu all five take the 90. Sized to fit,
  // three tabs want 3 * 87 = 261 of 250 points: with a minimum of 100 only two fit, at 125 each;
  // with 60 they shrink to 83, and the one point left over goes to the first. In the crowded bar
  // of 120 points two tabs stay, even below the minimum.
  const std::vector<Case> cases = {
      {"full width shares the bar", 600, 3, false, true, true, {200, 200, 200}},
      {"full width never below the desired width", 200, 2, false, true, true, {100, 100}},
      {"optimum width when not full", 600, 3, false, false, true, {130, 130, 130}},
      {"equal shares down to the minimum, then overflow", 450, 5, false, false, true, {112.5, 112.5, 112.5, 112.5}},
      {"without overflow menu every tab gets the rounded average", 450, 5, false, false, false, {90, 90, 90, 90, 90}},
      {"size to fit: desired widths", 600, 3, true, false, true, {87, 87, 87}},
      {"size to fit: a tab whose minimum does not fit overflows, the rest share the bar", 250, 3, true, false, true, {125, 125}},
      {"size to fit shrinks toward the minimum and spreads the rest from the last", 250, 3, true, false, true, {84, 83, 83}, 60},
      {"a crowded bar keeps two tabs filling it", 120, 3, false, false, true, {60, 60}},
      {"one tab: no close button", 600, 1, true, false, true, {62}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The bar starts without tabs so that the settings are in place before the first one is added.
    Bar b(c.width, 0, c.fullWidth);
    b.bar.setSizeCellsToFit(c.sizeToFit);
    b.bar.setUseOverflowMenu(c.overflowMenu);
    b.bar.setCellMinWidth(c.minWidth);
    for (int i = 0; i < c.tabs; ++i) b.add(QStringLiteral("T%1").arg(i));
    // Lays the cells out without animation, so the final widths can be read straight away.
    b.bar.update(false);
    EXPECT_EQ(b.widths(), c.widths);
  }
}

TEST(TabLayout, ShrinkAndSpread) {
  std::vector<double> w = {100, 100, 100};
  // One pass lowers every width by one; passes repeat until the total fits.
  EXPECT_EQ(TBKTabLayout::shrinkWidths(w, 90, 290), 12);
  EXPECT_EQ(w, (std::vector<double>{96, 96, 96}));
  std::vector<double> s = {10, 10, 10};
  // Ten points over three tabs are 3 each, and the odd one ends up on the first.
  TBKTabLayout::spreadRest(s, 3, 10);
  EXPECT_EQ(s, (std::vector<double>{14, 13, 13}));
}

TEST(TabLayout, OverflowCellsGoToTheMenu) {
  Bar b(450, 5, false);
  b.bar.update(false);
  ASSERT_EQ(b.bar.numberOfVisibleTabs(), 4);
  EXPECT_TRUE(b.bar.cells()[4]->isInOverflowMenu());
  ASSERT_NE(b.bar.overflowMenu(), nullptr);
  ASSERT_EQ(b.bar.overflowMenu()->actions().size(), 1);
  EXPECT_EQ(b.bar.overflowMenu()->actions()[0]->text(), QStringLiteral("T4"));
  EXPECT_FALSE(b.bar.overflowPopUpButton()->isHidden());
  // Choosing the menu entry selects the tab it stands for, here the overflowing T4.
  b.bar.overflowMenu()->actions()[0]->trigger();
  EXPECT_EQ(b.bar.selectedTabItem(), b.items[4].get());
  // An index outside the tabs gives an empty rectangle on either side of the range.
  EXPECT_EQ(b.bar.cellFrameAtIndex(-1), QRectF());
  EXPECT_EQ(b.bar.cellFrameAtIndex(99), QRectF());
}

TEST(TabLayout, CellStates) {
  struct Case {
    int tabs, selected;
    std::vector<std::int64_t> states;
  };
  // States are combined flags: the place in the bar, first or last, together with which neighbour
  // is selected. With the middle of three tabs selected, the first cell has its right neighbour
  // selected and the last cell its left one.
  const std::vector<Case> cases = {
      {3, 0, {TBKTabStateSelected | TBKTabStateFirst, TBKTabStateLeftNeighbourSelected, TBKTabStateLast}},
      {3, 1, {TBKTabStateFirst | TBKTabStateRightNeighbourSelected, TBKTabStateSelected, TBKTabStateLeftNeighbourSelected | TBKTabStateLast}},
      {3, 2, {TBKTabStateFirst, TBKTabStateRightNeighbourSelected, TBKTabStateSelected | TBKTabStateLast}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selected);
    Bar b(600, c.tabs);
    b.bar.selectTabItem(b.items[std::size_t(c.selected)].get());
    b.bar.update(false);
    for (std::size_t i = 0; i < c.states.size(); ++i) {
      EXPECT_EQ(b.bar.cells()[i]->tabState(), c.states[i]) << "cell " << i;
      EXPECT_EQ(b.bar.cells()[i]->state(), int(i) == c.selected ? 1 : 0);
    }
  }
  // A new selection: the old cell becomes "middle"; its neighbours follow the new one.
  Bar b(600, 3);
  b.bar.selectTabItem(b.items[0].get());
  b.bar.update(false);
  // Sets the cell directly, with no update afterwards. The old and the new cell are compared with
  // the plain values, without the first and last flags that the table above expects after an
  // update.
  b.bar.setSelectedCell(b.bar.cells()[2].get());
  EXPECT_EQ(b.bar.cells()[0]->tabState(), TBKTabStateMiddle);
  EXPECT_EQ(b.bar.cells()[2]->tabState(), TBKTabStateSelected);
  EXPECT_TRUE(b.bar.cells()[1]->tabState() & TBKTabStateRightNeighbourSelected);
}

TEST(TabBar, ClosingTheSelectedTabCallsTheDelegateInOrder) {
  Bar b(600, 4);
  Recorder r;
  b.bar.setDelegate(&r);
  // The order of these two selections matters: T1 becomes the tab selected before T3, and that is
  // the one to come back, not T3's neighbour T2.
  b.bar.selectTabItem(b.items[1].get());
  b.bar.selectTabItem(b.items[3].get());
  // Drops the calls made by selecting, so that only those of the closing are compared.
  r.calls.clear();
  b.bar.closeTabItem(b.items[3].get());
  // The tab selected before it comes back; the closed one is unselected twice.
  const std::vector<std::string> expected = {"shouldClose T3", "willClose T3", "willUnselect T3", "didClose T3",
                                             "willUnselect T3", "didSelect T1"};
  EXPECT_EQ(r.calls, expected);
  EXPECT_EQ(b.bar.selectedTabItem(), b.items[1].get());
  EXPECT_EQ(b.bar.selectionIndex(), 1u);

  // A background tab before the selection: the selection stays, its index drops.
  r.calls.clear();
  b.bar.closeTabItem(b.items[0].get());
  EXPECT_EQ(b.bar.selectedTabItem(), b.items[1].get());
  // T1 moves from index 1 to 0 when T0 in front of it goes. The item stays selected, so no new
  // selection is reported.
  EXPECT_EQ(b.bar.selectionIndex(), 0u);
  EXPECT_EQ(std::count(r.calls.begin(), r.calls.end(), "didSelect T1"), 0);

  // Refused: nothing else happens.
  r.refuseClose = true;
  r.calls.clear();
  // T0 and T3 have gone, so T1 and T2 remain. After the refusal the count must still be 2.
  b.bar.closeTabItem(b.items[2].get());
  EXPECT_EQ(r.calls, std::vector<std::string>{"shouldClose T2"});
  EXPECT_EQ(b.bar.countOfTabItems(), 2u);
}

TEST(TabBar, UnselectedViewsWaitHiddenAndLeaveWithTheirTab) {
  Bar b(600, 3);
  b.content.resize(400, 300);
  // Plain pointers are enough, as the items stay in the helper's list and keep their views beyond
  // the closing of a tab.
  QWidget* v0 = b.items[0]->view();
  QWidget* v1 = b.items[1]->view();
  b.bar.selectTabItem(b.items[0].get());
  b.bar.selectTabItem(b.items[1].get());
  // The first view is off screen but kept in place; the selected one fills the content view.
  EXPECT_EQ(v0->parentWidget(), &b.content);
  EXPECT_TRUE(v0->isHidden());
  EXPECT_EQ(v1->parentWidget(), &b.content);
  EXPECT_FALSE(v1->isHidden());
  EXPECT_EQ(v1->geometry(), QRect(0, 0, 400, 300));
  // Back again: shown at the content view's current size.
  b.content.resize(500, 200);
  // The content view changed its size while this view was hidden, so selecting the tab has to
  // apply the new size and not leave the earlier 400 by 300.
  b.bar.selectTabItem(b.items[0].get());
  EXPECT_FALSE(v0->isHidden());
  EXPECT_TRUE(v1->isHidden());
  EXPECT_EQ(v0->geometry(), QRect(0, 0, 500, 200));
  // A background tab that closes takes its view out of the content view.
  b.bar.closeTabItem(b.items[1].get());
  EXPECT_EQ(v1->parentWidget(), nullptr);
  EXPECT_EQ(v0->parentWidget(), &b.content);
}

TEST(TabBar, TheOnlyTabDoesNotClose) {
  Bar b(600, 1);
  Recorder r;
  b.bar.setDelegate(&r);
  b.bar.closeTabItem(b.items[0].get());
  // The delegate is not even asked whether the tab should close.
  EXPECT_TRUE(r.calls.empty());
  EXPECT_EQ(b.bar.countOfTabItems(), 1u);
}

TEST(TabBar, InsertingBeforeTheSelectionMovesItsIndex) {
  Bar b(600, 3);
  b.bar.selectTabItem(b.items[1].get());
  auto extra = std::make_shared<Item>(QStringLiteral("X"));
  b.bar.insertTabItem(extra, 0);
  // T1 was at index 1 and is pushed to 2 by the tab inserted at 0.
  EXPECT_EQ(b.bar.selectionIndex(), 2u);
  // An index past the end selects the first tab, which is now the inserted one.
  b.bar.selectTabItemAtIndex(99);
  EXPECT_EQ(b.bar.selectedTabItem(), extra.get());
}

TEST(TabBar, WidthsAreKeptWhileThePointerIsOverTheBar) {
  Bar b(600, 3);
  b.bar.update(false);
  ASSERT_EQ(b.widths(), (std::vector<double>{200, 200, 200}));
  // A point inside the bar of 600 by 22; from here on the widths are held.
  b.bar.pointerMovedTo(QPointF(300, 10));
  b.bar.selectTabItem(b.items[0].get());
  // Closing keeps the positions: the next tab takes the closed tab's width.
  b.bar.closeTabItem(b.items[1].get());
  // Two tabs are left, but the three widths stay. A fresh layout would give them 300 each and move
  // the close buttons away from under the pointer.
  EXPECT_EQ(b.widths(), (std::vector<double>{200, 200, 200}));
  EXPECT_EQ(b.bar.cellFrameAtIndex(1), QRectF(200, 0, 200, 22));
  // A tab added meanwhile waits in the overflow...
  b.add(QStringLiteral("T9"));
  b.add(QStringLiteral("T10"));
  // T0, T2, T9 and T10 now stand against three kept widths that already fill the 600 points, so
  // T10 has no place.
  EXPECT_TRUE(b.bar.cells()[3]->isInOverflowMenu());
  // ...until the pointer leaves and the widths are worked out again (animated).
  platform::Clock::installTestClock();
  // The point lies below the 22-point bar, which counts as leaving it. The test clock has to be
  // installed before this call, because the call starts the animation that the clock then drives.
  b.bar.pointerMovedTo(QPointF(300, 100));
  platform::Clock::advance(1.0);
  // With the widths released, four tabs share the bar at 600 / 4 = 150, and T10 leaves the
  // overflow for the last place at 450.
  EXPECT_EQ(b.widths(), (std::vector<double>{150, 150, 150, 150}));
  EXPECT_EQ(b.bar.cells()[3]->frame(), QRectF(450, 0, 150, 22));
  EXPECT_FALSE(b.bar.isAnimating());
  // The clock is set through static calls, so it is taken out again to keep it from reaching the
  // tests that follow.
  platform::Clock::removeTestClock();
}

TEST(TabBar, SingleTabHidesTheBar) {
  Bar b(600, 1);
  b.bar.setHideForSingleTab(true);
  EXPECT_EQ(b.bar.sizeHint().height(), 0);
  b.add(QStringLiteral("two"));
  EXPECT_EQ(b.bar.sizeHint().height(), 22);
}

TEST(TabCell, StepClampAndOverflowNotice) {
  Bar b(600, 2);
  struct Over : TabBarControlDelegate {
    int told = 0;
    void tabBar_tabItem_isInOverflowMenu(VQTabBarControl*, platform::ViewController*, bool) override { ++told; }
  } d;
  b.bar.setDelegate(&d);
  TBKTabBarCell* c = b.bar.cells()[0].get();
  // Steps are held between 0 and 7: -3 becomes 0 and 12 becomes 7.
  c->setCurrentStep(-3);
  EXPECT_EQ(c->currentStep(), 0);
  c->setCurrentStep(12);
  EXPECT_EQ(c->currentStep(), 7);
  // The cell is not in the overflow yet, so this changes nothing and the delegate is not told;
  // only the change to true below counts.
  c->setIsInOverflowMenu(false);
  EXPECT_EQ(d.told, 0);
  c->setIsInOverflowMenu(true);
  EXPECT_EQ(d.told, 1);
  // A renamed item renames its tab.
  b.items[1]->setTitle(QStringLiteral("Renamed"));
  EXPECT_EQ(b.bar.cells()[1]->stringValue(), QStringLiteral("Renamed"));
}

TEST(TabStyle, Metrics) {
  TBKYosemiteStyle y;
  TBKTabBarCell cell(nullptr);
  // A 22-point tab without the top divider: a 15-point close button at (x + 4, y + 3).
  EXPECT_EQ(y.closeButtonRectForTabCell(&cell, QRectF(10, 0, 100, 22)), QRectF(14, 3, 15, 15));
  EXPECT_EQ(y.closedTabBarHeight(), 0);
  y.setDrawTopDivider(true);
  // The closed bar keeps one point of height for the divider.
  EXPECT_EQ(y.closedTabBarHeight(), 1);
  TBKWhiteTabStyle w;
  // This style insets its button by 3 points both ways, hence (10 + 3, 0 + 3), with a side of 13.
  EXPECT_EQ(w.closeButtonRectForTabCell(&cell, QRectF(10, 0, 100, 18)), QRectF(13, 3, 13, 13));
  EXPECT_EQ(w.tabCellHeight(), 18);
}

TEST(TabBar, ArchiveKeepsTheSettings) {
  Bar b(600, 2);
  b.bar.setUseFullWidth(true);
  b.bar.setCellMaxWidth(220);
  b.bar.setHideForSingleTab(true);
  platform::KeyedArchiver coder;
  b.bar.encodeWithCoder(coder);
  // The archive has to be finished before its data is taken.
  coder.finishEncoding();
  auto in = platform::KeyedUnarchiver::open(coder.encodedData(), {});
  ASSERT_TRUE(in);
  auto decoded = VQTabBarControl::initWithCoder(*in);
  EXPECT_TRUE(decoded->useFullWidth());
  EXPECT_EQ(decoded->cellMaxWidth(), 220);
  EXPECT_TRUE(decoded->hideForSingleTab());
  // The test style overrides nothing but the label size and has no name of its own, so the bar
  // comes back with the name Yosemite.
  EXPECT_EQ(decoded->styleName(), QStringLiteral("Yosemite"));
  // A decoded bar takes tabs.
  decoded->addTabItem(std::make_shared<Item>(QStringLiteral("new")));
  // The archived bar had two tabs, yet the count is 1 after one is added: the settings come back,
  // the tabs do not.
  EXPECT_EQ(decoded->countOfTabItems(), 1u);
}

}  // namespace
