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
  // `hashes`, when given, are hashOf of those names, made ahead (on several threads for a large
  // list: reading the names is most of the work).
  VQFileNameIndex(const std::vector<QString>& names, size_t count, std::vector<uint32_t> hashes = {});
  // The last position whose name is `name`; -1 when none.
  qsizetype lastIndexOf(QStringView name) const;
  static uint32_t hashOf(QStringView name);

 private:
  const std::vector<QString>& names_;
  std::vector<uint32_t> slots_;   // position + 1; 0 is free
  std::vector<uint32_t> hashes_;  // by position
};
