/*
 * Shows the kerning pairs of the front document's current master as a two-level list, first keys
 * on top and their partners below, and edits, filters, copies, pastes and tidies them. Commands
 * change the font, whose observers and notifications lead to scheduleReload; reload then rebuilds
 * items_ from the kerning table and restores the selection by place. The Qt model reads items_
 * directly, so item pointers and model indexes hold until the next rebuild. direction_ is taken at
 * reload and used by the commands, so they act on the table whose rows are shown.
 */
#include "app/fontinfo/kerning/VQKerningPanelController.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

#include "app/VQApplication.h"
#include "app/VQWindow.h"
#include "app/document/VQDocument.h"
#include "app/editview/VQEditViewController.h"
#include "app/editview/VQGlyphEditView.h"
#include "app/fontview/VQFontViewController.h"
#include "app/window/VQTabViewController.h"
#include "app/window/VQWindowController.h"
#include "core/model/VQFont.h"
#include "core/model/VQFontMaster.h"
#include "core/model/VQGlyph.h"
#include "kit/VQAppearance.h"
#include "platform/Alert.h"
#include "platform/ClassRegistry.h"
#include "platform/DocumentController.h"
#include "platform/UserDefaults.h"

MORVANE_REGISTER_CLASS(VQKerningPanelController);

namespace {

QString tr(const char* text) { return QCoreApplication::translate("VQKerningPanelController", text); }

// The three states are stored as numbers that validateListItem and reload test. Key state: 0
// contains, 1 exactly, 2 begins with, 3 ends with. Group state: 0 both, 1 groups, 2 glyphs. Side
// state: 0 either side, 1 the left key, 2 the right key. The search text itself is not stored
// here.
const QString kKeyState = QStringLiteral("KerningPanelKeySearchState");
const QString kGroupState = QStringLiteral("KerningPanelSearchGroupState");
const QString kSideState = QStringLiteral("KerningPanelSearchSideState");
const QString kSelectedVezozu = QStringLiteral("KerningPanelSearchSelectedVezozu");
const QString kShowPanel = QStringLiteral("showKerningPanel");

platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }

// Group keys carry a seven-character prefix ("@MMK_L_" and its kin).
bool isGroupKey(const QString& key) { return key.startsWith(u'@'); }
// Turns a bare group name into a key: "A" on the first side becomes "@MMK_L_A", or "@MMK_B_A" when
// vertical. The rest of the code strips the prefix with mid(7), so a prefix of another length
// would break names and searches.
QString firstPrefix(bool vertical) { return vertical ? QStringLiteral("@MMK_B_") : QStringLiteral("@MMK_L_"); }
QString secondPrefix(bool vertical) { return vertical ? QStringLiteral("@MMK_T_") : QStringLiteral("@MMK_R_"); }
// A glyph's group key on each side, as the kerning lookups of the direction read it.
QString firstGroupId(const VQGlyph* g, bool vertical) { return vertical ? g->bottomKerningGroupId() : g->rightKerningGroupId(); }
// The second glyph of a pair meets the first with its left side, or with its top when vertical. So
// the group comes from the side that faces the partner, which is opposite to the letter in the
// first key's prefix.
QString secondGroupId(const VQGlyph* g, bool vertical) { return vertical ? g->topKerningGroupId() : g->leftKerningGroupId(); }

// The value as typed: a number, with a decimal comma taken as a point; nothing for other text.
std::optional<double> typedNumber(QString text) {
  // "12,5" becomes "12.5" and gives 12.5. Text that has a point keeps its commas, so "1,234.5"
  // does not parse and gives nothing. Whether the number is allowed as kerning is checked later,
  // in setObjectValue.
  text = text.trimmed();
  if (!text.contains(u'.')) text.replace(u',', u'.');
  bool ok = false;
  const double v = text.toDouble(&ok);
  if (!ok) return std::nullopt;
  return v;
}

// Fifteen significant digits show a typed decimal without binary rounding noise: 0.1 stays "0.1"
// and -20 stays "-20".
QString valueText(double v) { return QString::number(v, 'g', 15); }

// Where pasted or renamed pairs meet existing ones: "Overwrite", "Keep Existing" or "Cancel"
// (the alert's first, second and third button).
int askOverwrite(QWidget* parent) {
  platform::Alert ask;
  ask.setMessageText(tr("Overwrite Kerning"));
  ask.setInformativeText(tr("Kerning already exists."));
  ask.addButtonWithTitle(tr("Overwrite"));
  ask.addButtonWithTitle(tr("Keep Existing"));
  ask.addButtonWithTitle(tr("Cancel"));
  return ask.runModal(parent);
}

}  // namespace

// The rows as a two-level model: a first-level index has no internal pointer, a second-level
// index points at its first-level row.
class VQKerningPanelModel : public QAbstractItemModel {
 public:
  explicit VQKerningPanelModel(VQKerningPanelController* c) : QAbstractItemModel(c), c_(c) {}

  // Replaces the rows between the begin and end of a model reset, so that views drop their old
  // indexes. Parent pointers are set after the move, once each first-level row has its final
  // address; setting them while reload still builds the rows would leave them pointing at
  // temporaries. lastSelectedItem_ is cleared because it points into the storage being replaced.
  void resetRows(std::vector<VQKerningPanelItem> items) {
    beginResetModel();
    c_->lastSelectedItem_ = nullptr;
    c_->items_ = std::move(items);
    for (auto& row : c_->items_)
      for (auto& child : row.children) child.parent = &row;
    endResetModel();
  }
  // The internal pointer tells the level: null means row() counts in items_, otherwise it is the
  // first-level row whose children row() counts in. A row beyond the end gives null instead of
  // reading past the vector.
  const VQKerningPanelItem* item(const QModelIndex& index) const {
    if (!index.isValid()) return nullptr;
    if (const auto* parent = static_cast<const VQKerningPanelItem*>(index.internalPointer()))
      return size_t(index.row()) < parent->children.size() ? &parent->children[size_t(index.row())] : nullptr;
    return size_t(index.row()) < c_->items_.size() ? &c_->items_[size_t(index.row())] : nullptr;
  }
  // The reverse of item(): the row number is the distance of the item from the start of its
  // vector, so the third child gives 2. The item must therefore lie in items_ itself; a copy would
  // give a meaningless row.
  QModelIndex indexFor(const VQKerningPanelItem* item, int column = 0) const {
    if (!item) return {};
    if (item->parent) {
      const auto row = item - item->parent->children.data();
      return createIndex(int(row), column, const_cast<VQKerningPanelItem*>(item->parent));
    }
    return createIndex(int(item - c_->items_.data()), column, nullptr);
  }

