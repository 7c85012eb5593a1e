/*
 * Shows the custom parameters of a font, master or instance as a table of names and values and
 * lets the user edit them. The model stores only which list entries are visible and reads the
 * owner's list each time, so it has to be reloaded when that list changes from outside. Edits from
 * the delegate's check boxes and editors meet in setData, which passes them to VQFontInfoEdits.
 * Values that cannot be typed are stopped in the table's edit() and go to dialogRoute_ instead.
 * The free functions choose between check box, colour cell, typing and dialog by name and value,
 * and painting, flags and editing must all ask the same ones to agree.
 */
#include "app/fontinfo/VQFontInfoParameterTable.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>

#include "app/window/views/VQColorCells.h"
#include "core/model/VQCustomParameterCatalogue.h"
#include "core/model/VQFontInfoEdits.h"
#include "core/model/VQModel.h"

namespace fontinfo {
namespace cat = VQCustomParameterCatalogue;

namespace {

// These two bounds keep the text of a large or deeply nested value cheap to build, as the view
// asks for it on each repaint.
constexpr int kMaxShownCharacters = 4000;
constexpr int kMaxDepth = 8;
constexpr int kMinRowHeight = 17, kMaxRowHeight = 79;

void appendText(QString& out, const QVariant& v, int depth) {
  // Checked before each piece, not within one, so the result can run past the limit; textOfValue
  // cuts it to length.
  if (out.size() > kMaxShownCharacters) return;
  if (depth > kMaxDepth) {
    out += QStringLiteral("…");
    return;
  }
  switch (v.typeId()) {
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
      const QVariantList l = v.toList();
      for (qsizetype i = 0; i < l.size() && out.size() <= kMaxShownCharacters; ++i) {
        if (i) out += QStringLiteral(", ");
        // Only inner lists get parentheses: a list of 1 and the list 2, 3 reads "1, (2, 3)".
        const bool nested = l[i].typeId() == QMetaType::QVariantList || l[i].typeId() == QMetaType::QStringList;
        if (nested) out += QLatin1Char('(');
        appendText(out, l[i], depth + 1);
        if (nested) out += QLatin1Char(')');
      }
      return;
    }
    case QMetaType::QVariantMap: {
      // A QVariantMap runs in key order, so the same map gives the same text each time, such as
      // "{a = 1; b = 2}".
      const QVariantMap m = v.toMap();
      out += QLatin1Char('{');
      bool first = true;
      for (auto it = m.begin(); it != m.end() && out.size() <= kMaxShownCharacters; ++it) {
        if (!first) out += QStringLiteral("; ");
        first = false;
        out += it.key() + QStringLiteral(" = ");
        appendText(out, it.value(), depth + 1);
      }
      out += QLatin1Char('}');
      return;
    }
    case QMetaType::QByteArray: {
      const QByteArray b = v.toByteArray();
      // Shows at most the first 64 bytes, as hex pairs with blanks between them: bytes 1 and 175
      // read "<01 af>". The sign for more is added only when bytes were left out.
      out += QLatin1Char('<') + QString::fromLatin1(b.left(64).toHex(' ')) + (b.size() > 64 ? QStringLiteral(" …>") : QStringLiteral(">"));
      return;
    }
    case QMetaType::QDateTime:
      out += v.toDateTime().toString(Qt::ISODate);
      return;
    case QMetaType::Double:
      // Fifteen significant digits hide binary rounding: the sum of 0.1 and 0.2 reads 0.3.
      out += QString::number(v.toDouble(), 'g', 15);
      return;
    default:
      // A type with no text form adds nothing.
      if (v.canConvert<QString>()) out += v.toString();
  }
}

}  // namespace

QString textOfValue(const QVariant& value) {
  QString out;
  appendText(out, value, 0);
  if (out.size() > kMaxShownCharacters) out = out.left(kMaxShownCharacters) + QStringLiteral("…");
  return out;
}

QString displayStringForParameter(const QString& name, const QVariant& value) {
  // The percent sign belongs to the display only. Editors take their text from textOfValue, so the
  // sign does not find its way into the stored value. An invalid value gets no lone sign.
  if ((name == QLatin1String("CJK Virtual Body") || name == QLatin1String("CJK Guide")) && value.isValid())
    return textOfValue(value) + QStringLiteral(" %");
  // The master-choosing parameters show the stored id as it is; everything else its text.
  return textOfValue(value);
}

