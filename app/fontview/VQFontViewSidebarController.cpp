/*
 * Shows the tree of glyph groups in an outline and lets the user add, edit, rename, move and
 * remove entries of the custom group, which sits at top-level index 2. update() copies the tree
 * from VQGlyphGroups into glyphGroups_ and hands it to tree_, the outline's model. Edits find
 * their entry in glyphGroups_ by index path, change it in place, redraw through showGroups and
 * then call saveCustomFilters, which locates the group to write from the current selection. Saving
 * posts a notification that this controller observes itself, so the tree is loaded anew. The
 * outline and tree_ each hold a selection, and syncing_ keeps the two from answering each other
 * endlessly.
 */
#include "app/fontview/VQFontViewSidebarController.h"

#include "app/fontview/VQFontViewController.h"
#include "app/fontview/VQFilterRowTemplates.h"
#include "core/fontview/VQGlyphGroups.h"
#include "core/model/VQModel.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QLabel>
#include <QStackedWidget>
#include <QPainter>
#include <QStaticText>
#include <QStyledItemDelegate>
#include <cmath>

namespace {

// Rows draw their text from a layout made once per text, width and font; the style's own drawing
// lays every row's text out again on every paint. The rest of the row (background, selection,
// focus) is the style's, and editing in place is the default delegate's.
class VQSidebarRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // The style draws the row with its text taken out, then the text is drawn on top from the cached
  // layout. Both the text and the HasDisplay feature are cleared so that the style does not draw
  // it as well.
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString text = opt.text;
    opt.text.clear();
    opt.features &= ~QStyleOptionViewItem::HasDisplay;
    const QWidget* w = opt.widget;
    QStyle* style = w ? w->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, p, w);
    if (text.isEmpty()) return;
    // Where the style puts a row's text when the row has no icon or check box.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, w) + 1;
    const QRect r = opt.rect.adjusted(margin, 0, -margin, 0);
    const QStaticText& laidOut = layoutOf(text, r.width(), opt.font, opt.textElideMode);
    const QPalette::ColorGroup group = !(opt.state & QStyle::State_Enabled) ? QPalette::Disabled
                                       : (opt.state & QStyle::State_Active) ? QPalette::Normal
                                                                            : QPalette::Inactive;
    p->save();
    p->setFont(opt.font);
    p->setPen(opt.palette.color(group, (opt.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text));
    // The layout's own size places the text: in a width of 100 a text 60 wide starts 20 in when
    // centred and 40 in when right-aligned.
    const QSizeF size = laidOut.size();
    double x = r.x();
    if (opt.displayAlignment & Qt::AlignHCenter) x += (r.width() - size.width()) / 2;
    else if (opt.displayAlignment & Qt::AlignRight) x += r.width() - size.width();
    // Rounding down keeps the text on a whole pixel: a layout 15 high in a row 20 high starts 2
    // below the top, not 2.5.
    p->drawStaticText(QPointF(x, r.y() + std::floor((r.height() - size.height()) / 2)), laidOut);
    p->restore();
  }

 private:
  // The reference points into layouts_, so it is good until the next call, which may insert or
  // clear. paint uses it up before it returns.
  const QStaticText& layoutOf(const QString& text, int width, const QFont& font, Qt::TextElideMode mode) const {
    // A font's key is slow to make: kept for the font last seen (every row has the same).
    if (font != lastFont_ || lastFontKey_.isEmpty()) {
      lastFont_ = font;
      lastFontKey_ = font.key();
    }
    // Everything that changes the elided result is part of the key. The text comes last, so a tab
    // inside a name cannot be mistaken for one of the separators before it.
    const QString key = QString::number(width) + QLatin1Char('\t') + lastFontKey_ + QLatin1Char('\t') +
                        QString::number(int(mode)) + QLatin1Char('\t') + text;
    auto it = layouts_.find(key);
    if (it != layouts_.end()) return *it;
    // Rows are few; a sidebar whose texts or widths keep changing starts over now and then.
    if (layouts_.size() > 2000) layouts_.clear();
    // The text is shortened for the width before it is laid out. Plain text format keeps a name
    // containing something like <b> from being read as markup.
    QStaticText laidOut(QFontMetrics(font).elidedText(text, mode, width));
    laidOut.setTextFormat(Qt::PlainText);
    laidOut.prepare(QTransform(), font);
    return *layouts_.insert(key, laidOut);
  }
  // Mutable because paint is const and still has to fill the cache.
  mutable QHash<QString, QStaticText> layouts_;
  mutable QFont lastFont_;
  mutable QString lastFontKey_;
};

}  // namespace

