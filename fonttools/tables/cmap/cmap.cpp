#include "fonttools/tables/cmap/cmap.h"

#include <algorithm>
#include <limits>
#include <tuple>

#include "fonttools/sfnt/Binary.h"
#include "fonttools/sfnt/Errors.h"
#include "fonttools/sfnt/TTFont.h"

namespace fonttools {

namespace {
constexpr uint32_t kMaxCodePoint = 0x10FFFF;
// More mappings than code points exist means overlapping groups: corrupt data, refused before
// it can exhaust memory.
constexpr size_t kMaxMappings = 2 * (kMaxCodePoint + 1);

bool failSub(platform::Error* error, int format, const QString& what) {
  return failTable(error, "cmap", QStringLiteral("format %1 subtable: %2").arg(format).arg(what));
}
}  // namespace

CmapSubtable::~CmapSubtable() = default;

bool CmapSubtable::isUnicode() const {
  return platformID_ == 0 || (platformID_ == 3 && (platEncID_ == 1 || platEncID_ == 10));
}

void CmapSubtable::addMapping(std::vector<std::pair<uint32_t, uint32_t>>& raw) {
  // Later entries win over earlier ones for the same code point; glyph 0 means unmapped.
  // Subtables list their code points in order nearly always: those need no sort (nor its buffer).
  const auto byCode = [](const auto& a, const auto& b) { return a.first < b.first; };
  if (!std::is_sorted(raw.begin(), raw.end(), byCode)) std::stable_sort(raw.begin(), raw.end(), byCode);
  gids_.clear();
  gids_.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (i + 1 < raw.size() && raw[i + 1].first == raw[i].first) continue;
    if (raw[i].second != 0) gids_.push_back(raw[i]);
  }
}

std::map<uint32_t, std::string> CmapSubtable::cmap() const {
  if (names_) return *names_;
  std::map<uint32_t, std::string> out;
  for (const auto& [cp, gid] : gids_) out.emplace_hint(out.end(), cp, font_ ? font_->glyphNameForID(int(gid)) : std::to_string(gid));
  return out;
}

void CmapSubtable::setCmap(std::map<uint32_t, std::string> mapping) { names_ = std::move(mapping); }

void CmapSubtable::setGlyphIDs(std::vector<std::pair<uint32_t, uint32_t>> mapping) {
  names_.reset();
  addMapping(mapping);
}

std::unique_ptr<CmapSubtable> CmapSubtable::copy() const {
  std::unique_ptr<CmapSubtable> c;
  switch (format_) {
    case 0: c = std::make_unique<cmap_format_0>(); break;
    case 4: c = std::make_unique<cmap_format_4>(); break;
    case 6: c = std::make_unique<cmap_format_6>(); break;
    case 12: c = std::make_unique<cmap_format_12>(); break;
    case 14: {
      auto f = std::make_unique<cmap_format_14>();
      *f = static_cast<const cmap_format_14&>(*this);
      return f;
    }
    default: c = std::make_unique<CmapSubtable>(format_);
  }
  c->platformID_ = platformID_;
  c->platEncID_ = platEncID_;
  c->language_ = language_;
  c->font_ = font_;
  c->gids_ = gids_;
  c->names_ = names_;
  c->raw_ = raw_;
  return c;
}

bool CmapSubtable::resolve(TTFont* font, platform::Error* error) {
  if (!names_) return true;
  std::vector<std::pair<uint32_t, uint32_t>> raw;
  raw.reserve(names_->size());
  for (const auto& [cp, name] : *names_) {
    int gid = font ? font->glyphIDForName(name) : -1;
    if (gid < 0)
      return failSub(error, format_, QStringLiteral("the glyph %1 is not in the font").arg(QString::fromStdString(name)));
    raw.emplace_back(cp, uint32_t(gid));
  }
  addMapping(raw);
  names_.reset();
  return true;
}

bool CmapSubtable::decompile(Reader r, platform::Error*) {
  raw_.assign(r.data(), r.data() + r.size());
  return true;
}

bool CmapSubtable::compile(TTFont*, std::vector<uint8_t>& out, platform::Error*) {
  out = raw_;
  return true;
}

// ---- format 0: one byte per code 0..255

