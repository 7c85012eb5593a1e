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
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/FreeThreads.h"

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
  platform::onFreeThreads(int(used), run);
}

// Drops what it holds on a free thread of the shared pool while the caller goes on: dropping tens
// of thousands of texts and entries that lie scattered over the heap takes milliseconds, best
// spent while the caller works on one thread. hold() keeps a value until start() hands everything
// held to one free thread; with none free it is all dropped at once, on the calling thread, so
// nothing ever waits for the pool. wait(), and the destructor, return once all is dropped. What is
// held may share texts with what the caller keeps (their counts are atomic), nothing else.
class VQDropLater {
 public:
  VQDropLater() = default;
  VQDropLater(const VQDropLater&) = delete;
  VQDropLater& operator=(const VQDropLater&) = delete;
  ~VQDropLater() { wait(); }
  template <class T>
  void hold(T&& value) {
    held_.push_back(std::make_shared<std::decay_t<T>>(std::forward<T>(value)));
  }
  void start() {
    if (held_.empty()) return;
    auto* batch = new std::vector<std::shared_ptr<void>>(std::move(held_));
    held_.clear();
    if (QThreadPool::globalInstance()->tryStart([batch, this] {
          delete batch;
          dropped_.release();
        }))
      ++pending_;
    else
      delete batch;
  }
  // Drops what is held too.
  void wait() {
    held_.clear();
    dropped_.acquire(pending_);
    pending_ = 0;
  }

 private:
  std::vector<std::shared_ptr<void>> held_;
  QSemaphore dropped_;
  int pending_ = 0;
};
