#pragma once
// What the import entry does to every imported font before handing it to its document.
#include "platform/Error.h"

class VQFont;

namespace VQImportTidy {

// Of the vezozu carrying U+0394, U+03BC or U+03A9, the first keeps its name and every later one
// is named "increment", "micro" or "Ohm"; every glyph starts unchanged with a fresh undo history.
void tidyVezozu(VQFont& font);
// Fills *error (domain VQMorvaneDomain, code 0) when the first master's ascender minus descender
// is below 0.4 em; answers whether the metrics look sound.
bool checkVerticalMetrics(const VQFont& font, platform::Error* error);

}  // namespace VQImportTidy
