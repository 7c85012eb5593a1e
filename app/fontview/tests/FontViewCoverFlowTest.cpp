// The list mode's cover-flow strip kept in step with the list, layers rendered for it in either
// look, the autohint item of the context menu, and the smart-filter rows: rows written as
// predicate text select the vezozu the core's parser and evaluator select, and stored filters
// come back as rows (or as text when rows cannot show them).
#include "FontTabFixture.h"
#include "app/fontview/VQFilterRowTemplates.h"
#include "app/fontview/VQFontListView.h"
#include "app/fontview/VQFontViewController.h"
#include "app/fontview/VQFontViewSidebarController.h"
#include "app/fontview/VQLayerImage.h"
#include "app/window/VQWindowController.h"
#include "core/fontview/VQGlyphGroups.h"
#include "core/plugin/VQToolSelect.h"
#include "platform/Appearance.h"
#include "platform/ClassRegistry.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <array>
#include <gtest/gtest.h>

namespace {

struct Tab : FilterFontTab {
  Tab() { c.coverFlowView->setAnimationDuration(0); }
  QStringList names(const QList<VQGlyph*>& gs) const {
    QStringList out;
    for (const VQGlyph* g : gs) out << g->name();
    return out;
  }
};

TEST(CoverFlow, KeepsInStepWithTheList) {
  Tab t;
  t.c.setListViewMode(1);
  VQImageFlowView* strip = t.c.coverFlowView;
  const auto& shown = t.c.vezozuArray.arrangedObjects();
  ASSERT_EQ(strip->numberOfItems(), shown.size());
  // Entering the list reloads the strip without choosing a glyph.
  EXPECT_TRUE(t.c.vezozuArray.selectionIndexes().isEmpty());
  // A row chosen in the list becomes the middle item.
  t.c.listViewTableview->selectRow(3);
  EXPECT_EQ(t.c.vezozuArray.selectionIndexes(), QList<qsizetype>{3});
  EXPECT_EQ(strip->selectedIndex(), 3);
  // An item chosen in the strip becomes the only selected glyph and row.
  QTest::keyClick(strip, Qt::Key_Right);
  EXPECT_EQ(t.c.vezozuArray.selectionIndexes(), QList<qsizetype>{4});
  const QModelIndexList rows = t.c.listViewTableview->selectionModel()->selectedRows();
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows.first().row(), 4);
  EXPECT_EQ(t.c.fontIconView->selectionIndexes(), QList<qsizetype>{4});
  // Selecting in the tab by other means moves the strip too; several selected leave it be.
  t.c.selectGlyph(t.font->glyphForName("one"));
  EXPECT_EQ(strip->selectedIndex(), t.c.vezozuArray.indexOfObject(t.font->glyphForName("one")));
  t.c.selectAll();
  EXPECT_EQ(strip->selectedIndex(), t.c.vezozuArray.indexOfObject(t.font->glyphForName("one")));
  // A choice that arrives while the strip reloads changes nothing.
  t.c.deselectAll();
  t.c.isReloadingImageView = true;
  t.c.imageFlow_didSelectItemAtIndex(strip, 2);
  t.c.isReloadingImageView = false;
  EXPECT_TRUE(t.c.vezozuArray.selectionIndexes().isEmpty());
  // Filtering shows fewer items; the strip follows.
  t.c.vezozUearchField->setText("a");
  EXPECT_EQ(strip->numberOfItems(), shown.size());
  EXPECT_LT(shown.size(), t.font->vezozu().size());
  t.c.vezozUearchField->clear();
  // An item past the end is the last glyph's layer; no master at the index, no items.
  const auto past = t.c.imageFlow_itemAtIndex(strip, shown.size() + 5);
  ASSERT_TRUE(past);
  EXPECT_TRUE(past->imageUID().startsWith(shown.last()->name() + "-m0-"));
  t.c.setMasterIndex(3);
  EXPECT_TRUE(t.c.imageFlow_itemAtIndex(strip, 0)->imageUID().startsWith(shown.first()->name() + "-m3-"));
  t.c.setMasterIndex(9);
  EXPECT_EQ(strip->numberOfItems(), 0);
  EXPECT_EQ(t.c.numberOfItemsInImageFlow(strip), 0);
  EXPECT_FALSE(t.c.imageFlow_itemAtIndex(strip, 0));
  t.c.setMasterIndex(0);
  EXPECT_EQ(strip->numberOfItems(), shown.size());
}

