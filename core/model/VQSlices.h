#pragma once
// Work over [0, count) in slices on a few threads: the calling thread and up to `threads` - 1
// others take slices off a shared counter until none is left. The work may only read what the
// threads share (or write what belongs to its own slice); callers apply what the slices found
// on the calling thread, in slice order, so that the outcome does not depend on the threads.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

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
  std::vector<std::thread> pool;
  pool.reserve(used - 1);
  for (size_t t = 1; t < used; ++t) pool.emplace_back(run);
  run();
  for (auto& thread : pool) thread.join();
}
