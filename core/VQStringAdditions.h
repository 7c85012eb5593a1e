#pragma once
// String additions the window code uses: a one-character string for a code point, the characters
// a key types on the current keyboard layout, and hexadecimal text to a number.
#include <QString>
#include <cstdint>

namespace VQStringAdditions {

// One character (a surrogate pair above U+FFFF); empty for 0 and values past U+10FFFF.
QString stringWithChar(char32_t c);
// What the key with this key code types on the current layout, without modifiers.
QString createStringForKey(unsigned short keyCode);
// "00E9" is 233; an optional "0x" or "U+" in front is allowed; text that is not hexadecimal is 0.
std::int64_t hexStringToInt(const QString& text);

}  // namespace VQStringAdditions
