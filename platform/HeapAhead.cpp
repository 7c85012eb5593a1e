#include "platform/HeapAhead.h"

#include <QSemaphore>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <sys/mman.h>

#include "platform/SpareCores.h"

namespace platform {

namespace {

// Under the smallest request the C library maps on its own (128 KB): every block comes from the
// thread's heap, and what is freed stays in it.
constexpr size_t kBlock = 60 * 1024;
constexpr size_t kPage = 4096;

std::vector<char*> takeBlocks(size_t bytes) {
  std::vector<char*> blocks;
  blocks.reserve(bytes / kBlock + 1);
  for (size_t taken = 0; taken < bytes; taken += kBlock) {
    void* block = std::malloc(kBlock);
    if (!block) break;
    blocks.push_back(static_cast<char*>(block));
  }
  return blocks;
}

// One byte on every page the block spans.
void writePages(char* block) {
  volatile char* bytes = block;
  for (size_t offset = 0; offset < kBlock; offset += kPage) bytes[offset] = 0;
  bytes[kBlock - 1] = 0;
}

// Whether most of the blocks' pages are new to the process: not yet backed by memory. Where the
// heap already holds that much memory (a font opened before and closed), there is nothing to gain.
bool mostlyNew(const std::vector<char*>& blocks) {
  if (blocks.empty()) return false;
  // The pages each block spans, asked for at once where the blocks lie in one mapping, else block
  // by block (a heap may span several).
  const auto [low, high] = std::minmax_element(blocks.begin(), blocks.end());
  const uintptr_t start = reinterpret_cast<uintptr_t>(*low) & ~uintptr_t(kPage - 1);
  const uintptr_t end = reinterpret_cast<uintptr_t>(*high) + kBlock;
  std::vector<unsigned char> resident((end - start + kPage - 1) / kPage);
  const bool atOnce = mincore(reinterpret_cast<void*>(start), end - start, resident.data()) == 0;
  size_t fresh = 0, pages = 0;
  for (char* block : blocks) {
    const uintptr_t first = reinterpret_cast<uintptr_t>(block) & ~uintptr_t(kPage - 1);
    const size_t spanned = (reinterpret_cast<uintptr_t>(block) + kBlock - first + kPage - 1) / kPage;
    const unsigned char* state = resident.data();
    if (atOnce) state += (first - start) / kPage;
    else if (mincore(reinterpret_cast<void*>(first), spanned * kPage, resident.data()) != 0) return true;
    for (size_t page = 0; page < spanned; ++page) fresh += !(state[page] & 1);
    pages += spanned;
  }
  return fresh * 4 > pages;
}

// Frees every block but the one at the highest address, which is returned: the heap's free end
// lies beyond it, so the blocks freed merge with each other but never with that end, which the
// C library gives back to the system once it grows large.
void* freeAllButLast(std::vector<char*>& blocks) {
  if (blocks.empty()) return nullptr;
  const auto last = std::max_element(blocks.begin(), blocks.end());
  char* kept = *last;
  blocks.erase(last);
  for (char* block : blocks) std::free(block);
  blocks.clear();
  return kept;
}

}  // namespace

HeapAhead::HeapAhead(size_t callerBytes, size_t bytesPerPoolThread, bool evenWithoutSpareCores) {
  if (!evenWithoutSpareCores && !coresToSpare()) return;
  QThreadPool* pool = QThreadPool::globalInstance();
  std::vector<char*> callers = takeBlocks(callerBytes);
  if (!mostlyNew(callers)) {
    for (char* block : callers) std::free(block);
    return;
  }
  std::atomic<size_t> next{0};
  auto writeCallers = [&] {
    for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < callers.size();) writePages(callers[i]);
  };
  // Each pool thread grows its own heap: its task waits until every task has a thread, so that no
  // thread takes two while another takes none. (Only a saturated machine keeps a task from its
  // thread for long, and there nothing is done unless asked for: then the wait ends after a while.)
  std::mutex lock;
  std::condition_variable allThere;
  int arrived = 0, expected = -1;
  std::vector<void*> held;
  size_t pages = callers.size() * (kBlock / kPage);
  QSemaphore finished;
  int started = 0;
  auto growOwn = [&] {
    {
      std::unique_lock<std::mutex> hold(lock);
      ++arrived;
      allThere.notify_all();
      allThere.wait_for(hold, std::chrono::milliseconds(200), [&] { return expected >= 0 && arrived >= expected; });
    }
    std::vector<char*> own = takeBlocks(bytesPerPoolThread);
    for (char* block : own) writePages(block);
    const size_t written = own.size() * (kBlock / kPage);
    void* kept = freeAllButLast(own);
    {
      std::lock_guard<std::mutex> hold(lock);
      if (kept) held.push_back(kept);
      pages += written;
    }
    writeCallers();
    finished.release();
  };
  for (int t = 0; t < pool->maxThreadCount(); ++t, ++started)
    if (!pool->tryStart(growOwn)) break;
  {
    std::lock_guard<std::mutex> hold(lock);
    expected = started;
  }
  allThere.notify_all();
  writeCallers();
  finished.acquire(started);
  if (void* kept = freeAllButLast(callers)) held.push_back(kept);
  held_ = std::move(held);
  pagesWritten_ = pages;
}

HeapAhead::~HeapAhead() {
  for (void* block : held_) std::free(block);
}

}  // namespace platform
