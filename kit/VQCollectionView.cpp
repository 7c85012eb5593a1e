/*
 * Lays out items in a scrolling grid of square cells, optionally in titled groups, and keeps item
 * views just for the rows near the visible area. reloadDataWithItems and layout compute group
 * positions in content coordinates; updateVisibleItems then matches views and headers to the
 * scroll position, taking used ones from pools before asking the delegate. Hit testing and
 * painting rely on that layout, so it must be rebuilt whenever content, cell size or width
 * changes. Mouse, keyboard and drag events become indexes, and user selection changes pass through
 * changeSelection, which signals them.
 */
#include "kit/VQCollectionView.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

VQCollectionViewItem::~VQCollectionViewItem() = default;
VQCollectionViewDelegate::~VQCollectionViewDelegate() = default;
bool VQCollectionViewDelegate::respondsToSelector(std::string_view) const { return false; }

// Mouse events fall through to the grid, where a point over a header matches no item and counts as
// a click on empty space.
VQCollectionViewHeader::VQCollectionViewHeader(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void VQCollectionViewHeader::setTitle(const QString& t) {
  if (t == title_) return;
  title_ = t;
  update();
}

void VQCollectionViewHeader::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QFont f = font();
  f.setBold(true);
  f.setPointSizeF(f.pointSizeF() * 1.15);
  p.setFont(f);
  p.setPen(palette().color(QPalette::WindowText));
  // The 6 points taken off the bottom keep the title clear of the line drawn below it.
  QRectF r = rect().adjusted(2, 0, -2, -6);
  p.drawText(r, Qt::AlignLeft | Qt::AlignBottom, title_);
  p.setPen(palette().color(QPalette::Mid));
  p.drawLine(QPointF(2, height() - 2.5), QPointF(width() - 2, height() - 2.5));
}

VQCollectionView::VQCollectionView(QWidget* parent) : QAbstractScrollArea(parent) {
  setFocusPolicy(Qt::StrongFocus);
  // Columns are fitted to the viewport width, so sideways scrolling is not needed.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  viewport()->setAutoFillBackground(true);
  // Drops on items the grid draws reach their hidden views through the grid.
  viewport()->setAcceptDrops(true);
  doubleClickTimer_.setSingleShot(true);
  doubleClickTimer_.setInterval(QApplication::doubleClickInterval());
  verticalScrollBar()->setSingleStep(20);
}

// live_ and pool_ just point at items that owned_ holds, so they are emptied first. The viewport
// still exists here, because the base class is destroyed later.
VQCollectionView::~VQCollectionView() {
  live_.clear();
  pool_.clear();
  owned_.clear();
}

// Content and groups stay as they are; the new delegate is asked for views of the same items
// during layout().
void VQCollectionView::setDelegate(VQCollectionViewDelegate* d) {
  if (d == delegate_) return;
  for (auto* item : live_) {
    recycle(item);
  }
  live_.clear();
  delegate_ = d;
  // Item views belong to the delegate's kind of tile: a new delegate makes its own.
  pool_.clear();
  owned_.clear();
  layout();
}

// The minimum of 5 keeps the divisions by the cell size in layout and hit testing away from zero.
void VQCollectionView::setIconHeight(double h) {
  iconHeight_ = std::max(5.0, h);
  layout();
}

// Writes the minimum back into iconHeight_; the const methods cannot do that and apply the same
// limit themselves.
QSizeF VQCollectionView::cellSize() {
  if (iconHeight_ < 5) iconHeight_ = 5;
  return {iconHeight_, iconHeight_};
}

// Selection is kept by index, not by item: with {2, 8} selected, a reload with 6 items leaves {2},
// whatever item is now at 2. No selection signal is sent for this.
void VQCollectionView::reloadDataWithItems(const QList<void*>& items, bool) {
  content_ = items;
  groups_.clear();
  if (delegate_ && delegate_->respondsToSelector("collectionView:groupsForContent:")) {
    if (auto g = delegate_->collectionView_groupsForContent(this, items)) groups_ = *g;
  }
  // Headers go back to the pool before the map is cleared, because group numbers may mean other
  // groups after the reload.
  for (auto& h : headers_)
    if (h) {
      h->hide();
      headerPool_.push_back(h);
    }
  headers_.clear();
  // Recycle every shown view: the items behind the indexes may all have changed.
  for (auto* item : live_) {
    recycle(item);
  }
  live_.clear();
  selection_.erase(std::remove_if(selection_.begin(), selection_.end(),
                                  [&](qsizetype i) { return i >= content_.size(); }),
                   selection_.end());
  layout();
}

