#include "fonttools/tables/GPOS/GPOS.h"

#include <algorithm>
#include <bit>

#include "fonttools/sfnt/Binary.h"
#include "fonttools/sfnt/Errors.h"
#include "fonttools/sfnt/TTFont.h"

namespace fonttools {

namespace {
constexpr int kPairPos = 2;
constexpr int kExtensionPos = 9;
// Coverage indexes are 16-bit: a coverage listing more glyphs is damaged.
constexpr size_t kMaxCoverage = 65536;

bool failGPOS(platform::Error* error, const QString& what) { return failTable(error, "GPOS", what); }

size_t valueRecordSize(uint16_t format) { return size_t(std::popcount(format)) * 2; }

OTValueRecord readValueRecord(Reader& r, uint16_t format) {
  OTValueRecord v;
  if (format & kValueXPlacement) v.xPlacement = r.i16();
  if (format & kValueYPlacement) v.yPlacement = r.i16();
  if (format & kValueXAdvance) v.xAdvance = r.i16();
  if (format & kValueYAdvance) v.yAdvance = r.i16();
  // Device or variation offsets and reserved bits: skipped, kerning takes the design value.
  r.skip(valueRecordSize(format & 0xFFF0));
  return v;
}

// Decoding shares one budget per table, so that many lookups pointing at one large subtable
// cannot multiply the work without bound.
struct Budget {
  size_t left = 0;
  bool spend(size_t n) {
    if (n > left) return false;
    left -= n;
    return true;
  }
};
thread_local Budget* budget = nullptr;

bool overBudget(platform::Error* error) {
  return failGPOS(error, QStringLiteral("the lookups repeat more data than the table holds"));
}

bool readCoverage(const Reader& table, size_t offset, OTCoverage& cov, platform::Error* error) {
  if (offset == 0) return failGPOS(error, QStringLiteral("a coverage offset is null"));
  Reader r = table.from(offset);
  cov.format = r.u16();
  cov.glyphs.clear();
  if (!r.ok()) return failGPOS(error, QStringLiteral("coverage at %1 runs past the table").arg(offset));
  if (cov.format == 1) {
    const uint16_t count = r.u16();
    if (!r.need(size_t(count) * 2) || !budget->spend(count))
      return r.ok() ? overBudget(error) : failGPOS(error, QStringLiteral("coverage at %1 runs past the table").arg(offset));
    cov.glyphs.reserve(count);
    for (uint16_t i = 0; i < count; ++i) cov.glyphs.push_back(r.u16());
  } else if (cov.format == 2) {
    const uint16_t count = r.u16();
    if (!r.need(size_t(count) * 6)) return failGPOS(error, QStringLiteral("coverage at %1 runs past the table").arg(offset));
    for (uint16_t i = 0; i < count; ++i) {
      const uint16_t start = r.u16(), end = r.u16();
      r.u16();  // startCoverageIndex: ranges are listed in coverage order
      if (start > end) return failGPOS(error, QStringLiteral("coverage at %1: range %2 runs backwards").arg(offset).arg(i));
      const size_t n = size_t(end - start) + 1;
      if (cov.glyphs.size() + n > kMaxCoverage)
        return failGPOS(error, QStringLiteral("coverage at %1 lists more than 65536 glyphs").arg(offset));
      if (!budget->spend(n)) return overBudget(error);
      for (uint32_t g = start; g <= end; ++g) cov.glyphs.push_back(uint16_t(g));
    }
  } else {
    return failGPOS(error, QStringLiteral("coverage at %1 has unknown format %2").arg(offset).arg(cov.format));
  }
  return true;
}

bool readClassDef(const Reader& table, size_t offset, int numGlyphs, OTClassDef& def, platform::Error* error) {
  def.classOf.clear();
  // A null offset is allowed: every glyph is in class 0.
  if (offset == 0) return true;
  Reader r = table.from(offset);
  def.format = r.u16();
  if (!r.ok()) return failGPOS(error, QStringLiteral("class definition at %1 runs past the table").arg(offset));
  // Glyphs beyond the font's are dropped: a range up to 65535 costs no more than the font.
  auto set = [&](uint32_t glyph, uint16_t cls) {
    if (glyph >= uint32_t(numGlyphs)) return;
    if (glyph >= def.classOf.size()) def.classOf.resize(glyph + 1, 0);
    def.classOf[glyph] = cls;
  };
  if (def.format == 1) {
    const uint16_t start = r.u16(), count = r.u16();
    if (!r.need(size_t(count) * 2) || !budget->spend(count))
      return r.ok() ? overBudget(error) : failGPOS(error, QStringLiteral("class definition at %1 runs past the table").arg(offset));
    for (uint32_t i = 0; i < count; ++i) set(start + i, r.u16());
  } else if (def.format == 2) {
    const uint16_t count = r.u16();
    if (!r.need(size_t(count) * 6)) return failGPOS(error, QStringLiteral("class definition at %1 runs past the table").arg(offset));
    for (uint16_t i = 0; i < count; ++i) {
      const uint16_t start = r.u16(), end = r.u16(), cls = r.u16();
      if (start > end) return failGPOS(error, QStringLiteral("class definition at %1: range %2 runs backwards").arg(offset).arg(i));
      const uint32_t last = std::min<uint32_t>(end, uint32_t(numGlyphs) - 1);
      if (start <= last && !budget->spend(last - start + 1)) return overBudget(error);
      for (uint32_t g = start; g <= last; ++g) set(g, cls);
    }
  } else {
    return failGPOS(error, QStringLiteral("class definition at %1 has unknown format %2").arg(offset).arg(def.format));
  }
  return true;
}
}  // namespace

std::vector<std::vector<uint16_t>> OTClassDef::classDefs(int numGlyphs) const {
  std::vector<std::vector<uint16_t>> out;
  const size_t n = std::min(classOf.size(), size_t(std::max(numGlyphs, 0)));
  for (size_t g = 0; g < n; ++g) {
    const uint16_t c = classOf[g];
    if (c >= out.size()) out.resize(size_t(c) + 1);
    out[c].push_back(uint16_t(g));
  }
  return out;
}

OTSubtable::~OTSubtable() = default;

bool table_G_P_O_S_::readPairPos(const Reader& table, size_t offset, OTPairPos& pair, platform::Error* error) {
  Reader r = table.from(offset);
  pair.format_ = r.u16();
  const uint16_t coverageOffset = r.u16();
  pair.valueFormat1 = r.u16();
  pair.valueFormat2 = r.u16();
  if (!r.ok()) return failGPOS(error, QStringLiteral("pair subtable at %1 runs past the table").arg(offset));
  if (!readCoverage(r, coverageOffset, pair.coverage, error)) return false;
  const size_t size1 = valueRecordSize(pair.valueFormat1), size2 = valueRecordSize(pair.valueFormat2);
  if (pair.format_ == 1) {
    const uint16_t count = r.u16();
    if (!r.need(size_t(count) * 2)) return failGPOS(error, QStringLiteral("pair subtable at %1 runs past the table").arg(offset));
    pair.pairSets.resize(count);
    for (uint16_t i = 0; i < count; ++i) {
      const uint16_t setOffset = r.u16();
      Reader s = r.from(setOffset);
      const uint16_t n = s.u16();
      const size_t recordSize = 2 + size1 + size2;
      if (setOffset == 0 || !s.need(size_t(n) * recordSize))
        return failGPOS(error, QStringLiteral("pair subtable at %1: pair set %2 runs past the table").arg(offset).arg(i));
      if (!budget->spend(n)) return overBudget(error);
      auto& records = pair.pairSets[i].pairValueRecords;
      records.resize(n);
      for (auto& rec : records) {
        rec.secondGlyph = s.u16();
        rec.value1 = readValueRecord(s, pair.valueFormat1);
        rec.value2 = readValueRecord(s, pair.valueFormat2);
      }
    }
  } else if (pair.format_ == 2) {
    const uint16_t classDef1 = r.u16(), classDef2 = r.u16();
    pair.class1Count = r.u16();
    pair.class2Count = r.u16();
    if (!r.ok()) return failGPOS(error, QStringLiteral("pair subtable at %1 runs past the table").arg(offset));
    if (!readClassDef(r, classDef1, numGlyphs_, pair.classDef1, error) ||
        !readClassDef(r, classDef2, numGlyphs_, pair.classDef2, error))
      return false;
    const size_t recordSize = size1 + size2;
    const size_t cells = size_t(pair.class1Count) * pair.class2Count;
    if (recordSize > 0) {
      // The matrix must be in the data, which bounds its size by the table's.
      if (!r.need(cells * recordSize))
        return failGPOS(error, QStringLiteral("pair subtable at %1: %2 × %3 class records run past the table")
                                   .arg(offset).arg(pair.class1Count).arg(pair.class2Count));
      if (!budget->spend(cells)) return overBudget(error);
      pair.class1Records.resize(pair.class1Count);
      for (auto& c1 : pair.class1Records) {
        c1.class2Records.resize(pair.class2Count);
        for (auto& c2 : c1.class2Records) {
          c2.value1 = readValueRecord(r, pair.valueFormat1);
          c2.value2 = readValueRecord(r, pair.valueFormat2);
        }
      }
    }
  } else {
    return failGPOS(error, QStringLiteral("pair subtable at %1 has unknown format %2").arg(offset).arg(pair.format_));
  }
  return true;
}

bool table_G_P_O_S_::readSubtable(const Reader& table, size_t offset, int type, int depth,
                                  std::unique_ptr<OTSubtable>& out, platform::Error* error) {
  if (offset == 0 || offset >= table.size())
    return failGPOS(error, QStringLiteral("a subtable offset (%1) lies outside the table").arg(offset));
  if (type == kPairPos) {
    auto pair = std::make_unique<OTPairPos>();
    if (!readPairPos(table, offset, *pair, error)) return false;
    out = std::move(pair);
  } else if (type == kExtensionPos) {
    if (depth > 0) return failGPOS(error, QStringLiteral("an extension subtable at %1 wraps another extension").arg(offset));
    Reader r = table.from(offset);
    auto ext = std::make_unique<OTExtensionPos>();
    ext->format_ = r.u16();
    ext->extensionLookupType = r.u16();
    const uint32_t extOffset = r.u32();
    if (!r.ok() || ext->format_ != 1)
      return failGPOS(error, QStringLiteral("the extension subtable at %1 is damaged").arg(offset));
    if (extOffset > table.size() - offset)
      return failGPOS(error, QStringLiteral("the extension subtable at %1 points past the table").arg(offset));
    if (!readSubtable(table, offset + extOffset, ext->extensionLookupType, depth + 1, ext->extSubTable, error))
      return false;
    out = std::move(ext);
  } else {
    // Not needed by kerning: only the type is kept.
    out = std::make_unique<OTSubtable>();
    Reader r = table.from(offset);
    out->format_ = r.u16();
  }
  out->lookupType_ = type;
  return true;
}

bool table_G_P_O_S_::decompile(std::span<const uint8_t> data, TTFont* font, platform::Error* error) {
  data_.assign(data.begin(), data.end());
  scripts_.clear();
  features_.clear();
  lookups_.clear();
  numGlyphs_ = 65536;
  if (font && font->numGlyphs() > 0) numGlyphs_ = font->numGlyphs();
  Budget work{16 * data_.size() + (size_t(1) << 20)};
  Budget* saved = budget;
  budget = &work;
  struct Restore {
    Budget* saved;
    ~Restore() { budget = saved; }
  } restore{saved};

  const Reader t(data_.data(), data_.size());
  Reader h = t;
  version_ = h.u32();
  const uint16_t scriptListOffset = h.u16(), featureListOffset = h.u16(), lookupListOffset = h.u16();
  if (!h.ok()) return failGPOS(error, QStringLiteral("truncated header"));
  if (version_ != 0x00010000 && version_ != 0x00010001)
    return failGPOS(error, QStringLiteral("unknown version 0x%1").arg(version_, 8, 16, QLatin1Char('0')));

  auto readIndexes = [](Reader& r, std::vector<uint16_t>& out) {
    const uint16_t n = r.u16();
    if (!r.need(size_t(n) * 2)) return false;
    out.resize(n);
    for (auto& v : out) v = r.u16();
    return true;
  };

  if (scriptListOffset) {
    Reader s = t.from(scriptListOffset);
    const uint16_t count = s.u16();
    if (!s.need(size_t(count) * 6)) return failGPOS(error, QStringLiteral("the script list runs past the table"));
    auto readLangSys = [&](const Reader& base, uint16_t offset, OTLangSysRecord& rec) {
      Reader l = base.from(offset);
      l.u16();  // lookupOrderOffset, reserved
      rec.reqFeatureIndex = l.u16();
      return readIndexes(l, rec.featureIndexes) && l.ok();
    };
    for (uint16_t i = 0; i < count; ++i) {
      OTScriptRecord script;
      script.scriptTag = s.tag();
      Reader sc = s.from(s.u16());
      const uint16_t defaultOffset = sc.u16();
      const uint16_t langCount = sc.u16();
      if (!sc.need(size_t(langCount) * 6)) return failGPOS(error, QStringLiteral("script %1 runs past the table").arg(i));
      if (defaultOffset) {
        script.hasDefaultLangSys = true;
        if (!readLangSys(sc, defaultOffset, script.defaultLangSys))
          return failGPOS(error, QStringLiteral("script %1: the default language runs past the table").arg(i));
      }
      for (uint16_t j = 0; j < langCount; ++j) {
        OTLangSysRecord lang;
        lang.langSysTag = sc.tag();
        if (!readLangSys(sc, sc.u16(), lang))
          return failGPOS(error, QStringLiteral("script %1: language %2 runs past the table").arg(i).arg(j));
        script.langSysRecords.push_back(std::move(lang));
      }
      scripts_.push_back(std::move(script));
    }
  }

  if (featureListOffset) {
    Reader f = t.from(featureListOffset);
    const uint16_t count = f.u16();
    if (!f.need(size_t(count) * 6)) return failGPOS(error, QStringLiteral("the feature list runs past the table"));
    for (uint16_t i = 0; i < count; ++i) {
      OTFeatureRecord rec;
      rec.featureTag = f.tag();
      Reader ft = f.from(f.u16());
      ft.u16();  // featureParams: no kerning meaning
      if (!readIndexes(ft, rec.lookupListIndexes) || !ft.ok())
        return failGPOS(error, QStringLiteral("feature %1 runs past the table").arg(i));
      features_.push_back(std::move(rec));
    }
  }

  if (lookupListOffset) {
    Reader l = t.from(lookupListOffset);
    const uint16_t count = l.u16();
    if (!l.need(size_t(count) * 2)) return failGPOS(error, QStringLiteral("the lookup list runs past the table"));
    lookups_.resize(count);
    for (uint16_t i = 0; i < count; ++i) {
      const uint16_t lookupOffset = l.u16();
      const size_t base = size_t(lookupListOffset) + lookupOffset;
      Reader lk = t.from(base);
      OTLookup& lookup = lookups_[i];
      lookup.lookupType = lk.u16();
      lookup.lookupFlag = lk.u16();
      std::vector<uint16_t> offsets;
      if (!readIndexes(lk, offsets)) return failGPOS(error, QStringLiteral("lookup %1 runs past the table").arg(i));
      if (lookup.lookupFlag & 0x0010) lookup.markFilteringSet = lk.u16();
      if (!lk.ok()) return failGPOS(error, QStringLiteral("lookup %1 runs past the table").arg(i));
      if (!budget->spend(offsets.size())) return overBudget(error);
      for (uint16_t off : offsets) {
        std::unique_ptr<OTSubtable> sub;
        if (!readSubtable(t, base + off, lookup.lookupType, 0, sub, error)) {
          if (error) *error = platform::Error::withDescription(error->domain(), error->code(),
                                                               error->localizedDescription() + QStringLiteral(" (lookup %1)").arg(i));
          return false;
        }
        lookup.subTables.push_back(std::move(sub));
      }
    }
  }
  modified_ = false;
  return true;
}

FONTTOOLS_REGISTER_TABLE("GPOS", table_G_P_O_S_);

}  // namespace fonttools
