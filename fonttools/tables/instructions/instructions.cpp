#include "fonttools/tables/instructions/instructions.h"

#include "fonttools/sfnt/Binary.h"

namespace fonttools {

bool table__c_v_t::decompile(std::span<const uint8_t> data, TTFont*, platform::Error*) {
  data_.assign(data.begin(), data.end());
  values_.resize(data.size() / 2);  // an odd last byte belongs to no value
  for (size_t i = 0; i < values_.size(); ++i) values_[i] = int16_t(be16(data.data() + i * 2));
  return true;
}

bool table__c_v_t::compile(TTFont*, std::vector<uint8_t>& out, platform::Error*) {
  Writer w;
  for (int16_t v : values_) w.i16(v);
  out = std::move(w.data());
  return true;
}

bool ProgramTable::decompile(std::span<const uint8_t> data, TTFont*, platform::Error*) {
  data_.assign(data.begin(), data.end());
  program_.setBytecode(data_);
  return true;
}

bool ProgramTable::compile(TTFont*, std::vector<uint8_t>& out, platform::Error*) {
  out = program_.bytecode();
  return true;
}

FONTTOOLS_REGISTER_TABLE("cvt ", table__c_v_t);
FONTTOOLS_REGISTER_TABLE("fpgm", table__f_p_g_m);
FONTTOOLS_REGISTER_TABLE("prep", table__p_r_e_p);

}  // namespace fonttools