// Builds the outline and its model and ties their selections together. The tree stays empty until
// update, setup or the first glyphGroups call fills it.
VQFontViewSidebarController::VQFontViewSidebarController(VQFontViewController* controller, QWidget* parent)
    : QObject(parent), controller_(controller) {
  outline_ = new views::VQContextOutlineView(parent);
  outline_->setObjectName(QStringLiteral("NameColumn"));
  outline_->setHeaderHidden(true);
  outline_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  outline_->setDelegate(this);
  outline_->setItemDelegate(new VQSidebarRowDelegate(outline_));
  // Every row is one line of text in the same font.
  outline_->setUniformRowHeights(true);
  tree_ = new VQSidebarTreeController(this, this);
  // Children are read from the same "subGroup" key that parentListOf walks, so an index path means
  // the same entry in tree_ and in glyphGroups_.
  tree_->setChildrenKeyPath(QStringLiteral("subGroup"));
  tree_->setDisplayKey(QStringLiteral("name"));
  // Has to come before the selection is connected below, since setting a model gives the view a
  // new selection model.
  outline_->setModel(tree_);
  // Custom entries move by dragging, within the custom group; names are edited in place.
  outline_->setDragEnabled(true);
  outline_->setAcceptDrops(true);
  outline_->setDropIndicatorShown(true);
  outline_->setDragDropMode(QAbstractItemView::DragDrop);
  outline_->setDefaultDropAction(Qt::MoveAction);
  // Double-clicking is left out of the triggers because it opens the editing sheet.
  outline_->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
  // These two connections form a circle: view to tree_ and tree_ to view. Both handlers return
  // while syncing_ is set, which breaks it.
  connect(outline_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { syncSelectionFromView(); });
  connect(tree_, &views::VQTreeController::selectionIndexPathsChanged, this, [this] { syncViewFromSelection(); });
  groupsObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
      QStringLiteral("VQGlyphGroupsHaveChanged"), nullptr, [this](const platform::Notification&) { updateGlyphGroups(); },
      this);
}

VQFontViewSidebarController::~VQFontViewSidebarController() {
  // The observer's function holds this object, so it must be gone before the object is.
  platform::NotificationCenter::defaultCenter().removeObserver(groupsObserver_);
}

bool VQFontViewSidebarController::respondsToSelector(std::string_view s) const {
  return s == "selectAll:" || s == "print:" || s == "outlineView:doubleClickOnItem:";
}

void VQFontViewSidebarController::selectAll(QObject* sender) {
  if (controller_) controller_->selectAll(sender);
}
void VQFontViewSidebarController::print(QObject*) {}  // grid printing waits for its own work

// Loads the tree on first use. Without a represented object update() returns before setting
// hasGroups_, so the next call tries again.
const QVariantList& VQFontViewSidebarController::glyphGroups() {
  if (!hasGroups_) updateGlyphGroups();
  return glyphGroups_;
}

void VQFontViewSidebarController::setGlyphGroups(const QVariantList& groups) {
  glyphGroups_ = groups;
  hasGroups_ = true;
  tree_->setContent(groups);
}

void VQFontViewSidebarController::updateGlyphGroups(QObject*) {
  // The custom group is read again first, so that the tree update() fetches contains its current
  // entries.
  if (controller_ && controller_->representedObject()) VQGlyphGroups::reloadCustomFilterGroup();
  update();
}

// The index paths of the rows that are open, parents before their children.
QList<views::IndexPath> VQFontViewSidebarController::expandedIndexPaths() const {
  QList<views::IndexPath> expanded;
  // Goes down into open rows only, so a folder left open inside a closed one is not remembered.
  // The function is held by reference because it calls itself.
  std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
    for (int r = 0; r < tree_->rowCount(parent); ++r) {
      const QModelIndex i = tree_->index(r, 0, parent);
      if (outline_->isExpanded(i)) {
        if (auto* n = tree_->nodeForIndex(i)) expanded << n->indexPath();
        walk(i);
      }
    }
  };
  walk({});
  return expanded;
}

// Selection, open rows and scroll position are noted first, as the new content replaces the rows
// they belong to. They are remembered by position, so after entries have moved the same path can
// mean another entry.
void VQFontViewSidebarController::update() {
  const int scroll = outline_->verticalScrollBar()->value();
  const QList<views::IndexPath> selected = tree_->selectionIndexPaths();
  const QList<views::IndexPath> expanded = expandedIndexPaths();
  if (!controller_ || !controller_->representedObject()) return;
  glyphGroups_ = VQGlyphGroups::glyphGroupsTree();
  hasGroups_ = true;
  // While the rows are replaced, the view's passing selection changes must not reach tree_ and
  // overwrite the selection about to be put back.
  syncing_ = true;
  tree_->setContent(glyphGroups_);
  outline_->collapseAll();
  // Group rows stay open; remembered folders open again where they still exist.
  for (int r = 0; r < tree_->rowCount({}); ++r) outline_->expand(tree_->index(r, 0, {}));
  for (const views::IndexPath& p : expanded)
    if (auto* n = tree_->nodeAtIndexPath(p)) {
      const QModelIndex i = tree_->indexForNode(n);
      if (tree_->rowCount(i) > 0) outline_->expand(i);
    }
  syncing_ = false;
  // The view is synced explicitly as well, because setting a selection equal to the old one
  // announces nothing.
  tree_->setSelectionIndexPaths(selected);
  syncViewFromSelection();
  // Comes last because the scroll bar limits the value to its current range, which is shorter
  // while rows are still collapsed.
  outline_->verticalScrollBar()->setValue(scroll);
}

// Each successful selection replaces the one before, so {0, 0} is what remains at the end. If that
// entry does not exist, the lowest-numbered group with a first child keeps the selection.
void VQFontViewSidebarController::setup() {
  update();
  for (int group : {4, 3, 2, 1, 0}) selectIndexPath({group, 0});
}

