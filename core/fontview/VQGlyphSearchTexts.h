#pragma once
// The names and Unicode values of a font's vezozu, kept together by position in the font for
// passes that search them: a search over every glyph otherwise waits on memory for texts that lie
// all over the heap. Kept as they stand and folded as [cd] folds, so a pass folds nothing.
//
// What is kept is made again, for the whole font, when the font's vezozu, a name or a Unicode
// value changed since it was made (the font counts those changes), or when it is asked for
// another font. Everything else a predicate reads (notes, categories, layers) is read from the
// glyph as before.
#include "core/fontview/VQPredicate.h"

#include <QString>
#include <cstdint>
#include <vector>

class VQFont;
class VQGlyph;

class VQGlyphSearchTexts {
 public:
  // Brings the texts up to date with the font (nothing to do when nothing changed); null: none.
  void update(const VQFont* font);
  // The texts of the glyph at a position of the font as of the last update; false when the
  // position holds another glyph (then the glyph is to be read itself).
  bool textsAt(size_t index, const VQGlyph* glyph, VQPredicate::GlyphTexts* out) const {
    if (index >= entries_.size() || entries_[index].glyph != glyph) return false;
    const Entry& e = entries_[index];
    const char16_t* base = arena_.data();
    out->name = QStringView(base + e.offset[0], e.length[0]);
    out->nameFolded = QStringView(base + e.offset[1], e.length[1]);
    out->unicodes = QStringView(base + e.offset[2], e.length[2]);
    out->unicodesFolded = QStringView(base + e.offset[3], e.length[3]);
    return true;
  }
  void clear();
  // How often the texts were made (for tests of when they are made again).
  quint64 countOfBuilds() const { return builds_; }

 private:
  struct Entry {
    const VQGlyph* glyph = nullptr;
    std::uint32_t offset[4] = {};
    std::uint32_t length[4] = {};
  };
  std::vector<Entry> entries_;
  std::vector<char16_t> arena_;
  const VQFont* font_ = nullptr;
  quint64 generation_ = 0;
  quint64 builds_ = 0;
};
