/*
 * Runs a tab bar that owns two lists of equal length, the tab items and the cells drawn for them.
 * A change to either ends in update, which measures the cells, marks those that do not fit for the
 * overflow menu, computes frames and then sets them at once or animates towards them. Layout is
 * skipped while the lists differ in length, so items and cells can be changed one after the other.
 * Selecting a tab swaps the views inside the content view and tells the delegate. Mouse presses
 * arm a close button or select a tab, and the release completes the action.
 */
#include "kit/VQTabBarControl.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QHelpEvent>
#include <QMenu>
#include <QPainter>
#include <QResizeEvent>
#include <QToolTip>
#include <algorithm>
#include <cmath>

#include "kit/TBKOverflowPopUpButton.h"
#include "kit/VQTabBarAccessibility.h"
#include "platform/Exception.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"

TabBarControlDelegate::~TabBarControlDelegate() = default;

// The width rules.

namespace TBKTabLayout {

// A bar 600 wide with margins of 0 and 22 and no compensation leaves 578 for cells. Without a
// style there are no margins to take off.
double availableCellWidth(const TBKTabLayoutOptions& o, const TBKTabStyle* style) {
  if (!style) return o.barWidth - double(o.resizeAreaCompensation);
  return o.barWidth - style->leftMarginForTabBarControl() - style->rightMarginForTabBarControl() -
         double(o.resizeAreaCompensation);
}

// Takes one point off each cell still above the minimum, last to first, and repeats until the sum
// fits or nothing can shrink. A pass is always finished, so the result may end below the space:
// three cells of 100 with 298 available become 99 each. Returns the points removed, here 3, which
// the caller subtracts from its own total.
std::int64_t shrinkWidths(std::vector<double>& widths, std::int64_t minimum, double available) {
  std::int64_t total = 0;
  for (double w : widths) total += std::int64_t(w);
  const std::int64_t start = total;
  for (;;) {
    bool changed = false;
    for (std::size_t i = widths.size(); i-- > 0;) {
      if (widths[i] - 1 >= double(minimum)) {
        widths[i] -= 1;
        --total;
        changed = true;
      }
    }
    if (!changed || double(total) <= available) break;
  }
  return start - total;
}

// Shares whole points from the last cell back to the first, dividing what is left by the cells
// still to come, so no remainder is lost. A rest of 5 over three cells adds 1 to the last and 2 to
// each of the others. The count must not exceed the number of widths.
void spreadRest(std::vector<double>& widths, std::size_t count, std::int64_t rest) {
  for (std::size_t j = count; j-- > 0;) {
    const std::int64_t s = rest / std::int64_t(j + 1);
    widths[j] = double(std::int64_t(widths[j]) + s);
    rest -= s;
  }
}

// Returns one number per cell that fits, so the length of the result decides which cells go to the
// overflow menu. The numbers are widths in a horizontal bar, but top offsets in a vertical one.
// The close button of each cell reached is switched on or off along the way; the loop may stop
// before the last cell.
std::vector<double> generateWidths(const TBKTabLayoutOptions& o, const TBKTabStyle* style,
                                   const std::vector<TBKTabBarCell*>& cells,
                                   const std::function<bool(TBKTabBarCell*)>& disableClose) {
  const std::size_t n = cells.size();
  std::vector<double> widths;
  if (n == 0) return widths;
  double available = availableCellWidth(o, style);
  if (o.showAddTabButton) available -= o.addButtonWidth;
  const double average = available / double(n);
  const bool vertical = o.orientation == 1;
  std::size_t visible = vertical ? 0 : 1;
  double occupied = 0;
  double origin = (vertical && style) ? style->topMarginForTabBarControl() : 0;
  const double cellHeight = style ? style->tabCellHeight() : 0;
  bool stopped = false;
  for (std::size_t i = 0; i < n && !stopped; ++i) {
    TBKTabBarCell* cell = cells[i];
    bool suppress;
    // The bar-wide rules come first; the callback is asked only when they leave the choice open.
    if ((n == 1 && !o.canCloseOnlyTab) || o.disableTabClose) suppress = true;
    else suppress = disableClose ? disableClose(cell) : false;
    cell->setCloseButtonSuppressed(suppress);
    if (vertical) {
      // Stacks cells while a whole one fits. With a top margin of 10, cells of 22 and a bar of 80,
      // offsets 10, 32 and 54 fit and end at 76; the 4 points left are fewer than 17, so the last
      // cell is taken out again and two remain.
      if (origin + cellHeight <= o.barHeight) {
        widths.push_back(origin);
        ++visible;
        origin += cellHeight;
        continue;
      }
      if (!widths.empty() && o.barHeight - origin < 17) {
        widths.pop_back();
        --visible;
      }
      break;
    }
    double w;
    // Fitted cells take their wanted width up to the maximum, full-width cells take at least an
    // equal share, and the rest get the fixed optimum.
    if (o.sizeCellsToFit) w = std::min(cell->desiredWidthOfCell(), double(o.cellMaxWidth));
    else if (o.useFullWidth) w = std::max(cell->desiredWidthOfCell(), average);
    else w = double(o.cellOptimumWidth);
    w = std::ceil(w);
    // The comparison is strict, so a cell that would fill the bar exactly goes on to the squeezing
    // rules below.
    if (occupied + w < available) {
      widths.push_back(w);
      occupied += w;
      visible = n;
      continue;
    }
    // Without an overflow menu no cell may be dropped, so the widths so far are thrown away and
    // all cells are measured against the rounded average. For three cells in 500 that is 167, and
    // a cell to be fitted that wants less keeps its own width.
    if (!o.useOverflowMenu) {
      widths.clear();
      const double a = std::round(average);
      for (TBKTabBarCell* c : cells) {
        const double d = c->desiredWidthOfCell();
        widths.push_back(o.sizeCellsToFit && d < a ? d : a);
      }
      visible = n;
      stopped = true;
    } else if (o.sizeCellsToFit) {
      // Tests whether the new cell fits if the earlier ones shrink to the minimum width. A cell
      // already narrower than the minimum counts with its own width.
      std::int64_t needed = 0, minimum = 0;
      for (double x : widths) {
        needed += std::int64_t(x);
        minimum += std::min<std::int64_t>(std::int64_t(x), o.cellMinWidth);
      }
      if (available >= double(minimum) + std::min(w, double(o.cellMinWidth))) {
        widths.push_back(w);
        double total = double(needed) + w;
        std::int64_t sum = 0;
        for (double x : widths) sum += std::int64_t(x);
        // Shrinks in up to three stages, widest cells first: down to the average, then to the
        // narrowest cell, then to the minimum width. With 300 available, a minimum of 60 and
        // widths of 120, 120 and 100, the average is 113 and the first stage leaves 326; the
        // second brings all three to 100, exactly 300, so the third is not needed.
        total -= double(shrinkWidths(widths, sum / std::int64_t(widths.size()), available));
        std::int64_t smallest = std::int64_t(*std::min_element(widths.begin(), widths.end()));
        if (total > available && smallest > o.cellMinWidth)
          total -= double(shrinkWidths(widths, smallest, available));
        if (total > available) total -= double(shrinkWidths(widths, o.cellMinWidth, available));
        // Shrinking in whole passes can free too much, so the difference is handed back.
        if (total < available) spreadRest(widths, i + 1, std::int64_t(available - total));
        visible = i + 1;
        if (total > available) stopped = true;
        else occupied = total;
      } else {
        // Not even the minimum fits. The cells already placed share the free space: two cells
        // using 250 of 300 gain 25 each. If the first cell is the one that failed, no width is
        // kept.
        if (i == 0) {
          visible = 0;
          widths.clear();
        } else {
          spreadRest(widths, i, std::int64_t(available - double(needed)));
          visible = i;
        }
        stopped = true;
      }
    } else {
      visible = i + 1;
      // Equal shares for all cells up to this one, as long as the share reaches the minimum. With
      // 400 available, an optimum of 150 and a minimum of 100, the third cell brings all to 133.3
      // and the fourth to 100; a fifth would give 80, so the loop stops at four.
      const double share = available / double(i + 1);
      if (share >= double(o.cellMinWidth)) {
        for (double& x : widths) x = share;
        widths.push_back(share);
        occupied = double(i + 1) * share;
      } else {
        visible = i;
        stopped = true;
      }
    }
  }
  // A horizontal bar with two or more tabs gets at least two widths, even below the minimum. The
  // first cell takes at most half and the second what is left, and spare space goes to the first:
  // wishes of 40 and 70 in 200 become 130 and 70.
  if (!vertical && visible <= 1 && n >= 2) {
    const double d0 = cells[0]->desiredWidthOfCell();
    double w0 = d0 < available / 2 ? d0 : available / 2;
    const double d1 = cells[1]->desiredWidthOfCell();
    double w1 = d1 < available - w0 ? d1 : available - w0;
    if (w0 + w1 < available) w0 = available - w1;
    widths = {w0, w1};
  }
  return widths;
}

}  // namespace TBKTabLayout

