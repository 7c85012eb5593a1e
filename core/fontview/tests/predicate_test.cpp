/*
 * Checks the textual filter language for glyphs from parsing through evaluation to writing it
 * back, mostly against the font built by the fixture. Format strings and their arguments go
 * through predicateWithFormat, and the resulting predicate is run over each glyph, so a case
 * passes or fails on the list of names it selects. Other tests cover refused text, the
 * substitution of layer0, the time limit on regular expressions, the building of compounds, and
 * the key path lookups tested directly on glyphs. Each test makes its own font or predicates, so
 * they share only constants and may run in any order.
 */
#include "FilterFixture.h"
#include "core/fontview/VQGlyphFiltering.h"
#include "core/fontview/VQPredicate.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace {

// Names come out in the font's own glyph order, not sorted, so an expected list must follow that
// order as well as hold the right names.
QStringList passing(const VQFont& font, const VQPredicate& p) {
  QStringList names;
  for (const auto& g : font.vezozu())
    if (p.evaluateWithObject(g.get())) names << g->name();
  return names;
}

// One row of a table: args fill the %@ places of format from left to right. The table of refused
// texts leaves expected empty and never reads it.
struct Case {
  const char* format;
  QVariantList args;
  QStringList expected;
};

// Must list the fixture's glyphs in font order, because whole lists are compared. "A" has to stay
// first: kAll.mid(1) stands for "everything except A" in the rows below.
const QStringList kAll = {"A", "B", "a", "a.sc", "adieresis", "Aacute", "one", "quotedbl", "uni1F600", "ab_cd.liga"};

TEST(Predicate, ParsesEvaluatesWritesAndParsesBackEqual) {
  auto font = makeFilterFont();
  const QString aSC = QStringLiteral("A.SC");
  // Arguments are values, never pasted into the text. The row whose argument is a" OR name != "
  // shows it: spliced between quotes it would select every named glyph, but as one literal it
  // equals no name and selects nothing. The colorIndex row compares with the largest signed 64-bit
  // integer, which every glyph but "A" is expected to report.
  const Case cases[] = {
      {"name == \"A\"", {}, {"A"}},
      {"name = 'A'", {}, {"A"}},
      {"name != \"A\"", {}, kAll.mid(1)},
      {"name contains[cd] %@", {aSC}, {"a.sc"}},
      {"(name contains[cd] %@) || (unicodeString contains[cd] %@) || (note contains[cd] %@)", {aSC, aSC, aSC},
       {"a", "a.sc"}},
      {"(name contains %@) || (unicodeString contains[cd] %@) || (note contains %@)", {aSC, aSC, aSC}, {"a"}},
      {"unicodeString contains[cd] \"e000\"", {}, {"Aacute"}},
      // Each value searched alone, and a text across the space between two values.
      {"unicodeString contains \"e000\"", {}, {}},
      {"unicodeString contains[c] \"C1\"", {}, {"Aacute"}},
      {"unicodeString contains \"1 E0\"", {}, {"Aacute"}},
      {"name contains[c] \"DIER\"", {}, {"adieresis"}},
      // Texts compared where the glyph keeps them: ASCII and non-ASCII, with and without options.
      {"category ==[c] \"letter\"", {}, {"A", "B", "a", "a.sc", "adieresis", "Aacute", "ab_cd.liga"}},
      {"name BEGINSWITH[c] \"AD\"", {}, {"adieresis"}},
      {"name ENDSWITH[cd] \"SC\"", {}, {"a.sc"}},
      {"note ==[cd] \"cafe\"", {}, {"Aacute"}},
      {"note == \"Cafe\"", {}, {}},
      {"unicode == \"0041\"", {}, {"A"}},
      {"subCategory != \"Uppercase\"", {}, {"a", "a.sc", "adieresis", "one", "quotedbl", "uni1F600", "ab_cd.liga"}},
      {"unicode contains[cd] %@", {"1f6"}, {"uni1F600"}},
      {"name IN %@", {QVariantList{"A", "one", "zzz"}}, {"A", "one"}},
      {"name IN %@ or unicode in %@", {QStringList{"A", "0061"}, QStringList{"A", "0061"}}, {"A", "a"}},
      {"charString IN %@", {QStringList{QString::fromUtf8("\u00e4"), "B"}}, {"B", "adieresis"}},
      {"charString IN %@", {QStringList{QString::fromUtf8("\U0001F600")}}, {"uni1F600"}},
      {"name MATCHES \"a.*\"", {}, {"a", "a.sc", "adieresis", "ab_cd.liga"}},
      {"name MATCHES[c] \"a.*\"", {}, {"A", "a", "a.sc", "adieresis", "Aacute", "ab_cd.liga"}},
      {"name LIKE \"a?sc\"", {}, {"a.sc"}},
      {"name LIKE[c] \"*LIGA\"", {}, {"ab_cd.liga"}},
      {"name BEGINSWITH \"a\" AND NOT (name ENDSWITH \"sc\")", {}, {"a", "adieresis", "ab_cd.liga"}},
      {"note contains[cd] \"cafe\"", {}, {"Aacute"}},
      {"note contains \"cafe\"", {}, {}},
      {"note contains[d] \"Cafe\"", {}, {"Aacute"}},
      {"category == \"Letter\" AND subCategory == \"Uppercase\"", {}, {"A", "B", "Aacute"}},
      {"layer3.hasComponents == YES", {}, {"B"}},
      {"layer0.hasComponents == YES", {}, {}},
      {"layer3.colorIndex == 4", {}, {"a"}},
      {"colorIndex == 9223372036854775807", {}, kAll.mid(1)},
      {"layer2.width > 515 AND layer1.width == 510", {}, kAll},
      {"layer0.width >= 500.5", {}, {}},
      {"_haskerningGroups == TRUE", {}, {"B"}},
      {"countOfUnicodes >= 2", {}, {"Aacute"}},
      {"note == nil", {}, {"B", "a.sc", "adieresis", "one", "uni1F600", "ab_cd.liga"}},
      {"layer3.componentNames contains \"A\"", {}, {"B"}},
      {"TRUEPREDICATE", {}, kAll},
      {"FALSEPREDICATE", {}, {}},
      {"name == 'quotedbl' OR note contains \"\\\"hi\\\"\"", {}, {"quotedbl"}},
      {"unicode IN {\"0041\", '0042'}", {}, {"A", "B"}},
      {"export == YES && _hasUnicode == NO", {}, {"a.sc", "ab_cd.liga"}},
      {"!(name == \"A\") AND name < \"B\"", {}, {"Aacute"}},
      {"(name == \"A\" OR name == \"B\") AND (note == nil OR note contains \"first\")", {}, {"A", "B"}},
      {"name == %@", {QString::fromUtf8("a\" OR name != \"")}, {}},
      {"layer0.LSB == 50 AND layer0.RSB == 50", {}, kAll},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    platform::Error err;
    auto p = VQPredicate::predicateWithFormat(QString::fromUtf8(c.format), c.args, &err);
    // ASSERT rather than EXPECT, since p is dereferenced next; a failure here ends the whole test
    // and the remaining rows are not run.
    ASSERT_TRUE(p) << err.localizedDescription().toStdString();
    EXPECT_EQ(passing(*font, *p), c.expected);
    const QString written = p->predicateFormat();
    SCOPED_TRACE(written.toStdString());
    // Parsed without arguments, so the written form must already contain them as literals; a
    // leftover %@ would be refused.
    auto back = VQPredicate::predicateWithFormat(written);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->isEqual(*p));
    // Writing has to be stable: the text made from the reparsed predicate is the same text again,
    // character for character.
    EXPECT_EQ(back->predicateFormat(), written);
    EXPECT_EQ(passing(*font, *back), c.expected);
  }
}

