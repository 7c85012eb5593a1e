#pragma once
// Reading the arguments of a "Filter" or "PreFilter" custom parameter: the parameter text split at
// ";", element 0 the filter's word. Numbers and truth values are read the way the parameter texts
// were always written, the same under every locale.
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <optional>

// The glyph list of the last argument: with at least two arguments, when the last one (blanks
// trimmed) begins "include:" or "exclude:", *include is set (true for include) and the names of the
// rest, split at blanks and commas and without the empty name, are answered ("include:" alone gives
// an empty set). Otherwise no value, and *include is left alone.
std::optional<QSet<QString>> getIncludeExcludeGlyphList(const QStringList& arguments, bool* include);
std::optional<QSet<QString>> getIncludeExcludeGlyphList(const QVariantList& arguments, bool* include);

namespace vq::filters {
// The leading decimal number after leading white space ("12.5mm" 12.5, "-.5" -0.5, "1e2" 100);
// 0 when there is none. Never answers a non-finite value: too large a number answers 0.
double leadingNumber(const QString& text);
// True when the text, after white space, an optional sign and leading zeros, begins with Y, y, T, t
// or a digit 1 to 9.
bool truthValue(const QString& text);
// The arguments as texts (a missing or non-text element reads as empty).
QStringList argumentTexts(const QVariantList& arguments);
}  // namespace vq::filters