// Walks down the groups with a running y and records where each header and block of items starts.
// Everything is in content coordinates, so scrolling alone does not need a new layout.
void VQCollectionView::layout() {
  const QSizeF cell = cellSize();
  const double width = viewport()->width();
  // A usable width of 330 with cells of 100 gives 3 columns; a cell wider than the view still gets
  // one column.
  columns_ = std::max(1, int(std::floor((width - 2 * kBorder) / cell.width())));
  QList<VQCollectionViewGroup> gs = groups_;
  const bool grouped = !gs.isEmpty();
  // Ungrouped content is laid out as a single group without a title. groups_ itself stays empty,
  // which is how the other methods recognise this case, using start 0 and the full content length.
  if (!grouped && !content_.isEmpty()) gs = {VQCollectionViewGroup{std::nullopt, 0, content_.size()}};
  groupLayout_.assign(size_t(gs.size()), {});
  double y = kBorder + (delegate_ ? delegate_->topOffsetForItemsInCollectionView(this) : 0);
  for (qsizetype i = 0; i < gs.size(); ++i) {
    GroupLayout& gl = groupLayout_[size_t(i)];
    gl.headerY = y;
    gl.headerHeight = grouped && delegate_ ? std::max(0.0, delegate_->groupHeaderHeightForCollectionView_group(this, &gs[i])) : 0;
    y += gl.headerHeight;
    gl.itemsY = y;
    // Division rounded up: 7 items in 3 columns make (7 + 2) / 3 = 3 rows, and an empty group
    // makes none.
    gl.rows = (gs[i].length + columns_ - 1) / columns_;
    y += double(gl.rows) * cell.height();
  }
  contentHeight_ = y + kBorder;
  const int page = viewport()->height();
  verticalScrollBar()->setPageStep(page);
  // Shrinking the range can move the scroll value and so call updateVisibleItems at once;
  // groupLayout_ must be complete before this line.
  verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(contentHeight_)) - page));
  // Needed even when the scroll value did not move, since views may be missing or have new frames.
  updateVisibleItems();
  viewport()->update();
}

// Answers in content coordinates, to be shifted by the scroll value before use on a widget. An
// index out of range, or a grid not laid out, gives a null rectangle.
QRectF VQCollectionView::frameForItemAtIndex(qsizetype index) const {
  if (index < 0 || index >= content_.size() || groupLayout_.empty()) return {};
  const QSizeF cell{std::max(5.0, iconHeight_), std::max(5.0, iconHeight_)};
  qsizetype g = 0;
  if (!groups_.isEmpty()) {
    // Groups are in content order: the last whose range starts at or before the index.
    auto it = std::upper_bound(groups_.begin(), groups_.end(), index,
                               [](qsizetype i, const VQCollectionViewGroup& gr) { return i < gr.location; });
    // With groups starting at 0, 5 and 9, index 7 finds the group at 9 and steps back to the one
    // at 5; its place there is 7 - 5 = 2, the third cell.
    g = std::max<qsizetype>(0, (it - groups_.begin()) - 1);
  }
  const qsizetype start = groups_.isEmpty() ? 0 : groups_[g].location;
  const qsizetype k = index - start;
  const GroupLayout& gl = groupLayout_[size_t(g)];
  return {kBorder + double(k % columns_) * cell.width(), gl.itemsY + double(k / columns_) * cell.height(), cell.width(),
          cell.height()};
}

QRectF VQCollectionView::frameForGroupHeader(qsizetype group) const {
  if (group < 0 || size_t(group) >= groupLayout_.size()) return {};
  const GroupLayout& gl = groupLayout_[size_t(group)];
  return {kBorder, gl.headerY, std::max(0.0, viewport()->width() - 2 * kBorder), gl.headerHeight};
}

// The reverse of frameForItemAtIndex, also in content coordinates. Borders, headers and the unused
// cells after a group's last item answer -1.
qsizetype VQCollectionView::indexOfItemAtPoint(QPointF p) const {
  const double a = std::max(5.0, iconHeight_);
  for (size_t g = 0; g < groupLayout_.size(); ++g) {
    const GroupLayout& gl = groupLayout_[g];
    if (p.y() < gl.itemsY || p.y() >= gl.itemsY + double(gl.rows) * a) continue;
    const int col = int(std::floor((p.x() - kBorder) / a));
    if (col < 0 || col >= columns_) return -1;
    const qsizetype row = qsizetype((p.y() - gl.itemsY) / a);
    const qsizetype start = groups_.isEmpty() ? 0 : groups_[qsizetype(g)].location;
    const qsizetype length = groups_.isEmpty() ? content_.size() : groups_[qsizetype(g)].length;
    // With 3 columns and 7 items, row 2 and column 1 give k = 7, which is past the last item, so
    // the answer is -1.
    const qsizetype k = row * columns_ + col;
    return k < length ? start + k : -1;
  }
  return -1;
}

QRectF VQCollectionView::visibleRect() const {
  return {0, double(verticalScrollBar()->value()), double(viewport()->width()), double(viewport()->height())};
}