// Ignores group rows, whose path has one index, and paths that lead to no node or to a node whose
// own path differs. The earlier selection then stays.
void VQFontViewSidebarController::selectIndexPath(const views::IndexPath& path) {
  auto* n = tree_->nodeAtIndexPath(path);
  if (!n || n->indexPath() != path || path.size() < 2) return;
  tree_->setSelectionIndexPaths({path});
}

void VQFontViewSidebarController::syncSelectionFromView() {
  if (syncing_) return;
  QList<views::IndexPath> paths;
  for (const QModelIndex& i : outline_->selectionModel()->selectedRows()) {
    auto* n = tree_->nodeForIndex(i);
    // Group rows cannot be selected.
    if (n && n->indexPath().size() >= 2) paths << n->indexPath();
  }
  tree_->setSelectionIndexPaths(paths);
}

// Replaces the view's whole selection with that of tree_. A selected entry's parent is opened so
// that the row can be seen, and paths without a node are skipped.
void VQFontViewSidebarController::syncViewFromSelection() {
  if (syncing_) return;
  syncing_ = true;
  QItemSelection sel;
  for (const views::IndexPath& p : tree_->selectionIndexPaths())
    if (auto* n = tree_->nodeAtIndexPath(p)) {
      const QModelIndex i = tree_->indexForNode(n);
      sel.select(i, i);
      if (i.parent().isValid()) outline_->expand(i.parent());
    }
  outline_->selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  syncing_ = false;
}

// ---------------------------------------------------------------------------------------------
// Entries of the tree by index path (the tree is values: changes are made on the sidebar's copy).

namespace {

using views::IndexPath;

// The id by which okCustomFilterAdd finds the group that receives new entries. It also begins with
// the "FILTER" that saveCustomFilters asks for.
const QString kFilters = QStringLiteral("FILTERS");

bool isCustomEntryKind(const QVariantMap& e) {
  return e.contains("predicate") || e.contains("list") || e.contains("subGroup") || e.contains("charList");
}

// The children list that holds the entry at `path` (the top level for a path of one index),
// reached through "subGroup"; null when the path leads nowhere.
QVariantList* parentListOf(QVariantList& top, const IndexPath& path) {
  if (path.isEmpty()) return nullptr;
  QVariantList* list = &top;
  // Stops one index early. For {2, 1, 0} it enters the children of top-level entry 2, then the
  // children of its entry 1, and returns that list. The final 0 is not checked here, so callers
  // must check it themselves.
  for (qsizetype i = 0; i + 1 < path.size(); ++i) {
    const int k = path[i];
    if (k < 0 || k >= list->size()) return nullptr;
    QVariant& v = (*list)[k];
    if (v.typeId() != QMetaType::QVariantMap) return nullptr;
    // data() gives writable storage after the type check above, so a change through the returned
    // pointer lands in the caller's tree and not in a copy. Such a pointer must not be kept once
    // the lists above it change.
    QVariantMap* m = reinterpret_cast<QVariantMap*>(v.data());
    auto it = m->find(QStringLiteral("subGroup"));
    if (it == m->end() || it->typeId() != QMetaType::QVariantList) return nullptr;
    list = reinterpret_cast<QVariantList*>(it->data());
  }
  return list;
}

// Adds the range check on the last index that parentListOf leaves out. The result points into the
// tree, or is null for a bad path or an entry that is not a map.
QVariantMap* entryOf(QVariantList& top, const IndexPath& path) {
  QVariantList* list = parentListOf(top, path);
  if (!list || path.last() < 0 || path.last() >= list->size()) return nullptr;
  QVariant& v = (*list)[path.last()];
  return v.typeId() == QMetaType::QVariantMap ? reinterpret_cast<QVariantMap*>(v.data()) : nullptr;
}

}  // namespace

QVariantMap VQFontViewSidebarController::entryAtIndexPath(const IndexPath& path) const {
  // entryOf needs a list it may write to, so it gets a copy and glyphGroups_ stays untouched. A
  // bad path yields an empty map, which fails the callers' contains() tests.
  QVariantList copy = glyphGroups_;
  const QVariantMap* e = entryOf(copy, path);
  return e ? *e : QVariantMap();
}

// Shows the edited glyphGroups_ without fetching the tree again, unlike update(). Callers pass the
// selection themselves because an edit can shift positions, and saveCustomFilters afterwards needs
// a selection inside the custom group.
void VQFontViewSidebarController::showGroups(const QList<IndexPath>& select) {
  const QList<IndexPath> expanded = expandedIndexPaths();
  hasGroups_ = true;
  syncing_ = true;
  tree_->setContent(glyphGroups_);
  for (int r = 0; r < tree_->rowCount({}); ++r) outline_->expand(tree_->index(r, 0, {}));
  for (const IndexPath& p : expanded)
    if (auto* n = tree_->nodeAtIndexPath(p)) outline_->expand(tree_->indexForNode(n));
  syncing_ = false;
  tree_->setSelectionIndexPaths(select);
  syncViewFromSelection();
}

void VQFontViewSidebarController::presentError(const platform::Error& error) {
  lastError_ = error;
  platform::log(error.localizedDescription());
  if (controller_) controller_->presentError(error);
}

// ---------------------------------------------------------------------------------------------
// The editing sheet.