// The control.

VQTabBarControl::VQTabBarControl(QWidget* parent) : platform::View(parent) {
  // Installed first, so that the factory is in place before anything asks for this bar's
  // accessible interface.
  VQTabBarAccessibility::install();
  cells_.reserve(10);
  overflowButton_ = new TBKOverflowPopUpButton(this);
  overflowButton_->hide();
  dragTypes_ = {QString::fromLatin1(ItemPasteboardType)};
  setFocusPolicy(Qt::NoFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setAccessibleName(QStringLiteral("Tabs"));
}

// The timer's callback captures the bar, so it is stopped first. The cells go before the items
// because they hold plain pointers to them.
VQTabBarControl::~VQTabBarControl() {
  if (animationTimer_) animationTimer_->invalidate();
  delegate_ = nullptr;
  cells_.clear();
  items_.clear();
}

platform::ViewController* VQTabBarControl::tabItemAtIndex(std::size_t i) const {
  return i < items_.size() ? items_[i].get() : nullptr;
}

std::size_t VQTabBarControl::indexOfTabItem(const platform::ViewController* item) const {
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == item) return i;
  return NotFound;
}

// Compares addresses without touching the cell, so it can also test a pointer whose cell is
// already gone. Callbacks and the accessibility code depend on this.
std::size_t VQTabBarControl::indexOfCell(const TBKTabBarCell* cell) const {
  for (std::size_t i = 0; i < cells_.size(); ++i)
    if (cells_[i].get() == cell) return i;
  return NotFound;
}

std::vector<platform::ViewController*> VQTabBarControl::tabItems() const {
  std::vector<platform::ViewController*> v;
  for (const auto& i : items_) v.push_back(i.get());
  return v;
}

std::vector<platform::ViewController*> VQTabBarControl::representedTabViewItems() const {
  std::vector<platform::ViewController*> v;
  for (const auto& c : cells_)
    if (c->representedObject()) v.push_back(c->representedObject());
  return v;
}

// An exception thrown by an observer is logged and dropped, so that it cannot break off the tab
// change that posted the notification.
void VQTabBarControl::postNotification(const char* name, platform::ViewController* item) {
  try {
    platform::NotificationCenter::defaultCenter().post(QString::fromLatin1(name), item);
  } catch (...) {
    platform::log(QStringLiteral("Exception on '%1': %2").arg(QString::fromLatin1(name), platform::Exception::fromCurrent().reason()));
  }
}

void VQTabBarControl::appendCell(platform::ViewController* item, std::size_t at, bool append) {
  auto cell = std::make_unique<TBKTabBarCell>(this);
  // The new cell starts where its left or upper neighbour ends, so an animated layout lets it grow
  // from there. After a cell at x 100 with width 80 it starts at x 180, 30 wide; in a vertical bar
  // it starts with no height.
  const QRectF last = cells_.empty() ? QRectF() : (append ? cells_.back()->frame() : (at > 0 && at - 1 < cells_.size() ? cells_[at - 1]->frame() : QRectF()));
  const QRectF generic = genericCellRect();
  QRectF start;
  if (orientation_ == 0) start = QRectF(last.x() + last.width(), generic.y(), 30, generic.height());
  else start = QRectF(generic.x(), last.y() + last.height(), last.width(), 0);
  cell->setRepresentedObject(item);
  cell->setFrame(start);
  // The label follows the item's title.
  cell->setStringValue(item->title());
  TBKTabBarCell* raw = cell.get();
  // The callback holds a plain cell pointer and checks that the cell is still in the bar before it
  // writes to it. The token is kept by cell so that removeCellFor can end the observation.
  const int token = item->addObserver(QStringLiteral("title"), [this, raw, item](const QString&) {
    if (indexOfCell(raw) == NotFound) return;
    raw->setStringValue(item->title());
    tabsChanged();
  });
  titleTokens_[raw] = token;
  if (append) cells_.push_back(std::move(cell));
  else cells_.insert(cells_.begin() + std::ptrdiff_t(std::min(at, cells_.size())), std::move(cell));
}

// The item is stored before its cell is made, and layout runs only once both lists have grown. The
// notification comes last, when the tab can already be found in the bar.
void VQTabBarControl::addTabItem(std::shared_ptr<platform::ViewController> item) {
  if (!item) return;
  items_.push_back(item);
  if (item->view() && contentView_) item->view()->resize(contentView_->size());
  appendCell(item.get(), cells_.size(), true);
  if (cells_.size() == items_.size()) update();
  tabsChanged();
  postNotification(TabDidOpenNotification, item.get());
}

void VQTabBarControl::insertTabItem(std::shared_ptr<platform::ViewController> item, std::size_t index) {
  if (!item) return;
  index = std::min(index, items_.size());
  items_.insert(items_.begin() + std::ptrdiff_t(index), item);
  // An insertion at or before the selected tab pushes it one place on: with index 2 selected,
  // inserting at 1 makes it 3.
  if (currentItem_ && selectionIndex_ != NotFound && selectionIndex_ >= index) ++selectionIndex_;
  appendCell(item.get(), index, false);
  update();
  tabsChanged();
  postNotification(TabDidOpenNotification, item.get());
}

