/*
 * Builds an SVG document as text. pathData() turns a layer's nodes into path commands, drawLayer()
 * wraps them in an element with the current fill and appends it to the body, and svgDoc() puts the
 * root around the body without changing the pen. A fill holds for later layers until it is set
 * again. startGlyph() empties the body and resets the fill, so a pen used for another document has
 * to pass through it first.
 */
#include "core/model/VQSVGPen.h"

#include <cmath>
#include <vector>

#include "core/model/VQModel.h"

namespace {
QString num(double v) {
  // Catches negative zero too, which negating y makes of points on the baseline and which would
  // print as "-0".
  if (v == 0) return QStringLiteral("0");
  return QString::number(v, 'g', 10);
}
QString point(QPointF p) { return num(p.x()) + u' ' + num(-p.y()); }
}  // namespace

void VQSVGPen::startGlyph(const VQLayer*) {
  body_.clear();
  fill_ = QStringLiteral("context-fill");
  fillOpacity_.clear();
}

void VQSVGPen::setFillColor(const QColor& color) {
  const QColor c = color.toRgb();
  fill_ = c.name(QColor::HexRgb);
  // Three decimals are kept: an alpha of 128 gives 0.502. An opaque colour leaves the text empty,
  // and drawLayer() then omits the attribute.
  fillOpacity_ = c.alpha() == 255 ? QString() : num(std::round(c.alphaF() * 1000) / 1000);
}

void VQSVGPen::setFillColorString(const QString& fill) {
  fill_ = fill;
  fillOpacity_.clear();
}

QString VQSVGPen::pathData(const VQLayer& layer, bool ignoreOpenPath) {
  QString d;
  for (const auto& path : layer.paths()) {
    const auto& nodes = path->nodes();
    const size_t n = nodes.size();
    if (n == 0 || (!path->closed() && ignoreOpenPath)) continue;
    // A closed path starts at its last on-curve node; an open one at its first node.
    size_t start = 0;
    if (path->closed()) {
      // The node count serves as the mark for no on-curve node found.
      start = n;
      for (size_t i = n; i-- > 0;)
        if (nodes[i]->type() != OFFCURVE) {
          start = i;
          break;
        }
      if (start == n) continue;  // only off-curve points: nothing a renderer draws
    }
    d += u'M' + point(nodes[start]->position());
    std::vector<QPointF> off;
    // A closed path comes back to its start node, so its last curve is written out before the Z.
    const size_t steps = path->closed() ? n : n - 1;
    for (size_t k = 1; k <= steps; ++k) {
      const VQNode& node = *nodes[(start + k) % n];
      if (node.type() == OFFCURVE) {
        off.push_back(node.position());
        continue;
      }
      const QPointF p = node.position();
      if (node.type() == CURVE && off.size() == 2) {
        d += u'C' + point(off[0]) + u' ' + point(off[1]) + u' ' + point(p);
      } else if (node.type() == CURVE && off.size() == 1) {
        d += u'Q' + point(off[0]) + u' ' + point(p);
      } else if (node.type() == QCURVE || (node.type() == CURVE && off.size() > 2)) {
        // Implied on-curve points halfway between consecutive off-curve points.
        for (size_t i = 0; i + 1 < off.size(); ++i) d += u'Q' + point(off[i]) + u' ' + point((off[i] + off[i + 1]) / 2);
        // With off-curve points A and B and the end P, the loop above wrote A with the midpoint of
        // A and B; this adds B with P.
        if (!off.empty()) d += u'Q' + point(off.back()) + u' ' + point(p);
        else d += u'L' + point(p);
      } else {
        // Line nodes, and curve nodes without handles, end up here; off-curve points gathered
        // before a line node are dropped.
        d += u'L' + point(p);
      }
      off.clear();
    }
    if (path->closed()) d += u'Z';
  }
  return d;
}

void VQSVGPen::drawLayer(const VQLayer& layer, bool ignoreOpenPath) {
  const QString d = pathData(layer, ignoreOpenPath);
  if (d.isEmpty()) return;
  // The fill may be free text from setFillColorString(), and a bare quote in it would end the
  // attribute early.
  body_ += QStringLiteral("<path fill=\"%1\"").arg(fill_.toHtmlEscaped());
  if (!fillOpacity_.isEmpty()) body_ += QStringLiteral(" fill-opacity=\"%1\"").arg(fillOpacity_);
  body_ += QStringLiteral(" d=\"%1\"/>").arg(d);
}

void VQSVGPen::endGlyph(const VQLayer*) {}

QString VQSVGPen::svgDoc(const QString& rootId) const {
  QString root = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\"");
  if (!rootId.isEmpty()) root += QStringLiteral(" id=\"%1\"").arg(rootId.toHtmlEscaped());
  return body_.isEmpty() ? root + QStringLiteral("/>") : root + u'>' + body_ + QStringLiteral("</svg>");
}
