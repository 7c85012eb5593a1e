#pragma once
// The font tab's list mode: one row per shown glyph, with the name, Unicode value, the metrics of
// the shown master's layer (its metrics key when it has one), kerning groups and components.
// Metrics columns sort by the layer's values; columns from the sixth on can be hidden from the
// header's menu, and the choice is kept.
#include <QAbstractTableModel>
#include <QFont>
#include <QTableView>

class VQFontViewController;
class VQGlyph;

class VQFontListModel : public QAbstractTableModel {
 public:
  struct Column {
    QString identifier;
    QString title;
    QString sortKey;  // with "%1" for the master index; empty: the column does not sort
  };
  explicit VQFontListModel(VQFontViewController* controller, QObject* parent = nullptr);
  static const QList<Column>& columns();

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  // The shown vezozu or the master changed.
  void reload();
  // Unicode values in the fixed-pitch font; names, groups and side bearings in the legible
  // system font of the same size.
  void setColumnFonts(const QFont& unicode, const QFont& legible);
  const QFont& unicodeFont() const { return unicodeFont_; }
  const QFont& legibleFont() const { return legibleFont_; }

 private:
  VQGlyph* glyphAt(int row) const;
  VQFontViewController* controller_;
  QFont unicodeFont_, legibleFont_;
};

class VQFontListViewTableView : public QTableView {
 public:
  explicit VQFontListViewTableView(VQFontViewController* controller, QWidget* parent = nullptr);
  // The header's menu: one item for every column from the sixth on.
  void awakeFromNib();
  void toggleColumn(int column);
  static QString visibilityKey(const QString& identifier);
  // The row under the last right click (-1 outside the rows); a right click does not change the
  // selection, so the menu can tell a selected row from another.
  int clickedRow() const { return clickedRow_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

 private:
  VQFontViewController* controller_;
  int clickedRow_ = -1;
  bool menuShown_ = false;  // the clicked row is ringed while its menu is open
};
