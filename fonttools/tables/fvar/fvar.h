#pragma once
// 'fvar': font variations, version 1.0. Axes (tag, range, flags, name ID) and named instances
// (subfamily name ID, coordinates by axis tag, optional PostScript name ID). Values are 16.16
// numbers, held as doubles; a value that 16.16 cannot hold is refused when writing.
#include <map>
#include <string>
#include <vector>

#include "fonttools/sfnt/Table.h"

namespace fonttools {

struct GXAxis {
  GXAxis() = default;
  GXAxis(std::string tag, double min, double dflt, double max)
      : axisTag(std::move(tag)), minValue(min), defaultValue(dflt), maxValue(max) {}
  static GXAxis initWithTag(std::string tag, double min, double dflt, double max) {
    return GXAxis(std::move(tag), min, dflt, max);
  }
  std::string axisTag;
  double minValue = 0, defaultValue = 0, maxValue = 0;
  uint16_t flags = 0;  // bit 0: hidden axis
  uint16_t axisNameID = 0;
};

struct GXNamedInstance {
  uint16_t subfamilyNameID = 0;
  uint16_t flags = 0;
  std::map<std::string, double> coordinates;  // axis tag -> user-space value
  int postscriptNameID = -1;                  // -1: none (and no field is written)
};

class table__f_v_a_r : public TTable {
 public:
  table__f_v_a_r() : TTable("fvar") {}
  bool decompile(std::span<const uint8_t> data, TTFont* font, platform::Error* error) override;
  bool compile(TTFont* font, std::vector<uint8_t>& out, platform::Error* error) override;

  const std::vector<GXAxis>& axes() const { return axes_; }
  std::vector<GXAxis>& axes() {
    touch();
    return axes_;
  }
  const std::vector<GXNamedInstance>& instances() const { return instances_; }
  std::vector<GXNamedInstance>& instances() {
    touch();
    return instances_;
  }
  // The axis tags in table order.
  std::vector<std::string> axisTags() const;

 private:
  std::vector<GXAxis> axes_;
  std::vector<GXNamedInstance> instances_;
};

// Whether a value fits a 16.16 number (and is finite).
bool fitsFixed(double v);

}  // namespace fonttools