bool cmap_format_0::decompile(Reader r, platform::Error* error) {
  r.skip(4);
  language_ = r.u16();
  if (!r.need(256)) return failSub(error, 0, QStringLiteral("truncated"));
  std::vector<std::pair<uint32_t, uint32_t>> raw;
  for (uint32_t c = 0; c < 256; ++c) raw.emplace_back(c, r.u8());
  addMapping(raw);
  return true;
}

bool cmap_format_0::compile(TTFont* font, std::vector<uint8_t>& out, platform::Error* error) {
  if (!resolve(font, error)) return false;
  Writer w;
  w.u16(0), w.u16(262), w.u16(uint16_t(language_));
  std::vector<uint8_t> ids(256, 0);
  for (const auto& [cp, gid] : gids_) {
    if (cp > 255 || gid > 255) return failSub(error, 0, QStringLiteral("code point %1 or glyph %2 does not fit in a byte").arg(cp).arg(gid));
    ids[cp] = uint8_t(gid);
  }
  w.bytes(ids);
  out = std::move(w.data());
  return true;
}

// ---- format 4: segments of the Basic Multilingual Plane

bool cmap_format_4::decompile(Reader r, platform::Error* error) {
  r.skip(2);
  uint16_t length = r.u16();
  language_ = r.u16();
  uint16_t segCountX2 = r.u16();
  if (!r.ok()) return failSub(error, 4, QStringLiteral("truncated header"));
  // Some fonts give a wrong length; the data the segments need is checked below instead.
  (void)length;
  size_t segCount = segCountX2 / 2;
  size_t base = 14;
  const size_t endAt = base, startAt = base + segCount * 2 + 2, deltaAt = startAt + segCount * 2,
               rangeAt = deltaAt + segCount * 2, glyphsAt = rangeAt + segCount * 2;
  if (r.size() < glyphsAt) return failSub(error, 4, QStringLiteral("%1 segments do not fit in the subtable").arg(segCount));
  const uint8_t* d = r.data();
  std::vector<std::pair<uint32_t, uint32_t>> raw;
  for (size_t i = 0; i + 1 < segCount; ++i) {  // the last segment is the 0xFFFF terminator
    uint32_t end = be16(d + endAt + i * 2), start = be16(d + startAt + i * 2);
    uint16_t delta = be16(d + deltaAt + i * 2), rangeOffset = be16(d + rangeAt + i * 2);
    if (start > end) continue;
    if (raw.size() + (end - start + 1) > kMaxMappings) return failSub(error, 4, QStringLiteral("the segments overlap beyond reason"));
    for (uint32_t c = start; c <= end; ++c) {
      uint32_t gid;
      if (rangeOffset == 0) {
        gid = (c + delta) & 0xFFFF;
      } else {
        size_t at = rangeAt + i * 2 + rangeOffset + (c - start) * 2;
        if (at + 2 > r.size()) return failSub(error, 4, QStringLiteral("segment %1 points outside the glyph index array").arg(i));
        gid = be16(d + at);
        if (gid != 0) gid = (gid + delta) & 0xFFFF;
      }
      raw.emplace_back(c, gid);
    }
  }
  addMapping(raw);
  return true;
}

