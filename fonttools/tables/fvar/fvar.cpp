#include "fonttools/tables/fvar/fvar.h"

#include <cmath>

#include "fonttools/sfnt/Binary.h"
#include "fonttools/sfnt/Errors.h"

namespace fonttools {

FONTTOOLS_REGISTER_TABLE("fvar", table__f_v_a_r);

namespace {
double fromFixed(int32_t v) { return v / 65536.0; }
int32_t toFixed(double v) { return int32_t(std::lround(v * 65536.0)); }
}  // namespace

bool fitsFixed(double v) { return std::isfinite(v) && v >= -32768.0 && v < 32768.0 - 1.0 / 131072.0; }

std::vector<std::string> table__f_v_a_r::axisTags() const {
  std::vector<std::string> tags;
  for (const auto& a : axes_) tags.push_back(a.axisTag);
  return tags;
}

bool table__f_v_a_r::decompile(std::span<const uint8_t> data, TTFont*, platform::Error* error) {
  data_.assign(data.begin(), data.end());
  Reader r(data.data(), data.size());
  const uint16_t major = r.u16();
  r.u16();  // minor
  const uint16_t axesOffset = r.u16();
  r.u16();  // reserved
  const uint16_t axisCount = r.u16();
  const uint16_t axisSize = r.u16();
  const uint16_t instanceCount = r.u16();
  const uint16_t instanceSize = r.u16();
  if (!r.ok()) return failTable(error, "fvar", QStringLiteral("the header is truncated"));
  if (major != 1) return failTable(error, "fvar", QStringLiteral("version %1 is not supported").arg(major));
  if (axisCount && axisSize < 20) return failTable(error, "fvar", QStringLiteral("the axis records are too short"));
  const size_t coordsSize = size_t(axisCount) * 4;
  if (instanceCount && instanceSize < coordsSize + 4)
    return failTable(error, "fvar", QStringLiteral("the instance records are too short"));
  std::vector<GXAxis> axes;
  for (uint16_t i = 0; i < axisCount; ++i) {
    Reader a = r.sub(axesOffset + size_t(i) * axisSize, 20);
    GXAxis axis;
    axis.axisTag = a.tag();
    axis.minValue = fromFixed(a.i32());
    axis.defaultValue = fromFixed(a.i32());
    axis.maxValue = fromFixed(a.i32());
    axis.flags = a.u16();
    axis.axisNameID = a.u16();
    if (!a.ok()) return failTable(error, "fvar", QStringLiteral("axis record %1 is out of bounds").arg(i));
    axes.push_back(std::move(axis));
  }
  std::vector<GXNamedInstance> instances;
  const size_t instancesOffset = axesOffset + size_t(axisCount) * axisSize;
  for (uint16_t i = 0; i < instanceCount; ++i) {
    Reader n = r.sub(instancesOffset + size_t(i) * instanceSize, instanceSize);
    GXNamedInstance inst;
    inst.subfamilyNameID = n.u16();
    inst.flags = n.u16();
    for (uint16_t k = 0; k < axisCount; ++k) inst.coordinates[axes[k].axisTag] = fromFixed(n.i32());
    if (instanceSize >= coordsSize + 6) inst.postscriptNameID = n.u16();
    if (!n.ok()) return failTable(error, "fvar", QStringLiteral("instance record %1 is out of bounds").arg(i));
    instances.push_back(std::move(inst));
  }
  axes_ = std::move(axes);
  instances_ = std::move(instances);
  modified_ = false;
  return true;
}

bool table__f_v_a_r::compile(TTFont*, std::vector<uint8_t>& out, platform::Error* error) {
  if (axes_.size() > 0xFFFF || instances_.size() > 0xFFFF)
    return failTable(error, "fvar", QStringLiteral("too many axes or instances"), kErrorCannotCompile);
  bool psNames = false;
  for (const auto& inst : instances_) psNames = psNames || inst.postscriptNameID >= 0;
  const uint16_t instanceSize = uint16_t(4 + 4 * axes_.size() + (psNames ? 2 : 0));
  Writer w;
  w.u16(1);
  w.u16(0);
  w.u16(16);
  w.u16(2);
  w.u16(uint16_t(axes_.size()));
  w.u16(20);
  w.u16(uint16_t(instances_.size()));
  w.u16(instanceSize);
  for (const auto& a : axes_) {
    if (a.axisTag.size() != 4)
      return failTable(error, "fvar", QStringLiteral("the axis tag '%1' is not four characters").arg(QString::fromStdString(a.axisTag)),
                       kErrorCannotCompile);
    for (double v : {a.minValue, a.defaultValue, a.maxValue})
      if (!fitsFixed(v))
        return failTable(error, "fvar", QStringLiteral("a value of axis '%1' does not fit 16.16").arg(QString::fromStdString(a.axisTag)),
                         kErrorCannotCompile);
    w.tag(a.axisTag);
    w.i32(toFixed(a.minValue));
    w.i32(toFixed(a.defaultValue));
    w.i32(toFixed(a.maxValue));
    w.u16(a.flags);
    w.u16(a.axisNameID);
  }
  for (const auto& inst : instances_) {
    w.u16(inst.subfamilyNameID);
    w.u16(inst.flags);
    for (const auto& a : axes_) {
      auto it = inst.coordinates.find(a.axisTag);
      const double v = it == inst.coordinates.end() ? a.defaultValue : it->second;
      if (!fitsFixed(v))
        return failTable(error, "fvar", QStringLiteral("an instance coordinate does not fit 16.16"), kErrorCannotCompile);
      w.i32(toFixed(v));
    }
    if (psNames) w.u16(inst.postscriptNameID >= 0 ? uint16_t(inst.postscriptNameID) : 0xFFFF);
  }
  out = std::move(w.data());
  return true;
}

}  // namespace fonttools
