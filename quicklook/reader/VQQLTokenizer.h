#pragma once
// Lexical layer of the preview's document reader: a line reader on a stream, one-line value
// readers that never look past the line they are given, and readers that build or step over
// the nested arrays and dictionaries that follow a line. Standard library and Qt Core only, so
// that the fuzz targets can compile it on its own.
#include <QDateTime>
#include <QTimeZone>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <cstdint>
#include <cstdio>
#include <optional>

namespace ql {

struct TransformStruct {
  double m11 = 1, m12 = 0, m21 = 0, m22 = 1, tX = 0, tY = 0;
  bool operator==(const TransformStruct&) const = default;
};

// A document stream: the C stream read in large blocks, lines found with memchr in the block
// (a stdio call per line costs more than the parsing). A line is handed out in place when it lies
// inside the block, else assembled in a buffer of its own; either way it stays valid until the
// next read from the same stream. Owns the FILE only when told to.
class Stream {
 public:
  explicit Stream(FILE* f, bool owns = false);
  ~Stream();
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  FILE* file() const { return f_; }
  // Byte offset of the next read.
  std::int64_t tell() const;
  bool seek(std::int64_t offset);
  // Moves the position back by n bytes (not before 0); false when that is impossible.
  bool seekBack(std::int64_t n);
  // Reads one raw byte (no line buffering), or -1 at the end.
  int getByte();

 private:
  friend const char* ql_fgetln(Stream* s, size_t* len);
  const char* nextLine(size_t* len);
  // Reads the block after the current one; false at the end of the file or on an error.
  bool fill();

  FILE* f_ = nullptr;
  bool owns_ = false;
  char* block_ = nullptr;       // bytes [blockStart_, blockStart_ + blockLen_) of the file
  size_t blockLen_ = 0;
  size_t blockPos_ = 0;         // next byte to hand out
  std::int64_t blockStart_ = 0;
  char* buf_ = nullptr;         // a line that crosses blocks
  size_t cap_ = 0;
};

// Nested readers stop descending past this depth and step over anything deeper.
constexpr int kMaxNesting = 200;

const char* ql_fgetln(Stream* s, size_t* len);

double readQLFloat(const char* line, size_t len, size_t* pos);
std::int64_t readQLInt(const char* line, size_t len, size_t* pos);
std::int64_t readQLHex(const char* line, size_t len, const size_t* pos);
QString copyQLReadKey(const char* line, size_t len, size_t* pos);
// Null QString for an empty value.
QString copyQLReadValue(const char* line, size_t len, size_t* pos, size_t maxLength);
QString copyQLReadString(const char* value, size_t len);
// Null QString for an empty value.
QString copyQLReadText(const char* value, size_t len);
// Invalid QDateTime when there is none.
QDateTime readQLDate(const char* value, size_t len);
TransformStruct readQLTransformation(TransformStruct* t, const char* value, size_t len);

// Number rule of nested collections: int when the fraction is below 0.001, else float.
QVariant qlNumberValue(double d);
// Whether bytes [b, e) are digits and full stops with at most one leading minus.
bool qlIsNumber(const char* b, const char* e);

std::optional<QVariantList> copyQLReadArray(Stream* s, int depth = 0);
std::optional<QVariantMap> copyQLReadDict(Stream* s, int depth = 0);
// Both answer whether the structure was closed before the end of the stream.
bool copyQLReadArrayEmpty(Stream* s);
bool copyQLReadDictEmpty(Stream* s);

// Whether a value that starts with "(" or "{" at v also closes on its own line, as "();" or an
// unquoted point "{1, 2};" does: such a value opens no nested lines.
bool qlClosesOnSameLine(const char* v, const char* end);
// The same test for the value of an entry line "key = (...": false when there is no "(" or "{".
bool qlEntryValueIsInline(const char* line, size_t len, size_t keyStart);

// Bytes [i, len) after skipping blanks.
inline size_t qlSkipBlanks(const char* line, size_t len, size_t i) {
  while (i < len && (line[i] == ' ' || line[i] == '\t')) ++i;
  return i;
}

}  // namespace ql
