// A candidate of the coefficient search: coefficients per master and the location it reaches on the
// axes not yet resolved.
#pragma once

#include <cstdint>
#include <vector>

namespace coefficients_detail {
constexpr double kTolerance = 1e-7;
inline bool nearly_zero(double v) { return (v < 0 ? -v : v) < kTolerance; }
inline bool nearly_one(double v) { return nearly_zero(v - 1.0); }
inline bool not_nearly_zero(double v) { return (v < 0 ? -v : v) > kTolerance; }
inline bool nearly_equal(double a, double b) { return nearly_zero(a - b); }
}  // namespace coefficients_detail

struct Solution {
  std::vector<double> c;            // empty: discarded
  std::vector<double> coordinates;
  int16_t used_masters = 0;
  double negative_sum = 0;

  Solution() = default;
  // Copies both, counts used_masters; negative_sum starts at 1.0.
  Solution(const std::vector<double>& coefficients, const std::vector<double>& coords);

  bool discarded() const { return c.empty(); }
  void discard() { c.clear(); }
  // Recounts used_masters and negative_sum from c.
  void recount();
  void add_difference(const Solution& plus, const Solution& minus);
  void add_if_new(std::vector<Solution>& list) const;
  int16_t worst_used_master_ranking(const std::vector<int16_t>& ranking) const;
  void limit_worst_used_master_ranking(const std::vector<int16_t>& ranking, int16_t limit);
  // The average of the kept candidates' first n coefficients.
  static std::vector<double> blend(const std::vector<Solution>& candidates, std::size_t n);
};