void VQTabBarControl::removeCellFor(platform::ViewController* item) {
  for (std::size_t i = 0; i < cells_.size(); ++i) {
    TBKTabBarCell* cell = cells_[i].get();
    if (cell->representedObject() != item) continue;
    // The observer and the tracking rectangles hold plain pointers to the cell, so they are
    // removed before the cell is destroyed.
    if (auto it = titleTokens_.find(cell); it != titleTokens_.end()) {
      item->removeObserver(it->second);
      titleTokens_.erase(it);
    }
    if (cell->closeButtonTrackingTag()) removeTrackingRect(int(cell->closeButtonTrackingTag()));
    if (cell->cellTrackingTag()) removeTrackingRect(int(cell->cellTrackingTag()));
    cell->setCloseButtonTrackingTag(0);
    cell->setCellTrackingTag(0);
    // Held here until the function returns, so the cell outlives its removal from the list.
    std::unique_ptr<TBKTabBarCell> removed = std::move(cells_[i]);
    cells_.erase(cells_.begin() + std::ptrdiff_t(i));
    removed->setRepresentedObject(nullptr);
    // When called from removeTabItem the item is still listed, so the lengths differ and no layout
    // happens yet; closeTabItem calls update again once both lists agree.
    update();
    return;
  }
}

void VQTabBarControl::removeTabItem(platform::ViewController* item) {
  const std::size_t index = indexOfTabItem(item);
  if (index == NotFound) return;
  // Kept alive until the end: the delegate may still look at it.
  std::shared_ptr<platform::ViewController> keep = items_[index];
  removeCellFor(item);
  if (item == currentItem_) {
    if (delegate_) delegate_->tabBar_willUnselectTabItem(this, item);
    if (QWidget* v = item->view()) v->setParent(nullptr);
  } else if (QWidget* v = item->view(); v && contentView_ && v->parentWidget() == contentView_) {
    // A background tab's view waits hidden in the content view; it leaves with its tab.
    v->setParent(nullptr);
  }
  // Looked up again because the delegate call above may have changed the list.
  const std::size_t at = indexOfTabItem(item);
  if (at != NotFound) items_.erase(items_.begin() + std::ptrdiff_t(at));
  tabsChanged();
}

// The delegate can refuse before anything changes. Otherwise it hears of the close before and
// after the removal, and only then is another tab selected, so its last call still comes while the
// closed item counts as the current one.
void VQTabBarControl::closeTabItem(platform::ViewController* item) {
  if (!item || indexOfTabItem(item) == NotFound) return;
  if (cells_.size() == 1 && !canCloseOnlyTab_) return;
  platform::ViewController* current = currentItem_;
  if (delegate_ && !delegate_->tabBar_shouldCloseTabItem(this, item)) return;
  if (delegate_) delegate_->tabBar_willCloseTabItem(this, item);
  postNotification(TabWillCloseNotification, item);
  std::size_t next = selectionIndex_ != NotFound ? selectionIndex_ : indexOfTabItem(current);
  const std::size_t closedIndex = indexOfTabItem(item);
  // Tabs after the closed one move down by one. With 3 selected, closing 1 gives 2; closing the
  // selected 2 gives 1, its left neighbour; index 0 stays 0, so the following tab takes its place.
  if (next != 0 && next != NotFound && next >= closedIndex) --next;
  // The item must live past removeTabItem: the delegate receives it afterwards, and selectTabItem
  // still treats it as the current item and asks for its view.
  std::shared_ptr<platform::ViewController> keep = items_[closedIndex];
  removeTabItem(item);
  if (delegate_) delegate_->tabBar_didCloseTabItem(this, item);
  if (item == current) {
    // The tab selected before this one is preferred. It may have been closed since, so it is
    // looked up before use.
    if (previousItem_ && previousItem_ != item && indexOfTabItem(previousItem_) != NotFound) {
      selectTabItem(previousItem_);
    } else if (!items_.empty()) {
      selectTabItem(items_[std::min(next == NotFound ? 0 : next, items_.size() - 1)].get());
    } else {
      currentItem_ = nullptr;
      selectionIndex_ = NotFound;
    }
  } else {
    selectionIndex_ = next;
  }
  // selectTabItem has just recorded the closed item as the previous one, so the pointer is cleared
  // here before the item can be released.
  if (previousItem_ == item) previousItem_ = nullptr;
  if (currentItem_ == item) currentItem_ = nullptr;
  update();
}

// Order matters: the old tab is reported and its view hidden, then the new view is placed and
// shown, and only then are the index and the cell states changed. Selecting the current item again
// does nothing.
void VQTabBarControl::selectTabItem(platform::ViewController* item) {
  if (!item || item == currentItem_) return;
  previousItem_ = currentItem_;
  if (currentItem_) {
    if (delegate_) delegate_->tabBar_willUnselectTabItem(this, currentItem_);
    // The view leaves the screen but stays in the content view, hidden: showing it again costs no
    // re-parenting, re-polishing or relayout of its subviews.
    if (QWidget* v = currentItem_->view(); v && contentView_ && v->parentWidget() == contentView_) v->hide();
  }
  // Reset so that updateSelectionIndex sees a change even when the number stays the same, as when
  // tab 0 is closed and its successor becomes tab 0. Otherwise the delegate would not be told.
  selectionIndex_ = NotFound;
  currentItem_ = item;
  if (QWidget* v = item->view(); v && contentView_) {
    if (!contentView_->layout()) {
      // The selected view fills the content view.
      auto* l = new QGridLayout(contentView_);
      l->setContentsMargins(0, 0, 0, 0);
    }
    // Only a view that is not yet in the content view is added to the layout; a tab selected
    // before is already there, hidden.
    if (v->parentWidget() != contentView_) {
      v->setParent(contentView_);
      static_cast<QGridLayout*>(contentView_->layout())->addWidget(v, 0, 0);
    }
    // Sized before it shows, so that it lays out once at the content view's size.
    v->setGeometry(QRect(QPoint(0, 0), contentView_->size()));
    v->show();
  }
  updateSelectionIndex(indexOfTabItem(item));
  // Found by item and not by index, because updateSelectionIndex may have moved a cell to the
  // front without moving its item.
  if (TBKTabBarCell* cell = [&]() -> TBKTabBarCell* {
        for (const auto& c : cells_)
          if (c->representedObject() == item) return c.get();
        return nullptr;
      }())
    setSelectedCell(cell);
  setNeedsDisplay();
  tabsChanged();
}

