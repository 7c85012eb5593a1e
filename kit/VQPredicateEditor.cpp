/*
 * Keeps a list of rows, each a set of indices into the templates plus a typed text, in step with
 * one strip of controls per row. A user's change goes from a control's signal into the Row and
 * then to onChange; a change made by code goes the other way, through rebuild and fillRow into the
 * controls. While controls are being filled, filling_ mutes their handlers, so the two directions
 * do not feed each other. predicateFormat reads the Row data, not the controls, and looks up key
 * paths, operators and values in the templates.
 */
#include "kit/VQPredicateEditor.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Booleans are left out on purpose: sameValue and literal handle them before they ask this.
bool isIntegral(const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort: return true;
    default: return false;
  }
}

bool sameValue(const QVariant& a, const QVariant& b) {
  if (a.typeId() == QMetaType::Bool || b.typeId() == QMetaType::Bool) {
    // YES and NO may come back as 1 and 0.
    const bool an = a.typeId() == QMetaType::Bool || isIntegral(a), bn = b.typeId() == QMetaType::Bool || isIntegral(b);
    // True matches 1 but not 2, and a boolean never matches a double or a text, because both sides
    // must be boolean or integral.
    return an && bn && a.toLongLong() == b.toLongLong();
  }
  // Two integers are compared as integers, since a double cannot hold every 64-bit value exactly.
  if (isIntegral(a) && isIntegral(b)) return a.toLongLong() == b.toLongLong();
  if ((isIntegral(a) || a.typeId() == QMetaType::Double) && (isIntegral(b) || b.typeId() == QMetaType::Double))
    return a.toDouble() == b.toDouble();
  // The types must agree, so the text "1" does not match the number 1.
  return a.typeId() == b.typeId() && a == b;
}

const char* operatorSymbol(VQPredicateRowTemplate::Operator op) {
  switch (op) {
    case VQPredicateRowTemplate::Operator::Equal: return "==";
    case VQPredicateRowTemplate::Operator::NotEqual: return "!=";
    case VQPredicateRowTemplate::Operator::Contains: return "CONTAINS";
    case VQPredicateRowTemplate::Operator::BeginsWith: return "BEGINSWITH";
    case VQPredicateRowTemplate::Operator::EndsWith: return "ENDSWITH";
  }
  return "==";
}

}  // namespace

// ---------------------------------------------------------------------------------------------
VQPredicateRowTemplate VQPredicateRowTemplate::valueRow(const QString& keyPath, const QList<Choice>& values,
                                                        const QString& title) {
  VQPredicateRowTemplate t;
  t.title = title;
  t.keyPath = keyPath;
  t.operators = {{Operator::Equal, QObject::tr("is")}, {Operator::NotEqual, QObject::tr("is not")}};
  // The list must not be empty: isTextRow takes a template without values for a typed text.
  t.values = values;
  return t;
}

VQPredicateRowTemplate VQPredicateRowTemplate::yesNoRow(const QString& keyPath, const QString& title) {
  VQPredicateRowTemplate t;
  t.title = title;
  t.keyPath = keyPath;
  // The empty title makes fillRow hide the operator pop-up.
  t.operators = {{Operator::Equal, QString()}};
  // Yes comes first, so a default Row, with value index 0, says YES.
  t.values = {{QObject::tr("Yes"), true}, {QObject::tr("No"), false}};
  return t;
}

VQPredicateRowTemplate VQPredicateRowTemplate::textRow(const QString& keyPath, const QList<OperatorChoice>& operators,
                                                       const QString& title) {
  VQPredicateRowTemplate t;
  t.title = title;
  t.keyPath = keyPath;
  t.operators = operators;
  return t;
}

int VQPredicateRowTemplate::indexOfOperator(Operator op) const {
  for (int i = 0; i < operators.size(); ++i)
    if (operators[i].op == op) return i;
  return -1;
}

int VQPredicateRowTemplate::indexOfValue(const QVariant& v) const {
  for (int i = 0; i < values.size(); ++i)
    if (sameValue(values[i].value, v)) return i;
  return -1;
}