bool cmap_format_4::compile(TTFont* font, std::vector<uint8_t>& out, platform::Error* error) {
  if (!resolve(font, error)) return false;
  struct Segment {
    uint32_t start, end;
    uint16_t delta = 0;
    std::vector<uint16_t> glyphs;  // empty: the delta maps the whole run
  };
  std::vector<Segment> segs;
  for (size_t i = 0; i < gids_.size();) {
    auto [cp, gid] = gids_[i];
    if (cp >= 0xFFFF) break;
    if (gid > 0xFFFF) return failSub(error, 4, QStringLiteral("glyph ID %1 too large").arg(gid));
    size_t j = i + 1;
    while (j < gids_.size() && gids_[j].first == gids_[j - 1].first + 1 && gids_[j].first < 0xFFFF) ++j;
    // Split the run of consecutive code points into pieces with consecutive glyphs; pieces
    // that would be tiny are joined into one array-indexed segment.
    size_t k = i;
    while (k < j) {
      size_t m = k + 1;
      while (m < j && gids_[m].second == gids_[m - 1].second + 1) ++m;
      Segment s{gids_[k].first, gids_[m - 1].first};
      s.delta = uint16_t(gids_[k].second - gids_[k].first);
      segs.push_back(s);
      k = m;
    }
    i = j;
  }
  // Merge neighbouring short segments of one run into an indexed one: fewer segments.
  std::vector<Segment> merged;
  for (auto& s : segs) {
    bool shortSeg = s.end - s.start < 4;
    if (!merged.empty() && shortSeg && merged.back().end + 1 == s.start &&
        (!merged.back().glyphs.empty() || merged.back().end - merged.back().start < 4)) {
      Segment& m = merged.back();
      if (m.glyphs.empty())
        for (uint32_t c = m.start; c <= m.end; ++c) m.glyphs.push_back(uint16_t(c + m.delta));
      for (uint32_t c = s.start; c <= s.end; ++c) m.glyphs.push_back(uint16_t(c + s.delta));
      m.end = s.end;
      m.delta = 0;
    } else {
      merged.push_back(std::move(s));
    }
  }
  merged.push_back(Segment{0xFFFF, 0xFFFF, 1});
  size_t segCount = merged.size();
  if (segCount > 0x7FFF) return failSub(error, 4, QStringLiteral("too many segments"));
  uint16_t entrySelector = 0;
  while ((2u << entrySelector) <= segCount) ++entrySelector;
  uint16_t searchRange = uint16_t(2u << entrySelector);
  Writer w;
  w.u16(4), w.u16(0), w.u16(uint16_t(language_));
  w.u16(uint16_t(segCount * 2)), w.u16(searchRange), w.u16(entrySelector), w.u16(uint16_t(segCount * 2 - searchRange));
  for (const auto& s : merged) w.u16(uint16_t(s.end));
  w.u16(0);
  for (const auto& s : merged) w.u16(uint16_t(s.start));
  for (const auto& s : merged) w.u16(s.delta);
  size_t glyphWords = 0;
  for (size_t i = 0; i < segCount; ++i) {
    const auto& s = merged[i];
    if (s.glyphs.empty()) {
      w.u16(0);
    } else {
      size_t offset = (segCount - i + glyphWords) * 2;
      if (offset > 0xFFFF) return failSub(error, 4, QStringLiteral("the glyph index array is too large"));
      w.u16(uint16_t(offset));
      glyphWords += s.glyphs.size();
    }
  }
  for (const auto& s : merged)
    for (uint16_t g : s.glyphs) w.u16(g);
  if (w.size() > 0xFFFF) return failSub(error, 4, QStringLiteral("the subtable exceeds 64 KB"));
  w.put16(2, uint16_t(w.size()));
  out = std::move(w.data());
  return true;
}

// ---- format 6: a dense range

bool cmap_format_6::decompile(Reader r, platform::Error* error) {
  r.skip(4);
  language_ = r.u16();
  uint32_t first = r.u16();
  uint16_t count = r.u16();
  if (!r.need(size_t(count) * 2)) return failSub(error, 6, QStringLiteral("truncated"));
  std::vector<std::pair<uint32_t, uint32_t>> raw;
  for (uint32_t i = 0; i < count; ++i) raw.emplace_back(first + i, r.u16());
  addMapping(raw);
  return true;
}

bool cmap_format_6::compile(TTFont* font, std::vector<uint8_t>& out, platform::Error* error) {
  if (!resolve(font, error)) return false;
  uint32_t first = gids_.empty() ? 0 : gids_.front().first;
  uint32_t last = gids_.empty() ? 0 : gids_.back().first;
  if (last > 0xFFFF || (!gids_.empty() && last - first + 1 > 0x7FF0)) return failSub(error, 6, QStringLiteral("code points out of range"));
  uint32_t count = gids_.empty() ? 0 : last - first + 1;
  Writer w;
  w.u16(6), w.u16(uint16_t(10 + count * 2)), w.u16(uint16_t(language_)), w.u16(uint16_t(first)), w.u16(uint16_t(count));
  std::vector<uint16_t> ids(count, 0);
  for (const auto& [cp, gid] : gids_) ids[cp - first] = uint16_t(gid);
  for (uint16_t g : ids) w.u16(g);
  out = std::move(w.data());
  return true;
}

// ---- format 12: groups over all planes

