/*
 * Describes the OS/2 table as one ordered list of fields and decides how many of them a given
 * version has. Every form of the table is a prefix of that list, so a count is enough to tell the
 * forms apart. The base class is given the list, and the two count methods answer for reading and
 * for writing. The PANOSE and vendor helpers are views of the same fields and hold no data of
 * their own.
 */
#include "fonttools/tables/OS2/OS2.h"

#include "fonttools/sfnt/Binary.h"

namespace fonttools {

namespace {
// The position of a row is the index that the accessors in OS2.h pass to get() and set(), so a row
// inserted or moved here shifts them all, along with kPanoseFirst and the counts below.
const FieldSpec kOs2Fields[] = {
    {"version", FieldType::U16},
    {"xAvgCharWidth", FieldType::I16},
    {"usWeightClass", FieldType::U16},
    {"usWidthClass", FieldType::U16},
    {"fsType", FieldType::U16},
    {"ySubscriptXSize", FieldType::I16},
    {"ySubscriptYSize", FieldType::I16},
    {"ySubscriptXOffset", FieldType::I16},
    {"ySubscriptYOffset", FieldType::I16},
    {"ySuperscriptXSize", FieldType::I16},
    {"ySuperscriptYSize", FieldType::I16},
    {"ySuperscriptXOffset", FieldType::I16},
    {"ySuperscriptYOffset", FieldType::I16},
    {"yStrikeoutSize", FieldType::I16},
    {"yStrikeoutPosition", FieldType::I16},
    {"sFamilyClass", FieldType::I16},
    {"bFamilyType", FieldType::U8},
    {"bSerifStyle", FieldType::U8},
    {"bWeight", FieldType::U8},
    {"bProportion", FieldType::U8},
    {"bContrast", FieldType::U8},
    {"bStrokeVariation", FieldType::U8},
    {"bArmStyle", FieldType::U8},
    {"bLetterForm", FieldType::U8},
    {"bMidline", FieldType::U8},
    {"bXHeight", FieldType::U8},
    {"ulUnicodeRange1", FieldType::U32},
    {"ulUnicodeRange2", FieldType::U32},
    {"ulUnicodeRange3", FieldType::U32},
    {"ulUnicodeRange4", FieldType::U32},
    {"achVendID", FieldType::Tag},
    {"fsSelection", FieldType::U16},
    {"usFirstCharIndex", FieldType::U16},
    {"usLastCharIndex", FieldType::U16},
    {"sTypoAscender", FieldType::I16},
    {"sTypoDescender", FieldType::I16},
    {"sTypoLineGap", FieldType::I16},
    {"usWinAscent", FieldType::U16},
    {"usWinDescent", FieldType::U16},
    {"ulCodePageRange1", FieldType::U32},
    {"ulCodePageRange2", FieldType::U32},
    {"sxHeight", FieldType::I16},
    {"sCapHeight", FieldType::I16},
    {"usDefaultChar", FieldType::U16},
    {"usBreakChar", FieldType::U16},
    {"usMaxContext", FieldType::U16},
    {"usLowerOpticalPointSize", FieldType::U16},
    {"usUpperOpticalPointSize", FieldType::U16},
};
constexpr size_t kPanoseFirst = 16;
// Field counts of the forms: version 0 in its 68- and 78-byte lengths, 1, 2 to 4, 5.
constexpr size_t kCountV0Short = 34, kCountV0 = 39, kCountV1 = 41, kCountV2 = 46, kCountV5 = 48;

// Takes version 0 in its full length; the callers handle the short form first. Versions above 5
// are treated as 5.
size_t countForVersion(unsigned version) {
  if (version == 0) return kCountV0;
  if (version == 1) return kCountV1;
  if (version <= 4) return kCountV2;
  return kCountV5;
}
}  // namespace

// A new table starts as version 4, which has 46 fields. The modified mark is cleared last, so that
// this default does not count as a change.
table_O_S_2f_2::table_O_S_2f_2() : FixedLayoutTable(kOs2Fields) {
  setVersion(4);
  setTableModified(false);
}

// Two bytes are needed before the version can be looked at. Version 0 is split by length: 68 bytes
// give 34 fields, 78 give 39.
size_t table_O_S_2f_2::fieldCountToRead(std::span<const uint8_t> data) const {
  if (data.size() < 2) return 1;
  unsigned version = be16(data.data());
  if (version == 0 && data.size() < 78) return kCountV0Short;
  return countForVersion(version);
}

size_t table_O_S_2f_2::fieldCountToWrite() const {
  // A table read in the short version-0 form keeps it; otherwise the version decides.
  if (version() == 0 && present_ == kCountV0Short) return kCountV0Short;
  // Raising the version of a short table to 4 therefore brings it to 46 fields.
  return countForVersion(version());
}

std::array<uint8_t, 10> table_O_S_2f_2::panose() const {
  std::array<uint8_t, 10> out{};
  // Relies on the ten fields being adjacent, at indexes 16 to 25.
  for (size_t i = 0; i < 10; ++i) out[i] = uint8_t(get(kPanoseFirst + i));
  return out;
}

void table_O_S_2f_2::setPanose(const std::array<uint8_t, 10>& bytes) {
  for (size_t i = 0; i < 10; ++i) set(kPanoseFirst + i, bytes[i]);
}

std::string table_O_S_2f_2::vendorID() const {
  uint32_t v = achVendID();
  // The highest byte comes first: 0x41424320 gives "ABC ". The result always has four characters,
  // with padding spaces kept.
  return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

FONTTOOLS_REGISTER_TABLE("OS/2", table_O_S_2f_2);

}  // namespace fonttools
