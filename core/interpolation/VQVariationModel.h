#pragma once
// The OpenType variation model: masters at normalized axis locations, one support region per
// master, deltas weighted by the product of per-axis scalars. A static instance blended with the
// weights this model gives equals what a variable font built from the same masters answers at
// that location, so exported instances and variable fonts agree.
#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <vector>

namespace vq::interp {

// Axis tag → normalized value; axes at 0 may be left out.
using Location = std::map<QString, double>;
// Axis tag → (lower, peak, upper).
struct Triple {
  double lower = 0, peak = 0, upper = 0;
};
using Support = std::map<QString, Triple>;

// min <= default <= max is required; values outside are clamped unless extrapolating.
double normalizeValue(double v, double lower, double dflt, double upper, bool extrapolate);

double supportScalar(const Location& loc, const Support& support, bool extrapolate = false,
                     const std::map<QString, std::pair<double, double>>* axisRanges = nullptr);

class VariationModel {
 public:
  // Locations must be unique and one of them must be the origin. On failure `error` tells why
  // and the model is invalid.
  VariationModel(const std::vector<Location>& locations, const QStringList& axisOrder, bool extrapolate,
                 QString* error = nullptr);
  bool isValid() const { return valid_; }

  // Scalar of each support (in the model's sorted order) at a location.
  std::vector<double> scalars(const Location& loc) const;
  // Weight of each master (in the caller's order): the blend at `loc` is sum(weight * value).
  std::vector<double> masterWeights(const Location& loc) const;

  const std::vector<Support>& supports() const { return supports_; }
  // Each support's delta as a combination of the master values: for sorted index i, one
  // coefficient per master in the caller's order (delta_i = sum_m c[i][m] * value_m).
  std::vector<std::vector<double>> deltaCoefficients() const;
  // For sorted index i, the caller's master index.
  const std::vector<size_t>& reverseMapping() const { return reverseMapping_; }

 private:
  bool valid_ = false;
  bool extrapolate_ = false;
  std::map<QString, std::pair<double, double>> axisRanges_;
  std::vector<Location> locations_;  // sorted
  std::vector<size_t> reverseMapping_;
  std::vector<Support> supports_;
  std::vector<std::map<size_t, double>> deltaWeights_;
};

}  // namespace vq::interp
