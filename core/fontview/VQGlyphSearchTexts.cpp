#include "core/fontview/VQGlyphSearchTexts.h"

#include "core/model/VQModel.h"

#include <algorithm>


namespace {

// A change of a name or of the values replaces their storage (the kept copy holds the old one).
bool sameStorage(const QString& a, const QString& b) { return a.constData() == b.constData() && a.size() == b.size(); }
bool sameStorage(const QStringList& a, const QStringList& b) {
  return a.constData() == b.constData() && a.size() == b.size();
}

bool isAscii(QStringView s) {
  for (QChar c : s)
    if (c.unicode() >= 128) return false;
  return true;
}

}  // namespace

void VQGlyphSearchTexts::clear() {
  entries_.clear();
  entries_.shrink_to_fit();
  sources_.clear();
  sources_.shrink_to_fit();
  spare_.clear();
  arena_.clear();
  arena_.shrink_to_fit();
  arenaDropped_ = 0;
  missing_ = 0;
  cursor_ = 0;
  font_ = nullptr;
  generation_ = 0;
}

bool VQGlyphSearchTexts::isComplete(const VQFont* font) const {
  return font && font == font_ && font->shapingGeneration() == generation_ && entries_.size() == font->countOfVezozu() &&
         missing_ == 0;
}

