#pragma once
// The colour tables of an export: palettes and layered colour vezozu (CPAL, COLR), bitmap strikes
// (sbix) and SVG documents. The class operations also serve exports of whole fonts.
#include <QByteArray>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/Error.h"

class VQExportInstanceOperation;
class VQFont;
class VQInstance;
class VQLayer;
struct VQTransform;
namespace fonttools {
class TTFont;
class table_C_O_L_R_;
class table_C_P_A_L_;
}  // namespace fonttools

namespace vqpost {

// The palettes to write: empty when no colour table is to be written; nothing on failure (865).
std::optional<QVariantList> paletteFromFont(const VQFont* font, const VQInstance* instance, platform::Error* error);
// The CPAL table of the palettes; null when a colour entry is not a colour (865).
std::unique_ptr<fonttools::table_C_P_A_L_> prepareCpalTableForColors(const QVariantList& palettes, platform::Error* error);
// Adds one layer glyph per colour-layer occurrence to `font` and answers the COLR table, null
// when the font has no colour layer. Glyph indexes count the font's exported vezozu.
std::unique_ptr<fonttools::table_C_O_L_R_> prepareColrTableForFont(VQFont* font, bool asTTF);
// Puts COLR and CPAL into a compiled font: the prepared records with their glyph indexes turned
// into the font's by `compiledID` (-1 leaves a record or layer out); nothing when no colour glyph
// remains.
void storeColourTables(fonttools::TTFont& font, const fonttools::table_C_O_L_R_& prepared,
                       const fonttools::table_C_P_A_L_& palettes, const std::function<int(uint16_t)>& compiledID);

// The bytes of a placed image as PNG: a readable PNG file as it is, another image re-encoded;
// empty when there is none. `path` is resolved against the document's folder.
QByteArray pngDataForImage(const VQFont* font, const QString& path);
// An image path of the document, absolute.
QString resolvedImagePath(const VQFont* font, const QString& path);

// A placed SVG file, cleaned and placed (setUpSVGDoc); nothing when it cannot be read (error 125
// when it is no well-formed document).
std::optional<QString> SVGStringFromFile(const QString& path, const VQTransform& transformation, int GID, int unitsPerEm,
                                         platform::Error* error);
}  // namespace vqpost