TEST(CoverFlow, LayersAreRenderedInTheLookOfTheMoment) {
  // Every fixture glyph is a box from (50, 0) to (450, 700) on an advance of 500.
  Tab t;
  VQLayer* layer = t.font->glyphForName("B")->existingLayerForKey("m0");
  const QString uid = VQLayerImage::imageUID(layer);
  EXPECT_TRUE(uid.startsWith("B-m0-M50 700L50 0L450 0L450 700")) << uid.toStdString();
  for (bool dark : {false, true}) {
    const QImage img = VQLayerImage::imageRepresentation(layer, dark);
    ASSERT_EQ(img.size(), QSize(512, 512));
    const QRgb ink = img.pixel(256, 256), paper = img.pixel(20, 490);
    EXPECT_EQ(ink, dark ? qRgb(255, 255, 255) : qRgb(0, 0, 0)) << dark;
    EXPECT_EQ(paper, dark ? qRgb(26, 26, 26) : qRgb(255, 255, 255)) << dark;
    // Beside the box and under the baseline there is no ink.
    EXPECT_EQ(img.pixel(160, 256), paper) << dark;
    EXPECT_EQ(img.pixel(256, 400), paper) << dark;
  }
  // A changed outline is another picture.
  layer->paths().front()->nodes().front()->setPosition(QPointF(60, 0));
  EXPECT_NE(VQLayerImage::imageUID(layer), uid);

  // In the strip: the middle item shows the glyph; a dark look of the window draws it again,
  // white on dark.
  QWidget* window = t.c.coverFlowView->window();
  window->setPalette(platform::lightPalette());
  t.c.setListViewMode(1);
  VQImageFlowView* strip = t.c.coverFlowView;
  strip->resize(600, 220);
  t.c.selectGlyph(t.font->glyphForName("B"));
  const QImage light = strip->grab().toImage();
  const QRectF mid = strip->centredItemRect();
  EXPECT_NEAR(mid.center().x(), strip->width() / 2.0, 1);
  EXPECT_EQ(light.pixel(mid.center().toPoint()), qRgb(0, 0, 0));
  EXPECT_EQ(light.pixel((mid.topLeft() + QPointF(3, 3)).toPoint()), qRgb(255, 255, 255));
  window->setPalette(platform::darkPalette());
  EXPECT_EQ(strip->cacheManager()->count(), 0);
  const QImage dark = strip->grab().toImage();
  EXPECT_EQ(dark.pixel(mid.center().toPoint()), qRgb(255, 255, 255));
  EXPECT_EQ(dark.pixel((mid.topLeft() + QPointF(3, 3)).toPoint()), qRgb(26, 26, 26));
}

// ---------------------------------------------------------------------------------------------
// The autohint item.

struct HintingTool : VQToolSelect {
  bool answers = true;
  QList<VQLayer*> hinted;
  int calls = 0;
  bool respondsToSelector(std::string_view s) const override {
    if (s == "autohint:") return answers;
    return VQToolSelect::respondsToSelector(s);
  }
  void autohint(const QList<VQLayer*>& layers) override {
    ++calls;
    hinted = layers;
  }
};