// Scrolls as little as possible: with 0 to 300 in view, a rectangle from 280 to 380 moves the top
// to 80. A rectangle at least as tall as the view is aligned by its top, which the page methods
// use to scroll to an exact place. The scroll bar clamps the result.
void VQCollectionView::scrollRectToVisible(const QRectF& r) {
  const QRectF v = visibleRect();
  double top = v.top();
  if (r.height() >= v.height() || r.top() < v.top())
    top = r.top();
  else if (r.bottom() > v.bottom())
    top = r.bottom() - v.height();
  verticalScrollBar()->setValue(int(std::lround(top)));
}

void VQCollectionView::scrollItemAtIndexToVisible(qsizetype index) {
  QRectF f = frameForItemAtIndex(index);
  if (!f.isNull()) scrollRectToVisible(f);
}

// Null when the index has no view at the moment, as for items scrolled far away.
VQCollectionViewItem* VQCollectionView::itemControllerAtIndex(qsizetype index) const { return live_.value(index); }

QList<qsizetype> VQCollectionView::indexesOfShownItems() const {
  QList<qsizetype> out = live_.keys();
  std::sort(out.begin(), out.end());
  return out;
}

// Runs after each layout and scroll. It works out the wanted indexes, recycles views that are no
// longer wanted, gives views to new indexes and places them all, then does the same for group
// headers. Selection changes on views already in use are left to applySelectionToViews.
void VQCollectionView::updateVisibleItems() {
  if (!delegate_) return;
  const QSizeF cell = cellSize();
  const QRectF v = visibleRect();
  // The rows in view and a few ahead, in every group they cross.
  QSet<qsizetype> wanted;
  const double from = v.top(), to = v.bottom() + kRowsAhead * cell.height();
  // Groups lie in order down the page, so a binary search finds the first one ending below the top
  // edge without walking all earlier groups.
  auto first = std::lower_bound(groupLayout_.begin(), groupLayout_.end(), from, [&](const GroupLayout& gl, double top) {
    return gl.itemsY + double(gl.rows) * cell.height() <= top;
  });
  for (size_t g = size_t(first - groupLayout_.begin()); g < groupLayout_.size(); ++g) {
    const GroupLayout& gl = groupLayout_[g];
    const double top = gl.itemsY, bottom = gl.itemsY + double(gl.rows) * cell.height();
    if (top >= to) break;
    if (bottom <= from) continue;
    // With cells of 100, items starting at 40 and a view from 250, the first row is (250 - 40) /
    // 100 = 2. A group starting below the top edge is clamped to row 0.
    const qsizetype r0 = std::max<qsizetype>(0, qsizetype((from - top) / cell.height()));
    const qsizetype r1 = std::min<qsizetype>(gl.rows - 1, qsizetype((to - top) / cell.height()));
    const qsizetype start = groups_.isEmpty() ? 0 : groups_[qsizetype(g)].location;
    const qsizetype length = groups_.isEmpty() ? content_.size() : groups_[qsizetype(g)].length;
    for (qsizetype r = r0; r <= r1; ++r)
      for (qsizetype c = 0; c < columns_; ++c) {
        qsizetype k = r * columns_ + c;
        if (k < length) wanted.insert(start + k);
      }
  }
  // Recycling comes before views are handed out, so that those that just scrolled out serve the
  // rows scrolling in.
  for (auto it = live_.begin(); it != live_.end();) {
    if (!wanted.contains(it.key())) {
      recycle(it.value());
      it = live_.erase(it);
    } else {
      ++it;
    }
  }
  const QSet<qsizetype> selected(selection_.begin(), selection_.end());
  const double dy = -v.top();
  bool redrawDrawn = false;
  for (qsizetype index : wanted) {
    VQCollectionViewItem* item = live_.value(index);
    if (!item) {
      if (!pool_.empty()) {
        item = pool_.back();
        pool_.pop_back();
      } else {
        // Ownership stays in owned_ for the life of the view; live_ and pool_ pass around plain
        // pointers. If the delegate returns null, the entry is removed and the index is tried
        // again on the next pass.
        owned_.push_back(delegate_->reusableViewControllerForCollectionView(this));
        item = owned_.back().get();
        if (!item) {
          owned_.pop_back();
          continue;
        }
        item->view()->setParent(viewport());
        // Done once per view, at creation; a view from the pool keeps its parent and its filter.
        item->view()->installEventFilter(this);
        // Hidden explicitly, or showing the grid would show it.
        if (item->drawsInGrid()) item->view()->hide();
      }
      if (item->drawsInGrid()) redrawDrawn = true;
      live_.insert(index, item);
      delegate_->collectionView_willShowViewController_forItem(this, item, content_[index]);
      // A pooled view may still look as its last item did, so its selection state is set in both
      // cases, not just when selected.
      if (selected.contains(index))
        delegate_->collectionView_updateViewControllerAsSelected_forItem(this, item, content_[index]);
      else
        delegate_->collectionView_updateViewControllerAsDeselected_forItem(this, item, content_[index]);
    }
    // Views are children of the viewport, so the content frame moves up by the scroll value.
    // Hidden views of drawn items are placed too, because paintEvent takes its position and clip
    // from their geometry.
    const QRect f = frameForItemAtIndex(index).translated(0, dy).toAlignedRect();
    QWidget* view = item->view();
    if (view->geometry() != f) {
      view->setGeometry(f);
      if (item->drawsInGrid()) redrawDrawn = true;
    }
    // A drawn item's view is neither shown nor hidden here, so one opened for an edit stays open
    // while the grid scrolls.
    if (!item->drawsInGrid()) view->show();
  }
  // Moving a hidden view repaints nothing by itself, so the viewport is asked to draw these items
  // again.
  if (redrawDrawn) viewport()->update();
  // Headers of the groups in view; those made before and now out of view are hidden.
  QSet<qsizetype> headersInView;
  // A group whose items end above the view has its header above the view too, so skipping it loses
  // no header.
  auto firstGroup = std::lower_bound(groupLayout_.begin(), groupLayout_.end(), v.top(), [&](const GroupLayout& gl, double top) {
    return gl.itemsY + double(gl.rows) * cell.height() < top;
  });
  // Bounded by groups_, not groupLayout_: the single block of ungrouped content never gets a
  // header.
  for (qsizetype g = firstGroup - groupLayout_.begin(); g < groups_.size(); ++g) {
    const QRectF hf = frameForGroupHeader(g);
    if (hf.top() >= v.bottom()) break;
    if (!groups_[g].title || hf.height() <= 0 || hf.bottom() <= v.top()) continue;
    headersInView.insert(g);
    // The map holds guarded pointers, so a header deleted elsewhere reads as null here and is
    // replaced from the pool or by the delegate.
    QPointer<VQCollectionViewHeader>& h = headers_[g];
    if (!h) {
      // A header that left the view serves again; the delegate gives it the new title.
      while (!headerPool_.empty() && !h) {
        h = headerPool_.back();
        headerPool_.pop_back();
      }
      if (!h) h = delegate_->collectionView_headerForGroup(this, groups_[g]);
      if (!h) continue;
      h->setParent(viewport());
    }
    // Called on every pass, not just for new headers, so that a pooled header loses its former
    // title.
    delegate_->collectionView_willShowGroupHeader_forGroup(this, h, groups_[g]);
    h->setGeometry(hf.translated(0, dy).toAlignedRect());
    h->show();
  }
  for (auto it = headers_.begin(); it != headers_.end();) {
    if (headersInView.contains(it.key())) {
      ++it;
      continue;
    }
    if (it.value()) {
      it.value()->hide();
      headerPool_.push_back(it.value());
    }
    it = headers_.erase(it);
  }
}

