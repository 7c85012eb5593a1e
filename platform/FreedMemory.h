#pragma once
// Memory freed by a large model goes back to the heap of the thread that asked for it. The C
// library keeps small freed blocks in lists of their own, unmerged, until that thread's heap next
// serves a larger request, which then merges them all first: after a large font went away, the
// first steps of the next import that run on the thread pool each waited a tenth of a second or
// more for that. Asking every thread once right after the release does the merging while the
// designer is mostly not waiting for anything (work started at once, a document read say, shares
// the pool with it and takes a few hundredths of a second longer).
#include <QCoreApplication>
#include <QThreadPool>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>

namespace platform {

// Runs `work` on each thread of `pool` once, as far as that can be arranged: each task waits, up
// to `meetingTime`, until every thread holds one, so that no thread runs two. A thread busy with
// other work is left out: once the meeting time is over, its share runs on a thread that is free.
// The call itself does not wait.
inline void onEveryPoolThread(QThreadPool* pool, std::function<void()> work,
                              std::chrono::milliseconds meetingTime = std::chrono::milliseconds(100)) {
  if (!pool) return;
  struct Meeting {
    std::mutex lock;
    std::condition_variable all;
    int arrived = 0, expected = 0;
    std::function<void()> work;
  };
  auto meeting = std::make_shared<Meeting>();
  meeting->expected = pool->maxThreadCount();
  meeting->work = std::move(work);
  for (int i = 0; i < meeting->expected; ++i)
    pool->start([meeting, meetingTime] {
      {
        std::unique_lock<std::mutex> hold(meeting->lock);
        if (++meeting->arrived == meeting->expected) meeting->all.notify_all();
        meeting->all.wait_for(hold, meetingTime, [&] { return meeting->arrived >= meeting->expected; });
      }
      meeting->work();
    });
}

// One request larger than the C library keeps in its per-size lists, and its release: the
// calling thread's heap merges the small blocks freed into it.
inline void mergeFreedBlocksOfThisThread() {
  void* block = std::malloc(2048);
  // Kept from being left out as a request nobody reads.
  asm volatile("" : : "r"(block) : "memory");
  std::free(block);
}

// After a large model was freed: every thread of the shared pool merges the blocks freed into its
// heap, without the caller waiting. (The calling thread's own heap is left as it is: merged now or
// at its next larger request, it costs that thread the same.) Nothing while the application closes.
inline void mergeFreedBlocks() {
  if (!QCoreApplication::instance() || QCoreApplication::closingDown()) return;
  onEveryPoolThread(QThreadPool::globalInstance(), mergeFreedBlocksOfThisThread);
}

}  // namespace platform
