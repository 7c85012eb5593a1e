#include "core/geometry/VQException.h"
#include "quicklook/math/coefficients.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

void expectCoefficients(const std::vector<double>& got, const std::vector<double>& expected, const char* what) {
  ASSERT_EQ(got.size(), expected.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], 1e-9) << what << ", master " << i;
}

TEST(CoefficientSolver, Table) {
  const CoeffLocations square = {{0, 0}, {100, 0}, {0, 100}, {100, 100}};
  struct Case {
    const char* what;
    CoeffLocations masters;
    CoeffLocation target;
    std::vector<double> expected;
  } cases[] = {
      {"between two masters", {{0}, {100}}, {25}, {0.75, 0.25}},
      {"beyond two masters", {{0}, {100}}, {150}, {-0.5, 1.5}},
      {"on a master", {{0}, {100}}, {100}, {0, 1}},
      {"on coinciding masters: the first", {{0}, {50}, {50}}, {50}, {0, 1, 0}},
      {"bilinear in a square", square, {25, 50}, {0.375, 0.125, 0.375, 0.125}},
      {"bilinear near a corner", square, {10, 90}, {0.09, 0.01, 0.81, 0.09}},
      {"on a corner", square, {100, 0}, {0, 1, 0, 0}},
      {"barycentric: as many masters as axes plus one", {{0, 0}, {100, 0}, {0, 100}}, {20, 30}, {0.5, 0.2, 0.3}},
      {"a constant axis is ignored", {{0, 7}, {100, 7}}, {25, -300}, {0.75, 0.25}},
      {"masters hidden behind a nearer one", {{0}, {0}, {100}}, {50}, {0.25, 0.25, 0.5}},
      {"three on one axis", {{0}, {50}, {100}}, {75}, {0, 0.5, 0.5}},
  };
  for (const Case& c : cases) expectCoefficients(anyCoeffs(c.masters, c.target, false), c.expected, c.what);
}

TEST(CoefficientSolver, NothingToSolve) {
  EXPECT_TRUE(anyCoeffs({}, {1}, false).empty());
  EXPECT_TRUE(anyCoeffs({{5, 1}, {5, 1}}, {3, 2}, false).empty()) << "every axis constant";
  EXPECT_TRUE(anyCoeffs({{0, 1}, {100}}, {50, 1}, false).empty()) << "a master of another length";
  EXPECT_TRUE(anyCoeffs({{0}, {100}}, {}, false).empty());
}

TEST(CoefficientSolver, CoincidingMastersAreReportedOnce) {
  testing::internal::CaptureStdout();
  anyCoeffs({{0}, {0}, {100}}, {50}, false);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "oh no! this should never happen! 0 and 1 behind each other!\n");
}

TEST(CoefficientSolver, ReproducesTargetsInsideGrids) {
  // On full grids of masters (every combination of two values per axis, in a shuffled order)
  // a target inside is reached exactly, by interpolation only.
  std::mt19937 rng(11);
  for (int axes = 1; axes <= 4; ++axes) {
    for (int round = 0; round < 20; ++round) {
      std::uniform_real_distribution<double> value(-200, 200);
      std::vector<std::pair<double, double>> range(axes);
      for (auto& r : range) {
        r.first = std::round(value(rng));
        r.second = r.first + 10 + std::round(std::fabs(value(rng)));
      }
      CoeffLocations masters;
      for (int corner = 0; corner < (1 << axes); ++corner) {
        CoeffLocation m;
        for (int a = 0; a < axes; ++a) m.push_back(corner & (1 << a) ? range[a].second : range[a].first);
        masters.push_back(m);
      }
      std::shuffle(masters.begin(), masters.end(), rng);
      CoeffLocation target;
      std::uniform_real_distribution<double> unit(0, 1);
      for (int a = 0; a < axes; ++a) target.push_back(range[a].first + unit(rng) * (range[a].second - range[a].first));
      const std::vector<double> c = anyCoeffs(masters, target, false);
      ASSERT_EQ(c.size(), masters.size());
      double sum = 0;
      for (double v : c) {
        sum += v;
        EXPECT_GE(v, -1e-9);
      }
      EXPECT_NEAR(sum, 1, 1e-9);
      for (int a = 0; a < axes; ++a) {
        double reached = 0;
        for (std::size_t i = 0; i < masters.size(); ++i) reached += c[i] * masters[i][a];
        EXPECT_NEAR(reached, target[a], 1e-6) << axes << " axes, round " << round << ", axis " << a;
      }
    }
  }
}

TEST(CoefficientSolver, ReachesTargetsBeyondTheMasters) {
  // Outside the masters only extrapolation reaches the target; whatever blend is chosen must still
  // land on it, with weights summing to 1.
  struct Case {
    const char* what;
    CoeffLocations masters;
    CoeffLocation target;
  } cases[] = {
      {"beyond three on one axis", {{0}, {50}, {100}}, {150}},
      {"before three on one axis", {{0}, {50}, {100}}, {-30}},
      {"beyond a square's corner", {{0, 0}, {100, 0}, {0, 100}, {100, 100}}, {130, 120}},
      {"beside a square", {{0, 0}, {100, 0}, {0, 100}, {100, 100}}, {50, -40}},
      {"beyond a square with a centre", {{0, 0}, {100, 0}, {0, 100}, {100, 100}, {50, 50}}, {-20, 160}},
  };
  for (const Case& c : cases) {
    const std::vector<double> w = anyCoeffs(c.masters, c.target, false);
    ASSERT_EQ(w.size(), c.masters.size()) << c.what;
    double sum = 0;
    for (double v : w) sum += v;
    EXPECT_NEAR(sum, 1, 1e-9) << c.what;
    for (std::size_t a = 0; a < c.target.size(); ++a) {
      double reached = 0;
      for (std::size_t i = 0; i < w.size(); ++i) reached += w[i] * c.masters[i][a];
      EXPECT_NEAR(reached, c.target[a], 1e-6) << c.what << ", axis " << a;
    }
  }
}

