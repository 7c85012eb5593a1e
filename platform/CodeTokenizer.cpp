/*
 * Cuts a text into consecutive tokens for colouring. nextToken looks at the character under
 * position_, tries the token kinds in a fixed order, moves position_ past the match and returns
 * the piece. Whatever no kind claims becomes a symbol, so each call before the end consumes at
 * least one character and a loop such as the one in tokenize ends. Comment symbols and quote
 * ranges must be configured before reading, since they are consulted at each token.
 */
#include "platform/CodeTokenizer.h"

namespace platform {

namespace {
bool isLineEnd(QChar c) {
  const char16_t u = c.unicode();
  return u == u'\n' || u == u'\r' || u == 0x2028 || u == 0x2029 || u == 0x85;
}
bool isWordStart(QChar c) { return c.isLetter() || c == u'_'; }
bool isWordPart(QChar c) { return c.isLetterOrNumber() || c == u'_' || c.isMark(); }
bool isAsciiDigit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }
}  // namespace

// Double quotes work from the start; later setQuoteState calls add ranges and do not replace this
// one.
CodeTokenizer::CodeTokenizer() { setQuoteState(u'"', u'"'); }

void CodeTokenizer::setString(const QString& text) {
  text_ = text;
  position_ = 0;
}

void CodeTokenizer::addSingleLineCommentStartSymbol(const QString& symbol) {
  if (!symbol.isEmpty()) lineComments_.push_back(symbol);
}

void CodeTokenizer::addMultiLineCommentSymbols(const QString& start, const QString& end) {
  if (!start.isEmpty() && !end.isEmpty()) blockComments_.emplace_back(start, end);
}

void CodeTokenizer::setQuoteState(char16_t first, char16_t last) {
  if (first > last) std::swap(first, last);
  quoteRanges_.emplace_back(first, last);
}

bool CodeTokenizer::startsWithAt(const QString& symbol, qsizetype at) const {
  return QStringView(text_).mid(at).startsWith(symbol);
}

bool CodeTokenizer::isQuote(QChar c) const {
  for (const auto& [first, last] : quoteRanges_)
    if (c.unicode() >= first && c.unicode() <= last) return true;
  return false;
}

CodeTokenizer::Token CodeTokenizer::make(Kind kind, qsizetype from, qsizetype to) const {
  return Token{kind, from, to - from, text_.mid(from, to - from)};
}

CodeTokenizer::Token CodeTokenizer::nextToken() {
  const qsizetype n = text_.size();
  const qsizetype start = position_;
  if (start >= n) return endOfInputToken();
  qsizetype i = start;
  const QChar c = text_[i];

  // Multi-line comments come first: their start symbol may begin with a quote character.
  for (const auto& [open, close] : blockComments_) {
    // The first registered pair that matches wins, so a start symbol that extends another one must
    // be added before it.
    if (!startsWithAt(open, i)) continue;
    const qsizetype end = text_.indexOf(close, i + open.size());
    position_ = end < 0 ? n : end + close.size();
    return make(Kind::Comment, start, position_);
  }
  for (const QString& open : lineComments_) {
    if (!startsWithAt(open, i)) continue;
    i += open.size();
    while (i < n && !isLineEnd(text_[i])) ++i;
    position_ = i;
    return make(Kind::Comment, start, i);
  }
  if (isQuote(c)) {
    ++i;
    // Only the character that opened the string closes it, even when a range holds several quote
    // characters.
    while (i < n && text_[i] != c) {
      if (text_[i] == u'\\' && i + 1 < n) ++i;
      ++i;
    }
    position_ = i < n ? i + 1 : n;
    return make(Kind::QuotedString, start, position_);
  }
  if (isAsciiDigit(c) || (c == u'.' && i + 1 < n && isAsciiDigit(text_[i + 1]))) {
    // After 0x, 0o or 0b an e is no exponent: "0xE+1" gives "0xE", "+" and "1", while "1e+5" stays
    // one number.
    const bool prefixed = c == u'0' && i + 1 < n && QStringLiteral("xXoObB").contains(text_[i + 1]);
    ++i;
    while (i < n) {
      const QChar d = text_[i];
      if ((d.unicode() < 128 && d.isLetterOrNumber()) || d == u'_') {
        // Letters are taken without checking, so suffixes stay with the number, as in "10px".
        ++i;
      } else if (d == u'.' && i + 1 < n && isAsciiDigit(text_[i + 1])) {
        ++i;
      } else if ((d == u'+' || d == u'-') && !prefixed && (text_[i - 1] == u'e' || text_[i - 1] == u'E') &&
                 i + 1 < n && isAsciiDigit(text_[i + 1])) {
        ++i;
      } else {
        break;
      }
    }
    position_ = i;
    return make(Kind::Number, start, i);
  }
  if (isWordStart(c)) {
    ++i;
    while (i < n && isWordPart(text_[i])) ++i;
    position_ = i;
    return make(Kind::Word, start, i);
  }
  if (c.isSpace()) {
    ++i;
    while (i < n && text_[i].isSpace()) ++i;
    position_ = i;
    return make(Kind::WhiteSpace, start, i);
  }
  // A surrogate pair stays one symbol.
  ++i;
  // An unpaired surrogate becomes a symbol of its own.
  if (c.isHighSurrogate() && i < n && text_[i].isLowSurrogate()) ++i;
  position_ = i;
  return make(Kind::Symbol, start, i);
}

std::vector<CodeTokenizer::Token> CodeTokenizer::tokenize(const QString& text) {
  setString(text);
  std::vector<Token> out;
  for (Token t = nextToken(); !t.isEndOfInput(); t = nextToken()) out.push_back(std::move(t));
  return out;
}

}  // namespace platform
