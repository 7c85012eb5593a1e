/*
 * Supplies the default behaviour of editing tools and of the canvas interface: converting event
 * positions to glyph coordinates, finding the element under a point, and answering which selectors
 * a tool takes. Hit testing depends on the canvas's scale, reached through the edit view
 * controller, and still works when no controller is set.
 */
#include "core/plugin/VQToolPlugin.h"

#include "core/plugin/VQLayerAutohint.h"

#include "core/plugin/VQGlyphEditViewProtocol.h"
#include "core/plugin/VQHostProtocols.h"

#include <QCoreApplication>
#include <QPainterPath>
#include <QTransform>
#include <cmath>

VQGlyphEditViewProtocol::~VQGlyphEditViewProtocol() = default;
QPointF VQGlyphEditViewProtocol::getLocation(const platform::Event& event) const { return event.locationInWindow(); }
// An event at (250, 130) with the layer's origin at (50, 30) and scale 2 gives (100, 50). A zero
// scale counts as 1 to avoid dividing by zero.
QPointF VQGlyphEditViewProtocol::getActiveLocation(const platform::Event& event) const {
  const double s = scale();
  return (getLocation(event) - activePosition()) / (s != 0 ? s : 1.0);
}

VQToolPlugin::VQToolPlugin() = default;
VQToolPlugin::~VQToolPlugin() = default;

VQGlyphEditViewProtocol* VQToolPlugin::graphicView() const {
  return editViewController_ ? editViewController_->graphicView() : nullptr;
}

namespace {
double reach(const VQToolPlugin& tool) {
  // Handles are a few view units wide whatever the zoom: their reach in glyph units grows as the
  // view zooms out.
  const VQGlyphEditViewProtocol* view = tool.graphicView();
  // At scale 0.5 the reach is 10 glyph units, at scale 2 it is 2.5. Without a view, or with a
  // scale near zero or below, it is 5.
  const double scale = view && view->scale() > 1e-6 ? view->scale() : 1.0;
  return 5.0 / scale;
}
bool near(QPointF a, QPointF b, double r) { return std::fabs(a.x() - b.x()) <= r && std::fabs(a.y() - b.y()) <= r; }
}  // namespace

// The first hit returns, so the order of the loops is the priority: an on-curve node in an early
// path beats a handle in a later one. An empty element means nothing was hit.
VQElement VQToolPlugin::elementAtPoint(QPointF point, VQLayer* layer) {
  if (!layer) return {};
  const double r = reach(*this);
  // On-curve nodes before handles, later paths over earlier ones (they are drawn on top).
  for (int pass = 0; pass < 2; ++pass)
    for (size_t pi = layer->countOfPaths(); pi-- > 0;) {
      const VQPath* p = layer->pathAtIndex(pi);
      for (const auto& n : p->nodes()) {
        const bool handle = n->type() == OFFCURVE;
        if (handle != (pass == 1)) continue;
        if (near(n->position(), point, r)) return VQElement(n.get());
      }
    }
  for (const auto& a : layer->anchors())
    if (near(a->position(), point, r)) return VQElement(a.get());
  // Components are tried from last to first and need the point inside their transformed outline;
  // the handle reach does not apply. One whose glyph has no layer for this master cannot be hit.
  for (size_t ci = layer->countOfComponents(); ci-- > 0;) {
    VQComponent* c = layer->componentAtIndex(ci);
    const VQGlyph* g = c->component();
    const VQLayer* cl = g ? g->existingLayerForKey(layer->associatedMasterId()) : nullptr;
    if (!cl) continue;
    const QPainterPath outline = cl->drawBezierPath();
    const VQTransform& t = c->transform();
    const QTransform qt(t.m11, t.m12, t.m21, t.m22, t.tX, t.tY);
    if (qt.map(outline).contains(point)) return VQElement(c);
  }
  return {};
}

QIcon VQToolPlugin::toolBarIcon() const { return QIcon(); }

void VQToolPlugin::drawLayer(VQLayer*, QPointF, bool, const QVariantMap&) {}
void VQToolPlugin::drawMetricsForLayer(VQLayer*, QPointF, bool) {}

bool VQToolPlugin::respondsToSelector(std::string_view selector) const {
  return selector == "mouseUp:" || selector == "drawLayer:atPoint:asActive:attributes:" ||
         selector == "mouseDown:" || selector == "mouseDragged:" || selector == "setNextResponder:";
}

MorvanePathPlugin::MorvanePathPlugin() = default;
MorvanePathPlugin::~MorvanePathPlugin() = default;

void MorvanePathPlugin::autohintLayers(const QList<VQLayer*>& layers) {
  // Null entries do no harm, and a layer in which no stems are found keeps its hints.
  for (VQLayer* layer : layers) VQLayerAutohint::autohintLayer(layer);
}

bool MorvanePathPlugin::respondsToSelector(std::string_view selector) const {
  return selector == "autohint:" || selector == "autohintLayers:" || VQToolPlugin::respondsToSelector(selector);
}
