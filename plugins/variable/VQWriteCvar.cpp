// cvar: the control values of every master, as the TrueType writer makes them, varied with the
// masters' variation model.
#include <QCoreApplication>
#include <cmath>

#include "core/interpolation/VQVariationModel.h"
#include "core/model/VQModel.h"
#include "core/plugin/VQGlyfTableWriting.h"
#include "fonttools/sfnt/TTFont.h"
#include "fonttools/tables/gvar/gvar.h"
#include "platform/ClassRegistry.h"
#include "plugins/variable/MorvaneFileFormatVariableFonts.h"

namespace {
QString tr(const char* text) { return QCoreApplication::translate("MorvaneFileFormatVariableFonts", text); }
}  // namespace

// The writer is found by class name at run time. When it is not registered the result is nullopt,
// which writeCvar takes as a reason to add no table and still succeed.
std::optional<std::vector<int>> MorvaneFileFormatVariableFonts::ctvForMaster(VQFontMaster* master) {
  auto writer = platform::ClassRegistry::shared().createAs<VQGlyfTableWriting>(QString::fromLatin1(kVQGlyfTableWriterClassName));
  if (!writer) return std::nullopt;
  return writer->CVTValuesForFont(trueTypefont_.get(), master);
}

bool MorvaneFileFormatVariableFonts::writeCvar(fonttools::TTFont& font, platform::Error* error) {
  // cvar only holds changes to cvt values, so without that table there is nothing to vary. The tag
  // is padded with a space to four characters.
  if (!font.has_key("cvt ")) return true;
  for (const auto& m : trueTypefont_->fontMasters())
    if (m->customParameterForKey(QStringLiteral("Prep Table Assembly")) || m->customParameterForKey(QStringLiteral("CVT Table"))) {
      platform::setError(error, platform::kMorvaneDomain, 857,
                         tr("This font has low level TrueType instructions. Those are not supported in Variable Font"));
      if (error) error->setLocalizedRecoverySuggestion(tr("Please remove the instructions in Font Info > Masters (Prep Table Assembly, CVT Table)"));
      return false;
    }
  std::vector<vq::interp::Location> locations;
  std::vector<std::vector<int>> values;
  // The origin master's list sets the length that every other master's list must match.
  const std::optional<std::vector<int>> reference = ctvForMaster(originMaster_);
  if (!reference) return true;
  for (const auto& m : trueTypefont_->fontMasters()) {
    std::optional<std::vector<int>> v = m.get() == originMaster_ ? reference : ctvForMaster(m.get());
    if (!v) continue;
    // Deltas are computed index by index, so 12 values in one master against 13 in the origin
    // cannot be paired.
    if (v->size() != reference->size())
      return platform::setError(error, platform::kMorvaneDomain, 988, tr("Stems or zones are not compatible"));
    std::array<double, 6> design{};
    for (int a = 0; a < 6; ++a) design[size_t(a)] = m->axisValue(a);
    const auto loc = normalizedLocation(design);
    // Masters that differ only on an axis that does not vary share a location. The model needs
    // distinct ones, so the first master found there is kept.
    if (std::find(locations.begin(), locations.end(), loc) != locations.end()) continue;
    // Both lists grow together: index m below means the same master in each.
    locations.push_back(loc);
    values.push_back(std::move(*v));
  }
  if (locations.size() < 2) return true;
  QString why;
  vq::interp::VariationModel model(locations, axisTags(), false, &why);
  if (!model.isValid()) return true;
  const auto coefficients = model.deltaCoefficients();
  std::vector<fonttools::GXTupleVariation> tuples;
  for (size_t i = 0; i < model.supports().size(); ++i) {
    // The empty support is the default location, whose values the cvt table already holds.
    if (model.supports()[i].empty()) continue;
    fonttools::GXTupleVariation tuple;
    for (const auto& [tag, t] : model.supports()[i]) tuple.axes[tag.toStdString()] = {t.lower, t.peak, t.upper};
    bool used = false;
    for (size_t k = 0; k < reference->size(); ++k) {
      double d = 0;
      // Each delta is a weighted sum over the masters. With weights -1 for the default and 1 for a
      // bold master, values 80 and 100 give 20.
      for (size_t m = 0; m < values.size(); ++m) d += coefficients[i][m] * values[m][k];
      // Rounding comes after the sum, so the masters' fractions do not add up to a larger error.
      const long rounded = fonttools::tuplevariation::roundDelta(d);
      used = used || rounded != 0;
      // A control value has one dimension: the delta goes into the first coordinate and the second
      // stays 0.
      tuple.coordinates.push_back(fonttools::GXDelta{double(rounded), 0});
    }
    // A region whose deltas all round to zero changes nothing and is left out.
    if (used) tuples.push_back(std::move(tuple));
  }
  if (tuples.empty()) return true;
  auto cvar = std::make_unique<fonttools::table__c_v_a_r>();
  cvar->setVariations(std::move(tuples));
  font.setTable(std::move(cvar), "cvar");
  return true;
}
