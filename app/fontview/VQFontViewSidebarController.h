#pragma once
// The font tab's sidebar: the tree of glyph groups (categories, languages, custom filters and
// lists) on an outline view whose selection chooses what the tab shows.
#include "app/window/views/VQOutlineViews.h"
#include "app/window/views/VQTreeController.h"

#include <QObject>
#include <QVariantList>

class VQFontViewController;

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

  bool respondsToSelector(std::string_view selector) const override;
  void selectAll(QObject* sender) override;
  void print(QObject* sender) override;

 private:
  void syncSelectionFromView();
  void syncViewFromSelection();
  VQFontViewController* controller_;
  views::VQContextOutlineView* outline_;
  views::VQTreeController* tree_;
  QVariantList glyphGroups_;
  bool hasGroups_ = false;
  bool syncing_ = false;
  quint64 groupsObserver_ = 0;
};