  QModelIndex index(int row, int column, const QModelIndex& parent) const override {
    if (row < 0 || column < 0 || column > 1) return {};
    if (!parent.isValid()) return size_t(row) < c_->items_.size() ? createIndex(row, column, nullptr) : QModelIndex();
    // A second-level index carries a pointer and has no children, which keeps the tree at two
    // levels.
    if (parent.internalPointer()) return {};
    const VQKerningPanelItem* p = item(parent);
    return p && size_t(row) < p->children.size() ? createIndex(row, column, const_cast<VQKerningPanelItem*>(p)) : QModelIndex();
  }
  // The internal pointer of a child is its first-level row. That row has no parent of its own, so
  // indexFor gives an index in column 0 with a null pointer, as the model needs for the first
  // level.
  QModelIndex parent(const QModelIndex& index) const override {
    if (!index.isValid() || !index.internalPointer()) return {};
    return indexFor(static_cast<const VQKerningPanelItem*>(index.internalPointer()));
  }
  int rowCount(const QModelIndex& parent) const override {
    if (!parent.isValid()) return int(c_->items_.size());
    if (parent.internalPointer() || parent.column() != 0) return 0;
    const VQKerningPanelItem* p = item(parent);
    return p ? int(p->children.size()) : 0;
  }
  int columnCount(const QModelIndex&) const override { return 2; }
  bool hasChildren(const QModelIndex& parent) const override {
    if (!parent.isValid()) return !c_->items_.empty();
    return !parent.internalPointer() && parent.column() == 0;  // first-level rows expand
  }
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Names can be edited on both levels, but values just on the second, since a first-level row
    // has no value of its own.
    if (index.column() == 0 || index.internalPointer()) f |= Qt::ItemIsEditable;
    return f;
  }
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    if (o != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return section == 0 ? tr("Pair") : tr("Value");
  }
  QVariant data(const QModelIndex& index, int role) const override {
    const VQKerningPanelItem* it = item(index);
    if (!it) return role == Qt::DisplayRole ? QVariant(QStringLiteral("??")) : QVariant();
    const bool group = it->name.size() >= 2 && it->name.startsWith(u'@');
    switch (role) {
      case Qt::DisplayRole:
        if (index.column() == 0) return it->name;
        return it->parent ? QVariant(valueText(it->value)) : QVariant();
      case Qt::EditRole:
        // The value column is handled first, so the group name below is offered for the pair
        // column alone. "@MMK_L_A" is edited as "A", and setObjectValue puts the prefix back.
        if (index.column() == 1) return it->parent ? QVariant(valueText(it->value)) : QVariant();
        // A group is edited by its bare name.
        return isGroupKey(it->key) && it->key.size() >= 7 ? it->key.mid(7) : it->name;
      case Qt::FontRole:
        if (index.column() != 0) return {};
        return group ? VQAppearance::boldLegibileFontOfSize(11) : VQAppearance::legibileFontOfSize(11);
      case Qt::ForegroundRole: {
        if (index.column() != 0) return {};
        // The background of the list decides between light and dark colours: a base colour below
        // half lightness counts as dark and gets the brighter text. Groups and glyphs differ in
        // hue.
        const bool dark = c_->list_ && c_->list_->palette().color(QPalette::Base).lightnessF() < 0.5;
        if (group) return QColor::fromHsvF(230.0 / 360, dark ? 0.5 : 0.9, dark ? 0.98 : 0.4);
        return QColor::fromHsvF(53.0 / 360, dark ? 0.5 : 1.0, dark ? 0.95 : 0.4);
      }
      case Qt::TextAlignmentRole:
        return index.column() == 1 ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter)) : QVariant();
      default:
        return {};
    }
  }
  // Takes copies of the keys, since the item pointer may be stale by the time the timer fires. The
  // row is then looked up again by key, with the parent's key to tell a first-level row from a
  // child that has the same key. If it has gone meanwhile, nothing happens. The result is true
  // before the edit is applied, so a refused value does not show up here.
  bool setData(const QModelIndex& index, const QVariant& value, int role) override {
    if (role != Qt::EditRole) return false;
    const VQKerningPanelItem* it = item(index);
    if (!it) return false;
    // The edit may rebuild the rows; it runs after the editor has closed.
    const QString key = it->key, parentKey = it->parent ? it->parent->key : QString();
    const int column = index.column();
    const QString text = value.toString();
    QTimer::singleShot(0, c_, [c = c_, key, parentKey, column, text] {
      for (const auto& row : c->items_) {
        if (parentKey.isEmpty() && row.key == key) return c->setObjectValue(&row, column, text);
        if (!parentKey.isEmpty() && row.key == parentKey)
          for (const auto& child : row.children)
            if (child.key == key) return c->setObjectValue(&child, column, text);
      }
    });
    return true;
  }

 private:
  VQKerningPanelController* c_;
};

VQKerningPanelController::VQKerningPanelController() {
  auto& center = platform::NotificationCenter::defaultCenter();
  // The object is compared with the followed font, so updates of other open fonts do not rebuild
  // the list.
  notifications_.push_back(center.addObserver(QStringLiteral("VQUpdateInterface"), nullptr, [this](const platform::Notification& n) {
    if (n.object && n.object == static_cast<void*>(font())) scheduleReload();
  }, this));
  notifications_.push_back(center.addObserver(QStringLiteral("VQDocumentCloseNotification"), nullptr, [this](const platform::Notification& n) {
    // The closing document is let go even while others stay open; the front one is taken then.
    if (document_ && n.object == static_cast<void*>(document_->windowController())) {
      // unfollow needs document_ to reach the font and the window controller, so it has to run
      // before the pointer is cleared.
      unfollow();
      document_ = nullptr;
      QTimer::singleShot(0, this, [this] {
        followFrontWindow();
        reload();
      });
    }
  }, this));
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    connect(app, &QGuiApplication::focusWindowChanged, this, [this](QWindow*) { followFrontWindow(); });
}

// The window has no parent widget, so it is deleted here. This happens while items_ and the other
// members still exist, which the model and the view read.
VQKerningPanelController::~VQKerningPanelController() {
  for (auto token : notifications_) platform::NotificationCenter::defaultCenter().removeObserver(token);
  unfollow();
  delete window_.data();
}

// The window is built on first use. Until then search_, list_ and model_ are not set up, which is
// why several methods test for the window or the list first.
QWidget* VQKerningPanelController::window() {
  if (!window_) buildWindow();
  return window_;
}

