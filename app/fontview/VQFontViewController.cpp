/*
 * Runs the font tab: builds its views, decides which glyphs show, in what order and under which
 * titles, and keeps grid, table, strip and detail fields on one selection. Sidebar, search field
 * and column sorting lead to applyFilter(), which gives the array controller a predicate and sort
 * descriptors. rearrangeObjects() turns these into positions in the font, and
 * arrangedVezozuDidChange() hands the glyphs to the views. Grouping can reuse the category keys
 * which that pass has just checked, so it follows directly. Flags such as isFiltering and
 * syncingListSelection_ stop these steps from setting each other off again.
 */
#include "app/fontview/VQFontViewController.h"

#include "app/document/VQDocument.h"
#include "app/fontview/VQFontListView.h"
#include "app/fontview/VQFontViewSidebarController.h"
#include "app/window/VQContentView.h"
#include "app/window/VQWindowController.h"
#include "core/fontview/VQGlyphFiltering.h"
#include "core/fontview/VQGlyphGroups.h"
#include "core/glyphdata/VQGlyphInfo.h"
#include "core/model/VQModel.h"
#include "platform/ClassRegistry.h"
#include "platform/Appearance.h"
#include "platform/Log.h"
#include "platform/Menu.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QSlider>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QtConcurrent/QtConcurrentMap>
#include <QCoreApplication>
#include <algorithm>
#include <optional>
#include <cmath>

MORVANE_REGISTER_CLASS(VQFontViewController);

namespace {

const QString kSearchState = QStringLiteral("GlyphListSearchState");
const QString kMatchCase = QStringLiteral("GlyphListSearchStateMatchCase");
const QString kRegex = QStringLiteral("GlyphListSearchStateRegex");
const QString kIconSize = QStringLiteral("glyphIconCollectionSize");

platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }

// Gives null when the format or a pattern in it cannot be used. searchPredicate() and
// validateSearchFieldRegex() take that null as the sign of an invalid regular expression.
std::shared_ptr<VQPredicate> parse(const QString& format, const QVariantList& args = {}) {
  return VQPredicate::predicateWithFormat(format, args);
}

// The names a search can match as they are typed; any other first character is searched by its
// Unicode value.
bool isNameCharacter(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

// Raises each letter that starts a word, where anything but a letter or digit ends a word:
// "old-italic" becomes "Old-Italic", while "a1b" becomes "A1b", as the digit keeps the word going.
QString capitalisedWords(const QString& s) {
  QString out = s;
  bool start = true;
  for (QChar& c : out) {
    if (start && c.isLetter()) c = c.toUpper();
    start = !c.isLetterOrNumber();
  }
  return out;
}

// A pass over every glyph waits on memory more than it computes: glyph objects and their texts
// lie all over the heap. The glyph some places ahead is asked for early (its fields, then the
// texts a filter or the grouping reads), so that several loads are under way at once.
constexpr size_t kPrefetchAhead = 12;
// Only the lines that hold the glyph's texts (name to note: what categories, languages and
// searches compare, and what grouping reads). Asking for the whole object, ten lines, filled the
// memory queue with lines no pass reads: the passes then waited on memory whenever other work on
// the machine used it too.
inline void prefetchGlyph(const VQGlyph* g) {
  const char* from = reinterpret_cast<const char*>(&g->name_);
  // Relies on name_ being declared before note_ in VQGlyph; the fields between them are fetched
  // along. With the order reversed the loop would ask for nothing.
  const char* to = reinterpret_cast<const char*>(&g->note_ + 1);
  for (const char* p = from; p < to; p += 64) __builtin_prefetch(p);
  // The steps of 64 can miss the line with the final byte. For 100 bytes starting 40 bytes into a
  // line, they ask at 40 and 104, the first two lines, while the last byte, at 139, lies in the
  // third.
  __builtin_prefetch(to - 1);
}
// The lines of the category, subcategory and script (what a filter by a category and the
// grouping read; their texts are kept elsewhere).
inline void prefetchCategories(const VQGlyph* g) {
  __builtin_prefetch(&g->category_);
  __builtin_prefetch(reinterpret_cast<const char*>(&g->script_ + 1) - 1);
}
// Reads the text pointers out of the glyph itself, so its fields should have arrived by now. That
// is why the passes call prefetchGlyph() at twice the distance: fields 24 places ahead, texts 12
// places ahead.
inline void prefetchGlyphTexts(const VQGlyph* g) {
  __builtin_prefetch(g->name().constData());
  __builtin_prefetch(g->category().constData());
}

}  // namespace

// ---------------------------------------------------------------------------------------------
VQFontViewArrayController::VQFontViewArrayController() {
  // One slice per turn of the event loop, so that drawing and typing wait a millisecond at most.
  searchTextsTimer_.setSingleShot(true);
  searchTextsTimer_.setInterval(0);
  // The timer fires once per start and is started again here until updateSome() reports that
  // nothing is left to do, or the font is gone.
  connect(&searchTextsTimer_, &QTimer::timeout, this, [this] {
    // While the memory for the texts is laid out elsewhere, the loop looks again a millisecond
    // later rather than at once.
    if (font_ && !searchTexts_.updateSome(font_, kSearchTextsSlice)) searchTextsTimer_.start(searchTexts_.isWaitingForMemory() ? 1 : 0);
  });
}

// Texts are kept when the same font is set again. The arranged list still holds the former font's
// glyphs after this call, so rearrangeObjects() has to follow, as it does in
// setRepresentedObject().
void VQFontViewArrayController::setContent(VQFont* font) {
  if (font != font_) searchTexts_.clear();
  font_ = font;
  searchTextsTimer_.stop();
  makeSearchTextsWhenIdle();
}

void VQFontViewArrayController::makeSearchTextsWhenIdle() {
  // A timer that is already running is left alone, since starting it anew would put off the slice
  // it is waiting for.
  if (font_ && !searchTexts_.isComplete(font_) && !searchTextsTimer_.isActive()) searchTextsTimer_.start(0);
}

