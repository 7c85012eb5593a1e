/*
 * Drives the font tab's controller and its glyph cells directly, without a window, and compares
 * the results with tables of expected names, groups, frames and pixels. The tab tests build a Tab,
 * set a search or a sidebar path, and read back the names that are left in order. The cell tests
 * give a Host to a cell controller, then check its geometry, paint it into an image or hand it
 * dropped files. Search mode, icon size and other options live in process-wide settings that
 * outlast a test, so settings a later test relies on are put back by hand.
 */
#include "FilterFixture.h"
#include "core/fontview/VQGlyphFiltering.h"
#include "SvgReference.h"
#include "app/fontview/VQFontViewController.h"
#include "app/fontview/VQFontViewSidebarController.h"
#include "app/window/views/VQTreeController.h"
#include "core/fontview/VQGlyphGroups.h"
#include "platform/KeyedArchiver.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }

// Writes only the settings. The tests call it before typing, because the text field is what they
// use to start a search.
void setSearch(int mode, bool matchCase, bool regex) {
  defaults().setInteger(mode, "GlyphListSearchState");
  defaults().setBool(matchCase, "GlyphListSearchStateMatchCase");
  defaults().setBool(regex, "GlyphListSearchStateRegex");
}

// Keeps the arranged order, so comparing with an expected list checks the sorting as well as which
// glyphs passed the filter. It is read straight after a change, with no event processing in
// between, so filtering has to be finished when the setter returns.
QStringList shown(const VQFontViewController& c) {
  QStringList names;
  for (const VQGlyph* g : c.vezozuArray.arrangedObjects()) names << g->name();
  return names;
}

// A controller with its own copy of the fixture font and neutral search settings. Since the
// constructor resets those settings, a test that wants other ones has to write them after building
// its Tab, and a second Tab resets them for the first one too.
struct Tab {
  Tab() {
    setSearch(0, false, false);
    font = std::shared_ptr<VQFont>(makeFilterFont().release());
    c.setRepresentedObject(font);
    // Show every glyph: the first category entry is "All".
    c.removeSidebarFilters();
  }
  void search(const QString& text) { c.vezozUearchField->setText(text); }
  // Declared before the controller so that it is destroyed after it; the controller never outlives
  // this reference to the font.
  std::shared_ptr<VQFont> font;
  VQFontViewController c;
};

// The order matters as much as the names: tests select by position, so index 0 is A, 1 is B and 3
// is a.sc.
const QStringList kAll = {"A", "B", "a", "a.sc", "adieresis", "Aacute", "one", "quotedbl", "uni1F600", "ab_cd.liga"};

TEST(FontViewSearch, ModesMatchCaseAndRegex) {
  // One search: the settings, the typed text as UTF-8, and the names that must remain, in font
  // order.
  struct Case {
    int mode;
    bool matchCase, regex;
    const char* text;
    QStringList expected;
  };
  // A mode 1 search finds its text anywhere in the name: "A" without match case even keeps
  // ab_cd.liga, and with it only A and Aacute. A regex has to fit from the start of the name:
  // "a.*" leaves out Aacute although a small a follows its capital.
  const Case cases[] = {
      {0, false, false, "a.sc", {"a", "a.sc"}},  // "a" by its note
      {0, true, false, "a.sc", {"a.sc"}},
      {0, false, false, "e000", {"Aacute"}},
      {0, false, false, "\u00e4", {"adieresis"}},       // searched as 00E4
      {0, false, false, "\U0001F600", {"uni1F600"}},    // above U+FFFF: 1F600
      {0, false, false, "cafe", {"Aacute"}},             // note, ignoring the accent
      {1, false, false, "\u00e4", {}},                   // no name holds 00E4
      {1, false, false, "A", {"A", "a", "a.sc", "adieresis", "Aacute", "ab_cd.liga"}},
      {1, true, false, "A", {"A", "Aacute"}},
      {1, false, false, "ab cd", {"ab_cd.liga"}},
      {1, false, false, "a \"b", {}},                    // a quotation mark is matched as typed
      {1, false, false, " ab", {}},                      // leading space: searched as 0020
      {2, false, false, "00c", {"Aacute"}},
      {2, true, false, "00c", {"Aacute"}},               // Unicode ignores match case
      {3, false, false, "FIRST", {"A"}},
      {3, true, false, "FIRST", {}},
      {3, false, false, "\"hi\"", {}},                   // '"' is no name character: searched as 0022
      {0, false, true, "a.*", {"a", "a.sc", "adieresis", "ab_cd.liga"}},
      {1, true, true, "A.*", {"A", "Aacute"}},           // regex ignores mode and match case
      {0, false, true, "[", kAll},                       // does not compile: no condition
      {7, false, false, "A", kAll},                      // unknown mode: no condition
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.text) + " mode " + std::to_string(k.mode) + (k.matchCase ? " case" : "") + (k.regex ? " regex" : ""));
    // A fresh tab for each case, so no text or filter carries over from the case before.
    Tab t;
    // Has to come after the Tab, whose constructor has just reset these settings, and before the
    // text is typed.
    setSearch(k.mode, k.matchCase, k.regex);
    t.search(QString::fromUtf8(k.text));
    EXPECT_EQ(shown(t.c), k.expected);
  }
  // Later tests share these settings, so the defaults go back.
  setSearch(0, false, false);
}

