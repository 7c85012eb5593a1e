/*
 * Builds a tree of nodes over plain values or model objects and serves it to a QTreeView as an
 * item model. setContent() stores the list and rebuild() replaces every node, so a node pointer
 * lasts only until the next rebuild; selections are carried across as index paths or represented
 * objects instead. Model indexes carry the node pointer, and structural changes run inside a model
 * reset. In the drag controller, mimeData() remembers the dragged nodes and dropMimeData() uses
 * them, either writing the children arrays of the model objects and rebuilding, or moving the
 * nodes themselves. remove() follows the same split.
 */
#include "app/window/views/VQTreeController.h"

#include "app/window/views/VQKeyValue.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QMimeData>
#include <algorithm>

namespace views {

// Deeper content is refused: a cycle of objects that hold each other would not end.
static constexpr int kMaxDepth = 256;

// Passing a parent sets only the back pointer. The node is not listed among that parent's children
// until insertChild() puts it there, and until then indexInParent() gives -1.
VQTreeNode::VQTreeNode(QVariant representedObject, VQTreeNode* parent)
    : representedObject_(std::move(representedObject)), parent_(parent) {}

// Compares addresses, not represented objects, so siblings with equal values keep distinct
// positions. The search is linear in the number of siblings.
qsizetype VQTreeNode::indexInParent() const {
  if (!parent_) return -1;
  for (size_t i = 0; i < parent_->children_.size(); ++i)
    if (parent_->children_[i].get() == this) return qsizetype(i);
  return -1;
}

IndexPath VQTreeNode::indexPath() const {
  IndexPath path;
  // Climbs until a node without a parent, which adds no step itself: the root has an empty path,
  // and the second child of the first top-level row has [0, 1].
  for (const VQTreeNode* n = this; n->parent_; n = n->parent_) path.prepend(int(n->indexInParent()));
  return path;
}

// Takes ownership of a node that must not be null. The position is clamped, so 9 in a list of
// three appends. The returned pointer stays valid when the vector grows, because only the owning
// pointers move and not the nodes.
VQTreeNode* VQTreeNode::insertChild(std::unique_ptr<VQTreeNode> node, qsizetype at) {
  at = std::clamp<qsizetype>(at, 0, countOfChildNodes());
  node->parent_ = this;
  VQTreeNode* raw = node.get();
  children_.insert(children_.begin() + at, std::move(node));
  return raw;
}

// Hands the node with its whole subtree to the caller; dropping the result deletes them. A
// position out of range gives null and changes nothing.
std::unique_ptr<VQTreeNode> VQTreeNode::takeChild(qsizetype at) {
  if (at < 0 || at >= countOfChildNodes()) return nullptr;
  auto node = std::move(children_[size_t(at)]);
  children_.erase(children_.begin() + at);
  node->parent_ = nullptr;
  return node;
}

QString VQTreeNode::description() const {
  QStringList parts;
  for (int i : indexPath()) parts << QString::number(i);
  return QStringLiteral("<VQTreeNode %1: %2>").arg(parts.join(u'.'), representedObject_.toString());
}

// ---------------------------------------------------------------------------------------------

VQTreeController::VQTreeController(QObject* parent) : QAbstractItemModel(parent), root_(std::make_unique<VQTreeNode>()) {}

VQTreeController::~VQTreeController() = default;

QVariantList VQTreeController::childrenOf(const QVariant& object) const {
  // Without a key path no object has children, so the content shows as a flat list.
  if (childrenKeyPath_.isEmpty()) return {};
  return valueForKeyPath(object, childrenKeyPath_).toList();
}

void VQTreeController::build(VQTreeNode* node, const QVariantList& objects, int depth) {
  // Top-level objects are built at depth 0, so depths 0 to 256 get nodes and the recursion ends
  // there.
  if (depth > kMaxDepth) return;
  for (const QVariant& o : objects) {
    VQTreeNode* child = node->insertChild(std::make_unique<VQTreeNode>(o), node->countOfChildNodes());
    build(child, childrenOf(o), depth + 1);
  }
}

// Frees the whole old tree, so pointers to its nodes must be dropped or turned into objects or
// paths beforehand. The reset also makes views give up indexes that carry those pointers.
void VQTreeController::rebuild() {
  beginResetModel();
  root_ = std::make_unique<VQTreeNode>();
  build(root_.get(), content_, 0);
  endResetModel();
}

void VQTreeController::setContent(const QVariantList& content) {
  content_ = content;
  rebuild();
  // Keep the selected paths that still lead to a node.
  QList<IndexPath> kept;
  for (const IndexPath& p : selection_) {
    const VQTreeNode* n = nodeAtIndexPath(p);
    // nodeAtIndexPath() stops at the last node it reaches, so the node's own path has to be
    // compared. If [0, 3] is selected and the first row now has two children, the walk ends at [0]
    // and the path is dropped.
    if (n && n->indexPath() == p) kept << p;
  }
  setSelectionIndexPaths(kept);
}

void VQTreeController::setSelectionIndexPaths(const QList<IndexPath>& paths) {
  // An unchanged list emits no signal. The comparison includes order, so the same paths in another
  // order count as a change.
  if (paths == selection_) return;
  selection_ = paths;
  Q_EMIT selectionIndexPathsChanged();
}

QList<VQTreeNode*> VQTreeController::selectedNodes() const {
  QList<VQTreeNode*> out;
  // Paths are not checked when they are set, so one that leads nowhere is skipped here by the same
  // comparison as in setContent().
  for (const IndexPath& p : selection_)
    if (VQTreeNode* n = nodeAtIndexPath(p); n && n->indexPath() == p) out << n;
  return out;
}

QVariantList VQTreeController::selectedObjects() const {
  QVariantList out;
  for (VQTreeNode* n : selectedNodes()) out << n->representedObject();
  return out;
}

IndexPath VQTreeController::indexPathOfObject(const QVariant& object) const {
  return indexPathOfObject(object, root_->childNodes());
}

// The path returned is counted from the root of the tree, even when `nodes` is the child list of a
// deeper node.
IndexPath VQTreeController::indexPathOfObject(const QVariant& object, const std::vector<std::unique_ptr<VQTreeNode>>& nodes) {
  // Iterative depth-first walk: deep trees cannot exhaust the stack.
  std::vector<std::pair<const std::vector<std::unique_ptr<VQTreeNode>>*, size_t>> stack{{&nodes, 0}};
  while (!stack.empty()) {
    auto& [list, i] = stack.back();
    if (i >= list->size()) {
      stack.pop_back();
      continue;
    }
    // The position is advanced before the push_back below, which may reallocate the stack and
    // leave `list` and `i` dangling. Neither may be used after it.
    const VQTreeNode* n = (*list)[i++].get();
    if (valuesEqual(n->representedObject(), object)) return n->indexPath();
    if (!n->childNodes().empty()) stack.push_back({&n->childNodes(), 0});
  }
  return {};
}

VQTreeNode* VQTreeController::nodeAtIndexPath(const IndexPath& path) const { return nodeAtIndexPath(path, root_->childNodes()); }

VQTreeNode* VQTreeController::nodeAtIndexPath(const IndexPath& path, const std::vector<std::unique_ptr<VQTreeNode>>& nodes) {
  VQTreeNode* reached = nullptr;
  const std::vector<std::unique_ptr<VQTreeNode>>* level = &nodes;
  for (int step : path) {
    if (step < 0 || size_t(step) >= level->size()) break;
    reached = (*level)[size_t(step)].get();
    level = &reached->childNodes();
  }
  return reached;
}

VQTreeNode* VQTreeController::nodeForIndex(const QModelIndex& index) const {
  // The cast is unchecked, so the index must come from this model and from the current tree.
  return index.isValid() ? static_cast<VQTreeNode*>(index.internalPointer()) : nullptr;
}

QModelIndex VQTreeController::indexForNode(const VQTreeNode* node, int column) const {
  // The root maps to the invalid index, which is how Qt names the parent of top-level rows.
  if (!node || node == root_.get() || !node->parentNode()) return {};
  return createIndex(int(node->indexInParent()), column, const_cast<VQTreeNode*>(node));
}

QModelIndex VQTreeController::index(int row, int column, const QModelIndex& parent) const {
  const VQTreeNode* p = parent.isValid() ? nodeForIndex(parent) : root_.get();
  VQTreeNode* n = p ? p->childAt(row) : nullptr;
  // childAt() gives null for a row out of range, so no index is made without a node behind it.
  return n && column >= 0 && column < columnCount(parent) ? createIndex(row, column, n) : QModelIndex();
}

QModelIndex VQTreeController::parent(const QModelIndex& child) const {
  const VQTreeNode* n = nodeForIndex(child);
  return n ? indexForNode(n->parentNode()) : QModelIndex();
}

int VQTreeController::rowCount(const QModelIndex& parent) const {
  // By Qt convention only column 0 has children.
  if (parent.column() > 0) return 0;
  const VQTreeNode* p = parent.isValid() ? nodeForIndex(parent) : root_.get();
  return p ? int(p->countOfChildNodes()) : 0;
}

int VQTreeController::columnCount(const QModelIndex&) const { return 1; }

QVariant VQTreeController::data(const QModelIndex& index, int role) const {
  const VQTreeNode* n = nodeForIndex(index);
  if (!n || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
  const QVariant v = displayKey_.isEmpty() ? n->representedObject() : valueForKeyPath(n->representedObject(), displayKey_);
  return v.toString();
}

// Moves a node with its subtree; the pointer stays valid. `at` counts in the list after the node
// has left it: in A, B, C, moving A to 2 under the same parent gives B, C, A. Only nodes move, so
// content_ keeps its order and a later rebuild() starts from that.
void VQTreeController::moveNode(VQTreeNode* node, VQTreeNode* newParent, qsizetype at) {
  VQTreeNode* oldParent = node ? node->parentNode() : nullptr;
  if (!oldParent || !newParent) return;
  // A node cannot move below itself.
  for (const VQTreeNode* n = newParent; n; n = n->parentNode())
    if (n == node) return;
  const qsizetype from = node->indexInParent();
  beginResetModel();
  auto owned = oldParent->takeChild(from);
  newParent->insertChild(std::move(owned), at);
  endResetModel();
}

// ---------------------------------------------------------------------------------------------

VQDragTreeController::VQDragTreeController(QObject* parent) : VQTreeController(parent) {}

void VQDragTreeController::setOutlineView(QTreeView* view) {
  outlineView_ = view;
  // The model is set before the selection model is used below, because setModel() gives the view a
  // new selection model. The view must not be null.
  view->setModel(this);
  view->setDragEnabled(true);
  view->setAcceptDrops(true);
  view->setDropIndicatorShown(true);
  view->setDragDropMode(QAbstractItemView::DragDrop);
  view->setDefaultDropAction(Qt::MoveAction);
  view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  view->expandAll();
  // Rows may be expanded, never collapsed.
  connect(view, &QTreeView::collapsed, view, [view](const QModelIndex& i) { view->expand(i); });
  connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    // The action is read when the signal arrives, so it may be set or replaced after the view is
    // connected.
    if (action_) action_();
  });
}

