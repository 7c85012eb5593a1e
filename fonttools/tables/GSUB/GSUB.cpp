/*
 * Reads a GSUB table far enough to add lookups and rewrite feature variations, and writes it back
 * around the bytes it was read from. Reading keeps a copy of the whole table in data_ and the
 * offsets of its lists and lookups. Added lookups gather in added_ until writing. The writer puts
 * a new header and lookup list in front of the kept bytes, and the added lookups and feature
 * variations after them, so the old lookups need only new offsets in the list. Full decoding for
 * table() is separate, happens on demand and is cached.
 */
#include "fonttools/tables/GSUB/GSUB.h"

#include <cmath>

#include "fonttools/sfnt/Binary.h"
#include "fonttools/sfnt/Errors.h"
#include "fonttools/sfnt/TTFont.h"

namespace fonttools {

FONTTOOLS_REGISTER_TABLE("GSUB", table_G_S_U_B_);

namespace {
// An int16_t always lies within -2 to 32767/16384, and dividing by a power of two is exact in a
// double: 8192 gives 0.5.
double fromF2Dot14(int16_t v) { return v / 16384.0; }
// Clamping comes before rounding because 2.0 would scale to 32768, which an int16_t cannot hold;
// it is written as 32767 instead. -2.0 still fits, as -32768.
int16_t toF2Dot14(double v) { return int16_t(std::lround(std::clamp(v, -2.0, 32767.0 / 16384.0) * 16384.0)); }
}  // namespace

// Parses into local lists and moves them into the members only at the end, so a failure midway
// does not leave half of the new feature, lookup or variation lists behind. The cached layout is
// dropped first because it was decoded from the previous bytes.
bool table_G_S_U_B_::decompile(std::span<const uint8_t> data, TTFont* font, platform::Error* error) {
  data_.assign(data.begin(), data.end());
  font_ = font;
  layout_.reset();
  layoutError_ = platform::Error();
  Reader r(data.data(), data.size());
  const uint16_t major = r.u16();
  const uint16_t minor = r.u16();
  const uint16_t scripts = r.u16(), features = r.u16(), lookups = r.u16();
  // The 32-bit variations offset exists only from minor version 1 on; a 1.0 header ends after the
  // three list offsets.
  const uint32_t variationsOffset = minor >= 1 ? r.u32() : 0;
  if (!r.ok()) return failTable(error, "GSUB", QStringLiteral("the header is truncated"));
  if (major != 1) return failTable(error, "GSUB", QStringLiteral("version %1 is not supported").arg(major));

  std::vector<OTGSUBFeatureRecord> featureRecords;
  if (features) {
    Reader fl = r.from(features);
    const uint16_t count = fl.u16();
    for (uint16_t i = 0; i < count && fl.ok(); ++i) {
      OTGSUBFeatureRecord rec;
      rec.featureTag = fl.tag();
      // The offset counts from the start of the feature list, not from the record that holds it.
      // The feature table gets its own reader, so fl stays at the next record.
      Reader ft = fl.from(fl.u16());
      ft.u16();  // feature parameters
      const uint16_t n = ft.u16();
      for (uint16_t k = 0; k < n && ft.ok(); ++k) rec.lookupListIndexes.push_back(ft.u16());
      if (!ft.ok()) return failTable(error, "GSUB", QStringLiteral("feature %1 is truncated").arg(i));
      featureRecords.push_back(std::move(rec));
    }
    if (!fl.ok()) return failTable(error, "GSUB", QStringLiteral("the feature list is truncated"));
  }
  std::vector<uint16_t> lookupOffsets;
  if (lookups) {
    Reader ll = r.from(lookups);
    const uint16_t count = ll.u16();
    for (uint16_t i = 0; i < count && ll.ok(); ++i) lookupOffsets.push_back(ll.u16());
    if (!ll.ok()) return failTable(error, "GSUB", QStringLiteral("the lookup list is truncated"));
  }
  std::vector<OTFeatureVariationRecord> variations;
  if (variationsOffset) {
    Reader fv = r.from(variationsOffset);
    fv.u32();  // version
    const uint32_t count = fv.u32();
    // The count is a 32-bit value from the data, so it is checked before the loop: each record
    // takes 8 bytes, and 20 remaining bytes allow at most 2 records. After this check the record
    // reads below stay inside the table.
    if (!fv.ok() || count > fv.remaining() / 8) return failTable(error, "GSUB", QStringLiteral("the feature variations are truncated"));
    for (uint32_t i = 0; i < count; ++i) {
      OTFeatureVariationRecord rec;
      const uint32_t setOffset = fv.u32(), substOffset = fv.u32();
      // A zero offset means there is no condition set, and the record's conditionSet stays empty.
      if (setOffset) {
        Reader cs = fv.from(setOffset);
        const uint16_t n = cs.u16();
        for (uint16_t k = 0; k < n && cs.ok(); ++k) {
          Reader c = cs.from(cs.u32());
          const uint16_t format = c.u16();
          OTConditionFormat1 cond;
          cond.axisIndex = c.u16();
          cond.filterRangeMinValue = fromF2Dot14(c.i16());
          cond.filterRangeMaxValue = fromF2Dot14(c.i16());
          // One condition of another format fails the whole table, since compile() writes the
          // variations anew and can express format 1 only.
          if (!c.ok() || format != 1) return failTable(error, "GSUB", QStringLiteral("condition %1 of record %2 cannot be read").arg(k).arg(i));
          rec.conditionSet.push_back(cond);
        }
        if (!cs.ok()) return failTable(error, "GSUB", QStringLiteral("condition set %1 is truncated").arg(i));
      }
      if (substOffset) {
        Reader ts = fv.from(substOffset);
        ts.u32();  // version
        const uint16_t n = ts.u16();
        for (uint16_t k = 0; k < n && ts.ok(); ++k) {
          OTFeatureTableSubstitutionRecord s;
          s.featureIndex = ts.u16();
          Reader ft = ts.from(ts.u32());
          ft.u16();
          const uint16_t lookupsCount = ft.u16();
          for (uint16_t j = 0; j < lookupsCount && ft.ok(); ++j) s.lookupListIndexes.push_back(ft.u16());
          if (!ft.ok()) return failTable(error, "GSUB", QStringLiteral("an alternate feature of record %1 is truncated").arg(i));
          rec.substitutions.push_back(std::move(s));
        }
        if (!ts.ok()) return failTable(error, "GSUB", QStringLiteral("feature substitution %1 is truncated").arg(i));
      }
      variations.push_back(std::move(rec));
    }
  }
  minorVersion_ = minor;
  scriptListOffset_ = scripts;
  featureListOffset_ = features;
  lookupListOffset_ = lookups;
  lookupOffsets_ = std::move(lookupOffsets);
  // Lookups read take the indexes from 0 up to this count; added ones are numbered after them.
  readLookups_ = lookupOffsets_.size();
  features_ = std::move(featureRecords);
  added_.clear();
  variations_ = std::move(variations);
  modified_ = false;
  return true;
}

const OTLayout* table_G_S_U_B_::table(platform::Error* error) const {
  if (!layout_) {
    OTLayout decoded;
    const int numGlyphs = font_ && font_->numGlyphs() > 0 ? font_->numGlyphs() : 65536;
    if (!readLayoutTable(data_, false, numGlyphs, decoded, &layoutError_)) decoded = OTLayout{.majorVersion = 0};
    layout_ = std::move(decoded);
  }
  if (layout_->majorVersion == 0) {
    if (error) *error = layoutError_;
    return nullptr;
  }
  return &*layout_;
}

// The index is taken after the append: with 5 lookups read, the first one added gets 5 and the
// next 6. compile() writes them in the same order, which keeps these indexes valid. No feature
// applies the lookup until its lookup indexes name it.
uint16_t table_G_S_U_B_::addSingleSubstitutionLookup(const std::map<uint16_t, uint16_t>& mapping) {
  added_.push_back(mapping);
  touch();
  return uint16_t(lookupCount() - 1);
}

// The version written follows from whether there are variation records, not from minorVersion_:
// 1.1 with a 14-byte header, or 1.0 with 10 bytes. Offsets not yet known are written as zeros and
// patched once their targets are placed.
bool table_G_S_U_B_::compile(TTFont*, std::vector<uint8_t>& out, platform::Error* error) {
  if (lookupCount() > 0xFFFF) return failTable(error, "GSUB", QStringLiteral("too many lookups"), kErrorCannotCompile);
  const bool withVariations = !variations_.empty();
  const size_t headerSize = withVariations ? 14 : 10;
  const size_t lookupList = headerSize;
  // The kept bytes start after the header, the lookup count and one 16-bit offset per lookup.
  // Three lookups without variations give 10 + 2 + 6 = 18.
  const size_t original = lookupList + 2 + 2 * lookupCount();
  // The table as read follows the new lookup list whole; its own header and lookup list are no
  // longer referenced. Offsets into it move by `original`.
  Writer w;
  w.u16(1);
  w.u16(withVariations ? 1 : 0);
  // Zero stays zero, because it marks an absent list and must not turn into an offset to the start
  // of the kept bytes.
  auto shifted = [&](size_t offset) { return offset ? original + offset : 0; };
  const size_t scripts = shifted(scriptListOffset_), features = shifted(featureListOffset_);
  if (scripts > 0xFFFF || features > 0xFFFF)
    return failTable(error, "GSUB", QStringLiteral("the table grows beyond what its offsets reach"), kErrorCannotCompile);
  w.u16(uint16_t(scripts));
  w.u16(uint16_t(features));
  w.u16(uint16_t(lookupList));
  const size_t variationsAt = w.size();
  if (withVariations) w.u32(0);
  w.u16(uint16_t(lookupCount()));
  const size_t offsetsAt = w.size();
  for (size_t i = 0; i < lookupCount(); ++i) w.u16(0);
  w.bytes(data_);
  // Lookup offsets count from the lookup list, not from the table start, and have 16 bits. A false
  // result means the lookup lies too far away; compileWithExtensionLookups() is the way out for
  // such tables.
  auto setLookupOffset = [&](size_t i, size_t at) {
    const size_t rel = at - lookupList;
    if (rel > 0xFFFF) return false;
    w.put16(offsetsAt + 2 * i, uint16_t(rel));
    return true;
  };
  // With 3 lookups and no variations, an old list at 40 and a lookup 8 bytes into it, the lookup
  // now lies at 18 + 40 + 8 = 66 and its entry becomes 56. Offsets inside a lookup are relative to
  // the lookup, so its bytes need no change.
  for (size_t i = 0; i < readLookups_; ++i)
    if (!setLookupOffset(i, original + lookupListOffset_ + lookupOffsets_[i]))
      return failTable(error, "GSUB", QStringLiteral("the table grows beyond what its offsets reach"), kErrorCannotCompile);
  for (size_t k = 0; k < added_.size(); ++k) {
    while (w.size() % 2) w.u8(0);
    const size_t lookupAt = w.size();
    if (!setLookupOffset(readLookups_ + k, lookupAt))
      return failTable(error, "GSUB", QStringLiteral("the table grows beyond what its offsets reach"), kErrorCannotCompile);
    const auto& mapping = added_[k];
    w.u16(1);  // single substitution
    w.u16(0);
    w.u16(1);
    // The subtable follows directly after the four 16-bit values of the lookup header.
    w.u16(8);
    // Format 2: the substitutes in coverage order, then the coverage.
    w.u16(2);
    // Coverage starts after three 16-bit values and the substitutes: 12 for 3 glyphs.
    w.u16(uint16_t(6 + 2 * mapping.size()));
    w.u16(uint16_t(mapping.size()));
    // Both loops walk the same std::map, so substitute i belongs to coverage glyph i, and the
    // glyphs come out in the ascending order that coverage requires.
    for (const auto& [from, to] : mapping) w.u16(to);
    w.u16(1);
    w.u16(uint16_t(mapping.size()));
    for (const auto& [from, to] : mapping) w.u16(from);
  }
  if (withVariations) {
    while (w.size() % 4) w.u8(0);
    const size_t base = w.size();
    w.put32(variationsAt, uint32_t(base));
    w.u32(0x00010000);
    w.u32(uint32_t(variations_.size()));
    const size_t recordsAt = w.size();
    for (size_t i = 0; i < variations_.size(); ++i) w.u32(0), w.u32(0);
    for (size_t i = 0; i < variations_.size(); ++i) {
      const auto& rec = variations_[i];
      const size_t setAt = w.size();
      // Set offsets count from the start of the variations. A set is written even when it has no
      // conditions, so a record read with a zero offset comes back with an empty set.
      w.put32(recordsAt + 8 * i, uint32_t(setAt - base));
      w.u16(uint16_t(rec.conditionSet.size()));
      const size_t condOffsets = w.size();
      for (size_t k = 0; k < rec.conditionSet.size(); ++k) w.u32(0);
      for (size_t k = 0; k < rec.conditionSet.size(); ++k) {
        // Condition offsets count from their set. With two conditions the first is at 2 + 8 = 10
        // and the second, 8 bytes on, at 18.
        w.put32(condOffsets + 4 * k, uint32_t(w.size() - setAt));
        const auto& c = rec.conditionSet[k];
        w.u16(1);
        w.u16(c.axisIndex);
        w.i16(toF2Dot14(c.filterRangeMinValue));
        w.i16(toF2Dot14(c.filterRangeMaxValue));
      }
      const size_t substAt = w.size();
      w.put32(recordsAt + 8 * i + 4, uint32_t(substAt - base));
      w.u32(0x00010000);
      w.u16(uint16_t(rec.substitutions.size()));
      const size_t substRecords = w.size();
      for (size_t k = 0; k < rec.substitutions.size(); ++k) w.u16(0), w.u32(0);
      for (size_t k = 0; k < rec.substitutions.size(); ++k) {
        const auto& s = rec.substitutions[k];
        // Each record is 6 bytes, a 16-bit feature index and a 32-bit offset, hence the step of 6
        // and the offset at + 2.
        w.put16(substRecords + 6 * k, s.featureIndex);
        w.put32(substRecords + 6 * k + 2, uint32_t(w.size() - substAt));
        w.u16(0);
        w.u16(uint16_t(s.lookupListIndexes.size()));
        for (uint16_t l : s.lookupListIndexes) w.u16(l);
      }
    }
  }
  out = std::move(w.data());
  return true;
}

}  // namespace fonttools
