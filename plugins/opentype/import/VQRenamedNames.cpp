#include "plugins/opentype/import/VQRenamedNames.h"

#include "core/model/VQGlyphIndexes.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace {
// Sixteen bits per expected entry, two set per name: one name in about seventy that was never
// given up gets through. A filter that size stays in the processor's second-level cache.
constexpr size_t kBitsPerEntry = 16;
constexpr size_t kFewestBits = size_t(1) << 12;

// The two bits of a name: from both halves of the font's name hash.
struct Bits {
  uint64_t a, b;
};
Bits bitsOf(QStringView name, uint64_t mask) {
  const uint64_t h = VQGlyphIndexes::hashOf(name);
  return {h & mask, (h >> 32) & mask};
}
}  // namespace

void VQRenamedNames::setFilterBits(size_t bits) {
  filter_.assign(bits / 64, 0);
  filterMask_ = bits - 1;
  for (const auto& entry : entries_) {
    const Bits bit = bitsOf(entry.first, filterMask_);
    filter_[bit.a >> 6] |= uint64_t(1) << (bit.a & 63);
    filter_[bit.b >> 6] |= uint64_t(1) << (bit.b & 63);
  }
}

void VQRenamedNames::reserve(qsizetype count) {
  if (count <= 0) return;
  const size_t bits = std::max(kFewestBits, std::bit_ceil(size_t(count) * kBitsPerEntry));
  if (bits > filter_.size() * 64) setFilterBits(bits);
}

void VQRenamedNames::insert(QString previous, QString name) {
  if (filter_.empty()) setFilterBits(kFewestBits);
  const Bits bit = bitsOf(previous, filterMask_);
  filter_[bit.a >> 6] |= uint64_t(1) << (bit.a & 63);
  filter_[bit.b >> 6] |= uint64_t(1) << (bit.b & 63);
  entries_.emplace_back(std::move(previous), std::move(name));
}

QString VQRenamedNames::value(const QString& previous, const QString& otherwise) const {
  if (filter_.empty()) return otherwise;
  const Bits bit = bitsOf(previous, filterMask_);
  if (!(filter_[bit.a >> 6] >> (bit.a & 63) & 1) || !(filter_[bit.b >> 6] >> (bit.b & 63) & 1)) return otherwise;
  // Entries in the order they came: a later one for the same name replaces the earlier.
  for (; indexed_ < entries_.size(); ++indexed_) index_.insert(entries_[indexed_].first, entries_[indexed_].second);
  return index_.value(previous, otherwise);
}

std::deque<std::pair<QString, QString>> VQRenamedNames::takeEntries() {
  index_.clear();
  indexed_ = 0;
  std::fill(filter_.begin(), filter_.end(), 0);
  return std::exchange(entries_, {});
}