// Filters, sorts and then restores the selection. The work is done on positions in the font; the
// list of glyph pointers is made from them at the end, so both lists run in parallel.
void VQFontViewArrayController::rearrangeObjects() {
  // The selection is remembered by glyph, as positions change with the arrangement. These pointers
  // are compared but not followed, because a glyph may have left the font since the last pass.
  QSet<const VQGlyph*> selected;
  for (qsizetype i : selection_)
    if (i < arranged_.size()) selected.insert(arranged_[i]);
  arranged_.clear();
  arrangedIndexes_.clear();
  groupKeys_.newPass();
  // Stays false unless a branch below has checked the keys of all the font's glyphs. Grouping may
  // skip its own check on the strength of this flag.
  keysChecked_ = false;
  if (font_) {
    const auto& all = font_->vezozu();
    arrangedIndexes_.reserve(all.size());
    const size_t n = all.size();
    // Each branch appends positions in rising order, so without sort descriptors the glyphs appear
    // in font order.
    if (!filter_) {
      for (size_t i = 0; i < n; ++i) arrangedIndexes_.push_back(qsizetype(i));
    } else if (filter_->readsGlyphTexts()) {
      // Names, Unicode values and notes are read where they are kept together; the glyph itself
      // only for what else the filter asks (a category, a layer).
      // Texts not made yet, or outdated by an edit, are read from the glyph this time.
      searchTexts_.refresh(font_);
      // Many vezozu without texts (a search right after opening): with cores to spare, a filter
      // that reads nothing but those texts reads the vezozu on several threads; the idle slices
      // make the texts later. (Making them in the pass cost more than reading: their memory is
      // new to the process.)
      const bool many = searchTexts_.missingCount() >= kReadSearchTextsOnThreads;
      const bool onThreads = many && filter_->readsOnlyGlyphTexts() && VQGlyphSearchTexts::worthThreads(n);
      VQPredicate::GlyphTexts texts;
      if (onThreads) {
        // Evaluating reads the vezozu and the kept texts only; each slice marks its own places.
        constexpr size_t kSlice = 2048;
        // One byte per glyph and not std::vector<bool>, which packs neighbours into one word:
        // threads writing next to each other would then overwrite each other's results.
        std::vector<std::uint8_t> passes(n);
        std::vector<size_t> starts;
        // With 5000 glyphs the slices start at 0, 2048 and 4096, and the last one ends at 5000.
        for (size_t begin = 0; begin < n; begin += kSlice) starts.push_back(begin);
        const VQGlyphSearchTexts& kept = searchTexts_;
        const VQPredicate& filter = *filter_;
        QtConcurrent::blockingMap(starts, [&](size_t begin) {
          // textsAt() fills this object, so every slice needs one of its own.
          VQPredicate::GlyphTexts t;
          const size_t end = std::min(n, begin + kSlice);
          for (size_t i = begin; i < end; ++i) {
            if (i + kPrefetchAhead < end) {
              const VQGlyph* ahead = all[i + kPrefetchAhead].get();
              __builtin_prefetch(&ahead->name_);
              __builtin_prefetch(&ahead->unicodes_);
              __builtin_prefetch(&ahead->note_);
            }
            const VQGlyph* g = all[i].get();
            // Where no current texts are kept, a null is passed and the predicate reads the glyph
            // itself.
            passes[i] = filter.evaluateWithObject(g, kept.textsAt(i, g, &t) ? &t : nullptr);
          }
        });
        // The marks are collected after all slices have finished, on one thread, which keeps the
        // positions in font order.
        for (size_t i = 0; i < n; ++i)
          if (passes[i]) arrangedIndexes_.push_back(qsizetype(i));
      } else if (filter_->readsOnlyGlyphTexts() && !many) {
        // The glyph itself is read only where its texts are missing.
        for (size_t i = 0; i < n; ++i) {
          const VQGlyph* g = all[i].get();
          const bool kept = searchTexts_.textsAt(i, g, &texts);
          if (filter_->evaluateWithObject(g, kept ? &texts : nullptr)) arrangedIndexes_.push_back(qsizetype(i));
        }
      } else {
        // Categories, subcategories and scripts a filter compares are read from the kept keys.
        const bool categories = filter_->readsGlyphCategories();
        const bool onlyKept = filter_->readsOnlyKeptValues();
        if (categories) groupKeys_.reserve(n);
        for (size_t i = 0; i < n; ++i) {
          // Only the glyph's lines with its note and its category: a whole glyph is ten lines,
          // which fill the memory queue for nothing.
          if (i + kPrefetchAhead < n) {
            const VQGlyph* ahead = all[i + kPrefetchAhead].get();
            if (categories) prefetchCategories(ahead);
            if (!onlyKept) {
              __builtin_prefetch(&ahead->note_);
              __builtin_prefetch(&ahead->category_);
            }
          }
          const VQGlyph* g = all[i].get();
          // hasTexts tells the predicate whether the name, Unicode values and note in this object
          // can be used. The categories are filled in separately, so the object is passed on when
          // either part is present.
          texts.hasTexts = searchTexts_.textsAt(i, g, &texts);
          if (categories) groupKeys_.fillTexts(groupKeys_.keyFor(qsizetype(i), g), &texts);
          if (filter_->evaluateWithObject(g, texts.hasTexts || categories ? &texts : nullptr))
            arrangedIndexes_.push_back(qsizetype(i));
        }
        if (categories) groupKeys_.markAllChecked();
        // Keys were looked up for all n glyphs only when the filter needed categories; otherwise
        // grouping has to check them itself.
        keysChecked_ = categories;
      }
    } else if (filter_->readsGlyphCategories()) {
      // A filter by a category: the glyph is read for its keys' check alone (a few pointers on
      // one or two lines), the texts compared are the kept ones, which stay in the cache.
      const bool onlyKept = filter_->readsOnlyKeptValues();
      // A filter of nothing but those three answers once per distinct three, not per glyph.
      const bool onlyCategories = filter_->readsOnlyGlyphCategories();
      // When the filter depends on the three category texts alone, the first glyph with a given
      // combination answers for all others with it. A font with 2000 glyphs of one category,
      // subcategory and script evaluates the predicate once for them.
      QHash<quint64, bool> answers;
      // All bits set cannot be the key of a real combination while ids stay below 2^21, so the
      // first glyph is sure to be looked up.
      quint64 lastKey = ~quint64(0);
      bool lastAnswer = false;
      groupKeys_.reserve(n);
      VQPredicate::GlyphTexts texts;
      texts.hasTexts = false;
      for (size_t i = 0; i < n; ++i) {
        if (onlyKept) {
          if (i + 2 * kPrefetchAhead < n) prefetchCategories(all[i + 2 * kPrefetchAhead].get());
        } else {
          if (i + 2 * kPrefetchAhead < n) prefetchGlyph(all[i + 2 * kPrefetchAhead].get());
          if (i + kPrefetchAhead < n) prefetchGlyphTexts(all[i + kPrefetchAhead].get());
        }
        const VQGlyph* g = all[i].get();
        const VQGlyphGroupKeys::Key& k = groupKeys_.keyFor(qsizetype(i), g);
        bool passes;
        if (onlyCategories) {
          // Packs the three ids into one number, 21 bits apart: category 1, subcategory 2 and
          // script 3 become 1<<42 ^ 2<<21 ^ 3. Ids of 2^21 or more would run into the neighbouring
          // field.
          const quint64 key = quint64(quint32(k.category)) << 42 ^ quint64(quint32(k.subCategory)) << 21 ^ quint64(quint32(k.script));
          if (key != lastKey) {
            auto it = answers.constFind(key);
            if (it == answers.constEnd()) {
              groupKeys_.fillTexts(k, &texts);
              it = answers.insert(key, filter_->evaluateWithObject(g, &texts));
            }
            // Neighbours in a font often share their combination, so the last answer is kept to
            // spare even the hash lookup.
            lastKey = key;
            lastAnswer = *it;
          }
          passes = lastAnswer;
        } else {
          groupKeys_.fillTexts(k, &texts);
          passes = filter_->evaluateWithObject(g, &texts);
        }
        if (passes) arrangedIndexes_.push_back(qsizetype(i));
      }
      // Every position was passed to keyFor() in this loop, also those the filter refused, so the
      // grouping that follows can take the keys without comparing texts again.
      groupKeys_.markAllChecked();
      keysChecked_ = true;
    } else {
      for (size_t i = 0; i < n; ++i) {
        if (i + 2 * kPrefetchAhead < n) prefetchGlyph(all[i + 2 * kPrefetchAhead].get());
        if (i + kPrefetchAhead < n) prefetchGlyphTexts(all[i + kPrefetchAhead].get());
        if (filter_->evaluateWithObject(all[i].get())) arrangedIndexes_.push_back(qsizetype(i));
      }
    }
    if (!sorts_.isEmpty()) {
      // Each descriptor's values are read once per shown glyph (a layer's side bearing is
      // measured, not looked up), then the positions are sorted.
      std::vector<std::vector<QVariant>> values(size_t(sorts_.size()));
      for (qsizetype k = 0; k < sorts_.size(); ++k) {
        const QString key = sorts_[k]->key();
        const QStringList path = key.split(QLatin1Char('.'));
        auto& v = values[size_t(k)];
        // Sized for the whole font, not for the glyphs shown, so that the comparison can use a
        // font position as subscript. Places of glyphs the filter refused stay empty and are not
        // read.
        v.resize(all.size());
        for (qsizetype i : arrangedIndexes_)
          v[size_t(i)] = key == QLatin1String("name") ? QVariant(all[size_t(i)]->name())
                                                      : VQGlyphFiltering::valueForKeyPath(all[size_t(i)].get(), path);
      }
      std::vector<const views::VQSortDescriptorNameList*> nameLists;
      // The kind of each descriptor is found once here instead of in every comparison. The entry
      // is null for a descriptor that is no name list.
      for (const auto& d : sorts_) nameLists.push_back(dynamic_cast<const views::VQSortDescriptorNameList*>(d.get()));
      // The first descriptor that tells two glyphs apart decides. Glyphs equal under all of them
      // keep their font order, which is why the sort has to be a stable one.
      std::stable_sort(arrangedIndexes_.begin(), arrangedIndexes_.end(), [&](qsizetype a, qsizetype b) {
        for (qsizetype k = 0; k < sorts_.size(); ++k) {
          const QVariant& va = values[size_t(k)][size_t(a)];
          const QVariant& vb = values[size_t(k)][size_t(b)];
          const auto* names = nameLists[size_t(k)];
          const auto r = names ? names->compareValues(va, vb) : sorts_[k]->compareValues(va, vb);
          if (r != views::ComparisonResult::Same) return r == views::ComparisonResult::Ascending;
        }
        return false;
      });
    }
    arranged_.reserve(qsizetype(arrangedIndexes_.size()));
    // After this, arranged_[i] is the glyph at font position arrangedIndexes_[i].
    // groupsForArrangedVezozu() depends on that match to find the kept keys.
    for (qsizetype i : arrangedIndexes_) arranged_ << all[size_t(i)].get();
    // Vezozu added, renamed or given other values since the texts were made: made while idle.
    makeSearchTextsWhenIdle();
  }
  // Rebuilt in rising order from the glyphs still shown. A selected glyph that the new filter
  // hides leaves the selection.
  selection_.clear();
  if (!selected.isEmpty())
    for (qsizetype i = 0; i < arranged_.size(); ++i)
      if (selected.contains(arranged_[i])) selection_ << i;
}

// Brings any list into the form the rest of the code expects: in range, rising, without
// duplicates. With 5 glyphs arranged, {3, 1, 3, 9} becomes {1, 3}. The result is false when the
// selection was the same already.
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
  // No range check is needed: setSelectionIndexes() and rearrangeObjects() both leave only
  // positions of the present arrangement.
  for (qsizetype i : selection_) out << arranged_[i];
  return out;
}

qsizetype VQFontViewArrayController::indexOfObject(const VQGlyph* g) const { return arranged_.indexOf(const_cast<VQGlyph*>(g)); }

