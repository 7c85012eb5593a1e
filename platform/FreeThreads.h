#pragma once
// Runs `worker` on the calling thread and on up to `threads` - 1 threads of the shared pool that
// are free at once, and returns once every copy has returned. The pool keeps its threads from
// call to call: starting threads costs more than much of the work split this way (over a
// millisecond for a handful on some virtual machines). Only threads free at once are taken, so a
// call made on a pool thread never waits for work the pool cannot start. The copies share the
// work among themselves (a counter, say): one alone must be able to do all of it.
#include <QSemaphore>
#include <QThreadPool>

namespace platform {

template <class Worker>
void onFreeThreads(int threads, const Worker& worker) {
  QThreadPool* pool = QThreadPool::globalInstance();
  QSemaphore finished;
  int started = 0;
  for (int t = 1; t < threads; ++t, ++started)
    if (!pool->tryStart([&worker, &finished] {
          worker();
          finished.release();
        }))
      break;
  worker();
  finished.acquire(started);
}

}  // namespace platform
