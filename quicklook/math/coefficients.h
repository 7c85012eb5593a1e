// Weights for master locations so that their weighted sum reaches a target location, preferring
// interpolation over extrapolation, few masters over many and masters near the target.
#pragma once

#include "Solution.h"

#include <cstdint>
#include <stdexcept>
#include <vector>

using CoeffLocation = std::vector<double>;
using CoeffLocations = std::vector<CoeffLocation>;

// What one search may spend. The search combines candidates pair by pair, pass after pass, and a
// smart glyph of hundreds of layers on a dozen axes makes that take minutes and gigabytes; past
// either limit the search stops and throws CoeffSearchTooLarge, and the caller weighs the masters
// another way. `work` counts coefficient cells built, compared or visited; `cells` bounds the
// coefficient cells that candidates hold at once (8 bytes each).
struct CoeffBudget {
  std::uint64_t work = 40'000'000;
  std::size_t cells = 4'000'000;
  std::uint64_t* spent = nullptr;  // receives the work done, when given
};

struct CoeffSearchTooLarge : std::runtime_error {
  CoeffSearchTooLarge() : std::runtime_error("the coefficient search needs more than its budget") {}
};

// One coefficient per master summing to 1; a unit vector on an exact hit; empty when there are no
// masters, no axis on which they differ, or a master of another length than the target.
// Throws VQException("InternalInconsistency", check) when an internal check fails, and
// CoeffSearchTooLarge past the budget.
std::vector<double> anyCoeffs(CoeffLocations masters, CoeffLocation target, bool tieLimit,
                              const CoeffBudget& budget = CoeffBudget());
std::vector<double> anyCoeffs_tolerant(const CoeffLocations& masters, const CoeffLocation& target, bool tieLimit);
std::vector<double> anyCoeffs_tolerant_no_approximation(const CoeffLocations& masters, const CoeffLocation& target,
                                                        bool tieLimit);
// Zeroes entries below tolerance and spreads their sum evenly over the kept entries.
void remove_very_small_results(std::vector<double>& values, double tolerance);

// The steps of the search.
bool tidy_up(CoeffLocation& target, CoeffLocations& masters);
std::vector<int16_t> masters_ranking(const CoeffLocations& masters, const CoeffLocation& target,
                                     const std::vector<bool>& flags);
std::vector<Solution> pure_master_solutions(const CoeffLocations& masters, const std::vector<int16_t>& ranks,
                                            int16_t threshold);
bool determine_solutions(std::vector<Solution>& candidates, CoeffLocation target, bool tieLimit);
void avoid_extrapolations(std::vector<Solution>& candidates);
void prefer_best_ranked_solutions(std::vector<Solution>& candidates, const std::vector<int16_t>& ranks);

// Debug printers.
void print_input(const CoeffLocations& masters, const CoeffLocation& target);
void print_solution(const std::vector<double>& coefficients);
void print_all_solutions(const std::vector<Solution>& candidates);
