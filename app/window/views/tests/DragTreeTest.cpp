// The drag tree controller: group rows, drags within one parent, drop positions and removal.
#include "app/window/views/VQKeyValue.h"
#include "app/window/views/VQOutlineViews.h"
#include "app/window/views/VQTreeController.h"

#include <QMimeData>
#include <QTreeView>
#include <gtest/gtest.h>

using namespace views;

namespace {

// Builds a row as a dictionary. A QVariantMap is a value, so the controller holds copies, and the
// tests read results from its nodes rather than from these items.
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
  // Declared after the controller and so destroyed before it: the view is gone by the time its
  // model is.
  QTreeView view;
  Fixture() {
    tc.setChildrenKeyPath("children");
    tc.setDisplayKey("name");
    tc.setOutlineView(&view);
    tc.setContent({item("Features", {item("A"), item("B"), item("C"), item("D")}), item("Classes", {item("X")})});
  }
  QModelIndex row(int top, int child) { return tc.index(child, 0, tc.index(top, 0)); }
};

// Drags within the first group (A B C D): the rows dragged, where they are dropped, the order after.
struct DragCase {
  QList<int> dragged;
  // Counted among the group's rows before anything is moved: dropping A at 3 puts it between C and
  // D, which gives B C A D.
  int dropIndex;
  QStringList expected;
};
// The orders are those of moving the rows one after another to the same index. For A and B at 0, A
// stays first and B then goes in front of it, giving B A C D. For B and C at 4, B goes to the end
// and C follows it, giving A D B C.
const DragCase kDragCases[] = {
    {{0, 1}, 0, {"B", "A", "C", "D"}},
    {{0}, 3, {"B", "C", "A", "D"}},
    {{3}, 0, {"D", "A", "B", "C"}},
    {{1, 2}, 4, {"A", "D", "B", "C"}},
};

// The controller's drag data for rows of the first group; null when it refuses them.
template <class F>
std::unique_ptr<QMimeData> dragFromFirstGroup(F& f, const QList<int>& dragged) {
  QModelIndexList rows;
  for (int i : dragged) rows << f.row(0, i);
  // mimeData() returns a new object that belongs to the caller, hence the unique_ptr.
  return std::unique_ptr<QMimeData>(f.tc.mimeData(rows));
}

}  // namespace