std::optional<bool> booleanReading(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::Bool: return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    // Any number but zero is true.
    case QMetaType::Float: return value.toDouble() != 0;
    case QMetaType::QString: {
      // As a text reads as a truth value: a leading Y, T or non-zero digit after blanks.
      const QString s = value.toString().trimmed();
      // Blank text is a definite false, unlike the empty result further down for types that have
      // no truth value.
      if (s.isEmpty()) return false;
      const QChar c = s.at(0).toUpper();
      if (c == QLatin1Char('Y') || c == QLatin1Char('T')) return true;
      // After a sign only the next character counts: "+1" is true, "-0" and a lone "-" are false.
      if (c == QLatin1Char('+') || c == QLatin1Char('-')) return s.size() > 1 && s.at(1).isDigit() && s.at(1) != QLatin1Char('0');
      // The first digit alone decides, so "10" is true, while "01" and "0.5" are false.
      return c.isDigit() && c != QLatin1Char('0');
    }
    default: return std::nullopt;
  }
}

bool isBooleanParameter(const QString& name) {
  const auto& types = cat::customParameterTypes();
  auto it = types.constFind(name);
  // Outside the catalogue this one name still counts as a truth value.
  if (it == types.constEnd()) return name == QLatin1String("postscriptIsFixedPitch");
  return cat::isBooleanType(*it);
}

bool isColorParameter(const QString& name) {
  // A name missing from the catalogue gives an empty text here and so is not a colour.
  return cat::customParameterTypes().value(name).toString() == QLatin1String("Color");
}

const QStringList& catalogueNames(ParameterLevel level) {
  switch (level) {
    case ParameterLevel::Font: return cat::customFontParameters();
    case ParameterLevel::Master: return cat::customMasterParameters();
    default: return cat::customInstanceParameters();
  }
}

const QSet<QString>& knownParameterNames(ParameterLevel level) {
  static const QStringList instanceExtra = {
      "openTypeOS2TypoAscender", "openTypeOS2TypoDescender", "openTypeOS2TypoLineGap", "openTypeOS2WinAscent",
      "openTypeOS2WinDescent", "openTypeVheaVertTypoAscender", "openTypeVheaVertTypoDescender",
      "openTypeVheaVertTypoLineGap", "openTypeHheaAscender", "openTypeHheaDescender", "openTypeHheaLineGap",
      "postscriptUnderlineThickness", "postscriptUnderlinePosition", "openTypeOS2WeightClass",
      "openTypeNameCompatibleFullName", "openTypeNamePreferredFamilyName", "openTypeNamePreferredSubfamilyName",
      "openTypeNameWWSFamilyName", "openTypeNameWWSSubfamilyName", "openTypeOS2Panose", "openTypeNameSampleText",
      "openTypeNameLicense", "openTypeNameLicenseURL", "postscriptBlueScale", "postscriptBlueShift",
      "postscriptBlueFuzz"};
  static const QStringList fontExtra = {
      "openTypeOS2Type", "openTypeNameLicense", "openTypeNameLicenseURL", "openTypeOS2Panose",
      "openTypeOS2VendorID", "openTypeOS2UnicodeRanges", "postscriptUnderlinePosition",
      "postscriptUnderlineThickness", "postscriptBlueScale", "postscriptBlueShift", "postscriptBlueFuzz",
      "postscriptIsFixedPitch", "openTypeNameSampleText", "openTypeNameDescription"};
  auto build = [](const QStringList& extra, const QStringList& names) {
    QSet<QString> s(extra.begin(), extra.end());
    for (const QString& n : names) s.insert(n);
    return s;
  };
  // The sets are built on the first call and kept for the life of the program, so the returned
  // references stay valid.
  static const QSet<QString> font = build(fontExtra, cat::customFontParameters());
  static const QSet<QString> instance = build(instanceExtra, cat::customInstanceParameters());
  // Masters take only the first 13 names of instanceExtra, which end at
  // postscriptUnderlinePosition. The order of that list therefore matters: a name inserted among
  // those 13 pushes the last of them out of the master set.
  static const QSet<QString> master = build(instanceExtra.mid(0, 13), cat::customMasterParameters());
  switch (level) {
    case ParameterLevel::Font: return font;
    case ParameterLevel::Master: return master;
    default: return instance;
  }
}

