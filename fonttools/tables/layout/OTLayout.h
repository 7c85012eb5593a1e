#pragma once
// The common layout structures of 'GSUB' and 'GPOS', decoded field by field under OpenType's
// names: script, feature and lookup lists, coverages, class definitions, value records, anchors,
// devices and every lookup type of both tables. Glyphs are held by glyph ID.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform {
class Error;
}

namespace fonttools {

class TTFont;

// Device table (formats 1-3: hinting deltas per ppem) or variation index (format 0x8000, the
// outer and inner index in deltaSetOuterIndex / deltaSetInnerIndex).
struct OTDevice {
  uint16_t startSize = 0, endSize = 0, deltaFormat = 0;
  std::vector<int8_t> deltaValues;  // one per size from startSize to endSize
  uint16_t deltaSetOuterIndex = 0, deltaSetInnerIndex = 0;
  bool isVariationIndex() const { return deltaFormat == 0x8000; }
  bool operator==(const OTDevice&) const = default;
};

struct OTValueRecord {
  int16_t xPlacement = 0, yPlacement = 0, xAdvance = 0, yAdvance = 0;
  // xPlaDevice, yPlaDevice, xAdvDevice, yAdvDevice; null when the record has none.
  std::shared_ptr<const std::array<std::optional<OTDevice>, 4>> devices;
  bool hasDevices() const { return devices != nullptr; }
};

// Value format bits.
enum : uint16_t {
  kValueXPlacement = 0x0001,
  kValueYPlacement = 0x0002,
  kValueXAdvance = 0x0004,
  kValueYAdvance = 0x0008,
  kValueXPlaDevice = 0x0010,
  kValueYPlaDevice = 0x0020,
  kValueXAdvDevice = 0x0040,
  kValueYAdvDevice = 0x0080,
};

// Lookup flag bits.
enum : uint16_t {
  kRightToLeft = 0x0001,
  kIgnoreBaseGlyphs = 0x0002,
  kIgnoreLigatures = 0x0004,
  kIgnoreMarks = 0x0008,
  kUseMarkFilteringSet = 0x0010,
  kMarkAttachmentTypeMask = 0xFF00,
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

struct OTAnchor {
  int format = 1;
  int16_t xCoordinate = 0, yCoordinate = 0;
  uint16_t anchorPoint = 0;  // format 2
  std::optional<OTDevice> xDevice, yDevice;  // format 3
};

// --- Subtables ---------------------------------------------------------------------------------

class OTSubtable {
 public:
  virtual ~OTSubtable();
  int lookupType() const { return lookupType_; }
  int format() const { return format_; }

