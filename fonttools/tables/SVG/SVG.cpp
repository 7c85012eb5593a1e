#include "fonttools/tables/SVG/SVG.h"

#include <zlib.h>

#include <algorithm>
#include <map>

#include "fonttools/sfnt/Binary.h"
#include "fonttools/sfnt/Errors.h"

namespace fonttools {

FONTTOOLS_REGISTER_TABLE("SVG ", table_S_V_G_);

bool table_S_V_G_::gunzip(const uint8_t* data, size_t size, size_t limit, std::string& out) {
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = uInt(std::min<size_t>(size, 0xFFFFFFFFu));
  out.clear();
  char buffer[16384];
  int status = Z_OK;
  while (status == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    status = inflate(&z, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) break;
    out.append(buffer, sizeof buffer - z.avail_out);
    if (out.size() > limit) {
      status = Z_MEM_ERROR;
      break;
    }
    if (status == Z_OK && z.avail_in == 0 && z.avail_out != 0) break;  // input ended early
  }
  inflateEnd(&z);
  return status == Z_STREAM_END;
}

bool table_S_V_G_::decompile(std::span<const uint8_t> data, TTFont*, platform::Error* error) {
  data_.assign(data.begin(), data.end());
  Reader r(data.data(), data.size());
  const uint16_t version = r.u16();
  const uint32_t listOffset = r.u32();
  if (!r.ok()) return failTable(error, "SVG ", QStringLiteral("the header is truncated"));
  if (version != 0) return failTable(error, "SVG ", QStringLiteral("version %1 is not supported").arg(version));
  Reader list = r.from(listOffset);
  const uint16_t count = list.u16();
  if (!list.ok() || size_t(count) * 12 > list.remaining())
    return failTable(error, "SVG ", QStringLiteral("the document list is out of bounds"));
  std::vector<OTDocumentIndexEntry> entries(count);
  // Shared documents are inflated once.
  std::map<std::pair<uint32_t, uint32_t>, size_t> seen;
  for (uint16_t i = 0; i < count; ++i) {
    auto& e = entries[i];
    e.startGlyphID = list.u16();
    e.endGlyphID = list.u16();
    const uint32_t offset = list.u32();
    const uint32_t length = list.u32();
    if (e.endGlyphID < e.startGlyphID)
      return failTable(error, "SVG ", QStringLiteral("entry %1 ends before it starts").arg(i));
    if (auto it = seen.find({offset, length}); it != seen.end()) {
      e.svgDoc = entries[it->second].svgDoc;
      continue;
    }
    Reader doc = Reader(data.data(), data.size()).from(listOffset).sub(offset, length);
    if (!doc.ok()) return failTable(error, "SVG ", QStringLiteral("document %1 is out of bounds").arg(i));
    const uint8_t* p = doc.data();
    if (length >= 2 && p[0] == 0x1F && p[1] == 0x8B) {
      if (!gunzip(p, length, kMaxDocumentSize, e.svgDoc))
        return failTable(error, "SVG ", QStringLiteral("document %1 cannot be inflated or is too large").arg(i));
    } else {
      e.svgDoc.assign(reinterpret_cast<const char*>(p), length);
    }
    seen.emplace(std::make_pair(offset, length), i);
  }
  entries_ = std::move(entries);
  modified_ = false;
  return true;
}

bool table_S_V_G_::compile(TTFont*, std::vector<uint8_t>& out, platform::Error* error) {
  if (entries_.size() > 0xFFFF) return failTable(error, "SVG ", QStringLiteral("too many documents"), kErrorCannotCompile);
  std::vector<const OTDocumentIndexEntry*> sorted;
  for (const auto& e : entries_) sorted.push_back(&e);
  std::stable_sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->startGlyphID < b->startGlyphID; });
  for (size_t i = 0; i < sorted.size(); ++i) {
    if (sorted[i]->endGlyphID < sorted[i]->startGlyphID)
      return failTable(error, "SVG ", QStringLiteral("a document ends before it starts"), kErrorCannotCompile);
    if (i && sorted[i]->startGlyphID <= sorted[i - 1]->endGlyphID)
      return failTable(error, "SVG ", QStringLiteral("two documents cover glyph %1").arg(sorted[i]->startGlyphID),
                       kErrorCannotCompile);
  }
  Writer w;
  w.u16(0);
  w.u32(10);
  w.u32(0);
  w.u16(uint16_t(sorted.size()));
  const size_t recordsAt = w.size();
  for (size_t i = 0; i < sorted.size(); ++i) w.u16(0), w.u16(0), w.u32(0), w.u32(0);
  std::map<std::string_view, std::pair<uint32_t, uint32_t>> written;
  for (size_t i = 0; i < sorted.size(); ++i) {
    const std::string& doc = sorted[i]->svgDoc;
    auto it = written.find(doc);
    if (it == written.end()) {
      const size_t at = w.size() - 10;
      if (at > 0xFFFFFFFFu || doc.size() > 0xFFFFFFFFu)
        return failTable(error, "SVG ", QStringLiteral("the documents are too large"), kErrorCannotCompile);
      w.bytes(reinterpret_cast<const uint8_t*>(doc.data()), doc.size());
      it = written.emplace(doc, std::make_pair(uint32_t(at), uint32_t(doc.size()))).first;
    }
    const size_t rec = recordsAt + 12 * i;
    w.put16(rec, sorted[i]->startGlyphID);
    w.put16(rec + 2, sorted[i]->endGlyphID);
    w.put32(rec + 4, it->second.first);
    w.put32(rec + 8, it->second.second);
  }
  out = std::move(w.data());
  return true;
}

}  // namespace fonttools