// Sets the selection without a signal; changeSelection is the variant that reports. The result is
// sorted, unique and in range: {5, 2, 5, 99} with 10 items becomes {2, 5}. Other methods rely on
// the order when they take the first or last index.
void VQCollectionView::setSelectionIndexes(const QList<qsizetype>& indexes) {
  const QSet<qsizetype> before(selection_.begin(), selection_.end());
  selection_.clear();
  for (qsizetype i : indexes)
    if (i >= 0 && i < content_.size()) selection_ << i;
  std::sort(selection_.begin(), selection_.end());
  selection_.erase(std::unique(selection_.begin(), selection_.end()), selection_.end());
  // The anchor is the fixed end for Shift selection and must be a selected item, or -1 when
  // nothing is selected.
  if (!selection_.contains(anchor_)) anchor_ = selection_.isEmpty() ? -1 : selection_.first();
  applySelectionToViews(before);
}

// The list is taken by value because selection_ is cleared before the new indexes are read. The
// signal goes out after the views are updated, and only if the sorted result differs.
void VQCollectionView::changeSelection(QList<qsizetype> indexes) {
  const QList<qsizetype> old = selection_;
  setSelectionIndexes(indexes);
  if (selection_ != old) Q_EMIT selectionIndexesChanged(selection_);
}

// Tells the delegate just about shown items whose state changed. Items without a view get their
// state in updateVisibleItems when one is assigned.
void VQCollectionView::applySelectionToViews(const QSet<qsizetype>& before) {
  if (!delegate_) return;
  const QSet<qsizetype> after(selection_.begin(), selection_.end());
  for (auto it = live_.begin(); it != live_.end(); ++it) {
    const bool was = before.contains(it.key()), is = after.contains(it.key());
    if (was == is) continue;
    if (is)
      delegate_->collectionView_updateViewControllerAsSelected_forItem(this, it.value(), content_[it.key()]);
    else
      delegate_->collectionView_updateViewControllerAsDeselected_forItem(this, it.value(), content_[it.key()]);
  }
}

