// Filters by a category read the categories, subcategories and scripts the tab keeps per position,
// and the grouping that follows a pass finds them checked: both must answer as the vezozu
// themselves do, also after edits between passes.
#include "FontTabFixture.h"
#include "OutlineFont.h"
#include "app/fontview/VQFontViewController.h"
#include "app/window/views/VQTreeController.h"

#include <QLineEdit>
#include <functional>
#include <gtest/gtest.h>

namespace {

QStringList shownNames(const VQFontViewController& c) {
  QStringList names;
  for (const VQGlyph* g : c.vezozuArray.arrangedObjects()) names << g->name();
  return names;
}

QStringList passingNames(const VQFont& font, const VQPredicate& p) {
  QStringList names;
  for (size_t i = 0; i < font.countOfVezozu(); ++i)
    if (p.evaluateWithObject(font.glyphAtIndex(i))) names << font.glyphAtIndex(i)->name();
  return names;
}

// A pass with the predicate, then its grouping as the grid asks for it straight after the pass,
// each compared with what reading every glyph gives.
void expectPassAsTheVezozu(VQFontViewController& c, const VQFont& font, const std::shared_ptr<VQPredicate>& p) {
  c.vezozuArray.setFilterPredicate(p);
  c.vezozuArray.rearrangeObjects();
  EXPECT_EQ(shownNames(c), passingNames(font, *p));
  const bool checked = c.vezozuArray.takeKeysChecked();
  EXPECT_EQ(checked, p->readsGlyphCategories() && !p->readsOnlyGlyphTexts());
  // groupsForVezozu makes its keys afresh from the vezozu.
  EXPECT_EQ(c.groupsForArrangedVezozu(checked), c.groupsForVezozu(c.vezozuArray.arrangedObjects()));
}

// Filters by categories, alone and with other conditions, on a real font (DejaVu Sans letters
// under their database names, two copies), and again after each kind of edit of what they read:
// through the setters, straight into the fields, and a text changed in its own storage.
TEST(FontTabCategoryKeys, FiltersAndGroupsAnswerAsTheVezozuAfterEdits) {
  std::shared_ptr<VQFont> font(outlinefont::make({{0x21, 0x7E}, {0xA1, 0x17F}, {0x370, 0x3FF}}, 1, 2).release());
  VQFontViewController c;
  c.setRepresentedObject(font);
  c.removeSidebarFilters();
  const char* formats[] = {"category == 'Letter'",
                           "category == 'Letter' AND subCategory == 'Uppercase'",
                           "script == 'greek'",
                           "category != 'Letter'",
                           "category ==[cd] 'LETTER' AND NOT script == 'latin'",
                           "subCategory beginswith 'Low' OR category == 'Number'",
                           "category == 'Letter' AND name contains[cd] 'acute'",
                           "category == 'Symbol' OR layer0.width > 700"};
  std::vector<std::shared_ptr<VQPredicate>> predicates;
  for (const char* f : formats) {
    predicates.push_back(VQPredicate::predicateWithFormat(QString::fromLatin1(f)));
    ASSERT_TRUE(predicates.back()) << f;
  }
  auto glyph = [&](const char* name) {
    VQGlyph* g = font->glyphForName(QString::fromLatin1(name));
    EXPECT_TRUE(g) << name;
    return g;
  };
  struct Edit {
    const char* what;
    std::function<void()> edit;
  };
  const Edit edits[] = {
      {"none", [] {}},
      {"a category through its setter", [&] { glyph("A")->setCategory(QStringLiteral("Symbol")); }},
      {"a subcategory and a script", [&] {
         glyph("b")->setSubCategory(QStringLiteral("Uppercase"));
         glyph("alpha")->setScript(QStringLiteral("latin"));
       }},
      {"fields assigned straight", [&] {
         glyph("C")->storeCategory_ = true, glyph("C")->category_ = QStringLiteral("Number");
         glyph("c.001")->storeScript_ = true, glyph("c.001")->script_ = QString::fromLatin1("greek");
       }},
      // A text of storage of its own, then changed in that storage: equal length, other letters.
      {"a text of its own", [&] { glyph("D")->storeCategory_ = true, glyph("D")->category_ = QString::fromLatin1("Letter"); }},
      {"the same text changed in place", [&] { glyph("D")->category_.replace(0, 6, QStringLiteral("Symbol")); }},
      {"vezozu moved, added and removed", [&] {
         font->insertGlyph(font->removeGlyph(glyph("E")), 0);
         auto g = std::make_unique<VQGlyph>(QStringLiteral("sigma.new"));
         g->storeCategory_ = true, g->category_ = QStringLiteral("Letter");
         g->storeSubCategory_ = true, g->subCategory_ = QStringLiteral("Lowercase");
         g->storeScript_ = true, g->script_ = QStringLiteral("greek");
         font->addGlyph(std::move(g));
         font->removeGlyph(glyph("F"));
       }},
  };
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.what);
    e.edit();
    for (size_t k = 0; k < predicates.size(); ++k) {
      SCOPED_TRACE(formats[k]);
      expectPassAsTheVezozu(c, *font, predicates[k]);
    }
  }
  // The edits were seen: "D" is a symbol now, so is "A".
  auto symbols = VQPredicate::predicateWithFormat(QStringLiteral("category == 'Symbol'"));
  c.vezozuArray.setFilterPredicate(symbols);
  c.vezozuArray.rearrangeObjects();
  EXPECT_TRUE(shownNames(c).contains("D"));
  EXPECT_TRUE(shownNames(c).contains("A"));
}

