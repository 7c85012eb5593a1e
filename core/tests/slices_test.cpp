// Work in slices on the shared thread pool: every index is worked on exactly once, whatever the
// slice size and thread count, and calls made from the pool's own threads while it is full still
// finish (they take no thread the pool cannot give at once).
#include <gtest/gtest.h>

#include <QThreadPool>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "core/model/VQSlices.h"

namespace {

// How often each index of [0, count) was worked on.
std::vector<int> timesWorked(size_t count, size_t slice, int threads) {
  std::vector<std::atomic<int>> seen(count);
  VQInSlices(count, slice, threads, [&](size_t begin, size_t end) {
    EXPECT_LE(begin, end);
    EXPECT_LE(end, count);
    for (size_t i = begin; i < end; ++i) seen[i].fetch_add(1, std::memory_order_relaxed);
  });
  std::vector<int> out;
  for (const auto& s : seen) out.push_back(s.load());
  return out;
}

TEST(Slices, EveryIndexIsWorkedOnOnce) {
  struct Case {
    size_t count, slice;
    int threads;
  } cases[] = {{0, 16, 8}, {1, 16, 8}, {15, 16, 8}, {16, 16, 8}, {17, 16, 8}, {10000, 7, 8},
               {10000, 2048, 3}, {10000, 1, 64}, {5000, 100, 1}, {5000, 100, 0}};
  for (const Case& c : cases) {
    const std::vector<int> seen = timesWorked(c.count, c.slice, c.threads);
    size_t wrong = 0;
    for (int n : seen) wrong += n != 1;
    EXPECT_EQ(wrong, 0u) << c.count << " in slices of " << c.slice << " on " << c.threads;
  }
}

TEST(Slices, CallsFromAFullPoolFinish) {
  // Every thread of the pool busy with work that itself works in slices: each call must finish
  // on its own thread when the pool has none to give.
  QThreadPool* pool = QThreadPool::globalInstance();
  const int busy = std::max(1, pool->maxThreadCount());
  std::atomic<int> waiting{busy};
  std::vector<std::promise<std::vector<int>>> promises(static_cast<size_t>(busy));
  std::vector<std::future<std::vector<int>>> results;
  for (auto& promise : promises) results.push_back(promise.get_future());
  for (int t = 0; t < busy; ++t)
    pool->start([&, t] {
      // All of them hold their threads before any works, so the pool is full (the wait is cut
      // short should the pool not run them all at once).
      waiting.fetch_sub(1);
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (waiting.load() > 0 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
      promises[size_t(t)].set_value(timesWorked(20000, 64, 8));
    });
  for (auto& r : results) {
    ASSERT_EQ(r.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "a call waited for the full pool";
    const std::vector<int> seen = r.get();
    size_t wrong = 0;
    for (int n : seen) wrong += n != 1;
    EXPECT_EQ(wrong, 0u);
  }
  pool->waitForDone();
}

}  // namespace
