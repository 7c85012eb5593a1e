#include "MAMutatorIndex.h"

#include "core/geometry/VQException.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double U = MALocationIndex::kUnset;

bool isSet(double v) { return v != U; }

bool isAxisIndex(long k) { return k >= 0 && k != MALocationIndex::kNotFound; }

// Two slots per side: the value nearest the current coordinate and the runner-up.
struct Side {
  double nearest = U;
  double runnerUp = U;
  // nearer(a, b): a lies nearer the current coordinate than b.
  template <typename Nearer>
  void visit(double v, Nearer nearer) {
    if (nearest == U || nearer(v, nearest)) {
      runnerUp = nearest;
      nearest = v;
    } else if (v != nearest) {
      runnerUp = v;
    }
  }
  void visitAbove(double v) {
    visit(v, [](double a, double b) { return a < b; });
  }
  void visitBelow(double v) {
    visit(v, [](double a, double b) { return a > b; });
  }
};

}  // namespace

MAMutatorIndex::MAMutatorIndex() : bias_(std::make_shared<MALocationIndex>()) {}

MAMutatorIndex::MAMutatorIndex(const std::vector<MALocationIndexPtr>& items) : MAMutatorIndex() {
  if (items.empty() || !items.front()) throw VQException("NSRangeException", "a mutator needs at least one item");
  bias_ = biasFromLocations(items);
  MALocationIndexPtr neutral;
  for (const MALocationIndexPtr& item : items) {
    MALocationIndexPtr d = item->subtract(*bias_);
    if (d->isOrigin()) {
      neutral = d;
      break;
    }
  }
  if (!neutral) neutral = items.front();
  setNeutral(neutral);
  computeDeltas(items);
}

MAMutatorIndex::MAMutatorIndex(const MALocationIndexPtr& neutral, const std::vector<MALocationIndexPtr>& items)
    : MAMutatorIndex() {
  bias_ = neutral;
  neutral_ = std::make_shared<MALocationIndex>(neutral->mathObject());
  for (unsigned k = 0; k < neutral->count(); ++k) neutral_->setPos(0, k);
  computeDeltas(items);
}

MALocationIndexPtr MAMutatorIndex::biasFromLocations(const std::vector<MALocationIndexPtr>& locations) {
  unsigned axisCount = 0;
  for (const auto& l : locations) axisCount = std::max(axisCount, l->count());
  auto bias = std::make_shared<MALocationIndex>();
  for (unsigned k = 0; k < axisCount; ++k) {
    std::vector<double> values;
    for (const auto& l : locations)
      if (k < l->count()) values.push_back(l->posAtIndex(k));
    // NaN sorts last, so the order stays strict.
    std::sort(values.begin(), values.end(), [](double a, double b) {
      if (std::isnan(a)) return false;
      if (std::isnan(b)) return true;
      return a < b;
    });
    bias->setPos(mostCommon(values), k);
  }
  return bias;
}

double MAMutatorIndex::mostCommon(const std::vector<double>& values) {
  if (values.empty()) return 0;
  double best = values.front();
  std::size_t bestCount = 0;
  for (std::size_t i = 0; i < values.size();) {
    std::size_t j = i + 1;
    while (j < values.size() && values[j] == values[i]) ++j;
    if (j - i > bestCount) {
      bestCount = j - i;
      best = values[i];
    }
    i = j;
  }
  return double(float(best));
}

void MAMutatorIndex::setNeutral(const MALocationIndexPtr& neutral) {
  neutral_ = neutral;
  if (!neutral->mathObject()) throw VQException("NSInvalidArgumentException", "the neutral item has no value");
  auto origin = std::make_shared<MALocationIndex>(neutral->mathObject()->__sub__(*neutral->mathObject()));
  addDelta(origin, "origin", false, true);
}

void MAMutatorIndex::computeDeltas(const std::vector<MALocationIndexPtr>& items) {
  std::vector<MALocationIndexPtr> onAxis, offAxis;
  for (const MALocationIndexPtr& item : items) {
    MALocationIndexPtr d = item->subtract(*bias_);
    if (d->isOrigin()) continue;
    if (!item->mathObject() || !neutral_ || !neutral_->mathObject())
      throw VQException("NSInvalidArgumentException", "an item has no value");
    d->setMathObject(item->mathObject()->copy()->__sub__(*neutral_->mathObject()));
    (isAxisIndex(d->isOnAxis()) ? onAxis : offAxis).push_back(d);
  }
  for (const auto& d : onAxis) addDelta(d, "", false, true);
  for (const auto& d : offAxis) addDelta(d, "", true, true);
}

