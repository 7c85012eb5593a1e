// The Markdown view: spans found by the highlighter, pathological input styled in linear time,
// links opened only for http, https and mailto, the stylesheet's errors and the appearance switch.
#include "app/window/views/VQMarkdownTextView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <gtest/gtest.h>

using namespace views;

namespace {

// The format the highlighter gave the character at a position of the first block.
QTextCharFormat formatAt(const QTextDocument* doc, int blockNumber, int pos) {
  // Blocks are counted from 0, and pos is relative to the start of the block, not of the document.
  const QTextBlock b = doc->findBlockByNumber(blockNumber);
  // Highlighting is kept in the block's layout and not in the document's own character formats, so
  // a text cursor would not report it. Ranges are half open: start 5 with length 4 covers 5 to 8.
  for (const QTextLayout::FormatRange& r : b.layout()->formats())
    if (pos >= r.start && pos < r.start + r.length) return r.format;
  // No range covers the character, so the result is an empty format.
  return {};
}

}  // namespace

TEST(MarkdownHighlighter, FindsTheSpansOfEachRule) {
  VQMarkdownTextView view;
  // The formats are read right after this call with no event loop in between, so highlighting has
  // to finish inside it. The fences are blocks 2 and 4, which puts the starred text in block 3 and
  // the list item in block 5.
  view.setPlainText(QStringLiteral("# Title\nsome *em* and **strong** and `code` [site](https://example.org/a) x\n```\n*not em*\n```\n- item"));
  const QTextDocument* doc = view.document();
  const auto* h = view.highlighter();
  EXPECT_EQ(formatAt(doc, 0, 3), h->format(VQMarkdownHighlighter::Heading));
  // In this block position 6 is the "e" of "em", 18 the "r" of "strong" and 33 the last letter of
  // "code", so each check hits text and not a marker.
  EXPECT_EQ(formatAt(doc, 1, 6), h->format(VQMarkdownHighlighter::Emphasis));
  EXPECT_EQ(formatAt(doc, 1, 18), h->format(VQMarkdownHighlighter::Strong));
  EXPECT_EQ(formatAt(doc, 1, 33), h->format(VQMarkdownHighlighter::Code));
  const auto links = VQMarkdownHighlighter::linksOfBlock(doc->findBlockByNumber(1));
  // An assertion that stops the test, because links[0] must not be read from an empty list.
  ASSERT_EQ(links.size(), 1);
  EXPECT_EQ(links[0].url, "https://example.org/a");
  EXPECT_EQ(formatAt(doc, 3, 1), h->format(VQMarkdownHighlighter::CodeBlock));  // inside the fence: no emphasis
  EXPECT_EQ(formatAt(doc, 5, 0), h->format(VQMarkdownHighlighter::ListMarker));
}

TEST(MarkdownHighlighter, PathologicalInputIsStyledQuickly) {
  const int n = 200000;
  // Each text is one line of about 200000 characters, mostly openers with no closing partner. A
  // rule that searches to the end of the line from each opener would need some 200000 times 200000
  // steps.
  const QString cases[] = {
      QString(n, u'*'),
      QString(n, u'['),
      QStringLiteral("[a](").repeated(n / 4),
      QStringLiteral("*a _b `c [d]( <http").repeated(n / 20),
      QStringLiteral("**x").repeated(n / 3),
      QStringLiteral("http").repeated(n / 4),
      QStringLiteral("_ ").repeated(n / 2),
  };
  for (const QString& text : cases) {
    QTextDocument doc;
    VQMarkdownHighlighter h(&doc);
    // Done while the document is still empty and before the timer starts, so the measured time is
    // that of setting and styling the text.
    h.applyStylesheet(VQMarkdownTextView::stylesheetNamed("morvane_light"));
    QElapsedTimer timer;
    timer.start();
    doc.setPlainText(text);
    // Quadratic rules would take minutes on a line this long.
    EXPECT_LT(timer.elapsed(), 3000) << text.left(12).toStdString();
  }
}