void VQTabBarControl::updateSelectionIndex(std::size_t index) {
  if (index == selectionIndex_) return;
  selectionIndex_ = index;
  // Brings a selected tab out of the overflow menu by moving its cell to the front and sending the
  // last cell to the menu in exchange. The item list keeps its order.
  if (alwaysShowActiveTab_ && index < cells_.size() && cells_[index]->isInOverflowMenu()) {
    std::unique_ptr<TBKTabBarCell> c = std::move(cells_[index]);
    cells_.erase(cells_.begin() + std::ptrdiff_t(index));
    c->setIsInOverflowMenu(false);
    cells_.insert(cells_.begin(), std::move(c));
    cells_.back()->setIsInOverflowMenu(true);
  }
  if (index < items_.size()) {
    if (delegate_) delegate_->tabBar_didSelectTabItem(this, items_[index].get());
    if (index < cells_.size()) setSelectedCell(cells_[index].get());
  }
  update();
}

// An index past the end selects the first tab.
void VQTabBarControl::selectTabItemAtIndex(std::size_t index) {
  if (items_.empty()) return;
  selectTabItem(index < items_.size() ? items_[index].get() : items_[0].get());
}

void VQTabBarControl::setCanCloseOnlyTab(bool v) {
  canCloseOnlyTab_ = v;
  if (cells_.size() == 1) update();
}

void VQTabBarControl::setShowAddTabButton(bool v) {
  showAddTabButton_ = v;
  update();
}

void VQTabBarControl::setDrawTopDivider(bool v) {
  drawTopDivider_ = v;
  if (style_) style_->setDrawTopDivider(v);
}

void VQTabBarControl::setStyle(std::unique_ptr<TBKTabStyle> style) {
  if (style.get() == style_.get()) return;
  style_ = std::move(style);
  if (style_) style_->setDrawTopDivider(drawTopDivider_);
  for (const auto& c : cells_) c->setStringValue(c->stringValue());
  positionOverflowMenu();
  update();
}

// Any other name removes the style. The bar then draws nothing and asks for a height of 0.
void VQTabBarControl::setStyleName(const QString& name) {
  if (name == QLatin1String("White")) setStyle(std::make_unique<TBKWhiteTabStyle>());
  else if (name == QLatin1String("Yosemite")) setStyle(std::make_unique<TBKYosemiteStyle>());
  else setStyle(nullptr);
}

QString VQTabBarControl::styleName() const { return style_ ? style_->name() : QString(); }

void VQTabBarControl::setOrientation(int o) {
  // Corrected before the comparison below, so a width of 9 or less is replaced even if the
  // orientation stays the same.
  if (tabBarWidth_ <= 9) tabBarWidth_ = 120;
  if (o == orientation_) return;
  orientation_ = o;
  positionOverflowMenu();
  update(false);
}

// Turning updates back on runs one layout for all changes made meanwhile. It is a plain flag, so
// calls do not nest: the first false ends the pause.
void VQTabBarControl::setDisableUpdates(bool v) {
  disableUpdates_ = v;
  if (!v) update();
}

void VQTabBarControl::setDelegate(TabBarControlDelegate* d) {
  delegate_ = d;
  dragTypes_ = {QString::fromLatin1(ItemPasteboardType)};
  // The content view is passed as it stands now, so it should be set before the delegate.
  if (d) dragTypes_ << d->allowedDraggedTypesForContentView(contentView_);
}

// Runs once, from the first paint in a visible window. Until then hideTabBar leaves the hidden
// state alone, so a bar with a single tab is hidden and reported to the delegate here.
void VQTabBarControl::windowDidUpdateFirstTime() {
  if (awakenedFromNib_) return;
  if (hideForSingleTab_ && cells_.size() < 2) {
    isHidden_ = true;
    if (delegate_) delegate_->tabBarDidHide(this);
  }
  awakenedFromNib_ = true;
  setNeedsDisplay();
}

double VQTabBarControl::availableCellWidth() const {
  TBKTabLayoutOptions o;
  o.barWidth = width();
  o.resizeAreaCompensation = resizeAreaCompensation_;
  return TBKTabLayout::availableCellWidth(o, style_.get());
}

// The band in which cells lie, as wide as all of them together. Layout narrows it to one cell at a
// time, and cellForPoint uses it to rule out clicks in the margins.
QRectF VQTabBarControl::genericCellRect() const {
  return QRectF(style_ ? style_->leftMarginForTabBarControl() : 0, 0, availableCellWidth(),
                style_ ? style_->tabCellHeight() : 0);
}

QSize VQTabBarControl::sizeHint() const {
  if (!style_) return QSize(100, 0);
  // With one tab or none the bar asks for its closed height, so hiding works through the
  // surrounding layout and not by a resize here.
  return QSize(100, int(std::ceil(items_.size() > 1 ? style_->tabCellHeight() : style_->closedTabBarHeight())));
}

// disableUpdates_ holds back this form only; resizing and the pointer leaving the bar call
// update(bool) directly and still lay out.
void VQTabBarControl::update() {
  if (disableUpdates_) return;
  update(automaticallyAnimates_);
  updateGeometry();
}

bool VQTabBarControl::pointerOverBar() const {
  if (!pointerInside()) return false;
  // The inset of 10 points at the sides and 2 above and below means a pointer near the edge no
  // longer holds the widths in place.
  return bounds().adjusted(10, 2, -10, -2).contains(lastPointerLocation());
}

void VQTabBarControl::update(bool animate) {
  // The lists differ while a tab is being added or removed, and widths computed then would belong
  // to the wrong tabs.
  if (items_.size() != cells_.size()) return;
  if (hideForSingleTab_ && cells_.size() < 2) {
    hideTabBar(true, animate);
    return;
  }
  hideTabBar(false, animate);
  removeAllToolTips();
  layoutCells();
  overflowButton_->setHidden(overflowMenu_ == nullptr);
  overflowButton_->setMenu(overflowMenu_);
  // A running animation aims at the frames of the previous layout, so it is stopped before new
  // ones are used.
  if (animationTimer_) {
    animationTimer_->invalidate();
    animationTimer_.reset();
  }
  if (animate) {
    std::vector<QRectF> targets;
    // Cells in the overflow menu have no stored frame and get an empty target, so they shrink
    // away.
    for (std::size_t i = 0; i < cells_.size(); ++i) targets.push_back(cellFrameAtIndex(std::int64_t(i)));
    auto animation = std::make_shared<platform::Animation>(0.5, platform::Animation::Curve::EaseInOut);
    animation->startAnimation();
    animationTimer_ = platform::Timer::scheduled(1.0 / 30, true, [this, targets, animation](platform::Timer&) {
      animateCells(targets, animation);
    });
    // The first step is taken at once, without waiting for the timer.
    animateCells(targets, animation);
  } else {
    for (std::size_t i = 0; i < cells_.size(); ++i) {
      cells_[i]->setFrame(cellFrameAtIndex(std::int64_t(i)));
      if (!cells_[i]->isInOverflowMenu()) setupTrackingRectsForCell(cells_[i].get());
    }
    setNeedsDisplay();
  }
}

