// The line-number ruler: its line starts against Python's own str.splitlines, after random edits
// of a real text view, and its width and lookups.
#include <gtest/gtest.h>

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTextCursor>
#include <random>

#include "kit/VQLineNumberView.h"

namespace {

// Python's line starts for each text (offsets in UTF-16 units; the texts stay in the BMP).
std::vector<std::vector<qsizetype>> pythonLineStarts(const QStringList& texts) {
  // All texts go through one interpreter run as a single JSON array, so hundreds of them cost one
  // process start. The result holds one list of starts per text, in the order given.
  QJsonArray array;
  for (const QString& t : texts) array.append(t);
  QProcess python;
  python.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral("-c"), QStringLiteral("import json, sys\n"
                                                     "out = []\n"
                                                     "for s in json.load(sys.stdin):\n"
                                                     "    starts, at = [], 0\n"
                                                     "    for piece in s.splitlines(keepends=True):\n"
                                                     "        starts.append(at)\n"
                                                     "        at += len(piece)\n"
                                                     "    out.append(starts)\n"
                                                     "json.dump(out, sys.stdout)\n")});
  python.write(QJsonDocument(array).toJson(QJsonDocument::Compact));
  // json.load reads standard input to its end, so without closing the channel the script would
  // wait for more and the next line would run into its 60 second limit.
  python.closeWriteChannel();
  EXPECT_TRUE(python.waitForFinished(60000));
  std::vector<std::vector<qsizetype>> out;
  // Output that is not valid JSON parses to an empty array, so a failed run gives an empty result.
  // This is why callers assert the size before they index into it.
  for (const auto& list : QJsonDocument::fromJson(python.readAllStandardOutput()).array()) {
    out.emplace_back();
    for (const auto& v : list.toArray()) out.back().push_back(qsizetype(v.toInteger()));
  }
  return out;
}

// The ruler gives the empty text its line 1 and the empty line after a final break its number.
std::vector<qsizetype> rulerFromPython(const QString& text, std::vector<qsizetype> starts) {
  // splitlines gives no pieces at all for the empty text, so there is no start to extend here.
  if (text.isEmpty()) return {0};
  // For "a\n" Python reports {0} only; the text ends in a terminator, so its length 2 is added and
  // the result is {0, 2}.
  if (VQLineNumberView::isLineTerminator(text.back())) starts.push_back(text.size());
  return starts;
}

// The length runs from 0 to maxLength inclusive, so empty texts occur too. The numbers come
// straight from mt19937, whose sequence the standard fixes, so a seed gives the same texts
// everywhere.
QString randomText(std::mt19937& rng, int maxLength) {
  // Characters are drawn one UTF-16 unit at a time, so "\r\n" adds one more "\r" and one more "\n"
  // to the pool, not a pair. Of the 17 units 12 are line breaks, which makes adjacent breaks, and
  // with them real "\r\n" pairs, frequent.
  static const QString alphabet = QStringLiteral("ab \t\u00e9") + QStringList{"\n", "\r", "\r\n", "\v", "\f", "\x1c",
                                                                            "\x1d", "\x1e", "\u0085", "\u2028", "\u2029"}.join("");
  QString text;
  const int n = int(rng() % unsigned(maxLength + 1));
  for (int i = 0; i < n; ++i) text += alphabet[int(rng() % unsigned(alphabet.size()))];
  return text;
}

TEST(LineNumberView, LineStartsEqualPythonSplitlines) {
  std::mt19937 rng(19);
  // "\r\r\n\n" checks the pairing: the pieces are "\r", "\r\n" and "\n" with starts 0, 1 and 3,
  // and the final break adds 4.
  QStringList texts{"", "a", "a\nb", "a\n", "\r\n", "\r\r\n\n", "x\u2029y\u2028"};
  for (int i = 0; i < 400; ++i) texts << randomText(rng, 60);
  const auto python = pythonLineStarts(texts);
  ASSERT_EQ(python.size(), std::size_t(texts.size()));
  for (qsizetype i = 0; i < texts.size(); ++i)
    EXPECT_EQ(VQLineNumberView::lineStarts(texts[i]), rulerFromPython(texts[i], python[std::size_t(i)]))
        << QJsonDocument(QJsonArray{texts[i]}).toJson().toStdString();
}

TEST(LineNumberView, EdgeCasesTable) {
  struct Case {
    const char* text;
    std::vector<qsizetype> starts;
  } cases[] = {{"", {0}}, {"a\nb", {0, 2}}, {"a\n", {0, 2}}, {"a\r\nb", {0, 3}}, {"\n\n", {0, 1, 2}}};
  for (const auto& c : cases) EXPECT_EQ(VQLineNumberView::lineStarts(QString::fromUtf8(c.text)), c.starts) << c.text;
}

