// Started by the huge-page test: asks for huge pages as the application does, then prints its
// process number, its tunables, its arguments and how much of a freshly filled heap sits on huge
// pages.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/HugePageHeap.h"

int main(int argc, char** argv) {
  platform::useHugePagesForHeap(argv);
  // Many small blocks, as a font's model makes them.
  std::vector<char*> blocks;
  for (int i = 0; i < 400000; ++i) {
    char* block = static_cast<char*>(std::malloc(96));
    std::memset(block, i & 0xff, 96);
    blocks.push_back(block);
  }
  long hugeKB = 0;
  std::ifstream smaps("/proc/self/smaps_rollup");
  for (std::string line; std::getline(smaps, line);)
    if (line.rfind("AnonHugePages:", 0) == 0) hugeKB = std::atol(line.c_str() + 14);
  std::ifstream commFile("/proc/self/comm");
  std::string comm;
  std::getline(commFile, comm);
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  std::printf("pid=%ld\nname=%s\ntunables=%s\nhugeKB=%ld\n", long(getpid()), comm.c_str(), tunables ? tunables : "", hugeKB);
  for (int i = 1; i < argc; ++i) std::printf("arg=%s\n", argv[i]);
  for (char* block : blocks) std::free(block);
  return 0;
}
