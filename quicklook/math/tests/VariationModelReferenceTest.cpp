// The mutator's weights checked against fontTools' variation model, on layouts where both define the
// same piecewise-multilinear interpolation: one axis with several masters, full grids, and axes
// without corner masters. Targets stay inside the masters' range (the variation model does not
// extrapolate).
#include "quicklook/math/MAMathObject.h"
#include "quicklook/math/MAMutatorIndex.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>

namespace {

struct Layout {
  std::string what;
  int axes;
  std::vector<std::vector<double>> masters;
  std::vector<std::vector<double>> targets;
};

std::vector<std::vector<double>> grid(const std::vector<std::vector<double>>& valuesPerAxis) {
  std::vector<std::vector<double>> out = {{}};
  for (const auto& values : valuesPerAxis) {
    std::vector<std::vector<double>> next;
    for (const auto& prefix : out)
      for (double v : values) {
        auto p = prefix;
        p.push_back(v);
        next.push_back(p);
      }
    out = next;
  }
  return out;
}

std::vector<Layout> layouts() {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<Layout> out;
  auto targetsIn = [&](int axes, double lo, double hi, int n) {
    std::vector<std::vector<double>> t;
    for (int i = 0; i < n; ++i) {
      std::vector<double> p;
      for (int a = 0; a < axes; ++a) p.push_back(lo + (hi - lo) * unit(rng));
      t.push_back(p);
    }
    return t;
  };
  for (int round = 0; round < 6; ++round) {
    std::vector<std::vector<double>> m = {{0}, {100}};
    for (int k = 0; k < 1 + round % 3; ++k) m.push_back({std::round(5 + 90 * unit(rng))});
    if (round >= 3) m.push_back({-std::round(20 + 80 * unit(rng))});
    std::shuffle(m.begin(), m.end(), rng);
    double lo = 0;
    for (auto& p : m) lo = std::min(lo, p[0]);
    out.push_back({"one axis", 1, m, targetsIn(1, lo, 100, 12)});
  }
  for (int round = 0; round < 4; ++round) {
    const double mid = std::round(10 + 80 * unit(rng));
    auto m = grid({{0, mid, 100}, {0, 100}});
    std::shuffle(m.begin(), m.end(), rng);
    out.push_back({"grid with an intermediate", 2, m, targetsIn(2, 0, 100, 12)});
  }
  out.push_back({"square", 2, grid({{0, 100}, {0, 100}}), targetsIn(2, 0, 100, 12)});
  out.push_back({"cube", 3, grid({{0, 100}, {0, 100}, {0, 100}}), targetsIn(3, 0, 100, 12)});
  out.push_back({"axes only", 2, {{0, 0}, {100, 0}, {0, 100}, {-100, 0}, {0, -100}}, targetsIn(2, -100, 100, 12)});
  out.push_back({"axes only, three", 3, {{0, 0, 0}, {100, 0, 0}, {0, 100, 0}, {0, 0, 100}}, targetsIn(3, 0, 100, 12)});
  return out;
}

std::vector<std::vector<double>> referenceWeights(const std::vector<Layout>& cases, std::string& problem) {
  QTemporaryDir dir;
  const std::string in = (dir.path() + "/cases.txt").toStdString(), out = (dir.path() + "/answers.txt").toStdString();
  {
    std::ofstream f(in);
    f.precision(17);
    for (std::size_t id = 0; id < cases.size(); ++id) {
      const Layout& l = cases[id];
      f << id << ' ' << l.axes << ' ' << l.masters.size();
      for (const auto& m : l.masters)
        for (double v : m) f << ' ' << v;
      f << ' ' << l.targets.size();
      for (const auto& t : l.targets)
        for (double v : t) f << ' ' << v;
      f << '\n';
    }
  }
  QProcess python;
  python.start("/usr/bin/python3", {QStringLiteral(MORVANE_VARIATION_REFERENCE), QString::fromStdString(in),
                                    QString::fromStdString(out)});
  if (!python.waitForFinished(120000) || python.exitCode() != 0) {
    problem = python.readAllStandardError().toStdString();
    return {};
  }
  std::vector<std::vector<double>> answers(cases.size());
  std::ifstream f(out);
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream s(line);
    std::size_t id;
    s >> id;
    double v;
    while (s >> v) answers.at(id).push_back(v);
  }
  return answers;
}

TEST(MutatorReference, AgreesWithTheVariationModel) {
  const std::vector<Layout> cases = layouts();
  std::string problem;
  const auto answers = referenceWeights(cases, problem);
  ASSERT_EQ(answers.size(), cases.size()) << problem;
  for (std::size_t id = 0; id < cases.size(); ++id) {
    const Layout& l = cases[id];
    const std::size_t n = l.masters.size();
    std::vector<MALocationIndexPtr> items;
    for (std::size_t i = 0; i < n; ++i) {
      auto value = std::make_shared<MAMathObject>();
      value->setActiveMaster(unsigned(i), unsigned(n));
      items.push_back(std::make_shared<MALocationIndex>(l.masters[i].data(), unsigned(l.axes), value));
    }
    MAMutatorIndex mutator(items);
    ASSERT_EQ(answers[id].size(), l.targets.size() * n) << l.what;
    for (std::size_t t = 0; t < l.targets.size(); ++t) {
      const MALocationIndex target(l.targets[t].data(), unsigned(l.axes), nullptr);
      auto weights = std::dynamic_pointer_cast<MAMathObject>(mutator.makeInstance(target));
      ASSERT_TRUE(weights);
      ASSERT_EQ(weights->countOfFactors(), n);
      for (std::size_t i = 0; i < n; ++i)
        EXPECT_NEAR(weights->factorAtIndex(unsigned(i)), answers[id][t * n + i], 1e-5)
            << l.what << " (case " << id << "), target " << t << ", master " << i;
    }
  }
}

}  // namespace
