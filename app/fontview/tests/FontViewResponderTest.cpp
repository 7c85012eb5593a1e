// The font tab as a responder: its search texts made while idle and kept up with edits, the
// validation of the window's menu items, and keys it leaves going on to the window.
#include "FontTabFixture.h"
#include "OutlineFont.h"
#include "app/tests/SampleWindowFixture.h"
#include "app/document/VQDocument.h"
#include "app/document/VQDocumentWindow.h"
#include "app/editview/VQEditViewController.h"
#include "app/fontview/VQFontViewController.h"
#include "kit/VQTabBarControl.h"
#include "app/window/VQWindowController.h"
#include "core/plugin/VQToolSelect.h"
#include "platform/ClassRegistry.h"
#include "platform/Menu.h"
#include "platform/UserDefaults.h"
#include "platform/Window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace {

void drainEvents() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

QStringList shownNames(const VQFontViewController& c) {
  QStringList names;
  for (const VQGlyph* g : c.vezozuArray.arrangedObjects()) names << g->name();
  return names;
}

// What the search shows, worked out glyph by glyph without the tab.
QStringList expectedFor(const VQFontViewController& c, const VQFont& font, const QString& text) {
  auto p = c.searchPredicate(text);
  QStringList names;
  for (size_t i = 0; i < font.countOfVezozu(); ++i)
    if (p->evaluateWithObject(font.glyphAtIndex(i))) names << font.glyphAtIndex(i)->name();
  return names;
}

// Lets the tab be idle until its search texts are made; answers how many turns that took.
int idleUntilTextsAreMade(VQFontViewController& c) {
  int turns = 0;
  QElapsedTimer t;
  t.start();
  while (c.vezozuArray.isMakingSearchTexts() && t.elapsed() < 20000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    ++turns;
  }
  return turns;
}

// ---------------------------------------------------------------------------------------------
// Search texts.

// On a real font (DejaVu Sans letters under their database names, six copies): the texts are
// made in slices while the tab is idle after opening; a search before that, and after each kind
// of edit, shows exactly what reading every glyph shows, and only edited vezozu are made again.
TEST(FontTabSearchTexts, MadeWhenIdleAndOnlyForEditedVezozu) {
  platform::UserDefaults::standard().setInteger(0, "GlyphListSearchState");
  platform::UserDefaults::standard().setBool(false, "GlyphListSearchStateRegex");
  platform::UserDefaults::standard().setBool(false, "GlyphListSearchStateMatchCase");
  std::shared_ptr<VQFont> font(outlinefont::make({{0x21, 0x7E}, {0xA1, 0x17F}, {0x370, 0x3FF}, {0x400, 0x4FF}}, 1, 6).release());
  const size_t count = font->countOfVezozu();
  ASSERT_GT(count, 2 * VQFontViewArrayController::kSearchTextsSlice);
  VQFontViewController c;
  c.setRepresentedObject(font);
  c.removeSidebarFilters();
  const VQGlyphSearchTexts& texts = c.vezozuArray.searchTexts();
  // Opening makes no texts; they wait for idle time.
  EXPECT_TRUE(c.vezozuArray.isMakingSearchTexts());
  EXPECT_EQ(texts.countOfTextsMade(), 0u);
  // A search before they are made reads the vezozu.
  c.vezozUearchField->setText("acute");
  EXPECT_EQ(shownNames(c), expectedFor(c, *font, "acute"));
  EXPECT_GT(shownNames(c).size(), 20);
  EXPECT_EQ(texts.countOfTextsMade(), 0u);
  // Idle time makes them a slice per turn of the event loop.
  EXPECT_GE(idleUntilTextsAreMade(c), int(count / VQFontViewArrayController::kSearchTextsSlice));
  EXPECT_TRUE(texts.isComplete(font.get()));
  EXPECT_EQ(texts.countOfTextsMade(), count);

  struct Edit {
    const char* what;
    std::function<void()> edit;
    quint64 made;  // texts made again
    const char* search;
    QStringList expected;  // when empty: only compared with reading every glyph
  };
  const Edit edits[] = {
      {"renaming", [&] { ASSERT_TRUE(font->glyphForName("Eacute")->setName("Equux")); }, 1, "quu", {"Equux"}},
      {"a Unicode value", [&] { font->glyphForName("A")->setUnicodes({"0041", "F8FF"}); }, 1, "f8ff", {"A"}},
      {"adding", [&] {
         auto g = std::make_unique<VQGlyph>("quux.alt");
         g->unicodes_ = {"E0A7"};
         font->addGlyph(std::move(g));
       }, 1, "e0a7", {"quux.alt"}},
      {"removing", [&] { font->removeGlyph(font->glyphForName("Equux")); }, 0, "quu", {"quux.alt"}},
      {"reordering", [&] {
         VQGlyph* alt = font->glyphForName("quux.alt");
         font->insertGlyph(font->removeGlyph(alt), 0);
         VQGlyph* a = font->glyphForName("a");
         font->addGlyph(font->removeGlyph(a));
       }, 0, "quu", {"quux.alt"}},
      {"renaming many", [&] {
         for (const char* n : {"B", "C", "D"}) ASSERT_TRUE(font->glyphForName(n)->setName(QStringLiteral("%1.quux").arg(n)));
       }, 3, "quux", {"quux.alt", "B.quux", "C.quux", "D.quux"}},
      {"a note, which a search reads", [&] { font->glyphForName("A")->setNote("a Note"); }, 1, "a note", {"A"}},
      {"nothing a search reads", [&] { font->glyphForName("A")->setCategory("Mark"); }, 0, "acute", {}},
  };
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.what);
    const quint64 made = texts.countOfTextsMade();
    e.edit();
    c.vezozUearchField->setText(QString::fromLatin1(e.search));
    const QStringList before = shownNames(c);
    EXPECT_EQ(before, expectedFor(c, *font, e.search));
    if (!e.expected.isEmpty()) EXPECT_EQ(before, e.expected);
    idleUntilTextsAreMade(c);
    EXPECT_TRUE(texts.isComplete(font.get()));
    EXPECT_EQ(texts.countOfTextsMade(), made + e.made);
    // And again once the edited vezozu have their texts.
    c.filterVezozu(nullptr);
    c.vezozUearchField->clear();
    c.vezozUearchField->setText(QString::fromLatin1(e.search));
    EXPECT_EQ(shownNames(c), before);
  }
  // Another font starts over; no font, nothing is made.
  std::shared_ptr<VQFont> other(makeFilterFont().release());
  c.setRepresentedObject(other);
  idleUntilTextsAreMade(c);
  EXPECT_TRUE(texts.isComplete(other.get()));
  c.vezozUearchField->setText("a.sc");
  EXPECT_EQ(shownNames(c), (QStringList{"a", "a.sc"}));
  c.setRepresentedObject(nullptr);
  EXPECT_FALSE(c.vezozuArray.isMakingSearchTexts());
}