// ---------------------------------------------------------------------------------------------
VQFontViewController::VQFontViewController() {
  registerContextMenuCallbackOnce();
  loadView();
  // redraw() starts this timer, and starting it again just restarts it. Many changes in one turn
  // of the event loop therefore lead to a single repaint.
  redrawTimer_.setSingleShot(true);
  redrawTimer_.setInterval(0);
  connect(&redrawTimer_, &QTimer::timeout, this, [this] {
    if (fontIconView) fontIconView->viewport()->update();
    for (QWidget* w : fontIconView->viewport()->findChildren<QWidget*>()) w->update();
  });
}

VQFontViewController::~VQFontViewController() {
  // The observer and the grid's delegate refer back to this object, so both links are cut before
  // it goes. The font may be held by others and live on.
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
  // The detail area under the sidebar: a bar that opens and closes it, and the fields of the
  // selected vezozu.
  sidebarDetaillView = new QWidget(side);
  sidebarDetaillView->setObjectName(QStringLiteral("sidebarDetaillView"));
  auto* detailLayout = new QVBoxLayout(sidebarDetaillView);
  detailLayout->setContentsMargins(6, 2, 6, 4);
  detailLayout->setSpacing(2);
  auto* detailBar = new QToolButton(sidebarDetaillView);
  detailBar->setObjectName(QStringLiteral("detailToggle"));
  detailBar->setText(tr("Details"));
  detailBar->setAutoRaise(true);
  detailBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  detailBar->setFixedHeight(21);
  connect(detailBar, &QToolButton::clicked, this, [this] { toggleDetailView(); });
  detailLayout->addWidget(detailBar, 0, Qt::AlignLeft);
  detailContent_ = new QWidget(sidebarDetaillView);
  auto* contentLayout = new QVBoxLayout(detailContent_);
  contentLayout->setContentsMargins(2, 0, 2, 0);
  detailFields_ = new QLabel(detailContent_);
  detailFields_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  detailFields_->setTextFormat(Qt::PlainText);
  contentLayout->addWidget(detailFields_, 1);
  colorButtons = new QWidget(detailContent_);
  colorButtons->setObjectName(QStringLiteral("colorButtons"));
  auto* colorGrid = new QGridLayout(colorButtons);
  colorGrid->setContentsMargins(0, 2, 0, 2);
  colorGrid->setSpacing(3);
  const int labelCount = int(VQGlyphFiltering::labelColors().size());
  for (int i = 0; i < labelCount; ++i) {
    auto* b = new QToolButton(colorButtons);
    b->setCheckable(true);
    b->setFixedSize(18, 14);
    b->setFocusPolicy(Qt::NoFocus);
    // Buttons are laid out row by row. With 6 columns, button 8 would sit in row 1, column 2;
    // setColor() turns row and column back into the index by the reverse sum.
    const int row = i / kColorButtonColumns, column = i % kColorButtonColumns;
    colorGrid->addWidget(b, row, column);
    connect(b, &QToolButton::clicked, this, [this, row, column] { setColor(row, column); });
    colorButtonCells_ << b;
  }
  // The empty column after the last button takes up the spare width, so the buttons stay together
  // on the left.
  colorGrid->setColumnStretch(kColorButtonColumns, 1);
  contentLayout->addWidget(colorButtons);
  detailLayout->addWidget(detailContent_, 1);
  sidebarDetaillView->setFixedHeight(int(detailViewHeight_));
  sideLayout->addWidget(sidebarDetaillView);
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
  // The two modes: the grid and the list.
  listViewModeTabview = new QStackedWidget(right);
  fontIconView = new VQCollectionView(listViewModeTabview);
  // The order of the pages matters: the grid becomes page 0 and the split view with the table page
  // 1, and setListViewMode() uses the mode as the page number.
  listViewModeTabview->addWidget(fontIconView);
  listViewTableview = new VQFontListViewTableView(this, listViewModeTabview);
  listModel = new VQFontListModel(this, listViewTableview);
  listViewTableview->setModel(listModel);
  listViewTableview->awakeFromNib();
  listViewContextMenu = new QMenu(listViewTableview);
  listViewContextMenu->setObjectName(QStringLiteral("listViewContextMenu"));
  connect(listViewContextMenu, &QMenu::aboutToShow, this, [this] { menuNeedsUpdate(listViewContextMenu); });
  // The list mode: the cover-flow strip above the table.
  auto* listSplit = new QSplitter(Qt::Vertical, listViewModeTabview);
  listSplit->setObjectName(QStringLiteral("listSplitView"));
  listSplit->setChildrenCollapsible(false);
  coverFlowView = new VQImageFlowView(listSplit);
  listSplit->addWidget(coverFlowView);
  listSplit->addWidget(listViewTableview);
  listSplit->setStretchFactor(1, 1);
  listSplit->setSizes({220, 600});
  listViewModeTabview->addWidget(listSplit);
  rightLayout->addWidget(listViewModeTabview, 1);
  auto* modes = new QToolButton(bar);
  modes->setObjectName(QStringLiteral("listModeButton"));
  modes->setText(tr("List"));
  modes->setCheckable(true);
  connect(modes, &QToolButton::toggled, this, [this](bool on) { setListViewMode(on ? 1 : 0); });
  barLayout->insertWidget(1, modes);
  connect(listViewTableview->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int c) { sortListByColumn(c); });
  // Connected after setModel(), which creates the selection model. Setting another model later
  // would create a new one, and this connection would not follow.
  connect(listViewTableview->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    // Ignores the changes syncListSelection() makes, so that what was just written to the table is
    // not reported back as a choice by the user.
    if (syncingListSelection_) return;
    QList<qsizetype> rows;
    for (const QModelIndex& i : listViewTableview->selectionModel()->selectedRows()) rows << i.row();
    fontIconView->setSelectionIndexes(rows);
    // With the flag set gridSelectionChanged() brings the strip up to date but does not write to
    // the table, where this selection came from.
    syncingListSelection_ = true;
    gridSelectionChanged(rows);
    syncingListSelection_ = false;
  });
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
  // awakeFromNib() finds the button by this property and gives it the search menu, so the property
  // has to be set before that call.
  menuButton->setProperty("searchMenuButton", true);
  awakeFromNib();
}

void VQFontViewController::awakeFromNib() {
  defaults().registerDefaults(QVariantMap{{QStringLiteral("VQFontViewDarkMode"), true}});
  setTitle(tr("Font"));
  vezozUearchMenu = new QMenu(view_);
  for (const char* t : {"All", "Name", "Unicode", "Note", "", "Match Case", "Regex"}) {
    // The empty string in the list stands for the separator.
    if (!*t) {
      vezozUearchMenu->addSeparator();
      continue;
    }
    QAction* a = vezozUearchMenu->addAction(tr(t));
    // The untranslated title is kept as data: glyphlistSearchMode() and validateMenuItem()
    // recognise the item by it in every language.
    a->setData(QString::fromLatin1(t));
    a->setCheckable(true);
    connect(a, &QAction::triggered, this, [this, a] { glyphlistSearchMode(a->data().toString()); });
  }
  connect(vezozUearchMenu, &QMenu::aboutToShow, this, [this] {
    for (QAction* a : vezozUearchMenu->actions()) validateMenuItem(a);
  });
  for (auto* b : view_->findChildren<QToolButton*>())
    if (b->property("searchMenuButton").toBool()) b->setMenu(vezozUearchMenu);
  // A stored size of zero or less, which is also what a missing one reads as, gives way to 100.
  const double size = defaults().doubleForKey(kIconSize) > 0 ? defaults().doubleForKey(kIconSize) : 100.0;
  // The slider's signal would call setIconSize() and write the size to the settings although the
  // user has chosen nothing.
  iconSizeSlider->blockSignals(true);
  iconSizeSlider->setValue(int(std::lround(size)));
  iconSizeSlider->blockSignals(false);
  fontIconView->setIconHeight(size);
  // Delegate and data source have to be in place before the strip is loaded, as it asks them for
  // its count and its pictures.
  coverFlowView->setDelegate(this);
  coverFlowView->setDataSource(this);
  reloadCoverFlow();
  _setColors();
  // Showing background images changes every tile; the dark-look setting decides the grid's look.
  defaults().observe(QStringLiteral("showBackgroundImage"), this, [this](const QString&) { redraw(); });
  defaults().observe(QStringLiteral("VQFontViewDarkMode"), this, [this](const QString&) { applyGridAppearance(); });
  // The observers report later changes only, so the present setting is applied once by hand.
  applyGridAppearance();
  // Commands of the menus while the tab is in the responder chain.
  setAction("selectAll:", [this](const platform::ActionSender&) { selectAll(); });
  setAction("deselectAll:", [this](const platform::ActionSender&) { deselectAll(); });
  setAction("invertSelection:", [this](const platform::ActionSender&) { invertSelection(); });
  setAction("undo:", [this](const platform::ActionSender& s) { undo(s); });
  setAction("redo:", [this](const platform::ActionSender& s) { redo(s); });
  setAction("zoomIn:", [this](const platform::ActionSender&) { zoomIn(); });
  setAction("zoomOut:", [this](const platform::ActionSender&) { zoomOut(); });
  setAction("toggleDetailView:", [this](const platform::ActionSender&) { toggleDetailView(); });
  setAction("doubleClick:", [this](const platform::ActionSender&) { openSelectedVezozuInNewTab(); });
  setAction("autohint:", [this](const platform::ActionSender&) { autohint(); });
  setAction("performTextFinderAction:", [this](const platform::ActionSender& s) { performTextFinderAction(s); });
}

