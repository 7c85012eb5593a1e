// The single substitutions of a feature of a finished font, read from its decoded GSUB table
// (the model the import reads too), as lists of source and target glyph names.
#include <QSet>
#include <algorithm>
#include <unordered_map>

#include "fonttools/sfnt/TTFont.h"
#include "fonttools/tables/GSUB/GSUB.h"
#include "fonttools/tables/layout/OTLayout.h"
#include "plugins/webfont/MorvaneFileFormatWebfont.h"

QVariantList MorvaneFileFormatWebfont::buildSubstitutions(const QString& feature, fonttools::TTFont& font,
                                                          platform::Error* error) {
  QVariantList substitutions;
  auto* gsub = font.table<fonttools::table_G_S_U_B_>("GSUB", error);
  const fonttools::OTLayout* layout = gsub ? gsub->table(error) : nullptr;
  if (!layout) return substitutions;
  const std::string tag = feature.toStdString();
  for (const fonttools::OTFeatureRecord& record : layout->featureRecords) {
    if (record.featureTag != tag) continue;
    for (uint16_t index : record.lookupListIndexes) {
      if (index >= layout->lookups.size()) continue;
      const fonttools::OTLookup& lookup = layout->lookups[index];
      if (fonttools::effectiveLookupType(lookup, false) != 1) continue;
      for (const auto& sub : lookup.subTables)
        if (auto* single = dynamic_cast<const fonttools::OTSingleSubst*>(fonttools::resolvedSubtable(sub.get())))
          substitutions << parseLookup1(*single, nullptr, font);
    }
    break;  // the first record of the tag only
  }
  return substitutions;
}

QVariantMap MorvaneFileFormatWebfont::parseLookup1(const fonttools::OTSingleSubst& subtable, const QStringList* base,
                                                   fonttools::TTFont& font) {
  QStringList source, target;
  const auto& covered = subtable.coverage.glyphs;
  const size_t count = std::min(covered.size(), subtable.substituteGlyphIDs.size());
  const auto name = [&](uint16_t glyph) { return QString::fromStdString(font.glyphNameForID(glyph)); };
  if (!base) {
    for (size_t i = 0; i < count; ++i) {
      source << name(covered[i]);
      target << name(subtable.substituteGlyphIDs[i]);
    }
  } else {
    // Each base name the subtable covers, in the order given; the others have no target.
    std::unordered_map<int, size_t> indexOf;
    for (size_t i = 0; i < count; ++i) indexOf.try_emplace(covered[i], i);
    for (const QString& b : *base) {
      const int glyph = font.glyphIDForName(b.toStdString());
      const auto it = glyph < 0 ? indexOf.end() : indexOf.find(glyph);
      if (it == indexOf.end()) continue;
      source << b;
      target << name(subtable.substituteGlyphIDs[it->second]);
    }
  }
  return QVariantMap{{QStringLiteral("source"), source}, {QStringLiteral("target"), target}};
}
