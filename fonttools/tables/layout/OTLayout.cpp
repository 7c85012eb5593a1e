/*
 * Turns the bytes of the GSUB, GPOS and GDEF tables into the object model of OTLayout.h, giving up
 * at the first inconsistency with a message in a platform::Error. readLayoutTable takes a result
 * that an OTLayoutDecodedAhead has already produced for the same bytes, or else runs
 * OTLayoutReader::read; readGDEFTable runs readGDEF. Within read the order matters: the lookup
 * count comes first, then features, then scripts, then lookups, because the later parts hold
 * indexes that are checked against the earlier ones. Lookups go through readSubtable, which
 * unwraps extensions and hands over to readSubst or readPos, and these share the helpers for
 * coverages, classes, anchors and contexts. A reader carries a budget that is used up as elements
 * are decoded, since offsets may lead to the same bytes many times. Large tables have their
 * subtables decoded by several copies of the reader, with the serial loop as the fallback that
 * also words the error.
 */
#include "fonttools/tables/layout/OTLayout.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

#include "fonttools/sfnt/Binary.h"
#include "fonttools/sfnt/Errors.h"
#include "platform/Error.h"

namespace fonttools {

OTSubtable::~OTSubtable() = default;

// Inverts the glyph-to-class array into one glyph list per class, each in ascending glyph order
// because the glyphs are walked in order. A classOf of {0, 2, 2} with three glyphs gives {{0}, {},
// {1, 2}}: an unused class keeps an empty list so that the index stays the class number. Glyphs
// past the end of classOf, which are in class 0 by default, are not listed.
std::vector<std::vector<uint16_t>> OTClassDef::classDefs(int numGlyphs) const {
  // A negative count is raised to 0 before the cast; converted directly to size_t it would become
  // a huge number and the limit would be lost.
  const size_t n = std::min(classOf.size(), size_t(std::max(numGlyphs, 0)));
  // Counted first, so that every class is allocated once at its size.
  std::vector<uint32_t> counts;
  for (size_t g = 0; g < n; ++g) {
    const uint16_t c = classOf[g];
    if (c >= counts.size()) counts.resize(size_t(c) + 1, 0);
    ++counts[c];
  }
  std::vector<std::vector<uint16_t>> out(counts.size());
  for (size_t c = 0; c < counts.size(); ++c) out[c].reserve(counts[c]);
  for (size_t g = 0; g < n; ++g) out[classOf[g]].push_back(uint16_t(g));
  return out;
}

// Strips one extension layer, which is enough because readSubtable refuses an extension inside an
// extension. The result is a borrowed pointer into the lookup, and a null argument comes back as
// null.
const OTSubtable* resolvedSubtable(const OTSubtable* sub) {
  if (auto* ext = dynamic_cast<const OTExtension*>(sub)) return ext->extSubTable.get();
  return sub;
}

// Gives the type that says how the subtables behave, whether or not they are wrapped. The first
// extension subtable answers for the whole lookup; a lookup of extension type without one, such as
// an empty lookup, keeps its own type, 9 or 7.
int effectiveLookupType(const OTLookup& lookup, bool isGPOS) {
  const int extension = isGPOS ? 9 : 7;
  if (lookup.lookupType != extension) return lookup.lookupType;
  for (const auto& sub : lookup.subTables)
    if (auto* ext = dynamic_cast<const OTExtension*>(sub.get())) return ext->extensionLookupType;
  return lookup.lookupType;
}

namespace {
// Coverage indexes are 16-bit: a coverage listing more glyphs is damaged.
constexpr size_t kMaxCoverage = 65536;
// Each set bit of the format stands for one 16-bit field, device offsets and reserved bits
// included. Format 0x0005 has two bits set, so its records take 4 bytes; format 0 takes none.
size_t valueRecordSize(uint16_t format) { return size_t(std::popcount(format)) * 2; }
// A value record of placements and advances only (no devices, no reserved bits).
bool isPlainValueFormat(uint16_t format) { return !(format & 0xFFF0); }
// Reads a plain value record at p, which the caller has checked lies in the table, and moves p on.
void readPlainValue(const uint8_t*& p, uint16_t format, OTValueRecord& v) {
  auto next = [&p] {
    const int16_t value = int16_t(be16(p));
    p += 2;
    return value;
  };
  // Fields are stored from the lowest bit up and absent ones take no room, so these four tests
  // must keep their order. With format 0x0005 the first two bytes are xPlacement and the next two
  // xAdvance; the other members keep the value they had.
  if (format & kValueXPlacement) v.xPlacement = next();
  if (format & kValueYPlacement) v.yPlacement = next();
  if (format & kValueXAdvance) v.xAdvance = next();
  if (format & kValueYAdvance) v.yAdvance = next();
}
}  // namespace

// One decoding run over one table.
class OTLayoutReader {
 public:
  // The budget counts decoded elements, not bytes: 16 per byte of table plus 1048576, so a table
  // of 100000 bytes may produce 2648576. It grows with the table, yet leaves small tables ample
  // room for sharing data between subtables. Without a tag, messages name the table after isGPOS.
  OTLayoutReader(std::span<const uint8_t> data, bool isGPOS, int numGlyphs, platform::Error* error, const char* tag = nullptr)
      : table_(data.data(), data.size()), isGPOS_(isGPOS), numGlyphs_(numGlyphs), error_(error),
        budget_(16 * data.size() + (size_t(1) << 20)), tag_(tag ? tag : isGPOS ? "GPOS" : "GSUB") {}

  bool read(OTLayout& out);
  bool readGDEF(OTGDEF& out);

 private:
  // Hands back failTable's result, so that a check can report and leave in one statement: return
  // fail(...).
  bool fail(const QString& what) { return failTable(error_, tag_, what); }
  bool truncated(const char* what, size_t offset) {
    return fail(QStringLiteral("%1 at %2 runs past the table").arg(QLatin1String(what)).arg(offset));
  }
  // Called before the memory for n elements is taken, so that a few bytes reached through many
  // offsets cannot grow into an enormous model. The comparison precedes the subtraction, which
  // keeps the unsigned budget from wrapping below zero.
  bool spend(size_t n) {
    if (n > budget_) return fail(QStringLiteral("the lookups repeat more data than the table holds"));
    budget_ -= n;
    return true;
  }
  // A false result has two meanings, which callers separate by r.ok(). If it still holds, the
  // glyph ID was out of range and the message is set; if not, the data ran out and the caller
  // reports it, naming the structure it was reading. glyphArray, u16Array and readLookupRecords
  // follow the same convention.
  bool glyph(Reader& r, uint16_t& out) {
    out = r.u16();
    if (r.ok() && out >= numGlyphs_) return fail(QStringLiteral("glyph ID %1 is beyond the font's %2 glyphs").arg(out).arg(numGlyphs_));
    return r.ok();
  }
  // Both the bytes and the budget are checked before the vector is sized, so a damaged count
  // allocates nothing.
  bool glyphArray(Reader& r, uint16_t count, std::vector<uint16_t>& out) {
    if (!r.need(size_t(count) * 2) || !spend(count)) return false;
    // The bytes are there: read straight from them, checking each glyph ID.
    out.resize(count);
    // The cursor is only looked at here; r itself moves in one step after the loop, and stays
    // where it was if a glyph ID is refused.
    const uint8_t* p = r.cursor();
    for (size_t i = 0; i < count; ++i) {
      const uint16_t g = be16(p + 2 * i);
      if (g >= numGlyphs_) return fail(QStringLiteral("glyph ID %1 is beyond the font's %2 glyphs").arg(g).arg(numGlyphs_));
      out[i] = g;
    }
    r.skip(size_t(count) * 2);
    return true;
  }
  // Values are not checked against a limit, because the arrays hold class numbers, offsets,
  // indexes or contour points, and what is in range depends on the caller.
  bool u16Array(Reader& r, uint16_t count, std::vector<uint16_t>& out) {
    if (!r.need(size_t(count) * 2) || !spend(count)) return false;
    out.resize(count);
    for (auto& v : out) v = r.u16();
    return true;
  }

  bool readCoverage(const Reader& base, size_t offset, OTCoverage& cov);
  bool readClassDef(const Reader& base, size_t offset, OTClassDef& def);
  bool readDevice(const Reader& base, uint16_t offset, std::optional<OTDevice>& out);
  bool readValueRecord(const Reader& base, Reader& r, uint16_t format, OTValueRecord& v);
  bool readAnchor(const Reader& base, uint16_t offset, std::optional<OTAnchor>& out);
  bool readLookupRecords(Reader& r, uint16_t count, std::vector<OTSequenceLookupRecord>& out);
  bool readSubtable(size_t offset, int type, int depth, std::unique_ptr<OTSubtable>& out);
  // The lookup list with its subtables decoded on several threads; false, leaving `out` and the
  // error alone, when that does not succeed throughout (the serial reading then tells why).
  bool readLookupsOnThreads(size_t lookupListOffset, OTLayout& out);
  bool readSubst(const Reader& t, size_t offset, int type, std::unique_ptr<OTSubtable>& out);
  bool readPos(const Reader& t, size_t offset, int type, std::unique_ptr<OTSubtable>& out);
  bool readContext(const Reader& t, size_t offset, bool chained, OTContext& ctx);
  bool readMarkAttach(const Reader& t, size_t offset, int type, OTMarkAttachPos& m);
  bool readLangSys(const Reader& base, uint16_t offset, OTLangSysRecord& rec, size_t featureCount);
  bool readFeatureParams(const Reader& base, uint16_t offset, const std::string& tag, OTFeatureRecord& rec);

