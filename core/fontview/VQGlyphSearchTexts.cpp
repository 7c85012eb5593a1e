#include "core/fontview/VQGlyphSearchTexts.h"

#include "core/model/VQGlyphNoteChanges.h"
#include "core/model/VQModel.h"
#include "platform/SpareCores.h"

#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdlib>


namespace {

// A change of a name, of the values or of the note replaces their storage (the kept copy holds
// the old one).
bool sameStorage(const QString& a, const QString& b) { return a.constData() == b.constData() && a.size() == b.size(); }
bool sameStorage(const QStringList& a, const QStringList& b) {
  return a.constData() == b.constData() && a.size() == b.size();
}

bool isAscii(QStringView s) {
  for (QChar c : s)
    if (c.unicode() >= 128) return false;
  return true;
}

// Reading vezozu runs at the speed of memory: each glyph's fields, then the texts they point at,
// then the texts of its values are asked for ahead, in three steps, so that the loads overlap.
constexpr size_t kAhead = 8;
inline void prefetchFields(const VQGlyph* g) {
  __builtin_prefetch(&g->name_);
  __builtin_prefetch(&g->unicodes_);
  __builtin_prefetch(&g->note_);
}
inline void prefetchTexts(const VQGlyph* g) {
  __builtin_prefetch(g->name_.constData());
  __builtin_prefetch(g->unicodes_.constData());
  if (!g->note_.isNull()) __builtin_prefetch(g->note_.constData());
}
inline void prefetchValues(const VQGlyph* g) {
  for (const QString& u : g->unicodes_) __builtin_prefetch(u.constData());
}
// The three steps for the glyph `k` places ahead of position i of a list of n.
template <class GlyphAt>
inline void prefetchAhead(size_t i, size_t n, const GlyphAt& glyphAt) {
  if (i + 3 * kAhead < n) prefetchFields(glyphAt(i + 3 * kAhead));
  if (i + 2 * kAhead < n) prefetchTexts(glyphAt(i + 2 * kAhead));
  if (i + kAhead < n) prefetchValues(glyphAt(i + kAhead));
}

std::atomic<int> threadsMode{-1};

}  // namespace

void VQGlyphSearchTexts::setThreads(int mode) { threadsMode.store(mode < 0 ? -1 : mode > 0 ? 1 : 0); }

bool VQGlyphSearchTexts::worthThreads(size_t count) {
  if (const int mode = threadsMode.load(); mode >= 0) return mode > 0;
  return count >= 16384 && platform::coresToSpare();
}

