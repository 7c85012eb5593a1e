// The edit text: composed ranges, replacement with clipping, the display string both ways.
#include <gtest/gtest.h>

#include "app/editview/VQTextStorage.h"
#include "app/editview/tests/EditViewFixture.h"

using namespace edittest;

namespace {
// U+1F600 lies beyond the 16-bit range, so the one code point becomes two UTF-16 units. The
// indexes and lengths in the tests below count units, not visible characters.
QString emoji() { return QString::fromUcs4(U"\U0001F600", 1); }
}  // namespace

TEST(TextStorage, ObserversHearEveryReplacementEvenWithoutChange) {
  VQTextStorage ts;
  EXPECT_TRUE(ts.text().isEmpty());
  int will = 0, did = 0;
  // The flag tells the two calls of one replacement apart, so two replacements must leave both
  // counters at 2.
  ts.addObserver([&](bool w) { (w ? will : did)++; });
  ts.replaceCharactersInRange({0, 0}, QStringLiteral("ab"));
  // The range starts past the two characters and the monostate brings no text, so the string stays
  // "ab". Observers still get both calls.
  ts.replaceCharactersInRange({5, 3}, std::monostate{});
  EXPECT_EQ(will, 2);
  EXPECT_EQ(did, 2);
  EXPECT_EQ(ts.text().string(), "ab");
}

TEST(TextStorage, ComposedRanges) {
  VQTextStorage ts;
  // Four units in all: the surrogate pair at 0 and 1, "e" at 2 and the combining accent at 3.
  ts.replaceCharactersInRange({0, 0}, emoji() + QStringLiteral("e\u0301"));
  struct Case {
    quint64 index;
    VQRange expect;
  };
  // Either half of the pair yields the whole pair, while the accent is not joined to its "e".
  // Index 4 is the end of the text and still yields a length of one.
  for (const Case& c : {Case{0, {0, 2}}, Case{1, {0, 2}}, Case{2, {2, 1}}, Case{3, {3, 1}}, Case{4, {4, 1}}})
    EXPECT_EQ(ts.rangeOfComposedCharacterSequenceAtIndex(c.index), c.expect) << c.index;
  EXPECT_EQ(ts.rangeOfComposedCharacterSequencesForRange({2, 1}), (VQRange{2, 1}));
  // An empty range between the two halves grows to cover the pair, which is what makes the
  // insertion in the next test replace it.
  EXPECT_EQ(ts.rangeOfComposedCharacterSequencesForRange({1, 0}), (VQRange{0, 2}));
  // Ten units are asked for but only one is left after index 3, so the length is cut to 1. A start
  // past the end, as in the next check, becomes an empty range at 4.
  EXPECT_EQ(ts.rangeOfComposedCharacterSequencesForRange({3, 10}), (VQRange{3, 1}));
  EXPECT_EQ(ts.rangeOfComposedCharacterSequencesForRange({9, 1}), (VQRange{4, 0}));
}

TEST(TextStorage, InsertionInsideASurrogatePairReplacesThePair) {
  VQTextStorage ts;
  ts.replaceCharactersInRange({0, 0}, QStringLiteral("a") + emoji() + QStringLiteral("b"));
  // The pair sits at 1 and 2, so index 2 falls between its halves. The empty range widens to {1,
  // 2} and "X" takes the place of both, leaving no lone surrogate behind.
  ts.replaceCharactersInRange({2, 0}, QStringLiteral("X"));
  EXPECT_EQ(ts.text().string(), "aXb");
  // Past the end: clipped to an insertion at the end.
  ts.replaceCharactersInRange({10, 4}, QStringLiteral("!"));
  EXPECT_EQ(ts.text().string(), "aXb!");
}