 protected:
  friend class table_G_P_O_S_;
  friend class OTLayoutReader;
  int lookupType_ = 0;
  int format_ = 0;
};

// GSUB type 1. `substituteGlyphIDs` holds, for both formats, the target of each coverage glyph.
class OTSingleSubst : public OTSubtable {
 public:
  OTCoverage coverage;
  int16_t deltaGlyphID = 0;  // format 1
  std::vector<uint16_t> substituteGlyphIDs;
};

// GSUB type 2 (sequences) and type 3 (alternate sets), one per coverage glyph.
class OTMultipleSubst : public OTSubtable {
 public:
  OTCoverage coverage;
  std::vector<std::vector<uint16_t>> sequences;
};
class OTAlternateSubst : public OTSubtable {
 public:
  OTCoverage coverage;
  std::vector<std::vector<uint16_t>> alternateSets;
};

// GSUB type 4: per coverage glyph its ligatures, in the order they are tried.
struct OTLigature {
  uint16_t ligatureGlyph = 0;
  std::vector<uint16_t> componentGlyphIDs;  // the components after the first
};
class OTLigatureSubst : public OTSubtable {
 public:
  OTCoverage coverage;
  std::vector<std::vector<OTLigature>> ligatureSets;
};

// Sequence lookup record of contextual lookups.
struct OTSequenceLookupRecord {
  uint16_t sequenceIndex = 0;
  uint16_t lookupListIndex = 0;
};

// One rule of a contextual lookup of format 1 (glyph IDs) or 2 (class numbers); `input` lists
// the input sequence after its first glyph or class.
struct OTContextRule {
  std::vector<uint16_t> backtrack;  // nearest first, as stored
  std::vector<uint16_t> input;
  std::vector<uint16_t> lookahead;
  std::vector<OTSequenceLookupRecord> seqLookupRecords;
};

// GSUB types 5 and 6, GPOS types 7 and 8 (`chained` for 6 and 8), every format.
class OTContext : public OTSubtable {
 public:
  bool chained = false;
  // Formats 1 and 2: the coverage of the first input glyph and one rule set per coverage glyph
  // (format 1) or per class of the input class definition (format 2).
  OTCoverage coverage;
  std::vector<std::vector<OTContextRule>> ruleSets;
  OTClassDef backtrackClassDef, inputClassDef, lookaheadClassDef;  // format 2
  // Format 3: one coverage per position.
  std::vector<OTCoverage> backtrackCoverages, inputCoverages, lookaheadCoverages;
  std::vector<OTSequenceLookupRecord> seqLookupRecords;
};

// GSUB type 7 and GPOS type 9.
class OTExtension : public OTSubtable {
 public:
  int extensionLookupType = 0;
  std::unique_ptr<OTSubtable> extSubTable;  // null for a type this library does not decode
};
class OTExtensionSubst : public OTExtension {};
class OTExtensionPos : public OTExtension {};

// GSUB type 8.
class OTReverseChainSingleSubst : public OTSubtable {
 public:
  OTCoverage coverage;
  std::vector<OTCoverage> backtrackCoverages, lookaheadCoverages;
  std::vector<uint16_t> substituteGlyphIDs;
};

// GPOS type 1. `values` holds, for both formats, the value of each coverage glyph.
class OTSinglePos : public OTSubtable {
 public:
  OTCoverage coverage;
  uint16_t valueFormat = 0;
  std::vector<OTValueRecord> values;
};

// GPOS type 2.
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

// GPOS type 3.
struct OTEntryExitRecord {
  std::optional<OTAnchor> entryAnchor, exitAnchor;
};
class OTCursivePos : public OTSubtable {
 public:
  OTCoverage coverage;
  std::vector<OTEntryExitRecord> entryExitRecords;
};

// GPOS types 4, 5 and 6: marks with their class and anchor, and per base (or ligature
// component, or base mark) one optional anchor per mark class.
struct OTMarkRecord {
  uint16_t markClass = 0;
  OTAnchor markAnchor;
};
using OTBaseRecord = std::vector<std::optional<OTAnchor>>;
class OTMarkAttachPos : public OTSubtable {
 public:
  OTCoverage markCoverage, baseCoverage;  // base: bases, ligatures or base marks
  uint16_t markClassCount = 0;
  std::vector<OTMarkRecord> markArray;
  std::vector<OTBaseRecord> baseArray;                  // types 4 and 6
  std::vector<std::vector<OTBaseRecord>> ligatureArray;  // type 5: per ligature its components
};

// --- Lists -------------------------------------------------------------------------------------

// Feature parameters: 'size', 'ssXX' and 'cvXX' tables.
struct OTFeatureParams {
  enum Kind { Size, StylisticSet, CharacterVariant } kind = Size;
  // 'size'
  uint16_t designSize = 0, subfamilyIdentifier = 0, subfamilyNameID = 0, smallEndRange = 0, largeEndRange = 0;
  // 'ssXX' (version 0) and 'cvXX' (format 0)
  uint16_t version = 0, uiNameID = 0;
  uint16_t featUiLabelNameID = 0, featUiTooltipTextNameID = 0, sampleTextNameID = 0, numNamedParameters = 0,
           firstParamUiLabelNameID = 0;
  std::vector<uint32_t> characters;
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
  std::shared_ptr<const OTFeatureParams> featureParams;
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

// A decoded 'GSUB' or 'GPOS' table.
struct OTLayout {
  bool isGPOS = false;
  uint16_t majorVersion = 1, minorVersion = 0;
  std::vector<OTScriptRecord> scriptRecords;
  std::vector<OTFeatureRecord> featureRecords;
  std::vector<OTLookup> lookups;
};

// Decodes a whole table. Every offset, count, glyph ID and lookup index is checked; decoding work
// is capped by the table's size, so that many references to one large subtable cannot multiply
// it. `numGlyphs` bounds glyph IDs (65536 when unknown). False with *error naming the table.
bool readLayoutTable(std::span<const uint8_t> data, bool isGPOS, int numGlyphs, OTLayout& out, platform::Error* error);
// A table decoded on another thread ahead of its use: while the handle lives, readLayoutTable
// called with the same bytes, kind and glyph count (and no error already set) takes this result
// instead of decoding again; the outcome, error included, is the one it would have found itself.
// The bytes are copied. Dropping the handle waits for the work; a result nobody took goes with it.
class OTLayoutDecodedAhead {
 public:
  OTLayoutDecodedAhead(std::span<const uint8_t> data, bool isGPOS, int numGlyphs);
  ~OTLayoutDecodedAhead();
  OTLayoutDecodedAhead(const OTLayoutDecodedAhead&) = delete;
  OTLayoutDecodedAhead& operator=(const OTLayoutDecodedAhead&) = delete;
  // Whether readLayoutTable took the result.
  bool taken() const;
  struct Work;

