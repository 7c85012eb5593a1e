/*
 * Gives typed access to the fields of an OS/2 table, which the base class stores by index. Each
 * getter and setter pair shares one index into the field list in OS2.cpp and converts to that
 * field's width and sign. The version field steers the rest: the two protected overrides derive
 * from it how many leading fields are read and written. Setting a field beyond that count does not
 * raise the version.
 */
#pragma once
// 'OS/2': metrics and classification. Which fields exist follows the version (and, for
// version 0, the length: the oldest fonts stop after usLastCharIndex).
#include <array>
#include <string>

#include "fonttools/sfnt/FixedTable.h"

namespace fonttools {

// Adds no data members; all state is in FixedLayoutTable. A new field needs a row in the list in
// OS2.cpp, an accessor pair with the same index and, if it belongs to a new version, a new count.
class table_O_S_2f_2 : public FixedLayoutTable {
 public:
  // Gives a version 4 table that is not marked as modified.
  table_O_S_2f_2();
  uint16_t version() const { return uint16_t(get(0)); }
  // Changes this one field only. Going from 1 to 4 makes five more fields count for writing,
  // sxHeight to usMaxContext, and the caller has to give them sensible values.
  void setVersion(uint16_t v) { set(0, v); }
  // The cast has to agree with the I16 type in the field list, or negative values would come back
  // as large positive ones.
  int16_t xAvgCharWidth() const { return int16_t(get(1)); }
  void setXAvgCharWidth(int16_t v) { set(1, v); }
  uint16_t usWeightClass() const { return uint16_t(get(2)); }
  void setUsWeightClass(uint16_t v) { set(2, v); }
  uint16_t usWidthClass() const { return uint16_t(get(3)); }
  void setUsWidthClass(uint16_t v) { set(3, v); }
  uint16_t fsType() const { return uint16_t(get(4)); }
  void setFsType(uint16_t v) { set(4, v); }
  int16_t ySubscriptXSize() const { return int16_t(get(5)); }
  void setYSubscriptXSize(int16_t v) { set(5, v); }
  int16_t ySubscriptYSize() const { return int16_t(get(6)); }
  void setYSubscriptYSize(int16_t v) { set(6, v); }
  int16_t ySubscriptXOffset() const { return int16_t(get(7)); }
  void setYSubscriptXOffset(int16_t v) { set(7, v); }
  int16_t ySubscriptYOffset() const { return int16_t(get(8)); }
  void setYSubscriptYOffset(int16_t v) { set(8, v); }
  int16_t ySuperscriptXSize() const { return int16_t(get(9)); }
  void setYSuperscriptXSize(int16_t v) { set(9, v); }
  int16_t ySuperscriptYSize() const { return int16_t(get(10)); }
  void setYSuperscriptYSize(int16_t v) { set(10, v); }
  int16_t ySuperscriptXOffset() const { return int16_t(get(11)); }
  void setYSuperscriptXOffset(int16_t v) { set(11, v); }
  int16_t ySuperscriptYOffset() const { return int16_t(get(12)); }
  void setYSuperscriptYOffset(int16_t v) { set(12, v); }
  int16_t yStrikeoutSize() const { return int16_t(get(13)); }
  void setYStrikeoutSize(int16_t v) { set(13, v); }
  int16_t yStrikeoutPosition() const { return int16_t(get(14)); }
  void setYStrikeoutPosition(int16_t v) { set(14, v); }
  int16_t sFamilyClass() const { return int16_t(get(15)); }
  void setSFamilyClass(int16_t v) { set(15, v); }
  // Indexes 16 to 25 are the ten one-byte fields that panose() and setPanose() handle together, so
  // a change made through either way shows in the other.
  uint8_t bFamilyType() const { return uint8_t(get(16)); }
  void setBFamilyType(uint8_t v) { set(16, v); }
  uint8_t bSerifStyle() const { return uint8_t(get(17)); }
  void setBSerifStyle(uint8_t v) { set(17, v); }
  uint8_t bWeight() const { return uint8_t(get(18)); }
  void setBWeight(uint8_t v) { set(18, v); }
  uint8_t bProportion() const { return uint8_t(get(19)); }
  void setBProportion(uint8_t v) { set(19, v); }
  uint8_t bContrast() const { return uint8_t(get(20)); }
  void setBContrast(uint8_t v) { set(20, v); }
  uint8_t bStrokeVariation() const { return uint8_t(get(21)); }
  void setBStrokeVariation(uint8_t v) { set(21, v); }
  uint8_t bArmStyle() const { return uint8_t(get(22)); }
  void setBArmStyle(uint8_t v) { set(22, v); }
  uint8_t bLetterForm() const { return uint8_t(get(23)); }
  void setBLetterForm(uint8_t v) { set(23, v); }
  uint8_t bMidline() const { return uint8_t(get(24)); }
  void setBMidline(uint8_t v) { set(24, v); }
  uint8_t bXHeight() const { return uint8_t(get(25)); }
  void setBXHeight(uint8_t v) { set(25, v); }
  uint32_t ulUnicodeRange1() const { return uint32_t(get(26)); }
  void setUlUnicodeRange1(uint32_t v) { set(26, v); }
  uint32_t ulUnicodeRange2() const { return uint32_t(get(27)); }
  void setUlUnicodeRange2(uint32_t v) { set(27, v); }
  uint32_t ulUnicodeRange3() const { return uint32_t(get(28)); }
  void setUlUnicodeRange3(uint32_t v) { set(28, v); }
  uint32_t ulUnicodeRange4() const { return uint32_t(get(29)); }
  void setUlUnicodeRange4(uint32_t v) { set(29, v); }
  // The four characters packed into 32 bits, the first in the highest byte; vendorID() unpacks
  // them.
  uint32_t achVendID() const { return uint32_t(get(30)); }
  void setAchVendID(uint32_t v) { set(30, v); }
  uint16_t fsSelection() const { return uint16_t(get(31)); }
  void setFsSelection(uint16_t v) { set(31, v); }
  uint16_t usFirstCharIndex() const { return uint16_t(get(32)); }
  void setUsFirstCharIndex(uint16_t v) { set(32, v); }
  // Index 33 is the last field of the 68-byte version 0 form. The 16-bit type cannot hold a
  // character code above 0xFFFF.
  uint16_t usLastCharIndex() const { return uint16_t(get(33)); }
  void setUsLastCharIndex(uint16_t v) { set(33, v); }
  // The five fields from here to usWinDescent are missing from the short version 0 form, and a
  // table that was read in that form and still has version 0 is written without them.
  int16_t sTypoAscender() const { return int16_t(get(34)); }
  void setSTypoAscender(int16_t v) { set(34, v); }
  // Signed, unlike usWinDescent: a descent of 200 units below the baseline is -200 here and 200
  // there.
  int16_t sTypoDescender() const { return int16_t(get(35)); }
  void setSTypoDescender(int16_t v) { set(35, v); }
  int16_t sTypoLineGap() const { return int16_t(get(36)); }
  void setSTypoLineGap(int16_t v) { set(36, v); }
  uint16_t usWinAscent() const { return uint16_t(get(37)); }
  void setUsWinAscent(uint16_t v) { set(37, v); }
  uint16_t usWinDescent() const { return uint16_t(get(38)); }
  void setUsWinDescent(uint16_t v) { set(38, v); }
  // The two code page fields count from version 1 on.
  uint32_t ulCodePageRange1() const { return uint32_t(get(39)); }
  void setUlCodePageRange1(uint32_t v) { set(39, v); }
  uint32_t ulCodePageRange2() const { return uint32_t(get(40)); }
  void setUlCodePageRange2(uint32_t v) { set(40, v); }
  // This and the next four fields, up to usMaxContext, count from version 2 on.
  int16_t sxHeight() const { return int16_t(get(41)); }
  void setSxHeight(int16_t v) { set(41, v); }
  int16_t sCapHeight() const { return int16_t(get(42)); }
  void setSCapHeight(int16_t v) { set(42, v); }
  uint16_t usDefaultChar() const { return uint16_t(get(43)); }
  void setUsDefaultChar(uint16_t v) { set(43, v); }
  uint16_t usBreakChar() const { return uint16_t(get(44)); }
  void setUsBreakChar(uint16_t v) { set(44, v); }
  uint16_t usMaxContext() const { return uint16_t(get(45)); }
  void setUsMaxContext(uint16_t v) { set(45, v); }
  // The two optical size fields count only from version 5 on, so a new table, being version 4,
  // needs setVersion(5) for them to be written.
  uint16_t usLowerOpticalPointSize() const { return uint16_t(get(46)); }
  void setUsLowerOpticalPointSize(uint16_t v) { set(46, v); }
  uint16_t usUpperOpticalPointSize() const { return uint16_t(get(47)); }
  void setUsUpperOpticalPointSize(uint16_t v) { set(47, v); }

  // The ten PANOSE bytes, bFamilyType first.
  std::array<uint8_t, 10> panose() const;
  // Sets the ten fields one by one from bFamilyType to bXHeight, and nothing else in the table.
  void setPanose(const std::array<uint8_t, 10>& bytes);
  // achVendID as its four characters.
  std::string vendorID() const;

 protected:
  // Works from the raw bytes, because the version and the length must be known before the fields
  // are read.
  size_t fieldCountToRead(std::span<const uint8_t> data) const override;
  // Works from the current version, which may have changed since reading, and keeps the short
  // version 0 form if the table came in it.
  size_t fieldCountToWrite() const override;
};

}  // namespace fonttools
