// What the font tab keeps between passes and paints (the searched texts, the grouping, the
// sidebar rows' text layouts) follows every edit.
#include "FontTabFixture.h"
#include "app/fontview/VQFontViewSidebarController.h"
#include "app/window/views/VQOutlineViews.h"
#include "app/window/views/VQTreeController.h"
#include "core/fontview/VQGlyphFiltering.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <cstdlib>
#include <functional>
#include <optional>
#include <gtest/gtest.h>

namespace {

QStringList shown(const VQFontViewController& c) {
  QStringList names;
  for (const VQGlyph* g : c.vezozuArray.arrangedObjects()) names << g->name();
  return names;
}

// The search after each kind of edit shows what a tab opened afresh on the edited font shows.
TEST(FontViewKeptTexts, SearchFollowsEveryEdit) {
  FilterFontTab t;
  auto search = [&](const char* text) {
    t.c.vezozUearchField->setText(QString::fromUtf8(text));
    t.c.filterVezozu();  // the same text again still filters
    return shown(t.c);
  };
  auto fresh = [&](const char* text) {
    VQFontViewController other;
    other.setRepresentedObject(t.font);
    other.removeSidebarFilters();
    other.vezozUearchField->setText(QString::fromUtf8(text));
    return shown(other);
  };
  EXPECT_TRUE(search("zed").isEmpty());
  const quint64 builds = t.c.vezozuArray.searchTexts().countOfBuilds();
  EXPECT_GE(builds, 1u);
  struct Edit {
    const char* what;
    std::function<void()> edit;
    const char* text;
    QStringList expected;
  };
  const Edit edits[] = {
      {"renaming", [&] { t.font->glyphForName("B")->setName("Zed"); }, "zed", {"Zed"}},
      {"renaming away", [&] { t.font->glyphForName("Zed")->setName("B"); }, "zed", {}},
      {"a Unicode value", [&] { t.font->glyphForName("one")->setUnicodes({"2A6D6"}); }, "2a6d6", {"one"}},
      {"a Unicode value taken away", [&] { t.font->glyphForName("one")->setUnicodes({}); }, "2a6d6", {}},
      {"adding a glyph", [&] { t.font->addGlyph(std::make_unique<VQGlyph>("zed.alt")); }, "zed", {"zed.alt"}},
      {"inserting a glyph first", [&] { t.font->insertGlyph(std::make_unique<VQGlyph>("zed"), 0); }, "zed",
       {"zed", "zed.alt"}},
      {"removing a glyph", [&] { t.font->removeGlyph(t.font->glyphForName("zed")); }, "zed", {"zed.alt"}},
      {"a note", [&] { t.font->glyphForName("B")->setNote("not zed"); }, "zed", {"B", "zed.alt"}},
      {"switching the master", [&] { t.c.setMasterIndex(2); }, "zed", {"B", "zed.alt"}},
  };
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.what);
    e.edit();
    EXPECT_EQ(search(e.text), e.expected);
    EXPECT_EQ(fresh(e.text), e.expected);
  }
  // A search for something else after the edits: still every glyph read right.
  EXPECT_EQ(search("a.sc"), (QStringList{"a", "a.sc"}));
}

// Opening a tab groups the font's vezozu once (the sidebar's first selection does not filter
// and group again), into the groups of the whole font.
class CountingTab : public VQFontViewController {
 public:
  std::optional<QList<VQCollectionViewGroup>> collectionView_groupsForContent(VQCollectionView* v,
                                                                              const QList<void*>& content) override {
    ++groupings;
    return VQFontViewController::collectionView_groupsForContent(v, content);
  }
  int groupings = 0;
};

TEST(FontViewKeptTexts, OpeningGroupsOnce) {
  std::shared_ptr<VQFont> font(makeFilterFont().release());
  CountingTab tab;
  tab.setRepresentedObject(font);
  EXPECT_EQ(tab.groupings, 1);
  QList<VQGlyph*> all;
  for (const auto& g : font->vezozu()) all << g.get();
  EXPECT_EQ(tab.fontIconView->groups(), tab.groupsForVezozu(all));
  EXPECT_EQ(tab.vezozuArray.arrangedObjects(), all);
  // A search text kept from before is applied by the same single pass.
  tab.vezozUearchField->setText(QStringLiteral("a.sc"));
  std::shared_ptr<VQFont> second(makeFilterFont().release());
  tab.groupings = 0;
  tab.setRepresentedObject(second);
  EXPECT_EQ(tab.groupings, 1);
  EXPECT_EQ(shown(tab), (QStringList{"a", "a.sc"}));
}

// The sidebar draws each row's text where the style's own drawing puts it, and a renamed entry
// shows its new name (layouts are kept by text).
QImage rows(views::VQContextOutlineView* view) {
  view->viewport()->update();
  return view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The ink of a row band: the box of pixels that differ from the band's corner pixel.
QRect inkBox(const QImage& img, int top, int bottom) {
  const QRgb ground = img.pixel(img.width() - 1, top);
  QRect box;
  for (int y = top; y < bottom && y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (img.pixel(x, y) != ground) box |= QRect(x, y, 1, 1);
  return box;
}

TEST(FontViewSidebarRows, TextWhereTheStyleDrawsItAndRenamesShow) {
  FilterFontTab t;
  auto* sidebar = t.c.vezozuGroupViewController;
  views::VQContextOutlineView* view = sidebar->myOutlineView();
  t.c.view()->resize(900, 500);
  t.c.mainSplitView->setSizes({250, 650});
  t.c.view()->show();
  QVariantList groups = sidebar->glyphGroups();
  ASSERT_FALSE(groups.isEmpty());
  auto compare = [&](const char* what) -> QImage {
    SCOPED_TRACE(what);
    const QImage ours = rows(view);
    QAbstractItemDelegate* kept = view->itemDelegate();
    QStyledItemDelegate plain;
    view->setItemDelegate(&plain);
    const QImage theirs = rows(view);
    view->setItemDelegate(kept);
    const int rowHeight = view->sizeHintForRow(0);
    EXPECT_GT(rowHeight, 4);
    if (rowHeight <= 4) return ours;
    int compared = 0;
    for (int top = 0; top + rowHeight <= ours.height(); top += rowHeight) {
      const QRect a = inkBox(ours, top, top + rowHeight), b = inkBox(theirs, top, top + rowHeight);
      EXPECT_EQ(a.isEmpty(), b.isEmpty()) << top;
      if (a.isEmpty() || b.isEmpty()) continue;
      ++compared;
      EXPECT_LE(std::abs(a.left() - b.left()), 1) << top;
      EXPECT_LE(std::abs(a.right() - b.right()), 1) << top;
      EXPECT_LE(std::abs(a.top() - b.top()), 1) << top;
      EXPECT_LE(std::abs(a.bottom() - b.bottom()), 1) << top;
    }
    EXPECT_GT(compared, 3);
    return ours;
  };
  const QImage before = compare("as opened");
  // The first group's name, made much longer, then the first entry's.
  QVariantMap first = groups[0].toMap();
  first["name"] = first.value("name").toString() + QStringLiteral(" and more");
  groups[0] = first;
  sidebar->setGlyphGroups(groups);
  view->expandAll();
  const QImage renamed = compare("renamed");
  EXPECT_NE(before, renamed);
  // Narrower: the texts are elided anew.
  t.c.mainSplitView->setSizes({170, 730});
  const QImage narrow = compare("narrow");
  EXPECT_NE(narrow.width(), renamed.width());
}

}  // namespace