// Each step moves a cell from where it is now, not from where it began, by the current progress:
// from 100 towards 200, a progress of 0.5 gives 150 and a following 0.6 gives 180. This is why a
// new layout can take over halfway without a jump. The last step sets the target exactly.
void VQTabBarControl::animateCells(const std::vector<QRectF>& targets, const std::shared_ptr<platform::Animation>& animation) {
  const double progress = animation->currentProgress();
  const bool running = animation->isAnimating();
  const QPointF p = lastPointerLocation();
  const std::size_t n = std::min(cells_.size(), targets.size());
  for (std::size_t i = 0; i < n; ++i) {
    TBKTabBarCell* cell = cells_[i].get();
    QRectF f = cell->frame();
    const QRectF& t = targets[i];
    // A cell back from the overflow has a zero frame: it takes the bar's extent across the axis,
    // or it would stay invisible.
    if (!t.isEmpty() && f.isEmpty()) {
      if (orientation_ == 0) f = QRectF(f.x(), t.y(), f.width(), t.height());
      else f = QRectF(t.x(), f.y(), t.width(), f.height());
    }
    if (orientation_ == 0) {
      if (running) {
        f.setWidth(f.width() + progress * (t.width() - f.width()));
        f.moveLeft(f.x() + progress * (t.x() - f.x()));
      } else {
        f = QRectF(t.x(), f.y(), t.width(), f.height());
      }
    } else {
      if (running) {
        f.setHeight(f.height() + progress * (t.height() - f.height()));
        f.moveTop(f.y() + progress * (t.y() - f.y()));
      } else {
        f = QRectF(f.x(), t.y(), f.width(), t.height());
      }
    }
    cell->setFrame(f);
    // Cells move under a resting pointer without any mouse event, so the hover state is worked out
    // again at each step.
    cell->setHighlighted(pointerInside() && f.contains(p));
    cell->setCloseButtonOver(pointerInside() && cell->closeButtonRectForFrame(f).contains(p));
  }
  if (!running) {
    if (animationTimer_) {
      animationTimer_->invalidate();
      animationTimer_.reset();
    }
    // Tracking rectangles are set up only when the cells have come to rest. Cells in the overflow
    // menu follow the visible ones, so the loop can stop at the first.
    for (const auto& c : cells_) {
      if (c->isInOverflowMenu()) break;
      setupTrackingRectsForCell(c.get());
    }
  }
  setNeedsDisplay();
}

void VQTabBarControl::layoutCells() {
  if (cells_.size() != items_.size()) return;
  cellTrackingRects_.clear();
  closeButtonTrackingRects_.clear();
  cellFrames_.clear();
  std::vector<TBKTabBarCell*> all;
  for (const auto& c : cells_) all.push_back(c.get());
  // Widths are kept while the pointer is over the bar, so cells do not change size beneath it when
  // tabs are closed one after another. A cell added meanwhile has no width and goes to the
  // overflow menu. The layout run when the pointer leaves measures everything again.
  if (!pointerOverBar() || cellWidths_.empty()) cellWidths_ = generateWidthsFromCells(all);
  setupCellsWithWidths(cellWidths_);
  const QRectF generic = genericCellRect();
  if (orientation_ == 0) {
    float sum = 0;
    for (double w : cellWidths_) sum += float(w);
    // Two points after the last cell: a left margin of 5 and widths of 100 and 120 give x 227.
    addButtonRect_ = QRectF((style_ ? style_->leftMarginForTabBarControl() : 0) + sum + 2, 2, 0, 0);
  } else {
    addButtonRect_ = QRectF(0, cellWidths_.empty() ? 0 : cellWidths_.back(), 0, 0);
  }
  (void)generic;
}

std::vector<double> VQTabBarControl::generateWidthsFromCells(const std::vector<TBKTabBarCell*>& cells) {
  TBKTabLayoutOptions o;
  o.barWidth = width();
  o.barHeight = height();
  o.orientation = orientation_;
  o.sizeCellsToFit = sizeCellsToFit_;
  o.useFullWidth = useFullWidth_;
  o.useOverflowMenu = useOverflowMenu_;
  o.canCloseOnlyTab = canCloseOnlyTab_;
  o.disableTabClose = disableTabClose_;
  o.showAddTabButton = showAddTabButton_;
  o.cellMinWidth = cellMinWidth_;
  o.cellMaxWidth = cellMaxWidth_;
  o.cellOptimumWidth = cellOptimumWidth_;
  o.resizeAreaCompensation = resizeAreaCompensation_;
  o.addButtonWidth = addButtonRect_.width();
  // Without a delegate every tab may be closed, unless the bar-wide options forbid it.
  return TBKTabLayout::generateWidths(o, style_.get(), cells, [this](TBKTabBarCell* c) {
    return delegate_ ? delegate_->tabBar_disableTabCloseForTabItem(this, c->representedObject()) : false;
  });
}

// Turns the measured numbers into frames, hit areas and neighbour states, left to right. Cells
// beyond the end of the list are marked for the overflow menu and get no frame, so
// cellFrameAtIndex returns an empty rectangle for them.
void VQTabBarControl::setupCellsWithWidths(const std::vector<double>& widths) {
  // The menu of the tabs that did not fit.
  rebuildOverflowMenu();
  QRectF r = genericCellRect();
  for (std::size_t i = 0; i < cells_.size(); ++i) {
    TBKTabBarCell* cell = cells_[i].get();
    if (i < widths.size()) {
      // In a vertical bar the number is a top offset, and each cell spans the full width.
      if (orientation_ == 1) {
        r.setWidth(width());
        r.moveTop(widths[i]);
        r.moveLeft(0);
      } else {
        r.setWidth(widths[i]);
      }
      cellFrames_.push_back(r);
      closeButtonTrackingRects_.push_back(cell->closeButtonRectForFrame(r));
      cellTrackingRects_.push_back(r);
      std::int64_t state;
      // The second test keeps a cell without an item from counting as selected when nothing is
      // selected.
      if (cell->representedObject() == currentItem_ && currentItem_) {
        cell->setState(1);
        state = TBKTabStateSelected;
        // The cell before has already received its state in this loop, so the flag can be added to
        // it. The cell after finds its selected neighbour in its own turn, which is why the loop
        // must run in order.
        if (i > 0) cells_[i - 1]->setTabState(cells_[i - 1]->tabState() | TBKTabStateRightNeighbourSelected);
      } else {
        cell->setState(0);
        state = (i > 0 && cells_[i - 1]->state()) ? TBKTabStateLeftNeighbourSelected : 0;
      }
      if (widths.size() == 1) state |= TBKTabStateFirst | TBKTabStateLast | TBKTabStateOnly;
      else if (i == 0) state |= TBKTabStateFirst;
      else if (i == widths.size() - 1) state |= TBKTabStateLast;
      cell->setTabState(state);
      cell->setIsInOverflowMenu(false);
      if (orientation_ == 0) r.moveLeft(r.x() + widths[i]);
    } else {
      cell->setState(0);
      cell->setIsInOverflowMenu(true);
    }
  }
  // Runs after the loop because the flags set there decide which tabs are listed.
  rebuildOverflowMenu();
}

