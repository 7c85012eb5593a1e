#pragma once
// The names and Unicode values of a font's vezozu, kept together by position in the font for
// passes that search them: a search over every glyph otherwise waits on memory for texts that lie
// all over the heap. Kept as they stand and folded as [cd] folds, so a pass folds nothing.
//
// Texts are made glyph by glyph: all at once (update), or a slice at a time while the program is
// idle (updateSome). When the font's vezozu, a name or a Unicode value changed since the last look
// (the font counts those changes), the kept entries follow the vezozu to their new positions and
// only the vezozu whose name or values changed lose their texts; refresh does that alone, so a pass
// costs no more than the edit. A glyph without texts is read itself. Everything else a predicate
// reads (notes, categories, layers) is read from the glyph as before.
#include "core/fontview/VQPredicate.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <unordered_map>
#include <vector>

class VQFont;
class VQGlyph;

class VQGlyphSearchTexts {
 public:
  // Brings every text up to date with the font, making only what is missing; null: none.
  void update(const VQFont* font);
  // Follows the font's changes without making texts: an edited glyph is read itself until its
  // texts are made again. Cheap unless the font changed.
  void refresh(const VQFont* font);
  // Refreshes, then makes texts for up to `budget` vezozu that have none. True when every glyph
  // has its texts (then nothing is left for idle time).
  bool updateSome(const VQFont* font, size_t budget);
  // Whether every glyph of that font has its texts as of the font's last counted change.
  bool isComplete(const VQFont* font) const;

  // The texts of the glyph at a position of the font as of the last update; false when the
  // position holds another glyph or its texts are not made (then the glyph is to be read itself).
  bool textsAt(size_t index, const VQGlyph* glyph, VQPredicate::GlyphTexts* out) const {
    if (index >= entries_.size() || entries_[index].glyph != glyph || !glyph) return false;
    const Entry& e = entries_[index];
    const char16_t* base = arena_.data();
    out->name = QStringView(base + e.offset[0], e.length[0]);
    out->nameFolded = QStringView(base + e.offset[1], e.length[1]);
    out->unicodes = QStringView(base + e.offset[2], e.length[2]);
    out->unicodesFolded = QStringView(base + e.offset[3], e.length[3]);
    return true;
  }
  void clear();
  // How often texts were made again because something changed (for tests of when they are).
  quint64 countOfBuilds() const { return builds_; }
  // How many vezozu had their texts made, over the object's life (for tests of how many are).
  quint64 countOfTextsMade() const { return textsMade_; }

 private:
  struct Entry {
    const VQGlyph* glyph = nullptr;  // null: no texts made for this position
    std::uint32_t offset[4] = {};
    std::uint32_t length[4] = {};
  };
  // The name and values an entry was made from. Holding them keeps their storage alive, so a
  // change of the glyph's name or values always shows as other storage.
  struct Source {
    QString name;
    QStringList unicodes;
  };
  // Entries follow the vezozu to their positions; entries whose glyph changed lose their texts.
  // Answers whether anything changed.
  bool follow(const VQFont* font);
  void make(size_t index, const VQGlyph* glyph);
  void drop(size_t index);
  void dropSpare();
  // Copies the texts still in use into a new arena once most of it is dropped texts.
  void compact();

  std::vector<Entry> entries_;
  std::vector<Source> sources_;
  // Entries of vezozu taken out of the font, for when they come back (a move is a removal and an
  // insertion, and a pass may run in between). Its kept storage still tells whether a glyph found
  // under that address has the same texts.
  struct Spare {
    Entry entry;
    Source source;
  };
  std::unordered_map<const VQGlyph*, Spare> spare_;
  static constexpr size_t kSpareLimit = 4096;
  std::vector<char16_t> arena_;
  size_t arenaDropped_ = 0;  // characters of the arena no entry uses any more
  size_t missing_ = 0;       // positions without texts
  size_t cursor_ = 0;        // where idle making goes on
  const VQFont* font_ = nullptr;
  quint64 generation_ = 0;
  bool changedSinceComplete_ = false;
  quint64 builds_ = 0;
  quint64 textsMade_ = 0;
};
