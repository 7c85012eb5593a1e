#pragma once
// The text property-list form that documents are made of: a writer that produces the exact line
// layout documents use (one entry per line, no indentation, escapes only where needed) and a
// lexer and value parser for reading it back. Qt Core and the standard library only, so that the
// fuzz target can build it on its own.
#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vqformat {

// A number in a property-list value whose text neither a double nor a 64-bit integer holds
// exactly (an integer beyond 64 bits, a decimal with more digits than a double keeps): the text is
// kept, so that the number is written back as it was stored. It converts to double and to text.
struct NumberText {
  QByteArray text;
  bool operator==(const NumberText&) const = default;
};
// The value for a number's text: int, qlonglong, qulonglong or double when one of them holds it
// exactly, a NumberText otherwise. The text must pass looksNumeric.
QVariant numberFromText(std::string_view text);

// ------------------------------------------------------------------------------------------------
// Writing.
class Out {
 public:
  // Bytes are written straight into a buffer that grows geometrically; most documents are written
  // in one pass of small appends, where std::string's per-call bookkeeping would dominate.
  // (QByteArray leaves grown bytes uninitialised, unlike std::string.)
  void reserve(size_t n) {
    if (size_t(buf_.size()) < n) {
      buf_.resize(qsizetype(n));
      preferLargePages(len_);
    }
  }
  char* grow(size_t n) {
    if (len_ + n > size_t(buf_.size())) {
      buf_.resize(qsizetype(std::max(size_t(buf_.size()) * 2, len_ + n + 256)));
      preferLargePages(len_);
    }
    char* p = buf_.data() + len_;
    len_ += n;
    return p;
  }
  std::string_view view() const { return std::string_view(buf_.constData(), len_); }
  size_t size() const { return len_; }
  QByteArray take() {
    buf_.resize(qsizetype(len_));
    len_ = 0;
    return std::move(buf_);
  }

  void raw(std::string_view v) { std::memcpy(grow(v.size()), v.data(), v.size()); }
  template <size_t N>
  void raw(const char (&lit)[N]) { std::memcpy(grow(N - 1), lit, N - 1); }
  void ch(char c) { *grow(1) = c; }
  void nl() { ch('\n'); }
  // Numbers never use exponent notation: readers of documents do not understand it.
  void number(double v);
  void integer(long long v);
  // A string value. Quoted unless it is made only of letters, digits, ".", "_" and "-" and does
  // not look like a number. rawUtf8 keeps non-ASCII characters as they are (names the document
  // reader of the preview takes verbatim); otherwise they become \UXXXX escapes.
  void string(const QString& v, bool rawUtf8);
  void quoted(const QString& v, bool rawUtf8);
  // A dictionary key: unquoted when made only of letters, digits, ".", "_" and "-".
  void key(const QString& k);
  // "key = "
  void entryStart(const QString& k) {
    key(k);
    raw(" = ");
  }
  // A value in the multi-line layout ("{" or "(" at the end of the line, one entry or element per
  // line, the closing bracket on a line of its own) or on one line.
  void valueMultiLine(const QVariant& v, int depth = 0);
  void valueOneLine(const QVariant& v, int depth = 0);
  // The entries of a dictionary, one per line, without the brackets.
  void entriesMultiLine(const QVariantMap& m, int depth = 0);

 private:
  void preferLargePages(size_t from);
  QByteArray buf_;
  size_t len_ = 0;
};

bool isUnquotedSafe(const QString& s);

// ------------------------------------------------------------------------------------------------
// Reading.
class Lexer {
 public:
  enum Kind : uint8_t { End, LBrace, RBrace, LParen, RParen, Equals, Semicolon, Comma, String, Data, Bad };
  struct Token {
    Kind kind = End;
    bool quoted = false;
    size_t offset = 0;       // where the token starts
    std::string_view text;   // strings: the decoded UTF-8 bytes; data: the hex digits
  };

  Lexer(const char* data, size_t size) : p_(data), begin_(data), end_(data + size) {}

  Token next();
  Token peek();
  size_t offset() const { return size_t(p_ - begin_); }
  const char* begin() const { return begin_; }
  size_t size() const { return size_t(end_ - begin_); }
  // 1-based line of a byte offset.
  int lineAt(size_t offset) const;
  // Set when next() returned Bad.
  const QString& badReason() const { return bad_; }
  // Continues reading at `offset` (from the start of the text); line numbers stay those of the text.
  void seek(size_t offset) {
    p_ = begin_ + std::min(offset, size());
    hasPeek_ = false;
  }

  // Finds the elements of a list of bracketed records, "( {...}, {...} )" with `offset` at its
  // "(", without building any value: where each record starts ("{") and ends (one past its "}"),
  // handed to `found` as they are found, and where the list's ")" is. Tokens are told apart
  // exactly as next() does, so the records can then be read independently. False when the text
  // there is anything else (other elements, unbalanced brackets, the text ending); the caller then
  // reads the list token by token.
  struct Span {
    size_t begin, end;
  };
  bool scanRecordList(size_t offset, const std::function<void(Span)>& found, size_t& closeOffset) const;

 private:
  Token lexQuoted(size_t start);
  const char* p_;
  const char* begin_;
  const char* end_;
  std::string scratch_;
  std::string peekScratch_;
  Token peeked_;
  bool hasPeek_ = false;
  QString bad_;
};

// Parses one value from the lexer into property-list values. Unquoted numbers become numbers (see
// numberFromText); everything else stays text. Collections nested deeper than maxDepth are
// refused. Returns false with *error (and the offset in *errorOffset) on bad input.
// Values under the keys `textKeys` of the dictionaries `textKeysDepth` levels down (1: the value
// itself) stay text even when they look like numbers: ids such as "0001".
struct TextKeys {
  QStringList keys;
  int depth = 1;
};
bool parseValue(Lexer& lx, QVariant& out, QString* error, size_t* errorOffset, int maxDepth = 512,
                const TextKeys* textKeys = nullptr);
// The value of a whole text (one value, then nothing but white space).
bool parseText(std::string_view text, QVariant& out, QString* error = nullptr);

// Converts token text to a number: the whole text must be a decimal number without exponent.
bool toDouble(std::string_view t, double& out);
// Whether unquoted text reads as a number (digits and "." with an optional leading "-").
bool looksNumeric(std::string_view t);
QString toQString(std::string_view t);

}  // namespace vqformat

Q_DECLARE_METATYPE(vqformat::NumberText)
