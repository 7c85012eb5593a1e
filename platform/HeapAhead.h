#pragma once
// Memory a large job is about to take, made present before it starts. A page of the heap new to
// the process costs the thread that first writes it a fault; on a virtual machine whose host
// takes freed memory back, the host has to give the page again too, over ten microseconds in all,
// more than the work a large font's import does on most of its pages. The faults of many threads
// are served side by side: pages written on every core at once cost a fraction of that per page.
#include <cstddef>
#include <vector>

namespace platform {

// Grows the calling thread's heap by `callerBytes` and that of each thread of the shared pool by
// `bytesPerPoolThread`, has all of those pages written on the pool's threads and the calling one
// at once, and frees the memory again into each heap's own lists, where the job's requests find
// it. The block at the end of each heap is held until the object goes, so that freeing the rest
// cannot hand the memory back to the system meanwhile. Nothing is done where the calling thread's
// heap holds most of that memory already (a large font was open before), nor, unless asked for,
// where the machine has no cores to spare (on one core the faults cost the same now or later).
class HeapAhead {
 public:
  HeapAhead(size_t callerBytes, size_t bytesPerPoolThread, bool evenWithoutSpareCores = false);
  ~HeapAhead();
  HeapAhead(const HeapAhead&) = delete;
  HeapAhead& operator=(const HeapAhead&) = delete;

  // How many pages were written (zero when nothing was done).
  size_t pagesWritten() const { return pagesWritten_; }

 private:
  std::vector<void*> held_;
  size_t pagesWritten_ = 0;
};

}  // namespace platform
