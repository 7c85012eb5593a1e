#include "plugins/opentype/import/VQFileNameIndex.h"

#include "core/model/VQGlyphIndexes.h"

#include <algorithm>

uint32_t VQFileNameIndex::hashOf(QStringView name) {
  // The font's own name hash, made for short glyph names; its low bits are the ones a table keeps.
  return uint32_t(VQGlyphIndexes::hashOf(name));
}

VQFileNameIndex::VQFileNameIndex(const std::vector<QString>& names, size_t count, std::vector<uint32_t> hashes)
    : names_(names) {
  count = std::min(count, names.size());
  size_t size = 16;
  while (size < count * 2) size *= 2;
  slots_.assign(size, 0);
  const bool made = hashes.size() == count;
  hashes_ = made ? std::move(hashes) : std::vector<uint32_t>(count);
  const uint32_t mask = uint32_t(size - 1);
  for (size_t i = 0; i < count; ++i) {
    // The names' texts lie scattered over the heap: asked for a few names ahead.
    if (!made && i + 8 < count) __builtin_prefetch(names[i + 8].constData());
    const uint32_t h = made ? hashes_[i] : (hashes_[i] = hashOf(names[i]));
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
