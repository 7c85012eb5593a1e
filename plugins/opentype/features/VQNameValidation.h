#pragma once
// Checks that glyph names and kerning group names hold only characters the CFF compiler and the
// PostScript sources accept, and builds the errors shown to the user.
#include "platform/Error.h"

#include <QString>
#include <memory>

namespace morvane::features {

// Letters, digits, "-", "." and "_" (ASCII only).
bool isAllowedNameCharacter(QChar c);

// Index of the first character outside the allowed set, or -1.
qsizetype firstIllegalNameCharacter(QStringView name);

// A non-empty name of allowed characters passes. Otherwise false; *error (when given) gets code
// 9065 for a missing name or 9063 with the position of the first illegal character. A recovery
// attempter, when given, is offered with the options "OK" and "Show".
bool checkValidGlyphName(const QString& name, platform::Error* error,
                         const std::shared_ptr<platform::ErrorRecoveryAttempter>& attempter = {});

// `groupId` is the prefixed identifier ("@MMK_L_name"); only the part after the 7-character
// prefix is checked, and the reported position counts within that part.
bool checkValidGroupName(const QString& groupId, const QString& glyphName, platform::Error* error,
                         const std::shared_ptr<platform::ErrorRecoveryAttempter>& attempter = {});

}  // namespace morvane::features