// ---------------------------------------------------------------------------------------------
VQPredicateEditor::VQPredicateEditor(QWidget* parent) : QWidget(parent) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(4);
  auto* head = new QHBoxLayout;
  compoundPopUp_ = new QComboBox(this);
  compoundPopUp_->setObjectName(QStringLiteral("compound"));
  // The order must be that of the Compound enum, because the handler casts the index to it and
  // setCompound does the reverse.
  compoundPopUp_->addItems({tr("Any"), tr("All"), tr("None")});
  // Matches the initial compound_ and is set before the handler is connected, so it reports no
  // change.
  compoundPopUp_->setCurrentIndex(1);
  connect(compoundPopUp_, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (filling_) return;
    compound_ = Compound(i);
    changed();
  });
  head->addWidget(compoundPopUp_);
  head->addWidget(new QLabel(tr("of the following are true"), this), 1);
  outer->addLayout(head);
  // Starts out empty: the first row comes with setRowTemplates, setRows or addRow.
  rowsLayout_ = new QVBoxLayout;
  rowsLayout_->setContentsMargins(16, 0, 0, 0);
  rowsLayout_->setSpacing(4);
  outer->addLayout(rowsLayout_);
  outer->addStretch(1);
}

void VQPredicateEditor::setRowTemplates(const QList<VQPredicateRowTemplate>& templates) {
  templates_ = templates;
  // Rows refer to templates by index, not by key path. A row whose index no longer exists becomes
  // a default row; the others keep their indices, and fillRow later clamps the operator and value
  // to the new template.
  QList<Row> kept = rows();
  for (Row& r : kept)
    if (r.templateIndex >= templates_.size()) r = Row();
  setRows(kept);
}

void VQPredicateEditor::addRowTemplate(const VQPredicateRowTemplate& rowTemplate) {
  templates_ << rowTemplate;
  // Appending leaves the existing indices valid; the rows are refilled so that their key pop-ups
  // list the new title.
  for (RowWidgets& w : rows_) fillRow(w);
}

void VQPredicateEditor::setCompound(Compound c) {
  compound_ = c;
  // Without the flag the pop-up's handler would call onChange for a change that code made.
  filling_ = true;
  compoundPopUp_->setCurrentIndex(int(c));
  filling_ = false;
}

QList<VQPredicateEditor::Row> VQPredicateEditor::rows() const {
  QList<Row> out;
  for (const RowWidgets& w : rows_) out << w.row;
  return out;
}

void VQPredicateEditor::setRows(const QList<Row>& rows) {
  // Deleting the box deletes the row's controls with it, as they are its children. The new entries
  // have a null box, which tells rebuild to create one.
  for (RowWidgets& w : rows_) delete w.box;
  rows_.clear();
  const QList<Row> wanted = rows.isEmpty() ? QList<Row>{Row()} : rows;
  for (const Row& r : wanted) {
    RowWidgets w;
    w.row = r;
    rows_ << w;
  }
  rebuild();
}

bool VQPredicateEditor::rowFor(const QString& keyPath, VQPredicateRowTemplate::Operator op, const QVariant& value,
                               Row* row) const {
  // Several templates may share a key path, for instance one with typed text and one with a
  // pop-up, so a mismatch in operator or value moves on to the next template. The first full match
  // wins, and *row is left alone when there is none.
  for (int t = 0; t < templates_.size(); ++t) {
    const VQPredicateRowTemplate& tp = templates_[t];
    if (tp.keyPath != keyPath) continue;
    const int o = tp.indexOfOperator(op);
    if (o < 0) continue;
    Row r;
    r.templateIndex = t;
    r.operatorIndex = o;
    if (tp.isTextRow()) {
      if (value.typeId() != QMetaType::QString) continue;
      r.text = value.toString();
    } else {
      // Matching is by sameValue, so the value 1 finds the Yes of a yes/no row.
      r.valueIndex = tp.indexOfValue(value);
      if (r.valueIndex < 0) continue;
    }
    if (row) *row = r;
    return true;
  }
  return false;
}

void VQPredicateEditor::addRow(int after) {
  RowWidgets w;
  // A new row starts as a copy of the one it follows, as a starting point to change.
  if (after >= 0 && after < rows_.size()) w.row = rows_[after].row;
  // With after = 0 the copy goes in at 1. An after of -1 puts a default row at the front, and one
  // past the end appends.
  rows_.insert(std::clamp<int>(after + 1, 0, int(rows_.size())), w);
  rebuild();
  changed();
}

void VQPredicateEditor::removeRow(int index) {
  // The last row cannot be removed. An index of -1, which indexOfBox gives for an unknown box, is
  // ignored too.
  if (rows_.size() <= 1 || index < 0 || index >= rows_.size()) return;
  delete rows_[index].box;
  rows_.removeAt(index);
  // The remaining boxes are reused; this pass also disables the remove button when a single row is
  // left.
  rebuild();
  changed();
}

