#pragma once
// The custom-parameter tables of Font Info (font, master, instance): a model over the owner's
// parameter list, a delegate that draws a check box for boolean parameters (toggled only by a
// click on the box itself), a colour swatch for colour parameters and a name editor that offers
// the catalogued names, and rows as high as their text (17 to 79 points).
#include <QAbstractTableModel>
#include <QPointer>
#include <QSet>
#include <QStyledItemDelegate>
#include <QTableView>
#include <functional>
#include <optional>
#include <vector>

class VQCustomParameter;
class VQModelObject;

namespace fontinfo {

enum class ParameterLevel { Font, Master, Instance };

// The text a value shows as: lists joined by ", ", dictionaries and data in a short form, any
// value cut to a few thousand characters.
QString textOfValue(const QVariant& value);
// What the font table shows for a parameter: the value's text, with the few names that show
// their value in a form of their own.
QString displayStringForParameter(const QString& name, const QVariant& value);
// A value's boolean reading; none for a value that has none (no value, a list, a dictionary).
std::optional<bool> booleanReading(const QVariant& value);
// Whether the value of a parameter shows a check box / a colour swatch.
bool isBooleanParameter(const QString& name);
bool isColorParameter(const QString& name);
// The names a level knows: the catalogue's and the few named in the tables of this window.
const QSet<QString>& knownParameterNames(ParameterLevel level);
const QStringList& catalogueNames(ParameterLevel level);
// Whether a value is typed into its cell; other values are edited in a dialog.
bool editsValueInPlace(const QString& name, const QVariant& value);

class ParameterTableModel : public QAbstractTableModel {
 public:
  ParameterTableModel(ParameterLevel level, QObject* parent = nullptr);
  ParameterLevel level() const { return level_; }
  // The object whose parameters are listed (a font, master or instance); none empties the table.
  void setOwner(VQModelObject* owner);
  VQModelObject* owner() const { return owner_; }
  // Lists only parameters whose name contains the text (any case).
  void setFilter(const QString& text);
  void reload();
  VQCustomParameter* parameterAtRow(int row) const;
  int parameterIndexAtRow(int row) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  ParameterLevel level_;
  VQModelObject* owner_ = nullptr;
  QString filter_;
  std::vector<int> rows_;
};

class ParameterDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
  // The check box within a value cell.
  static QRect checkBoxRect(const QStyleOptionViewItem& option);

 protected:
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

 private:
  QPersistentModelIndex pressed_;
  bool pressedInside_ = false;
};

// A parameter table: name column "Property", value column "Value".
class ParameterTable : public QTableView {
 public:
  ParameterTable(ParameterLevel level, QWidget* parent = nullptr);
  ParameterTableModel* parameterModel() const { return model_; }
  // Called when a value cell is to be edited outside the table (a dialog); the table does not
  // edit it in place.
  void setDialogRoute(std::function<void(int row)> route) { dialogRoute_ = std::move(route); }

 protected:
  bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;

 private:
  ParameterTableModel* model_;
  std::function<void(int row)> dialogRoute_;
};

}  // namespace fontinfo
