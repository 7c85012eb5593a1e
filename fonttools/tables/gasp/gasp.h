#pragma once
// 'gasp': rendering behaviour by size. Each range runs up to its ppem limit (inclusive) from the
// end of the one before; the last should end at 65535.
#include <map>

#include "fonttools/sfnt/Table.h"

namespace fonttools {

inline constexpr uint16_t GASP_GRIDFIT = 0x0001;
inline constexpr uint16_t GASP_DOGRAY = 0x0002;
inline constexpr uint16_t GASP_SYMMETRIC_GRIDFIT = 0x0004;
inline constexpr uint16_t GASP_SYMMETRIC_SMOOTHING = 0x0008;

class table__g_a_s_p : public TTable {
 public:
  bool decompile(std::span<const uint8_t> data, TTFont* font, platform::Error* error) override;
  // Version 1 when a range uses the symmetric flags, else version 0.
  bool compile(TTFont* font, std::vector<uint8_t>& out, platform::Error* error) override;
  // Upper ppem limit → flags, in ascending order of the limits.
  const std::map<uint16_t, uint16_t>& gaspRanges() const { return ranges_; }
  void setGaspRanges(std::map<uint16_t, uint16_t> r) {
    ranges_ = std::move(r);
    touch();
  }
  void setRange(uint16_t maxPPEM, uint16_t flags) {
    ranges_[maxPPEM] = flags;
    touch();
  }
  uint16_t version() const { return version_; }

 private:
  std::map<uint16_t, uint16_t> ranges_;
  uint16_t version_ = 1;
};

}  // namespace fonttools