QList<VQTreeNode*> VQDragTreeController::selectedNodesOfView() const {
  QList<VQTreeNode*> out;
  if (!outlineView_ || !outlineView_->selectionModel()) return out;
  // The pointers point into the current tree. Callers that rebuild first copy out the represented
  // objects.
  for (const QModelIndex& i : outlineView_->selectionModel()->selectedRows()) out << nodeForIndex(i);
  return out;
}

void VQDragTreeController::selectNodes(const QList<VQTreeNode*>& nodes) {
  if (!outlineView_ || !outlineView_->selectionModel()) return;
  QItemSelection selection;
  for (VQTreeNode* n : nodes)
    if (const QModelIndex i = indexForNode(n); i.isValid()) selection.select(i, i);
  // ClearAndSelect means that an empty list clears the selection.
  outlineView_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void VQDragTreeController::setContent(const QVariantList& content) {
  QVariantList kept;
  // The objects are collected before the nodes that hold them are freed; draggedNodes_ is cleared
  // for the same reason.
  for (VQTreeNode* n : selectedNodesOfView()) kept << n->representedObject();
  draggedNodes_.clear();
  VQTreeController::setContent(content);
  if (!outlineView_) return;
  // A model reset makes the view forget which rows were expanded.
  outlineView_->expandAll();
  QList<VQTreeNode*> again;
  for (const QVariant& o : kept)
    if (VQTreeNode* n = nodeAtIndexPath(indexPathOfObject(o)); n && !indexPathOfObject(o).isEmpty()) again << n;
  selectNodes(again);
}

Qt::ItemFlags VQDragTreeController::flags(const QModelIndex& index) const {
  const VQTreeNode* n = nodeForIndex(index);
  // The invalid index stands for the root, so rows can be dropped between top-level rows.
  if (!n) return Qt::ItemIsDropEnabled;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsDropEnabled;
  // Top-level rows are group rows: not selectable.
  if (n->parentNode() != arrangedObjects()) f |= Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
  return f;
}

QMimeData* VQDragTreeController::mimeData(const QModelIndexList& indexes) const {
  QList<VQTreeNode*> nodes;
  for (const QModelIndex& i : indexes)
    if (VQTreeNode* n = nodeForIndex(i); n && !nodes.contains(n)) nodes << n;
  if (nodes.isEmpty()) return nullptr;
  for (VQTreeNode* n : nodes)
    if (n->parentNode() != nodes.first()->parentNode()) {
      QApplication::beep();
      return nullptr;
    }
  draggedNodes_ = nodes;
  auto* data = new QMimeData;
  // This format only marks the drag as ours. dropMimeData() takes the rows from draggedNodes_, not
  // from the data, so both must be set together.
  data->setData(kPasteboardType, QByteArray());
  QStringList text;
  for (VQTreeNode* n : nodes) text << n->description();
  data->setText(QStringLiteral("(") + text.join(QStringLiteral(", ")) + QStringLiteral(")"));
  return data;
}

bool VQDragTreeController::canDropMimeData(const QMimeData* data, Qt::DropAction, int row, int, const QModelIndex&) const {
  // A move of our own rows, between rows only.
  return data && data->hasFormat(kPasteboardType) && !draggedNodes_.isEmpty() && row != -1;
}

// The root is excluded because its rows come from content_, not from a key of an object.
bool VQDragTreeController::isModelArray(const VQTreeNode* node) const {
  return node && node != arrangedObjects() && !childrenKeyPath().isEmpty() &&
         canSetValueForKeyPath(node->representedObject(), childrenKeyPath());
}

void VQDragTreeController::reloadKeepingSelection(const QVariantList& kept) {
  // Cleared before the rebuild frees the nodes these pointers refer to.
  draggedNodes_.clear();
  rebuild();
  QList<VQTreeNode*> again;
  for (const QVariant& o : kept) {
    const IndexPath path = indexPathOfObject(o);
    if (VQTreeNode* n = nodeAtIndexPath(path); n && !path.isEmpty()) again << n;
  }
  if (outlineView_) {
    outlineView_->expandAll();
    selectNodes(again);
  }
}

// Over a writable children array the drop edits a copy of the target's array, writes it back and
// rebuilds; otherwise it moves the nodes within one reset. `row` counts in the list as it was
// before any row left it.
bool VQDragTreeController::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column, const QModelIndex& parent) {
  if (!canDropMimeData(data, action, row, column, parent)) return false;
  VQTreeNode* target = parent.isValid() ? nodeForIndex(parent) : arrangedObjects();
  const QList<VQTreeNode*> kept = selectedNodesOfView();
  const qsizetype c = row;
  // A node cannot move below itself.
  const auto below = [target](const VQTreeNode* node) {
    for (const VQTreeNode* t = target; t; t = t->parentNode())
      if (t == node) return true;
    return false;
  };

  if (isModelArray(target)) {
    // The model's own children arrays change; the nodes follow from them.
    const QVariant targetObject = target->representedObject();
    QVariantList children = childrenOf(targetObject);
    const auto place = [&children](qsizetype at, const QVariant& o) {
      children.insert(std::clamp<qsizetype>(at, 0, children.size()), o);
    };
    for (VQTreeNode* node : std::as_const(draggedNodes_)) {
      if (below(node)) continue;
      const QVariant object = node->representedObject();
      qsizetype i = -1;
      for (qsizetype k = 0; k < children.size(); ++k)
        if (valuesEqual(children[k], object)) {
          i = k;
          break;
        }
      if (i >= 0) {
        children.removeAt(i);
        // Taking out an earlier element shifts the drop position down by one. In A, B, C, D with A
        // dropped at row 3, removal leaves B, C, D, and inserting at 2 gives B, C, A, D. D dropped
        // at row 1 needs no shift and gives A, D, B, C.
        place(i < c ? c - 1 : c, object);
        continue;
      }
      // From another parent: it leaves that parent's array first. A parent whose array cannot be
      // changed keeps it, and it is not copied here either.
      VQTreeNode* former = node->parentNode();
      if (!isModelArray(former)) continue;
      QVariantList formerChildren = childrenOf(former->representedObject());
      for (qsizetype k = 0; k < formerChildren.size(); ++k)
        if (valuesEqual(formerChildren[k], object)) {
          formerChildren.removeAt(k);
          break;
        }
      // When this write is refused the object does not enter `children`, so it cannot end up under
      // both parents.
      if (!setValueForKeyPath(former->representedObject(), childrenKeyPath(), formerChildren)) continue;
      place(c, object);
    }
    setValueForKeyPath(targetObject, childrenKeyPath(), children);
    QVariantList keptObjects;
    // The reload frees the nodes in `kept`, so their objects are taken out first.
    for (VQTreeNode* n : kept) keptObjects << n->representedObject();
    reloadKeepingSelection(keptObjects);
    return true;
  }

  beginResetModel();
  for (VQTreeNode* node : std::as_const(draggedNodes_)) {
    if (below(node)) continue;
    VQTreeNode* former = node->parentNode();
    if (!former) continue;
    const qsizetype i = node->indexInParent();
    auto owned = former->takeChild(i);
    // Every row goes to the index computed from the drop index alone.
    const qsizetype at = (former == target && i < c) ? c - 1 : c;
    target->insertChild(std::move(owned), at);
  }
  endResetModel();
  draggedNodes_.clear();
  if (outlineView_) {
    outlineView_->expandAll();
    // Node pointers can be reused here, since the nodes were moved and not rebuilt.
    selectNodes(kept);
  }
  // After a move QAbstractItemView asks the source model to remove the dragged rows. removeRows()
  // is not overridden, so the base class declines and the rows just dropped stay.
  return true;
}

