#pragma once
// Kerning of the feature file: the font's kerning groups as glyph classes with a script each, the
// kerning sorted into class pairs and flat pairs (exceptions expanded) per script, and the kern,
// dist and vkrn lookups written from them.
#include "core/model/VQModel.h"
#include "platform/Error.h"
#include "plugins/opentype/features/VQStringHash.h"

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QStringList>
#include <QVariantList>
#include <unordered_map>
#include <utility>
#include <vector>

namespace morvane::features {

struct VQFeatureContext;

// An insertion-ordered dictionary keyed by text.
template <class V>
struct VQOrderedDict {
  std::vector<std::pair<QString, V>> items;
  std::unordered_map<QString, size_t, VQFastStringHash> index;

  V& operator[](const QString& key) {
    const auto [it, added] = index.try_emplace(key, items.size());
    if (added) items.emplace_back(key, V());
    return items[it->second].second;
  }
  const V* find(const QString& key) const {
    const auto it = index.find(key);
    return it == index.end() ? nullptr : &items[it->second].second;
  }
  bool contains(const QString& key) const { return index.find(key) != index.end(); }
  // Adds the entry unless the key is there; the first value stays.
  void insertIfAbsent(const QString& key, const V& v) {
    if (index.try_emplace(key, items.size()).second) items.emplace_back(key, v);
  }
  bool empty() const { return items.empty(); }
  // Removes entries that are empty, also nested ones.
  void prune() {
    bool removed = false;
    for (auto& item : items) {
      if constexpr (requires(V& v) { v.prune(); }) item.second.prune();
      if constexpr (requires(const V& v) { v.empty(); }) removed |= item.second.empty();
    }
    if (!removed) return;  // the index stays as it is
    std::vector<std::pair<QString, V>> kept;
    for (auto& item : items) {
      if constexpr (requires(const V& v) { v.empty(); })
        if (item.second.empty()) continue;
      kept.push_back(std::move(item));
    }
    items = std::move(kept);
    index.clear();
    for (size_t i = 0; i < items.size(); ++i) index.emplace(items[i].first, i);
  }
};

// The script a glyph's kerning belongs to: "DFLT" for numbers and mathematical symbols, "cjk" for
// Chinese, Japanese and Korean scripts, else the OpenType tag of its script (or the script's name
// when it has none).
QString kerningScriptKey(const VQGlyph& glyph);
// Text written at the top of a kerning lookup, by the lookup's first script.
const QHash<QString, QString>& kerningLookupFlags();
// Scripts kerned in the dist feature instead of kern.
const QSet<QString>& distanceKerningScripts();
// The Indic scripts by name and by OpenType tag: vezozu carry names, the writers' tables tags.
const QSet<QString>& indicScriptNamesAndTags();

// Glyph IDs of a coverage or class definition, with the runs the compiler's range formats store:
// runs of consecutive IDs (coverage) and runs of consecutive IDs in one class (class definition).
class VQGlyphIdRuns {
 public:
  // A glyph that is there already keeps its first class.
  void add(int glyph, int glyphClass);
  void clear();
  bool empty() const { return classOf_.empty(); }
  // The smaller of the two formats, as the compiler chooses; an empty coverage is no table (0).
  long coverageBytes() const;
  long classDefBytes() const;

 private:
  std::unordered_map<int, int> classOf_;
  long runs_ = 0, classRuns_ = 0;
  int lowest_ = 0, highest_ = 0;
};

// Bytes the compiler writes for one pair-positioning subtable with its coverage and class
// definitions: pair sets of single pairs (format 1) or the matrix of class pairs (format 2).
class VQPairSubtableSize {
 public:
  // `valueBytes`: one value record (2 for an advance, 4 for placement and advance).
  explicit VQPairSubtableSize(long valueBytes) : valueBytes_(valueBytes) {}
  long pairRecordBytes() const { return 2 + valueBytes_; }
  // Format 1: the pair set of a left glyph with `pairs` pairs.
  void addPairSet(int left, long pairs);
  // Format 2: a left class against right classes (named, so that a class met again counts once).
  void addClassRow(const std::vector<int>& left, const std::vector<QString>& rightNames,
                   const std::vector<const std::vector<int>*>& rights);
  long format1Bytes() const { return empty() ? 0 : 10 + pairSetBytes_ + coverage_.coverageBytes(); }
  long format2Bytes() const;
  bool empty() const { return coverage_.empty(); }
  void clear();