TEST(AutohintItem, OfferedByTheCurrentTool) {
  Tab t;
  VQWindowController window(nullptr);
  auto plain = std::make_shared<HintingTool>();
  plain->answers = false;
  auto postscript = std::make_shared<HintingTool>();
  auto instructor = std::make_shared<HintingTool>();
  instructor->answers = false;  // known by its class name alone
  instructor->setClassName("MorvaneToolTrueTypeInstructor");
  window.setToolInstances({plain, postscript, instructor});
  t.c.setWindowController(&window);
  t.c.selectGlyph(t.font->glyphForName("a"));
  auto itemTitles = [&] {
    QMenu menu;
    t.c._menuNeedsUpdate_forSelectedVezozu(&menu, t.c.vezozuArray.selectedObjects());
    QStringList titles;
    for (QAction* a : menu.actions())
      if (a->text().startsWith("AutoHint")) titles << a->text();
    return titles;
  };
  window.setSelectedToolIndex(0);
  EXPECT_EQ(itemTitles(), QStringList{});
  window.setSelectedToolIndex(1);
  EXPECT_EQ(itemTitles(), QStringList{"AutoHint PostScript"});
  // The instructor counts only while its class is there to be found by name.
  window.setSelectedToolIndex(2);
  EXPECT_EQ(itemTitles(), QStringList{});
  platform::ClassRegistry::shared().registerClass("MorvaneToolTrueTypeInstructor",
                                                  [] { return std::make_shared<HintingTool>(); });
  EXPECT_EQ(itemTitles(), QStringList{"AutoHint TrueType"});
  // The item goes to the tool with the selected layers of the shown master.
  t.c.setMasterIndex(3);
  QMenu menu;
  t.c._menuNeedsUpdate_forSelectedVezozu(&menu, t.c.vezozuArray.selectedObjects());
  QAction* item = menu.findChild<QAction*>("autohint:");
  ASSERT_TRUE(item);
  EXPECT_TRUE(item->shortcut().isEmpty());
  item->trigger();
  EXPECT_EQ(instructor->calls, 1);
  EXPECT_EQ(instructor->hinted, QList<VQLayer*>{t.font->glyphForName("a")->existingLayerForKey("m3")});
  // A tool chosen while the menu was open is not sent what another offered.
  window.setSelectedToolIndex(1);
  item->trigger();
  EXPECT_EQ(instructor->calls, 1);
  EXPECT_EQ(postscript->calls, 0);
  t.c.setWindowController(nullptr);
  EXPECT_EQ(itemTitles(), QStringList{});
}

// ---------------------------------------------------------------------------------------------
// Smart-filter rows.

struct Rows {
  Rows() {
    editor.setRowTemplates(VQFilterRowTemplates::layoutTemplates());
    for (const auto& t : VQFilterRowTemplates::customFilterTemplates(VQFilterRowTemplates::categories(),
                                                                      VQFilterRowTemplates::subCategories()))
      editor.addRowTemplate(t);
  }
  // A row by the titles its pop-ups show.
  VQPredicateEditor::Row row(const QString& key, const QString& op, const QString& value) const {
    VQPredicateEditor::Row r;
    const auto& ts = editor.rowTemplates();
    for (int i = 0; i < ts.size(); ++i)
      if (ts[i].title == key) r.templateIndex = i;
    const auto& t = ts[r.templateIndex];
    EXPECT_EQ(t.title, key);
    for (int i = 0; i < t.operators.size(); ++i)
      if (t.operators[i].title == op) r.operatorIndex = i;
    if (t.isTextRow()) {
      r.text = value;
    } else {
      r.valueIndex = -1;
      for (int i = 0; i < t.values.size(); ++i)
        if (t.values[i].title == value) r.valueIndex = i;
      EXPECT_GE(r.valueIndex, 0) << value.toStdString();
    }
    return r;
  }
  VQPredicateEditor editor;
};