void VQFontViewController::applyGridAppearance() {
  // Off: the grid keeps the light look whatever the window's; on: it follows the window.
  fontIconView->setPalette(defaults().boolForKey(QStringLiteral("VQFontViewDarkMode")) ? QPalette() : platform::lightPalette());
  redraw();
}

void VQFontViewController::performTextFinderAction(const platform::ActionSender& sender) {
  // The sender may be a menu item, whose tag is read, or a bare number. Anything else leaves -1,
  // which is passed up the responder chain like all tags but 1.
  qint64 tag = -1;
  if (const auto* item = std::any_cast<platform::MenuItem*>(&sender); item && *item) tag = (*item)->tag();
  else if (const auto* number = std::any_cast<qint64>(&sender)) tag = *number;
  if (tag == 1) {
    vezozUearchField->setFocus(Qt::ShortcutFocusReason);
    vezozUearchField->selectAll();
    return;
  }
  if (platform::Responder* next = nextResponder()) next->tryToPerform("performTextFinderAction:", sender);
}

// With false every tile lets go of its glyph, as when the font is replaced. With true a tile keeps
// a glyph that the font still finds, so unaffected tiles need not be set up again.
void VQFontViewController::releaseCells(bool onlyGone) {
  for (VQCollectionViewItemController* cell : std::as_const(cells_)) {
    if (!cell->glyph()) continue;
    if (!onlyGone) {
      cell->setRepresentedObject(nullptr);
      continue;
    }
    // A glyph the font no longer finds under its name may be gone: the tile must not touch it.
    if (!font_ || font_->glyphForName(cell->glyphName()) != cell->glyph()) cell->forgetGlyph();
  }
}

void VQFontViewController::setRepresentedObject(std::shared_ptr<VQFont> font) {
  VQFontViewControllerBase::setRepresentedObject(font);
  // Has to come before font_ is replaced below: that assignment may give up the last hold on the
  // former font, and the tiles still point to its glyphs.
  releaseCells(false);
  vezozuArray.groupKeys().clear();
  if (font_) {
    // The grid asks nothing of this object while the fonts change over. The delegate is set again
    // further down, once the array has the new font.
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
    // Another glyph database classes the vezozu anew: filtered and grouped again like new vezozu.
    if (key == QLatin1String("vezozu") || key == QLatin1String("vezozuInfo")) {
      if (listViewMode_ == 1) coverFlowView->cacheManager()->freeCache();
      // Tiles first, then keys, then the new arrangement: tiles and keys both refer to glyphs by
      // bare pointer and must not carry one that is gone into the new pass.
      releaseCells(true);
      vezozuArray.groupKeys().clear();
      isFiltering = false;
      vezozuArray.rearrangeObjects();
      arrangedVezozuDidChange();
    } else if (key == QLatin1String("fontMasters") || key == QLatin1String("content") ||
               key == QLatin1String("unitsPerEm") || key == QLatin1String("customParameters")) {
      // What every tile draws by (masters, metrics); a glyph's own changes redraw its tile alone.
      redraw();
    }
  });
  fontIconView->setDelegate(this);
  {
    // The sidebar's first selection is announced as it is made; the tab filters (and groups)
    // once, after it.
    isFiltering = true;
    // Clears the flag when the block is left, by an exception too. A flag left standing would make
    // filterVezozu() ignore all later changes.
    struct Clear {
      bool& flag;
      ~Clear() { flag = false; }
    } clear{isFiltering};
    vezozuGroupViewController->setup();
  }
  // Forced, because the glyphs are new even when sidebar and search field ask for the same as
  // before.
  applyFilter(true);
}

// Has to be called after each rearrangeObjects(), since the views keep showing the former list
// until then.
void VQFontViewController::arrangedVezozuDidChange() {
  QList<void*> items;
  items.reserve(vezozuArray.arrangedObjects().size());
  for (VQGlyph* g : vezozuArray.arrangedObjects()) items << g;
  // The grid asks for its groups while setContent() runs. During that time
  // collectionView_groupsForContent() may use the array's font positions; afterwards a request
  // could concern another list, so both flags are taken back.
  gridShowsArranged_ = true;
  arrangedKeysChecked_ = vezozuArray.takeKeysChecked();
  fontIconView->setContent(items);
  gridShowsArranged_ = false;
  arrangedKeysChecked_ = false;
  if (listViewMode_ == 1) updateListViewMasterIndex();
  // Comes after setContent(), as these positions refer to the new list.
  fontIconView->setSelectionIndexes(vezozuArray.selectionIndexes());
}

// Both the grid's signal and the table's handler end here. The array is changed first, because the
// steps after it read the selection from there.
void VQFontViewController::gridSelectionChanged(const QList<qsizetype>& indexes) {
  {
    QMutexLocker locker(&lock_);
    vezozuArray.setSelectionIndexes(indexes);
  }
  // A selection made in the grid is written to the table, which brings the strip along. One made
  // in the table goes to the strip alone.
  if (!syncingListSelection_) syncListSelection();
  else syncCoverFlowSelection();
  if (isRestoring) return;
  if (font_ && font_->isUpdateInterfaceEnabled()) _updateSelectedLayers();
}

void VQFontViewController::redraw() { redrawTimer_.start(); }

// ---------------------------------------------------------------------------------------------
QWidget* VQFontViewController::contentView() const {
  return listViewMode_ != 0 ? static_cast<QWidget*>(listViewTableview) : static_cast<QWidget*>(fontIconView);
}

void VQFontViewController::setListViewMode(int mode) {
  // Any value other than 1 means the grid.
  const int m = mode == 1 ? 1 : 0;
  listViewMode_ = m;
  listViewModeTabview->setCurrentIndex(m);
  if (auto* b = view_->findChild<QToolButton*>(QStringLiteral("listModeButton"))) {
    // Setting the button would emit toggled, which is connected to this very method.
    QSignalBlocker block(b);
    b->setChecked(m == 1);
  }
  defaults().setInteger(m, QStringLiteral("FontViewMode"));
  if (m != 1) {
    // The grid shows font order: the list's order is kept aside for the next time.
    const VQSortDescriptorList remembered = vezozuArray.sortDescriptors();
    listViewListSortDescriptors.clear();
    // Taking the order away rearranges, as a pass that finds nothing to change would not.
    vezozuArray.setSortDescriptors({});
    vezozuArray.rearrangeObjects();
    arrangedVezozuDidChange();
    // Clearing the descriptors also removed an order that the sidebar's selection asks for;
    // filtering again puts that one back.
    filterVezozu(nullptr);
    listViewListSortDescriptors = remembered;
  } else {
    updateListViewMasterIndex();
    // Without a remembered column order the rows already stand as they should, and no new pass is
    // needed.
    if (!listViewListSortDescriptors.isEmpty()) {
      vezozuArray.setSortDescriptors(listViewListSortDescriptors);
      filterVezozu(nullptr);
    }
  }
}

// Used for a new arrangement as well as for another master. The selection is written last, since
// the table's reset empties it.
void VQFontViewController::updateListViewMasterIndex() {
  coverFlowView->reloadAllCellsData();
  reloadCoverFlow();
  listModel->reload();
  syncListSelection();
}

void VQFontViewController::syncListSelection() {
  if (listViewMode_ != 1) return;
  syncingListSelection_ = true;
  QItemSelection sel;
  // Each row is selected from the first to the last column, because selectedRows() leaves out rows
  // that are selected in part.
  for (qsizetype i : vezozuArray.selectionIndexes()) sel.select(listModel->index(int(i), 0), listModel->index(int(i), listModel->columnCount() - 1));
  listViewTableview->selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect);
  syncingListSelection_ = false;
  syncCoverFlowSelection();
}

