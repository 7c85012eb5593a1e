/*
 * Takes apart the pair and mark attachment lookups of a GPOS table, rebuilds them with variation
 * devices on their values, and reads and writes the GDEF variation store. read() keeps a copy of
 * the whole table beside the lookups it could decode, and write() depends on both. The output is a
 * new header and lookup list, the rebuilt lookups, the old bytes in one unchanged block, then the
 * new subtables. A lookup that was not decoded thus still works from the old block, and only the
 * offsets leading into that block change. The readers refuse what they cannot hold, so nothing is
 * dropped silently.
 */
#include "fonttools/tables/GPOS/GPOSVariations.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "fonttools/sfnt/Binary.h"

namespace fonttools::gposvar {

namespace {

constexpr uint16_t kDeviceBits = 0x00F0;
// Glyph IDs have 16 bits, so a longer list can only come from overlapping ranges; the limit keeps
// a small table from expanding without bound.
constexpr size_t kMaxGlyphs = 65536;

// --- Reading ------------------------------------------------------------------------------------

bool readCoverage(const Reader& base, size_t offset, std::vector<uint16_t>& out) {
  // Coverage is mandatory, so a null offset fails here, whereas readClassDef() accepts one.
  if (!offset) return false;
  Reader r = base.from(offset);
  const uint16_t format = r.u16();
  out.clear();
  if (format == 1) {
    const uint16_t n = r.u16();
    if (!r.need(size_t(n) * 2)) return false;
    for (uint16_t i = 0; i < n; ++i) out.push_back(r.u16());
  } else if (format == 2) {
    const uint16_t n = r.u16();
    if (!r.need(size_t(n) * 6)) return false;
    for (uint16_t i = 0; i < n; ++i) {
      const uint16_t start = r.u16(), end = r.u16();
      // The start coverage index is skipped: glyphs are appended in range order, and their
      // position in the list serves as the coverage index.
      r.u16();
      if (end < start || out.size() + (end - start + 1u) > kMaxGlyphs) return false;
      for (uint32_t g = start; g <= end; ++g) out.push_back(uint16_t(g));
    }
  } else {
    return false;
  }
  return r.ok();
}

// Only glyphs with a nonzero class enter the map; a glyph that is absent has class 0. Both formats
// end in the same map, so the format read does not affect how writeClassDef() stores it.
bool readClassDef(const Reader& base, size_t offset, std::map<uint16_t, uint16_t>& out) {
  out.clear();
  if (!offset) return true;  // every glyph in class 0
  Reader r = base.from(offset);
  const uint16_t format = r.u16();
  if (format == 1) {
    const uint16_t start = r.u16(), n = r.u16();
    // Without the second test, start + i could wrap past 0xFFFF and give a class to low glyph IDs.
    // Start 65530 with 6 glyphs ends at 65535 and passes; 7 glyphs fail.
    if (!r.need(size_t(n) * 2) || size_t(start) + n > kMaxGlyphs) return false;
    for (uint16_t i = 0; i < n; ++i)
      if (const uint16_t c = r.u16()) out[uint16_t(start + i)] = c;
  } else if (format == 2) {
    const uint16_t n = r.u16();
    if (!r.need(size_t(n) * 6)) return false;
    size_t total = 0;
    for (uint16_t i = 0; i < n; ++i) {
      const uint16_t start = r.u16(), end = r.u16(), c = r.u16();
      // The total counts class 0 ranges too, and counts overlapping glyphs each time they occur,
      // so it bounds the work and not just the size of the map.
      if (end < start || (total += end - start + 1u) > kMaxGlyphs) return false;
      if (c)
        for (uint32_t g = start; g <= end; ++g) out[uint16_t(g)] = c;
    }
  } else {
    return false;
  }
  return r.ok();
}

// A value record; false when it carries device offsets already (they would be lost).
bool readValue(Reader& r, uint16_t format, VarValue& v) {
  if (format & 0x0001) v.xPlacement = r.i16();
  if (format & 0x0002) v.yPlacement = r.i16();
  if (format & 0x0004) v.xAdvance = r.i16();
  if (format & 0x0008) v.yAdvance = r.i16();
  // A device slot takes two bytes even when null, so it has to be read to stay in step with the
  // next record. Null slots are accepted and forgotten; usedFormat() later decides afresh which
  // slots exist.
  for (uint16_t bit : {0x10, 0x20, 0x40, 0x80})
    if ((format & bit) && r.u16()) return false;
  return r.ok() && !(format & 0xFF00);
}

// A null offset succeeds with present left unset, which is how a base without an anchor for some
// mark class is kept apart from one at (0, 0).
bool readAnchor(const Reader& base, size_t offset, VarAnchor& a) {
  a = VarAnchor();
  if (!offset) return true;
  Reader r = base.from(offset);
  a.present = true;
  a.format = r.u16();
  a.x = r.i16();
  a.y = r.i16();
  if (a.format == 2) a.point = r.u16();
  else if (a.format == 3) {
    if (r.u16() || r.u16()) return false;
    // With both device offsets null, format 3 says no more than format 1. writeAnchor() goes back
    // to format 3 if a device is attached later.
    a.format = 1;
  } else if (a.format != 1) {
    return false;
  }
  return r.ok();
}

// The reader s stays unread as the base for offsets, while the copy r walks through the header
// and, in format 2, the class records. Format 1 fills pairSets, one set per coverage glyph in file
// order; format 2 fills classRecords as class1Count rows of class2Count value pairs.
bool readPairPos(const Reader& s, PairPos& p) {
  Reader r = s;
  p.format = r.u16();
  const uint16_t coverage = r.u16();
  p.valueFormat1 = r.u16();
  p.valueFormat2 = r.u16();
  if (!r.ok() || !readCoverage(s, coverage, p.coverage)) return false;
  if (p.format == 1) {
    const uint16_t count = r.u16();
    if (!r.need(size_t(count) * 2)) return false;
    for (uint16_t i = 0; i < count; ++i) {
      Reader set = s.from(r.u16());
      const uint16_t n = set.u16();
      // Each bit set in a value format stands for one two-byte field, and the leading 2 is the
      // second glyph. Formats 0x0004 and 0x0000 give 2 + (1 + 0) * 2 = 4 bytes per pair.
      const size_t recordSize = 2 + (std::popcount(p.valueFormat1) + std::popcount(p.valueFormat2)) * 2u;
      if (!set.need(size_t(n) * recordSize)) return false;
      std::vector<PairPos::Pair> pairs;
      for (uint16_t k = 0; k < n; ++k) {
        PairPos::Pair pair;
        pair.second = set.u16();
        if (!readValue(set, p.valueFormat1, pair.value1) || !readValue(set, p.valueFormat2, pair.value2)) return false;
        pairs.push_back(pair);
      }
      p.pairSets.push_back(std::move(pairs));
    }
    return r.ok();
  }
  if (p.format != 2) return false;
  const uint16_t cd1 = r.u16(), cd2 = r.u16();
  p.class1Count = r.u16();
  p.class2Count = r.u16();
  if (!r.ok() || !readClassDef(s, cd1, p.classDef1) || !readClassDef(s, cd2, p.classDef2)) return false;
  const size_t recordSize = (std::popcount(p.valueFormat1) + std::popcount(p.valueFormat2)) * 2u;
  // The whole matrix is checked before it is built. With 3 by 5 classes and formats 0x0004 and
  // 0x0001, a record has 4 bytes and the matrix needs 60.
  if (!r.need(size_t(p.class1Count) * p.class2Count * recordSize)) return false;
  for (uint16_t c1 = 0; c1 < p.class1Count; ++c1) {
    std::vector<std::pair<VarValue, VarValue>> row;
    for (uint16_t c2 = 0; c2 < p.class2Count; ++c2) {
      VarValue a, b;
      if (!readValue(r, p.valueFormat1, a) || !readValue(r, p.valueFormat2, b)) return false;
      row.emplace_back(a, b);
    }
    p.classRecords.push_back(std::move(row));
  }
  return r.ok();
}

// Types 4, 5 and 6 share this layout except below the base array, where type 5 has one more level
// for ligature components. The other types are stored as a single component, so bases is indexed
// as glyph, component, mark class for all three.
bool readMarkPos(const Reader& s, int type, MarkPos& m) {
  Reader r = s;
  if (r.u16() != 1) return false;
  const uint16_t markCov = r.u16(), baseCov = r.u16();
  m.classCount = r.u16();
  const uint16_t markArray = r.u16(), baseArray = r.u16();
  if (!r.ok() || !readCoverage(s, markCov, m.markCoverage) || !readCoverage(s, baseCov, m.baseCoverage)) return false;
  // Anchor offsets of the mark array are relative to the array itself.
  {
    Reader arr = s.from(markArray);
    const uint16_t n = arr.u16();
    // Mark i belongs to coverage glyph i, so unequal counts would leave marks without a glyph or
    // glyphs without a mark. The base array below is held to the same rule.
    if (!arr.need(size_t(n) * 4) || n != m.markCoverage.size()) return false;
    for (uint16_t i = 0; i < n; ++i) {
      MarkPos::Mark mark;
      mark.markClass = arr.u16();
      const uint16_t anchor = arr.u16();
      if (!readAnchor(s.from(markArray), anchor, mark.anchor) || mark.markClass >= m.classCount) return false;
      m.marks.push_back(mark);
    }
  }
  const Reader bases = s.from(baseArray);
  Reader arr = bases;
  const uint16_t n = arr.u16();
  if (!arr.ok() || n != m.baseCoverage.size()) return false;
  for (uint16_t i = 0; i < n; ++i) {
    std::vector<std::vector<VarAnchor>> components;
    if (type == 5) {
      // Two bases are in play: the attach table's offset counts from the base array, but the
      // anchor offsets inside it count from the attach table itself.
      const Reader attach = bases.from(arr.u16());
      Reader at = attach;
      const uint16_t count = at.u16();
      if (!at.need(size_t(count) * m.classCount * 2)) return false;
      for (uint16_t c = 0; c < count; ++c) {
        std::vector<VarAnchor> anchors(m.classCount);
        for (auto& a : anchors)
          if (!readAnchor(attach, at.u16(), a)) return false;
        components.push_back(std::move(anchors));
      }
    } else {
      if (!arr.need(size_t(m.classCount) * 2)) return false;
      std::vector<VarAnchor> anchors(m.classCount);
      for (auto& a : anchors)
        if (!readAnchor(bases, arr.u16(), a)) return false;
      components.push_back(std::move(anchors));
    }
    m.bases.push_back(std::move(components));
  }
  return arr.ok();
}

// --- Writing ------------------------------------------------------------------------------------

void writeCoverage(Writer& w, const std::vector<uint16_t>& glyphs) {
  w.u16(1);
  w.u16(uint16_t(glyphs.size()));
  for (uint16_t g : glyphs) w.u16(g);
}

// Joins neighbouring glyphs of one class into ranges and writes format 2. The map iterates in
// ascending glyph order, which gives the sorted ranges the format requires. Glyphs 5, 6 and 7 in
// class 1 and glyph 8 in class 2 become (5, 7, 1) and (8, 8, 2).
void writeClassDef(Writer& w, const std::map<uint16_t, uint16_t>& classes) {
  std::vector<std::array<uint16_t, 3>> ranges;
  for (const auto& [g, c] : classes) {
    if (!ranges.empty() && ranges.back()[1] + 1 == g && ranges.back()[2] == c) ranges.back()[1] = g;
    else ranges.push_back({g, g, c});
  }
  w.u16(2);
  w.u16(uint16_t(ranges.size()));
  for (const auto& r : ranges) w.u16(r[0]), w.u16(r[1]), w.u16(r[2]);
}

// A subtable under construction: device offsets are patched once the devices are written at its
// end, one device per distinct variation index.
struct SubtableWriter {
  Writer w;
  std::vector<std::pair<size_t, VarDevice>> deviceSlots;  // position of an offset, relative to `origin`
  // Runs parallel to deviceSlots: entry i is the position from which the offset in slot i counts.
  std::vector<size_t> slotOrigins;

