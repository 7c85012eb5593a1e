#pragma once
// The font tab: every glyph of the document's font in a grid of cells beside a sidebar of
// categories, languages and custom filters, with a search field, a zoom slider and the array
// controller that holds the shown vezozu (filtered and sorted) and their selection.
#include "app/fontview/VQGlyphCell.h"
#include "app/window/views/VQSortDescriptors.h"
#include "core/fontview/VQPredicate.h"
#include "core/model/VQModel.h"
#include "app/window/VQTabViewController.h"
#include "kit/VQCollectionView.h"

#include <QObject>
#include <QPointer>
#include <QRecursiveMutex>
#include <QSet>
#include <QTimer>
#include <memory>

class QLineEdit;
class QMenu;
class QAction;
class QSlider;
class QSplitter;
class VQFont;
class VQGlyph;
class VQFontViewSidebarController;
namespace views {
class VQTreeController;
class VQContextOutlineView;
}

// The font's vezozu as the tab shows them: filtered by one predicate, ordered by sort descriptors
// (none: font order), and the selection as indexes into the shown vezozu.
class VQFontViewArrayController : public QObject {
 public:
  void setContent(VQFont* font) { font_ = font; }
  VQFont* content() const { return font_; }
  const std::shared_ptr<VQPredicate>& filterPredicate() const { return filter_; }
  void setFilterPredicate(std::shared_ptr<VQPredicate> p) { filter_ = std::move(p); }
  const QList<std::shared_ptr<views::VQSortDescriptorNameList>>& sortDescriptors() const { return sorts_; }
  void setSortDescriptors(QList<std::shared_ptr<views::VQSortDescriptorNameList>> s) { sorts_ = std::move(s); }
  // Filters and sorts again; the selected vezozu stay selected where they are still shown.
  void rearrangeObjects();
  const QList<VQGlyph*>& arrangedObjects() const { return arranged_; }
  const QList<qsizetype>& selectionIndexes() const { return selection_; }
  bool setSelectionIndexes(const QList<qsizetype>& indexes);  // true when it changed
  QList<VQGlyph*> selectedObjects() const;
  qsizetype indexOfObject(const VQGlyph* g) const;

 private:
  VQFont* font_ = nullptr;
  std::shared_ptr<VQPredicate> filter_;
  QList<std::shared_ptr<views::VQSortDescriptorNameList>> sorts_;
  QList<VQGlyph*> arranged_;
  QList<qsizetype> selection_;
};

// The markers the selection fields hold when nothing is selected or the selected vezozu differ.
enum class VQSelectionMarker { NoSelection, MultipleValues };
Q_DECLARE_METATYPE(VQSelectionMarker)

