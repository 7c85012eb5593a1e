#pragma once
// What the edit view asks of the core layer for a layout and a redraw, gathered in one place:
// characters of vezozu (private codes for unencoded ones), kerning by layer, glyph metrics,
// drawing paths, the index maps, drawing callbacks and shaping.
#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/editview/VQAttributedString.h"
#include "core/VQCFIndexToCFIndexMap.h"
#include "platform/Error.h"
#include "platform/Object.h"

class VQFont;
class VQGlyph;
class VQLayer;

namespace editcore {

// The character that stands for a glyph in an edit text: its Unicode value, or a private code
// in planes 15 and 16 given by its place in the font. 0 without a glyph.
uint characterForGlyph(const VQFont* font, const VQGlyph* glyph);
// The inverse: a Unicode value, or a private code of an unencoded glyph.
VQGlyph* glyphForCharacter(const VQFont* font, uint character);
// Reads a display string ("/name", "//", "/Placeholder") into the characters of an edit text.
QString charStringFromDisplayString(const VQFont* font, const QString& displayString);
// One code point as a string (a surrogate pair above U+FFFF).
QString stringWithChar(uint c);
// The code point at i; a surrogate pair is read as one and *i moves to its second unit.
uint character32AtIndex(const QString& s, qsizetype* i);

// Kerning between two layers of one master, exceptions before groups; VQNoValue when none.
double rightKerningForLayer(const VQLayer* left, const VQLayer* right);
double bottomKerningForLayer(const VQLayer* top, const VQLayer* bottom);

// Width, ascender, (cap height), descender, (x-height), slant angle, (italic angle), slant centre.
using GlyphMetrics = std::array<double, 8>;
GlyphMetrics glyphMetricsForDirection(const VQLayer* layer, int direction);

// Closed and open outlines of a layer with its components, in glyph space.
QPainterPath drawBezierPath(const VQLayer* layer);
QPainterPath drawOpenBezierPath(const VQLayer* layer);
void setNeedUpdatePaths(const VQLayer* layer);

// Index to index: what shaping records for the layers.
using IndexMap = VQCFIndexToCFIndexMap;
using IndexMapPtr = std::shared_ptr<IndexMap>;

// Drawing callbacks by operation ("DrawBackground", "DrawInactive", "DrawForeground").
using CallbackList = std::vector<std::shared_ptr<platform::Object>>;
std::vector<std::pair<QString, CallbackList>> activeCallbacks();
CallbackList callbacksForOperation(const QString& operation);
void addCallback(const std::shared_ptr<platform::Object>& callback, const QString& operation);
void removeCallback(const platform::Object* callback, const QString& operation);

// Shaping: whether the font has a compiled font to shape with (compiled on first need), and the
// shaped string with one character per output glyph and the map from clusters; nothing when the
// text cannot be shaped.
bool hasCompositorFont(VQFont* font);
// Layer drawing: the colour of a colour layer ("Color N": entry N of the first of its master's
// "Color Palettes"; an invalid colour for the foreground entry), nothing for other layers; the
// layer's background image (a path relative to the document's folder or absolute; read once and
// kept while the file is unchanged) and whether there is one to draw.
std::optional<QColor> layerColor(const VQLayer* layer);
QImage backgroundImage(const VQLayer* layer);
bool hasImageToDraw(const VQLayer* layer);
// The whole number a text starts with (after spaces), 0 when none.
long leadingInteger(const QString& text);
// Fonts with at least this many vezozu compile their temporary font on a thread of their own.
qint64& backgroundCompileThreshold();
std::optional<VQAttributedString> composeString(const VQAttributedString& input, VQFont* font,
                                                const QStringList& featureTags, const QString& script,
                                                const QString& language, int writingDirection,
                                                IndexMap* characterIndexesByLayerIndex, platform::Error* error);
// Feature tags of the font's compiled substitution features, each once, without "aalt".
QStringList compiledFeatureTags(VQFont* font);

}  // namespace editcore