TEST(FilterRows, RowsSelectWhatTheParserSelectsAndComeBackAsRows) {
  using C = VQPredicateEditor::Compound;
  struct Case {
    C compound;
    QList<std::array<const char*, 3>> rows;
    int master;  // "layer0" read as this master's layer
    QStringList expected;
  };
  const QList<Case> cases = {
      {C::All, {{"Category", "is", "Number"}}, 0, {"one"}},
      {C::All, {{"Category", "is", "Letter"}, {"Subcategory", "is not", "Uppercase"}}, 0,
       {"a", "a.sc", "adieresis", "ab_cd.liga"}},
      {C::Any, {{"Category", "is", "Punctuation"}, {"Color Label", "is", "Red"}}, 0, {"A", "quotedbl"}},
      {C::All, {{"Has Unicode", "", "No"}}, 0, {"a.sc", "ab_cd.liga"}},
      {C::All, {{"Has Kerning Groups", "", "Yes"}}, 0, {"B"}},
      {C::All, {{"Layer Color Label", "is", "Light Green"}}, 3, {"a"}},
      {C::All, {{"Layer Color Label", "is", "Light Green"}}, 0, {}},
      {C::All, {{"Contains Component", "", "A"}}, 3, {"B"}},
      {C::All, {{"Has Components", "", "Yes"}}, 3, {"B"}},
      {C::None, {{"Name", "begins with", "a"}, {"Color Label", "is not", "Not Set"}}, 0,
       {"B", "Aacute", "one", "quotedbl", "uni1F600"}},
      {C::All, {{"Name", "is", "quotedbl"}, {"Export Glyph", "", "Yes"}}, 0, {"quotedbl"}},
      {C::None, {{"Name", "ends with", ".sc"}}, 0,
       {"A", "B", "a", "adieresis", "Aacute", "one", "quotedbl", "uni1F600", "ab_cd.liga"}},
  };
  auto font = makeFilterFont();
  for (const Case& c : cases) {
    Rows r;
    QList<VQPredicateEditor::Row> rows;
    for (const auto& [key, op, value] : c.rows) rows << r.row(key, op, QString::fromUtf8(value));
    r.editor.setCompound(c.compound);
    r.editor.setRows(rows);
    const QString text = r.editor.predicateFormat();
    platform::Error error;
    const auto p = VQPredicate::predicateWithFormat(text, {}, &error);
    ASSERT_TRUE(p) << text.toStdString();
    const auto applied = p->predicateReplacingLayer0(c.master);
    QStringList selected;
    for (const auto& g : font->vezozu())
      if (applied->evaluateWithObject(g.get())) selected << g->name();
    EXPECT_EQ(selected, c.expected) << text.toStdString();
    // The stored text back into rows: the same rows.
    Rows back;
    ASSERT_TRUE(VQFilterRowTemplates::showPredicate(&back.editor, *p)) << text.toStdString();
    EXPECT_EQ(back.editor.compound(), c.compound);
    EXPECT_EQ(back.editor.rows(), rows) << text.toStdString();
    EXPECT_EQ(back.editor.predicateFormat(), text);
  }
}

TEST(FilterRows, WhatRowsCannotShowStaysText) {
  const QStringList texts = {
      R"(name MATCHES "a.*")",             // no row has the operator
      R"(name ==[c] "a")",                 // nor the option
      R"(category == "Klingon")",          // nor the value
      R"(note CONTAINS "x")",              // nor the key
      R"(NOT (name == "a" AND name == "b"))",
      R"(name == "a" AND (name == "b" OR name == "c"))",
      "TRUEPREDICATE",
  };
  for (const QString& text : texts) {
    Rows r;
    const auto p = VQPredicate::predicateWithFormat(text);
    ASSERT_TRUE(p) << text.toStdString();
    EXPECT_FALSE(VQFilterRowTemplates::showPredicate(&r.editor, *p)) << text.toStdString();
  }
  // The sheet shows a stored filter as rows when it can, else as its text; both are saved as
  // what they say.
  QFile::remove(VQGlyphGroups::customFilterFilePath());
  VQGlyphGroups::reloadCustomFilterGroup();
  Tab t;
  auto* side = t.c.vezozuGroupViewController;
  side->addCustomFilter();
  side->filterNameField()->setText("Mixed");
  side->okCustomFilterAdd();
  const views::IndexPath path{2, 0};
  QVariantMap entry = side->entryAtIndexPath(path);
  entry["predicate"] = QStringLiteral(R"(category == "Letter" AND layer0.hasComponents == NO)");
  ASSERT_TRUE(side->editCustomFilterItem(entry, path));
  EXPECT_FALSE(side->predicateShownAsText());
  EXPECT_EQ(side->predicateEditor()->rows().size(), 2);
  EXPECT_EQ(side->predicateEditor()->keyPopUp(1)->currentText(), "Has Components");
  side->cancelCustomFilterEditor();
  entry["predicate"] = QStringLiteral(R"(name MATCHES "[0-9]+")");
  ASSERT_TRUE(side->editCustomFilterItem(entry, path));
  ASSERT_TRUE(side->predicateShownAsText());
  EXPECT_EQ(side->predicateTextField()->text(), R"(name MATCHES "[0-9]+")");
  side->predicateTextField()->setText(R"(name MATCHES "o.*")");
  side->okCustomFilterEditor();
  EXPECT_FALSE(side->predicateWindow()->isVisible());
  EXPECT_EQ(t.names(t.c.vezozuArray.arrangedObjects()), QStringList{"one"});
}

}  // namespace
