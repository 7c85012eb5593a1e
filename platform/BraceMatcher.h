#pragma once
// Brace matching for code views: for a bracket at an index of a string, the index of the bracket
// that closes (or opens) it, counting nested pairs of the same kind. The pairs are (), [] and {}.
#include <QString>
#include <optional>

namespace platform {

// Whether the character is one of the brackets matched here.
bool isMatchableBrace(QChar c);
// The index of the matching bracket, or nothing when the character is no bracket, the index is
// outside the string, or the pair is not closed. `limit` caps how many characters are looked at.
std::optional<qsizetype> matchingBrace(const QString& text, qsizetype index, qsizetype limit = 1 << 20);

}  // namespace platform