bool VQGlyphSearchTexts::follow(const VQFont* font) {
  const auto& all = font->vezozu();
  const size_t n = all.size();
  if (font != font_) {
    clear();
    font_ = font;
    generation_ = font->shapingGeneration();
    entries_.assign(n, {});
    sources_.assign(n, {});
    arena_.reserve(n * 24);
    missing_ = n;
    return true;
  }
  if (font->shapingGeneration() == generation_ && entries_.size() == n) return false;
  generation_ = font->shapingGeneration();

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
    std::vector<Entry> entries(n);
    std::vector<Source> sources(n);
    auto take = [&](size_t from, size_t to) {
      entries[to] = entries_[from];
      sources[to] = std::move(sources_[from]);
      entries_[from].glyph = nullptr;
    };
    for (size_t k = 0; k < head; ++k) take(k, k);
    for (size_t k = 0; k < tail; ++k) take(was - 1 - k, n - 1 - k);
    if (head + tail < n) {
      std::unordered_map<const VQGlyph*, size_t> where;
      where.reserve(was - head - tail);
      for (size_t k = head; k < was - tail; ++k)
        if (entries_[k].glyph) where.emplace(entries_[k].glyph, k);
      for (size_t k = head; k < n - tail; ++k) {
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
    // Vezozu no longer in the font keep their texts aside for a while.
    for (size_t k = head; k < was - tail; ++k)
      if (entries_[k].glyph) spare_[entries_[k].glyph] = {entries_[k], std::move(sources_[k])};
    if (spare_.size() > kSpareLimit) dropSpare();
    entries_ = std::move(entries);
    sources_ = std::move(sources);
    missing_ = 0;
    for (const Entry& e : entries_) missing_ += e.glyph ? 0 : 1;
    cursor_ = 0;
  }

  // Then the glyphs whose name or values changed lose their texts.
  constexpr size_t kAhead = 8;
  for (size_t i = 0; i < n; ++i) {
    if (i + kAhead < n && entries_[i + kAhead].glyph) __builtin_prefetch(&all[i + kAhead]->name_);
    if (!entries_[i].glyph) continue;
    const VQGlyph* g = all[i].get();
    const Source& s = sources_[i];
    if (!sameStorage(g->name(), s.name) || !sameStorage(g->unicodes(), s.unicodes)) drop(i);
  }
  compact();
  return true;
}

void VQGlyphSearchTexts::drop(size_t index) {
  Entry& e = entries_[index];
  if (!e.glyph) return;
  arenaDropped_ += e.length[0] + e.length[2];
  if (e.offset[1] != e.offset[0]) arenaDropped_ += e.length[1];
  if (e.offset[3] != e.offset[2]) arenaDropped_ += e.length[3];
  if (index < sources_.size()) sources_[index] = {};
  e = {};
  ++missing_;
  cursor_ = std::min(cursor_, index);
}

void VQGlyphSearchTexts::dropSpare() {
  for (const auto& [glyph, s] : spare_) {
    const Entry& e = s.entry;
    arenaDropped_ += e.length[0] + e.length[2];
    if (e.offset[1] != e.offset[0]) arenaDropped_ += e.length[1];
    if (e.offset[3] != e.offset[2]) arenaDropped_ += e.length[3];
  }
  spare_.clear();
}

void VQGlyphSearchTexts::compact() {
  if (arenaDropped_ < (1u << 16) || arenaDropped_ * 2 < arena_.size()) return;
  dropSpare();
  std::vector<char16_t> arena;
  arena.reserve(arena_.size() - arenaDropped_);
  auto copy = [&](std::uint32_t& offset, std::uint32_t length) {
    const std::uint32_t from = offset;
    offset = std::uint32_t(arena.size());
    arena.insert(arena.end(), arena_.begin() + from, arena_.begin() + from + length);
  };
  for (Entry& e : entries_) {
    if (!e.glyph) continue;
    for (int slot : {0, 2}) {
      const bool shared = e.offset[slot + 1] == e.offset[slot];
      copy(e.offset[slot], e.length[slot]);
      if (shared) e.offset[slot + 1] = e.offset[slot];
      else copy(e.offset[slot + 1], e.length[slot + 1]);
    }
  }
  arena_ = std::move(arena);
  arenaDropped_ = 0;
}

void VQGlyphSearchTexts::make(size_t index, const VQGlyph* g) {
  constexpr int kFold = VQPredicate::CaseInsensitive | VQPredicate::DiacriticInsensitive;
  Entry& e = entries_[index];
  // A text is appended once; its folded form shares its place when folding changes nothing.
  auto append = [&](QStringView s, std::uint32_t* offset, std::uint32_t* length) {
    *offset = std::uint32_t(arena_.size());
    *length = std::uint32_t(s.size());
    arena_.insert(arena_.end(), reinterpret_cast<const char16_t*>(s.utf16()),
                  reinterpret_cast<const char16_t*>(s.utf16()) + s.size());
  };
  // ASCII folds by lower-casing alone: written straight into the arena, with no string made.
  auto appendAsciiFolded = [&](std::uint32_t from, std::uint32_t length, std::uint32_t* offset, std::uint32_t* outLength) {
    bool upper = false;
    for (std::uint32_t k = 0; k < length && !upper; ++k) upper = arena_[from + k] >= u'A' && arena_[from + k] <= u'Z';
    *outLength = length;
    if (!upper) {
      *offset = from;
      return;
    }
    *offset = std::uint32_t(arena_.size());
    for (std::uint32_t k = 0; k < length; ++k) {
      const char16_t c = arena_[from + k];
      arena_.push_back(c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c);
    }
  };
  const QString& name = g->name();
  append(name, &e.offset[0], &e.length[0]);
  if (isAscii(name)) {
    appendAsciiFolded(e.offset[0], e.length[0], &e.offset[1], &e.length[1]);
  } else {
    const QString folded = VQPredicate::foldedString(name, kFold);
    if (folded == name) {
      e.offset[1] = e.offset[0];
      e.length[1] = e.length[0];
    } else {
      append(folded, &e.offset[1], &e.length[1]);
    }
  }
  // Each value ends in a NUL, which neither a value nor a needle without one can match across.
  const QStringList& values = g->unicodes();
  e.offset[2] = std::uint32_t(arena_.size());
  bool ascii = true;
  for (const QString& u : values) {
    arena_.insert(arena_.end(), reinterpret_cast<const char16_t*>(u.utf16()),
                  reinterpret_cast<const char16_t*>(u.utf16()) + u.size());
    arena_.push_back(u'\0');
    ascii = ascii && isAscii(u);
  }
  e.length[2] = std::uint32_t(arena_.size() - e.offset[2]);
  if (ascii) {
    appendAsciiFolded(e.offset[2], e.length[2], &e.offset[3], &e.length[3]);
  } else {
    // Folded value by value, so that the NULs stay where they are.
    QString folded;
    for (const QString& u : values) {
      folded += VQPredicate::foldedString(u, kFold);
      folded += QChar(u'\0');
    }
    if (QStringView(folded) == QStringView(arena_.data() + e.offset[2], e.length[2])) {
      e.offset[3] = e.offset[2];
      e.length[3] = e.length[2];
    } else {
      append(folded, &e.offset[3], &e.length[3]);
    }
  }
  e.glyph = g;
  sources_[index] = {name, values};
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
  const auto& all = font->vezozu();
  const size_t n = all.size();
  constexpr size_t kAhead = 8;
  if (cursor_ >= n) cursor_ = 0;
  for (; cursor_ < n && missing_ > 0 && budget > 0; ++cursor_) {
    if (cursor_ + kAhead < n) {
      const VQGlyph* ahead = all[cursor_ + kAhead].get();
      __builtin_prefetch(&ahead->name_);
      __builtin_prefetch(&ahead->unicodes_);
    }
    if (entries_[cursor_].glyph) continue;
    make(cursor_, all[cursor_].get());
    --budget;
    changed = true;
  }
  if (changed) ++builds_;
  return missing_ == 0;
}

void VQGlyphSearchTexts::update(const VQFont* font) { updateSome(font, size_t(-1)); }