void VQFontViewController::sortListByColumn(int column) {
  const auto& cols = VQFontListModel::columns();
  if (column < 0 || column >= cols.size() || cols[column].sortKey.isEmpty()) return;
  // Puts the shown master into the key: "layer%1.LSB" becomes "layer2.LSB" for master index 2. The
  // Components column has an empty key and has already returned above.
  const QString key = cols[column].sortKey.contains(QLatin1String("%1")) ? cols[column].sortKey.arg(masterIndex_) : cols[column].sortKey;
  bool ascending = true;
  // A second click on the same column turns the order round; another column starts ascending. As
  // the key contains the master, the first click after a change of master starts ascending again
  // too.
  if (!listViewListSortDescriptors.isEmpty() && listViewListSortDescriptors.first()->key() == key)
    ascending = !listViewListSortDescriptors.first()->ascending();
  listViewListSortDescriptors = {std::make_shared<views::VQSortDescriptor>(key, ascending)};
  listViewTableview->horizontalHeader()->setSortIndicator(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
  listViewTableview->horizontalHeader()->setSortIndicatorShown(true);
  filterVezozu(nullptr);
}

void VQFontViewController::setMasterIndex(quint64 m) {
  if (m == masterIndex_) return;
  masterIndex_ = m;
  redraw();
  if (listViewMode_ == 1) updateListViewMasterIndex();
}

// The layers of vezozu for the shown master (a master layer a glyph lacks is made, as the glyph's
// layer lookup does).
static QList<VQLayer*> masterLayersOf(const QList<VQGlyph*>& vezozu, const VQFont* font, quint64 masterIndex) {
  QList<VQLayer*> out;
  VQFontMaster* master = font ? font->fontMasterAtIndex(size_t(masterIndex)) : nullptr;
  // Without a font, or with an index the font has no master for, the list is empty, and callers
  // such as setColorIndex() then do nothing to the font.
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
  // There is an active layer only when exactly one glyph is selected.
  if (sel.size() != 1 || !master) return nullptr;
  return sel.first()->layerForKey(master->id());
}

bool VQFontViewController::respondsToSelector(std::string_view s) const {
  // A caller that asks before it calls finds only the names listed here, so a further optional
  // method has to be added to this line.
  return s == "didGetSelected" || s == "collectionView:groupsForContent:" || s == "doubleClickedCollectionView:";
}

void VQFontViewController::didGetSelected() {
  if (QWidget* w = contentView()) w->setFocus(Qt::OtherFocusReason);
}

void VQFontViewController::presentError(const platform::Error& error) {
  platform::log(QStringLiteral("Font tab: %1").arg(error.localizedDescription()));
  // The box blocks until someone closes it. It is therefore shown only with a widget application,
  // a visible tab and a real screen; the log entry above is written in any case.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) && view_->isVisible() &&
      QGuiApplication::platformName() != QLatin1String("offscreen"))
  {
    // The reason, when the error gives one, under its description.
    QMessageBox box(QMessageBox::Warning, tr("Error"), error.localizedDescription(), QMessageBox::Ok, view_);
    box.setInformativeText(error.localizedRecoverySuggestion());
    box.exec();
  }
}

bool VQFontViewController::isDarkMode() const {
  if (!defaults().boolForKey(QStringLiteral("VQFontViewDarkMode"))) return false;
  // With the setting on, the look follows the window: a background lightness under 128, on a scale
  // from 0 to 255, counts as dark.
  return view_->palette().color(QPalette::Window).lightness() < 128;
}

bool VQFontViewController::isEmphasised() const {
  return fontIconView && fontIconView->window()->isActiveWindow() && fontIconView->hasFocus();
}

// ---------------------------------------------------------------------------------------------
// Grid delegate.

std::unique_ptr<VQCollectionViewItem> VQFontViewController::reusableViewControllerForCollectionView(VQCollectionView*) {
  // The selection methods below cast every tile to this class without a check, so no other kind
  // may be handed out.
  return std::make_unique<VQCollectionViewItemController>(this);
}

void VQFontViewController::collectionView_willShowViewController_forItem(VQCollectionView*, VQCollectionViewItem* c, void* item) {
  // A tile that already has this glyph is left as it is. releaseCells(false) sets the tiles to
  // null, so after a change of font this test does not hold them back.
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
  // A group without a title is a break between subcategories under the title above it and takes no
  // header space. A null group gets the full height.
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
  QList<VQCollectionViewGroup> groups;
  // The kept keys can be used only while arrangedVezozuDidChange() hands over the array's own
  // list. Any other list is grouped with keys made for it alone.
  if (gridShowsArranged_ && content.size() == vezozuArray.arrangedObjects().size()) {
    groups = groupsForArrangedVezozu(arrangedKeysChecked_);
  } else {
    QList<VQGlyph*> vezozu;
    vezozu.reserve(content.size());
    for (void* p : content) vezozu << static_cast<VQGlyph*>(p);
    groups = groupsForVezozu(vezozu);
  }
  // No groups is reported as "no value", which is different from an empty list.
  if (groups.isEmpty()) return std::nullopt;
  return groups;
}

// ---------------------------------------------------------------------------------------------
void VQGlyphGroupKeys::clear() {
  allChecked_ = false;
  entries_.clear();
  entries_.shrink_to_fit();
  held_.clear();
  held_.shrink_to_fit();
}

int VQGlyphGroupKeys::idOfText(int field, const QString& s) {
  // Neighbouring vezozu often share their texts' storage: the last one of each field is asked
  // first (a copy of it is held, so its storage stands for that text alone).
  Last& last = last_[field];
  // Compares address and length instead of characters. A glyph whose text shares its storage with
  // the previous one is answered without hashing.
  if (last.id >= 0 && last.text.constData() == s.constData() && last.text.size() == s.size()) return last.id;
  auto it = textIds_.constFind(s);
  if (it == textIds_.constEnd()) {
    // The new id is the number of texts so far, which is also the place the next line puts the
    // text in. The three fields share one numbering, and an empty text gets an id like any other.
    it = textIds_.insert(s, int(texts_.size()));
    texts_.push_back(s);
  }
  last = {s, *it};
  return *it;
}

// Returns the kept key if the position still holds the same glyph with the same three texts,
// otherwise works it out anew. The reference points into entries_, so it holds only until that
// list grows.
const VQGlyphGroupKeys::Key& VQGlyphGroupKeys::keyFor(qsizetype fontIndex, const VQGlyph* g) {
  // Grows to at least double: position 100 with 100 entries makes room for 200. Callers that pass
  // over the whole font reserve beforehand.
  if (size_t(fontIndex) >= entries_.size()) reserve(std::max(size_t(fontIndex) + 1, 2 * entries_.size()));
  Entry& e = entries_[size_t(fontIndex)];
  const QString& category = g->category();
  const QString& script = g->script();
  const QString& sub = g->subCategory();
  // The glyph is compared too, because a position can belong to another glyph after one was added
  // or removed.
  if (e.glyph == g && e.data[0] == category.constData() && e.data[1] == script.constData() &&
      e.data[2] == sub.constData() && e.lengths[0] == category.size() && e.lengths[1] == script.size() &&
      e.lengths[2] == sub.size())
    return e.key;
  e.glyph = g;
  e.data[0] = category.constData();
  e.data[1] = script.constData();
  e.data[2] = sub.constData();
  e.lengths[0] = qint32(category.size());
  e.lengths[1] = qint32(script.size());
  e.lengths[2] = qint32(sub.size());
  // The copies keep the texts' storage in use. Without them a freed address could be given to a
  // different text of the same length and the comparison above would wrongly succeed; an edit in
  // place also has to move to new storage while a copy is held.
  held_[size_t(fontIndex)] = {category, script, sub};
  e.key.category = idOfText(0, category);
  e.key.subCategory = idOfText(1, sub);
  e.key.script = idOfText(2, script);
  // The title and whether the glyph counts follow from the three ids: worked out once for each.
  const quint64 titleKey = quint64(quint32(e.key.category)) << 32 | quint32(e.key.script);
  auto t = titleOfIds_.constFind(titleKey);
  if (t == titleOfIds_.constEnd()) {
    static const QString letter = QStringLiteral("Letter");
    QString title = category;
    // A letter with the script "latin" gets "Letter, Latin"; other categories keep their own name
    // whatever the script, and an empty one becomes "Other".
    if (category == letter && !script.isEmpty()) title = QStringLiteral("%1, %2").arg(category, capitalisedWords(script));
    if (title.isEmpty()) title = QStringLiteral("Other");
    // Different pairs can lead to one title, such as the category "Number" with two different
    // scripts. They have to share an id, or groupRuns() would start a new group between them.
    auto id = titleIds_.constFind(title);
    if (id == titleIds_.constEnd()) {
      id = titleIds_.insert(title, int(titles_.size()));
      titles_ << title;
    }
    t = titleOfIds_.insert(titleKey, *id);
  }
  e.key.title = *t;
  const quint64 countsKey = quint64(quint32(e.key.category)) << 32 | quint32(e.key.subCategory);
  auto c = countsOfIds_.constFind(countsKey);
  if (c == countsOfIds_.constEnd()) {
    static const QString letter = QStringLiteral("Letter"), mark = QStringLiteral("Mark"),
                         composition = QStringLiteral("Composition");
    // Counting means that a change of subcategory may break the group. That holds for letters and
    // marks, except those with the subcategory "Composition".
    c = countsOfIds_.insert(countsKey, (category == letter || category == mark) && sub != composition);
  }
  e.key.counts = *c;
  // Grouping tells subcategories apart by the text's id (sub()); none when it is empty.
  e.key.hasSub = !sub.isEmpty();
  return e.key;
}

