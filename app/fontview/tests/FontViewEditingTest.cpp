// The font tab's tiles watching their glyphs, name completion, the custom filters the sidebar
// saves (read back with Python's plistlib), moving and renaming them, the context menu and the
// detail area.
#include "FontTabFixture.h"
#include "app/fontview/VQFontViewController.h"
#include "app/fontview/VQFontViewSidebarController.h"
#include "app/fontview/VQGlyphContextMenu.h"
#include "app/window/views/VQTreeController.h"
#include "core/fontview/VQGlyphGroups.h"
#include "core/fontview/VQNameCompletion.h"
#include "core/glyphdata/VADuvivoVeze.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <QPaintEvent>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using Tab = FilterFontTab;

// Counts the paints that reach a tile: the grid draws its tiles, so these are the paints of the
// grid's viewport over the tile's frame.
struct PaintCounter : QObject {
  QWidget* tile = nullptr;
  int paints = 0;
  void watch(QWidget* t) {
    tile = t;
    t->parentWidget()->installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint && static_cast<QPaintEvent*>(e)->region().intersects(tile->geometry())) ++paints;
    return false;
  }
};

// The custom filters file as Python's plistlib reads it, as JSON.
QJsonValue readWithPlistlib(const QString& path) {
  QProcess p;
  p.start("/usr/bin/python3", {"-c", "import plistlib, json, sys; print(json.dumps(plistlib.load(open(sys.argv[1], 'rb'))))", path});
  if (!p.waitForFinished(30000) || p.exitCode() != 0) return QJsonValue(QJsonValue::Undefined);
  return QJsonDocument::fromJson("{\"v\":" + p.readAllStandardOutput() + "}").object().value("v");
}

VQSidebarTreeController* sidebarTree(Tab& t) {
  return static_cast<VQSidebarTreeController*>(t.c.vezozuGroupViewController->treeController());
}

QStringList customNames(Tab& t) {
  QStringList out;
  for (const QVariant& e : t.c.vezozuGroupViewController->glyphGroups()[2].toMap().value("subGroup").toList())
    out << e.toMap().value("name").toString();
  return out;
}