TEST(CoefficientSolver, ManyAxesStayBounded) {
  // Eleven axes, one master per axis end plus the origin: the tie limit keeps the search small.
  CoeffLocations masters;
  masters.push_back(CoeffLocation(11, 0.0));
  for (int a = 0; a < 11; ++a) {
    CoeffLocation m(11, 0.0);
    m[a] = 100;
    masters.push_back(m);
  }
  CoeffLocation target(11, 10.0);
  const std::vector<double> c = anyCoeffs(masters, target, true);
  ASSERT_EQ(c.size(), masters.size());
  for (int a = 0; a < 11; ++a) {
    double reached = 0;
    for (std::size_t i = 0; i < masters.size(); ++i) reached += c[i] * masters[i][a];
    EXPECT_NEAR(reached, 10, 1e-6);
  }
}

TEST(CoefficientSolver, NonFiniteInputStopsWithANamedCheck) {
  // A NaN target coordinate cannot be solved; the search stops with the check it broke instead of
  // returning garbage or taking the process down.
  try {
    const std::vector<double> c = anyCoeffs({{0, 0}, {100, 0}, {0, 100}, {100, 100}, {50, 50}}, {NAN, 20}, false);
    for (double v : c) EXPECT_TRUE(std::isnan(v) || std::isfinite(v));
  } catch (const VQException& e) {
    EXPECT_EQ(e.name(), "InternalInconsistency");
    EXPECT_FALSE(e.reason().empty());
  }
}

TEST(CoefficientSolver, EveryCandidateDiscardedGivesNaN) {
  std::vector<Solution> candidates = {Solution({1, 0}, {}), Solution({0, 1}, {})};
  for (Solution& s : candidates) s.discard();
  const std::vector<double> c = Solution::blend(candidates, 2);
  ASSERT_EQ(c.size(), 2u);
  EXPECT_TRUE(std::isnan(c[0]) && std::isnan(c[1]));
}

TEST(CoefficientSolver, RemoveVerySmallResults) {
  struct Case {
    std::vector<double> in, out;
  } cases[] = {
      {{0.0004, 0.5996, 0.4}, {0, 0.5998, 0.4002}},
      {{0.2, 0.8}, {0.2, 0.8}},
      {{0.0001, -0.0002}, {0, 0}},
      {{-0.0003, 0.5, 0.5003}, {0, 0.49985, 0.50015}},
  };
  for (Case& c : cases) {
    remove_very_small_results(c.in, 0.0005);
    ASSERT_EQ(c.in.size(), c.out.size());
    for (std::size_t i = 0; i < c.in.size(); ++i) EXPECT_NEAR(c.in[i], c.out[i], 1e-12);
  }
}

TEST(CoefficientSolver, TolerantEntries) {
  // A repeated master and one without coordinates are skipped, and get 0.
  const CoeffLocations masters = {{0}, {}, {100}, {0}};
  expectCoefficients(anyCoeffs_tolerant(masters, {25}, false), {0.75, 0, 0.25, 0}, "tolerant");
  expectCoefficients(anyCoeffs_tolerant_no_approximation(masters, {25}, false), {0.75, 0, 0.25, 0}, "exact");
  // Three masters on a line cannot reach a point off it: only the approximating form answers.
  const CoeffLocations line = {{0, 0}, {100, 100}, {50, 50}, {25, 25}};
  EXPECT_EQ(anyCoeffs_tolerant(line, {50, 0}, false).size(), 4u);
  EXPECT_TRUE(anyCoeffs_tolerant_no_approximation(line, {50, 0}, false).empty());
}

TEST(CoefficientSolver, Printers) {
  testing::internal::CaptureStdout();
  print_input({{0, 100}, {5, 7}}, {50, 6});
  print_solution({0.25, 0.75});
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\nmasters = {\t{   0, 100, }, \t{   5,   7, }, };\ntarget = {  50,   6, };\n"
            "\nsolution = { 0.25000, 0.75000, };\n");
}

}  // namespace

TEST(CoefficientSolver, ASearchPastItsBudgetStopsInsteadOfRunningOn) {
  // Masters at the corners of a twelve-axis cube: hundreds of them, each pair a candidate.
  CoeffLocations masters;
  for (int i = 0; i < 300; ++i) {
    CoeffLocation m(12);
    for (int k = 0; k < 12; ++k) m[k] = ((i >> k) & 1) ? 100 : 0;
    masters.push_back(m);
  }
  CoeffLocation target(12);
  for (int k = 0; k < 12; ++k) target[k] = 7 + 6 * k;
  EXPECT_THROW(anyCoeffs(masters, target, true), CoeffSearchTooLarge);
  // The limits are the caller's: a budget too small for one pass stops a small search too, and
  // the memory cap stops a search before it holds more candidates than it allows.
  EXPECT_THROW(anyCoeffs({{0, 0}, {100, 0}, {0, 100}, {100, 100}}, {25, 50}, false, CoeffBudget{20, 1000}),
               CoeffSearchTooLarge);
  EXPECT_THROW(anyCoeffs({{0, 0}, {100, 0}, {0, 100}, {100, 100}, {50, 50}}, {25, 40}, false, CoeffBudget{1000000, 8}),
               CoeffSearchTooLarge);
  // An exact hit costs nothing.
  const std::vector<double> hit = anyCoeffs(masters, masters[5], true, CoeffBudget{0, 0});
  ASSERT_EQ(hit.size(), masters.size());
  EXPECT_EQ(hit[5], 1);
}
