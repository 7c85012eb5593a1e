// The list table's own context menu, opened by injected right clicks: built for the selection
// when the clicked row is selected, for the clicked row's glyph alone otherwise, never for a
// click below the rows; a right click leaves the selection as it was. And the autohint item with
// the selection tool, whose hinting goes through its current sub-tool.
#include "FontTabFixture.h"
#include "app/fontview/VQFontListView.h"
#include "app/fontview/VQFontViewController.h"
#include "app/window/VQWindowController.h"
#include "core/fontview/VQGlyphFiltering.h"
#include "core/plugin/VQToolSelect.h"
#include "platform/Appearance.h"
#include "platform/Menu.h"
#include "platform/UserDefaults.h"
#include "plugins/tools/SelectionTool/MorvaneToolSelect.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <QWidgetAction>
#include <gtest/gtest.h>

namespace {

struct ListTab : FilterFontTab {
  ListTab() {
    c.setListViewMode(1);
    c.view()->resize(1000, 800);
    c.view()->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(c.view()));
    table = c.listViewTableview;
    menu = c.listViewContextMenu;
  }
  ~ListTab() {
    if (menu) menu->close();
  }
  QStringList names(const QList<VQGlyph*>& gs) const {
    QStringList out;
    for (const VQGlyph* g : gs) out << g->name();
    return out;
  }
  QPoint rowPoint(int row) const { return QPoint(40, table->rowViewportPosition(row) + table->rowHeight(row) / 2); }
  // A right click as the window system gives it: the press, then the menu request.
  void rightClick(QPoint at) {
    if (menu) menu->close();
    QTest::mousePress(table->viewport(), Qt::RightButton, {}, at);
    if (!menu->isVisible()) {
      QContextMenuEvent e(QContextMenuEvent::Mouse, at, table->viewport()->mapToGlobal(at));
      QApplication::sendEvent(table->viewport(), &e);
    }
    QTest::mouseRelease(table->viewport(), Qt::RightButton, {}, at);
  }
  // What the menu was built for: the vezozu its info item shows.
  QStringList menuVezozu() const {
    for (QAction* a : menu->actions())
      if (auto* w = qobject_cast<QWidgetAction*>(a))
        if (auto* info = dynamic_cast<VQGlyphDetailViewController*>(w->defaultWidget())) return names(info->representedObject());
    return {"(no info item)"};
  }
  int count(const QString& title) const {
    int n = 0;
    for (QAction* a : menu->actions()) n += a->text() == title;
    return n;
  }
  QList<qsizetype> selection() const { return c.vezozuArray.selectionIndexes(); }
  VQFontListViewTableView* table = nullptr;
  QPointer<QMenu> menu;
};

}  // namespace

TEST(ListContextMenu, BuiltForTheClickedRowOrTheSelection) {
  ListTab t;
  ASSERT_TRUE(t.menu);
  const QList<VQGlyph*> shown = t.c.vezozuArray.arrangedObjects();
  ASSERT_GE(shown.size(), 6);
  t.table->selectRow(1);
  t.table->selectionModel()->select(t.c.listModel->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  ASSERT_EQ(t.selection(), (QList<qsizetype>{1, 2}));
  struct Case {
    int row;
    QStringList vezozu;
  };
  const Case cases[] = {
      {2, {shown[1]->name(), shown[2]->name()}},  // a selected row: the whole selection
      {1, {shown[1]->name(), shown[2]->name()}},
      {4, {shown[4]->name()}},                    // another row: its glyph alone
      {0, {shown[0]->name()}},
  };
  for (const Case& k : cases) {
    t.rightClick(t.rowPoint(k.row));
    EXPECT_TRUE(t.menu->isVisible()) << k.row;
    EXPECT_EQ(t.table->clickedRow(), k.row);
    EXPECT_EQ(t.menuVezozu(), k.vezozu) << k.row;
    // Emptied before it is filled: one set of entries however often it opens.
    EXPECT_EQ(t.count("Copy Glyph Names"), 1) << k.row;
    // The right click chose nothing.
    EXPECT_EQ(t.selection(), (QList<qsizetype>{1, 2})) << k.row;
  }

  // Its entries act on what it was built for: the clicked row's glyph.
  t.rightClick(t.rowPoint(5));
  QMenu* copy = nullptr;
  for (QAction* a : t.menu->actions())
    if (a->text() == "Copy Glyph Names") copy = a->menu();
  ASSERT_TRUE(copy);
  for (QAction* a : copy->actions())
    if (a->text() == "Comma Separated") a->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), shown[5]->name() + ", ");

  // Below the last row there is nothing to act on: no menu, and the last one stays as it was.
  t.menu->close();
  const int last = int(shown.size()) - 1;
  const QPoint below(40, t.table->rowViewportPosition(last) + t.table->rowHeight(last) + 30);
  ASSERT_LT(below.y(), t.table->viewport()->height());
  t.rightClick(below);
  EXPECT_EQ(t.table->clickedRow(), -1);
  EXPECT_FALSE(t.menu->isVisible());
  EXPECT_EQ(t.menuVezozu(), QStringList{shown[5]->name()});
  // Asked for that menu directly it changes nothing either; nor for any other menu.
  t.c.menuNeedsUpdate(t.menu);
  EXPECT_EQ(t.menuVezozu(), QStringList{shown[5]->name()});
  QMenu other;
  other.addAction("keep");
  t.c.menuNeedsUpdate(&other);
  ASSERT_EQ(other.actions().size(), 1);
  EXPECT_EQ(other.actions().first()->text(), "keep");
}

