#pragma once
// 'maxp': glyph count and, in version 1.0, the TrueType maxima. Version 0.5 (CFF fonts) has the
// glyph count only.
#include "fonttools/sfnt/FixedTable.h"

namespace fonttools {

class table__m_a_x_p : public FixedLayoutTable {
 public:
  table__m_a_x_p();
  int32_t tableVersion() const { return int32_t(get(0)); }
  void setTableVersion(int32_t v) { set(0, v); }
  uint16_t numGlyphs() const { return uint16_t(get(1)); }
  void setNumGlyphs(uint16_t v) { set(1, v); }
  uint16_t maxPoints() const { return uint16_t(get(2)); }
  void setMaxPoints(uint16_t v) { set(2, v); }
  uint16_t maxContours() const { return uint16_t(get(3)); }
  void setMaxContours(uint16_t v) { set(3, v); }
  uint16_t maxCompositePoints() const { return uint16_t(get(4)); }
  void setMaxCompositePoints(uint16_t v) { set(4, v); }
  uint16_t maxCompositeContours() const { return uint16_t(get(5)); }
  void setMaxCompositeContours(uint16_t v) { set(5, v); }
  uint16_t maxZones() const { return uint16_t(get(6)); }
  void setMaxZones(uint16_t v) { set(6, v); }
  uint16_t maxTwilightPoints() const { return uint16_t(get(7)); }
  void setMaxTwilightPoints(uint16_t v) { set(7, v); }
  uint16_t maxStorage() const { return uint16_t(get(8)); }
  void setMaxStorage(uint16_t v) { set(8, v); }
  uint16_t maxFunctionDefs() const { return uint16_t(get(9)); }
  void setMaxFunctionDefs(uint16_t v) { set(9, v); }
  uint16_t maxInstructionDefs() const { return uint16_t(get(10)); }
  void setMaxInstructionDefs(uint16_t v) { set(10, v); }
  uint16_t maxStackElements() const { return uint16_t(get(11)); }
  void setMaxStackElements(uint16_t v) { set(11, v); }
  uint16_t maxSizeOfInstructions() const { return uint16_t(get(12)); }
  void setMaxSizeOfInstructions(uint16_t v) { set(12, v); }
  uint16_t maxComponentElements() const { return uint16_t(get(13)); }
  void setMaxComponentElements(uint16_t v) { set(13, v); }
  uint16_t maxComponentDepth() const { return uint16_t(get(14)); }
  void setMaxComponentDepth(uint16_t v) { set(14, v); }

  // The glyph count and, from a 'glyf' table, the outline maxima (points and contours, also of
  // composites resolved, component elements and depth, the longest glyph program).
  bool recalc(TTFont* font, platform::Error* error = nullptr);

 protected:
  size_t fieldCountToRead(std::span<const uint8_t> data) const override;
  size_t fieldCountToWrite() const override;
};

}  // namespace fonttools
