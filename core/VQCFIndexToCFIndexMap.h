#pragma once
// A map from index to index, as the edit view keeps between laid-out layers and the characters they
// came from. Keys are small and dense (0 to the number of layers), so the map is an array.
#include <QVariantList>
#include <cstdint>
#include <vector>

class VQCFIndexToCFIndexMap {
 public:
  // What a missing key answers (NSNotFound).
  static constexpr std::uint64_t kNotFound = 0x7fffffffffffffffULL;

  void setIndexValue(std::uint64_t value, std::uint64_t key);
  std::uint64_t indexValueForIndexKey(std::uint64_t key) const {
    return key < values_.size() ? values_[key] : kNotFound;
  }
  bool containsKey(std::uint64_t key) const { return key < values_.size() && values_[key] != kNotFound; }
  // One past the largest key set; 0 when empty.
  std::uint64_t count() const { return values_.size(); }
  bool isEmpty() const { return values_.empty(); }
  void removeAll() { values_.clear(); }
  bool operator==(const VQCFIndexToCFIndexMap&) const = default;

  // Archived form: the values in key order (missing keys as -1).
  QVariantList archive() const;
  static VQCFIndexToCFIndexMap fromArchive(const QVariantList& list);

 private:
  std::vector<std::uint64_t> values_;
};
