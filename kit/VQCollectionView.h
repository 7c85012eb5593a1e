#pragma once
// The glyph grid: a scrolling grid of square cells in titled groups, with item views made only
// for the visible rows (and a few ahead) and reused as the grid scrolls, selection by click, Shift
// and Command, arrow keys, type-select and paging by whole rows. The delegate supplies the item
// views, the groups and their headers, and hears about keys, double clicks and context menus.
//
// Coordinates of the grid's content grow downwards from its top-left corner.
#include "platform/Event.h"

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

class QMenu;
class QMimeData;
class QPainter;
class VQCollectionView;

// A group of the content: a title (none: no header) and an item range.
struct VQCollectionViewGroup {
  std::optional<QString> title;
  qsizetype location = 0;
  qsizetype length = 0;
  bool operator==(const VQCollectionViewGroup&) const = default;
};

// One reusable item view and the item it shows.
class VQCollectionViewItem {
 public:
  virtual ~VQCollectionViewItem();
  virtual QWidget* view() = 0;
  virtual void* representedObject() const = 0;
  virtual void setRepresentedObject(void* item) = 0;
  // An item that draws itself into the grid's own painting keeps its view hidden: the grid keeps
  // the view's geometry, draws the item in its frame (the painter's origin at the frame's corner)
  // and passes it clicks and drops. A widget per visible tile to show, lay out and paint is what
  // made a large grid slow to show and scroll. The grid shows the view only while the user edits
  // in it (Return); the view hides itself again when the edit ends.
  virtual bool drawsInGrid() const { return false; }
  virtual void drawInGrid(QPainter*) {}
  // A drag over an item the grid draws, passed on by the grid: whether the item takes it, the
  // drag leaving it, and the drop (whether it was taken).
  virtual bool dragEntered(const QMimeData*) { return false; }
  virtual void dragExited() {}
  virtual bool dropped(const QMimeData*) { return false; }
};

// A header above a titled group.
class VQCollectionViewHeader : public QWidget {
 public:
  explicit VQCollectionViewHeader(QWidget* parent = nullptr);
  const QString& title() const { return title_; }
  void setTitle(const QString& t);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString title_;
};

class VQCollectionViewDelegate {
 public:
  virtual ~VQCollectionViewDelegate();
  // Whether an optional method is implemented ("collectionView:groupsForContent:", "copy:", ...).
  virtual bool respondsToSelector(std::string_view selector) const;

  virtual std::unique_ptr<VQCollectionViewItem> reusableViewControllerForCollectionView(VQCollectionView* view) = 0;
  virtual void collectionView_willShowViewController_forItem(VQCollectionView*, VQCollectionViewItem*, void*) {}
  virtual void collectionView_updateViewControllerAsSelected_forItem(VQCollectionView*, VQCollectionViewItem*, void*) {}
  virtual void collectionView_updateViewControllerAsDeselected_forItem(VQCollectionView*, VQCollectionViewItem*, void*) {}
  virtual bool collectionViewShouldDrawSelections(VQCollectionView*) { return true; }
  virtual double groupHeaderHeightForCollectionView_group(VQCollectionView*, const VQCollectionViewGroup*) { return 0; }
  virtual VQCollectionViewHeader* collectionView_headerForGroup(VQCollectionView*, const VQCollectionViewGroup&) { return nullptr; }
  virtual void collectionView_willShowGroupHeader_forGroup(VQCollectionView*, VQCollectionViewHeader*, const VQCollectionViewGroup&) {}
  virtual double topOffsetForItemsInCollectionView(VQCollectionView*) { return 0; }
  // Optional: "collectionView:groupsForContent:"; no value for no groups.
  virtual std::optional<QList<VQCollectionViewGroup>> collectionView_groupsForContent(VQCollectionView*, const QList<void*>&) {
    return std::nullopt;
  }
  virtual bool collectionView_nameOfItem_startsWith(VQCollectionView*, void*, const QString&) { return false; }
  virtual QMenu* collectionView_menuForItemsAtIndexes(VQCollectionView*, const QList<qsizetype>&) { return nullptr; }
  // Optional: "doubleClickedCollectionView:".
  virtual void doubleClickedCollectionView(VQCollectionView*) {}
  // Key presses the grid passes on.
  virtual void keyDown(const platform::Event&) {}
  // Optional: "copy:", "paste:", "print:".
  virtual void copy(QObject*) {}
  virtual void paste(QObject*) {}
  virtual void print(QObject*) {}
};

class VQCollectionView : public QAbstractScrollArea {
  Q_OBJECT
 public:
  static constexpr double kBorder = 18;
  static constexpr int kRowsAhead = 5;

  explicit VQCollectionView(QWidget* parent = nullptr);
  ~VQCollectionView() override;

  VQCollectionViewDelegate* delegate() const { return delegate_; }
  void setDelegate(VQCollectionViewDelegate* d);

  double iconHeight() const { return iconHeight_; }
  void setIconHeight(double h);
  // The square the cells take (the stored height, raised to 5 first).
  QSizeF cellSize();

