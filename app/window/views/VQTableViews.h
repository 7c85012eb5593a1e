#pragma once
// Table pieces of the application's panels: the flat header, single-click editing, check-state
// cell views, the image cell, the scroll view that grows to its table, and the single value an
// array controller's selection shows.
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QVariant>
#include <QWidget>

namespace views {

// A flat header, 19 high, that draws only the titles (left-aligned ones 4 further right) and no
// sort indicator.
class VQNoBackgroundTableHeaderView : public QHeaderView {
 public:
  explicit VQNoBackgroundTableHeaderView(QWidget* parent = nullptr);
  void awakeFromNib();

 protected:
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
  void paintEvent(QPaintEvent* event) override;
};

// One click on an editable cell starts editing it at once.
class VQSingleClickEditTableView : public QTableView {
 public:
  explicit VQSingleClickEditTableView(QWidget* parent = nullptr);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
};

// A cell view whose check box (its first child) mirrors a key of the row's object before drawing.
class VQCheckStateTableCellView : public QWidget {
 public:
  explicit VQCheckStateTableCellView(QWidget* parent = nullptr);
  QString stateKeyPath() const { return stateKeyPath_; }
  void setStateKeyPath(const QString& k) { stateKeyPath_ = k; }
  QVariant objectValue() const { return objectValue_; }
  void setObjectValue(const QVariant& v) { objectValue_ = v; update(); }
  QCheckBox* checkBox() const;
  // The update step of drawing, callable without a paint.
  void updateCheckBox();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString stateKeyPath_;
  QVariant objectValue_;
};

// An image cell that takes only images; other values leave the previous image.
class VQImageCell : public QLabel {
 public:
  using QLabel::QLabel;
  void setObjectValue(const QVariant& value);
  QImage image() const { return image_; }

 private:
  QImage image_;
};

// A frame around a table whose wanted height is that of all its rows and its header.
class VQAutogrowingScrollView : public QWidget {
 public:
  explicit VQAutogrowingScrollView(QTableView* table, QWidget* parent = nullptr);
  QTableView* documentView() const { return table_; }
  // The table's row height (may be fractional) and vertical spacing between rows.
  void setRowHeight(double h);
  void setIntercellSpacing(double s) { spacing_ = s; updateGeometry(); }
  QSize intrinsicContentSize() const;
  QSize sizeHint() const override { return intrinsicContentSize(); }

 private:
  QTableView* table_;
  double rowHeight_ = 17;
  double spacing_ = 0;
};

// The selection's single value for bindings: no selection, multiple values, or the value.
class VQGlyphArrayController {
 public:
  QVariantList selectedObjects;
  QVariant singleValueForKeyPath(const QString& keyPath) const;
};

}  // namespace views
