// Writing numbers with as few decimals as they need, and new identifiers.
#pragma once

#include <string>

// Decimals (at most precision) that value needs.
short actualPrecition(short precision, double value);
std::string VQFloatToStringWithPrecision(int precision, double value);

namespace VQString {
// A new random UUID in its 36-character upper-case text form.
std::string UUID();
}
