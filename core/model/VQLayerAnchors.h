#pragma once
// Anchors of a layer together with those its components bring: a composite "Aacute" offers the
// "bottom" of its "A" and the "top" of its "acutecomb", placed where the components stand.
#include <QHash>
#include <QPointF>
#include <QString>

class VQLayer;

// Name → position in the layer's coordinates. The layer's own anchors win; of the components, a
// later one's anchor replaces an earlier one's ("top" of a mark placed on top); the components'
// mark anchors (names beginning with "_") are not passed on. Components are followed to a depth
// of a few levels, and a glyph that contains itself is not entered again.
QHash<QString, QPointF> VQLayerAnchorsTraversingComponents(const VQLayer& layer);
