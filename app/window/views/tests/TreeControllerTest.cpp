// The tree controller's index-path walks, its item model, the outline's selection by items and
// the context outline's delegate calls.
#include "app/window/views/VQOutlineViews.h"
#include "app/window/views/VQTreeController.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

using namespace views;

namespace {

// Feeds the controller small trees of nested maps and checks how nodes, model indexes and
// selections are addressed by index path, a list of child positions from the root down. The
// controller reads names and children through configured keys and also serves as the model of the
// views, so one content value drives both. In the views, rows must be laid out and expanded before
// they can be clicked or selected, and a recording delegate turns calls into strings whose order
// is compared at the end.
QVariant item(const QString& name, QVariantList children = {}) {
  return QVariantMap{{QStringLiteral("name"), name}, {QStringLiteral("children"), children}};
}

// Categories (a, b, c) and Filters (d).
QVariantList sampleContent() {
  return {item("Categories", {item("a"), item("b", {item("b1")}), item("c")}), item("Filters", {item("d")})};
}

std::unique_ptr<VQTreeController> makeController() {
  auto tc = std::make_unique<VQTreeController>();
  tc->setChildrenKeyPath(QStringLiteral("children"));
  tc->setDisplayKey(QStringLiteral("name"));
  tc->setContent(sampleContent());
  return tc;
}

// A null node becomes "(none)", so that failed walks can sit in the same table as found names.
QString nameOf(const VQTreeNode* n) { return n ? n->representedObject().toMap().value("name").toString() : QStringLiteral("(none)"); }

}  // namespace

// A failing first step gives no node, while a later failure keeps the node reached so far: {0, 1,
// 3} goes to Categories, then to b, and stays there because b has a single child. As a first step,
// -1 fails just like 2, which is past the end.
TEST(TreeController, NodeAtIndexPathFollowsThePathAndStopsAtTheLastNodeReached) {
  auto tc = makeController();
  struct Case {
    IndexPath path;
    const char* expected;
  } cases[] = {
      {{}, "(none)"},        {{0}, "Categories"}, {{0, 1}, "b"},  {{0, 1, 0}, "b1"},
      {{0, 5}, "Categories"},  // the second step fails: the first node stays
      {{0, 1, 3}, "b"},      {{2}, "(none)"},     {{-1}, "(none)"}, {{1, 0, 0}, "d"},
  };
  for (const Case& c : cases) {
    QStringList p;
    for (int i : c.path) p << QString::number(i);
    EXPECT_EQ(nameOf(tc->nodeAtIndexPath(c.path)), QString::fromLatin1(c.expected)) << p.join('.').toStdString();
  }
}

TEST(TreeController, IndexPathOfObjectIsDepthFirstAndFindsTheFirstEqualObject) {
  auto tc = makeController();
  // The argument is a freshly built map, so the match is by value, not by identity.
  EXPECT_EQ(tc->indexPathOfObject(item("b1")), (IndexPath{0, 1, 0}));
  EXPECT_EQ(tc->indexPathOfObject(item("d")), (IndexPath{1, 0}));
  EXPECT_EQ(tc->indexPathOfObject(item("zzz")), IndexPath{});
  // Two equal objects: the one met first, a parent before its children.
  tc->setContent({item("x", {item("y")}), item("y")});
  EXPECT_EQ(tc->indexPathOfObject(item("y")), (IndexPath{0, 0}));
}

TEST(TreeController, ItemModelMirrorsTheNodesAndSelectionSurvivesNewContent) {
  auto tc = makeController();
  ASSERT_EQ(tc->rowCount(), 2);
  const QModelIndex cats = tc->index(0, 0);
  EXPECT_EQ(tc->data(cats).toString(), "Categories");
  EXPECT_EQ(tc->rowCount(cats), 3);
  // Row 0 under row 1 of Categories, which is the path {0, 1, 0}.
  const QModelIndex b1 = tc->index(0, 0, tc->index(1, 0, cats));
  EXPECT_EQ(tc->data(b1).toString(), "b1");
  EXPECT_EQ(tc->parent(b1).row(), 1);
  EXPECT_EQ(tc->nodeForIndex(b1)->indexPath(), (IndexPath{0, 1, 0}));

  tc->setSelectionIndexPaths({{0, 2}, {1, 0}});
  QVariantList content = sampleContent();
  content.removeLast();  // Filters goes away
  // The new content has one root, so {1, 0} leads nowhere and is dropped, while {0, 2} still names
  // c.
  tc->setContent(content);
  EXPECT_EQ(tc->selectionIndexPaths(), (QList<IndexPath>{{0, 2}}));
  EXPECT_EQ(nameOf(tc->selectedNodes().value(0)), "c");
}