TEST(LineNumberView, RandomEditsKeepTheCacheEqualToAFullCount) {
  QPlainTextEdit edit;
  edit.resize(400, 300);
  VQLineNumberView ruler(&edit);
  std::mt19937 rng(5);
  QStringList seen;
  for (int round = 0; round < 300; ++round) {
    QTextCursor c(edit.document());
    // A QTextDocument counts its closing paragraph separator as a character, so an empty document
    // reports 1 and has length 0 here.
    const int length = edit.document()->characterCount() - 1;
    const int at = length ? int(rng() % unsigned(length + 1)) : 0;
    c.setPosition(at);
    if (rng() % 3 == 0 && length > 0) {
      // Selects 0 to 4 characters, cut off at the end of the text because a cursor position beyond
      // it is not accepted. An empty selection removes nothing.
      c.setPosition(std::min(length, at + int(rng() % 5)), QTextCursor::KeepAnchor);
      c.removeSelectedText();
    } else {
      c.insertText(randomText(rng, 8));
    }
    // Reading after some edits only: the stale point must cover several edits at once.
    if (round % 3 == 0) {
      // The cached starts must equal a count from scratch. This is only a comparison of the class
      // with itself, so each text is also kept for the check against Python after the loop.
      ASSERT_EQ(ruler.lineIndices(), VQLineNumberView::lineStarts(ruler.clientText())) << round;
      seen << ruler.clientText();
    }
  }
  const auto python = pythonLineStarts(seen);
  ASSERT_EQ(python.size(), std::size_t(seen.size()));
  for (qsizetype i = 0; i < seen.size(); ++i)
    EXPECT_EQ(VQLineNumberView::lineStarts(seen[i]), rulerFromPython(seen[i], python[std::size_t(i)]));
}

TEST(LineNumberView, TypingLateInALongTextKeepsTheEarlierStarts) {
  QPlainTextEdit edit;
  QString text;
  for (int i = 0; i < 1000; ++i) text += QStringLiteral("line %1\n").arg(i);
  edit.setPlainText(text);
  VQLineNumberView ruler(&edit);
  // This is a copy, so the starts from before the edit are still there to compare with after the
  // ruler has recounted.
  const std::vector<qsizetype> before = ruler.lineIndices();
  // Each of the 1000 lines ends in a break, so the empty line after the last one makes 1001.
  ASSERT_EQ(before.size(), 1001u);
  QTextCursor c(edit.document());
  c.setPosition(int(before[499]) + 2);
  c.insertText(QStringLiteral("xx\nyy"));
  const auto& after = ruler.lineIndices();
  ASSERT_EQ(after.size(), 1002u);
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + 500, after.begin()));
  EXPECT_EQ(after[500], before[499] + 5);
  EXPECT_EQ(after[501], before[500] + 5);
}

TEST(LineNumberView, LookupsAndThickness) {
  QPlainTextEdit edit;
  edit.setPlainText(QStringLiteral("a\nbb\nccc\ndddd\ne"));
  VQLineNumberView ruler(&edit);
  const auto& lines = ruler.lineIndices();
  ASSERT_EQ(lines, (std::vector<qsizetype>{0, 2, 5, 9, 14}));
  EXPECT_EQ(ruler.lineNumberForCharacterIndex(11, {}), 3);
  EXPECT_EQ(ruler.lineNumberForCharacterIndex(9, {}), 3);
  EXPECT_EQ(ruler.lineNumberForCharacterIndex(100, {}), 4);
  QPlainTextEdit single;
  VQLineNumberView one(&single);
  one.lineIndices();
  EXPECT_EQ(one.lineNumberForCharacterIndex(0, {}), 0);

  // Digits: 9 lines 2, 100 lines 3; at least 22 wide.
  auto widthFor = [](int lines) {
    // One break fewer than the lines wanted, since the text after the last break is a line as
    // well.
    QPlainTextEdit e;
    e.setPlainText(QString(lines - 1, QLatin1Char('\n')));
    VQLineNumberView r(&e);
    r.lineIndices();
    return r.requiredThickness();
  };
  const QFontMetricsF m(VQLineNumberView::defaultFont());
  // The width is 10 points plus that of the digits in the default font, at least 22, rounded up to
  // a whole point.
  EXPECT_EQ(widthFor(9), std::ceil(std::max(22.0, 10 + m.horizontalAdvance("88"))));
  EXPECT_EQ(widthFor(100), std::ceil(std::max(22.0, 10 + m.horizontalAdvance("888"))));
  EXPECT_GE(widthFor(1), 22.0);
  EXPECT_EQ(ruler.ruleThickness(), ruler.requiredThickness());
}

// A text view that makes room for the ruler, as code views do.
struct RoomyEdit : QPlainTextEdit {
  using QAbstractScrollArea::setViewportMargins;
};

TEST(LineNumberView, LabelsSitAtTheMarginTheAlignmentNames) {
  RoomyEdit edit;
  edit.resize(300, 200);
  edit.setPlainText(QStringLiteral("a\nb\nc"));
  VQLineNumberView ruler(&edit);
  edit.setViewportMargins(int(ruler.ruleThickness()), 0, 0, 0);
  edit.show();
  QApplication::processEvents();
  // The labels checked are those of the last painting, and repaint paints before it returns. The
  // change of alignment below therefore needs its own repaint before the labels are read again.
  ruler.repaint();
  ASSERT_EQ(ruler.lastDrawnLabels().size(), 3u);
  EXPECT_EQ(ruler.lastDrawnLabels()[2].text, "3");
  EXPECT_NEAR(ruler.lastDrawnLabels()[0].rect.right(), ruler.width() - ruler.rightMargin(), 0.01);
  ruler.setAlignment(0);
  ruler.repaint();
  EXPECT_EQ(ruler.lastDrawnLabels()[0].rect.left(), ruler.leftMargin());
  // Each label sits lower than the one before.
  EXPECT_LT(ruler.lastDrawnLabels()[0].rect.top(), ruler.lastDrawnLabels()[1].rect.top());
}

}  // namespace