void VQKerningPanelController::buildWindow() {
  auto* w = new QWidget(nullptr, Qt::Tool);
  w->setObjectName(QStringLiteral("KerningPanel"));
  w->setWindowTitle(tr("Kerning"));
  w->resize(300, 460);
  auto* layout = new QVBoxLayout(w);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->setSpacing(4);

  auto* bar = new QHBoxLayout;
  search_ = new QLineEdit(w);
  search_->setObjectName(QStringLiteral("searchField"));
  search_->setPlaceholderText(tr("Search"));
  search_->setClearButtonEnabled(true);
  connect(search_, &QLineEdit::textChanged, this, [this] { findChanged(); });
  searchButton_ = new QToolButton(w);
  searchButton_->setObjectName(QStringLiteral("searchMenuButton"));
  searchButton_->setText(QStringLiteral("\u2315"));
  searchButton_->setPopupMode(QToolButton::InstantPopup);
  searchMenu_ = new QMenu(searchButton_);
  searchMenu_->setObjectName(QStringLiteral("searchMenu"));
  // The title is translated, while the untranslated mode string is stored as the action's data.
  // setSearchMode and updateSearchMenuMarks compare that string, so it must match theirs exactly
  // in every place. Reset is a command and gets no check mark.
  const auto addMode = [this](const char* title, const QString& mode) {
    QAction* a = searchMenu_->addAction(tr(title));
    a->setData(mode);
    a->setCheckable(mode != QLatin1String("Reset"));
    connect(a, &QAction::triggered, this, [this, mode] {
      if (mode == QLatin1String("Reset")) resetSearchMode();
      else setSearchMode(mode);
    });
  };
  addMode("Contains", QStringLiteral("Contains"));
  addMode("Exactly", QStringLiteral("Exactly"));
  addMode("Begins with", QStringLiteral("Begins with"));
  addMode("Ends with", QStringLiteral("Ends with"));
  searchMenu_->addSeparator();
  addMode("Is a group", QStringLiteral("Is a group"));
  addMode("Is a glyph", QStringLiteral("Is a glyph"));
  searchMenu_->addSeparator();
  addMode("Is left side", QStringLiteral("Is left side"));
  addMode("Is right side", QStringLiteral("Is right side"));
  searchMenu_->addSeparator();
  addMode("In Font View selected vezozu", QStringLiteral("Selected Vezozu"));
  searchMenu_->addSeparator();
  addMode("Reset", QStringLiteral("Reset"));
  searchButton_->setMenu(searchMenu_);
  bar->addWidget(search_, 1);
  bar->addWidget(searchButton_);
  layout->addLayout(bar);

  list_ = new QTreeView(w);
  list_->setObjectName(QStringLiteral("kerningList"));
  model_ = new VQKerningPanelModel(this);
  // The selection model that the later connections use is made by setModel, so the model has to be
  // set before them.
  list_->setModel(model_);
  list_->setUniformRowHeights(true);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  // A double click shows the pair; F2 or a click on a selected cell edits it.
  list_->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
  list_->setExpandsOnDoubleClick(false);
  list_->header()->setStretchLastSection(false);
  list_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  list_->header()->setSectionResizeMode(1, QHeaderView::Fixed);
  list_->header()->resizeSection(1, 70);
  connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { selectionChanged(); });
  // reload refuses to rebuild while a cell editor is open and sets reloadAfterEdit_. The rebuild
  // it owes is made up for here, through the event loop, after the editor has closed.
  connect(list_->itemDelegate(), &QAbstractItemDelegate::closeEditor, this, [this] {
    if (reloadAfterEdit_) scheduleReload();
  });
  connect(list_, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) { showPairForItem(itemForIndex(index)); });
  layout->addWidget(list_, 1);

  auto* buttons = new QHBoxLayout;
  const auto button = [&](const char* name, const QString& title, const QString& tip, auto&& action) {
    auto* b = new QToolButton(w);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(title);
    b->setToolTip(tip);
    connect(b, &QToolButton::clicked, this, action);
    buttons->addWidget(b);
    return b;
  };
  QToolButton* removeButton =
      button("removeButton", QStringLiteral("\u2212"), tr("Remove the selected pairs"), [this] { remove(); });
  button("compressButton", tr("Compress"), tr("Remove exceptions that repeat what their groups give"), [this] { compressKerning(); });
  button("cleanUpButton", tr("Clean Up"), tr("Remove pairs of missing glyphs and groups, and zero pairs that override nothing"),
         [this] { cleanUp(); });
  button("showAllButton", tr("Show"), tr("Put the selected pairs into the edit tab"), [this] { addAllVezozuToEditView(); });
  buttons->addStretch(1);
  pairCount_ = new QLabel(w);
  pairCount_->setObjectName(QStringLiteral("pairCountTextField"));
  buttons->addWidget(pairCount_);
  layout->addLayout(buttons);
  // Removing needs a selected row.
  const auto validate = [this, removeButton] { removeButton->setEnabled(list_->selectionModel()->hasSelection()); };
  connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, removeButton, validate);
  // A model reset clears the selection without a selectionChanged signal, so the button also has
  // to follow modelReset or it would stay enabled with nothing selected.
  connect(model_, &QAbstractItemModel::modelReset, removeButton, validate);
  validate();

  const auto shortcut = [&](const QKeySequence& keys, auto&& action) {
    auto* s = new QShortcut(keys, w);
    s->setContext(Qt::WindowShortcut);
    connect(s, &QShortcut::activated, this, action);
  };
  // A cell editor is a child widget inside the list, so focus below the list but not on it means
  // that a cell is being edited. Copy, paste and delete then leave the pairs alone.
  const auto notEditing = [this] {
    QWidget* focus = QApplication::focusWidget();
    return !(focus && focus != list_ && list_->isAncestorOf(focus));  // no cell editor open
  };
  shortcut(QKeySequence::Copy, [this, notEditing] { if (notEditing()) copy(); });
  shortcut(QKeySequence::Paste, [this, notEditing] { if (notEditing()) paste(); });
  // Delete and Backspace also ask for focus on the list itself. Without that test, the shortcut
  // could remove pairs while the focus is in the search field.
  shortcut(QKeySequence(Qt::Key_Delete), [this, notEditing] { if (notEditing() && list_->hasFocus()) remove(); });
  shortcut(QKeySequence(Qt::Key_Backspace), [this, notEditing] { if (notEditing() && list_->hasFocus()) remove(); });
  // Undo goes to the font's history, where the kerning changes are recorded.
  shortcut(QKeySequence::Undo, [this] {
    // Undo is asked of the followed font, and just when there is something to undo. The reload is
    // scheduled either way, so the rows match the font afterwards.
    if (VQFont* f = font(); f && f->undoManager()->canUndo()) f->undoManager()->undo();
    scheduleReload();
  });
  for (const char* keys : {"Ctrl+Shift+Z", "Ctrl+Y"})
    shortcut(QKeySequence(QString::fromLatin1(keys)), [this] {
      if (VQFont* f = font(); f && f->undoManager()->canRedo()) f->undoManager()->redo();
      scheduleReload();
    });

  // The panel's window closed by its own button: the setting follows.
  struct CloseWatcher : QObject {
    using QObject::QObject;
    bool eventFilter(QObject* o, QEvent* e) override {
      // Closing by the title bar does not pass through showKerningPanel, so the setting is written
      // here. hide() sends no Close event, which is why showKerningPanel writes it too.
      if (e->type() == QEvent::Close) defaults().setBool(false, kShowPanel);
      // Filter settings and the font view's selection are read in reload, so activating the panel
      // brings the list up to date with them. The event itself passes on.
      if (e->type() == QEvent::WindowActivate)
        if (auto* c = qobject_cast<VQKerningPanelController*>(parent())) c->reload();
      return QObject::eventFilter(o, e);
    }
  };
  w->installEventFilter(new CloseWatcher(this));
  window_ = w;
  updateSearchMenuMarks();
}

