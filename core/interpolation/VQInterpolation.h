#pragma once
// Instance generation: master weights for an instance's location and the blending of outlines,
// metrics, anchors, components, hints, kerning and custom parameters into a one-master font.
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

}  // namespace vq::interp
