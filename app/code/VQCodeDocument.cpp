/*
 * Turns the text of the attached code view into coloured ranges and lays them over its text
 * blocks. An edit leads to parseCode, which reads the tokens in order and picks a format for each
 * from fixed colours or the tokenizer's keyword table. applyFormats then cuts the ranges to fit
 * the blocks. The text of the last run is remembered to skip needless work, and colouring_ blocks
 * a run inside another. Completion is separate and uses only the keyword list and the delegate.
 */
#include "app/code/VQCodeDocument.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QPalette>
#include <QTextBlock>
#include <QTextDocument>
#include <cmath>

#include "app/code/VQCodeTextView.h"

namespace {
QColor rgb(float r, float g, float b) { return QColor::fromRgbF(r, g, b, 1.0f); }

// Lets applyFormats leave a block alone when its colours come out as before.
bool sameRanges(const QList<QTextLayout::FormatRange>& a, const QList<QTextLayout::FormatRange>& b) {
  if (a.size() != b.size()) return false;
  for (qsizetype i = 0; i < a.size(); ++i)
    if (a[i].start != b[i].start || a[i].length != b[i].length || a[i].format != b[i].format) return false;
  return true;
}
}  // namespace

VQCodeDocument::VQCodeDocument(QObject* parent)
    : VQCodeDocument(std::make_shared<platform::CodeTokenizer>(), parent) {}

VQCodeDocument::VQCodeDocument(std::shared_ptr<platform::CodeTokenizer> tokenizer, QObject* parent)
    : QObject(parent), tokenizer_(std::move(tokenizer)) {
  // tokenizer_ is never null: a missing one is replaced here and setTokenizer ignores null.
  // tokenizer() and parseCode dereference it without a test.
  if (!tokenizer_) tokenizer_ = std::make_shared<platform::CodeTokenizer>();
}

VQCodeDocument::~VQCodeDocument() = default;

void VQCodeDocument::setTokenizer(std::shared_ptr<platform::CodeTokenizer> tokenizer) {
  if (tokenizer) tokenizer_ = std::move(tokenizer);
}

// The old connection is cut first, so edits in the former view no longer start a colouring.
// Clearing hasColoured_ makes the next run colour the new view even if its text equals the old
// one. Attaching a view does not colour it: that waits for an edit or a call of parseCode.
void VQCodeDocument::setSourceText(VQCodeTextView* view) {
  if (sourceText_ == view) return;
  disconnect(change_);
  sourceText_ = view;
  hasColoured_ = false;
  if (!view) return;
  change_ = connect(view->document(), &QTextDocument::contentsChange, this, [this](int, int, int) { parseCode(false); });
}

void VQCodeDocument::setFontSize(unsigned size) {
  if (size == fontSize_) return;
  fontSize_ = size;
  hasDefaultFont_ = false;
  // Forced, because the text is the same as before and an unforced run would return early.
  parseCode(true);
}

QFont VQCodeDocument::defaultFont() {
  if (!hasDefaultFont_) {
    defaultFont_ = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    defaultFont_.setStyleHint(QFont::Monospace);
    defaultFont_.setPointSizeF(std::max(6u, fontSize_));
    hasDefaultFont_ = true;
  }
  return defaultFont_;
}

