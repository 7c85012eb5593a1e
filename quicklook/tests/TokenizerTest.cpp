/*
 * Checks two groups of readers against fixed texts. The first group takes a byte pointer and a
 * length, and some of these also take a position that is read as the start and written back as the
 * stopping place, so one call can go on where the last one ended. The second group pulls lines
 * from a stream made by streamOf. These readers begin inside a structure whose opening bracket has
 * already been consumed, and restOf then shows exactly how much input they left behind. Most
 * expectations record how odd input is treated, so a change in a reader's leniency shows up here.
 */
#include "quicklook/reader/VQQLTokenizer.h"
#include "quicklook/tests/QLTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

using namespace ql;

namespace {

// One text with the results of both number readers, because they differ on stray characters. For
// "1a2;" the float reader stops at the letter and gives 1, while the integer reader skips it and
// gives 12. A full stop ends the integer, so "1.2.3" gives 1 there.
struct NumberCase {
  const char* text;
  double asFloat;
  std::int64_t asInt;
};

class NumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberTest, ReadsLikeTheDocumentWritesThem) {
  const NumberCase& c = GetParam();
  std::string s = c.text;
  EXPECT_DOUBLE_EQ(readQLFloat(s.data(), s.size(), nullptr), c.asFloat) << c.text;
  EXPECT_EQ(readQLInt(s.data(), s.size(), nullptr), c.asInt) << c.text;
}

INSTANTIATE_TEST_SUITE_P(Cases, NumberTest, ::testing::Values(
    NumberCase{"-12.50", -12.5, -12},
    NumberCase{"\"42\"", 42, 42},
    NumberCase{"12.", 12.0, 12},
    NumberCase{"1.2.3", 12.3, 1},        // the second point restarts the fraction count
    NumberCase{"1e5", 1, 15},            // no exponent: the float stops at "e"; the int skips it
    NumberCase{"  \t7;", 7, 7},
    NumberCase{"1a2;", 1, 12},
    NumberCase{"", 0, 0},
    NumberCase{"-", 0, 0},
    NumberCase{"0.001", 0.001, 0}));

// The position is both input and output. The first call stops on the space at index 3; the second
// starts there, skips the space, takes "-20" from indexes 4 to 6 and stops at 7.
TEST(Tokenizer, NumbersReportWhereTheyStopped) {
  std::string s = "354 -20 LINE";
  size_t pos = 0;
  EXPECT_EQ(readQLFloat(s.data(), s.size(), &pos), 354);
  EXPECT_EQ(pos, 3u);
  EXPECT_EQ(readQLFloat(s.data(), s.size(), &pos), -20);
  EXPECT_EQ(pos, 7u);
  pos = 0;
  std::string t = "12.5;";
  EXPECT_EQ(readQLInt(t.data(), t.size(), &pos), 12);
  EXPECT_EQ(pos, 2u);  // the full stop terminates the integer
}

// Integers saturate at both ends with the same magnitude, so the lowest result is -INT64_MAX and
// not INT64_MIN. Floats may become infinite.
TEST(Tokenizer, OverlongDigitRunsNeitherOverflowNorWrap) {
  std::string digits(400, '9');
  double f = readQLFloat(digits.data(), digits.size(), nullptr);
  EXPECT_TRUE(std::isinf(f) || f > 1e300);
  EXPECT_EQ(readQLInt(digits.data(), digits.size(), nullptr), INT64_MAX);
  std::string neg = "-" + digits;
  EXPECT_EQ(readQLInt(neg.data(), neg.size(), nullptr), -INT64_MAX);
  // The 1 stands in the 401st decimal place. 1e-401 is below the smallest positive double, so the
  // result is exactly zero.
  std::string frac = "0." + std::string(400, '0') + "1";
  EXPECT_EQ(readQLFloat(frac.data(), frac.size(), nullptr), 0.0);
  // 20 significant digits still give the right magnitude.
  std::string big = "123456789012345678901.5";
  // Doubles near 1.2e20 lie 16384 apart, so the tolerance of 1e6 allows some accumulated rounding
  // but not a lost digit. The value is also too large for a 64-bit integer.
  EXPECT_NEAR(readQLFloat(big.data(), big.size(), nullptr), 1.23456789012345678901e20, 1e6);
}

