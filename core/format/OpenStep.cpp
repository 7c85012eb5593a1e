/*
 * Writes and reads property-list text made of braces, parentheses and semicolons. Out walks a
 * QVariant tree, one entry per line or all on one line, and hands each leaf to scalar(). In the
 * other direction Lexer cuts the text into tokens, and parseValue builds maps and lists from them
 * on its own stack. A token's text is a view into the document or into a scratch buffer that later
 * tokens overwrite, so it must be used before the lexer moves on. Both directions have to agree on
 * what may stand unquoted, or strings would come back as numbers.
 */
#include "core/format/OpenStep.h"

#include "platform/HugePageHeap.h"

#include <cstring>

#include <QByteArray>
#include <QDateTime>
#include <QStringList>
#include <QVariantList>
#include <charconv>
#include <cmath>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace vqformat {

// ------------------------------------------------------------------------------------------------
void Out::integer(long long v) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  raw(std::string_view(buf, size_t(r.ptr - buf)));
}

// Tries the cheap spellings first: zero, whole number, up to three decimals, then the general
// form. Both zeros are written as 0 here; scalar() handles negative zero itself.
void Out::number(double v) {
  if (!std::isfinite(v)) v = 0;  // documents have no spelling for these
  if (v == 0) {
    ch('0');
    return;
  }
  // Below 2^53 the cast to long long is exact, so 600.0 is written as 600, without a fraction. It
  // reads back as an integer.
  if (std::fabs(v) < 9007199254740992.0 && v == std::trunc(v)) {
    integer((long long)v);
    return;
  }
  // Coordinates mostly carry one to three decimals. When v is the double nearest to n / 1000, that
  // decimal is the shortest text that reads back as v (below 2^32 neighbouring doubles are far
  // closer together than 0.001), so it can be spelled directly, as the general case would.
  if (std::fabs(v) < 4294967296.0) {
    // For 12.25, scaled is 12250 and 12250 / 1000.0 is 12.25 again, so n is 12250, the whole part
    // 12 and frac 250. A value such as 1.0 / 3 fails the comparison and takes the general path.
    const double scaled = std::nearbyint(v * 1000.0);
    if (scaled / 1000.0 == v) {
      long long n = (long long)scaled;
      if (n < 0) ch('-'), n = -n;
      integer(n / 1000);
      int frac = int(n % 1000);
      char* d = grow(4);
      d[0] = '.';
      d[1] = char('0' + frac / 100);
      d[2] = char('0' + frac / 10 % 10);
      d[3] = char('0' + frac % 10);
      // Trailing zeros are dropped; frac is not 0 since v is not whole.
      size_t drop = frac % 100 == 0 ? 2 : frac % 10 == 0 ? 1 : 0;
      // grow(4) has already counted all four characters, so dropping zeros means taking length
      // back: ".250" becomes ".25" and ".500" becomes ".5".
      len_ -= drop;
      return;
    }
  }
  // The longest results are tiny values, with some 300 zeros before up to 17 digits, and they fit
  // in 400 characters.
  char buf[400];
  // Shortest fixed form that reads back to the same double.
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  raw(std::string_view(buf, size_t(r.ptr - buf)));
}

void Out::preferLargePages(size_t from) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // Large texts are written once from start to end: large pages spare one page fault per 4 KiB.
  constexpr uintptr_t kLarge = uintptr_t(2) << 20;
  // With at least 4 MiB after from, one whole aligned 2 MiB page is left even when rounding loses
  // almost a page at each end.
  if (size_t(buf_.size()) < from + 2 * kLarge) return;
  // The start is rounded up and the end down, so that the advice covers no memory outside the
  // buffer.
  const uintptr_t a = (uintptr_t(buf_.data() + from) + kLarge - 1) & ~(kLarge - 1);
  const uintptr_t b = uintptr_t(buf_.data() + buf_.size()) & ~(kLarge - 1);
  if (b > a) platform::adviseHugePages(reinterpret_cast<void*>(a), b - a);
#else
  (void)from;
#endif
}

// Narrower than isBareChar, which the lexer uses: the writer quotes "$", ":", "/", "+" and
// non-ASCII text although the reader would take them bare.
static inline bool safeChar(char16_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
}