TEST(TextStorage, AttributedReplacementKeepsItsAttributes) {
  VQTextStorage ts;
  ts.replaceCharactersInRange({0, 0}, VQAttributedString("ab", {{kVQLayerIdAttrib, "L1"}}));
  ts.replaceCharactersInRange({1, 0}, QStringLiteral("x"));  // plain text takes its neighbour's
  // The text is "axb" by now, so 3 is its end and "y" brings its own layer id instead of taking
  // the one of "b".
  ts.replaceCharactersInRange({3, 0}, VQAttributedString("y", {{kVQLayerIdAttrib, "L2"}}));
  EXPECT_EQ(ts.text().attribute(kVQLayerIdAttrib, 1), "L1");
  EXPECT_EQ(ts.text().attribute(kVQLayerIdAttrib, 3), "L2");
  // The result counts replacements, not characters: one "x" becomes "zz" and the text grows from
  // "axby" to "azzby".
  EXPECT_EQ(ts.replaceOccurrencesOfString("x", "zz"), 1u);
  EXPECT_EQ(ts.text().string(), "azzby");
}

class DisplayString : public ::testing::Test {
 protected:
  void SetUp() override { w.openTab(QString()); }
  QString write(const QString& text, bool save) {
    VQGlyphEditView* c = w.canvas();
    // The range covers all the current text, so a case never builds on what the one before it left
    // in the canvas.
    c->replaceCharactersInRange({0, quint64(c->textStorage()->text().length())}, text);
    return c->displayStringSave(save);
  }
  StandInWindow w;
};

TEST_F(DisplayString, WritingTable) {
  const QString sc = editcore::stringWithChar(editcore::characterForGlyph(w.font.get(), w.font->glyphForName("a.sc")));
  struct Case {
    QString text;
    bool save;
    QString expect;
  };
  // A slash opens a glyph name, so a literal slash is doubled. A name is closed by a space before
  // a letter or a line break, but needs none when another slash follows. The dieresis letter is
  // written by name only when saving, the backslash even when not.
  const Case cases[] = {
      {QStringLiteral("A\u0081b"), true, QStringLiteral("A/Placeholder b")},
      {QStringLiteral("a/b"), true, QStringLiteral("a//b")},
      {sc + QStringLiteral("/b"), true, QStringLiteral("/a.sc//b")},
      {sc + QStringLiteral("\n"), true, QStringLiteral("/a.sc \n")},
      {sc + sc, true, QStringLiteral("/a.sc/a.sc")},
      {QStringLiteral("\u00E9\u00FF"), true, QStringLiteral("\u00E9/ydieresis")},
      {QStringLiteral("\u00E9\u00FF"), false, QStringLiteral("\u00E9\u00FF")},
      {QStringLiteral("a\\"), false, QStringLiteral("a/backslash")},
      {sc + QStringLiteral("b"), false, QStringLiteral("/a.sc b")},
      // A character without a glyph disappears; the open name still gets its space.
      {sc + QStringLiteral("Zb"), false, QStringLiteral("/a.sc b")},
  };
  for (const Case& c : cases) EXPECT_EQ(write(c.text, c.save), c.expect) << c.text.toStdString();
}

TEST_F(DisplayString, ReadsBackWhatItWrites) {
  const QString sc = editcore::stringWithChar(editcore::characterForGlyph(w.font.get(), w.font->glyphForName("a.sc")));
  // The third text is the hard one to read back: a name, a doubled slash, a letter and two more
  // names follow each other without a space.
  for (const QString& text : {QStringLiteral("A\u0081b"), QStringLiteral("a/b\nA"), sc + QStringLiteral("/b") + sc + sc,
                              QStringLiteral("\u00E9\u00FF\\")}) {
    const QString d = write(text, true);
    w.canvas()->setDisplayString(d);
    EXPECT_EQ(w.canvas()->textStorage()->text().string(), text) << d.toStdString();
  }
}

TEST_F(DisplayString, EmptyStringChangesNothing) {
  VQGlyphEditView* c = w.canvas();
  c->setDisplayString(QStringLiteral("Aab"));
  c->setSelectedRange({2, 0});
  c->setDisplayString(QString());
  EXPECT_EQ(c->textStorage()->text().string(), "Aab");
  EXPECT_EQ(c->selectedCharacterRange(), (VQRange{2, 0}));
  // Replacing the text keeps the selection that was there before.
  c->setDisplayString(QStringLiteral("bbbb"));
  // "bbbb" has four characters, so the caret at 2 still has a place in the new text.
  EXPECT_EQ(c->selectedCharacterRange(), (VQRange{2, 0}));
}
