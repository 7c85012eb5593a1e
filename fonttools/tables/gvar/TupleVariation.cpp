#include "fonttools/tables/gvar/TupleVariation.h"

#include <algorithm>
#include <cmath>

#include "fonttools/sfnt/Binary.h"

namespace fonttools::tuplevariation {

namespace {

enum : uint16_t {
  kEmbeddedPeak = 0x8000,
  kIntermediateRegion = 0x4000,
  kPrivatePointNumbers = 0x2000,
  kTupleIndexMask = 0x0FFF,
  kSharedPointNumbers = 0x8000,
  kCountMask = 0x0FFF,
};
enum : uint8_t { kDeltasAreZero = 0x80, kDeltasAreWords = 0x40, kDeltaRunMask = 0x3F, kPointsAreWords = 0x80 };

bool complete(const GXTupleVariation& v) {
  return std::all_of(v.coordinates.begin(), v.coordinates.end(), [](const auto& d) { return d.has_value(); });
}

void writePoints(Writer& w, const std::vector<uint16_t>& points, bool all) {
  if (all) {
    w.u8(0);
    return;
  }
  const size_t n = points.size();
  if (n < 0x80) w.u8(uint8_t(n));
  else w.u16(uint16_t(0x8000 | n));
  size_t i = 0;
  uint16_t last = 0;
  while (i < n) {
    // A run of differences that all fit a byte, or of words, at most 128 long.
    const bool words = points[i] - last > 0xFF;
    size_t j = i;
    uint16_t prev = last;
    while (j < n && j - i < 128) {
      const int diff = points[j] - prev;
      if (!words && diff > 0xFF) break;
      if (words && diff <= 0xFF && j > i) break;
      prev = points[j];
      ++j;
    }
    w.u8(uint8_t((words ? kPointsAreWords : 0) | (j - i - 1)));
    for (size_t k = i; k < j; ++k) {
      const uint16_t diff = uint16_t(points[k] - last);
      if (words) w.u16(diff);
      else w.u8(uint8_t(diff));
      last = points[k];
    }
    i = j;
  }
}

void writeDeltas(Writer& w, const std::vector<long>& deltas) {
  size_t i = 0;
  const size_t n = deltas.size();
  while (i < n) {
    size_t j = i;
    if (deltas[i] == 0) {
      while (j < n && j - i < 64 && deltas[j] == 0) ++j;
      w.u8(uint8_t(kDeltasAreZero | (j - i - 1)));
    } else if (deltas[i] >= -128 && deltas[i] <= 127) {
      // Bytes until a word is needed; a lone zero inside a byte run costs less than a new run.
      while (j < n && j - i < 64 && deltas[j] >= -128 && deltas[j] <= 127 &&
             !(deltas[j] == 0 && j + 1 < n && deltas[j + 1] == 0))
        ++j;
      w.u8(uint8_t(j - i - 1));
      for (size_t k = i; k < j; ++k) w.i8(int8_t(deltas[k]));
    } else {
      // Words until two bytes in a row would do, or a zero.
      while (j < n && j - i < 64 && deltas[j] != 0 &&
             !(deltas[j] >= -128 && deltas[j] <= 127 && j + 1 < n && deltas[j + 1] >= -128 && deltas[j + 1] <= 127))
        ++j;
      if (j == i) ++j;
      w.u8(uint8_t(kDeltasAreWords | (j - i - 1)));
      for (size_t k = i; k < j; ++k) w.i16(int16_t(deltas[k]));
    }
    i = j;
  }
}

bool readPoints(Reader& r, std::vector<uint16_t>& points, bool& all) {
  points.clear();
  uint16_t count = r.u8();
  if (count & 0x80) count = uint16_t((count & 0x7F) << 8 | r.u8());
  all = count == 0;
  uint16_t last = 0;
  while (points.size() < count && r.ok()) {
    const uint8_t control = r.u8();
    const size_t run = (control & 0x7F) + 1u;
    for (size_t k = 0; k < run && points.size() < count && r.ok(); ++k) {
      last = uint16_t(last + ((control & kPointsAreWords) ? r.u16() : r.u8()));
      points.push_back(last);
    }
  }
  return r.ok();
}

// Reads `count` deltas, or every delta up to the end of the reader when count is negative.
bool readDeltas(Reader& r, long count, std::vector<long>& out) {
  while ((count < 0 ? r.remaining() > 0 : long(out.size()) < count) && r.ok()) {
    const uint8_t control = r.u8();
    const size_t run = (control & kDeltaRunMask) + 1u;
    for (size_t k = 0; k < run && r.ok(); ++k) {
      if (control & kDeltasAreZero) out.push_back(0);
      else if (control & kDeltasAreWords) out.push_back(r.i16());
      else out.push_back(r.i8());
    }
  }
  if (count >= 0 && long(out.size()) > count) out.resize(size_t(count));
  return r.ok();
}

}  // namespace

int16_t toF2Dot14(double v) {
  const double c = std::clamp(v, -2.0, 32767.0 / 16384.0);
  return int16_t(std::lround(c * 16384.0));
}
double fromF2Dot14(int16_t v) { return v / 16384.0; }
long roundDelta(double v) { return long(std::floor(v + 0.5)); }

Tuple peakTuple(const GXTupleVariation& v, const std::vector<std::string>& axisTags) {
  Tuple t;
  for (const auto& tag : axisTags) {
    auto it = v.axes.find(tag);
    t.push_back(it == v.axes.end() ? 0 : toF2Dot14(it->second[1]));
  }
  return t;
}

bool compile(const std::vector<GXTupleVariation>& tuples, const std::vector<std::string>& axisTags,
             const std::map<Tuple, int>* shared, int dimensions, size_t dataOffsetBase, std::vector<uint8_t>& out,
             QString* why) {
  auto failWith = [why](const QString& text) {
    if (why) *why = text;
    return false;
  };
  if (tuples.size() > kCountMask) return failWith(QStringLiteral("more than 4095 tuple variations"));
  for (const auto& v : tuples)
    for (const auto& [tag, triple] : v.axes) {
      if (std::find(axisTags.begin(), axisTags.end(), tag) == axisTags.end())
        return failWith(QStringLiteral("a region names the axis '%1' that fvar lacks").arg(QString::fromStdString(tag)));
      for (double x : triple)
        if (!std::isfinite(x) || x < -2.0 || x >= 2.0)
          return failWith(QStringLiteral("a region value %1 lies outside the normalized range").arg(x));
    }
  const bool sharedAll = !tuples.empty() && std::all_of(tuples.begin(), tuples.end(), complete);

  Writer headers, data;
  if (sharedAll) writePoints(data, {}, true);
  for (const auto& v : tuples) {
    Writer body;
    uint16_t index = 0;
    bool zeroPoint = false;
    if (!sharedAll) {
      std::vector<uint16_t> points;
      for (size_t i = 0; i < v.coordinates.size(); ++i)
        if (v.coordinates[i]) points.push_back(uint16_t(i));
      if (v.coordinates.size() > 0xFFFF) return failWith(QStringLiteral("more than 65535 points"));
      // No point at all would read as "every point": point 0 unmoved says the same.
      if (points.empty() && !v.coordinates.empty()) {
        points.push_back(0);
        zeroPoint = true;
      }
      writePoints(body, points, points.size() == v.coordinates.size() && !zeroPoint);
      index |= kPrivatePointNumbers;
    }
    for (int d = 0; d < dimensions; ++d) {
      std::vector<long> deltas;
      if (zeroPoint) deltas.push_back(0);
      for (const auto& c : v.coordinates) {
        if (!c) continue;
        const long r = roundDelta(d == 0 ? c->x : c->y);
        if (r < -32768 || r > 32767) return failWith(QStringLiteral("a delta of %1 does not fit 16 bits").arg(r));
        deltas.push_back(r);
      }
      writeDeltas(body, deltas);
    }
    if (body.size() > 0xFFFF) return failWith(QStringLiteral("a tuple variation holds more than 64 KB"));
    const Tuple peak = peakTuple(v, axisTags);
    auto found = shared ? shared->find(peak) : decltype(shared->end()){};
    const bool isShared = shared && found != shared->end();
    bool intermediate = false;
    Tuple start, end;
    for (size_t a = 0; a < axisTags.size(); ++a) {
      auto it = v.axes.find(axisTags[a]);
      const int16_t s = it == v.axes.end() ? 0 : toF2Dot14(it->second[0]);
      const int16_t e = it == v.axes.end() ? 0 : toF2Dot14(it->second[2]);
      start.push_back(s);
      end.push_back(e);
      if (s != std::min<int16_t>(peak[a], 0) || e != std::max<int16_t>(peak[a], 0)) intermediate = true;
    }
    if (isShared) index |= uint16_t(found->second);
    else index |= kEmbeddedPeak;
    if (intermediate) index |= kIntermediateRegion;
    headers.u16(uint16_t(body.size()));
    headers.u16(index);
    if (!isShared)
      for (int16_t x : peak) headers.i16(x);
    if (intermediate) {
      for (int16_t x : start) headers.i16(x);
      for (int16_t x : end) headers.i16(x);
    }
    data.bytes(body.data());
  }
  const size_t dataOffset = dataOffsetBase + 4 + headers.size();
  if (dataOffset > 0xFFFF) return failWith(QStringLiteral("the tuple variation headers exceed 64 KB"));
  Writer w;
  w.u16(uint16_t(tuples.size() | (sharedAll ? kSharedPointNumbers : 0)));
  w.u16(uint16_t(dataOffset));
  w.bytes(headers.data());
  w.bytes(data.data());
  out = std::move(w.data());
  return true;
}

bool decompile(std::span<const uint8_t> bytes, size_t dataOffsetBase, const std::vector<std::string>& axisTags,
               const std::vector<Tuple>& shared, int dimensions, int pointCount,
               std::vector<GXTupleVariation>& out, QString* why) {
  auto failWith = [why](const QString& text) {
    if (why) *why = text;
    return false;
  };
  out.clear();
  Reader r(bytes.data(), bytes.size());
  const uint16_t countField = r.u16();
  const uint16_t dataOffset = r.u16();
  if (!r.ok()) return failWith(QStringLiteral("the tuple variation count is truncated"));
  if (dataOffset < dataOffsetBase) return failWith(QStringLiteral("the data offset points before the data"));
  const size_t axes = axisTags.size();
  Reader data = r.from(dataOffset - dataOffsetBase);
  if (!data.ok()) return failWith(QStringLiteral("the data offset lies outside the table"));
  std::vector<uint16_t> sharedPoints;
  bool sharedAll = false;
  const bool hasShared = countField & kSharedPointNumbers;
  if (hasShared && !readPoints(data, sharedPoints, sharedAll)) return failWith(QStringLiteral("the shared points are truncated"));
  size_t dataPos = data.pos();
  for (uint16_t t = 0; t < (countField & kCountMask); ++t) {
    const uint16_t size = r.u16();
    const uint16_t index = r.u16();
    Tuple peak(axes, 0), start, end;
    if (index & kEmbeddedPeak) {
      for (auto& x : peak) x = r.i16();
    } else {
      if ((index & kTupleIndexMask) >= shared.size()) return failWith(QStringLiteral("a shared tuple index is out of range"));
      peak = shared[index & kTupleIndexMask];
      if (peak.size() != axes) return failWith(QStringLiteral("a shared tuple has the wrong axis count"));
    }
    if (index & kIntermediateRegion) {
      for (size_t a = 0; a < axes; ++a) start.push_back(r.i16());
      for (size_t a = 0; a < axes; ++a) end.push_back(r.i16());
    } else {
      for (size_t a = 0; a < axes; ++a) {
        start.push_back(std::min<int16_t>(peak[a], 0));
        end.push_back(std::max<int16_t>(peak[a], 0));
      }
    }
    if (!r.ok()) return failWith(QStringLiteral("tuple header %1 is truncated").arg(t));
    Reader body = data.sub(dataPos, size);
    if (!body.ok()) return failWith(QStringLiteral("the data of tuple %1 lies outside the table").arg(t));
    dataPos += size;
    std::vector<uint16_t> points = sharedPoints;
    bool all = hasShared ? sharedAll : false;
    if (index & kPrivatePointNumbers) {
      if (!readPoints(body, points, all)) return failWith(QStringLiteral("the points of tuple %1 are truncated").arg(t));
    } else if (!hasShared) {
      return failWith(QStringLiteral("tuple %1 has no point numbers").arg(t));
    }
    std::vector<long> deltas;
    long count = all ? (pointCount >= 0 ? long(pointCount) * dimensions : -1) : long(points.size()) * dimensions;
    if (!readDeltas(body, count, deltas)) return failWith(QStringLiteral("the deltas of tuple %1 are truncated").arg(t));
    if (deltas.size() % size_t(dimensions)) return failWith(QStringLiteral("tuple %1 has an odd number of deltas").arg(t));
    const size_t n = deltas.size() / size_t(dimensions);
    if (all) {
      points.resize(n);
      for (size_t i = 0; i < n; ++i) points[i] = uint16_t(i);
    }
    GXTupleVariation v;
    for (size_t a = 0; a < axes; ++a)
      if (peak[a] != 0 || start[a] != 0 || end[a] != 0)
        v.axes[axisTags[a]] = {fromF2Dot14(start[a]), fromF2Dot14(peak[a]), fromF2Dot14(end[a])};
    size_t size_needed = 0;
    for (uint16_t p : points) size_needed = std::max<size_t>(size_needed, size_t(p) + 1);
    if (pointCount >= 0) size_needed = std::max<size_t>(size_needed, size_t(pointCount));
    v.coordinates.assign(size_needed, std::nullopt);
    for (size_t i = 0; i < n; ++i)
      v.coordinates[points[i]] = GXDelta{double(deltas[i]), dimensions > 1 ? double(deltas[n + i]) : 0.0};
    out.push_back(std::move(v));
  }
  return true;
}

}  // namespace fonttools::tuplevariation
