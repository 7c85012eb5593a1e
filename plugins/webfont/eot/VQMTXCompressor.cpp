#include "plugins/webfont/eot/VQMTXCompressor.h"

#include <algorithm>
#include <cstdlib>
#include <set>

#include "plugins/webfont/eot/VQLZCOMP.h"

namespace vqeot {

namespace {

constexpr uint8_t kMTXVersion = 3;
constexpr size_t kMaxOffset = 0xFFFFFF;

uint16_t u16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
int16_t s16(const uint8_t* p) { return int16_t(u16(p)); }
uint32_t u32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

void put16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(uint8_t(x >> 8));
  v.push_back(uint8_t(x));
}
void put32(std::vector<uint8_t>& v, uint32_t x) {
  put16(v, uint16_t(x >> 16));
  put16(v, uint16_t(x));
}
void put24(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(uint8_t(x >> 16));
  v.push_back(uint8_t(x >> 8));
  v.push_back(uint8_t(x));
}

// 255UShort: one byte below 253, else an escape byte and one or two more.
void put255UShort(std::vector<uint8_t>& v, uint32_t x) {
  if (x < 253) {
    v.push_back(uint8_t(x));
  } else if (x < 506) {
    v.push_back(255);
    v.push_back(uint8_t(x - 253));
  } else if (x < 762) {
    v.push_back(254);
    v.push_back(uint8_t(x - 506));
  } else {
    v.push_back(253);
    put16(v, uint16_t(x));
  }
}

// One point's move as a triplet: the flag's low seven bits choose the class, the bytes that
// follow hold the magnitudes (x bits first). Zero counts as positive.
int putTriplet(std::vector<uint8_t>& v, int dx, int dy) {
  const int ax = std::abs(dx), ay = std::abs(dy);
  const int signs = (dx >= 0 ? 1 : 0) | (dy >= 0 ? 2 : 0);
  if (dx == 0 && ay < 1280) {
    v.push_back(uint8_t(ay & 0xFF));
    return 2 * (ay >> 8) + (dy >= 0 ? 1 : 0);
  }
  if (dy == 0 && ax < 1280) {
    v.push_back(uint8_t(ax & 0xFF));
    return 10 + 2 * (ax >> 8) + (dx >= 0 ? 1 : 0);
  }
  if (ax >= 1 && ay >= 1 && ax <= 64 && ay <= 64) {
    v.push_back(uint8_t(((ax - 1) & 15) << 4 | ((ay - 1) & 15)));
    return 20 + 16 * ((ax - 1) >> 4) + 4 * ((ay - 1) >> 4) + signs;
  }
  if (ax >= 1 && ay >= 1 && ax <= 768 && ay <= 768) {
    v.push_back(uint8_t((ax - 1) & 0xFF));
    v.push_back(uint8_t((ay - 1) & 0xFF));
    return 84 + 12 * ((ax - 1) >> 8) + 4 * ((ay - 1) >> 8) + signs;
  }
  if (ax < 4096 && ay < 4096) {
    v.push_back(uint8_t(ax >> 4));
    v.push_back(uint8_t((ax & 15) << 4 | ay >> 8));
    v.push_back(uint8_t(ay & 0xFF));
    return 120 + signs;
  }
  put16(v, uint16_t(ax));
  put16(v, uint16_t(ay));
  return 124 + signs;
}

struct TableRecord {
  uint32_t tag = 0;
  uint32_t offset = 0;
  uint32_t length = 0;
};

constexpr uint32_t tagOf(const char* t) {
  return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 | uint32_t(uint8_t(t[2])) << 8 |
         uint32_t(uint8_t(t[3]));
}

std::string tagText(uint32_t tag) {
  std::string s;
  for (int i = 3; i >= 0; --i) {
    const char c = char((tag >> (8 * i)) & 0xFF);
    s += (c >= 32 && c < 127) ? c : '?';
  }
  return s;
}

bool fail(std::string* why, const std::string& text) {
  if (why) *why = text;
  return false;
}

class CTFBuilder {
 public:
  CTFBuilder(const uint8_t* font, size_t size, std::string* why) : font_(font), size_(size), why_(why) {}