void VQTabBarControl::rebuildOverflowMenu() {
  // Tabs beyond the available width are listed in the overflow button's menu.
  if (overflowMenu_) {
    // Deleted later because this can run from one of the menu's own actions: choosing a tab
    // selects it, which lays out the bar and comes back here while the action is still being
    // handled.
    overflowMenu_->deleteLater();
    overflowMenu_ = nullptr;
  }
  if (!useOverflowMenu_) return;
  std::vector<TBKTabBarCell*> hidden;
  for (const auto& c : cells_)
    if (c->isInOverflowMenu()) hidden.push_back(c.get());
  if (hidden.empty()) return;
  overflowMenu_ = new QMenu(this);
  for (TBKTabBarCell* c : hidden) {
    QAction* a = overflowMenu_->addAction(c->stringValue());
    platform::ViewController* item = c->representedObject();
    // The item is stored as a number, and overflowMenuAction looks for it among the items before
    // using it, since the tab may have closed in the meantime.
    a->setData(QVariant::fromValue(reinterpret_cast<quintptr>(item)));
    a->setCheckable(true);
    a->setChecked(item && item == tabItemAtIndex(selectionIndex_));
    a->setEnabled(!delegate_ || delegate_->tabBar_validateOverflowMenuItem_forTabItem(this, a, item));
    connect(a, &QAction::triggered, this, [this, a] { overflowMenuAction(a); });
  }
}

// Moves the selection marks without a new layout. The old cell and its neighbours are reset before
// the new ones are marked; in the other order, selecting an adjacent tab would wipe the marks just
// set. The cell before the selected one carries 8 and the one after it 4. At most one cell is
// expected to have a nonzero state, as the search stops at the first.
void VQTabBarControl::setSelectedCell(TBKTabBarCell* cell) {
  std::size_t old = NotFound;
  for (std::size_t i = 0; i < cells_.size(); ++i)
    if (cells_[i]->state() != 0) {
      old = i;
      break;
    }
  if (old != NotFound) {
    TBKTabBarCell* o = cells_[old].get();
    o->setState(0);
    o->setTabState(TBKTabStateMiddle);
    TBKTabBarCell* before = old > 0 ? cells_[old - 1].get() : nullptr;
    if (before && before != lastVisibleTab())
      before->setTabState((before->tabState() & 8) ? 0 : 8);
    if (old + 1 < cells_.size()) {
      TBKTabBarCell* after = cells_[old + 1].get();
      after->setTabState((!before || !(before->tabState() & 4)) ? 4 : 0);
    }
  }
  cell->setState(1);
  cell->setTabState(TBKTabStateSelected);
  // A cell in the overflow menu has no visible neighbours to mark.
  if (!cell->isInOverflowMenu()) {
    const std::size_t i = indexOfCell(cell);
    if (i != NotFound && i > 0) cells_[i - 1]->setTabState(cells_[i - 1]->tabState() | 8);
    if (i != NotFound && i + 1 < cells_.size()) cells_[i + 1]->setTabState(cells_[i + 1]->tabState() | 4);
  }
}

void VQTabBarControl::setupTrackingRectsForCell(TBKTabBarCell* cell) {
  const std::size_t i = indexOfCell(cell);
  const QPointF p = lastPointerLocation();
  const QRectF r = cellTrackingRectAtIndex(std::int64_t(i));
  // A tracking rectangle in place of the old one (tag 0: none); entering and leaving reach the cell.
  auto retrack = [&](const QRectF& rect, std::int64_t oldTag, bool in) {
    if (oldTag) removeTrackingRect(int(oldTag));
    return addTrackingRect(rect, [cell](int tag, bool entered) {
      if (entered) cell->mouseEntered(tag);
      else cell->mouseExited(tag);
    }, in);
  };
  // The pointer may already be inside, in which case no enter event follows; the state is
  // therefore set directly and passed on as the starting value.
  const bool inside = pointerInside() && r.contains(p);
  cell->setCellTrackingTag(retrack(r, cell->cellTrackingTag(), inside));
  cell->setHighlighted(inside);
  if (cell->hasCloseButton() && !cell->isCloseButtonSuppressed()) {
    const QRectF c = closeButtonTrackingRectAtIndex(std::int64_t(i));
    const bool in = pointerInside() && c.contains(p);
    cell->setCloseButtonTrackingTag(retrack(c, cell->closeButtonTrackingTag(), in));
    cell->setCloseButtonOver(in);
  }
  // The text is looked up when the tip is about to show, so it follows the tab then lying under
  // the point.
  addToolTipRect(cell->frame(), [this](QPointF pt) { return toolTipForPoint(pt); });
}

void VQTabBarControl::hideTabBar(bool hide, bool animate) {
  // Outside an animation the real height decides whether the bar counts as hidden: one point or
  // less is hidden. The flag then catches up with a resize made by the surrounding layout.
  if (!isAnimating()) isHidden_ = height() <= 1;
  if (!awakenedFromNib_ || isHidden_ == hide) {
    updateGeometry();
    return;
  }
  isHidden_ = hide;
  if (hide) overflowButton_->hide();
  else if (!animate) overflowButton_->setHidden(overflowMenu_ == nullptr);
  // Makes the surrounding layout ask for sizeHint again, which is what changes the height.
  updateGeometry();
}

// Returns the first visible cell under the point, or null over the margins, the overflow button
// and empty space. In a vertical bar the margins are not tested.
TBKTabBarCell* VQTabBarControl::cellForPoint(QPointF p, QRectF* cellFrame) const {
  if (orientation_ == 0 && !genericCellRect().contains(p)) return nullptr;
  for (const auto& c : cells_)
    if (!c->isInOverflowMenu() && c->frame().contains(p)) {
      if (cellFrame) *cellFrame = c->frame();
      return c.get();
    }
  return nullptr;
}

// The cell just before the first one in the overflow menu, or the last cell when none is there.
// With five cells and the fourth in the menu it is the third.
TBKTabBarCell* VQTabBarControl::lastVisibleTab() const {
  if (cells_.empty() || cells_.size() > 10000) return nullptr;
  for (std::size_t i = 1; i < cells_.size(); ++i)
    if (cells_[i]->isInOverflowMenu()) return cells_[i - 1].get();
  return cells_.back().get();
}

std::int64_t VQTabBarControl::numberOfVisibleTabs() const {
  std::int64_t n = 0;
  for (const auto& c : cells_) {
    if (c->isInOverflowMenu()) break;
    if (!c->isPlaceholder()) ++n;
  }
  return n;
}

namespace {
// An index out of range gives an empty rectangle, so callers can ask for cells without a frame and
// for NotFound alike.
QRectF at(const std::vector<QRectF>& v, std::int64_t i) {
  return (i < 0 || std::size_t(i) >= v.size()) ? QRectF() : v[std::size_t(i)];
}
}  // namespace

QRectF VQTabBarControl::cellFrameAtIndex(std::int64_t i) const { return at(cellFrames_, i); }
QRectF VQTabBarControl::cellTrackingRectAtIndex(std::int64_t i) const { return at(cellTrackingRects_, i); }
QRectF VQTabBarControl::closeButtonTrackingRectAtIndex(std::int64_t i) const { return at(closeButtonTrackingRects_, i); }

