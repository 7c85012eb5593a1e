// Feeds arbitrary bytes to the resource-fork reader: as a fork, as an AppleDouble file and as a
// MacBinary file. Whatever map it accepts must answer every resource it lists from within the
// bytes it was given.
#include <cstdlib>

#include "platform/ResourceFork.h"

namespace {

void readAll(const QByteArray& bytes) {
  const auto fork = platform::ResourceFork::fromData(bytes);
  if (!fork) return;
  for (uint32_t type : fork->types()) {
    const QList<int16_t> ids = fork->resourceIDs(type);
    if (ids.size() != fork->countResources(type)) std::abort();
    for (int16_t id : ids)
      if (fork->resourceData(type, id).size() > bytes.size()) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  readAll(bytes);
  const QByteArray companion = platform::ResourceFork::forkFromAppleDouble(bytes);
  if (companion.size() > bytes.size()) std::abort();
  readAll(companion);
  QByteArray dataFork, resourceFork;
  if (platform::ResourceFork::splitMacBinary(bytes, &dataFork, &resourceFork)) {
    if (dataFork.size() + resourceFork.size() > bytes.size()) std::abort();
    readAll(resourceFork);
  }
  return 0;
}
