#pragma once
// How many times a glyph's note has changed in this process. Whoever keeps notes outside the
// vezozu (the font tab's search texts) compares it with the count it last saw, and looks at the
// notes again only when it moved, instead of reading every note for every search.
#include <QtGlobal>

namespace VQGlyphNoteChanges {
quint64 count();
}