// Decides for values, not keys. "A-1" may stand bare, "10" and "-" may not, and an empty string
// needs its quotes to be seen at all.
bool isUnquotedSafe(const QString& str) {
  if (str.isEmpty()) return false;
  bool hasLetter = false;
  for (QChar qc : str) {
    char16_t c = qc.unicode();
    if (!safeChar(c)) return false;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') hasLetter = true;
  }
  // Text made of digits, "." and "-" would read back as a number.
  return hasLetter;
}

static const char kHex[] = "0123456789ABCDEF";

// Plain characters are collected into runs and copied together; each character that needs an
// escape first flushes the run before it. With rawUtf8, non-ASCII text is written as UTF-8,
// otherwise the output is pure ASCII.
void Out::quoted(const QString& v, bool rawUtf8) {
  ch('"');
  const char16_t* u = reinterpret_cast<const char16_t*>(v.utf16());
  const qsizetype n = v.size();
  qsizetype runStart = 0;
  auto flushRun = [&](qsizetype end) {
    if (end > runStart) {
      if (rawUtf8) {
        QByteArray b = QStringView(v).mid(runStart, end - runStart).toUtf8();
        raw(std::string_view(b.constData(), size_t(b.size())));
      } else {
        char* d = grow(size_t(end - runStart));
        // The narrowing cast loses nothing: without rawUtf8 a run holds only characters from 0x20
        // to 0x7E.
        for (qsizetype i = runStart; i < end; ++i) *d++ = char(u[i]);
      }
    }
  };
  for (qsizetype i = 0; i < n; ++i) {
    char16_t c = u[i];
    const bool plain = (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') || (rawUtf8 && c >= 0x80);
    if (plain) continue;
    flushRun(i);
    runStart = i + 1;
    if (c == '"' || c == '\\') {
      char* d = grow(2);
      d[0] = '\\';
      d[1] = char(c);
    } else if (c < 0x20) {
      // Octal, three digits after a leading 0 ("\012" is a line feed).
      char* d = grow(4);
      // The highest value here is 0x1F, octal 037, so the digits suffice. The fixed width keeps a
      // following digit apart: a line feed and "5" become \0125, which reads back as \012 and then
      // 5.
      d[0] = '\\';
      d[1] = '0';
      d[2] = char('0' + ((c >> 3) & 7));
      d[3] = char('0' + (c & 7));
    } else {
      // Takes 0x7F and, without rawUtf8, everything from 0x80 up, one escape for each UTF-16 unit.
      // U+1F600 becomes \UD83D\UDE00, and lexQuoted joins the pair again.
      char* d = grow(6);
      d[0] = '\\';
      d[1] = 'U';
      d[2] = kHex[(c >> 12) & 15];
      d[3] = kHex[(c >> 8) & 15];
      d[4] = kHex[(c >> 4) & 15];
      d[5] = kHex[c & 15];
    }
  }
  flushRun(n);
  ch('"');
}

void Out::string(const QString& v, bool rawUtf8) {
  if (isUnquotedSafe(v)) {
    char* d = grow(size_t(v.size()));
    for (QChar c : v) *d++ = char(c.unicode());
  } else {
    quoted(v, rawUtf8);
  }
}

// Unlike a value, a key made of digits needs no quotes, because parseValue takes every key as text
// and does not turn it into a number.
void Out::key(const QString& k) {
  bool safe = !k.isEmpty();
  for (QChar c : k)
    if (!safeChar(c.unicode())) {
      safe = false;
      break;
    }
  if (safe) {
    char* d = grow(size_t(k.size()));
    for (QChar c : k) *d++ = char(c.unicode());
  } else {
    quoted(k, false);
  }
}

static bool isMap(const QVariant& v) {
  const int t = v.typeId();
  return t == QMetaType::QVariantMap || t == QMetaType::QVariantHash;
}
static bool isList(const QVariant& v) {
  const int t = v.typeId();
  return t == QMetaType::QVariantList || t == QMetaType::QStringList;
}

// Writes one leaf. The text does not keep every type: a bool comes back as the integer 1 or 0, and
// a date as a string.
static void scalar(Out& o, const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::Bool: o.ch(v.toBool() ? '1' : '0'); return;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::Long:
      o.integer(v.toLongLong());
      return;
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::ULong: {
      char buf[32];
      auto r = std::to_chars(buf, buf + sizeof buf, v.toULongLong());
      o.raw(std::string_view(buf, size_t(r.ptr - buf)));
      return;
    }
    case QMetaType::Double:
    case QMetaType::Float: {
      const double d = v.toDouble();
      // Negative zero is a value of its own in stored data.
      if (d == 0 && std::signbit(d)) {
        o.raw("-0");
      } else {
        o.number(d);
        // A whole double beyond 2^53 is spelled with its shortest digits, which as an integer
        // would be another number: the fraction keeps it a double.
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) >= 9007199254740992.0) o.raw(".0");
      }
      return;
    }
    case QMetaType::QByteArray: {
      const QByteArray b = v.toByteArray();
      o.ch('<');
      const QByteArray hex = b.toHex();
      o.raw(std::string_view(hex.constData(), size_t(hex.size())));
      o.ch('>');
      return;
    }
    case QMetaType::QDateTime:
      // The time is converted to UTC first, since the offset in the format is fixed text.
      o.quoted(v.toDateTime().toUTC().toString("yyyy-MM-dd HH:mm:ss '+0000'"), false);
      return;
    default:
      // NumberText gets its type id at run time, so it cannot be a case label. It must be caught
      // before the string branch, which would quote its digits and make it a string on reading.
      if (v.metaType() == QMetaType::fromType<NumberText>()) {
        const QByteArray& t = v.value<NumberText>().text;
        o.raw(std::string_view(t.constData(), size_t(t.size())));
        return;
      }
      o.string(v.toString(), false);
      return;
  }
}

