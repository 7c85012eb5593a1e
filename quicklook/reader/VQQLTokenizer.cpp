#include "quicklook/reader/VQQLTokenizer.h"
#include "platform/CNumbers.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace ql {

namespace {
constexpr size_t kBlockSize = 256 * 1024;
}  // namespace

Stream::Stream(FILE* f, bool owns) : f_(f), owns_(owns) {
  if (f_) {
    const off_t at = ftello(f_);
    blockStart_ = at > 0 ? static_cast<std::int64_t>(at) : 0;
  }
}

Stream::~Stream() {
  std::free(buf_);
  std::free(block_);
  if (owns_ && f_) std::fclose(f_);
}

std::int64_t Stream::tell() const { return blockStart_ + static_cast<std::int64_t>(blockPos_); }

bool Stream::seek(std::int64_t offset) {
  if (!f_ || offset < 0) return false;
  if (offset >= blockStart_ && offset <= blockStart_ + static_cast<std::int64_t>(blockLen_)) {
    blockPos_ = static_cast<size_t>(offset - blockStart_);
    return true;
  }
  if (fseeko(f_, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
  blockStart_ = offset;
  blockLen_ = blockPos_ = 0;
  return true;
}

bool Stream::seekBack(std::int64_t n) {
  std::int64_t p = tell();
  if (p < n) return false;
  return seek(p - n);
}

bool Stream::fill() {
  if (!f_) return false;
  if (!block_) {
    block_ = static_cast<char*>(std::malloc(kBlockSize));
    if (!block_) return false;
  }
  blockStart_ += static_cast<std::int64_t>(blockLen_);
  blockLen_ = blockPos_ = 0;
  blockLen_ = std::fread(block_, 1, kBlockSize, f_);
  return blockLen_ > 0;
}

int Stream::getByte() {
  if (blockPos_ >= blockLen_ && !fill()) return -1;
  return static_cast<unsigned char>(block_[blockPos_++]);
}

const char* Stream::nextLine(size_t* len) {
  if (blockPos_ < blockLen_) {
    const char* p = block_ + blockPos_;
    if (const void* nl = std::memchr(p, '\n', blockLen_ - blockPos_)) {
      const size_t n = static_cast<size_t>(static_cast<const char*>(nl) - p) + 1;
      blockPos_ += n;
      *len = n;
      return p;
    }
  }
  // The line runs past this block: gather it, block by block, in the line buffer.
  size_t n = 0;
  for (;;) {
    const size_t avail = blockLen_ - blockPos_;
    const char* p = block_ ? block_ + blockPos_ : nullptr;
    const void* nl = avail ? std::memchr(p, '\n', avail) : nullptr;
    const size_t take = nl ? static_cast<size_t>(static_cast<const char*>(nl) - p) + 1 : avail;
    if (n + take + 1 > cap_) {
      size_t want = std::max(cap_ * 2, n + take + 1);
      char* grown = static_cast<char*>(std::realloc(buf_, want));
      if (!grown) return nullptr;
      buf_ = grown;
      cap_ = want;
    }
    if (take) std::memcpy(buf_ + n, p, take);
    n += take;
    blockPos_ += take;
    if (nl || !fill()) break;
  }
  if (n == 0) return nullptr;
  buf_[n] = 0;
  *len = n;
  return buf_;
}

const char* ql_fgetln(Stream* s, size_t* len) {
  if (len) *len = 0;
  if (!s || !s->f_) return nullptr;
  size_t n = 0;
  const char* line = s->nextLine(&n);
  if (len) *len = n;
  return line;
}

namespace {

bool isTerminator(char c) {
  return c == '\n' || c == '\r' || c == ' ' || c == '"' || c == ',' || c == '.' || c == ';';
}

// Built once, under the once-only guard of a function-local static, and read-only after.
const std::array<bool, 256>& keyCharSet() {
  static const std::array<bool, 256> set = [] {
    std::array<bool, 256> s{};
    const char* chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz01234567890.-_";
    for (const char* c = chars; *c; ++c) s[static_cast<unsigned char>(*c)] = true;
    return s;
  }();
  return set;
}

double pow10(int n) {
  static const double table[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                 1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (n >= 0 && n <= 22) return table[n];
  return std::pow(10.0, n);
}

}  // namespace

double readQLFloat(const char* line, size_t len, size_t* pos) {
  size_t i = pos ? *pos : 0;
  while (i < len && (line[i] == ' ' || line[i] == '\t' || line[i] == '"')) ++i;
  bool negative = false;
  if (i < len && line[i] == '-') {
    negative = true;
    ++i;
  }
  std::uint64_t mantissa = 0;
  int fraction = -1;  // -1: no full stop seen
  int dropped = 0;    // integer digits that no longer fit the mantissa
  while (i < len && ((line[i] >= '0' && line[i] <= '9') || line[i] == '.')) {
    char c = line[i++];
    if (c == '.') {
      fraction = 0;
      continue;
    }
    unsigned d = static_cast<unsigned>(c - '0');
    // A mantissa that would overflow keeps its leading digits; later integer digits still scale
    // the value, later fraction digits are below its precision anyway.
    if (mantissa > (UINT64_MAX - d) / 10) {
      if (fraction < 0 && dropped < 400) ++dropped;
      continue;
    }
    mantissa = mantissa * 10 + d;
    if (fraction >= 0) ++fraction;
  }
  if (pos) *pos = i;
  double v = static_cast<double>(mantissa);
  if (fraction > 0) v /= pow10(fraction);
  if (dropped > 0) v *= pow10(dropped);
  return negative ? -v : v;
}

std::int64_t readQLInt(const char* line, size_t len, size_t* pos) {
  size_t i = pos ? *pos : 0;
  while (i < len && (line[i] == ' ' || line[i] == '\t' || line[i] == '"')) ++i;
  bool negative = false;
  if (i < len && line[i] == '-') {
    negative = true;
    ++i;
  }
  std::uint64_t v = 0;
  const std::uint64_t limit = static_cast<std::uint64_t>(INT64_MAX);
  while (i < len && !isTerminator(line[i])) {
    char c = line[i++];
    if (c >= '0' && c <= '9') {
      // Saturates instead of overflowing on absurdly long digit runs.
      unsigned d = static_cast<unsigned>(c - '0');
      v = (v > (limit - d) / 10) ? limit : v * 10 + d;
    }
  }
  if (pos) *pos = i;
  std::int64_t r = static_cast<std::int64_t>(v);
  return negative ? -r : r;
}

std::int64_t readQLHex(const char* line, size_t len, const size_t* pos) {
  size_t i = pos ? *pos : 0;
  while (i < len && (line[i] == ' ' || line[i] == '\t' || line[i] == '"')) ++i;
  std::uint32_t v = 0;
  while (i < len && !isTerminator(line[i])) {
    char c = line[i++];
    unsigned d;
    if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
    else if (c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
    else if (c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
    else return 0;
    v = v * 16u + d;
  }
  return static_cast<std::int64_t>(v);
}

QString copyQLReadKey(const char* line, size_t len, size_t* pos) {
  const auto& set = keyCharSet();
  size_t i = pos ? *pos : 0;
  while (i < len && line[i] == ' ') ++i;
  size_t start = i;
  while (i < len && i - start < 40 && set[static_cast<unsigned char>(line[i])]) ++i;
  if (pos) *pos = i;
  return QString::fromUtf8(line + start, static_cast<qsizetype>(i - start));
}

QString copyQLReadValue(const char* line, size_t len, size_t* pos, size_t maxLength) {
  size_t i = pos ? *pos : 0;
  while (i < len && (line[i] == ' ' || (line[i] == '"' && !(i > 0 && line[i - 1] == '"')))) ++i;
  size_t start = i;
  while (i < len && i - start < maxLength && !(line[i] == '"' && !(i > 0 && line[i - 1] == '\\')))
    ++i;
  if (pos) *pos = i;
  if (i == start) return QString();
  return QString::fromUtf8(line + start, static_cast<qsizetype>(i - start));
}

namespace {
// Trims the value range as the string and text readers do; returns false when nothing is left.
void trimQuoted(const char*& b, const char*& e, bool dropNul) {
  while (e > b && (e[-1] == '\n' || e[-1] == '\r' || e[-1] == ' ' || e[-1] == ';' ||
                   (dropNul && e[-1] == '\0')))
    --e;
  while (b < e && (*b == ' ' || *b == '\t')) ++b;
  if (b < e && *b == '"') {
    ++b;
    if (e > b) --e;
  }
}
}  // namespace

QString copyQLReadString(const char* value, size_t len) {
  if (!value) return QString();
  const char* b = value;
  const char* e = value + len;
  trimQuoted(b, e, false);
  QString s = QString::fromUtf8(b, static_cast<qsizetype>(e - b));
  if (!s.contains(QLatin1Char('\\'))) return s;
  // Two backslashes are one; a backslash before a double quote is the quote, which the writer
  // escapes in names that hold one. Other backslashes stay as they are.
  QString out;
  out.reserve(s.size());
  for (qsizetype i = 0; i < s.size(); ++i) {
    if (s[i] == QLatin1Char('\\') && i + 1 < s.size() && (s[i + 1] == QLatin1Char('\\') || s[i + 1] == QLatin1Char('"'))) ++i;
    out += s[i];
  }
  return out;
}

QString copyQLReadText(const char* value, size_t len) {
  if (!value) return QString();
  const char* b = value;
  const char* e = value + len;
  trimQuoted(b, e, true);
  if (b >= e) return QString();
  std::u16string out;
  out.reserve(static_cast<size_t>(e - b));
  const char* p = b;
  while (p < e) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == '\\' && p + 1 < e) {
      char n = p[1];
      if (n == '0') {
        // "\0oo": the 0 and the next two bytes, as far as the value goes.
        unsigned v = 0;
        const char* q = p + 1;
        const char* stop = std::min(p + 4, e);
        for (; q < stop; ++q) {
          if (*q < '0' || *q > '7') break;
          v = v * 8 + static_cast<unsigned>(*q - '0');
        }
        if (v != 0) out.push_back(static_cast<char16_t>(v));
        p = stop;
      } else if (n == 'U') {
        unsigned v = 0;
        const char* q = p + 2;
        const char* stop = std::min(p + 6, e);
        for (; q < stop; ++q) {
          char h = *q;
          unsigned d;
          if (h >= '0' && h <= '9') d = static_cast<unsigned>(h - '0');
          else if (h >= 'A' && h <= 'F') d = static_cast<unsigned>(h - 'A' + 10);
          else if (h >= 'a' && h <= 'f') d = static_cast<unsigned>(h - 'a' + 10);
          else break;
          v = v * 16 + d;
        }
        out.push_back(static_cast<char16_t>(v));
        p = stop;
      } else {
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(n)));
        p += 2;
      }
    } else if (c >= 0x80) {
      // Raw non-ASCII bytes are taken as UTF-8, as every other reader takes them.
      const char* q = p;
      while (q < e && static_cast<unsigned char>(*q) >= 0x80) ++q;
      QString chunk = QString::fromUtf8(p, static_cast<qsizetype>(q - p));
      out.append(reinterpret_cast<const char16_t*>(chunk.utf16()), static_cast<size_t>(chunk.size()));
      p = q;
    } else {
      out.push_back(static_cast<char16_t>(c));
      ++p;
    }
  }
  return QString::fromUtf16(out.data(), static_cast<qsizetype>(out.size()));
}

QDateTime readQLDate(const char* value, size_t len) {
  if (!value) return QDateTime();
  const char* b = value;
  const char* e = value + len;
  while (e > b && (e[-1] == '\n' || e[-1] == ' ' || e[-1] == ';')) --e;
  while (b < e && (*b == ' ' || *b == '\t')) ++b;
  if (e - b >= 2 && *b == '"' && e[-1] == '"') {
    ++b;
    --e;
  }
  if (e - b < 25) return QDateTime();
  std::string text(b, e);
  int Y, M, D, h, m, s;
  if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &Y, &M, &D, &h, &m, &s) != 6) return QDateTime();
  QDateTime dt(QDate(Y, M, D), QTime(h, m, s), Qt::UTC);
  return dt.isValid() ? dt : QDateTime();
}

