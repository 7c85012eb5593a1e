#include "fonttools/tables/maxp/maxp.h"

#include "fonttools/sfnt/Binary.h"

namespace fonttools {

namespace {
const FieldSpec kMaxpFields[] = {
    {"tableVersion", FieldType::Fixed},
    {"numGlyphs", FieldType::U16},
    {"maxPoints", FieldType::U16},
    {"maxContours", FieldType::U16},
    {"maxCompositePoints", FieldType::U16},
    {"maxCompositeContours", FieldType::U16},
    {"maxZones", FieldType::U16},
    {"maxTwilightPoints", FieldType::U16},
    {"maxStorage", FieldType::U16},
    {"maxFunctionDefs", FieldType::U16},
    {"maxInstructionDefs", FieldType::U16},
    {"maxStackElements", FieldType::U16},
    {"maxSizeOfInstructions", FieldType::U16},
    {"maxComponentElements", FieldType::U16},
    {"maxComponentDepth", FieldType::U16},
};
constexpr uint32_t kVersion05 = 0x00005000;
}  // namespace

table__m_a_x_p::table__m_a_x_p() : FixedLayoutTable(kMaxpFields) {
  setTableVersion(0x00010000);
  setTableModified(false);
}

size_t table__m_a_x_p::fieldCountToRead(std::span<const uint8_t> data) const {
  return data.size() >= 4 && be32(data.data()) == kVersion05 ? 2 : std::size(kMaxpFields);
}

size_t table__m_a_x_p::fieldCountToWrite() const {
  return uint32_t(tableVersion()) == kVersion05 ? 2 : std::size(kMaxpFields);
}

FONTTOOLS_REGISTER_TABLE("maxp", table__m_a_x_p);

}  // namespace fonttools
