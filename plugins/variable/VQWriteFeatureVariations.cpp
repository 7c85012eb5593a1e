// GSUB feature variations for the alternates made from bracket layers. The first axis is cut at
// every bracket value; on each piece the substitutions are the ones instance generation makes
// there (the largest upward value reached, else the smallest reverse value not yet reached), in
// one lookup per piece. The pieces are listed from the top down, so that at a bracket value the
// piece that starts there wins.
#include <QCoreApplication>
#include <algorithm>
#include <set>

#include "core/interpolation/VQVariableFontPreparation.h"
#include "core/interpolation/VQVariationModel.h"
#include "core/model/VQModel.h"
#include "fonttools/sfnt/TTFont.h"
#include "fonttools/tables/GSUB/GSUB.h"
#include "plugins/variable/MorvaneFileFormatVariableFonts.h"

bool MorvaneFileFormatVariableFonts::writeFeatureVariations(fonttools::TTFont& font, platform::Error* error) {
  if (substitutions_.isEmpty()) return true;
  auto* gsub = font.table<fonttools::table_G_S_U_B_>("GSUB");
  if (!gsub) {
    warn(QCoreApplication::translate("MorvaneFileFormatVariableFonts",
                                     "The bracket layers have no effect: the font has no substitution table."));
    return true;
  }
  auto gid = [&](const QString& name) {
    const VQGlyph* g = trueTypefont_->glyphForName(name);
    return g ? font.glyphIDForName(compiledNameForGlyph(g).toStdString()) : -1;
  };
  std::map<QString, QVariantList> bySource;
  std::set<double> cuts;
  const double lo = std::min(origMinValues_[0], defaultValues_[0]), hi = std::max(origMaxValues_[0], defaultValues_[0]);
  for (const QVariant& r : substitutions_) {
    const QVariantMap m = r.toMap();
    bySource[m.value(QStringLiteral("SourceGlyph")).toString()] << m;
    const double c = m.value(QStringLiteral("WeightCutoff")).toDouble();
    if (c > lo && c <= hi) cuts.insert(c);
  }
  std::vector<double> bounds{lo};
  bounds.insert(bounds.end(), cuts.begin(), cuts.end());
  bounds.push_back(hi);
  auto normalized = [&](double v) {
    return hi > lo ? vq::interp::normalizeValue(v, lo, defaultValues_[0], hi, false) : 0.0;
  };
  std::vector<uint16_t> featureIndexes;
  const std::string tag = featureTag().toStdString();
  for (size_t i = 0; i < gsub->featureRecords().size(); ++i)
    if (gsub->featureRecords()[i].featureTag == tag) featureIndexes.push_back(uint16_t(i));
  if (featureIndexes.empty()) return true;

  std::vector<fonttools::OTFeatureVariationRecord> records;
  bool any = false;
  for (size_t k = bounds.size() - 1; k-- > 0;) {
    const double from = bounds[k], to = bounds[k + 1];
    if (to <= from && !(k == 0 && bounds.size() == 2)) continue;
    std::map<uint16_t, uint16_t> mapping;
    for (const auto& [source, records] : bySource) {
      const int chosen = vq::varfont::bracketRecordForValue(records, from);
      if (chosen < 0) continue;
      const int s = gid(source), t = gid(records[chosen].toMap().value(QStringLiteral("TargetGlyph")).toString());
      if (s >= 0 && t >= 0) mapping[uint16_t(s)] = uint16_t(t);
    }
    fonttools::OTFeatureVariationRecord rec;
    rec.conditionSet.push_back({0, normalized(from), normalized(to)});
    if (!mapping.empty()) {
      any = true;
      const uint16_t lookup = gsub->addSingleSubstitutionLookup(mapping);
      for (uint16_t f : featureIndexes) rec.substitutions.push_back({f, {lookup}});
    }
    records.push_back(std::move(rec));
  }
  if (!any) return true;
  gsub->setFeatureVariations(std::move(records));
  // A table whose 16-bit offsets no longer reach its lookups is written with extension lookups.
  std::vector<uint8_t> bytes;
  platform::Error overflow;
  if (gsub->compile(&font, bytes, &overflow)) return true;
  if (!gsub->compileWithExtensionLookups(&font, bytes, error)) return false;
  auto extended = std::make_unique<fonttools::DefaultTable>("GSUB");
  extended->setData(std::move(bytes));
  font.setTable(std::move(extended), "GSUB");
  return true;
}
