#pragma once
// 'GSUB': glyph substitution. The header, the feature list (tags and lookup indexes), the number
// of lookups and FeatureVariations (version 1.1) are read when the table is; the whole table,
// every lookup type (see OTLayout.h), is decoded on first use of table(). Writing keeps the
// script list, the feature list and every lookup as the bytes they were, appends new
// single-substitution lookups and writes the feature variations anew.
#include <cstdint>
#include <map>
#include <set>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fonttools/sfnt/Table.h"
#include "fonttools/tables/layout/OTLayout.h"
#include "platform/Error.h"

namespace fonttools {

struct OTConditionFormat1 {
  uint16_t axisIndex = 0;
  double filterRangeMinValue = -1, filterRangeMaxValue = 1;  // normalized, F2DOT14 when written
  bool operator==(const OTConditionFormat1&) const = default;
};

struct OTFeatureTableSubstitutionRecord {
  uint16_t featureIndex = 0;
  std::vector<uint16_t> lookupListIndexes;  // of the alternate feature table
  bool operator==(const OTFeatureTableSubstitutionRecord&) const = default;
};

struct OTFeatureVariationRecord {
  std::vector<OTConditionFormat1> conditionSet;
  std::vector<OTFeatureTableSubstitutionRecord> substitutions;
  bool operator==(const OTFeatureVariationRecord&) const = default;
};

struct OTGSUBFeatureRecord {
  std::string featureTag;
  std::vector<uint16_t> lookupListIndexes;
};

class table_G_S_U_B_ : public TTable {
 public:
  table_G_S_U_B_() : TTable("GSUB") {}
  bool decompile(std::span<const uint8_t> data, TTFont* font, platform::Error* error) override;
  bool compile(TTFont* font, std::vector<uint8_t>& out, platform::Error* error) override;
  // The same table with every lookup an extension lookup, for a table whose offsets no longer
  // reach its lookups once lookups were added (GSUBExtension.cpp).
  bool compileWithExtensionLookups(TTFont* font, std::vector<uint8_t>& out, platform::Error* error);

  uint16_t minorVersion() const { return minorVersion_; }
  const std::vector<OTGSUBFeatureRecord>& featureRecords() const { return features_; }
  // Lookups read plus lookups added.
  size_t lookupCount() const { return readLookups_ + added_.size(); }
  // Appends a lookup of type 1 with one subtable mapping glyph IDs; answers its index.
  uint16_t addSingleSubstitutionLookup(const std::map<uint16_t, uint16_t>& mapping);
  // The table as read, decoded whole; null when it is damaged (*error says where).
  const OTLayout* table(platform::Error* error = nullptr) const;

  // The lookups that feature `tag` applies, for every script and language, as feature code
  // that feaLib and makeotfexe compile to the same lookups: "script"/"language" statements and
  // "lookup NAME;" references. Every lookup is written once, as a named lookup: `lookups` maps
  // its code to its name and is shared by the features of one font (a lookup found there is
  // referred to, not written again). Glyph names come from the font's glyph order. Empty when
  // the feature applies nothing or the table cannot be decoded. Mark-attachment classes are
  // referred to by name and collected in `markAttachClasses` (see featureCodeForFeature).
  std::string fdkFeatureCodeForFeature(const std::string& tag, std::map<std::string, std::string>& lookups,
                                       std::set<uint16_t>* markAttachClasses = nullptr) const;

  const std::vector<OTFeatureVariationRecord>& featureVariations() const { return variations_; }
  void setFeatureVariations(std::vector<OTFeatureVariationRecord> records) {
    variations_ = std::move(records);
    touch();
  }

 private:
  uint16_t minorVersion_ = 0;
  uint16_t scriptListOffset_ = 0, featureListOffset_ = 0, lookupListOffset_ = 0;
  std::vector<uint16_t> lookupOffsets_;  // of the lookups read, from the lookup list
  size_t readLookups_ = 0;
  std::vector<OTGSUBFeatureRecord> features_;
  std::vector<std::map<uint16_t, uint16_t>> added_;
  std::vector<OTFeatureVariationRecord> variations_;
  TTFont* font_ = nullptr;
  mutable std::optional<OTLayout> layout_;
  mutable platform::Error layoutError_;
};

}  // namespace fonttools