TransformStruct readQLTransformation(TransformStruct* t, const char* value, size_t len) {
  TransformStruct r;
  if (value) {
    const char* b = value;
    const char* e = value + len;
    if (b < e && *b == '{') ++b;
    std::string text(b, e);  // sscanf needs a terminated copy; it stops at the line's end
    float v[6];
    int n = platform::cnum::sscanf(text.c_str(), "%f, %f, %f, %f, %f, %f", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    double* fields[6] = {&r.m11, &r.m12, &r.m21, &r.m22, &r.tX, &r.tY};
    for (int i = 0; i < n && i < 6; ++i)
      if (!std::isnan(v[i])) *fields[i] = v[i];
  }
  if (!(r.tX <= 20000 && r.tX >= -20000)) r.tX = 0;
  if (!(r.tY <= 20000 && r.tY >= -20000)) r.tY = 0;
  if (std::fabs(r.m11) < 1e-9 && std::fabs(r.m12) < 1e-9) r.m11 = 0.1;
  if (std::fabs(r.m21) < 1e-9 && std::fabs(r.m22) < 1e-9) r.m22 = 0.1;
  if (t) *t = r;
  return r;
}

bool qlIsNumber(const char* b, const char* e) {
  if (b < e && *b == '-') ++b;
  if (b >= e) return false;
  for (; b < e; ++b)
    if (!((*b >= '0' && *b <= '9') || *b == '.')) return false;
  return true;
}

QVariant qlNumberValue(double d) {
  float f = static_cast<float>(d);
  double mag = std::fabs(static_cast<double>(f));
  if (mag - std::floor(mag) < 0.001) {
    // Beyond the 32-bit range an integer cannot hold the value: keep it as a float.
    double r = std::round(d);
    if (r >= INT_MIN && r <= INT_MAX) return QVariant(static_cast<int>(r));
  }
  return QVariant(f);
}

bool qlClosesOnSameLine(const char* v, const char* end) {
  while (end > v && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\n' || end[-1] == '\r' || end[-1] == ';' ||
                     end[-1] == ','))
    --end;
  if (end - v < 2) return false;
  return (*v == '(' && end[-1] == ')') || (*v == '{' && end[-1] == '}');
}

