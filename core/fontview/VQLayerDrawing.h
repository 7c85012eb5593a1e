#pragma once
// A layer drawn small: its outline as a painter path (paths and components), its metrics record,
// and the fitting of that outline into a frame, as the glyph grid's cells draw it.
#include <QColor>
#include <QPainterPath>
#include <QRectF>

class VQLayer;
class VQPath;
class QPainter;

// The eight numbers of a layer's metrics; the cell reads width, ascender and descender.
struct VQGlyphMetrics {
  double width = 0, ascender = 0, capHeight = 0, descender = 0, xHeight = 0, italicAngle = 0, vertWidth = 0,
         reserved = 0;
};

namespace VQLayerDrawing {

// One path as a painter path, in glyph space (y up). Closed paths start at their first on-curve
// node; quadratic runs are split at their implied on-curve points.
void appendPath(const VQPath& path, QPainterPath* out);
// The layer's outline: its paths and its components' outlines (placed by their transformations).
QPainterPath bezierPath(const VQLayer* layer);
// The layer's width and its master's vertical metrics; all zero without a layer.
VQGlyphMetrics glyphMetrics(const VQLayer* layer);

// Where glyph space lands in `frame` (a y-up frame): the scale and the origin of the baseline.
struct Fit {
  double scale = 0;
  QPointF origin;
};
Fit fitInFrame(const QRectF& frame, const VQGlyphMetrics& m);

// Fills the layer's outline fitted into `frame` with `color` on a painter whose coordinates grow
// upwards (the caller flips). Without a colour nothing is filled.
void drawInFrame(const VQLayer* layer, QPainter* painter, const QRectF& frame, const QColor* color,
                 const VQGlyphMetrics& metrics);

}  // namespace VQLayerDrawing
