#pragma once
// The row of tabs at the top of the document window and of the macro panel. Each tab item is a
// view controller; the bar keeps the items in order, shows one cell per item, installs the
// selected item's view in the content view it manages, and asks its delegate before and after
// selecting and closing. Widths, positions and cell states follow the rules of the layout below;
// metrics and drawing come from the style. While the pointer is over the bar, a relayout keeps the
// widths it had, so a tab closed with its close button leaves the next one under the pointer.
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <map>
#include <memory>
#include <vector>

#include "kit/TBKTabBarCell.h"
#include "kit/TBKTabStyle.h"
#include "platform/Clock.h"
#include "platform/View.h"
#include "platform/Window.h"

class QMenu;
class TBKOverflowPopUpButton;
class VQTabBarControl;

// Every method is optional; the defaults are what the bar assumes when a delegate lacks one.
class TabBarControlDelegate {
 public:
  virtual ~TabBarControlDelegate();
  virtual void tabBar_willUnselectTabItem(VQTabBarControl* bar, platform::ViewController* item) { (void)bar, (void)item; }
  virtual void tabBar_didSelectTabItem(VQTabBarControl* bar, platform::ViewController* item) { (void)bar, (void)item; }
  virtual bool tabBar_shouldCloseTabItem(VQTabBarControl* bar, platform::ViewController* item) { (void)bar, (void)item; return true; }
  virtual void tabBar_willCloseTabItem(VQTabBarControl* bar, platform::ViewController* item) { (void)bar, (void)item; }
  virtual void tabBar_didCloseTabItem(VQTabBarControl* bar, platform::ViewController* item) { (void)bar, (void)item; }
  virtual bool tabBar_disableTabCloseForTabItem(VQTabBarControl* bar, platform::ViewController* item) { (void)bar, (void)item; return false; }
  virtual QString tabBar_toolTipForTabItem(VQTabBarControl* bar, platform::ViewController* item) { (void)bar, (void)item; return QString(); }
  virtual bool tabBar_validateOverflowMenuItem_forTabItem(VQTabBarControl* bar, QAction* menuItem, platform::ViewController* item) { (void)bar, (void)menuItem, (void)item; return true; }
  virtual void tabBar_tabItem_isInOverflowMenu(VQTabBarControl* bar, platform::ViewController* item, bool inOverflow) { (void)bar, (void)item, (void)inOverflow; }
  virtual QMenu* tabView_menuForTabItem(QWidget* contentView, platform::ViewController* item) { (void)contentView, (void)item; return nullptr; }
  virtual void tabBarDidHide(VQTabBarControl* bar) { (void)bar; }
  virtual QStringList allowedDraggedTypesForContentView(QWidget* contentView) { (void)contentView; return {}; }
};

// The width rules, apart from any widget: fed the cells (through the style), the options and the
// bar's size. One width per visible cell on a horizontal bar, one y origin on a vertical one.
struct TBKTabLayoutOptions {
  double barWidth = 0, barHeight = 0;
  int orientation = 0;  // 0 horizontal, 1 vertical
  bool sizeCellsToFit = false, useFullWidth = false, useOverflowMenu = true;
  bool canCloseOnlyTab = false, disableTabClose = false, showAddTabButton = false;
  std::int64_t cellMinWidth = 100, cellMaxWidth = 280, cellOptimumWidth = 130;
  std::int64_t resizeAreaCompensation = 0;
  double addButtonWidth = 0;
};
namespace TBKTabLayout {
double availableCellWidth(const TBKTabLayoutOptions& o, const TBKTabStyle* style);
// Sets each cell's close-button suppression (asking `disableClose` per cell) and answers the widths.
std::vector<double> generateWidths(const TBKTabLayoutOptions& o, const TBKTabStyle* style,
                                   const std::vector<TBKTabBarCell*>& cells,
                                   const std::function<bool(TBKTabBarCell*)>& disableClose);
std::int64_t shrinkWidths(std::vector<double>& widths, std::int64_t minimum, double available);
void spreadRest(std::vector<double>& widths, std::size_t count, std::int64_t rest);
}  // namespace TBKTabLayout

class VQTabBarControl : public platform::View {
  Q_OBJECT
 public:
  explicit VQTabBarControl(QWidget* parent = nullptr);
  ~VQTabBarControl() override;
  bool isFlipped() const override { return true; }

  // Tab items.
  std::size_t countOfTabItems() const { return items_.size(); }
  platform::ViewController* tabItemAtIndex(std::size_t i) const;
  std::size_t indexOfTabItem(const platform::ViewController* item) const;
  std::size_t indexOfCell(const TBKTabBarCell* cell) const;
  std::vector<platform::ViewController*> tabItems() const;
  std::vector<platform::ViewController*> representedTabViewItems() const;
  void addTabItem(std::shared_ptr<platform::ViewController> item);
  void insertTabItem(std::shared_ptr<platform::ViewController> item, std::size_t index);
  void removeTabItem(platform::ViewController* item);
  void closeTabItem(platform::ViewController* item);
  platform::ViewController* selectedTabItem() const { return currentItem_; }
  platform::ViewController* previousItem() const { return previousItem_; }
  void selectTabItem(platform::ViewController* item);
  void selectTabItemAtIndex(std::size_t index);
  std::size_t selectionIndex() const { return selectionIndex_; }
  static constexpr std::size_t NotFound = std::size_t(-1);