  bool build(std::vector<uint8_t> streams[3]) {
    if (size_ < 12) return fail(why_, "the font is shorter than its table directory");
    const uint32_t version = u32(font_);
    if (version == tagOf("ttcf")) return fail(why_, "font collections cannot be written as EOT");
    if (version != 0x00010000 && version != tagOf("OTTO") && version != tagOf("true"))
      return fail(why_, "the file is not an sfnt font");
    const size_t numTables = u16(font_ + 4);
    if (12 + 16 * numTables > size_) return fail(why_, "the table directory runs past the end of the font");
    std::set<uint32_t> seen;
    for (size_t i = 0; i < numTables; ++i) {
      const uint8_t* r = font_ + 12 + 16 * i;
      TableRecord t{u32(r), u32(r + 8), u32(r + 12)};
      if (uint64_t(t.offset) + t.length > size_)
        return fail(why_, "the table '" + tagText(t.tag) + "' runs past the end of the font");
      if (!seen.insert(t.tag).second) return fail(why_, "the table '" + tagText(t.tag) + "' appears twice");
      tables_.push_back(t);
    }
    for (const char* required : {"head", "maxp", "hmtx"})
      if (!find(tagOf(required)))
        return fail(why_, std::string("the font has no '") + required + "' table");

    const TableRecord* glyf = find(tagOf("glyf"));
    std::vector<uint8_t> ctfGlyf;
    if (glyf && !encodeGlyf(*glyf, ctfGlyf, streams[2])) return false;
    std::vector<uint8_t> ctfCvt;
    const TableRecord* cvt = find(tagOf("cvt "));
    if (cvt && !encodeCvt(*cvt, ctfCvt)) return false;

    // The font stream: an sfnt of its own whose loca entry is kept empty (the decoder rebuilds
    // the table from glyf), and without hdmx and VDMX, which decoders drop.
    std::vector<const TableRecord*> kept;
    for (const TableRecord& t : tables_)
      if (t.tag != tagOf("hdmx") && t.tag != tagOf("VDMX")) kept.push_back(&t);
    std::vector<uint8_t>& out = streams[0];
    out.clear();
    put32(out, version);
    const uint16_t n = uint16_t(kept.size());
    uint16_t entrySelector = 0;
    while ((2u << entrySelector) <= n) ++entrySelector;
    const uint16_t searchRange = uint16_t(16u << entrySelector);
    put16(out, n);
    put16(out, n ? searchRange : 0);
    put16(out, n ? entrySelector : 0);
    put16(out, uint16_t(n ? n * 16 - searchRange : 0));
    const size_t directory = out.size();
    out.resize(directory + 16 * size_t(n));
    for (size_t i = 0; i < kept.size(); ++i) {
      const TableRecord& t = *kept[i];
      const uint8_t* data = font_ + t.offset;
      size_t length = t.length;
      if (t.tag == tagOf("glyf")) {
        data = ctfGlyf.data();
        length = ctfGlyf.size();
      } else if (t.tag == tagOf("loca") && glyf) {
        length = 0;
      } else if (t.tag == tagOf("cvt ")) {
        data = ctfCvt.data();
        length = ctfCvt.size();
      }
      while (out.size() % 4) out.push_back(0);
      const size_t offset = out.size();
      out.insert(out.end(), data, data + length);
      uint32_t sum = 0;
      for (size_t k = 0; k < length; k += 4) {
        uint32_t word = 0;
        for (size_t b = 0; b < 4; ++b) word = word << 8 | (k + b < length ? data[k + b] : 0);
        sum += word;
      }
      std::vector<uint8_t> record;
      put32(record, t.tag);
      put32(record, sum);
      put32(record, uint32_t(offset));
      put32(record, uint32_t(length));
      std::copy(record.begin(), record.end(), out.begin() + std::ptrdiff_t(directory + 16 * i));
    }
    streams[1].clear();
    return true;
  }

