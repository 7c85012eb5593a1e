#pragma once
// Shadow accents: with an anchor of a layer selected, the marks that attach to it (vezozu whose
// layer of the same master has the anchor of the same name with an underscore in front) are drawn
// greyed in place, so the designer sees how they sit while editing the base.
#include <QList>
#include <QPointF>

class VQGlyphEditViewProtocol;
class VQLayer;
class VQGlyph;

// The marks for the selected anchor of `layer` (its first selected element when that is an
// anchor); empty when nothing fits. Each with the offset that puts its anchor on the selected one.
struct VQShadowAccent {
  const VQLayer* mark = nullptr;
  QPointF offset;
};
QList<VQShadowAccent> shadowAccentsForLayer(const VQLayer* layer);

// Draws them into the view's current drawing pass, the layer's origin at the view point
// `atPoint`. Nothing when the "drawShadowAccents" default is off.
void drawShadowAccents(VQGlyphEditViewProtocol* view, const VQLayer* layer, QPointF atPoint);