bool qlEntryValueIsInline(const char* line, size_t len, size_t keyStart) {
  for (size_t i = keyStart; i < len; ++i)
    if (line[i] == '(' || line[i] == '{') return qlClosesOnSameLine(line + i, line + len);
  return false;
}

namespace {

// Finds the key and the value start of a dictionary line. Returns false for a malformed line.
bool dictLine(const char* line, size_t trimmed, size_t i, QString* key, size_t* valueStart) {
  size_t kb, ke, v;
  if (i < trimmed && line[i] == '"') {
    kb = i + 1;
    ke = kb;
    while (ke < trimmed && line[ke] != '"') ++ke;
    if (ke >= trimmed) return false;
    v = ke + 1;
  } else {
    kb = i;
    ke = kb;
    while (ke < trimmed && line[ke] != ' ') ++ke;
    if (ke >= trimmed) return false;
    v = ke + 2;  // the space and the byte after it (normally "=")
  }
  while (v < trimmed && (line[v] == ' ' || line[v] == '\t' || line[v] == '=')) ++v;
  if (v > trimmed) return false;
  if (key) *key = QString::fromUtf8(line + kb, static_cast<qsizetype>(ke - kb));
  *valueStart = v;
  return true;
}

size_t trimDictEnd(const char* line, size_t len) {
  while (len > 0 && (line[len - 1] == '\n' || line[len - 1] == '\r' || line[len - 1] == ';')) --len;
  return len;
}

// Steps over nested structures without building anything; iterative, so depth costs no stack.
// kind: '(' for an array, '{' for a dictionary.
bool skipNested(Stream* s, char kind) {
  std::vector<char> stack{kind};
  size_t len;
  while (!stack.empty()) {
    const char* line = ql_fgetln(s, &len);
    if (!line) return false;
    size_t i = qlSkipBlanks(line, len, 0);
    if (stack.back() == '(') {
      if (i < len && line[i] == ')') {
        stack.pop_back();
        continue;
      }
      while (i < len && (line[i] == ' ' || line[i] == '\t' || line[i] == '=')) ++i;
      if (i < len && (line[i] == '(' || line[i] == '{') && !qlClosesOnSameLine(line + i, line + len))
        stack.push_back(line[i]);
    } else {
      size_t trimmed = trimDictEnd(line, len);
      if (i < trimmed && line[i] == '}') {
        stack.pop_back();
        continue;
      }
      size_t v;
      if (!dictLine(line, trimmed, i, nullptr, &v)) {
        // A line without a value ends the dictionary being stepped over.
        stack.pop_back();
        continue;
      }
      if (v >= trimmed) continue;
      if ((line[v] == '(' || line[v] == '{') && !qlClosesOnSameLine(line + v, line + trimmed))
        stack.push_back(line[v]);
    }
  }
  return true;
}

}  // namespace