 private:
  const TableRecord* find(uint32_t tag) const {
    for (const TableRecord& t : tables_)
      if (t.tag == tag) return &t;
    return nullptr;
  }

  bool encodeGlyf(const TableRecord& glyf, std::vector<uint8_t>& out, std::vector<uint8_t>& code) {
    const TableRecord* head = find(tagOf("head"));
    const TableRecord* maxp = find(tagOf("maxp"));
    const TableRecord* loca = find(tagOf("loca"));
    if (!loca) return fail(why_, "the font has glyf but no loca table");
    if (head->length < 54) return fail(why_, "the head table is too short");
    if (maxp->length < 6) return fail(why_, "the maxp table is too short");
    const int16_t locaFormat = s16(font_ + head->offset + 50);
    if (locaFormat != 0 && locaFormat != 1) return fail(why_, "the head table names an unknown loca format");
    const size_t numGlyphs = u16(font_ + maxp->offset + 4);
    const size_t entry = locaFormat ? 4 : 2;
    if ((numGlyphs + 1) * entry > loca->length) return fail(why_, "the loca table is shorter than the glyph count");
    const uint8_t* l = font_ + loca->offset;
    auto location = [&](size_t i) -> uint64_t { return locaFormat ? u32(l + 4 * i) : uint64_t(u16(l + 2 * i)) * 2; };
    out.clear();
    out.reserve(glyf.length);
    for (size_t i = 0; i < numGlyphs; ++i) {
      const uint64_t start = location(i), end = location(i + 1);
      if (start > end || end > glyf.length)
        return fail(why_, "glyph " + std::to_string(i) + " lies outside the glyf table");
      if (!encodeGlyph(font_ + glyf.offset + start, size_t(end - start), i, out, code)) return false;
      // Glyphs may share their data, so the output is bounded by the format, not by the input.
      if (out.size() > kLZCOMPMaxBlockSize || code.size() > kLZCOMPMaxBlockSize)
        return fail(why_, "the compact glyph data grows past the 16,777,215 bytes a block's 24-bit length can state");
    }
    return true;
  }

