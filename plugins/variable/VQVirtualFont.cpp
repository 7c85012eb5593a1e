// The virtual font: its design space as the variable font normalizes it, and its TrueType
// conversion with bracket layers turned into alternate vezozu.
#include <QCoreApplication>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

#include "core/interpolation/VQInterpolation.h"
#include "core/interpolation/VQVariableFontPreparation.h"
#include "core/interpolation/VQVariationModel.h"
#include "core/model/VQModel.h"
#include "plugins/variable/MorvaneFileFormatVariableFonts.h"

namespace {
QString tr(const char* text) { return QCoreApplication::translate("MorvaneFileFormatVariableFonts", text); }
}  // namespace

// Position in this list is the axis index used for origMinValues_, origMaxValues_, defaultValues_
// and the design arrays, so the order must stay that of the axis definitions. Until axisDefs_ is
// filled, the tags come from the source font's own axes.
QStringList MorvaneFileFormatVariableFonts::axisTags() const {
  QStringList tags;
  const QVariantList& axes = axisDefs_.isEmpty() && font_ ? font_->axes() : axisDefs_;
  for (const QVariant& a : axes) tags << a.toMap().value(QStringLiteral("Tag")).toString();
  return tags;
}

// The result is sparse: an axis that does not vary, or that sits at its default, has no entry. The
// default location is therefore the empty map, and two locations can be compared with plain map
// equality.
std::map<QString, double> MorvaneFileFormatVariableFonts::normalizedLocation(const std::array<double, 6>& design) const {
  std::map<QString, double> loc;
  const QStringList tags = axisTags();
  for (int a = 0; a < tags.size() && a < 6; ++a) {
    double lo = origMinValues_[size_t(a)], hi = origMaxValues_[size_t(a)];
    const double dflt = defaultValues_[size_t(a)];
    // Without known ranges each axis collapses to its default, is skipped below, and the location
    // comes out empty.
    if (!rangesKnown_) lo = hi = dflt;
    // The default has to lie inside the range for normalizing: a minimum of 500 with a default of
    // 400 becomes 400.
    lo = std::min(lo, dflt);
    hi = std::max(hi, dflt);
    if (hi - lo < 1e-9) continue;
    const double v = vq::interp::normalizeValue(design[size_t(a)], lo, dflt, hi, false);
    if (v != 0) loc[tags[a]] = v;
  }
  return loc;
}

std::map<QString, double> MorvaneFileFormatVariableFonts::normalizedLocation(const VQLayer& layer) const {
  std::array<double, 6> design{};
  // If the master is not found, or there is no virtual font yet, the design values stay at zero.
  if (const VQFontMaster* m = trueTypefont_ ? trueTypefont_->fontMasterForId(layer.associatedMasterId()) : nullptr)
    for (int a = 0; a < 6; ++a) design[size_t(a)] = m->axisValue(a);
  std::vector<double> values;
  // Brace values replace the master's from the first axis on; axes they do not reach keep the
  // master's value. A master at 400, 100 with the single brace value 600 gives 600, 100.
  if (vq::interp::specialLayerInfo(layer, &values) == '{')
    for (size_t a = 0; a < values.size() && a < 6; ++a) design[a] = values[a];
  return normalizedLocation(design);
}

QString MorvaneFileFormatVariableFonts::featureTag() const {
  // Feature code takes the tag as it stands: only letters, digits, "_" and "." pass.
  const QString tag = trueTypefont_ ? trueTypefont_->customValueForKey(QStringLiteral("Feature for Feature Variations")).toString()
                                    : QString();
  static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9_.]{4}$"));
  return safe.match(tag).hasMatch() ? tag : QStringLiteral("rvrn");
}

// Order matters: components are decomposed first, then bracket layers become alternates, and only
// then are outlines converted, so that the alternates are converted too. A failure returns at once
// and leaves the virtual font partly changed.
bool MorvaneFileFormatVariableFonts::convertFontToTrueTypeError(platform::Error* error) {
  VQFont& font = *trueTypefont_;
  const QVariant tolerance = font_->customValueForKey(QStringLiteral("TrueType Curve Error"));
  // A missing, non-numeric, zero or negative parameter falls back to 0.6.
  curveError_ = tolerance.isValid() && tolerance.toDouble() > 0 ? tolerance.toDouble() : 0.6;
  const bool decompose = font_->customBoolValueForKey(QStringLiteral("Decompose Components in Variable Font"));
  substitutions_.clear();
  // New vezozu are held here until the loop ends, because adding them to the font would change the
  // list being walked.
  std::vector<std::unique_ptr<VQGlyph>> made;
  for (const auto& g : font.vezozu()) {
    // A TrueType glyph holds contours or components, not both, and components only of exporting
    // vezozu: such layers are decomposed, all of the glyph's layers alike so that they keep
    // their points.
    bool mixed = decompose;
    // One layer with both paths and components is enough to decompose them all.
    for (const auto& l : g->layerList()) mixed = mixed || (l->countOfPaths() && l->countOfComponents());
    for (const auto& l : g->layerList())
      for (const auto& c : l->components()) {
        const VQGlyph* target = font.glyphForName(c->componentName());
        mixed = mixed || !target || !target->exports();
      }
    if (mixed)
      for (const auto& l : g->layerList()) vq::varfont::decomposeComponents(*l, font);
    auto alternates = vq::varfont::decomposeBracketLayersSubstitutions(*g, font, substitutions_, error);
    if (!alternates) return false;
    for (auto& a : *alternates) made.push_back(std::move(a));
  }
  // From here the font owns the alternates, and the next loop meets them like any other glyph.
  font.addVezozuFromArray(std::move(made));

  for (const auto& g : font.vezozu()) {
    if (!g->exports()) continue;
    bool incompatible = false;
    if (!vq::varfont::convertToCompatibleTrueType(*g, font, curveError_, error, &incompatible)) return false;
  }

  if (!substitutions_.isEmpty()) {
    QString code;
    for (const QVariant& r : substitutions_) {
      // TargetGlyph is the glyph being replaced and SourceGlyph its replacement: target "a" with
      // source "b" writes "sub a by b;".
      const QVariantMap m = r.toMap();
      code += QStringLiteral("\tsub %1 by %2;\n").arg(m.value(QStringLiteral("TargetGlyph")).toString(),
                                                    m.value(QStringLiteral("SourceGlyph")).toString());
    }
    auto feature = std::make_unique<VQFeature>();
    feature->setName(featureTag());
    feature->setCode(code);
    font.addFeature(std::move(feature));
  }
  return true;
}

// Names in the compiled font: production names, as the export operation gave them.
VQGlyph* MorvaneFileFormatVariableFonts::glyphForProductionName(const QString& name) const {
  // A name without a mapping is looked up unchanged, and the search runs in the source font, not
  // in the virtual one.
  const QString nice = production2NiceNames_.value(name, name).toString();
  return font_ ? font_->glyphForName(nice) : nullptr;
}

// Inverse of glyphForProductionName, through a reverse map built on first need. If several
// production names share one nice name, the last in key order wins; an unmapped glyph keeps its
// own name.
QString MorvaneFileFormatVariableFonts::compiledNameForGlyph(const VQGlyph* glyph) const {
  if (niceToProduction_.size() != production2NiceNames_.size()) {
    niceToProduction_.clear();
    for (auto it = production2NiceNames_.begin(); it != production2NiceNames_.end(); ++it)
      niceToProduction_.insert(it.value().toString(), it.key());
  }
  return niceToProduction_.value(glyph->name(), glyph->name());
}