// Works as a switch: a visible panel is hidden, otherwise it is shown, raised and activated. The
// setting follows in both cases.
void VQKerningPanelController::showKerningPanel() {
  QWidget* w = window();
  if (VQAppearance::reallyVisible(w)) {
    defaults().setBool(false, kShowPanel);
    w->hide();
    return;
  }
  defaults().setBool(true, kShowPanel);
  w->show();
  w->raise();
  w->activateWindow();
  // Comes after show(), because reload does nothing for a window that is not visible.
  reload();
}

VQFont* VQKerningPanelController::font() const { return document_ ? document_->font() : nullptr; }

VQWindowController* VQKerningPanelController::windowController() const {
  return document_ ? dynamic_cast<VQWindowController*>(document_->windowController()) : nullptr;
}

// Without a window controller the first master is used. Null means that there is no font, or that
// the font gives no master for the index, so callers test for it.
VQFontMaster* VQKerningPanelController::master() const {
  VQFont* f = font();
  if (!f) return nullptr;
  VQWindowController* wc = windowController();
  return f->fontMasterAtIndex(wc ? size_t(wc->masterIndex()) : 0);
}

// Writing directions 2 and 3 give 1, which the rest of this code treats as vertical kerning. Other
// directions, and a window without an active edit view, give 0.
int VQKerningPanelController::currentDirection() const {
  VQWindowController* wc = windowController();
  auto* edit = wc ? dynamic_cast<VQEditViewController*>(wc->activeEditViewController()) : nullptr;
  const int d = edit ? edit->writingDirection() : 0;
  return d == 2 || d == 3 ? 1 : 0;
}

// An observer is taken off just if the document still hands out the very font or controller that
// was followed. Otherwise the remembered pointer may refer to an object that is gone, so it is
// compared and dropped but not used.
void VQKerningPanelController::unfollow() {
  if (followedFont_ && document_ && document_->font() == followedFont_ && fontObserver_) followedFont_->removeObserver(fontObserver_);
  if (observedController_ && document_ && windowController() == observedController_ && masterObserver_)
    observedController_->removeObserver(masterObserver_);
  followedFont_ = nullptr;
  observedController_ = nullptr;
  fontObserver_ = masterObserver_ = 0;
}

// Leaves the old document before document_ changes, since unfollow looks up the old font and
// controller through it. After that, kerning changes in either direction and a switch of master
// schedule a rebuild.
void VQKerningPanelController::follow(VQDocument* document) {
  unfollow();
  document_ = document;
  if (VQFont* f = font()) {
    followedFont_ = f;
    fontObserver_ = f->addObserver([this](VQModelObject*, const QString& key) {
      if (key == QLatin1String("kerning") || key == QLatin1String("vertKerning")) scheduleReload();
    });
  }
  if (VQWindowController* wc = windowController()) {
    observedController_ = wc;
    masterObserver_ = wc->addObserver(QStringLiteral("masterIndex"), [this](const QString&) { scheduleReload(); });
  }
}

void VQKerningPanelController::setDocument(VQDocument* document) {
  if (!document) {
    // A null document is ignored while one is followed and documents are still open, so the list
    // does not go empty as long as there is something to show.
    auto* dc = platform::DocumentController::sharedDocumentController();
    if (dc && !dc->documents().empty() && document_) return;
  }
  if (document == document_) return;
  follow(document);
  // reload stops early for a hidden window, so the pair count is brought up to date on its own
  // first.
  if (window_) updatePairCountTextField();
  reload();
}

// Runs on each change of the focus window. The panel itself, a moment without an active window,
// and windows that are not a VQWindow change nothing, so the document stays followed while the
// user works in the panel.
void VQKerningPanelController::followFrontWindow() {
  QWidget* active = QApplication::activeWindow();
  if (!active || active == window_) return;
  if (!qobject_cast<VQWindow*>(active)) return;
  auto* dc = platform::DocumentController::sharedDocumentController();
  if (!dc) return;
  for (platform::Document* d : dc->documents())
    if (auto* doc = qobject_cast<VQDocument*>(d))
      if (doc->windowController() && doc->windowController()->window() == active) return setDocument(doc);
}

// Several changes in one go lead to one rebuild: the first sets reloadPending_, and the others
// return until the event loop has run it.
void VQKerningPanelController::scheduleReload() {
  if (reloadPending_) return;
  reloadPending_ = true;
  QTimer::singleShot(0, this, [this] {
    // Cleared before the rebuild, so a change that arrives during reload can schedule another one.
    reloadPending_ = false;
    reload();
  });
}

// "@MMK_L_A" is shown as "@ A", and a glyph id as the glyph's name. An id with no glyph in the
// font is shown as it stands, so its pairs stay visible and can be removed.
QString VQKerningPanelController::nameForKey(const QString& key, bool) const {
  if (isGroupKey(key) && key.startsWith(QLatin1String("@MMK_")) && key.size() >= 7) return QStringLiteral("@ ") + key.mid(7);
  if (VQFont* f = font())
    if (const VQGlyph* g = f->glyphForId(key)) return g->name();
  return key;
}

// Tells whether one key passes the filter. A set of selected glyphs overrides the text and the
// group state. Otherwise the text is matched under keyState_, and groupState_ shuts out the kind
// that is not wanted. Glyph keys are matched by the glyph's name, so a key without a glyph fails a
// text search.
bool VQKerningPanelController::validateListItem(const QString& key) const {
  if (selectedVezozu_) return selectedVezozu_->contains(key);
  if (!searchString_.isEmpty()) {
    if (isGroupKey(key)) {
      if (groupState_ == 2) return false;
      switch (keyState_) {
        case 3: return key.endsWith(searchString_);
        // The prefix is skipped, so the search works on the bare name: "Ad" finds
        // "@MMK_L_Adieresis" in this mode, while the exact mode below needs "Adieresis".
        case 2: return key.size() >= 7 && QStringView(key).mid(7).startsWith(searchString_);
        case 1: return key.size() >= 7 && QStringView(key).mid(7) == searchString_;
        default: return key.contains(searchString_);
      }
    }
    if (groupState_ == 1) return false;
    const VQFont* f = font();
    const VQGlyph* g = f ? f->glyphForId(key) : nullptr;
    if (!g) return false;
    const QString name = g->name();
    switch (keyState_) {
      case 3: return name.endsWith(searchString_);
      case 2: return name.startsWith(searchString_);
      case 1: return name == searchString_;
      default: return name.contains(searchString_);
    }
  }
  // Reached without text and without selected glyphs, where the group state alone decides. With
  // state 0 no key passes, so callers must not ask unless some filter is active.
  return (groupState_ == 1 && isGroupKey(key)) || (groupState_ == 2 && !isGroupKey(key));
}

