#pragma once
// An insertion-ordered map: entries stay in the order they were added (a document's kerning is
// listed and written back in the order the file gave it), with keyed lookup in constant time.
// The interface follows QMap's where the two overlap, so code that walks a kerning table reads
// the same; iteration yields values, and iterators have key() and value().

#include <QHash>
#include <QList>
#include <QMap>

#include <algorithm>
#include <utility>
#include <vector>

template <class K, class V>
class VQOrderedMap {
  using Items = std::vector<std::pair<K, V>>;

  template <class It, class Val>
  class Iter {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = V;
    using difference_type = std::ptrdiff_t;
    using pointer = Val*;
    using reference = Val&;
    Iter() = default;
    explicit Iter(It it) : it_(it) {}
    template <class OIt, class OVal>
    Iter(const Iter<OIt, OVal>& o) : it_(o.base()) {}  // iterator to const_iterator
    const K& key() const { return it_->first; }
    Val& value() const { return it_->second; }
    Val& operator*() const { return it_->second; }
    Val* operator->() const { return &it_->second; }
    Iter& operator++() { return ++it_, *this; }
    Iter operator++(int) { return Iter(it_++); }
    Iter& operator--() { return --it_, *this; }
    difference_type operator-(const Iter& o) const { return it_ - o.it_; }
    Iter operator+(difference_type n) const { return Iter(it_ + n); }
    bool operator==(const Iter& o) const { return it_ == o.it_; }
    bool operator!=(const Iter& o) const { return it_ != o.it_; }
    It base() const { return it_; }

   private:
    It it_{};
  };

 public:
  using iterator = Iter<typename Items::iterator, V>;
  using const_iterator = Iter<typename Items::const_iterator, const V>;
  using key_type = K;
  using mapped_type = V;

  VQOrderedMap() = default;
  VQOrderedMap(std::initializer_list<std::pair<K, V>> list) {
    for (const auto& [k, v] : list) insert(k, v);
  }

  qsizetype size() const { return qsizetype(items_.size()); }
  qsizetype count() const { return size(); }
  bool isEmpty() const { return items_.empty(); }
  bool empty() const { return items_.empty(); }
  void clear() {
    items_.clear();
    index_.clear();
  }
  void reserve(qsizetype n) { items_.reserve(size_t(n)); }

