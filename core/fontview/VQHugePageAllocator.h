#pragma once
// An allocator for large arrays that live long and are filled at once (the search texts of a font
// of 65,535 vezozu: about 12 MB). Memory new to the process costs a page fault per 4 KB page on
// first touch, which on a virtual machine took longer than filling the arrays; blocks of 2 MB and
// more are asked for on 2 MB boundaries and offered to the kernel as huge pages, so filling them
// faults once per 2 MB. Smaller blocks come from the ordinary heap.
#include <cstddef>
#include <cstdlib>
#include <new>

#include "platform/HugePageHeap.h"

template <class T>
class VQHugePageAllocator {
 public:
  using value_type = T;
  static constexpr std::size_t kHugePage = std::size_t(2) << 20;

  VQHugePageAllocator() = default;
  template <class U>
  VQHugePageAllocator(const VQHugePageAllocator<U>&) {}

  T* allocate(std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kHugePage) {
      if (void* p = std::malloc(bytes ? bytes : 1)) return static_cast<T*>(p);
      throw std::bad_alloc();
    }
    const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* p = std::aligned_alloc(kHugePage, rounded);
    if (!p) throw std::bad_alloc();
    platform::adviseHugePages(p, rounded);
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t) { std::free(p); }

  template <class U>
  bool operator==(const VQHugePageAllocator<U>&) const { return true; }
  template <class U>
  bool operator!=(const VQHugePageAllocator<U>&) const { return false; }
};
