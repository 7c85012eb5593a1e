#include "app/fontview/VQFontViewSidebarController.h"

#include "app/fontview/VQFontViewController.h"
#include "core/fontview/VQGlyphGroups.h"
#include "platform/NotificationCenter.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QScrollBar>

VQFontViewSidebarController::VQFontViewSidebarController(VQFontViewController* controller, QWidget* parent)
    : QObject(parent), controller_(controller) {
  outline_ = new views::VQContextOutlineView(parent);
  outline_->setObjectName(QStringLiteral("NameColumn"));
  outline_->setHeaderHidden(true);
  outline_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  outline_->setDelegate(this);
  tree_ = new views::VQTreeController(this);
  tree_->setChildrenKeyPath(QStringLiteral("subGroup"));
  tree_->setDisplayKey(QStringLiteral("name"));
  outline_->setModel(tree_);
  connect(outline_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { syncSelectionFromView(); });
  connect(tree_, &views::VQTreeController::selectionIndexPathsChanged, this, [this] { syncViewFromSelection(); });
  groupsObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
      QStringLiteral("VQGlyphGroupsHaveChanged"), nullptr, [this](const platform::Notification&) { updateGlyphGroups(); },
      this);
}

VQFontViewSidebarController::~VQFontViewSidebarController() {
  platform::NotificationCenter::defaultCenter().removeObserver(groupsObserver_);
}

bool VQFontViewSidebarController::respondsToSelector(std::string_view s) const {
  return s == "selectAll:" || s == "print:";
}

void VQFontViewSidebarController::selectAll(QObject* sender) {
  if (controller_) controller_->selectAll(sender);
}
void VQFontViewSidebarController::print(QObject*) {}  // grid printing waits for its own work

const QVariantList& VQFontViewSidebarController::glyphGroups() {
  if (!hasGroups_) updateGlyphGroups();
  return glyphGroups_;
}

void VQFontViewSidebarController::setGlyphGroups(const QVariantList& groups) {
  glyphGroups_ = groups;
  hasGroups_ = true;
  tree_->setContent(groups);
}

void VQFontViewSidebarController::updateGlyphGroups(QObject*) {
  if (controller_ && controller_->representedObject()) VQGlyphGroups::reloadCustomFilterGroup();
  update();
}

void VQFontViewSidebarController::update() {
  const int scroll = outline_->verticalScrollBar()->value();
  const QList<views::IndexPath> selected = tree_->selectionIndexPaths();
  QList<views::IndexPath> expanded;
  std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
    for (int r = 0; r < tree_->rowCount(parent); ++r) {
      const QModelIndex i = tree_->index(r, 0, parent);
      if (outline_->isExpanded(i)) {
        if (auto* n = tree_->nodeForIndex(i)) expanded << n->indexPath();
        walk(i);
      }
    }
  };
  walk({});
  if (!controller_ || !controller_->representedObject()) return;
  glyphGroups_ = VQGlyphGroups::glyphGroupsTree();
  hasGroups_ = true;
  syncing_ = true;
  tree_->setContent(glyphGroups_);
  outline_->collapseAll();
  // Group rows stay open; remembered folders open again where they still exist.
  for (int r = 0; r < tree_->rowCount({}); ++r) outline_->expand(tree_->index(r, 0, {}));
  for (const views::IndexPath& p : expanded)
    if (auto* n = tree_->nodeAtIndexPath(p)) {
      const QModelIndex i = tree_->indexForNode(n);
      if (tree_->rowCount(i) > 0) outline_->expand(i);
    }
  syncing_ = false;
  tree_->setSelectionIndexPaths(selected);
  syncViewFromSelection();
  outline_->verticalScrollBar()->setValue(scroll);
}

void VQFontViewSidebarController::setup() {
  update();
  for (int group : {4, 3, 2, 1, 0}) selectIndexPath({group, 0});
}

void VQFontViewSidebarController::selectIndexPath(const views::IndexPath& path) {
  auto* n = tree_->nodeAtIndexPath(path);
  if (!n || n->indexPath() != path || path.size() < 2) return;
  tree_->setSelectionIndexPaths({path});
}

void VQFontViewSidebarController::syncSelectionFromView() {
  if (syncing_) return;
  QList<views::IndexPath> paths;
  for (const QModelIndex& i : outline_->selectionModel()->selectedRows()) {
    auto* n = tree_->nodeForIndex(i);
    // Group rows cannot be selected.
    if (n && n->indexPath().size() >= 2) paths << n->indexPath();
  }
  tree_->setSelectionIndexPaths(paths);
}

void VQFontViewSidebarController::syncViewFromSelection() {
  if (syncing_) return;
  syncing_ = true;
  QItemSelection sel;
  for (const views::IndexPath& p : tree_->selectionIndexPaths())
    if (auto* n = tree_->nodeAtIndexPath(p)) {
      const QModelIndex i = tree_->indexForNode(n);
      sel.select(i, i);
      if (i.parent().isValid()) outline_->expand(i.parent());
    }
  outline_->selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  syncing_ = false;
}