TEST(Tokenizer, ReadersNeverLookPastTheLine) {
  // The bytes after the given length would change each result if they were read.
  std::string s = "12345";
  EXPECT_EQ(readQLInt(s.data(), 2, nullptr), 12);
  EXPECT_EQ(readQLFloat(s.data(), 3, nullptr), 123);
  EXPECT_EQ(readQLHex(s.data(), 1, nullptr), 1);
  size_t pos = 0;
  EXPECT_EQ(copyQLReadKey(s.data(), 2, &pos), QStringLiteral("12"));
  std::string q = "\"abc\"def";
  pos = 0;
  // The three bytes are the opening quote, "a" and "b". The closing quote lies outside the length,
  // and the value read so far is still returned.
  EXPECT_EQ(copyQLReadValue(q.data(), 3, &pos, 100), QStringLiteral("ab"));
}

// The value is 64 bits wide so that 0xFFFFFFFF compares as a positive number.
struct HexCase {
  const char* text;
  std::int64_t value;
};
class HexTest : public ::testing::TestWithParam<HexCase> {};
// Unlike the integer reader, the hex reader stops at a foreign character: "00G1" gives 0, where
// skipping the G would give 1. A comma ends the number too, so only the first code of a list is
// read. Nine F digits give the largest 32-bit value.
TEST_P(HexTest, Reads) {
  std::string s = GetParam().text;
  EXPECT_EQ(readQLHex(s.data(), s.size(), nullptr), GetParam().value) << s;
}
INSTANTIATE_TEST_SUITE_P(Cases, HexTest, ::testing::Values(
    HexCase{"0041;", 65}, HexCase{"00G1", 0}, HexCase{"0041,0042", 65}, HexCase{"\"00c5\"", 197},
    HexCase{"1F600\n", 0x1F600}, HexCase{"FFFFFFFFF", 0xFFFFFFFF}));

TEST(Tokenizer, KeysTakeAtMostFortyKeyCharacters) {
  std::string s = "  public.glyph-name_x = 1";
  size_t pos = 0;
  EXPECT_EQ(copyQLReadKey(s.data(), s.size(), &pos), QStringLiteral("public.glyph-name_x"));
  // Two skipped spaces plus the 19 characters of the key; the position rests on the space before
  // the equals sign.
  EXPECT_EQ(pos, 21u);
  std::string longKey(50, 'k');
  pos = 0;
  EXPECT_EQ(copyQLReadKey(longKey.data(), longKey.size(), &pos).size(), 40);
  std::string tab = "\tkey";
  pos = 0;
  EXPECT_TRUE(copyQLReadKey(tab.data(), tab.size(), &pos).isEmpty());  // tabs are not skipped
  std::string utf = "caf\xc3\xa9";
  pos = 0;
  // Both bytes of the accented letter are outside the key characters, so the key ends before them
  // and no half character gets in.
  EXPECT_EQ(copyQLReadKey(utf.data(), utf.size(), &pos), QStringLiteral("caf"));
}

TEST(Tokenizer, KeyCharacterSetIsBuiltOnceAcrossThreads) {
  std::vector<std::thread> threads;
  // Sized before the threads start, so no element moves and each thread writes only its own slot.
  // The results are read after the joins.
  std::vector<QString> results(8);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t, &results] {
      std::string s = "glyphname = a;";
      size_t pos = 0;
      for (int i = 0; i < 1000; ++i) {
        // The reader advances the position, so without this reset the second round would start
        // behind the key.
        pos = 0;
        results[static_cast<size_t>(t)] = copyQLReadKey(s.data(), s.size(), &pos);
      }
    });
  for (auto& th : threads) th.join();
  for (auto& r : results) EXPECT_EQ(r, QStringLiteral("glyphname"));
}