std::optional<QVariantList> copyQLReadArray(Stream* s, int depth) {
  QVariantList out;
  size_t len;
  for (;;) {
    const char* line = ql_fgetln(s, &len);
    if (!line) return out;
    size_t i = qlSkipBlanks(line, len, 0);
    if (i < len && line[i] == ')') return out;
    while (i < len && (line[i] == ' ' || line[i] == '=')) ++i;
    if (i >= len || line[i] == '\n') continue;
    if ((line[i] == '(' || line[i] == '{') && qlClosesOnSameLine(line + i, line + len)) {
      // A value opened and closed on its own line: an empty collection, or text such as a point.
      size_t e = len;
      while (e > i && (line[e - 1] == '\n' || line[e - 1] == '\r' || line[e - 1] == ' ' || line[e - 1] == ','))
        --e;
      if (e - i == 2) out.append(line[i] == '(' ? QVariant(QVariantList()) : QVariant(QVariantMap()));
      else out.append(copyQLReadText(line + i, e - i));
      continue;
    }
    if (line[i] == '(') {
      if (depth + 1 >= kMaxNesting) {
        skipNested(s, '(');
        continue;
      }
      auto a = copyQLReadArray(s, depth + 1);
      if (a) out.append(QVariant(*a));
      continue;
    }
    if (line[i] == '{') {
      if (depth + 1 >= kMaxNesting) {
        skipNested(s, '{');
        return std::nullopt;
      }
      auto d = copyQLReadDict(s, depth + 1);
      if (!d) return std::nullopt;
      out.append(QVariant(*d));
      continue;
    }
    size_t e = len;
    while (e > i && (line[e - 1] == '\n' || line[e - 1] == ' ' || line[e - 1] == ',')) --e;
    if (qlIsNumber(line + i, line + e)) {
      out.append(qlNumberValue(readQLFloat(line + i, e - i, nullptr)));
    } else {
      QString t = copyQLReadText(line + i, e - i);
      if (!t.isNull()) out.append(t);
    }
  }
}