// Follows the red mark through three states: a pattern with an unclosed group, one that compiles,
// and the first text again with regex turned off, where it is plain text and cannot be wrong.
TEST(FontViewSearch, RegexThatDoesNotCompileTurnsRed) {
  Tab t;
  setSearch(0, false, true);
  t.search("(");
  EXPECT_TRUE(t.c.searchTextIsRed());
  t.search("a+");
  EXPECT_FALSE(t.c.searchTextIsRed());
  setSearch(0, false, false);
  t.search("(");
  // Asks for the check explicitly, so the result does not hang on whether typing alone runs it in
  // plain mode.
  t.c.validateSearchFieldRegex();
  EXPECT_FALSE(t.c.searchTextIsRed());
}

// The menu entries write the same settings that setSearch() does. Starting from mode 0 with "a"
// typed, the results must follow the menu without the text being typed again.
TEST(FontViewSearch, MenuChangesModesAndFiltersOnlyOnChange) {
  Tab t;
  t.search("a");
  t.c.glyphlistSearchMode("Name");
  EXPECT_EQ(defaults().integerForKey("GlyphListSearchState"), 1);
  t.c.glyphlistSearchMode("Match Case");
  EXPECT_TRUE(defaults().boolForKey("GlyphListSearchStateMatchCase"));
  // With match case on, A drops out, while Aacute stays because of the small a in second place.
  EXPECT_EQ(shown(t.c), (QStringList{"a", "a.sc", "adieresis", "Aacute", "ab_cd.liga"}));
  t.c.glyphlistSearchMode("Regex");
  for (QAction* a : t.c.vezozUearchMenu->actions()) {
    // Entries without data name no mode, so there is nothing to compare for them.
    if (a->data().toString().isEmpty()) continue;
    t.c.validateMenuItem(a);
    // While regex is on, the other modes have no effect on the search, so only the entry that
    // turns it off again stays enabled.
    EXPECT_EQ(a->isEnabled(), a->data().toString() == "Regex") << a->data().toString().toStdString();
  }
  setSearch(0, false, false);
}

// Walks one tab through the kinds of sidebar entry: category, smart filter, name list, unreadable
// filter and character list, then two at once, and last a sidebar entry together with a search.
TEST(FontViewSidebar, EntriesOfEachGroupFilterAndSort) {
  Tab t;
  // Categories: Letter / Uppercase.
  const QVariantList cats = t.c.vezozuGroupViewController->glyphGroups()[0].toMap().value("subGroup").toList();
  // Looked up by id because the position becomes a step of the index paths below. The assertion
  // stops the test if it stays -1, which would be no valid step.
  int letter = -1;
  for (int i = 0; i < cats.size(); ++i)
    if (cats[i].toMap().value("id") == "Letter") letter = i;
  ASSERT_GE(letter, 0);
  // An index path reads group, entry, child. {0, letter, 0} is the first child of Letter, whereas
  // {0, letter}, used further down, is Letter as a whole.
  t.c.vezozuGroupTreeController->setSelectionIndexPaths({{0, letter, 0}});
  EXPECT_EQ(shown(t.c), (QStringList{"A", "B", "Aacute"}));

  // A custom group with a smart filter, a list and a broken filter.
  QVariantList groups = t.c.vezozuGroupViewController->glyphGroups();
  // The map and the list are copies, so the changed map must be stored back into the list and the
  // list handed to setGlyphGroups() before the new entries can be selected.
  QVariantMap custom = groups[2].toMap();
  custom["subGroup"] = QVariantList{
      QVariantMap{{"name", "Composites"}, {"predicate", QVariant::fromValue(VQPredicate::predicateWithFormat("layer0.hasComponents == YES"))}},
      QVariantMap{{"name", "My list"}, {"list", QStringList{"one", "0041", "a", "nothere"}}},
      QVariantMap{{"name", "Broken"}, {"predicate", QStringLiteral("FUNCTION(name, 'x') == 1")}},
      QVariantMap{{"name", "Chars"}, {"charList", QStringList{QString::fromUtf8("\u00e4"), "B"}}}};
  groups[2] = custom;
  t.c.vezozuGroupViewController->setGlyphGroups(groups);
  t.c.vezozuGroupTreeController->setSelectionIndexPaths({{2, 0}});
  // On the first master no glyph has components in its layer, so the same filter that finds B
  // below finds nothing here.
  EXPECT_EQ(shown(t.c), QStringList());
  t.c.setMasterIndex(3);
  // Runs the filter again for the unchanged selection, now that the master it reads has changed.
  t.c.filterVezozu();
  EXPECT_EQ(shown(t.c), QStringList{"B"});  // "layer0" reads master 3
  // The list shows its vezozu in list order (A, found by its Unicode value, after them).
  t.c.vezozuGroupTreeController->setSelectionIndexPaths({{2, 1}});
  EXPECT_EQ(shown(t.c), (QStringList{"one", "a", "A"}));
  t.c.vezozuGroupTreeController->setSelectionIndexPaths({{2, 2}});
  // A filter that cannot be read lets nothing through. This is the opposite of a regex that does
  // not compile, which sets no condition and shows everything.
  EXPECT_EQ(shown(t.c), QStringList());
  t.c.vezozuGroupTreeController->setSelectionIndexPaths({{2, 3}});
  // Unlike a name list, a character list does not set the order: the entry gives the umlaut first,
  // yet B comes first as in the font.
  EXPECT_EQ(shown(t.c), (QStringList{"B", "adieresis"}));
  // Two entries: their conditions are joined by AND; a search narrows further.
  t.c.vezozuGroupTreeController->setSelectionIndexPaths({{2, 1}, {2, 3}});
  // The list holds one, a and A, the characters give B and adieresis; no glyph is in both, so
  // nothing is left.
  EXPECT_EQ(shown(t.c), QStringList());
  t.c.vezozuGroupTreeController->setSelectionIndexPaths({{0, letter}});
  t.search("dieresis");
  EXPECT_EQ(shown(t.c), QStringList{"adieresis"});
  // selectGlyph of a hidden glyph clears the search and the sidebar.
  t.c.selectGlyph(t.font->glyphForName("one"));
  EXPECT_TRUE(t.c.vezozUearchField->text().isEmpty());
  EXPECT_EQ(shown(t.c), kAll);
  EXPECT_EQ(t.c.vezozuArray.selectedObjects(), QList<VQGlyph*>{t.font->glyphForName("one")});
}

