#pragma once
// Cells that show colours, and the rule that picks a readable label colour over a colour.
#include <QColor>
#include <QFont>
#include <QRectF>
#include <QStyledItemDelegate>
#include <QVariant>

class QPainter;

namespace views {

// The application's contrast rule: dark when (3 − (r + 1.15 g + 0.9 b)) × alpha > 2 in RGB.
bool isDark(const QColor& color);
// White over a dark colour, black otherwise.
QColor contrastingLabelColor(const QColor& color);

// A text cell drawn over one or two colour fields (background on the left, secondary on the
// right); it may keep room for a Unicode value on both sides of the title.
class VQBackgroundTextFieldCell {
 public:
  QColor backgroundColor;  // invalid for none
  QColor secondaryColor;   // invalid for none
  bool needsRoomForUnicode = false;
  bool isEditingOrSelecting = false;
  bool backgroundStyleDark = false;  // the row is drawn selected (emphasized)
  Qt::Alignment alignment = Qt::AlignLeft;
  QString title;
  QFont font;

  // `inTextField`: the control is a standalone text field; otherwise a table.
  void drawInterior(QPainter* painter, const QRectF& frame, bool inTextField) const;
  // The superclass's title rectangle is the bounds themselves here.
  QRectF titleRectForBounds(const QRectF& bounds) const;
  // The brightness values the drawing decides by: background, then secondary.
  std::pair<double, double> brightnesses() const;
};

// Table cells as a delegate: the background and secondary colours come from the model's
// BackgroundRole and SecondaryColorRole.
class VQBackgroundTextFieldDelegate : public QStyledItemDelegate {
 public:
  static constexpr int SecondaryColorRole = Qt::UserRole + 41;
  using QStyledItemDelegate::QStyledItemDelegate;
  bool needsRoomForUnicode = false;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // While a cell is edited it draws nothing itself; the editor sits in the cell's drawing rectangle.
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void destroyEditor(QWidget* editor, const QModelIndex& index) const override;
  bool isEditing(const QModelIndex& index) const { return editing_.isValid() && editing_ == index; }

 private:
  mutable QPersistentModelIndex editing_;
};

// A round colour swatch for choosing a colour label, ringed while on.
struct VQColorLabelButtonCell {
  static void drawWithFrame(QPainter* painter, const QRectF& frame, bool on, const QColor& background,
                            bool inBackgroundDocumentWindow);
};

// A colour swatch whose value is a colour or "r,g,b[,a]" text (0 to 255 each).
struct VQColorCell {
  static void drawWithFrame(QPainter* painter, const QRectF& frame, const QVariant& value);
  // The outlined rectangle for a frame.
  static QRectF swatchFrame(const QRectF& frame);
};

class VQColorCellDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace views