TEST(MarkdownTextView, OpensOnlyHttpHttpsAndMailtoLinks) {
  VQMarkdownTextView view;
  QList<QUrl> opened;
  // The opener records the address in place of launching anything, and its true stands for a
  // successful opening.
  view.setLinkOpener([&](const QUrl& u) {
    opened << u;
    return true;
  });
  // Upper case passes because QUrl lowers the scheme. "http:" and "mailto:" have a permitted
  // scheme but nothing after it, and are refused like the empty string.
  struct Case {
    const char* url;
    bool opens;
  } cases[] = {
      {"https://example.org/x", true}, {"http://example.org", true},  {"mailto:someone@example.org", true},
      {"HTTPS://EXAMPLE.ORG", true},   {"file:///etc/passwd", false}, {"javascript:alert(1)", false},
      {"smb://host/share", false},     {"x-help:foo", false},         {"/usr/bin/xterm", false},
      {"http:", false},                {"mailto:", false},            {"", false},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so the count below belongs to this address alone.
    opened.clear();
    EXPECT_EQ(view.openLink(QUrl(QString::fromLatin1(c.url), QUrl::StrictMode)), c.opens) << c.url;
    EXPECT_EQ(opened.size(), c.opens ? 1 : 0) << c.url;
  }
}

TEST(MarkdownTextView, AClickOnALinkOpensItAndARefusedSchemeDoesNot) {
  VQMarkdownTextView view;
  view.resize(600, 200);
  view.show();
  // The clicks are aimed at laid-out text, so the view has to be on screen first.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  QList<QUrl> opened;
  view.setLinkOpener([&](const QUrl& u) {
    opened << u;
    return true;
  });
  view.setPlainText(QStringLiteral("[good](https://example.org) [bad](file:///etc/passwd)"));
  const auto clickOn = [&](int pos) {
    QTextCursor c(view.document());
    c.setPosition(pos);
    const QRect r = view.cursorRect(c);
    // cursorRect gives the gap before the character in viewport coordinates. Three pixels to the
    // right moves the click off that gap and into the character.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(r.x() + 3, r.center().y()));
  };
  clickOn(2);
  // Position 2 is inside "good" and 32 is the closing bracket after "bad". Both clicks come before
  // the count, so a single entry means that the second was refused.
  clickOn(32);
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened[0], QUrl("https://example.org"));
}

TEST(MarkdownTextView, StylesheetErrorsAreReportedTogetherAndTheAppearanceSwitchRestyles) {
  QTextDocument doc;
  VQMarkdownHighlighter h(&doc);
  QList<QStringList> reports;
  h.setErrorHandler([&](const QStringList& m) { reports << m; });
  // The second line is no rule and the third has one unknown word, "wobble", which makes two
  // messages in one report. The valid heading rule still takes effect.
  h.applyStylesheet(QStringLiteral("heading: bold\nnonsense line\nlink: color #00f; wobble\n"));
  ASSERT_EQ(reports.size(), 1);
  EXPECT_EQ(reports[0].size(), 2);
  EXPECT_EQ(h.format(VQMarkdownHighlighter::Heading).fontWeight(), QFont::Bold);

  VQMarkdownTextView view;
  view.setPlainText(QStringLiteral("`code`"));
  // Position 1 is the "c" after the backtick. The colour is read under the default palette, as the
  // value to compare with after the switch.
  const QColor light = formatAt(view.document(), 0, 1).foreground().color();
  QPalette dark = view.palette();
  dark.setColor(QPalette::Window, QColor(30, 30, 30));
  dark.setColor(QPalette::Base, QColor(20, 20, 20));
  // The text is not set again, so the new colour has to come from the palette change itself.
  view.setPalette(dark);
  ASSERT_TRUE(view.isDarkAppearance());
  const QColor darkCode = formatAt(view.document(), 0, 1).foreground().color();
  EXPECT_NE(light, darkCode);
}