  // The whole table, kept unmoved as the origin: positions in messages come from the distance
  // between a subtable's data pointer and this one.
  const Reader table_;
  bool isGPOS_;
  int numGlyphs_;
  // Null in the copies that work on threads, which therefore report nothing and share no error
  // object.
  platform::Error* error_;
  // What is left to spend in this run. It is a plain number, so each thread needs a reader of its
  // own.
  size_t budget_;
  // Set by read() before features and lookups are decoded. While it is 0, any lookup index in a
  // feature or contextual rule is refused.
  size_t lookupCount_ = 0;
  const char* tag_;
};

// Flattens both formats into one glyph list in which the position of a glyph is its coverage
// index. Glyphs stay as listed, neither sorted nor freed of duplicates, because callers compare
// the length of the list with the counts of their own parallel arrays. A null offset is an error
// here, unlike in readClassDef.
bool OTLayoutReader::readCoverage(const Reader& base, size_t offset, OTCoverage& cov) {
  if (offset == 0) return fail(QStringLiteral("a coverage offset is null"));
  Reader r = base.from(offset);
  cov.format = r.u16();
  cov.glyphs.clear();
  // Offsets are relative to base, but messages give the place in the whole table: offset 30 in a
  // subtable at 200 is reported as 230.
  const size_t at = size_t(base.data() - table_.data()) + offset;
  if (!r.ok()) return truncated("coverage", at);
  const uint16_t count = r.u16();
  if (cov.format == 1) {
    if (!glyphArray(r, count, cov.glyphs)) return r.ok() ? false : truncated("coverage", at);
  } else if (cov.format == 2) {
    if (!r.need(size_t(count) * 6)) return truncated("coverage", at);
    for (uint16_t i = 0; i < count; ++i) {
      // Each declarator is evaluated fully before the next, so reads written on one line like this
      // take the fields from left to right.
      const uint16_t start = r.u16(), end = r.u16();
      r.u16();  // startCoverageIndex: ranges are listed in coverage order
      if (start > end) return fail(QStringLiteral("coverage at %1: range %2 runs backwards").arg(at).arg(i));
      if (end >= numGlyphs_) return fail(QStringLiteral("coverage at %1: glyph ID %2 is beyond the font's glyphs").arg(at).arg(end));
      // Both ends belong to the range: 10 to 12 is 3 glyphs, and 0 to 65535 is 65536, which needs
      // the wider type.
      const size_t n = size_t(end - start) + 1;
      // One range cannot exceed the limit, but overlapping ranges can add up to more, so the total
      // is tested before any glyph of the range is added.
      if (cov.glyphs.size() + n > kMaxCoverage) return fail(QStringLiteral("coverage at %1 lists more than 65536 glyphs").arg(at));
      if (!spend(n)) return false;
      // The counter is wider than a glyph ID on purpose: for a range ending at 65535 a 16-bit
      // counter would wrap to 0 and the loop would not end.
      for (uint32_t g = start; g <= end; ++g) cov.glyphs.push_back(uint16_t(g));
    }
  } else {
    return fail(QStringLiteral("coverage at %1 has unknown format %2").arg(at).arg(cov.format));
  }
  return true;
}

// Fills classOf, which is indexed by glyph ID and ends at the highest glyph that was assigned a
// class. Code that looks up a glyph beyond its end must take class 0. Where ranges overlap, the
// later one wins.
bool OTLayoutReader::readClassDef(const Reader& base, size_t offset, OTClassDef& def) {
  def.classOf.clear();
  // A null offset is allowed: every glyph is in class 0.
  if (offset == 0) return true;
  Reader r = base.from(offset);
  def.format = r.u16();
  const size_t at = size_t(base.data() - table_.data()) + offset;
  if (!r.ok()) return truncated("class definition", at);
  // Glyphs beyond the font's are dropped: a range up to 65535 costs no more than the font.
  auto set = [&](uint32_t glyph, uint16_t cls) {
    if (glyph >= uint32_t(numGlyphs_)) return;
    // Growing fills the gap with zeros, so glyphs skipped by the definition land in class 0.
    if (glyph >= def.classOf.size()) def.classOf.resize(glyph + 1, 0);
    def.classOf[glyph] = cls;
  };
  if (def.format == 1) {
    const uint16_t start = r.u16(), count = r.u16();
    if (!r.need(size_t(count) * 2)) return truncated("class definition", at);
    if (!spend(count)) return false;
    // The sum is 32 bits wide, so a start near 65535 runs past the last glyph and is dropped by
    // set instead of wrapping round to glyph 0.
    for (uint32_t i = 0; i < count; ++i) set(start + i, r.u16());
  } else if (def.format == 2) {
    const uint16_t count = r.u16();
    if (!r.need(size_t(count) * 6)) return truncated("class definition", at);
    for (uint16_t i = 0; i < count; ++i) {
      const uint16_t start = r.u16(), end = r.u16(), cls = r.u16();
      if (start > end) return fail(QStringLiteral("class definition at %1: range %2 runs backwards").arg(at).arg(i));
      // The glyph count is at least 1, as both entry points bound it to 1 through 65536, so the
      // subtraction cannot wrap. In a font of 1000 glyphs, a range from 60000 to 65535 gets last =
      // 999, which is below its start: nothing is spent and nothing is set.
      const uint32_t last = std::min<uint32_t>(end, uint32_t(numGlyphs_) - 1);
      if (start <= last && !spend(last - start + 1)) return false;
      for (uint32_t g = start; g <= last; ++g) set(g, cls);
    }
  } else {
    return fail(QStringLiteral("class definition at %1 has unknown format %2").arg(at).arg(def.format));
  }
  return true;
}

// Reads a device table at an offset from whatever base the caller names, which differs between
// subtables, pair sets, anchors and carets. A null offset succeeds with an empty result, and a
// failure leaves the result empty too, as the device is built in a local first.
bool OTLayoutReader::readDevice(const Reader& base, uint16_t offset, std::optional<OTDevice>& out) {
  out.reset();
  if (offset == 0) return true;
  Reader r = base.from(offset);
  OTDevice d;
  d.startSize = r.u16();
  d.endSize = r.u16();
  d.deltaFormat = r.u16();
  const size_t at = size_t(base.data() - table_.data()) + offset;
  if (!r.ok()) return truncated("device", at);
  // Format 0x8000 marks a variation index: the same two leading fields then hold the outer and
  // inner index of a delta set, not a range of sizes. They are moved to their own members so that
  // the sizes do not mislead.
  if (d.deltaFormat == 0x8000) {
    d.deltaSetOuterIndex = d.startSize;
    d.deltaSetInnerIndex = d.endSize;
    d.startSize = d.endSize = 0;
  } else if (d.deltaFormat >= 1 && d.deltaFormat <= 3) {
    if (d.startSize > d.endSize) return fail(QStringLiteral("device at %1 has its sizes reversed").arg(at));
    const int bits = 1 << d.deltaFormat;  // 2, 4 or 8 bits per value
    const size_t count = size_t(d.endSize - d.startSize) + 1;
    // Values are packed into whole 16-bit words, rounded up. Sizes 12 to 17 in format 1 are 6
    // values of 2 bits, 12 bits, hence 1 word; 3 values of 8 bits are 24 bits, hence 2 words.
    const size_t words = (count * bits + 15) / 16;
    if (!r.need(words * 2)) return truncated("device", at);
    if (!spend(count)) return false;
    uint16_t word = 0;
    for (size_t i = 0; i < count; ++i) {
      const size_t bit = i * bits;
      // A new word is due whenever the bit position reaches a multiple of 16; values do not
      // straddle words because 2, 4 and 8 all divide 16.
      if (bit % 16 == 0) word = r.u16();
      // Values are taken from the high end of the word and then sign-extended. With 4 bits per
      // value and the word 0x1F00, the first shift is 12 and gives 1; the second is 8 and gives
      // 15, which is at least 8, so 16 is taken off and the value is -1.
      const int shift = 16 - bits - int(bit % 16);
      int v = (word >> shift) & ((1 << bits) - 1);
      if (v >= (1 << (bits - 1))) v -= 1 << bits;
      d.deltaValues.push_back(int8_t(v));
    }
  } else {
    // Other formats are reserved: kept with their header only.
  }
  out = std::move(d);
  return true;
}

// Reads one record from r and follows its device offsets from base. False means either that r ran
// out, leaving the report to the caller, or that a device was bad, which has already been
// reported; r.ok() tells which.
bool OTLayoutReader::readValueRecord(const Reader& base, Reader& r, uint16_t format, OTValueRecord& v) {
  if (isPlainValueFormat(format)) {
    // Placements and advances only (nearly every record): one bounds check for the record.
    const size_t size = valueRecordSize(format);
    if (!r.need(size)) return false;
    const uint8_t* p = r.cursor();
    readPlainValue(p, format, v);
    return r.skip(size);
  }
  if (format & kValueXPlacement) v.xPlacement = r.i16();
  if (format & kValueYPlacement) v.yPlacement = r.i16();
  if (format & kValueXAdvance) v.xAdvance = r.i16();
  if (format & kValueYAdvance) v.yAdvance = r.i16();
  if (format & 0x00F0) {
    // Devices are held through a single shared pointer, so a record without them stays small and
    // copies of a record, such as those made for a single adjustment of format 1, share one array.
    auto devices = std::make_shared<std::array<std::optional<OTDevice>, 4>>();
    bool any = false;
    for (int i = 0; i < 4; ++i) {
      // The four device bits follow one another, so shifting the first by i selects the field for
      // array slot i: x placement, y placement, x advance, y advance. A slot whose bit is clear
      // consumes no bytes.
      if (!(format & (kValueXPlaDevice << i))) continue;
      const uint16_t off = r.u16();
      if (!r.ok()) return false;
      if (!readDevice(base, off, (*devices)[size_t(i)])) return false;
      any = any || (*devices)[size_t(i)].has_value();
    }
    // Device bits may be set while all the offsets are null; the record then looks the same as one
    // without devices.
    if (any) v.devices = std::move(devices);
  }
  // Reserved bits: skipped.
  r.skip(valueRecordSize(format & 0xFF00));
  return r.ok();
}

// A null offset succeeds with no anchor, and the caller decides whether that is acceptable: a mark
// must have one, while a cell of a base matrix or a side of a cursive record may go without.
bool OTLayoutReader::readAnchor(const Reader& base, uint16_t offset, std::optional<OTAnchor>& out) {
  out.reset();
  if (offset == 0) return true;
  Reader r = base.from(offset);
  OTAnchor a;
  a.format = r.u16();
  a.xCoordinate = r.i16();
  a.yCoordinate = r.i16();
  const size_t at = size_t(base.data() - table_.data()) + offset;
  if (!r.ok()) return truncated("anchor", at);
  if (a.format == 2) {
    // A short read here is caught by the r.ok() test after the format branches.
    a.anchorPoint = r.u16();
  } else if (a.format == 3) {
    const uint16_t xDev = r.u16(), yDev = r.u16();
    if (!r.ok()) return truncated("anchor", at);
    // Device offsets in an anchor count from the anchor's own start. r has already moved past the
    // header, so a fresh reader is made at that start.
    Reader anchorBase = base.from(offset);
    if (!readDevice(anchorBase, xDev, a.xDevice) || !readDevice(anchorBase, yDev, a.yDevice)) return false;
  } else if (a.format != 1) {
    return fail(QStringLiteral("anchor at %1 has unknown format %2").arg(at).arg(a.format));
  }
  if (!r.ok()) return truncated("anchor", at);
  // Many matrix cells may point to one anchor, and each gets its own decoded copy, so each is
  // charged.
  if (!spend(1)) return false;
  out = std::move(a);
  return true;
}

// Checks the called lookup against lookupCount_, which read() must have set. The sequence index is
// left to the caller, since the length of the input is not known here.
bool OTLayoutReader::readLookupRecords(Reader& r, uint16_t count, std::vector<OTSequenceLookupRecord>& out) {
  if (!r.need(size_t(count) * 4) || !spend(count)) return false;
  out.resize(count);
  for (auto& rec : out) {
    rec.sequenceIndex = r.u16();
    rec.lookupListIndex = r.u16();
    if (rec.lookupListIndex >= lookupCount_)
      return fail(QStringLiteral("a contextual rule calls lookup %1 of %2").arg(rec.lookupListIndex).arg(lookupCount_));
  }
  return true;
}

// Serves plain and chained contexts of both tables, as the two share one binary form. Formats 1
// and 2 give rule sets, indexed by coverage index or by the class of the first glyph, and format 3
// gives one rule spelled out as a coverage per position. Short data is reported with the offset of
// the whole subtable, not of the rule.
bool OTLayoutReader::readContext(const Reader& t, size_t offset, bool chained, OTContext& ctx) {
  Reader r = t.from(offset);
  // Taken before the first read, so it stays at the start of the subtable, from which the
  // coverage, class and rule set offsets are measured.
  const Reader base = r;
  ctx.chained = chained;
  ctx.format_ = r.u16();
  const char* what = chained ? "chained contextual subtable" : "contextual subtable";
  if (!r.ok()) return truncated(what, offset);
  // Reads a rule whose sequences are glyph IDs (format 1) or class numbers (format 2).
  auto readSequence = [&](Reader& s, uint16_t count, std::vector<uint16_t>& out, bool glyphs) {
    return glyphs ? glyphArray(s, count, out) : u16Array(s, count, out);
  };
  auto readRuleSets = [&](bool glyphs) -> bool {
    const uint16_t setCount = r.u16();
    if (!r.need(size_t(setCount) * 2)) return truncated(what, offset);
    ctx.ruleSets.resize(setCount);
    for (uint16_t i = 0; i < setCount; ++i) {
      const uint16_t setOffset = r.u16();
      // The empty set stays in place, which keeps the index equal to the coverage index or class.
      if (setOffset == 0) continue;  // no rules start with this glyph or class
      Reader s = base.from(setOffset);
      const uint16_t ruleCount = s.u16();
      if (!s.need(size_t(ruleCount) * 2) || !spend(ruleCount)) return s.ok() ? false : truncated(what, offset);
      for (uint16_t k = 0; k < ruleCount; ++k) {
        // Rule offsets lie behind the 2-byte count of the set, 2 bytes each, so that of rule 3 is
        // 8 bytes in. The offset found there counts from the rule set, not from the subtable.
        Reader rr = base.from(setOffset).from(2 + 2 * size_t(k));
        Reader rule = base.from(setOffset).from(rr.u16());
        OTContextRule cr;
        if (chained) {
          // The argument rule.u16() is evaluated before the function body runs, so the count is
          // consumed first and the sequence is then read from right behind it. The same idiom is
          // used wherever a count directly precedes its array.
          if (!readSequence(rule, rule.u16(), cr.backtrack, glyphs)) return rule.ok() ? false : truncated(what, offset);
        }
        const uint16_t inputCount = rule.u16();
        if (!rule.ok()) return truncated(what, offset);
        // The count includes the first glyph, which the coverage or class has already matched and
        // which is not stored. Zero must be refused before the subtraction below, where it would
        // turn into 65535.
        if (inputCount == 0) return fail(QStringLiteral("a rule of the %1 at %2 has no input").arg(QLatin1String(what)).arg(offset));
        uint16_t lookupCount = 0;
        // The lookup count sits in different places: directly after the input count in a plain
        // rule, but after the lookahead sequence in a chained one. Moving either read would shift
        // all that follows.
        if (!chained) lookupCount = rule.u16();
        if (!readSequence(rule, uint16_t(inputCount - 1), cr.input, glyphs)) return rule.ok() ? false : truncated(what, offset);
        if (chained) {
          if (!readSequence(rule, rule.u16(), cr.lookahead, glyphs)) return rule.ok() ? false : truncated(what, offset);
          lookupCount = rule.u16();
        }
        if (!readLookupRecords(rule, lookupCount, cr.seqLookupRecords)) return rule.ok() ? false : truncated(what, offset);
        // Sequence indexes count the unstored first glyph. A rule with an input count of 3 stores
        // 2 entries in cr.input but accepts indexes 0, 1 and 2.
        for (const auto& rec : cr.seqLookupRecords)
          if (rec.sequenceIndex >= inputCount)
            return fail(QStringLiteral("a rule of the %1 at %2 applies a lookup past its input").arg(QLatin1String(what)).arg(offset));
        ctx.ruleSets[i].push_back(std::move(cr));
      }
    }
    return true;
  };
  if (ctx.format_ == 1) {
    const uint16_t coverageOffset = r.u16();
    if (!readCoverage(base, coverageOffset, ctx.coverage)) return false;
    if (!readRuleSets(true)) return false;
    // Rule sets are found by coverage index, so a difference in length would leave glyphs without
    // a slot or sets without a glyph.
    if (ctx.ruleSets.size() != ctx.coverage.glyphs.size())
      return fail(QStringLiteral("the %1 at %2 has %3 rule sets for %4 glyphs").arg(QLatin1String(what)).arg(offset)
                      .arg(ctx.ruleSets.size()).arg(ctx.coverage.glyphs.size()));
  } else if (ctx.format_ == 2) {
    const uint16_t coverageOffset = r.u16();
    // A plain context has one class definition. The other two offsets stay 0, which readClassDef
    // accepts and turns into empty definitions, so both kinds can use the same calls below.
    uint16_t backtrackOffset = 0, inputOffset = 0, lookaheadOffset = 0;
    if (chained) {
      backtrackOffset = r.u16();
      inputOffset = r.u16();
      lookaheadOffset = r.u16();
    } else {
      inputOffset = r.u16();
    }
    if (!r.ok()) return truncated(what, offset);
    if (!readCoverage(base, coverageOffset, ctx.coverage) || !readClassDef(base, backtrackOffset, ctx.backtrackClassDef) ||
        !readClassDef(base, inputOffset, ctx.inputClassDef) || !readClassDef(base, lookaheadOffset, ctx.lookaheadClassDef))
      return false;
    // The sets are indexed by class here, so their number is not held against the coverage.
    if (!readRuleSets(false)) return false;
  } else if (ctx.format_ == 3) {
    auto readCoverages = [&](std::vector<OTCoverage>& out) {
      const uint16_t count = r.u16();
      if (!r.need(size_t(count) * 2)) return truncated(what, offset);
      out.resize(count);
      for (auto& cov : out)
        if (!readCoverage(base, r.u16(), cov)) return false;
      return true;
    };
    if (chained) {
      // The three lists lie one after another and r passes through them, so the left-to-right
      // evaluation of || is what matches each list to its data.
      if (!readCoverages(ctx.backtrackCoverages) || !readCoverages(ctx.inputCoverages) || !readCoverages(ctx.lookaheadCoverages))
        return false;
      if (!readLookupRecords(r, r.u16(), ctx.seqLookupRecords)) return r.ok() ? false : truncated(what, offset);
    } else {
      // Here both counts come before the coverage offsets, so the lookup count has to be kept
      // until those have been read.
      const uint16_t glyphCount = r.u16(), lookupCount = r.u16();
      if (!r.need(size_t(glyphCount) * 2)) return truncated(what, offset);
      ctx.inputCoverages.resize(glyphCount);
      for (auto& cov : ctx.inputCoverages)
        if (!readCoverage(base, r.u16(), cov)) return false;
      if (!readLookupRecords(r, lookupCount, ctx.seqLookupRecords)) return r.ok() ? false : truncated(what, offset);
    }
    if (ctx.inputCoverages.empty()) return fail(QStringLiteral("the %1 at %2 has no input").arg(QLatin1String(what)).arg(offset));
    for (const auto& rec : ctx.seqLookupRecords)
      if (rec.sequenceIndex >= ctx.inputCoverages.size())
        return fail(QStringLiteral("the %1 at %2 applies a lookup past its input").arg(QLatin1String(what)).arg(offset));
  } else {
    return fail(QStringLiteral("the %1 at %2 has unknown format %3").arg(QLatin1String(what)).arg(offset).arg(ctx.format_));
  }
  return true;
}

// Decodes one GSUB subtable that is not an extension; those are unwrapped by readSubtable, so type
// 7 counts as unknown here. The object is built in a local pointer and moved to out at the end of
// its case, and the shared tail then records the format.
bool OTLayoutReader::readSubst(const Reader& t, size_t offset, int type, std::unique_ptr<OTSubtable>& out) {
  Reader r = t.from(offset);
  const Reader base = r;
  const uint16_t format = r.u16();
  if (!r.ok()) return truncated("subtable", offset);
  // Arrays that run parallel to a coverage are found by coverage index, so an array of another
  // length is refused instead of being cut or padded.
  auto perCoverage = [&](const OTCoverage& cov, uint16_t count, const char* what) {
    if (count != cov.glyphs.size())
      return fail(QStringLiteral("the %1 at %2 has %3 entries for %4 glyphs").arg(QLatin1String(what)).arg(offset).arg(count)
                      .arg(cov.glyphs.size()));
    return true;
  };
  switch (type) {
    case 1: {
      auto s = std::make_unique<OTSingleSubst>();
      const uint16_t coverageOffset = r.u16();
      if (!readCoverage(base, coverageOffset, s->coverage)) return false;
      if (format == 1) {
        s->deltaGlyphID = r.i16();
        if (!r.ok()) return truncated("single substitution", offset);
        // The delta is applied now, so that both formats end as a list parallel to the coverage
        // and users need not tell them apart when substituting.
        for (uint16_t g : s->coverage.glyphs) {
          // The cast makes the sum wrap: glyph 5 with delta -3 gives 2, and glyph 65530 with delta
          // 10 gives 4. The result is checked against the glyph count, as the wrap can land
          // anywhere.
          const uint16_t target = uint16_t(g + s->deltaGlyphID);  // modulo 65536
          if (target >= numGlyphs_) return fail(QStringLiteral("single substitution at %1 gives glyph ID %2").arg(offset).arg(target));
          s->substituteGlyphIDs.push_back(target);
        }
      } else if (format == 2) {
        const uint16_t count = r.u16();
        if (!glyphArray(r, count, s->substituteGlyphIDs)) return r.ok() ? false : truncated("single substitution", offset);
        if (!perCoverage(s->coverage, count, "single substitution")) return false;
      } else {
        return fail(QStringLiteral("single substitution at %1 has unknown format %2").arg(offset).arg(format));
      }
      out = std::move(s);
      break;
    }
    case 2:
    case 3: {
      // Multiple and alternate substitution have the same binary form, a coverage and one glyph
      // list per covered glyph. They differ in what the list means, and therefore in the class
      // that receives it and in whether a list may be empty.
      const char* what = type == 2 ? "multiple substitution" : "alternate substitution";
      if (format != 1) return fail(QStringLiteral("the %1 at %2 has unknown format %3").arg(QLatin1String(what)).arg(offset).arg(format));
      OTCoverage cov;
      const uint16_t coverageOffset = r.u16();
      const uint16_t count = r.u16();
      if (!r.need(size_t(count) * 2)) return truncated(what, offset);
      if (!readCoverage(base, coverageOffset, cov) || !perCoverage(cov, count, what)) return false;
      std::vector<std::vector<uint16_t>> sets(count);
      for (auto& set : sets) {
        Reader s = base.from(r.u16());
        if (!glyphArray(s, s.u16(), set)) return s.ok() ? false : truncated(what, offset);
        // An empty list is refused only for alternates, where there would be nothing to choose
        // from; in a multiple substitution it replaces the glyph by nothing.
        if (type == 3 && set.empty()) return fail(QStringLiteral("the %1 at %2 has an empty set").arg(QLatin1String(what)).arg(offset));
      }
      if (type == 2) {
        auto m = std::make_unique<OTMultipleSubst>();
        m->coverage = std::move(cov);
        m->sequences = std::move(sets);
        out = std::move(m);
      } else {
        auto a = std::make_unique<OTAlternateSubst>();
        a->coverage = std::move(cov);
        a->alternateSets = std::move(sets);
        out = std::move(a);
      }
      break;
    }
    case 4: {
      if (format != 1) return fail(QStringLiteral("ligature substitution at %1 has unknown format %2").arg(offset).arg(format));
      auto l = std::make_unique<OTLigatureSubst>();
      const uint16_t coverageOffset = r.u16();
      const uint16_t count = r.u16();
      if (!r.need(size_t(count) * 2)) return truncated("ligature substitution", offset);
      if (!readCoverage(base, coverageOffset, l->coverage) || !perCoverage(l->coverage, count, "ligature substitution"))
        return false;
      l->ligatureSets.resize(count);
      // Three levels are followed: offsets to sets count from the subtable, and offsets to
      // ligatures count from their set. The ligatures of a set keep the order of the table.
      for (auto& set : l->ligatureSets) {
        const uint16_t setOffset = r.u16();
        Reader s = base.from(setOffset);
        const uint16_t n = s.u16();
        if (!s.need(size_t(n) * 2) || !spend(n)) return s.ok() ? false : truncated("ligature set", offset);
        set.reserve(n);
        for (uint16_t k = 0; k < n; ++k) {
          Reader lig = base.from(setOffset).from(s.u16());
          OTLigature ligature;
          if (!glyph(lig, ligature.ligatureGlyph)) return lig.ok() ? false : truncated("ligature", offset);
          const uint16_t componentCount = lig.u16();
          // The component count includes the first glyph, which the coverage supplies. A count of
          // 3 is followed by 2 glyph IDs, and a count of 0 would wrap to 65535 in the subtraction
          // below.
          if (componentCount == 0) return fail(QStringLiteral("a ligature at %1 has no components").arg(offset));
          if (!glyphArray(lig, uint16_t(componentCount - 1), ligature.componentGlyphIDs))
            return lig.ok() ? false : truncated("ligature", offset);
          set.push_back(std::move(ligature));
        }
      }
      out = std::move(l);
      break;
    }
    case 5:
    case 6: {
      auto c = std::make_unique<OTContext>();
      // The context reader starts over from the beginning of the subtable and reads the format
      // itself, so it gets t and the offset, not r.
      if (!readContext(t, offset, type == 6, *c)) return false;
      out = std::move(c);
      break;
    }
    case 8: {
      if (format != 1) return fail(QStringLiteral("reverse chaining substitution at %1 has unknown format %2").arg(offset).arg(format));
      auto rc = std::make_unique<OTReverseChainSingleSubst>();
      const uint16_t coverageOffset = r.u16();
      if (!readCoverage(base, coverageOffset, rc->coverage)) return false;
      // The order of this list is the order in the data: backtrack coverages first, then
      // lookahead.
      for (auto* list : {&rc->backtrackCoverages, &rc->lookaheadCoverages}) {
        const uint16_t count = r.u16();
        if (!r.need(size_t(count) * 2)) return truncated("reverse chaining substitution", offset);
        list->resize(count);
        for (auto& cov : *list)
          if (!readCoverage(base, r.u16(), cov)) return false;
      }
      const uint16_t count = r.u16();
      if (!glyphArray(r, count, rc->substituteGlyphIDs)) return r.ok() ? false : truncated("reverse chaining substitution", offset);
      if (!perCoverage(rc->coverage, count, "reverse chaining substitution")) return false;
      out = std::move(rc);
      break;
    }
    default:
      return fail(QStringLiteral("lookup type %1 does not exist").arg(type));
  }
  // Set in one place for all types, after the switch has made sure that out holds an object.
  out->format_ = format;
  return true;
}

// Covers attachment of marks to bases (4), ligatures (5) and other marks (6). The second coverage
// and array belong to whichever of these is the target. A mark's class picks the column in the
// target's row of anchors, so the class count governs both arrays.
bool OTLayoutReader::readMarkAttach(const Reader& t, size_t offset, int type, OTMarkAttachPos& m) {
  Reader r = t.from(offset);
  const Reader base = r;
  m.format_ = r.u16();
  const uint16_t markCoverage = r.u16(), baseCoverage = r.u16();
  m.markClassCount = r.u16();
  const uint16_t markArray = r.u16(), baseArray = r.u16();
  if (!r.ok()) return truncated("mark attachment", offset);
  if (m.format_ != 1) return fail(QStringLiteral("mark attachment at %1 has unknown format %2").arg(offset).arg(m.format_));
  if (!readCoverage(base, markCoverage, m.markCoverage) || !readCoverage(base, baseCoverage, m.baseCoverage)) return false;
  // MarkArray
  {
    Reader a = base.from(markArray);
    // Anchor offsets of the marks count from the start of the mark array, not from the subtable,
    // so that start is kept.
    const Reader aBase = a;
    const uint16_t count = a.u16();
    if (!a.need(size_t(count) * 4)) return truncated("mark array", offset);
    if (count != m.markCoverage.glyphs.size()) return fail(QStringLiteral("mark array at %1 does not match its coverage").arg(offset));
    m.markArray.resize(count);
    for (auto& rec : m.markArray) {
      rec.markClass = a.u16();
      // This makes the class usable as a column index into any row read below, since each row is
      // sized to markClassCount.
      if (rec.markClass >= m.markClassCount) return fail(QStringLiteral("a mark at %1 has class %2 of %3").arg(offset).arg(rec.markClass).arg(m.markClassCount));
      std::optional<OTAnchor> anchor;
      if (!readAnchor(aBase, a.u16(), anchor)) return false;
      if (!anchor) return fail(QStringLiteral("a mark at %1 has no anchor").arg(offset));
      rec.markAnchor = *anchor;
    }
  }
  // BaseArray / LigatureArray / Mark2Array: rows of markClassCount anchor offsets.
  auto readRows = [&](const Reader& arrayBase, Reader& a, uint16_t rows, std::vector<OTBaseRecord>& out) {
    // The matrix must fit in the data before it is sized: 10 rows with 3 mark classes need 60
    // bytes of offsets. Cells are charged even when their offset is null, because each takes up
    // memory in the result.
    if (!a.need(size_t(rows) * m.markClassCount * 2)) return truncated("anchor matrix", offset);
    if (!spend(size_t(rows) * m.markClassCount)) return false;
    out.resize(rows);
    for (auto& row : out) {
      row.resize(m.markClassCount);
      for (auto& anchor : row)
        if (!readAnchor(arrayBase, a.u16(), anchor)) return false;
    }
    return true;
  };
  Reader a = base.from(baseArray);
  const Reader aBase = a;
  const uint16_t count = a.u16();
  if (!a.ok()) return truncated("base array", offset);
  if (count != m.baseCoverage.glyphs.size()) return fail(QStringLiteral("base array at %1 does not match its coverage").arg(offset));
  // Ligatures have one level more: every ligature has a matrix of its own with one row per
  // component, and its anchor offsets count from that ligature's table. The other types have a
  // single matrix with one row per covered glyph.
  if (type == 5) {
    if (!a.need(size_t(count) * 2)) return truncated("ligature array", offset);
    m.ligatureArray.resize(count);
    for (auto& lig : m.ligatureArray) {
      Reader l = aBase.from(a.u16());
      const Reader lBase = l;
      const uint16_t components = l.u16();
      if (!l.ok()) return truncated("ligature attachment", offset);
      if (!readRows(lBase, l, components, lig)) return false;
    }
  } else {
    if (!readRows(aBase, a, count, m.baseArray)) return false;
  }
  return true;
}

// The GPOS counterpart of readSubst, with the same handling of out and format_. Records are read
// through readValueRecord, or straight from the bytes when their size has been checked for a whole
// block.
bool OTLayoutReader::readPos(const Reader& t, size_t offset, int type, std::unique_ptr<OTSubtable>& out) {
  Reader r = t.from(offset);
  const Reader base = r;
  const uint16_t format = r.u16();
  if (!r.ok()) return truncated("subtable", offset);
  switch (type) {
    case 1: {
      auto s = std::make_unique<OTSinglePos>();
      const uint16_t coverageOffset = r.u16();
      s->valueFormat = r.u16();
      if (!r.ok()) return truncated("single adjustment", offset);
      if (!readCoverage(base, coverageOffset, s->coverage)) return false;
      if (format == 1) {
        OTValueRecord v;
        if (!readValueRecord(base, r, s->valueFormat, v)) return r.ok() ? false : truncated("single adjustment", offset);
        // Format 1 has one record for all covered glyphs. It is repeated for each, so that values
        // runs parallel to the coverage in both formats.
        s->values.assign(s->coverage.glyphs.size(), v);
      } else if (format == 2) {
        const uint16_t count = r.u16();
        // With a value format of 0 the records take no bytes and the size test accepts any count;
        // the budget and the comparison with the coverage still bound it.
        if (!r.need(size_t(count) * valueRecordSize(s->valueFormat)) || !spend(count)) return r.ok() ? false : truncated("single adjustment", offset);
        if (count != s->coverage.glyphs.size()) return fail(QStringLiteral("single adjustment at %1 does not match its coverage").arg(offset));
        s->values.resize(count);
        // The bytes of all records were checked above, so a false can come only from a device,
        // which has reported it.
        for (auto& v : s->values)
          if (!readValueRecord(base, r, s->valueFormat, v)) return false;
      } else {
        return fail(QStringLiteral("single adjustment at %1 has unknown format %2").arg(offset).arg(format));
      }
      out = std::move(s);
      break;
    }
    case 2: {
      auto p = std::make_unique<OTPairPos>();
      const uint16_t coverageOffset = r.u16();
      p->valueFormat1 = r.u16();
      p->valueFormat2 = r.u16();
      if (!r.ok()) return truncated("pair adjustment", offset);
      if (!readCoverage(base, coverageOffset, p->coverage)) return false;
      const size_t size1 = valueRecordSize(p->valueFormat1), size2 = valueRecordSize(p->valueFormat2);
      // Format 1 lists pairs by glyph: one set per covered first glyph, with the second glyph
      // stored in each record.
      if (format == 1) {
        const uint16_t count = r.u16();
        if (!r.need(size_t(count) * 2)) return truncated("pair adjustment", offset);
        if (count != p->coverage.glyphs.size()) return fail(QStringLiteral("pair adjustment at %1 does not match its coverage").arg(offset));
        p->pairSets.resize(count);
        for (uint16_t i = 0; i < count; ++i) {
          const uint16_t setOffset = r.u16();
          Reader s = base.from(setOffset);
          const uint16_t n = s.u16();
          // Each record is the second glyph and two value records. With value format 4 for the
          // first glyph and 0 for the second, that is 4 bytes. A null set offset is refused,
          // because it would make the subtable's own header be read as pairs.
          if (setOffset == 0 || !s.need(size_t(n) * (2 + size1 + size2)))
            return fail(QStringLiteral("pair adjustment at %1: pair set %2 runs past the table").arg(offset).arg(i));
          if (!spend(n)) return false;
          // Device offsets in these records count from the pair set. In format 2 they count from
          // the subtable, which is why base is passed there.
          const Reader setBase = base.from(setOffset);
          auto& records = p->pairSets[i].pairValueRecords;
          records.resize(n);
          if (isPlainValueFormat(p->valueFormat1) && isPlainValueFormat(p->valueFormat2)) {
            // The whole set lies in the table (checked above): read without a check per field.
            const uint8_t* at = s.cursor();
            for (auto& rec : records) {
              // The glyph ID is compared with the glyph count by hand, as this path bypasses
              // glyph(); at must advance by exactly one record per turn.
              rec.secondGlyph = be16(at);
              at += 2;
              if (rec.secondGlyph >= numGlyphs_)
                return fail(QStringLiteral("glyph ID %1 is beyond the font's %2 glyphs").arg(rec.secondGlyph).arg(numGlyphs_));
              readPlainValue(at, p->valueFormat1, rec.value1);
              readPlainValue(at, p->valueFormat2, rec.value2);
            }
            s.skip(size_t(n) * (2 + size1 + size2));
            continue;
          }
          for (auto& rec : records)
            if (!glyph(s, rec.secondGlyph) || !readValueRecord(setBase, s, p->valueFormat1, rec.value1) ||
                !readValueRecord(setBase, s, p->valueFormat2, rec.value2))
              return s.ok() ? false : truncated("pair set", offset);
        }
      } else if (format == 2) {
        const uint16_t classDef1 = r.u16(), classDef2 = r.u16();
        p->class1Count = r.u16();
        p->class2Count = r.u16();
        if (!r.ok()) return truncated("pair adjustment", offset);
        if (!readClassDef(base, classDef1, p->classDef1) || !readClassDef(base, classDef2, p->classDef2)) return false;
        // Classes index the rows and columns of the matrix directly, so they are checked once here
        // and lookups can do without. Glyphs past the end of classOf count as class 0.
        for (uint16_t c : p->classDef1.classOf)
          if (c >= p->class1Count) return fail(QStringLiteral("pair adjustment at %1 uses first class %2 of %3").arg(offset).arg(c).arg(p->class1Count));
        for (uint16_t c : p->classDef2.classOf)
          if (c >= p->class2Count) return fail(QStringLiteral("pair adjustment at %1 uses second class %2 of %3").arg(offset).arg(c).arg(p->class2Count));
        const size_t recordSize = size1 + size2;
        const size_t cells = size_t(p->class1Count) * p->class2Count;
        // If neither glyph has a value, the matrix is left empty even though the class counts are
        // not 0. Code using class1Records must look at its size, not at class1Count.
        if (recordSize > 0) {
          // The matrix must be in the data, which bounds its size by the table's.
          if (!r.need(cells * recordSize))
            return fail(QStringLiteral("pair adjustment at %1: %2 × %3 class records run past the table")
                            .arg(offset).arg(p->class1Count).arg(p->class2Count));
          if (!spend(cells)) return false;
          p->class1Records.resize(p->class1Count);
          const bool plain = isPlainValueFormat(p->valueFormat1) && isPlainValueFormat(p->valueFormat2);
          // The whole matrix lies in the table (checked above): plain records are read without a
          // check per field.
          const uint8_t* at = r.cursor();
          // Rows are first classes and columns second classes, in the order of the data. Plain
          // records advance at and leave r alone; the others advance r.
          for (auto& c1 : p->class1Records) {
            c1.class2Records.resize(p->class2Count);
            for (auto& c2 : c1.class2Records) {
              if (plain) {
                readPlainValue(at, p->valueFormat1, c2.value1);
                readPlainValue(at, p->valueFormat2, c2.value2);
              } else if (!readValueRecord(base, r, p->valueFormat1, c2.value1) || !readValueRecord(base, r, p->valueFormat2, c2.value2)) {
                return r.ok() ? false : truncated("pair adjustment", offset);
              }
            }
          }
          // Brings r to the end of the matrix, where record-by-record reading would have left it.
          if (plain) r.skip(cells * recordSize);
        }
      } else {
        return fail(QStringLiteral("pair adjustment at %1 has unknown format %2").arg(offset).arg(format));
      }
      out = std::move(p);
      break;
    }
    case 3: {
      if (format != 1) return fail(QStringLiteral("cursive attachment at %1 has unknown format %2").arg(offset).arg(format));
      auto c = std::make_unique<OTCursivePos>();
      const uint16_t coverageOffset = r.u16();
      const uint16_t count = r.u16();
      if (!r.need(size_t(count) * 4)) return truncated("cursive attachment", offset);
      if (!readCoverage(base, coverageOffset, c->coverage)) return false;
      if (count != c->coverage.glyphs.size()) return fail(QStringLiteral("cursive attachment at %1 does not match its coverage").arg(offset));
      c->entryExitRecords.resize(count);
      for (auto& rec : c->entryExitRecords) {
        const uint16_t entry = r.u16(), exit = r.u16();
        // Either side may be null: a glyph can have only an entry or only an exit, as at the ends
        // of a joined run.
        if (!readAnchor(base, entry, rec.entryAnchor) || !readAnchor(base, exit, rec.exitAnchor)) return false;
      }
      out = std::move(c);
      break;
    }
    case 4:
    case 5:
    case 6: {
      auto m = std::make_unique<OTMarkAttachPos>();
      if (!readMarkAttach(t, offset, type, *m)) return false;
      out = std::move(m);
      break;
    }
    case 7:
    case 8: {
      auto c = std::make_unique<OTContext>();
      if (!readContext(t, offset, type == 8, *c)) return false;
      out = std::move(c);
      break;
    }
    default:
      return fail(QStringLiteral("lookup type %1 does not exist").arg(type));
  }
  out->format_ = format;
  return true;
}

// The way into one subtable at an absolute offset, used by the serial loop and by the threads
// alike. An extension is read here and its content decoded by a second call with the type it
// names. Both objects are kept, each with its own lookupType_: the wrapper gets the extension type
// and the inner one the real type.
bool OTLayoutReader::readSubtable(size_t offset, int type, int depth, std::unique_ptr<OTSubtable>& out) {
  if (offset == 0 || offset >= table_.size())
    return fail(QStringLiteral("a subtable offset (%1) lies outside the table").arg(offset));
  const int extensionType = isGPOS_ ? 9 : 7;
  if (type == extensionType) {
    if (depth > 0) return fail(QStringLiteral("an extension subtable at %1 wraps another extension").arg(offset));
    Reader r = table_.from(offset);
    auto ext = isGPOS_ ? std::unique_ptr<OTExtension>(std::make_unique<OTExtensionPos>())
                       : std::unique_ptr<OTExtension>(std::make_unique<OTExtensionSubst>());
    ext->format_ = r.u16();
    ext->extensionLookupType = r.u16();
    const uint32_t extOffset = r.u32();
    if (!r.ok() || ext->format_ != 1) return fail(QStringLiteral("the extension subtable at %1 is damaged").arg(offset));
    // The extension's offset has 32 bits and counts from the extension itself. Comparing it with
    // what is left of the table avoids a sum that might overflow, and the difference cannot wrap
    // because offset was found to be below the size. An offset exactly at the end passes here and
    // is refused by the nested call.
    if (extOffset > table_.size() - offset) return fail(QStringLiteral("the extension subtable at %1 points past the table").arg(offset));
    if (ext->extensionLookupType == extensionType)
      return fail(QStringLiteral("an extension subtable at %1 wraps another extension").arg(offset));
    if (!readSubtable(offset + extOffset, ext->extensionLookupType, depth + 1, ext->extSubTable)) return false;
    out = std::move(ext);
  } else if (isGPOS_) {
    if (!readPos(table_, offset, type, out)) return false;
  } else {
    if (!readSubst(table_, offset, type, out)) return false;
  }
  out->lookupType_ = type;
  return true;
}

// Needs the number of features, so the feature list has to be read first. Short data yields false
// without a message, whereas a bad index or a used-up budget reports itself; read() tells these
// apart by looking at the error.
bool OTLayoutReader::readLangSys(const Reader& base, uint16_t offset, OTLangSysRecord& rec, size_t featureCount) {
  Reader l = base.from(offset);
  l.u16();  // lookupOrderOffset, reserved
  rec.reqFeatureIndex = l.u16();
  if (!u16Array(l, l.u16(), rec.featureIndexes) || !l.ok()) return false;
  // The value 0xFFFF means that no feature is required and is exempt from the range check.
  if (rec.reqFeatureIndex != 0xFFFF && rec.reqFeatureIndex >= featureCount)
    return fail(QStringLiteral("a language system requires feature %1 of %2").arg(rec.reqFeatureIndex).arg(featureCount));
  for (uint16_t f : rec.featureIndexes)
    if (f >= featureCount) return fail(QStringLiteral("a language system lists feature %1 of %2").arg(f).arg(featureCount));
  return true;
}

// The form of the parameters depends on the feature tag alone, as the data does not describe
// itself. A null offset, or a tag with no known form, succeeds and leaves featureParams unset.
bool OTLayoutReader::readFeatureParams(const Reader& base, uint16_t offset, const std::string& tag, OTFeatureRecord& rec) {
  if (offset == 0) return true;
  Reader p = base.from(offset);
  auto params = std::make_shared<OTFeatureParams>();
  // Matches tags such as ss01 or ss20: two letters and two digits. The cast matters because
  // isdigit is undefined for negative values, which a char above 127 can become.
  const bool ss = tag.size() == 4 && tag[0] == 's' && tag[1] == 's' && isdigit(uchar(tag[2])) && isdigit(uchar(tag[3]));
  const bool cv = tag.size() == 4 && tag[0] == 'c' && tag[1] == 'v' && isdigit(uchar(tag[2])) && isdigit(uchar(tag[3]));
  if (tag == "size") {
    params->kind = OTFeatureParams::Size;
    params->designSize = p.u16();
    params->subfamilyIdentifier = p.u16();
    params->subfamilyNameID = p.u16();
    params->smallEndRange = p.u16();
    params->largeEndRange = p.u16();
  } else if (ss) {
    params->kind = OTFeatureParams::StylisticSet;
    params->version = p.u16();
    params->uiNameID = p.u16();
  } else if (cv) {
    params->kind = OTFeatureParams::CharacterVariant;
    params->version = p.u16();
    params->featUiLabelNameID = p.u16();
    params->featUiTooltipTextNameID = p.u16();
    params->sampleTextNameID = p.u16();
    params->numNamedParameters = p.u16();
    params->firstParamUiLabelNameID = p.u16();
    const uint16_t count = p.u16();
    // Characters are stored as 24-bit numbers, 3 bytes each, so 10 of them need 30 bytes. The
    // check comes before the loop, which then needs no test per element.
    if (!p.need(size_t(count) * 3)) return fail(QStringLiteral("the parameters of feature '%1' run past the table").arg(QString::fromStdString(tag)));
    for (uint16_t i = 0; i < count; ++i) params->characters.push_back(p.u24());
  } else {
    return true;  // parameters of other features are undefined: ignored
  }
  // One test covers all the field reads above, and the parameters are attached only when they are
  // complete.
  if (!p.ok()) return fail(QStringLiteral("the parameters of feature '%1' run past the table").arg(QString::fromStdString(tag)));
  rec.featureParams = std::move(params);
  return true;
}

// Decodes a whole GSUB or GPOS table. The result is cleared first and filled as the parts are
// read, so after a failure it may hold those that succeeded and must not be used as a full table.
bool OTLayoutReader::read(OTLayout& out) {
  out = OTLayout();
  out.isGPOS = isGPOS_;
  Reader h = table_;
  out.majorVersion = h.u16();
  out.minorVersion = h.u16();
  const uint16_t scriptListOffset = h.u16(), featureListOffset = h.u16(), lookupListOffset = h.u16();
  if (!h.ok()) return fail(QStringLiteral("truncated header"));
  if (out.majorVersion != 1 || out.minorVersion > 1)
    return fail(QStringLiteral("unknown version %1.%2").arg(out.majorVersion).arg(out.minorVersion));

  // The lookup count first: feature records and contextual rules are checked against it.
  if (lookupListOffset) {
    Reader l = table_.from(lookupListOffset);
    lookupCount_ = l.u16();
    if (!l.ok()) return fail(QStringLiteral("the lookup list runs past the table"));
  }

  if (featureListOffset) {
    Reader f = table_.from(featureListOffset);
    const Reader base = f;
    const uint16_t count = f.u16();
    if (!f.need(size_t(count) * 6)) return fail(QStringLiteral("the feature list runs past the table"));
    for (uint16_t i = 0; i < count; ++i) {
      OTFeatureRecord rec;
      rec.featureTag = f.tag();
      const uint16_t featureOffset = f.u16();
      // Feature offsets count from the start of the feature list, and the parameter offset inside
      // counts from the feature table. That is why the call below passes a new reader at the
      // feature's start instead of ft, which has moved.
      Reader ft = base.from(featureOffset);
      const uint16_t paramsOffset = ft.u16();
      if (!u16Array(ft, ft.u16(), rec.lookupListIndexes) || !ft.ok())
        return fail(QStringLiteral("feature %1 runs past the table").arg(i));
      for (uint16_t index : rec.lookupListIndexes)
        if (index >= lookupCount_) return fail(QStringLiteral("feature %1 lists lookup %2 of %3").arg(i).arg(index).arg(lookupCount_));
      if (!readFeatureParams(base.from(featureOffset), paramsOffset, rec.featureTag, rec)) return false;
      // Features are kept in table order, because language systems refer to them by index.
      out.featureRecords.push_back(std::move(rec));
    }
  }

  if (scriptListOffset) {
    Reader s = table_.from(scriptListOffset);
    const Reader base = s;
    const uint16_t count = s.u16();
    if (!s.need(size_t(count) * 6)) return fail(QStringLiteral("the script list runs past the table"));
    for (uint16_t i = 0; i < count; ++i) {
      OTScriptRecord script;
      script.scriptTag = s.tag();
      Reader sc = base.from(s.u16());
      const Reader scBase = sc;
      const uint16_t defaultOffset = sc.u16();
      const uint16_t langCount = sc.u16();
      if (!sc.need(size_t(langCount) * 6)) return fail(QStringLiteral("script %1 runs past the table").arg(i));
      // The default language system is optional, and the flag tells a missing one from one that
      // lists no features.
      if (defaultOffset) {
        script.hasDefaultLangSys = true;
        // readLangSys is silent when the data runs out. A message that is already there is more
        // exact and is kept; otherwise one naming the script is set.
        if (!readLangSys(scBase, defaultOffset, script.defaultLangSys, out.featureRecords.size()))
          return error_ && !error_->isNull() ? false : fail(QStringLiteral("script %1: the default language runs past the table").arg(i));
      }
      for (uint16_t j = 0; j < langCount; ++j) {
        OTLangSysRecord lang;
        lang.langSysTag = sc.tag();
        if (!readLangSys(scBase, sc.u16(), lang, out.featureRecords.size()))
          return error_ && !error_->isNull() ? false : fail(QStringLiteral("script %1: language %2 runs past the table").arg(i).arg(j));
        script.langSysRecords.push_back(std::move(lang));
      }
      out.scriptRecords.push_back(std::move(script));
    }
  }

  // If the threaded reading succeeds, all is done. A false from it has changed neither out nor the
  // budget, so the serial loop can start from the same state and will name the lookup at fault.
  if (lookupListOffset && readLookupsOnThreads(lookupListOffset, out)) return true;
  if (lookupListOffset) {
    Reader l = table_.from(lookupListOffset);
    const uint16_t count = l.u16();
    if (!l.need(size_t(count) * 2)) return fail(QStringLiteral("the lookup list runs past the table"));
    out.lookups.resize(count);
    for (uint16_t i = 0; i < count; ++i) {
      // Lookup offsets count from the lookup list and subtable offsets from their lookup. The sum
      // is made in size_t, as two 16-bit offsets can exceed 65535.
      const size_t base = size_t(lookupListOffset) + l.u16();
      Reader lk = table_.from(base);
      OTLookup& lookup = out.lookups[i];
      lookup.lookupType = lk.u16();
      lookup.lookupFlag = lk.u16();
      std::vector<uint16_t> offsets;
      if (!u16Array(lk, lk.u16(), offsets)) return lk.ok() ? false : fail(QStringLiteral("lookup %1 runs past the table").arg(i));
      // The field exists only when the flag is set and lies behind the subtable offsets, so it can
      // be read only after the array.
      if (lookup.lookupFlag & kUseMarkFilteringSet) lookup.markFilteringSet = lk.u16();
      if (!lk.ok()) return fail(QStringLiteral("lookup %1 runs past the table").arg(i));
      for (uint16_t off : offsets) {
        std::unique_ptr<OTSubtable> sub;
        if (!readSubtable(base + off, lookup.lookupType, 0, sub)) {
          // The error came from deep inside a subtable; its domain and code are kept and the
          // lookup number is appended to its description.
          if (error_)
            *error_ = platform::Error::withDescription(error_->domain(), error_->code(),
                                                       error_->localizedDescription() + QStringLiteral(" (lookup %1)").arg(i));
          return false;
        }
        lookup.subTables.push_back(std::move(sub));
      }
    }
  }
  return true;
}

namespace {
// Threads for decoding lookups: 0 means as many as the machine has (at most kMaxDecodeThreads).
std::atomic<int> decodeThreads{0};
// An upper limit for the automatic choice only; a number given to setLayoutDecodingThreads is used
// as it is.
constexpr int kMaxDecodeThreads = 8;
// Tables smaller than this decode faster than threads start.
constexpr size_t kDecodeOnThreadsMinimum = 32 * 1024;
}  // namespace

// With 1, lookups are decoded serially; with 0 or a negative number, the count follows the machine
// again. The value is atomic, so it may be set while tables are being decoded, and applies to
// readings of lookups that start later.
void setLayoutDecodingThreads(int threads) { decodeThreads.store(std::max(threads, 0)); }

// Works in three steps: the lookup headers are read here and give one job per subtable, the
// threads decode the jobs in any order, and the results are put together in table order. Anything
// unusual returns false.
bool OTLayoutReader::readLookupsOnThreads(size_t lookupListOffset, OTLayout& out) {
  int threads = decodeThreads.load();
  // hardware_concurrency may return 0 when the number is unknown, which becomes 1 and so leads to
  // serial reading. A machine with 16 threads gets 8.
  if (threads <= 0) threads = std::min<int>(kMaxDecodeThreads, int(std::max(1u, std::thread::hardware_concurrency())));
  if (threads < 2 || table_.size() < kDecodeOnThreadsMinimum) return false;
  // The lookup headers, as the serial reading takes them, by a reader that reports nothing.
  OTLayoutReader headers(*this);
  // The workers are copied from this reader and inherit the null error, so several of them can
  // fail at once without writing to one object.
  headers.error_ = nullptr;
  Reader l = table_.from(lookupListOffset);
  const uint16_t count = l.u16();
  if (!l.need(size_t(count) * 2)) return false;
  std::vector<OTLookup> lookups(count);
  // Each job is handled by the one thread that claimed its index, and the results are looked at
  // after the join, so the members need no lock.
  struct Job {
    uint16_t lookup;
    size_t offset;
    std::unique_ptr<OTSubtable> subtable;
    size_t spent = 0;
    bool ok = false;
  };
  std::vector<Job> jobs;
  for (uint16_t i = 0; i < count; ++i) {
    const size_t base = size_t(lookupListOffset) + l.u16();
    Reader lk = table_.from(base);
    OTLookup& lookup = lookups[i];
    lookup.lookupType = lk.u16();
    lookup.lookupFlag = lk.u16();
    std::vector<uint16_t> offsets;
    if (!headers.u16Array(lk, lk.u16(), offsets)) return false;
    if (lookup.lookupFlag & kUseMarkFilteringSet) lookup.markFilteringSet = lk.u16();
    if (!lk.ok()) return false;
    // Jobs are listed lookup by lookup, in the order of their subtables. That order is relied on
    // when the results are collected.
    for (uint16_t off : offsets) jobs.push_back({i, base + off, nullptr});
  }
  if (jobs.size() < 2) return false;
  // Every subtable read with the budget the headers left: when all succeed and together spend no
  // more than that, the serial reading would have succeeded with the same subtables.
  const size_t budget = headers.budget_;
  std::atomic<size_t> next{0};
  auto worker = [&] {
    // fetch_add gives every index to a single worker. Workers keep asking until the indexes run
    // out, so a thread with short subtables takes on more of them.
    for (size_t k; (k = next.fetch_add(1)) < jobs.size();) {
      Job& job = jobs[k];
      // A fresh copy per job starts with the full remaining budget, so that what it spent can be
      // measured independently of the other jobs.
      OTLayoutReader reader(headers);
      job.ok = reader.readSubtable(job.offset, lookups[job.lookup].lookupType, 0, job.subtable);
      job.spent = budget - reader.budget_;
    }
  };
  std::vector<std::thread> pool;
  // The calling thread works as well, so one thread less is started: 5 jobs with 8 threads allowed
  // start 4. At least 2 jobs and 2 threads are certain by now, hence at least 1 is started.
  const size_t extra = std::min(jobs.size(), size_t(threads)) - 1;
  for (size_t t = 0; t < extra; ++t) pool.emplace_back(worker);
  worker();
  // Besides ending the threads, the join makes everything they wrote to the jobs visible here.
  for (auto& t : pool) t.join();
  size_t spent = 0;
  for (const Job& job : jobs) {
    if (!job.ok) return false;
    spent += job.spent;
  }
  // Jobs can pass one by one and still be too much together: with 1000 left, jobs of 600 and 500
  // both succeed but sum to 1100. The serial reading then meets the limit and reports it.
  if (spent > budget) return false;
  // Going through the jobs in order restores the order of subtables within each lookup, whichever
  // thread finished first.
  for (Job& job : jobs) lookups[job.lookup].subTables.push_back(std::move(job.subtable));
  out.lookups = std::move(lookups);
  budget_ = budget - spent;
  return true;
}

// Decodes the glyph classes, attachment points, ligature carets and mark glyph sets. A part whose
// offset is null is left empty without an error. Positions in messages are those in the GDEF
// table.
bool OTLayoutReader::readGDEF(OTGDEF& out) {
  out = OTGDEF();
  Reader h = table_;
  out.majorVersion = h.u16();
  out.minorVersion = h.u16();
  const uint16_t glyphClassDef = h.u16(), attachList = h.u16(), ligCaretList = h.u16(), markAttachClassDef = h.u16();
  // The header grows with the minor version: the mark glyph sets offset exists from 1.2 and the
  // variation store offset from 1.3. Reading them in an older table would take the bytes behind
  // its header for offsets.
  const uint16_t markGlyphSetsDef = out.minorVersion >= 2 ? h.u16() : 0;
  // Only the position of the variation store is recorded; nothing at it is read here.
  out.itemVarStoreOffset = out.minorVersion >= 3 ? h.u32() : 0;
  if (!h.ok()) return fail(QStringLiteral("truncated header"));
  if (out.majorVersion != 1) return fail(QStringLiteral("unknown version %1.%2").arg(out.majorVersion).arg(out.minorVersion));
  if (!readClassDef(table_, glyphClassDef, out.glyphClassDef) || !readClassDef(table_, markAttachClassDef, out.markAttachClassDef))
    return false;
  if (attachList) {
    Reader a = table_.from(attachList);
    const Reader base = a;
    const uint16_t coverage = a.u16(), count = a.u16();
    if (!a.need(size_t(count) * 2)) return truncated("attachment list", attachList);
    if (!readCoverage(base, coverage, out.attachCoverage)) return false;
    // Point lists are found by coverage index, so both must have the same length. The ligature
    // carets below keep the same rule.
    if (count != out.attachCoverage.glyphs.size()) return fail(QStringLiteral("the attachment list does not match its coverage"));
    out.attachPointIndices.resize(count);
    for (auto& points : out.attachPointIndices) {
      // Offsets to point lists count from the attachment list, and the list at each starts with
      // its own count.
      Reader p = base.from(a.u16());
      if (!u16Array(p, p.u16(), points)) return p.ok() ? false : truncated("attachment point list", attachList);
    }
  }
  if (ligCaretList) {
    Reader l = table_.from(ligCaretList);
    const Reader base = l;
    const uint16_t coverage = l.u16(), count = l.u16();
    if (!l.need(size_t(count) * 2)) return truncated("ligature caret list", ligCaretList);
    if (!readCoverage(base, coverage, out.ligCaretCoverage)) return false;
    if (count != out.ligCaretCoverage.glyphs.size()) return fail(QStringLiteral("the ligature caret list does not match its coverage"));
    out.ligGlyphCaretValues.resize(count);
    for (auto& carets : out.ligGlyphCaretValues) {
      Reader g = base.from(l.u16());
      const Reader gBase = g;
      const uint16_t n = g.u16();
      if (!g.need(size_t(n) * 2) || !spend(n)) return g.ok() ? false : truncated("ligature glyph", ligCaretList);
      carets.resize(n);
      for (auto& caret : carets) {
        const uint16_t off = g.u16();
        // Caret offsets count from the table of their ligature, not from the caret list.
        Reader c = gBase.from(off);
        caret.format = c.u16();
        if (caret.format == 1) {
          caret.coordinate = c.i16();
        } else if (caret.format == 2) {
          caret.caretValuePointIndex = c.u16();
        } else if (caret.format == 3) {
          caret.coordinate = c.i16();
          const uint16_t device = c.u16();
          // The device offset counts from the caret value itself. It is followed only if it was
          // really read; otherwise the test below reports the short data.
          if (c.ok() && !readDevice(gBase.from(off), device, caret.device)) return false;
        } else {
          return fail(QStringLiteral("a ligature caret has unknown format %1").arg(caret.format));
        }
        if (!c.ok()) return truncated("caret value", ligCaretList);
      }
    }
  }
  if (markGlyphSetsDef) {
    Reader m = table_.from(markGlyphSetsDef);
    const Reader base = m;
    out.markGlyphSetsDefFormat = m.u16();
    const uint16_t count = m.u16();
    if (!m.ok()) return truncated("mark glyph sets", markGlyphSetsDef);
    if (out.markGlyphSetsDefFormat != 1) return fail(QStringLiteral("mark glyph sets have unknown format %1").arg(out.markGlyphSetsDefFormat));
    if (!m.need(size_t(count) * 4)) return truncated("mark glyph sets", markGlyphSetsDef);
    out.markGlyphSets.resize(count);
    for (auto& set : out.markGlyphSets) {
      // These offsets have 32 bits, unlike the other coverage offsets here, and count from the
      // mark glyph sets table. A null one is refused by readCoverage.
      const uint32_t off = m.u32();
      if (!readCoverage(base, off, set)) return false;
    }
  }
  return true;
}

// The isGPOS argument has no effect here, since the tag is given and no lookups are read. A glyph
// count of 0 or less stands for unknown and admits any 16-bit glyph ID.
bool readGDEFTable(std::span<const uint8_t> data, int numGlyphs, OTGDEF& out, platform::Error* error) {
  OTLayoutReader reader(data, false, numGlyphs > 0 ? std::min(numGlyphs, 65536) : 65536, error, "GDEF");
  return reader.readGDEF(out);
}

// The state shared by the owner, the list of waiting results and the thread that decodes. The
// thread writes layout, error and ok, so these may be read only after waiting for done. The inputs
// are fixed before the thread starts and can be compared while it runs.
struct OTLayoutDecodedAhead::Work {
  // A copy of the table, so that the caller's bytes need not outlive the decoding.
  std::vector<uint8_t> data;
  bool isGPOS = false;
  int numGlyphs = 0;  // as the reader bounds glyph IDs
  OTLayout layout;
  platform::Error error;
  bool ok = false;
  bool taken = false;  // under aheadMutex
  // Shared, because both readLayoutTable and the owner's destructor may wait for it. It stays
  // invalid when no thread could be started.
  std::shared_future<void> done;
};

namespace {
// Keeps the count within 1 to 65536: 500 stays 500, 70000 becomes 65536, and 0 or a negative
// number, meaning unknown, becomes 65536 too.
int boundedGlyphCount(int numGlyphs) { return numGlyphs > 0 ? std::min(numGlyphs, 65536) : 65536; }

bool decodeLayout(std::span<const uint8_t> data, bool isGPOS, int numGlyphs, OTLayout& out, platform::Error* error) {
  OTLayoutReader reader(data, isGPOS, numGlyphs, error);
  return reader.read(out);
}

// Guards aheadWork and the taken flag of its entries. It is not held while anything is decoded or
// waited for.
std::mutex aheadMutex;
std::vector<std::shared_ptr<OTLayoutDecodedAhead::Work>> aheadWork;  // not taken yet

// Finds a waiting result by the content of the table, not by its address, and removes it under the
// lock. A result is thus given out once, and the taker may move the layout out of it. It may still
// be in progress when returned, so the taker has to wait for done.
std::shared_ptr<OTLayoutDecodedAhead::Work> takeDecodedAhead(std::span<const uint8_t> data, bool isGPOS, int numGlyphs) {
  std::lock_guard lock(aheadMutex);
  for (auto it = aheadWork.begin(); it != aheadWork.end(); ++it) {
    const auto& w = *it;
    // Sizes are compared first, so memcmp stays within both buffers. It is not called for empty
    // data, whose pointers may be null.
    if (w->isGPOS != isGPOS || w->numGlyphs != numGlyphs || w->data.size() != data.size() ||
        (!data.empty() && std::memcmp(w->data.data(), data.data(), data.size()) != 0))
      continue;
    // w refers to the element in the vector, which erase destroys or overwrites, so a copy of the
    // pointer is taken first.
    auto found = w;
    found->taken = true;
    aheadWork.erase(it);
    return found;
  }
  return nullptr;
}
}  // namespace

// Starts decoding at once in the background; a later readLayoutTable with equal bytes, kind and
// bounded glyph count picks up the result. The glyph count is bounded just as it is there,
// otherwise the two would not match.
OTLayoutDecodedAhead::OTLayoutDecodedAhead(std::span<const uint8_t> data, bool isGPOS, int numGlyphs)
    : work_(std::make_shared<Work>()) {
  work_->data.assign(data.begin(), data.end());
  work_->isGPOS = isGPOS;
  work_->numGlyphs = boundedGlyphCount(numGlyphs);
  // The task uses a plain pointer without owning the work. That holds because the destructor waits
  // for the task before work_ is released.
  Work* w = work_.get();
  try {
    // The async policy demands a real thread and throws if none can be started; the default policy
    // could put the work off until someone waits for it.
    work_->done = std::async(std::launch::async, [w] { w->ok = decodeLayout(w->data, w->isGPOS, w->numGlyphs, w->layout, &w->error); }).share();
  } catch (const std::system_error&) {
    // The work is not entered in the list in this case, so nobody can take a result whose future
    // is invalid.
    return;  // no thread to be had: the table is decoded when it is used
  }
  // Entered only once done is set, as a taker may wait for it immediately.
  std::lock_guard lock(aheadMutex);
  aheadWork.push_back(work_);
}

// The work leaves the list first, so that nobody can take it from now on, and the wait follows
// outside the lock so that other tables are not held up. A taker that already has the work keeps
// it alive through its own pointer. If the result was not used, this still waits for the decoding
// to finish.
OTLayoutDecodedAhead::~OTLayoutDecodedAhead() {
  {
    std::lock_guard lock(aheadMutex);
    std::erase(aheadWork, work_);
  }
  if (work_->done.valid()) work_->done.wait();
}

// Tells whether readLayoutTable has claimed the result, which can be true before the decoding has
// ended.
bool OTLayoutDecodedAhead::taken() const {
  std::lock_guard lock(aheadMutex);
  return work_->taken;
}

// The entry point for GSUB and GPOS. Both ways run the same decodeLayout with the same bounded
// glyph count, so the outcome does not depend on whether a result was ready.
bool readLayoutTable(std::span<const uint8_t> data, bool isGPOS, int numGlyphs, OTLayout& out, platform::Error* error) {
  const int bounded = boundedGlyphCount(numGlyphs);
  // An error already set can change what a failing decoding reports: only a clean start takes the
  // result decoded ahead (which started clean).
  if (!error || error->isNull()) {
    if (auto w = takeDecodedAhead(data, isGPOS, bounded)) {
      // The result may still be in progress; layout, error and ok must not be touched before this
      // returns.
      w->done.wait();
      if (error && !w->error.isNull()) *error = w->error;
      // Moved even after a failure, so out then holds the parts read so far, as it does when the
      // table is decoded directly.
      out = std::move(w->layout);
      return w->ok;
    }
  }
  return decodeLayout(data, isGPOS, bounded, out, error);
}

}  // namespace fonttools