  // Position of the key, or -1.
  qsizetype indexOfKey(const K& key) const {
    if (items_.size() <= kLinear) {
      for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].first == key) return qsizetype(i);
      return -1;
    }
    auto it = index_.constFind(key);
    return it == index_.constEnd() ? -1 : qsizetype(it.value());
  }
  bool contains(const K& key) const { return indexOfKey(key) >= 0; }
  const K& keyAt(qsizetype i) const { return items_[size_t(i)].first; }
  const V& valueAt(qsizetype i) const { return items_[size_t(i)].second; }
  V& valueAt(qsizetype i) { return items_[size_t(i)].second; }

  V value(const K& key, const V& fallback = V()) const {
    const qsizetype i = indexOfKey(key);
    return i < 0 ? fallback : items_[size_t(i)].second;
  }
  const V* valuePtr(const K& key) const {
    const qsizetype i = indexOfKey(key);
    return i < 0 ? nullptr : &items_[size_t(i)].second;
  }
  V* valuePtr(const K& key) {
    const qsizetype i = indexOfKey(key);
    return i < 0 ? nullptr : &items_[size_t(i)].second;
  }
  // The value of the key, appended (default made) when absent. A reference stays good until the
  // next entry is added to or removed from this map.
  V& operator[](const K& key) {
    const qsizetype i = indexOfKey(key);
    if (i >= 0) return items_[size_t(i)].second;
    return append(key, V());
  }
  // Sets the value; a key already present keeps its place.
  iterator insert(const K& key, const V& v) {
    const qsizetype i = indexOfKey(key);
    if (i >= 0) {
      items_[size_t(i)].second = v;
      return iterator(items_.begin() + i);
    }
    append(key, v);
    return iterator(items_.end() - 1);
  }
  // Puts the entry at `position` (clamped to the map); a key already present is moved there.
  void insertAt(qsizetype position, const K& key, const V& v) {
    const qsizetype old = indexOfKey(key);
    if (old >= 0) {
      items_.erase(items_.begin() + old);
      if (position > old) --position;
    }
    position = std::clamp<qsizetype>(position, 0, size());
    items_.insert(items_.begin() + position, std::pair<K, V>(key, v));
    reindexFrom(std::min(position, old < 0 ? position : old));
  }
  // Removes the key; answers how many entries went (0 or 1).
  qsizetype remove(const K& key) {
    const qsizetype i = indexOfKey(key);
    if (i < 0) return 0;
    items_.erase(items_.begin() + i);
    reindexFrom(i);
    return 1;
  }
  V take(const K& key) {
    const qsizetype i = indexOfKey(key);
    if (i < 0) return V();
    V v = std::move(items_[size_t(i)].second);
    items_.erase(items_.begin() + i);
    reindexFrom(i);
    return v;
  }
  iterator erase(const_iterator it) {
    const qsizetype i = it.base() - items_.cbegin();
    items_.erase(items_.begin() + i);
    reindexFrom(i);
    return iterator(items_.begin() + i);
  }
  // Removes every entry the predicate (key, value) accepts in one pass; answers how many.
  template <class P>
  qsizetype removeIf(P&& pred) {
    const size_t before = items_.size();
    items_.erase(std::remove_if(items_.begin(), items_.end(), [&](auto& e) { return pred(e.first, e.second); }),
                 items_.end());
    if (items_.size() != before) reindexFrom(0);
    return qsizetype(before - items_.size());
  }

  iterator find(const K& key) {
    const qsizetype i = indexOfKey(key);
    return i < 0 ? end() : iterator(items_.begin() + i);
  }
  const_iterator find(const K& key) const { return constFind(key); }
  const_iterator constFind(const K& key) const {
    const qsizetype i = indexOfKey(key);
    return i < 0 ? cend() : const_iterator(items_.cbegin() + i);
  }

  iterator begin() { return iterator(items_.begin()); }
  iterator end() { return iterator(items_.end()); }
  const_iterator begin() const { return cbegin(); }
  const_iterator end() const { return cend(); }
  const_iterator cbegin() const { return const_iterator(items_.cbegin()); }
  const_iterator cend() const { return const_iterator(items_.cend()); }
  const_iterator constBegin() const { return cbegin(); }
  const_iterator constEnd() const { return cend(); }

  QList<K> keys() const {
    QList<K> out;
    out.reserve(size());
    for (const auto& e : items_) out.append(e.first);
    return out;
  }
  const Items& entries() const { return items_; }

  // Same entries with the same values, whatever their order (as two QMaps compare).
  bool operator==(const VQOrderedMap& o) const {
    if (size() != o.size()) return false;
    for (const auto& [k, v] : items_) {
      const V* w = o.valuePtr(k);
      if (!w || !(*w == v)) return false;
    }
    return true;
  }
  bool operator!=(const VQOrderedMap& o) const { return !(*this == o); }
  // Same entries in the same order.
  bool sameOrderAs(const VQOrderedMap& o) const {
    if (size() != o.size()) return false;
    for (size_t i = 0; i < items_.size(); ++i)
      if (items_[i].first != o.items_[i].first) return false;
    return true;
  }

  // Reorders the entries by key (std::less on the keys).
  void sortByKey() {
    std::stable_sort(items_.begin(), items_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    reindexFrom(0);
  }

 private:
  // Small maps (most kerning rows) are searched in place; a hash index is made past this size.
  static constexpr size_t kLinear = 8;

  // The index is kept by every change, never by a lookup: const lookups from several threads
  // touch nothing.
  V& append(const K& key, V v) {
    items_.emplace_back(key, std::move(v));
    if (items_.size() > kLinear) {
      if (index_.isEmpty()) rebuildIndex();
      else index_.insert(key, items_.size() - 1);
    }
    return items_.back().second;
  }
  void rebuildIndex() {
    index_.clear();
    if (items_.size() <= kLinear) return;
    index_.reserve(qsizetype(items_.size()));
    for (size_t i = 0; i < items_.size(); ++i) index_.insert(items_[i].first, i);
  }
  void reindexFrom(qsizetype from) {
    // A key that left, or a map back to small, needs a fresh index; moves only shift positions.
    if (items_.size() <= kLinear || qsizetype(index_.size()) != size()) return rebuildIndex();
    for (size_t i = size_t(std::max<qsizetype>(from, 0)); i < items_.size(); ++i) index_[items_[i].first] = i;
  }

  Items items_;
  QHash<K, size_t> index_;  // empty while the map is small
};