// Raw values lose their surrounding quotes but keep their backslashes; resolving escapes is left
// to the string and text readers.
TEST(Tokenizer, RawValues) {
  struct Case {
    std::string text;
    size_t max;
    QString value;
  };
  const Case cases[] = {
      {" \"top\"", 100, QStringLiteral("top")},
      {"a\\\"b\" rest", 100, QStringLiteral("a\\\"b")},  // an escaped quote does not end it
      {"\"\"", 100, QString()},
      {"abcdef", 3, QStringLiteral("abc")},
      {"   ", 100, QString()},
  };
  for (const Case& c : cases) {
    size_t pos = 0;
    QString v = copyQLReadValue(c.text.data(), c.text.size(), &pos, c.max);
    EXPECT_EQ(v, c.value) << c.text;
    // QString treats a null and an empty string as equal, so the comparison above can't tell them
    // apart. This line makes sure that "no value" comes back as null, also for a pair of quotes
    // with nothing between.
    EXPECT_EQ(v.isNull(), c.value.isNull()) << c.text;
  }
}

// Only an escaped quote and an escaped backslash are resolved here; "\n" written as two characters
// stays as it is. The closing semicolon and line ending are dropped.
TEST(Tokenizer, Strings) {
  struct Case {
    std::string text;
    QString value;
  };
  const Case cases[] = {
      {"\"A\\\\B\";", QStringLiteral("A\\B")},
      {"  a.sc;\n", QStringLiteral("a.sc")},
      {"\"caf\xc3\xa9\";\r\n", QString::fromUtf8("caf\xc3\xa9")},
      {"\"no\\nescape\";", QStringLiteral("no\\nescape")},
      {"\"q\\\"uote\\\\back\";", QStringLiteral("q\"uote\\back")},
      {"\"", QString()},
  };
  for (const Case& c : cases) EXPECT_EQ(copyQLReadString(c.text.data(), c.text.size()), c.value) << c.text;
}

// Text also resolves numeric escapes: "\U" with hex digits and a backslash with octal digits, so
// "\012" is a line feed (10). An escaped zero adds no character, which is why "a\000b" becomes
// "ab".
TEST(Tokenizer, Text) {
  struct Case {
    std::string text;
    QString value;  // null: no value
  };
  const Case cases[] = {
      {"\"Caf\\U00e9 \\012x\";", QString::fromUtf8("Caf\xc3\xa9 \nx")},
      {"\"a\\000b\"", QStringLiteral("ab")},
      {"\"\"", QString()},
      {"  ;\n", QString()},
      {"\"say \\\"hi\\\"\"", QStringLiteral("say \"hi\"")},
      {"\\\\", QStringLiteral("\\")},
      {"\"\\UD83D\\UDE00\"", QString::fromUtf8("\xf0\x9f\x98\x80")},  // astral as two escapes
      {"plain\0\0", QStringLiteral("plain")},
      {"\\U4", QString(QChar(4))},  // a cut escape reads the digits there are
      {"\"r\xc3\xa9sum\xc3\xa9\"", QString::fromUtf8("r\xc3\xa9sum\xc3\xa9")},
  };
  for (const Case& c : cases) {
    QString v = copyQLReadText(c.text.data(), c.text.size());
    EXPECT_EQ(v.isNull(), c.value.isNull()) << c.text;
    if (!c.value.isNull()) EXPECT_EQ(v, c.value) << c.text;
  }
  // Long text without quotes or escapes must come back whole, in length and in content.
  std::string plain(40000, 'q');
  QString long40k = copyQLReadText(plain.data(), plain.size());
  EXPECT_EQ(long40k.size(), 40000);
  EXPECT_EQ(long40k, QString(40000, QLatin1Char('q')));
}

TEST(Tokenizer, Dates) {
  std::string s = "\"2014-01-02 10:11:12 +0000\";";
  QDateTime d = readQLDate(s.data(), s.size());
  ASSERT_TRUE(d.isValid());
  // Midnight UTC on that day is 1388620800; 10:11:12 adds 36672 seconds.
  EXPECT_EQ(d.toSecsSinceEpoch(), 1388657472);
  std::string shortOne = "\"2014-01-02\";";
  EXPECT_FALSE(readQLDate(shortOne.data(), shortOne.size()).isValid());
}