// True means that the value can be typed in its cell. False makes flags() withhold editing and
// makes ParameterTable::edit() hand the row to the dialog route.
bool editsValueInPlace(const QString& name, const QVariant& value) {
  static const QSet<QString> dialogNames = {
      "panose", "openTypeOS2Panose", "Family Alignment Zones", "Get Hints From Master", "Variation Font Origin",
      "Variable Font Origin", "fsType", "openTypeOS2Type", "unicodeRanges", "openTypeOS2UnicodeRanges",
      "codePageRanges", "openTypeOS2CodePageRanges", "TTFStems", "TTFZones", "GASP Table", "ROS",
      "Webfont Formats", "Axis Location", "Axes", "Virtual Master", "Color Palettes", "TTFAutohint options",
      "Hangul Composition Groups"};
  // These names go to a dialog whatever value they hold, so they are tested before the catalogue.
  if (dialogNames.contains(name)) return false;
  // Names that start with "localized" and have no blank in them go to a dialog too.
  if (name.startsWith(QLatin1String("localized")) && !name.contains(QLatin1Char(' '))) return false;
  const auto& types = cat::customParameterTypes();
  auto it = types.constFind(name);
  if (it == types.constEnd()) {
    // Without a catalogue entry the shape of the current value decides: a list cannot be typed.
    // The two named parameters are treated as lists even while they are still empty.
    const bool list = name == QLatin1String("rename Vezozu") || name == QLatin1String("remove Vezozu") ||
                      value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList;
    return !list;
  }
  if (it->toString() == QLatin1String("Color") || it->toString() == QLatin1String("Text")) return false;
  if (cat::isListType(*it)) return false;
  // A list in a parameter catalogued as a single value still cannot be typed.
  return value.typeId() != QMetaType::QVariantList && value.typeId() != QMetaType::QVariantMap;
}

// ---------------------------------------------------------------------------------------------
namespace {
// A null owner fails each cast and gives null, which the model shows as an empty table.
VQCustomParameterList* listOf(VQModelObject* o) {
  if (auto* f = dynamic_cast<VQFont*>(o)) return f;
  if (auto* m = dynamic_cast<VQFontMaster*>(o)) return m;
  if (auto* i = dynamic_cast<VQInstance*>(o)) return i;
  return nullptr;
}
}  // namespace

ParameterTableModel::ParameterTableModel(ParameterLevel level, QObject* parent) : QAbstractTableModel(parent), level_(level) {}

void ParameterTableModel::setOwner(VQModelObject* owner) {
  // A plain pointer: the owner has to be replaced, by null if need be, before the object goes
  // away.
  owner_ = owner;
  reload();
}

void ParameterTableModel::setFilter(const QString& text) {
  // An unchanged filter must not reset the model, as a reset clears the view's selection and
  // closes open editors.
  if (text == filter_) return;
  filter_ = text;
  reload();
}

void ParameterTableModel::reload() {
  beginResetModel();
  // Each row stores an index into the owner's full list. With the filter "hhea" and only the third
  // parameter matching, the table has one row that holds 2.
  rows_.clear();
  if (VQCustomParameterList* list = listOf(owner_)) {
    const auto& params = list->customParameters();
    for (size_t i = 0; i < params.size(); ++i)
      if (filter_.isEmpty() || params[i]->name().contains(filter_, Qt::CaseInsensitive)) rows_.push_back(int(i));
  }
  endResetModel();
}

int ParameterTableModel::parameterIndexAtRow(int row) const {
  return row >= 0 && size_t(row) < rows_.size() ? rows_[size_t(row)] : -1;
}

VQCustomParameter* ParameterTableModel::parameterAtRow(int row) const {
  VQCustomParameterList* list = listOf(owner_);
  const int i = parameterIndexAtRow(row);
  // The list may have become shorter since the last reload, so the stored index is checked against
  // its present size.
  if (!list || i < 0 || size_t(i) >= list->customParameters().size()) return nullptr;
  return list->customParameters()[size_t(i)].get();
}

// Cells have no children, so a valid parent has neither rows nor columns.
int ParameterTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }
int ParameterTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

QVariant ParameterTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  return section == 0 ? QStringLiteral("Property") : QStringLiteral("Value");
}

QVariant ParameterTableModel::data(const QModelIndex& index, int role) const {
  VQCustomParameter* p = parameterAtRow(index.row());
  if (!p) return {};
  const QString name = p->name();
  if (index.column() == 0) {
    if (role == Qt::DisplayRole || role == Qt::EditRole) return name;
    if (role == Qt::ForegroundRole) {
      const bool known = knownParameterNames(level_).contains(name);
      // Names not known at this level are drawn in the disabled text colour but can still be
      // edited.
      return QApplication::palette().color(known ? QPalette::Active : QPalette::Disabled, QPalette::Text);
    }
    return {};
  }
  if (role == Qt::DisplayRole) {
    // No text here, because the delegate draws a check box or a colour in the cell and text would
    // show beneath it.
    if (isBooleanParameter(name) || isColorParameter(name)) return {};
    return displayStringForParameter(name, p->customValue());
  }
  if (role == Qt::EditRole) return textOfValue(p->customValue());
  // The stored value with its type, which the delegate needs to draw check boxes and colours.
  if (role == Qt::UserRole) return p->customValue();
  return {};
}