// A plain click on empty space clears the selection, while one with Shift or Command keeps it. On
// an item, Shift is tested before Command and wins when both are held.
void VQCollectionView::selectFromClick(qsizetype index, std::uint64_t modifiers) {
  if (index < 0) {
    if (!(modifiers & (platform::ShiftKeyMask | platform::CommandKeyMask))) changeSelection({});
    return;
  }
  if (modifiers & platform::ShiftKeyMask) {
    // A reload may have left the anchor beyond the end of the content, so its range is checked
    // here.
    qsizetype a = anchor_ >= 0 && anchor_ < content_.size() ? anchor_ : index;
    QList<qsizetype> sel = selection_;
    // The range is added to what is selected: with anchor 3 and {3} selected, a click on 6 gives 3
    // to 6. Duplicates are removed later, and the anchor stays at 3 for the next Shift click.
    for (qsizetype i = std::min(a, index); i <= std::max(a, index); ++i) sel << i;
    changeSelection(sel);
    return;
  }
  if (modifiers & platform::CommandKeyMask) {
    QList<qsizetype> sel = selection_;
    if (sel.contains(index))
      sel.removeAll(index);
    else
      sel << index;
    // If this click deselected the item, setSelectionIndexes then moves the anchor to the first
    // item still selected.
    anchor_ = index;
    changeSelection(sel);
    return;
  }
  anchor_ = index;
  changeSelection({index});
}

void VQCollectionView::moveSelection(int dx, int dy, bool extend) {
  if (content_.isEmpty()) return;
  // Right and Down start from the last selected item, Left and Up from the first. With nothing
  // selected, any arrow picks item 0.
  qsizetype cur = selection_.isEmpty() ? -1 : (dx + dy > 0 ? selection_.last() : selection_.first());
  qsizetype next;
  if (cur < 0) {
    next = 0;
  } else if (dy != 0) {
    // Up and down keep the column: the item straight above or below in the grid's layout.
    QRectF f = frameForItemAtIndex(cur);
    // One cell height from the centre is the centre of the neighbouring cell. With 3 columns and 7
    // items, Down from item 5 aims at an empty cell and gets -1; the fallback is 5 + 3, clamped to
    // item 6.
    QPointF target(f.center().x(), f.center().y() + dy * f.height());
    next = indexOfItemAtPoint(target);
    if (next < 0) {
      // Across a group header: the nearest item in the next or previous row of items.
      next = std::clamp<qsizetype>(cur + qsizetype(dy) * columns_, 0, content_.size() - 1);
    }
  } else {
    next = std::clamp<qsizetype>(cur + dx, 0, content_.size() - 1);
  }
  // Unlike a Shift click, this replaces the selection with the range between anchor and target.
  if (extend && anchor_ >= 0) {
    QList<qsizetype> sel;
    for (qsizetype i = std::min(anchor_, next); i <= std::max(anchor_, next); ++i) sel << i;
    changeSelection(sel);
  } else {
    anchor_ = next;
    changeSelection({next});
  }
  scrollItemAtIndexToVisible(next);
}

// Starts editing the first selected item by giving the keyboard to the first direct child of its
// view, so the view's editor must be that child. An item scrolled out of reach has no view and
// nothing happens.
void VQCollectionView::insertNewline(QObject*) {
  didProcessEvent_ = true;
  if (selection_.isEmpty()) return;
  VQCollectionViewItem* item = live_.value(selection_.first());
  if (!item) return;
  // An item the grid draws shows its view for the edit.
  if (item->drawsInGrid() && item->view()->isHidden()) {
    item->view()->show();
    item->view()->raise();
  }
  const auto kids = item->view()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
  if (!kids.isEmpty()) {
    kids.first()->setFocus(Qt::OtherFocusReason);
    if (window()) window()->activateWindow();
  }
}

// Moves by whole rows: a view 350 high with cells of 100 moves by 300, so a row that was cut off
// stays in sight.
void VQCollectionView::scrollPageUp(QObject*) {
  didProcessEvent_ = true;
  const QRectF v = visibleRect();
  const double a = cellSize().height();
  const double rows = std::floor(v.height() / a);
  scrollRectToVisible(QRectF(v.x(), v.y() - rows * a, v.width(), v.height()));
}

void VQCollectionView::scrollPageDown(QObject*) {
  didProcessEvent_ = true;
  const QRectF v = visibleRect();
  const double a = cellSize().height();
  const double rows = std::floor(v.height() / a);
  scrollRectToVisible(QRectF(v.x(), v.y() + rows * a, v.width(), v.height()));
}