// Rebuilds the rows in three steps: it reads the direction and the filter settings, collects the
// rows of the current master that pass, and swaps them into the model with the selection and
// scroll position restored. Everything that points into items_ is stale afterwards.
void VQKerningPanelController::reload() {
  if (!window_ || !window_->isVisible()) return;
  // A rebuild would close a cell being edited: it waits until the editor closes.
  if (QWidget* focus = QApplication::focusWidget(); focus && focus != list_ && list_->isAncestorOf(focus)) {
    reloadAfterEdit_ = true;
    return;
  }
  reloadAfterEdit_ = false;
  std::vector<VQKerningPanelItem> rows;
  VQFont* f = font();
  // Fixed together with the rows. Later edits and removals use this value, so they reach the right
  // table even if the edit tab has changed direction since.
  direction_ = currentDirection();
  keyState_ = int(defaults().integerForKey(kKeyState));
  groupState_ = int(defaults().integerForKey(kGroupState));
  sideState_ = int(defaults().integerForKey(kSideState));
  // Dropped on each rebuild and set again below just if the setting is on and the font view has
  // selected glyphs. With nothing selected there, the list is not narrowed by it.
  selectedVezozu_.reset();
  if (f) {
    if (defaults().boolForKey(kSelectedVezozu))
      if (VQWindowController* wc = windowController())
        if (auto* tab = dynamic_cast<VQFontViewControllerBase*>(wc->viewControllerAtIndex(0)))
          if (auto* array = dynamic_cast<VQFontViewArrayController*>(tab->vezozuArrayController())) {
            const QList<VQGlyph*> selected = array->selectedObjects();
            if (!selected.isEmpty()) {
              QSet<QString> keys;
              // The ids and the group keys of all four sides go into the set, so a pair that
              // reaches a selected glyph through its group passes as well.
              for (const VQGlyph* g : selected) {
                keys.insert(g->id());
                for (const QString& k : {g->leftKerningGroupId(), g->rightKerningGroupId(), g->topKerningGroupId(),
                                         g->bottomKerningGroupId()})
                  if (!k.isEmpty()) keys.insert(k);
              }
              selectedVezozu_ = keys;
            }
          }
    const bool filtered = selectedVezozu_ || !searchString_.isEmpty() || groupState_ != 0;
    const VQFontMaster* m = master();
    const VQKerningTable* table = m ? f->masterKerning(m->id(), direction_) : nullptr;
    if (table) {
      rows.reserve(size_t(table->size()));
      for (auto l = table->cbegin(); l != table->cend(); ++l) {
        // Judged once for the row, because it serves twice: to keep the row, and to let its
        // partners through without a test of their own.
        const bool leftPasses = filtered && validateListItem(l.key());
        if (filtered) {
          bool keep = false;
          // Side state 1 keeps a row by its own key, state 2 by its partners alone, and state 0 by
          // either. The loop stops at the first partner that passes.
          if (sideState_ == 1) keep = leftPasses;
          else {
            if (sideState_ == 0) keep = leftPasses;
            for (auto r = l->cbegin(); !keep && r != l->cend(); ++r) keep = validateListItem(r.key());
          }
          if (!keep) continue;
        }
        VQKerningPanelItem row;
        row.key = l.key();
        row.name = nameForKey(l.key(), true);
        row.children.reserve(size_t(l->size()));
        for (auto r = l->cbegin(); r != l->cend(); ++r) {
          // A row whose own key passes shows all its partners, otherwise just the passing ones. In
          // an exact search for "T" on either side, row T keeps its whole list, while row A is
          // left with its pair A T.
          if (filtered && !leftPasses && !validateListItem(r.key())) continue;
          VQKerningPanelItem child;
          child.key = r.key();
          child.value = r.value();
          child.name = nameForKey(r.key(), false);
          row.children.push_back(std::move(child));
        }
        rows.push_back(std::move(row));
      }
    }
  }

  // Stays set until the new selection is in place. Otherwise selectionChanged would take the
  // restored row for a click and write its pair into the edit view.
  updatingSelection_ = true;
  // Remembered by place in the list, as the rows are shown.
  std::vector<std::pair<int, int>> remembered;
  // Stored as (top row, child row), with -1 for a first-level row, so that sorting puts a row
  // before its own children. Places are used because the item pointers do not outlive the rebuild.
  for (const QModelIndex& i : list_->selectionModel()->selectedRows())
    remembered.emplace_back(i.parent().isValid() ? i.parent().row() : i.row(), i.parent().isValid() ? i.row() : -1);
  std::sort(remembered.begin(), remembered.end());
  const int scroll = list_->verticalScrollBar()->value();
  model_->resetRows(std::move(rows));
  updatePairCountTextField();
  // A model reset leaves the tree collapsed, so it is opened again each time.
  if (f) list_->expandAll();
  QItemSelection selection;
  bool restored = false;
  // After sorting, the front has the smallest top row; if even that lies beyond the end, no place
  // can be restored. With (1,0), (2,-1) and (5,1) remembered and four rows left, the first two are
  // selected again if they still exist, and the third is skipped.
  if (!remembered.empty() && size_t(remembered.front().first) < items_.size()) {
    for (const auto& [top, child] : remembered) {
      if (size_t(top) >= items_.size()) continue;
      QModelIndex i = model_->index(top, 0, {});
      if (child >= 0) i = model_->index(child, 0, i);
      if (i.isValid()) selection.select(i, i.siblingAtColumn(1));
    }
    restored = !selection.isEmpty();
  }
  if (!restored && !items_.empty()) {
    // The last row as shown: the last child of the last row, or that row itself.
    QModelIndex last = model_->index(int(items_.size()) - 1, 0, {});
    if (!items_.back().children.empty()) last = model_->index(int(items_.back().children.size()) - 1, 0, last);
    selection.select(last, last.siblingAtColumn(1));
  }
  list_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  // Sets the row that the keyboard starts from. NoUpdate keeps the selection made just before.
  if (!selection.isEmpty()) list_->selectionModel()->setCurrentIndex(selection.indexes().first(), QItemSelectionModel::NoUpdate);
  // Done last, since both the reset and the new current row can scroll the view.
  list_->verticalScrollBar()->setValue(scroll);
  updatingSelection_ = false;
}

// Counts the pairs of the whole table of the current master and direction, not the rows shown, so
// a filter does not change the number.
void VQKerningPanelController::updatePairCountTextField() {
  if (!pairCount_) return;
  qsizetype count = 0;
  if (VQFont* f = font())
    if (const VQFontMaster* m = master())
      if (const VQKerningTable* t = f->masterKerning(m->id(), direction_))
        for (const auto& row : *t) count += row.size();
  pairCount_->setText(tr("%1 Pairs").arg(count));
}

void VQKerningPanelController::findChanged() {
  searchString_ = search_->text();
  reload();
}

