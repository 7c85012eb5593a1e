/*
 * Drives a grid of items through the keyboard, the mouse, scrolling and direct calls, and checks
 * selection, geometry and reuse of item views. Each test builds a Grid, which joins the view to a
 * counting Delegate and fills it with fake items. The view asks the delegate for tiles, groups and
 * name matches, and the delegate's counters and key list show which calls arrived. The expected
 * frames follow from 8 columns of 100 inside a border of 18.
 */
#include "kit/VQCollectionView.h"

#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// An item is just its index plus one stored as a pointer, so item 0 is not null; it must never be
// dereferenced.
void* item(qsizetype i) { return reinterpret_cast<void*>(quintptr(i + 1)); }
qsizetype indexOf(void* p) { return qsizetype(reinterpret_cast<quintptr>(p)) - 1; }

class Tile : public VQCollectionViewItem {
 public:
  Tile() : view_(new QWidget), field_(new QLineEdit(view_)) {}
  // field_ is a child of view_, so Qt deletes it along with the view.
  ~Tile() override { delete view_; }
  QWidget* view() override { return view_; }
  void* representedObject() const override { return object_; }
  void setRepresentedObject(void* o) override { object_ = o; }
  QLineEdit* field() const { return field_; }
  bool selected = false;

 private:
  QWidget* view_;
  QLineEdit* field_;
  void* object_ = nullptr;
};

class Delegate : public VQCollectionViewDelegate {
 public:
  // Decides which optional calls the grid may make. Grouping is announced only when grouped is
  // set, and paste: is not answered.
  bool respondsToSelector(std::string_view s) const override {
    return s == "doubleClickedCollectionView:" || (s == "collectionView:groupsForContent:" && grouped) || s == "copy:";
  }
  std::unique_ptr<VQCollectionViewItem> reusableViewControllerForCollectionView(VQCollectionView*) override {
    ++made;
    return std::make_unique<Tile>();
  }
  void collectionView_willShowViewController_forItem(VQCollectionView*, VQCollectionViewItem* c, void* it) override {
    c->setRepresentedObject(it);
  }
  void collectionView_updateViewControllerAsSelected_forItem(VQCollectionView*, VQCollectionViewItem* c, void*) override {
    static_cast<Tile*>(c)->selected = true;
  }
  void collectionView_updateViewControllerAsDeselected_forItem(VQCollectionView*, VQCollectionViewItem* c, void*) override {
    static_cast<Tile*>(c)->selected = false;
  }
  double groupHeaderHeightForCollectionView_group(VQCollectionView*, const VQCollectionViewGroup* g) override {
    // A titled group, and the null group, get a header of 42; an untitled one gets 0, matching the
    // null header view returned below.
    return !g || g->title ? 42 : 0;
  }
  VQCollectionViewHeader* collectionView_headerForGroup(VQCollectionView*, const VQCollectionViewGroup& g) override {
    if (!g.title) return nullptr;
    auto* h = new VQCollectionViewHeader;
    h->setTitle(*g.title);
    return h;
  }
  std::optional<QList<VQCollectionViewGroup>> collectionView_groupsForContent(VQCollectionView*, const QList<void*>& c) override {
    ++groupRequests;
    // The three groups below need 10 items for the first two; 30 items split into 7, 3 and 20,
    // while a shorter list stays one group.
    if (c.size() < 10) return QList<VQCollectionViewGroup>{{QString("All"), 0, c.size()}};
    return QList<VQCollectionViewGroup>{{QString("First"), 0, 7}, {std::nullopt, 7, 3}, {QString("Rest"), 10, c.size() - 10}};
  }
  bool collectionView_nameOfItem_startsWith(VQCollectionView*, void* it, const QString& t) override {
    // The extra match makes typing b find item 12, since the names themselves all start with item.
    return QStringLiteral("item%1").arg(indexOf(it)).startsWith(t) || (t == "b" && indexOf(it) == 12);
  }
  void doubleClickedCollectionView(VQCollectionView*) override { ++doubleClicks; }
  void keyDown(const platform::Event& e) override { keys << e.charactersIgnoringModifiers(); }
  void copy(QObject*) override { ++copies; }

  bool grouped = false;
  int made = 0, groupRequests = 0, doubleClicks = 0, copies = 0;
  QStringList keys;
};

struct Grid {
  explicit Grid(qsizetype n, bool grouped = false, int height = 530) {
    d.grouped = grouped;
    v.setFrameShape(QFrame::NoFrame);
    v.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    v.setDelegate(&d);
    v.resize(836, height);  // 8 columns of 100 inside the border of 18
    v.show();
    QList<void*> items;
    for (qsizetype i = 0; i < n; ++i) items << item(i);
    v.setContent(items);
    v.setFocus();
    QApplication::processEvents();
  }
  // Declared before v, so the view is destroyed while its delegate still exists.
  Delegate d;
  VQCollectionView v;
};

