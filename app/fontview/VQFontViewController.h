#pragma once
// The font tab: every glyph of the document's font in a grid of cells beside a sidebar of
// categories, languages and custom filters, with a search field, a zoom slider and the array
// controller that holds the shown vezozu (filtered and sorted) and their selection.
#include "app/fontview/VQGlyphCell.h"
#include "app/fontview/VQGlyphContextMenu.h"
#include "app/window/views/VQSortDescriptors.h"
#include "core/fontview/VQGlyphSearchTexts.h"
#include "core/fontview/VQPredicate.h"
#include "core/model/VQModel.h"
#include "app/window/VQTabViewController.h"
#include "kit/VQCollectionView.h"
#include "kit/VQImageFlowView.h"

#include <QObject>
#include <QPointer>
#include <QRecursiveMutex>
#include <QSet>
#include <QTimer>
#include <array>
#include <deque>
#include <QVariantAnimation>
#include <functional>
#include <utility>
#include <memory>

class QLineEdit;
class QMenu;
class QAction;
class QSlider;
class QToolButton;
class QSplitter;
class VQFont;
class VQGlyph;
class VQFontViewSidebarController;
class VQGlyphDetailViewController;
namespace views {
class VQTreeController;
class VQContextOutlineView;
}

using VQSortDescriptorList = QList<std::shared_ptr<views::VQSortDescriptor>>;

// What grouping and the sidebar's categories read of each glyph (category, script, subcategory)
// as small integers, kept per position in the font. An entry is taken again when the glyph at its
// position is another one or when one of the three texts was replaced (told by the text's
// storage, which every change of the text replaces: the entry holds a copy of each text, so that
// no other text can take over that storage while it is kept), so a pass reads the glyph object
// but not the texts.
class VQGlyphGroupKeys {
 public:
  struct Key {
    int title = -1;     // index into titles(): "Category, Script" or the category alone
    // The three texts as stored once per distinct text (text()).
    int category = -1, subCategory = -1, script = -1;
    bool counts = false;  // a letter or mark whose subcategory is not "Composition"
    bool hasSub = false;  // the subcategory is not empty
    // An id of the subcategory; -1 for none.
    int sub() const { return hasSub ? subCategory : -1; }
  };
  const Key& keyFor(qsizetype fontIndex, const VQGlyph* glyph);
  // A pass that checked every position of the font (keyFor on each) says so; until the next
  // pass begins, an entry for that glyph is then taken without reading the glyph (null
  // otherwise): for use straight after the pass, before anything can have changed. Checking
  // writes nothing to an entry that holds.
  void newPass() { allChecked_ = false; }
  void markAllChecked() { allChecked_ = true; }
  const Key* checkedKey(qsizetype fontIndex, const VQGlyph* glyph) const {
    if (!allChecked_ || size_t(fontIndex) >= entries_.size()) return nullptr;
    const Entry& e = entries_[size_t(fontIndex)];
    return e.glyph == glyph ? &e.key : nullptr;
  }
  // Room for a font of n vezozu, made at once rather than grown glyph by glyph.
  void reserve(size_t n) {
    if (entries_.size() < n) {
      entries_.resize(n);
      held_.resize(n);
    }
  }
  const QString& title(int i) const { return titles_[i]; }
  // A category, subcategory or script by its id in a key: equal to the glyph's own text.
  const QString& text(int id) const { return texts_[size_t(id)]; }
  // The glyph's three texts as a filter reads them from kept values.
  void fillTexts(const Key& k, VQPredicate::GlyphTexts* out) const {
    out->category = &texts_[size_t(k.category)];
    out->subCategory = &texts_[size_t(k.subCategory)];
    out->script = &texts_[size_t(k.script)];
  }
  void clear();

 private:
  int idOfText(int field, const QString& s);
  // One cache line each: a pass reads one line per glyph here.
  struct alignas(64) Entry {
    const VQGlyph* glyph = nullptr;
    const void* data[3] = {nullptr, nullptr, nullptr};  // category, script, subcategory
    qint32 lengths[3] = {-1, -1, -1};
    Key key;
  };
  static_assert(sizeof(Entry) == 64);
  bool allChecked_ = false;
  std::vector<Entry> entries_;
  // The texts an entry was made from (see above), apart from the entries a pass reads.
  std::vector<std::array<QString, 3>> held_;
  QStringList titles_;
  QHash<QString, int> titleIds_;
  std::deque<QString> texts_;  // stays where it is as it grows: GlyphTexts point into it
  QHash<QString, int> textIds_;
  QHash<quint64, int> titleOfIds_;     // (category, script) -> title
  QHash<quint64, bool> countsOfIds_;   // (category, subcategory) -> counts
  struct Last {
    QString text;
    int id = -1;
  };
  Last last_[3];
};