// The entry goes by encoded characters, not by names: a.sc is left out although its base letter
// belongs to German, and Aacute because its accented letter does not.
TEST(FontViewSidebar, LanguageEntriesSelectByCharacters) {
  Tab t;
  const QVariantList langs = t.c.vezozuGroupViewController->glyphGroups()[1].toMap().value("subGroup").toList();
  int german = -1;
  for (int i = 0; i < langs.size(); ++i)
    if (langs[i].toMap().value("id") == "de") german = i;
  ASSERT_GE(german, 0);
  t.c.vezozuGroupTreeController->setSelectionIndexPaths({{1, german}});
  EXPECT_EQ(shown(t.c), (QStringList{"A", "B", "a", "adieresis"}));
}

TEST(FontViewGrouping, GroupsByCategoryScriptAndSubcategory) {
  struct G {
    const char* name;
    const char* category;
    const char* sub;
    const char* script;
  };
  // A font made only of the listed glyphs, an optional predefined order, and the groups expected
  // from it.
  struct Case {
    const char* what;
    std::vector<G> vezozu;
    QStringList glyphOrder;
    // title ("-" for none), location, length
    std::vector<std::tuple<const char*, int, int>> groups;
  };
  // The groups cover the list without gaps: each starts where the one before ends, as in 0+1, 1+2,
  // 3+1, 4+1 for the five glyphs of the predefined case. A new subcategory under the same category
  // and script starts a group without a title. A glyph named in glyphOrder leaves its category
  // group, so c forms a second "Predefined Sorting" after the digit.
  const Case cases[] = {
      {"upper then lower",
       {{"A", "Letter", "Uppercase", "latin"}, {"B", "Letter", "Uppercase", "latin"}, {"a", "Letter", "Lowercase", "latin"},
        {"b", "Letter", "Lowercase", "latin"}},
       {},
       {{"Letter, Latin", 0, 2}, {"-", 2, 2}}},
      {"digits after a lowercase letter",
       {{"a", "Letter", "Lowercase", "latin"}, {"one", "Number", "Decimal Digit", ""}, {"two", "Number", "Decimal Digit", ""}},
       {},
       {{"Letter, Latin", 0, 1}, {"Number", 1, 2}}},
      {"composition does not split",
       {{"A", "Letter", "Uppercase", "latin"}, {"Adieresis", "Letter", "Composition", "latin"}, {"B", "Letter", "Uppercase", "latin"}},
       {},
       {{"Letter, Latin", 0, 3}}},
      {"predefined sorting",
       {{"x", "Letter", "Lowercase", "latin"}, {"a", "Letter", "Lowercase", "latin"}, {"b", "Letter", "Lowercase", "latin"},
        {"one", "Number", "Decimal Digit", ""}, {"c", "Letter", "Lowercase", "latin"}},
       {"a", "b", "c"},
       {{"Letter, Latin", 0, 1}, {"Predefined Sorting", 1, 2}, {"Number", 3, 1}, {"Predefined Sorting", 4, 1}}},
      {"other and unknown categories",
       {{"x", "", "", ""}, {"y", "Weird", "", ""}},
       {},
       {{"Other", 0, 1}, {"Weird", 1, 1}}},
      {"one glyph", {{"A", "Letter", "Uppercase", "old_italic"}}, {}, {{"Letter, Old_Italic", 0, 1}}},
      {"empty", {}, {}, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    auto font = std::make_shared<VQFont>();
    if (!k.glyphOrder.isEmpty()) font->setCustomParameter(k.glyphOrder, "glyphOrder");
    QList<VQGlyph*> list;
    for (const G& g : k.vezozu) {
      auto glyph = std::make_unique<VQGlyph>(QString::fromUtf8(g.name));
      // The values go straight into the fields along with their store flags, so the table decides
      // the grouping and not the glyph's name. That is how x can end up under "Other".
      glyph->storeCategory_ = true, glyph->category_ = g.category;
      glyph->storeSubCategory_ = true, glyph->subCategory_ = g.sub;
      glyph->storeScript_ = true, glyph->script_ = g.script;
      // The font takes ownership; the list holds plain pointers that are valid only while the font
      // lives.
      list << font->addGlyph(std::move(glyph));
    }
    VQFontViewController c;
    c.setRepresentedObject(font);
    const auto groups = c.groupsForVezozu(list);
    // Stops here on a wrong count, as the loop below indexes the result by the expected groups.
    ASSERT_EQ(groups.size(), qsizetype(k.groups.size()));
    for (size_t i = 0; i < k.groups.size(); ++i) {
      const auto& [title, loc, len] = k.groups[i];
      EXPECT_EQ(groups[qsizetype(i)].title.value_or("-"), QString::fromUtf8(title)) << i;
      EXPECT_EQ(groups[qsizetype(i)].location, loc) << i;
      EXPECT_EQ(groups[qsizetype(i)].length, len) << i;
      // A group without a title gets a header of height 0, so it splits the glyphs without room
      // for a heading.
      EXPECT_EQ(c.groupHeaderHeightForCollectionView_group(nullptr, &groups[qsizetype(i)]), groups[qsizetype(i)].title ? 42 : 0);
    }
  }
}

// Typing one letter asks for that very character, so A does not stop at Aacute; two letters are
// compared with the start of the name. The last check shows that case counts.
TEST(FontViewGrouping, TypeSelectAndCellSize) {
  Tab t;
  auto* A = t.font->glyphForName("A");
  auto* Aacute = t.font->glyphForName("Aacute");
  auto* a = t.font->glyphForName("a");
  EXPECT_TRUE(t.c.collectionView_nameOfItem_startsWith(nullptr, A, "A"));
  EXPECT_FALSE(t.c.collectionView_nameOfItem_startsWith(nullptr, Aacute, "A"));  // one letter: by Unicode value
  EXPECT_TRUE(t.c.collectionView_nameOfItem_startsWith(nullptr, Aacute, "Aa"));
  EXPECT_FALSE(t.c.collectionView_nameOfItem_startsWith(nullptr, a, "A"));
  // A size that is not whole is rounded, 99.6 to 100, and used for both sides of the cell.
  defaults().setDouble(99.6, "glyphIconCollectionSize");
  EXPECT_EQ(t.c.cellSizeForCollectionView(nullptr), QSizeF(100, 100));
  // The size is a shared setting, so a round value is left behind for the tests that follow.
  defaults().setDouble(100, "glyphIconCollectionSize");
}

TEST(FontViewController, ZoomSelectionAndDoubleClick) {
  Tab t;
  struct Z {
    double from;
    bool in;
    double to;
  };
  // The steps end at 40 and 128: zooming in from 125 gives 128 and from 128 changes nothing. A
  // size of 30, below the range, comes to 40 whether zooming in or out.
  for (const Z& z : {Z{125, true, 128}, Z{128, true, 128}, Z{45, false, 40}, Z{30, true, 40}, Z{30, false, 40}}) {
    t.c.fontIconView->setIconHeight(z.from);
    z.in ? t.c.zoomIn() : t.c.zoomOut();
    EXPECT_EQ(t.c.fontIconView->iconHeight(), z.to) << z.from;
  }
  t.c.setIconSize(100);
  t.c.selectAll();
  EXPECT_EQ(t.c.vezozuArray.selectionIndexes().size(), kAll.size());
  t.c.deselectAll();
  EXPECT_TRUE(t.c.selectedLayers().isEmpty());
  // With nothing selected the active layer is null, so callers have to test it before use.
  EXPECT_EQ(t.c.activeLayer(), nullptr);
  t.c.vezozuArray.setSelectionIndexes({1, 2});
  t.c.invertSelection();
  // Two of ten glyphs were selected, so eight must be selected after inverting.
  EXPECT_EQ(t.c.vezozuArray.selectionIndexes().size(), kAll.size() - 2);
  EXPECT_FALSE(t.c.vezozuArray.selectionIndexes().contains(1));
  t.c.selectGlyph(t.font->glyphForName("B"));
  ASSERT_TRUE(t.c.activeLayer());
  EXPECT_EQ(t.c.activeLayer()->parent()->name(), QStringLiteral("B"));
  QList<VQLayer*> opened;
  QObject::connect(&t.c, &VQFontViewController::openVezozuInNewTab, [&](const QList<VQLayer*>& l) { opened = l; });
  t.c.doubleClickedCollectionView(t.c.fontIconView);
  EXPECT_TRUE(opened.isEmpty());  // not inside the click
  // The signal is delivered from the event loop, after the double click has returned; without this
  // call the list would still be empty.
  QApplication::processEvents();
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened.first()->parent()->name(), QStringLiteral("B"));
}