bool VQGlyphSearchTexts::layoutReady(size_t n) {
  if (n < kLayoutOnThread || !movedEntries_.empty()) return true;
  if (!layout_.valid()) {
    layout_ = std::async(std::launch::async, [n] {
      Layout l;
      l.entries.resize(n);
      l.sources.resize(n);
      // Touched once, then emptied: the texts fill it without new memory.
      l.arena.resize(n * 24);
      l.arena.clear();
      return l;
    });
    return false;
  }
  if (layout_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return false;
  Layout l = layout_.get();
  if (l.entries.size() == n) {
    movedEntries_ = std::move(l.entries);
    movedSources_ = std::move(l.sources);
    if (arena_.empty()) arena_ = std::move(l.arena);
  }
  return true;
}

void VQGlyphSearchTexts::clear() {
  if (layout_.valid()) layout_.wait();
  layout_ = {};
  entries_.clear();
  entries_.shrink_to_fit();
  sources_.clear();
  sources_.shrink_to_fit();
  movedEntries_.clear();
  movedEntries_.shrink_to_fit();
  movedSources_.clear();
  movedSources_.shrink_to_fit();
  spare_.clear();
  arena_.clear();
  arena_.shrink_to_fit();
  arenaDropped_ = 0;
  missing_ = 0;
  cursor_ = 0;
  font_ = nullptr;
  generation_ = 0;
  noteChanges_ = 0;
}

bool VQGlyphSearchTexts::isComplete(const VQFont* font) const {
  return font && font == font_ && font->shapingGeneration() == generation_ && entries_.size() == font->countOfVezozu() &&
         missing_ == 0 && VQGlyphNoteChanges::count() == noteChanges_;
}

bool VQGlyphSearchTexts::follow(const VQFont* font) {
  const auto& all = font->vezozu();
  const size_t n = all.size();
  const quint64 notes = VQGlyphNoteChanges::count();
  if (font != font_) {
    // Nothing is made yet: the entries are laid out when the first texts are made, so a pass
    // straight after opening does not wait for their memory.
    clear();
    font_ = font;
    generation_ = font->shapingGeneration();
    noteChanges_ = notes;
    missing_ = n;
    return true;
  }
  const bool notesChanged = notes != noteChanges_;
  if (font->shapingGeneration() == generation_ && entries_.size() == n && !notesChanged) return false;
  if (entries_.empty() && !layoutReady(n)) {
    // Nothing is made yet and the memory for the entries is on its way: every glyph is read.
    generation_ = font->shapingGeneration();
    noteChanges_ = notes;
    missing_ = n;
    return false;
  }
  generation_ = font->shapingGeneration();
  noteChanges_ = notes;

  // Positions first: only pointers are compared, no glyph is touched. An entry without texts
  // fits any glyph.
  const size_t was = entries_.size();
  auto fits = [&](size_t oldIndex, size_t newIndex) {
    return !entries_[oldIndex].glyph || entries_[oldIndex].glyph == all[newIndex].get();
  };
  size_t head = 0;
  while (head < std::min(was, n) && fits(head, head)) ++head;
  if (head < n || was != n) {
    // Vezozu were added, removed or moved. The runs before and after the change keep their
    // entries (shifted); in between, each kept entry goes to its glyph's new position.
    size_t tail = 0;
    while (tail < std::min(was, n) - head && fits(was - 1 - tail, n - 1 - tail)) ++tail;
    // One glyph moved within the font (to the front or the back of the changed run): the entries
    // turn in place, with no memory taken.
    if (was == n && head + tail < n) {
      const size_t last = n - 1 - tail;
      bool front = fits(last, head), back = fits(head, last);
      for (size_t k = head + 1; k <= last && front; ++k) front = fits(k - 1, k);
      for (size_t k = head; k < last && back && !front; ++k) back = fits(k + 1, k);
      if (front || back) {
        const size_t by = front ? last - head : 1;
        std::rotate(entries_.begin() + head, entries_.begin() + head + by, entries_.begin() + last + 1);
        std::rotate(sources_.begin() + head, sources_.begin() + head + by, sources_.begin() + last + 1);
        cursor_ = 0;
        return scanForEdits(font);
      }
    }
    Big<Entry>& entries = movedEntries_;
    Big<Source>& sources = movedSources_;
    entries.assign(n, Entry{});
    sources.clear();
    sources.resize(n);
    auto take = [&](size_t from, size_t to) {
      entries[to] = entries_[from];
      sources[to] = std::move(sources_[from]);
      entries_[from].glyph = nullptr;
    };
    for (size_t k = 0; k < head; ++k) take(k, k);
    for (size_t k = 0; k < tail; ++k) take(was - 1 - k, n - 1 - k);
    if (arena_.empty()) arena_.reserve(n * 24);
    if (head + tail < n && (was > 0 || !spare_.empty())) {
      // In between, most entries sit a fixed distance from their old place (everything after an
      // insertion or a removal moves by one): the distance is followed as it changes, and only
      // vezozu found nowhere near are looked up among the entries left over.
      const size_t oldEnd = was - tail;
      std::ptrdiff_t shift = 0;
      auto oldAt = [&](size_t k, std::ptrdiff_t d) -> std::ptrdiff_t {
        const std::ptrdiff_t j = std::ptrdiff_t(k) + d;
        return j >= std::ptrdiff_t(head) && j < std::ptrdiff_t(oldEnd) ? j : -1;
      };
      std::vector<size_t> unplaced;
      for (size_t k = head; k < n - tail; ++k) {
        const VQGlyph* g = all[k].get();
        bool placed = false;
        for (const std::ptrdiff_t d : {shift, shift - 1, shift + 1}) {
          const std::ptrdiff_t j = oldAt(k, d);
          if (j >= 0 && entries_[size_t(j)].glyph == g) {
            take(size_t(j), k);
            shift = d;
            placed = true;
            break;
          }
        }
        if (!placed) unplaced.push_back(k);
      }
      if (!unplaced.empty()) {
        std::unordered_map<const VQGlyph*, size_t> where;
        for (size_t k = head; k < oldEnd; ++k)
          if (entries_[k].glyph) where.emplace(entries_[k].glyph, k);
        for (size_t k : unplaced) {
          const auto it = where.find(all[k].get());
          if (it != where.end()) {
            take(it->second, k);
          } else if (!spare_.empty()) {
            const auto back = spare_.find(all[k].get());
            if (back == spare_.end()) continue;
            entries[k] = back->second.entry;
            sources[k] = std::move(back->second.source);
            spare_.erase(back);
          }
        }
      }
    }
    // Vezozu no longer in the font keep their texts aside for a while.
    for (size_t k = head; k < was - tail; ++k)
      if (entries_[k].glyph) spare_[entries_[k].glyph] = {entries_[k], std::move(sources_[k])};
    if (spare_.size() > kSpareLimit) dropSpare();
    entries_.swap(entries);
    sources_.swap(sources);
    missing_ = 0;
    for (const Entry& e : entries_) missing_ += e.glyph ? 0 : 1;
    cursor_ = 0;
  }

  return scanForEdits(font);
}

bool VQGlyphSearchTexts::scanForEdits(const VQFont* font) {
  // The vezozu whose name, values or note changed lose their texts.
  const auto& all = font->vezozu();
  const size_t n = all.size();
  for (size_t i = 0; i < n; ++i) {
    if (i + 2 * kAhead < n && entries_[i + 2 * kAhead].glyph) prefetchFields(all[i + 2 * kAhead].get());
    if (!entries_[i].glyph) continue;
    const VQGlyph* g = all[i].get();
    const Source& s = sources_[i];
    if (!sameStorage(g->name(), s.name) || !sameStorage(g->unicodes(), s.unicodes) || !sameStorage(g->note(), s.note))
      drop(i);
  }
  compact();
  return true;
}

size_t VQGlyphSearchTexts::ownCharacters(const Entry& e) {
  size_t n = 0;
  for (int slot = 0; slot < kSlots; slot += 2) {
    n += e.length[slot];
    if (e.offset[slot + 1] != e.offset[slot]) n += e.length[slot + 1];
  }
  return n;
}

void VQGlyphSearchTexts::drop(size_t index) {
  Entry& e = entries_[index];
  if (!e.glyph) return;
  arenaDropped_ += ownCharacters(e);
  if (index < sources_.size()) sources_[index] = {};
  e = {};
  ++missing_;
  cursor_ = std::min(cursor_, index);
}

void VQGlyphSearchTexts::dropSpare() {
  for (const auto& [glyph, s] : spare_) arenaDropped_ += ownCharacters(s.entry);
  spare_.clear();
}

void VQGlyphSearchTexts::compact() {
  if (arenaDropped_ < (1u << 16) || arenaDropped_ * 2 < arena_.size()) return;
  dropSpare();
  Big<char16_t> arena;
  arena.reserve(arena_.size() - arenaDropped_);
  auto copy = [&](std::uint32_t& offset, std::uint32_t length) {
    const std::uint32_t from = offset;
    offset = std::uint32_t(arena.size());
    arena.insert(arena.end(), arena_.begin() + from, arena_.begin() + from + length);
  };
  for (Entry& e : entries_) {
    if (!e.glyph) continue;
    for (int slot = 0; slot < kSlots; slot += 2) {
      const bool shared = e.offset[slot + 1] == e.offset[slot];
      copy(e.offset[slot], e.length[slot]);
      if (shared) e.offset[slot + 1] = e.offset[slot];
      else copy(e.offset[slot + 1], e.length[slot + 1]);
    }
  }
  arena_ = std::move(arena);
  arenaDropped_ = 0;
}

void VQGlyphSearchTexts::makeInto(Big<char16_t>& arena, Entry& e, Source& source, const VQGlyph* g) {
  constexpr int kFold = VQPredicate::CaseInsensitive | VQPredicate::DiacriticInsensitive;
  // A text is appended once; its folded form shares its place when folding changes nothing.
  auto append = [&](QStringView s, std::uint32_t* offset, std::uint32_t* length) {
    *offset = std::uint32_t(arena.size());
    *length = std::uint32_t(s.size());
    arena.insert(arena.end(), reinterpret_cast<const char16_t*>(s.utf16()),
                 reinterpret_cast<const char16_t*>(s.utf16()) + s.size());
  };
  // ASCII folds by lower-casing alone: written straight into the arena, with no string made.
  auto appendAsciiFolded = [&](std::uint32_t from, std::uint32_t length, std::uint32_t* offset, std::uint32_t* outLength) {
    bool upper = false;
    for (std::uint32_t k = 0; k < length && !upper; ++k) upper = arena[from + k] >= u'A' && arena[from + k] <= u'Z';
    *outLength = length;
    if (!upper) {
      *offset = from;
      return;
    }
    *offset = std::uint32_t(arena.size());
    for (std::uint32_t k = 0; k < length; ++k) {
      const char16_t c = arena[from + k];
      arena.push_back(c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c);
    }
  };
  // A text and its folded form, in the slots `slot` and `slot + 1`.
  auto appendText = [&](const QString& text, int slot) {
    append(text, &e.offset[slot], &e.length[slot]);
    if (isAscii(text)) {
      appendAsciiFolded(e.offset[slot], e.length[slot], &e.offset[slot + 1], &e.length[slot + 1]);
      return;
    }
    const QString folded = VQPredicate::foldedString(text, kFold);
    if (folded == text) {
      e.offset[slot + 1] = e.offset[slot];
      e.length[slot + 1] = e.length[slot];
    } else {
      append(folded, &e.offset[slot + 1], &e.length[slot + 1]);
    }
  };
  const QString& name = g->name();
  appendText(name, 0);
  // Each value ends in a NUL, which neither a value nor a needle without one can match across.
  const QStringList& values = g->unicodes();
  e.offset[2] = std::uint32_t(arena.size());
  bool ascii = true;
  for (const QString& u : values) {
    arena.insert(arena.end(), reinterpret_cast<const char16_t*>(u.utf16()),
                 reinterpret_cast<const char16_t*>(u.utf16()) + u.size());
    arena.push_back(u'\0');
    ascii = ascii && isAscii(u);
  }
  e.length[2] = std::uint32_t(arena.size() - e.offset[2]);
  if (ascii) {
    appendAsciiFolded(e.offset[2], e.length[2], &e.offset[3], &e.length[3]);
  } else {
    // Folded value by value, so that the NULs stay where they are.
    QString folded;
    for (const QString& u : values) {
      folded += VQPredicate::foldedString(u, kFold);
      folded += QChar(u'\0');
    }
    if (QStringView(folded) == QStringView(arena.data() + e.offset[2], e.length[2])) {
      e.offset[3] = e.offset[2];
      e.length[3] = e.length[2];
    } else {
      append(folded, &e.offset[3], &e.length[3]);
    }
  }
  const QString& note = g->note();
  appendText(note, 4);
  e.glyph = g;
  source = {name, values, note};
}

void VQGlyphSearchTexts::make(size_t index, const VQGlyph* g) {
  makeInto(arena_, entries_[index], sources_[index], g);
  --missing_;
  ++textsMade_;
}

void VQGlyphSearchTexts::refresh(const VQFont* font) {
  if (!font) {
    clear();
    return;
  }
  if (follow(font)) ++builds_;
}

bool VQGlyphSearchTexts::updateSome(const VQFont* font, size_t budget) {
  if (!font) {
    clear();
    return true;
  }
  bool changed = follow(font);
  // Texts are about to be made: their entries laid out first (after another font was set).
  if (entries_.size() != font->countOfVezozu()) {
    if (entries_.empty() && !layoutReady(font->countOfVezozu())) return false;
    changed = follow(font) || changed;
  }
  const auto& all = font->vezozu();
  const size_t n = all.size();
  if (cursor_ >= n) cursor_ = 0;
  for (; cursor_ < n && missing_ > 0 && budget > 0; ++cursor_) {
    prefetchAhead(cursor_, n, [&](size_t k) { return all[k].get(); });
    if (entries_[cursor_].glyph) continue;
    make(cursor_, all[cursor_].get());
    --budget;
    changed = true;
  }
  if (changed) ++builds_;
  return missing_ == 0;
}

void VQGlyphSearchTexts::update(const VQFont* font) { updateSome(font, size_t(-1)); }
