// Work in slices on the shared thread pool: every index is worked on exactly once, whatever the
// slice size and thread count, and calls made from the pool's own threads while it is full still
// finish (they take no thread the pool cannot give at once). Values dropped later are dropped
// exactly once, by the time the caller waits, and at once when the pool has no thread free.
#include <gtest/gtest.h>

#include <QThreadPool>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <utility>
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

// Counts its own destruction (a moved-from one counts nothing) and notes the thread it happened on.
struct Dropped {
  std::atomic<int>* drops = nullptr;
  std::thread::id* where = nullptr;
  Dropped(std::atomic<int>* d, std::thread::id* w) : drops(d), where(w) {}
  Dropped(Dropped&& other) noexcept : drops(std::exchange(other.drops, nullptr)), where(other.where) {}
  Dropped& operator=(Dropped&&) = delete;
  ~Dropped() {
    if (!drops) return;
    if (where) *where = std::this_thread::get_id();
    drops->fetch_add(1);
  }
};

TEST(Slices, DropLaterDropsEverythingHeldOnceWaitedFor) {
  std::atomic<int> drops{0};
  {
    VQDropLater later;
    std::vector<Dropped> many;
    for (int i = 0; i < 1000; ++i) many.emplace_back(&drops, nullptr);
    later.hold(std::move(many));
    later.hold(Dropped(&drops, nullptr));
    EXPECT_EQ(drops.load(), 0) << "dropped before it was started";
    later.start();
    later.wait();
    EXPECT_EQ(drops.load(), 1001);
    // Held but never started: wait() drops it as well; started twice over, each batch once.
    later.hold(Dropped(&drops, nullptr));
    later.wait();
    EXPECT_EQ(drops.load(), 1002);
    later.hold(Dropped(&drops, nullptr));
    later.start();
    later.hold(Dropped(&drops, nullptr));
    later.start();
    later.start();  // nothing held: nothing to do
    later.hold(Dropped(&drops, nullptr));
  }
  // The destructor waits for what was started and drops what is still held.
  EXPECT_EQ(drops.load(), 1005);
}

TEST(Slices, DropLaterWithAFullPoolDropsAtOnceOnTheCallingThread) {
  QThreadPool* pool = QThreadPool::globalInstance();
  const int busy = std::max(1, pool->maxThreadCount());
  std::atomic<int> holding{0};
  std::atomic<bool> release{false};
  for (int t = 0; t < busy; ++t)
    pool->start([&] {
      holding.fetch_add(1);
      while (!release.load()) std::this_thread::yield();
    });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (holding.load() < busy && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  ASSERT_EQ(holding.load(), busy) << "the pool did not run every blocker at once";
  std::atomic<int> drops{0};
  std::thread::id where;
  VQDropLater later;
  later.hold(Dropped(&drops, &where));
  later.start();
  // Not queued behind the blockers: nothing waits for the pool.
  EXPECT_EQ(drops.load(), 1);
  EXPECT_EQ(where, std::this_thread::get_id());
  release.store(true);
  pool->waitForDone();
  later.wait();
  EXPECT_EQ(drops.load(), 1);
}

}  // namespace
