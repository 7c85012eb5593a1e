/*
 * Shows the arranged glyphs as a table with a cover-flow strip and turns clicks, keys and cell
 * edits into calls on the font view controller. The model keeps no rows of its own: a row number
 * is a position in the controller's arranged list, so a change of that list or of the master has
 * to be followed by reload(). The table view adds the header menu, the ring round the clicked row
 * and the order of editing. The controller methods at the end feed the strip and carry its
 * selection to the grid and the table; a flag keeps a rebuilding strip from changing that
 * selection.
 */
#include "app/fontview/VQFontListView.h"

#include "app/fontview/VQFontViewController.h"
#include "app/fontview/VQLayerImage.h"
#include "core/fontview/VQGlyphFiltering.h"
#include "core/model/VQModel.h"
#include "kit/VQAppearance.h"
#include "platform/UserDefaults.h"

#include <QHeaderView>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMutexLocker>
#include <QPainter>
#include <algorithm>
#include <cmath>

const QList<VQFontListModel::Column>& VQFontListModel::columns() {
  static const QList<Column> c = {
      {"Name", QObject::tr("Name"), "name"},
      {"Unicode", QObject::tr("Unicode"), "unicode"},
      {"LSB", QObject::tr("LSB"), "layer%1.LSB"},
      {"RSB", QObject::tr("RSB"), "layer%1.RSB"},
      {"Width", QObject::tr("Width"), "layer%1.width"},
      {"Left Group", QObject::tr("Left Group"), "leftKerningGroup"},
      {"Right Group", QObject::tr("Right Group"), "rightKerningGroup"},
      {"TSB", QObject::tr("TSB"), "layer%1.TSB"},
      {"BSB", QObject::tr("BSB"), "layer%1.BSB"},
      {"Components", QObject::tr("Components"), ""},
      {"Note", QObject::tr("Note"), "note"},
  };
  return c;
}

VQFontListModel::VQFontListModel(VQFontViewController* controller, QObject* parent)
    : QAbstractTableModel(parent), controller_(controller) {}

// A valid parent is a cell, and the cells of a table have no children, hence 0. The count comes
// straight from the controller's list, so it can change before the view has been told.
int VQFontListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(controller_->vezozuArray.arrangedObjects().size());
}
int VQFontListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(columns().size()); }

// Null for a row the arranged list does not have. data() and setData() rely on this when the view
// still asks for a row that a new filter has taken away.
VQGlyph* VQFontListModel::glyphAt(int row) const {
  const auto& shown = controller_->vezozuArray.arrangedObjects();
  return row >= 0 && row < shown.size() ? shown[row] : nullptr;
}

void VQFontListModel::setColumnFonts(const QFont& unicode, const QFont& legible) {
  unicodeFont_ = unicode;
  legibleFont_ = legible;
}

// Nothing is cached here, so an empty reset is enough: the view drops its indexes and asks for
// every visible cell again.
void VQFontListModel::reload() {
  beginResetModel();
  endResetModel();
}

namespace {

// Looks up an existing layer and makes none, so that showing a row leaves the font unchanged. The
// result is null without a font, without a master at the shown index, or when the glyph has no
// layer for that master.
VQLayer* shownLayer(const VQGlyph* g, const VQFontViewController* c) {
  VQFont* font = g->parent();
  VQFontMaster* m = font ? font->fontMasterAtIndex(size_t(c->masterIndex())) : nullptr;
  return m ? g->existingLayerForKey(m->id()) : nullptr;
}

// Formats a metric: 72.0 gives "72", 72.34 gives "72.3", -0.04 gives "0", and a missing value
// gives an empty text.
QString number(const QVariant& v) {
  if (!v.isValid() || v.isNull()) return {};
  double d = v.toDouble();
  if (std::abs(d) < 0.05) d = 0;  // no "-0.0"
  // The small tolerance lets a computed 500.0000000001 count as whole and read "500" instead of
  // "500.0".
  return std::abs(d - std::round(d)) < 1e-9 ? QString::number(qint64(std::llround(d))) : QString::number(d, 'f', 1);
}

}  // namespace

