#pragma once
// 'cvt ', 'fpgm' and 'prep': control values and the font's TrueType programs.
#include <vector>

#include "fonttools/sfnt/Table.h"
#include "fonttools/tables/instructions/TTProgram.h"

namespace fonttools {

class table__c_v_t : public TTable {
 public:
  bool decompile(std::span<const uint8_t> data, TTFont* font, platform::Error* error) override;
  bool compile(TTFont* font, std::vector<uint8_t>& out, platform::Error* error) override;
  const std::vector<int16_t>& values() const { return values_; }
  void setValues(std::vector<int16_t> v) {
    values_ = std::move(v);
    touch();
  }

 private:
  std::vector<int16_t> values_;
};

class ProgramTable : public TTable {
 public:
  bool decompile(std::span<const uint8_t> data, TTFont* font, platform::Error* error) override;
  bool compile(TTFont* font, std::vector<uint8_t>& out, platform::Error* error) override;
  const TTProgram& program() const { return program_; }
  void setProgram(TTProgram p) {
    program_ = std::move(p);
    touch();
  }

 private:
  TTProgram program_;
};

class table__f_p_g_m : public ProgramTable {};
class table__p_r_e_p : public ProgramTable {};

}  // namespace fonttools