// ---------------------------------------------------------------------------------------------
// Cells.

class Host : public VQGlyphCellHost {
 public:
  // The overrides read the public fields below, so a test picks the master or dark mode by
  // assigning to them.
  quint64 masterIndex() const override { return master; }
  // Collected instead of shown, so a test can count the errors and no dialog blocks the run.
  void presentError(const platform::Error& e) override { errors << e.localizedDescription(); }
  void presentImportFailure(const QString& f) override { failures << f; }
  bool isDarkMode() const override { return dark; }
  quint64 master = 0;
  bool dark = false;
  QStringList errors, failures;
};

TEST(GlyphCell, GeometryOfNameFieldUnicodeAndGlyphFrame) {
  auto font = makeFilterFont();
  // Expected layout of a square tile, with frames measured from the bottom left.
  struct Case {
    const char* glyph;
    int size;
    bool hideUnicode;
    bool fieldVisible;
    bool hasUnicode;
    double fieldWidth;
    double unicodeX;  // -1: none
    QRectF glyphFrame;
  };
  // The frame is one less than the tile on each side. From size 51 on, 10 at the bottom go to the
  // name: 51 gives 50 by 40, while 50 still gives 49 by 49. Without a Unicode label the name field
  // is 6 narrower than the tile, as in 94 to 88. The label is missing at 94 and present at 100,
  // but a.sc has none even at 120.
  const Case cases[] = {
      {"A", 49, false, false, false, 43, -1, QRectF(0, 0, 48, 48)},
      {"A", 50, false, true, false, 44, -1, QRectF(0, 0, 49, 49)},
      {"A", 51, false, true, false, 45, -1, QRectF(0, 10, 50, 40)},
      {"A", 94, false, true, false, 88, -1, QRectF(0, 10, 93, 83)},
      {"A", 100, false, true, true, 62, 99 - 33, QRectF(0, 10, 99, 89)},
      {"uni1F600", 100, false, true, true, 55, 99 - 40, QRectF(0, 10, 99, 89)},
      {"Aacute", 100, false, true, true, 62, 99 - 38, QRectF(0, 10, 99, 89)},
      {"A", 100, true, true, true, 87, 99 - 12.5, QRectF(0, 10, 99, 89)},
      {"a.sc", 120, false, true, false, 114, -1, QRectF(0, 10, 119, 109)},
  };
  Host host;
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.glyph) + " " + std::to_string(k.size));
    // Has to be in place before updateDrawUnicode() and the layout that follows, since the label
    // and the field width depend on it.
    defaults().setBool(k.hideUnicode, "VQHideUnicodeInFontView");
    VQCollectionViewItemController c(&host);
    c.updateDrawUnicode();
    c.setRepresentedObject(font->glyphForName(k.glyph));
    c.itemView()->setFrameSize(QSize(k.size, k.size));
    // Asks isHidden(), the widget's own flag. The tile is never shown on screen, so isVisible()
    // would be false in every case.
    EXPECT_EQ(!c.nameTextField()->isHidden(), k.fieldVisible);
    EXPECT_EQ(c.itemView()->hasUnicode(), k.hasUnicode);
    EXPECT_EQ(c.nameTextField()->width(), k.fieldWidth);
    const auto [at, text] = c.itemView()->unicodeLabel();
    if (k.unicodeX < 0) {
      EXPECT_TRUE(text.isEmpty());
    } else {
      EXPECT_EQ(at.x(), k.unicodeX);
      // One sign takes the place of the code. It is narrower, which is why the name field of the
      // same glyph grows from 62 to 87.
      if (k.hideUnicode) EXPECT_EQ(text, QString::fromUtf8("\U0001F184"));
    }
    EXPECT_EQ(c.itemView()->glyphFrame(), k.glyphFrame);
  }
  defaults().setBool(false, "VQHideUnicodeInFontView");
}

