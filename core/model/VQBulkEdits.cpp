// Bulk edits of many vezozu at once, for the import.
#include "core/glyphdata/VQGlyphInfo.h"
#include "core/model/VQGlyphIndexes.h"
#include "core/model/VQImportSupport.h"
#include "core/model/VQModel.h"
#include "core/model/VQModelInternal.h"
#include "core/model/VQSlices.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <utility>

struct VQBulkEdits {
  // What the setters would change for one listed glyph, as bits of the edit's keys; kUsual: the
  // glyph is left to its setters, on the calling thread, in turn.
  static constexpr uint8_t kUsual = 0x80;

  // Calls the setters for `count` listed items with the outcome of calling them one glyph at a
  // time, in list order. While updates are off, a glyph without history and without a change among
  // the latest gathered ones (where a new one could repeat one) is compared and written by a thread
  // that reads it (in slices on several threads for many items) and marked as holding its gathered
  // changes; only its entries are listed here, in order, after `follow` has brought the font's
  // indexes up to date for it. The other vezozu, and every glyph while updates are on or when a
  // glyph is listed twice, go through `usual`, the setters themselves.
  //   glyphAt(k): the index of item k's glyph;
  //   changes(k, glyph): the bits of the keys item k changes (on a thread; may only write item k);
  //   write(k, glyph): writes them (on a thread; only the glyph and item k);
  //   usual(k, glyph): the setters;  follow(k, glyph): the indexes, after write.
  template <size_t N, class GlyphAt, class Changes, class Write, class Usual, class Follow>
  static void edit(VQFont& font, size_t count, const std::array<QString, N>& keys, const GlyphAt& glyphAt,
                   const Changes& changes, const Write& write, const Usual& usual, const Follow& follow) {
    static_assert(N < 8);
    const auto& vezozu = font.vezozu_;
    const size_t size = vezozu.size();
    auto oneAtATime = [&] {
      for (size_t k = 0; k < count; ++k)
        if (const size_t i = glyphAt(k); i < size) usual(k, *vezozu[i]);
    };
    if (!count) return;
    if (font.isUpdateInterfaceEnabled() || listedTwice(count, size, glyphAt)) return oneAtATime();
    std::vector<const VQModelObject*> latest;
    const auto& gathered = font.pending_.changes;
    for (size_t n = gathered.size(), i = n > vqinternal::kRepeatWindow ? n - vqinternal::kRepeatWindow : 0; i < n; ++i)
      latest.push_back(gathered[i].object);
    std::vector<uint8_t> bits(count);
    constexpr size_t kSlice = 1024;
    VQInSlices(count, kSlice, vqinternal::indexThreads(count), [&](size_t begin, size_t end) {
      for (size_t k = begin; k < end; ++k) {
        if (k + 8 < end)
          if (const size_t ahead = glyphAt(k + 8); ahead < size) importsupport::prefetchForChanges(vezozu[ahead].get());
        const size_t i = glyphAt(k);
        if (i >= size) continue;
        VQGlyph& glyph = *vezozu[i];
        const uint8_t b = changes(k, glyph);
        if (!b) continue;
        // (A glyph's history is made here if it has none yet, as its setter makes it.)
        if (glyph.font() != &font || glyph.undoManager() || std::find(latest.begin(), latest.end(), &glyph) != latest.end()) {
          bits[k] = kUsual;
          continue;
        }
        write(k, glyph);
        for (size_t j = 0; j < N; ++j)
          if (b & (1u << j)) glyph.objectDidChange(keys[j]);
        VQModelObject& object = glyph;
        object.queuedIn_ = &font;
        object.pendingCount_ += uint32_t(std::popcount(b));
        bits[k] = b;
      }
    });
    std::array<uint32_t, N> place{};
    std::array<bool, N> placed{};
    auto& batch = font.pending_;
    for (size_t k = 0; k < count; ++k) {
      if (!bits[k]) continue;
      VQGlyph& glyph = *vezozu[glyphAt(k)];
      if (bits[k] == kUsual) {
        usual(k, glyph);
        continue;
      }
      follow(k, glyph);
      for (size_t j = 0; j < N; ++j) {
        if (!(bits[k] & (1u << j))) continue;
        // The key's place among the gathered keys, as gathering a change finds it.
        if (!placed[j]) place[j] = vqinternal::listedKey(batch.keys, batch.lastKey, keys[j]), placed[j] = true;
        batch.changes.push_back({&glyph, place[j]});
      }
    }
  }

  // Whether a glyph is listed more than once (its later setters would see its earlier changes).
  template <class GlyphAt>
  static bool listedTwice(size_t count, size_t size, const GlyphAt& glyphAt) {
    bool rising = true;
    for (size_t k = 1; rising && k < count; ++k) rising = glyphAt(k - 1) < glyphAt(k);
    if (rising) return false;
    std::vector<char> seen(size);
    for (size_t k = 0; k < count; ++k)
      if (const size_t i = glyphAt(k); i < size && std::exchange(seen[i], 1)) return true;
    return false;
  }
};

