// The code editor: colouring, completion, the editing commands and the dot as a word boundary,
// driven through the view with injected keys and clicks.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTest>
#include <QTextBlock>

#include "app/code/VQCodeDocument.h"
#include "app/code/VQCodeTextView.h"
#include "app/macro/VQMacroViewController.h"
#include "kit/VQLineNumberView.h"
#include "platform/UserDefaults.h"

namespace {

struct Editor {
  VQCodeTextView view;
  VQCodeDocument document;
  Editor() {
    view.resize(500, 300);
    view.setCodeDocument(&document);
    document.tokenizer().addSingleLineCommentStartSymbol(QStringLiteral("#"));
    document.tokenizer().setQuoteState(u'\'', u'\'');
    platform::CodeTokenizer::KeywordTable table;
    QTextCharFormat keyword;
    keyword.setForeground(QColor(0, 140, 204));
    table.insert(QStringLiteral("for"), VQCodeDocument::attributes(keyword));
    QTextCharFormat comment;
    comment.setForeground(QColor(Qt::gray));
    table.insert(QString::fromLatin1(VQCodeDocument::kCommentAttributesKey), VQCodeDocument::attributes(comment));
    document.tokenizer().setKeywordTable(table);
    document.setSourceText(&view);
  }
  void setText(const QString& text, int selStart = -1, int selEnd = -1) {
    view.setPlainText(text);
    QTextCursor c(view.document());
    c.setPosition(selStart < 0 ? 0 : selStart);
    if (selEnd >= 0) c.setPosition(selEnd, QTextCursor::KeepAnchor);
    view.setTextCursor(c);
  }
  QString text() const { return view.toPlainText(); }
};

TEST(CodeDocument, ColoursTokensAndLeavesOneCharacterAlone) {
  Editor e;
  e.setText(QStringLiteral("for x in 'ab': # c\n\t12"));
  EXPECT_EQ(e.document.formatAt(0).foreground().color(), QColor(0, 140, 204));
  EXPECT_EQ(e.document.formatAt(9).foreground().color(), QColor::fromRgbF(0.88f, 0.24f, 0.27f, 1.0f));
  EXPECT_EQ(e.document.formatAt(16).foreground().color(), QColor(Qt::gray));
  EXPECT_EQ(e.document.formatAt(21).foreground().color(), QColor::fromRgbF(0.0f, 0.63f, 0.9f, 1.0f));
  EXPECT_FALSE(e.document.formatAt(4).hasProperty(QTextFormat::ForegroundBrush));
  // Colouring never becomes an undo step.
  EXPECT_FALSE(e.view.document()->isUndoAvailable());

  const int count = e.document.colouringCount();
  e.setText(QStringLiteral("7"));
  EXPECT_EQ(e.document.colouringCount(), count);
  EXPECT_FALSE(e.document.formatAt(0).hasProperty(QTextFormat::ForegroundBrush));
  e.setText(QStringLiteral("77"));
  EXPECT_EQ(e.document.colouringCount(), count + 1);
  EXPECT_TRUE(e.document.formatAt(0).hasProperty(QTextFormat::ForegroundBrush));
  // Unchanged text is not coloured again; a new size is.
  e.document.parseCode(false);
  EXPECT_EQ(e.document.colouringCount(), count + 1);
  e.document.setFontSize(14);
  EXPECT_EQ(e.document.colouringCount(), count + 2);
  EXPECT_EQ(e.view.document()->defaultFont().pointSize(), 14);
}

TEST(CodeDocument, AnyUnicodeIsAccepted) {
  Editor e;
  e.view.show();
  e.view.setFocus();
  for (const QString& typed : {QStringLiteral("\u00e9"), QStringLiteral("\u00ff"), QStringLiteral("\u20ac"), QStringLiteral("\U0001F600")}) {
    e.setText(QString());
    QApplication::clipboard()->setText(typed);
    e.view.paste();
    EXPECT_EQ(e.text(), typed);
    EXPECT_TRUE(VQCodeDocument::shouldChangeText(typed));
  }
}

TEST(CodeDocument, CompletionTable) {
  VQCodeDocument d;
  d.setAutocompleteKeywords({QStringLiteral(".vezozu"), QStringLiteral("vezozu"), QStringLiteral(".Glyphs"), QStringLiteral("Font")});
  d.setCompletionDelegate([](const QString& w) { return QStringList{w + QStringLiteral("!")}; });
  EXPECT_EQ(d.completions(QStringLiteral("Font.ve")), (QStringList{"Font.vezozu", "Font.ve!"}));
  EXPECT_EQ(d.completions(QStringLiteral("Font.gl")), (QStringList{"Font.Glyphs", "Font.gl!"}));
  EXPECT_EQ(d.completions(QStringLiteral("fo")), (QStringList{"Font", "fo!"}));
  VQCodeDocument none;
  EXPECT_TRUE(none.completions(QStringLiteral("x")).isEmpty());
}

TEST(CodeTextView, CtrlSpaceCompletesTheWordBeforeTheCaret) {
  Editor e;
  e.document.setAutocompleteKeywords({QStringLiteral(".vezozu"), QStringLiteral("Font")});
  e.view.show();
  e.setText(QStringLiteral("x = Font.vez"));
  e.view.moveCursor(QTextCursor::End);
  QTest::keyClick(&e.view, Qt::Key_Space, Qt::ControlModifier);
  EXPECT_EQ(e.text(), "x = Font.vezozu");
  QTest::keyClick(&e.view, Qt::Key_Space, Qt::ControlModifier);  // a whole word stays as it is
  EXPECT_EQ(e.text(), "x = Font.vezozu");
}

TEST(CodeTextView, ReturnKeepsTheIndentAndAddsOneAfterAColon) {
  Editor e;
  e.view.show();
  e.setText(QStringLiteral("\tfor x in y:"));
  e.view.moveCursor(QTextCursor::End);
  QTest::keyClick(&e.view, Qt::Key_Return);
  QTest::keyClicks(&e.view, QStringLiteral("pass"));
  QTest::keyClick(&e.view, Qt::Key_Return);
  EXPECT_EQ(e.text(), QStringLiteral("\tfor x in y:\n\t\tpass\n\t\t"));
  // One undo step takes back the line break with its indent.
  e.view.undo();
  EXPECT_EQ(e.text(), QStringLiteral("\tfor x in y:\n\t\tpass"));
}

TEST(CodeTextView, CommentAndShiftTable) {
  struct Case {
    const char* text;
    int start, end;
    void (VQCodeTextView::*command)();
    const char* result;
    const char* selected;
  } cases[] = {
      {"a\n# b\nc", 0, 5, &VQCodeTextView::commentSelection, "# a\n# # b\nc", "# a\n# # b"},
      {"# a\nb\n#c\nd", 0, 8, &VQCodeTextView::commentSelection, "a\nb\nc\nd", "a\nb\nc"},
      // The line after the block's last line break stays.
      {"a\nb\n", 0, 2, &VQCodeTextView::commentSelection, "# a\nb\n", "# a\n"},
      {"      x\ny", 3, 3, &VQCodeTextView::shiftSelectedLinesLeft, "  x\ny", ""},
      {"\t\tx\n  y", 0, 7, &VQCodeTextView::shiftSelectedLinesLeft, "\tx\ny", "\tx\ny"},
      {"x\ny", 0, 3, &VQCodeTextView::shiftSelectedLinesRight, "\tx\n\ty", "\tx\n\ty"},
  };
  for (const auto& c : cases) {
    Editor e;
    e.setText(QString::fromUtf8(c.text), c.start, c.end);
    (e.view.*c.command)();
    EXPECT_EQ(e.text(), QString::fromUtf8(c.result)) << c.text;
    QString selected = e.view.textCursor().selectedText();
    selected.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    EXPECT_EQ(selected, QString::fromUtf8(c.selected)) << c.text;
    // One undo step restores the text.
    e.view.undo();
    EXPECT_EQ(e.text(), QString::fromUtf8(c.text));
  }
}

TEST(CodeTextView, DeleteWordForwardTakesARunOfSpacesFirst) {
  Editor e;
  e.setText(QStringLiteral("a    bc d"), 1);
  e.view.deleteWordForward();
  EXPECT_EQ(e.text(), "abc d");
  e.view.deleteWordForward();
  EXPECT_EQ(e.text(), "a d");
}

TEST(CodeTextStorage, DotsAreWordBoundaries) {
  const QString text = QStringLiteral("Font.vezozu[0]");
  using R = std::pair<qsizetype, qsizetype>;
  EXPECT_EQ(VQCodeTextStorage::doubleClickAtIndex(text, 7), R(5, 6));
  EXPECT_EQ(VQCodeTextStorage::doubleClickAtIndex(text, 1), R(0, 4));
  EXPECT_EQ(VQCodeTextStorage::doubleClickAtIndex(text, 4), R(4, 1));
  EXPECT_EQ(VQCodeTextStorage::nextWordFromIndex(text, 0, true), 4);
  EXPECT_EQ(VQCodeTextStorage::nextWordFromIndex(text, 4, true), 11);
  EXPECT_EQ(VQCodeTextStorage::nextWordFromIndex(text, 11, false), 5);
  EXPECT_EQ(VQCodeTextStorage::nextWordFromIndex(text, 5, false), 0);
  EXPECT_EQ(VQCodeTextStorage::nextWordFromIndex(QString(), 0, true), 0);
}

TEST(CodeTextView, DoubleClicksSelectWordsBetweenDotsAndBracketPairs) {
  Editor e;
  e.view.show();
  e.setText(QStringLiteral("Font.vezozu[0]\nf(a, (b))"));
  auto clickAt = [&](int position) {
    QTextCursor c(e.view.document());
    c.setPosition(position);
    const QRect r = e.view.cursorRect(c);
    QTest::mouseDClick(e.view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(r.left() + 2, r.center().y()));
    return e.view.textCursor().selectedText();
  };
  EXPECT_EQ(clickAt(7), "vezozu");
  EXPECT_EQ(clickAt(16), "(a, (b))");
}

TEST(CodeTextView, TypingABracketFlashesItsPartner) {
  Editor e;
  e.view.show();
  e.view.setFocus();
  e.setText(QStringLiteral("(a"));
  e.view.moveCursor(QTextCursor::End);
  QTest::keyClicks(&e.view, QStringLiteral(")"));
  EXPECT_EQ(e.view.lastFlashedBrace(), 0);
}

TEST(CodeTextView, CopyCarriesTheColours) {
  Editor e;
  e.setText(QStringLiteral("for <b>"), 0, 7);
  e.view.copy();
  const QMimeData* data = QApplication::clipboard()->mimeData();
  ASSERT_TRUE(data);
  EXPECT_EQ(data->text(), "for <b>");
  EXPECT_TRUE(data->html().contains("&lt;b&gt;"));
  EXPECT_TRUE(data->html().contains(QColor(0, 140, 204).name()));
}

TEST(MacroTab, ZoomAndSizeLimitsTable) {
  auto& d = platform::UserDefaults::standard();
  const QString key = QStringLiteral("MacroCodeFontSize");
  struct Case {
    qint64 start;
    void (*zoom)();
    qint64 stored;
  } cases[] = {{40, &VQMacroViewController::zoomIn, 40},
               {7, &VQMacroViewController::zoomOut, 7},
               {3, &VQMacroViewController::zoomIn, 8},
               {12, &VQMacroViewController::zoomOut, 11}};
  for (const auto& c : cases) {
    d.setInteger(c.start, key);
    c.zoom();
    EXPECT_EQ(d.integerForKey(key), c.stored);
  }
  VQMacroViewController tab;
  for (qint64 bad : {41, 6, 3}) {
    d.setInteger(bad, key);
    EXPECT_EQ(tab.macroFontSize(), 11u);
  }
  d.setInteger(20, key);
  EXPECT_EQ(tab.macroFontSize(), 20u);
  EXPECT_EQ(tab.codeDocument()->fontSize(), 20u);
  VQMacroViewController::zoomFitInWindow();
  EXPECT_EQ(tab.macroFontSize(), 11u);
}

TEST(MacroTab, RangeForLine) {
  VQMacroViewController tab;
  tab.setCode(QStringLiteral("a\nb"));
  using R = std::pair<qsizetype, qsizetype>;
  EXPECT_EQ(tab.rangeForLine(1), R(0, 2));
  EXPECT_EQ(tab.rangeForLine(2), R(2, 1));
  EXPECT_EQ(tab.rangeForLine(9), R(3, 0));
  EXPECT_EQ(tab.rangeForLine(0), R(0, 0));
  tab.selectTextForLine(2);
  EXPECT_EQ(tab.macroText()->textCursor().selectedText(), "b");
  ASSERT_TRUE(tab.macroText()->lineNumberView());
}

}  // namespace