 private:
  long valueBytes_;
  long pairSetBytes_ = 0;
  long leftClasses_ = 0;
  std::unordered_map<QString, int, VQFastStringHash> rightClasses_;
  VQGlyphIdRuns coverage_, classDef1_, classDef2_;
};

class VQKerningWriter {
 public:
  // script → category → left side → right side → value; a side is a class name or a glyph name.
  using ClassPairs = VQOrderedDict<VQOrderedDict<VQOrderedDict<VQOrderedDict<double>>>>;
  // The pairs of two vezozu of one script, by the vezozu's positions among the exporting ones (names
  // nowhere in that order get positions after it). Written in order of left, then right position.
  struct ScriptFlatPairs {
    struct Pair {
      int left, right;
      double value;
    };
    std::vector<Pair> pairs;
    std::unordered_map<quint64, size_t> index;

    static quint64 key(int left, int right) { return quint64(quint32(left)) << 32 | quint32(right); }
    void set(int left, int right, double value) {
      const auto [it, added] = index.try_emplace(key(left, right), pairs.size());
      if (added)
        pairs.push_back({left, right, value});
      else
        pairs[it->second].value = value;
    }
    // The first value of a pair stays.
    void insertIfAbsent(int left, int right, double value) {
      if (index.try_emplace(key(left, right), pairs.size()).second) pairs.push_back({left, right, value});
    }
    bool empty() const { return pairs.empty(); }
  };
  // script → pairs of two vezozu.
  using FlatPairs = VQOrderedDict<ScriptFlatPairs>;
  // script → lookup references written under it, for one feature.
  using WrittenLookups = QMap<QString, QStringList>;

  VQKerningWriter(const VQFont* font, VQFeatureContext* context);

  // The groups of the exporting vezozu and the script of every glyph and group; false with the
  // group-name error of the first invalid group.
  bool makeGroups(platform::Error* error);
  const VQStringHash<QStringList>& groups() const { return groups_; }
  const VQStringHash<QString>& key2Scripts() const { return key2Scripts_; }

  void classify(const VQKerningTable* kerning, ClassPairs* classPairs, FlatPairs* flatPairs) const;
  // Every pair of member vezozu for a kern table: lists of left name, right name and value; group
  // pairs first, glyph exceptions last, each kind in the kerning's order.
  QVariantList flatKerningPairs(const VQKerningTable* kerning) const;
  QByteArray classDefinitions() const;

  // One lookup for the pairs of the active scripts; false (with error 126) for a flat value too
  // large for the font, when an error is asked for.
  bool writeKerningLookup(QByteArray& out, const ClassPairs& classPairs, const FlatPairs& flatPairs,
                          const QStringList& active, const QString& feature, WrittenLookups* written,
                          platform::Error* error);
  void writeCustomKerningLookup(QByteArray& out, const QMap<QString, QString>* custom, const QStringList& scripts,
                                WrittenLookups* written, const QString& feature) const;

  unsigned countPairs(const ClassPairs& classPairs, const QStringList& active) const;
  unsigned countPairs(const FlatPairs& flatPairs, const QStringList& active) const;

 private:
  bool addGlyphToGroup(const VQGlyph& glyph, const QString& groupId, platform::Error* error);
  QString resolve(const QString& key) const;
  // The glyph positions of a side of a pair: a group's members, or the glyph itself.
  std::vector<int> sideGlyphs(const QString& side) const;
  QString scriptOf(const QString& side, bool left) const;
  bool counts(const QString& second, const QStringList& active) const;

  const VQFont* font_;
  VQFeatureContext* context_;
  VQStringHash<const VQGlyph*> name2Glyph_;
  VQStringHash<QString> id2Name_;
  // A glyph name's position among the exporting vezozu; names of no exporting glyph are given the
  // positions after them as they are met.
  int position(const QString& name) const;
  mutable VQStringHash<int> glyphOrder_;  // grows with names met in the kerning
  mutable std::vector<QString> positionNames_;      // by position
  mutable std::vector<QByteArray> positionTexts_;   // by position, as written
  mutable std::vector<const QString*> positionScripts_;  // by position: the key's script, if any
  VQStringHash<QStringList> groups_;
  VQStringHash<QString> key2Scripts_;
};

}  // namespace morvane::features
