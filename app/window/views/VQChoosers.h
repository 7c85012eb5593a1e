#pragma once
// Choosers that mirror a list and a selection index living in a model object: the segmented
// control (one segment per item, with a menu form for the toolbar's text-only and overflow modes)
// and the matrix of tool cells. Both are bound through "contentArray" and "selectionIndex"; a
// click writes the index back and the model's change selects the segment.
#include <QButtonGroup>
#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QVariant>
#include <QWidget>
#include <memory>

#include "app/window/views/VQKeyValue.h"

namespace views {

// The toolbar item that hosts a chooser: its size limits and its menu form.
class VQChooserParent {
 public:
  virtual ~VQChooserParent();
  virtual void setMinSize(QSizeF size) = 0;
  virtual void setMaxSize(QSizeF size) = 0;
  virtual QString label() const = 0;
  virtual QAction* menuFormRepresentation() const = 0;
  virtual void setMenuFormRepresentation(QAction* action) = 0;  // null clears it
};

// One binding of a chooser: where it reads (and writes), observed for changes. The bound object
// is a key-value observable model object or a QObject with properties.
struct VQChooserBinding {
  platform::Binding observable;
  QPointer<QObject> object;
  QString keyPath;
  std::unique_ptr<VQObservation> observation;
  bool isBound() const { return observable.isBound() || object; }
  void bind(QObject* o, const QString& k, std::function<void()> changed);
  void bind(platform::KeyValueObservable* o, const QString& k, const QString& transformerName, std::function<void()> changed);
  void unbind();
  QVariant value() const;
  void setValue(const QVariant& v) const;
};

// A button cell that opens its menu when held for `menuDelay` seconds; a short click is a click.
class VQButtonWithMenuCell : public QToolButton {
  Q_OBJECT
 public:
  explicit VQButtonWithMenuCell(QWidget* parent = nullptr);
  bool showsMenuAfterDelay() const { return showsMenuAfterDelay_; }
  void setShowsMenuAfterDelay(bool s) { showsMenuAfterDelay_ = s; }
  double menuDelay() const { return menuDelay_; }
  void setMenuDelay(double seconds) { menuDelay_ = seconds; }
  QMenu* cellMenu() const { return menu_; }
  void setCellMenu(QMenu* m) { menu_ = m; }
  bool menuPending() const { return timer_ != nullptr; }
  // Copies the prototype's settings (a matrix makes its cells this way); no timer is copied.
  void copySettingsFrom(const VQButtonWithMenuCell& prototype);
  void menuDelayCallback();

 Q_SIGNALS:
  // After the delayed menu closed: the cell asks its matrix to select it.
  void selectedByMenu(VQButtonWithMenuCell* cell);

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  bool showsMenuAfterDelay_ = false;
  double menuDelay_ = 0;
  QPointer<QMenu> menu_;
  QTimer* timer_ = nullptr;
  QPoint mouseDownPoint_;
};

// What both choosers share: the two bindings and the toolbar item that hosts them.
class VQBoundChooser : public QWidget {
 public:
  using QWidget::QWidget;
  ~VQBoundChooser() override;
  // "contentArray" and "selectionIndex"; other names are ignored.
  void bind(const QString& binding, QObject* object, const QString& keyPath);
  void bind(const QString& binding, platform::KeyValueObservable* object, const QString& keyPath,
            const QString& transformerName = {});
  void unbind(const QString& binding);
  virtual void setContentArray(const QVariantList& items) = 0;
  bool validateToolbarItem() const { return true; }
  VQChooserParent* parentItem() const { return parent_; }
  void setParentItem(VQChooserParent* p) { parent_ = p; }
  QObject* observedObjectForContentArray() const { return content_.object; }
  QObject* observedObjectForSelectionIndex() const { return selection_.object; }
  platform::KeyValueObservable* observableForContentArray() const { return content_.observable.object(); }
  platform::KeyValueObservable* observableForSelectionIndex() const { return selection_.observable.object(); }

