#pragma once
// Outline and table views of the application's panels: the outline that asks its delegate for
// context menus and forwards double clicks, select-all and print; selection by items; the flat
// table header; single-click editing; check-state cells; the image cell; the scroll view that
// grows to its table; and the array controller's single value for a selection.
#include <QHeaderView>
#include <QModelIndex>
#include <QPointer>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTreeView>
#include <string_view>

#include "platform/Object.h"

class QMenu;

namespace views {

class VQContextOutlineView;

// The delegate of a context outline view; each method is optional (respondsToSelector).
// Items are the model's indexes; an invalid index stands for no item.
class VQContextOutlineViewDelegate : public virtual platform::Object {
 public:
  ~VQContextOutlineViewDelegate() override;
  // "outlineView:menuForItem:": the menu shown for a context click (the caller runs it).
  virtual QMenu* outlineView_menuForItem(VQContextOutlineView* view, const QModelIndex& item);
  // "outlineView:doubleClickOnItem:".
  virtual void outlineView_doubleClickOnItem(VQContextOutlineView* view, const QModelIndex& item);
  // "selectAll:" and "print:".
  virtual void selectAll(QObject* sender);
  virtual void print(QObject* sender);
};

class VQContextOutlineView : public QTreeView {
 public:
  explicit VQContextOutlineView(QWidget* parent = nullptr);

  VQContextOutlineViewDelegate* delegate() const { return delegate_; }
  void setDelegate(VQContextOutlineViewDelegate* d) { delegate_ = d; }

  // The delegate's menu for the row under the point (view coordinates); null when it has none.
  QMenu* menuForEvent(const QPoint& viewportPos);
  void selectAll() override;
  void print(QObject* sender = nullptr);
  // The double action: the clicked row's item goes to the delegate.
  void mouseDoubleDown(QObject* sender = nullptr);
  // Abandons an edit in progress and takes the focus back.
  void cancelOperation(QObject* sender = nullptr);

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  VQContextOutlineViewDelegate* delegate_ = nullptr;
  QModelIndex clickedItem_;
};

// Every control in its rows takes the keyboard focus on the first click.
class VQFontInfoPropertiesOutlineView : public QTreeView {
 public:
  explicit VQFontInfoPropertiesOutlineView(QWidget* parent = nullptr);
};

// Selection by items (the outline view additions): the items of the selected rows in row order,
// and selecting exactly the rows of the items that are shown.
QModelIndexList selectedItems(const QTreeView* view);
void setSelectedItems(QTreeView* view, const QModelIndexList& items);

}  // namespace views
