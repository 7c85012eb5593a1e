#pragma once
// Instance generation: master weights for an instance's location and the blending of outlines,
// metrics, anchors, components, hints, kerning and custom parameters into a one-master font.
// Brace layers join their glyph's variation model as extra masters, bracket layers stand in for
// their master's layer on a range of the first axis, and smart components become their glyph's
// outlines in each layer before the layers are blended: the instance is what a variable font of
// the same masters gives at its location.
#include "core/interpolation/VQVariationModel.h"
#include "core/model/VQModel.h"

#include <utility>
#include <vector>

namespace vq::interp {

// Interpolation axes of a font: its "axes" list, or weight, width and custom for fonts without one.
QStringList axisTags(const VQFont& font);
// The master that is the origin of the design space: "Variable Font Origin" (or the older
// "Variation Font Origin") names it by id or name; else the first master.
const VQFontMaster* originMaster(const VQFont& font);
// Each master with its weight at the instance's location (explicit "instanceInterpolations"
// first). Empty with *error filled when the masters cannot be modelled.
std::vector<std::pair<const VQFontMaster*, double>> masterWeights(const VQFont& font, const VQInstance& instance,
                                                                  QString* error = nullptr);

// The brace or bracket part of a special layer's name ("Bold {500, 80}", "Alt [600]", "Alt ]600]"):
// '{' for a brace layer (an intermediate master at those axis values), '[' for a bracket layer
// used from the value upwards on the first axis, ']' for one used below it ("[<600]" counts as
// ']'), and 0 for master layers and other names. `values` receives the numbers in order.
char specialLayerInfo(const VQLayer& layer, std::vector<double>* values = nullptr);

}  // namespace vq::interp