// Stores the chosen mode, then brings the check marks and the list in line with it. Key, group and
// side states are separate settings and combine with each other.
void VQKerningPanelController::setSearchMode(const QString& mode) {
  // Choosing the active mode again turns it off: "Exactly" sets 1, and a second time sets 0, which
  // is "Contains". "Contains" itself is 0 and stays 0.
  const auto toggle = [](const QString& key, int value) {
    const int now = int(defaults().integerForKey(key));
    defaults().setInteger(now == value && value != 0 ? 0 : value, key);
  };
  if (mode == QLatin1String("Contains")) toggle(kKeyState, 0);
  else if (mode == QLatin1String("Exactly")) toggle(kKeyState, 1);
  else if (mode == QLatin1String("Begins with")) toggle(kKeyState, 2);
  else if (mode == QLatin1String("Ends with")) toggle(kKeyState, 3);
  else if (mode == QLatin1String("Is a group")) toggle(kGroupState, 1);
  else if (mode == QLatin1String("Is a glyph")) toggle(kGroupState, 2);
  else if (mode == QLatin1String("Is left side")) toggle(kSideState, 1);
  else if (mode == QLatin1String("Is right side")) toggle(kSideState, 2);
  else if (mode == QLatin1String("Selected Vezozu")) defaults().setBool(!defaults().boolForKey(kSelectedVezozu), kSelectedVezozu);
  updateSearchMenuMarks();
  reload();
}

// The old states are read before they are removed, to know whether the list can change at all; if
// they were 0 already, the rebuild is spared.
void VQKerningPanelController::resetSearchMode() {
  const int key = int(defaults().integerForKey(kKeyState)), group = int(defaults().integerForKey(kGroupState)),
            side = int(defaults().integerForKey(kSideState));
  for (const QString& k : {kKeyState, kGroupState, kSideState}) defaults().removeObjectForKey(k);
  updateSearchMenuMarks();
  if (key || group || side) reload();
}

// Sets each mark from the stored settings. This is needed after every choice because a checkable
// action flips its own mark when triggered: "Contains" chosen twice would lose its mark although
// it still applies.
void VQKerningPanelController::updateSearchMenuMarks() {
  if (!searchMenu_) return;
  const int key = int(defaults().integerForKey(kKeyState)), group = int(defaults().integerForKey(kGroupState)),
            side = int(defaults().integerForKey(kSideState));
  for (QAction* a : searchMenu_->actions()) {
    const QString mode = a->data().toString();
    if (mode == QLatin1String("Contains")) a->setChecked(key == 0);
    else if (mode == QLatin1String("Exactly")) a->setChecked(key == 1);
    else if (mode == QLatin1String("Begins with")) a->setChecked(key == 2);
    else if (mode == QLatin1String("Ends with")) a->setChecked(key == 3);
    else if (mode == QLatin1String("Is a group")) a->setChecked(group == 1);
    else if (mode == QLatin1String("Is a glyph")) a->setChecked(group == 2);
    else if (mode == QLatin1String("Is left side")) a->setChecked(side == 1);
    else if (mode == QLatin1String("Is right side")) a->setChecked(side == 2);
    else if (mode == QLatin1String("Selected Vezozu")) a->setChecked(defaults().boolForKey(kSelectedVezozu));
  }
}

const VQKerningPanelItem* VQKerningPanelController::itemForIndex(const QModelIndex& index) const {
  return model_ ? model_->item(index) : nullptr;
}

// The pointers lead into items_ and must not be kept across a reload. They come in the order
// shown, since the selection model gives rows in no such order.
QList<const VQKerningPanelItem*> VQKerningPanelController::selectedItems() const {
  QList<const VQKerningPanelItem*> out;
  if (!list_) return out;
  QModelIndexList rows = list_->selectionModel()->selectedRows();
  // In the order shown.
  std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) {
    const auto place = [](const QModelIndex& i) {
      // A first-level row gets -1 as its second number, so it comes before its children: (2,-1),
      // (2,0), (2,1).
      return i.parent().isValid() ? std::pair{i.parent().row(), i.row()} : std::pair{i.row(), -1};
    };
    return place(a) < place(b);
  });
  for (const QModelIndex& i : rows)
    if (const VQKerningPanelItem* it = itemForIndex(i)) out.append(it);
  return out;
}

void VQKerningPanelController::selectionChanged() {
  if (updatingSelection_) return;
  const QModelIndexList rows = list_->selectionModel()->selectedRows();
  // A pair is shown for a single selected row. While a selection is being extended over several
  // rows, the edit view is left alone.
  if (rows.size() != 1) return;
  const VQKerningPanelItem* it = itemForIndex(rows.first());
  // Keeps the same row from being written into the text twice. resetRows clears the remembered
  // pointer, so a new item at an old address is not mistaken for it.
  if (!it || it == lastSelectedItem_) return;
  lastSelectedItem_ = it;
  showPairForItem(it);
}

// Applies an edit of one cell. In the value column it sets the kerning of the pair. In the pair
// column it moves pairs to another group key, after asking whether this entry alone changes or the
// group is renamed in the glyphs too.
void VQKerningPanelController::setObjectValue(const VQKerningPanelItem* item, int column, const QString& text) {
  VQFont* f = font();
  const VQFontMaster* m = master();
  if (!item || !f || !m) return;
  const bool vertical = direction_ == 1;
  if (column == 1) {
    if (!item->parent) return;
    const std::optional<double> v = typedNumber(text);
    // A value the export cannot hold is refused.
    if (!v || !VQFont::isValidKerningValue(*v)) {
      QApplication::beep();
      return;
    }
    f->setKerningForPair(m->id(), item->parent->key, item->key, *v, direction_);
    return;
  }
  const bool first = !item->parent;
  const QString name = text.trimmed();
  if (name.isEmpty()) return;
  // Key and side are copied before the dialogs open. The item is not read after them, since the
  // rows may have been rebuilt while a dialog was up.
  const QString oldKey = item->key;
  // A name typed in the first column becomes a group key for its side: "B" on a first-level row
  // gives "@MMK_L_B" in horizontal kerning.
  const QString newKey = (first ? firstPrefix(vertical) : secondPrefix(vertical)) + name;
  if (newKey == oldKey) return;
  platform::Alert alert;
  alert.setMessageText(tr("Rename Kerning Group"));
  alert.setInformativeText(tr("Rename all occurrences of this group or only change this entry?"));
  alert.addButtonWithTitle(tr("Change"));
  alert.addButtonWithTitle(tr("Cancel"));
  alert.addButtonWithTitle(tr("Rename"));
  const int answer = alert.runModal(window_);
  if (answer == platform::Alert::SecondButtonReturn) return;
  // Onto a key that is there already, pairs that meet ask as a paste does.
  bool overwrite = false;
  // Asked before the undo group is opened, so Cancel can return without a change and without an
  // open group. Past this point there must be no early return, as the grouping and the update lock
  // both have to be closed again.
  if (f->kerningRenameConflicts(m->id(), oldKey, newKey, first ? 0 : 1, direction_) > 0) {
    const int a = askOverwrite(window_);
    if (a == platform::Alert::ThirdButtonReturn) return;
    overwrite = a == platform::Alert::FirstButtonReturn;
  }
  VQUndoManager* undo = f->undoManager();
  undo->beginUndoGrouping();
  f->disableUpdateInterface();
  // "Rename" also moves the glyphs that belong to the old group, so they go on using the renamed
  // pairs. "Change" leaves them in their group. A row of a single glyph has no members to move,
  // hence the test for a group key.
  if (answer == platform::Alert::ThirdButtonReturn && isGroupKey(oldKey)) {
    for (const auto& g : f->vezozu()) {
      if (first && firstGroupId(g.get(), vertical) == oldKey)
        vertical ? g->setBottomKerningGroup(name) : g->setRightKerningGroup(name);
      else if (!first && secondGroupId(g.get(), vertical) == oldKey)
        vertical ? g->setTopKerningGroup(name) : g->setLeftKerningGroup(name);
    }
  }
  f->renameKerningKey(m->id(), oldKey, newKey, first ? 0 : 1, direction_, overwrite);
  f->enableUpdateInterface();
  undo->endUndoGrouping();
  undo->setActionName(tr("Rename Kerning Group"));
  reload();
}

