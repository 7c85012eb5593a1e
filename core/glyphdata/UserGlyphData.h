#pragma once
// A user's own glyph data, read from an XML file (often "GlyphData.xml" beside a font) whose
// entries override or extend the built-in ones:
//
//   <?xml version="1.0" encoding="UTF-8"?>
//   <glyphData>
//     <glyph name="A-cy" unicode="0410" altNames="afii10017"/>
//     <glyph name="a.sc" category="Letter" subCategory="Lowercase" script="latin"/>
//     <glyph unicode="E000" name="logo" category="Symbol" description="COMPANY LOGO"/>
//   </glyphData>
//
// Attributes of <glyph>, all optional: name; unicode (hexadecimal values separated by commas,
// the first is the main one; an empty value removes them); category; subCategory; script;
// production (the name in exported fonts); altNames (names separated by commas); description.
// An entry starts from the built-in entry of its first unicode, or else of its name, and the
// attributes it gives replace that entry's values; an entry that matches no built-in one must
// have a name. No name or code point may be claimed by two entries of the file.
#include <QHash>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "core/glyphdata/Errors.h"
#include "core/glyphdata/VQGlyphInfo.h"
#include "platform/Error.h"

namespace glyphdata {

struct UserGlyphData {
  std::vector<VQGlyphInfo> entries;
  QHash<QString, qsizetype> byName;      // names and alternative names
  QHash<char32_t, qsizetype> byCodePoint;
};

// The built-in entry a user entry starts from, by code point or by name; false when none.
using BaseByCodePoint = std::function<bool(char32_t, VQGlyphInfo*)>;
using BaseByName = std::function<bool(const QString&, VQGlyphInfo*)>;

// Reads the XML text of a user file. `fileName` only names the file in error texts.
bool parseUserGlyphData(const QByteArray& xml, const QString& fileName,
                        const BaseByCodePoint& baseByCodePoint, const BaseByName& baseByName,
                        UserGlyphData* out, platform::Error* error);

}  // namespace glyphdata
