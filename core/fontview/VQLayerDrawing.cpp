/*
 * Scales and centres a layer's outline in a frame: fitInFrame turns a metrics record into a scale
 * and a baseline origin, and drawInFrame maps the path through both before filling it.
 */
#include "core/fontview/VQLayerDrawing.h"

#include "core/model/VQModel.h"

#include <QPainter>
#include <QPainterPath>
#include <QTransform>
#include <algorithm>

namespace VQLayerDrawing {

VQGlyphMetrics glyphMetrics(const VQLayer* layer) { return layer ? layer->glyphMetricsForDirection(0) : VQGlyphMetrics(); }

Fit fitInFrame(const QRectF& g, const VQGlyphMetrics& m) {
  Fit f;
  double extent = (m.ascender - m.descender) * 1.3;
  if (extent <= 0) extent = 1300;
  f.scale = g.height() / extent;
  // Wide glyphs shrink until they fit the frame's width.
  if (m.width * f.scale > g.width() * 0.95 && m.width > 0) f.scale = g.width() * 0.95 / m.width;
  // For a 100 by 130 frame and a glyph 600 wide, ascender 800, descender -200: extent 1300, scale
  // 0.1, so x is 20 and y is 65 - 30 = 35.
  f.origin = QPointF(g.x() + (g.width() - m.width * f.scale) / 2,
                     g.y() + g.height() / 2 - (m.ascender + m.descender) * f.scale / 2);
  return f;
}

void drawInFrame(const VQLayer* layer, QPainter* painter, const QRectF& frame, const QColor* color,
                 const VQGlyphMetrics& metrics) {
  if (!layer || !color || !painter) return;
  const Fit f = fitInFrame(frame, metrics);
  QTransform t;
  t.translate(f.origin.x(), f.origin.y());
  t.scale(f.scale, f.scale);
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, true);
  painter->fillPath(t.map(layer->drawBezierPath()), *color);
  painter->restore();
}

}  // namespace VQLayerDrawing