void VQTabBarControl::tabClick(TBKTabBarCell* cell) {
  if (!cell || !cell->representedObject()) return;
  selectTabItem(cell->representedObject());
  // Needed even when the tab was already selected, because selectTabItem then returns without a
  // layout.
  update();
}

void VQTabBarControl::closeTabClick(TBKTabBarCell* cell) {
  if (!cell) return;
  // Closing runs delegate code, and Qt does not support exceptions that escape from an event
  // handler, so they end here.
  try {
    closeTabItem(cell->representedObject());
  } catch (...) {
  }
}

void VQTabBarControl::overflowMenuAction(QAction* action) {
  auto* item = reinterpret_cast<platform::ViewController*>(action->data().value<quintptr>());
  if (item && indexOfTabItem(item) != NotFound) selectTabItem(item);
}

void VQTabBarControl::pointerMovedTo(QPointF p) {
  const bool inside = bounds().contains(p);
  const bool wasInside = pointerInside();
  setLastPointerLocation(p, inside);
  // Leaving the bar releases the widths held while the pointer was over it, so the cells are
  // measured again.
  if (wasInside && !inside) update(true);
}

void VQTabBarControl::mouseMoved(const platform::Event& event) {
  (void)event;
}

void VQTabBarControl::mouseExited(const platform::Event&) { update(true); }

// Records the press, then either arms the close button under the pointer or treats the press as a
// click on the tab. Nothing is closed here; mouseUp does that if the pointer is still on the
// button.
void VQTabBarControl::mouseDown(const platform::Event& event) {
  didDrag_ = false;
  hasMouseDown_ = true;
  mouseDownPoint_ = convertFromWidget(event.locationInWindow());
  mouseDownFlags_ = event.modifierFlags();
  const QPointF p = mouseDownPoint_;
  // The last three points at the right edge of a vertical bar start a resize.
  if (orientation_ == 1 && allowsResizing_ && p.x() >= width() - 3) resizing_ = true;
  QRectF frame;
  TBKTabBarCell* cell = cellForPoint(p, &frame);
  if (!cell) return;
  if (cell->closeButtonRectForFrame(frame).contains(p) && !disableTabClose_ && !cell->isCloseButtonSuppressed()) {
    // When background tabs may not be closed, a press on the close button of an unselected tab
    // counts as a press on the tab itself, unless the Command key is held.
    if (!allowsBackgroundTabClosing_ && !cell->state() && !(event.modifierFlags() & platform::CommandKeyMask)) {
      cell->setCloseButtonPressed(false);
      if (selectsTabsOnMouseDown_) tabClick(cell);
    } else {
      cell->setCloseButtonPressed(true);
      cell->setCloseButtonOver(false);
      closeClicked_ = true;
    }
  } else {
    cell->setCloseButtonPressed(false);
    if (selectsTabsOnMouseDown_) tabClick(cell);
  }
  setNeedsDisplay();
}

void VQTabBarControl::mouseDragged(const platform::Event& event) {
  if (!hasMouseDown_) return;
  didDrag_ = true;
  const QPointF p = convertFromWidget(event.locationInWindow());
  if (resizing_) return;
  if (closeClicked_) {
    QRectF frame;
    TBKTabBarCell* cell = cellForPoint(mouseDownPoint_, &frame);
    if (!cell) return;
    if (!allowsBackgroundTabClosing_ && !cell->state()) return;
    // The button looks pressed only while the pointer is on it. mouseUp requires that state, so
    // dragging off before the release cancels the close and dragging back arms it again.
    cell->setCloseButtonPressed(cell->closeButtonRectForFrame(frame).contains(p));
    setNeedsDisplay();
  }
}

// Compares the cell under the press with the cell under the release. A close needs the release on
// the close button that was pressed; a release elsewhere within the pressed cell is a plain click,
// and a release outside it only clears the pressed look.
void VQTabBarControl::mouseUp(const platform::Event& event) {
  if (!hasMouseDown_) return;
  hasMouseDown_ = false;
  if (resizing_) {
    resizing_ = false;
    return;
  }
  const QPointF p = convertFromWidget(event.locationInWindow());
  QRectF releaseFrame, pressFrame;
  TBKTabBarCell* released = cellForPoint(p, &releaseFrame);
  TBKTabBarCell* pressed = cellForPoint(mouseDownPoint_, &pressFrame);
  if (pressed && pressed->closeButtonRectForFrame(pressFrame).contains(p) && !disableTabClose_ && released &&
      !released->isCloseButtonSuppressed() && pressed->closeButtonPressed()) {
    // With the Option key all other tabs are closed and this one stays. They are collected first
    // because each close changes the cell list, and each is looked up again because a delegate may
    // have closed it already.
    if (event.modifierFlags() & platform::OptionKeyMask) {
      std::vector<TBKTabBarCell*> others;
      for (const auto& c : cells_)
        if (c.get() != released) others.push_back(c.get());
      pressed->setCloseButtonPressed(false);
      for (TBKTabBarCell* c : others)
        if (indexOfCell(c) != NotFound) closeTabClick(c);
    } else if (released->closeButtonRectForFrame(releaseFrame).contains(p)) {
      closeTabClick(released);
    }
  } else if (pressed && pressFrame.contains(p)) {
    // A press that began on a close button and slid off onto the tab is a cancelled close, so it
    // does not select the tab.
    if (released && released->closeButtonRectForFrame(releaseFrame).contains(mouseDownPoint_) &&
        allowsBackgroundTabClosing_ && !disableTabClose_) {
      pressed->setCloseButtonPressed(false);
    } else {
      pressed->setCloseButtonPressed(false);
      // Tabs are selected on release only if the press has not done so already. tabClick accepts
      // null.
      if (!selectsTabsOnMouseDown_) tabClick(released);
    }
  } else if (pressed) {
    pressed->setCloseButtonPressed(false);
  }
  closeClicked_ = false;
  setNeedsDisplay();
}

QString VQTabBarControl::toolTipForPoint(QPointF p) const {
  TBKTabBarCell* cell = cellForPoint(p);
  if (!cell || !delegate_) return QString();
  return delegate_->tabBar_toolTipForTabItem(const_cast<VQTabBarControl*>(this), cell->representedObject());
}

void VQTabBarControl::positionOverflowMenu() {
  if (!style_) return;
  const double h = style_->tabCellHeight(), m = style_->rightMarginForTabBarControl();
  // The margin is the button's width; styles without one still get room for the chevrons.
  const double w = std::max(m, 22.0);
  if (orientation_ == 0) overflowButton_->setGeometry(QRectF(width() - w + (1 - double(resizeAreaCompensation_)), 0, w, h).toAlignedRect());
  else overflowButton_->setGeometry(QRectF(0, height() - h, width(), h).toAlignedRect());
}