void Out::entriesMultiLine(const QVariantMap& m, int depth) {
  for (auto it = m.constBegin(); it != m.constEnd(); ++it) {
    entryStart(it.key());
    valueMultiLine(it.value(), depth + 1);
    raw(";\n");
  }
}

// Each entry and element starts on its own line, and nested containers are spread out the same
// way. Elements are separated by commas with none after the last, while each dictionary entry ends
// in a semicolon.
void Out::valueMultiLine(const QVariant& v, int depth) {
  if (isMap(v)) {
    raw("{\n");
    if (v.typeId() == QMetaType::QVariantHash) {
      // A hash has no fixed order. Moving it into a map sorts the keys, so that equal data gives
      // equal text.
      const QVariantHash h = v.toHash();
      QVariantMap m;
      for (auto it = h.constBegin(); it != h.constEnd(); ++it) m.insert(it.key(), it.value());
      entriesMultiLine(m, depth);
    } else {
      entriesMultiLine(v.toMap(), depth);
    }
    ch('}');
  } else if (isList(v)) {
    raw("(\n");
    const QVariantList l = v.toList();
    for (qsizetype i = 0; i < l.size(); ++i) {
      valueMultiLine(l[i], depth + 1);
      if (i + 1 < l.size()) ch(',');
      nl();
    }
    ch(')');
  } else {
    scalar(*this, v);
  }
}

// Gives text such as {a = 1; b = (1, 2);}. Line feeds inside strings are escaped by quoted(), so
// the result really stays on one line.
void Out::valueOneLine(const QVariant& v, int depth) {
  if (isMap(v)) {
    ch('{');
    const QVariantMap m = v.typeId() == QMetaType::QVariantHash ? [&] {
      QVariantMap r;
      const QVariantHash h = v.toHash();
      for (auto it = h.constBegin(); it != h.constEnd(); ++it) r.insert(it.key(), it.value());
      return r;
    }() : v.toMap();
    for (auto it = m.constBegin(); it != m.constEnd(); ++it) {
      entryStart(it.key());
      valueOneLine(it.value(), depth + 1);
      ch(';');
      if (std::next(it) != m.constEnd()) ch(' ');
    }
    ch('}');
  } else if (isList(v)) {
    ch('(');
    const QVariantList l = v.toList();
    for (qsizetype i = 0; i < l.size(); ++i) {
      if (i) raw(", ");
      valueOneLine(l[i], depth + 1);
    }
    ch(')');
  } else {
    scalar(*this, v);
  }
}

// ------------------------------------------------------------------------------------------------
static inline bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }
// Bytes from 0x80 up count as bare, so UTF-8 text without quotes stays in one token.
static inline bool isBareChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c == '-' || c == '$' || c == ':' || c == '/' || c == '+' || c >= 0x80;
}

