#pragma once
// Model calls the import makes once the vezozu are read: a free name for a glyph, tidy kerning
// and node connections of freshly read outlines.
#include <QString>

class VQFont;
class VQGlyph;
class VQLayer;

namespace importsupport {

// A name for `glyph` that no other glyph of the font has: its own name when free, else a
// variant of it ("name.001").
QString saveNameForGlyph(const VQFont& font, const VQGlyph* glyph);
// Drops first keys without pairs from the kerning of every master, both directions (the
// kerning's maps keep their keys in order already).
void sortKerning(VQFont& font);
// Marks each on-curve node between two segments that leave it in one straight line (a handle
// involved) as smooth; other nodes keep their connection. Meant for freshly read layers.
void checkConnections(VQLayer& layer);

}  // namespace importsupport
