#include "core/VQCFIndexToCFIndexMap.h"

// Keys beyond this are refused: the layout never has more layers than a text has code units.
static constexpr std::uint64_t kMaxKey = 16 * 1024 * 1024;

void VQCFIndexToCFIndexMap::setIndexValue(std::uint64_t value, std::uint64_t key) {
  if (key > kMaxKey) return;
  if (key >= values_.size()) values_.resize(key + 1, kNotFound);
  values_[key] = value;
}

QVariantList VQCFIndexToCFIndexMap::archive() const {
  QVariantList l;
  l.reserve(qsizetype(values_.size()));
  for (std::uint64_t v : values_) l << (v == kNotFound ? QVariant(qint64(-1)) : QVariant(qulonglong(v)));
  return l;
}

VQCFIndexToCFIndexMap VQCFIndexToCFIndexMap::fromArchive(const QVariantList& list) {
  VQCFIndexToCFIndexMap m;
  if (std::uint64_t(list.size()) > kMaxKey + 1) return m;
  m.values_.reserve(size_t(list.size()));
  for (const QVariant& v : list) {
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    m.values_.push_back(ok && n >= 0 ? std::uint64_t(n) : kNotFound);
  }
  return m;
}