void VQPredicateEditor::rebuild() {
  for (int i = 0; i < rows_.size(); ++i) {
    RowWidgets& w = rows_[i];
    if (!w.box) {
      w.box = new QWidget(this);
      auto* h = new QHBoxLayout(w.box);
      h->setContentsMargins(0, 0, 0, 0);
      h->setSpacing(6);
      w.key = new QComboBox(w.box);
      w.op = new QComboBox(w.box);
      w.value = new QComboBox(w.box);
      w.text = new QLineEdit(w.box);
      w.remove = new QToolButton(w.box);
      w.remove->setText(QStringLiteral("−"));
      w.remove->setToolTip(tr("Remove this condition"));
      auto* add = new QToolButton(w.box);
      add->setText(QStringLiteral("+"));
      add->setToolTip(tr("Add a condition"));
      w.key->setSizeAdjustPolicy(QComboBox::AdjustToContents);
      w.op->setSizeAdjustPolicy(QComboBox::AdjustToContents);
      h->addWidget(w.key);
      h->addWidget(w.op);
      h->addWidget(w.value, 1);
      h->addWidget(w.text, 1);
      h->addWidget(w.remove);
      h->addWidget(add);
      QWidget* box = w.box;
      // Handlers look up their row by its box each time, because adding or removing rows shifts
      // the indices and can move the entries in memory.
      auto indexOfBox = [this, box] {
        for (int r = 0; r < rows_.size(); ++r)
          if (rows_[r].box == box) return r;
        return -1;
      };
      connect(w.key, &QComboBox::currentIndexChanged, this, [this, indexOfBox](int t) {
        const int r = indexOfBox();
        // A pop-up reports -1 when it has no current item, which is not a choice.
        if (filling_ || r < 0 || t < 0) return;
        Row& row = rows_[r].row;
        const bool keepText = row.templateIndex < templates_.size() && templates_[row.templateIndex].isTextRow() &&
                              t < templates_.size() && templates_[t].isTextRow();
        // The operator and value indices belong to the old template and restart at 0. Typed text
        // survives only a change from one text row to another.
        row = Row{t, 0, 0, keepText ? row.text : QString()};
        fillRow(rows_[r]);
        changed();
      });
      connect(w.op, &QComboBox::currentIndexChanged, this, [this, indexOfBox](int o) {
        const int r = indexOfBox();
        if (filling_ || r < 0 || o < 0) return;
        rows_[r].row.operatorIndex = o;
        changed();
      });
      connect(w.value, &QComboBox::currentIndexChanged, this, [this, indexOfBox](int v) {
        const int r = indexOfBox();
        if (filling_ || r < 0 || v < 0) return;
        rows_[r].row.valueIndex = v;
        changed();
      });
      connect(w.text, &QLineEdit::textChanged, this, [this, indexOfBox](const QString& text) {
        const int r = indexOfBox();
        if (filling_ || r < 0) return;
        rows_[r].row.text = text;
        changed();
      });
      connect(w.remove, &QToolButton::clicked, this, [this, indexOfBox] { removeRow(indexOfBox()); });
      connect(add, &QToolButton::clicked, this, [this, indexOfBox] { addRow(indexOfBox()); });
    }
    // Inserting a box that is already in the layout moves it, so the layout ends up in the order
    // of rows_.
    rowsLayout_->insertWidget(i, w.box);
    fillRow(w);
  }
}

void VQPredicateEditor::fillRow(RowWidgets& w) {
  // Clearing and refilling a pop-up emits currentIndexChanged; unmuted, those signals would
  // overwrite the very indices that are being shown.
  filling_ = true;
  Row& r = w.row;
  if (templates_.isEmpty()) {
    w.box->setEnabled(false);
    filling_ = false;
    return;
  }
  w.box->setEnabled(true);
  // The clamped indices are written back to the row, so rows() and the pop-ups agree afterwards.
  r.templateIndex = std::clamp<int>(r.templateIndex, 0, int(templates_.size()) - 1);
  const VQPredicateRowTemplate& t = templates_[r.templateIndex];
  w.key->clear();
  for (const auto& tp : templates_) w.key->addItem(tp.title);
  w.key->setCurrentIndex(r.templateIndex);
  w.op->clear();
  for (const auto& o : t.operators) w.op->addItem(o.title);
  // The inner max keeps the upper bound at 0 when a template has no operators; std::clamp needs
  // its bounds in order.
  r.operatorIndex = std::clamp<int>(r.operatorIndex, 0, std::max<int>(0, int(t.operators.size()) - 1));
  w.op->setCurrentIndex(r.operatorIndex);
  // A single operator without a title says nothing: it is not shown.
  w.op->setVisible(!(t.operators.size() == 1 && t.operators.first().title.isEmpty()));
  w.value->clear();
  for (const auto& c : t.values) w.value->addItem(c.title);
  w.value->setVisible(!t.isTextRow());
  w.text->setVisible(t.isTextRow());
  if (t.isTextRow()) {
    // Setting the same text again would move the cursor to its end, and every rebuild passes
    // through here.
    if (w.text->text() != r.text) w.text->setText(r.text);
  } else {
    r.valueIndex = std::clamp<int>(r.valueIndex, 0, int(t.values.size()) - 1);
    w.value->setCurrentIndex(r.valueIndex);
  }
  // Whether a row may be removed depends on the number of rows, so all of them are updated. During
  // rebuild the later rows may have no controls yet, hence the null check.
  for (RowWidgets& other : rows_)
    if (other.remove) other.remove->setEnabled(rows_.size() > 1);
  filling_ = false;
}