namespace {

// The runs of titles (and, under one title, of letter and mark subcategories) over n vezozu.
// titleOf(i) gives the title's id (the reference list's title is -2) and, through its out
// arguments, the subcategory id and whether it counts.
template <class TitleOf, class TitleText>
QList<VQCollectionViewGroup> groupRuns(qsizetype n, TitleOf titleOf, TitleText titleText) {
  QList<VQCollectionViewGroup> groups;
  if (n == 0) return groups;
  bool havePrevious = false;
  int previousTitle = 0, previousSub = -1, latestSub = -1;
  // Four glyphs with titles 5, 5, 5, 7 and subcategories 0, 0, 1 and none give three groups: a
  // titled one at 0 with length 2, an untitled one at 2 with length 1, and a titled one at 3 with
  // length 1.
  for (qsizetype i = 0; i < n; ++i) {
    int sub = -1;
    bool counts = false;
    const int title = titleOf(i, &sub, &counts);
    // A glyph that does not count leaves the last subcategory standing, so it causes no break by
    // itself.
    if (counts) latestSub = sub;
    const bool titleChanged = !havePrevious || previousTitle != title;
    // An id of -1 means that no subcategory is known, and such a side gives no break.
    const bool subChanged = previousSub >= 0 && latestSub >= 0 && previousSub != latestSub;
    if (titleChanged || subChanged) {
      // A group's length is known only when the next one starts; the last group gets its length
      // after the loop.
      if (!groups.isEmpty()) groups.last().length = i - groups.last().location;
      VQCollectionViewGroup group;
      if (titleChanged) group.title = titleText(title);
      group.location = i;
      groups << group;
      havePrevious = true;
      previousTitle = title;
      previousSub = latestSub;
    }
  }
  groups.last().length = n - groups.last().location;
  return groups;
}

}  // namespace

// The names of the custom glyph order: the first sort descriptor's reference list, else the
// font's "glyphOrder" parameter.
static QSet<QString> referenceNamesOf(const VQFontViewArrayController& array, const VQFont* font) {
  QVariant reference;
  const auto& sorts = array.sortDescriptors();
  const auto* nameList = sorts.isEmpty() ? nullptr : dynamic_cast<const views::VQSortDescriptorNameList*>(sorts.first().get());
  if (nameList && !nameList->referenceList().isEmpty())
    reference = nameList->referenceList();
  else if (font)
    reference = font->customValueForKey(QStringLiteral("glyphOrder"));
  QSet<QString> names;
  // A value that is no list leaves the set empty, and then no glyph comes under "Predefined
  // Sorting".
  if (reference.typeId() == QMetaType::QVariantList || reference.typeId() == QMetaType::QStringList)
    for (const QString& n : reference.toStringList()) names.insert(n);
  return names;
}

QList<VQCollectionViewGroup> VQFontViewController::groupsForVezozu(const QList<VQGlyph*>& content) const {
  const QSet<QString> referenceNames = referenceNamesOf(vezozuArray, font_.get());
  VQGlyphGroupKeys keys;  // for a list of its own: keys by position in the list
  const QString predefined = tr("Predefined Sorting");
  return groupRuns(
      content.size(),
      [&](qsizetype i, int* sub, bool* counts) {
        const VQGlyph* g = content[i];
        // Title ids are places in a list and start at 0, so -2 cannot be mistaken for one of them.
        if (!referenceNames.isEmpty() && referenceNames.contains(g->name())) return -2;
        const auto& k = keys.keyFor(i, g);
        *sub = k.sub();
        *counts = k.counts;
        return k.title;
      },
      [&](int title) { return title == -2 ? predefined : keys.title(title); });
}

QList<VQCollectionViewGroup> VQFontViewController::groupsForArrangedVezozu(bool keysChecked) {
  const QSet<QString> referenceNames = referenceNamesOf(vezozuArray, font_.get());
  const QString predefined = tr("Predefined Sorting");
  const QList<VQGlyph*>& content = vezozuArray.arrangedObjects();
  const std::vector<qsizetype>& indexes = vezozuArray.arrangedFontIndexes();
  VQGlyphGroupKeys& groupKeys = vezozuArray.groupKeys();
  // Room for the whole font and not for the shown glyphs alone, as the keys are found by font
  // position.
  if (font_) groupKeys.reserve(font_->countOfVezozu());
  return groupRuns(
      content.size(),
      [&](qsizetype i, int* sub, bool* counts) {
        const VQGlyph* g = content[i];
        // The glyph is read for its keys' check (unless the pass just checked them) and for the
        // reference list.
        if (const qsizetype a = i + qsizetype(kPrefetchAhead); a < content.size()) {
          const VQGlyph* ahead = content[a];
          if (!keysChecked || !groupKeys.checkedKey(indexes[size_t(a)], ahead)) prefetchCategories(ahead);
          if (!referenceNames.isEmpty()) __builtin_prefetch(&ahead->name_);
        }
        if (!referenceNames.isEmpty() && referenceNames.contains(g->name())) return -2;
        const VQGlyphGroupKeys::Key* checked = keysChecked ? groupKeys.checkedKey(indexes[size_t(i)], g) : nullptr;
        // checkedKey() may give null even after a checked pass; keyFor() then compares the texts
        // and renews the key where needed.
        const auto& k = checked ? *checked : groupKeys.keyFor(indexes[size_t(i)], g);
        *sub = k.sub();
        *counts = k.counts;
        return k.title;
      },
      [&](int title) { return title == -2 ? predefined : groupKeys.title(title); });
}

bool VQFontViewController::collectionView_nameOfItem_startsWith(VQCollectionView*, void* item, const QString& text) {
  const auto* g = static_cast<const VQGlyph*>(item);
  const QList<uint> ucs = text.toUcs4();
  // A single character is looked for among the glyph's Unicode values, and longer text is compared
  // with the start of its name, so "ac" finds "acute". Counting code points makes a character
  // outside the basic plane, two units in a QString, count as one.
  if (ucs.size() == 1) return g->unicodes().contains(glyphdata::hexText(char32_t(ucs.first())));
  return g->name().startsWith(text);
}

void VQFontViewController::doubleClickedCollectionView(VQCollectionView*) {
  // Deferred to the next turn of the event loop, so the grid has finished with its double click
  // before a new page opens.
  QTimer::singleShot(0, this, [this] { openSelectedVezozuInNewTab(); });
}

void VQFontViewController::keyDown(const platform::Event& e) {
  const QString c = e.charactersIgnoringModifiers();
  if (!c.isEmpty() && c[0].unicode() == platform::DownArrowFunctionKey && (e.modifierFlags() & platform::CommandKeyMask)) {
    openSelectedVezozuInNewTab();
    return;
  }
  if (platform::Responder* next = nextResponder()) next->tryToPerform("keyDown:", platform::ActionSender(e));
}

platform::Responder* VQFontViewController::nextResponder() const {
  if (platform::Responder* set = platform::ViewController::nextResponder()) return set;
  // The tab's view is linked before it is placed in the window: the responder above it is found
  // when asked (the window, whose own next responder is its controller).
  for (QWidget* w = view_ ? view_->parentWidget() : nullptr; w; w = w->parentWidget())
    if (auto* r = dynamic_cast<platform::Responder*>(w)) return r;
  // A tab not (yet) in a window still reaches its window controller.
  return windowController();
}

void VQFontViewController::openSelectedVezozuInNewTab() {
  // selectedLayers() makes the master's layer for a selected glyph that lacks one, so opening a
  // glyph can add a layer to the font.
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
  // Text starting with "é" is replaced as a whole by the hex form of U+00E9, and what follows that
  // character is ignored. In regex mode such a start is kept, so that a pattern like "^a" works,
  // except for characters above 0xFFFF.
  if (first > 0xFFFF || (!isNameCharacter(first) && !regex)) text = glyphdata::hexText(first);
  if (regex) {
    // The first parse only tests the pattern. An invalid one gives null, and applyFilter() then
    // filters as though the search field were empty. Regex mode compares names only and reads
    // neither the search mode nor Match Case.
    if (!parse(QStringLiteral("name MATCHES[c] %@"), {text})) return nullptr;
    return parse(QStringLiteral("name MATCHES %@"), {text});
  }
  // The numbers are places in the list of modes in glyphlistSearchMode(). An unknown stored number
  // gives no search condition.
  switch (defaults().integerForKey(kSearchState)) {
    case 0:
      return matchCase ? parse(QStringLiteral("(name contains %@) || (unicodeString contains[cd] %@) || (note contains %@)"),
                               {text, text, text})
                       : parse(QStringLiteral("(name contains[cd] %@) || (unicodeString contains[cd] %@) || (note contains[cd] %@)"),
                               {text, text, text});
    case 1: {
      if (!text.contains(QLatin1Char(' ')))
        return parse(matchCase ? QStringLiteral("name contains %@") : QStringLiteral("name contains[cd] %@"), {text});
      // Words separated by spaces must all occur in the name, in any order: "acute sc" finds
      // "aacute.sc".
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
    const QVariantMap& item, int groupIndex, VQSortDescriptorList* sorts) {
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
  // The first of the keys an item contains decides. An item with none of them adds no condition
  // and so does not narrow the list; except for "All", a category or language of that sort is
  // logged.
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
      // The master index is taken over when the filter is built, so the condition is about the
      // layers of the master shown at that moment.
      filters.push_back(fromEntry(item.value("predicate"))->predicateReplacingLayer0(int(masterIndex_)));
    } else if (item.contains("list")) {
      const QVariant list = item.value("list");
      filters.push_back(parse(QStringLiteral("name IN %@ or unicode in %@"), {list, list}));
      // The glyphs also take the order of the list. With several such items selected, the
      // descriptors are appended in turn and the first has precedence.
      if (sorts) sorts->append(std::make_shared<views::VQSortDescriptorNameList>(QStringLiteral("name"), list.toList()));
    } else if (item.contains("charList")) {
      const QVariant list = item.value("charList");
      filters.push_back(parse(QStringLiteral("charString IN %@"), {list}));
      if (sorts) sorts->append(std::make_shared<views::VQSortDescriptorNameList>(QStringLiteral("name"), list.toList()));
    }
  }
  QList<std::shared_ptr<VQPredicate>> out;
  for (auto* list : {&categories, &languages, &filters}) {
    // A format that could not be parsed has left a null, which is dropped before the predicates
    // are joined.
    list->erase(std::remove(list->begin(), list->end(), nullptr), list->end());
    if (!list->empty()) out << VQPredicate::orPredicate(*list);
  }
  return out;
}

