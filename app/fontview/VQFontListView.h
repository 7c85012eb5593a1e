#pragma once
// The font tab's list mode: one row per shown glyph, with the name, Unicode value, the metrics of
// the shown master's layer (its metrics key when it has one), kerning groups and components.
// Metrics columns sort by the layer's values; columns from the sixth on can be hidden from the
// header's menu, and the choice is kept.
#include <QAbstractTableModel>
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

 private:
  VQGlyph* glyphAt(int row) const;
  VQFontViewController* controller_;
};

class VQFontListViewTableView : public QTableView {
 public:
  explicit VQFontListViewTableView(VQFontViewController* controller, QWidget* parent = nullptr);
  // The header's menu: one item for every column from the sixth on.
  void awakeFromNib();
  void toggleColumn(int column);
  static QString visibilityKey(const QString& identifier);

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

 private:
  VQFontViewController* controller_;
};
