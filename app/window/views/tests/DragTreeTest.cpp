// The drag tree controller: group rows, drags within one parent, drop positions and removal.
#include "app/window/views/VQOutlineViews.h"
#include "app/window/views/VQTreeController.h"

#include <QMimeData>
#include <QTreeView>
#include <gtest/gtest.h>

using namespace views;

namespace {

QVariant item(const QString& name, QVariantList children = {}) {
  return QVariantMap{{QStringLiteral("name"), name}, {QStringLiteral("children"), children}};
}

QStringList childNames(const VQTreeNode* n) {
  QStringList out;
  for (const auto& c : n->childNodes()) out << c->representedObject().toMap().value("name").toString();
  return out;
}

struct Fixture {
  VQDragTreeController tc;
  QTreeView view;
  Fixture() {
    tc.setChildrenKeyPath("children");
    tc.setDisplayKey("name");
    tc.setOutlineView(&view);
    tc.setContent({item("Features", {item("A"), item("B"), item("C"), item("D")}), item("Classes", {item("X")})});
  }
  QModelIndex row(int top, int child) { return tc.index(child, 0, tc.index(top, 0)); }
};

}  // namespace

TEST(DragTreeController, DropPositionsFollowTheDropIndexAlone) {
  struct Case {
    QList<int> dragged;
    int dropIndex;
    QStringList expected;
  } cases[] = {
      {{0, 1}, 0, {"B", "A", "C", "D"}},
      {{0}, 3, {"B", "C", "A", "D"}},
      {{3}, 0, {"D", "A", "B", "C"}},
      {{1, 2}, 4, {"A", "D", "B", "C"}},
  };
  for (const Case& c : cases) {
    Fixture f;
    QModelIndexList rows;
    for (int i : c.dragged) rows << f.row(0, i);
    std::unique_ptr<QMimeData> data(f.tc.mimeData(rows));
    ASSERT_TRUE(data);
    EXPECT_TRUE(data->hasFormat(VQDragTreeController::kPasteboardType));
    EXPECT_FALSE(data->text().isEmpty());
    ASSERT_TRUE(f.tc.dropMimeData(data.get(), Qt::MoveAction, c.dropIndex, 0, f.tc.index(0, 0)));
    EXPECT_EQ(childNames(f.tc.arrangedObjects()->childAt(0)), c.expected);
  }
}

TEST(DragTreeController, RefusesMixedParentsAndDropsOnItems) {
  Fixture f;
  EXPECT_EQ(f.tc.mimeData({f.row(0, 0), f.row(1, 0)}), nullptr);
  std::unique_ptr<QMimeData> data(f.tc.mimeData({f.row(0, 1)}));
  ASSERT_TRUE(data);
  EXPECT_FALSE(f.tc.canDropMimeData(data.get(), Qt::MoveAction, -1, -1, f.row(0, 0)));
  QMimeData foreign;
  foreign.setText("A");
  EXPECT_FALSE(f.tc.canDropMimeData(&foreign, Qt::MoveAction, 0, 0, f.tc.index(0, 0)));
  // Moving a node into another parent.
  ASSERT_TRUE(f.tc.dropMimeData(data.get(), Qt::MoveAction, 1, 0, f.tc.index(1, 0)));
  EXPECT_EQ(childNames(f.tc.arrangedObjects()->childAt(1)), (QStringList{"X", "B"}));
}

TEST(DragTreeController, GroupRowsAreNotSelectableAndRowsStayExpanded) {
  Fixture f;
  EXPECT_FALSE(f.tc.flags(f.tc.index(0, 0)) & Qt::ItemIsSelectable);
  EXPECT_TRUE(f.tc.flags(f.row(0, 0)) & Qt::ItemIsSelectable);
  f.view.collapse(f.tc.index(0, 0));
  EXPECT_TRUE(f.view.isExpanded(f.tc.index(0, 0)));
  int actions = 0;
  f.tc.setSelectionAction([&] { ++actions; });
  setSelectedItems(&f.view, {f.row(0, 2)});
  EXPECT_EQ(actions, 1);
  // New content keeps the selected object selected where it now is.
  f.tc.setContent({item("Features", {item("C"), item("A")}), item("Classes")});
  const QModelIndexList sel = selectedItems(&f.view);
  ASSERT_EQ(sel.size(), 1);
  EXPECT_EQ(f.tc.data(sel[0]).toString(), "C");
  f.tc.remove();
  EXPECT_EQ(childNames(f.tc.arrangedObjects()->childAt(0)), QStringList{"A"});
}
