#pragma once
// Large fonts make millions of small model objects, spread over hundreds of megabytes of heap: on
// 4 KB pages nearly every pass over them misses the address-translation cache, which on virtual
// machines costs more than the work itself. The C library backs its heap with transparent huge
// pages when asked to through its tunables, which it reads only when a program starts.
#include <optional>
#include <string>

namespace platform {

// The C library's tunables with huge pages asked for, given the current ones (null: none) and the
// kernel's transparent huge page mode (the text of /sys/kernel/mm/transparent_hugepage/enabled);
// nothing when there is nothing to change: the kernel gives huge pages only where they are asked
// for ("[madvise]"), and tunables that already say something of huge pages are the user's choice.
std::optional<std::string> tunablesWithHugePages(const char* current, const std::string& kernelMode);

// Called first thing in main(): starts the program again, same process and arguments, with huge
// pages asked for, when tunablesWithHugePages has something to change. Returns when the program
// runs as it should (or could not be started again: it then runs as it is).
void useHugePagesForHeap(char** argv);

}  // namespace platform
