#pragma once
// PostScript stem hints for a layer, found from its own outlines: a flat or extreme edge with ink
// on one side is paired with the nearest edge facing it across the ink, when the two overlap and
// lie no further apart than a stem can be. Each stem becomes a hint from the node of its lower (or
// left) edge to the node of its upper (or right) edge, so it follows the outline when nodes move.
#include <QList>
#include <QString>
#include <vector>

class VQLayer;

namespace VQLayerAutohint {

struct Stem {
  bool horizontal = false;  // a horizontal stem: the two edges are at two heights
  int originPath = -1, originNode = -1;
  int targetPath = -1, targetNode = -1;
  double position = 0;  // lower (left) edge
  double width = 0;
};

// The stems of the layer's closed paths, horizontal ones first, each kind from bottom (left) to
// top (right). maxWidth: the widest distance that still counts as a stem.
std::vector<Stem> stemsOfLayer(const VQLayer* layer, double maxWidth);

// Replaces the layer's PostScript stem and ghost hints (flex and every other kind stay) by the
// stems found; one undo step of the layer's glyph. Returns how many stems were added.
int autohintLayer(VQLayer* layer);

}  // namespace VQLayerAutohint
