// The row editor of filter conditions: the text its rows write, the rows it finds for a
// condition, and what its pop-ups do to a row.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "kit/VQPredicateEditor.h"

namespace {

using T = VQPredicateRowTemplate;
using Op = T::Operator;

// The order matters: rows name their template by its place in this list, so 0 is name, 1 category,
// 2 layer0.hasComponents and 3 colorIndex. Reordering it changes the meaning of the rows in the
// tests below.
QList<T> templates() {
  return {
      T::textRow("name", {{Op::Equal, "is"}, {Op::Contains, "contains"}, {Op::BeginsWith, "begins with"}}, "Name"),
      T::valueRow("category", {{"Letter", "Letter"}, {"Number", "Number"}}, "Category"),
      T::yesNoRow("layer0.hasComponents", "Has Components"),
      T::valueRow("colorIndex", {{"Red", qint64(0)}, {"Not Set", qint64(9223372036854775807LL)}}, "Color Label"),
  };
}

TEST(PredicateEditor, RowsWriteTheirConditions) {
  struct Case {
    VQPredicateEditor::Compound compound;
    QList<VQPredicateEditor::Row> rows;
    QString text;
  };
  using C = VQPredicateEditor::Compound;
  // A row is template, operator index, value index and text. {1, 1, 1, {}} thus reads as category,
  // its second operator !=, and its second value "Number". Under None a single condition gets a
  // bare NOT, while several are joined by OR inside parentheses. Quotes and backslashes in a text
  // are escaped with a backslash.
  const QList<Case> cases = {
      {C::All, {{0, 0, 0, "A"}}, R"(name == "A")"},
      {C::All, {{0, 1, 0, R"(say "hi" \ now)"}}, R"(name CONTAINS "say \"hi\" \\ now")"},
      {C::All, {{1, 1, 1, {}}, {2, 0, 0, {}}}, R"(category != "Number" AND layer0.hasComponents == YES)"},
      {C::Any, {{2, 0, 1, {}}, {3, 0, 1, {}}}, R"(layer0.hasComponents == NO OR colorIndex == 9223372036854775807)"},
      {C::None, {{3, 1, 0, {}}}, R"(NOT colorIndex != 0)"},
      {C::None, {{1, 0, 0, {}}, {0, 2, 0, "a"}}, R"(NOT (category == "Letter" OR name BEGINSWITH "a"))"},
  };
  for (const Case& c : cases) {
    VQPredicateEditor e;
    e.setRowTemplates(templates());
    e.setCompound(c.compound);
    e.setRows(c.rows);
    EXPECT_EQ(e.predicateFormat(), c.text);
    // Writing the format must leave the rows as they were set.
    EXPECT_EQ(e.rows(), c.rows);
  }
}

TEST(PredicateEditor, FindsTheRowOfACondition) {
  VQPredicateEditor e;
  e.setRowTemplates(templates());
  VQPredicateEditor::Row r;
  ASSERT_TRUE(e.rowFor("category", Op::NotEqual, "Number", &r));
  EXPECT_EQ(r, (VQPredicateEditor::Row{1, 1, 1, {}}));
  // YES may come back as 1, and a colour index of any integer type matches.
  ASSERT_TRUE(e.rowFor("layer0.hasComponents", Op::Equal, 1, &r));
  EXPECT_EQ(r.valueIndex, 0);
  ASSERT_TRUE(e.rowFor("colorIndex", Op::Equal, qint64(9223372036854775807LL), &r));
  EXPECT_EQ(r.valueIndex, 1);
  ASSERT_TRUE(e.rowFor("name", Op::BeginsWith, "x", &r));
  EXPECT_EQ(r.text, "x");
  // What no row can say.
  EXPECT_FALSE(e.rowFor("category", Op::Equal, "Klingon", nullptr));
  // The value exists here, but a value row offers only "is" and "is not".
  EXPECT_FALSE(e.rowFor("category", Op::Contains, "Letter", nullptr));
  // A text row has just the operators its template lists, and not-equal is not among those given
  // for name.
  EXPECT_FALSE(e.rowFor("name", Op::NotEqual, "A", nullptr));
  EXPECT_FALSE(e.rowFor("name", Op::Equal, 3, nullptr));
  EXPECT_FALSE(e.rowFor("note", Op::Equal, "A", nullptr));
  // The format writes YES as a bare word; the string "YES" is a different value and does not
  // match.
  EXPECT_FALSE(e.rowFor("layer0.hasComponents", Op::Equal, "YES", nullptr));
}

TEST(PredicateEditor, PopUpsChangeTheRow) {
  VQPredicateEditor e;
  e.setRowTemplates(templates());
  int changes = 0;
  e.onChange = [&] { ++changes; };
  e.setRows({{0, 0, 0, "A"}});
  ASSERT_TRUE(e.textField(0));
  // A text row has a text field and no value pop-up. Changing the key to category below brings the
  // pop-up.
  EXPECT_EQ(e.valuePopUp(0), nullptr);
  // Another key starts the row afresh with that key's operators and values.
  e.keyPopUp(0)->setCurrentIndex(1);
  EXPECT_EQ(e.predicateFormat(), R"(category == "Letter")");
  EXPECT_EQ(e.operatorPopUp(0)->count(), 2);
  EXPECT_EQ(e.operatorPopUp(0)->itemText(1), "is not");
  ASSERT_TRUE(e.valuePopUp(0));
  e.valuePopUp(0)->setCurrentIndex(1);
  e.operatorPopUp(0)->setCurrentIndex(1);
  EXPECT_EQ(e.predicateFormat(), R"(category != "Number")");
  // A yes/no row shows no operator.
  e.keyPopUp(0)->setCurrentIndex(2);
  EXPECT_TRUE(e.operatorPopUp(0)->isHidden());
  EXPECT_EQ(e.valuePopUp(0)->itemText(0), "Yes");
  EXPECT_EQ(e.predicateFormat(), "layer0.hasComponents == YES");
  // One call for each of the four pop-up changes: key, value, operator, key. Neither setRows nor
  // refilling the other pop-ups adds to the count.
  EXPECT_EQ(changes, 4);
  // "+" adds a copy after the row, "-" removes one; the last row stays.
  auto buttons = e.findChildren<QToolButton*>();
  ASSERT_EQ(buttons.size(), 2);
  // The buttons are told apart by their text, so the test does not depend on the order in which
  // findChildren lists them.
  QToolButton* add = buttons[0]->text() == "+" ? buttons[0] : buttons[1];
  QToolButton* remove = buttons[0]->text() == "+" ? buttons[1] : buttons[0];
  EXPECT_FALSE(remove->isEnabled());
  add->click();
  ASSERT_EQ(e.rows().size(), 2);
  EXPECT_EQ(e.predicateFormat(), "layer0.hasComponents == YES AND layer0.hasComponents == YES");
  // Only the copy, row 1, changes its key; row 0 must keep its own condition.
  e.keyPopUp(1)->setCurrentIndex(0);
  e.textField(1)->setText("B");
  EXPECT_EQ(e.predicateFormat(), R"(layer0.hasComponents == YES AND name == "B")");
  e.removeRow(0);
  EXPECT_EQ(e.predicateFormat(), R"(name == "B")");
  // The name row has moved up to index 0 and is now the only one, so this call leaves it in place.
  e.removeRow(0);
  EXPECT_EQ(e.rows().size(), 1);
  // Templates added later are offered in every row.
  e.addRowTemplate(T::yesNoRow("export", "Export Glyph"));
  // Four templates from the start and the new one, appended as index 4, so the indices of existing
  // rows stay valid.
  EXPECT_EQ(e.keyPopUp(0)->count(), 5);
  EXPECT_EQ(e.keyPopUp(0)->itemText(4), "Export Glyph");
}

}  // namespace