QVariant VQFontListModel::data(const QModelIndex& index, int role) const {
  VQGlyph* g = glyphAt(index.row());
  if (!g || index.column() < 0 || index.column() >= columns().size()) return {};
  const QString id = columns()[index.column()].identifier;
  if (role == Qt::BackgroundRole && id == QLatin1String("Name")) {
    const auto& labels = VQGlyphFiltering::labelColors();
    // A colour index outside the label list, a negative one included, gives the cell no
    // background.
    if (g->colorIndex() >= 0 && g->colorIndex() < labels.size()) {
      QColor c = labels[g->colorIndex()];
      c.setAlphaF(0.5);
      return c;
    }
    return {};
  }
  if (role == Qt::FontRole) {
    static const QStringList legible = {"Name", "Left Group", "Right Group", "LSB", "RSB", "TSB", "BSB"};
    if (id == QLatin1String("Unicode")) return unicodeFont_;
    if (legible.contains(id)) return legibleFont_;
    return {};
  }
  // Both roles get the same text, so an editor opens on what the cell shows.
  if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
  VQLayer* layer = shownLayer(g, controller_);
  // A metrics column shows the layer's metrics key (else the glyph's) or, without one, the value.
  auto metric = [&](const QString& ownKey, const QString& glyphKey, const char* valueKey) -> QVariant {
    if (!ownKey.isEmpty()) return ownKey;
    if (!glyphKey.isEmpty()) return glyphKey;
    return number(VQGlyphFiltering::valueForLayerKey(layer, QLatin1String(valueKey)));
  };
  if (id == QLatin1String("Name")) return g->name();
  if (id == QLatin1String("Unicode")) return g->unicodes().join(QLatin1Char(' '));
  if (id == QLatin1String("Left Group")) return g->leftKerningGroup();
  if (id == QLatin1String("Right Group")) return g->rightKerningGroup();
  if (id == QLatin1String("Note")) return g->note();
  // The columns answered above belong to the glyph and stay filled without a layer; those below
  // are read from the layer and stay blank.
  if (!layer) return {};
  if (id == QLatin1String("LSB")) return metric(layer->leftMetricsKey(), g->leftMetricsKey(), "LSB");
  if (id == QLatin1String("RSB")) return metric(layer->rightMetricsKey(), g->rightMetricsKey(), "RSB");
  if (id == QLatin1String("Width")) return metric(layer->widthMetricsKey(), g->widthMetricsKey(), "width");
  if (id == QLatin1String("TSB")) return number(VQGlyphFiltering::valueForLayerKey(layer, "TSB"));
  if (id == QLatin1String("BSB")) return number(VQGlyphFiltering::valueForLayerKey(layer, "BSB"));
  if (id == QLatin1String("Components")) return VQGlyphFiltering::valueForLayerKey(layer, "componentNamesText");
  return {};
}

QVariant VQFontListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columns().size()) return {};
  return columns()[section].title;
}

// The editable columns have to match the ones setData() handles. A column added here alone would
// open an editor whose text is then refused.
Qt::ItemFlags VQFontListModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = QAbstractTableModel::flags(index);
  const QString id = index.column() >= 0 && index.column() < columns().size() ? columns()[index.column()].identifier : QString();
  if (id == QLatin1String("Name") || id == QLatin1String("LSB") || id == QLatin1String("RSB") ||
      id == QLatin1String("Width") || id == QLatin1String("Left Group") || id == QLatin1String("Right Group"))
    f |= Qt::ItemIsEditable;
  return f;
}

