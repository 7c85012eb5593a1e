#pragma once
// 'GPOS': glyph positioning. The script, feature and lookup lists are decoded, and of the
// lookups the pair adjustments (type 2, formats 1 and 2, also inside type-9 extensions) with
// their coverages, class definitions and value records; other lookup types keep only their
// type and flags. Glyphs are held by glyph ID.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fonttools/sfnt/Table.h"

namespace fonttools {

class Reader;

struct OTValueRecord {
  int16_t xPlacement = 0, yPlacement = 0, xAdvance = 0, yAdvance = 0;
};

// Value format bits.
enum : uint16_t {
  kValueXPlacement = 0x0001,
  kValueYPlacement = 0x0002,
  kValueXAdvance = 0x0004,
  kValueYAdvance = 0x0008,
};

// Coverage: the glyphs in coverage-index order.
struct OTCoverage {
  int format = 1;
  std::vector<uint16_t> glyphs;
};

// Class definition: the class of every glyph (0 for glyphs it does not list).
struct OTClassDef {
  int format = 1;
  std::vector<uint16_t> classOf;  // by glyph ID, up to the highest glyph listed
  uint16_t classForGlyph(uint16_t glyph) const { return glyph < classOf.size() ? classOf[glyph] : 0; }
  // Class number -> glyphs in glyph order, for the glyphs below `numGlyphs`.
  std::vector<std::vector<uint16_t>> classDefs(int numGlyphs) const;
};

struct OTPairValueRecord {
  uint16_t secondGlyph = 0;
  OTValueRecord value1, value2;
};
struct OTPairSet {
  std::vector<OTPairValueRecord> pairValueRecords;
};
struct OTClass2Record {
  OTValueRecord value1, value2;
};
struct OTClass1Record {
  std::vector<OTClass2Record> class2Records;
};

class OTSubtable {
 public:
  virtual ~OTSubtable();
  int lookupType() const { return lookupType_; }
  int format() const { return format_; }

 protected:
  friend class table_G_P_O_S_;
  int lookupType_ = 0;
  int format_ = 0;
};

class OTPairPos : public OTSubtable {
 public:
  uint16_t valueFormat1 = 0, valueFormat2 = 0;
  OTCoverage coverage;
  // Format 1.
  std::vector<OTPairSet> pairSets;
  // Format 2. The class matrix is left empty when both value formats are 0 (every value zero).
  OTClassDef classDef1, classDef2;
  uint16_t class1Count = 0, class2Count = 0;
  std::vector<OTClass1Record> class1Records;
};

class OTExtensionPos : public OTSubtable {
 public:
  int extensionLookupType = 0;
  std::unique_ptr<OTSubtable> extSubTable;  // null for a type this library does not decode
};

struct OTLookup {
  int lookupType = 0;
  uint16_t lookupFlag = 0;
  uint16_t markFilteringSet = 0;
  std::vector<std::unique_ptr<OTSubtable>> subTables;
};

struct OTFeatureRecord {
  std::string featureTag;
  std::vector<uint16_t> lookupListIndexes;
};

struct OTLangSysRecord {
  std::string langSysTag;
  uint16_t reqFeatureIndex = 0xFFFF;
  std::vector<uint16_t> featureIndexes;
};
struct OTScriptRecord {
  std::string scriptTag;
  bool hasDefaultLangSys = false;
  OTLangSysRecord defaultLangSys;
  std::vector<OTLangSysRecord> langSysRecords;
};

class table_G_P_O_S_ : public TTable {
 public:
  table_G_P_O_S_() : TTable("GPOS") {}
  bool decompile(std::span<const uint8_t> data, TTFont* font, platform::Error* error) override;

  uint32_t version() const { return version_; }
  const std::vector<OTScriptRecord>& scriptRecords() const { return scripts_; }
  const std::vector<OTFeatureRecord>& featureRecords() const { return features_; }
  const std::vector<OTLookup>& lookups() const { return lookups_; }

 private:
  bool readSubtable(const Reader& table, size_t offset, int type, int depth, std::unique_ptr<OTSubtable>& out,
                    platform::Error* error);
  bool readPairPos(const Reader& table, size_t offset, OTPairPos& pair, platform::Error* error);

  uint32_t version_ = 0;
  int numGlyphs_ = 65536;
  std::vector<OTScriptRecord> scripts_;
  std::vector<OTFeatureRecord> features_;
  std::vector<OTLookup> lookups_;
};

}  // namespace fonttools