bool cmap_format_12::decompile(Reader r, platform::Error* error) {
  r.skip(8);
  language_ = r.u32();
  uint32_t numGroups = r.u32();
  if (!r.ok() || numGroups > r.remaining() / 12) return failSub(error, 12, QStringLiteral("%1 groups do not fit in the subtable").arg(numGroups));
  std::vector<std::pair<uint32_t, uint32_t>> raw;
  for (uint32_t g = 0; g < numGroups; ++g) {
    uint32_t start = r.u32(), end = r.u32(), glyph = r.u32();
    if (start > end || end > kMaxCodePoint) return failSub(error, 12, QStringLiteral("group %1 covers %2..%3, not Unicode code points").arg(g).arg(start).arg(end));
    if (raw.size() + (end - start + 1) > kMaxMappings) return failSub(error, 12, QStringLiteral("the groups overlap beyond reason"));
    for (uint32_t c = start; c <= end; ++c) raw.emplace_back(c, glyph + (c - start));
  }
  addMapping(raw);
  return true;
}

bool cmap_format_12::compile(TTFont* font, std::vector<uint8_t>& out, platform::Error* error) {
  if (!resolve(font, error)) return false;
  Writer w;
  w.u16(12), w.u16(0), w.u32(0), w.u32(language_), w.u32(0);
  uint32_t groups = 0;
  for (size_t i = 0; i < gids_.size();) {
    size_t j = i + 1;
    while (j < gids_.size() && gids_[j].first == gids_[j - 1].first + 1 && gids_[j].second == gids_[j - 1].second + 1) ++j;
    w.u32(gids_[i].first), w.u32(gids_[j - 1].first), w.u32(gids_[i].second);
    ++groups;
    i = j;
  }
  w.put32(4, uint32_t(w.size()));
  w.put32(12, groups);
  out = std::move(w.data());
  return true;
}

// ---- format 14: variation sequences

bool cmap_format_14::decompile(Reader r, platform::Error* error) {
  r.skip(6);
  uint32_t count = r.u32();
  if (!r.ok() || count > r.remaining() / 11) return failSub(error, 14, QStringLiteral("%1 selector records do not fit").arg(count));
  records_.clear();
  for (uint32_t i = 0; i < count; ++i) {
    Record rec;
    rec.selector = r.u24();
    uint32_t defOffset = r.u32(), nonDefOffset = r.u32();
    if (defOffset) {
      Reader d = r.from(defOffset);
      uint32_t ranges = d.u32();
      if (!d.ok() || ranges > d.remaining() / 4) return failSub(error, 14, QStringLiteral("default ranges outside the subtable"));
      for (uint32_t k = 0; k < ranges; ++k) {
        uint32_t start = d.u24();
        uint32_t extra = d.u8();
        if (rec.defaults.size() > kMaxMappings) return failSub(error, 14, QStringLiteral("too many default ranges"));
        for (uint32_t c = start; c <= start + extra; ++c) rec.defaults.push_back(c);
      }
    }
    if (nonDefOffset) {
      Reader d = r.from(nonDefOffset);
      uint32_t n = d.u32();
      if (!d.ok() || n > d.remaining() / 5) return failSub(error, 14, QStringLiteral("mappings outside the subtable"));
      for (uint32_t k = 0; k < n; ++k) {
        uint32_t cp = d.u24();
        uint32_t gid = d.u16();
        rec.nonDefaults.emplace_back(cp, gid);
      }
    }
    records_.push_back(std::move(rec));
  }
  return true;
}

cmap_format_14::UvsDict cmap_format_14::uvsDict() const {
  if (pendingDict_) return *pendingDict_;
  UvsDict out;
  for (const auto& rec : records_) {
    auto& list = out[rec.selector];
    for (uint32_t c : rec.defaults) list.emplace_back(c, std::nullopt);
    for (const auto& [c, gid] : rec.nonDefaults)
      list.emplace_back(c, font_ ? font_->glyphNameForID(int(gid)) : std::to_string(gid));
  }
  return out;
}

void cmap_format_14::setUvsDict(UvsDict dict) { pendingDict_ = std::move(dict); }

bool cmap_format_14::forms(std::vector<Form>& out) const {
  out.clear();
  if (pendingDict_) return false;
  // Records of one selector keep their order, as uvsDict appends them.
  std::vector<const Record*> order;
  order.reserve(records_.size());
  for (const auto& rec : records_) order.push_back(&rec);
  std::stable_sort(order.begin(), order.end(), [](const Record* a, const Record* b) { return a->selector < b->selector; });
  size_t total = 0;
  for (const Record* rec : order) total += rec->nonDefaults.size();
  out.reserve(total);
  for (const Record* rec : order)
    for (const auto& [base, gid] : rec->nonDefaults) out.push_back({rec->selector, base, gid});
  return true;
}

