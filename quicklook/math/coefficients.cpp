#include "coefficients.h"

#include "core/geometry/VQException.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include "platform/CNumbers.h"

using namespace coefficients_detail;

#define COEFF_CHECK(cond, text)                                        \
  do {                                                                 \
    if (!(cond)) throw VQException("InternalInconsistency", text);     \
  } while (0)

namespace {

// The budget of the search running on this thread; none outside anyCoeffs.
struct Spending {
  CoeffBudget budget;
  std::uint64_t work = 0;
};
thread_local Spending* spending = nullptr;

void charge(std::uint64_t units) {
  if (!spending) return;
  spending->work += units;
  if (spending->work > spending->budget.work) throw CoeffSearchTooLarge();
}

// Candidates about to be held at once, each with one coefficient per master.
void hold(std::size_t candidates, std::size_t masters) {
  if (spending && candidates * masters > spending->budget.cells) throw CoeffSearchTooLarge();
}

bool sameLocation(const CoeffLocation& a, const CoeffLocation& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!(a[i] == b[i])) return false;
  return true;
}

void checkFinite(const Solution& s) {
  for (double v : s.c) COEFF_CHECK(std::isfinite(v), "isfinite( c[i] )");
  for (double v : s.coordinates) COEFF_CHECK(std::isfinite(v), "isfinite( coordinates[i] )");
}

// c_i + (c_j - c_i)·t, with the given coordinates.
Solution combine(const Solution& a, const Solution& b, double t, std::vector<double> coordinates) {
  COEFF_CHECK(a.c.size() == b.c.size(), "c.size() == other1.c.size()");
  charge(a.c.size() + 1);
  Solution s;
  s.c.resize(a.c.size());
  for (std::size_t i = 0; i < a.c.size(); ++i) s.c[i] = a.c[i] + (b.c[i] - a.c[i]) * t;
  s.coordinates = std::move(coordinates);
  s.recount();
  return s;
}

std::vector<double> withoutLast(const std::vector<double>& v) { return {v.begin(), v.end() - 1}; }

std::vector<double> blendCoordinates(const Solution& a, const Solution& b, double t, std::size_t n) {
  std::vector<double> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = a.coordinates[i] + (b.coordinates[i] - a.coordinates[i]) * t;
  return out;
}

bool sameSignPattern(const Solution& a, const Solution& b) {
  if (a.c.size() != b.c.size()) return false;
  charge(a.c.size() + 1);
  for (std::size_t i = 0; i < a.c.size(); ++i) {
    if ((a.c[i] < -kTolerance) != (b.c[i] < -kTolerance)) return false;
    if ((a.c[i] > kTolerance) != (b.c[i] > kTolerance)) return false;
  }
  return true;
}

std::vector<Solution> consolidateBySignPattern(const std::vector<Solution>& fresh) {
  std::vector<Solution> kept;
  for (const Solution& s : fresh) {
    auto match = std::find_if(kept.begin(), kept.end(), [&](const Solution& k) { return sameSignPattern(k, s); });
    if (match == kept.end()) {
      kept.push_back(s);
    } else if (match->negative_sum == 0) {
      kept.push_back(s);
    } else if (s.negative_sum > match->negative_sum) {
      *match = s;
    }
  }
  return kept;
}

std::vector<Solution> consolidateByMaster(const std::vector<Solution>& fresh, bool tieLimit) {
  std::vector<Solution> kept;
  const std::size_t masters = fresh.empty() ? 0 : fresh.front().c.size();
  std::vector<bool> taken(fresh.size(), false);
  for (std::size_t k = 0; k < masters; ++k) {
    std::vector<std::size_t> selection;
    double selNeg = 0;
    int16_t selUsed = 0;
    for (std::size_t idx = 0; idx < fresh.size(); ++idx) {
      const Solution& s = fresh[idx];
      if (k >= s.c.size() || !not_nearly_zero(s.c[k])) continue;
      if (selection.empty() || s.negative_sum > selNeg + kTolerance) {
        selection = {idx};
        selNeg = s.negative_sum;
        selUsed = s.used_masters;
      } else if (std::fabs(s.negative_sum - selNeg) < kTolerance) {
        if (s.used_masters < selUsed) {
          selection = {idx};
          selNeg = s.negative_sum;
          selUsed = s.used_masters;
        } else if (s.used_masters == selUsed && (!tieLimit || selection.size() < 6)) {
          selection.push_back(idx);
        }
      }
    }
    charge(fresh.size() + 1);
    for (std::size_t idx : selection) {
      if (taken[idx]) continue;
      taken[idx] = true;
      charge((kept.size() + 1) * (masters + 1));
      fresh[idx].add_if_new(kept);
    }
  }
  return kept;
}

