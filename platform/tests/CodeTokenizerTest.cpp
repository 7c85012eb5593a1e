// The code tokenizer and the brace matcher that code views colour and flash with.
#include <gtest/gtest.h>

#include "platform/BraceMatcher.h"
#include "platform/CodeTokenizer.h"

namespace {

using Kind = platform::CodeTokenizer::Kind;

platform::CodeTokenizer pythonTokenizer() {
  platform::CodeTokenizer t;
  t.addSingleLineCommentStartSymbol(QStringLiteral("#"));
  t.addMultiLineCommentSymbols(QStringLiteral("'''"), QStringLiteral("'''"));
  t.setQuoteState(u'\'', u'\'');
  return t;
}

TEST(CodeTokenizer, PythonTokensTable) {
  struct Case {
    const char* text;
    std::vector<std::pair<Kind, const char*>> tokens;
  } cases[] = {
      {"for x in Font.vezozu:", {{Kind::Word, "for"}, {Kind::WhiteSpace, " "}, {Kind::Word, "x"}, {Kind::WhiteSpace, " "},
                                 {Kind::Word, "in"}, {Kind::WhiteSpace, " "}, {Kind::Word, "Font"}, {Kind::Symbol, "."},
                                 {Kind::Word, "vezozu"}, {Kind::Symbol, ":"}}},
      {"a = 'b\\'c' # note\nd", {{Kind::Word, "a"}, {Kind::WhiteSpace, " "}, {Kind::Symbol, "="}, {Kind::WhiteSpace, " "},
                                  {Kind::QuotedString, "'b\\'c'"}, {Kind::WhiteSpace, " "}, {Kind::Comment, "# note"},
                                  {Kind::WhiteSpace, "\n"}, {Kind::Word, "d"}}},
      {"'''doc\nstring''' x", {{Kind::Comment, "'''doc\nstring'''"}, {Kind::WhiteSpace, " "}, {Kind::Word, "x"}}},
      {"\"open", {{Kind::QuotedString, "\"open"}}},
      {"'''never closed", {{Kind::Comment, "'''never closed"}}},
      {"1.5e-3+0x1F", {{Kind::Number, "1.5e-3"}, {Kind::Symbol, "+"}, {Kind::Number, "0x1F"}}},
      {".5 _a1", {{Kind::Number, ".5"}, {Kind::WhiteSpace, " "}, {Kind::Word, "_a1"}}},
      {"\u00e9t\u00e9 \u20ac", {{Kind::Word, "\u00e9t\u00e9"}, {Kind::WhiteSpace, " "}, {Kind::Symbol, "\u20ac"}}},
      {"\xf0\x9f\x98\x80", {{Kind::Symbol, "\xf0\x9f\x98\x80"}}},
  };
  for (const auto& c : cases) {
    auto t = pythonTokenizer();
    const auto tokens = t.tokenize(QString::fromUtf8(c.text));
    ASSERT_EQ(tokens.size(), c.tokens.size()) << c.text;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      EXPECT_EQ(tokens[i].kind, c.tokens[i].first) << c.text << " token " << i;
      EXPECT_EQ(tokens[i].text, QString::fromUtf8(c.tokens[i].second)) << c.text << " token " << i;
    }
  }
}

TEST(CodeTokenizer, EndOfInputRepeatsAndReaderRestarts) {
  auto t = pythonTokenizer();
  t.setString(QStringLiteral("ab"));
  EXPECT_EQ(t.nextToken().text, "ab");
  EXPECT_TRUE(t.nextToken().isEndOfInput());
  EXPECT_TRUE(t.nextToken().isEndOfInput());
  t.resetReader();
  EXPECT_EQ(t.nextToken().text, "ab");
}

TEST(CodeTokenizer, RandomTextsAreCoveredWithoutGaps) {
  const QString alphabet = QStringLiteral("ab_1.'\"#\\ \n\t([{}])\u00e9\u2028") + QChar(0xd800) + QChar(0xdc00);
  std::uint32_t seed = 7;
  for (int round = 0; round < 3000; ++round) {
    QString text;
    const int n = int(seed % 40);
    for (int i = 0; i < n; ++i) {
      seed = seed * 1103515245u + 12345u;
      text += alphabet[int((seed >> 8) % alphabet.size())];
    }
    seed = seed * 1103515245u + 12345u;
    auto t = pythonTokenizer();
    qsizetype offset = 0;
    for (const auto& token : t.tokenize(text)) {
      ASSERT_EQ(token.offset, offset) << text.toStdString();
      ASSERT_GT(token.length, 0);
      offset += token.length;
    }
    EXPECT_EQ(offset, text.size());
  }
}

TEST(BraceMatcher, Table) {
  struct Case {
    const char* text;
    qsizetype index;
    qsizetype match;  // -1: none
  } cases[] = {
      {"f(a[1], {b})", 1, 11}, {"f(a[1], {b})", 11, 1}, {"f(a[1], {b})", 3, 5}, {"f(a[1], {b})", 8, 10},
      {"((x)", 0, -1},         {"((x)", 1, 3},           {"x", 0, -1},           {"()", 5, -1},
      {"()", -1, -1},          {"(]", 0, -1},            {"[(])", 0, 2},
  };
  for (const auto& c : cases) {
    const auto m = platform::matchingBrace(QString::fromLatin1(c.text), c.index);
    EXPECT_EQ(m ? *m : -1, c.match) << c.text << " at " << c.index;
  }
}

}  // namespace