  // Reserves two bytes for a device offset and remembers where they are. An unset device gets a
  // plain zero, which is a null offset, and is not remembered, so finish() leaves it alone.
  void device(const VarDevice& d, size_t origin) {
    if (!d.set) {
      w.u16(0);
      return;
    }
    deviceSlots.emplace_back(w.size(), d);
    slotOrigins.push_back(origin);
    w.u16(0);
  }
  // Call this last, after the whole subtable has been written: it appends the devices, fills the
  // remembered slots and moves the buffer out. Slots with the same outer and inner index share one
  // device. A device at 300 whose slot counts from 120 is stored as 180; a distance above 0xFFFF
  // fails.
  bool finish(std::vector<uint8_t>& out) {
    std::map<std::pair<uint16_t, uint16_t>, size_t> written;
    for (size_t i = 0; i < deviceSlots.size(); ++i) {
      const auto& [at, d] = deviceSlots[i];
      auto key = std::make_pair(d.outer, d.inner);
      auto it = written.find(key);
      // A device must lie after the table whose offset points to it.
      if (it == written.end() || it->second < slotOrigins[i]) {
        it = written.insert_or_assign(key, w.size()).first;
        w.u16(d.outer);
        w.u16(d.inner);
        // 0x8000 is the delta format that marks a device table as a variation index, so the two
        // numbers before it are read as outer and inner index and not as a range of sizes.
        w.u16(0x8000);
      }
      const size_t rel = it->second - slotOrigins[i];
      if (rel > 0xFFFF) return false;
      w.put16(at, uint16_t(rel));
    }
    out = std::move(w.data());
    return true;
  }
};

uint16_t formatWithDevices(uint16_t format, bool xPla, bool yPla, bool xAdv, bool yAdv) {
  return uint16_t(format | (xPla ? 0x10 : 0) | (yPla ? 0x20 : 0) | (xAdv ? 0x40 : 0) | (yAdv ? 0x80 : 0));
}

// All records in a subtable share one value format, so a single value with a device gives every
// record that slot, and the others write null there. Only the four plain bits of base are kept. If
// base is 0x0004 and one value has an advance width device, the result is 0x0044.
uint16_t usedFormat(uint16_t base, const std::vector<const VarValue*>& values) {
  bool a = false, b = false, c = false, d = false;
  for (const VarValue* v : values) {
    a = a || v->xPlaDevice.set;
    b = b || v->yPlaDevice.set;
    c = c || v->xAdvDevice.set;
    d = d || v->yAdvDevice.set;
  }
  return formatWithDevices(uint16_t(base & 0x0F), a, b, c, d);
}

// Device offsets count from the value record's parent: the pair set in format 1, the subtable in
// format 2.
void writeValue(SubtableWriter& s, const VarValue& v, uint16_t format, size_t parent) {
  if (format & 0x0001) s.w.i16(v.xPlacement);
  if (format & 0x0002) s.w.i16(v.yPlacement);
  if (format & 0x0004) s.w.i16(v.xAdvance);
  if (format & 0x0008) s.w.i16(v.yAdvance);
  if (format & 0x0010) s.device(v.xPlaDevice, parent);
  if (format & 0x0020) s.device(v.yPlaDevice, parent);
  if (format & 0x0040) s.device(v.xAdvDevice, parent);
  if (format & 0x0080) s.device(v.yAdvDevice, parent);
}

// Settles both value formats over all records before writing anything, since they stand in the
// header and fix the record size. The order is header, pair sets or class matrix, class
// definitions, coverage, then devices. Offsets are written as zero first and patched when their
// target's position is known.
bool serializePair(const PairPos& p, std::vector<uint8_t>& out) {
  std::vector<const VarValue*> first, second;
  for (const auto& set : p.pairSets)
    for (const auto& pair : set) first.push_back(&pair.value1), second.push_back(&pair.value2);
  for (const auto& row : p.classRecords)
    for (const auto& rec : row) first.push_back(&rec.first), second.push_back(&rec.second);
  const uint16_t vf1 = usedFormat(p.valueFormat1, first), vf2 = usedFormat(p.valueFormat2, second);
  SubtableWriter s;
  Writer& w = s.w;
  w.u16(uint16_t(p.format));
  const size_t coverageAt = w.size();
  w.u16(0);
  w.u16(vf1);
  w.u16(vf2);
  if (p.format == 1) {
    w.u16(uint16_t(p.pairSets.size()));
    const size_t offsetsAt = w.size();
    for (size_t i = 0; i < p.pairSets.size(); ++i) w.u16(0);
    for (size_t i = 0; i < p.pairSets.size(); ++i) {
      if (w.size() > 0xFFFF) return false;
      const size_t setAt = w.size();
      // The slot holds the set's distance from the subtable start. Passing setAt on to
      // writeValue() makes the device offsets count from the set instead.
      w.put16(offsetsAt + 2 * i, uint16_t(setAt));
      w.u16(uint16_t(p.pairSets[i].size()));
      for (const auto& pair : p.pairSets[i]) {
        w.u16(pair.second);
        writeValue(s, pair.value1, vf1, setAt);
        writeValue(s, pair.value2, vf2, setAt);
      }
    }
  } else {
    const size_t cd1At = w.size();
    w.u16(0);
    w.u16(0);
    w.u16(p.class1Count);
    w.u16(p.class2Count);
    for (const auto& row : p.classRecords)
      for (const auto& rec : row) {
        // Here the parent is the subtable, which starts at position 0 of this writer.
        writeValue(s, rec.first, vf1, 0);
        writeValue(s, rec.second, vf2, 0);
      }
    if (w.size() > 0xFFFF) return false;
    w.put16(cd1At, uint16_t(w.size()));
    writeClassDef(w, p.classDef1);
    if (w.size() > 0xFFFF) return false;
    w.put16(cd1At + 2, uint16_t(w.size()));
    writeClassDef(w, p.classDef2);
  }
  if (w.size() > 0xFFFF) return false;
  w.put16(coverageAt, uint16_t(w.size()));
  writeCoverage(w, p.coverage);
  return s.finish(out);
}

// Writes an anchor at the end and answers its position.
size_t writeAnchor(SubtableWriter& s, const VarAnchor& a) {
  Writer& w = s.w;
  const size_t at = w.size();
  // One device is enough to require format 3, and the other axis then gets a null offset. Format 3
  // has no field for a contour point, so a format 2 anchor that gains a device is written without
  // its point.
  const bool devices = a.xDevice.set || a.yDevice.set;
  w.u16(uint16_t(devices ? 3 : a.format));
  w.i16(a.x);
  w.i16(a.y);
  if (devices) {
    s.device(a.xDevice, at);
    s.device(a.yDevice, at);
  } else if (a.format == 2) {
    w.u16(a.point);
  }
  return at;
}

// Writes the header with empty offset slots, then both coverages, the mark array, the base array
// and finally the devices. Mark anchors come before the base array, and each group of anchors
// follows the slots that point to it, because offsets are unsigned and can only reach forward.
bool serializeMark(const MarkPos& m, int type, std::vector<uint8_t>& out) {
  SubtableWriter s;
  Writer& w = s.w;
  w.u16(1);
  w.u16(0);
  w.u16(0);
  w.u16(m.classCount);
  w.u16(0);
  w.u16(0);
  // Points a header slot at the current end of the buffer, so it must be called just before the
  // part it refers to is written. The slots are at bytes 2 and 4 for the coverages and 8 and 10
  // for the arrays; bytes 6 and 7 hold the class count.
  auto place = [&](size_t slot, size_t origin) {
    if (w.size() - origin > 0xFFFF) return false;
    w.put16(slot, uint16_t(w.size() - origin));
    return true;
  };
  if (!place(2, 0)) return false;
  writeCoverage(w, m.markCoverage);
  if (!place(4, 0)) return false;
  writeCoverage(w, m.baseCoverage);
  // Mark array: the records, then their anchors.
  const size_t markArray = w.size();
  if (!place(8, 0)) return false;
  w.u16(uint16_t(m.marks.size()));
  const size_t records = w.size();
  for (const auto& mark : m.marks) w.u16(mark.markClass), w.u16(0);
  for (size_t i = 0; i < m.marks.size(); ++i) {
    const size_t at = writeAnchor(s, m.marks[i].anchor);
    if (at - markArray > 0xFFFF) return false;
    // A mark record has four bytes, the class and then the anchor offset, hence the extra 2: the
    // offset of mark 3 lies at records + 14.
    w.put16(records + 4 * i + 2, uint16_t(at - markArray));
  }
  const size_t baseArray = w.size();
  if (!place(10, 0)) return false;
  w.u16(uint16_t(m.bases.size()));
  if (type == 5) {
    const size_t offsets = w.size();
    for (size_t i = 0; i < m.bases.size(); ++i) w.u16(0);
    for (size_t i = 0; i < m.bases.size(); ++i) {
      const size_t attach = w.size();
      if (attach - baseArray > 0xFFFF) return false;
      w.put16(offsets + 2 * i, uint16_t(attach - baseArray));
      w.u16(uint16_t(m.bases[i].size()));
      const size_t anchorSlots = w.size();
      for (size_t c = 0; c < m.bases[i].size() * m.classCount; ++c) w.u16(0);
      for (size_t c = 0; c < m.bases[i].size(); ++c)
        for (size_t k = 0; k < m.classCount; ++k) {
          const VarAnchor& a = m.bases[i][c][k];
          // The slot already holds zero, so an absent anchor stays a null offset.
          if (!a.present) continue;
          const size_t at = writeAnchor(s, a);
          if (at - attach > 0xFFFF) return false;
          // Slots run through all mark classes of one component before the next. With 3 classes,
          // component 1 and class 2 use slot 5, ten bytes after anchorSlots.
          w.put16(anchorSlots + 2 * (c * m.classCount + k), uint16_t(at - attach));
        }
    }
  } else {
    const size_t anchorSlots = w.size();
    for (size_t i = 0; i < m.bases.size() * m.classCount; ++i) w.u16(0);
    for (size_t i = 0; i < m.bases.size(); ++i)
      for (size_t k = 0; k < m.classCount; ++k) {
        const VarAnchor& a = m.bases[i].front()[k];
        if (!a.present) continue;
        const size_t at = writeAnchor(s, a);
        if (at - baseArray > 0xFFFF) return false;
        w.put16(anchorSlots + 2 * (i * m.classCount + k), uint16_t(at - baseArray));
      }
  }
  return s.finish(out);
}

}  // namespace

// Replaces everything held from an earlier call. A broken header or lookup list fails, but a
// lookup that cannot be decoded is merely left out of lookups_, and write() then keeps its old
// bytes in use. Without a lookup list the call succeeds with nothing to edit.
bool GPOSVariations::read(std::span<const uint8_t> gpos, QString* why) {
  data_.assign(gpos.begin(), gpos.end());
  lookups_.clear();
  lookupOffsets_.clear();
  Reader r(data_.data(), data_.size());
  const uint16_t major = r.u16();
  minorVersion_ = r.u16();
  scripts_ = r.u16();
  features_ = r.u16();
  lookupList_ = r.u16();
  featureVariations_ = minorVersion_ >= 1 ? r.u32() : 0;
  if (!r.ok() || major != 1) {
    if (why) *why = QStringLiteral("the GPOS header cannot be read");
    return false;
  }
  if (!lookupList_) return true;
  const Reader list = r.from(lookupList_);
  Reader lr = list;
  const uint16_t count = lr.u16();
  for (uint16_t i = 0; i < count && lr.ok(); ++i) lookupOffsets_.push_back(lr.u16());
  if (!lr.ok()) {
    if (why) *why = QStringLiteral("the GPOS lookup list is truncated");
    return false;
  }
  for (size_t i = 0; i < lookupOffsets_.size(); ++i) {
    const Reader table = list.from(lookupOffsets_[i]);
    Reader t = table;
    Lookup lookup;
    // Positions in lookups_ shift when a lookup is left out, so the original number is kept;
    // features refer to lookups by that number.
    lookup.index = i;
    const int declared = t.u16();
    lookup.flag = t.u16();
    const uint16_t subCount = t.u16();
    if (!t.need(size_t(subCount) * 2)) continue;
    std::vector<uint16_t> offsets;
    for (uint16_t k = 0; k < subCount; ++k) offsets.push_back(t.u16());
    if (lookup.flag & 0x10) lookup.markFilteringSet = t.u16();
    if (!t.ok()) continue;
    bool ok = true;
    for (uint16_t off : offsets) {
      Reader sub = table.from(off);
      int type = declared;
      // Extension subtables are unwrapped, so the lookup is known by the type behind them. Their
      // 32-bit offset counts from the extension record, not from the lookup.
      if (declared == 9) {
        Reader ext = sub;
        if (ext.u16() != 1) {
          ok = false;
          break;
        }
        type = ext.u16();
        sub = sub.from(ext.u32());
        if (!ext.ok()) {
          ok = false;
          break;
        }
      }
      if (type != 2 && type != 4 && type != 5 && type != 6) {
        ok = false;
        break;
      }
      // One lookup can have only one type, so subtables that disagree exclude the whole lookup.
      // The first subtable sets the type, and a lookup without subtables keeps none and is not
      // collected.
      if (lookup.type && lookup.type != type) {
        ok = false;
        break;
      }
      lookup.type = type;
      Subtable s;
      s.type = type;
      ok = sub.ok() && (type == 2 ? readPairPos(sub, s.pair) : readMarkPos(sub, type, s.mark));
      if (!ok) break;
      lookup.subtables.push_back(std::move(s));
    }
    if (ok && lookup.type) lookups_.push_back(std::move(lookup));
  }
  return true;
}

// Positions are worked out ahead of the writing, so the sizes computed at the start must match the
// bytes written later. Rebuilt lookups all become extension lookups: their small records stay near
// the header within 16-bit reach, while the subtables sit behind the old data and are reached by
// 32-bit offsets.
bool GPOSVariations::write(std::vector<uint8_t>& out, QString* why) const {
  auto failWith = [why](const QString& text) {
    if (why) *why = text;
    return false;
  };
  const size_t lookupCount = lookupOffsets_.size();
  const size_t headerSize = minorVersion_ >= 1 ? 14 : 10;
  const size_t listAt = headerSize;
  // The new lookups (extension lookups with their extension subtables) come before the old bytes.
  std::vector<size_t> newLookupAt;
  size_t at = listAt + 2 + 2 * lookupCount;
  for (const Lookup& l : lookups_) {
    newLookupAt.push_back(at);
    // This is the lookup header, the subtable offsets, the optional filtering set and 8 bytes per
    // extension record. Two subtables without a filtering set take 6 + 4 + 16 = 26 bytes.
    at += 6 + 2 * l.subtables.size() + ((l.flag & 0x10) ? 2 : 0) + 8 * l.subtables.size();
  }
  const size_t shift = at;
  Writer w;
  w.u16(1);
  w.u16(minorVersion_);
  // Moves an offset along with the old block and leaves a null offset null. With a shift of 40, a
  // script list at 10 is now at 50. Offsets inside the block are relative to tables that move with
  // it, so they need no change.
  auto moved16 = [&](size_t offset) -> std::optional<uint16_t> {
    if (!offset) return uint16_t(0);
    if (shift + offset > 0xFFFF) return std::nullopt;
    return uint16_t(shift + offset);
  };
  const auto scripts = moved16(scripts_), features = moved16(features_);
  if (!scripts || !features) return failWith(QStringLiteral("GPOS grows beyond what its offsets reach"));
  w.u16(*scripts);
  w.u16(*features);
  w.u16(uint16_t(listAt));
  if (minorVersion_ >= 1) w.u32(featureVariations_ ? uint32_t(shift + featureVariations_) : 0);
  w.u16(uint16_t(lookupCount));
  std::vector<size_t> finalAt(lookupCount);
  // Each lookup first points to its old place in the moved block; the next line redirects those
  // that were rebuilt. The list keeps its length and order, so features still find their lookups.
  for (size_t i = 0; i < lookupCount; ++i) finalAt[i] = shift + lookupList_ + lookupOffsets_[i];
  for (size_t k = 0; k < lookups_.size(); ++k) finalAt[lookups_[k].index] = newLookupAt[k];
  for (size_t i = 0; i < lookupCount; ++i) {
    if (finalAt[i] - listAt > 0xFFFF) return failWith(QStringLiteral("GPOS grows beyond what its offsets reach"));
    w.u16(uint16_t(finalAt[i] - listAt));
  }
  // Serialize the subtables first: the extension records need their places.
  std::vector<std::vector<std::vector<uint8_t>>> bodies;
  for (const Lookup& l : lookups_) {
    std::vector<std::vector<uint8_t>> subs;
    for (const Subtable& s : l.subtables) {
      std::vector<uint8_t> bytes;
      if (!(s.type == 2 ? serializePair(s.pair, bytes) : serializeMark(s.mark, s.type, bytes)))
        return failWith(QStringLiteral("a positioning subtable grows beyond what its offsets reach"));
      subs.push_back(std::move(bytes));
    }
    bodies.push_back(std::move(subs));
  }
  size_t bodyAt = shift + data_.size();
  // This padding has to agree with the zero bytes written after the old data, or the extension
  // offsets would miss their subtables. An end at 141 moves up to 144.
  bodyAt += (4 - bodyAt % 4) % 4;
  std::vector<std::vector<size_t>> bodyOffsets;
  for (const auto& subs : bodies) {
    std::vector<size_t> offs;
    for (const auto& b : subs) {
      offs.push_back(bodyAt);
      bodyAt += b.size();
      bodyAt += (2 - bodyAt % 2) % 2;
    }
    bodyOffsets.push_back(std::move(offs));
  }
  for (size_t k = 0; k < lookups_.size(); ++k) {
    const Lookup& l = lookups_[k];
    const size_t lookupAt = w.size();
    w.u16(9);
    w.u16(l.flag);
    w.u16(uint16_t(l.subtables.size()));
    const size_t extAt = lookupAt + 6 + 2 * l.subtables.size() + ((l.flag & 0x10) ? 2 : 0);
    // Offsets count from the lookup: with two subtables and no filtering set they are 10 and 18.
    for (size_t s = 0; s < l.subtables.size(); ++s) w.u16(uint16_t(extAt + 8 * s - lookupAt));
    if (l.flag & 0x10) w.u16(l.markFilteringSet);
    for (size_t s = 0; s < l.subtables.size(); ++s) {
      const size_t here = w.size();
      w.u16(1);
      w.u16(uint16_t(l.type));
      w.u32(uint32_t(bodyOffsets[k][s] - here));
    }
  }
  w.bytes(data_);
  while (w.size() % 4) w.u8(0);
  for (const auto& subs : bodies)
    for (const auto& b : subs) {
      w.bytes(b);
      while (w.size() % 2) w.u8(0);
    }
  out = std::move(w.data());
  return true;
}

namespace {
// Stores all rows in one data subtable, so a device reaches row n with outer index 0 and inner
// index n. Each row has a column for every region, in region order, and a row that is too short is
// filled with zeros.
void writeStore(Writer& w, const ItemVariationStore& store) {
  const size_t base = w.size();
  w.u16(1);
  const size_t regionListAt = w.size();
  w.u32(0);
  w.u16(1);
  const size_t dataAt = w.size();
  w.u32(0);
  w.put32(regionListAt, uint32_t(w.size() - base));
  const size_t axisCount = store.regions.empty() ? 0 : store.regions.front().size();
  w.u16(uint16_t(axisCount));
  w.u16(uint16_t(store.regions.size()));
  // Converts to 2.14 fixed point, so 0.5 becomes 8192. The upper limit is the largest value 16
  // bits can hold, just below 2.
  auto f2 = [](double v) { return int16_t(std::lround(std::clamp(v, -2.0, 32767.0 / 16384.0) * 16384.0)); };
  for (const auto& region : store.regions)
    for (const auto& t : region) w.i16(f2(t[0])), w.i16(f2(t[1])), w.i16(f2(t[2]));
  w.put32(dataAt, uint32_t(w.size() - base));
  w.u16(uint16_t(store.rows.size()));
  w.u16(uint16_t(store.regions.size()));  // every column 16 bits
  w.u16(uint16_t(store.regions.size()));
  for (size_t i = 0; i < store.regions.size(); ++i) w.u16(uint16_t(i));
  for (const auto& row : store.rows)
    for (size_t i = 0; i < store.regions.size(); ++i) w.i16(int16_t(i < row.size() ? row[i] : 0));
}
}  // namespace

// Puts a new version 1.3 header before the old table, which is copied whole, and the store after
// it. Empty input gives a table with just a store. An old store is not carried over as a
// reference, because its offset is not read.
bool writeGDEFWithVarStore(std::span<const uint8_t> gdef, const ItemVariationStore& store, std::vector<uint8_t>& out,
                           QString* why) {
  Reader r(gdef.data(), gdef.size());
  uint16_t offsets[5] = {0, 0, 0, 0, 0};
  if (!gdef.empty()) {
    const uint16_t major = r.u16(), minor = r.u16();
    for (int i = 0; i < 4; ++i) offsets[i] = r.u16();
    if (minor >= 2) offsets[4] = r.u16();
    if (!r.ok() || major != 1) {
      if (why) *why = QStringLiteral("the GDEF header cannot be read");
      return false;
    }
  }
  // The version takes 4 bytes, the five 16-bit offsets 10 and the store offset 4. An old offset of
  // 12 therefore becomes 30.
  const size_t shift = 18;
  Writer w;
  w.u16(1);
  w.u16(3);
  for (uint16_t o : offsets) {
    if (o && shift + o > 0xFFFF) {
      if (why) *why = QStringLiteral("GDEF grows beyond what its offsets reach");
      return false;
    }
    w.u16(o ? uint16_t(shift + o) : 0);
  }
  const size_t storeSlot = w.size();
  w.u32(0);
  w.bytes(gdef.data(), gdef.size());
  while (w.size() % 4) w.u8(0);
  w.put32(storeSlot, uint32_t(w.size()));
  writeStore(w, store);
  out = std::move(w.data());
  return true;
}

// Flattens the store: rows of all data subtables are appended in order, so with 10 rows in the
// first, outer 1 and inner 3 end up as row 13. Columns are spread over the full region list, and
// regions a subtable does not mention get zero.
bool readGDEFVarStore(std::span<const uint8_t> gdef, ItemVariationStore& store, QString* why) {
  auto failWith = [why](const QString& text) {
    if (why) *why = text;
    return false;
  };
  Reader r(gdef.data(), gdef.size());
  const uint16_t major = r.u16(), minor = r.u16();
  r.skip(10);
  const uint32_t storeOffset = r.u32();
  if (!r.ok() || major != 1 || minor < 3 || !storeOffset) return failWith(QStringLiteral("GDEF has no variation store"));
  const Reader s = r.from(storeOffset);
  Reader h = s;
  h.u16();
  const uint32_t regionList = h.u32();
  const uint16_t dataCount = h.u16();
  Reader rl = s.from(regionList);
  const uint16_t axes = rl.u16(), regions = rl.u16();
  if (!rl.need(size_t(regions) * axes * 6)) return failWith(QStringLiteral("the region list is truncated"));
  store.regions.assign(regions, std::vector<std::array<double, 3>>(axes));
  for (auto& region : store.regions)
    for (auto& t : region)
      for (double& x : t) x = rl.i16() / 16384.0;
  store.rows.clear();
  for (uint16_t d = 0; d < dataCount && h.ok(); ++d) {
    Reader data = s.from(h.u32());
    const uint16_t items = data.u16(), words = data.u16(), count = data.u16();
    std::vector<uint16_t> indexes;
    for (uint16_t i = 0; i < count && data.ok(); ++i) indexes.push_back(data.u16());
    const bool longWords = words & 0x8000;
    const uint16_t wordCount = words & 0x7FFF;
    // Each column takes one narrow unit and the first wordCount columns one more. Three columns
    // with one wide need 1 + 3 = 4 bytes per row, or 8 with long words.
    if (wordCount > count || !data.need(size_t(items) * (longWords ? 2 : 1) * (wordCount + count))) return failWith(QStringLiteral("the delta sets are truncated"));
    for (uint16_t i = 0; i < items; ++i) {
      std::vector<int> row(regions, 0);
      for (uint16_t c = 0; c < count; ++c) {
        const int v = c < wordCount ? (longWords ? data.i32() : data.i16()) : (longWords ? data.i16() : data.i8());
        if (indexes[c] < regions) row[indexes[c]] = v;
      }
      store.rows.push_back(std::move(row));
    }
  }
  return h.ok();
}

}  // namespace fonttools::gposvar
