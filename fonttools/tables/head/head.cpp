#include "fonttools/tables/head/head.h"

#include <QTimeZone>

namespace fonttools {

namespace {
const FieldSpec kHeadFields[] = {
    {"tableVersion", FieldType::Fixed},
    {"fontRevision", FieldType::Fixed},
    {"checkSumAdjustment", FieldType::U32},
    {"magicNumber", FieldType::U32},
    {"flags", FieldType::U16},
    {"unitsPerEm", FieldType::U16},
    {"created", FieldType::LongDateTime},
    {"modified", FieldType::LongDateTime},
    {"xMin", FieldType::I16},
    {"yMin", FieldType::I16},
    {"xMax", FieldType::I16},
    {"yMax", FieldType::I16},
    {"macStyle", FieldType::U16},
    {"lowestRecPPEM", FieldType::U16},
    {"fontDirectionHint", FieldType::I16},
    {"indexToLocFormat", FieldType::I16},
    {"glyphDataFormat", FieldType::I16},
};
// Seconds from 1904-01-01 to 1970-01-01.
constexpr int64_t kEpochDelta = 2082844800;
}  // namespace

table__h_e_a_d::table__h_e_a_d() : FixedLayoutTable(kHeadFields) {
  setTableVersion(0x00010000);
  setMagicNumber(0x5F0F3CF5);
  setUnitsPerEm(1000);
  setTableModified(false);
}

QDateTime table__h_e_a_d::dateFromLongDateTime(int64_t seconds) {
  return QDateTime::fromSecsSinceEpoch(seconds - kEpochDelta, QTimeZone::utc());
}

int64_t table__h_e_a_d::longDateTimeFromDate(const QDateTime& date) {
  return date.toSecsSinceEpoch() + kEpochDelta;
}

FONTTOOLS_REGISTER_TABLE("head", table__h_e_a_d);

}  // namespace fonttools