// The font's vezozu as the tab shows them: filtered by one predicate, ordered by sort descriptors
// (none: font order), and the selection as indexes into the shown vezozu.
class VQFontViewArrayController : public QObject {
 public:
  VQFontViewArrayController();
  // Another font: its search texts are made while the program is idle.
  void setContent(VQFont* font);
  VQFont* content() const { return font_; }
  const std::shared_ptr<VQPredicate>& filterPredicate() const { return filter_; }
  void setFilterPredicate(std::shared_ptr<VQPredicate> p) { filter_ = std::move(p); }
  const VQSortDescriptorList& sortDescriptors() const { return sorts_; }
  void setSortDescriptors(VQSortDescriptorList s) { sorts_ = std::move(s); }
  // Filters and sorts again; the selected vezozu stay selected where they are still shown.
  void rearrangeObjects();
  const QList<VQGlyph*>& arrangedObjects() const { return arranged_; }
  // The position in the font of each shown glyph.
  const std::vector<qsizetype>& arrangedFontIndexes() const { return arrangedIndexes_; }
  const QList<qsizetype>& selectionIndexes() const { return selection_; }
  bool setSelectionIndexes(const QList<qsizetype>& indexes);  // true when it changed
  QList<VQGlyph*> selectedObjects() const;
  qsizetype indexOfObject(const VQGlyph* g) const;
  // The names and Unicode values a search reads, kept by position. They are made a slice at a
  // time while the program is idle (after a font is set, and again for vezozu whose texts a pass
  // found missing or outdated); a pass before then reads those vezozu themselves.
  const VQGlyphSearchTexts& searchTexts() const { return searchTexts_; }
  // The categories, subcategories and scripts by position: a filter by a category reads them
  // here, and grouping the shown vezozu finds them made.
  VQGlyphGroupKeys& groupKeys() { return groupKeys_; }
  // Whether the last pass checked the keys of every glyph it kept (a filter by a category); the
  // answer is given once, to the grouping that straight follows the pass.
  bool takeKeysChecked() { return std::exchange(keysChecked_, false); }
  bool isMakingSearchTexts() const { return searchTextsTimer_.isActive(); }
  // Vezozu made per idle slice: about a millisecond's work.
  static constexpr size_t kSearchTextsSlice = 2048;
  // A pass that finds at least this many vezozu without texts reads them on several threads
  // when the machine has cores to spare (below it, reading them costs a few milliseconds).
  static constexpr size_t kReadSearchTextsOnThreads = 16384;

 private:
  void makeSearchTextsWhenIdle();
  VQGlyphSearchTexts searchTexts_;
  VQGlyphGroupKeys groupKeys_;
  bool keysChecked_ = false;
  QTimer searchTextsTimer_;
  VQFont* font_ = nullptr;
  std::shared_ptr<VQPredicate> filter_;
  VQSortDescriptorList sorts_;
  QList<VQGlyph*> arranged_;
  std::vector<qsizetype> arrangedIndexes_;
  QList<qsizetype> selection_;
};

// The markers the selection fields hold when nothing is selected or the selected vezozu differ.
enum class VQSelectionMarker { NoSelection, MultipleValues };
Q_DECLARE_METATYPE(VQSelectionMarker)