// Names and groups are written to the glyph, metrics keys to the shown master's layer. Without
// that layer a metrics edit is refused, as is an edit in a column that is not listed.
bool VQFontListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  VQGlyph* g = glyphAt(index.row());
  if (!g || role != Qt::EditRole) return false;
  // An invalid index has row -1, so the glyph check has already returned before the column is used
  // as a subscript.
  const QString id = columns()[index.column()].identifier;
  const QString text = value.toString().trimmed();
  VQLayer* layer = shownLayer(g, controller_);
  bool ok = true;
  // Metrics columns take a key ("=H", "n+10"); a plain number is no key and leaves it empty.
  bool isNumber = false;
  text.toDouble(&isNumber);
  const QString key = isNumber ? QString() : text;
  // An empty name is refused. The unchanged name is accepted without calling setName(), so closing
  // the editor untouched is no rename; otherwise setName() decides.
  if (id == QLatin1String("Name")) ok = !text.isEmpty() && (text == g->name() || g->setName(text));
  else if (id == QLatin1String("Left Group")) g->setLeftKerningGroup(text);
  else if (id == QLatin1String("Right Group")) g->setRightKerningGroup(text);
  else if (id == QLatin1String("LSB") && layer) layer->setLeftMetricsKey(key);
  else if (id == QLatin1String("RSB") && layer) layer->setRightMetricsKey(key);
  else if (id == QLatin1String("Width") && layer) layer->setWidthMetricsKey(key);
  else ok = false;
  if (ok) Q_EMIT dataChanged(index, index);
  return ok;
}

// ---------------------------------------------------------------------------------------------
VQFontListViewTableView::VQFontListViewTableView(VQFontViewController* controller, QWidget* parent)
    : QTableView(parent), controller_(controller) {
  // Whole rows have to be selected because the controller reads selectedRows(), which reports a
  // row when all its columns are selected.
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Double click is left out of the triggers, as mouseDoubleClickEvent() opens the glyphs in a tab
  // instead.
  setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
  verticalHeader()->hide();
  verticalHeader()->setDefaultSectionSize(20);
  horizontalHeader()->setSectionsMovable(true);
  horizontalHeader()->setSectionsClickable(true);
  horizontalHeader()->setStretchLastSection(true);
}

// Saved choices are found by this exact spelling, so a change to it would lose them. The
// identifier is used rather than the title, which differs between languages.
QString VQFontListViewTableView::visibilityKey(const QString& identifier) {
  return QStringLiteral("FontViewListColumnVisibe_") + identifier;
}

// Has to run after setModel(), as loadView() does it: without the model the column fonts would not
// be set and the header would have no sections to hide.
void VQFontListViewTableView::awakeFromNib() {
  if (auto* list = dynamic_cast<VQFontListModel*>(model())) {
    // One point below the table's own size.
    const double size = std::max(1.0, QFontInfo(font()).pointSizeF() - 1);
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPointSizeF(size);
    list->setColumnFonts(fixed, VQAppearance::legibileFontOfSize(size));
  }
  auto* menu = new QMenu(this);
  const auto& cols = VQFontListModel::columns();
  auto& defaults = platform::UserDefaults::standard();
  for (int c = 5; c < cols.size(); ++c) {
    QAction* a = menu->addAction(cols[c].title);
    a->setCheckable(true);
    a->setData(c);
    connect(a, &QAction::triggered, this, [this, c] { toggleColumn(c); });
    const QVariant stored = defaults.objectForKey(visibilityKey(cols[c].identifier));
    // The stored value means "visible", hence the negation. With nothing stored the column keeps
    // its present state.
    if (stored.isValid()) setColumnHidden(c, !stored.toBool());
  }
  connect(menu, &QMenu::aboutToShow, this, [this, menu] {
    for (QAction* a : menu->actions()) a->setChecked(!isColumnHidden(a->data().toInt()));
  });
  horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(horizontalHeader(), &QWidget::customContextMenuRequested, this,
          [this, menu](const QPoint& p) { menu->popup(horizontalHeader()->mapToGlobal(p)); });
  // The first four columns stay where they are.
  connect(horizontalHeader(), &QHeaderView::sectionMoved, this, [this](int logical, int from, int to) {
    // The positions are visual ones. A drag from 5 to 2 is undone by moving 2 back to 5; signals
    // are blocked because that move would itself report a section moved to or from the first four
    // and come back here.
    if (from <= 3 || to <= 3) {
      horizontalHeader()->blockSignals(true);
      horizontalHeader()->moveSection(to, from);
      horizontalHeader()->blockSignals(false);
    }
    Q_UNUSED(logical);
  });
}