void VQPredicateEditor::changed() {
  if (onChange) onChange();
}

QString VQPredicateEditor::literal(const QVariant& v) {
  if (v.typeId() == QMetaType::Bool) return v.toBool() ? QStringLiteral("YES") : QStringLiteral("NO");
  if (isIntegral(v)) return QString::number(v.toLongLong());
  // 17 significant digits are enough to read back the same double.
  if (v.typeId() == QMetaType::Double) return QString::number(v.toDouble(), 'g', 17);
  QString out = QStringLiteral("\"");
  for (QChar c : v.toString()) {
    // Adds only the backslash; the quote or backslash itself follows from the last branch below.
    // Other control characters are written as four hex digits, so 0x01 ends in 0001.
    if (c == QLatin1Char('"') || c == QLatin1Char('\\')) out += QLatin1Char('\\');
    if (c == QLatin1Char('\n')) out += QLatin1String("\\n");
    else if (c == QLatin1Char('\t')) out += QLatin1String("\\t");
    else if (c == QLatin1Char('\r')) out += QLatin1String("\\r");
    else if (c.unicode() < 0x20 || c.unicode() == 0x7F) out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    else out += c;
  }
  return out + QLatin1Char('"');
}

QString VQPredicateEditor::rowFormat(const Row& r) const {
  // A row with no template to describe it, as when the list is empty, filters nothing out under
  // AND.
  if (r.templateIndex < 0 || r.templateIndex >= templates_.size()) return QStringLiteral("TRUEPREDICATE");
  const VQPredicateRowTemplate& t = templates_[r.templateIndex];
  // An operator index out of range falls back to equality. A value index out of range gives an
  // invalid QVariant, which literal writes as an empty quoted text.
  const auto op = t.operators.value(r.operatorIndex, {VQPredicateRowTemplate::Operator::Equal, {}}).op;
  const QVariant value = t.isTextRow() ? QVariant(r.text) : t.values.value(r.valueIndex).value;
  // One arg call with all three strings fills the places in a single pass, so a "%1" inside the
  // typed text stays as it is.
  return QStringLiteral("%1 %2 %3").arg(t.keyPath, QLatin1String(operatorSymbol(op)), literal(value));
}

QString VQPredicateEditor::predicateFormat() const {
  QStringList parts;
  for (const RowWidgets& w : rows_) parts << rowFormat(w.row);
  if (parts.isEmpty()) return QStringLiteral("TRUEPREDICATE");
  switch (compound_) {
    case Compound::All: return parts.join(QLatin1String(" AND "));
    case Compound::Any: return parts.join(QLatin1String(" OR "));
    case Compound::None:
      // NOT binds tighter than OR, so two or more rows need the parentheses: NOT (a OR b) holds
      // only when both fail.
      return parts.size() == 1 ? QStringLiteral("NOT ") + parts.first()
                               : QStringLiteral("NOT (%1)").arg(parts.join(QLatin1String(" OR ")));
  }
  return parts.join(QLatin1String(" AND "));
}

QComboBox* VQPredicateEditor::keyPopUp(int row) const { return row >= 0 && row < rows_.size() ? rows_[row].key : nullptr; }
QComboBox* VQPredicateEditor::operatorPopUp(int row) const {
  return row >= 0 && row < rows_.size() ? rows_[row].op : nullptr;
}
QComboBox* VQPredicateEditor::valuePopUp(int row) const {
  // isHidden tells whether the control itself was hidden, as fillRow does on text rows; isVisible
  // would also be false while the editor is not on screen.
  return row >= 0 && row < rows_.size() && !rows_[row].value->isHidden() ? rows_[row].value : nullptr;
}
QLineEdit* VQPredicateEditor::textField(int row) const {
  return row >= 0 && row < rows_.size() && !rows_[row].text->isHidden() ? rows_[row].text : nullptr;
}