 private:
  std::shared_ptr<Work> work_;
};
// Threads the lookups of a large table are decoded on (0: as many as the machine has, the
// default; 1: the calling thread only). The decoded table is the same for any count.
void setLayoutDecodingThreads(int threads);

// The subtable inside extensions.
const OTSubtable* resolvedSubtable(const OTSubtable* sub);
// The lookup type after extensions (the first subtable's inner type).
int effectiveLookupType(const OTLookup& lookup, bool isGPOS);

// Caret value of a ligature (GDEF): a coordinate (format 1, format 3 with a device) or a contour
// point (format 2).
struct OTCaretValue {
  int format = 1;
  int16_t coordinate = 0;
  uint16_t caretValuePointIndex = 0;
  std::optional<OTDevice> device;
};

// A decoded 'GDEF' table.
struct OTGDEF {
  uint16_t majorVersion = 1, minorVersion = 0;
  OTClassDef glyphClassDef;  // 1 base, 2 ligature, 3 mark, 4 component
  OTCoverage attachCoverage;
  std::vector<std::vector<uint16_t>> attachPointIndices;  // per attachCoverage glyph
  OTCoverage ligCaretCoverage;
  std::vector<std::vector<OTCaretValue>> ligGlyphCaretValues;  // per ligCaretCoverage glyph
  OTClassDef markAttachClassDef;
  uint16_t markGlyphSetsDefFormat = 0;
  std::vector<OTCoverage> markGlyphSets;  // version 1.2 and later
  uint32_t itemVarStoreOffset = 0;        // version 1.3; the store itself is read elsewhere
};
bool readGDEFTable(std::span<const uint8_t> data, int numGlyphs, OTGDEF& out, platform::Error* error);

class table_G_D_E_F_;
class table__n_a_m_e;

// Renders the features of `tag` as feature code (see GSUB.h, fdkFeatureCodeForFeature).
struct OTFeatureCodeContext {
  const OTLayout* layout = nullptr;
  std::vector<std::string> glyphNames;  // by glyph ID
  // The names by glyph ID held elsewhere, in place of glyphNames (saves a copy per feature).
  const std::vector<std::string>* glyphNamesView = nullptr;
  const table_G_D_E_F_* gdef = nullptr;
  const table__n_a_m_e* names = nullptr;  // for the texts of feature parameters
};

}  // namespace fonttools
