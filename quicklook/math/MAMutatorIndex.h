// Piecewise-linear interpolation of values over a design space from samples, by differences from a
// neutral sample.
#pragma once

#include "MALocationIndex.h"

#include <string>
#include <vector>

struct MALimit {
  double lower;
  double middle;
  double upper;
};

class MAMutatorIndex {
public:
  MAMutatorIndex();
  // items: locations with values; must not be empty.
  explicit MAMutatorIndex(const std::vector<MALocationIndexPtr>& items);
  MAMutatorIndex(const MALocationIndexPtr& neutral, const std::vector<MALocationIndexPtr>& items);

  // target in absolute coordinates.
  MAMathSupportPtr makeInstance(const MALocationIndex& target);
  // location relative to the bias; null when there is nothing to sum.
  MAMathSupportPtr getInstance(const MALocationIndex& location, bool axisOnly, bool getFactors);
  std::vector<MALocationIndexPtr> getFactors(const MALocationIndex& location, bool axisOnly);

  static MALocationIndexPtr biasFromLocations(const std::vector<MALocationIndexPtr>& locations);
  // values sorted ascending; the most frequent, smallest on a tie, rounded to single precision.
  static double mostCommon(const std::vector<double>& values);

  void setNeutral(const MALocationIndexPtr& neutral);
  // "mutator.error.MutatorError" when punching finds no instance.
  void addDelta(const MALocationIndexPtr& location, const std::string& deltaName, bool punch, bool axisOnly);
  void computeDeltas(const std::vector<MALocationIndexPtr>& items);
  void _collectAxisPoints();
  std::vector<MALocationIndexPtr> _collectOffAxisPoints() const;
  // limits: one per entry of axes().
  void getLimits(const std::vector<MALocationIndexPtr>& locations, const MALocationIndex& current, bool verbose,
                 MALimit* limits) const;
  double _accumulateFactors(const MALocationIndex& current, const MALocationIndex& deltaLocation,
                            const MALimit* limits, bool axisOnly);
  double _calcOnAxisFactor(const MALocationIndex& current, unsigned deltaAxis,
                           const std::vector<MALocationIndexPtr>& deltasOnSameAxis,
                           const MALocationIndex& deltaLocation) const;
  double _calcOffAxisFactor(const MALocationIndex& current, const MALocationIndex& deltaLocation,
                            const MALimit* limits) const;

  const std::vector<MALocationIndexPtr>& locations() const { return locations_; }
  const std::vector<MALocationIndexPtr>& collectLocations() const { return locations_; }
  const std::vector<MALocationIndexPtr>& _allLocations() const { return locations_; }
  void setLocations(std::vector<MALocationIndexPtr> l) { locations_ = std::move(l); }
  const std::vector<std::vector<MALocationIndexPtr>>& axes() const { return axes_; }
  const MALocationIndexPtr& neutral() const { return neutral_; }
  const MALocationIndexPtr& bias() const { return bias_; }

private:
  std::vector<std::vector<MALocationIndexPtr>> axes_;
  std::vector<MALocationIndexPtr> locations_;
  MALocationIndexPtr neutral_;
  MALocationIndexPtr bias_;
};
