#pragma once
// A tree of nodes over model objects, as outline views show it: the controller builds one node per
// object from its content (children read under `childrenKeyPath`), keeps the selection as index
// paths and is the item model that a QTreeView shows. Index paths are lists of child positions
// from the top level down.
#include <QAbstractItemModel>
#include <QTreeView>
#include <QList>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

namespace views {

using IndexPath = QList<int>;

class VQTreeNode {
 public:
  explicit VQTreeNode(QVariant representedObject = {}, VQTreeNode* parent = nullptr);
  const QVariant& representedObject() const { return representedObject_; }
  VQTreeNode* parentNode() const { return parent_; }
  const std::vector<std::unique_ptr<VQTreeNode>>& childNodes() const { return children_; }
  qsizetype countOfChildNodes() const { return qsizetype(children_.size()); }
  VQTreeNode* childAt(qsizetype i) const { return i >= 0 && i < countOfChildNodes() ? children_[size_t(i)].get() : nullptr; }
  bool isLeaf() const { return children_.empty(); }
  // The node's position among its siblings (-1 for the root).
  qsizetype indexInParent() const;
  IndexPath indexPath() const;
  // The mutable child nodes: the drag tree controller moves nodes through these.
  VQTreeNode* insertChild(std::unique_ptr<VQTreeNode> node, qsizetype at);
  std::unique_ptr<VQTreeNode> takeChild(qsizetype at);
  QString description() const;

 private:
  QVariant representedObject_;
  VQTreeNode* parent_ = nullptr;
  std::vector<std::unique_ptr<VQTreeNode>> children_;
};

class VQTreeController : public QAbstractItemModel {
  Q_OBJECT
 public:
  explicit VQTreeController(QObject* parent = nullptr);
  ~VQTreeController() override;

  // Where the children of a represented object are read (a key of key-value coding).
  const QString& childrenKeyPath() const { return childrenKeyPath_; }
  void setChildrenKeyPath(const QString& k) { childrenKeyPath_ = k; }
  // The key whose value rows show as their text; the object itself when empty.
  const QString& displayKey() const { return displayKey_; }
  void setDisplayKey(const QString& k) { displayKey_ = k; }

  const QVariantList& content() const { return content_; }
  virtual void setContent(const QVariantList& content);
  // The invisible root whose child nodes are the top-level rows.
  VQTreeNode* arrangedObjects() const { return root_.get(); }

  // Selection by index paths.
  QList<IndexPath> selectionIndexPaths() const { return selection_; }
  void setSelectionIndexPaths(const QList<IndexPath>& paths);
  QList<VQTreeNode*> selectedNodes() const;
  QVariantList selectedObjects() const;

  // Depth first, each node before its children: the path of the first node whose represented
  // object equals the object; empty when none does.
  IndexPath indexPathOfObject(const QVariant& object) const;
  static IndexPath indexPathOfObject(const QVariant& object, const std::vector<std::unique_ptr<VQTreeNode>>& nodes);
  // Follows the path through the child nodes; a step past the end stops the walk at the last node
  // reached (null when the first step already fails, and for an empty path).
  VQTreeNode* nodeAtIndexPath(const IndexPath& path) const;
  static VQTreeNode* nodeAtIndexPath(const IndexPath& path, const std::vector<std::unique_ptr<VQTreeNode>>& nodes);

  // Item model.
  VQTreeNode* nodeForIndex(const QModelIndex& index) const;
  QModelIndex indexForNode(const VQTreeNode* node, int column = 0) const;
  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  // Structural edits by the drag tree controller: the model is told before and after.
  void moveNode(VQTreeNode* node, VQTreeNode* newParent, qsizetype at);

 Q_SIGNALS:
  void selectionIndexPathsChanged();

 protected:
  void rebuild();
  QVariantList childrenOf(const QVariant& object) const;

 private:
  void build(VQTreeNode* node, const QVariantList& objects, int depth);
  QString childrenKeyPath_;
  QString displayKey_;
  QVariantList content_;
  std::unique_ptr<VQTreeNode> root_;
  QList<IndexPath> selection_;
};

// A tree controller whose outline the user reorders by dragging rows within a parent. When the
// rows stand for model objects whose children array can be written, the drop rearranges the model's
// arrays and the rows follow; over plain values it moves the rows themselves. Top-level
// rows are group rows that cannot be selected; rows are always expanded.
class VQDragTreeController : public VQTreeController {
  Q_OBJECT
 public:
  static inline const QString kPasteboardType = QStringLiteral("MyCustomOutlineViewPboardType");

  explicit VQDragTreeController(QObject* parent = nullptr);

  // The outline view it serves (its model is this controller).
  void setOutlineView(QTreeView* view);
  QTreeView* outlineView() const { return outlineView_; }
  void setContent(const QVariantList& content) override;
  // The view's action, performed when its selection changes.
  void setSelectionAction(std::function<void()> action) { action_ = std::move(action); }
  const QList<VQTreeNode*>& draggedNodes() const { return draggedNodes_; }
  // Removes the selected rows.
  void remove();

  // Item model: drags of rows that share a parent, dropped between rows of this outline.
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
  Qt::DropActions supportedDragActions() const override { return Qt::MoveAction | Qt::CopyAction | Qt::LinkAction; }
  QStringList mimeTypes() const override { return {kPasteboardType, QStringLiteral("text/plain")}; }
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column, const QModelIndex& parent) const override;
  bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column, const QModelIndex& parent) override;

 private:
  QList<VQTreeNode*> selectedNodesOfView() const;
  // Whether the node's children come from a model array that can be written back (the model
  // path); the root and rows over plain values are moved as nodes only.
  bool isModelArray(const VQTreeNode* node) const;
  // Builds the nodes again from the model and selects the kept objects where they now are.
  void reloadKeepingSelection(const QVariantList& kept);
  void selectNodes(const QList<VQTreeNode*>& nodes);
  QTreeView* outlineView_ = nullptr;
  mutable QList<VQTreeNode*> draggedNodes_;
  std::function<void()> action_;
};

}  // namespace views
