#include "fonttools/tables/kern/kern.h"

#include "fonttools/sfnt/Binary.h"
#include "fonttools/sfnt/Errors.h"

namespace fonttools {

namespace {
bool failKern(platform::Error* error, const QString& what) { return failTable(error, "kern", what); }

// Reads the pairs of a format-0 body at r's position; `pairsEnd` bounds them.
bool readFormat0(Reader r, std::map<KernTable_format_0::Pair, int16_t>& out,
                 platform::Error* error) {
  const uint16_t nPairs = r.u16();
  r.skip(6);  // searchRange, entrySelector, rangeShift: derived values, not trusted
  if (!r.ok() || !r.need(size_t(nPairs) * 6))
    return failKern(error, QStringLiteral("format 0 subtable: %1 pairs do not fit in the subtable").arg(nPairs));
  for (uint16_t i = 0; i < nPairs; ++i) {
    const uint16_t left = r.u16(), right = r.u16();
    const int16_t value = r.i16();
    out.emplace(KernTable_format_0::Pair{left, right}, value);
  }
  return true;
}
}  // namespace

KernSubtable::~KernSubtable() = default;

bool KernSubtable::isHorizontalKerning() const {
  if (apple_) return (coverage_ & 0xE0) == 0;  // not vertical, not cross-stream, no variation
  return (coverage_ & 0x07) == 0x01;         // horizontal, not minimum, not cross-stream
}

bool table__k_e_r_n::decompile(std::span<const uint8_t> data, TTFont*, platform::Error* error) {
  data_.assign(data.begin(), data.end());
  kernTables_.clear();
  Reader r(data_.data(), data_.size());
  if (!r.need(4)) return failKern(error, QStringLiteral("truncated header"));
  const uint16_t first = be16(r.cursor());
  const bool apple = first == 1;
  uint32_t nTables = 0;
  if (apple) {
    version_ = r.u32();
    if (version_ != 0x00010000) return failKern(error, QStringLiteral("unknown version 0x%1").arg(version_, 8, 16, QLatin1Char('0')));
    nTables = r.u32();
  } else if (first == 0) {
    version_ = r.u16();
    nTables = r.u16();
  } else {
    return failKern(error, QStringLiteral("unknown version %1").arg(first));
  }
  if (!r.ok()) return failKern(error, QStringLiteral("truncated header"));
  // Each subtable takes at least its header: a count beyond what the data holds is damage.
  const size_t headerSize = apple ? 8 : 6;
  if (nTables > r.remaining() / headerSize)
    return failKern(error, QStringLiteral("%1 subtables do not fit in the table").arg(nTables));
  for (uint32_t i = 0; i < nTables; ++i) {
    const size_t start = r.pos();
    uint32_t length = 0;
    int format = 0, coverage = 0, version = 0, tuple = 0;
    if (apple) {
      length = r.u32();
      coverage = r.u8();
      format = r.u8();
      tuple = r.u16();
    } else {
      version = r.u16();
      length = r.u16();
      format = r.u8();
      coverage = r.u8();
    }
    if (!r.ok()) return failKern(error, QStringLiteral("subtable %1: truncated header").arg(i));
    // The 16-bit length of an OpenType subtable overflows for large format-0 subtables; such a
    // subtable (the last one) runs to the end of the table, so its pairs bound it instead.
    size_t end = start + length;
    if (!apple && format == 0 && i + 1 == nTables && r.need(2)) {
      const size_t pairsEnd = r.pos() + 8 + size_t(be16(r.cursor())) * 6;
      if (pairsEnd > end && pairsEnd <= r.size()) end = pairsEnd;
    }
    if (end - start < headerSize || end > r.size())
      return failKern(error, QStringLiteral("subtable %1: length %2 runs past the table").arg(i).arg(length));
    std::unique_ptr<KernSubtable> sub;
    if (format == 0) {
      auto f0 = std::make_unique<KernTable_format_0>();
      if (!readFormat0(r.sub(r.pos(), end - r.pos()), f0->kernTable_, error)) return false;
      sub = std::move(f0);
    } else {
      auto other = std::make_unique<KernTable_format_unkown>();
      other->bytes_.assign(data_.begin() + long(start), data_.begin() + long(end));
      sub = std::move(other);
    }
    sub->format_ = format;
    sub->coverage_ = coverage;
    sub->version_ = version;
    sub->tupleIndex_ = tuple;
    sub->apple_ = apple;
    kernTables_.push_back(std::move(sub));
    r.seek(end);
  }
  modified_ = false;
  return true;
}

FONTTOOLS_REGISTER_TABLE("kern", table__k_e_r_n);

}  // namespace fonttools