  // Settings.
  bool canCloseOnlyTab() const { return canCloseOnlyTab_; }
  void setCanCloseOnlyTab(bool v);
  bool disableTabClose() const { return disableTabClose_; }
  void setDisableTabClose(bool v) { disableTabClose_ = v; update(); }
  bool hideForSingleTab() const { return hideForSingleTab_; }
  void setHideForSingleTab(bool v) { hideForSingleTab_ = v; update(); }
  std::int64_t cellMinWidth() const { return cellMinWidth_; }
  void setCellMinWidth(std::int64_t v) { cellMinWidth_ = v; update(); }
  std::int64_t cellMaxWidth() const { return cellMaxWidth_; }
  void setCellMaxWidth(std::int64_t v) { cellMaxWidth_ = v; update(); }
  std::int64_t cellOptimumWidth() const { return cellOptimumWidth_; }
  void setCellOptimumWidth(std::int64_t v) { cellOptimumWidth_ = v; update(); }
  bool sizeCellsToFit() const { return sizeCellsToFit_; }
  void setSizeCellsToFit(bool v) { sizeCellsToFit_ = v; update(); }
  bool useFullWidth() const { return useFullWidth_; }
  void setUseFullWidth(bool v) { useFullWidth_ = v; update(); }
  bool useOverflowMenu() const { return useOverflowMenu_; }
  void setUseOverflowMenu(bool v) { useOverflowMenu_ = v; update(); }
  bool showAddTabButton() const { return showAddTabButton_; }
  void setShowAddTabButton(bool v);
  bool drawTopDivider() const { return drawTopDivider_; }
  void setDrawTopDivider(bool v);
  TBKTabStyle* style() const { return style_.get(); }
  void setStyle(std::unique_ptr<TBKTabStyle> style);
  void setStyleName(const QString& name);
  QString styleName() const;
  int orientation() const { return orientation_; }
  void setOrientation(int o);
  bool disableUpdates() const { return disableUpdates_; }
  void setDisableUpdates(bool v);
  TabBarControlDelegate* delegate() const { return delegate_; }
  void setDelegate(TabBarControlDelegate* d);
  QStringList registeredDraggedTypes() const { return dragTypes_; }
  bool allowsBackgroundTabClosing() const { return allowsBackgroundTabClosing_; }
  void setAllowsBackgroundTabClosing(bool v) { allowsBackgroundTabClosing_ = v; }
  bool allowsScrubbing() const { return allowsScrubbing_; }
  void setAllowsScrubbing(bool v) { allowsScrubbing_ = v; }
  bool automaticallyAnimates() const { return automaticallyAnimates_; }
  void setAutomaticallyAnimates(bool v) { automaticallyAnimates_ = v; }
  bool selectsTabsOnMouseDown() const { return selectsTabsOnMouseDown_; }
  void setSelectsTabsOnMouseDown(bool v) { selectsTabsOnMouseDown_ = v; }
  bool alwaysShowActiveTab() const { return alwaysShowActiveTab_; }
  void setAlwaysShowActiveTab(bool v) { alwaysShowActiveTab_ = v; }
  bool allowsResizing() const { return allowsResizing_; }
  void setAllowsResizing(bool v) { allowsResizing_ = v; }
  std::int64_t resizeAreaCompensation() const { return resizeAreaCompensation_; }
  void setResizeAreaCompensation(std::int64_t v) { resizeAreaCompensation_ = v; }
  int tearOffStyle() const { return tearOffStyle_; }
  void setTearOffStyle(int v) { tearOffStyle_ = v; }
  std::int64_t tabBarWidth() const { return tabBarWidth_; }
  QWidget* contentView() const { return contentView_; }
  void setContentView(QWidget* v) { contentView_ = v; }
  TBKOverflowPopUpButton* overflowPopUpButton() const { return overflowButton_; }
  QMenu* overflowMenu() const { return overflowMenu_; }
  bool isTabBarHidden() const { return isHidden_; }
  bool awakenedFromNib() const { return awakenedFromNib_; }
  // The first window update after the bar joined a window (a hidden single tab tells the delegate).
  void windowDidUpdateFirstTime();