std::optional<QVariantMap> copyQLReadDict(Stream* s, int depth) {
  QVariantMap out;
  size_t len;
  for (;;) {
    std::int64_t lineStart = s->tell();
    const char* line = ql_fgetln(s, &len);
    if (!line) return out;
    size_t trimmed = trimDictEnd(line, len);
    size_t i = qlSkipBlanks(line, trimmed, 0);
    if (i < trimmed && line[i] == '}') return out;
    QString key;
    size_t v;
    if (!dictLine(line, trimmed, i, &key, &v)) return std::nullopt;
    QVariant value;
    bool ends = false;
    if (v < trimmed && qlIsNumber(line + v, line + trimmed)) {
      value = qlNumberValue(readQLFloat(line + v, trimmed - v, nullptr));
    } else if (v < trimmed && (line[v] == '(' || line[v] == '{') && qlClosesOnSameLine(line + v, line + trimmed)) {
      size_t e = trimmed;
      while (e > v && (line[e - 1] == ' ' || line[e - 1] == '\t')) --e;
      if (e - v == 2) value = line[v] == '(' ? QVariant(QVariantList()) : QVariant(QVariantMap());
      else value = copyQLReadText(line + v, e - v);
    } else if (v < trimmed && line[v] == '(') {
      std::optional<QVariantList> a;
      if (depth + 1 >= kMaxNesting) skipNested(s, '(');
      else a = copyQLReadArray(s, depth + 1);
      if (a) value = *a;
      // A closing line such as ");}" also closes this dictionary: look back at what it ended with.
      std::int64_t end = s->tell();
      if (end - 3 >= lineStart && s->seekBack(3)) {
        int c1 = s->getByte();
        int c2 = s->getByte();
        if (c1 == '}') {
          ends = true;
          if (c2 != ',') s->seek(end - 2);
          else s->seek(end - 1);
        } else if (c2 == '}') {
          ends = true;
          s->seek(end - 2);
        } else {
          s->seek(end);
        }
      }
    } else if (v < trimmed && line[v] == '{') {
      std::optional<QVariantMap> d;
      if (depth + 1 >= kMaxNesting) skipNested(s, '{');
      else d = copyQLReadDict(s, depth + 1);
      if (d) value = *d;
    } else {
      QString t = copyQLReadText(line + v, trimmed - v);
      if (!t.isNull()) value = t;
    }
    if (!key.isEmpty() && value.isValid()) out.insert(key, value);
    if (ends) return out;
  }
}

bool copyQLReadArrayEmpty(Stream* s) { return skipNested(s, '('); }
bool copyQLReadDictEmpty(Stream* s) { return skipNested(s, '{'); }

}  // namespace ql
