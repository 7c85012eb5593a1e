#pragma once
// Shapes an edit text with the font's compiled features (its temporary font, see
// VQFont::compileTempFontError) through HarfBuzz. Only substitution matters to the edit view:
// the result names the output glyphs, positions come from the layout's own widths and kerning.
#include <QString>
#include <QStringList>
#include <optional>

#include "platform/Error.h"

class VQFont;
class VQCFIndexToCFIndexMap;

class VQFeatureComposer {
 public:
  // Shapes `string` (UTF-16; lone surrogates and unknown characters pass as they are) with exactly
  // the given features on: HarfBuzz's own default features are switched off unless listed.
  // `script` and `language` are OpenType tags ("arab", "TRK "); an empty script or "DFLT" lets the
  // text choose. Writing direction 1 shapes right to left, 2 and 3 top to bottom, else left to
  // right.
  //
  // The result holds one character per output glyph, in text order: the glyph's character in the
  // font (VQFont::characterForGlyph; U+0081 for the placeholder). `characterIndexesByLayerIndex`
  // (cleared first) gets, for output glyph k, the code-unit index in `string` of the character it
  // came from (its cluster), and for the key equal to the number of glyphs the length of `string`.
  // Without a current temporary font, or when shaping fails, the result is empty (nullopt) with
  // *error filled; the map is then left empty.
  static std::optional<QString> composeString(const QString& string, VQFont* font, const QStringList& featureTags,
                                              const QString& script, const QString& language, int writingDirection,
                                              VQCFIndexToCFIndexMap* characterIndexesByLayerIndex,
                                              platform::Error* error = nullptr);
};
