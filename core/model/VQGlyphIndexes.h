#pragma once
// The font's lookups of vezozu by name and by Unicode value. Fonts of tens of thousands of
// vezozu rebuild them after every import step, so they hold no copy of a name and allocate
// nothing per glyph: names in one open-addressed table of (hash, glyph), values in pages of
// glyph pointers by code point.
#include <QString>
#include <QStringView>
#include <memory>
#include <unordered_set>
#include <vector>

class VQGlyph;

struct VQGlyphIndexes {
  // --- Names. A slot's text is its glyph's own name: every rename passes through removeName
  // (under the old name) and insertName, as VQFont does.
  struct Slot {
    size_t hash = 0;
    VQGlyph* glyph = nullptr;  // null: free
  };
  std::vector<Slot> table;  // a power of two in size, at most half full
  size_t count = 0;

  static size_t hashOf(QStringView name);
  VQGlyph* glyphForName(QStringView name) const { return glyphForName(name, hashOf(name)); }
  VQGlyph* glyphForName(QStringView name, size_t hash) const;
  // Lists the glyph under its name; another glyph listed under the same name is replaced.
  void insertName(VQGlyph* glyph);
  void insertName(VQGlyph* glyph, size_t hash);  // hash: hashOf(glyph->name())
  // Drops the glyph's entry made under `name`, when there is one.
  void removeName(const VQGlyph* glyph, QStringView name) { removeName(glyph, hashOf(name)); }
  void removeName(const VQGlyph* glyph, size_t hash);
  // Brings the first slot a name of this hash is looked for in closer to the processor: a loop
  // over many names asks for the slots of names a few steps ahead.
  void prefetchName(size_t hash) const {
    if (!table.empty()) __builtin_prefetch(&table[hash & (table.size() - 1)]);
  }
  // Once that slot is close: the glyph listed there under this hash, whose name a lookup compares
  // (`text`: that name's text instead, once the glyph is close too).
  void prefetchHolder(size_t hash, bool text) const;
  // Empties the table, sized for `expected` names.
  void clearNames(size_t expected);
  // Fills the table anew, its size kept, with exactly `entries` (hash and glyph, at most half the
  // table), in regions of the table on up to `threads` threads. With `distinctHashes`, two entries
  // of one hash are refused, as they may be one name listed twice: false is returned, and the
  // table must be filled again before it is read. Without, the entries' names must all differ.
  bool refillNames(const std::vector<Slot>& entries, int threads, bool distinctHashes);

  // --- Unicode values, by code point; only values in stored form are listed (the form every
  // lookup asks in). A value answers the first glyph in glyph order that carries it, as a
  // rebuild finds it.
  static constexpr uint kPageBits = 8;
  std::vector<std::unique_ptr<VQGlyph*[]>> pages;
  // Values more than one glyph has carried since the last rebuild: only for these can another
  // carrier stand behind the one answered, and only for these are the vezozu searched.
  std::unordered_set<uint> shared;
  using Vezozu = std::vector<std::unique_ptr<VQGlyph>>;
  VQGlyph* glyphForCodePoint(uint codePoint) const;
  VQGlyph*& slotForCodePoint(uint codePoint);  // codePoint <= 0x10FFFF
  // `glyph`, one of `vezozu`, has come to carry the value.
  void addCarrier(uint codePoint, VQGlyph* glyph, const Vezozu& vezozu);
  // `glyph` carries the value no more (or has left `vezozu`).
  void dropCarrier(uint codePoint, const VQGlyph* glyph, const Vezozu& vezozu);
  // The first of `vezozu` other than `skip` that carries the value; null when none does.
  static VQGlyph* firstCarrier(uint codePoint, const Vezozu& vezozu, const VQGlyph* skip = nullptr);
  void clearUnicodes();
  // The code point of a value in stored form ("%04X", up to 10FFFF); false for other text.
  static bool storedCodePoint(QStringView value, uint* codePoint);

  // Whether both lookups were rebuilt and since then followed every glyph added, removed or
  // changed through the font's setters; a glyph appended as it stands (appendGlyphRaw) clears it.
  bool current = false;

  // Rebuilds both lookups from the vezozu. The vezozu are read (names hashed, values parsed) on
  // several threads when `threads` > 1; the tables are filled in glyph order as one thread
  // would fill them.
  void rebuild(const Vezozu& vezozu, int threads);

 private:
  void growNames(size_t size);
};
