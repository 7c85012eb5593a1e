#include "Solution.h"

#include "core/geometry/VQException.h"

#include <algorithm>

using namespace coefficients_detail;

#define COEFF_CHECK(cond, text) \
  do {                          \
    if (!(cond)) throw VQException("InternalInconsistency", text); \
  } while (0)

Solution::Solution(const std::vector<double>& coefficients, const std::vector<double>& coords)
    : c(coefficients), coordinates(coords) {
  used_masters = 0;
  for (double v : c)
    if (not_nearly_zero(v)) ++used_masters;
  negative_sum = 1.0;
}

void Solution::recount() {
  used_masters = 0;
  negative_sum = 0;
  for (double v : c) {
    if (not_nearly_zero(v)) ++used_masters;
    if (v < -kTolerance) negative_sum += v;
  }
}

void Solution::add_difference(const Solution& plus, const Solution& minus) {
  COEFF_CHECK((plus.coordinates.size() == coordinates.size() && minus.coordinates.size() == coordinates.size()) ||
                  (!plus.coordinates.empty() && !minus.coordinates.empty() &&
                   nearly_equal(plus.coordinates.back(), minus.coordinates.back())),
              "( other_plus.coordinates.size() == coordinates.size() && other_minus.coordinates.size() == "
              "coordinates.size() ) || nearly_equal( other_plus.coordinates.back(), "
              "other_minus.coordinates.back() )");
  used_masters = 0;
  negative_sum = 0;
  for (std::size_t i = 0; i < c.size() && i < plus.c.size() && i < minus.c.size(); ++i) c[i] += plus.c[i] - minus.c[i];
  recount();
  for (std::size_t i = 0; i < coordinates.size() && i < plus.coordinates.size() && i < minus.coordinates.size(); ++i)
    coordinates[i] += plus.coordinates[i] - minus.coordinates[i];
}

void Solution::add_if_new(std::vector<Solution>& list) const {
  if (discarded()) return;
  for (const Solution& other : list) {
    if (other.c.size() != c.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < c.size() && same; ++i) same = nearly_equal(c[i], other.c[i]);
    if (same) return;
  }
  list.push_back(*this);
}

int16_t Solution::worst_used_master_ranking(const std::vector<int16_t>& ranking) const {
  if (discarded()) return -32768;
  COEFF_CHECK(ranking.size() == c.size(), "ranking.size() == c.size()");
  int16_t worst = 32767;
  for (std::size_t i = 0; i < c.size(); ++i)
    if (not_nearly_zero(c[i])) worst = std::min(worst, ranking[i]);
  return worst;
}

void Solution::limit_worst_used_master_ranking(const std::vector<int16_t>& ranking, int16_t limit) {
  COEFF_CHECK(c.empty() || ranking.size() == c.size(), "c.empty() || ranking.size() == c.size()");
  for (std::size_t i = 0; i < c.size(); ++i)
    if (not_nearly_zero(c[i]) && ranking[i] < limit) {
      discard();
      return;
    }
}

std::vector<double> Solution::blend(const std::vector<Solution>& candidates, std::size_t n) {
  std::vector<double> sum(n, 0.0);
  for (const Solution& s : candidates) {
    if (s.discarded()) continue;
    for (std::size_t i = 0; i < n && i < s.c.size(); ++i) sum[i] += s.c[i];
  }
  double total = 0;
  for (double v : sum) total += v;
  for (double& v : sum) v /= total;
  return sum;
}