TEST(CollectionView, IconHeightHasAFloorOfFive) {
  Grid g(20);
  g.v.setIconHeight(2);
  EXPECT_EQ(g.v.iconHeight(), 5);
  EXPECT_EQ(g.v.cellSize(), QSizeF(5, 5));
  g.v.setIconHeight(100);
  EXPECT_EQ(g.v.columnCount(), 8);
  // Item 9 sits in the second row and second column: 18 + 100 = 118 both ways.
  EXPECT_EQ(g.v.frameForItemAtIndex(9), QRectF(118, 118, 100, 100));
}

TEST(CollectionView, PagesScrollByWholeRows) {
  struct Case {
    double cell;
    int start;
    bool down;
    int expected;
  };
  // A page is the whole rows that fit in 530: 5 rows of 100 give 500, 7 rows of 75 give 525, and a
  // cell of 600 does not move at all. Going up from 300 stops at 0.
  const Case cases[] = {{100, 0, true, 500}, {100, 700, false, 200}, {100, 300, false, 0}, {600, 0, true, 0},
                        {75, 0, true, 525}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cell);
    Grid g(400);
    g.v.setIconHeight(c.cell);
    ASSERT_EQ(g.v.visibleRect().height(), 530);
    g.v.verticalScrollBar()->setValue(c.start);
    c.down ? g.v.scrollPageDown() : g.v.scrollPageUp();
    EXPECT_EQ(g.v.visibleRect().y(), c.expected);
  }
}

TEST(CollectionView, KeysReachTheDelegateAsTheGridLeavesThem) {
  struct Case {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    QStringList delegateKeys;
    QList<qsizetype> selection;  // after the key, from a selection of item 9
  };
  const QString down(QChar(0xF701));
  const Case cases[] = {
      {"command down", Qt::Key_Down, Qt::ControlModifier, {down}, {9}},
      {"down", Qt::Key_Down, Qt::NoModifier, {}, {17}},
      {"up", Qt::Key_Up, Qt::NoModifier, {}, {1}},
      {"left", Qt::Key_Left, Qt::NoModifier, {}, {8}},
      {"right", Qt::Key_Right, Qt::NoModifier, {}, {10}},
      {"shift right", Qt::Key_Right, Qt::ShiftModifier, {}, {9, 10}},
      {"letter", Qt::Key_B, Qt::NoModifier, {"b"}, {12}},
      {"command letter", Qt::Key_C, Qt::ControlModifier, {"c"}, {9}},
      {"return", Qt::Key_Return, Qt::NoModifier, {}, {9}},
      {"page down", Qt::Key_PageDown, Qt::NoModifier, {}, {9}},
  };
  // Item 9 is in the second of 8 columns, so down gives 17 and up gives 1. A new grid per case
  // keeps the key list and selection from carrying over.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Grid g(100);
    g.v.setSelectionIndexes({9});
    QTest::keyClick(&g.v, c.key, c.mods);
    EXPECT_EQ(g.d.keys, c.delegateKeys);
    EXPECT_EQ(g.v.selectionIndexes(), c.selection);
  }
}

TEST(CollectionView, ReturnGivesTheFocusToTheSelectedCellsField) {
  Grid g(30);
  g.v.activateWindow();
  g.v.setSelectionIndexes({4});
  QTest::keyClick(&g.v, Qt::Key_Return);
  auto* tile = static_cast<Tile*>(g.v.itemControllerAtIndex(4));
  ASSERT_TRUE(tile);
  EXPECT_TRUE(tile->field()->hasFocus() || QApplication::focusWidget() == tile->field());
  EXPECT_TRUE(g.d.keys.isEmpty());
}