bool ParameterTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole) return false;
  // The edit is addressed by the index in the full list, since the row number differs from it
  // while a filter is set.
  const int i = parameterIndexAtRow(index.row());
  VQCustomParameter* p = parameterAtRow(index.row());
  if (!p) return false;
  if (index.column() == 0) {
    const QString name = value.toString();
    // Leaving the editor with an empty or unchanged name changes nothing, so no edit is made for
    // it.
    if (name.isEmpty() || name == p->name()) return false;
    // Only one half is given per edit: a new name comes with an invalid value here, and a new
    // value comes with an empty name below.
    VQFontInfoEdits::setCustomParameterAt(owner_, i, name, QVariant());
  } else {
    if (value == p->customValue()) return false;
    VQFontInfoEdits::setCustomParameterAt(owner_, i, QString(), value);
  }
  Q_EMIT dataChanged(index, index);
  return true;
}

Qt::ItemFlags ParameterTableModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  VQCustomParameter* p = parameterAtRow(index.row());
  if (!p) return f;
  if (index.column() == 0) return f | Qt::ItemIsEditable;
  // Check box rows are not editable in Qt's sense; the delegate toggles them from mouse events
  // instead.
  if (!isBooleanParameter(p->name()) && editsValueInPlace(p->name(), p->customValue())) f |= Qt::ItemIsEditable;
  return f;
}

// ---------------------------------------------------------------------------------------------
QRect ParameterDelegate::checkBoxRect(const QStyleOptionViewItem& option) {
  QStyleOptionButton box;
  box.rect = option.rect;
  const QStyle* style = option.widget ? option.widget->style() : QApplication::style();
  // The style gives the size of the indicator, and the two moves set its place: centred in height,
  // 4 from the left edge. A 13 high box in a 17 high row starts 2 below the top. Painting and hit
  // testing both use this rectangle, so the click area matches what is drawn.
  QRect r = style->subElementRect(QStyle::SE_CheckBoxIndicator, &box, option.widget);
  r.moveTop(option.rect.top() + (option.rect.height() - r.height()) / 2);
  r.moveLeft(option.rect.left() + 4);
  return r;
}

void ParameterDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const QString name = index.sibling(index.row(), 0).data(Qt::EditRole).toString();
  if (index.column() == 1 && isBooleanParameter(name)) {
    // The base class paints the background and selection first; the box goes on top.
    QStyledItemDelegate::paint(painter, option, index);
    QStyleOptionButton box;
    box.rect = checkBoxRect(option);
    const std::optional<bool> on = booleanReading(index.data(Qt::UserRole));
    // A value that has no truth reading is drawn as off.
    box.state = QStyle::State_Enabled | (on.value_or(false) ? QStyle::State_On : QStyle::State_Off);
    if (pressed_ == index && pressedInside_) box.state |= QStyle::State_Sunken;
    const QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, option.widget);
    return;
  }
  if (index.column() == 1 && isColorParameter(name)) {
    QStyledItemDelegate::paint(painter, option, index);
    views::VQColorCell::drawWithFrame(painter, QRectF(option.rect), index.data(Qt::UserRole));
    return;
  }
  QStyleOptionViewItem o = option;
  o.textElideMode = Qt::ElideRight;
  QStyledItemDelegate::paint(painter, o, index);
}

QSize ParameterDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // Measured on the value column: as wide as it is, at most 1000 points high.
  const QString text = index.sibling(index.row(), 1).data(Qt::DisplayRole).toString();
  // Used when the option comes from something other than a table view.
  int width = 200;
  // Never narrower than 20, so that a nearly closed column still gives the text a usable width to
  // wrap in.
  if (auto* table = qobject_cast<const QTableView*>(option.widget)) width = std::max(20, table->columnWidth(1) - 8);
  const QFontMetrics fm(option.font);
  const QRect r = fm.boundingRect(QRect(0, 0, width, 1000), Qt::TextWordWrap | Qt::TextWrapAnywhere, text.left(4000));
  // Text 30 high gives a row of 34. A single low line is raised to 17, and a long text stops at
  // 79, where the rest is cut off.
  int h = std::clamp(r.height() + 4, kMinRowHeight, kMaxRowHeight);
  // The table adds its grid line to the row.
  if (auto* table = qobject_cast<const QTableView*>(option.widget); table && table->showGrid()) h -= 1;
  // The height comes from the value for both columns, so the name cell does not ask for a
  // different one.
  return {QStyledItemDelegate::sizeHint(option, index).width(), h};
}

