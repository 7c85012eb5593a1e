#include "core/fontview/VQLayerDrawing.h"

#include "core/model/VQModel.h"

#include <QPainter>
#include <QTransform>
#include <algorithm>

namespace VQLayerDrawing {

namespace {

constexpr int kMaxComponentDepth = 16;

void flushQuadratic(QPainterPath* out, const std::vector<QPointF>& offs, QPointF on) {
  // Consecutive off-curve points of a quadratic run imply on-curve points half way between them.
  for (size_t i = 0; i < offs.size(); ++i) {
    QPointF end = i + 1 < offs.size() ? (offs[i] + offs[i + 1]) / 2 : on;
    out->quadTo(offs[i], end);
  }
}

void segmentTo(QPainterPath* out, const VQNode& node, std::vector<QPointF>& offs) {
  const QPointF p = node.position();
  if (offs.empty()) {
    out->lineTo(p);
  } else if (node.type() == QCURVE || offs.size() != 2) {
    if (node.type() == CURVE && offs.size() == 1)
      out->quadTo(offs[0], p);
    else if (node.type() == CURVE)
      out->cubicTo(offs.front(), offs[offs.size() - 1], p);
    else
      flushQuadratic(out, offs, p);
  } else {
    out->cubicTo(offs[0], offs[1], p);
  }
  offs.clear();
}

void appendLayer(const VQLayer* layer, const QTransform& t, QPainterPath* out, int depth) {
  if (!layer || depth > kMaxComponentDepth) return;
  QPainterPath own;
  for (const auto& p : layer->paths()) appendPath(*p, &own);
  out->addPath(t.map(own));
  VQFont* font = layer->font();
  for (const auto& c : layer->components()) {
    VQGlyph* g = c->component();
    if (!g || !font) continue;
    VQLayer* cl = g->existingLayerForKey(layer->associatedMasterId());
    if (!cl && font->countOfFontMasters() > 0) cl = g->existingLayerForKey(font->fontMasterAtIndex(0)->id());
    const VQTransform& m = c->transform();
    QTransform ct(m.m11, m.m12, m.m21, m.m22, m.tX, m.tY);
    appendLayer(cl, ct * t, out, depth + 1);
  }
}

}  // namespace

void appendPath(const VQPath& path, QPainterPath* out) {
  const auto& nodes = path.nodes();
  const size_t n = nodes.size();
  if (n == 0) return;
  std::vector<QPointF> offs;
  if (!path.closed()) {
    out->moveTo(nodes[0]->position());
    for (size_t i = 1; i < n; ++i) {
      if (nodes[i]->type() == OFFCURVE)
        offs.push_back(nodes[i]->position());
      else
        segmentTo(out, *nodes[i], offs);
    }
    return;
  }
  size_t start = n;
  for (size_t i = 0; i < n; ++i)
    if (nodes[i]->type() != OFFCURVE) {
      start = i;
      break;
    }
  if (start == n) {
    // Only off-curve points: a closed quadratic loop whose on-curve points are all implied.
    if (n < 2) return;
    QPointF first = (nodes[n - 1]->position() + nodes[0]->position()) / 2;
    out->moveTo(first);
    for (size_t i = 0; i < n; ++i) offs.push_back(nodes[i]->position());
    flushQuadratic(out, offs, first);
    out->closeSubpath();
    return;
  }
  out->moveTo(nodes[start]->position());
  for (size_t k = 1; k <= n; ++k) {
    const VQNode& node = *nodes[(start + k) % n];
    if (node.type() == OFFCURVE)
      offs.push_back(node.position());
    else
      segmentTo(out, node, offs);
  }
  out->closeSubpath();
}

QPainterPath bezierPath(const VQLayer* layer) {
  QPainterPath out;
  out.setFillRule(Qt::WindingFill);
  appendLayer(layer, QTransform(), &out, 0);
  return out;
}

VQGlyphMetrics glyphMetrics(const VQLayer* layer) {
  VQGlyphMetrics m;
  if (!layer) return m;
  m.width = layer->width();
  VQFont* font = layer->font();
  const VQFontMaster* master = font ? font->fontMasterForId(layer->associatedMasterId()) : nullptr;
  if (master) {
    m.ascender = master->ascender();
    m.capHeight = master->capHeight();
    m.descender = master->descender();
    m.xHeight = master->xHeight();
    m.italicAngle = master->italicAngle();
  } else {
    m.ascender = 800;
    m.capHeight = 700;
    m.descender = -200;
    m.xHeight = 500;
  }
  m.vertWidth = layer->vertWidth() == VQNoValue ? m.ascender - m.descender : layer->vertWidth();
  return m;
}

Fit fitInFrame(const QRectF& g, const VQGlyphMetrics& m) {
  Fit f;
  double extent = (m.ascender - m.descender) * 1.3;
  if (extent <= 0) extent = 1300;
  f.scale = g.height() / extent;
  // Wide glyphs shrink until they fit the frame's width.
  if (m.width * f.scale > g.width() * 0.95 && m.width > 0) f.scale = g.width() * 0.95 / m.width;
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
  painter->fillPath(t.map(bezierPath(layer)), *color);
  painter->restore();
}

}  // namespace VQLayerDrawing
