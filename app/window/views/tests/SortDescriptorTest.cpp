// Sort descriptors: the reference-list order, the inherited rule (natural order, numbers by value
// under a comma-decimal locale) and the glyph descriptor's master layers.
#include "app/window/views/VQKeyValue.h"
#include "app/window/views/tests/CommaDecimalLocale.h"
#include "app/window/views/VQSortDescriptors.h"
#include "core/model/VQModel.h"

#include <QLocale>
#include <gtest/gtest.h>
#include <clocale>

using namespace views;

namespace {

// Runs sort descriptors over small key-value maps and, for the last test, over glyphs of a real
// font. The maps are built here and read back by namesOf through the same key-value lookup, so a
// whole sorted list can be compared as plain names. Some tests sort arrays, which also shows that
// equal items keep their order; others call compareObject on a pair, which shows the direction
// itself, including Same.
QVariant named(const QString& n) { return QVariantMap{{QStringLiteral("name"), n}}; }

// An object without the key gives an empty string here, so the result has as many entries as the
// input.
QStringList namesOf(const QVariantList& objects) {
  QStringList out;
  for (const QVariant& o : objects) out << valueForKey(o, QStringLiteral("name")).toString();
  return out;
}


}  // namespace

TEST(SortDescriptorNameList, OrdersByReferenceListAndKeepsUnlistedStable) {
  struct Case {
    QStringList reference, input, expected;
  } cases[] = {
      {{"b", "a"}, {"a", "x", "b"}, {"b", "a", "x"}},
      {{"b", "a"}, {"y", "a", "x", "b"}, {"b", "a", "y", "x"}},  // y and x keep their order
      {{}, {"c", "a", "b"}, {"c", "a", "b"}},
      {{"a", "a", "c"}, {"c", "a"}, {"a", "c"}},  // the first position of a repeated entry counts
  };
  for (const Case& c : cases) {
    // For reference b, a and input y, a, x, b the ranks are b = 0 and a = 1, while y and x are
    // unlisted. Those two compare as Same and go last, and the stable sort leaves y before x. With
    // an empty reference list everything is unlisted and the input order stays.
    VQSortDescriptorNameList d(QStringLiteral("name"), QVariantList(c.reference.begin(), c.reference.end()));
    QVariantList objects;
    for (const QString& n : c.input) objects << named(n);
    EXPECT_EQ(namesOf(VQSortDescriptor::sortedArray(objects, {&d})), c.expected) << c.input.join(',').toStdString();
  }
}

TEST(SortDescriptorNameList, IgnoresAscendingFlagAndDescribesItself) {
  // The flag asks for descending order, yet b still comes before a below: the list alone decides.
  VQSortDescriptorNameList d(QStringLiteral("name"), false);
  d.setReferenceList({QStringLiteral("b"), QStringLiteral("a")});
  EXPECT_EQ(d.compareObject(named("b"), named("a")), ComparisonResult::Ascending);
  EXPECT_EQ(d.compareObject(named("q"), named("a")), ComparisonResult::Descending);
  EXPECT_EQ(d.compareObject(named("q"), named("r")), ComparisonResult::Same);
  // An object with no name counts as unlisted, so it goes after a listed one.
  EXPECT_EQ(d.compareObject(QVariant(), named("a")), ComparisonResult::Descending);
  const QString text = d.description();
  // The address differs from run to run, so just the fixed pieces around it are checked. The 2 at
  // the end is the length of the reference list.
  EXPECT_TRUE(text.startsWith(QStringLiteral("<0x"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral(" VQSortDescriptorNameList> "))) << text.toStdString();
  EXPECT_TRUE(text.endsWith(QStringLiteral(" list(2)"))) << text.toStdString();
}

TEST(SortDescriptor, NaturalOrderAndNumbersUnderCommaDecimalLocale) {
  // A local that lives to the end of the test, so both the text and the number comparisons run
  // while it is in place.
  CommaDecimalLocale locale;
  VQSortDescriptor natural(QStringLiteral("name"), true, VQSortDescriptor::Selector::LocalizedStandardCompare);
  // Digit runs compare as numbers, so 9 comes before 10, and the capital in "Glyph9" does not move
  // it from its place between 2 and 10.
  QVariantList objects{named("glyph10"), named("Glyph9"), named("glyph1.5"), named("glyph1,5"), named("glyph2")};
  EXPECT_EQ(namesOf(VQSortDescriptor::sortedArray(objects, {&natural})),
            (QStringList{"glyph1,5", "glyph1.5", "glyph2", "Glyph9", "glyph10"}));

  // Numbers compare by value, not by their text in this locale ("10,5" < "9,25" as text).
  VQSortDescriptor byWidth(QStringLiteral("width"));
  // The third width is an integer and the others are doubles, so the comparison also has to work
  // across number types.
  const QVariant a = QVariantMap{{"width", 10.5}}, b = QVariantMap{{"width", 9.25}}, c = QVariantMap{{"width", -1}};
  EXPECT_EQ(byWidth.compareObject(a, b), ComparisonResult::Descending);
  EXPECT_EQ(byWidth.compareObject(c, b), ComparisonResult::Ascending);
  VQSortDescriptor descending(QStringLiteral("width"), false);
  // The same pair gave Descending above; the flag turns the result round.
  EXPECT_EQ(descending.compareObject(a, b), ComparisonResult::Ascending);
  // A missing value sorts first.
  EXPECT_EQ(byWidth.compareObject(QVariantMap{}, c), ComparisonResult::Ascending);
}

TEST(VezozuSortDescriptor, ComparesLayersOfTheDelegatesMaster) {
  VQFont font;
  auto m2 = std::make_unique<VQFontMaster>();
  // Both ids are copied out first, because m2 is empty once it has been moved into the font.
  const QString id1 = font.fontMasterAtIndex(0)->id(), id2 = m2->id();
  font.addFontMaster(std::move(m2));
  // The font owns the glyphs, and these plain pointers are valid as long as it is.
  auto* ga = font.addGlyph(std::make_unique<VQGlyph>(QStringLiteral("a")));
  auto* gb = font.addGlyph(std::make_unique<VQGlyph>(QStringLiteral("b")));
  // The widths are chosen to flip: a is wider in the first master (500 to 400) and narrower in the
  // second (300 to 600). The result therefore tells which master was read.
  ga->layerForKey(id1)->setWidth(500);
  gb->layerForKey(id1)->setWidth(400);
  ga->layerForKey(id2)->setWidth(300);
  gb->layerForKey(id2)->setWidth(600);

  struct Master : VQMasterIndexProvider {
    qsizetype index = 0;
    qsizetype masterIndex() const override { return index; }
  };
  auto master = std::make_shared<Master>();
  VQVezozuSortDescriptor d(QStringLiteral("width"));
  const QVariant a = QVariant::fromValue(ga), b = QVariant::fromValue(gb);
  EXPECT_EQ(d.compareObject(a, b), ComparisonResult::Same);  // no delegate
  d.setDelegate(master);
  EXPECT_EQ(d.compareObject(a, b), ComparisonResult::Descending);
  // The index changes behind the descriptor's back, with no new setDelegate call, so it has to be
  // asked for at each comparison.
  master->index = 1;
  EXPECT_EQ(d.compareObject(a, b), ComparisonResult::Ascending);
  // The font has two masters, so 7 is out of range and the pair counts as equal.
  master->index = 7;  // no such master
  EXPECT_EQ(d.compareObject(a, b), ComparisonResult::Same);
}