void clearCustomFile() {
  QFile::remove(VQGlyphGroups::customFilterFilePath());
  VQGlyphGroups::reloadCustomFilterGroup();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
TEST(GlyphCellObservation, ATileRedrawsAndRenamesForItsOwnGlyphOnly) {
  Tab t;
  t.c.view()->resize(900, 700);
  t.c.view()->show();
  QApplication::processEvents();
  auto* tileA = t.c.fontIconView->itemControllerAtIndex(0);
  auto* tileB = t.c.fontIconView->itemControllerAtIndex(1);
  ASSERT_TRUE(tileA && tileB);
  auto* a = static_cast<VQCollectionViewItemController*>(tileA);
  auto* b = static_cast<VQCollectionViewItemController*>(tileB);
  ASSERT_EQ(a->glyph()->name(), QStringLiteral("A"));
  PaintCounter countA, countB;
  countA.watch(a->view());
  countB.watch(b->view());
  QApplication::processEvents();
  countA.paints = countB.paints = 0;
  // An edit inside one layer of A: only A's tile is drawn again.
  VQLayer* layer = a->glyph()->existingLayerForKey("m0");
  layer->pathAtIndex(0)->nodes()[0]->setPosition(QPointF(60, 10));
  QApplication::processEvents();
  EXPECT_GE(countA.paints, 1);
  EXPECT_EQ(countB.paints, 0);
  // A font change that no tile draws by redraws none.
  countA.paints = 0;
  t.font->setFamilyName("Other Family");
  QApplication::processEvents();
  EXPECT_EQ(countA.paints, 0);
  EXPECT_EQ(countB.paints, 0);
  // The name field follows the glyph's name.
  ASSERT_TRUE(a->glyph()->setName("Alpha"));
  EXPECT_EQ(a->nameTextField()->text(), QStringLiteral("Alpha"));
  EXPECT_EQ(b->nameTextField()->text(), QStringLiteral("B"));
  // Changes made while the font holds back its notices arrive when it lets them go.
  t.font->disableUpdateInterface();
  b->glyph()->setColorIndex(3);
  QApplication::processEvents();
  EXPECT_EQ(countB.paints, 0);
  t.font->enableUpdateInterface();
  QApplication::processEvents();
  EXPECT_GE(countB.paints, 1);
  // A glyph removed from the font: its tile lets go of it without touching it, and the grid
  // shows the rest.
  VQGlyph* gone = t.font->glyphForName("B");
  t.font->removeGlyph(gone);
  QApplication::processEvents();
  for (qsizetype i : t.c.fontIconView->indexesOfShownItems())
    EXPECT_NE(static_cast<VQCollectionViewItemController*>(t.c.fontIconView->itemControllerAtIndex(i))->glyph(), gone);
  EXPECT_EQ(t.c.vezozuArray.arrangedObjects().size(), 9);
}

TEST(NameCompletion, CompletesFromTheGlyphDatabase) {
  const auto db = VADuvivoVeze::sharedManager();
  ASSERT_TRUE(db);
  if (!db->glyphInfoForCodePoint(0xE4)) GTEST_SKIP() << "no glyph data";
  struct Case {
    QString text;
    std::pair<int, int> range;
    QStringList expected;
  };
  const Case cases[] = {
      {"uni00E4", {0, 7}, {"adieresis"}},
      {"uni00E4.sc", {0, 10}, {"adieresis.sc"}},
      {QString::fromUtf8("\u00e4"), {0, 1}, {"adieresis"}},
      {"00C5", {0, 4}, {"Aring"}},
      {"A", {0, 1}, {}},          // already the name
      {"adieresis", {0, 9}, {}},  // already the name
      {"face", {0, 4}, {}},       // a word, not a value
      {"xyzzy", {0, 5}, {}},
      {"", {0, 0}, {}},
      {"uni00E4", {0, 99}, {"adieresis"}},  // a range past the end is cut to the text
  };
  for (const Case& c : cases)
    EXPECT_EQ(VQNameCompletion::compleationsForName(*db, c.text, c.range), c.expected) << c.text.toStdString();
  // The tile's name field asks its tile.
  Tab t;
  VQCollectionViewItemController cell(&t.c);
  cell.setRepresentedObject(t.font->glyphForName("a"));
  auto* view = cell.itemView();
  EXPECT_TRUE(view->respondsToSelector("textView:completions:forPartialWordRange:indexOfSelectedItem:"));
  cell.nameTextField()->setText("uni00C1");
  int selected = 7;
  EXPECT_EQ(view->textView(cell.nameTextField(), {}, {0, 7}, &selected), QStringList{"Aacute"});
  EXPECT_EQ(selected, -1);
}

// ---------------------------------------------------------------------------------------------
TEST(CustomFilters, ListsFiltersAndFoldersAreSavedAndReadBack) {
  clearCustomFile();
  Tab t;
  auto* side = t.c.vezozuGroupViewController;
  int notices = 0;
  const auto token = platform::NotificationCenter::defaultCenter().addObserver(
      "VQGlyphGroupsHaveChanged", nullptr, [&](const platform::Notification&) { ++notices; });
  // A new list with no glyph selected holds A and B; the sheet's text is what is kept.
  t.c.deselectAll();
  side->addCustomList();
  ASSERT_TRUE(side->predicateWindow() && side->predicateWindow()->isVisible());
  EXPECT_EQ(side->listTextView()->toPlainText(), QStringLiteral("A\nB"));
  side->listTextView()->setPlainText("/A/B\\C  D\n\nE");
  side->filterNameField()->setText("Five");
  side->okCustomFilterAdd();
  EXPECT_FALSE(side->predicateWindow()->isVisible());
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(customNames(t), QStringList{"Five"});
  // A new smart filter.
  side->addCustomFilter();
  EXPECT_EQ(side->filterTabView()->currentIndex(), 0);
  // It starts as the name row "is A"; the rows are changed to the category Number.
  auto* editor = side->predicateEditor();
  ASSERT_FALSE(side->predicateShownAsText());
  EXPECT_EQ(editor->predicateFormat(), QStringLiteral("name == \"A\""));
  editor->keyPopUp(0)->setCurrentIndex(editor->keyPopUp(0)->findText("Category"));
  editor->valuePopUp(0)->setCurrentIndex(editor->valuePopUp(0)->findText("Number"));
  side->filterNameField()->setText("Digits");
  side->okCustomFilterAdd();
  // The new entry is selected: the tab shows what it selects.
  EXPECT_EQ(t.c.vezozuArray.arrangedObjects().size(), 1);
  // A folder after the selected entry.
  side->addFolder();
  EXPECT_EQ(customNames(t), (QStringList{"Five", "Digits", "New Folder"}));
  const QJsonValue file = readWithPlistlib(VQGlyphGroups::customFilterFilePath());
  ASSERT_TRUE(file.isArray()) << "plistlib could not read the file";
  const QJsonArray records = file.toArray();
  ASSERT_EQ(records.size(), 3);
  EXPECT_EQ(records[0].toObject(), (QJsonObject{{"name", "Five"}, {"list", QJsonArray{"A", "B", "C", "D", "E"}}}));
  EXPECT_EQ(records[1].toObject().keys(), (QStringList{"name", "predicate"}));
  EXPECT_TRUE(VQPredicate::predicateWithFormat(records[1].toObject().value("predicate").toString())
                  ->isEqual(*VQPredicate::predicateWithFormat("category == \"Number\"")));
  EXPECT_EQ(records[2].toObject(), (QJsonObject{{"name", "New Folder"}, {"subGroup", QJsonArray{}}}));
  // No temporary file is left beside it.
  EXPECT_EQ(QDir(QFileInfo(VQGlyphGroups::customFilterFilePath()).path()).entryList(QDir::Files),
            QStringList{"CustomFilter.plist"});

  // Editing a filter into text outside the language keeps the sheet open and changes nothing.
  // (A filter the rows cannot show is edited as text.)
  QVariantMap asText = side->entryAtIndexPath({2, 1});
  asText["predicate"] = QStringLiteral("name MATCHES \"[0-9]+\"");
  ASSERT_TRUE(side->editCustomFilterItem(asText, {2, 1}));
  ASSERT_TRUE(side->predicateShownAsText());
  side->predicateTextField()->setText("FUNCTION(name, 'x') == 1");
  side->okCustomFilterEditor();
  EXPECT_EQ(side->lastError().localizedDescription(), QStringLiteral("The filter is not valid"));
  EXPECT_TRUE(side->predicateWindow()->isVisible());
  side->cancelCustomFilterEditor();
  EXPECT_EQ(notices, 3);
  // Editing a list into characters keeps them as characters; the file has them under "list".
  ASSERT_TRUE(side->editCustomFilterItem(side->entryAtIndexPath({2, 0}), {2, 0}));
  side->listTextView()->setPlainText(QString::fromUtf8("\u00e4 B"));
  side->okCustomFilterEditor();
  EXPECT_TRUE(side->entryAtIndexPath({2, 0}).contains("charList"));
  EXPECT_EQ(readWithPlistlib(VQGlyphGroups::customFilterFilePath()).toArray()[0].toObject(),
            (QJsonObject{{"name", "Five"}, {"list", QJsonArray{QString::fromUtf8("\u00e4"), "B"}}}));

  // Renaming in place: the same name saves nothing, an empty one is refused, a new one is saved.
  const int before = notices;
  ASSERT_TRUE(side->outlineView_shouldEditItem({2, 2}));
  side->outlineView_setObjectValue("New Folder", {2, 2});
  ASSERT_TRUE(side->outlineView_shouldEditItem({2, 2}));
  side->outlineView_setObjectValue("", {2, 2});
  EXPECT_EQ(notices, before);
  ASSERT_TRUE(side->outlineView_shouldEditItem({2, 2}));
  side->outlineView_setObjectValue("Drawer", {2, 2});
  EXPECT_EQ(customNames(t), (QStringList{"Five", "Digits", "Drawer"}));
  EXPECT_FALSE(side->outlineView_shouldEditItem({0, 1}));  // built-in entries keep their names

  // Moving: two entries dropped together at 0 arrive in reverse order; one entry dragged one place
  // down lands there; drags from outside the custom group and mixed parents are refused.
  EXPECT_FALSE(side->outlineView_writeItems({{0, 1}}));
  ASSERT_TRUE(side->outlineView_writeItems({{2, 1}, {2, 2}}));
  EXPECT_FALSE(side->outlineView_validateDrop({2}, -1, true));
  EXPECT_FALSE(side->outlineView_validateDrop({1}, 0, true));
  EXPECT_FALSE(side->outlineView_validateDrop({2}, 0, false));
  ASSERT_TRUE(side->outlineView_acceptDrop({2}, 0));
  EXPECT_EQ(customNames(t), (QStringList{"Drawer", "Digits", "Five"}));
  ASSERT_TRUE(side->outlineView_writeItems({{2, 0}}));
  ASSERT_TRUE(side->outlineView_acceptDrop({2}, 2));
  EXPECT_EQ(customNames(t), (QStringList{"Digits", "Drawer", "Five"}));
  // Into the folder that stands after it, and the file has it inside.
  ASSERT_TRUE(side->outlineView_writeItems({{2, 0}}));
  ASSERT_TRUE(side->outlineView_acceptDrop({2, 1}, 0));
  EXPECT_EQ(customNames(t), (QStringList{"Drawer", "Five"}));
  const QJsonArray moved = readWithPlistlib(VQGlyphGroups::customFilterFilePath()).toArray();
  ASSERT_EQ(moved.size(), 2);
  EXPECT_EQ(moved[0].toObject().value("subGroup").toArray(),
            (QJsonArray{QJsonObject{{"name", "Digits"}, {"predicate", records[1].toObject().value("predicate")}}}));
  // The drag itself through the model: the mime data carries the sidebar's type.
  const QModelIndex digits = sidebarTree(t)->indexForNode(sidebarTree(t)->nodeAtIndexPath({2, 1}));
  std::unique_ptr<QMimeData> mime(sidebarTree(t)->mimeData({digits}));
  ASSERT_TRUE(mime);
  EXPECT_TRUE(mime->hasFormat(VQSidebarTreeController::kPasteboardType));
  EXPECT_TRUE(sidebarTree(t)->flags(digits) & Qt::ItemIsDragEnabled);

  // Removing a folder removes what it holds.
  t.c.vezozuGroupTreeController->setSelectionIndexPaths({{2, 0}});
  EXPECT_TRUE(side->validateMenuItem("edit"));
  side->removeCustomFilter();
  EXPECT_EQ(customNames(t), QStringList{"Five"});
  EXPECT_EQ(readWithPlistlib(VQGlyphGroups::customFilterFilePath()).toArray().size(), 1);
  t.c.vezozuGroupTreeController->setSelectionIndexPaths({{0, 1}, {2, 0}});
  EXPECT_FALSE(side->validateMenuItem("remove"));
  EXPECT_FALSE(side->validateMenuItem("edit"));
  platform::NotificationCenter::defaultCenter().removeObserver(token);
  clearCustomFile();
}

TEST(CustomFilters, AnotherSidebarRebuildsAndAFailedWriteKeepsTheOldFile) {
  clearCustomFile();
  Tab first, second;
  first.c.vezozuGroupViewController->addCustomList();
  first.c.vezozuGroupViewController->okCustomFilterAdd();
  EXPECT_EQ(customNames(second), QStringList{"new Filter"});  // told through the notice
  // The folder becomes read-only: the save reports it, and the sidebars show the old file.
  const QString folder = QFileInfo(VQGlyphGroups::customFilterFilePath()).path();
  QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
  if (QFileInfo(folder).isWritable()) {  // running as a user who writes anyway
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    clearCustomFile();
    GTEST_SKIP() << "the folder stays writable";
  }
  first.c.vezozuGroupViewController->addFolder();
  QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  EXPECT_TRUE(first.c.vezozuGroupViewController->lastError().localizedDescription().startsWith("The file "));
  EXPECT_EQ(customNames(first), QStringList{"new Filter"});
  EXPECT_EQ(customNames(second), QStringList{"new Filter"});
  clearCustomFile();
}

// ---------------------------------------------------------------------------------------------
TEST(GlyphContextMenu, InfoItemLabelsAndCopyGlyphNames) {
  Tab t;
  VQGlyph* a = t.font->glyphForName("a");
  VQGlyph* b = t.font->glyphForName("B");
  struct Case {
    int tag;
    QString text;
  };
  for (const Case& c : {Case{1, "a B "}, Case{0, "a\nB\n"}, Case{4, "a, B, "}, Case{2, "/a/B"}, Case{3, "\"a\",\n\"B\",\n"}})
    EXPECT_EQ(VQGlyphContextMenu::glyphNamesText({a, b}, c.tag), c.text) << c.tag;

  QMenu menu;
  t.c._menuNeedsUpdate_forSelectedVezozu(&menu, {a, b});
  // The tab's own entry is there, with its five formats in order.
  QMenu* copy = nullptr;
  for (QAction* act : menu.actions())
    if (act->menu() && act->text() == "Copy Glyph Names") copy = act->menu();
  ASSERT_TRUE(copy);
  QStringList titles;
  for (QAction* act : copy->actions()) titles << act->text();
  EXPECT_EQ(titles, (QStringList{"Space Separated", "One per Line", "Comma Separated", "Slashed", "Python List"}));
  copy->actions()[2]->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("a, B, "));
  // The info item: B has a left group, a none: the field is empty with "Multiple Selection".
  auto* info = t.c.glyphInfoViewController.data();
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->glyphName->isReadOnly());
  EXPECT_EQ(info->glyphName->placeholderText(), QStringLiteral("Multiple Selection"));
  b->setLeftKerningGroup("H");
  info->setRepresentedObject({a, b});
  EXPECT_TRUE(info->leftKerningGroup->text().isEmpty());
  EXPECT_EQ(info->leftKerningGroup->placeholderText(), QStringLiteral("Multiple Selection"));
  info->setLeftGroup("O");
  EXPECT_EQ(a->leftKerningGroup(), QStringLiteral("O"));
  EXPECT_EQ(b->leftKerningGroup(), QStringLiteral("O"));
  // Export: mixed writes nothing; on writes every glyph.
  a->setExport(false);
  info->setRepresentedObject({a, b});
  EXPECT_EQ(info->exportsCheckbox->checkState(), Qt::PartiallyChecked);
  info->setExports(Qt::PartiallyChecked);
  EXPECT_FALSE(a->exports());
  info->setExports(Qt::Checked);
  EXPECT_TRUE(a->exports() && b->exports());
  // One glyph: its name can be edited there.
  info->setRepresentedObject({a});
  EXPECT_FALSE(info->glyphName->isReadOnly());
  info->setName("a.alt");
  EXPECT_EQ(a->name(), QStringLiteral("a.alt"));
  // The grid's menu is for the vezozu at the indexes.
  std::unique_ptr<QMenu> gridMenu(t.c.collectionView_menuForItemsAtIndexes(t.c.fontIconView, {0}));
  ASSERT_TRUE(gridMenu);
  EXPECT_EQ(t.c.glyphInfoViewController->representedObject(), QList<VQGlyph*>{t.font->glyphForName("A")});
}

