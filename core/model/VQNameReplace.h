#pragma once
// Find and replace in glyph names: literal (every occurrence) or by a regular expression (the
// first match, "$n" in the replacement standing for the n-th group).
#include <QString>

namespace VQNameReplace {

// Characters of glyph names: a search text made of these alone is taken as it is, never as a
// faulty expression.
bool isPlainNameText(const QString& text);
// Whether the search field shows its text as faulty: not empty, not plain name text, and not a
// valid expression.
bool isFaultySearchText(const QString& text);

enum class Outcome { Unchanged, Renamed, BadExpression };
// The name with the search text replaced. Literal: every occurrence; an empty search text appends
// the replacement. Expression: the first match only; no match leaves the name.
Outcome replace(const QString& name, const QString& search, const QString& replacement, bool regex,
                bool caseSensitive, QString* result);

}  // namespace VQNameReplace
