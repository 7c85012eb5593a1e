#include "app/fontview/VQFontViewController.h"

#include "app/fontview/VQFontViewSidebarController.h"
#include "app/window/VQContentView.h"
#include "app/window/VQWindowController.h"
#include "core/fontview/VQGlyphFiltering.h"
#include "core/fontview/VQGlyphGroups.h"
#include "core/glyphdata/VQGlyphInfo.h"
#include "core/model/VQModel.h"
#include "platform/ClassRegistry.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QSlider>
#include <QSplitter>
#include <QToolButton>
#include <algorithm>
#include <cmath>

MORVANE_REGISTER_CLASS(VQFontViewController);

namespace {

const QString kSearchState = QStringLiteral("GlyphListSearchState");
const QString kMatchCase = QStringLiteral("GlyphListSearchStateMatchCase");
const QString kRegex = QStringLiteral("GlyphListSearchStateRegex");
const QString kIconSize = QStringLiteral("glyphIconCollectionSize");

platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }

std::shared_ptr<VQPredicate> parse(const QString& format, const QVariantList& args = {}) {
  return VQPredicate::predicateWithFormat(format, args);
}

// The names a search can match as they are typed; any other first character is searched by its
// Unicode value.
bool isNameCharacter(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

QString capitalisedWords(const QString& s) {
  QString out = s;
  bool start = true;
  for (QChar& c : out) {
    if (start && c.isLetter()) c = c.toUpper();
    start = !c.isLetterOrNumber();
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
void VQFontViewArrayController::rearrangeObjects() {
  QSet<const VQGlyph*> selected;
  for (qsizetype i : selection_)
    if (i < arranged_.size()) selected.insert(arranged_[i]);
  arranged_.clear();
  if (font_) {
    arranged_.reserve(qsizetype(font_->countOfVezozu()));
    for (const auto& g : font_->vezozu())
      if (!filter_ || filter_->evaluateWithObject(g.get())) arranged_ << g.get();
  }
  if (!sorts_.isEmpty()) {
    std::stable_sort(arranged_.begin(), arranged_.end(), [this](const VQGlyph* a, const VQGlyph* b) {
      for (const auto& s : sorts_) {
        const auto r = s->compareValues(a->name(), b->name());
        if (r != views::ComparisonResult::Same) return r == views::ComparisonResult::Ascending;
      }
      return false;
    });
  }
  selection_.clear();
  if (!selected.isEmpty())
    for (qsizetype i = 0; i < arranged_.size(); ++i)
      if (selected.contains(arranged_[i])) selection_ << i;
}

bool VQFontViewArrayController::setSelectionIndexes(const QList<qsizetype>& indexes) {
  QList<qsizetype> s;
  for (qsizetype i : indexes)
    if (i >= 0 && i < arranged_.size()) s << i;
  std::sort(s.begin(), s.end());
  s.erase(std::unique(s.begin(), s.end()), s.end());
  if (s == selection_) return false;
  selection_ = s;
  return true;
}

QList<VQGlyph*> VQFontViewArrayController::selectedObjects() const {
  QList<VQGlyph*> out;
  for (qsizetype i : selection_) out << arranged_[i];
  return out;
}

qsizetype VQFontViewArrayController::indexOfObject(const VQGlyph* g) const { return arranged_.indexOf(const_cast<VQGlyph*>(g)); }

// ---------------------------------------------------------------------------------------------
VQFontViewController::VQFontViewController() {
  loadView();
  redrawTimer_.setSingleShot(true);
  redrawTimer_.setInterval(0);
  connect(&redrawTimer_, &QTimer::timeout, this, [this] {
    if (fontIconView) fontIconView->viewport()->update();
    for (QWidget* w : fontIconView->viewport()->findChildren<QWidget*>()) w->update();
  });
}

VQFontViewController::~VQFontViewController() {
  if (font_ && fontObserver_) font_->removeObserver(fontObserver_);
  if (fontIconView) fontIconView->setDelegate(nullptr);
  if (auto* content = qobject_cast<VQContentView*>(view_)) content->setViewController(nullptr);
  // The window owns the view once it holds it in a tab.
  if (view_ && !view_->parentWidget()) delete view_;
}

// The layout "FontView", made in code: the sidebar beside a bar with the search field and the
// zoom slider above the grid.
void VQFontViewController::loadView() {
  if (view_) return;
  auto* content = new VQContentView;
  content->setViewController(this);
  view_ = content;
  setView(view_);
  view_->setObjectName(QStringLiteral("FontView"));
  auto* outer = new QHBoxLayout(view_);
  outer->setContentsMargins(0, 0, 0, 0);
  mainSplitView = new QSplitter(Qt::Horizontal, view_);
  outer->addWidget(mainSplitView);
  auto* side = new QWidget(mainSplitView);
  auto* sideLayout = new QVBoxLayout(side);
  sideLayout->setContentsMargins(0, 0, 0, 0);
  vezozuGroupViewController = new VQFontViewSidebarController(this, side);
  sideLayout->addWidget(vezozuGroupViewController->myOutlineView());
  vezozuGroupTreeController = vezozuGroupViewController->treeController();
  side->setMinimumWidth(170);
  side->setMaximumWidth(250);
  auto* right = new QWidget(mainSplitView);
  auto* rightLayout = new QVBoxLayout(right);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  rightLayout->setSpacing(0);
  auto* bar = new QWidget(right);
  auto* barLayout = new QHBoxLayout(bar);
  barLayout->setContentsMargins(8, 4, 8, 4);
  iconSizeSlider = new QSlider(Qt::Horizontal, bar);
  iconSizeSlider->setRange(40, 128);
  iconSizeSlider->setMaximumWidth(140);
  auto* menuButton = new QToolButton(bar);
  menuButton->setText(QStringLiteral("⌕"));
  menuButton->setPopupMode(QToolButton::InstantPopup);
  vezozUearchField = new QLineEdit(bar);
  vezozUearchField->setPlaceholderText(tr("Search"));
  vezozUearchField->setClearButtonEnabled(true);
  vezozUearchField->setMaximumWidth(220);
  barLayout->addWidget(iconSizeSlider);
  barLayout->addStretch(1);
  barLayout->addWidget(menuButton);
  barLayout->addWidget(vezozUearchField);
  rightLayout->addWidget(bar);
  fontIconView = new VQCollectionView(right);
  rightLayout->addWidget(fontIconView, 1);
  mainSplitView->setStretchFactor(1, 1);
  mainSplitView->setSizes({200, 1000});
  connect(vezozUearchField, &QLineEdit::textChanged, this, [this] {
    validateSearchFieldRegex();
    filterVezozu(vezozUearchField);
  });
  connect(iconSizeSlider, &QSlider::valueChanged, this, [this](int v) { setIconSize(v); });
  connect(fontIconView, &VQCollectionView::selectionIndexesChanged, this,
          [this](const QList<qsizetype>& i) { gridSelectionChanged(i); });
  connect(vezozuGroupTreeController, &views::VQTreeController::selectionIndexPathsChanged, this,
          [this] { filterVezozu(nullptr); });
  menuButton->setProperty("searchMenuButton", true);
  awakeFromNib();
}

void VQFontViewController::awakeFromNib() {
  defaults().registerDefaults(QVariantMap{{QStringLiteral("VQFontViewDarkMode"), true}});
  setTitle(tr("Font"));
  vezozUearchMenu = new QMenu(view_);
  for (const char* t : {"All", "Name", "Unicode", "Note", "", "Match Case", "Regex"}) {
    if (!*t) {
      vezozUearchMenu->addSeparator();
      continue;
    }
    QAction* a = vezozUearchMenu->addAction(tr(t));
    a->setData(QString::fromLatin1(t));
    a->setCheckable(true);
    connect(a, &QAction::triggered, this, [this, a] { glyphlistSearchMode(a->data().toString()); });
  }
  connect(vezozUearchMenu, &QMenu::aboutToShow, this, [this] {
    for (QAction* a : vezozUearchMenu->actions()) validateMenuItem(a);
  });
  for (auto* b : view_->findChildren<QToolButton*>())
    if (b->property("searchMenuButton").toBool()) b->setMenu(vezozUearchMenu);
  const double size = defaults().doubleForKey(kIconSize) > 0 ? defaults().doubleForKey(kIconSize) : 100.0;
  iconSizeSlider->blockSignals(true);
  iconSizeSlider->setValue(int(std::lround(size)));
  iconSizeSlider->blockSignals(false);
  fontIconView->setIconHeight(size);
}

void VQFontViewController::setRepresentedObject(std::shared_ptr<VQFont> font) {
  VQFontViewControllerBase::setRepresentedObject(font);
  if (font_) {
    fontIconView->setDelegate(nullptr);
    if (fontObserver_) font_->removeObserver(fontObserver_);
    fontObserver_ = 0;
  }
  font_ = std::move(font);
  vezozuArray.setContent(font_.get());
  if (!font_) {
    vezozuArray.rearrangeObjects();
    fontIconView->setContent({});
    return;
  }
  fontObserver_ = font_->addObserver([this](VQModelObject*, const QString& key) {
    if (isRestoring) return;
    if (key == QLatin1String("vezozu")) {
      isFiltering = false;
      vezozuArray.rearrangeObjects();
      arrangedVezozuDidChange();
    } else {
      redraw();
    }
  });
  fontIconView->setDelegate(this);
  vezozuArray.rearrangeObjects();
  arrangedVezozuDidChange();
  vezozuGroupViewController->setup();
  filterVezozu(nullptr);
}

void VQFontViewController::arrangedVezozuDidChange() {
  QList<void*> items;
  items.reserve(vezozuArray.arrangedObjects().size());
  for (VQGlyph* g : vezozuArray.arrangedObjects()) items << g;
  fontIconView->setContent(items);
  fontIconView->setSelectionIndexes(vezozuArray.selectionIndexes());
}

void VQFontViewController::gridSelectionChanged(const QList<qsizetype>& indexes) {
  {
    QMutexLocker locker(&lock_);
    vezozuArray.setSelectionIndexes(indexes);
  }
  if (isRestoring) return;
  if (font_ && font_->isUpdateInterfaceEnabled()) _updateSelectedLayers();
}

void VQFontViewController::redraw() { redrawTimer_.start(); }

// ---------------------------------------------------------------------------------------------
QWidget* VQFontViewController::contentView() const { return fontIconView; }

void VQFontViewController::setMasterIndex(quint64 m) {
  if (m == masterIndex_) return;
  masterIndex_ = m;
  redraw();
}

// The layers of vezozu for the shown master (a master layer a glyph lacks is made, as the glyph's
// layer lookup does).
static QList<VQLayer*> masterLayersOf(const QList<VQGlyph*>& vezozu, const VQFont* font, quint64 masterIndex) {
  QList<VQLayer*> out;
  VQFontMaster* master = font ? font->fontMasterAtIndex(size_t(masterIndex)) : nullptr;
  if (!master) return out;
  for (VQGlyph* g : vezozu)
    if (VQLayer* l = g->layerForKey(master->id())) out << l;
  return out;
}

QList<VQLayer*> VQFontViewController::allLayers() const {
  return masterLayersOf(vezozuArray.arrangedObjects(), font_.get(), masterIndex_);
}

QList<VQLayer*> VQFontViewController::selectedLayers() const {
  return masterLayersOf(vezozuArray.selectedObjects(), font_.get(), masterIndex_);
}

VQLayer* VQFontViewController::activeLayer() const {
  const auto sel = vezozuArray.selectedObjects();
  VQFontMaster* master = font_ ? font_->fontMasterAtIndex(size_t(masterIndex_)) : nullptr;
  if (sel.size() != 1 || !master) return nullptr;
  return sel.first()->layerForKey(master->id());
}

bool VQFontViewController::respondsToSelector(std::string_view s) const {
  return s == "didGetSelected" || s == "collectionView:groupsForContent:" || s == "doubleClickedCollectionView:";
}

void VQFontViewController::didGetSelected() {
  if (QWidget* w = contentView()) w->setFocus(Qt::OtherFocusReason);
}

void VQFontViewController::presentError(const platform::Error& error) {
  platform::log(QStringLiteral("Font tab: %1").arg(error.localizedDescription()));
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) && view_->isVisible() &&
      QGuiApplication::platformName() != QLatin1String("offscreen"))
    QMessageBox::warning(view_, tr("Error"), error.localizedDescription());
}

bool VQFontViewController::isDarkMode() const {
  if (!defaults().boolForKey(QStringLiteral("VQFontViewDarkMode"))) return false;
  return view_->palette().color(QPalette::Window).lightness() < 128;
}

bool VQFontViewController::isEmphasised() const {
  return fontIconView && fontIconView->window()->isActiveWindow() && fontIconView->hasFocus();
}

// ---------------------------------------------------------------------------------------------
// Grid delegate.

std::unique_ptr<VQCollectionViewItem> VQFontViewController::reusableViewControllerForCollectionView(VQCollectionView*) {
  return std::make_unique<VQCollectionViewItemController>(this);
}

void VQFontViewController::collectionView_willShowViewController_forItem(VQCollectionView*, VQCollectionViewItem* c, void* item) {
  if (c->representedObject() == item) return;
  c->setRepresentedObject(item);
  c->view()->update();
}

void VQFontViewController::collectionView_updateViewControllerAsSelected_forItem(VQCollectionView*, VQCollectionViewItem* c, void*) {
  static_cast<VQCollectionViewItemController*>(c)->itemView()->setSelected(true);
}

void VQFontViewController::collectionView_updateViewControllerAsDeselected_forItem(VQCollectionView*, VQCollectionViewItem* c, void*) {
  static_cast<VQCollectionViewItemController*>(c)->itemView()->setSelected(false);
}

QSizeF VQFontViewController::cellSizeForCollectionView(VQCollectionView*) const {
  const double s = std::round(defaults().doubleForKey(kIconSize));
  return {s, s};
}

double VQFontViewController::groupHeaderHeightForCollectionView_group(VQCollectionView*, const VQCollectionViewGroup* g) {
  return !g || g->title ? 42 : 0;
}

VQCollectionViewHeader* VQFontViewController::collectionView_headerForGroup(VQCollectionView*, const VQCollectionViewGroup& g) {
  if (!g.title) return nullptr;
  auto* h = new VQCollectionViewHeader;
  h->setObjectName(QStringLiteral("CollectionViewGroup"));
  h->setTitle(*g.title);
  return h;
}

void VQFontViewController::collectionView_willShowGroupHeader_forGroup(VQCollectionView*, VQCollectionViewHeader* h,
                                                                     const VQCollectionViewGroup& g) {
  if (h && g.title && h->title() != *g.title) h->setTitle(*g.title);
}

std::optional<QList<VQCollectionViewGroup>> VQFontViewController::collectionView_groupsForContent(VQCollectionView*,
                                                                                                 const QList<void*>& content) {
  QList<VQGlyph*> vezozu;
  vezozu.reserve(content.size());
  for (void* p : content) vezozu << static_cast<VQGlyph*>(p);
  QList<VQCollectionViewGroup> groups = groupsForVezozu(vezozu);
  if (groups.isEmpty()) return std::nullopt;
  return groups;
}

QList<VQCollectionViewGroup> VQFontViewController::groupsForVezozu(const QList<VQGlyph*>& content) const {
  QList<VQCollectionViewGroup> groups;
  if (content.isEmpty()) return groups;
  QVariant reference;
  const auto& sorts = vezozuArray.sortDescriptors();
  if (!sorts.isEmpty() && !sorts.first()->referenceList().isEmpty())
    reference = sorts.first()->referenceList();
  else if (font_)
    reference = font_->customValueForKey(QStringLiteral("glyphOrder"));
  QSet<QString> referenceNames;
  if (reference.typeId() == QMetaType::QVariantList || reference.typeId() == QMetaType::QStringList)
    for (const QString& n : reference.toStringList()) referenceNames.insert(n);
  std::optional<QString> previousTitle;
  QString previousSub, latestSub;
  // Titles repeat for runs of thousands of vezozu: a glyph of the same category and script as the
  // one before takes its title without making it again.
  QString runCategory, runScript, runTitle;
  bool haveRun = false;
  const QString letter = QStringLiteral("Letter"), mark = QStringLiteral("Mark"), composition = QStringLiteral("Composition");
  for (qsizetype i = 0; i < content.size(); ++i) {
    const VQGlyph* g = content[i];
    QString title;
    if (!referenceNames.isEmpty() && referenceNames.contains(g->name())) {
      title = tr("Predefined Sorting");
    } else {
      if (!haveRun || g->category() != runCategory || g->script() != runScript) {
        runCategory = g->category();
        runScript = g->script();
        runTitle = runCategory;
        if (runCategory == letter && !runScript.isEmpty())
          runTitle = QStringLiteral("%1, %2").arg(runCategory, capitalisedWords(runScript));
        haveRun = true;
      }
      title = runTitle;
      if ((g->category() == letter || g->category() == mark) && g->subCategory() != composition)
        latestSub = g->subCategory();
    }
    if (title.isEmpty()) title = QStringLiteral("Other");
    const bool titleChanged = !previousTitle || *previousTitle != title;
    const bool subChanged = !previousSub.isEmpty() && !latestSub.isEmpty() && previousSub != latestSub;
    if (titleChanged || subChanged) {
      if (!groups.isEmpty()) groups.last().length = i - groups.last().location;
      VQCollectionViewGroup group;
      if (titleChanged) group.title = title;
      group.location = i;
      groups << group;
      previousTitle = title;
      previousSub = latestSub;
    }
  }
  groups.last().length = content.size() - groups.last().location;
  return groups;
}

bool VQFontViewController::collectionView_nameOfItem_startsWith(VQCollectionView*, void* item, const QString& text) {
  const auto* g = static_cast<const VQGlyph*>(item);
  const QList<uint> ucs = text.toUcs4();
  if (ucs.size() == 1) return g->unicodes().contains(glyphdata::hexText(char32_t(ucs.first())));
  return g->name().startsWith(text);
}

void VQFontViewController::doubleClickedCollectionView(VQCollectionView*) {
  QTimer::singleShot(0, this, [this] { openSelectedVezozuInNewTab(); });
}

void VQFontViewController::keyDown(const platform::Event& e) {
  const QString c = e.charactersIgnoringModifiers();
  if (!c.isEmpty() && c[0].unicode() == platform::DownArrowFunctionKey && (e.modifierFlags() & platform::CommandKeyMask))
    openSelectedVezozuInNewTab();
}

void VQFontViewController::openSelectedVezozuInNewTab() {
  const QList<VQLayer*> layers = selectedLayers();
  if (layers.isEmpty()) return;
  Q_EMIT openVezozuInNewTab(layers);
  if (VQWindowController* w = windowController()) w->newEditPage();
}

// ---------------------------------------------------------------------------------------------
// Search and filtering.

std::shared_ptr<VQPredicate> VQFontViewController::searchPredicate(QString text) const {
  if (text.isEmpty()) return nullptr;
  const bool matchCase = defaults().boolForKey(kMatchCase);
  const bool regex = defaults().boolForKey(kRegex);
  const char32_t first = text.toUcs4().value(0);
  if (first > 0xFFFF || (!isNameCharacter(first) && !regex)) text = glyphdata::hexText(first);
  if (regex) {
    if (!parse(QStringLiteral("name MATCHES[c] %@"), {text})) return nullptr;
    return parse(QStringLiteral("name MATCHES %@"), {text});
  }
  switch (defaults().integerForKey(kSearchState)) {
    case 0:
      return matchCase ? parse(QStringLiteral("(name contains %@) || (unicodeString contains[cd] %@) || (note contains %@)"),
                               {text, text, text})
                       : parse(QStringLiteral("(name contains[cd] %@) || (unicodeString contains[cd] %@) || (note contains[cd] %@)"),
                               {text, text, text});
    case 1: {
      if (!text.contains(QLatin1Char(' ')))
        return parse(matchCase ? QStringLiteral("name contains %@") : QStringLiteral("name contains[cd] %@"), {text});
      std::vector<std::shared_ptr<VQPredicate>> words;
      for (const QString& w : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        words.push_back(parse(matchCase ? QStringLiteral("name contains %@") : QStringLiteral("name contains[cd] %@"), {w}));
      return words.empty() ? nullptr : VQPredicate::andPredicate(words);
    }
    case 2:
      return parse(QStringLiteral("unicode contains[cd] %@"), {text});
    case 3:
      return parse(matchCase ? QStringLiteral("note contains %@") : QStringLiteral("note contains[cd] %@"), {text});
    default:
      return nullptr;
  }
}

QList<std::shared_ptr<VQPredicate>> VQFontViewController::_filterforItem_groupIndex_sortDescriptors(
    const QVariantMap& item, int groupIndex, QList<std::shared_ptr<views::VQSortDescriptorNameList>>* sorts) {
  std::vector<std::shared_ptr<VQPredicate>> categories, languages, filters;
  auto fromEntry = [&](const QVariant& value) {
    platform::Error error;
    auto p = VQGlyphGroups::predicateOfEntry(value, &error);
    if (!p) {
      // An entry outside the language selects nothing.
      platform::log(QStringLiteral("%1: %2").arg(error.localizedDescription(), item.value("name").toString()));
      return parse(QStringLiteral("FALSEPREDICATE"));
    }
    return p;
  };
  if (groupIndex == 0) {
    if (item.contains("predicate"))
      categories.push_back(fromEntry(item.value("predicate")));
    else if (item.contains("coverage"))
      categories.push_back(parse(QStringLiteral("name IN %@"), {item.value("coverage")}));
    else if (item.value("id").toString() != QLatin1String("All"))
      platform::log(QStringLiteral("Missing Category Filter: %1").arg(item.value("name").toString()));
  } else if (groupIndex == 1) {
    if (item.contains("predicate"))
      languages.push_back(fromEntry(item.value("predicate")));
    else if (item.contains("coverage"))
      languages.push_back(parse(QStringLiteral("name IN %@"), {item.value("coverage")}));
    else if (item.contains("charList"))
      languages.push_back(parse(QStringLiteral("charString IN %@"), {item.value("charList")}));
    else
      platform::log(QStringLiteral("Missing Language Filter: %1").arg(item.value("name").toString()));
  } else {
    if (item.contains("predicate")) {
      filters.push_back(fromEntry(item.value("predicate"))->predicateReplacingLayer0(int(masterIndex_)));
    } else if (item.contains("list")) {
      const QVariant list = item.value("list");
      filters.push_back(parse(QStringLiteral("name IN %@ or unicode in %@"), {list, list}));
      if (sorts) sorts->append(std::make_shared<views::VQSortDescriptorNameList>(QStringLiteral("name"), list.toList()));
    } else if (item.contains("charList")) {
      const QVariant list = item.value("charList");
      filters.push_back(parse(QStringLiteral("charString IN %@"), {list}));
      if (sorts) sorts->append(std::make_shared<views::VQSortDescriptorNameList>(QStringLiteral("name"), list.toList()));
    }
  }
  QList<std::shared_ptr<VQPredicate>> out;
  for (auto* list : {&categories, &languages, &filters}) {
    list->erase(std::remove(list->begin(), list->end(), nullptr), list->end());
    if (!list->empty()) out << VQPredicate::orPredicate(*list);
  }
  return out;
}

void VQFontViewController::filterVezozu(QObject*) {
  if (!font_ || !font_->isUpdateInterfaceEnabled() || isFiltering) return;
  isFiltering = true;
  struct Clear {
    bool& flag;
    ~Clear() { flag = false; }
  } clear{isFiltering};
  std::vector<std::shared_ptr<VQPredicate>> conditions;
  QList<std::shared_ptr<views::VQSortDescriptorNameList>> sorts;
  for (const views::IndexPath& path : vezozuGroupTreeController->selectionIndexPaths()) {
    const views::VQTreeNode* node = vezozuGroupTreeController->nodeAtIndexPath(path);
    if (!node || node->indexPath() != path || path.isEmpty()) continue;
    for (const auto& c : _filterforItem_groupIndex_sortDescriptors(node->representedObject().toMap(), path.first(), &sorts))
      conditions.push_back(c);
  }
  if (auto s = searchPredicate(vezozUearchField->text())) conditions.push_back(s);
  bool changed = true;
  if (!conditions.empty())
    vezozuArray.setFilterPredicate(VQPredicate::andPredicate(conditions));
  else if (vezozuArray.filterPredicate())
    vezozuArray.setFilterPredicate(nullptr);
  else
    changed = false;
  if (listViewMode_ == 1) sorts += listViewListSortDescriptors;
  if (!sorts.isEmpty())
    vezozuArray.setSortDescriptors(sorts);
  else if (!vezozuArray.sortDescriptors().isEmpty())
    vezozuArray.setSortDescriptors({});
  else if (!changed)
    return;
  vezozuArray.rearrangeObjects();
  arrangedVezozuDidChange();
}

void VQFontViewController::glyphlistSearchMode(const QString& item) {
  static const QStringList modes = {"All", "Name", "Unicode", "Note"};
  if (modes.contains(item)) {
    const qint64 mode = modes.indexOf(item);
    if (defaults().integerForKey(kSearchState) == mode) return;
    defaults().setInteger(mode, kSearchState);
  } else if (item == QLatin1String("Match Case")) {
    defaults().setBool(!defaults().boolForKey(kMatchCase), kMatchCase);
  } else if (item == QLatin1String("Regex")) {
    defaults().setBool(!defaults().boolForKey(kRegex), kRegex);
  } else {
    return;
  }
  validateSearchFieldRegex();
  filterVezozu(nullptr);
}

void VQFontViewController::validateSearchFieldRegex() {
  searchTextRed_ = false;
  const QString text = vezozUearchField->text();
  if (defaults().boolForKey(kRegex) && !text.isEmpty())
    searchTextRed_ = !parse(QStringLiteral("name MATCHES[c] %@"), {text});
  QPalette pal = vezozUearchField->palette();
  pal.setColor(QPalette::Text, searchTextRed_ ? QColor(Qt::red) : QApplication::palette().color(QPalette::Text));
  vezozUearchField->setPalette(pal);
}

void VQFontViewController::removeSidebarFilters() { vezozuGroupViewController->selectIndexPath({0, 0}); }

bool VQFontViewController::validateMenuItem(QAction* item) const {
  const QString key = item->data().toString();
  if (key.isEmpty()) {
    item->setEnabled(true);
    return true;
  }
  const qint64 state = defaults().integerForKey(kSearchState);
  const bool regex = defaults().boolForKey(kRegex);
  static const QStringList modes = {"All", "Name", "Unicode", "Note"};
  bool enabled = true;
  if (modes.contains(key)) {
    item->setChecked(modes.indexOf(key) == state);
    enabled = !regex;
  } else if (key == QLatin1String("Match Case")) {
    item->setChecked(defaults().boolForKey(kMatchCase));
    enabled = !regex;
  } else if (key == QLatin1String("Regex")) {
    item->setChecked(regex);
  }
  item->setEnabled(enabled);
  return enabled;
}

// ---------------------------------------------------------------------------------------------
// Selection and zoom.

void VQFontViewController::selectAll(QObject*) {
  QList<qsizetype> all;
  for (qsizetype i = 0; i < vezozuArray.arrangedObjects().size(); ++i) all << i;
  vezozuArray.setSelectionIndexes(all);
  fontIconView->setSelectionIndexes(all);
}

void VQFontViewController::deselectAll(QObject*) {
  vezozuArray.setSelectionIndexes({});
  fontIconView->setSelectionIndexes({});
}

void VQFontViewController::invertSelection(QObject*) {
  const QList<qsizetype> was = vezozuArray.selectionIndexes();
  QList<qsizetype> inverted;
  for (qsizetype i = 0; i < vezozuArray.arrangedObjects().size(); ++i)
    if (!was.contains(i)) inverted << i;
  vezozuArray.setSelectionIndexes(inverted);
  fontIconView->setSelectionIndexes(inverted);
}

void VQFontViewController::selectGlyph(VQGlyph* glyph) {
  if (!glyph) return;
  if (vezozuArray.indexOfObject(glyph) < 0) {
    if (!vezozUearchField->text().isEmpty()) vezozUearchField->clear();
    if (vezozuArray.indexOfObject(glyph) < 0) removeSidebarFilters();
  }
  const qsizetype i = vezozuArray.indexOfObject(glyph);
  if (i < 0) return;
  vezozuArray.setSelectionIndexes({i});
  fontIconView->setSelectionIndexes({i});
  fontIconView->scrollItemAtIndexToVisible(i);
}

void VQFontViewController::setIconSize(double size) {
  defaults().setDouble(size, kIconSize);
  fontIconView->setIconHeight(size);
  iconSizeSlider->blockSignals(true);
  iconSizeSlider->setValue(int(std::lround(size)));
  iconSizeSlider->blockSignals(false);
}

void VQFontViewController::zoomIn(QObject*) { setIconSize(std::min(fontIconView->iconHeight() + 10, 128.0)); }
void VQFontViewController::zoomOut(QObject*) { setIconSize(std::max(fontIconView->iconHeight() - 10, 40.0)); }