void VQDragTreeController::remove() {
  const QList<VQTreeNode*> nodes = selectedNodesOfView();
  if (nodes.isEmpty()) return;
  // A node whose ancestor goes too is taken with it.
  const auto ancestorSelected = [&nodes](const VQTreeNode* n) {
    for (const VQTreeNode* p = n->parentNode(); p; p = p->parentNode())
      if (nodes.contains(const_cast<VQTreeNode*>(p))) return true;
    return false;
  };
  QList<VQTreeNode*> roots;
  // Without this filter a child would be handled again after its ancestor had already taken it out
  // of the tree.
  for (VQTreeNode* n : nodes)
    if (!ancestorSelected(n)) roots << n;

  // Model objects leave their parent's children array; rows over plain values leave the tree.
  bool modelChanged = false;
  QVariantList treeOnly;
  for (VQTreeNode* n : roots) {
    VQTreeNode* p = n->parentNode();
    if (!isModelArray(p)) {
      treeOnly << n->representedObject();
      continue;
    }
    // Read again for every row, so that the write made for an earlier sibling is taken into
    // account.
    QVariantList children = childrenOf(p->representedObject());
    for (qsizetype k = 0; k < children.size(); ++k)
      if (valuesEqual(children[k], n->representedObject())) {
        children.removeAt(k);
        // The write stands to the left of ||, so it runs even when modelChanged is already true.
        // The other order would skip every write after the first success.
        modelChanged = setValueForKeyPath(p->representedObject(), childrenKeyPath(), children) || modelChanged;
        break;
      }
  }
  if (modelChanged) reloadKeepingSelection({});
  beginResetModel();
  draggedNodes_.clear();
  if (modelChanged) {
    // The reload has freed the nodes in `roots`, so the remaining rows are looked up by their
    // objects. In the other branch nothing was rebuilt and the pointers still hold.
    for (const QVariant& o : treeOnly) {
      const IndexPath path = indexPathOfObject(o);
      if (VQTreeNode* n = nodeAtIndexPath(path); n && !path.isEmpty() && n->parentNode()) n->parentNode()->takeChild(n->indexInParent());
    }
  } else {
    for (VQTreeNode* n : roots)
      if (VQTreeNode* p = n->parentNode()) p->takeChild(n->indexInParent());
  }
  endResetModel();
  if (outlineView_) outlineView_->expandAll();
}

}  // namespace views