void VQFontListViewTableView::toggleColumn(int column) {
  const auto& cols = VQFontListModel::columns();
  if (column < 0 || column >= cols.size()) return;
  // The state is switched first; the next line then reads the new state and stores it as visible
  // or not.
  setColumnHidden(column, !isColumnHidden(column));
  platform::UserDefaults::standard().setBool(!isColumnHidden(column), visibilityKey(cols[column].identifier));
}

void VQFontListViewTableView::mouseDoubleClickEvent(QMouseEvent*) { controller_->openSelectedVezozuInNewTab(); }

void VQFontListViewTableView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) {
    clickedRow_ = rowAt(event->position().toPoint().y());
    // The press is not passed on to QTableView, which would select the row under the pointer.
    event->accept();
    return;
  }
  QTableView::mousePressEvent(event);
}

// The list's own menu, refilled for the clicked row as it opens. Below the last row there is
// nothing to act on, so no menu shows (a menu left from an earlier click would name other vezozu).
// From the keyboard the current row stands for the clicked one.
void VQFontListViewTableView::contextMenuEvent(QContextMenuEvent* event) {
  clickedRow_ = event->reason() == QContextMenuEvent::Keyboard ? currentIndex().row() : rowAt(event->pos().y());
  QMenu* menu = controller_->listViewContextMenu;
  if (!menu || clickedRow_ < 0 || !model() || clickedRow_ >= model()->rowCount()) {
    event->accept();
    return;
  }
  // popup() returns while the menu is still open, so the flag is cleared by the menu's closing
  // signal and not at the end of this method. The connection is made for one closing only, as the
  // same menu opens again and connections would otherwise pile up.
  menuShown_ = true;
  viewport()->update();
  connect(
      menu, &QMenu::aboutToHide, this,
      [this] {
        menuShown_ = false;
        viewport()->update();
      },
      Qt::SingleShotConnection);
  QPoint at = event->globalPos();
  if (event->reason() == QContextMenuEvent::Keyboard)
    at = viewport()->mapToGlobal(visualRect(currentIndex()).bottomLeft());
  menu->popup(at);
  event->accept();
}

// While its menu is open the clicked row is ringed, so the user sees what the menu acts on.
void VQFontListViewTableView::paintEvent(QPaintEvent* event) {
  QTableView::paintEvent(event);
  // The row is checked again because the list can become shorter while the menu is open.
  if (!menuShown_ || clickedRow_ < 0 || !model() || clickedRow_ >= model()->rowCount()) return;
  QPainter p(viewport());
  p.setPen(QPen(palette().color(QPalette::Highlight).darker(170), 2));
  p.setBrush(Qt::NoBrush);
  // The pen is two wide and centred on the rectangle's edge, so one pixel is taken off each side
  // to keep the ring inside the row.
  p.drawRect(QRect(0, rowViewportPosition(clickedRow_), viewport()->width(), rowHeight(clickedRow_)).adjusted(1, 1, -1, -1));
}

void VQFontListViewTableView::keyPressEvent(QKeyEvent* event) {
  const bool command = event->modifiers() & Qt::ControlModifier;
  // Return opens the selected glyphs only when no cell is being edited; during editing it is left
  // to the table.
  if ((command && event->key() == Qt::Key_Down) ||
      (state() != QAbstractItemView::EditingState && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter))) {
    controller_->openSelectedVezozuInNewTab();
    return;
  }
  QTableView::keyPressEvent(event);
}

