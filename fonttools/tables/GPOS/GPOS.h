#pragma once
// 'GPOS': glyph positioning, decoded whole (see OTLayout.h): script, feature and lookup lists and
// every lookup type. Glyphs are held by glyph ID.
#include <cstdint>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "fonttools/sfnt/Table.h"
#include "fonttools/tables/layout/OTLayout.h"

namespace fonttools {

class table_G_P_O_S_ : public TTable {
 public:
  table_G_P_O_S_() : TTable("GPOS") {}
  bool decompile(std::span<const uint8_t> data, TTFont* font, platform::Error* error) override;

  uint32_t version() const { return version_; }
  const std::vector<OTScriptRecord>& scriptRecords() const { return layout_.scriptRecords; }
  const std::vector<OTFeatureRecord>& featureRecords() const { return layout_.featureRecords; }
  const std::vector<OTLookup>& lookups() const { return layout_.lookups; }
  const OTLayout& table() const { return layout_; }

  // The lookups of feature `tag` as feature code (see table_G_S_U_B_::fdkFeatureCodeForFeature).
  std::string fdkFeatureCodeForFeature(const std::string& tag, std::map<std::string, std::string>& lookups,
                                       std::set<uint16_t>* markAttachClasses = nullptr) const;

 private:
  uint32_t version_ = 0;
  TTFont* font_ = nullptr;
  OTLayout layout_;
};

}  // namespace fonttools