// A search straight after opening a font large enough for several threads: read on several
// threads or on one, it shows what reading every glyph shows.
TEST(FontTabSearchTexts, FirstSearchOnThreadsAsOnOne) {
  platform::UserDefaults::standard().setInteger(0, "GlyphListSearchState");
  platform::UserDefaults::standard().setBool(false, "GlyphListSearchStateRegex");
  platform::UserDefaults::standard().setBool(false, "GlyphListSearchStateMatchCase");
  std::shared_ptr<VQFont> font = std::make_shared<VQFont>(true);
  for (int i = 0; i < 20000; ++i) {
    auto g = std::make_unique<VQGlyph>(i % 9 == 4 ? QStringLiteral("\u00e9t\u00e9%1").arg(i) : QStringLiteral("glyph%1").arg(i));
    if (i % 4) g->unicodes_ = {QStringLiteral("%1").arg(0xE000 + i, 4, 16, QLatin1Char('0')).toUpper()};
    if (i % 11 == 0) g->note_ = QStringLiteral("\u00c9T\u00c9 note %1").arg(i);
    g->storeCategory_ = true, g->category_ = i % 2 ? QStringLiteral("Letter") : QStringLiteral("Symbol");
    font->addGlyph(std::move(g));
  }
  ASSERT_GE(font->countOfVezozu(), VQFontViewArrayController::kReadSearchTextsOnThreads);
  struct Threads {
    ~Threads() { VQGlyphSearchTexts::setThreads(-1); }
  } restore;
  for (int threads : {1, 0}) {
    SCOPED_TRACE(threads);
    VQGlyphSearchTexts::setThreads(threads);
    for (const char* text : {"ete", "e12", "1999", "note 11"}) {
      SCOPED_TRACE(text);
      VQFontViewController c;
      c.setRepresentedObject(font);
      c.removeSidebarFilters();
      ASSERT_EQ(c.vezozuArray.searchTexts().countOfTextsMade(), 0u);
      c.vezozUearchField->setText(QString::fromLatin1(text));
      const QStringList shown = shownNames(c);
      EXPECT_FALSE(shown.isEmpty());
      EXPECT_EQ(shown, expectedFor(c, *font, QString::fromLatin1(text)));
      // The pass reads the vezozu; the idle slices make the texts.
      EXPECT_EQ(c.vezozuArray.searchTexts().countOfTextsMade(), 0u);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Menu validation.

TEST(FontTabMenuValidation, UndoRedoAndDuplicateFollowTheSelection) {
  FilterFontTab t;
  VQFontViewController& c = t.c;
  platform::MenuItem undo("Undo", "undo:"), redo("Redo", "redo:"), duplicate("Duplicate", "duplicate:"),
      other("Copy", "copy:");
  auto states = [&] {
    return std::vector<bool>{c.validateMenuItem(undo), c.validateMenuItem(redo), c.validateMenuItem(duplicate),
                             c.validateMenuItem(other)};
  };
  VQGlyph* a = t.font->glyphForName("a");
  VQGlyph* b = t.font->glyphForName("B");
  auto select = [&](std::initializer_list<VQGlyph*> vezozu) {
    QList<qsizetype> indexes;
    for (VQGlyph* g : vezozu) indexes << c.vezozuArray.indexOfObject(g);
    c.fontIconView->setSelectionIndexes(indexes);
    c.vezozuArray.setSelectionIndexes(indexes);
  };

  // Without a document: nothing to undo or redo with nothing selected.
  EXPECT_EQ(states(), (std::vector<bool>{false, false, false, true}));
  // A glyph's own history with it selected.
  select({a});
  EXPECT_EQ(states(), (std::vector<bool>{false, false, true, true}));
  a->setNote("changed");
  ASSERT_TRUE(a->undoManager()->canUndo());
  EXPECT_EQ(states(), (std::vector<bool>{true, false, true, true}));
  a->undoManager()->undo();
  EXPECT_EQ(a->note(), "Note with A.SC inside");
  EXPECT_EQ(states(), (std::vector<bool>{false, true, true, true}));
  // Two selected: either one that can is enough, in whatever order they are selected.
  select({b, a});
  EXPECT_EQ(states(), (std::vector<bool>{false, true, true, true}));
  b->setNote("changed");
  EXPECT_EQ(states(), (std::vector<bool>{true, true, true, true}));
  select({b});
  EXPECT_EQ(states(), (std::vector<bool>{true, false, true, true}));

  // With a document: nothing selected follows the document's history, a selection its own.
  VQDocument document;
  VQWindowController window(&document);
  c.setWindowController(&window);
  select({});
  EXPECT_EQ(states(), (std::vector<bool>{false, false, false, true}));
  // A change whose undo records its redo, as every model setter does.
  std::function<void()> flip;
  flip = [&] { document.undoManager()->registerUndo(flip); };
  flip();
  EXPECT_EQ(states(), (std::vector<bool>{true, false, false, true}));
  document.undoManager()->undo();
  EXPECT_EQ(states(), (std::vector<bool>{false, true, false, true}));
  select({a});
  EXPECT_EQ(states(), (std::vector<bool>{false, true, true, true}));
  a->undoManager()->removeAllActions();
  EXPECT_EQ(states(), (std::vector<bool>{false, false, true, true}));
  c.setWindowController(nullptr);
}

// Items of the search menu reach the same validation through the window's menus.
TEST(FontTabMenuValidation, SearchItemsByTheirRepresentedObject) {
  FilterFontTab t;
  auto& d = platform::UserDefaults::standard();
  struct Case {
    int state;
    bool matchCase, regex;
    const char* item;
    bool enabled;
    platform::MenuItem::State mark;
  };
  using S = platform::MenuItem::State;
  const Case cases[] = {
      {1, false, false, "Name", true, S::On},       {1, false, false, "All", true, S::Off},
      {3, false, false, "Note", true, S::On},       {0, true, false, "Match Case", true, S::On},
      {0, false, false, "Match Case", true, S::Off}, {0, false, false, "Regex", true, S::Off},
      {0, false, true, "All", false, S::On},        {2, true, true, "Match Case", false, S::On},
      {2, false, true, "Regex", true, S::On},       {0, false, false, "Something else", true, S::Mixed},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.item);
    d.setInteger(k.state, "GlyphListSearchState");
    d.setBool(k.matchCase, "GlyphListSearchStateMatchCase");
    d.setBool(k.regex, "GlyphListSearchStateRegex");
    platform::MenuItem item(QString::fromLatin1(k.item), "glyphlistSearchMode:");
    item.setRepresentedObject(QString::fromLatin1(k.item));
    item.setState(S::Mixed);  // left alone by items that carry no mark
    EXPECT_EQ(t.c.validateMenuItem(item), k.enabled);
    EXPECT_EQ(item.state(), k.mark);
  }
  d.setBool(false, "GlyphListSearchStateRegex");
  d.setBool(false, "GlyphListSearchStateMatchCase");
  d.setInteger(0, "GlyphListSearchState");
}

// ---------------------------------------------------------------------------------------------
// Keys in a document window.

class FontTabKeysTest : public SampleWindowTest {
 protected:
  void SetUp() override {
    SampleWindowTest::SetUp();
    if (HasFatalFailure()) return;
    // Reached through a symbolic link, as a designer's folder of fonts often is.
    link_ = dir_.filePath("Linked.morvane");
    ASSERT_TRUE(QFile::link(sample_, link_));
  }
  VQWindowController* open() {
    auto* w = openWindow(link_);
    if (w) {
      w->window()->resize(1000, 700);
      w->window()->show();
      drainEvents();
    }
    return w;
  }
  QString link_;
};

TEST_F(FontTabKeysTest, KeysTheTabLeavesReachTheWindow) {
  VQWindowController* w = open();
  ASSERT_TRUE(w);
  VQTabBarControl* bar = w->tabBarControl();
  ASSERT_GE(bar->countOfTabItems(), 2u);
  bar->selectTabItemAtIndex(0);
  drainEvents();
  auto* tab = dynamic_cast<VQFontViewController*>(bar->tabItemAtIndex(0));
  ASSERT_TRUE(tab);
  ASSERT_GE(tab->representedObject()->countOfFontMasters(), 2u);
  QWidget* grid = tab->fontIconView;
  grid->setFocus(Qt::OtherFocusReason);
  drainEvents();
  // The tab's next responder is above its view in the window, up to the window controller.
  ASSERT_TRUE(tab->nextResponder());
  EXPECT_EQ(tab->nextResponder()->targetForAction("keyDown:"), static_cast<platform::Responder*>(w));

  // Command with a digit: the window shows that master in the font tab too.
  QTest::keyClick(grid, Qt::Key_2, Qt::ControlModifier);
  EXPECT_EQ(w->masterIndex(), 1u);
  EXPECT_EQ(tab->masterIndex(), 1u);
  QTest::keyClick(grid, Qt::Key_1, Qt::ControlModifier);
  EXPECT_EQ(tab->masterIndex(), 0u);
  EXPECT_EQ(bar->selectionIndex(), 0u);
  // Command-Option with a digit: the window selects that tab.
  QTest::keyClick(grid, Qt::Key_2, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_EQ(bar->selectionIndex(), 1u);
  bar->selectTabItemAtIndex(0);
  drainEvents();

  // Keys the grid takes stay there: typing selects by name, arrows move the selection.
  grid->setFocus(Qt::OtherFocusReason);
  QTest::keyClicks(grid, "H");
  ASSERT_EQ(tab->vezozuArray.selectedObjects().size(), 1);
  EXPECT_EQ(tab->vezozuArray.selectedObjects().first()->name(), "H");
  EXPECT_EQ(bar->selectionIndex(), 0u);
  EXPECT_EQ(tab->masterIndex(), 0u);
  // Command with the down arrow opens the selection in a new edit tab, and only that.
  const size_t tabs = bar->countOfTabItems();
  QTest::keyClick(grid, Qt::Key_Down, Qt::ControlModifier);
  drainEvents();
  EXPECT_EQ(bar->countOfTabItems(), tabs + 1);
}

// Without a window the tab still passes keys to its window controller, and never to itself.
TEST(FontTabKeys, WithoutAWindowKeysGoToTheWindowController) {
  FilterFontTab t;
  EXPECT_EQ(t.c.nextResponder(), nullptr);
  QTest::keyClick(t.c.fontIconView, Qt::Key_2, Qt::ControlModifier);  // nowhere to go: nothing happens
  VQWindowController window(nullptr);
  t.c.setWindowController(&window);
  EXPECT_EQ(t.c.nextResponder(), static_cast<platform::Responder*>(&window));
  t.c.setWindowController(nullptr);
}

}  // namespace
