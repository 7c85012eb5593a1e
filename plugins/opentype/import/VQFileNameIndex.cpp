#include "plugins/opentype/import/VQFileNameIndex.h"

#include <algorithm>
#include <cstring>

uint32_t VQFileNameIndex::hashOf(QStringView name) {
  // Four UTF-16 units at a time, each word mixed by a multiply: names are short ("cid01234",
  // "uni4E00"), so two or three words make the whole hash.
  const char* bytes = reinterpret_cast<const char*>(name.utf16());
  size_t left = size_t(name.size()) * 2;
  uint64_t h = 0x9E3779B97F4A7C15ull ^ left;
  while (left >= 8) {
    uint64_t word;
    std::memcpy(&word, bytes, 8);
    h = (h ^ word) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
    bytes += 8;
    left -= 8;
  }
  if (left) {
    uint64_t word = 0;
    std::memcpy(&word, bytes, left);
    h = (h ^ word) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
  }
  h *= 0xC4CEB9FE1A85EC53ull;
  return uint32_t(h >> 32);
}

VQFileNameIndex::VQFileNameIndex(const std::vector<QString>& names, size_t count) : names_(names) {
  count = std::min(count, names.size());
  size_t size = 16;
  while (size < count * 2) size *= 2;
  slots_.assign(size, 0);
  hashes_.resize(count);
  const uint32_t mask = uint32_t(size - 1);
  for (size_t i = 0; i < count; ++i) {
    const uint32_t h = hashes_[i] = hashOf(names[i]);
    for (uint32_t slot = h & mask;; slot = (slot + 1) & mask) {
      const uint32_t held = slots_[slot];
      // A later holder of the same name takes the slot.
      if (!held || (hashes_[held - 1] == h && names[held - 1] == names[i])) {
        slots_[slot] = uint32_t(i) + 1;
        break;
      }
    }
  }
}

qsizetype VQFileNameIndex::lastIndexOf(QStringView name) const {
  const uint32_t h = hashOf(name);
  const uint32_t mask = uint32_t(slots_.size() - 1);
  for (uint32_t slot = h & mask;; slot = (slot + 1) & mask) {
    const uint32_t held = slots_[slot];
    if (!held) return -1;
    if (hashes_[held - 1] == h && names_[held - 1] == name) return qsizetype(held - 1);
  }
}
