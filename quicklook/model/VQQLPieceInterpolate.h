#pragma once
// The steps of smart-component interpolation, open to tests. The reference layer is the smart
// glyph's layer that a component is drawn from; its glyph's part properties are the axes.
#include "quicklook/math/coefficients.h"
#include "quicklook/model/VQQLModel.h"

#include <optional>
#include <vector>

namespace ql {

struct VQQLPieceInterpolate {
  static double _valueForPartSetting(std::int32_t v);
  // Master locations of the eligible layers (solver and product modes), with their layer ids.
  static void computeMastersCoef(const VQQLLayer& reference, bool weightAxis, bool doBraceLayer,
                                 std::vector<QString>& masterIds, std::vector<double>& axesMax,
                                 std::vector<double>& axesMin, CoeffLocations& masters);
  static std::vector<double> computeTargetCoeff(const VQQLLayer& reference, const std::vector<double>& axesMax,
                                                const std::vector<double>& axesMin, const QVariantMap& pieces);
  // One multilinear weight per master.
  static std::vector<double> computeMM(const CoeffLocations& masters, const std::vector<double>& target,
                                       const std::vector<double>& axesMax, const std::vector<double>& axesMin);
  // Empty when the solver gave nothing; nullopt for a wild extrapolation.
  static std::optional<VQQLWeightTable> computeInterplationMasters(const CoeffLocations& masters,
                                                                    std::vector<double> solution,
                                                                    const std::vector<QString>& masterIds);
  // Solver mode, or product mode when productMode is set.
  static std::optional<VQQLWeightTable> factorsCoeff(const VQQLLayer& reference, const QVariantMap& pieces,
                                                     bool productMode);
  static std::optional<VQQLWeightTable> factorsMA(const VQQLLayer& reference, const QVariantMap& pieces);
};

}  // namespace ql