TEST(DragTreeController, DropPositionsFollowTheDropIndexAlone) {
  for (const DragCase& c : kDragCases) {
    // A new fixture for each case, because a drop rearranges the tree.
    Fixture f;
    std::unique_ptr<QMimeData> data = dragFromFirstGroup(f, c.dragged);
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
  // In Qt a row of -1 means a drop on the item itself rather than between rows, and that is
  // refused.
  EXPECT_FALSE(f.tc.canDropMimeData(data.get(), Qt::MoveAction, -1, -1, f.row(0, 0)));
  QMimeData foreign;
  foreign.setText("A");
  // The text alone is not enough: data without the controller's own format is refused even over a
  // valid position.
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
  // C was the third row and is now the first, in a newly built dictionary, so the selection has to
  // be found again by the object and not by its row.
  const QModelIndexList sel = selectedItems(&f.view);
  ASSERT_EQ(sel.size(), 1);
  EXPECT_EQ(f.tc.data(sel[0]).toString(), "C");
  f.tc.remove();
  EXPECT_EQ(childNames(f.tc.arrangedObjects()->childAt(0)), QStringList{"A"});
}

namespace {

// Model objects: their children array is a property the controller writes back.
struct Model {
  // Owns the objects, while the children arrays hold plain pointers to them. Each object has its
  // own allocation, so those pointers stay valid when the vector grows.
  std::vector<std::unique_ptr<QObject>> objects;
  QObject* make(const QString& name, QList<QObject*> children = {}) {
    objects.push_back(std::make_unique<QObject>());
    QObject* o = objects.back().get();
    o->setProperty("name", name);
    QVariantList list;
    for (QObject* c : children) list << QVariant::fromValue(c);
    o->setProperty("children", list);
    return o;
  }
  static QStringList names(const QObject* o) {
    QStringList out;
    for (const QVariant& v : o->property("children").toList()) out << v.value<QObject*>()->property("name").toString();
    return out;
  }
};

// Reads the names from the tree, where Model::names reads them from the objects' arrays. Comparing
// both with one expected order shows that rows and model agree.
QStringList nodeNames(const VQTreeNode* n) {
  QStringList out;
  for (const auto& c : n->childNodes()) out << c->representedObject().value<QObject*>()->property("name").toString();
  return out;
}

struct ModelFixture {
  // Declared first and so destroyed last: the objects outlive the controller and the view that
  // refer to them.
  Model m;
  QObject* features;
  QObject* classes;
  VQDragTreeController tc;
  QTreeView view;
  ModelFixture() {
    features = m.make("Features", {m.make("A"), m.make("B"), m.make("C"), m.make("D")});
    classes = m.make("Classes", {m.make("X")});
    tc.setChildrenKeyPath("children");
    tc.setDisplayKey("name");
    tc.setOutlineView(&view);
    tc.setContent({QVariant::fromValue(features), QVariant::fromValue(classes)});
  }
  QModelIndex row(int top, int child) { return tc.index(child, 0, tc.index(top, 0)); }
};

}  // namespace

TEST(DragTreeController, ModelObjectsAreRearrangedInTheirOwnArrays) {
  for (const DragCase& c : kDragCases) {
    ModelFixture f;
    std::unique_ptr<QMimeData> data = dragFromFirstGroup(f, c.dragged);
    ASSERT_TRUE(data);
    ASSERT_TRUE(f.tc.dropMimeData(data.get(), Qt::MoveAction, c.dropIndex, 0, f.tc.index(0, 0)));
    // The model changed, and the rows show the model.
    EXPECT_EQ(Model::names(f.features), c.expected);
    EXPECT_EQ(nodeNames(f.tc.arrangedObjects()->childAt(0)), c.expected);
    EXPECT_TRUE(f.tc.draggedNodes().isEmpty());
  }
}

TEST(DragTreeController, ModelObjectMovesToAnotherParentAndKeepsTheSelection) {
  ModelFixture f;
  setSelectedItems(&f.view, {f.row(0, 3)});  // D
  std::unique_ptr<QMimeData> data(f.tc.mimeData({f.row(0, 1)}));  // B
  ASSERT_TRUE(data);
  ASSERT_TRUE(f.tc.dropMimeData(data.get(), Qt::MoveAction, 1, 0, f.tc.index(1, 0)));
  EXPECT_EQ(Model::names(f.features), (QStringList{"A", "C", "D"}));
  EXPECT_EQ(Model::names(f.classes), (QStringList{"X", "B"}));
  EXPECT_EQ(nodeNames(f.tc.arrangedObjects()->childAt(1)), (QStringList{"X", "B"}));
  // With B gone, D has moved from row 3 to row 2. It is still the one selected, and the moved B is
  // not.
  const QModelIndexList sel = selectedItems(&f.view);
  ASSERT_EQ(sel.size(), 1);
  EXPECT_EQ(f.tc.data(sel[0]).toString(), "D");
  // Removing takes the object out of its parent's array.
  f.tc.remove();
  EXPECT_EQ(Model::names(f.features), (QStringList{"A", "C"}));
  EXPECT_EQ(nodeNames(f.tc.arrangedObjects()->childAt(0)), (QStringList{"A", "C"}));
}

TEST(DragTreeController, ModelPathIsForObjectsThatTakeAChildrenArray) {
  // Dictionaries are copies and a missing property cannot be written: those rows move as rows.
  EXPECT_FALSE(canSetValueForKey(QVariant::fromValue(static_cast<QObject*>(nullptr)), "children"));
  EXPECT_FALSE(canSetValueForKey(QVariantMap{{"children", QVariantList{}}}, "children"));
  QObject o;
  o.setProperty("children", QVariantList{});
  EXPECT_TRUE(canSetValueForKey(QVariant::fromValue(&o), "children"));
  // QObject::setProperty would add an unknown name as a new dynamic property, so the name has to
  // be looked up first instead of trying the write.
  EXPECT_FALSE(canSetValueForKey(QVariant::fromValue(&o), "missing"));
  // A property declared by QObject counts as well, even though it was not set here.
  EXPECT_TRUE(canSetValueForKey(QVariant::fromValue(&o), "objectName"));
}