// Return continues in the same column of the next row, Tab out of the last column in the first
// column of the next row; nothing follows the last row.
void VQFontListViewTableView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
  // Read before the base class closes the editor, which can move the current cell. With 3 rows and
  // 11 columns, Return in row 0, column 2 leads to row 1, column 2, and Tab in row 0, column 10
  // leads to row 1, column 0.
  const QModelIndex edited = currentIndex();
  const int rows = model() ? model()->rowCount() : 0, cols = model() ? model()->columnCount() : 0;
  QModelIndex next;
  if (edited.isValid() && edited.row() < rows - 1) {
    if (hint == QAbstractItemDelegate::SubmitModelCache) next = model()->index(edited.row() + 1, edited.column());
    else if (hint == QAbstractItemDelegate::EditNextItem && edited.column() == cols - 1) next = model()->index(edited.row() + 1, 0);
  }
  const bool lastRowReturn = hint == QAbstractItemDelegate::SubmitModelCache;
  // The base class gets no hint when the next cell is chosen here or when Return ends in the last
  // row. In the other cases, such as Tab in a middle column, it moves on by itself.
  QTableView::closeEditor(editor, next.isValid() || lastRowReturn ? QAbstractItemDelegate::NoHint : hint);
  if (!next.isValid()) return;
  selectRow(next.row());
  setCurrentIndex(next);
  edit(next);
}

// ---------------------------------------------------------------------------------------------
// The cover-flow strip of the list mode.

qsizetype VQFontViewController::numberOfItemsInImageFlow(VQImageFlowView*) {
  if (!font_ || masterIndex_ >= font_->countOfFontMasters()) return 0;
  return vezozuArray.arrangedObjects().size();
}

std::shared_ptr<VQImageFlowItem> VQFontViewController::imageFlow_itemAtIndex(VQImageFlowView* view, qsizetype index) {
  const auto& shown = vezozuArray.arrangedObjects();
  VQFontMaster* master = font_ ? font_->fontMasterAtIndex(size_t(masterIndex_)) : nullptr;
  if (!master || shown.isEmpty() || index < 0) return nullptr;
  // Drawing must not change the font: a glyph without a layer for the master shows an empty picture.
  VQGlyph* glyph = shown[std::min(index, shown.size() - 1)];
  return std::make_shared<VQLayerImageItem>(glyph, master->id(), view);
}

void VQFontViewController::imageFlow_didSelectItemAtIndex(VQImageFlowView*, qsizetype index) {
  if (isReloadingImageView || index < 0 || index >= vezozuArray.arrangedObjects().size()) return;
  {
    QMutexLocker locker(&lock_);
    vezozuArray.setSelectionIndexes({index});
  }
  fontIconView->setSelectionIndexes({index});
  syncListSelection();
  listViewTableview->scrollTo(listModel->index(int(index), 0));
  if (font_ && font_->isUpdateInterfaceEnabled()) _updateSelectedLayers();
}

void VQFontViewController::imageFlow_cellWasDoubleClickedAtIndex(VQImageFlowView*, qsizetype) {
  openSelectedVezozuInNewTab();
}

// While the flag is set imageFlow_didSelectItemAtIndex() ignores the strip, so rebuilding it
// cannot replace the user's selection.
void VQFontViewController::reloadCoverFlow() {
  isReloadingImageView = true;
  coverFlowView->reloadData();
  isReloadingImageView = false;
}

void VQFontViewController::syncCoverFlowSelection() {
  // The strip can mark one glyph. With none or several selected it stays where it was.
  if (listViewMode_ != 1 || vezozuArray.selectionIndexes().size() != 1) return;
  coverFlowView->setSelectedIndex(vezozuArray.selectionIndexes().first());
}
