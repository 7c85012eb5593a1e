#pragma once
// 'head': font header. Fixed-point fields (tableVersion, fontRevision) are raw 16.16 numbers;
// dates are seconds since 1904-01-01 00:00 UTC, with QDateTime forms.
#include <QDateTime>

#include "fonttools/sfnt/FixedTable.h"

namespace fonttools {

class table__h_e_a_d : public FixedLayoutTable {
 public:
  table__h_e_a_d();
  int32_t tableVersion() const { return int32_t(get(0)); }
  void setTableVersion(int32_t v) { set(0, v); }
  int32_t fontRevision() const { return int32_t(get(1)); }
  void setFontRevision(int32_t v) { set(1, v); }
  uint32_t checkSumAdjustment() const { return uint32_t(get(2)); }
  void setCheckSumAdjustment(uint32_t v) { set(2, v); }
  uint32_t magicNumber() const { return uint32_t(get(3)); }
  void setMagicNumber(uint32_t v) { set(3, v); }
  uint16_t flags() const { return uint16_t(get(4)); }
  void setFlags(uint16_t v) { set(4, v); }
  uint16_t unitsPerEm() const { return uint16_t(get(5)); }
  void setUnitsPerEm(uint16_t v) { set(5, v); }
  int64_t created() const { return int64_t(get(6)); }
  void setCreated(int64_t v) { set(6, v); }
  int64_t modified() const { return int64_t(get(7)); }
  void setModified(int64_t v) { set(7, v); }
  int16_t xMin() const { return int16_t(get(8)); }
  void setXMin(int16_t v) { set(8, v); }
  int16_t yMin() const { return int16_t(get(9)); }
  void setYMin(int16_t v) { set(9, v); }
  int16_t xMax() const { return int16_t(get(10)); }
  void setXMax(int16_t v) { set(10, v); }
  int16_t yMax() const { return int16_t(get(11)); }
  void setYMax(int16_t v) { set(11, v); }
  uint16_t macStyle() const { return uint16_t(get(12)); }
  void setMacStyle(uint16_t v) { set(12, v); }
  uint16_t lowestRecPPEM() const { return uint16_t(get(13)); }
  void setLowestRecPPEM(uint16_t v) { set(13, v); }
  int16_t fontDirectionHint() const { return int16_t(get(14)); }
  void setFontDirectionHint(int16_t v) { set(14, v); }
  int16_t indexToLocFormat() const { return int16_t(get(15)); }
  void setIndexToLocFormat(int16_t v) { set(15, v); }
  int16_t glyphDataFormat() const { return int16_t(get(16)); }
  void setGlyphDataFormat(int16_t v) { set(16, v); }

  static QDateTime dateFromLongDateTime(int64_t seconds);
  static int64_t longDateTimeFromDate(const QDateTime& date);
  QDateTime createdDate() const { return dateFromLongDateTime(created()); }
  void setCreatedDate(const QDateTime& d) { setCreated(longDateTimeFromDate(d)); }
  QDateTime modifiedDate() const { return dateFromLongDateTime(modified()); }
  void setModifiedDate(const QDateTime& d) { setModified(longDateTimeFromDate(d)); }
};

}  // namespace fonttools