QImage render(VQCollectionViewItemController& c, int size) {
  c.itemView()->setFrameSize(QSize(size, size));
  QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
  // White matters: tints are translucent, and the expected colours are worked out over white.
  img.fill(Qt::white);
  QPainter p(&img);
  c.itemView()->drawTile(&p);
  return img;
}

// Share of dark pixels in a rectangle given in the tile's y-up coordinates.
double ink(const QImage& img, QRectF r) {
  // The rectangle has to lie inside the image, as its corners are cut to whole pixels but not
  // checked against the edges.
  int dark = 0, all = 0;
  for (int y = int(r.top()); y < int(r.bottom()); ++y)
    for (int x = int(r.left()); x < int(r.right()); ++x) {
      ++all;
      // Image rows run downwards, so y is flipped: in a tile of 200, y 0 reads row 199.
      dark += qGray(img.pixel(x, img.height() - 1 - y)) < 100;
    }
  // A rectangle without pixels counts as no ink, which also avoids dividing by zero.
  return all ? double(dark) / all : 0;
}

TEST(GlyphCell, RenderedTileHasInkWhereTheOutlineIs) {
  auto font = std::make_unique<VQFont>();
  auto g = std::make_unique<VQGlyph>(QStringLiteral("o"));
  VQGlyph* o = font->addGlyph(std::move(g));
  VQLayer* l = o->layerForKey(font->fontMasterAtIndex(0)->id());
  l->setWidth(600);
  // An "o" as two rectangles: outer counter-clockwise, inner clockwise (the counter).
  l->addPath(fixtureRect(50, 0, 550, 700));
  auto inner = fixtureRect(150, 100, 450, 600);
  inner->reverse();
  l->addPath(std::move(inner));
  Host host;
  VQCollectionViewItemController c(&host);
  c.setRepresentedObject(o);
  const QImage img = render(c, 200);
  // Fit: frame (0, 10, 199, 189); scale 189 / 1300; baseline where ascender and descender centre.
  const double s = 189.0 / 1300, x0 = (199 - 600 * s) / 2, y0 = 10 + 189 / 2.0 - (800 - 200) * s / 2;
  // Maps font units to the tile and pulls each side in by one pixel, so that antialiased edges do
  // not count. With s about 0.145 and x0 about 55.9, the strip from 60 to 140 covers x 65.6 to
  // 75.2.
  auto toTile = [&](double x0g, double y0g, double x1g, double y1g) {
    return QRectF(QPointF(x0 + x0g * s + 1, y0 + y0g * s + 1), QPointF(x0 + x1g * s - 1, y0 + y1g * s - 1));
  };
  EXPECT_GT(ink(img, toTile(60, 10, 140, 690)), 0.95) << "left stem";
  EXPECT_LT(ink(img, toTile(160, 110, 440, 590)), 0.02) << "counter";
  // The outline starts near x 63, so this strip must be empty. It begins at y 12 to stay above the
  // name at the bottom.
  EXPECT_LT(ink(img, QRectF(2, 12, 10, 150)), 0.02) << "margin";
}