void VQFontViewController::filterVezozu(QObject*) {
  // The route for changes the user makes. It does nothing while the font holds back interface
  // updates or a filter is already being applied; applyFilter() itself has no such check.
  if (!font_ || !font_->isUpdateInterfaceEnabled() || isFiltering) return;
  applyFilter(false);
}

// Gathers the conditions of sidebar and search field and arranges the glyphs if anything may have
// changed. All conditions have to hold: a category and a language selected together leave the
// glyphs that satisfy both.
void VQFontViewController::applyFilter(bool always) {
  if (!font_) return;
  isFiltering = true;
  struct Clear {
    bool& flag;
    ~Clear() { flag = false; }
  } clear{isFiltering};
  std::vector<std::shared_ptr<VQPredicate>> conditions;
  VQSortDescriptorList sorts;
  for (const views::IndexPath& path : vezozuGroupTreeController->selectionIndexPaths()) {
    const views::VQTreeNode* node = vezozuGroupTreeController->nodeAtIndexPath(path);
    // A path whose node is gone, or which leads to a node with another path, is passed over.
    if (!node || node->indexPath() != path || path.isEmpty()) continue;
    for (const auto& c : _filterforItem_groupIndex_sortDescriptors(node->representedObject().toMap(), path.first(), &sorts))
      conditions.push_back(c);
  }
  if (auto s = searchPredicate(vezozUearchField->text())) conditions.push_back(s);
  // Becomes false only when there is no condition now and there was no filter before. If there is
  // no sorting either, old or new, the method returns early unless the caller insists.
  bool changed = true;
  if (!conditions.empty())
    vezozuArray.setFilterPredicate(VQPredicate::andPredicate(conditions));
  else if (vezozuArray.filterPredicate())
    vezozuArray.setFilterPredicate(nullptr);
  else
    changed = false;
  // Appended after the sidebar's descriptors, so the clicked column only orders glyphs which those
  // leave equal.
  if (listViewMode_ == 1) sorts += listViewListSortDescriptors;
  if (!sorts.isEmpty())
    vezozuArray.setSortDescriptors(sorts);
  else if (!vezozuArray.sortDescriptors().isEmpty())
    vezozuArray.setSortDescriptors({});
  else if (!changed && !always)
    return;
  // Filter and order are both set by now, so one pass covers both.
  vezozuArray.rearrangeObjects();
  arrangedVezozuDidChange();
}