 protected:
  // The index the model holds; false for a selection marker or no value.
  bool selectionIndexValue(qlonglong* index) const;
  virtual void applySelectionIndex(bool atBindTime) = 0;
  // After each change notification.
  virtual void didApplyChange() {}
  void writeSelectionIndex(int index) const { selection_.setValue(index); }
  VQChooserParent* parent_ = nullptr;

 private:
  void applyContentArray();
  template <class Object>
  void bindTo(const QString& binding, Object* object, const QString& keyPath, const QString& transformerName);
  VQChooserBinding content_, selection_;
};

class VQSegmentedControl : public VQBoundChooser {
 public:
  // How segments draw: the toolbar's cell (menu markers), only coloured labels, or plain.
  enum class CellStyle { Toolbar, NoBackground, Borderless };

  explicit VQSegmentedControl(QWidget* parent = nullptr);
  ~VQSegmentedControl() override;

  void setContentArray(const QVariantList& items) override;
  void segmentsClicked(QObject* sender);
  unsigned minVisibleItems() const { return minVisibleItems_; }
  void setMinVisibleItems(unsigned n) { minVisibleItems_ = n; }
  void setCellStyle(CellStyle s) { style_ = s; update(); }
  CellStyle cellStyle() const { return style_; }

  int segmentCount() const { return int(segments_.size()); }
  int selectedSegment() const;
  void setSelectedSegment(int index);
  QToolButton* segment(int i) const { return i >= 0 && i < segmentCount() ? segments_[size_t(i)] : nullptr; }
  double widthForSegment(int i) const;
  QMenu* menuForm() const { return menuForm_; }
  // Item hooks: subclasses (the tool chooser) override them.
  virtual QImage iconForObject(const QVariant& item) const;
  virtual QString titleForObject(const QVariant& item) const;
  virtual QString triggerForObject(const QVariant& item) const;
  virtual double defaultCellWidth() const { return 31.0; }

  // The grey of a segment's menu marker, and the marker's triangle in a segment frame.
  static double menuMarkerGrey(bool selected, bool dark, bool keyWindow);
  static QPolygonF menuMarker(const QRectF& frame);
  // The label colour of a borderless coloured-label segment.
  static QColor noBackgroundLabelColor(bool selected, bool keyWindow, const QPalette& palette);

  void setFrameSize(QSize size);
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void applySelectionIndex(bool atBindTime) override;
  void layoutSegments();
  unsigned minVisibleItems_ = 0;
  CellStyle style_ = CellStyle::Toolbar;
  std::vector<QToolButton*> segments_;
  std::vector<double> widths_;
  QButtonGroup* group_ = nullptr;
  QMenu* menuForm_ = nullptr;
};

class VQMatrixToolControl : public VQBoundChooser {
 public:
  explicit VQMatrixToolControl(QWidget* parent = nullptr);
  ~VQMatrixToolControl() override;

  void setContentArray(const QVariantList& items) override;
  void segmentsClicked(QObject* sender);
  // The prototype of the cells, and the cells' size and spacing.
  VQButtonWithMenuCell& prototype() { return prototype_; }
  void setCellSize(QSizeF s) { cellSize_ = s; }
  void setIntercellSpacing(QSizeF s) { spacing_ = s; }
  QSizeF contentSize() const { return contentSize_; }
  QSize intrinsicContentSize() const { return contentSize_.toSize(); }
  QSize sizeHint() const override { return intrinsicContentSize(); }

  int numberOfColumns() const { return int(cells_.size()); }
  VQButtonWithMenuCell* cellAtColumn(int i) const { return i >= 0 && i < numberOfColumns() ? cells_[size_t(i)] : nullptr; }
  int selectedColumn() const;
  void selectCellAtColumn(int column);

 private:
  void applySelectionIndex(bool atBindTime) override;
  void didApplyChange() override { update(); }
  VQButtonWithMenuCell prototype_;
  std::vector<VQButtonWithMenuCell*> cells_;
  QSizeF cellSize_{32, 32}, spacing_{0, 0}, contentSize_;
};

}  // namespace views
