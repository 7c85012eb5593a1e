#include "platform/HugePageHeap.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/mman.h>
#include <unistd.h>

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#define MORVANE_UNDER_VALGRIND() (RUNNING_ON_VALGRIND != 0)
#else
#define MORVANE_UNDER_VALGRIND() false
#endif

namespace platform {

namespace {
constexpr const char* kTunable = "glibc.malloc.hugetlb";
}

std::optional<std::string> tunablesWithHugePages(const char* current, const std::string& kernelMode) {
  if (kernelMode.find("[madvise]") == std::string::npos) return std::nullopt;
  const std::string tunables = current ? current : "";
  if (tunables.find(kTunable) != std::string::npos) return std::nullopt;
  std::string wanted = tunables;
  if (!wanted.empty()) wanted += ':';
  wanted.append(kTunable).append("=1");
  return wanted;
}

bool balloonReportsFreePages(const std::string& featureBits) {
  constexpr size_t kFreePageReporting = 5;  // VIRTIO_BALLOON_F_REPORTING
  return featureBits.size() > kFreePageReporting && featureBits[kFreePageReporting] == '1';
}

bool freedMemoryGoesToHost() {
  static const bool goes = [] {
    std::error_code error;
    const std::filesystem::path driver("/sys/bus/virtio/drivers/virtio_balloon");
    for (const auto& entry : std::filesystem::directory_iterator(driver, error)) {
      if (entry.path().filename().string().rfind("virtio", 0) != 0) continue;
      std::ifstream file(entry.path() / "features");
      std::string bits;
      if (std::getline(file, bits) && balloonReportsFreePages(bits)) return true;
    }
    return false;
  }();
  return goes;
}

void adviseHugePages(void* start, size_t bytes) {
#ifdef MADV_HUGEPAGE
  if (!freedMemoryGoesToHost()) madvise(start, bytes, MADV_HUGEPAGE);
#else
  (void)start, (void)bytes;
#endif
}

void useHugePagesForHeap(char** argv) {
#if defined(__linux__) && defined(__GLIBC__)
  // Under valgrind the program started again would run outside it.
  if (!argv || !argv[0] || MORVANE_UNDER_VALGRIND() || freedMemoryGoesToHost()) return;
  std::ifstream modeFile("/sys/kernel/mm/transparent_hugepage/enabled");
  std::stringstream mode;
  mode << modeFile.rdbuf();
  const char* current = std::getenv("GLIBC_TUNABLES");
  const std::optional<std::string> wanted = tunablesWithHugePages(current, mode.str());
  if (!wanted) return;
  const std::string before = current ? current : "";
  if (setenv("GLIBC_TUNABLES", wanted->c_str(), 1) != 0) return;
  // Started by its own path, not through /proc/self/exe: the process keeps its name.
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length > 0) {
    self[length] = 0;
    execv(self, argv);
  }
  // Not started again: the program goes on as it is, with the environment it was given.
  if (current)
    setenv("GLIBC_TUNABLES", before.c_str(), 1);
  else
    unsetenv("GLIBC_TUNABLES");
#else
  (void)argv;
#endif
}

}  // namespace platform
