/*
 * Provides table parts that work independently of one another: a header that paints only titles, a
 * table that starts editing on a press, a cell that sets its check box while painting, an image
 * label, a frame sized from its table's rows, and a merge of one key over a selection. The frame's
 * setters call updateGeometry so that Qt asks for its size again.
 */
#include "app/window/views/VQTableViews.h"

#include "app/window/views/VQKeyValue.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

namespace views {

VQNoBackgroundTableHeaderView::VQNoBackgroundTableHeaderView(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
  awakeFromNib();
}

void VQNoBackgroundTableHeaderView::awakeFromNib() {
  setFixedHeight(19);
  setSortIndicatorShown(false);
  setFont(QApplication::font());
  setHighlightSections(false);
}

void VQNoBackgroundTableHeaderView::paintEvent(QPaintEvent*) {
  // No background: each column's title only.
  QPainter p(viewport());
  for (int visual = 0; visual < count(); ++visual) {
    const int logical = logicalIndex(visual);
    if (isSectionHidden(logical)) continue;
    const QRect r(sectionViewportPosition(logical), 0, sectionSize(logical), viewport()->height());
    paintSection(&p, r, logical);
  }
}

void VQNoBackgroundTableHeaderView::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
  if (!model()) return;
  const QString title = model()->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString();
  const QVariant alignValue = model()->headerData(logicalIndex, orientation(), Qt::TextAlignmentRole);
  const Qt::Alignment align = alignValue.isValid() ? Qt::Alignment(alignValue.toInt()) : Qt::Alignment(Qt::AlignLeft);
  QRect tr = rect.adjusted(2, 0, -2, 0);
  // Titles aligned left, or with no horizontal alignment, move 4 further right: in a section
  // starting at 0 the text starts at 2 + 4 = 6.
  if ((align & Qt::AlignHorizontal_Mask) == Qt::AlignLeft || !(align & Qt::AlignHorizontal_Mask)) tr.translate(4, 0);
  painter->save();
  painter->setPen(palette().color(QPalette::WindowText));
  painter->drawText(tr, int((align & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter), title);
  painter->restore();
}

// ---------------------------------------------------------------------------------------------

VQSingleClickEditTableView::VQSingleClickEditTableView(QWidget* parent) : QTableView(parent) {}

void VQSingleClickEditTableView::mousePressEvent(QMouseEvent* event) {
  // The base class handles the press first, so its selection handling comes before any editor
  // opens.
  QTableView::mousePressEvent(event);
  const QPoint pos = event->position().toPoint();
  const QModelIndex index = indexAt(pos);
  if (!index.isValid() || index.row() < 0) return;
  // A cell view placed in the table: the deepest widget under the click, when it is an editable field.
  if (QWidget* cell = indexWidget(index)) {
    // The press position is in viewport coordinates and childAt wants the cell's own. It returns
    // null where no child lies, and then the cell itself is tried as the field.
    QWidget* deepest = cell->childAt(cell->mapFrom(viewport(), pos));
    if (auto* field = qobject_cast<QLineEdit*>(deepest ? deepest : cell); field && !field->isReadOnly()) {
      field->setFocus(Qt::MouseFocusReason);
      return;
    }
  }
  if (index.flags() & Qt::ItemIsEditable) edit(index);
}

// ---------------------------------------------------------------------------------------------

VQCheckStateTableCellView::VQCheckStateTableCellView(QWidget* parent) : QWidget(parent) {}

// The first child widget decides: if it is not a check box the result is null, even when a later
// child is one. Children that are not widgets, such as layouts, are passed over.
QCheckBox* VQCheckStateTableCellView::checkBox() const {
  for (QObject* child : children())
    if (auto* w = qobject_cast<QWidget*>(child)) return qobject_cast<QCheckBox*>(w);
  return nullptr;
}

void VQCheckStateTableCellView::updateCheckBox() {
  if (stateKeyPath_.isEmpty()) return;
  QCheckBox* box = checkBox();
  if (!box) return;
  const QVariant value = valueForKeyPath(objectValue_, stateKeyPath_);
  // Presence is mirrored, not truth: a stored false or 0 is still a value and checks the box. A
  // partially checked box is left as it is.
  const bool present = value.isValid() && !value.isNull();
  if (box->checkState() == Qt::PartiallyChecked) return;
  // Only a state that differs is written, since this runs during painting and a change emits the
  // box's signals and repaints it.
  if (!present && box->checkState() == Qt::Checked) box->setCheckState(Qt::Unchecked);
  else if (present && box->checkState() == Qt::Unchecked) box->setCheckState(Qt::Checked);
}

void VQCheckStateTableCellView::paintEvent(QPaintEvent* event) {
  updateCheckBox();
  QWidget::paintEvent(event);
}

// ---------------------------------------------------------------------------------------------

void VQImageCell::setObjectValue(const QVariant& value) {
  if (value.metaType() == QMetaType::fromType<QImage>()) image_ = value.value<QImage>();
  else if (value.metaType() == QMetaType::fromType<QPixmap>()) image_ = value.value<QPixmap>().toImage();
  else return;
  setPixmap(QPixmap::fromImage(image_));
}

// ---------------------------------------------------------------------------------------------

VQAutogrowingScrollView::VQAutogrowingScrollView(QTableView* table, QWidget* parent) : QWidget(parent), table_(table) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The layout makes the table a child of this widget, which then owns it.
  layout->addWidget(table);
  setRowHeight(table->verticalHeader()->defaultSectionSize());
}

void VQAutogrowingScrollView::setRowHeight(double h) {
  rowHeight_ = h;
  // The header takes whole pixels, so the fraction is dropped here and again in
  // intrinsicContentSize to keep both row heights equal.
  table_->verticalHeader()->setDefaultSectionSize(int(std::floor(h)));
  updateGeometry();
}

QSize VQAutogrowingScrollView::intrinsicContentSize() const {
  const QSize base = QWidget::sizeHint();
  const int rows = table_->model() ? table_->model()->rowCount() : 0;
  // Every row adds the spacing, the last one too: 3 rows of 17.6 with spacing 2 give (17 + 2) * 3
  // = 57, and a visible header 19 high makes 76.
  double h = (std::floor(rowHeight_) + spacing_) * rows;
  if (table_->horizontalHeader() && !table_->horizontalHeader()->isHidden()) h += table_->horizontalHeader()->height();
  return {base.width(), int(std::ceil(h))};
}

// ---------------------------------------------------------------------------------------------

QVariant VQGlyphArrayController::singleValueForKeyPath(const QString& keyPath) const {
  if (selectedObjects.isEmpty()) return noSelectionMarker();
  const QVariant first = valueForKeyPath(selectedObjects.first(), keyPath);
  // Invalid and null values count alike as empty. Values 3 and 3 give 3, a 3 and an empty one give
  // the multiple-values marker, and a selection of only empty ones returns the first of them.
  const bool firstNil = !first.isValid() || first.isNull();
  for (const QVariant& o : selectedObjects) {
    const QVariant v = valueForKeyPath(o, keyPath);
    const bool nil = !v.isValid() || v.isNull();
    if (nil != firstNil || (!nil && !valuesEqual(v, first))) return multipleValuesMarker();
  }
  return first;
}

}  // namespace views
