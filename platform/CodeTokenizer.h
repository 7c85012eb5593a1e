#pragma once
// A tokenizer for colouring program text: it cuts a string into words, numbers, quoted strings,
// comments, white space and single symbols, without gaps, so the lengths of all tokens add up to
// the text's length. The language is configured: the comment symbols and the quote characters.
// It also keeps the keyword table the colouring reads (word -> text attributes, stored as
// variants so this layer needs no drawing types).
#include <QHash>
#include <QString>
#include <QVariant>
#include <vector>

namespace platform {

class CodeTokenizer {
 public:
  enum class Kind { EndOfInput, Word, Number, QuotedString, Comment, WhiteSpace, Symbol };

  struct Token {
    Kind kind = Kind::EndOfInput;
    qsizetype offset = 0;
    qsizetype length = 0;
    QString text;
    bool isWord() const { return kind == Kind::Word; }
    bool isNumber() const { return kind == Kind::Number; }
    bool isQuotedString() const { return kind == Kind::QuotedString; }
    bool isComment() const { return kind == Kind::Comment; }
    bool isWhiteSpace() const { return kind == Kind::WhiteSpace; }
    bool isEndOfInput() const { return kind == Kind::EndOfInput; }
  };

  CodeTokenizer();

  // The text to scan; the reader starts at its beginning.
  void setString(const QString& text);
  const QString& string() const { return text_; }
  // Starts reading the same text again from the beginning.
  void resetReader() { position_ = 0; }
  // The next token; at the end, an end-of-input token (length 0) every time.
  Token nextToken();
  static Token endOfInputToken() { return Token{}; }

  // A symbol that starts a comment running to the end of its line ("#", "//").
  void addSingleLineCommentStartSymbol(const QString& symbol);
  // A comment from the start symbol to the end symbol (or the end of the text).
  void addMultiLineCommentSymbols(const QString& start, const QString& end);
  // Characters from `first` to `last` start (and end) a quoted string; a backslash escapes the
  // next character inside it.
  void setQuoteState(char16_t first, char16_t last);

  using KeywordTable = QHash<QString, QVariant>;
  const KeywordTable& keywordTable() const { return keywords_; }
  void setKeywordTable(const KeywordTable& table) { keywords_ = table; }

  // The whole text as tokens, the end-of-input token left out.
  std::vector<Token> tokenize(const QString& text);

 private:
  bool startsWithAt(const QString& symbol, qsizetype at) const;
  bool isQuote(QChar c) const;
  Token make(Kind kind, qsizetype from, qsizetype to) const;

  QString text_;
  qsizetype position_ = 0;
  std::vector<QString> lineComments_;
  std::vector<std::pair<QString, QString>> blockComments_;
  std::vector<std::pair<char16_t, char16_t>> quoteRanges_;
  KeywordTable keywords_;
};

}  // namespace platform
