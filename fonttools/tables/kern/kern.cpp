#include "fonttools/tables/kern/kern.h"

#include <algorithm>

#include "fonttools/sfnt/Binary.h"
#include "fonttools/sfnt/Errors.h"

namespace fonttools {

FONTTOOLS_REGISTER_TABLE("kern", table__k_e_r_n);

bool table__k_e_r_n::decompile(std::span<const uint8_t> data, TTFont*, platform::Error* error) {
  data_.assign(data.begin(), data.end());
  tables_.clear();
  Reader r(data.data(), data.size());
  version_ = r.u16();
  if (!r.ok()) return failTable(error, "kern", QStringLiteral("the header is truncated"));
  if (version_ != 0) {
    // The Apple layout starts with a 32-bit version of 1.0; it is kept as read.
    apple_ = true;
    version_ = 1;
    return true;
  }
  const int count = r.u16();
  size_t offset = 4;
  for (int i = 0; i < count; ++i) {
    Reader h = Reader(data.data(), data.size()).from(offset);
    h.u16();  // subtable version
    const uint16_t length = h.u16();
    const uint16_t coverage = h.u16();
    if (!h.ok() || length < 6)
      return failTable(error, "kern", QStringLiteral("subtable %1 is truncated").arg(i));
    KernTable_format_0 sub;
    sub.setCoverage(coverage);
    if ((coverage >> 8) == 0) {
      const uint16_t nPairs = h.u16();
      h.skip(6);
      // The length field may have wrapped in fonts written by other tools: the pair count rules.
      if (!h.need(size_t(nPairs) * 6))
        return failTable(error, "kern", QStringLiteral("the pairs of subtable %1 are truncated").arg(i));
      for (int p = 0; p < nPairs; ++p) {
        const uint16_t left = h.u16(), right = h.u16();
        sub.kernTable()[{left, right}] = h.i16();
      }
      offset += 14 + size_t(nPairs) * 6;
    } else {
      Reader body = Reader(data.data(), data.size()).sub(offset, length);
      if (!body.ok()) return failTable(error, "kern", QStringLiteral("subtable %1 is truncated").arg(i));
      sub.rawData().assign(body.data(), body.data() + length);
      offset += length;
    }
    tables_.push_back(std::move(sub));
  }
  modified_ = false;
  return true;
}

bool table__k_e_r_n::compile(TTFont* font, std::vector<uint8_t>& out, platform::Error* error) {
  if (apple_) return TTable::compile(font, out, error);
  Writer w;
  w.u16(0);
  const size_t countAt = w.size();
  w.u16(0);
  size_t count = 0;
  for (const KernTable_format_0& sub : tables_) {
    if (sub.format() != 0) {
      w.bytes(sub.rawData());
      ++count;
      continue;
    }
    // Pairs in ascending order of (left, right), as binary search in readers needs.
    std::vector<std::pair<KernTable_format_0::Pair, int16_t>> pairs(sub.kernTable().begin(), sub.kernTable().end());
    size_t start = 0;
    do {
      const size_t n = std::min(kMaxPairsPerSubtable, pairs.size() - start);
      w.u16(0);
      w.u16(uint16_t(14 + n * 6));
      w.u16(sub.coverage());
      w.u16(uint16_t(n));
      uint16_t entrySelector = 0;
      while (n >= (size_t(2) << entrySelector)) ++entrySelector;
      const uint16_t searchRange = n ? uint16_t((1u << entrySelector) * 6) : 0;
      w.u16(searchRange);
      w.u16(entrySelector);
      w.u16(uint16_t(n * 6 - searchRange));
      for (size_t i = start; i < start + n; ++i) {
        w.u16(pairs[i].first.first);
        w.u16(pairs[i].first.second);
        w.i16(pairs[i].second);
      }
      ++count;
      start += n;
    } while (start < pairs.size());
  }
  if (count > 0xFFFF) return failTable(error, "kern", QStringLiteral("too many subtables"), kErrorCannotCompile);
  w.put16(countAt, uint16_t(count));
  out = std::move(w.data());
  return true;
}

}  // namespace fonttools