// One pass of determine_solutions: resolves the target's last axis. Returns whether it could.
bool resolveLastAxis(std::vector<Solution>& candidates, const CoeffLocation& target, bool tieLimit) {
  const std::size_t n = candidates.size();
  std::vector<bool> is_taken(n, false);
  std::vector<int16_t> number_of_partners(n, 0);
  std::vector<Solution> fresh;
  std::vector<double> offTarget;
  const double last = target.back();

  // last_is_on_target
  for (std::size_t i = 0; i < n; ++i) {
    const Solution& s = candidates[i];
    if (s.discarded()) continue;
    COEFF_CHECK(s.coordinates.size() == target.size(), "coordinates.size() == target.size()");
    if (nearly_equal(s.coordinates.back(), last)) {
      Solution copy = s;
      copy.coordinates.pop_back();
      fresh.push_back(std::move(copy));
      is_taken[i] = true;
      ++number_of_partners[i];
    } else if (offTarget.size() < 2 && (offTarget.empty() || s.coordinates.back() != offTarget.front())) {
      offTarget.push_back(s.coordinates.back());
    }
  }
  const std::size_t onTarget = fresh.size();
  COEFF_CHECK(is_taken.size() == n, "is_taken.size() == solutions_size_init");
  COEFF_CHECK(number_of_partners.size() == n, "number_of_partners.size() == solutions_size_init");

  if (target.size() == 1) {
    // reduce_dimension_1D
    for (std::size_t i = 0; i < n; ++i) {
      const Solution& a = candidates[i];
      if (a.discarded() || is_taken[i]) continue;
      charge(n - i);
      for (std::size_t j = i + 1; j < n; ++j) {
        const Solution& b = candidates[j];
        if (b.discarded() || is_taken[j]) continue;
        COEFF_CHECK(a.coordinates.size() == 1, "other1.coordinates.size() == 1");
        COEFF_CHECK(b.coordinates.size() == 1, "other2.coordinates.size() == 1");
        if (nearly_equal(a.coordinates[0], b.coordinates[0])) continue;
        const double t = (last - a.coordinates[0]) / (b.coordinates[0] - a.coordinates[0]);
        Solution s = combine(a, b, t, {});
        COEFF_CHECK(s.coordinates.empty(), "coordinates.empty()");
        hold(n + fresh.size() + 1, s.c.size());
        fresh.push_back(std::move(s));
      }
    }
  } else {
    // equal_blend of the candidates already on target
    for (std::size_t i = 0; i < onTarget; ++i)
      for (std::size_t j = i + 1; j < onTarget; ++j) {
        const Solution a = fresh[i], b = fresh[j];
        COEFF_CHECK(a.coordinates.size() == b.coordinates.size(),
                    "other1.coordinates.size() == other2.coordinates.size()");
        Solution s = combine(a, b, 0.5, blendCoordinates(a, b, 0.5, a.coordinates.size()));
        checkFinite(s);
        hold(n + fresh.size() + 1, s.c.size());
        fresh.push_back(std::move(s));
      }

    if (onTarget == 0 || offTarget.size() != 1) {
      // reduce_dimension_perfect
      for (std::size_t i = 0; i < n; ++i) {
        if (candidates[i].discarded() || is_taken[i]) continue;
        charge((n - i) * (candidates[i].coordinates.size() + 1));
        for (std::size_t j = i + 1; j < n; ++j) {
          const Solution& a = candidates[i];
          const Solution& b = candidates[j];
          if (b.discarded() || is_taken[j]) continue;
          COEFF_CHECK(a.coordinates.size() == b.coordinates.size(),
                      "other1.coordinates.size() == other2.coordinates.size()");
          if (a.used_masters != b.used_masters) continue;
          if (nearly_equal(a.coordinates.back(), b.coordinates.back())) continue;
          bool restEqual = true;
          for (std::size_t k = 0; k + 1 < a.coordinates.size() && restEqual; ++k)
            restEqual = nearly_equal(a.coordinates[k], b.coordinates[k]);
          if (!restEqual) continue;
          const double t = (last - a.coordinates.back()) / (b.coordinates.back() - a.coordinates.back());
          Solution s = combine(a, b, t, withoutLast(a.coordinates));
          COEFF_CHECK(s.coordinates.size() == a.coordinates.size() - 1,
                      "coordinates.size() == other1.coordinates.size() - 1");
          hold(n + fresh.size() + 1, s.c.size());
          fresh.push_back(std::move(s));
          ++number_of_partners[i];
          ++number_of_partners[j];
          is_taken[i] = true;
          is_taken[j] = true;
        }
      }
      // reduce_dimension
      for (std::size_t i = 0; i < n; ++i) {
        if (candidates[i].discarded()) continue;
        charge(n - i);
        for (std::size_t j = i + 1; j < n; ++j) {
          const Solution& a = candidates[i];
          const Solution& b = candidates[j];
          if (b.discarded() || (is_taken[i] && is_taken[j])) continue;
          if (number_of_partners[i] >= 2 && number_of_partners[j] >= 2) continue;
          COEFF_CHECK(a.coordinates.size() == b.coordinates.size(),
                      "other1.coordinates.size() == other2.coordinates.size()");
          const double ai = a.coordinates.back(), bj = b.coordinates.back();
          if (nearly_equal(ai, last) || nearly_equal(bj, last) || nearly_equal(ai, bj)) continue;
          const double t = (last - ai) / (bj - ai);
          Solution s = combine(a, b, t, blendCoordinates(a, b, t, a.coordinates.size() - 1));
          COEFF_CHECK(s.coordinates.size() == b.coordinates.size() - 1,
                      "coordinates.size() == other2.coordinates.size() - 1");
          checkFinite(s);
          hold(n + fresh.size() + 1, s.c.size());
          fresh.push_back(std::move(s));
          ++number_of_partners[i];
          ++number_of_partners[j];
        }
      }
    } else {
      // Every off-target candidate shares one value here: move on-target candidates by differences
      // within the off-target plane.
      for (std::size_t i = 0; i < n; ++i) {
        if (candidates[i].discarded() || is_taken[i]) continue;
        if (number_of_partners[i] > 2) break;
        for (std::size_t j = i + 1; j < n; ++j) {
          if (candidates[j].discarded() || is_taken[j] || number_of_partners[j] > 2) continue;
          charge(2 * (fresh.size() + 1) * (fresh.front().c.size() + 1));
          hold(n + fresh.size() + 2, fresh.front().c.size());
          Solution plus = fresh.front();
          plus.add_difference(candidates[i], candidates[j]);
          plus.add_if_new(fresh);
          Solution minus = fresh.front();
          minus.add_difference(candidates[j], candidates[i]);
          minus.add_if_new(fresh);
          number_of_partners[i] += 2;
          number_of_partners[j] += 2;
        }
      }
    }
  }

  if (fresh.empty()) {
    for (Solution& s : candidates)
      if (!s.coordinates.empty()) s.coordinates.pop_back();
    return false;
  }
  if (target.size() == 1 || fresh.size() < 50) candidates = consolidateBySignPattern(fresh);
  else candidates = consolidateByMaster(fresh, tieLimit);
  return true;
}

}  // namespace

