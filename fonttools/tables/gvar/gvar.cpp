#include "fonttools/tables/gvar/gvar.h"

#include <algorithm>

#include "fonttools/sfnt/Binary.h"
#include "fonttools/sfnt/Errors.h"
#include "fonttools/sfnt/TTFont.h"
#include "fonttools/tables/fvar/fvar.h"

namespace fonttools {

FONTTOOLS_REGISTER_TABLE("gvar", table__g_v_a_r);
FONTTOOLS_REGISTER_TABLE("cvar", table__c_v_a_r);

namespace {

bool axisTagsOf(TTFont* font, const char* tag, std::vector<std::string>& tags, platform::Error* error) {
  auto* fvar = font ? font->table<table__f_v_a_r>("fvar") : nullptr;
  if (!fvar) return failTable(error, tag, QStringLiteral("the font has no fvar table"), kErrorMissingTable);
  tags = fvar->axisTags();
  return true;
}

}  // namespace

bool table__g_v_a_r::decompile(std::span<const uint8_t> data, TTFont* font, platform::Error* error) {
  data_.assign(data.begin(), data.end());
  Reader r(data.data(), data.size());
  const uint16_t major = r.u16();
  r.u16();
  const uint16_t axisCount = r.u16();
  const uint16_t sharedCount = r.u16();
  const uint32_t sharedOffset = r.u32();
  const uint16_t glyphCount = r.u16();
  const uint16_t flags = r.u16();
  const uint32_t arrayOffset = r.u32();
  if (!r.ok()) return failTable(error, "gvar", QStringLiteral("the header is truncated"));
  if (major != 1) return failTable(error, "gvar", QStringLiteral("version %1 is not supported").arg(major));
  std::vector<std::string> tags;
  if (auto* fvar = font ? font->table<table__f_v_a_r>("fvar") : nullptr) tags = fvar->axisTags();
  if (tags.size() != axisCount) {
    // Without a matching fvar the axes are named by their position.
    tags.clear();
    for (uint16_t a = 0; a < axisCount; ++a) tags.push_back(QStringLiteral("%1").arg(a, 4, 10, QLatin1Char('0')).toStdString());
  }
  std::vector<tuplevariation::Tuple> shared;
  Reader s = r.sub(sharedOffset, size_t(sharedCount) * axisCount * 2);
  if (sharedCount && !s.ok()) return failTable(error, "gvar", QStringLiteral("the shared tuples lie outside the table"));
  for (uint16_t i = 0; i < sharedCount; ++i) {
    tuplevariation::Tuple t;
    for (uint16_t a = 0; a < axisCount; ++a) t.push_back(s.i16());
    shared.push_back(std::move(t));
  }
  const bool longOffsets = flags & 1;
  std::vector<uint32_t> offsets;
  for (uint32_t g = 0; g <= glyphCount; ++g) offsets.push_back(longOffsets ? r.u32() : uint32_t(r.u16()) * 2);
  if (!r.ok()) return failTable(error, "gvar", QStringLiteral("the glyph offsets are truncated"));
  std::map<std::string, std::vector<GXTupleVariation>> variations;
  for (uint16_t g = 0; g < glyphCount; ++g) {
    if (offsets[g + 1] <= offsets[g]) continue;
    Reader glyph = r.sub(size_t(arrayOffset) + offsets[g], offsets[g + 1] - offsets[g]);
    if (!glyph.ok()) return failTable(error, "gvar", QStringLiteral("the data of glyph %1 lies outside the table").arg(g));
    std::vector<GXTupleVariation> tuples;
    QString why;
    if (!tuplevariation::decompile({glyph.data(), glyph.size()}, 0, tags, shared, 2, -1, tuples, &why))
      return failTable(error, "gvar", QStringLiteral("glyph %1: %2").arg(g).arg(why));
    if (tuples.empty()) continue;
    const std::string name = font ? font->glyphNameForID(g) : QStringLiteral("glyph%1").arg(g, 5, 10, QLatin1Char('0')).toStdString();
    variations[name] = std::move(tuples);
  }
  variations_ = std::move(variations);
  version_ = major;
  modified_ = false;
  return true;
}

bool table__g_v_a_r::compile(TTFont* font, std::vector<uint8_t>& out, platform::Error* error) {
  std::vector<std::string> tags;
  if (!axisTagsOf(font, "gvar", tags, error)) return false;
  const int glyphCount = font->numGlyphs();
  std::vector<std::vector<GXTupleVariation>*> byGlyph(size_t(std::max(glyphCount, 0)), nullptr);
  for (auto& [name, tuples] : variations_) {
    const int gid = font->glyphIDForName(name);
    if (gid < 0 || gid >= glyphCount)
      return failTable(error, "gvar", QStringLiteral("the glyph '%1' is not in the font").arg(QString::fromStdString(name)),
                       kErrorCannotCompile);
    if (!tuples.empty()) byGlyph[size_t(gid)] = &tuples;
  }
  // Peaks used by more than one tuple are shared, the most used first.
  std::map<tuplevariation::Tuple, int> uses;
  std::vector<tuplevariation::Tuple> firstSeen;
  for (auto* tuples : byGlyph)
    if (tuples)
      for (const auto& v : *tuples) {
        auto peak = tuplevariation::peakTuple(v, tags);
        if (uses[peak]++ == 0) firstSeen.push_back(peak);
      }
  std::stable_sort(firstSeen.begin(), firstSeen.end(), [&](const auto& a, const auto& b) { return uses[a] > uses[b]; });
  std::map<tuplevariation::Tuple, int> shared;
  std::vector<tuplevariation::Tuple> sharedList;
  for (const auto& peak : firstSeen) {
    if (uses[peak] < 2 || sharedList.size() >= 4095) break;
    shared[peak] = int(sharedList.size());
    sharedList.push_back(peak);
  }
  std::vector<uint8_t> array;
  std::vector<uint32_t> offsets{0};
  for (int g = 0; g < glyphCount; ++g) {
    if (byGlyph[size_t(g)]) {
      std::vector<uint8_t> bytes;
      QString why;
      if (!tuplevariation::compile(*byGlyph[size_t(g)], tags, &shared, 2, 0, bytes, &why))
        return failTable(error, "gvar", QStringLiteral("glyph '%1': %2").arg(QString::fromStdString(font->glyphNameForID(g)), why),
                         kErrorCannotCompile);
      array.insert(array.end(), bytes.begin(), bytes.end());
      if (array.size() % 2) array.push_back(0);
    }
    offsets.push_back(uint32_t(array.size()));
  }
  const bool longOffsets = array.size() > 0x1FFFE;
  Writer w;
  w.u16(version_);
  w.u16(0);
  w.u16(uint16_t(tags.size()));
  w.u16(uint16_t(sharedList.size()));
  const size_t offsetsSize = offsets.size() * (longOffsets ? 4 : 2);
  const size_t sharedOffset = 20 + offsetsSize;
  w.u32(uint32_t(sharedOffset));
  w.u16(uint16_t(glyphCount));
  w.u16(longOffsets ? 1 : 0);
  w.u32(uint32_t(sharedOffset + sharedList.size() * tags.size() * 2));
  for (uint32_t o : offsets) {
    if (longOffsets) w.u32(o);
    else w.u16(uint16_t(o / 2));
  }
  for (const auto& peak : sharedList)
    for (int16_t x : peak) w.i16(x);
  w.bytes(array);
  out = std::move(w.data());
  return true;
}

bool table__c_v_a_r::decompile(std::span<const uint8_t> data, TTFont* font, platform::Error* error) {
  data_.assign(data.begin(), data.end());
  std::vector<std::string> tags;
  if (!axisTagsOf(font, "cvar", tags, error)) return false;
  Reader r(data.data(), data.size());
  const uint16_t major = r.u16();
  const uint16_t minor = r.u16();
  if (!r.ok()) return failTable(error, "cvar", QStringLiteral("the header is truncated"));
  if (major != 1) return failTable(error, "cvar", QStringLiteral("version %1 is not supported").arg(major));
  int cvtCount = -1;
  if (font && font->has_key("cvt ")) {
    if (auto* cvt = font->tableForKey("cvt ")) {
      // Decoded or not, the cvt is an array of 16-bit values.
      std::vector<uint8_t> bytes;
      if (cvt->isTableModified() ? cvt->compile(font, bytes, nullptr) : (bytes = cvt->data(), true))
        cvtCount = int(bytes.size() / 2);
    }
  }
  std::vector<GXTupleVariation> tuples;
  QString why;
  if (!tuplevariation::decompile(data.subspan(4), 4, tags, {}, 1, cvtCount, tuples, &why))
    return failTable(error, "cvar", why);
  variations_ = std::move(tuples);
  majorVersion = major;
  minorVersion = minor;
  modified_ = false;
  return true;
}

bool table__c_v_a_r::compile(TTFont* font, std::vector<uint8_t>& out, platform::Error* error) {
  std::vector<std::string> tags;
  if (!axisTagsOf(font, "cvar", tags, error)) return false;
  std::vector<uint8_t> store;
  QString why;
  if (!tuplevariation::compile(variations_, tags, nullptr, 1, 4, store, &why))
    return failTable(error, "cvar", why, kErrorCannotCompile);
  Writer w;
  w.u16(majorVersion);
  w.u16(minorVersion);
  w.bytes(store);
  out = std::move(w.data());
  return true;
}

}  // namespace fonttools