// Steps over blanks and comments. False at a comment that does not end, with p at its start.
static bool skipBlank(const char*& p, const char* e) {
  for (;;) {
    while (p < e && isSpace(*p)) ++p;
    // Comments are recognised only where a token could start. Inside a bare word "//" belongs to
    // the word, because "/" is a bare character.
    if (p + 1 < e && p[0] == '/' && p[1] == '/') {
      while (p < e && *p != '\n') ++p;
      continue;
    }
    if (p + 1 < e && p[0] == '/' && p[1] == '*') {
      const char* q = p + 2;
      while (q + 1 < e && !(q[0] == '*' && q[1] == '/')) ++q;
      if (q + 1 >= e) return false;
      p = q + 2;
      continue;
    }
    return true;
  }
}

// Counts from 1, and an offset past the end gives the last line. It walks from the start each
// time, which suits error messages rather than use for each token.
int Lexer::lineAt(size_t offset) const {
  int line = 1;
  const char* e = begin_ + std::min(offset, size());
  for (const char* q = begin_; q < e; ++q)
    if (*q == '\n') ++line;
  return line;
}

// Reads one token ahead and keeps it for the following next(). The lexer has moved past it by
// then, and an escaped token returned earlier by next() may have lost its text.
Lexer::Token Lexer::peek() {
  if (!hasPeek_) {
    peeked_ = next();
    // The token's text may point into the scratch buffer that the next call reuses: keep a copy.
    if (peeked_.kind == String && !peeked_.text.empty() && peeked_.text.data() == scratch_.data()) {
      peekScratch_ = scratch_;
      peeked_.text = std::string_view(peekScratch_);
    }
    hasPeek_ = true;
  }
  return peeked_;
}

Lexer::Token Lexer::next() {
  if (hasPeek_) {
    hasPeek_ = false;
    // The text goes back to scratch_, where callers of next() expect it. The view is set again
    // after the swap because short strings swap their characters, not their addresses.
    if (peeked_.kind == String && !peeked_.text.empty() && peeked_.text.data() == peekScratch_.data()) {
      scratch_.swap(peekScratch_);
      peeked_.text = std::string_view(scratch_);
    }
    return peeked_;
  }
  if (!skipBlank(p_, end_)) {
    bad_ = QStringLiteral("unterminated comment");
    Token t;
    t.kind = Bad;
    t.offset = offset();
    // The offset above still names the start of the comment; moving to the end makes the next call
    // return End.
    p_ = end_;
    return t;
  }
  Token t;
  t.offset = offset();
  if (p_ >= end_) {
    t.kind = End;
    return t;
  }
  const char c = *p_;
  switch (c) {
    case '{': ++p_; t.kind = LBrace; return t;
    case '}': ++p_; t.kind = RBrace; return t;
    case '(': ++p_; t.kind = LParen; return t;
    case ')': ++p_; t.kind = RParen; return t;
    case '=': ++p_; t.kind = Equals; return t;
    case ';': ++p_; t.kind = Semicolon; return t;
    case ',': ++p_; t.kind = Comma; return t;
    case '"': return lexQuoted(t.offset);
    case '<': {
      // Only the characters are checked here. The token keeps the digits with any blanks between
      // them, and scalarFromToken decodes them.
      const char* q = p_ + 1;
      const char* start = q;
      while (q < end_ && *q != '>') {
        const char d = *q;
        const bool hex = (d >= '0' && d <= '9') || (d >= 'a' && d <= 'f') || (d >= 'A' && d <= 'F');
        if (!hex && !isSpace(d)) {
          bad_ = QStringLiteral("bad character in data");
          t.kind = Bad;
          return t;
        }
        ++q;
      }
      if (q >= end_) {
        bad_ = QStringLiteral("unterminated data");
        t.kind = Bad;
        return t;
      }
      t.kind = Data;
      t.text = std::string_view(start, size_t(q - start));
      p_ = q + 1;
      return t;
    }
    default: break;
  }
  if (isBareChar((unsigned char)c)) {
    const char* q = p_;
    while (q < end_ && isBareChar((unsigned char)*q)) ++q;
    t.kind = String;
    t.text = std::string_view(p_, size_t(q - p_));
    p_ = q;
    return t;
  }
  // The position does not move, so another call would return the same Bad token. Callers have to
  // stop at the first one.
  bad_ = QStringLiteral("unexpected character");
  t.kind = Bad;
  return t;
}