void VQFontViewSidebarController::buildSheet() {
  // The sheet is built once and used for every later edit, so editCustomFilterItem has to set the
  // page and the fields each time.
  if (predicateWindow_) return;
  predicateWindow_ = new QDialog(outline_->window());
  predicateWindow_->setWindowTitle(tr("Filter"));
  predicateWindow_->setWindowModality(Qt::WindowModal);
  auto* layout = new QVBoxLayout(predicateWindow_);
  auto* form = new QFormLayout;
  filterNameField_ = new QLineEdit(predicateWindow_);
  form->addRow(tr("Name:"), filterNameField_);
  layout->addLayout(form);
  filterTabView_ = new QTabWidget(predicateWindow_);
  // The rows, and the text a predicate the rows cannot show is edited in.
  predicatePages_ = new QStackedWidget;
  predicateEditor_ = new VQPredicateEditor;
  predicateEditor_->setObjectName(QStringLiteral("predicate"));
  predicateEditor_->setRowTemplates(VQFilterRowTemplates::layoutTemplates());
  for (const VQPredicateRowTemplate& t :
       VQFilterRowTemplates::customFilterTemplates(VQFilterRowTemplates::categories(), VQFilterRowTemplates::subCategories()))
    addRowTemplate(t);
  // Page order matters: the rows are page 0 and the text is page 1, which predicateShownAsText
  // tests for.
  predicatePages_->addWidget(predicateEditor_);
  auto* textPage = new QWidget;
  auto* tl = new QVBoxLayout(textPage);
  tl->setContentsMargins(0, 0, 0, 0);
  auto* textNote = new QLabel(tr("This filter uses conditions the rows cannot show; it is edited as text."), textPage);
  textNote->setWordWrap(true);
  predicateTextField_ = new QLineEdit(textPage);
  predicateTextField_->setObjectName(QStringLiteral("predicateText"));
  tl->addWidget(textNote);
  tl->addWidget(predicateTextField_);
  tl->addStretch(1);
  predicatePages_->addWidget(textPage);
  auto* predicatePage = new QWidget;
  auto* pl = new QVBoxLayout(predicatePage);
  pl->addWidget(predicatePages_, 1);
  listTextView_ = new QPlainTextEdit;
  listTextView_->setObjectName(QStringLiteral("list"));
  // Tab 0 must stay the predicate and tab 1 the list, as currentSheetPage goes by the index. The
  // tab bar is hidden because the kind of entry decides the page.
  filterTabView_->addTab(predicatePage, tr("Filter"));
  filterTabView_->addTab(listTextView_, tr("List"));
  filterTabView_->tabBar()->hide();
  layout->addWidget(filterTabView_, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, predicateWindow_);
  predicateWindowOkButton_ = buttons->button(QDialogButtonBox::Ok);
  layout->addWidget(buttons);
  // okAddsEntry_ is read when OK is pressed, so one button serves both adding and editing. Whoever
  // opens the sheet has to set it first.
  connect(buttons, &QDialogButtonBox::accepted, this, [this] { okAddsEntry_ ? okCustomFilterAdd() : okCustomFilterEditor(); });
  connect(buttons, &QDialogButtonBox::rejected, this, [this] { cancelCustomFilterEditor(); });
  predicateWindow_->resize(620, 300);
}

QString VQFontViewSidebarController::currentSheetPage() const {
  if (!filterTabView_) return {};
  return filterTabView_->currentIndex() == 0 ? QStringLiteral("predicate") : QStringLiteral("list");
}

bool VQFontViewSidebarController::predicateShownAsText() const {
  return predicatePages_ && predicatePages_->currentIndex() == 1;
}

// Returns the text of whichever predicate page is showing; both OK handlers parse it anew.
QString VQFontViewSidebarController::sheetPredicateFormat() const {
  if (!predicateEditor_) return {};
  return predicateShownAsText() ? predicateTextField_->text() : predicateEditor_->predicateFormat();
}

void VQFontViewSidebarController::addRowTemplate(const VQPredicateRowTemplate& rowTemplate) {
  predicateEditor_->addRowTemplate(rowTemplate);
}

// Forgets the entry and its path as well as hiding the sheet, so the OK handlers copy what they
// still need before calling this.
void VQFontViewSidebarController::closeSheet() {
  edititedItem_.clear();
  editedPath_.clear();
  if (predicateWindow_) predicateWindow_->hide();
}

// Fills the sheet for an entry and opens it. "predicate" is tested first and decides the page if
// an entry also has a list. A new entry comes without a path. False means the sheet was not opened
// and the remembered entry is unchanged.
bool VQFontViewSidebarController::editCustomFilterItem(const QVariantMap& entry, const IndexPath& path) {
  buildSheet();
  if (entry.contains("predicate")) {
    const VQPredicatePtr p = VQGlyphGroups::predicateOfEntry(entry.value("predicate"));
    if (!p) return false;  // a stored text outside the language: the sheet stays closed
    filterTabView_->setCurrentIndex(0);
    // Rows where they can show the predicate, else its text (nothing of it is lost).
    const bool rows = VQFilterRowTemplates::showPredicate(predicateEditor_, *p);
    predicatePages_->setCurrentIndex(rows ? 0 : 1);
    predicateTextField_->setText(rows ? QString() : p->predicateFormat());
  } else if (entry.contains("list") || entry.contains("charList")) {
    filterTabView_->setCurrentIndex(1);
    listTextView_->setPlainText(entry.value(entry.contains("list") ? "list" : "charList").toStringList().join(QLatin1Char('\n')));
  } else {
    return false;
  }
  edititedItem_ = entry;
  editedPath_ = path;
  filterNameField_->setText(entry.value("name").toString());
  // open() returns at once; the outcome arrives later through the OK and Cancel connections.
  predicateWindow_->open();
  return true;
}