void VQFontViewController::glyphlistSearchMode(const QString& item) {
  // The place in this list is what gets stored. searchPredicate() and validateSearchItem() use the
  // same numbering, so a change of order has to be made in all three.
  static const QStringList modes = {"All", "Name", "Unicode", "Note"};
  if (modes.contains(item)) {
    const qint64 mode = modes.indexOf(item);
    // Choosing the current mode again does not filter anew.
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
  // The text turns red only in regex mode and only when the pattern cannot be parsed; an empty
  // field is not tested. Otherwise the application's own text colour is put back.
  searchTextRed_ = false;
  const QString text = vezozUearchField->text();
  if (defaults().boolForKey(kRegex) && !text.isEmpty())
    searchTextRed_ = !parse(QStringLiteral("name MATCHES[c] %@"), {text});
  QPalette pal = vezozUearchField->palette();
  pal.setColor(QPalette::Text, searchTextRed_ ? QColor(Qt::red) : QApplication::palette().color(QPalette::Text));
  vezozUearchField->setPalette(pal);
}

// Selects the first item of the first group. The tree's selection signal then starts the
// filtering, so no call for it is needed here.
void VQFontViewController::removeSidebarFilters() { vezozuGroupViewController->selectIndexPath({0, 0}); }

namespace {

// An item of the search menu, by its untranslated title: whether it is enabled, and its check
// mark (left alone when null).
bool validateSearchItem(const QString& key, std::optional<bool>* checked) {
  const qint64 state = defaults().integerForKey(kSearchState);
  const bool regex = defaults().boolForKey(kRegex);
  static const QStringList modes = {"All", "Name", "Unicode", "Note"};
  if (modes.contains(key)) {
    *checked = modes.indexOf(key) == state;
    // In regex mode the search ignores both the mode and Match Case, so these items are disabled
    // but keep their check marks.
    return !regex;
  }
  if (key == QLatin1String("Match Case")) {
    *checked = defaults().boolForKey(kMatchCase);
    return !regex;
  }
  if (key == QLatin1String("Regex")) *checked = regex;
  return true;
}

// A menu title as the menus show it: untranslated, or translated by the main menu or by the tab.
bool isTitle(const QString& title, const char* text) {
  return title == QLatin1String(text) || title == QCoreApplication::translate("MainMenu", text) ||
         title == QCoreApplication::translate("VQFontViewController", text);
}

}  // namespace

bool VQFontViewController::validateMenuItem(QAction* item) const {
  const QString key = item->data().toString();
  // Separators carry no data and are left enabled.
  if (key.isEmpty()) {
    item->setEnabled(true);
    return true;
  }
  std::optional<bool> checked;
  const bool enabled = validateSearchItem(key, &checked);
  // setChecked() does not emit triggered, so bringing the mark up to date does not change the
  // setting.
  if (checked) item->setChecked(*checked);
  item->setEnabled(enabled);
  return enabled;
}

VQUndoManager* VQFontViewController::documentUndoManager() const {
  VQWindowController* w = windowController();
  VQDocument* d = w ? w->vezozuDocument() : nullptr;
  // Null when the tab has no window controller or that one has no document; callers test for it.
  return d ? d->undoManager() : nullptr;
}

void VQFontViewController::undo(const platform::ActionSender& sender) {
  // A list of its own: undoing can change the font and with it the arrangement while the loop
  // below runs.
  const QList<VQGlyph*> selected = vezozuArray.selectedObjects();
  if (selected.isEmpty()) {
    // The window's own handling takes it: the document's history.
    if (platform::Responder* next = nextResponder()) next->tryToPerform("undo:", sender);
    return;
  }
  // Each selected glyph takes back one step of its own history. With three selected, of which two
  // have a step, two are changed.
  for (VQGlyph* g : selected)
    if (VQUndoManager* m = g->undoManager(); m && m->canUndo()) m->undo();
}

void VQFontViewController::redo(const platform::ActionSender&) {
  const QList<VQGlyph*> selected = vezozuArray.selectedObjects();
  if (selected.isEmpty()) {
    // Unlike undo(), this asks the document's history directly and not the next responder.
    if (VQUndoManager* m = documentUndoManager(); m && m->canRedo()) m->redo();
    return;
  }
  for (VQGlyph* g : selected)
    if (VQUndoManager* m = g->undoManager(); m && m->canRedo()) m->redo();
}

bool VQFontViewController::validateMenuItem(platform::MenuItem& item) {
  const QString title = item.title();
  const bool undo = item.action() == "undo:";
  if (undo || item.action() == "redo:") {
    const auto can = [undo](const VQUndoManager* m) { return m && (undo ? m->canUndo() : m->canRedo()); };
    // The menu names the step of the document, or of the first selected glyph that has one.
    const VQUndoManager* named = nullptr;
    const QList<VQGlyph*> selected = vezozuArray.selectedObjects();
    if (selected.isEmpty()) {
      if (can(documentUndoManager())) named = documentUndoManager();
    } else {
      for (const VQGlyph* g : selected)
        if (can(g->undoManager())) {
          // The first selected glyph with a step gives the menu its wording, although undo() and
          // redo() act on all selected glyphs.
          named = g->undoManager();
          break;
        }
    }
    const QString name = named ? (undo ? named->undoActionName() : named->redoActionName()) : QString();
    // The title is set even when there is nothing to undo or redo, with an empty name, so no
    // former step stays in the menu.
    item.setTitle(undo ? platform::UndoManaging::undoMenuTitleForUndoActionName(name)
                       : platform::UndoManaging::redoMenuTitleForUndoActionName(name));
    return named != nullptr;
  }
  if (isTitle(title, "Duplicate")) return !vezozuArray.selectionIndexes().isEmpty();
  // Search items in this menu are recognised by the text in their represented object and follow
  // the same rules as the tab's own search menu.
  if (item.representedObject().typeId() == QMetaType::QString) {
    std::optional<bool> checked;
    const bool enabled = validateSearchItem(item.representedObject().toString(), &checked);
    if (checked) item.setState(*checked ? platform::MenuItem::State::On : platform::MenuItem::State::Off);
    return enabled;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// The detail area.

void VQFontViewController::animateDetailView(double to, std::function<void()> done) {
  // Stopping early emits no finished signal, so the former done is not run: opening the area while
  // it closes does not hide the content at the end. The new run starts from the height reached so
  // far and does not jump.
  if (detailAnimation_) detailAnimation_->stop();
  auto* a = new QVariantAnimation(this);
  a->setDuration(200);
  a->setStartValue(detailViewHeight_);
  a->setEndValue(to);
  connect(a, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    detailViewHeight_ = v.toDouble();
    sidebarDetaillView->setFixedHeight(int(std::lround(detailViewHeight_)));
  });
  connect(a, &QVariantAnimation::finished, this, [this, to, done] {
    // The exact end height is set once more, whatever the last animation step was.
    detailViewHeight_ = to;
    sidebarDetaillView->setFixedHeight(int(std::lround(to)));
    if (done) done();
  });
  detailAnimation_ = a;
  a->start(QAbstractAnimation::DeleteWhenStopped);
}

void VQFontViewController::hideDetailView() {
  // 27 is the height of the bar, 21, plus the layout's margins of 2 above and 4 below. The content
  // is hidden only once the area has closed, so it stays visible while it shrinks.
  animateDetailView(27, [this] { detailContent_->hide(); });
}

void VQFontViewController::showDetailView() {
  // Shown before the area grows, so that it appears along with the movement.
  detailContent_->show();
  animateDetailView(210, {});
}

void VQFontViewController::toggleDetailView(QObject*) {
  if (detailViewIsVisible()) hideDetailView();
  else showDetailView();
}

// What the selection fields hold, as the detail area shows them.
void VQFontViewController::updateDetailFields() {
  if (!detailFields_) return;
  auto text = [](const QVariant& v) {
    // The exact type is tested as well, because a value of another type might merely be
    // convertible to a marker. Ordinary empty values are shown as a dash.
    if (v.canConvert<VQSelectionMarker>() && v.typeId() == qMetaTypeId<VQSelectionMarker>())
      return v.value<VQSelectionMarker>() == VQSelectionMarker::NoSelection ? tr("No Selection") : tr("Multiple Values");
    return v.toString().isEmpty() ? QStringLiteral("–") : v.toString();
  };
  const QList<VQGlyph*> selected = vezozuArray.selectedObjects();
  QString name = selected.size() == 1 ? selected.first()->name()
                 : selected.isEmpty() ? tr("No Selection")
                                      : tr("%n vezozu", nullptr, int(selected.size()));
  // The first call fills the nine markers %1 to %9 and leaves %10 and %11, which the second call
  // fills.
  detailFields_->setText(QStringLiteral("%1\n%2: %3\n%4: %5\n%6: %7\n%8: %9\n%10: %11")
                             .arg(name, tr("Left Metrics Key"), text(leftMetricsKey), tr("Right Metrics Key"),
                                  text(rightMetricsKey), tr("Width Metrics Key"), text(widthMetricsKey),
                                  tr("Left Group"), text(leftKerningGroup))
                             .arg(tr("Right Group"), text(rightKerningGroup)));
}

// ---------------------------------------------------------------------------------------------
// Colour labels.

QToolButton* VQFontViewController::colorButtonAt(int row, int column) const {
  const int i = row * kColorButtonColumns + column;
  // The column is checked by itself, since one past the end would otherwise lead to a button in
  // the next row.
  return column >= 0 && column < kColorButtonColumns && i >= 0 && i < colorButtonCells_.size() ? colorButtonCells_[i] : nullptr;
}

void VQFontViewController::_setColors() {
  const auto& colors = VQGlyphFiltering::labelColors();
  for (int i = 0; i < colorButtonCells_.size() && i < colors.size(); ++i) {
    colorButtonCells_[i]->setStyleSheet(
        QStringLiteral("QToolButton { background: %1; border: 1px solid rgba(0, 0, 0, 70); border-radius: 3px; }"
                       "QToolButton:checked { border: 2px solid palette(text); }")
            .arg(colors[i].name()));
  }
}

void VQFontViewController::updateColorButtonStates() {
  for (int i = 0; i < colorButtonCells_.size(); ++i) colorButtonCells_[i]->setChecked(selectedColorIndexes.contains(i));
}

void VQFontViewController::setColor(int row, int column) {
  setColorIndex(column + row * kColorButtonColumns, QGuiApplication::keyboardModifiers() & Qt::AltModifier);
}

void VQFontViewController::setColorIndex(int index, bool option) {
  const QList<VQLayer*> layers = selectedLayers();
  // The click has already switched the button's check mark. With nothing to colour, the marks are
  // set back to the state of the selection.
  if (layers.isEmpty()) {
    updateColorButtonStates();
    return;
  }
  // Updates are held back while the glyphs change one after the other; the fields are then
  // refreshed once, at the end.
  if (font_) font_->disableUpdateInterface();
  for (VQLayer* l : layers) {
    // With the option key the layer alone gets the colour, otherwise the whole glyph.
    if (option) l->setColorIndex(index);
    else if (VQGlyph* g = l->glyph()) g->setColorIndex(index);
  }
  if (font_) font_->enableUpdateInterface();
  redraw();
  listViewTableview->viewport()->update();
  _updateSelectedLayers();
}

// ---------------------------------------------------------------------------------------------
// Selection and zoom.

void VQFontViewController::selectAll(QObject*) {
  QList<qsizetype> all;
  for (qsizetype i = 0; i < vezozuArray.arrangedObjects().size(); ++i) all << i;
  // The array is written first, then the grid and the table, and the fields come last because they
  // read the array. The two methods below keep the same order.
  vezozuArray.setSelectionIndexes(all);
  fontIconView->setSelectionIndexes(all);
  syncListSelection();
  if (font_ && font_->isUpdateInterfaceEnabled()) _updateSelectedLayers();
}

void VQFontViewController::deselectAll(QObject*) {
  vezozuArray.setSelectionIndexes({});
  fontIconView->setSelectionIndexes({});
  syncListSelection();
  if (font_ && font_->isUpdateInterfaceEnabled()) _updateSelectedLayers();
}

void VQFontViewController::invertSelection(QObject*) {
  const QList<qsizetype>& was = vezozuArray.selectionIndexes();
  // The old selection is copied, as the reference above shows the new one once the array has
  // changed. Of 5 glyphs with {1, 3} selected, {0, 2, 4} become selected.
  const QSet<qsizetype> selected(was.begin(), was.end());
  QList<qsizetype> inverted;
  for (qsizetype i = 0; i < vezozuArray.arrangedObjects().size(); ++i)
    if (!selected.contains(i)) inverted << i;
  vezozuArray.setSelectionIndexes(inverted);
  fontIconView->setSelectionIndexes(inverted);
  syncListSelection();
  if (font_ && font_->isUpdateInterfaceEnabled()) _updateSelectedLayers();
}

void VQFontViewController::selectGlyph(VQGlyph* glyph) {
  if (!glyph) return;
  if (vezozuArray.indexOfObject(glyph) < 0) {
    // Restrictions are lifted one by one. Clearing the field filters at once through its signal,
    // so the glyph is looked for again and the sidebar's choice is given up only if it is still
    // hidden.
    if (!vezozUearchField->text().isEmpty()) vezozUearchField->clear();
    if (vezozuArray.indexOfObject(glyph) < 0) removeSidebarFilters();
  }
  // Looked up again, because lifting a filter changes the positions. A glyph that still cannot be
  // found leaves the selection as the filters left it.
  const qsizetype i = vezozuArray.indexOfObject(glyph);
  if (i < 0) return;
  vezozuArray.setSelectionIndexes({i});
  fontIconView->setSelectionIndexes({i});
  syncListSelection();
  if (font_ && font_->isUpdateInterfaceEnabled()) _updateSelectedLayers();
  if (listViewMode_ == 1) listViewTableview->scrollTo(listModel->index(int(i), 0));
  else fontIconView->scrollItemAtIndexToVisible(i);
}

void VQFontViewController::setIconSize(double size) {
  defaults().setDouble(size, kIconSize);
  fontIconView->setIconHeight(size);
  // The slider's signal calls this method, so it is blocked while the slider follows a size set
  // from elsewhere, such as by zoomIn().
  iconSizeSlider->blockSignals(true);
  iconSizeSlider->setValue(int(std::lround(size)));
  iconSizeSlider->blockSignals(false);
}

// Steps of 10 within the slider's range of 40 to 128: from 124 the next size is 128, and zoomOut()
// goes from 45 to 40.
void VQFontViewController::zoomIn(QObject*) { setIconSize(std::min(fontIconView->iconHeight() + 10, 128.0)); }
void VQFontViewController::zoomOut(QObject*) { setIconSize(std::max(fontIconView->iconHeight() - 10, 40.0)); }
