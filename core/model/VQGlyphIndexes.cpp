#include "core/model/VQGlyphIndexes.h"

#include <QHashFunctions>
#include <algorithm>
#include <cstring>

#include "core/model/VQModel.h"

size_t VQGlyphIndexes::hashOf(QStringView name) { return qHash(name, size_t(0)); }

VQGlyph* VQGlyphIndexes::glyphForName(QStringView name) const {
  if (table.empty()) return nullptr;
  const size_t hash = hashOf(name), mask = table.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = table[i];
    if (!slot.glyph) return nullptr;
    if (slot.hash == hash && slot.glyph->name() == name) return slot.glyph;
  }
}

void VQGlyphIndexes::growNames(size_t size) {
  std::vector<Slot> old(size);
  old.swap(table);
  const size_t mask = table.size() - 1;
  for (const Slot& slot : old) {
    if (!slot.glyph) continue;
    size_t i = slot.hash & mask;
    while (table[i].glyph) i = (i + 1) & mask;
    table[i] = slot;
  }
}

void VQGlyphIndexes::insertName(VQGlyph* glyph) {
  if ((count + 1) * 2 > table.size()) growNames(std::max<size_t>(64, table.size() * 2));
  const QString& name = glyph->name();
  const size_t hash = hashOf(name), mask = table.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    Slot& slot = table[i];
    if (!slot.glyph) {
      slot = {hash, glyph};
      ++count;
      return;
    }
    if (slot.hash == hash && (slot.glyph == glyph || slot.glyph->name() == name)) {
      slot.glyph = glyph;
      return;
    }
  }
}

void VQGlyphIndexes::removeName(const VQGlyph* glyph, QStringView name) {
  if (table.empty()) return;
  const size_t hash = hashOf(name), mask = table.size() - 1;
  size_t hole = hash & mask;
  for (;; hole = (hole + 1) & mask) {
    if (!table[hole].glyph) return;
    if (table[hole].glyph == glyph && table[hole].hash == hash) break;
  }
  // Later entries of the run move up into the hole when their home slot allows it, so that no
  // search stops early at the freed slot.
  for (size_t j = (hole + 1) & mask; table[j].glyph; j = (j + 1) & mask) {
    const size_t home = table[j].hash & mask;
    const bool movable = hole <= j ? (home <= hole || home > j) : (home <= hole && home > j);
    if (movable) {
      table[hole] = table[j];
      hole = j;
    }
  }
  table[hole] = Slot{};
  --count;
}

void VQGlyphIndexes::clearNames(size_t expected) {
  size_t size = 64;
  while (size < expected * 2) size *= 2;
  if (table.size() == size) std::fill(table.begin(), table.end(), Slot{});
  else std::vector<Slot>(size).swap(table);
  count = 0;
}

VQGlyph* VQGlyphIndexes::glyphForCodePoint(uint codePoint) const {
  const size_t page = codePoint >> kPageBits;
  if (page >= pages.size() || !pages[page]) return nullptr;
  return pages[page][codePoint & ((1u << kPageBits) - 1)];
}

VQGlyph*& VQGlyphIndexes::slotForCodePoint(uint codePoint) {
  const size_t page = codePoint >> kPageBits;
  if (pages.empty()) pages.resize((0x10FFFF >> kPageBits) + 1);
  auto& p = pages[page];
  if (!p) p = std::make_unique<VQGlyph*[]>(size_t(1) << kPageBits);  // zeroed
  return p[codePoint & ((1u << kPageBits) - 1)];
}

void VQGlyphIndexes::addCarrier(uint codePoint, VQGlyph* glyph, const Vezozu& vezozu) {
  VQGlyph*& slot = slotForCodePoint(codePoint);
  if (!slot) {
    slot = glyph;
    return;
  }
  if (slot == glyph) return;
  shared.insert(codePoint);
  // An appended glyph comes after the one answered; elsewhere the order is looked up.
  if (vezozu.empty() || vezozu.back().get() != glyph) slot = firstCarrier(codePoint, vezozu);
}

void VQGlyphIndexes::dropCarrier(uint codePoint, const VQGlyph* glyph, const Vezozu& vezozu) {
  VQGlyph*& slot = slotForCodePoint(codePoint);
  if (slot != glyph) return;
  slot = shared.count(codePoint) ? firstCarrier(codePoint, vezozu, glyph) : nullptr;
}

VQGlyph* VQGlyphIndexes::firstCarrier(uint codePoint, const Vezozu& vezozu, const VQGlyph* skip) {
  // The stored form is one text per code point: a plain comparison finds it.
  const QString value = QString::asprintf("%04X", codePoint);
  for (const auto& g : vezozu)
    if (g.get() != skip && g->unicodes().contains(value)) return g.get();
  return nullptr;
}

void VQGlyphIndexes::clearUnicodes() {
  for (auto& p : pages)
    if (p) std::memset(p.get(), 0, sizeof(VQGlyph*) << kPageBits);
  shared.clear();
}

bool VQGlyphIndexes::storedCodePoint(QStringView s, uint* codePoint) {
  if (s.size() < 4 || s.size() > 6 || (s.size() > 4 && s[0] == u'0')) return false;
  if (s.size() == 6 && !(s[0] == u'1' && s[1] == u'0')) return false;
  uint v = 0;
  for (QChar c : s) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') v = v * 16 + (u - u'0');
    else if (u >= u'A' && u <= u'F') v = v * 16 + (u - u'A' + 10);
    else return false;
  }
  *codePoint = v;
  return true;
}