// Removes the selected pairs as one undo step and then selects the place where the first of them
// stood, so repeated presses of Delete walk through the list.
void VQKerningPanelController::remove() {
  VQFont* f = font();
  const VQFontMaster* m = master();
  if (!f || !m || !list_) return;
  const QList<const VQKerningPanelItem*> selected = selectedItems();
  if (selected.isEmpty()) return;
  // The first selected place, to select again afterwards.
  const QModelIndex firstIndex = model_->indexFor(selected.first());
  const auto firstPlace = firstIndex.parent().isValid() ? std::pair{firstIndex.parent().row(), firstIndex.row()}
                                                        : std::pair{firstIndex.row(), -1};
  // The keys are copied out before the font changes. A first-level row stands for the children
  // shown under it, so pairs hidden by the filter stay in the font.
  std::vector<std::pair<QString, QString>> pairs;
  for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
    const VQKerningPanelItem* item = *it;
    if (item->parent) pairs.emplace_back(item->parent->key, item->key);
    else
      for (auto c = item->children.rbegin(); c != item->children.rend(); ++c) pairs.emplace_back(item->key, c->key);
  }
  VQUndoManager* undo = f->undoManager();
  undo->beginUndoGrouping();
  f->disableUpdateInterface();
  for (const auto& [a, b] : pairs) f->removeKerningForPair(m->id(), a, b, direction_);
  f->enableUpdateInterface();
  undo->endUndoGrouping();
  undo->setActionName(tr("Remove Kerning"));
  // Without this, reload would remember the removed places and select the rows that moved into
  // them.
  list_->selectionModel()->clearSelection();
  reload();
  if (!items_.empty()) {
    // The old place is limited to what is left. If child 4 was removed and its row has four
    // children now, child 3 is selected; if the whole row has gone, the one now in its place is
    // used.
    QModelIndex i = model_->index(std::min(firstPlace.first, int(items_.size()) - 1), 0, {});
    if (firstPlace.second >= 0 && model_->rowCount(i) > 0) i = model_->index(std::min(firstPlace.second, model_->rowCount(i) - 1), 0, i);
    // Keeps this selection from writing a pair into the edit view.
    updatingSelection_ = true;
    list_->selectionModel()->select(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    list_->selectionModel()->setCurrentIndex(i, QItemSelectionModel::NoUpdate);
    updatingSelection_ = false;
  }
}

void VQKerningPanelController::compressKerning() {
  runTidyingCommand(tr("Compress Kerning"), [](VQFont* f) { f->compressKerning(); });
}

void VQKerningPanelController::cleanUp() {
  runTidyingCommand(tr("Clean Up Kerning"), [](VQFont* f) { f->cleanUpKerning(); });
}

// Shared by both tidying commands, which differ in the call on the font and in the name of the
// undo step.
void VQKerningPanelController::runTidyingCommand(const QString& name, const std::function<void(VQFont*)>& command) {
  VQFont* f = font();
  if (!f) return;
  // One undo step for the whole font.
  f->undoManager()->beginUndoGrouping();
  command(f);
  f->undoManager()->endUndoGrouping();
  f->undoManager()->setActionName(name);
  reload();
  // reload returns early while the window is hidden or a cell is being edited, so the count is
  // refreshed here in any case.
  updatePairCountTextField();
}

// Collects the selected pairs by name, so that they can be pasted into a font where the same
// glyphs have other ids. Pairs with a glyph that is not in the font are left out, as they have no
// name to go by.
VQNamedKerningPairs VQKerningPanelController::kerningDict() {
  VQNamedKerningPairs out;
  VQFont* f = font();
  const VQFontMaster* m = master();
  if (!f || !m) return out;
  const VQKerningTable* table = f->masterKerning(m->id(), direction_);
  if (!table) return out;
  const bool filtering = selectedVezozu_ || !searchString_.isEmpty();
  // A group key stands for itself; a glyph key by its glyph's name.
  const auto nameOf = [f](const QString& key) -> QString {
    if (isGroupKey(key)) return key;
    const VQGlyph* g = f->glyphForId(key);
    return g ? g->name() : QString();
  };
  for (const VQKerningPanelItem* item : selectedItems()) {
    if (!item->parent) {
      const QString left = nameOf(item->key);
      // The pairs of a first-level row are read from the font's table and not from the rows shown,
      // so the filter has to be applied again below.
      const VQKerningRow* row = table->valuePtr(item->key);
      if (left.isEmpty() || !row) continue;
      for (auto r = row->cbegin(); r != row->cend(); ++r) {
        if (filtering && !validateListItem(r.key())) continue;
        const QString right = nameOf(r.key());
        if (!right.isEmpty()) out[left].insert(right, r.value());
      }
    } else {
      const double v = f->kerningForPair(m->id(), item->parent->key, item->key, direction_);
      const QString left = nameOf(item->parent->key), right = nameOf(item->key);
      // A result below VQNoValue counts as an existing pair, here and in setKerningDict. A pair
      // removed since the rows were built is thus left out.
      if (v < VQNoValue && !left.isEmpty() && !right.isEmpty()) out[left].insert(right, v);
    }
  }
  return out;
}

// Writes named pairs into the current master as one undo step. Names that the font does not know
// and values it does not allow are skipped without a message, and the other pairs are still
// pasted.
void VQKerningPanelController::setKerningDict(const VQNamedKerningPairs& pairs) {
  VQFont* f = font();
  const VQFontMaster* m = master();
  if (!f || !m) return;
  const auto keyOf = [f](const QString& name) -> QString {
    // A group key is used as it stands, but it needs at least one character after the prefix:
    // "@MMK_L_A" has eight and passes, a bare "@MMK_L_" does not and is looked up as a glyph name.
    if (name.startsWith(QLatin1String("@MMK_")) && name.size() > 7) return name;
    const VQGlyph* g = f->glyphForName(name);
    return g ? g->id() : QString();
  };
  // Sorting gives a fixed order of work, so the same paste reaches the first existing pair, and
  // with it the question, at the same point each time.
  const auto sortedKeys = [](QList<QString> keys) {
    std::sort(keys.begin(), keys.end());
    return keys;
  };
  // The user is asked once, at the first pair that exists already. The answer then holds for the
  // rest of the paste.
  enum { Ask, Overwrite, Keep } existing = Ask;
  VQUndoManager* undo = f->undoManager();
  undo->beginUndoGrouping();
  f->disableUpdateInterface();
  bool cancelled = false;
  for (const QString& leftName : sortedKeys(pairs.keys())) {
    const QString left = keyOf(leftName);
    if (left.isEmpty()) continue;
    const auto& row = *pairs.valuePtr(leftName);
    for (const QString& rightName : sortedKeys(row.keys())) {
      const QString right = keyOf(rightName);
      const double value = row.value(rightName);
      if (right.isEmpty() || !VQFont::isValidKerningValue(value)) continue;
      if (f->kerningForPair(m->id(), left, right, direction_) < VQNoValue) {
        if (existing == Ask) {
          const int a = askOverwrite(window_);
          if (a == platform::Alert::ThirdButtonReturn) {
            // The flag is needed because break leaves just the inner loop. Pairs set before the
            // question stay, and the undo group is still closed below.
            cancelled = true;
            break;
          }
          existing = a == platform::Alert::FirstButtonReturn ? Overwrite : Keep;
        }
        if (existing == Keep) continue;
      }
      f->setKerningForPair(m->id(), left, right, value, direction_);
    }
    if (cancelled) break;
  }
  f->enableUpdateInterface();
  undo->endUndoGrouping();
  undo->setActionName(tr("Paste Kerning"));
}