TEST(TreeController, ContentThatHoldsItselfEndsAtAFixedDepth) {
  // An object whose children read back to an ever deeper tree must not recurse forever.
  QVariant deep = item("leaf");
  // Each round wraps the previous tree, giving 401 levels with "399" outermost. Without a cut the
  // loop below would count 401.
  for (int i = 0; i < 400; ++i) deep = item(QString::number(i), {deep});
  auto tc = std::make_unique<VQTreeController>();
  tc->setChildrenKeyPath("children");
  tc->setContent({deep});
  int depth = 0;
  for (const VQTreeNode* n = tc->arrangedObjects(); !n->isLeaf(); n = n->childAt(0)) ++depth;
  EXPECT_LE(depth, 260);
}

namespace {

struct RecordingDelegate : VQContextOutlineViewDelegate {
  QStringList calls;
  QMenu menu;
  bool answersSelectAll = false;
  // "selectAll:" is answered only once the flag is set, which lets one delegate serve both halves
  // of the test.
  bool respondsToSelector(std::string_view s) const override {
    return s == "outlineView:menuForItem:" || s == "outlineView:doubleClickOnItem:" || (answersSelectAll && s == "selectAll:");
  }
  QMenu* outlineView_menuForItem(VQContextOutlineView* v, const QModelIndex& i) override {
    calls << "menu:" + (i.isValid() ? v->model()->data(i).toString() : QStringLiteral("nil"));
    return nullptr;
  }
  void outlineView_doubleClickOnItem(VQContextOutlineView* v, const QModelIndex& i) override {
    calls << "double:" + (i.isValid() ? v->model()->data(i).toString() : QStringLiteral("nil"));
  }
  void selectAll(QObject*) override { calls << "selectAll"; }
};

}  // namespace

TEST(ContextOutlineView, AsksTheDelegateForMenusAndForwardsDoubleClicksAndSelectAll) {
  auto tc = makeController();
  VQContextOutlineView view;
  view.setModel(tc.get());
  view.setHeaderHidden(true);
  view.resize(200, 300);
  view.expandAll();
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  RecordingDelegate delegate;
  view.setDelegate(&delegate);

  // b is row 1 below Categories. visualRect gives a usable rectangle because expandAll and show
  // came first; a row under a collapsed parent has an empty one.
  const QRect rowB = view.visualRect(tc->index(1, 0, tc->index(0, 0)));
  QContextMenuEvent onRow(QContextMenuEvent::Mouse, rowB.center(), view.viewport()->mapToGlobal(rowB.center()));
  QApplication::sendEvent(view.viewport(), &onRow);
  // Below the last row: the menu of no item.
  QContextMenuEvent below(QContextMenuEvent::Mouse, QPoint(10, 290), view.viewport()->mapToGlobal(QPoint(10, 290)));
  QApplication::sendEvent(view.viewport(), &below);
  QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, rowB.center());

  // Select-all: without a delegate that answers it, nothing is selected.
  view.setSelectionMode(QAbstractItemView::ExtendedSelection);
  view.setFocus();
  // Compared with the earlier count rather than with 0, because the double click may have selected
  // a row.
  const qsizetype before = view.selectionModel()->selectedRows().size();
  QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(view.selectionModel()->selectedRows().size(), before);
  delegate.answersSelectAll = true;
  QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);

  // One selectAll for two key presses: the first came while the delegate did not answer the
  // selector.
  EXPECT_EQ(delegate.calls, (QStringList{"menu:b", "menu:nil", "double:b", "selectAll"}));
}

TEST(OutlineViewAdditions, SelectedItemsInRowOrderAndHiddenItemsSkipped) {
  auto tc = makeController();
  QTreeView view;
  view.setModel(tc.get());
  view.setSelectionMode(QAbstractItemView::ExtendedSelection);
  view.resize(200, 300);
  const QModelIndex cats = tc->index(0, 0), filters = tc->index(1, 0);
  view.expand(cats);  // Filters stays collapsed: d has no row
  // d has a valid index although it has no row on screen, so setSelectedItems has to skip it
  // itself.
  const QModelIndex a = tc->index(0, 0, cats), c = tc->index(2, 0, cats), d = tc->index(0, 0, filters);
  setSelectedItems(&view, {c, d, a});
  // Given as c, d, a; read back as a, c from top to bottom.
  const QModelIndexList got = selectedItems(&view);
  ASSERT_EQ(got.size(), 2);
  EXPECT_EQ(tc->data(got[0]).toString(), "a");
  EXPECT_EQ(tc->data(got[1]).toString(), "c");
  // The selection is replaced, not extended.
  setSelectedItems(&view, {filters});
  ASSERT_EQ(selectedItems(&view).size(), 1);
  EXPECT_EQ(tc->data(selectedItems(&view)[0]).toString(), "Filters");
}