bool tidy_up(CoeffLocation& target, CoeffLocations& masters) {
  if (masters.empty() || target.empty()) return false;
  std::size_t axis = 0;
  while (axis < target.size()) {
    for (const CoeffLocation& m : masters)
      if (m.size() != target.size()) return false;
    const double first = masters.front()[axis];
    bool constant = true;
    for (const CoeffLocation& m : masters)
      if (!(m[axis] == first)) constant = false;
    if (constant) {
      for (CoeffLocation& m : masters) m.erase(m.begin() + std::ptrdiff_t(axis));
      target.erase(target.begin() + std::ptrdiff_t(axis));
    } else {
      ++axis;
    }
  }
  return !target.empty();
}

std::vector<int16_t> masters_ranking(const CoeffLocations& masters, const CoeffLocation& target,
                                     const std::vector<bool>& flags) {
  const std::size_t n = masters.size();
  charge(n * n * (target.size() + 1));
  std::vector<int16_t> ranks(n, 0);
  auto flagged = [&](std::size_t i) { return i < flags.size() && flags[i]; };
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t a = 0; a < target.size(); ++a)
      if (nearly_equal(masters[i][a], target[a])) ranks[i] = int16_t(ranks[i] + 10);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j) {
      bool iBehindJ = true, jBehindI = true;
      for (std::size_t a = 0; a < target.size(); ++a) {
        const double b = masters[i][a], am = masters[j][a], t = target[a];
        if (nearly_equal(b, am)) continue;
        const bool jBetween = (b - t) * (am - b) <= -kTolerance && (am - b) * (am - t) < kTolerance;
        const bool iBetween = (b - t) * (am - b) > -kTolerance;
        if (!jBetween) iBehindJ = false;
        if (!iBetween) jBehindI = false;
      }
      if (iBehindJ && jBehindI) {
        std::printf("oh no! this should never happen! %i and %i behind each other!\n", int(i), int(j));
        continue;
      }
      if (iBehindJ && !flagged(j)) ranks[i] = int16_t(ranks[i] - 1);
      if (jBehindI && !flagged(i)) ranks[j] = int16_t(ranks[j] - 1);
    }
  return ranks;
}