void VQCollectionView::copy(QObject* sender) {
  if (delegate_ && delegate_->respondsToSelector("copy:")) delegate_->copy(sender);
}
void VQCollectionView::paste(QObject* sender) {
  if (delegate_ && delegate_->respondsToSelector("paste:")) delegate_->paste(sender);
}
void VQCollectionView::print(QObject* sender) {
  if (delegate_ && delegate_->respondsToSelector("print:")) delegate_->print(sender);
}

// Letters typed within a second of each other add up, so "b" then "e" looks for "be". The first
// match in content order is selected. Without a match the selection stays and the text typed so
// far is kept.
void VQCollectionView::typeSelect(const QString& text) {
  if (!delegate_ || text.isEmpty()) return;
  if (!typedTimer_.isValid() || typedTimer_.elapsed() > 1000) typed_.clear();
  typed_ += text;
  typedTimer_.restart();
  for (qsizetype i = 0; i < content_.size(); ++i)
    if (delegate_->collectionView_nameOfItem_startsWith(this, content_[i], typed_)) {
      anchor_ = i;
      changeSelection({i});
      scrollItemAtIndexToVisible(i);
      return;
    }
}

// The grid's key bindings: arrows move the selection (Shift extends), pages scroll, Return edits,
// printable text selects by typing.
void VQCollectionView::interpretKeyEvent(const platform::Event& e) {
  const QString chars = e.charactersIgnoringModifiers();
  const char16_t c = chars.isEmpty() ? 0 : chars[0].unicode();
  const bool shift = e.modifierFlags() & platform::ShiftKeyMask;
  switch (c) {
    case platform::LeftArrowFunctionKey: moveSelection(-1, 0, shift); return;
    case platform::RightArrowFunctionKey: moveSelection(1, 0, shift); return;
    case platform::UpArrowFunctionKey: moveSelection(0, -1, shift); return;
    case platform::DownArrowFunctionKey: moveSelection(0, 1, shift); return;
    case platform::PageUpFunctionKey: shift ? pageUpAndModifySelection() : scrollPageUp(); return;
    case platform::PageDownFunctionKey: shift ? pageDownAndModifySelection() : scrollPageDown(); return;
    case platform::HomeFunctionKey: verticalScrollBar()->setValue(0); didProcessEvent_ = true; return;
    case platform::EndFunctionKey: verticalScrollBar()->setValue(verticalScrollBar()->maximum()); didProcessEvent_ = true; return;
    case u'\r': case u'\n': case 3: insertNewline(); return;
    default: break;
  }
  // Function keys arrive as characters in this range and must not be taken for typed text.
  if (c >= 0xF700 && c <= 0xF8FF) return;
  const QString text = e.characters();
  if (!text.isEmpty() && text[0].isPrint() && !text[0].isSpace()) typeSelect(text);
}

// Offers a key to the grid first and then to the delegate if the grid did not use it. Keys with
// Command skip the grid's own bindings.
void VQCollectionView::keyDown(const platform::Event& e) {
  const QString chars = e.charactersIgnoringModifiers();
  if (chars.isEmpty()) return;
  const char16_t c = chars[0].unicode();
  const bool command = e.modifierFlags() & platform::CommandKeyMask;
  // Command with Down goes to the delegate here; the arrow test at the end keeps it from being
  // sent twice.
  if (c == platform::DownArrowFunctionKey && command && delegate_) delegate_->keyDown(e);
  didProcessEvent_ = false;
  if (!command) interpretKeyEvent(e);
  // moveSelection does not set didProcessEvent_, so arrows are recognised by their code instead.
  // Typed letters do not set it either, and therefore reach the delegate as well.
  const bool arrow = c >= platform::UpArrowFunctionKey && c <= platform::RightArrowFunctionKey;
  if (!arrow && !didProcessEvent_ && delegate_) delegate_->keyDown(e);
}

// p is in content coordinates. A negative clickCount means that the event's own count is used.
// First clicks and other buttons select at once; a second primary click is a double click.
void VQCollectionView::mouseDown(const platform::Event& e, QPointF p, int clickCount) {
  didProcessMouseEvent_ = false;
  firstDrag_ = true;
  const bool primary = e.type() == platform::Event::Type::LeftMouseDown;
  if (clickCount < 0) clickCount = e.clickCount();
  if (clickCount < 2 || !primary) {
    // Tells mouseUp that the selection is settled; after a double click the flag stays false.
    didProcessMouseEvent_ = true;
    setFocus(Qt::MouseFocusReason);
    selectFromClick(indexOfItemAtPoint(p), e.modifierFlags());
    if (primary) doubleClickTimer_.start();
    return;
  }
  doubleClickTimer_.stop();
  // A double click opens what is under the pointer, also when no single click selected it first.
  const qsizetype under = indexOfItemAtPoint(p);
  if (under >= 0 && !selection_.contains(under)) selectFromClick(under, e.modifierFlags());
  if (delegate_ && delegate_->respondsToSelector("doubleClickedCollectionView:")) delegate_->doubleClickedCollectionView(this);
}