TEST(FontViewController, DetailAreaAnimatesOpenAndClosed) {
  Tab t;
  t.c.view()->resize(900, 700);
  t.c.view()->show();
  EXPECT_TRUE(t.c.detailViewIsVisible());
  t.c.toggleDetailView();
  QTest::qWait(350);
  EXPECT_EQ(t.c.detailViewHeight(), 27);
  EXPECT_FALSE(t.c.detailViewIsVisible());
  EXPECT_EQ(t.c.sidebarDetaillView->height(), 27);
  t.c.toggleDetailView();
  QTest::qWait(350);
  EXPECT_EQ(t.c.detailViewHeight(), 210);
  EXPECT_TRUE(t.c.detailViewIsVisible());
  // A state written with the area hidden hides it again.
  QVariantMap state = t.c.encodeRestorableState();
  state["VQDetailViewIsVisible"] = false;
  t.c.restoreState(state);
  QTest::qWait(350);
  EXPECT_FALSE(t.c.detailViewIsVisible());
  EXPECT_FALSE(t.c.encodeRestorableState().value("VQDetailViewIsVisible").toBool());
}

// ---------------------------------------------------------------------------------------------
#include "app/fontview/VQFontListView.h"

namespace {
QStringList listColumn(const VQFontViewController& c, int column) {
  QStringList out;
  for (int r = 0; r < c.listModel->rowCount(); ++r) out << c.listModel->data(c.listModel->index(r, column)).toString();
  return out;
}
int columnOf(const QString& id) {
  const auto& cols = VQFontListModel::columns();
  for (int i = 0; i < cols.size(); ++i)
    if (cols[i].identifier == id) return i;
  return -1;
}
}  // namespace