  bool encodeGlyph(const uint8_t* g, size_t length, size_t index, std::vector<uint8_t>& out,
                   std::vector<uint8_t>& code) {
    auto bad = [&](const char* what) { return fail(why_, "glyph " + std::to_string(index) + ": " + what); };
    if (length == 0) {
      put16(out, 0);
      return true;
    }
    if (length < 10) return bad("its header is truncated");
    const int16_t contours = s16(g);
    if (contours == 0) {
      put16(out, 0);
      return true;
    }
    if (contours < 0) return encodeComposite(g, length, out, code, bad);
    if (contours == 0x7FFF) return bad("too many contours");

    size_t pos = 10;
    if (pos + 2 * size_t(contours) + 2 > length) return bad("its contour end points are truncated");
    std::vector<uint16_t> ends(static_cast<size_t>(contours));
    for (size_t c = 0; c < ends.size(); ++c) {
      ends[c] = u16(g + pos + 2 * c);
      if (c > 0 && ends[c] < ends[c - 1]) return bad("its contour end points decrease");
    }
    pos += 2 * size_t(contours);
    const size_t points = size_t(ends.back()) + 1;
    if (points > 0xFFFF) return bad("too many points");
    const size_t instructionLength = u16(g + pos);
    pos += 2;
    if (pos + instructionLength > length) return bad("its instructions run past the glyph");
    const uint8_t* instructions = g + pos;
    pos += instructionLength;

    std::vector<uint8_t> flags(points);
    for (size_t i = 0; i < points;) {
      if (pos >= length) return bad("its flags are truncated");
      const uint8_t f = g[pos++];
      flags[i++] = f;
      if (f & 8) {
        if (pos >= length) return bad("its flags are truncated");
        size_t repeat = g[pos++];
        if (i + repeat > points) return bad("a flag repeats past the last point");
        while (repeat--) flags[i++] = f;
      }
    }
    std::vector<int16_t> dx(points), dy(points);
    auto readCoordinates = [&](std::vector<int16_t>& d, uint8_t shortBit, uint8_t sameBit) {
      for (size_t i = 0; i < points; ++i) {
        const uint8_t f = flags[i];
        if (f & shortBit) {
          if (pos + 1 > length) return false;
          d[i] = int16_t((f & sameBit) ? g[pos] : -int(g[pos]));
          pos += 1;
        } else if (f & sameBit) {
          d[i] = 0;
        } else {
          if (pos + 2 > length) return false;
          d[i] = s16(g + pos);
          pos += 2;
        }
      }
      return true;
    };
    if (!readCoordinates(dx, 2, 16) || !readCoordinates(dy, 4, 32)) return bad("its coordinates are truncated");

    // The decoder computes the bounding box itself unless the glyph states a different one.
    int16_t x = 0, y = 0, xMin = INT16_MAX, yMin = INT16_MAX, xMax = INT16_MIN, yMax = INT16_MIN;
    for (size_t i = 0; i < points; ++i) {
      x = int16_t(uint16_t(x) + uint16_t(dx[i]));
      y = int16_t(uint16_t(y) + uint16_t(dy[i]));
      xMin = std::min(xMin, x);
      xMax = std::max(xMax, x);
      yMin = std::min(yMin, y);
      yMax = std::max(yMax, y);
    }
    if (xMin == s16(g + 2) && yMin == s16(g + 4) && xMax == s16(g + 6) && yMax == s16(g + 8)) {
      put16(out, uint16_t(contours));
    } else {
      put16(out, 0x7FFF);
      put16(out, uint16_t(contours));
      out.insert(out.end(), g + 2, g + 10);
    }
    for (size_t c = 0; c < ends.size(); ++c) put255UShort(out, c == 0 ? ends[0] : ends[c] - ends[c - 1]);
    const size_t flagsAt = out.size();
    out.resize(flagsAt + points);
    for (size_t i = 0; i < points; ++i) {
      const int index = putTriplet(out, dx[i], dy[i]);
      out[flagsAt + i] = uint8_t(index | ((flags[i] & 1) ? 0 : 0x80));
    }
    put255UShort(out, 0);  // no pushes split off: every instruction stays in the code stream
    put255UShort(out, uint32_t(instructionLength));
    code.insert(code.end(), instructions, instructions + instructionLength);
    return true;
  }

  template <class Bad>
  bool encodeComposite(const uint8_t* g, size_t length, std::vector<uint8_t>& out, std::vector<uint8_t>& code,
                       Bad&& bad) {
    constexpr uint16_t kArgsAreWords = 0x1, kHaveScale = 0x8, kMoreComponents = 0x20, kHaveXYScale = 0x40,
                       kHave2By2 = 0x80, kHaveInstructions = 0x100;
    put16(out, 0xFFFF);
    out.insert(out.end(), g + 2, g + 10);
    size_t pos = 10;
    bool instructions = false;
    size_t lastFlagsAt = 0;
    uint16_t flags = 0;
    do {
      if (pos + 4 > length) return bad("a component is truncated");
      flags = u16(g + pos);
      instructions = instructions || (flags & kHaveInstructions);
      size_t size = 4 + ((flags & kArgsAreWords) ? 4 : 2);
      if (flags & kHave2By2)
        size += 8;
      else if (flags & kHaveXYScale)
        size += 4;
      else if (flags & kHaveScale)
        size += 2;
      if (pos + size > length) return bad("a component is truncated");
      lastFlagsAt = out.size();
      out.insert(out.end(), g + pos, g + pos + size);
      pos += size;
    } while (flags & kMoreComponents);
    if (!instructions) return true;
    // Decoders look for instructions on the last component only.
    const uint16_t last = uint16_t(u16(out.data() + lastFlagsAt) | kHaveInstructions);
    out[lastFlagsAt] = uint8_t(last >> 8);
    out[lastFlagsAt + 1] = uint8_t(last);
    if (pos + 2 > length) return bad("its instruction length is truncated");
    const size_t instructionLength = u16(g + pos);
    pos += 2;
    if (pos + instructionLength > length) return bad("its instructions run past the glyph");
    put255UShort(out, 0);
    put255UShort(out, uint32_t(instructionLength));
    code.insert(code.end(), g + pos, g + pos + instructionLength);
    return true;
  }

