#pragma once
// The font tab's sidebar: the tree of glyph groups (categories, languages, custom filters and
// lists) on an outline view whose selection chooses what the tab shows. Custom entries are made,
// edited in a sheet, renamed in place, moved by dragging, removed and saved to the custom filters
// file; every save has every open sidebar read the file again.
#include "app/window/views/VQOutlineViews.h"
#include "app/window/views/VQTreeController.h"
#include "kit/VQPredicateEditor.h"
#include "platform/Error.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>

#include <QDialog>
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QLabel;
class QStackedWidget;
class QTabWidget;
class VQFontViewController;
class VQFontViewSidebarController;

// The sidebar's tree: custom entries are dragged within the custom group and renamed in place.
class VQSidebarTreeController : public views::VQTreeController {
  Q_OBJECT
 public:
  static inline const QString kPasteboardType = QStringLiteral("SIDEBAR_DRAGG_BPOARD_TYPE");
  VQSidebarTreeController(VQFontViewSidebarController* sidebar, QObject* parent);

  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
  Qt::DropActions supportedDragActions() const override { return Qt::MoveAction | Qt::CopyAction | Qt::LinkAction; }
  QStringList mimeTypes() const override { return {kPasteboardType, QStringLiteral("text/plain")}; }
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                       const QModelIndex& parent) const override;
  bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column, const QModelIndex& parent) override;

 private:
  VQFontViewSidebarController* sidebar_;
};

class VQFontViewSidebarController : public QObject, public views::VQContextOutlineViewDelegate {
  Q_OBJECT
 public:
  VQFontViewSidebarController(VQFontViewController* controller, QWidget* parent);
  ~VQFontViewSidebarController() override;

  VQFontViewController* controller() const { return controller_; }
  views::VQContextOutlineView* myOutlineView() const { return outline_; }
  views::VQTreeController* treeController() const { return tree_; }

  // Sent when the tab gets its font: update, then select the first entry of groups 4 to 0.
  void setup();
  // Rebuilds the tree from the glyph database, keeping expanded groups, selection and scroll.
  void update();
  // "VQGlyphGroupsHaveChanged": the custom group is read again, then update.
  void updateGlyphGroups(QObject* sender = nullptr);
  const QVariantList& glyphGroups();
  void setGlyphGroups(const QVariantList& groups);
  // Selects the entry at an index path (group rows are never selected); a path that no longer
  // exists selects nothing.
  void selectIndexPath(const views::IndexPath& path);
  // The entry at an index path of the tree; empty when there is none.
  QVariantMap entryAtIndexPath(const views::IndexPath& path) const;

  bool respondsToSelector(std::string_view selector) const override;
  void selectAll(QObject* sender) override;
  void print(QObject* sender) override;
  void outlineView_doubleClickOnItem(views::VQContextOutlineView* view, const QModelIndex& item) override;

  // Custom entries.
  void addCustomFilter(QObject* sender = nullptr);
  void addCustomList(QObject* sender = nullptr);
  void addFolder(QObject* sender = nullptr);
  void removeCustomFilter(QObject* sender = nullptr);
  void openCustomFilterEditor(QObject* sender = nullptr);
  // Fills the sheet from an entry and shows it; false when the entry is neither filter nor list.
  bool editCustomFilterItem(const QVariantMap& entry, const views::IndexPath& path = {});
  void okCustomFilterAdd(QObject* sender = nullptr);
  void okCustomFilterEditor(QObject* sender = nullptr);
  void cancelCustomFilterEditor(QObject* sender = nullptr);
  // Writes the custom group of the selection to its file, has the glyph database read it again and
  // tells every sidebar; false when nothing was written.
  bool saveCustomFilters();
  // Whether the Edit ("edit") and Remove ("remove") commands are enabled for the selection.
  bool validateMenuItem(const QString& command) const;
  // The items of the sheet's list text: slashes and backslashes separate like spaces.
  static QStringList listItemsOfText(const QString& text);

  // In-place renaming and moving, as the outline view asks for them.
  bool outlineView_shouldEditItem(const views::IndexPath& path);
  void outlineView_setObjectValue(const QString& title, const views::IndexPath& path);
  bool outlineView_writeItems(const QList<views::IndexPath>& paths);
  bool outlineView_validateDrop(const views::IndexPath& parent, int childIndex, bool fromThisView) const;
  bool outlineView_acceptDrop(const views::IndexPath& parent, int childIndex);
  const QList<views::IndexPath>& draggedNodes() const { return draggedNodes_; }

  // The sheet's fields (the editing sheet of a custom entry).
  QDialog* predicateWindow() const { return predicateWindow_; }
  QLineEdit* filterNameField() const { return filterNameField_; }
  QTabWidget* filterTabView() const { return filterTabView_; }
  VQPredicateEditor* predicateEditor() const { return predicateEditor_; }
  // Where a predicate the rows cannot show is edited as text instead.
  QLineEdit* predicateTextField() const { return predicateTextField_; }
  bool predicateShownAsText() const;
  // The predicate text of the sheet: the rows', or the text field's when the rows cannot show it.
  QString sheetPredicateFormat() const;
  // Appends a row template after the editor's own.
  void addRowTemplate(const VQPredicateRowTemplate& rowTemplate);
  QPlainTextEdit* listTextView() const { return listTextView_; }
  const QVariantMap& edititedItem() const { return edititedItem_; }
  // The last error shown by a save or an edit (tests read it).
  const platform::Error& lastError() const { return lastError_; }

 private:
  void syncSelectionFromView();
  void syncViewFromSelection();
  void buildSheet();
  void closeSheet();
  void presentError(const platform::Error& error);
  // Applies a changed tree: the outline shows it, expanded rows and the selection kept.
  void showGroups(const QList<views::IndexPath>& select);
  QList<views::IndexPath> expandedIndexPaths() const;
  QString currentSheetPage() const;
  VQFontViewController* controller_;
  views::VQContextOutlineView* outline_;
  VQSidebarTreeController* tree_;
  QVariantList glyphGroups_;
  bool hasGroups_ = false;
  bool syncing_ = false;
  quint64 groupsObserver_ = 0;
  // The sheet.
  QPointer<QDialog> predicateWindow_;
  QLineEdit* filterNameField_ = nullptr;
  QTabWidget* filterTabView_ = nullptr;
  VQPredicateEditor* predicateEditor_ = nullptr;
  QLineEdit* predicateTextField_ = nullptr;
  QStackedWidget* predicatePages_ = nullptr;
  QPlainTextEdit* listTextView_ = nullptr;
  QPushButton* predicateWindowOkButton_ = nullptr;
  bool okAddsEntry_ = false;
  QVariantMap edititedItem_;
  views::IndexPath editedPath_;
  QList<views::IndexPath> draggedNodes_;
  QString oldEntryName_;
  platform::Error lastError_;
};