void VQCodeDocument::parseCode(bool force) {
  // Raised before the early return, so a size of 4 becomes 6 even when no view is attached.
  if (fontSize_ < 6) fontSize_ = 6;
  // Setting the font or marking blocks dirty can report a contents change, which leads back here.
  // The flag ends that nested call.
  if (!sourceText_ || colouring_) return;
  QTextDocument* document = sourceText_->document();
  const QString text = document->toRawText();
  if (!force && hasColoured_ && text == lastColouredText_) return;
  lastColouredText_ = text;
  hasColoured_ = true;
  colouring_ = true;
  const auto& table = tokenizer_->keywordTable();
  // Defaults for the whole text: the table's text colour and the default font.
  const QFont font = defaultFont();
  if (document->defaultFont() != font) document->setDefaultFont(font);
  const QVariant foreground = table.value(QString::fromLatin1(kForegroundColorKey));
  QPalette palette = sourceText_->palette();
  // A missing or invalid table colour falls back to the application's palette. The view's own
  // palette would not do, as it may still hold the colour of an earlier table.
  const QColor text_colour = foreground.canConvert<QColor>() && foreground.value<QColor>().isValid()
                                 ? foreground.value<QColor>()
                                 : QPalette().color(QPalette::Text);
  if (palette.color(QPalette::Text) != text_colour) {
    palette.setColor(QPalette::Text, text_colour);
    sourceText_->setPalette(palette);
  }
  // A tab is as wide as four digits, measured again in each run so that it follows the font size.
  sourceText_->setTabStopDistance(QFontMetricsF(font).horizontalAdvance(QStringLiteral("0000")));

  std::vector<QTextLayout::FormatRange> ranges;
  // Shorter text is not tokenized, but the empty list still goes to applyFormats, which removes
  // colours left from before.
  if (text.size() >= 2) {
    ++colouringCount_;
    tokenizer_->setString(text);
    tokenizer_->resetReader();
    // Answers nothing for a missing key and for a value that is not exactly a QTextCharFormat,
    // even one that could be converted.
    auto fromTable = [&](const QString& key) -> std::optional<QTextCharFormat> {
      const QVariant v = table.value(key);
      if (!v.canConvert<QTextCharFormat>() || v.userType() != qMetaTypeId<QTextCharFormat>()) return std::nullopt;
      // With code at 11 points, a table font of 12 is set to 11, while one of 11.4 is within the
      // half point and stays.
      QTextCharFormat f = v.value<QTextCharFormat>();
      // A table font of another size is drawn at the code's size.
      if (f.hasProperty(QTextFormat::FontPointSize) && std::abs(f.fontPointSize() - double(fontSize_)) > 0.5)
        f.setFontPointSize(fontSize_);
      return f;
    };
    qsizetype offset = 0;
    for (;;) {
      const platform::CodeTokenizer::Token token = tokenizer_->nextToken();
      // offset adds up the token lengths. The loop also stops when they would exceed the text.
      if (token.isEndOfInput() || offset + token.length > text.size()) break;
      std::optional<QTextCharFormat> format;
      // The first matching kind decides. Strings and numbers have fixed colours, the other kinds
      // depend on the table, and a word without an entry keeps the default colour.
      if (token.isQuotedString()) {
        format.emplace();
        format->setForeground(rgb(0.88f, 0.24f, 0.27f));
      } else if (token.isNumber()) {
        format.emplace();
        format->setForeground(rgb(0.0f, 0.63f, 0.9f));
      } else if (token.isComment()) {
        format = fromTable(QString::fromLatin1(kCommentAttributesKey));
      } else if (token.isWord()) {
        format = fromTable(token.text);
      } else if (token.isWhiteSpace()) {
        // Only the first character is looked up, so a run of three tabs takes the entry for a
        // single tab.
        format = fromTable(token.text.left(1));
      }
      if (format && !format->properties().isEmpty()) {
        QTextLayout::FormatRange r;
        r.start = int(token.offset);
        r.length = int(token.length);
        r.format = *format;
        ranges.push_back(r);
      }
      offset += token.length;
      // Tested after the token is stored, so the last one may cross the limit: a token of 20
      // characters starting at 499990 is still coloured whole.
      if (offset > kColourLimit) break;
    }
  }
  applyFormats(ranges);
  // Runs while colouring_ is still set, so a change the block makes to the document does not start
  // another colouring.
  if (postProcessing_) postProcessing_(document);
  colouring_ = false;
}

// Walks blocks and ranges side by side, which needs the ranges in ascending order, as the token
// loop delivers them. A range over several lines is cut: start 5 and length 10 over a first line
// of 7 characters gives 5 to 7 there. The next block begins at 8 and gets its first 7 characters.
void VQCodeDocument::applyFormats(const std::vector<QTextLayout::FormatRange>& ranges) {
  QTextDocument* document = sourceText_->document();
  std::size_t next = 0;
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
    const int from = block.position();
    // block.length() counts the paragraph separator, which gets no colour.
    const int to = from + block.length() - 1;
    QList<QTextLayout::FormatRange> mine;
    while (next < ranges.size() && ranges[next].start + ranges[next].length <= from) ++next;
    // A separate index, because a range that runs on into the next block must be found again
    // there, so next may not move past it yet.
    for (std::size_t i = next; i < ranges.size() && ranges[i].start < to; ++i) {
      const int start = std::max(ranges[i].start, from);
      const int end = std::min(ranges[i].start + ranges[i].length, to);
      if (end <= start) continue;
      QTextLayout::FormatRange r;
      r.start = start - from;
      r.length = end - start;
      r.format = ranges[i].format;
      mine.push_back(r);
    }
    QTextLayout* layout = block.layout();
    if (!layout || sameRanges(layout->formats(), mine)) continue;
    layout->setFormats(mine);
    // New layout formats do not show by themselves. Marking the block dirty has it laid out and
    // drawn again.
    document->markContentsDirty(from, block.length());
  }
}

// Layout formats count from the start of their block, so the position is converted first. Where
// ranges overlap, the later one wins for properties both set.
QTextCharFormat VQCodeDocument::formatAt(int position) const {
  if (!sourceText_) return {};
  const QTextBlock block = sourceText_->document()->findBlock(position);
  if (!block.isValid() || !block.layout()) return {};
  const int at = position - block.position();
  QTextCharFormat out;
  for (const auto& r : block.layout()->formats())
    if (r.start <= at && at < r.start + r.length) out.merge(r.format);
  return out;
}

QStringList VQCodeDocument::completions(const QString& partialWord) const {
  QStringList out;
  if (!autocompleteKeywords_.isEmpty()) {
    QString partial = partialWord, prefix;
    const qsizetype dot = partial.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0) {
      prefix = partial.left(dot);
      // The dot stays with the part to match: "font.gl" splits into "font" and ".gl", so the
      // keyword ".glyphs" gives "font.glyphs". An empty partial word matches all keywords.
      partial = partial.mid(dot);
    }
    for (const QString& word : autocompleteKeywords_)
      if (word.startsWith(partial, Qt::CaseInsensitive)) out << prefix + word;
  }
  // The delegate gets the partial word unsplit, and its answers are added as they are.
  if (completionDelegate_) out << completionDelegate_(partialWord);
  return out;
}