// Unusable numbers are replaced one by one while the others are kept: an offset of 50000 becomes 0
// beside an untouched -20, and a scale that is zero or not a number becomes 0.1 or 1. Missing
// offsets are 0, and text without numbers gives the identity. Negative scales stay, as they
// mirror.
TEST(Tokenizer, Transformations) {
  struct Case {
    std::string text;
    TransformStruct t;
  };
  const Case cases[] = {
      {"{1, 0, 0, 1, 50000, -20}\";", {1, 0, 0, 1, 0, -20}},
      {"{0, 0, 0, 0, 10, 20}", {0.1, 0, 0, 0.1, 10, 20}},
      {"{2, 0, 0, 2}", {2, 0, 0, 2, 0, 0}},
      {"{nan, 0, 0, 1, 5, 5}", {1, 0, 0, 1, 5, 5}},
      {"garbage", {1, 0, 0, 1, 0, 0}},
      {"{-1, 0, 0, 1, 300, 0}", {-1, 0, 0, 1, 300, 0}},
  };
  for (const Case& c : cases) {
    TransformStruct t;
    readQLTransformation(&t, c.text.data(), c.text.size());
    EXPECT_EQ(t, c.t) << c.text;
  }
}

TEST(Tokenizer, NestedArrays) {
  auto s = streamOf("12,\nabc,\n\"7\",\n  -3.5,\n=\n(\n1,\n),\n)\nnext\n");
  auto a = copyQLReadArray(s.get());
  ASSERT_TRUE(a);
  // The line with only "=" adds no element, and the inner array counts as one, which makes five.
  ASSERT_EQ(a->size(), 5);
  EXPECT_EQ((*a)[0].typeId(), QMetaType::Int);
  EXPECT_EQ((*a)[0].toInt(), 12);
  EXPECT_EQ((*a)[1].toString(), QStringLiteral("abc"));
  // The type is checked as well as the text, because a quoted number must stay a string and
  // toString would also convert an integer.
  EXPECT_EQ((*a)[2].typeId(), QMetaType::QString);
  EXPECT_EQ((*a)[2].toString(), QStringLiteral("7"));
  EXPECT_EQ((*a)[3].typeId(), QMetaType::Float);
  EXPECT_FLOAT_EQ((*a)[3].toFloat(), -3.5f);
  EXPECT_EQ((*a)[4].toList(), QVariantList{1});
  EXPECT_EQ(restOf(s.get()), "next\n");
}

TEST(Tokenizer, NumberRule) {
  struct Case {
    double in;
    QMetaType::Type type;
    double out;
  };
  const Case cases[] = {
      {3.0005, QMetaType::Int, 3}, {2.5, QMetaType::Float, 2.5}, {-2.5, QMetaType::Float, -2.5},
      {-7.0, QMetaType::Int, -7},  {1e12, QMetaType::Float, 1e12},  // beyond 32 bits stays a number
  };
  for (const Case& c : cases) {
    QVariant v = qlNumberValue(c.in);
    EXPECT_EQ(v.typeId(), c.type) << c.in;
    // The tolerance is relative since a float can't hold 1e12 exactly. It is still tight enough to
    // show rounding: 3.0005 left as it is would miss 3 by far more than 0.000003.
    EXPECT_NEAR(v.toDouble(), c.out, std::fabs(c.out) * 1e-6) << c.in;
  }
}

TEST(Tokenizer, NestedDictionaries) {
  auto s = streamOf("a = 1.5;\n\"b c\" = x;\nd = ;\ne = \"q\\\"uote\";\n}\nafter\n");
  auto d = copyQLReadDict(s.get());
  ASSERT_TRUE(d);
  // Four lines but three entries: a key with an empty value is left out and doesn't make the
  // dictionary fail.
  EXPECT_EQ(d->size(), 3);
  EXPECT_FLOAT_EQ(d->value("a").toFloat(), 1.5f);
  EXPECT_EQ(d->value("b c").toString(), QStringLiteral("x"));
  EXPECT_FALSE(d->contains("d"));
  EXPECT_EQ(d->value("e").toString(), QStringLiteral("q\"uote"));
  EXPECT_EQ(restOf(s.get()), "after\n");
}

