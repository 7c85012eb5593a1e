#include "fonttools/tables/STAT/STAT.h"

#include <cmath>

#include "fonttools/sfnt/Binary.h"
#include "fonttools/sfnt/Errors.h"

namespace fonttools {

FONTTOOLS_REGISTER_TABLE("STAT", table_S_T_A_T_);

namespace {
double fromFixed(int32_t v) { return v / 65536.0; }
int32_t toFixed(double v) { return int32_t(std::lround(v * 65536.0)); }
}  // namespace

bool table_S_T_A_T_::decompile(std::span<const uint8_t> data, TTFont*, platform::Error* error) {
  data_.assign(data.begin(), data.end());
  OTSTAT stat;
  Reader r(data.data(), data.size());
  const uint16_t major = r.u16();
  stat.minorVersion = r.u16();
  const uint16_t axisSize = r.u16();
  const uint16_t axisCount = r.u16();
  const uint32_t axesOffset = r.u32();
  const uint16_t valueCount = r.u16();
  const uint32_t valuesOffset = r.u32();
  if (stat.minorVersion >= 1) stat.elidedFallbackNameID = r.u16();
  if (!r.ok()) return failTable(error, "STAT", QStringLiteral("the header is truncated"));
  if (major != 1) return failTable(error, "STAT", QStringLiteral("version %1 is not supported").arg(major));
  if (axisCount && axisSize < 8) return failTable(error, "STAT", QStringLiteral("the axis records are too short"));
  for (uint16_t i = 0; i < axisCount; ++i) {
    Reader a = r.sub(axesOffset + size_t(i) * axisSize, 8);
    AxisRecord rec;
    rec.axisTag = a.tag();
    rec.axisNameID = a.u16();
    rec.axisOrdering = a.u16();
    if (!a.ok()) return failTable(error, "STAT", QStringLiteral("axis record %1 is out of bounds").arg(i));
    stat.designAxisRecords.push_back(std::move(rec));
  }
  Reader offsets = r.sub(valuesOffset, size_t(valueCount) * 2);
  if (valueCount && !offsets.ok()) return failTable(error, "STAT", QStringLiteral("the axis value offsets are out of bounds"));
  for (uint16_t i = 0; i < valueCount; ++i) {
    Reader v = r.from(size_t(valuesOffset) + offsets.u16());
    AxisValue value;
    value.format = v.u16();
    if (value.format == 4) {
      const uint16_t count = v.u16();
      value.flags = v.u16();
      value.valueNameID = v.u16();
      for (uint16_t k = 0; k < count && v.ok(); ++k) {
        const uint16_t index = v.u16();
        value.axisValues.emplace_back(index, fromFixed(v.i32()));
      }
    } else if (value.format >= 1 && value.format <= 3) {
      value.axisIndex = v.u16();
      value.flags = v.u16();
      value.valueNameID = v.u16();
      value.value = fromFixed(v.i32());
      if (value.format == 2) {
        value.rangeMinValue = fromFixed(v.i32());
        value.rangeMaxValue = fromFixed(v.i32());
      } else if (value.format == 3) {
        value.linkedValue = fromFixed(v.i32());
      }
    } else {
      return failTable(error, "STAT", QStringLiteral("axis value %1 has the unknown format %2").arg(i).arg(value.format));
    }
    if (!v.ok()) return failTable(error, "STAT", QStringLiteral("axis value %1 is truncated").arg(i));
    if (value.format != 4 && value.axisIndex >= axisCount)
      return failTable(error, "STAT", QStringLiteral("axis value %1 names a missing axis").arg(i));
    stat.axisValues.push_back(std::move(value));
  }
  stat_ = std::move(stat);
  modified_ = false;
  return true;
}

bool table_S_T_A_T_::compile(TTFont*, std::vector<uint8_t>& out, platform::Error* error) {
  const OTSTAT& s = stat_;
  if (s.designAxisRecords.size() > 0xFFFF || s.axisValues.size() > 0xFFFF)
    return failTable(error, "STAT", QStringLiteral("too many axes or values"), kErrorCannotCompile);
  for (const AxisValue& v : s.axisValues)
    if (v.format < 1 || v.format > 4 || (v.format != 4 && v.axisIndex >= s.designAxisRecords.size()))
      return failTable(error, "STAT", QStringLiteral("an axis value names a missing axis or format"), kErrorCannotCompile);
  const uint16_t minor = s.minorVersion;
  const size_t headerSize = minor >= 1 ? 20 : 18;
  Writer w;
  w.u16(1);
  w.u16(minor);
  w.u16(8);
  w.u16(uint16_t(s.designAxisRecords.size()));
  w.u32(s.designAxisRecords.empty() ? 0 : uint32_t(headerSize));
  w.u16(uint16_t(s.axisValues.size()));
  const size_t valuesOffsetAt = w.size();
  w.u32(0);
  if (minor >= 1) w.u16(s.elidedFallbackNameID);
  for (const AxisRecord& a : s.designAxisRecords) {
    w.tag(a.axisTag);
    w.u16(a.axisNameID);
    w.u16(a.axisOrdering);
  }
  if (!s.axisValues.empty()) {
    const size_t valuesOffset = w.size();
    w.put32(valuesOffsetAt, uint32_t(valuesOffset));
    const size_t firstOffset = w.size();
    for (size_t i = 0; i < s.axisValues.size(); ++i) w.u16(0);
    for (size_t i = 0; i < s.axisValues.size(); ++i) {
      const AxisValue& v = s.axisValues[i];
      const size_t at = w.size() - valuesOffset;
      if (at > 0xFFFF) return failTable(error, "STAT", QStringLiteral("the axis values are too large"), kErrorCannotCompile);
      w.put16(firstOffset + i * 2, uint16_t(at));
      w.u16(v.format);
      if (v.format == 4) {
        w.u16(uint16_t(v.axisValues.size()));
        w.u16(v.flags);
        w.u16(v.valueNameID);
        for (const auto& [index, value] : v.axisValues) {
          w.u16(index);
          w.i32(toFixed(value));
        }
        continue;
      }
      w.u16(v.axisIndex);
      w.u16(v.flags);
      w.u16(v.valueNameID);
      w.i32(toFixed(v.value));
      if (v.format == 2) {
        w.i32(toFixed(v.rangeMinValue));
        w.i32(toFixed(v.rangeMaxValue));
      } else if (v.format == 3) {
        w.i32(toFixed(v.linkedValue));
      }
    }
  }
  out = std::move(w.data());
  return true;
}

}  // namespace fonttools
