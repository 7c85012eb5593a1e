#pragma once
// A cover-flow strip: items in a row, the selected one large in the middle and facing the viewer,
// the others turned away to both sides, with a faded reflection under each. The data source
// gives the number of items and an item per index; an item gives an identity that changes
// whenever its picture does, and the picture. Pictures are rendered once per identity and kept
// in a bounded cache; the strip asks only for the items it shows.
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <memory>

class QVariantAnimation;
class VQImageFlowView;

class VQImageFlowItem {
 public:
  virtual ~VQImageFlowItem();
  virtual QString imageUID() const = 0;
  // The kind of picture the item gives; the strip takes images.
  virtual QString imageRepresentationType() const { return QStringLiteral("NSImage"); }
  virtual QImage imageRepresentation() const = 0;
};

class VQImageFlowDataSource {
 public:
  virtual ~VQImageFlowDataSource();
  virtual qsizetype numberOfItemsInImageFlow(VQImageFlowView* view) = 0;
  virtual std::shared_ptr<VQImageFlowItem> imageFlow_itemAtIndex(VQImageFlowView* view, qsizetype index) = 0;
};

class VQImageFlowDelegate {
 public:
  virtual ~VQImageFlowDelegate();
  // The user chose an item (click, keys, wheel), or a reload moved the selection.
  virtual void imageFlow_didSelectItemAtIndex(VQImageFlowView*, qsizetype) {}
  virtual void imageFlow_cellWasDoubleClickedAtIndex(VQImageFlowView*, qsizetype) {}
  // A drag on the strip's grip resizes it only when the delegate agrees.
  virtual bool imageFlow_startResizingWithEvent(VQImageFlowView*, QMouseEvent*) { return false; }
};

// Rendered pictures by identity, at the strip's item size.
class VQImageFlowCache {
 public:
  struct Entry {
    QImage image;       // the item, scaled to the item size
    QImage reflection;  // its mirror image, fading out downwards
  };
  void freeCache();
  qsizetype count() const { return entries_.size(); }
  const Entry* entryForUID(const QString& uid) const;
  const Entry& insert(const QString& uid, Entry entry);

 private:
  // Dropped oldest first beyond this many (a strip shows a few dozen at most).
  static constexpr qsizetype kLimit = 96;
  QHash<QString, Entry> entries_;
  QStringList order_;
};

class VQImageFlowView : public QWidget {
 public:
  explicit VQImageFlowView(QWidget* parent = nullptr);
  ~VQImageFlowView() override;

  void setDataSource(VQImageFlowDataSource* source) { dataSource_ = source; }
  void setDelegate(VQImageFlowDelegate* delegate) { delegate_ = delegate; }
  VQImageFlowDataSource* dataSource() const { return dataSource_; }
  VQImageFlowDelegate* delegate() const { return delegate_; }

  // Asks the data source again for the number of items; the items are asked for when shown. A
  // selection past the new end moves to the last item (the delegate is told).
  void reloadData();
  // Forgets every item the strip holds, so each is asked for again.
  void reloadAllCellsData();
  VQImageFlowCache* cacheManager() { return &cache_; }

  qsizetype numberOfItems() const { return count_; }
  // -1 when there are no items.
  qsizetype selectedIndex() const { return selected_; }
  // Moves the selection (the strip glides there); the delegate is not told.
  void setSelectedIndex(qsizetype index);
  // The gliding time in milliseconds; 0 moves at once.
  void setAnimationDuration(int ms) { animationDuration_ = ms; }
  // The index in the middle of the strip, fractional while it glides.
  double position() const { return position_; }
  // Where the middle item is drawn.
  QRectF centredItemRect() const;
  // The index of the item at a point, front items first; -1 for none.
  qsizetype indexAtPoint(const QPointF& point) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Placement {
    qsizetype index;
    QTransform transform;  // maps the item square (-s/2..s/2) into the view
    double depth;          // larger is further back
  };
  double itemSide() const;
  double baseline() const;  // the y of the items' centres
  QList<Placement> placements() const;
  const VQImageFlowCache::Entry* entryForIndex(qsizetype index);
  std::shared_ptr<VQImageFlowItem> itemAtIndex(qsizetype index);
  void selectAndTell(qsizetype index);
  void glideTo(double target);
  QRect gripRect() const;

  VQImageFlowDataSource* dataSource_ = nullptr;
  VQImageFlowDelegate* delegate_ = nullptr;
  VQImageFlowCache cache_;
  QHash<qsizetype, std::shared_ptr<VQImageFlowItem>> items_;
  qsizetype count_ = 0;
  qsizetype selected_ = -1;
  double position_ = 0;
  int animationDuration_ = 250;
  QPointer<QVariantAnimation> animation_;
  int cachedSide_ = 0;
  bool dark_ = false;
  int wheelRemainder_ = 0;
  bool resizing_ = false;
  int resizeStartY_ = 0, resizeStartHeight_ = 0;
};
