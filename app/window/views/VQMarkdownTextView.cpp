/*
 * Colours Markdown in a plain text editor and makes its links clickable. A small stylesheet text
 * is parsed into one character format per element; the highlighter then applies these formats
 * block by block and stores the link spans it finds as user data on each block. The view reads
 * those spans back to choose the mouse cursor and to find what was clicked, and passes the address
 * through a scheme check before opening it. The stylesheet is chosen by light or dark appearance
 * and applied again when that changes.
 */
#include "app/window/views/VQMarkdownTextView.h"

#include "platform/Appearance.h"
#include "platform/Log.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QMouseEvent>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextFrameFormat>
#include <vector>

namespace views {

namespace {

// Block state: inside a fenced code block.
constexpr int kInFence = 1;

// Hangs on a text block, which owns and deletes it. Span positions count from the start of the
// block, so edits in other blocks don't shift them.
struct LinkData : QTextBlockUserData {
  QList<VQMarkdownHighlighter::LinkSpan> links;
};

// A name's position here is the index of its format in formats_, so the order must match the
// element enum, and there must be one name per element.
const char* const kElementNames[] = {"heading", "emphasis", "strong", "code", "codeblock", "link", "quote", "list"};

bool isUrlStart(const QString& t, int i, int* schemeLength) {
  static const QString schemes[] = {QStringLiteral("https://"), QStringLiteral("http://"), QStringLiteral("mailto:")};
  if (i > 0 && (t[i - 1].isLetterOrNumber() || t[i - 1] == u'/')) return false;
  for (const QString& s : schemes)
    if (QStringView(t).mid(i, s.size()).compare(s, Qt::CaseInsensitive) == 0) {
      *schemeLength = int(s.size());
      return true;
    }
  return false;
}

// For each position, the index of the next occurrence of a character at or after it (n when
// none). One backward pass per character: lookups afterwards take constant time.
std::vector<int> nextOccurrence(const QString& t, QChar c) {
  const int n = int(t.size());
  // The extra entries hold n, so a lookup just past the last character means "none". For "a*b*"
  // and the star the table is 1, 1, 3, 3, 4, 4.
  std::vector<int> next(size_t(n) + 2, n);
  for (int i = n - 1; i >= 0; --i) next[size_t(i)] = t[i] == c ? i : next[size_t(i) + 1];
  return next;
}

// The same for a doubled character ("**", "__").
std::vector<int> nextPair(const QString& t, QChar c) {
  const int n = int(t.size());
  std::vector<int> next(size_t(n) + 2, n);
  // Starts at n - 2 because a pair needs two characters; the last position keeps n.
  for (int i = n - 2; i >= 0; --i) next[size_t(i)] = (t[i] == c && t[i + 1] == c) ? i : next[size_t(i) + 1];
  return next;
}

}  // namespace

VQMarkdownHighlighter::VQMarkdownHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {}

bool VQMarkdownHighlighter::isSafeLink(const QUrl& url) {
  if (!url.isValid()) return false;
  const QString scheme = url.scheme().toLower();
  if (scheme == u"http" || scheme == u"https") return !url.host().isEmpty();
  return scheme == u"mailto" && !url.path().isEmpty();
}

QList<VQMarkdownHighlighter::LinkSpan> VQMarkdownHighlighter::linksOfBlock(const QTextBlock& block) {
  const auto* data = dynamic_cast<const LinkData*>(block.userData());
  return data ? data->links : QList<LinkSpan>();
}

// Reads lines such as "heading: bold; size 1.25". All formats are cleared first, so an element
// absent from the new text keeps nothing of the old style. A line with an error is dropped whole
// and reported, while the other lines still apply.
void VQMarkdownHighlighter::applyStylesheet(const QString& text) {
  for (QTextCharFormat& f : formats_) f = QTextCharFormat();
  defaultColor_ = QColor();
  QStringList errors;
  const QStringList lines = text.split(u'\n');
  for (int ln = 0; ln < lines.size(); ++ln) {
    QString line = lines[ln];
    line = line.trimmed();
    // Only a leading # makes a comment, so the # of a colour value further along the line is
    // unaffected.
    if (line.isEmpty() || line.startsWith(u'#')) continue;
    const qsizetype colon = line.indexOf(u':');
    if (colon <= 0) {
      errors << QStringLiteral("line %1: expected \"element: properties\"").arg(ln + 1);
      continue;
    }
    const QString element = line.left(colon).trimmed();
    int which = -1;
    for (int e = 0; e < ElementCount; ++e)
      if (element == QLatin1String(kElementNames[e])) which = e;
    if (which < 0 && element != u"default") {
      errors << QStringLiteral("line %1: unknown element \"%2\"").arg(ln + 1).arg(element);
      continue;
    }
    QTextCharFormat f;
    bool ok = true;
    for (const QString& rawProp : line.mid(colon + 1).split(u';', Qt::SkipEmptyParts)) {
      const QStringList words = rawProp.simplified().split(u' ');
      const QString& key = words.value(0);
      if (key == u"bold") f.setFontWeight(QFont::Bold);
      else if (key == u"italic") f.setFontItalic(true);
      else if (key == u"underline") f.setFontUnderline(true);
      else if ((key == u"color" || key == u"background") && words.size() == 2 && QColor::isValidColorName(words[1])) {
        if (key == u"color") f.setForeground(QColor::fromString(words[1]));
        else f.setBackground(QColor::fromString(words[1]));
      } else if (key == u"size" && words.size() == 2 && words[1].toDouble() > 0.2 && words[1].toDouble() < 5) {
        // The factor is parked in a user property, and the loop after the parsing turns it into a
        // point size.
        f.setProperty(QTextFormat::UserProperty, words[1].toDouble());
      } else {
        errors << QStringLiteral("line %1: unknown property \"%2\"").arg(ln + 1).arg(rawProp.trimmed());
        ok = false;
      }
    }
    if (!ok) continue;
    // The "default" line leaves which at -1. Only its text colour is kept, for the view to put
    // into its palette.
    if (which < 0) defaultColor_ = f.foreground().color();
    else formats_[which] = f;
  }
  for (int e = 0; e < ElementCount; ++e) {
    const double factor = formats_[e].property(QTextFormat::UserProperty).toDouble();
    // With an 11 point default font, size 1.25 gives 13.75 points. The default font must therefore
    // be set before the stylesheet is applied.
    if (factor > 0 && defaultFont_.pointSizeF() > 0) formats_[e].setFontPointSize(defaultFont_.pointSizeF() * factor);
  }
  if (!errors.isEmpty() && errorHandler_) errorHandler_(errors);
  // Blocks hold the formats of their last highlighting, so they have to be run again to show the
  // new ones.
  rehighlight();
}

// Qt calls this for each block that needs highlighting. The block state carries "inside a fence"
// to the next block, and a changed state makes Qt highlight that block as well.
void VQMarkdownHighlighter::highlightBlock(const QString& t) {
  auto* data = new LinkData;
  // Fresh data replaces the block's old spans on every run, so links edited away disappear. The
  // block takes ownership; the local pointer only fills the list.
  setCurrentBlockUserData(data);
  const int n = int(t.size());
  // Fenced code blocks: the fence lines and everything between them.
  const bool fence = t.startsWith(QStringLiteral("```")) || t.startsWith(QStringLiteral("~~~"));
  if (previousBlockState() == kInFence || fence) {
    setFormat(0, n, formats_[CodeBlock]);
    const bool opens = previousBlockState() != kInFence;
    // An opening fence line sets the state to 1, the lines inside keep it at 1, and the closing
    // fence line sets it to 0. Returning here records no links for code.
    setCurrentBlockState(fence ? (opens ? kInFence : 0) : kInFence);
    return;
  }
  setCurrentBlockState(0);
  int i = 0;
  while (i < n && i < 4 && t[i] == u' ') ++i;
  if (i < n && t[i] == u'#') {
    setFormat(0, n, formats_[Heading]);
    return;
  }
  // Unlike a heading, a quote goes on to the inline pass, whose formats replace the quote format
  // on the spans they cover.
  if (i < n && t[i] == u'>') setFormat(0, n, formats_[Quote]);
  if (i + 1 < n && (t[i] == u'-' || t[i] == u'*' || t[i] == u'+') && t[i + 1] == u' ') {
    setFormat(i, 1, formats_[ListMarker]);
    // Moving past the marker keeps the star of "* item" from being read as the start of emphasis.
    i += 2;
  } else {
    // One to nine digits, then a dot or bracket and a space. For "12. text" j stops at 2, three
    // characters are styled and the inline pass starts at 4.
    int j = i;
    while (j < n && t[j].isDigit() && j - i < 9) ++j;
    if (j > i && j + 1 < n && (t[j] == u'.' || t[j] == u')') && t[j + 1] == u' ') {
      setFormat(i, j - i + 1, formats_[ListMarker]);
      i = j + 2;
    }
  }

  // Built once per block so that many unclosed markers don't each cause a search through the rest
  // of the line.
  const auto nextTick = nextOccurrence(t, u'`');
  const auto nextStar = nextOccurrence(t, u'*'), nextUnder = nextOccurrence(t, u'_');
  const auto nextStars = nextPair(t, u'*'), nextUnders = nextPair(t, u'_');
  const auto nextBracket = nextOccurrence(t, u']'), nextParen = nextOccurrence(t, u')'), nextAngle = nextOccurrence(t, u'>');
  const auto at = [n](const std::vector<int>& v, int k) { return k <= n ? v[size_t(k)] : n; };

  // One pass: every step either moves past a span it styled or by one character.
  while (i < n) {
    const QChar c = t[i];
    if (c == u'`') {
      const int close = at(nextTick, i + 1);
      if (close < n) {
        setFormat(i, close - i + 1, formats_[Code]);
        i = close + 1;
        continue;
      }
    } else if ((c == u'*' || c == u'_') && i + 1 < n && t[i + 1] == c) {
      const int close = at(c == u'*' ? nextStars : nextUnders, i + 2);
      // "**a**" closes at 3 and styles five characters. For "****" the closing pair is found right
      // at i + 2, so nothing is styled and the scan moves on by one character.
      if (close < n && close > i + 2) {
        setFormat(i, close - i + 2, formats_[Strong]);
        i = close + 2;
        continue;
      }
    } else if ((c == u'*' || c == u'_') && i + 1 < n && !t[i + 1].isSpace()) {
      const int close = at(c == u'*' ? nextStar : nextUnder, i + 1);
      if (close < n) {
        setFormat(i, close - i + 1, formats_[Emphasis]);
        i = close + 1;
        continue;
      }
    } else if (c == u'[') {
      // For "[a](b)" close is 2 and end is 5, so the address is "b" and the span covers all six
      // characters, brackets included. The scheme is not checked here but in openLink.
      const int close = at(nextBracket, i + 1);
      if (close + 1 < n && t[close + 1] == u'(') {
        const int end = at(nextParen, close + 2);
        if (end < n) {
          const QString url = t.mid(close + 2, end - close - 2).trimmed();
          setFormat(i, end - i + 1, formats_[Link]);
          data->links << LinkSpan{i, end - i + 1, url};
          i = end + 1;
          continue;
        }
      }
    } else if (c == u'<') {
      int schemeLength = 0;
      // The scheme is required, so a tag such as "<b>" stays plain text.
      if (isUrlStart(t, i + 1, &schemeLength)) {
        const int end = at(nextAngle, i + 1);
        if (end < n) {
          setFormat(i, end - i + 1, formats_[Link]);
          data->links << LinkSpan{i, end - i + 1, t.mid(i + 1, end - i - 1)};
          i = end + 1;
          continue;
        }
      }
    } else if (c == u'h' || c == u'H' || c == u'm' || c == u'M') {
      int schemeLength = 0;
      // The letters tested above are the first letters of the schemes in isUrlStart; a scheme
      // starting with another letter needs its letter added there too.
      if (isUrlStart(t, i, &schemeLength)) {
        int end = i + schemeLength;
        while (end < n && !t[end].isSpace() && t[end] != u'>' && t[end] != u')') ++end;
        setFormat(i, end - i, formats_[Link]);
        data->links << LinkSpan{i, end - i, t.mid(i, end - i)};
        i = end;
        continue;
      }
    }
    ++i;
  }
}

// ---------------------------------------------------------------------------------------------

VQMarkdownTextView::VQMarkdownTextView(QWidget* parent) : QTextEdit(parent) {
  // Without tracking, Qt reports mouse moves only while a button is held, and the cursor has to
  // change over links on plain hovering.
  setMouseTracking(true);
  awakeFromNib();
}

void VQMarkdownTextView::disableFancyFeaturesInTextView() {
  // Plain text only: no rich-text paste, no automatic replacements.
  setAcceptRichText(false);
  setAutoFormatting(QTextEdit::AutoNone);
}

// The constructor calls this. The order matters: the highlighter needs its default font before
// setupHighlighter applies a stylesheet with relative sizes. Another call would attach a second
// highlighter to the same document.
void VQMarkdownTextView::awakeFromNib() {
  disableFancyFeaturesInTextView();
  QFont font(QStringLiteral("Menlo"));
  if (!QFontInfo(font).exactMatch()) font = QFont(QStringLiteral("Monaco"));
  if (!QFontInfo(font).exactMatch()) font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPointSizeF(11.0);
  document()->setDefaultFont(font);
  setFont(font);
  QTextFrameFormat frame = document()->rootFrame()->frameFormat();
  frame.setLeftMargin(20.0);
  frame.setRightMargin(20.0);
  frame.setTopMargin(14.0);
  frame.setBottomMargin(14.0);
  document()->rootFrame()->setFrameFormat(frame);
  highlighter_ = new VQMarkdownHighlighter(document());
  highlighter_->setDefaultFont(font);
  setupHighlighter();
}

bool VQMarkdownTextView::isDarkAppearance() const { return platform::isDarkMode(this); }

// Any name other than the dark one gives the light stylesheet, so the result is never empty.
QString VQMarkdownTextView::stylesheetNamed(const QString& name) {
  if (name == u"morvane_dark") {
    return QStringLiteral(
        "# Markdown styles for the dark appearance\n"
        "default: color #e6e6e6\n"
        "heading: color #7fb4ff; bold; size 1.25\n"
        "emphasis: italic\n"
        "strong: bold; color #ffffff\n"
        "code: color #ffb86b; background #2b2b2b\n"
        "codeblock: color #ffb86b; background #2b2b2b\n"
        "link: color #5ea8ff; underline\n"
        "quote: color #a0a0a0; italic\n"
        "list: color #c792ea; bold\n");
  }
  return QStringLiteral(
      "# Markdown styles for the light appearance\n"
      "default: color #1d1d1f\n"
      "heading: color #0b4f9e; bold; size 1.25\n"
      "emphasis: italic\n"
      "strong: bold\n"
      "code: color #a33a00; background #f2efe9\n"
      "codeblock: color #a33a00; background #f2efe9\n"
      "link: color #0a5fd6; underline\n"
      "quote: color #6b6b6b; italic\n"
      "list: color #7a4bd3; bold\n");
}

void VQMarkdownTextView::setupHighlighter() {
  // Stored before setPalette below, which can send a palette change back to changeEvent; the
  // comparison there then finds no difference and does not start the setup again.
  lastDark_ = isDarkAppearance();
  // Set before the stylesheet is applied, since errors are reported during that call.
  highlighter_->setErrorHandler([](const QStringList& messages) {
    QString text;
    for (const QString& m : messages) text += QStringLiteral("• ") + m + u'\n';
    platform::log(text);
  });
  highlighter_->applyStylesheet(stylesheetNamed(lastDark_ ? QStringLiteral("morvane_dark") : QStringLiteral("morvane_light")));
  // Text outside any element gets no format from the highlighter, so its colour has to come from
  // the palette.
  if (highlighter_->defaultColor().isValid()) {
    QPalette p = palette();
    p.setColor(QPalette::Text, highlighter_->defaultColor());
    setPalette(p);
  }
}

void VQMarkdownTextView::changeEvent(QEvent* event) {
  QTextEdit::changeEvent(event);
  if ((event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange ||
       event->type() == QEvent::StyleChange) &&
      highlighter_ && isDarkAppearance() != lastDark_)
    setupHighlighter();
}

QString VQMarkdownTextView::linkAt(const QPoint& viewportPos) const {
  const QTextCursor cursor = cursorForPosition(viewportPos);
  const QTextBlock block = cursor.block();
  // The character under the point, not the caret gap after it.
  const QRect caret = cursorRect(cursor);
  // cursorForPosition gives the nearest gap between characters. Over the right half of character 4
  // that is gap 5, whose caret lies to the right of the point, so the position steps back to 4.
  int pos = cursor.positionInBlock();
  if (viewportPos.x() < caret.x() && pos > 0) --pos;
  for (const auto& link : VQMarkdownHighlighter::linksOfBlock(block))
    if (pos >= link.start && pos < link.start + link.length) return link.url;
  return {};
}

// Returns false for a refused address, which is logged without its user name and password. The
// check comes before opener_, so a custom opener receives only addresses that passed it.
bool VQMarkdownTextView::openLink(const QUrl& url) {
  if (!VQMarkdownHighlighter::isSafeLink(url)) {
    platform::log(QStringLiteral("Refused to open the link \"%1\": only http, https and mailto links open.")
                      .arg(url.toString(QUrl::RemoveUserInfo)));
    return false;
  }
  return opener_ ? opener_(url) : QDesktopServices::openUrl(url);
}

void VQMarkdownTextView::mouseMoveEvent(QMouseEvent* event) {
  QTextEdit::mouseMoveEvent(event);
  // The cursor is set on the viewport, the child widget that shows the text.
  viewport()->setCursor(linkAt(event->position().toPoint()).isEmpty() ? Qt::IBeamCursor : Qt::PointingHandCursor);
}

void VQMarkdownTextView::mouseReleaseEvent(QMouseEvent* event) {
  QTextEdit::mouseReleaseEvent(event);
  // The base class has finished the selection by now, so a drag that selected text across a link
  // does not open it.
  if (event->button() != Qt::LeftButton || textCursor().hasSelection()) return;
  const QString link = linkAt(event->position().toPoint());
  // Strict parsing turns a malformed address into an invalid QUrl, which openLink refuses.
  if (!link.isEmpty()) openLink(QUrl(link, QUrl::StrictMode));
}

}  // namespace views