void VQCollectionView::mouseUp(const platform::Event& e, QPointF p) {
  if (firstDrag_ && !didProcessMouseEvent_) {
    const qsizetype i = indexOfItemAtPoint(p);
    if (i >= 0 && !selection_.contains(i)) selectFromClick(i, e.modifierFlags());
  }
  firstDrag_ = false;
}

// Mouse positions are relative to the viewport, while frames and hit testing use content
// coordinates; they differ by the scroll value.
QPointF VQCollectionView::contentPoint(QPoint pos) const { return QPointF(pos) + QPointF(0, verticalScrollBar()->value()); }

void VQCollectionView::keyPressEvent(QKeyEvent* e) {
  platform::Event ev = platform::Event::fromQt(e);
  if (ev.charactersIgnoringModifiers().isEmpty()) {
    QAbstractScrollArea::keyPressEvent(e);
    return;
  }
  keyDown(ev);
  e->accept();
}

void VQCollectionView::mousePressEvent(QMouseEvent* e) {
  // Remembered so that mouseDoubleClickEvent can recognise a press that was already handled.
  lastPressTimestamp_ = e->timestamp();
  mouseDown(platform::Event::fromQt(e), contentPoint(e->pos()));
}
void VQCollectionView::mouseReleaseEvent(QMouseEvent* e) { mouseUp(platform::Event::fromQt(e), contentPoint(e->pos())); }
void VQCollectionView::mouseDoubleClickEvent(QMouseEvent* e) {
  // Qt delivers the second press itself before its double click: that press has been counted
  // and handled already.
  if (e->timestamp() != 0 && e->timestamp() == lastPressTimestamp_) return;
  platform::Event ev = platform::Event::fromQt(e);
  // mouseDown accepts a double click just for this type, so a left button event that converted to
  // another type is corrected first.
  if (ev.type() != platform::Event::Type::LeftMouseDown && e->button() == Qt::LeftButton)
    ev.setType(platform::Event::Type::LeftMouseDown);
  mouseDown(ev, contentPoint(e->pos()), std::max(2, ev.clickCount()));
}

// An unselected item under the pointer becomes the whole selection; a selected one brings all
// selected indexes to the menu. Empty space passes an empty list but leaves the selection alone.
void VQCollectionView::contextMenuEvent(QContextMenuEvent* e) {
  if (!delegate_) return;
  const qsizetype i = indexOfItemAtPoint(contentPoint(e->pos()));
  if (i >= 0 && !selection_.contains(i)) changeSelection({i});
  QList<qsizetype> indexes = i >= 0 ? selection_ : QList<qsizetype>{};
  // popup returns at once, so the menu has to outlive this call.
  if (QMenu* m = delegate_->collectionView_menuForItemsAtIndexes(this, indexes)) m->popup(e->globalPos());
}

void VQCollectionView::resizeEvent(QResizeEvent* e) {
  QAbstractScrollArea::resizeEvent(e);
  // The number of columns depends on the width, so every resize needs a full layout.
  layout();
}

// The base class is not called: each view gets its new place from its content frame.
void VQCollectionView::scrollContentsBy(int, int) { updateVisibleItems(); }

// Items that draw themselves are drawn here, each clipped to its frame; their views stay hidden
// (a view shown for an edit draws itself).
void VQCollectionView::paintEvent(QPaintEvent* e) {
  // The painter is created for the first drawn item that needs it, so a grid of ordinary widgets
  // opens none.
  std::optional<QPainter> p;
  for (auto it = live_.cbegin(); it != live_.cend(); ++it) {
    VQCollectionViewItem* item = it.value();
    if (!item->drawsInGrid()) continue;
    const QWidget* view = item->view();
    const QRect f = view->geometry();
    if (!view->isHidden() || !e->region().intersects(f)) continue;
    if (!p) p.emplace(viewport());
    p->save();
    p->setClipRect(f);
    // The item draws with its own top left corner as the origin, as it would in its own widget.
    p->translate(f.topLeft());
    item->drawInGrid(&*p);
    p->restore();
  }
}

// Views out of use lie outside the viewport, so that what they ask to draw is clipped away.
void VQCollectionView::recycle(VQCollectionViewItem* item) {
  item->view()->hide();
  if (item->drawsInGrid()) item->view()->move(-100000, -100000);
  // The caller must also take the item out of live_, or one view would serve two indexes.
  pool_.push_back(item);
}

// A shown view repaints itself. A hidden one is painted by the grid, so its area of the viewport
// is marked instead.
void VQCollectionView::setNeedsDisplayForItemView(QWidget* view) {
  if (!view) return;
  if (!view->isHidden())
    view->update();
  else if (view->parentWidget() == viewport())
    viewport()->update(view->geometry());
}