// From the "{" at p to one past the bracket that closes it; null when the text ends first.
static const char* skipRecord(const char* p, const char* e) {
  // p must be at an opening bracket, or the first closing one would take depth below zero. Both
  // kinds share one count, so mismatched brackets are not noticed here but when the record is
  // parsed.
  size_t depth = 0;
  for (;;) {
    if (!skipBlank(p, e) || p >= e) return nullptr;
    const char c = *p;
    switch (c) {
      case '{':
      case '(':
        ++depth;
        ++p;
        break;
      case '}':
      case ')':
        ++p;
        if (--depth == 0) return p;
        break;
      case '"':
        // A backslash always hides the byte after it from the end test, whatever escape it starts.
        for (++p;;) {
          while (p < e && *p != '"' && *p != '\\') ++p;
          if (p >= e) return nullptr;
          if (*p == '"') break;
          if (++p >= e) return nullptr;
          ++p;
        }
        ++p;
        break;
      case '<':
        // Brackets cannot be meant inside data, so the scan jumps to ">" without checking the
        // digits.
        p = static_cast<const char*>(std::memchr(p, '>', size_t(e - p)));
        if (!p) return nullptr;
        ++p;
        break;
      default:
        if (isBareChar((unsigned char)c)) {
          while (p < e && isBareChar((unsigned char)*p)) ++p;
        } else {
          ++p;  // a byte the lexer refuses: reading the record reports it
        }
        break;
    }
  }
}

// Finds where the records of a list begin and end without building values or moving the lexer.
// offset must be that of the "(". On success closeOffset is that of the matching ")"; on failure
// it is left alone.
bool Lexer::scanRecordList(size_t offset, const std::function<void(Span)>& found, size_t& closeOffset) const {
  const char* e = end_;
  const char* p = begin_ + offset;
  if (p >= e || *p != '(') return false;
  ++p;
  for (;;) {
    if (!skipBlank(p, e) || p >= e) return false;
    if (*p == ')') break;
    if (*p != '{') return false;
    const char* recordEnd = skipRecord(p, e);
    if (!recordEnd) return false;
    // The span ends one past the closing brace. Records are reported as they are found, so the
    // caller may already hold some when a later one makes the scan return false.
    found({size_t(p - begin_), size_t(recordEnd - begin_)});
    p = recordEnd;
    if (!skipBlank(p, e) || p >= e) return false;
    if (*p == ')') break;
    if (*p != ',') return false;
    // A comma may be followed directly by ")", as parseValue also allows.
    ++p;
  }
  closeOffset = size_t(p - begin_);
  return true;
}

