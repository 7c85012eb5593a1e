#pragma once
// Large fonts make millions of small model objects, spread over hundreds of megabytes of heap: on
// 4 KB pages nearly every pass over them misses the address-translation cache, which on virtual
// machines costs more than the work itself. The C library backs its heap with transparent huge
// pages when asked to through its tunables, which it reads only when a program starts.
#include <cstddef>
#include <optional>
#include <string>

namespace platform {

// The C library's tunables with huge pages asked for, given the current ones (null: none) and the
// kernel's transparent huge page mode (the text of /sys/kernel/mm/transparent_hugepage/enabled);
// nothing when there is nothing to change: the kernel gives huge pages only where they are asked
// for ("[madvise]"), and tunables that already say something of huge pages are the user's choice.
std::optional<std::string> tunablesWithHugePages(const char* current, const std::string& kernelMode);

// Whether a virtio balloon device with these feature bits (the text of its sysfs "features": one
// "0" or "1" per bit, bit 0 first) reports free pages to its host.
bool balloonReportsFreePages(const std::string& featureBits);

// Whether memory the system frees goes back to a host (a virtual machine whose balloon reports
// free pages): the host then gives it again 4 KB at a time, so that the first touch of a huge page
// costs hundreds of host faults, far more than the 4 KB pages it replaces. Huge pages are not
// asked for there. Read once.
bool freedMemoryGoesToHost();

// Asks the kernel to back [start, start + bytes) with huge pages, unless freed memory goes to a
// host. A hint: without huge pages the memory works as well.
void adviseHugePages(void* start, size_t bytes);

// Called first thing in main(): starts the program again, same process and arguments, with huge
// pages asked for, when tunablesWithHugePages has something to change and freed memory stays
// with the system. Returns when the program
// runs as it should (or could not be started again: it then runs as it is).
void useHugePagesForHeap(char** argv);

}  // namespace platform
