#pragma once
// 'STAT': style attributes. Version 1.0 to 1.2 is read and written: the design axes and the
// axis values of formats 1 to 4. Values are 16.16 numbers, held as doubles.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fonttools/sfnt/Table.h"

namespace fonttools {

struct AxisRecord {
  std::string axisTag;
  uint16_t axisNameID = 0;
  uint16_t axisOrdering = 0;
};

struct AxisValue {
  uint16_t format = 1;
  uint16_t axisIndex = 0;  // formats 1 to 3
  uint16_t flags = 0;      // 1: older sibling font attribute; 2: elidable
  uint16_t valueNameID = 0;
  double value = 0;        // formats 1 to 3 (format 2: the nominal value)
  double rangeMinValue = 0, rangeMaxValue = 0;  // format 2
  double linkedValue = 0;                       // format 3
  std::vector<std::pair<uint16_t, double>> axisValues;  // format 4: (axis index, value)
};

struct OTSTAT {
  uint16_t minorVersion = 1;
  std::vector<AxisRecord> designAxisRecords;
  std::vector<AxisValue> axisValues;
  uint16_t elidedFallbackNameID = 2;  // from version 1.1
};

class table_S_T_A_T_ : public TTable {
 public:
  table_S_T_A_T_() : TTable("STAT") {}
  bool decompile(std::span<const uint8_t> data, TTFont* font, platform::Error* error) override;
  bool compile(TTFont* font, std::vector<uint8_t>& out, platform::Error* error) override;
  const OTSTAT& table() const { return stat_; }
  OTSTAT& table() {
    touch();
    return stat_;
  }
  void setTable(OTSTAT stat) {
    stat_ = std::move(stat);
    touch();
  }

 private:
  OTSTAT stat_;
};

}  // namespace fonttools
