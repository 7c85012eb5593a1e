#pragma once
// Escaped forms of names for the compiler sources: Windows (UTF-16) and Mac (encoded bytes) name
// strings of the feature file and the font menu name database, and PostScript string literals.
#include <QString>
#include <QVariant>

#include "platform/Error.h"

namespace VQNameEncoders {

// False with error 125 when the value is empty or holds a control or format character other than
// line feed, carriage return and tab. A value that is not a string is replaced by its text.
bool validateValue(QVariant* value, const QString& key, platform::Error* error = nullptr);

// Null when the value holds a character below U+0020 other than line feed, carriage return, tab.
QString encodeForWin(const QVariant& value);
QString encodeForMac(const QVariant& value);
// Every byte of the string in the Mac encoding (name-table encoding id) escaped; null when lossless
// and a character cannot be encoded (a real backslash counts as such).
QString encodeForMac(const QString& string, int encoding, bool lossless = false);
QString encodeForPostScript(const QString& string);

}  // namespace VQNameEncoders
