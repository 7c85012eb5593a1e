#include "platform/SpareCores.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

struct Case {
  const char* what;
  const char* before;
  const char* after;
  double own, wall;
  std::optional<double> expected;
};

}  // namespace

TEST(SpareCores, OthersUseIsTheMachinesBusyTimeLessThisProcesss) {
  // Ticks at 100 a second; fields: user nice system idle iowait irq softirq steal guest guest_nice.
  const Case cases[] = {
      {"idle machine", "cpu  100 0 100 1000 0 0 0 0 0 0\n", "cpu  100 0 100 1800 0 0 0 0 0 0\n", 0, 1, 0.0},
      // Eight cores busy for a second, all of it this process (a tool on every core, say).
      {"all of it ours", "cpu  100 0 100 1000 0 0 0 0 0 0\n", "cpu  900 0 100 1000 0 0 0 0 0 0\n", 8, 1, 0.0},
      {"half of it others'", "cpu  100 0 100 1000 0 0 0 0 0 0\n", "cpu  500 0 500 1000 0 0 0 0 0 0\n", 4, 1, 4.0},
      {"over two seconds", "cpu  0 0 0 0 0 0 0 0 0 0\n", "cpu  600 0 0 1000 0 0 0 0 0 0\n", 2, 2, 2.0},
      // Waiting for the disk is not using a core; time the host took is.
      {"iowait idle, steal used", "cpu  0 0 0 0 0 0 0 0 0 0\n", "cpu  0 0 0 400 200 0 0 200 0 0\n", 0, 1, 2.0},
      {"nice, irq and softirq used", "cpu  0 0 0 0 0 0 0 0\n", "cpu  0 100 0 500 0 100 100 0\n", 0, 1, 3.0},
      // Whole ticks: our own time may come out above the machine's.
      {"own time above the ticks", "cpu  100 0 0 0 0 0 0 0 0 0\n", "cpu  199 0 0 700 0 0 0 0 0 0\n", 1.02, 1, 0.0},
      {"times went back", "cpu  900 0 0 1000 0 0 0 0 0 0\n", "cpu  100 0 0 1800 0 0 0 0 0 0\n", 0, 1, std::nullopt},
      {"times did not move", "cpu  1 0 0 1 0 0 0 0 0 0\n", "cpu  1 0 0 1 0 0 0 0 0 0\n", 0, 1, std::nullopt},
      {"no time passed", "cpu  0 0 0 0 0 0 0 0 0 0\n", "cpu  100 0 0 100 0 0 0 0 0 0\n", 0, 0, std::nullopt},
      {"a core's line", "cpu0 0 0 0 0 0 0 0 0\n", "cpu0 100 0 0 100 0 0 0 0\n", 0, 1, std::nullopt},
      {"too few fields", "cpu  0 0 0 0\n", "cpu  100 0 0 100\n", 0, 1, std::nullopt},
      {"not a number", "cpu  0 0 0 0 0 0 0 0\n", "cpu  x 0 0 100 0 0 0 0\n", 0, 1, std::nullopt},
      {"empty", "", "", 0, 1, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<double> got = platform::coresBusyWithOthers(c.before, c.after, c.own, c.wall, 100);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.what;
    if (got) EXPECT_NEAR(*got, *c.expected, 1e-9) << c.what;
  }
}
