#include "platform/FreedMemory.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <chrono>
#include <cstdlib>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>
#ifdef __GLIBC__
#include <malloc.h>
#endif

using namespace std::chrono_literals;

namespace {

// The threads `work` ran on, and how often it ran.
struct Runs {
  std::mutex lock;
  std::multiset<QThread*> threads;
  void add() {
    std::lock_guard<std::mutex> hold(lock);
    threads.insert(QThread::currentThread());
  }
  size_t count() {
    std::lock_guard<std::mutex> hold(lock);
    return threads.size();
  }
  size_t distinct() {
    std::lock_guard<std::mutex> hold(lock);
    return std::set<QThread*>(threads.begin(), threads.end()).size();
  }
};

}  // namespace

TEST(FreedMemory, EveryIdleThreadOfThePoolRunsTheWorkOnce) {
  QThreadPool pool;
  pool.setMaxThreadCount(4);
  Runs runs;
  platform::onEveryPoolThread(&pool, [&] { runs.add(); }, 5s);
  pool.waitForDone();
  EXPECT_EQ(runs.count(), 4u);
  EXPECT_EQ(runs.distinct(), 4u);
}

TEST(FreedMemory, ABusyThreadIsLeftOutAndNobodyWaitsForIt) {
  QThreadPool pool;
  pool.setMaxThreadCount(3);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  pool.start([released] { released.wait(); });
  Runs runs;
  const auto start = std::chrono::steady_clock::now();
  platform::onEveryPoolThread(&pool, [&] { runs.add(); }, 200ms);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 150ms) << "the caller waited for the meeting";
  // Once the meeting time is over, the two free threads run the work, and one of them runs the
  // busy thread's share too: all of it while that thread is still busy.
  ASSERT_TRUE(QTest::qWaitFor([&] { return runs.count() == 3; }, 10000)) << runs.count();
  EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
  EXPECT_EQ(runs.distinct(), 2u);
  release.set_value();
  pool.waitForDone();
  EXPECT_EQ(runs.count(), 3u);
}

#ifdef __GLIBC__
TEST(FreedMemory, OneRequestMergesTheSmallBlocksFreedIntoTheThreadsHeap) {
  // Small blocks made on one thread and freed on another wait, unmerged, in the lists of the heap
  // they came from (what a large font leaves in the thread pool's heaps when it goes away), until
  // the thread that made them asks for a larger block: with and without asking.
  for (const bool merge : {false, true}) {
    constexpr int kBlocks = 50000;
    std::vector<void*> blocks;
    std::promise<void> made, freed, done;
    std::thread owner([&] {
      blocks.reserve(kBlocks);
      for (int i = 0; i < kBlocks; ++i) blocks.push_back(std::malloc(48));
      made.set_value();
      freed.get_future().wait();
      if (merge) platform::mergeFreedBlocksOfThisThread();
      done.set_value();
    });
    made.get_future().wait();
    const size_t before = mallinfo2().fsmblks;
    for (void* block : blocks) std::free(block);
    const size_t waiting = mallinfo2().fsmblks - before;
    ASSERT_GT(waiting, size_t(kBlocks) * 40) << "this C library keeps small freed blocks otherwise";
    freed.set_value();
    done.get_future().wait();
    const size_t after = mallinfo2().fsmblks;
    owner.join();
    if (merge)
      EXPECT_LT(after, before + waiting / 10);
    else
      EXPECT_GE(after, before + waiting - waiting / 10);
  }
}
#endif