void VQTabBarControl::drawRect(platform::GraphicsContext& context, const QRectF& dirtyRect) {
  if (!style_ || !context.painter()) return;
  style_->drawTabBar(*context.painter(), this, dirtyRect);
}

void VQTabBarControl::paintEvent(QPaintEvent* event) {
  // The bar learns here that its window is on screen; windowDidUpdateFirstTime then sets the flag,
  // so later paints skip it.
  if (!awakenedFromNib_ && window() && window()->isVisible()) windowDidUpdateFirstTime();
  platform::View::paintEvent(event);
}

void VQTabBarControl::resizeEvent(QResizeEvent* event) {
  platform::View::resizeEvent(event);
  positionOverflowMenu();
  // Not animated, so that the cells keep up with the bar while it is being resized.
  update(false);
}

void VQTabBarControl::contextMenuEvent(QContextMenuEvent* event) {
  TBKTabBarCell* cell = cellForPoint(convertFromWidget(QPointF(event->pos())));
  if (!cell || !delegate_) return;
  if (QMenu* menu = delegate_->tabView_menuForTabItem(contentView_, cell->representedObject())) menu->exec(event->globalPos());
}

bool VQTabBarControl::event(QEvent* event) {
  if (event->type() == QEvent::MouseMove) {
    // The position is stored before the event is handled, so hover tests and the next layout use
    // the current one.
    auto* m = static_cast<QMouseEvent*>(event);
    const QPointF p = convertFromWidget(m->position());
    setLastPointerLocation(p, bounds().contains(p));
  }
  return platform::View::event(event);
}

// Each cell is packed by an archiver of its own, so the keys of different cells cannot collide.
// The keys of the settings have to match those in initWithCoder. Tab items and the selection are
// not written.
void VQTabBarControl::encodeWithCoder(platform::KeyedArchiver& c) const {
  QVariantList cells;
  for (const auto& cell : cells_) {
    platform::KeyedArchiver sub;
    cell->encodeWithCoder(sub);
    sub.finishEncoding();
    cells << sub.encodedData();
  }
  c.encodeObject(QVariant(cells), QStringLiteral("TBKcells"));
  if (style_) c.encodeObject(QVariant(style_->name()), QStringLiteral("TBKstyle"));
  c.encodeInt(orientation_, QStringLiteral("TBKorientation"));
  c.encodeBool(canCloseOnlyTab_, QStringLiteral("TBKcanCloseOnlyTab"));
  c.encodeBool(disableTabClose_, QStringLiteral("TBKdisableTabClose"));
  c.encodeBool(hideForSingleTab_, QStringLiteral("TBKhideForSingleTab"));
  c.encodeBool(allowsBackgroundTabClosing_, QStringLiteral("TBKallowsBackgroundTabClosing"));
  c.encodeBool(allowsResizing_, QStringLiteral("TBKallowsResizing"));
  c.encodeBool(selectsTabsOnMouseDown_, QStringLiteral("TBKselectsTabsOnMouseDown"));
  c.encodeBool(showAddTabButton_, QStringLiteral("TBKshowAddTabButton"));
  c.encodeBool(sizeCellsToFit_, QStringLiteral("TBKsizeCellsToFit"));
  c.encodeBool(useFullWidth_, QStringLiteral("TBKuseFullWidth"));
  c.encodeInt(cellMinWidth_, QStringLiteral("TBKcellMinWidth"));
  c.encodeInt(cellMaxWidth_, QStringLiteral("TBKcellMaxWidth"));
  c.encodeInt(cellOptimumWidth_, QStringLiteral("TBKcellOptimumWidth"));
  c.encodeBool(isHidden_, QStringLiteral("TBKisHidden"));
  c.encodeBool(awakenedFromNib_, QStringLiteral("TBKawakenedFromNib"));
  c.encodeBool(useOverflowMenu_, QStringLiteral("TBKuseOverflowMenu"));
  c.encodeBool(automaticallyAnimates_, QStringLiteral("TBKautomaticallyAnimates"));
  c.encodeBool(alwaysShowActiveTab_, QStringLiteral("TBKalwaysShowActiveTab"));
}

// Updates are paused so that setting the style does not lay out a half-filled bar, and the fields
// are written directly because several setters would start a layout too. The pause ends by
// clearing the flag itself, so the bar comes back without a layout having run; adding a tab or
// showing the bar triggers the first one.
std::unique_ptr<VQTabBarControl> VQTabBarControl::initWithCoder(platform::KeyedUnarchiver& c) {
  auto bar = std::make_unique<VQTabBarControl>();
  VQTabBarControl& b = *bar;
  b.disableUpdates_ = true;
  b.setStyleName(c.decodeObjectForKey(QStringLiteral("TBKstyle")).toString());
  b.orientation_ = int(c.decodeIntForKey(QStringLiteral("TBKorientation")));
  b.canCloseOnlyTab_ = c.decodeBoolForKey(QStringLiteral("TBKcanCloseOnlyTab"));
  b.disableTabClose_ = c.decodeBoolForKey(QStringLiteral("TBKdisableTabClose"));
  b.hideForSingleTab_ = c.decodeBoolForKey(QStringLiteral("TBKhideForSingleTab"));
  b.allowsBackgroundTabClosing_ = c.decodeBoolForKey(QStringLiteral("TBKallowsBackgroundTabClosing"));
  b.allowsResizing_ = c.decodeBoolForKey(QStringLiteral("TBKallowsResizing"));
  b.selectsTabsOnMouseDown_ = c.decodeBoolForKey(QStringLiteral("TBKselectsTabsOnMouseDown"));
  b.showAddTabButton_ = c.decodeBoolForKey(QStringLiteral("TBKshowAddTabButton"));
  b.sizeCellsToFit_ = c.decodeBoolForKey(QStringLiteral("TBKsizeCellsToFit"));
  b.useFullWidth_ = c.decodeBoolForKey(QStringLiteral("TBKuseFullWidth"));
  b.cellMinWidth_ = c.decodeIntForKey(QStringLiteral("TBKcellMinWidth"));
  b.cellMaxWidth_ = c.decodeIntForKey(QStringLiteral("TBKcellMaxWidth"));
  b.cellOptimumWidth_ = c.decodeIntForKey(QStringLiteral("TBKcellOptimumWidth"));
  b.isHidden_ = c.decodeBoolForKey(QStringLiteral("TBKisHidden"));
  b.awakenedFromNib_ = c.decodeBoolForKey(QStringLiteral("TBKawakenedFromNib"));
  b.useOverflowMenu_ = c.decodeBoolForKey(QStringLiteral("TBKuseOverflowMenu"));
  b.automaticallyAnimates_ = c.decodeBoolForKey(QStringLiteral("TBKautomaticallyAnimates"));
  b.alwaysShowActiveTab_ = c.decodeBoolForKey(QStringLiteral("TBKalwaysShowActiveTab"));
  // Decoded cells have no items; a decoded bar starts with an empty item array of its own, so
  // adding tabs to it works.
  b.disableUpdates_ = false;
  return bar;
}