// Rows differ in what is wrong, such as unfinished text, unknown keys, a layer number with a
// leading zero, or too few or too many arguments, yet all must give the same error.
TEST(Predicate, RefusesTextOutsideTheLanguage) {
  const Case refused[] = {
      {"", {}, {}},
      {"name == ", {}, {}},
      {"FUNCTION(name, 'uppercaseString') == 'A'", {}, {}},
      {"SUBQUERY(layers, $l, $l.width > 0).@count > 0", {}, {}},
      {"foo == 1", {}, {}},
      {"layer0.unknown == 1", {}, {}},
      {"layer01.width == 1", {}, {}},
      {"name.length == 1", {}, {}},
      {"name == $VAR", {}, {}},
      {"name IN %@", {}, {}},
      {"name == %@", {"a", "b"}, {}},
      {"\"a\" == \"b\"", {}, {}},
      {"name MATCHES \"(\"", {}, {}},
      {"name ==[x] \"a\"", {}, {}},
      {"(name == \"A\"", {}, {}},
      {"name == \"A\" extra", {}, {}},
      {"name contains \"a\" AND", {}, {}},
      {"%K == 1", {"name"}, {}},
      {"name == \"unterminated", {}, {}},
      {"name IN {{\"a\"}}", {}, {}},
      {"name == @count", {}, {}},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.format);
    // Declared inside the loop so that an error left by an earlier row cannot satisfy the checks
    // for this one.
    platform::Error err;
    EXPECT_FALSE(VQPredicate::predicateWithFormat(QString::fromUtf8(c.format), c.args, &err));
    EXPECT_EQ(err.domain(), QStringLiteral("VQMorvaneDomain"));
    EXPECT_EQ(err.code(), 1);
    EXPECT_EQ(err.localizedDescription(), QStringLiteral("The filter is not valid"));
  }
  // Nesting deeper than the parser allows is refused, not a stack overflow.
  QString deep = QString(5000, QLatin1Char('(')) + "name == \"A\"" + QString(5000, QLatin1Char(')'));
  // The parentheses balance and the inner comparison is valid, so only the depth can be the reason
  // for refusal.
  EXPECT_FALSE(VQPredicate::predicateWithFormat(deep));
  QString nots = QString("NOT ").repeated(5000) + "name == \"A\"";
  // NOT nests without any parenthesis, so the depth limit has to count it too.
  EXPECT_FALSE(VQPredicate::predicateWithFormat(nots));
}