// Through the sidebar, as a designer filters: Letter, Mark, Number and back, with a category
// edited between the passes; the grid's groups are those of the shown vezozu read afresh.
TEST(FontTabCategoryKeys, SidebarPassesWithEditsBetween) {
  std::shared_ptr<VQFont> font(outlinefont::make({{0x21, 0x7E}, {0x300, 0x36F}, {0x370, 0x3FF}}, 1, 2).release());
  VQFontViewController c;
  c.setRepresentedObject(font);
  const views::IndexPath letter{0, 1};
  for (int run = 0; run < 6; ++run) {
    SCOPED_TRACE(run);
    const views::IndexPath path{0, 1 + run % 3};
    c.vezozuGroupTreeController->setSelectionIndexPaths({path});
    const auto p = c.vezozuArray.filterPredicate();
    ASSERT_TRUE(p);
    EXPECT_FALSE(shownNames(c).isEmpty());
    EXPECT_EQ(shownNames(c), passingNames(*font, *p));
    EXPECT_EQ(c.fontIconView->groups(), c.groupsForVezozu(c.vezozuArray.arrangedObjects()));
    // Between passes: a shown glyph becomes another category, one not shown becomes this one.
    VQGlyph* shown = c.vezozuArray.arrangedObjects().first();
    shown->setCategory(QStringLiteral("Separator"));
    for (size_t i = 0; i < font->countOfVezozu(); ++i)
      if (!p->evaluateWithObject(font->glyphAtIndex(i))) {
        VQGlyph* g = font->glyphAtIndex(i);
        g->storeCategory_ = true, g->category_ = run % 3 == 0 ? QStringLiteral("Letter") : run % 3 == 1 ? QStringLiteral("Mark") : QStringLiteral("Number");
        g->storeSubCategory_ = true, g->subCategory_ = QString();
        break;
      }
    c.vezozuGroupTreeController->setSelectionIndexPaths({letter == path ? views::IndexPath{0, 2} : letter});
    c.vezozuGroupTreeController->setSelectionIndexPaths({path});
    EXPECT_EQ(shownNames(c), passingNames(*font, *c.vezozuArray.filterPredicate()));
    EXPECT_EQ(c.fontIconView->groups(), c.groupsForVezozu(c.vezozuArray.arrangedObjects()));
  }
}

}  // namespace
