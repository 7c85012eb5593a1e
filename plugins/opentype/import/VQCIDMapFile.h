#pragma once
// The CID map files of the character collections ("MapFile<Registry>-<Ordering>.txt"), made
// when the plug-in is built from the collections' Unicode CMaps: one line per code point, "CID,
// glyph name, code point" tab-separated, in CID order; within a CID a character without a Unicode
// decomposition comes first, then the lower code point. The import names a CID by its first line;
// the CID export finds a CID for every name.
#include <QByteArray>
#include <QString>
#include <functional>

namespace morvane::opentype {

// The map file for the CMap `cmapText`. `nameForCodePoint` gives the glyph database's name of a
// code point (empty for none); a code point without a name, or whose name a lower code point
// has taken already, makes no line. The CMap's copyright lines lead the file, as lines the
// readers skip (they hold no tab).
QByteArray VQCIDMapFileFromCMap(const QByteArray& cmapText, const std::function<QString(char32_t)>& nameForCodePoint);

}  // namespace morvane::opentype
