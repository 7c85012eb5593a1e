#pragma once
// A layer drawn small, as the glyph grid's cells draw it: the layer's drawn outline (paths,
// components, corner and cap components) fitted into a frame by its metrics record.
#include "core/model/VQModel.h"

#include <QColor>
#include <QRectF>

class QPainter;

namespace VQLayerDrawing {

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