TEST(Predicate, Layer0IsReplacedInKeyPathsNotInLiterals) {
  auto font = makeFilterFont();
  // Only the first term uses layer0 as a key path; the other two hold it inside quoted text, which
  // replacement must leave alone.
  auto p = VQPredicate::predicateWithFormat("layer0.hasComponents == YES OR name == \"layer0\" OR note == \"layer0.x\"");
  ASSERT_TRUE(p);
  // Before replacement no glyph has components in layer0, and no name or note equals the literals,
  // so nothing passes.
  EXPECT_EQ(passing(*font, *p), QStringList());
  auto on3 = p->predicateReplacingLayer0(3);
  EXPECT_EQ(passing(*font, *on3), QStringList{"B"});
  EXPECT_EQ(on3->predicateFormat(),
            QStringLiteral("layer3.hasComponents == YES OR name == \"layer0\" OR note == \"layer0.x\""));
  // The master's colour label follows too.
  auto colour = VQPredicate::predicateWithFormat("layer0.colorIndex == 4")->predicateReplacingLayer0(3);
  EXPECT_EQ(passing(*font, *colour), QStringList{"a"});
  // A master the font does not have selects nothing.
  auto none = VQPredicate::predicateWithFormat("layer0.width > 0")->predicateReplacingLayer0(7);
  // Widths in the font are positive, so an empty result shows that the missing layer fails the
  // comparison.
  EXPECT_EQ(passing(*font, *none), QStringList());
}

// Forty letters a followed by b can be split among the nested repeats in 2^39 ways, and with no c
// to find, plain backtracking would try them all. The second glyph must still match, so giving up
// on one name may not end the pass.
TEST(Predicate, PathologicalRegularExpressionEndsWithinItsBudget) {
  VQFont font;
  font.addGlyph(std::make_unique<VQGlyph>(QString(40, QLatin1Char('a')) + "b"));
  font.addGlyph(std::make_unique<VQGlyph>(QStringLiteral("aac")));
  auto p = VQPredicate::predicateWithFormat("name MATCHES \"(a+)+c\"");
  ASSERT_TRUE(p);
  QElapsedTimer t;
  t.start();
  EXPECT_EQ(passing(font, *p), QStringList{"aac"});
  EXPECT_LT(t.elapsed(), 5000);
}

// An empty AND is true and an empty OR is false, the neutral values of each, so adding a term to
// an empty compound gives just that term.
TEST(Predicate, CompoundsOfOneOrNoneStandForThemselves) {
  auto a = VQPredicate::predicateWithFormat("name == \"A\"");
  EXPECT_TRUE(VQPredicate::andPredicate({a})->isEqual(*a));
  EXPECT_EQ(VQPredicate::andPredicate({})->kind(), VQPredicate::Kind::True);
  EXPECT_EQ(VQPredicate::orPredicate({})->kind(), VQPredicate::Kind::False);
  // An OR inside an AND: the written text has to keep the inner grouping, or it would parse back
  // to a different tree.
  auto both = VQPredicate::andPredicate({a, VQPredicate::orPredicate({a, a})});
  auto back = VQPredicate::predicateWithFormat(both->predicateFormat());
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->isEqual(*both));
}

TEST(GlyphFiltering, KeyPathsOfTheGlyph) {
  auto font = makeFilterFont();
  const VQGlyph* aacute = font->glyphForName("Aacute");
  EXPECT_EQ(VQGlyphFiltering::unicodeString(aacute), QStringLiteral("00C1 E000"));
  // This glyph has two Unicode values, but only the first appears here; E000 adds no character.
  EXPECT_EQ(VQGlyphFiltering::charString(aacute), QString::fromUtf8("\u00C1"));
  EXPECT_EQ(VQGlyphFiltering::charString(font->glyphForName("uni1F600")), QString::fromUtf8("\U0001F600"));
  EXPECT_TRUE(VQGlyphFiltering::unicodeString(font->glyphForName("a.sc")).isEmpty());
  EXPECT_EQ(VQGlyphFiltering::valueForKeyPath(aacute, {"layer2", "width"}).toDouble(), 520);
  EXPECT_FALSE(VQGlyphFiltering::valueForKeyPath(aacute, {"layer9", "width"}).isValid());
  EXPECT_EQ(VQGlyphFiltering::labelColors().size(), 12);
}

}  // namespace
