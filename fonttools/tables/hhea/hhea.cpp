#include "fonttools/tables/hhea/hhea.h"

namespace fonttools {

namespace {
const FieldSpec kHheaFields[] = {
    {"tableVersion", FieldType::Fixed},
    {"ascent", FieldType::I16},
    {"descent", FieldType::I16},
    {"lineGap", FieldType::I16},
    {"advanceWidthMax", FieldType::U16},
    {"minLeftSideBearing", FieldType::I16},
    {"minRightSideBearing", FieldType::I16},
    {"xMaxExtent", FieldType::I16},
    {"caretSlopeRise", FieldType::I16},
    {"caretSlopeRun", FieldType::I16},
    {"caretOffset", FieldType::I16},
    {"reserved0", FieldType::I16},
    {"reserved1", FieldType::I16},
    {"reserved2", FieldType::I16},
    {"reserved3", FieldType::I16},
    {"metricDataFormat", FieldType::I16},
    {"numberOfHMetrics", FieldType::U16},
};
const FieldSpec kVheaFields[] = {
    {"tableVersion", FieldType::Fixed},
    {"ascent", FieldType::I16},
    {"descent", FieldType::I16},
    {"lineGap", FieldType::I16},
    {"advanceHeightMax", FieldType::U16},
    {"minTopSideBearing", FieldType::I16},
    {"minBottomSideBearing", FieldType::I16},
    {"yMaxExtent", FieldType::I16},
    {"caretSlopeRise", FieldType::I16},
    {"caretSlopeRun", FieldType::I16},
    {"caretOffset", FieldType::I16},
    {"reserved1", FieldType::I16},
    {"reserved2", FieldType::I16},
    {"reserved3", FieldType::I16},
    {"reserved4", FieldType::I16},
    {"metricDataFormat", FieldType::I16},
    {"numberOfVMetrics", FieldType::U16},
};
}  // namespace

table__h_h_e_a::table__h_h_e_a() : FixedLayoutTable(kHheaFields) {
  setTableVersion(0x00010000);
  setTableModified(false);
}

table__v_h_e_a::table__v_h_e_a() : FixedLayoutTable(kVheaFields) {
  setTableVersion(0x00011000);
  setTableModified(false);
}

FONTTOOLS_REGISTER_TABLE("hhea", table__h_h_e_a);
FONTTOOLS_REGISTER_TABLE("vhea", table__v_h_e_a);

}  // namespace fonttools
