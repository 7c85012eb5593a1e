#pragma once
// Metrics and kerning of an AFM file applied to a font (the font's `importAFM:` call).
#include <QString>

#include "platform/Error.h"

class VQFont;
class VQFontMaster;

// Applies an AFM file's font-wide metrics (to `master`, the first master when null) and/or its
// kerning pairs (glyphs found by the file's names, by the names they had before the import
// renamed them, or by their nice names). False, with *error filled, when the text is no AFM file.
bool importAFM(VQFont& font, const QString& afm, VQFontMaster* master, bool metrics, bool kerning,
               platform::Error* error = nullptr);