std::vector<Solution> pure_master_solutions(const CoeffLocations& masters, const std::vector<int16_t>& ranks,
                                            int16_t threshold) {
  std::vector<Solution> out;
  for (std::size_t i = 0; i < masters.size(); ++i) {
    if (!ranks.empty() && ranks[i] < threshold) continue;
    Solution s(std::vector<double>(masters.size(), 0.0), masters[i]);
    s.c[i] = 1;
    COEFF_CHECK(!s.c.empty(), "! solution.c.empty()");
    out.push_back(std::move(s));
  }
  return out;
}

bool determine_solutions(std::vector<Solution>& candidates, CoeffLocation target, bool tieLimit) {
  if (candidates.empty()) return false;
  bool success = true;
  while (!target.empty()) {
    if (!resolveLastAxis(candidates, target, tieLimit)) success = false;
    target.pop_back();
  }
  return success;
}

void avoid_extrapolations(std::vector<Solution>& candidates) {
  for (const Solution& s : candidates)
    if (!s.discarded() && s.negative_sum == 0) {
      for (Solution& o : candidates)
        if (!o.discarded() && o.negative_sum < 0) o.discard();
      return;
    }
  double best = -100;
  for (const Solution& s : candidates)
    if (!s.discarded()) best = std::max(best, s.negative_sum);
  const double limit = best * double(candidates.size()) - 0.05;
  for (Solution& s : candidates)
    if (!s.discarded() && s.negative_sum < limit) s.discard();

  if (candidates.empty() || candidates.front().discarded()) return;
  const std::size_t masters = candidates.front().c.size();
  bool changed = true;
  while (changed) {
    changed = false;
    charge(masters * (candidates.size() + 1));
    for (std::size_t k = 0; k < masters; ++k) {
      long largest = -1, mostNegative = -1;
      int count = 0;
      for (std::size_t idx = 0; idx < candidates.size(); ++idx) {
        const Solution& s = candidates[idx];
        if (s.discarded() || k >= s.c.size() || !(std::fabs(s.c[k]) >= kTolerance)) continue;
        ++count;
        if (largest < 0 || s.c[k] > candidates[std::size_t(largest)].c[k]) largest = long(idx);
        else if (mostNegative < 0 || s.c[k] < candidates[std::size_t(mostNegative)].c[k]) mostNegative = long(idx);
      }
      if (mostNegative >= 0 && largest >= 0 && candidates[std::size_t(mostNegative)].c[k] < -kTolerance &&
          candidates[std::size_t(largest)].c[k] > kTolerance && count > 2) {
        candidates[std::size_t(mostNegative)].discard();
        candidates[std::size_t(largest)].discard();
        changed = true;
      }
    }
  }
}

void prefer_best_ranked_solutions(std::vector<Solution>& candidates, const std::vector<int16_t>& ranks) {
  int16_t best = -32768;
  for (const Solution& s : candidates) best = std::max(best, s.worst_used_master_ranking(ranks));
  for (Solution& s : candidates) s.limit_worst_used_master_ranking(ranks, best);
}

