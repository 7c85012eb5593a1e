// The kerning text list: what other programs and documents paste.
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include "app/fontinfo/kerning/VQKerningTextList.h"

namespace {

TEST(KerningTextList, LinesAsTheyAreRead) {
  const struct {
    const char* text;
    const char* left;
    const char* right;
    double value;  // NAN: no pair
  } cases[] = {
      {"A;V;-50\n", "A", "V", -50},
      {"A;V;12.5", "A", "V", 12.5},           // no final line feed
      {"A;V;-30\r\n", "A", "V", -30},         // the carriage return stays in the field
      {"#A;V;-50\n", nullptr, nullptr, NAN},  // a comment
      {"A;V\n", nullptr, nullptr, NAN},       // two fields
      {"A;V;1;2\n", nullptr, nullptr, NAN},   // four fields
      {"A;V;abc\n", "A", "V", 0},             // no number: 0
      {"A;V; -7e1x\n", "A", "V", -70},
      {"x\n", nullptr, nullptr, NAN},
      {"@MMK_L_A;@MMK_R_V;-5\nA;V;1\n@MMK_L_A;@MMK_R_V;-6\n", "@MMK_L_A", "@MMK_R_V", -6},  // the later line wins
  };
  for (const auto& c : cases) {
    const VQNamedKerningPairs pairs = VQParseKerningTextList(QString::fromUtf8(c.text));
    if (!c.left) {
      EXPECT_TRUE(pairs.isEmpty()) << c.text;
      continue;
    }
    const auto* row = pairs.valuePtr(c.left);
    ASSERT_TRUE(row) << c.text;
    EXPECT_EQ(row->value(c.right, 1e9), c.value) << c.text;
  }
}

TEST(KerningTextList, WrittenListReadsBackTheSame) {
  VQNamedKerningPairs pairs;
  pairs["A"].insert("V", -50);
  pairs["A"].insert("@MMK_R_O", 12.5);
  pairs["@MMK_L_T"].insert("o", -0.25);
  const QString text = VQFormatKerningTextList(pairs);
  EXPECT_EQ(text, "A;V;-50\nA;@MMK_R_O;12.5\n@MMK_L_T;o;-0.25\n");
  const VQNamedKerningPairs again = VQParseKerningTextList(text);
  EXPECT_EQ(VQFormatKerningTextList(again), text);
}

TEST(KerningTextList, HostileTextIsReadInLinearTime) {
  // A megabyte of separators, of one long line, and of many short lines each take about as long
  // as a plain scan; none of them is quadratic.
  const QString separators(1 << 20, u';');
  const QString oneLine = QString(1 << 20, u'A') + ";B;1";
  QString manyLines;
  for (int i = 0; i < 100000; ++i) manyLines += QStringLiteral("g%1;h;%2\n").arg(i % 500).arg(i);
  for (const QString* text : std::initializer_list<const QString*>{&separators, &oneLine, &manyLines}) {
    QElapsedTimer t;
    t.start();
    const VQNamedKerningPairs pairs = VQParseKerningTextList(*text);
    EXPECT_LT(t.elapsed(), 3000);
    if (text == &manyLines) EXPECT_EQ(pairs.size(), 500);
  }
}

}  // namespace