  // Layout.
  double availableCellWidth() const;
  QRectF genericCellRect() const;
  void update();
  void update(bool animate);
  bool isAnimating() const { return animationTimer_ && animationTimer_->isValid(); }
  void layoutCells();
  std::vector<double> generateWidthsFromCells(const std::vector<TBKTabBarCell*>& cells);
  void setupCellsWithWidths(const std::vector<double>& widths);
  void setSelectedCell(TBKTabBarCell* cell);
  void hideTabBar(bool hide, bool animate);
  TBKTabBarCell* cellForPoint(QPointF p, QRectF* cellFrame = nullptr) const;
  TBKTabBarCell* lastVisibleTab() const;
  std::int64_t numberOfVisibleTabs() const;
  QRectF cellFrameAtIndex(std::int64_t i) const;
  QRectF cellTrackingRectAtIndex(std::int64_t i) const;
  QRectF closeButtonTrackingRectAtIndex(std::int64_t i) const;
  const std::vector<double>& cellWidths() const { return cellWidths_; }
  const std::vector<std::unique_ptr<TBKTabBarCell>>& cells() const { return cells_; }
  QRectF addButtonRect() const { return addButtonRect_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return QSize(0, sizeHint().height()); }

  // Actions.
  void tabClick(TBKTabBarCell* cell);
  void closeTabClick(TBKTabBarCell* cell);
  void overflowMenuAction(QAction* action);

  // Input (the pointer position the bar last saw drives width keeping and hover).
  void mouseDown(const platform::Event& event) override;
  void mouseDragged(const platform::Event& event) override;
  void mouseUp(const platform::Event& event) override;
  void mouseMoved(const platform::Event& event) override;
  void mouseExited(const platform::Event& event) override;
  // Tests drive the pointer through this; a move to a point outside the bar counts as leaving.
  void pointerMovedTo(QPointF p);
  QString toolTipForPoint(QPointF p) const;

  // Archiving (the bar's own settings and its cells).
  void encodeWithCoder(platform::KeyedArchiver& coder) const;
  static std::unique_ptr<VQTabBarControl> initWithCoder(platform::KeyedUnarchiver& coder);

  // Tab notifications.
  static constexpr const char* TabDidOpenNotification = "TabDidOpenNotification";
  static constexpr const char* TabWillCloseNotification = "TabWillCloseNotification";
  static constexpr const char* ItemPasteboardType = "VQTabBarControlItemPBType";

 Q_SIGNALS:
  // The items or their order changed (accessibility and other observers).
  void tabsChanged();

 protected:
  void drawRect(platform::GraphicsContext& context, const QRectF& dirtyRect) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void appendCell(platform::ViewController* item, std::size_t at, bool append);
  void removeCellFor(platform::ViewController* item);
  void updateSelectionIndex(std::size_t index);
  void setupTrackingRectsForCell(TBKTabBarCell* cell);
  void animateCells(const std::vector<QRectF>& targets, const std::shared_ptr<platform::Animation>& animation);
  void positionOverflowMenu();
  void rebuildOverflowMenu();
  bool pointerOverBar() const;
  void postNotification(const char* name, platform::ViewController* item);

  std::vector<std::shared_ptr<platform::ViewController>> items_;
  std::size_t selectionIndex_ = NotFound;
  platform::ViewController* currentItem_ = nullptr;
  platform::ViewController* previousItem_ = nullptr;
  std::vector<std::unique_ptr<TBKTabBarCell>> cells_;
  QPointer<QWidget> contentView_;
  TBKOverflowPopUpButton* overflowButton_ = nullptr;
  std::unique_ptr<TBKTabStyle> style_;
  bool canCloseOnlyTab_ = false, disableTabClose_ = false, hideForSingleTab_ = false, showAddTabButton_ = false;
  bool sizeCellsToFit_ = false, useFullWidth_ = false, useOverflowMenu_ = true, alwaysShowActiveTab_ = false;
  bool allowsScrubbing_ = false;
  std::int64_t resizeAreaCompensation_ = 0;
  int orientation_ = 0;
  bool automaticallyAnimates_ = false;
  std::shared_ptr<platform::Timer> animationTimer_;
  int tearOffStyle_ = 0;
  bool allowsBackgroundTabClosing_ = true, selectsTabsOnMouseDown_ = false, allowsResizing_ = false;
  bool resizing_ = false;
  std::int64_t cellMinWidth_ = 100, cellMaxWidth_ = 280, cellOptimumWidth_ = 130;
  bool isHidden_ = false;
  bool awakenedFromNib_ = false;
  std::int64_t tabBarWidth_ = 0;
  bool hasMouseDown_ = false;
  QPointF mouseDownPoint_;
  std::uint64_t mouseDownFlags_ = 0;
  bool didDrag_ = false, closeClicked_ = false;
  TabBarControlDelegate* delegate_ = nullptr;
  std::vector<QRectF> cellTrackingRects_, closeButtonTrackingRects_, cellFrames_;
  QRectF addButtonRect_;
  QMenu* overflowMenu_ = nullptr;
  std::vector<double> cellWidths_;
  bool drawTopDivider_ = false, disableUpdates_ = false;
  QStringList dragTypes_;
  std::map<TBKTabBarCell*, int> titleTokens_;
};