TEST(GlyphCell, LabelsTintsAndSelection) {
  auto font = makeFilterFont();
  Host host;
  // Chosen before a cell is drawn, because the layer label looked for belongs to this master.
  host.master = 3;
  const auto& labels = VQGlyphFiltering::labelColors();
  auto at = [](const QImage& img, int x, int yUp) { return QColor(img.pixel(x, img.height() - 1 - yUp)); };
  // Allows a difference of up to 5 per channel for rounding in the blending.
  auto near = [](const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) < 6 && std::abs(a.green() - b.green()) < 6 && std::abs(a.blue() - b.blue()) < 6;
  };
  // Blends each channel by hand: at alpha 0.4, a label channel of 0.5 gives 0.6 + 0.2 = 0.8.
  auto over = [](const QColor& label, double alpha) {  // label at alpha over white
    return QColor::fromRgbF(1 - alpha + label.redF() * alpha, 1 - alpha + label.greenF() * alpha, 1 - alpha + label.blueF() * alpha);
  };
  // "a" has the layer label 4 on master 3: the whole tile but its cut top-left corner.
  {
    VQCollectionViewItemController c(&host);
    c.setRepresentedObject(font->glyphForName("a"));
    const QImage img = render(c, 100);
    EXPECT_TRUE(near(at(img, 95, 50), over(labels[4], 0.4))) << at(img, 95, 50).name().toStdString() << " " << over(labels[4], 0.4).name().toStdString();
    EXPECT_TRUE(near(at(img, 3, 95), Qt::white)) << "corner cut by a diagonal of 17";
    // The point at height 95 is 3 from the left and 4 from the top, together 7 and within the cut
    // of 17. This one is 3 and 29 away, well past the diagonal.
    EXPECT_TRUE(near(at(img, 3, 70), over(labels[4], 0.4)));
  }
  // A glyph label and a layer label: glyph colour on the left half, layer colour on the right.
  {
    font->glyphForName("a")->setColorIndex(1);
    VQCollectionViewItemController c(&host);
    c.setRepresentedObject(font->glyphForName("a"));
    const QImage img = render(c, 100);
    EXPECT_TRUE(near(at(img, 5, 50), over(labels[1], 0.4)));
    EXPECT_TRUE(near(at(img, 95, 50), over(labels[4], 0.4)));
    // -1 means no label, which undoes the change to the font shared by these blocks.
    font->glyphForName("a")->setColorIndex(-1);
  }
  // A changed glyph gets an 8 % black tint; selection blends towards it.
  {
    VQCollectionViewItemController c(&host);
    VQGlyph* one = font->glyphForName("one");
    one->updateChangeCount(0);
    c.setRepresentedObject(one);
    const QImage img = render(c, 100);
    EXPECT_TRUE(near(at(img, 3, 50), QColor::fromRgbF(0.92, 0.92, 0.92)));
    c.itemView()->setSelected(true);
    const QImage sel = render(c, 100);
    // The selection colour itself is not fixed here; it only has to differ from both plain white
    // and the unselected tint.
    EXPECT_FALSE(near(at(sel, 3, 50), Qt::white));
    EXPECT_FALSE(near(at(sel, 3, 50), QColor::fromRgbF(0.92, 0.92, 0.92)));
  }
}

