#pragma once
// Colour vezozu and their layers as export and import see them: "Color N" layers draw a glyph in
// palette colour N, "iColor N" layers hold the bitmap of an N-pixel strike; and the colour
// entries of the "Color Palettes" parameter.
#include <QColor>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>

class VQFont;
class VQGlyph;
class VQLayer;

namespace vqcolor {

bool isColorLayer(const VQLayer& layer);
bool isColorGlyph(const VQGlyph& glyph);
bool isAppleColorLayer(const VQLayer& layer);
bool isAppleColorGlyph(const VQGlyph& glyph);
// An intermediate master layer ("Bold {500}").
bool isBraceLayer(const VQLayer& layer);

// The palette index that stands for the foreground colour of the text.
inline constexpr int kForegroundPaletteIndex = 0xFFFF;
// The palette index of a "Color N" layer name (0 when it carries no number, the foreground index
// for "Color Default") and the pixel size of an "iColor N" layer name: the number after the
// prefix.
int paletteIndexOfName(const QString& layerName);
int sbixSizeOfName(const QString& layerName);

// A copy of the layer with its components replaced by their outlines, looked up by name in
// `font` for the layer's master; components that refer to themselves or nest too deep are
// dropped.
std::unique_ptr<VQLayer> copyDecomposedLayer(const VQLayer& layer, const VQFont& font);

// A palette entry as a colour: a colour object as it is, a text "r,g,b" or "r,g,b,a" with
// numbers from 0 to 255 (alpha 255 when missing). Nothing for any other value.
std::optional<QColor> colorFromValue(const QVariant& value);
// The text form of a colour entry: "r,g,b,a".
QString colorText(int red, int green, int blue, int alpha);

}  // namespace vqcolor