bool cmap_format_14::compile(TTFont* font, std::vector<uint8_t>& out, platform::Error* error) {
  if (pendingDict_) {
    records_.clear();
    for (const auto& [selector, list] : *pendingDict_) {
      Record rec{selector, {}, {}};
      for (const auto& [cp, name] : list) {
        if (!name) {
          rec.defaults.push_back(cp);
          continue;
        }
        int gid = font ? font->glyphIDForName(*name) : -1;
        if (gid < 0) return failSub(error, 14, QStringLiteral("the glyph %1 is not in the font").arg(QString::fromStdString(*name)));
        rec.nonDefaults.emplace_back(cp, uint32_t(gid));
      }
      records_.push_back(std::move(rec));
    }
    pendingDict_.reset();
  }
  std::sort(records_.begin(), records_.end(), [](const Record& a, const Record& b) { return a.selector < b.selector; });
  Writer w;
  w.u16(14), w.u32(0), w.u32(uint32_t(records_.size()));
  size_t recordsAt = w.size();
  for (size_t i = 0; i < records_.size(); ++i) w.u24(0), w.u32(0), w.u32(0);
  for (size_t i = 0; i < records_.size(); ++i) {
    auto& rec = records_[i];
    std::sort(rec.defaults.begin(), rec.defaults.end());
    rec.defaults.erase(std::unique(rec.defaults.begin(), rec.defaults.end()), rec.defaults.end());
    std::sort(rec.nonDefaults.begin(), rec.nonDefaults.end());
    size_t at = recordsAt + i * 11;
    w.data()[at] = uint8_t(rec.selector >> 16), w.data()[at + 1] = uint8_t(rec.selector >> 8), w.data()[at + 2] = uint8_t(rec.selector);
    if (!rec.defaults.empty()) {
      w.put32(at + 3, uint32_t(w.size()));
      size_t countAt = w.size();
      w.u32(0);
      uint32_t ranges = 0;
      for (size_t k = 0; k < rec.defaults.size();) {
        size_t m = k + 1;
        while (m < rec.defaults.size() && rec.defaults[m] == rec.defaults[m - 1] + 1 && m - k < 256) ++m;
        w.u24(rec.defaults[k]), w.u8(uint8_t(m - k - 1));
        ++ranges;
        k = m;
      }
      w.put32(countAt, ranges);
    }
    if (!rec.nonDefaults.empty()) {
      w.put32(at + 7, uint32_t(w.size()));
      w.u32(uint32_t(rec.nonDefaults.size()));
      for (const auto& [cp, gid] : rec.nonDefaults) w.u24(cp), w.u16(uint16_t(gid));
    }
  }
  w.put32(2, uint32_t(w.size()));
  out = std::move(w.data());
  return true;
}

// ---- the table

bool table__c_m_a_p::decompile(std::span<const uint8_t> data, TTFont* font, platform::Error* error) {
  data_.assign(data.begin(), data.end());
  Reader r(data.data(), data.size());
  version_ = r.u16();
  uint16_t count = r.u16();
  if (!r.ok() || size_t(count) * 8 > r.remaining())
    return failTable(error, tableTag(), QStringLiteral("%1 encoding records do not fit in the table").arg(count));
  tables_.clear();
  std::map<uint32_t, const CmapSubtable*> byOffset;  // records that share a subtable decode it once
  for (int i = 0; i < count; ++i) {
    int platformID = r.u16(), platEncID = r.u16();
    uint32_t offset = r.u32();
    std::unique_ptr<CmapSubtable> sub;
    auto seen = byOffset.find(offset);
    if (seen != byOffset.end()) {
      sub = seen->second->copy();
    } else {
      Reader s = r.from(offset);
      uint16_t format = s.u16();
      if (!s.ok()) return failTable(error, tableTag(), QStringLiteral("subtable %1 lies outside the table").arg(i));
      switch (format) {
        case 0: sub = std::make_unique<cmap_format_0>(); break;
        case 4: sub = std::make_unique<cmap_format_4>(); break;
        case 6: sub = std::make_unique<cmap_format_6>(); break;
        case 12: sub = std::make_unique<cmap_format_12>(); break;
        case 14: sub = std::make_unique<cmap_format_14>(); break;
        default: sub = std::make_unique<CmapSubtable>(format);
      }
      // The subtable's extent: its own length where the format has one we trust.
      size_t length = s.size();
      if (format == 8 || format == 10 || format == 12 || format == 13 || format == 14) {
        Reader h = s;
        if (format == 14) h.seek(2); else h.seek(4);
        uint32_t len = h.u32();
        if (h.ok() && len <= s.size() && len >= 8) length = len;
      } else if (format < 8) {
        Reader h = s;
        h.seek(2);
        uint16_t len = h.u16();
        if (h.ok() && len <= s.size() && len >= 6 && format != 4) length = len;
      }
      if (!sub->decompile(s.sub(0, length), error)) return false;
    }
    sub->setPlatformID(platformID);
    sub->setPlatEncID(platEncID);
    sub->font_ = font;
    byOffset.emplace(offset, sub.get());
    tables_.push_back(std::move(sub));
  }
  return true;
}