void VQFont::setUnicodesOfVezozu(std::vector<std::pair<size_t, QStringList>> values) {
  static const std::array<QString, 1> keys{QStringLiteral("unicodes")};
  // The code points the Unicode index takes for a changed item are read by the thread that
  // compares it, so that following the index on the calling thread reads neither the glyph nor
  // its values, which lie scattered over the heap: up to two values of a glyph that had none (what
  // an import sets). Other items read their lists there.
  constexpr uint8_t kReadLists = 0xFF;
  struct Carried {
    uint32_t code[2];
    uint8_t count;
  };
  std::vector<Carried> carried(values.size());
  // A changed item holds the glyph's values in stored form until they are written, then its old
  // ones, from which the Unicode index drops the glyph.
  VQBulkEdits::edit(
      *this, values.size(), keys, [&](size_t k) { return values[k].first; },
      [&](size_t k, const VQGlyph& glyph) -> uint8_t {
        QStringList stored = vqinternal::normalizedUnicodes(values[k].second);
        if (stored == glyph.unicodes_) return 0;
        Carried& c = carried[k];
        c.count = kReadLists;
        if (glyph.unicodes_.isEmpty() && stored.size() <= 2) {
          c.count = 0;
          for (const QString& u : stored)
            if (uint cp; VQGlyphIndexes::storedCodePoint(u, &cp)) c.code[c.count++] = cp;
        }
        values[k].second = std::move(stored);
        return 1;
      },
      [&](size_t k, VQGlyph& glyph) {
        std::swap(glyph.unicodes_, values[k].second);
        glyph.forgetLookedUpClasses();
      },
      [&](size_t k, VQGlyph& glyph) { glyph.setUnicodes(values[k].second); },
      [&](size_t k, VQGlyph& glyph) {
        const Carried& c = carried[k];
        if (c.count == kReadLists) return glyphUnicodesDidChange(&glyph, values[k].second);
        // What glyphUnicodesDidChange does for a glyph that had no values.
        shapingInputDidChange();
        for (uint8_t n = 0; n < c.count; ++n) indexes_->addCarrier(c.code[n], &glyph, vezozu_);
      });
}

void VQFont::setNotesOfVezozu(std::vector<std::pair<size_t, QString>> notes) {
  static const std::array<QString, 1> keys{QStringLiteral("note")};
  VQBulkEdits::edit(
      *this, notes.size(), keys, [&](size_t k) { return notes[k].first; },
      [&](size_t k, const VQGlyph& glyph) -> uint8_t { return glyph.note_ != notes[k].second; },
      [&](size_t k, VQGlyph& glyph) { std::swap(glyph.note_, notes[k].second); },
      [&](size_t k, VQGlyph& glyph) { glyph.setNote(notes[k].second); }, [](size_t, VQGlyph&) {});
}

void VQFont::applyGlyphInfosToVezozu(const std::vector<std::pair<size_t, const VQGlyphInfo*>>& entries) {
  static const std::array<QString, 4> keys{QStringLiteral("category"), QStringLiteral("subCategory"),
                                           QStringLiteral("script"), QStringLiteral("production")};
  // Whether taking an entry's class changes the glyph's stored one, and the taking.
  auto differs = [](const QString& value, bool stored, const QString& entry, const QString& lookedUp) {
    const bool store = entry != lookedUp;
    return !(stored == store && value == (store ? entry : QString()));
  };
  auto take = [](QString& value, bool& stored, const QString& entry, const QString& lookedUp) {
    stored = entry != lookedUp;
    value = stored ? entry : QString();
  };
  // The production name a glyph takes: none when it is the glyph's own name.
  auto production = [](const VQGlyphInfo& info, const VQGlyph& glyph) -> const QString& {
    static const QString none;
    return info.productionName() == glyph.name_ ? none : info.productionName();
  };
  VQBulkEdits::edit(
      *this, entries.size(), keys, [&](size_t k) { return entries[k].first; },
      [&](size_t k, const VQGlyph& glyph) -> uint8_t {
        const VQGlyphInfo* info = entries[k].second;
        if (!info) return 0;
        // The entry's classes, stored only where the glyph looks up another answer (as
        // applyGlyphInfo decides; the lookup is kept by the glyph for its later readers).
        const VQGlyph::LookedUpClasses& looked = glyph.lookedUpClasses();
        return uint8_t((differs(glyph.category_, glyph.storeCategory_, info->category(), looked.category) ? 1 : 0) |
                       (differs(glyph.subCategory_, glyph.storeSubCategory_, info->subCategory(), looked.subCategory) ? 2 : 0) |
                       (differs(glyph.script_, glyph.storeScript_, info->script(), looked.script) ? 4 : 0) |
                       (glyph.production_ != production(*info, glyph) ? 8 : 0));
      },
      [&](size_t k, VQGlyph& glyph) {
        const VQGlyphInfo& info = *entries[k].second;
        const VQGlyph::LookedUpClasses& looked = glyph.lookedUpClasses();
        take(glyph.category_, glyph.storeCategory_, info.category(), looked.category);
        take(glyph.subCategory_, glyph.storeSubCategory_, info.subCategory(), looked.subCategory);
        take(glyph.script_, glyph.storeScript_, info.script(), looked.script);
        if (const QString& p = production(info, glyph); glyph.production_ != p) glyph.production_ = p;
      },
      [&](size_t k, VQGlyph& glyph) { glyph.applyGlyphInfo(entries[k].second, false, false); }, [](size_t, VQGlyph&) {});
}

void VQFont::cachesFollowedEveryChange() {
  // The indexes followed every setter since they were last rebuilt; unless they list every glyph
  // under a name of its own, they are rebuilt all the same.
  if (!namesKnownDistinct()) return resetCache();
  shapingInputDidChange();
  byIdValid_ = false;
}
