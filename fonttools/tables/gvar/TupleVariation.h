#pragma once
// Tuple variations, the common form of glyph (gvar) and control value (cvar) variations: a
// region of the design space (per axis a start, peak and end in normalized coordinates) and one
// delta per point. The store form both tables share is read and written here: tuple headers with
// shared or embedded peaks and intermediate regions, packed point numbers and packed deltas.
#include <QString>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform {
class Error;
}

namespace fonttools {

class Reader;

struct GXDelta {
  double x = 0, y = 0;
  bool operator==(const GXDelta&) const = default;
};

struct GXTupleVariation {
  // Axis tag -> {start, peak, end}; axes that are not named stay at 0 (no influence).
  std::map<std::string, std::array<double, 3>> axes;
  // One delta per point, in point order; none for a point left to interpolation. cvar uses x.
  std::vector<std::optional<GXDelta>> coordinates;
  bool operator==(const GXTupleVariation&) const = default;
};

namespace tuplevariation {

// A peak in F2DOT14 per axis of `axisTags`.
using Tuple = std::vector<int16_t>;
Tuple peakTuple(const GXTupleVariation& v, const std::vector<std::string>& axisTags);
int16_t toF2Dot14(double v);
double fromF2Dot14(int16_t v);
// Rounds as the variation formats expect: half-way values go up.
long roundDelta(double v);

// Writes the tuple variation count, the data offset (`dataOffsetBase` plus the size of these
// fields and of the headers), the headers and the serialized data of `tuples`. `dimensions` is
// 2 for gvar (x and y) and 1 for cvar. Peaks found in `shared` use its index. Fails with a text
// in *why (a region outside [-2, 2), a delta beyond 16 bits, too many tuples).
bool compile(const std::vector<GXTupleVariation>& tuples, const std::vector<std::string>& axisTags,
             const std::map<Tuple, int>* shared, int dimensions, size_t dataOffsetBase, std::vector<uint8_t>& out,
             QString* why);
// Reads what compile() writes; `data` starts at the tuple variation count and `dataOffsetBase`
// is subtracted from the data offset. `pointCount` is the number of points when known, else -1
// (every-point tuples then take their count from their data).
bool decompile(std::span<const uint8_t> data, size_t dataOffsetBase, const std::vector<std::string>& axisTags,
               const std::vector<Tuple>& shared, int dimensions, int pointCount,
               std::vector<GXTupleVariation>& out, QString* why);

}  // namespace tuplevariation
}  // namespace fonttools