std::vector<double> anyCoeffs(CoeffLocations masters, CoeffLocation target, bool tieLimit, const CoeffBudget& budget) {
  Spending spent{budget};
  struct Scope {
    Spending* previous;
    Spending& mine;
    ~Scope() {
      spending = previous;
      if (mine.budget.spent) *mine.budget.spent = std::min(mine.work, mine.budget.work);
    }
  } scope{spending, spent};
  spending = &spent;
  for (std::size_t i = 0; i < masters.size(); ++i)
    if (sameLocation(masters[i], target)) {
      std::vector<double> unit(masters.size(), 0.0);
      unit[i] = 1;
      return unit;
    }
  if (!tidy_up(target, masters)) return {};
  const std::size_t d = target.size(), n = masters.size();
  std::vector<Solution> candidates;

  if (d + 1 >= n) {
    candidates = pure_master_solutions(masters, {}, 0);
    determine_solutions(candidates, target, tieLimit);
  } else {
    std::vector<int16_t> ranks = masters_ranking(masters, target, std::vector<bool>(n, false));
    std::vector<int16_t> sorted = ranks;
    std::sort(sorted.begin(), sorted.end());
    std::size_t position = n - d;
    if (sorted[position] <= 0) --position;
    candidates = pure_master_solutions(masters, ranks, sorted[position]);
    std::size_t remembered = candidates.size();
    bool ok = determine_solutions(candidates, target, tieLimit);
    while (!ok && position > 0) {
      --position;
      if (position == 0) break;
      std::vector<Solution> looser = pure_master_solutions(masters, ranks, sorted[position]);
      if (looser.size() != remembered) {
        candidates = std::move(looser);
        remembered = candidates.size();
        ok = determine_solutions(candidates, target, tieLimit);
      }
    }

    double best = -DBL_MAX;
    for (const Solution& s : candidates) {
      if (s.discarded()) continue;
      best = std::max(best, s.negative_sum);
      if (best == 0) break;
    }
    if (best != 0 && candidates.size() <= 2 * n) {
      const std::vector<double> average = Solution::blend(candidates, n);
      std::vector<bool> flags(n);
      for (std::size_t i = 0; i < n; ++i) flags[i] = average[i] < -kTolerance;
      ranks = masters_ranking(masters, target, flags);
      std::vector<Solution> second = pure_master_solutions(masters, ranks, sorted[position]);
      if (second.size() != remembered) {
        determine_solutions(second, target, tieLimit);
        for (const Solution& s : second) {
          charge((candidates.size() + 1) * (n + 1));
          if (!(s.negative_sum < best)) s.add_if_new(candidates);
        }
      }
    }
    avoid_extrapolations(candidates);
    prefer_best_ranked_solutions(candidates, ranks);
  }

  std::vector<double> blended = Solution::blend(candidates, n);
  COEFF_CHECK(blended.size() == masters.size(), "blended.size() == masters.size()");
  return blended;
}

void remove_very_small_results(std::vector<double>& values, double tolerance) {
  double removed = 0;
  bool any = false;
  std::size_t kept = 0;
  for (double& v : values) {
    if (std::fabs(v) < tolerance) {
      removed += v;
      v = 0;
      any = true;
    } else {
      ++kept;
    }
  }
  if (!any || kept == 0) return;
  const double share = removed / double(kept);
  for (double& v : values)
    if (!(std::fabs(v) < tolerance) && v != 0) v += share;
}

std::vector<double> anyCoeffs_tolerant(const CoeffLocations& masters, const CoeffLocation& target, bool tieLimit) {
  CoeffLocations used;
  std::vector<std::size_t> index;
  for (std::size_t i = 0; i < masters.size(); ++i) {
    if (masters[i].empty()) continue;
    bool repeat = false;
    for (std::size_t j = 0; j < i && !repeat; ++j) repeat = sameLocation(masters[i], masters[j]);
    if (repeat) continue;
    used.push_back(masters[i]);
    index.push_back(i);
  }
  const std::vector<double> solved = anyCoeffs(used, target, tieLimit);
  if (solved.size() != used.size() || solved.empty()) return {};
  std::vector<double> out(masters.size(), 0.0);
  for (std::size_t k = 0; k < index.size(); ++k) out[index[k]] = solved[k];
  return out;
}

std::vector<double> anyCoeffs_tolerant_no_approximation(const CoeffLocations& masters, const CoeffLocation& target,
                                                        bool tieLimit) {
  std::vector<double> c = anyCoeffs_tolerant(masters, target, tieLimit);
  if (c.size() != masters.size()) return {};
  for (std::size_t a = 0; a < target.size(); ++a) {
    double sum = 0;
    for (std::size_t i = 0; i < masters.size(); ++i)
      if (c[i] != 0 && a < masters[i].size()) sum += c[i] * masters[i][a];
    if (!(std::fabs(sum - target[a]) <= kTolerance)) return {};
  }
  return c;
}

void print_input(const CoeffLocations& masters, const CoeffLocation& target) {
  std::printf("\nmasters = {");
  for (const CoeffLocation& m : masters) {
    std::printf("\t{ ");
    for (double v : m) std::printf("%*i, ", 3, int(v));
    std::printf("}, ");
  }
  std::printf("};");
  std::printf("\ntarget = { ");
  for (double v : target) std::printf("%*i, ", 3, int(v));
  std::printf("};\n");
}

void print_solution(const std::vector<double>& coefficients) {
  platform::cnum::Scope c;
  std::printf("\nsolution = { ");
  for (double v : coefficients) std::printf("%2.5f, ", v);
  std::printf("};\n");
}

void print_all_solutions(const std::vector<Solution>&) {}
