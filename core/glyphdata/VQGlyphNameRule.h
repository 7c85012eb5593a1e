#pragma once
// The characters a glyph name may hold, as the exported fonts' compilers accept them, and the
// check a new glyph's name goes through.
#include <QString>

#include "platform/Error.h"

namespace glyphdata {

// Letters, digits, "-", "." and "_" (ASCII only).
bool isAllowedNameCharacter(QChar c);
// Index of the first character outside the allowed set, or -1.
qsizetype firstIllegalNameCharacter(QStringView name);

// Findings of validateName. The two warnings leave a name usable: a name that begins with a digit
// or a period (allowed in fonts, though feature code must escape it) and a name longer than 63
// characters (some older tools cut it).
inline constexpr qint64 kNameInvalid = 124474;
inline constexpr qint64 kNameStartsOddly = 124475;
inline constexpr qint64 kNameTooLong = 124476;

// True for a name without findings. Otherwise false with *error (domain "VQMorvaneDomain") set to
// the first finding: kNameInvalid for an empty name or an illegal character, else one of the
// warnings.
bool validateName(const QString& name, platform::Error* error = nullptr);
// Whether a finding still lets the name be used.
inline bool isTolerated(qint64 code) { return code == kNameStartsOddly || code == kNameTooLong; }

}  // namespace glyphdata