// Encodes one code point in one to four bytes: 0xE9 gives 0xC3 0xA9. Surrogates are not checked
// here; lexQuoted joins or replaces them before calling.
static void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(char(cp));
  } else if (cp < 0x800) {
    out.push_back(char(0xC0 | (cp >> 6)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(char(0xE0 | (cp >> 12)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (cp >> 18)));
    out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  }
}

static int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads from the opening quote to one past the closing one. Text without escapes is returned as a
// view, and the first backslash switches to building the text in scratch_.
Lexer::Token Lexer::lexQuoted(size_t start) {
  Token t;
  t.offset = start;
  t.kind = String;
  t.quoted = true;
  const char* q = p_ + 1;
  const char* runStart = q;
  // Fast path: no escapes, the text is a view into the document.
  while (q < end_ && *q != '"' && *q != '\\') ++q;
  if (q < end_ && *q == '"') {
    t.text = std::string_view(runStart, size_t(q - runStart));
    p_ = q + 1;
    return t;
  }
  scratch_.assign(runStart, size_t(q - runStart));
  uint32_t pendingHigh = 0;
  // A high surrogate waits in pendingHigh for its other half. Whatever else follows calls this
  // first, so that a lone half becomes U+FFFD in its proper place.
  auto flushHigh = [&] {
    if (pendingHigh) {
      appendUtf8(scratch_, 0xFFFD);
      pendingHigh = 0;
    }
  };
  while (q < end_ && *q != '"') {
    if (*q != '\\') {
      flushHigh();
      const char* r = q;
      while (r < end_ && *r != '"' && *r != '\\') ++r;
      scratch_.append(q, size_t(r - q));
      q = r;
      continue;
    }
    ++q;
    if (q >= end_) break;
    const char e = *q;
    uint32_t unit = 0;
    bool isUnit = false;
    if (e == 'U' || e == 'u') {
      int v = 0, digits = 0;
      // One to four hexadecimal digits are taken, so \UE9 followed by a quote is accepted as 0xE9.
      ++q;
      while (digits < 4 && q < end_ && hexValue(*q) >= 0) v = v * 16 + hexValue(*q++), ++digits;
      if (digits == 0) {
        bad_ = QStringLiteral("bad \\U escape");
        t.kind = Bad;
        p_ = q;
        return t;
      }
      unit = uint32_t(v);
      isUnit = true;
    } else if (e >= '0' && e <= '7') {
      // Up to three digits, the first included: \012 gives 10, a line feed.
      int v = 0, digits = 0;
      while (digits < 3 && q < end_ && *q >= '0' && *q <= '7') v = v * 8 + (*q++ - '0'), ++digits;
      unit = uint32_t(v);
      isUnit = true;
    } else {
      // Unlisted escapes stand for the character itself, which covers the escaped quote and
      // backslash.
      ++q;
      char r = e;
      switch (e) {
        case 'n': r = '\n'; break;
        case 't': r = '\t'; break;
        case 'r': r = '\r'; break;
        case 'a': r = '\a'; break;
        case 'b': r = '\b'; break;
        case 'f': r = '\f'; break;
        case 'v': r = '\v'; break;
        default: break;
      }
      flushHigh();
      scratch_.push_back(r);
      continue;
    }
    if (isUnit) {
      if (unit >= 0xD800 && unit < 0xDC00) {
        flushHigh();
        pendingHigh = unit;
      } else if (unit >= 0xDC00 && unit < 0xE000) {
        if (pendingHigh) {
          // For D83D and DE00 this is 0x10000 + 0xF400 + 0x200 = 0x1F600.
          appendUtf8(scratch_, 0x10000 + ((pendingHigh - 0xD800) << 10) + (unit - 0xDC00));
          pendingHigh = 0;
        } else {
          appendUtf8(scratch_, 0xFFFD);
        }
      } else {
        flushHigh();
        appendUtf8(scratch_, unit);
      }
    }
  }
  flushHigh();
  if (q >= end_) {
    bad_ = QStringLiteral("unterminated string");
    t.kind = Bad;
    p_ = end_;
    return t;
  }
  p_ = q + 1;
  t.text = std::string_view(scratch_);
  return t;
}

// ------------------------------------------------------------------------------------------------
bool looksNumeric(std::string_view t) {
  // A rough test: digits and dots after an optional "-", with at least one digit. "1.2.3" passes
  // too, and numberFromText then keeps it as text.
  size_t i = 0;
  if (!t.empty() && t[0] == '-') i = 1;
  if (i >= t.size()) return false;
  bool digit = false;
  for (; i < t.size(); ++i) {
    if (t[i] >= '0' && t[i] <= '9') digit = true;
    else if (t[i] != '.') return false;
  }
  return digit;
}

// The whole text must be a number. from_chars takes no leading "+", so that is stepped over first.
// When trailing characters cause the failure, out may already have been changed.
bool toDouble(std::string_view t, double& out) {
  if (t.empty()) return false;
  const char* b = t.data();
  const char* e = b + t.size();
  if (*b == '+') ++b;
  // The fixed format stops at an exponent or a hexadecimal prefix, which then fails the end check;
  // "inf" and "nan" fail the finiteness check.
  auto r = std::from_chars(b, e, out, std::chars_format::fixed);
  return r.ec == std::errc() && r.ptr == e && std::isfinite(out);
}

QString toQString(std::string_view t) {
  // QString::fromUtf8 drops a byte-order mark at the start of what it decodes; in a document such
  // a mark is a character of the text (a key or a value), kept so that the text reads back as it
  // was written.
  if (t.size() < 3 || std::memcmp(t.data(), "\xEF\xBB\xBF", 3) != 0) return QString::fromUtf8(t.data(), qsizetype(t.size()));
  QString marks;
  // All leading marks are taken off, not just one, since fromUtf8 would drop the next one in turn.
  while (t.size() >= 3 && std::memcmp(t.data(), "\xEF\xBB\xBF", 3) == 0) {
    marks += QChar(0xFEFF);
    t.remove_prefix(3);
  }
  return marks + QString::fromUtf8(t.data(), qsizetype(t.size()));
}

namespace {

// The decimal a text spells, without sign noise: no leading zeros in the whole part, no trailing
// zeros in the fraction, "-" kept (also for zero).
std::string canonicalDecimal(std::string_view t) {
  // "-007.50" becomes "-7.5" and ".5" becomes "0.5", so two spellings of one number compare equal
  // as strings.
  bool negative = false;
  if (!t.empty() && (t[0] == '-' || t[0] == '+')) negative = t[0] == '-', t.remove_prefix(1);
  const size_t dot = t.find('.');
  std::string_view whole = t.substr(0, dot), frac = dot == std::string_view::npos ? std::string_view() : t.substr(dot + 1);
  while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
  while (!frac.empty() && frac.back() == '0') frac.remove_suffix(1);
  std::string out = negative ? "-" : "";
  out += whole.empty() ? std::string("0") : std::string(whole);
  if (!frac.empty()) out += "." + std::string(frac);
  return out;
}

bool allZero(std::string_view t) {
  for (char c : t)
    if (c != '0' && c != '.' && c != '-') return false;
  return true;
}

void registerNumberText() {
  static const bool done = [] {
    QMetaType::registerConverter<NumberText, double>([](const NumberText& n) {
      double d = 0;  // from_chars, not strtod: the user's locale may spell decimals with a comma
      const char* b = n.text.constData();
      if (*b == '+') ++b;
      std::from_chars(b, n.text.constData() + n.text.size(), d);
      return d;
    });
    QMetaType::registerConverter<NumberText, QString>([](const NumberText& n) { return QString::fromLatin1(n.text); });
    return true;
  }();
  (void)done;
}

}  // namespace

// Picks the smallest type that holds the number exactly: int, then 64-bit signed, 64-bit unsigned
// or double. What fits none is kept as its own text, so that writing it again loses no digit.
QVariant numberFromText(std::string_view text) {
  const char* b = text.data();
  const char* e = b + text.size();
  const bool negative = !text.empty() && text[0] == '-';
  // Negative zero is a double of its own; an integer would lose the sign.
  if (negative && allZero(text)) return -0.0;
  if (text.find('.') == std::string_view::npos) {
    long long v = 0;
    auto r = std::from_chars(b, e, v);
    if (r.ec == std::errc() && r.ptr == e) {
      if (v >= INT32_MIN && v <= INT32_MAX) return int(v);
      return v;
    }
    // Reached when the signed type is too small: 9223372036854775808 fits here, while
    // 18446744073709551616 fits neither and stays text.
    unsigned long long u = 0;
    r = std::from_chars(b, e, u);
    if (!negative && r.ec == std::errc() && r.ptr == e) return qulonglong(u);
  } else {
    // A double, when it holds the very number the text spells.
    double d = 0;
    if (toDouble(text, d)) {
      char buf[400];
      auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
      // The shortest spelling of d is compared with the text. "1.50" matches as 1.5, but
      // "0.10000000000000000001" reads as 0.1 and does not match, so its text is kept.
      if (r.ec == std::errc() && canonicalDecimal(std::string_view(buf, size_t(r.ptr - buf))) == canonicalDecimal(text))
        return d;
    }
  }
  registerNumberText();
  return QVariant::fromValue(NumberText{QByteArray(text.data(), qsizetype(text.size()))});
}

// Quotes decide the type: a bare 12 is a number, a quoted one a string. keepText spares bare
// digits whose spelling matters, as 0041 would otherwise become 41.
static QVariant scalarFromToken(const Lexer::Token& tok, bool keepText = false) {
  if (tok.kind == Lexer::Data) {
    return QByteArray::fromHex(QByteArray(tok.text.data(), qsizetype(tok.text.size())));
  }
  if (!keepText && !tok.quoted && looksNumeric(tok.text)) return numberFromText(tok.text);
  return toQString(tok.text);
}

namespace {
// One container still open. Only map or list is filled, as isMap says, and pendingKey holds the
// key while its value, possibly a nested container, is being read.
struct Frame {
  bool isMap;
  QVariantMap map;
  QVariantList list;
  QString pendingKey;
};
}  // namespace

// Reads one value and leaves the lexer just behind it, so text may follow. out is set only on
// success; on failure errorOffset is the byte where reading stopped.
bool parseValue(Lexer& lx, QVariant& out, QString* error, size_t* errorOffset, int maxDepth, const TextKeys* textKeys) {
  // An explicit stack instead of recursion: deeply nested input cannot exhaust the call stack.
  std::vector<Frame> stack;
  auto fail = [&](const QString& why, size_t off) {
    if (error) *error = why;
    if (errorOffset) *errorOffset = off;
    return false;
  };
  // Stores a finished value in the open container and consumes what follows it there.
  auto store = [&](QVariant v) {
    Frame& top = stack.back();
    if (top.isMap) {
      // A repeated key replaces the earlier value. The semicolon is required after the last entry
      // too.
      top.map.insert(top.pendingKey, std::move(v));
      Lexer::Token semi = lx.next();
      return semi.kind == Lexer::Semicolon || fail(QStringLiteral("expected ';'"), semi.offset);
    }
    top.list.push_back(std::move(v));
    // The ")" is only peeked at, because the main loop needs it to close the list.
    Lexer::Token sep = lx.peek();
    if (sep.kind == Lexer::Comma) lx.next();
    else if (sep.kind != Lexer::RParen) return fail(QStringLiteral("expected ',' or ')'"), sep.offset);
    return true;
  };
  for (;;) {
    Lexer::Token tok = lx.next();
    if (tok.kind == Lexer::Bad) return fail(lx.badReason(), tok.offset);
    bool closed = false;
    if (!stack.empty()) {
      Frame& top = stack.back();
      if (top.isMap && tok.kind == Lexer::RBrace) {
        closed = true;
      } else if (!top.isMap && tok.kind == Lexer::RParen) {
        closed = true;
      } else if (top.isMap) {
        // Any string token may be a key, bare digits included.
        if (tok.kind != Lexer::String) return fail(QStringLiteral("expected a key"), tok.offset);
        top.pendingKey = toQString(tok.text);
        Lexer::Token eq = lx.next();
        if (eq.kind != Lexer::Equals) return fail(QStringLiteral("expected '='"), eq.offset);
        // tok is now the value and takes the common path below. A "}" here is an error, not the
        // end of the map, since closed was settled at the key position.
        tok = lx.next();
        if (tok.kind == Lexer::Bad) return fail(lx.badReason(), tok.offset);
      }
    }
    QVariant value;
    if (closed) {
      // A container closed: pop it and hand it to its parent.
      Frame f = std::move(stack.back());
      stack.pop_back();
      value = f.isMap ? QVariant(std::move(f.map)) : QVariant(std::move(f.list));
    } else if (tok.kind == Lexer::LBrace || tok.kind == Lexer::LParen) {
      // The limit counts containers already open, so with maxDepth 2 a third level is refused.
      if (int(stack.size()) >= maxDepth) return fail(QStringLiteral("values nested too deeply"), tok.offset);
      Frame f;
      f.isMap = tok.kind == Lexer::LBrace;
      stack.push_back(std::move(f));
      continue;
    } else if (tok.kind == Lexer::String || tok.kind == Lexer::Data) {
      // The depth is the number of open containers, 1 being the outermost. The same key deeper
      // down is still read as a number.
      const bool keepText = textKeys && int(stack.size()) == textKeys->depth && stack.back().isMap &&
                            textKeys->keys.contains(stack.back().pendingKey);
      value = scalarFromToken(tok, keepText);
    } else if (tok.kind == Lexer::End) {
      return fail(QStringLiteral("the text ends inside a value"), tok.offset);
    } else {
      return fail(QStringLiteral("unexpected character"), tok.offset);
    }
    if (stack.empty()) {
      out = std::move(value);
      return true;
    }
    if (!store(std::move(value))) return false;
  }
}

// Unlike parseValue, accepts nothing but blanks and comments after the value. In that case out
// already holds the value although the result is false.
bool parseText(std::string_view text, QVariant& out, QString* error) {
  Lexer lx(text.data(), text.size());
  size_t off = 0;
  if (!parseValue(lx, out, error, &off)) return false;
  if (lx.next().kind != Lexer::End) {
    if (error) *error = QStringLiteral("text after the value");
    return false;
  }
  return true;
}

}  // namespace vqformat
