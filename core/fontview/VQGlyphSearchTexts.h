#pragma once
// The names, Unicode values and notes of a font's vezozu, kept together by position in the font
// for passes that search them: a search over every glyph otherwise waits on memory for texts that
// lie all over the heap. Kept as they stand and folded as [cd] folds, so a pass folds nothing.
//
// Texts are made glyph by glyph: all at once (update), or a slice at a time while the program is
// idle (updateSome). When the font's vezozu, a name or a Unicode value changed since the last look
// (the font counts those changes), the kept entries follow the vezozu to their new positions and
// only the vezozu whose name, values or note changed lose their texts; refresh does that alone,
// so a pass costs no more than the edit. Notes are looked at again only when some glyph's note
// changed (the core counts those). A glyph without texts is read itself. Everything else a
// predicate reads (categories, layers) is read from the glyph as before.
#include "core/fontview/VQHugePageAllocator.h"
#include "core/fontview/VQPredicate.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <future>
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
  // Whether the memory for the entries is being laid out on another thread (slices make
  // nothing until it is ready).
  bool isWaitingForMemory() const { return layout_.valid(); }
  // Positions without texts as of the last look.
  size_t missingCount() const { return missing_; }
  // Whether a pass over that many vezozu is worth several threads: when there are many, and
  // while the machine has cores to spare.
  static bool worthThreads(size_t count);
  // For tests: -1 decides as above, 0 never uses threads, 1 always does (for any count).
  static void setThreads(int mode);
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
    out->note = QStringView(base + e.offset[4], e.length[4]);
    out->noteFolded = QStringView(base + e.offset[5], e.length[5]);
    return true;
  }
  void clear();
  // How often texts were made again because something changed (for tests of when they are).
  quint64 countOfBuilds() const { return builds_; }
  // How many vezozu had their texts made, over the object's life (for tests of how many are).
  quint64 countOfTextsMade() const { return textsMade_; }

 private:
  // Texts by slot: the name, the values and the note, each followed by its folded form (which
  // shares the place of the text when folding changes nothing).
  static constexpr int kSlots = 6;
  struct Entry {
    const VQGlyph* glyph = nullptr;  // null: no texts made for this position
    std::uint32_t offset[kSlots] = {};
    std::uint32_t length[kSlots] = {};
  };
  // The name, values and note an entry was made from. Holding them keeps their storage alive, so
  // a change of any of them always shows as other storage.
  struct Source {
    QString name;
    QStringList unicodes;
    QString note;
  };
  // Entries follow the vezozu to their positions; entries whose glyph changed lose their texts.
  // Answers whether anything changed.
  bool follow(const VQFont* font);
  // Drops the entries of vezozu whose name, values or note changed; answers true.
  bool scanForEdits(const VQFont* font);
  template <class T>
  using Big = std::vector<T, VQHugePageAllocator<T>>;
  // Makes an entry's texts at the end of an arena (offsets into that arena).
  static void makeInto(Big<char16_t>& arena, Entry& e, Source& s, const VQGlyph* glyph);
  void make(size_t index, const VQGlyph* glyph);
  // Characters of the arena an entry alone uses (for dropping it).
  static size_t ownCharacters(const Entry& e);
  void drop(size_t index);
  void dropSpare();
  // Copies the texts still in use into a new arena once most of it is dropped texts.
  void compact();

  // Entries for every glyph of a large font take megabytes of memory new to the process, whose
  // first touch (page faults, the kernel's search for huge pages) took up to 40 ms: they are laid
  // out on another thread, and the idle slices wait for them without blocking.
  struct Layout {
    Big<Entry> entries;
    Big<Source> sources;
    Big<char16_t> arena;
  };
  static constexpr size_t kLayoutOnThread = 16384;
  // Whether memory for entries of n vezozu is ready (asked for on a thread the first time).
  bool layoutReady(size_t n);
  std::future<Layout> layout_;

  Big<Entry> entries_;
  Big<Source> sources_;
  // Where entries go when vezozu move, kept from move to move: memory new to the process costs
  // more than the moving itself.
  Big<Entry> movedEntries_;
  Big<Source> movedSources_;
  // Entries of vezozu taken out of the font, for when they come back (a move is a removal and an
  // insertion, and a pass may run in between). Its kept storage still tells whether a glyph found
  // under that address has the same texts.
  struct Spare {
    Entry entry;
    Source source;
  };
  std::unordered_map<const VQGlyph*, Spare> spare_;
  static constexpr size_t kSpareLimit = 4096;
  Big<char16_t> arena_;
  size_t arenaDropped_ = 0;  // characters of the arena no entry uses any more
  size_t missing_ = 0;       // positions without texts
  size_t cursor_ = 0;        // where idle making goes on
  const VQFont* font_ = nullptr;
  quint64 generation_ = 0;
  quint64 noteChanges_ = 0;  // the core's count of note changes when the notes were last compared
  quint64 builds_ = 0;
  quint64 textsMade_ = 0;
};
