#pragma once
// The changes a font gathers while its updates are off, in order. An import gathers hundreds of
// thousands: they are kept in blocks of a fixed size, which never move and come from the heap's
// free space, instead of one array that copies everything it holds and asks the system for a
// larger stretch of fresh memory each time it doubles (some milliseconds for each of the larger
// steps).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class VQModelObject;

class VQGatheredChanges {
 public:
  // The object (null once it went away) and its key, as an index into the batch's keys.
  struct Change {
    VQModelObject* object;
    uint32_t key;
  };

  VQGatheredChanges() = default;
  VQGatheredChanges(VQGatheredChanges&& o) noexcept
      : blocks_(std::move(o.blocks_)), last_(std::exchange(o.last_, nullptr)), size_(std::exchange(o.size_, 0)) {}
  VQGatheredChanges& operator=(VQGatheredChanges&& o) noexcept {
    blocks_ = std::move(o.blocks_);
    o.blocks_.clear();
    last_ = std::exchange(o.last_, nullptr);
    size_ = std::exchange(o.size_, 0);
    return *this;
  }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  Change& operator[](size_t i) { return blocks_[i >> kBits][i & kMask]; }
  const Change& operator[](size_t i) const { return blocks_[i >> kBits][i & kMask]; }
  void push_back(const Change& change) {
    if ((size_ & kMask) == 0) addBlock();
    last_[size_ & kMask] = change;
    ++size_;
  }
  void clear() {
    blocks_.clear();
    last_ = nullptr;
    size_ = 0;
  }
  // Whether one of the latest `window` changes is this one.
  bool amongLatest(const VQModelObject* object, uint32_t key, size_t window) const {
    const size_t inLast = size_ & kMask;
    if (inLast >= window) {
      // All in the last block (the usual case): read in place.
      const Change* end = last_ + inLast;
#pragma GCC unroll 8
      for (size_t i = 1; i <= window; ++i)
        if (end[-ptrdiff_t(i)].object == object && end[-ptrdiff_t(i)].key == key) return true;
      return false;
    }
    for (size_t i = size_, stop = size_ > window ? size_ - window : 0; i > stop; --i)
      if ((*this)[i - 1].object == object && (*this)[i - 1].key == key) return true;
    return false;
  }
  // Calls f(Change&) for each change, in order.
  template <class F>
  void forEach(F&& f) {
    for (size_t b = 0, left = size_; left; ++b) {
      const size_t n = left < kBlock ? left : kBlock;
      Change* block = blocks_[b].get();
      for (size_t i = 0; i < n; ++i) f(block[i]);
      left -= n;
    }
  }

 private:
  static constexpr size_t kBits = 12, kBlock = size_t(1) << kBits, kMask = kBlock - 1;  // 64 KB
  [[gnu::noinline]] void addBlock() {
    blocks_.push_back(std::make_unique_for_overwrite<Change[]>(kBlock));
    last_ = blocks_.back().get();
  }
  std::vector<std::unique_ptr<Change[]>> blocks_;
  Change* last_ = nullptr;  // the last block
  size_t size_ = 0;
};