TEST(Tokenizer, ArrayInsideDictionaryLooksBackAtItsClosingLine) {
  {
    auto s = streamOf("k = (\n1,\n2\n);\nz = 3;\n}\nafter\n");
    auto d = copyQLReadDict(s.get());
    ASSERT_TRUE(d);
    EXPECT_EQ(d->value("k").toList(), (QVariantList{1, 2}));
    EXPECT_EQ(d->value("z").toInt(), 3);
    EXPECT_EQ(restOf(s.get()), "after\n");
  }
  {
    // ");}" closes the array and the dictionary; the next reader sees the "}" again.
    auto s = streamOf("k = (\n1\n);}\nz = 3;\n");
    auto d = copyQLReadDict(s.get());
    ASSERT_TRUE(d);
    EXPECT_EQ(d->size(), 1);
    EXPECT_EQ(restOf(s.get()), "}\nz = 3;\n");
  }
  {
    // With a comma behind the brace both are consumed and only the line feed is left, so the rest
    // starts with an empty line.
    auto s = streamOf("k = (\n1\n)},\nnext\n");
    auto d = copyQLReadDict(s.get());
    ASSERT_TRUE(d);
    EXPECT_EQ(d->value("k").toList(), QVariantList{1});
    EXPECT_EQ(restOf(s.get()), "\nnext\n");
  }
}

// The three texts lack the spaces around the equals sign, the closing quote of the key, and a
// value. Each makes the result null, with no partial dictionary returned.
TEST(Tokenizer, MalformedDictionariesFailWhole) {
  const char* cases[] = {"key=1;\n}\n", "\"open = 1;\n}\n", "k\n}\n"};
  for (const char* c : cases) {
    auto s = streamOf(c);
    EXPECT_FALSE(copyQLReadDict(s.get())) << c;
  }
  // A failed dictionary inside an array fails the array; inside a dictionary it loses its entry.
  auto a = streamOf("1,\n{\nbad\n}\n)\n");
  EXPECT_FALSE(copyQLReadArray(a.get()));
  auto d = streamOf("inner = {\nbad\n};\nok = 1;\n}\n");
  auto r = copyQLReadDict(d.get());
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->contains("inner"));
}

TEST(Tokenizer, SkippersStepOverNestedStructures) {
  {
    // The outer opening bracket is not in the text, so the first "(" is already a nested array.
    // Inner closing lines must be matched to their own openings, or the skip would end too early.
    auto s = streamOf("(\n1,\n),\n{\na = (\n{\nb = c;\n}\n);\n},\nx,\n);\nafter\n");
    EXPECT_TRUE(copyQLReadArrayEmpty(s.get()));
    EXPECT_EQ(restOf(s.get()), "after\n");
  }
  {
    auto s = streamOf("\"@MMK_L_A\" = {\nB = -50;\n};\nC = {\nD = 10;\n};\n}\nafter\n");
    EXPECT_TRUE(copyQLReadDictEmpty(s.get()));
    EXPECT_EQ(restOf(s.get()), "after\n");
  }
  {
    auto s = streamOf("a = 1;\n\nb = 2;\n}\n");  // an empty line ends the skip
    EXPECT_TRUE(copyQLReadDictEmpty(s.get()));
    EXPECT_EQ(restOf(s.get()), "b = 2;\n}\n");
  }
  auto cut = streamOf("(\n1,\n");
  // The input ends while arrays are still open, which is reported as failure.
  EXPECT_FALSE(copyQLReadArrayEmpty(cut.get()));
}