void VQFontViewSidebarController::addCustomFilter(QObject*) {
  okAddsEntry_ = true;
  editCustomFilterItem(QVariantMap{{"isLeaf", true},
                                   {"name", tr("new Filter")},
                                   {"predicate", QVariant::fromValue(VQPredicate::predicateWithFormat("name == 'A'"))},
                                   {"icon", QStringLiteral("CustomFilterPredicateTemplate")}});
}

// Starts the list with the glyph names of the selected layers, skipping null layers and those
// without a parent. With no names it starts with A and B.
void VQFontViewSidebarController::addCustomList(QObject*) {
  QStringList items;
  if (controller_)
    for (VQLayer* l : controller_->selectedLayers())
      if (l && l->parent()) items << l->parent()->name();
  if (items.isEmpty()) items = QStringList{QStringLiteral("A"), QStringLiteral("B")};
  okAddsEntry_ = true;
  editCustomFilterItem(QVariantMap{{"isLeaf", true},
                                   {"name", tr("new Filter")},
                                   {"list", items},
                                   {"icon", QStringLiteral("CustomFilterListTemplate")}});
}

// Needs exactly one selected entry. A folder is turned away by editCustomFilterItem, which handles
// predicates and lists.
void VQFontViewSidebarController::openCustomFilterEditor(QObject*) {
  const auto paths = tree_->selectionIndexPaths();
  if (paths.size() != 1) return;
  okAddsEntry_ = false;
  editCustomFilterItem(entryAtIndexPath(paths.first()), paths.first());
}