// Follows a drop through its stages, entering, preparing and performing, and compares the outcome
// with an independent reading of the same SVG. The path mixes lines, a cubic curve, a quadratic
// and its smooth continuation, and the rectangle has rounded corners.
TEST(GlyphCell, SvgDropGivesTheOutlineFontToolsDraws) {
  QTemporaryDir dir;
  const QByteArray svg = R"~(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 600 800">
      <path d="M100 0 L500 0 L500 700 C400 750 200 750 100 700 Z M200 100 Q300 50 400 100 T400 300 L200 300 Z"/>
      <rect x="50" y="720" width="80" height="60" rx="10"/></svg>)~";
  const QString path = dir.filePath("glyph.svg");
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(svg);
  // Closed before the drop, so the whole text is on disk when the cell opens the file by its path.
  f.close();
  auto font = makeFilterFont();
  Host host;
  host.master = 2;
  VQCollectionViewItemController c(&host);
  VQGlyph* B = font->glyphForName("B");
  c.setRepresentedObject(B);
  // The layer of master 2, the one the host reports; a drop goes to the current master's layer.
  VQLayer* layer = B->existingLayerForKey("m2");
  // Dropped outlines are added behind the existing ones, so the new paths start at this index.
  const size_t before = layer->countOfPaths();
  EXPECT_TRUE(c.itemView()->draggingEntered({path}));
  EXPECT_TRUE(c.itemView()->highlighted());
  ASSERT_TRUE(c.itemView()->performDragOperation({path}));
  EXPECT_FALSE(c.itemView()->highlighted());
  const auto theirs = svgref::fontToolsPaths(svg, 800);
  ASSERT_EQ(layer->countOfPaths(), before + theirs.size());
  for (size_t i = 0; i < theirs.size(); ++i) {
    const VQPath* p = layer->pathAtIndex(before + i);
    // Checked before the nodes are compared, as the loop indexes both sides by the same count.
    ASSERT_EQ(p->countOfNodes(), theirs[i].second.size()) << i;
    for (size_t k = 0; k < p->countOfNodes(); ++k) {
      EXPECT_EQ(p->nodes()[k]->type(), theirs[i].second[k].type);
      EXPECT_NEAR(p->nodes()[k]->position().x(), theirs[i].second[k].x, 1e-6);
      EXPECT_NEAR(p->nodes()[k]->position().y(), theirs[i].second[k].y, 1e-6);
    }
  }
  // Two files, an EPS file or a broken SVG: refused, the layer as it was.
  EXPECT_FALSE(c.itemView()->draggingEntered({path, path}));
  // Too many files or a wrong suffix are turned down before the drop. The broken SVG has an
  // acceptable name and fails only once it is read, since its L has no coordinates.
  EXPECT_FALSE(c.itemView()->prepareForDragOperation({dir.filePath("x.eps")}));
  const QString broken = dir.filePath("broken.svg");
  QFile b(broken);
  ASSERT_TRUE(b.open(QIODevice::WriteOnly));
  b.write("<svg><path d='M0 0 L'/></svg>");
  b.close();
  const size_t now = layer->countOfPaths();
  EXPECT_FALSE(c.itemView()->performDragOperation({broken}));
  EXPECT_EQ(layer->countOfPaths(), now);
  // Only the failed drop reaches the host; the refused drags report nothing.
  EXPECT_EQ(host.errors.size(), 1);
  // An image becomes the layer's background image and turns background images on.
  const QString png = dir.filePath("pic.png");
  QImage(4, 4, QImage::Format_RGB32).save(png);
  // Turned off first, so that the true at the end can only come from the drop.
  defaults().setBool(false, "showBackgroundImage");
  ASSERT_TRUE(c.itemView()->performDragOperation({png}));
  ASSERT_TRUE(layer->backgroundImage());
  EXPECT_EQ(layer->backgroundImage()->imagePath(), png);
  EXPECT_TRUE(defaults().boolForKey("showBackgroundImage"));
}

}  // namespace

