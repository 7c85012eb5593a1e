#include "platform/HeapAhead.h"

#include <gtest/gtest.h>

#include <QSemaphore>
#include <QThreadPool>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

constexpr size_t kMB = size_t(1) << 20;

long faultsOfThisThread() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt;
}

// Faults taken by the calling thread while it asks for `bytes` in small requests, each written
// (the requests are freed afterwards).
long faultsOfSmallRequests(size_t bytes) {
  constexpr size_t kRequest = 96;
  std::vector<void*> taken(bytes / kRequest, nullptr);  // written before counting
  const long before = faultsOfThisThread();
  for (void*& request : taken) {
    request = std::malloc(kRequest);
    std::memset(request, 1, kRequest);
  }
  const long faults = faultsOfThisThread() - before;
  for (void* request : taken) std::free(request);
  return faults;
}

}  // namespace

TEST(HeapAhead, RequestsAfterItFindTheirPagesPresent) {
  // A thread of its own: its heap is new, or one left by a thread that ended.
  long faults = -1;
  size_t written = 0;
  std::thread([&] {
    platform::HeapAhead ahead(48 * kMB, 0, true);
    written = ahead.pagesWritten();
    faults = faultsOfSmallRequests(32 * kMB);
  }).join();
  if (written == 0) GTEST_SKIP() << "the thread's heap held the memory already";
  EXPECT_GE(written, 48 * kMB / 4096);
  // 32 MB of fresh heap would take 8192 faults.
  EXPECT_LT(faults, 800);
}

TEST(HeapAhead, HeapHoldingTheMemoryIsLeftAlone) {
  size_t written = 1;
  std::thread([&] {
    // 24 MB written and freed into this thread's heap, the last request kept so that the heap
    // cannot give the rest back.
    std::vector<char*> requests(24 * kMB / 1024);
    for (char*& request : requests) {
      request = static_cast<char*>(std::malloc(1024));
      std::memset(request, 1, 1024);
    }
    for (size_t i = 0; i + 1 < requests.size(); ++i) std::free(requests[i]);
    {
      platform::HeapAhead ahead(16 * kMB, 0, true);
      written = ahead.pagesWritten();
    }
    std::free(requests.back());
  }).join();
  EXPECT_EQ(written, 0u);
}

TEST(HeapAhead, EveryPoolThreadFindsItsOwnPagesPresent) {
  QThreadPool* pool = QThreadPool::globalInstance();
  pool->waitForDone();
  size_t written = 0;
  std::thread([&] {
    platform::HeapAhead ahead(32 * kMB, 8 * kMB, true);
    written = ahead.pagesWritten();
    if (written == 0) return;
    pool->waitForDone();  // its tasks may not have returned yet
    // Each pool thread at once (each task waits for the others, so that none takes two) asks for
    // 6 MB in small requests.
    std::atomic<int> arrived{0}, expected{1 << 30};
    std::atomic<long> worst{0};
    QSemaphore finished;
    const int threads = pool->maxThreadCount();
    int started = 0;
    for (; started < threads; ++started)
      if (!pool->tryStart([&] {
            ++arrived;
            while (arrived.load() < expected.load()) std::this_thread::yield();
            const long faults = faultsOfSmallRequests(6 * kMB);
            long seen = worst.load();
            while (faults > seen && !worst.compare_exchange_weak(seen, faults)) {
            }
            finished.release();
          }))
        break;
    expected = started;
    finished.acquire(started);
    EXPECT_EQ(started, threads);
    // 6 MB of fresh heap would take 1536 faults.
    EXPECT_LT(worst.load(), 300);
  }).join();
  if (written == 0) GTEST_SKIP() << "the thread's heap held the memory already";
  EXPECT_GE(written, (32 * kMB + size_t(pool->maxThreadCount()) * 8 * kMB) / 4096);
}