// Slashes, backslashes and white space all separate names, and empty pieces are dropped: "/A/B  C"
// gives A, B and C. Duplicates are kept.
QStringList VQFontViewSidebarController::listItemsOfText(const QString& text) {
  QString t = text;
  t.replace(QLatin1Char('/'), QLatin1Char(' '));
  t.replace(QLatin1Char('\\'), QLatin1Char(' '));
  return t.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

void VQFontViewSidebarController::okCustomFilterAdd(QObject*) {
  // Copied now because closeSheet empties edititedItem_ before the entry is added.
  QVariantMap entry = edititedItem_;
  const QString name = filterNameField_->text();
  if (currentSheetPage() == QLatin1String("predicate")) {
    // A new smart filter is not tested; one outside the language selects nothing.
    platform::Error error;
    VQPredicatePtr p = VQPredicate::predicateWithFormat(sheetPredicateFormat(), {}, &error);
    if (p) entry["predicate"] = QVariant::fromValue(p);
    else entry["predicate"] = sheetPredicateFormat();
    entry["icon"] = QStringLiteral("CustomFilterPredicateTemplate");
  } else {
    entry.remove("charList");
    entry["list"] = listItemsOfText(listTextView_->toPlainText());
    entry["icon"] = QStringLiteral("CustomFilterListTemplate");
    entry.remove("Count");
  }
  // An emptied name field keeps the name the entry already had.
  if (!name.isEmpty()) entry["name"] = name;
  closeSheet();
  int group = -1;
  // Calling glyphGroups() in the condition loads the tree if that has not happened yet. If no
  // group has the id, the sheet is already closed and nothing is added.
  for (int i = 0; i < glyphGroups().size(); ++i)
    if (glyphGroups_[i].toMap().value("id").toString() == kFilters) group = i;
  if (group < 0) return;
  QVariantMap* g = entryOf(glyphGroups_, {group});
  QVariantList children = g->value("subGroup").toList();
  children << entry;
  (*g)["subGroup"] = children;
  // Selects the new entry at the end: with three children before, the list now has four and index
  // 3 is selected. saveCustomFilters finds the group through this selection.
  showGroups({{group, int(children.size()) - 1}});
  saveCustomFilters();
}

void VQFontViewSidebarController::okCustomFilterEditor(QObject*) {
  // Points straight into glyphGroups_, so the assignments below change the tree itself. A path
  // that no longer leads to an entry just closes the sheet.
  QVariantMap* entry = entryOf(glyphGroups_, editedPath_);
  if (!entry || edititedItem_.isEmpty()) {
    closeSheet();
    return;
  }
  const QString name = filterNameField_->text();
  if (currentSheetPage() == QLatin1String("predicate")) {
    platform::Error error;
    VQPredicatePtr p = VQPredicate::predicateWithFormat(sheetPredicateFormat(), {}, &error);
    if (!p) {
      // The sheet stays open with what the user typed.
      presentError(VQPredicate::invalidFilterError());
      return;
    }
    (*entry)["predicate"] = QVariant::fromValue(p);
    (*entry)["icon"] = QStringLiteral("CustomFilterPredicateTemplate");
  } else {
    const QStringList items = listItemsOfText(listTextView_->toPlainText());
    // One character above 127 in any name moves the whole list to "charList"; otherwise it goes
    // under "list". The other key is removed so that the entry does not carry two lists.
    bool ascii = true;
    for (const QString& item : items)
      for (QChar c : item)
        if (c.unicode() > 127) ascii = false;
    entry->remove(ascii ? "charList" : "list");
    (*entry)[ascii ? "list" : "charList"] = items;
    (*entry)["icon"] = QStringLiteral("CustomFilterListTemplate");
    entry->remove("Count");
  }
  if (!name.isEmpty()) (*entry)["name"] = name;
  // closeSheet clears editedPath_, and the path is still needed as the selection when tree_ has
  // none.
  const IndexPath path = editedPath_;
  closeSheet();
  // The selection is announced again, so that the tab filters with the changed entry.
  showGroups(tree_->selectionIndexPaths().isEmpty() ? QList<IndexPath>{path} : tree_->selectionIndexPaths());
  saveCustomFilters();
  // An unchanged selection announces nothing: the tab filters again all the same.
  if (controller_) controller_->filterVezozu(nullptr);
}

void VQFontViewSidebarController::cancelCustomFilterEditor(QObject*) { closeSheet(); }

void VQFontViewSidebarController::addFolder(QObject*) {
  const QVariantMap folder{{"name", tr("New Folder")}, {"subGroup", QVariantList()}};
  // The first selected entry inside the custom group decides where the folder goes: directly after
  // it, in the same list. Selecting only the group row, or nothing, adds no folder.
  for (const IndexPath& p : tree_->selectionIndexPaths()) {
    if (p.size() < 2 || p.first() != 2) continue;
    QVariantList* list = parentListOf(glyphGroups_, p);
    if (!list) continue;
    // For an entry at {2, 3} the folder goes to position 4, or to the end if the list is shorter
    // than that.
    const int at = std::min<int>(p.last() + 1, int(list->size()));
    list->insert(at, folder);
    IndexPath selected = p;
    selected.last() = at;
    showGroups({selected});
    saveCustomFilters();
    // One folder per command, however many entries are selected.
    return;
  }
}

void VQFontViewSidebarController::removeCustomFilter(QObject*) {
  QList<IndexPath> paths = tree_->selectionIndexPaths();
  // Sorted, then walked from the back, so that a removal does not shift entries still to be
  // removed: with {2, 1} and {2, 4} selected, position 4 goes first and 1 still fits.
  std::sort(paths.begin(), paths.end());
  bool removed = false;
  QList<IndexPath> select = paths;
  for (auto it = paths.rbegin(); it != paths.rend(); ++it) {
    const IndexPath& p = *it;
    if (p.size() < 2 || p.first() < 2) continue;
    QVariantList* list = parentListOf(glyphGroups_, p);
    QVariantMap* e = entryOf(glyphGroups_, p);
    if (!list || !e) continue;
    // A list kept under "charList" is not removed here.
    if (!e->contains("predicate") && !e->contains("list") && !e->contains("subGroup")) continue;
    list->removeAt(p.last());
    removed = true;
    IndexPath next = p;
    next.last() = int(p.size()) - 2;
    select = {next};
  }
  // If nothing qualified, the tree is neither rebuilt nor saved.
  if (!removed) return;
  showGroups(select);
  saveCustomFilters();
}

// Commands other than "edit" and "remove" are allowed whatever is selected. Those two need every
// selected path to lie in the custom group and at least one entry of a custom kind, so an empty
// selection refuses both.
bool VQFontViewSidebarController::validateMenuItem(const QString& command) const {
  const QList<IndexPath> paths = tree_->selectionIndexPaths();
  if (command == QLatin1String("edit") && paths.size() != 1) return false;
  if (command != QLatin1String("edit") && command != QLatin1String("remove")) return true;
  for (const IndexPath& p : paths)
    if (p.isEmpty() || p.first() != 2) return false;
  for (const IndexPath& p : paths)
    if (isCustomEntryKind(entryAtIndexPath(p))) return true;
  return false;
}

// Opens the sheet for filters and lists of the custom group. A folder has none of the tested keys
// and is ignored here.
void VQFontViewSidebarController::outlineView_doubleClickOnItem(views::VQContextOutlineView*, const QModelIndex& item) {
  const views::VQTreeNode* n = tree_->nodeForIndex(item);
  if (!n) return;
  const IndexPath path = n->indexPath();
  const QVariantMap e = entryAtIndexPath(path);
  if (path.isEmpty() || path.first() != 2 || !(e.contains("predicate") || e.contains("list") || e.contains("charList")))
    return;
  okAddsEntry_ = false;
  editCustomFilterItem(e, path);
}

// ---------------------------------------------------------------------------------------------
// Saving.

bool VQFontViewSidebarController::saveCustomFilters() {
  // Without a selection there is no group to save, so each edit selects an entry through
  // showGroups before it calls this.
  const QList<IndexPath> paths = tree_->selectionIndexPaths();
  if (paths.isEmpty()) return false;
  // The custom group above the selection: the entry, its parent or its parent's parent.
  IndexPath path = paths.first();
  if (const auto* n = tree_->nodeAtIndexPath(path)) path = n->indexPath();
  QVariantMap group;
  // Climbs until an entry with an id turns up: from {2, 1, 0} it looks at the entry, then {2, 1},
  // then {2}, whose id identifies the group.
  for (int up = 0; up < 3 && !path.isEmpty(); ++up, path.removeLast()) {
    group = entryAtIndexPath(path);
    if (group.contains("id")) break;
  }
  if (!group.value("id").toString().startsWith(QLatin1String("FILTER"))) return false;
  // A group that names its own file is written back there; otherwise the default custom filter
  // file is used.
  const QString file = group.contains("filePath") ? group.value("filePath").toString() : VQGlyphGroups::customFilterFilePath();
  platform::Error error;
  const bool written = VQGlyphGroups::writeCustomFilterFile(VQGlyphGroups::customFilterRecords(group), file, &error);
  if (!written) {
    // After other write errors the groups are still read again and announced. The folder case is
    // recognised by the opening words of the message, so this test depends on that wording.
    presentError(error);
    // Without the folder nothing is read again or told.
    if (error.localizedDescription().startsWith(QLatin1String("The Morvane data folder"))) return false;
  }
  VQGlyphGroups::reloadCustomFilterGroup();
  // The observer set up in the constructor answers with update(), which replaces glyphGroups_.
  // Pointers from entryOf or parentListOf must not be used after this call.
  platform::NotificationCenter::defaultCenter().post(QStringLiteral("VQGlyphGroupsHaveChanged"));
  return written;
}

// ---------------------------------------------------------------------------------------------
// Renaming in place and moving.

bool VQFontViewSidebarController::outlineView_shouldEditItem(const IndexPath& path) {
  // Besides giving permission, this notes the current name, which outlineView_setObjectValue needs
  // to recognise a real change. A refusal clears it, and an empty old name makes the later call do
  // nothing.
  const QVariantMap e = entryAtIndexPath(path);
  if (path.size() >= 2 && path.first() >= 2 && (e.contains("predicate") || e.contains("list") || e.contains("subGroup"))) {
    oldEntryName_ = e.value("name").toString();
    return true;
  }
  oldEntryName_.clear();
  return false;
}

void VQFontViewSidebarController::outlineView_setObjectValue(const QString& title, const IndexPath& path) {
  // Taken and cleared at once, so one permission from outlineView_shouldEditItem covers one
  // rename.
  const QString old = oldEntryName_;
  oldEntryName_.clear();
  QVariantMap* e = entryOf(glyphGroups_, path);
  // An empty name is refused; the same name saves nothing.
  if (!e || old.isEmpty() || title.isEmpty() || title == old) return;
  if (!e->contains("predicate") && !e->contains("list") && !e->contains("subGroup")) return;
  (*e)["name"] = title;
  showGroups(tree_->selectionIndexPaths().isEmpty() ? QList<IndexPath>{path} : tree_->selectionIndexPaths());
  saveCustomFilters();
}

bool VQFontViewSidebarController::outlineView_writeItems(const QList<IndexPath>& paths) {
  // An earlier drag is forgotten first, so that a refused one leaves nothing for
  // outlineView_validateDrop to accept.
  draggedNodes_.clear();
  if (paths.isEmpty()) return false;
  // All dragged entries must be siblings in the custom group, since outlineView_acceptDrop removes
  // them from a single list. {2, 1} with {2, 3} is fine; {2, 1} with {2, 4, 0} beeps and starts
  // nothing.
  const IndexPath parent = paths.first().mid(0, paths.first().size() - 1);
  for (const IndexPath& p : paths)
    if (p.size() < 2 || p.first() != 2 || p.mid(0, p.size() - 1) != parent) {
      QApplication::beep();
      return false;
    }
  draggedNodes_ = paths;
  return true;
}

bool VQFontViewSidebarController::outlineView_validateDrop(const IndexPath& parent, int childIndex, bool fromThisView) const {
  // A negative child index means the drop is on a row and not between rows, and is refused.
  if (!fromThisView || draggedNodes_.isEmpty() || parent.isEmpty() || parent.first() != 2 || childIndex < 0) return false;
  const QVariantMap target = entryAtIndexPath(parent);
  if (!target.contains("subGroup")) return false;
  // A folder is not dropped into itself or into a folder inside it.
  for (const IndexPath& d : draggedNodes_)
    if (parent.size() >= d.size() && parent.mid(0, d.size()) == d) return false;
  return true;
}

bool VQFontViewSidebarController::outlineView_acceptDrop(const IndexPath& parent, int childIndex) {
  // Checked again because the drop is queued by dropMimeData, and the tree or the drag may have
  // changed since the view asked.
  if (!outlineView_validateDrop(parent, childIndex, true)) return false;
  QList<IndexPath> dragged = draggedNodes_;
  const IndexPath draggedParent = dragged.first().mid(0, dragged.first().size() - 1);
  int i = childIndex;
  QVariantList entries;
  for (const IndexPath& d : dragged) {
    // childIndex counts the rows as they were before the move. With A B C D, dragging A to the gap
    // at 3 gives 2: once A is out, B C D remain and A goes in before D.
    if (d.last() < childIndex && draggedParent == parent) --i;
    entries << entryAtIndexPath(d);
  }
  // Out of their parent, from the last position to the first so that positions stay valid.
  QList<int> positions;
  for (const IndexPath& d : dragged) positions << d.last();
  std::sort(positions.begin(), positions.end(), std::greater<int>());
  // One list is enough for all of them, as outlineView_writeItems accepted siblings only.
  QVariantList* from = parentListOf(glyphGroups_, dragged.first());
  if (!from) return false;
  for (int k : positions)
    if (k < from->size()) from->removeAt(k);
  // The target found again now that entries left: a sibling before it (or before a folder on
  // its way) moved its position up.
  IndexPath targetPath = parent;
  for (const IndexPath& d : dragged) {
    // Dragging {2, 0} into the folder {2, 3} leaves that folder at {2, 2}. The test uses the
    // position in the original parent path, so each dragged entry before it lowers the target by
    // exactly one.
    const qsizetype depth = d.size() - 1;
    if (depth < targetPath.size() && d.mid(0, depth) == targetPath.mid(0, depth) && d.last() < parent[depth])
      --targetPath[depth];
  }
  QVariantMap* target = entryOf(glyphGroups_, targetPath);
  if (!target) return false;
  // The children are changed as a copy, which is then stored back under "subGroup".
  QVariantList children = target->value("subGroup").toList();
  for (const QVariant& e : entries) {
    if (i < children.size()) children.insert(std::max(0, i), e);
    else children << e;
  }
  (*target)["subGroup"] = children;
  draggedNodes_.clear();
  showGroups({{2, std::max(0, i)}});
  saveCustomFilters();
  return true;
}

// ---------------------------------------------------------------------------------------------
VQSidebarTreeController::VQSidebarTreeController(VQFontViewSidebarController* sidebar, QObject* parent)
    : views::VQTreeController(parent), sidebar_(sidebar) {}

// Group rows are enabled but not selectable. Dragging, dropping and renaming are limited to the
// custom group, drops further to entries with a "subGroup". An entry with only a "charList" can be
// dragged but not renamed, which agrees with outlineView_shouldEditItem.
Qt::ItemFlags VQSidebarTreeController::flags(const QModelIndex& index) const {
  const views::VQTreeNode* n = nodeForIndex(index);
  if (!n) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled;
  const IndexPath path = n->indexPath();
  if (path.size() >= 2) f |= Qt::ItemIsSelectable;
  if (!path.isEmpty() && path.first() == 2) {
    const QVariantMap e = n->representedObject().toMap();
    if (e.contains("subGroup")) f |= Qt::ItemIsDropEnabled;
    if (path.size() >= 2) {
      f |= Qt::ItemIsDragEnabled;
      if (e.contains("predicate") || e.contains("list") || e.contains("subGroup")) f |= Qt::ItemIsEditable;
    }
  }
  return f;
}

bool VQSidebarTreeController::setData(const QModelIndex& index, const QVariant& value, int role) {
  const views::VQTreeNode* n = nodeForIndex(index);
  if (!n || role != Qt::EditRole) return false;
  const IndexPath path = n->indexPath();
  // Must run before the queued call, as it records the old name that the call compares with.
  if (!sidebar_->outlineView_shouldEditItem(path)) return false;
  // Deferred: the save rebuilds this model, which must not happen inside the view's commit.
  const QString title = value.toString();
  QMetaObject::invokeMethod(sidebar_, [s = QPointer<VQFontViewSidebarController>(sidebar_), title, path] {
    if (s) s->outlineView_setObjectValue(title, path);
  }, Qt::QueuedConnection);
  // True is returned before anything has changed; the new name appears when showGroups rebuilds
  // the model. The queued call carries the path, since a model index would not outlive such a
  // rebuild.
  return true;
}

QMimeData* VQSidebarTreeController::mimeData(const QModelIndexList& indexes) const {
  QList<IndexPath> paths;
  QStringList text;
  for (const QModelIndex& i : indexes)
    if (const views::VQTreeNode* n = nodeForIndex(i); n && i.column() == 0) {
      paths << n->indexPath();
      text << n->description();
    }
  // Records the dragged paths in the sidebar. If it refuses, the null result keeps the view from
  // starting a drag.
  if (!sidebar_->outlineView_writeItems(paths)) return nullptr;
  auto* data = new QMimeData;
  // The format carries no bytes and serves as a mark; what is being moved is held in the sidebar's
  // draggedNodes_. The text gives other drop targets the entries' descriptions.
  data->setData(kPasteboardType, QByteArray());
  data->setText(text.join(QLatin1Char('\n')));
  return data;
}

bool VQSidebarTreeController::canDropMimeData(const QMimeData* data, Qt::DropAction, int row, int,
                                              const QModelIndex& parent) const {
  // The row passed on is the position between children that outlineView_validateDrop expects. A
  // drop on empty space has no node and is refused.
  const views::VQTreeNode* n = nodeForIndex(parent);
  if (!data || !data->hasFormat(kPasteboardType) || !n) return false;
  return sidebar_->outlineView_validateDrop(n->indexPath(), row, true);
}

bool VQSidebarTreeController::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                           const QModelIndex& parent) {
  if (!canDropMimeData(data, action, row, column, parent)) return false;
  // Taken now as an index path, because the parent index may no longer be valid when the queued
  // call runs.
  const IndexPath target = nodeForIndex(parent)->indexPath();
  // Deferred for the same reason as renaming: the drop rebuilds the model.
  QMetaObject::invokeMethod(sidebar_, [s = QPointer<VQFontViewSidebarController>(sidebar_), target, row] {
    if (s) s->outlineView_acceptDrop(target, row);
  }, Qt::QueuedConnection);
  // The view must not remove the dragged rows itself: the move is the sidebar's.
  return false;
}