namespace {

// Saves one tab's state and loads it into a second tab with its own equal font, then loads a
// damaged copy into a third. The font is set before the state, as selections and masters are
// checked against it.
TEST(FontViewController, RestorableStateRoundTripsAndIsClamped) {
  Tab t;
  t.c.vezozuGroupTreeController->setSelectionIndexPaths({{0, 0}});
  t.search("a");
  t.c.setMasterIndex(2);
  t.c.vezozuArray.setSelectionIndexes({1, 2});
  t.c.setIconSize(80);
  const QVariantMap state = t.c.encodeRestorableState();
  EXPECT_EQ(state.value("VQFontViewSearchString"), QStringLiteral("a"));
  EXPECT_EQ(state.value("VQFontViewMasterIndex").toInt(), 2);

  Tab u;
  u.c.restoreState(state);
  EXPECT_EQ(u.c.vezozUearchField->text(), QStringLiteral("a"));
  EXPECT_EQ(u.c.masterIndex(), 2u);
  EXPECT_EQ(shown(u.c), shown(t.c));
  EXPECT_EQ(u.c.vezozuArray.selectionIndexes(), (QList<qsizetype>{1, 2}));
  EXPECT_EQ(u.c.fontIconView->iconHeight(), 80);

  // Stored state from another font: out-of-range selections, paths and masters fall away.
  QVariantMap stale = state;
  // Of these only 3 is a position in the list of ten. With the search text removed as well,
  // nothing hides that glyph and it stays selected.
  stale["VQFontViewSelectedVezozu"] = QVariantList{3, 999, -4};
  stale["VQFontViewCategorieSelection"] = QVariantList{7, 3};
  stale["VQFontViewMasterIndex"] = 12;
  stale.remove("VQFontViewSearchString");
  Tab v;
  v.c.restoreState(stale);
  // A master that does not exist falls back to the first one, not to the nearest valid index.
  EXPECT_EQ(v.c.masterIndex(), 0u);
  EXPECT_EQ(v.c.vezozuArray.selectionIndexes(), QList<qsizetype>{3});
  t.c.setIconSize(100);
}

TEST(FontViewController, SelectionFieldsShowAgreementOrMarkers) {
  Tab t;
  // Raises the flag by hand and calls the refresh directly, so the fields can be read at once
  // without going through the event loop.
  t.c.needsUpdateSelectedLayers = true;
  t.c.__updateSelectedLayers();
  EXPECT_EQ(t.c.leftKerningGroup.value<VQSelectionMarker>(), VQSelectionMarker::NoSelection);
  EXPECT_TRUE(t.c.selectedLayersField.isEmpty());
  // A and B: B has the left group "B", A none; both export; A has the colour label 0.
  t.c.vezozuArray.setSelectionIndexes({0, 1});
  t.c.needsUpdateSelectedLayers = true;
  t.c.__updateSelectedLayers();
  EXPECT_EQ(t.c.leftKerningGroup.value<VQSelectionMarker>(), VQSelectionMarker::MultipleValues);
  EXPECT_EQ(t.c.rightKerningGroup.toString(), QString());
  EXPECT_EQ(t.c.exportVezozu.toBool(), true);
  EXPECT_EQ(t.c.selectedLayersField.size(), 2);
  // B has no label and adds nothing to the set, not even a -1.
  EXPECT_EQ(t.c.selectedColorIndexes, QSet<int>{0});
  // A burst of refresh requests gives one refresh.
  int posted = 0;
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      "VQUpdateInterface", nullptr, [&](const platform::Notification&) { ++posted; });
  for (int i = 0; i < 20; ++i) t.c._updateSelectedLayers();
  QApplication::processEvents();
  // The observer refers to a local counter, so it has to go before the test returns.
  platform::NotificationCenter::defaultCenter().removeObserver(token);
  EXPECT_EQ(posted, 1);
}

}  // namespace

namespace {

// Uses the tab only through what the factory returns, as a window does, then checks that the
// concrete controller stands behind it.
TEST(FontViewController, TheWindowMakesTheTabByClassName) {
  auto tab = makeFontViewController();
  ASSERT_TRUE(tab);
  auto* mine = dynamic_cast<VQFontViewController*>(tab.get());
  ASSERT_TRUE(mine);
  EXPECT_EQ(mine->title(), QStringLiteral("Font"));
  auto font = std::shared_ptr<VQFont>(makeFilterFont().release());
  tab->setRepresentedObject(font);
  mine->removeSidebarFilters();
  // With the sidebar filters gone and no search text, the tab lists one layer for each glyph of
  // the font.
  EXPECT_EQ(tab->allLayers().size(), qsizetype(font->countOfVezozu()));
  EXPECT_EQ(tab->contentView(), mine->fontIconView);
  // The archive the window keeps round-trips through the tab's coder.
  mine->vezozUearchField->setText("a");
  platform::KeyedArchiver archiver;
  tab->encodeRestorableStateWithCoder(archiver);
  // Completes the archive; its data is taken only after this and after the error check.
  archiver.finishEncoding();
  ASSERT_FALSE(archiver.hasError()) << archiver.error().localizedDescription().toStdString();
  platform::KeyedUnarchiver unarchiver(archiver.encodedData(), {});
  auto other = makeFontViewController();
  // Both tabs share one font, and it is set before the state is restored.
  other->setRepresentedObject(font);
  other->restoreStateWithCoder(unarchiver);
  EXPECT_EQ(static_cast<VQFontViewController*>(other.get())->vezozUearchField->text(), QStringLiteral("a"));
}

}  // namespace