class VQFontViewController : public QObject,
                             public VQFontViewControllerBase,
                             public VQCollectionViewDelegate,
                             public VQGlyphCellHost {
  Q_OBJECT
 public:
  VQFontViewController();
  ~VQFontViewController() override;

  // The layout "FontView" (made once; the window may ask again).
  void loadView() override;
  void setRepresentedObject(std::shared_ptr<VQFont> font) override;
  int listViewMode() const override { return listViewMode_; }
  void setListViewMode(int mode) override { listViewMode_ = mode == 1 ? 1 : 0; }
  QObject* vezozuArrayController() const override { return const_cast<VQFontViewArrayController*>(&vezozuArray); }
  void encodeRestorableStateWithCoder(platform::KeyedArchiver& coder) const override;
  void restoreStateWithCoder(platform::KeyedUnarchiver& coder) override;

  // VQGlyphViewControllerProtocol.
  QWidget* contentView() const override;
  quint64 masterIndex() const override { return masterIndex_; }
  void setMasterIndex(quint64 m) override;
  QList<VQLayer*> allLayers() const override;
  QList<VQLayer*> selectedLayers() const override;
  VQLayer* activeLayer() const override;
  VQLayer* shadowLayer() const override { return nullptr; }
  void setShadowLayer(VQLayer*) override {}
  double scale() const override { return scale_; }
  void setScale(double s) override { scale_ = s; }
  bool respondsToSelector(std::string_view selector) const override;
  void didGetSelected() override;

  // VQGlyphCellHost.
  void presentError(const platform::Error& error) override;
  bool isDarkMode() const override;
  bool isEmphasised() const override;

  // Grid delegate (grouping and delegation).
  std::unique_ptr<VQCollectionViewItem> reusableViewControllerForCollectionView(VQCollectionView*) override;
  void collectionView_willShowViewController_forItem(VQCollectionView*, VQCollectionViewItem*, void*) override;
  void collectionView_updateViewControllerAsSelected_forItem(VQCollectionView*, VQCollectionViewItem*, void*) override;
  void collectionView_updateViewControllerAsDeselected_forItem(VQCollectionView*, VQCollectionViewItem*, void*) override;
  QSizeF cellSizeForCollectionView(VQCollectionView*) const;
  bool collectionViewShouldDrawSelections(VQCollectionView*) override { return true; }
  double groupHeaderHeightForCollectionView_group(VQCollectionView*, const VQCollectionViewGroup* g) override;
  VQCollectionViewHeader* collectionView_headerForGroup(VQCollectionView*, const VQCollectionViewGroup& g) override;
  void collectionView_willShowGroupHeader_forGroup(VQCollectionView*, VQCollectionViewHeader*, const VQCollectionViewGroup&) override;
  double topOffsetForItemsInCollectionView(VQCollectionView*) override { return 0; }
  std::optional<QList<VQCollectionViewGroup>> collectionView_groupsForContent(VQCollectionView*, const QList<void*>& content) override;
  bool collectionView_nameOfItem_startsWith(VQCollectionView*, void* item, const QString& text) override;
  QMenu* collectionView_menuForItemsAtIndexes(VQCollectionView*, const QList<qsizetype>&) override { return nullptr; }
  void doubleClickedCollectionView(VQCollectionView*) override;
  void keyDown(const platform::Event& e) override;
  // The groups of a list of vezozu (also used without a grid).
  QList<VQCollectionViewGroup> groupsForVezozu(const QList<VQGlyph*>& vezozu) const;

  // Search and filtering.
  void filterVezozu(QObject* sender = nullptr);
  QList<std::shared_ptr<VQPredicate>> _filterforItem_groupIndex_sortDescriptors(
      const QVariantMap& item, int groupIndex, QList<std::shared_ptr<views::VQSortDescriptorNameList>>* sortDescriptors);
  void glyphlistSearchMode(const QString& representedObject);
  void validateSearchFieldRegex();
  bool searchTextIsRed() const { return searchTextRed_; }
  void removeSidebarFilters();
  // The condition the search field adds, or null for none (also for a pattern that does not compile).
  std::shared_ptr<VQPredicate> searchPredicate(QString text) const;

  // Restorable state: the keys "VQFontViewSelectedVezozu", "VQFontViewSearchString",
  // "VQFontViewCategorieSelection", "VQFontIconViewVisibleRect", "VQFontIconViewIconSize",
  // "VQFontViewMasterIndex", "VQFontViewListViewMode", "VQDetailViewIsVisible". Restoring applies
  // what is present; selections and sidebar paths that no longer exist are clamped away.
  QVariantMap encodeRestorableState() const;
  void restoreState(const QVariantMap& state);
  bool isRestoring = false;

  // Selection fields: the values of the selected vezozu for the shown master, a value when they
  // agree, a marker when they differ or nothing is selected. Refreshes are coalesced.
  void updateSelectedLayersTimer();
  void _updateSelectedLayers();
  void __updateSelectedLayers();
  bool needsUpdateSelectedLayers = false;
  bool isUpdatingSelectedLayers = false;
  QVariant leftMetricsKey, rightMetricsKey, widthMetricsKey, leftKerningGroup, rightKerningGroup, exportVezozu;
  QList<VQLayer*> selectedLayersField;
  QSet<int> selectedColorIndexes;

  // Commands.
  void selectAll(QObject* sender = nullptr);
  void deselectAll(QObject* sender = nullptr);
  void invertSelection(QObject* sender = nullptr);
  void selectGlyph(VQGlyph* glyph);
  void zoomIn(QObject* sender = nullptr);
  void zoomOut(QObject* sender = nullptr);
  void setIconSize(double size);
  void openSelectedVezozuInNewTab();
  void redraw();
  bool validateMenuItem(QAction* item) const;

  // Fields the layout connects.
  VQCollectionView* fontIconView = nullptr;
  views::VQTreeController* vezozuGroupTreeController = nullptr;
  VQFontViewSidebarController* vezozuGroupViewController = nullptr;
  QLineEdit* vezozUearchField = nullptr;
  QMenu* vezozUearchMenu = nullptr;
  QSlider* iconSizeSlider = nullptr;
  QSplitter* mainSplitView = nullptr;
  VQFontViewArrayController vezozuArray;
  QList<std::shared_ptr<views::VQSortDescriptorNameList>> listViewListSortDescriptors;
  int listViewMode_ = 0;
  bool isFiltering = false;
  // Seen by the tests: the failure alert of a sort order that could not be applied.
  QString lastSortAlert;

 Q_SIGNALS:
  void openVezozuInNewTab(const QList<VQLayer*>& layers);

 private:
  void awakeFromNib();
  void arrangedVezozuDidChange();
  void gridSelectionChanged(const QList<qsizetype>& indexes);

  QWidget* view_ = nullptr;
  std::shared_ptr<VQFont> font_;
  quint64 masterIndex_ = 0;
  double scale_ = 1;
  bool searchTextRed_ = false;
  int fontObserver_ = 0;
  QTimer redrawTimer_;
  QTimer selectionFieldsTimer_;
  bool detailViewIsVisible_ = true;
  mutable QRecursiveMutex lock_;
};