  // Content ("content" binding) and selection ("selectionIndexes" binding).
  const QList<void*>& content() const { return content_; }
  void setContent(const QList<void*>& items) { reloadDataWithItems(items, true); }
  // The reload entry point: asks the delegate for groups of the new items, then lays out.
  virtual void reloadDataWithItems(const QList<void*>& items, bool usingCache);
  const QList<VQCollectionViewGroup>& groups() const { return groups_; }
  const QList<qsizetype>& selectionIndexes() const { return selection_; }
  void setSelectionIndexes(const QList<qsizetype>& indexes);
  const QList<qsizetype>& activeSelection() const { return activeSelection_; }
  void setActiveSelection(const QList<qsizetype>& a) { activeSelection_ = a; }

  // Geometry in content coordinates.
  QRectF visibleRect() const;
  void scrollRectToVisible(const QRectF& r);
  void scrollItemAtIndexToVisible(qsizetype index);
  QRectF frameForItemAtIndex(qsizetype index) const;
  QRectF frameForGroupHeader(qsizetype group) const;
  qsizetype indexOfItemAtPoint(QPointF contentPoint) const;  // -1 for none
  int columnCount() const { return columns_; }
  double contentHeight() const { return contentHeight_; }
  // Item views present now, by item index.
  VQCollectionViewItem* itemControllerAtIndex(qsizetype index) const;
  QList<qsizetype> indexesOfShownItems() const;
  qsizetype countOfItemViews() const { return qsizetype(pool_.size()) + live_.size(); }
  // A view of a shown item that the grid draws asks to be drawn again (its own update() would
  // do nothing while it is hidden); views of items out of view are ignored.
  void setNeedsDisplayForItemView(QWidget* view);
  // The grid of an item view it holds, or null.
  static VQCollectionView* gridOfItemView(const QWidget* view);

  // Key and mouse handling, as injected events reach them.
  void keyDown(const platform::Event& e);
  // clickCount: the event's own when negative.
  void mouseDown(const platform::Event& e, QPointF contentPoint, int clickCount = -1);
  void mouseUp(const platform::Event& e, QPointF contentPoint);

  // Responder actions.
  void insertNewline(QObject* sender = nullptr);
  void scrollPageUp(QObject* sender = nullptr);
  void scrollPageDown(QObject* sender = nullptr);
  void pageUpAndModifySelection(QObject* sender = nullptr) { scrollPageUp(sender); }
  void pageDownAndModifySelection(QObject* sender = nullptr) { scrollPageDown(sender); }
  void moveSelection(int dx, int dy, bool extend);
  void copy(QObject* sender = nullptr);
  void paste(QObject* sender = nullptr);
  void print(QObject* sender = nullptr);

  bool didProcessEvent() const { return didProcessEvent_; }
  bool didProcessMouseEvent() const { return didProcessMouseEvent_; }

 Q_SIGNALS:
  // The user changed the selection (not sent for setSelectionIndexes).
  void selectionIndexesChanged(const QList<qsizetype>& indexes);

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void scrollContentsBy(int dx, int dy) override;
  void keyPressEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  quint64 lastPressTimestamp_ = 0;
  void contextMenuEvent(QContextMenuEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dragLeaveEvent(QDragLeaveEvent* e) override;
  void dropEvent(QDropEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  bool viewportEvent(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void layout();
  void updateVisibleItems();
  void recycle(VQCollectionViewItem* item);
  void interpretKeyEvent(const platform::Event& e);
  void typeSelect(const QString& text);
  void selectFromClick(qsizetype index, std::uint64_t modifiers);
  void changeSelection(QList<qsizetype> indexes);
  void applySelectionToViews(const QSet<qsizetype>& before);
  QPointF contentPoint(QPoint viewportPos) const;
  // The item the grid draws under a viewport point, or null.
  VQCollectionViewItem* drawnItemAt(QPoint viewportPos) const;
  // Passes a drag over the grid on to the view of the drawn item under it.
  void forwardDrag(QDropEvent* e, bool drop);

  VQCollectionViewDelegate* delegate_ = nullptr;
  double iconHeight_ = 100;
  QList<void*> content_;
  QList<VQCollectionViewGroup> groups_;
  struct GroupLayout {
    double headerY = 0, headerHeight = 0, itemsY = 0;
    qsizetype rows = 0;
  };
  std::vector<GroupLayout> groupLayout_;
  int columns_ = 1;
  double contentHeight_ = 0;
  QList<qsizetype> selection_;
  QList<qsizetype> activeSelection_;
  qsizetype anchor_ = -1;
  QHash<qsizetype, VQCollectionViewItem*> live_;
  std::vector<std::unique_ptr<VQCollectionViewItem>> owned_;
  std::vector<VQCollectionViewItem*> pool_;
  QHash<qsizetype, QPointer<VQCollectionViewHeader>> headers_;
  std::vector<QPointer<VQCollectionViewHeader>> headerPool_;
  bool didProcessEvent_ = false;
  bool didProcessMouseEvent_ = false;
  bool firstDrag_ = false;
  QTimer doubleClickTimer_;
  // The item a drag over the grid was last passed to (while its view lives), and whether it took
  // the drag.
  VQCollectionViewItem* dragTarget_ = nullptr;
  QPointer<QWidget> dragTargetView_;
  bool dragTargetAccepts_ = false;
  QString typed_;
  QElapsedTimer typedTimer_;
};