bool ParameterDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) {
  const QString name = index.sibling(index.row(), 0).data(Qt::EditRole).toString();
  if (index.column() != 1 || !isBooleanParameter(name)) return QStyledItemDelegate::editorEvent(event, model, option, index);
  auto* me = dynamic_cast<QMouseEvent*>(event);
  if (!me) return false;
  const bool inside = checkBoxRect(option).contains(me->position().toPoint());
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      // Remembered as a persistent index, which follows its row or turns invalid if the model
      // changes before the button is released.
      pressed_ = index;
      pressedInside_ = inside;
      return inside;
    case QEvent::MouseButtonDblClick:
      return true;  // a double click never starts an editor on a check box row
    case QEvent::MouseButtonRelease: {
      // Toggles only if the press was in this same cell and the release is on the box, so dragging
      // off the box before letting go cancels.
      const bool toggles = pressed_ == index && inside;
      // Cleared before the value is set, so that the repaint this causes does not draw the box as
      // pressed.
      pressed_ = QPersistentModelIndex();
      pressedInside_ = false;
      if (!toggles) return false;
      const std::optional<bool> now = booleanReading(index.data(Qt::UserRole));
      // A value without a truth reading becomes false at the first click, after which clicks
      // switch it as usual.
      const bool next = now ? !*now : false;
      return model->setData(index, QVariant(next), Qt::EditRole);
    }
    default: return false;
  }
}

QWidget* ParameterDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  if (index.column() == 0) {
    auto* combo = new QComboBox(parent);
    // The catalogue names are suggestions; any other name can be typed, and NoInsert keeps it out
    // of the drop-down list.
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    if (auto* m = dynamic_cast<const ParameterTableModel*>(index.model())) combo->addItems(catalogueNames(m->level()));
    return combo;
  }
  return QStyledItemDelegate::createEditor(parent, option, index);
}

void ParameterDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  // createEditor makes a combo box for the name column only, so the type of the editor tells the
  // columns apart.
  if (auto* combo = qobject_cast<QComboBox*>(editor)) {
    combo->setCurrentText(index.data(Qt::EditRole).toString());
    return;
  }
  QStyledItemDelegate::setEditorData(editor, index);
}

void ParameterDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
  if (auto* combo = qobject_cast<QComboBox*>(editor)) {
    model->setData(index, combo->currentText(), Qt::EditRole);
    return;
  }
  // Typed text is stored as typed: no conversion.
  if (auto* line = qobject_cast<QLineEdit*>(editor)) {
    model->setData(index, line->text(), Qt::EditRole);
    return;
  }
  QStyledItemDelegate::setModelData(editor, model, index);
}

// ---------------------------------------------------------------------------------------------
ParameterTable::ParameterTable(ParameterLevel level, QWidget* parent) : QTableView(parent), model_(new ParameterTableModel(level, this)) {
  setModel(model_);
  // A view does not own its delegate, so the table is made its parent in order to delete it.
  setItemDelegate(new ParameterDelegate(this));
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
  setWordWrap(true);
  horizontalHeader()->setStretchLastSection(true);
  horizontalHeader()->resizeSection(0, 200);
  verticalHeader()->hide();
  // Rows take their height from the delegate's sizeHint, so long values wrap over several lines.
  verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  verticalHeader()->setMinimumSectionSize(kMinRowHeight);
}

bool ParameterTable::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
  // Plain clicks also pass through here with other triggers. They must go on to the base class,
  // which hands them to the delegate's editorEvent, where the check boxes are toggled.
  if (index.isValid() && index.column() == 1 && (trigger & (DoubleClicked | EditKeyPressed))) {
    VQCustomParameter* p = model_->parameterAtRow(index.row());
    if (p && !isBooleanParameter(p->name()) && !editsValueInPlace(p->name(), p->customValue())) {
      // Passes the visible row, not the index in the owner's list; under a filter the two differ,
      // and parameterIndexAtRow translates.
      if (dialogRoute_) dialogRoute_(index.row());
      return false;
    }
  }
  return QTableView::edit(index, trigger, event);
}

}  // namespace fontinfo