TEST(Tokenizer, DeepNestingNeitherRecursesWithoutBoundNorLosesItsPlace) {
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "(\n";
  for (int i = 0; i < 100000; ++i) deep += ")\n";
  // The extra closing line ends the outermost array, whose opening is not in the text. With one
  // call per level, the 100000 levels could exhaust the stack.
  deep += ")\nafter\n";
  auto s = streamOf(deep);
  auto a = copyQLReadArray(s.get());
  ASSERT_TRUE(a);
  EXPECT_EQ(restOf(s.get()), "after\n");
  auto k = streamOf(deep);
  EXPECT_TRUE(copyQLReadArrayEmpty(k.get()));
  EXPECT_EQ(restOf(k.get()), "after\n");
}

TEST(Tokenizer, LineReaderKeepsLastLineWithoutLineFeed) {
  auto s = streamOf("one\ntwo");
  size_t len;
  const char* l = ql_fgetln(s.get(), &len);
  EXPECT_EQ(std::string(l, len), "one\n");
  l = ql_fgetln(s.get(), &len);
  EXPECT_EQ(std::string(l, len), "two");
  EXPECT_EQ(ql_fgetln(s.get(), &len), nullptr);
  // At the end of input the length is reset too, so no stale value of the last line remains.
  EXPECT_EQ(len, 0u);
  std::string longLine(1 << 20, 'x');
  auto big = streamOf(longLine + "\n");
  l = ql_fgetln(big.get(), &len);
  EXPECT_EQ(len, longLine.size() + 1);
}


// The stream reads in blocks: lines that cross a block's end, lines longer than a block, and
// seeks back across blocks must give the same bytes as the text itself.
TEST(Tokenizer, LinesAndSeeksAgreeWithTheTextAcrossBlocks) {
  std::string text;
  std::vector<size_t> starts;
  for (int i = 0; text.size() < 3 * 1024 * 1024; ++i) {
    starts.push_back(text.size());
    // Mostly short lines, now and then one of several hundred kilobytes.
    const size_t n = i % 97 == 5 ? 300000 + i : 1 + (i * 7919) % 180;
    // Neighbouring lines use different letters, so bytes taken from the wrong line are noticed.
    text += std::string(n, static_cast<char>('a' + i % 26)) + "\n";
  }
  auto s = streamOf(text);
  size_t len, at = 0, count = 0;
  while (const char* l = ql_fgetln(s.get(), &len)) {
    ASSERT_EQ(std::string(l, len), text.substr(at, len)) << "line " << count;
    // The comparison above covers only the returned length, so a line cut short would pass it; its
    // last byte must therefore be a line feed. Two lines returned as one would show in the count
    // after the loop.
    ASSERT_EQ(text[at + len - 1], '\n');
    at += len;
    ++count;
    // The position must be that of the next unread byte, not the end of the block held in memory.
    ASSERT_EQ(s->tell(), static_cast<std::int64_t>(at));
  }
  EXPECT_EQ(at, text.size());
  EXPECT_EQ(count, starts.size());
  // Seeks to line starts in a scattered order, forwards and backwards, then bytes and lines.
  for (size_t k = 0; k < starts.size(); k += 37) {
    // Each step moves 259 places through the list and wraps round, which gives jumps in both
    // directions.
    const size_t i = (k * 7) % starts.size();
    ASSERT_TRUE(s->seek(static_cast<std::int64_t>(starts[i])));
    const char* l = ql_fgetln(s.get(), &len);
    ASSERT_NE(l, nullptr);
    ASSERT_EQ(std::string(l, len), text.substr(starts[i], len));
    // Going back by the length just read must land on the first byte of the same line, even when
    // the line began in an earlier block.
    ASSERT_TRUE(s->seekBack(static_cast<std::int64_t>(len)));
    ASSERT_EQ(s->getByte(), static_cast<unsigned char>(text[starts[i]]));
  }
  ASSERT_TRUE(s->seek(static_cast<std::int64_t>(text.size() - 1)));
  EXPECT_EQ(s->getByte(), '\n');
  EXPECT_EQ(s->getByte(), -1);
  EXPECT_EQ(ql_fgetln(s.get(), &len), nullptr);
  // One byte more than the whole text would lie before its start, so the seek is refused.
  EXPECT_FALSE(s->seekBack(static_cast<std::int64_t>(text.size()) + 1));
}

}  // namespace
