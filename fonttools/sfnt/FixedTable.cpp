#include "fonttools/sfnt/FixedTable.h"

#include <cstring>

#include "fonttools/sfnt/Binary.h"
#include "fonttools/sfnt/Errors.h"

namespace fonttools {

size_t fieldSize(FieldType t) {
  switch (t) {
    case FieldType::U8:
    case FieldType::I8: return 1;
    case FieldType::U16:
    case FieldType::I16: return 2;
    case FieldType::LongDateTime: return 8;
    default: return 4;
  }
}

FixedLayoutTable::FixedLayoutTable(std::span<const FieldSpec> fields)
    : fields_(fields), values_(fields.size(), 0), present_(fields.size()) {}

size_t FixedLayoutTable::fieldCountToRead(std::span<const uint8_t>) const { return fields_.size(); }

bool FixedLayoutTable::decompile(std::span<const uint8_t> data, TTFont* font, platform::Error* error) {
  data_.assign(data.begin(), data.end());
  size_t count = fieldCountToRead(data);
  Reader r(data.data(), data.size());
  for (size_t i = 0; i < count; ++i) {
    switch (fields_[i].type) {
      case FieldType::U8: values_[i] = r.u8(); break;
      case FieldType::I8: values_[i] = r.i8(); break;
      case FieldType::U16: values_[i] = r.u16(); break;
      case FieldType::I16: values_[i] = r.i16(); break;
      case FieldType::U32:
      case FieldType::Tag: values_[i] = r.u32(); break;
      case FieldType::I32:
      case FieldType::Fixed: values_[i] = r.i32(); break;
      case FieldType::LongDateTime: values_[i] = r.i64(); break;
    }
  }
  if (!r.ok())
    return failTable(error, tableTag(), QStringLiteral("%1 bytes is too short (field '%2' is missing)")
                                             .arg(data.size()).arg(QLatin1String(fields_[count ? count - 1 : 0].name)));
  present_ = count;
  return decompileRest(data.subspan(r.pos()), font, error);
}

bool FixedLayoutTable::compile(TTFont* font, std::vector<uint8_t>& out, platform::Error* error) {
  Writer w;
  size_t count = fieldCountToWrite();
  for (size_t i = 0; i < count; ++i) {
    int64_t v = values_[i];
    switch (fields_[i].type) {
      case FieldType::U8:
      case FieldType::I8: w.u8(uint8_t(v)); break;
      case FieldType::U16:
      case FieldType::I16: w.u16(uint16_t(v)); break;
      case FieldType::U32:
      case FieldType::Tag:
      case FieldType::I32:
      case FieldType::Fixed: w.u32(uint32_t(v)); break;
      case FieldType::LongDateTime: w.i64(v); break;
    }
  }
  out = std::move(w.data());
  return compileRest(font, out, error);
}

bool FixedLayoutTable::decompileRest(std::span<const uint8_t>, TTFont*, platform::Error*) { return true; }
bool FixedLayoutTable::compileRest(TTFont*, std::vector<uint8_t>&, platform::Error*) { return true; }

bool FixedLayoutTable::hasField(std::string_view name) const {
  for (size_t i = 0; i < present_; ++i)
    if (name == fields_[i].name) return true;
  return false;
}

int64_t FixedLayoutTable::valueForKey(std::string_view name) const {
  for (size_t i = 0; i < present_; ++i)
    if (name == fields_[i].name) return values_[i];
  return 0;
}

bool FixedLayoutTable::setValueForKey(std::string_view name, int64_t value) {
  for (size_t i = 0; i < fields_.size(); ++i)
    if (name == fields_[i].name) {
      set(i, value);
      return true;
    }
  return false;
}

std::vector<std::string> FixedLayoutTable::fieldNames() const {
  std::vector<std::string> out;
  for (size_t i = 0; i < present_; ++i) out.emplace_back(fields_[i].name);
  return out;
}

}  // namespace fonttools