TEST(ListContextMenu, ClosingClearsTheGridsActiveSelection) {
  ListTab t;
  t.c.fontIconView->setActiveSelection({3});
  t.rightClick(t.rowPoint(3));
  ASSERT_TRUE(t.menu->isVisible());
  t.menu->close();
  EXPECT_TRUE(t.c.fontIconView->activeSelection().isEmpty());
}

TEST(ListContextMenu, KeyboardMenuActsOnTheCurrentRow) {
  ListTab t;
  t.table->setCurrentIndex(t.c.listModel->index(3, 0));
  ASSERT_EQ(t.selection(), QList<qsizetype>{3});
  QContextMenuEvent e(QContextMenuEvent::Keyboard, QPoint(5, 5), t.table->viewport()->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(t.table->viewport(), &e);
  ASSERT_TRUE(t.menu->isVisible());
  EXPECT_EQ(t.menuVezozu(), QStringList{t.c.vezozuArray.arrangedObjects()[3]->name()});
}

// ---------------------------------------------------------------------------------------------
// The selection tool and the autohint item.

namespace {

// A sub-tool that cannot hint.
struct NoHinting : VQToolSelect {
  bool respondsToSelector(std::string_view s) const override {
    return s != "autohint:" && s != "autohintLayers:" && VQToolSelect::respondsToSelector(s);
  }
};

// An H: a crossbar 70 high between two stems 100 wide.
void drawH(VQLayer* layer) {
  while (layer->countOfPaths()) layer->takePathAtIndex(0);
  auto p = std::make_unique<VQPath>();
  const QPointF pts[] = {{50, 0},   {150, 0},   {150, 330}, {350, 330}, {350, 0},   {450, 0},
                         {450, 700}, {350, 700}, {350, 400}, {150, 400}, {150, 700}, {50, 700}};
  for (QPointF pt : pts) p->appendNodeRaw(std::make_unique<VQNode>(pt, LINE));
  layer->addPath(std::move(p));
}

}  // namespace

TEST(ListContextMenu, SelectionToolHintsThroughItsCurrentSubTool) {
  ListTab t;
  VQWindowController window(nullptr);
  auto select = std::make_shared<MorvaneToolSelect>();
  select->setClassName("MorvaneToolSelect");
  window.setToolInstances({select});
  window.setSelectedToolIndex(0);
  t.c.setWindowController(&window);
  VQGlyph* b = t.font->glyphForName("B");
  VQLayer* layer = b->existingLayerForKey("m0");
  drawH(layer);
  t.c.selectGlyph(b);
  const int row = int(t.c.vezozuArray.indexOfObject(b));

  auto autohintItem = [&]() -> QAction* {
    t.rightClick(t.rowPoint(row));
    for (QAction* a : t.menu->actions())
      if (a->text().startsWith("AutoHint")) return a;
    return nullptr;
  };
  for (VQToolSelect* sub : {static_cast<VQToolSelect*>(select->selectNormal()), static_cast<VQToolSelect*>(select->selectAllLayers())}) {
    select->setCurrentTool(sub);
    while (!layer->hints().empty()) layer->removeHintAtIndex(0);
    QAction* item = autohintItem();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->text(), "AutoHint PostScript");
    item->trigger();
    // The crossbar and the two stems.
    QStringList hints;
    for (const auto& h : layer->hints()) hints << QStringLiteral("%1 %2 %3").arg(h->horizontal() ? "h" : "v", h->origin(), h->target());
    EXPECT_EQ(hints, (QStringList{"h {0, 2} {0, 8}", "v {0, 11} {0, 1}", "v {0, 3} {0, 5}"}));
    // Undone as one step of the glyph.
    b->undoManager()->undo();
    EXPECT_TRUE(layer->hints().empty());
  }
  // A sub-tool that cannot hint: the composite offers nothing and passes nothing on.
  NoHinting plain;
  select->setCurrentTool(&plain);
  EXPECT_FALSE(select->respondsToSelector("autohint:"));
  EXPECT_FALSE(select->respondsToSelector("autohintLayers:"));
  EXPECT_EQ(autohintItem(), nullptr);
  select->autohint({layer});
  select->autohintLayers({layer});
  EXPECT_TRUE(layer->hints().empty());
  select->setCurrentTool(select->selectNormal());
  t.menu->close();
  t.c.setWindowController(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Commands through the responder chain, the list's fonts, the grid's look.

namespace {

struct FindReceiver : platform::Responder {
  FindReceiver() {
    setAction("performTextFinderAction:", [this](const platform::ActionSender& s) {
      ++calls;
      if (const auto* item = std::any_cast<platform::MenuItem*>(&s)) tag = (*item)->tag();
    });
  }
  int calls = 0;
  qint64 tag = -1;
};

}  // namespace

TEST(FontTabCommands, MenuCommandsReachTheTab) {
  FilterFontTab t;
  const qsizetype shown = t.c.vezozuArray.arrangedObjects().size();
  ASSERT_TRUE(t.c.tryToPerform("selectAll:", {}));
  EXPECT_EQ(t.c.vezozuArray.selectionIndexes().size(), shown);
  ASSERT_TRUE(t.c.tryToPerform("invertSelection:", {}));
  EXPECT_TRUE(t.c.vezozuArray.selectionIndexes().isEmpty());
  t.c.tryToPerform("invertSelection:", {});
  ASSERT_TRUE(t.c.tryToPerform("deselectAll:", {}));
  EXPECT_TRUE(t.c.vezozuArray.selectionIndexes().isEmpty());
  t.c.setIconSize(100);
  ASSERT_TRUE(t.c.tryToPerform("zoomIn:", {}));
  EXPECT_EQ(t.c.fontIconView->iconHeight(), 110);
  ASSERT_TRUE(t.c.tryToPerform("zoomOut:", {}));
  EXPECT_EQ(t.c.fontIconView->iconHeight(), 100);
  const bool detail = t.c.detailViewIsVisible();
  ASSERT_TRUE(t.c.tryToPerform("toggleDetailView:", {}));
  QTest::qWait(400);
  EXPECT_NE(t.c.detailViewIsVisible(), detail);

  // Find: tag 1 shows the search field; other find actions go further along the chain.
  FindReceiver next;
  t.c.setNextResponder(&next);
  t.c.view()->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(t.c.view()));
  t.c.view()->activateWindow();
  platform::MenuItem find(QStringLiteral("Find…"), "performTextFinderAction:");
  find.setTag(1);
  t.c.tryToPerform("performTextFinderAction:", &find);
  EXPECT_EQ(next.calls, 0);
  EXPECT_EQ(QApplication::focusWidget(), t.c.vezozUearchField);
  platform::MenuItem findNext(QStringLiteral("Find Next"), "performTextFinderAction:");
  findNext.setTag(2);
  t.c.tryToPerform("performTextFinderAction:", &findNext);
  EXPECT_EQ(next.calls, 1);
  EXPECT_EQ(next.tag, 2);
  t.c.setNextResponder(nullptr);
}

TEST(FontTabCommands, ListColumnFonts) {
  FilterFontTab t;
  const auto& cols = VQFontListModel::columns();
  auto fontOf = [&](const char* id) {
    for (int c = 0; c < cols.size(); ++c)
      if (cols[c].identifier == QLatin1String(id)) return t.c.listModel->data(t.c.listModel->index(0, c), Qt::FontRole);
    return QVariant();
  };
  const double tableSize = QFontInfo(t.c.listViewTableview->font()).pointSizeF();
  const QFont unicode = fontOf("Unicode").value<QFont>();
  EXPECT_DOUBLE_EQ(unicode.pointSizeF(), tableSize - 1);
  EXPECT_EQ(unicode.family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
  for (const char* id : {"Name", "Left Group", "Right Group", "LSB", "RSB", "TSB", "BSB"})
    EXPECT_DOUBLE_EQ(fontOf(id).value<QFont>().pointSizeF(), tableSize - 1) << id;
  for (const char* id : {"Width", "Components", "Note"}) EXPECT_FALSE(fontOf(id).isValid()) << id;
}

TEST(FontTabCommands, GridLookFollowsTheDarkModeSetting) {
  FilterFontTab t;
  auto& defaults = platform::UserDefaults::standard();
  t.c.view()->setPalette(platform::darkPalette());
  const QColor dark = platform::darkPalette().color(QPalette::Window), light = platform::lightPalette().color(QPalette::Window);
  defaults.setBool(false, "VQFontViewDarkMode");
  EXPECT_EQ(t.c.fontIconView->palette().color(QPalette::Window), light);
  defaults.setBool(true, "VQFontViewDarkMode");
  EXPECT_EQ(t.c.fontIconView->palette().color(QPalette::Window), dark);
  defaults.removeObjectForKey("VQFontViewDarkMode");
}

TEST(FontTabCommands, ColourLabelButtons) {
  FilterFontTab t;
  t.c.view()->resize(1000, 800);
  t.c.view()->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(t.c.view()));
  const auto& colors = VQGlyphFiltering::labelColors();
  // Filled row by row, each with its label colour.
  for (int i = 0; i < colors.size(); ++i) {
    QToolButton* b = t.c.colorButtonAt(i / VQFontViewController::kColorButtonColumns, i % VQFontViewController::kColorButtonColumns);
    ASSERT_TRUE(b) << i;
    const QImage img = b->grab().toImage();
    EXPECT_EQ(QColor(img.pixel(img.width() / 2, img.height() / 2)).name(), colors[i].name()) << i;
  }
  EXPECT_FALSE(t.c.colorButtonAt(0, VQFontViewController::kColorButtonColumns));

  VQGlyph* a = t.font->glyphForName("a");
  VQGlyph* b = t.font->glyphForName("B");
  t.c.selectGlyph(a);
  a->setColorIndex(-1);
  a->existingLayerForKey("m0")->setColorIndex(-1);
  // A click labels the selected glyph; with Option held, its layer for the shown master.
  QTest::mouseClick(t.c.colorButtonAt(1, 2), Qt::LeftButton);
  EXPECT_EQ(a->colorIndex(), 8);
  QTest::qWait(20);
  EXPECT_TRUE(t.c.colorButtonAt(1, 2)->isChecked());
  QTest::mouseClick(t.c.colorButtonAt(0, 3), Qt::LeftButton, Qt::AltModifier);
  EXPECT_EQ(a->existingLayerForKey("m0")->colorIndex(), 3);
  EXPECT_EQ(a->colorIndex(), 8);
  QTest::qWait(20);
  // On: the glyph's label and its layer's.
  for (int i = 0; i < colors.size(); ++i)
    EXPECT_EQ(t.c.colorButtonAt(i / 6, i % 6)->isChecked(), i == 8 || i == 3) << i;
  // Another glyph selected: its labels only.
  b->setColorIndex(1);
  t.c.selectGlyph(b);
  QTest::qWait(20);
  for (int i = 0; i < colors.size(); ++i) EXPECT_EQ(t.c.colorButtonAt(i / 6, i % 6)->isChecked(), i == 1) << i;
  t.c.resetColor();
  EXPECT_EQ(b->colorIndex(), -1);
}

namespace {

// A tool that hints layers its own way, and records them.
struct LayerHinter : VQToolSelect {
  QList<VQLayer*> hinted;
  void autohintLayers(const QList<VQLayer*>& layers) override { hinted = layers; }
};

}  // namespace

TEST(FontTabCommands, AutohintCommandGoesToTheToolOrToACorePathTool) {
  FilterFontTab t;
  VQWindowController window(nullptr);
  auto hinter = std::make_shared<LayerHinter>();
  auto plain = std::make_shared<NoHinting>();
  window.setToolInstances({hinter, plain});
  t.c.setWindowController(&window);
  VQGlyph* b = t.font->glyphForName("B");
  VQLayer* layer = b->existingLayerForKey("m0");
  drawH(layer);
  // Nothing selected: nothing to hint.
  window.setSelectedToolIndex(0);
  ASSERT_TRUE(t.c.tryToPerform("autohint:", {}));
  EXPECT_TRUE(hinter->hinted.isEmpty());
  t.c.selectGlyph(b);
  ASSERT_TRUE(t.c.tryToPerform("autohint:", {}));
  EXPECT_EQ(hinter->hinted, QList<VQLayer*>{layer});
  EXPECT_TRUE(layer->hints().empty());
  // A tool that cannot: the core's own path tool hints them.
  window.setSelectedToolIndex(1);
  ASSERT_TRUE(t.c.tryToPerform("autohint:", {}));
  EXPECT_EQ(layer->hints().size(), 3u);
  t.c.setWindowController(nullptr);
}