bool table__c_m_a_p::compile(TTFont* font, std::vector<uint8_t>& out, platform::Error* error) {
  sortSubtables();
  Writer w;
  w.u16(uint16_t(version_));
  w.u16(uint16_t(tables_.size()));
  size_t recordsAt = w.size();
  for (size_t i = 0; i < tables_.size(); ++i) w.u32(0), w.u32(0);
  std::map<std::vector<uint8_t>, uint32_t> shared;
  for (size_t i = 0; i < tables_.size(); ++i) {
    std::vector<uint8_t> bytes;
    if (!tables_[i]->compile(font, bytes, error)) return false;
    uint32_t offset;
    auto it = shared.find(bytes);
    if (it != shared.end()) {
      offset = it->second;
    } else {
      offset = uint32_t(w.size());
      w.bytes(bytes);
      shared.emplace(std::move(bytes), offset);
    }
    w.put16(recordsAt + i * 8, uint16_t(tables_[i]->platformID()));
    w.put16(recordsAt + i * 8 + 2, uint16_t(tables_[i]->platEncID()));
    w.put32(recordsAt + i * 8 + 4, offset);
  }
  out = std::move(w.data());
  return true;
}

void table__c_m_a_p::addSubtable(std::unique_ptr<CmapSubtable> subtable) {
  tables_.push_back(std::move(subtable));
  touch();
}

bool table__c_m_a_p::removeSubtable(const CmapSubtable* subtable) {
  for (auto it = tables_.begin(); it != tables_.end(); ++it)
    if (it->get() == subtable) {
      tables_.erase(it);
      touch();
      return true;
    }
  return false;
}

void table__c_m_a_p::sortSubtables() {
  std::stable_sort(tables_.begin(), tables_.end(), [](const auto& a, const auto& b) {
    return std::tuple(a->platformID(), a->platEncID(), a->language()) < std::tuple(b->platformID(), b->platEncID(), b->language());
  });
}

CmapSubtable* table__c_m_a_p::getcmap(int platformID, int platEncID) const {
  for (const auto& t : tables_)
    if (t->platformID() == platformID && t->platEncID() == platEncID && t->format() != 14) return t.get();
  return nullptr;
}

CmapSubtable* table__c_m_a_p::bestCmapSubtable() const {
  static const int prefs[][2] = {{3, 10}, {0, 6}, {0, 4}, {3, 1}, {0, 3}, {0, 2}, {0, 1}, {0, 0}};
  for (const auto& p : prefs)
    if (CmapSubtable* t = getcmap(p[0], p[1])) return t;
  return nullptr;
}

std::map<uint32_t, std::string> table__c_m_a_p::bestCmap() const {
  CmapSubtable* t = bestCmapSubtable();
  return t ? t->cmap() : std::map<uint32_t, std::string>();
}

cmap_format_14* table__c_m_a_p::uvsSubtable() const {
  for (const auto& t : tables_)
    if (t->format() == 14) return static_cast<cmap_format_14*>(t.get());
  return nullptr;
}

void table__c_m_a_p::lowestCodePoints(std::vector<uint32_t>& lowest) const {
  for (const auto& t : tables_) {
    if (!t->isUnicode() || t->format() == 14) continue;
    for (const auto& [cp, gid] : t->glyphIDs())
      if (gid < lowest.size() && cp < lowest[gid]) lowest[gid] = cp;
  }
}

FONTTOOLS_REGISTER_TABLE("cmap", table__c_m_a_p);

}  // namespace fonttools
