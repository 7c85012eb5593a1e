#include "core/model/VQGlyphIndexes.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>

#include "core/model/VQModel.h"
#include "core/model/VQSlices.h"

size_t VQGlyphIndexes::hashOf(QStringView name) {
  // Glyph names are short: four UTF-16 units at a time through a multiply and shift (each step
  // one-to-one in the state), then a final mix that spreads every input bit to the low bits the
  // table's mask keeps. Several times cheaper than the general string hash.
  const char16_t* p = name.utf16();
  size_t n = size_t(name.size());
  uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
  auto step = [&h](uint64_t w) {
    h = (h ^ w) * 0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
  };
  for (; n >= 4; p += 4, n -= 4) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    step(w);
  }
  if (n) {
    uint64_t w = 0;
    std::memcpy(&w, p, n * 2);
    step(w);
  }
  h ^= h >> 32;
  h *= 0x94D049BB133111EBull;
  h ^= h >> 29;
  return size_t(h);
}

VQGlyph* VQGlyphIndexes::glyphForName(QStringView name, size_t hash) const {
  if (table.empty()) return nullptr;
  const size_t mask = table.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = table[i];
    if (!slot.glyph) return nullptr;
    if (slot.hash == hash && slot.glyph->name() == name) return slot.glyph;
  }
}

void VQGlyphIndexes::prefetchHolder(size_t hash, bool text) const {
  if (table.empty()) return;
  const Slot& slot = table[hash & (table.size() - 1)];
  if (!slot.glyph || slot.hash != hash) return;
  if (text) __builtin_prefetch(slot.glyph->name().constData());
  else __builtin_prefetch(&slot.glyph->name());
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

void VQGlyphIndexes::insertName(VQGlyph* glyph) { insertName(glyph, hashOf(glyph->name())); }

void VQGlyphIndexes::insertName(VQGlyph* glyph, size_t hash) {
  if ((count + 1) * 2 > table.size()) growNames(std::max<size_t>(64, table.size() * 2));
  const QString& name = glyph->name();
  const size_t mask = table.size() - 1;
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

void VQGlyphIndexes::removeName(const VQGlyph* glyph, size_t hash) {
  if (table.empty()) return;
  const size_t mask = table.size() - 1;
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

bool VQGlyphIndexes::refillNames(const std::vector<Slot>& entries, int threads, bool distinctHashes) {
  const size_t size = table.size();
  if (entries.size() * 2 > size) return false;
  const size_t mask = size - 1;
  // Regions of 4,096 slots (64 KB, within a core's second-level cache), each filled by one thread
  // with the entries whose first slot lies in it; an entry whose run would leave its region is
  // placed afterwards, here, where its run may go on into the next region (or wrap around).
  size_t regionSlots = 4096;
  while (regionSlots > size) regionSlots /= 2;
  const size_t regions = size / regionSlots;
  auto regionOf = [&](const Slot& e) { return (e.hash & mask) / regionSlots; };
  std::vector<uint32_t> first(regions + 1, 0);
  for (const Slot& e : entries) ++first[regionOf(e) + 1];
  for (size_t r = 0; r < regions; ++r) first[r + 1] += first[r];
  std::vector<uint32_t> order(entries.size());
  {
    std::vector<uint32_t> next(first.begin(), first.end() - 1);
    for (size_t k = 0; k < entries.size(); ++k) order[next[regionOf(entries[k])]++] = uint32_t(k);
  }
  std::vector<std::vector<uint32_t>> spilled(regions);
  std::atomic<bool> repeated{false};
  VQInSlices(regions, 1, threads, [&](size_t begin, size_t end) {
    for (size_t r = begin; r < end; ++r) {
      const size_t regionEnd = (r + 1) * regionSlots;
      std::fill(table.begin() + ptrdiff_t(r * regionSlots), table.begin() + ptrdiff_t(regionEnd), Slot{});
      for (uint32_t k = first[r]; k < first[r + 1]; ++k) {
        const Slot& e = entries[order[k]];
        size_t i = e.hash & mask;
        for (; i < regionEnd && table[i].glyph; ++i)
          if (distinctHashes && table[i].hash == e.hash) {
            repeated.store(true, std::memory_order_relaxed);
            return;
          }
        if (i == regionEnd) spilled[r].push_back(order[k]);
        else table[i] = e;
      }
    }
  });
  count = 0;
  if (repeated.load()) return false;
  for (const auto& region : spilled)
    for (const uint32_t k : region) {
      const Slot& e = entries[k];
      size_t i = e.hash & mask;
      for (; table[i].glyph; i = (i + 1) & mask)
        if (distinctHashes && table[i].hash == e.hash) return false;
      table[i] = e;
    }
  count = entries.size();
  return true;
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

void VQGlyphIndexes::rebuild(const Vezozu& vezozu, int threads) {
  const size_t n = vezozu.size();
  clearNames(n);
  clearUnicodes();
  // Reading: each glyph's name hash (0 for no name: it is not listed) and, per slice, the
  // (code point, glyph) pairs of its values in stored form, in glyph order.
  constexpr size_t kSlice = 2048;
  std::vector<size_t> hashes(n);
  std::vector<char> named(n);
  std::vector<std::vector<std::pair<uint, uint32_t>>> values((n + kSlice - 1) / kSlice);
  VQInSlices(n, kSlice, threads, [&](size_t begin, size_t end) {
    auto& pairs = values[begin / kSlice];
    for (size_t i = begin; i < end; ++i) {
      const VQGlyph* g = vezozu[i].get();
      if ((named[i] = !g->name().isEmpty())) hashes[i] = hashOf(g->name());
      for (const QString& u : g->unicodes())
        if (uint cp; storedCodePoint(u, &cp)) pairs.emplace_back(cp, uint32_t(i));
    }
  });
  // Filling, in glyph order: the names here, the values meanwhile on a second thread (the two
  // tables share nothing). The first glyph of a value keeps it.
  auto fillValues = [&] {
    for (const auto& pairs : values)
      for (const auto& [cp, i] : pairs) {
        VQGlyph* g = vezozu[i].get();
        if (VQGlyph*& slot = slotForCodePoint(cp); !slot) slot = g;
        else if (slot != g) shared.insert(cp);
      }
  };
  std::thread valueThread;
  if (threads > 1 && n >= 4096) valueThread = std::thread(fillValues);
  constexpr size_t kAhead = 16;
  for (size_t i = 0; i < n; ++i) {
    if (i + kAhead < n) prefetchName(hashes[i + kAhead]);
    if (named[i]) insertName(vezozu[i].get(), hashes[i]);
  }
  if (valueThread.joinable()) valueThread.join();
  else fillValues();
  current = true;
}
