#pragma once
// Work over [0, count) in slices on a few threads: the calling thread and up to `threads` - 1
// others take slices off a shared counter until none is left. The work may only read what the
// threads share (or write what belongs to its own slice); callers apply what the slices found
// on the calling thread, in slice order, so that the outcome does not depend on the threads.
#include <QSemaphore>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <cstddef>

template <class Work>
void VQInSlices(size_t count, size_t slice, int threads, const Work& work) {
  const size_t slices = (count + slice - 1) / slice;
  const size_t used = std::min<size_t>(size_t(std::max(threads, 1)), slices);
  if (used <= 1) {
    if (count) work(size_t(0), count);
    return;
  }
  std::atomic<size_t> next{0};
  auto run = [&] {
    for (size_t s; (s = next.fetch_add(1, std::memory_order_relaxed)) < slices;)
      work(s * slice, std::min(count, (s + 1) * slice));
  };
  // Threads of the shared pool, kept from call to call: starting a thread costs more than many a
  // slice's work (over a millisecond for a handful on some virtual machines). Only threads free
  // at once are taken, so a call made on a pool thread never waits for work the pool cannot start.
  QThreadPool* pool = QThreadPool::globalInstance();
  QSemaphore finished;
  int started = 0;
  for (size_t t = 1; t < used; ++t, ++started)
    if (!pool->tryStart([&run, &finished] {
          run();
          finished.release();
        }))
      break;
  run();
  finished.acquire(started);
}
