#include "core/interpolation/VQVariationModel.h"

#include <algorithm>
#include <set>
#include <tuple>

namespace vq::interp {

double normalizeValue(double v, double lower, double dflt, double upper, bool extrapolate) {
  if (!extrapolate) v = std::clamp(v, lower, upper);
  if (v == dflt || lower == upper) return 0.0;
  if ((v < dflt && lower != dflt) || (v > dflt && upper == dflt)) return (v - dflt) / (dflt - lower);
  return (v - dflt) / (upper - dflt);
}

double supportScalar(const Location& loc, const Support& support, bool extrapolate,
                     const std::map<QString, std::pair<double, double>>* axisRanges) {
  double scalar = 1.0;
  for (const auto& [axis, t] : support) {
    const double lower = t.lower, peak = t.peak, upper = t.upper;
    // A peak of zero means the axis does not take part, as in OpenType variations.
    if (peak == 0.0) continue;
    if (lower > peak || peak > upper) continue;
    if (lower < 0.0 && upper > 0.0) continue;
    auto it = loc.find(axis);
    const double v = it == loc.end() ? 0.0 : it->second;
    if (v == peak) continue;

    if (extrapolate && axisRanges) {
      auto r = axisRanges->find(axis);
      const double axisMin = r == axisRanges->end() ? 0 : r->second.first;
      const double axisMax = r == axisRanges->end() ? 0 : r->second.second;
      if (v < axisMin && lower <= axisMin) {
        if (peak <= axisMin && peak < upper) {
          scalar *= (v - upper) / (peak - upper);
          continue;
        } else if (axisMin < peak) {
          scalar *= (v - lower) / (peak - lower);
          continue;
        }
      } else if (axisMax < v && axisMax <= upper) {
        if (axisMax <= peak && lower < peak) {
          scalar *= (v - lower) / (peak - lower);
          continue;
        } else if (peak < axisMax) {
          scalar *= (v - upper) / (peak - upper);
          continue;
        }
      }
    }
    if (v <= lower || upper <= v) return 0.0;
    if (v < peak)
      scalar *= (v - lower) / (peak - lower);
    else
      scalar *= (v - upper) / (peak - upper);
  }
  return scalar;
}

namespace {

Location stripZeros(const Location& l) {
  Location out;
  for (const auto& [k, v] : l)
    if (v != 0.0) out.emplace(k, v);
  return out;
}

// The master order decides how supports are split; it must match the usual variable-font build
// exactly, or non-corner masters would blend differently from the compiled font.
struct SortKey {
  size_t rank;
  long onPoint;
  std::vector<long> axisIndexes;
  std::vector<QString> axes;
  std::vector<int> signs;
  std::vector<double> magnitudes;
  auto tie() const { return std::tie(rank, onPoint, axisIndexes, axes, signs, magnitudes); }
  bool operator<(const SortKey& o) const { return tie() < o.tie(); }
};

}  // namespace

VariationModel::VariationModel(const std::vector<Location>& input, const QStringList& axisOrder, bool extrapolate,
                               QString* error) {
  extrapolate_ = extrapolate;
  auto fail = [&](const QString& why) {
    if (error) *error = why;
  };
  std::vector<Location> locs;
  for (const Location& l : input) locs.push_back(stripZeros(l));
  for (size_t i = 0; i < locs.size(); ++i)
    for (size_t j = i + 1; j < locs.size(); ++j)
      if (locs[i] == locs[j]) { fail(QStringLiteral("Two masters share one location.")); return; }
  if (std::find(locs.begin(), locs.end(), Location{}) == locs.end())
    { fail(QStringLiteral("No master lies at the default location.")); return; }

  if (extrapolate) {
    std::set<QString> all;
    for (const Location& l : input)
      for (const auto& [k, v] : l) all.insert(k);
    for (const Location& l : input)
      for (const QString& axis : all) {
        auto it = l.find(axis);
        double value = it == l.end() ? 0 : it->second;
        auto r = axisRanges_.find(axis);
        if (r == axisRanges_.end())
          axisRanges_[axis] = {value, value};
        else
          r->second = {std::min(value, r->second.first), std::max(value, r->second.second)};
      }
  }

  std::map<QString, std::set<double>> axisPoints;
  for (const Location& l : locs) {
    if (l.size() != 1) continue;
    auto& pts = axisPoints[l.begin()->first];
    pts.insert(0.0);
    pts.insert(l.begin()->second);
  }
  auto keyOf = [&](const Location& loc) {
    SortKey k;
    k.rank = loc.size();
    long on = 0;
    for (const auto& [axis, v] : loc) {
      auto it = axisPoints.find(axis);
      if (it != axisPoints.end() && it->second.count(v)) ++on;
    }
    k.onPoint = -on;
    std::vector<QString> ordered;
    for (const QString& a : axisOrder)
      if (loc.count(a)) ordered.push_back(a);
    for (const auto& [axis, v] : loc)  // std::map keeps the remaining axes sorted
      if (!axisOrder.contains(axis)) ordered.push_back(axis);
    for (const QString& a : ordered) {
      long idx = axisOrder.indexOf(a);
      k.axisIndexes.push_back(idx >= 0 ? idx : 0x10000);
      double v = loc.at(a);
      k.signs.push_back(v < 0 ? -1 : v > 0 ? 1 : 0);
      k.magnitudes.push_back(std::abs(v));
    }
    k.axes = ordered;
    return k;
  };
  std::vector<size_t> order(locs.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::vector<SortKey> keys;
  for (const Location& l : locs) keys.push_back(keyOf(l));
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
  reverseMapping_ = order;
  for (size_t i : order) locations_.push_back(locs[i]);

  // Regions: from the origin to each master, bounded by the masters' extent on each axis.
  std::map<QString, double> minV, maxV;
  for (const Location& l : locations_)
    for (const auto& [k, v] : l) {
      minV[k] = minV.count(k) ? std::min(minV[k], v) : v;
      maxV[k] = maxV.count(k) ? std::max(maxV[k], v) : v;
    }
  std::vector<Support> regions;
  for (const Location& l : locations_) {
    Support region;
    for (const auto& [axis, v] : l) region[axis] = v > 0 ? Triple{0, v, maxV[axis]} : Triple{minV[axis], v, 0};
    regions.push_back(region);
  }
  // Each master's box is cut by the earlier masters inside it, across the axis (or axes) with the
  // largest range ratio.
  for (size_t i = 0; i < regions.size(); ++i) {
    Support& region = regions[i];
    for (size_t p = 0; p < i; ++p) {
      const Support& prev = regions[p];
      bool subset = true;
      for (const auto& [axis, t] : prev)
        if (!region.count(axis)) subset = false;
      if (!subset) continue;
      bool relevant = true;
      for (const auto& [axis, t] : region) {
        auto pit = prev.find(axis);
        if (pit == prev.end() || !(pit->second.peak == t.peak || (t.lower < pit->second.peak && pit->second.peak < t.upper))) {
          relevant = false;
          break;
        }
      }
      if (!relevant) continue;
      std::map<QString, Triple> bestAxes;
      double bestRatio = -1;
      for (const auto& [axis, pt] : prev) {
        const double val = pt.peak;
        const Triple t = region.at(axis);
        Triple nt = t;
        double ratio;
        if (val < t.peak) {
          nt.lower = val;
          ratio = (val - t.peak) / (t.lower - t.peak);
        } else if (t.peak < val) {
          nt.upper = val;
          ratio = (val - t.peak) / (t.upper - t.peak);
        } else {
          continue;
        }
        if (ratio > bestRatio) {
          bestAxes.clear();
          bestRatio = ratio;
        }
        if (ratio == bestRatio) bestAxes[axis] = nt;
      }
      for (const auto& [axis, t] : bestAxes) region[axis] = t;
    }
    supports_.push_back(region);
  }
  for (size_t i = 0; i < locations_.size(); ++i) {
    std::map<size_t, double> dw;
    for (size_t j = 0; j < i; ++j) {
      double s = supportScalar(locations_[i], supports_[j]);
      if (s != 0.0) dw[j] = s;
    }
    deltaWeights_.push_back(dw);
  }
  valid_ = true;
}

std::vector<double> VariationModel::scalars(const Location& loc) const {
  std::vector<double> out;
  for (const Support& s : supports_) out.push_back(supportScalar(loc, s, extrapolate_, &axisRanges_));
  return out;
}

std::vector<std::vector<double>> VariationModel::deltaCoefficients() const {
  const size_t n = locations_.size();
  // Each delta as a combination of master values: delta_i = v[map i] - sum_j w_ij * delta_j.
  std::vector<std::vector<double>> deltas(n, std::vector<double>(n, 0.0));
  for (size_t i = 0; i < n; ++i) {
    deltas[i][reverseMapping_[i]] = 1.0;
    for (const auto& [j, w] : deltaWeights_[i])
      for (size_t m = 0; m < n; ++m) deltas[i][m] -= w * deltas[j][m];
  }
  return deltas;
}

std::vector<double> VariationModel::masterWeights(const Location& loc) const {
  const size_t n = locations_.size();
  const std::vector<std::vector<double>> deltas = deltaCoefficients();
  std::vector<double> s = scalars(loc);
  std::vector<double> weights(n, 0.0);
  for (size_t i = 0; i < n; ++i) {
    if (s[i] == 0.0) continue;
    for (size_t m = 0; m < n; ++m) weights[m] += s[i] * deltas[i][m];
  }
  return weights;
}

}  // namespace vq::interp
