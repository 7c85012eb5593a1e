#include "core/fontview/VQGlyphSearchTexts.h"

#include "core/model/VQModel.h"

void VQGlyphSearchTexts::clear() {
  entries_.clear();
  entries_.shrink_to_fit();
  arena_.clear();
  arena_.shrink_to_fit();
  font_ = nullptr;
  generation_ = 0;
}

void VQGlyphSearchTexts::update(const VQFont* font) {
  if (!font) {
    clear();
    return;
  }
  const auto& all = font->vezozu();
  if (font == font_ && font->shapingGeneration() == generation_ && entries_.size() == all.size()) return;
  ++builds_;
  font_ = font;
  generation_ = font->shapingGeneration();
  entries_.assign(all.size(), {});
  arena_.clear();
  arena_.reserve(all.size() * 32);
  constexpr int kFold = VQPredicate::CaseInsensitive | VQPredicate::DiacriticInsensitive;
  // A text is appended once; its folded form shares its place when folding changes nothing.
  auto append = [&](const QString& s, std::uint32_t* offset, std::uint32_t* length) {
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
  auto isAscii = [](QStringView s) {
    for (QChar c : s)
      if (c.unicode() >= 128) return false;
    return true;
  };
  auto appendBoth = [&](const QString& s, Entry& e, int slot) {
    append(s, &e.offset[slot], &e.length[slot]);
    if (isAscii(s)) {
      appendAsciiFolded(e.offset[slot], e.length[slot], &e.offset[slot + 1], &e.length[slot + 1]);
      return;
    }
    const QString folded = VQPredicate::foldedString(s, kFold);
    if (folded == s) {
      e.offset[slot + 1] = e.offset[slot];
      e.length[slot + 1] = e.length[slot];
    } else {
      append(folded, &e.offset[slot + 1], &e.length[slot + 1]);
    }
  };
  QString unicodes;
  for (size_t i = 0; i < all.size(); ++i) {
    const VQGlyph* g = all[i].get();
    Entry& e = entries_[i];
    e.glyph = g;
    appendBoth(g->name(), e, 0);
    // Each value ends in a NUL, which neither a value nor a needle without one can match across.
    unicodes.clear();
    for (const QString& u : g->unicodes()) {
      unicodes += u;
      unicodes += QChar(u'\0');
    }
    append(unicodes, &e.offset[2], &e.length[2]);
    if (isAscii(unicodes)) {
      appendAsciiFolded(e.offset[2], e.length[2], &e.offset[3], &e.length[3]);
      continue;
    }
    // Folded value by value, so that the NULs stay where they are.
    QString folded;
    for (const QString& u : g->unicodes()) {
      folded += VQPredicate::foldedString(u, kFold);
      folded += QChar(u'\0');
    }
    if (folded == unicodes) {
      e.offset[3] = e.offset[2];
      e.length[3] = e.length[2];
    } else {
      append(folded, &e.offset[3], &e.length[3]);
    }
  }
}
