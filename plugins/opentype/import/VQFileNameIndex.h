#pragma once
// Positions of glyph names in a list (the names the file gave the vezozu), found without copying
// a name: the variation-sequence pass asks for the few glyphs the sequences name, in fonts of
// tens of thousands of glyphs. A name the list holds twice answers its last position, as a
// lookup table filled in list order would.
#include <QString>
#include <QStringView>
#include <cstdint>
#include <vector>

class VQFileNameIndex {
 public:
  // Indexes the first `count` names (all when the list is shorter); the list must outlive this.
  VQFileNameIndex(const std::vector<QString>& names, size_t count);
  // The last position whose name is `name`; -1 when none.
  qsizetype lastIndexOf(QStringView name) const;

 private:
  static uint32_t hashOf(QStringView name);
  const std::vector<QString>& names_;
  std::vector<uint32_t> slots_;   // position + 1; 0 is free
  std::vector<uint32_t> hashes_;  // by position
};