  // cvt: the count, then each value as its difference from the one before, in one byte when small.
  bool encodeCvt(const TableRecord& cvt, std::vector<uint8_t>& out) {
    if (cvt.length % 2) return fail(why_, "the cvt table has an odd length");
    const size_t count = cvt.length / 2;
    if (count > 0xFFFF) return fail(why_, "the cvt table holds too many values");
    out.clear();
    put16(out, uint16_t(count));
    int16_t last = 0;
    for (size_t i = 0; i < count; ++i) {
      const int16_t value = s16(font_ + cvt.offset + 2 * i);
      const int d = int16_t(uint16_t(value) - uint16_t(last));
      last = value;
      if (d >= 0 && d < 238) {
        out.push_back(uint8_t(d));
      } else if (d >= 238 && d < 238 * 9) {
        out.push_back(uint8_t(247 + d / 238));
        out.push_back(uint8_t(d % 238));
      } else if (d < 0 && -d < 238 * 9) {
        out.push_back(uint8_t(239 + (-d) / 238));
        out.push_back(uint8_t((-d) % 238));
      } else {
        out.push_back(238);
        put16(out, uint16_t(d));
      }
    }
    return true;
  }

  const uint8_t* font_;
  size_t size_;
  std::string* why_;
  std::vector<TableRecord> tables_;
};

}  // namespace

bool buildCTF(const uint8_t* font, size_t size, std::vector<uint8_t> streams[3], std::string* why) {
  for (int i = 0; i < 3; ++i) streams[i].clear();
  if (!font) return fail(why, "no font data");
  return CTFBuilder(font, size, why).build(streams);
}

int mtxCompressFont(const uint8_t* font, size_t size, std::vector<uint8_t>& out, std::string* why) {
  out.clear();
  std::vector<uint8_t> streams[3];
  if (!buildCTF(font, size, streams, why)) return kMTXMalformedFont;
  size_t largest = 0;
  for (const auto& s : streams) largest = std::max(largest, s.size());
  const size_t copyLimit = std::min(kMaxOffset, kLZCOMPPreloadSize + largest);
  std::vector<uint8_t> packed[3];
  for (int i = 0; i < 3; ++i)
    if (!lzcompPack(streams[i].data(), streams[i].size(), copyLimit, packed[i], why)) return kMTXTooLarge;
  const size_t offset2 = 10 + packed[0].size();
  const size_t offset3 = offset2 + packed[1].size();
  if (offset3 > kMaxOffset) {
    if (why)
      *why = "the compressed font data needs " + std::to_string(offset3) +
             " bytes before its last block, past the 16,777,215 that MicroType Express offsets reach";
    return kMTXTooLarge;
  }
  out.reserve(offset3 + packed[2].size());
  out.push_back(kMTXVersion);
  put24(out, uint32_t(copyLimit));
  put24(out, uint32_t(offset2));
  put24(out, uint32_t(offset3));
  for (const auto& p : packed) out.insert(out.end(), p.begin(), p.end());
  return kMTXSuccess;
}

}  // namespace vqeot
