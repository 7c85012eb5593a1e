/*
 * Passes a tree view's context menus, double clicks, select-all and print requests to a delegate,
 * and reads or sets a tree's selection as item indexes. Each request is dropped unless a delegate
 * is set and says it responds to the selector. Items travel as column 0 indexes, whichever column
 * was clicked. The view holds a plain pointer to the delegate and does not own it, so the delegate
 * must be unset before it is destroyed.
 */
#include "app/window/views/VQOutlineViews.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <algorithm>

namespace views {

VQContextOutlineViewDelegate::~VQContextOutlineViewDelegate() = default;
QMenu* VQContextOutlineViewDelegate::outlineView_menuForItem(VQContextOutlineView*, const QModelIndex&) { return nullptr; }
void VQContextOutlineViewDelegate::outlineView_doubleClickOnItem(VQContextOutlineView*, const QModelIndex&) {}
void VQContextOutlineViewDelegate::selectAll(QObject*) {}
void VQContextOutlineViewDelegate::print(QObject*) {}

VQContextOutlineView::VQContextOutlineView(QWidget* parent) : QTreeView(parent) {
  // Under this policy Qt calls contextMenuEvent, where the delegate is asked; the custom policy
  // would emit a signal instead.
  setContextMenuPolicy(Qt::DefaultContextMenu);
}

QMenu* VQContextOutlineView::menuForEvent(const QPoint& viewportPos) {
  // The row under the point gives the item; empty space gives none.
  const QModelIndex item = indexAt(viewportPos).siblingAtColumn(0);
  if (!delegate_ || !delegate_->respondsToSelector("outlineView:menuForItem:")) return nullptr;
  return delegate_->outlineView_menuForItem(this, item);
}

void VQContextOutlineView::contextMenuEvent(QContextMenuEvent* event) {
  if (QMenu* menu = menuForEvent(event->pos())) {
    // Blocks until the menu closes. The menu is not deleted here, so it stays the delegate's to
    // manage.
    menu->exec(event->globalPos());
    event->accept();
  }
}

// Replaces the tree's own select-all, also for the keyboard shortcut: without a delegate that
// answers, nothing gets selected.
void VQContextOutlineView::selectAll() {
  if (delegate_ && delegate_->respondsToSelector("selectAll:")) delegate_->selectAll(this);
}

void VQContextOutlineView::print(QObject* sender) {
  if (delegate_ && delegate_->respondsToSelector("print:")) delegate_->print(sender ? sender : this);
}

void VQContextOutlineView::mouseDoubleClickEvent(QMouseEvent* event) {
  // Looked up before the base class runs, because a double click can expand or collapse a row and
  // shift what lies under the point.
  clickedItem_ = indexAt(event->position().toPoint()).siblingAtColumn(0);
  QTreeView::mouseDoubleClickEvent(event);
  mouseDoubleDown(this);
}

void VQContextOutlineView::mouseDoubleDown(QObject*) {
  if (delegate_ && delegate_->respondsToSelector("outlineView:doubleClickOnItem:"))
    delegate_->outlineView_doubleClickOnItem(this, clickedItem_);
}

void VQContextOutlineView::cancelOperation(QObject*) {
  if (state() != QAbstractItemView::EditingState) return;
  // Closing the open editor without committing abandons the edit.
  QWidget* editor = QApplication::focusWidget();
  // The focus widget counts as the editor only if it lies inside the viewport; focus elsewhere
  // leaves the editor alone.
  if (editor && viewport()->isAncestorOf(editor)) closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
  setFocus(Qt::OtherFocusReason);
}

void VQContextOutlineView::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Print)) {
    print(this);
    return;
  }
  QTreeView::keyPressEvent(event);
}

VQFontInfoPropertiesOutlineView::VQFontInfoPropertiesOutlineView(QWidget* parent) : QTreeView(parent) {
  // These triggers include a change of the current cell, so one click that moves to an editable
  // cell already opens its editor.
  setEditTriggers(QAbstractItemView::AllEditTriggers);
}

QModelIndexList selectedItems(const QTreeView* view) {
  QModelIndexList rows = view->selectionModel() ? view->selectionModel()->selectedRows(0) : QModelIndexList();
  // Row order is the order rows are shown in.
  std::stable_sort(rows.begin(), rows.end(), [view](const QModelIndex& a, const QModelIndex& b) {
    // Comparing positions on screen orders nested rows correctly, where row numbers only count
    // within one parent.
    return view->visualRect(a).top() < view->visualRect(b).top();
  });
  return rows;
}

void setSelectedItems(QTreeView* view, const QModelIndexList& items) {
  QItemSelectionModel* sm = view->selectionModel();
  if (!sm) return;
  QItemSelection selection;
  for (const QModelIndex& item : items) {
    // Indexes of another model have no row in this view and are skipped.
    if (!item.isValid() || item.model() != view->model()) continue;
    // An item under a collapsed parent has no row.
    bool shown = true;
    // Every ancestor is checked, since a single collapsed one hides the item even if its direct
    // parent is expanded.
    for (QModelIndex p = item.parent(); p.isValid(); p = p.parent())
      if (!view->isExpanded(p)) shown = false;
    if (shown && !view->isRowHidden(item.row(), item.parent())) selection.select(item, item);
  }
  // The Rows flag widens each column 0 cell to its full row. Clearing and selecting in one call
  // replaces the old selection, so an empty list deselects everything.
  sm->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

}  // namespace views