class VQFontViewController : public QObject,
                             public VQFontViewControllerBase,
                             public VQCollectionViewDelegate,
                             public VQGlyphCellHost,
                             public VQImageFlowDataSource,
                             public VQImageFlowDelegate {
  Q_OBJECT
 public:
  VQFontViewController();
  ~VQFontViewController() override;

  // The layout "FontView" (made once; the window may ask again).
  void loadView() override;
  void setRepresentedObject(std::shared_ptr<VQFont> font) override;
  int listViewMode() const override { return listViewMode_; }
  // Grid (0) or list (1): the list's own sort order is kept while the grid is shown.
  void setListViewMode(int mode) override;
  void listModeChanged(int tag) { setListViewMode(tag); }
  // The list follows the shown master.
  void updateListViewMasterIndex();
  // The list mode's cover-flow strip: the shown vezozu's layers for the shown master (none when
  // the font has no such master; an index past the end gives the last glyph's).
  qsizetype numberOfItemsInImageFlow(VQImageFlowView*) override;
  std::shared_ptr<VQImageFlowItem> imageFlow_itemAtIndex(VQImageFlowView*, qsizetype index) override;
  void imageFlow_didSelectItemAtIndex(VQImageFlowView*, qsizetype index) override;
  void imageFlow_cellWasDoubleClickedAtIndex(VQImageFlowView*, qsizetype index) override;
  bool imageFlow_startResizingWithEvent(VQImageFlowView*, QMouseEvent*) override { return true; }
  // Reloads the strip without letting the reload choose a glyph.
  void reloadCoverFlow();
  VQImageFlowView* coverFlowView = nullptr;
  bool isReloadingImageView = false;
  // A click on a list column's header: sorts by that column, the other way on a second click.
  void sortListByColumn(int column);
  // The list as filtered and sorted, for stepping through it from an edit tab.
  QList<VQGlyph*> arrangedVezozu() const override { return vezozuArray.arrangedObjects(); }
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
  void cellWasMade(VQCollectionViewItemController* cell) override { cells_.insert(cell); }
  void cellWillGo(VQCollectionViewItemController* cell) override { cells_.remove(cell); }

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
  QMenu* collectionView_menuForItemsAtIndexes(VQCollectionView*, const QList<qsizetype>& indexes) override;
  // Fills a context menu for the vezozu concerned: the info item, the colour labels, a
  // separator, then what the registered callbacks add.
  QMenu* _menuNeedsUpdate_forSelectedVezozu(QMenu* menu, const QList<VQGlyph*>& vezozu);
  QPointer<VQGlyphDetailViewController> glyphInfoViewController;
  // The list table's own context menu. As it opens it is emptied and filled for the clicked row:
  // the selected vezozu when that row is selected, else the row's glyph alone; nothing for any
  // other menu or a click outside the rows.
  QPointer<QMenu> listViewContextMenu;
  void menuNeedsUpdate(QMenu* menu);
  // The tab is the delegate of its context menus: on closing, the grid's active selection goes.
  void menuWillOpen(QMenu* menu);
  void menuDidClose(QMenu* menu);
  // The item "AutoHint TrueType" (the TrueType instructor tool) or "AutoHint PostScript" (a tool
  // that answers autohint:), sent to the current tool with the selected layers; none otherwise.
  QAction* addAutohintItem(QMenu* menu);
  // The hinting command: the selected layers go once to the current tool when it hints layers,
  // else to a path tool of the core made for the purpose.
  void autohint();
  void doubleClickedCollectionView(VQCollectionView*) override;
  // Command with the down arrow opens the selected vezozu in a new edit tab; every other key the
  // grid leaves goes on to the next responder as "keyDown:".
  void keyDown(const platform::Event& e) override;
  // The groups of a list of vezozu (also used without a grid).
  QList<VQCollectionViewGroup> groupsForVezozu(const QList<VQGlyph*>& vezozu) const;
  // The same for the shown vezozu, through the per-glyph keys.
  // keysChecked: the pass just before checked the keys of every shown glyph (the glyphs are
  // then not read again).
  QList<VQCollectionViewGroup> groupsForArrangedVezozu(bool keysChecked = false);

  // Search and filtering.
  void filterVezozu(QObject* sender = nullptr);
  QList<std::shared_ptr<VQPredicate>> _filterforItem_groupIndex_sortDescriptors(
      const QVariantMap& item, int groupIndex, VQSortDescriptorList* sortDescriptors);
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
  // The detail area under the sidebar: shown while its height is above 100; hiding animates it
  // to 27 over 0.2 seconds and then hides its content, showing shows the content and animates
  // it to 210.
  bool detailViewIsVisible() const { return detailViewHeight_ > 100; }
  void showDetailView();
  void hideDetailView();
  void toggleDetailView(QObject* sender = nullptr);
  double detailViewHeight() const { return detailViewHeight_; }
  QWidget* sidebarDetaillView = nullptr;
  // The colour-label buttons of the detail area, one per label colour, filled row by row: on for
  // the labels of the selected vezozu and of their layers for the shown master. A click labels
  // the selected vezozu, or with Option held their layers.
  QWidget* colorButtons = nullptr;
  static constexpr int kColorButtonColumns = 6;
  QToolButton* colorButtonAt(int row, int column) const;
  void _setColors();
  void _updateColors() { _setColors(); }
  void setColor(int row, int column);
  void setColorIndex(int index, bool option);
  void resetColor() { setColorIndex(-1, false); }
  void redraw();
  // The search menu's items: check marks and enabled states from the search settings.
  bool validateMenuItem(QAction* item) const;
  // Items of the window's menus while the tab answers them: "Undo" and "Redo" follow the
  // document's history with nothing selected, else the selected vezozu's own histories (any one
  // that can undo or redo enables the item); "Duplicate" needs a selected glyph; items of the
  // search menu as above; every other item is enabled.
  bool validateMenuItem(platform::MenuItem& item) override;
  // The history "Undo" and "Redo" follow with nothing selected: the document's, none without one.
  VQUndoManager* documentUndoManager() const;
  // One step back or forward in each selected glyph's own history; without a selection, in the
  // document's.
  void undo(const platform::ActionSender& sender);
  void redo(const platform::ActionSender& sender);
  // Keys the tab does not take go on to the next responder: the window and its controller.
  platform::Responder* nextResponder() const override;
  // A sender with tag 1 (show the find interface) puts the keyboard in the search field; other
  // find actions go on along the responder chain.
  void performTextFinderAction(const platform::ActionSender& sender);

  // Fields the layout connects.
  VQCollectionView* fontIconView = nullptr;
  views::VQTreeController* vezozuGroupTreeController = nullptr;
  VQFontViewSidebarController* vezozuGroupViewController = nullptr;
  QLineEdit* vezozUearchField = nullptr;
  QMenu* vezozUearchMenu = nullptr;
  QSlider* iconSizeSlider = nullptr;
  QSplitter* mainSplitView = nullptr;
  class QStackedWidget* listViewModeTabview = nullptr;
  class VQFontListViewTableView* listViewTableview = nullptr;
  class VQFontListModel* listModel = nullptr;
  VQFontViewArrayController vezozuArray;
  VQSortDescriptorList listViewListSortDescriptors;
  int listViewMode_ = 0;
  bool isFiltering = false;
  // Seen by the tests: the failure alert of a sort order that could not be applied.
  QString lastSortAlert;

 Q_SIGNALS:
  void openVezozuInNewTab(const QList<VQLayer*>& layers);

 private:
  void awakeFromNib();
  // "VQFontViewDarkMode" off gives the grid the light look; on, it follows the window.
  void applyGridAppearance();
  // The first tab made registers the tab's own context-menu entries for the whole run.
  static void registerContextMenuCallbackOnce();
  void arrangedVezozuDidChange();
  // Filters and sorts by the sidebar's selection and the search text, and gives the grid what is
  // shown; without `always`, only when the filter or the order changed.
  void applyFilter(bool always);
  void gridSelectionChanged(const QList<qsizetype>& indexes);

  // Lets tiles let go of their glyphs: all of them (the font goes), or those no longer in the font.
  void releaseCells(bool onlyGone);
  void syncListSelection();
  // A single selected glyph is the strip's middle item.
  void syncCoverFlowSelection();
  bool syncingListSelection_ = false;

  QWidget* view_ = nullptr;
  QSet<VQCollectionViewItemController*> cells_;
  bool gridShowsArranged_ = false;  // the grid's content is the array controller's shown vezozu
  bool arrangedKeysChecked_ = false;  // and the pass that made it checked their keys
  std::shared_ptr<VQFont> font_;
  quint64 masterIndex_ = 0;
  double scale_ = 1;
  bool searchTextRed_ = false;
  int fontObserver_ = 0;
  QTimer redrawTimer_;
  QTimer selectionFieldsTimer_;
  void animateDetailView(double to, std::function<void()> done);
  void updateDetailFields();
  double detailViewHeight_ = 210;
  QPointer<QVariantAnimation> detailAnimation_;
  QWidget* detailContent_ = nullptr;
  class QLabel* detailFields_ = nullptr;
  QList<QToolButton*> colorButtonCells_;
  void updateColorButtonStates();
  mutable QRecursiveMutex lock_;
};
