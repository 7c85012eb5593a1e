#pragma once
// What the variable-font export asks of a font before it is compiled: the layers of a glyph that
// vary (master layers and brace layers), whether they are compatible, their conversion to
// quadratic outlines with the same points in every layer, and bracket layers turned into
// alternate vezozu with the substitutions that choose them.
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <memory>
#include <optional>
#include <vector>

#include "core/geometry/VQGeometryTypes.h"
#include "core/model/VQModel.h"

#include <array>

namespace vq::varfont {

// The master layers of a glyph in master order, then its brace layers in the glyph's order.
// Masters without a layer are left out.
std::vector<VQLayer*> variationLayers(const VQGlyph& glyph, const VQFont& font);
QStringList variationLayerIds(const VQGlyph& glyph, const VQFont& font);

// Layers interpolate when they have the same paths (closed alike, nodes of the same kinds in the
// same places) and the same components in the same order. False when a layer id is missing.
bool mastersCompatibleForLayerIds(const VQGlyph& glyph, const QStringList& layerIds);

// A cubic as one quadratic spline within `tolerance`: the on-curve start, the off-curve points,
// the on-curve end. Several cubics are converted with the same number of off-curve points, the
// smallest that suits every one of them. Empty when none up to 100 points does.
std::vector<std::vector<VQPoint>> curvesToQuadratic(const std::vector<std::array<VQPoint, 4>>& cubics, double tolerance);

// Turns the components of a layer into paths (those of the referenced glyph's layer of the same
// master, placed by the component's transformation, recursively).
void decomposeComponents(VQLayer& layer, const VQFont& font);
// The same for one component of the layer, recorded in the layer's history as the layer's other
// edits are (its outlines added, then the component removed). Nothing for a component the layer
// does not hold.
void decomposeComponent(VQLayer& layer, const VQComponent* component, const VQFont& font);

// Converts the variation layers of a glyph to TrueType outlines: every cubic segment becomes one
// quadratic spline whose number of off-curve points is the same in all layers, each within
// `curveError`; coordinates and widths are rounded to whole units. Layers that are not
// compatible are converted each on its own and `*incompatible` is set. False with an error
// naming the glyph when a curve cannot be converted.
bool convertToCompatibleTrueType(VQGlyph& glyph, const VQFont& font, double curveError, platform::Error* error,
                                 bool* incompatible = nullptr);

// Bracket layers become alternate vezozu: one per bracket value and direction, whose master
// layers are the bracket layers of that value (the master layer where a master has none) and
// whose brace layers are the glyph's own. The glyph keeps no bracket layers. One record per
// alternate is appended to `substitutions`: "SourceGlyph", "TargetGlyph", "WeightCutoff" and
// "Reverse" (true for a layer used below its value). Nothing is made for a glyph without
// bracket layers; nullopt with an error when an alternate's name is taken.
std::optional<std::vector<std::unique_ptr<VQGlyph>>> decomposeBracketLayersSubstitutions(VQGlyph& glyph, const VQFont& font,
                                                                                         QVariantList& substitutions,
                                                                                         platform::Error* error);

// The name of the alternate a bracket layer becomes.
QString bracketGlyphName(const QString& glyphName, double cutoff, bool reverse);

// Which substitution applies at a value of the first axis, as instance generation chooses a
// bracket layer: the record with the largest cutoff not above the value among the upward ones,
// else the one with the smallest cutoff above it among the reverse ones. Index into `records`
// (those of one source glyph), or -1.
int bracketRecordForValue(const QVariantList& records, double value);

}  // namespace vq::varfont
