#pragma once
// Text-keyed maps for the feature writers' inner loops. A kerning of 100,000 pairs makes millions of
// lookups by glyph and class name; Qt's string hash is seeded and several times slower than the
// standard library's, which was most of the writer's time.
#include <QString>
#include <QStringList>

#include <functional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace morvane::features {

struct VQFastStringHash {
  size_t operator()(const QString& s) const noexcept {
    return std::hash<std::u16string_view>()(std::u16string_view(reinterpret_cast<const char16_t*>(s.utf16()), size_t(s.size())));
  }
};

// The part of QHash's interface the writers use, over an unordered map with the hash above.
template <class V>
class VQStringHash {
 public:
  using Map = std::unordered_map<QString, V, VQFastStringHash>;

  V value(const QString& key, const V& fallback = V()) const {
    const auto it = map_.find(key);
    return it == map_.end() ? fallback : it->second;
  }
  // The stored value, or nullptr; no copy.
  const V* find(const QString& key) const {
    const auto it = map_.find(key);
    return it == map_.end() ? nullptr : &it->second;
  }
  bool contains(const QString& key) const { return map_.find(key) != map_.end(); }
  V& operator[](const QString& key) { return map_[key]; }
  void insert(const QString& key, const V& v) { map_.insert_or_assign(key, v); }
  void clear() { map_.clear(); }
  void reserve(size_t n) { map_.reserve(n); }
  qsizetype size() const { return qsizetype(map_.size()); }
  bool isEmpty() const { return map_.empty(); }
  QStringList keys() const {
    QStringList k;
    k.reserve(size());
    for (const auto& item : map_) k << item.first;
    return k;
  }
  typename Map::const_iterator begin() const { return map_.begin(); }
  typename Map::const_iterator end() const { return map_.end(); }

 private:
  Map map_;
};

using VQStringSet = std::unordered_set<QString, VQFastStringHash>;

}  // namespace morvane::features