void VQKerningPanelController::copy() {
  const QString text = kerningListString();
  // An empty result, as with nothing selected, leaves the present clipboard contents alone.
  if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
}

void VQKerningPanelController::paste() {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  if (data && data->hasText()) setKerningListString(data->text());
}

// Gives the characters of every glyph behind a key: one at most for a glyph, the members' for a
// group. A first key looks at the right side of the glyphs, a second key at the left, and in
// vertical kerning also at bottom and top.
QList<char32_t> VQKerningPanelController::charactersForKey(const QString& key, bool first, bool vertical) const {
  QList<char32_t> out;
  VQFont* f = font();
  if (!f) return out;
  if (isGroupKey(key)) {
    for (const auto& g : f->vezozu()) {
      const bool member = first ? (g->rightKerningGroupId() == key || (vertical && g->bottomKerningGroupId() == key))
                                : (g->leftKerningGroupId() == key || (vertical && g->topKerningGroupId() == key));
      if (!member) continue;
      // Glyphs for which the font has no character give 0 and are skipped, since they cannot be
      // put into the text this way.
      if (const char32_t c = f->characterForGlyph(g.get())) out.append(c);
    }
  } else if (const VQGlyph* g = f->glyphForId(key)) {
    if (const char32_t c = f->characterForGlyph(g)) out.append(c);
  }
  return out;
}

// Picks one character to stand for a key. For "@MMK_L_A" the glyph named "A" is taken if it
// belongs to that group, so the pair shows the expected letter. 0 means that there is nothing to
// show.
char32_t VQKerningPanelController::characterForKey(const QString& key, bool first, bool vertical) const {
  VQFont* f = font();
  if (!f) return 0;
  if (!isGroupKey(key)) {
    const VQGlyph* g = f->glyphForId(key);
    return g ? f->characterForGlyph(g) : 0;
  }
  // The glyph named like the group when it belongs to it, else the first member.
  const auto member = [&](const VQGlyph* g) {
    return first ? (g->rightKerningGroupId() == key || g->bottomKerningGroupId() == key)
                 : (g->leftKerningGroupId() == key || g->topKerningGroupId() == key);
  };
  if (key.size() > 7)
    if (const VQGlyph* g = f->glyphForName(key.mid(7)); g && member(g)) return f->characterForGlyph(g);
  for (const auto& g : f->vezozu())
    if (member(g.get())) return f->characterForGlyph(g.get());
  return 0;
}

// Puts text in place of the pair around the cursor, or of the selection if that has two or more
// characters. The cursor ends up after the first new character, so the next call replaces the pair
// just written instead of adding to it.
void VQKerningPanelController::replaceAroundCursor(const QString& text, bool wholeText) {
  VQWindowController* wc = windowController();
  auto* edit = wc ? dynamic_cast<VQEditViewController*>(wc->activeEditViewController()) : nullptr;
  VQGlyphEditView* view = edit ? edit->graphicView() : nullptr;
  if (!view || !view->textStorage()) return;
  const VQRange selected = view->selectedCharacterRange();
  const quint64 length = quint64(view->textStorage()->text().length());
  VQRange range = selected;
  // With the cursor at 3 in "Hamburg" the range is {2, 2}, and "AV" turns "mb" into "HaAVurg". At
  // the start of the text there is nothing before the cursor, so the range begins at 0.
  if (wholeText ? selected.length < 2 : selected.length <= 1)
    range = VQRange{selected.location > 0 ? selected.location - 1 : 0, 2};
  // Cuts the range to the text: with the cursor at the end of five characters, {4, 2} becomes {4,
  // 1}. The location comes first, because the length is measured from it.
  range.location = std::min(range.location, length);
  range.length = std::min(range.length, length - range.location);
  view->replaceCharactersInRange(range, VQTextStorage::Replacement(text));
  // The length is read again, since the replacement has changed the text. In the example this
  // gives 3, between A and V.
  const quint64 at = std::min<quint64>(range.location + 1, quint64(view->textStorage()->text().length()));
  // A position inside a composed sequence is moved to the end of that sequence, so the cursor does
  // not split a character.
  VQRange composed = view->textStorage()->rangeOfComposedCharacterSequencesForRange(VQRange{at, 0});
  view->setSelectedRange(VQRange{wholeText ? at : composed.end(), 0});
}

// First-level rows have no partner and show nothing. The same goes for a pair in which one side
// has no character, since half a pair would be misleading in the text.
void VQKerningPanelController::showPairForItem(const VQKerningPanelItem* item) {
  if (!item || !item->parent) return;
  const bool vertical = direction_ == 1;
  const char32_t a = characterForKey(item->parent->key, true, vertical);
  const char32_t b = characterForKey(item->key, false, vertical);
  if (!a || !b) return;
  replaceAroundCursor(QString::fromUcs4(&a, 1) + QString::fromUcs4(&b, 1), false);
}

// Writes the selected pairs into the edit view in one replacement, with groups spelled out by
// their members. First-level rows are passed over, and nothing is replaced if no pair has
// characters on both sides.
void VQKerningPanelController::addAllVezozuToEditView() {
  QString text;
  const bool vertical = direction_ == 1;
  for (const VQKerningPanelItem* item : selectedItems()) {
    if (!item->parent) continue;
    const QList<char32_t> lefts = charactersForKey(item->parent->key, true, vertical);
    const QList<char32_t> rights = charactersForKey(item->key, false, vertical);
    if (lefts.isEmpty() || rights.isEmpty()) continue;
    const auto s = [](char32_t c) { return QString::fromUcs4(&c, 1); };
    // Each side is run through against the first member of the other, which keeps the text short
    // compared with every combination. Lefts A, B and rights V, W give "AVAW" and then "AVBV";
    // three by four members give 7 pairs, not 12.
    for (char32_t r : rights) text += s(lefts.first()) + s(r);
    for (char32_t l : lefts) text += s(l) + s(rights.first());
  }
  if (!text.isEmpty()) replaceAroundCursor(text, true);
}
