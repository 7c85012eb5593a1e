#include "VQNumberFormat.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>

#include "platform/CNumbers.h"

short actualPrecition(short precision, double value) {
  if (precision < 0) return 0;
  int p = precision;
  // Scaled values beyond 64 bits carry no decimals a double can hold: drop decimals until the
  // scaled value fits instead of overflowing.
  double scaled = std::round(std::pow(10.0, p) * value);
  while (p > 0 && !(std::fabs(scaled) < 9223372036854775808.0)) {
    --p;
    scaled = std::round(std::pow(10.0, p) * value);
  }
  if (!(std::fabs(scaled) < 9223372036854775808.0)) return 0;
  int64_t n = int64_t(scaled);
  while (true) {
    if (n % 10 != 0) return short(p);
    if (p <= 0) return 0;
    n /= 10;
    --p;
  }
}

std::string VQFloatToStringWithPrecision(int precision, double value) {
  if (std::fabs(value) < 1e-6) return "0";
  if (std::fabs(value - 1) < 1e-6) return "1";
  const short clamped = short(std::clamp(precision, int(SHRT_MIN), int(SHRT_MAX)));
  const int p = std::min<int>(actualPrecition(clamped, value), precision);
  const float whole = std::fabs(float(value));
  const double f = double(whole - std::floor(whole));
  char buf[400];
  const char* format = nullptr;
  if (p >= 4 && 0.00005 <= f && f < 0.99995) format = "%.4f";
  else if (p >= 3 && 0.0005 <= f && f < 0.9995) format = "%.3f";
  else if (p >= 2 && 0.005 <= f && f < 0.995) format = "%.2f";
  else if (p >= 1 && 0.05 <= f && f < 0.95) format = "%.1f";
  if (format) {
    platform::cnum::snprintf(buf, sizeof buf, format, value);
    return buf;
  }
  const double rounded = std::round(value);
  // Whole numbers beyond 32 bits (and non-finite values) are written as they are, not wrapped.
  if (rounded >= INT32_MIN && rounded <= INT32_MAX) std::snprintf(buf, sizeof buf, "%d", int(rounded));
  else platform::cnum::snprintf(buf, sizeof buf, "%.0f", rounded);
  return buf;
}

namespace VQString {
std::string UUID() {
  static thread_local std::mt19937_64 engine{[] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
    return std::mt19937_64(seed);
  }()};
  uint8_t bytes[16];
  for (int i = 0; i < 16; i += 8) {
    const uint64_t r = engine();
    for (int k = 0; k < 8; ++k) bytes[i + k] = uint8_t(r >> (8 * k));
  }
  bytes[6] = uint8_t((bytes[6] & 0x0f) | 0x40);  // version 4: random
  bytes[8] = uint8_t((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
  char buf[37];
  std::snprintf(buf, sizeof buf, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", bytes[0],
                bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  return buf;
}
}  // namespace VQString
