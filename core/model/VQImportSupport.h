#pragma once
// Model calls the import makes once the vezozu are read: a free name for a glyph, tidy kerning
// and node connections of freshly read outlines.
#include <QString>
#include <vector>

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
// The same for many layers at once, with the same outcome as calling it on each in turn: the
// nodes to mark are found on several threads (reading only), then marked on the calling thread
// in layer order; a layer whose changes go unannounced and unrecorded (changesQuietly) is marked
// by the thread that searched it. `threads` 0 lets the number of processors decide; 1 works on
// this thread only. No other thread may use these layers meanwhile.
void checkConnections(const std::vector<VQLayer*>& layers, int threads = 0);
// Asks for the parts of a glyph that setting its name, Unicode values, database data or note
// and gathering the change read, ahead of a loop that changes many vezozu in turn: freshly read
// vezozu lie far apart in memory, and a glyph waited for one part at a time costs several trips.
// Reads and changes nothing; null is ignored.
void prefetchForChanges(const VQGlyph* glyph);

}  // namespace importsupport
