#pragma once
// The kerning text list that the panel copies and pastes: one pair a line, "left;right;value\n".
// Pure functions; the text is outside input, read in one pass whatever it holds.
#include <QString>

#include "core/model/VQOrderedMap.h"

// Left name → right name → value, in the order first met.
using VQNamedKerningPairs = VQOrderedMap<QString, VQOrderedMap<QString, double>>;

// Lines split at line feeds only; a line shorter than two characters or starting with "#" is
// skipped, as is one that does not split at ";" into exactly three fields. The value is the
// number at the start of the third field (0 when there is none). A later line for a pair
// replaces the earlier one.
VQNamedKerningPairs VQParseKerningTextList(const QString& text);
// The pairs as lines "left;right;value\n", values in their shortest form (-50, 12.5).
QString VQFormatKerningTextList(const VQNamedKerningPairs& pairs);
// The number at the start of a text, as a C reader takes it (leading blanks, a sign, digits, a
// point, an exponent); 0 when the text does not start with one. Never locale-dependent.
double VQLeadingNumber(QStringView text);