void MAMutatorIndex::addDelta(const MALocationIndexPtr& location, const std::string& deltaName, bool punch,
                              bool axisOnly) {
  location->setName(deltaName);
  if (punch) {
    MAMathSupportPtr predicted = getInstance(*location, axisOnly, false);
    if (!predicted) throw VQException("mutator.error.MutatorError", "");
    location->setMathObject(location->mathObject()->__sub__(*predicted));
  }
  locations_.push_back(location);
}

MAMathSupportPtr MAMutatorIndex::makeInstance(const MALocationIndex& target) {
  MALocationIndexPtr relative = target.subtract(*bias_);
  MAMathSupportPtr sum = getInstance(*relative, false, false);
  if (!sum || !neutral_ || !neutral_->mathObject()) return sum;
  return sum->__add__(*neutral_->mathObject());
}

MAMathSupportPtr MAMutatorIndex::getInstance(const MALocationIndex& location, bool axisOnly, bool) {
  _collectAxisPoints();
  const std::vector<MALocationIndexPtr> list = getFactors(location, axisOnly);
  MAMathSupportPtr total;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const MALocationIndexPtr& l = list[i];
    if (i == 0) {
      if (!l->mathObject()) return nullptr;
      total = l->mathObject()->__scale__(l->factor());
    } else if (std::fabs(l->factor()) > 1e-15 && l->mathObject()) {
      total->addItem(*l->mathObject(), l->factor());
    }
  }
  return total;
}

void MAMutatorIndex::_collectAxisPoints() {
  for (const MALocationIndexPtr& l : locations_) {
    const long k = l->isOnAxis();
    if (!isAxisIndex(k)) continue;
    if (axes_.size() <= std::size_t(k)) axes_.resize(std::size_t(k) + 1);
    auto& list = axes_[std::size_t(k)];
    if (std::find(list.begin(), list.end(), l) == list.end()) list.push_back(l);
  }
}

std::vector<MALocationIndexPtr> MAMutatorIndex::_collectOffAxisPoints() const {
  std::vector<MALocationIndexPtr> out;
  for (const MALocationIndexPtr& l : locations_)
    if (isAxisIndex(l->isOnAxis()) && std::find(out.begin(), out.end(), l) == out.end()) out.push_back(l);
  return out;
}

std::vector<MALocationIndexPtr> MAMutatorIndex::getFactors(const MALocationIndex& location, bool axisOnly) {
  std::vector<MALimit> limits(axes_.size());
  getLimits(locations_, location, false, limits.data());
  for (const MALocationIndexPtr& l : locations_) l->setFactor(_accumulateFactors(location, *l, limits.data(), axisOnly));
  return locations_;
}

void MAMutatorIndex::getLimits(const std::vector<MALocationIndexPtr>& locations, const MALocationIndex& current,
                               bool, MALimit* limits) const {
  for (std::size_t k = 0; k < axes_.size(); ++k) limits[k] = {U, U, U};
  const unsigned cc = current.count();
  std::vector<Side> below(cc), above(cc);
  std::vector<double> equal(cc, U);
  std::vector<bool> reached(cc, false);
  for (const MALocationIndexPtr& l : locations) {
    for (unsigned k = 0; k < cc; ++k) {
      const double c = current.posAtIndex(k), p = l->posAtIndex(k);
      if (c == U || p == U) continue;
      if (std::fabs(c) < 1e-15 && std::fabs(p) < 1e-15) continue;
      reached[k] = true;
      if (below[k].nearest == U) {
        below[k] = Side{};
        above[k] = Side{};
        equal[k] = U;
        if (c > 0) below[k].nearest = 0;
        else if (c < 0) above[k].nearest = 0;
        else equal[k] = 0;
      }
      if (p - 1e-15 > c) above[k].visitAbove(p);
      else if (c > p + 1e-15) below[k].visitBelow(p);
      else equal[k] = c;
    }
  }
  for (std::size_t k = 0; k < axes_.size() && k < cc; ++k) {
    if (!reached[k]) continue;
    const Side& b = below[k];
    const Side& a = above[k];
    const double eq = equal[k];
    MALimit& lim = limits[k];
    if (isSet(a.nearest) && !isSet(b.nearest)) {
      if (isSet(eq)) lim = {U, eq, U};
      else if (isSet(a.runnerUp)) lim = {U, a.nearest, a.runnerUp};
    } else if (isSet(b.nearest) && !isSet(a.nearest)) {
      if (isSet(eq)) lim = {U, eq, U};
      else if (isSet(b.runnerUp)) lim = {b.runnerUp, b.nearest, U};
    } else {
      if (isSet(eq)) lim = {U, eq, U};
      else lim = {b.nearest, U, a.nearest};
    }
  }
}

