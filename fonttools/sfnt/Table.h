#pragma once
// The base of every table object. A table is decoded from its bytes when first asked for and
// keeps those bytes: a table nobody changed is written back exactly as it was read.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace platform {
class Error;
}

namespace fonttools {

class TTFont;

class TTable {
 public:
  explicit TTable(std::string tag = {});
  virtual ~TTable();
  TTable(const TTable&) = delete;
  TTable& operator=(const TTable&) = delete;

  const std::string& tableTag() const { return tag_; }
  void setTableTag(std::string tag) { tag_ = std::move(tag); }

  // Reads the table from its bytes. `font` gives the other tables a table depends on (maxp's
  // glyph count, head's loca format); it may be null for tables that need none.
  virtual bool decompile(std::span<const uint8_t> data, TTFont* font, platform::Error* error);
  // Writes the table. The base writes the bytes it was read from.
  virtual bool compile(TTFont* font, std::vector<uint8_t>& out, platform::Error* error);

  // The bytes the table was read from (empty for a table made in memory).
  const std::vector<uint8_t>& data() const { return data_; }
  void setData(std::vector<uint8_t> data) {
    data_ = std::move(data);
    modified_ = true;
  }

  // A modified table is compiled when the font is saved; an untouched one is copied.
  bool isTableModified() const { return modified_; }
  void setTableModified(bool modified = true) { modified_ = modified; }

 protected:
  void touch() { modified_ = true; }
  std::vector<uint8_t> data_;
  bool modified_ = false;

 private:
  std::string tag_;
};

// A table the library does not decode: kept as bytes, written back unchanged.
class DefaultTable : public TTable {
 public:
  using TTable::TTable;
};

using TableFactory = std::unique_ptr<TTable> (*)();
// Registers the class that decodes `tag`; each table class does so from its own file.
bool registerTableClass(const char* tag, TableFactory factory);
// A new, empty object of the class registered for `tag`, or a DefaultTable.
std::unique_ptr<TTable> newTableForTag(const std::string& tag);
bool hasTableClass(const std::string& tag);

#define FONTTOOLS_REGISTER_TABLE(TAG, CLASS)                                                 \
  static const bool CLASS##_registered_ = ::fonttools::registerTableClass(                  \
      TAG, []() -> std::unique_ptr<::fonttools::TTable> { return std::make_unique<CLASS>(); })

}  // namespace fonttools