TEST(CollectionView, ClicksSelectExtendAndToggle) {
  Grid g(40);
  // Item frames are in content coordinates, clicks in viewport ones, so the scroll offset is taken
  // off.
  auto at = [&](qsizetype i) { return g.v.frameForItemAtIndex(i).center().toPoint() - QPoint(0, int(g.v.visibleRect().y())); };
  struct Step {
    qsizetype index;
    Qt::KeyboardModifiers mods;
    QList<qsizetype> selection;
  };
  // The steps share one grid and each starts from the selection before it: Shift extends from 3 to
  // 6, Control drops 5 and adds 20, a plain click replaces everything.
  const Step steps[] = {{3, Qt::NoModifier, {3}},
                        {6, Qt::ShiftModifier, {3, 4, 5, 6}},
                        {5, Qt::ControlModifier, {3, 4, 6}},
                        {20, Qt::ControlModifier, {3, 4, 6, 20}},
                        {11, Qt::NoModifier, {11}}};
  for (const Step& s : steps) {
    QTest::mouseClick(g.v.viewport(), Qt::LeftButton, s.mods, at(s.index));
    EXPECT_EQ(g.v.selectionIndexes(), s.selection) << s.index;
  }
  // A double click tells the delegate once; the right button's double click is a plain click.
  QTest::mouseDClick(g.v.viewport(), Qt::LeftButton, Qt::NoModifier, at(2));
  EXPECT_EQ(g.d.doubleClicks, 1);
  QTest::mouseDClick(g.v.viewport(), Qt::RightButton, Qt::NoModifier, at(7));
  EXPECT_EQ(g.d.doubleClicks, 1);
  // Clicks on an item view are the grid's too.
  auto* tile = g.v.itemControllerAtIndex(13);
  ASSERT_TRUE(tile);
  QTest::mouseClick(tile->view(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
  EXPECT_EQ(g.v.selectionIndexes(), QList<qsizetype>{13});
}

TEST(CollectionView, ItemViewsAreMadeForVisibleRowsAndReused) {
  Grid g(65535);
  // 530 points show 6 rows (5.3); 5 more are made ahead: 11 rows of 8.
  const qsizetype views = g.v.countOfItemViews();
  EXPECT_LE(views, 12 * 8);
  EXPECT_GE(views, 6 * 8);
  // Fifty pages and a jump to the end would need far more than 96 tiles if they were not reused.
  for (int i = 0; i < 50; ++i) g.v.scrollPageDown();
  g.v.verticalScrollBar()->setValue(g.v.verticalScrollBar()->maximum());
  EXPECT_LE(g.v.countOfItemViews(), 12 * 8);
  EXPECT_LE(g.d.made, 12 * 8);
  const auto shown = g.v.indexesOfShownItems();
  ASSERT_FALSE(shown.isEmpty());
  // 65535 items fill 8191 rows and leave 7 in the last one, ending at index 65534.
  EXPECT_EQ(shown.last(), 65534);
  // A reused tile must carry the object of the index it now shows.
  for (qsizetype i : shown) EXPECT_EQ(indexOf(g.v.itemControllerAtIndex(i)->representedObject()), i);
}

TEST(CollectionView, GroupsComeFromTheDelegateOnEveryReload) {
  Grid g(30, true);
  EXPECT_EQ(g.d.groupRequests, 1);
  ASSERT_EQ(g.v.groups().size(), 3);
  // First group: header of 42 below the border, then its 7 items in one row.
  EXPECT_EQ(g.v.frameForGroupHeader(0), QRectF(18, 18, 800, 42));
  EXPECT_EQ(g.v.frameForItemAtIndex(0), QRectF(18, 60, 100, 100));
  // The untitled group has no header: its items follow at once on a new row.
  EXPECT_EQ(g.v.frameForGroupHeader(1).height(), 0);
  EXPECT_EQ(g.v.frameForItemAtIndex(7), QRectF(18, 160, 100, 100));
  // The untitled row ends at 260, and the third header of 42 puts this row at 302.
  EXPECT_EQ(g.v.frameForItemAtIndex(10), QRectF(18, 302, 100, 100));
  EXPECT_EQ(g.v.indexOfItemAtPoint(QPointF(150, 320)), 11);
  EXPECT_EQ(g.v.indexOfItemAtPoint(QPointF(150, 280)), -1);  // on the second header
  // Down from the last row of a group goes to the same column below the header.
  g.v.setSelectionIndexes({8});
  g.v.moveSelection(0, 1, false);
  // Item 8 is in the second column of its group, which holds 7 to 9; the same column in the next
  // group is 10 + 1 = 11.
  EXPECT_EQ(g.v.selectionIndexes(), QList<qsizetype>{11});
  QList<void*> fewer;
  for (int i = 0; i < 5; ++i) fewer << item(i);
  g.v.setContent(fewer);
  EXPECT_EQ(g.d.groupRequests, 2);
  EXPECT_EQ(g.v.groups().size(), 1);
}

TEST(CollectionView, CopyGoesToADelegateThatAnswersIt) {
  Grid g(3);
  g.v.copy();
  g.v.paste();
  // paste: is not among the delegate's selectors, so the count must come from copy alone.
  EXPECT_EQ(g.d.copies, 1);
}

}  // namespace