// Climbs from the view to the viewport and on to the grid. The last check rejects widgets that are
// children of the grid outside its viewport.
VQCollectionView* VQCollectionView::gridOfItemView(const QWidget* view) {
  const QWidget* viewport = view ? view->parentWidget() : nullptr;
  auto* grid = qobject_cast<VQCollectionView*>(viewport ? viewport->parentWidget() : nullptr);
  return grid && grid->viewport() == viewport ? grid : nullptr;
}

// An item whose view is open for an edit gives null, since that view is then a real widget under
// the pointer.
VQCollectionViewItem* VQCollectionView::drawnItemAt(QPoint pos) const {
  const qsizetype i = indexOfItemAtPoint(contentPoint(pos));
  VQCollectionViewItem* item = i >= 0 ? live_.value(i) : nullptr;
  return item && item->drawsInGrid() && item->view()->isHidden() ? item : nullptr;
}

// A drag over the grid goes to the drawn item under the pointer, as if its view were shown
// there: it enters and leaves as the pointer moves from tile to tile. (Drag events sent to a
// widget go to the drag's current target, so the item is told through its own calls.)
void VQCollectionView::forwardDrag(QDropEvent* e, bool drop) {
  VQCollectionViewItem* item = drawnItemAt(e->position().toPoint());
  // Once the view is gone the item must not be called, so the pointer is dropped before the
  // comparison that could lead to dragExited.
  if (!dragTargetView_) dragTarget_ = nullptr;
  if (item != dragTarget_) {
    if (dragTarget_) dragTarget_->dragExited();
    dragTarget_ = item;
    dragTargetView_ = item ? item->view() : nullptr;
    // Each tile is asked once, on entry; its answer holds for later moves over it and for the
    // drop.
    dragTargetAccepts_ = item && item->dragEntered(e->mimeData());
  }
  if (drop) {
    // dropped is called just on an item that accepted the entry. A drop ends the drag without a
    // dragExited call.
    const bool taken = dragTarget_ && dragTargetAccepts_ && dragTarget_->dropped(e->mimeData());
    dragTarget_ = nullptr;
    dragTargetView_ = nullptr;
    if (taken) e->acceptProposedAction();
    else e->ignore();
    return;
  }
  if (dragTargetAccepts_) e->acceptProposedAction();
  else e->ignore();
}

void VQCollectionView::dragEnterEvent(QDragEnterEvent* e) {
  // A target left from an earlier drag is forgotten without being told.
  dragTarget_ = nullptr;
  dragTargetView_ = nullptr;
  forwardDrag(e, false);
  // The grid takes the drag in any case, so that it hears the moves to other tiles.
  e->accept();
}

void VQCollectionView::dragMoveEvent(QDragMoveEvent* e) { forwardDrag(e, false); }

void VQCollectionView::dragLeaveEvent(QDragLeaveEvent*) {
  if (dragTarget_ && dragTargetView_) dragTarget_->dragExited();
  dragTarget_ = nullptr;
  dragTargetView_ = nullptr;
}

void VQCollectionView::dropEvent(QDropEvent* e) { forwardDrag(e, true); }

bool VQCollectionView::viewportEvent(QEvent* e) { return QAbstractScrollArea::viewportEvent(e); }

// Presses on item views are the grid's: selection and double clicks work on the whole tile.
bool VQCollectionView::eventFilter(QObject* watched, QEvent* event) {
  auto* w = qobject_cast<QWidget*>(watched);
  // The position mapping below is right just for direct children of the viewport; other objects
  // take the normal path.
  if (!w || w->parentWidget() != viewport()) return QAbstractScrollArea::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: {
      auto* me = static_cast<QMouseEvent*>(event);
      const QPoint vp = w->mapToParent(me->position().toPoint());
      // The view's own coordinates become viewport coordinates, so the handlers treat the press as
      // if it had hit the grid directly.
      QMouseEvent mapped(me->type(), QPointF(vp), me->globalPosition(), me->button(), me->buttons(), me->modifiers());
      mapped.setTimestamp(me->timestamp());  // the same press, counted once
      if (me->type() == QEvent::MouseButtonPress) mousePressEvent(&mapped);
      else if (me->type() == QEvent::MouseButtonRelease) mouseReleaseEvent(&mapped);
      else mouseDoubleClickEvent(&mapped);
      // Returning true keeps the press from the item view, which would otherwise handle it a
      // second time.
      return true;
    }
    case QEvent::ContextMenu: {
      auto* ce = static_cast<QContextMenuEvent*>(event);
      QContextMenuEvent mapped(ce->reason(), w->mapToParent(ce->pos()), ce->globalPos(), ce->modifiers());
      contextMenuEvent(&mapped);
      return true;
    }
    default:
      return QAbstractScrollArea::eventFilter(watched, event);
  }
}
