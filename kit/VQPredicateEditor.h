#pragma once
// An editor of filter conditions as rows: a first row chooses whether any, all or none of the
// rows below must hold; each row below picks a key by its title, an operator and a value from a
// pop-up (or a typed text), with buttons to remove the row or add one after it. What the rows
// say is written as predicate format text ("category == \"Letter\" AND export == YES").
#include <QList>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <functional>

class QComboBox;
class QVBoxLayout;

class VQPredicateRowTemplate {
 public:
  enum class Operator { Equal, NotEqual, Contains, BeginsWith, EndsWith };
  struct Choice {
    QString title;
    QVariant value;  // a string, a boolean or an integer
  };
  struct OperatorChoice {
    Operator op;
    QString title;
  };

  // A row over a key path whose value comes from a pop-up, with "is" and "is not".
  static VQPredicateRowTemplate valueRow(const QString& keyPath, const QList<Choice>& values, const QString& title);
  // A row whose only operator is equality (its pop-up item has no title) and whose values are
  // "Yes" (true) and "No" (false).
  static VQPredicateRowTemplate yesNoRow(const QString& keyPath, const QString& title);
  // A row over a typed text with the given operators.
  static VQPredicateRowTemplate textRow(const QString& keyPath, const QList<OperatorChoice>& operators,
                                        const QString& title);

  QString title;
  QString keyPath;
  QList<OperatorChoice> operators;
  QList<Choice> values;  // empty: the value is typed

  bool isTextRow() const { return values.isEmpty(); }
  // The operator's index, or -1.
  int indexOfOperator(Operator op) const;
  // The index of the value equal to v (integers and booleans compare by value), or -1.
  int indexOfValue(const QVariant& v) const;
};

class VQPredicateEditor : public QWidget {
 public:
  enum class Compound { Any, All, None };
  struct Row {
    int templateIndex = 0;
    int operatorIndex = 0;
    int valueIndex = 0;  // value rows
    QString text;        // text rows
    bool operator==(const Row& o) const = default;
  };

  explicit VQPredicateEditor(QWidget* parent = nullptr);

  const QList<VQPredicateRowTemplate>& rowTemplates() const { return templates_; }
  void setRowTemplates(const QList<VQPredicateRowTemplate>& templates);
  // Appends one more template after the others.
  void addRowTemplate(const VQPredicateRowTemplate& rowTemplate);

  Compound compound() const { return compound_; }
  void setCompound(Compound c);
  // The rows below the compound row; at least one is always there.
  QList<Row> rows() const;
  void setRows(const QList<Row>& rows);
  // A row that says "key op value", when a template can show it; false otherwise.
  bool rowFor(const QString& keyPath, VQPredicateRowTemplate::Operator op, const QVariant& value, Row* row) const;
  void addRow(int after);
  void removeRow(int index);

  // The rows as predicate format text: one row alone, or joined by AND (all), OR (any),
  // or NOT ( ... OR ... ) (none).
  QString predicateFormat() const;
  QString rowFormat(const Row& row) const;
  // A value written as a literal of the format: quoted text, YES or NO, a number.
  static QString literal(const QVariant& value);

  // Called after every change made through the rows' controls.
  std::function<void()> onChange;

  // The controls of a row, for tests: the key, operator and value pop-ups (the value pop-up is
  // null on text rows).
  QComboBox* keyPopUp(int row) const;
  QComboBox* operatorPopUp(int row) const;
  QComboBox* valuePopUp(int row) const;
  class QLineEdit* textField(int row) const;

 private:
  struct RowWidgets {
    QWidget* box = nullptr;
    QComboBox* key = nullptr;
    QComboBox* op = nullptr;
    QComboBox* value = nullptr;
    class QLineEdit* text = nullptr;
    class QToolButton* remove = nullptr;
    Row row;
  };
  void rebuild();
  void fillRow(RowWidgets& w);
  void changed();
  QList<VQPredicateRowTemplate> templates_;
  Compound compound_ = Compound::All;
  QList<RowWidgets> rows_;
  QComboBox* compoundPopUp_ = nullptr;
  QVBoxLayout* rowsLayout_ = nullptr;
  bool filling_ = false;
};
