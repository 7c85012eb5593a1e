#pragma once
// Tables that are a fixed run of numbers (head, hhea, maxp, OS/2, vhea, post's header): one
// list of field descriptions drives reading, writing and access by field name.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fonttools/sfnt/Table.h"

namespace fonttools {

enum class FieldType : uint8_t { U8, I8, U16, I16, U32, I32, Fixed, LongDateTime, Tag };

struct FieldSpec {
  const char* name;
  FieldType type;
};

size_t fieldSize(FieldType t);

class FixedLayoutTable : public TTable {
 public:
  bool decompile(std::span<const uint8_t> data, TTFont* font, platform::Error* error) override;
  bool compile(TTFont* font, std::vector<uint8_t>& out, platform::Error* error) override;

  // Field access by the OpenType field name; absent fields answer 0.
  bool hasField(std::string_view name) const;
  int64_t valueForKey(std::string_view name) const;
  bool setValueForKey(std::string_view name, int64_t value);
  // The names of the fields this table has (by its version), in order.
  std::vector<std::string> fieldNames() const;

 protected:
  explicit FixedLayoutTable(std::span<const FieldSpec> fields);
  // How many of the fields the data holds (by version or length); all by default.
  virtual size_t fieldCountToRead(std::span<const uint8_t> data) const;
  // How many fields to write; the number read (or all, for a new table) by default.
  virtual size_t fieldCountToWrite() const { return present_; }
  // Bytes that follow the fields (post's glyph names).
  virtual bool decompileRest(std::span<const uint8_t> rest, TTFont* font, platform::Error* error);
  virtual bool compileRest(TTFont* font, std::vector<uint8_t>& out, platform::Error* error);

  int64_t get(size_t i) const { return values_[i]; }
  void set(size_t i, int64_t v) {
    values_[i] = v;
    if (present_ <= i) present_ = i + 1;
    touch();
  }

  std::span<const FieldSpec> fields_;
  std::vector<int64_t> values_;
  size_t present_;
};

}  // namespace fonttools
