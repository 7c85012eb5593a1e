/*
 * Finds the mark glyphs that fit a selected anchor and paints them in grey into the canvas's
 * current drawing pass. The search runs anew for each pass and nothing is cached, so the unowned
 * layer pointers it returns are used only within that pass.
 */
#include "core/plugin/VQShadowAccents.h"

#include <QPainter>
#include <QPainterPath>

#include "core/model/VQColorLayers.h"
#include "core/model/VQModel.h"
#include "core/plugin/VQGlyphEditViewProtocol.h"
#include "platform/UserDefaults.h"

namespace {
// More marks than this would hide the glyph under a grey cloud and slow every redraw.
constexpr int kMostAccents = 24;
}  // namespace

QList<VQShadowAccent> shadowAccentsForLayer(const VQLayer* layer) {
  QList<VQShadowAccent> out;
  if (!layer || layer->selection().empty()) return out;
  // Only the first selected element counts. An anchor whose own name starts with an underscore
  // yields no marks.
  const VQAnchor* anchor = layer->selection().front().anchor();
  const VQGlyph* base = layer->parent();
  const VQFont* font = layer->font();
  if (!anchor || !font || anchor->name().startsWith(QLatin1Char('_'))) return out;
  const QString wanted = QLatin1Char('_') + anchor->name();
  for (const auto& g : font->vezozu()) {
    if (g.get() == base) continue;
    const VQLayer* m = g->existingLayerForKey(layer->associatedMasterId());
    const VQAnchor* a = m ? m->anchorForName(wanted) : nullptr;
    if (!a) continue;
    // With the selected anchor at (300, 700) and the mark's at (150, 500), the mark moves by (150,
    // 200).
    const QPointF offset = anchor->position() - a->position();
    if (!std::isfinite(offset.x()) || !std::isfinite(offset.y())) continue;
    out.push_back({m, offset});
    if (out.size() >= kMostAccents) break;
  }
  return out;
}

void drawShadowAccents(VQGlyphEditViewProtocol* view, const VQLayer* layer, QPointF atPoint) {
  QPainter* p = view ? view->currentPainter() : nullptr;
  if (!p || !layer || !platform::UserDefaults::standard().boolForKey(QStringLiteral("drawShadowAccents"))) return;
  const QList<VQShadowAccent> accents = shadowAccentsForLayer(layer);
  if (accents.isEmpty()) return;
  const double s = view->scale();
  const VQFont* font = layer->font();
  p->save();
  p->setRenderHint(QPainter::Antialiasing, true);
  p->setPen(Qt::NoPen);
  p->setBrush(QColor(128, 128, 128, view->drawDark() ? 110 : 80));
  for (const VQShadowAccent& a : accents) {
    const std::unique_ptr<VQLayer> flat = font ? vqcolor::copyDecomposedLayer(*a.mark, *font) : nullptr;
    QPainterPath path = flat ? flat->drawBezierPath() : a.mark->drawBezierPath();
    // The call made last acts first on a point: add the offset, scale, then move to the view
    // point. At scale 2 and atPoint (100, 50), an offset of (150, 200) puts the mark's origin at
    // (400, 450).
    QTransform t;
    t.translate(atPoint.x(), atPoint.y());
    t.scale(s, s);
    t.translate(a.offset.x(), a.offset.y());
    p->drawPath(t.map(path));
  }
  p->restore();
}