double MAMutatorIndex::_accumulateFactors(const MALocationIndex& current, const MALocationIndex& d,
                                          const MALimit* limits, bool axisOnly) {
  const long axis = d.isOnAxis();
  double factor;
  if (axis == MALocationIndex::kNotFound) {
    factor = 1;
  } else if (axis < 0) {
    if (axisOnly) return 0;
    factor = _calcOffAxisFactor(current, d, limits);
  } else {
    const unsigned k = unsigned(axis);
    if (axes_.size() <= k) axes_.resize(k + 1);
    auto& list = axes_[k];
    const bool hasZero = std::any_of(list.begin(), list.end(),
                                     [k](const MALocationIndexPtr& l) { return std::fabs(l->posAtIndex(k)) < 0.0001; });
    if (!hasZero) {
      auto zero = std::make_shared<MALocationIndex>();
      zero->setPos(0, k);
      list.push_back(zero);
    }
    if (list.size() == 1) {
      const double f = current.posAtIndex(k);
      // No current coordinate on this axis: the instance does not move along it.
      factor = isSet(f) ? f * d.posAtIndex(k) : 0;
    } else {
      factor = _calcOnAxisFactor(current, k, list, d);
    }
  }
  if (std::isnan(factor) || factor > 10000) return 0;
  return factor;
}

double MAMutatorIndex::_calcOnAxisFactor(const MALocationIndex& current, unsigned k,
                                         const std::vector<MALocationIndexPtr>& deltasOnSameAxis,
                                         const MALocationIndex& deltaLocation) const {
  const double f = current.posAtIndex(k);
  const double v = deltaLocation.posAtIndex(k);
  if (!isSet(f)) return 0;  // nothing to measure from
  Side below, above;
  bool anyValue = false;
  double equal = U;
  for (const MALocationIndexPtr& l : deltasOnSameAxis) {
    const double x = l->posAtIndex(k);
    if (!isSet(x)) continue;
    anyValue = true;
    if (x < f) below.visitBelow(x);
    else if (x > f) above.visitAbove(x);
    else if (x == f) equal = std::min(equal, x);
  }
  if (!anyValue) return 0;
  constexpr double kFar = 10000000;
  if (equal < kFar) return (v == f || (f - 1e-15 < v && v < f + 1e-15)) ? 1 : 0;
  const double aN = above.nearest, aR = above.runnerUp, bN = below.nearest, bR = below.runnerUp;
  if (aN < kFar && isSet(bN)) {
    if (v > aN || v < bN) return 0;
    if (std::fabs(v - aN) < 0.0001) return (f - bN) / (aN - bN);
    return (f - aN) / (bN - aN);
  }
  // Outside the points the two nearest on that side extrapolate; one point alone cannot.
  if (aN < kFar && !isSet(bN)) {
    if (!isSet(aR)) return 0;
    if (std::fabs(v - aR) < 0.0001) return (f - aN) / (aR - aN);
    if (std::fabs(v - aN) < 0.0001) return (f - aR) / (aN - aR);
    return 0;
  }
  if (!isSet(aN) && isSet(bN)) {
    if (!isSet(bR)) return 0;
    if (std::fabs(v - bR) < 0.00001) return (f - bN) / (bR - bN);
    if (std::fabs(v - bN) < 0.00001) return (f - bR) / (bN - bR);
    return 0;
  }
  return 0;
}

double MAMutatorIndex::_calcOffAxisFactor(const MALocationIndex& current, const MALocationIndex& d,
                                          const MALimit* limits) const {
  double product = 1;
  for (std::size_t k = 0; k < axes_.size(); ++k) {
    const MALimit& lim = limits[k];
    if (!isSet(lim.lower) && !isSet(lim.middle) && !isSet(lim.upper)) continue;
    const double f = current.posAtIndex(unsigned(k)), v = d.posAtIndex(unsigned(k));
    double r;
    if (isSet(lim.upper) && v > lim.upper) {
      r = 0;
    } else if (isSet(lim.lower) && v < lim.lower) {
      r = 0;
    } else if (v - 1e-15 > f) {
      if (!isSet(lim.lower)) {
        if (isSet(lim.middle) && isSet(lim.upper)) {
          r = std::fabs(lim.upper - f) / std::fabs(lim.upper - lim.middle);
          if (!(std::fabs(v - lim.middle) < 1e-15)) r = 1 - r;
        } else {
          r = 0;
        }
      } else {
        r = isSet(lim.upper) ? (f - lim.lower) / (lim.upper - lim.lower) : 0;
      }
    } else if (f > v + 1e-15) {
      if (!isSet(lim.lower)) {
        r = 0;
      } else if (isSet(lim.upper)) {
        r = (lim.upper - f) / (lim.upper - lim.lower);
      } else if (isSet(lim.middle)) {
        r = std::fabs(f - lim.lower) / std::fabs(lim.middle - lim.lower);
        if (!(std::fabs(v - lim.middle) < 1e-15)) r = 1 - r;
      } else {
        r = 0;
      }
    } else {
      r = 1;
    }
    product *= double(float(r));
  }
  return product;
}