TEST(GlyphListMode, SortOrderIsKeptForTheListAndColumnsFollowTheMaster) {
  Tab t;
  const QStringList fontOrder = {"A", "B", "a", "a.sc", "adieresis", "Aacute", "one", "quotedbl", "uni1F600", "ab_cd.liga"};
  t.c.setListViewMode(1);
  EXPECT_EQ(t.c.contentView(), static_cast<QWidget*>(t.c.listViewTableview));
  EXPECT_EQ(listColumn(t.c, 0), fontOrder);
  // A click on the name header sorts by name, a second one the other way.
  t.c.sortListByColumn(columnOf("Name"));
  QStringList sorted = fontOrder;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(listColumn(t.c, 0), sorted);
  t.c.sortListByColumn(columnOf("Name"));
  QStringList reversed = sorted;
  std::reverse(reversed.begin(), reversed.end());
  EXPECT_EQ(listColumn(t.c, 0), reversed);
  // The grid shows font order; back in the list the order comes back.
  t.c.setListViewMode(0);
  QStringList grid;
  for (const VQGlyph* g : t.c.vezozuArray.arrangedObjects()) grid << g->name();
  EXPECT_EQ(grid, fontOrder);
  t.c.vezozUearchField->setText("a");  // filtering in the grid does not sort by the list
  EXPECT_EQ(t.c.vezozuArray.arrangedObjects().first()->name(), QStringLiteral("A"));
  t.c.vezozUearchField->clear();
  t.c.setListViewMode(1);
  EXPECT_EQ(listColumn(t.c, 0), reversed);
  // The grid chosen twice forgets the list's order.
  t.c.setListViewMode(0);
  t.c.setListViewMode(0);
  t.c.setListViewMode(1);
  EXPECT_EQ(listColumn(t.c, 0), fontOrder);
  // Metrics columns show the shown master's layer; a typed key is stored on that layer.
  const int components = columnOf("Components"), lsb = columnOf("LSB");
  EXPECT_EQ(listColumn(t.c, components)[1], QString());
  t.c.setMasterIndex(3);
  EXPECT_EQ(listColumn(t.c, components)[1], QStringLiteral("A"));
  EXPECT_EQ(listColumn(t.c, lsb)[0], QStringLiteral("50"));
  ASSERT_TRUE(t.c.listModel->setData(t.c.listModel->index(0, lsb), "=H"));
  EXPECT_EQ(t.font->glyphForName("A")->existingLayerForKey("m3")->leftMetricsKey(), QStringLiteral("=H"));
  EXPECT_EQ(listColumn(t.c, lsb)[0], QStringLiteral("=H"));
  EXPECT_TRUE(t.font->glyphForName("A")->existingLayerForKey("m0")->leftMetricsKey().isEmpty());
  // Selection is shared with the grid.
  t.c.selectGlyph(t.font->glyphForName("one"));
  const auto rows = t.c.listViewTableview->selectionModel()->selectedRows();
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows.first().row(), 6);
  // Columns from the sixth on are hidden from the header's menu and the choice is kept.
  const int leftGroup = columnOf("Left Group");
  ASSERT_GE(leftGroup, 5);
  t.c.listViewTableview->toggleColumn(leftGroup);
  EXPECT_TRUE(t.c.listViewTableview->isColumnHidden(leftGroup));
  EXPECT_EQ(platform::UserDefaults::standard().objectForKey("FontViewListColumnVisibe_Left Group"), QVariant(false));
  Tab again;
  EXPECT_TRUE(again.c.listViewTableview->isColumnHidden(leftGroup));
  again.c.listViewTableview->toggleColumn(leftGroup);
  EXPECT_FALSE(again.c.listViewTableview->isColumnHidden(leftGroup));
}
