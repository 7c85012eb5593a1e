#pragma once
// The names the substitution naming pass gave, by the name each glyph had before: a later entry
// for the same previous name overrides an earlier one, as in a hash table filled in that order.
// The pass adds tens of thousands of entries and asks for a few hundred, nearly all for names no
// glyph gave up: entries go to a plain list, and a small bit filter answers most questions; only
// a name the filter lets through has the entries indexed, and only those added since the last
// such question.
#include <QHash>
#include <QString>
#include <cstdint>
#include <deque>
#include <vector>

class VQRenamedNames {
 public:
  // Sizes the filter for about `count` entries (more are fine: the filter only lets more names
  // through).
  void reserve(qsizetype count);
  void insert(QString previous, QString name);
  // The name of the last entry for `previous`; `otherwise` when there is none.
  QString value(const QString& previous, const QString& otherwise) const;
  // Hands the entries over (the index and filter are emptied too): the caller drops their tens
  // of thousands of texts where it likes.
  std::deque<std::pair<QString, QString>> takeEntries();

 private:
  void setFilterBits(size_t bits);
  std::vector<uint64_t> filter_;  // two bits set per previous name
  uint64_t filterMask_ = 0;       // bit count - 1
  // In small blocks: memory the process has used and freed before, where a single block of
  // this size would be new memory, each page of it faulted in on first touch.
  std::deque<std::pair<QString, QString>> entries_;
  mutable QHash<QString, QString> index_;  // the first `indexed_` entries
  mutable size_t indexed_ = 0;
};
