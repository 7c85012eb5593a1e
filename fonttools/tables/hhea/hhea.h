#pragma once
// 'hhea' and 'vhea': horizontal and vertical header.
#include "fonttools/sfnt/FixedTable.h"

namespace fonttools {

class table__h_h_e_a : public FixedLayoutTable {
 public:
  table__h_h_e_a();
  int32_t tableVersion() const { return int32_t(get(0)); }
  void setTableVersion(int32_t v) { set(0, v); }
  int16_t ascent() const { return int16_t(get(1)); }
  void setAscent(int16_t v) { set(1, v); }
  int16_t descent() const { return int16_t(get(2)); }
  void setDescent(int16_t v) { set(2, v); }
  int16_t lineGap() const { return int16_t(get(3)); }
  void setLineGap(int16_t v) { set(3, v); }
  uint16_t advanceWidthMax() const { return uint16_t(get(4)); }
  void setAdvanceWidthMax(uint16_t v) { set(4, v); }
  int16_t minLeftSideBearing() const { return int16_t(get(5)); }
  void setMinLeftSideBearing(int16_t v) { set(5, v); }
  int16_t minRightSideBearing() const { return int16_t(get(6)); }
  void setMinRightSideBearing(int16_t v) { set(6, v); }
  int16_t xMaxExtent() const { return int16_t(get(7)); }
  void setXMaxExtent(int16_t v) { set(7, v); }
  int16_t caretSlopeRise() const { return int16_t(get(8)); }
  void setCaretSlopeRise(int16_t v) { set(8, v); }
  int16_t caretSlopeRun() const { return int16_t(get(9)); }
  void setCaretSlopeRun(int16_t v) { set(9, v); }
  int16_t caretOffset() const { return int16_t(get(10)); }
  void setCaretOffset(int16_t v) { set(10, v); }
  int16_t reserved0() const { return int16_t(get(11)); }
  void setReserved0(int16_t v) { set(11, v); }
  int16_t reserved1() const { return int16_t(get(12)); }
  void setReserved1(int16_t v) { set(12, v); }
  int16_t reserved2() const { return int16_t(get(13)); }
  void setReserved2(int16_t v) { set(13, v); }
  int16_t reserved3() const { return int16_t(get(14)); }
  void setReserved3(int16_t v) { set(14, v); }
  int16_t metricDataFormat() const { return int16_t(get(15)); }
  void setMetricDataFormat(int16_t v) { set(15, v); }
  uint16_t numberOfHMetrics() const { return uint16_t(get(16)); }
  void setNumberOfHMetrics(uint16_t v) { set(16, v); }
};

class table__v_h_e_a : public FixedLayoutTable {
 public:
  table__v_h_e_a();
  int32_t tableVersion() const { return int32_t(get(0)); }
  void setTableVersion(int32_t v) { set(0, v); }
  int16_t ascent() const { return int16_t(get(1)); }
  void setAscent(int16_t v) { set(1, v); }
  int16_t descent() const { return int16_t(get(2)); }
  void setDescent(int16_t v) { set(2, v); }
  int16_t lineGap() const { return int16_t(get(3)); }
  void setLineGap(int16_t v) { set(3, v); }
  uint16_t advanceHeightMax() const { return uint16_t(get(4)); }
  void setAdvanceHeightMax(uint16_t v) { set(4, v); }
  int16_t minTopSideBearing() const { return int16_t(get(5)); }
  void setMinTopSideBearing(int16_t v) { set(5, v); }
  int16_t minBottomSideBearing() const { return int16_t(get(6)); }
  void setMinBottomSideBearing(int16_t v) { set(6, v); }
  int16_t yMaxExtent() const { return int16_t(get(7)); }
  void setYMaxExtent(int16_t v) { set(7, v); }
  int16_t caretSlopeRise() const { return int16_t(get(8)); }
  void setCaretSlopeRise(int16_t v) { set(8, v); }
  int16_t caretSlopeRun() const { return int16_t(get(9)); }
  void setCaretSlopeRun(int16_t v) { set(9, v); }
  int16_t caretOffset() const { return int16_t(get(10)); }
  void setCaretOffset(int16_t v) { set(10, v); }
  int16_t reserved1() const { return int16_t(get(11)); }
  void setReserved1(int16_t v) { set(11, v); }
  int16_t reserved2() const { return int16_t(get(12)); }
  void setReserved2(int16_t v) { set(12, v); }
  int16_t reserved3() const { return int16_t(get(13)); }
  void setReserved3(int16_t v) { set(13, v); }
  int16_t reserved4() const { return int16_t(get(14)); }
  void setReserved4(int16_t v) { set(14, v); }
  int16_t metricDataFormat() const { return int16_t(get(15)); }
  void setMetricDataFormat(int16_t v) { set(15, v); }
  uint16_t numberOfVMetrics() const { return uint16_t(get(16)); }
  void setNumberOfVMetrics(uint16_t v) { set(16, v); }
};

}  // namespace fonttools
