#pragma once
// What the TrueType glyph records need of the outline model: a path's segments with the nodes
// they come from, quadratic paths and their first TrueType point, extreme and inflection points,
// and the preparation of a layer's components for export as components.
#include <vector>

#include "core/geometry/VQPathSegment.h"

class VQFont;
class VQLayer;
class VQPath;

namespace morvane::truetype {

// One segment of a path with the indexes of its nodes: the node it ends at and its handles (both
// the same node for a curve with one handle; -1 for a line).
struct VQNodeSegment {
  VQPathSegment segment;
  long endNode = -1;
  long firstHandle = -1;
  long secondHandle = -1;
};

// The segments of a path in its own order: the first ends at the path's first on-curve node. A
// closed path's first segment comes from its last on-curve node; an open path has no closing
// segment. A curve with one handle becomes the cubic of the same shape; a run of three or more
// off-curve points stays a quadratic run. No segments for a path without on-curve nodes.
std::vector<VQNodeSegment> pathSegments(const VQPath& path);

// The path is drawn in quadratic segments already: it has quadratic on-curve nodes, or is closed
// and has off-curve nodes only.
bool hasTrueTypeOutline(const VQPath& path);

// The node that becomes the first TrueType point of a quadratic contour written backwards: the
// node before the last one, so that the points come in the order of a cubic path's.
long indexOfTTStartNode(const VQPath& path);

// Splits the layer's cubic segments at their extremes and inflections, where the new node lies at
// least a unit away from the ends; the shape does not change.
void addExtremeAndInflectionPoints(VQLayer* layer);

// Prepares a layer's components for a TrueType export. A glyph record holds either contours or
// components, so a layer keeps its components only when every one of them can stay a component:
// the layer has no paths, every component refers to an exporting glyph of the font, its matrix
// fits the 2.14 numbers and its offset 16 bits, it is not scaled, turned or mirrored (unless
// `keepTransformed`), and no two components overlap (unless `keepOverlapping`). Otherwise every
// component becomes contours (mirrored ones reversed, so the outline keeps its direction);
// components of missing glyphs and of the glyph itself draw nothing and are removed.
void prepareComponentsForTrueTypeExport(VQLayer* layer, bool keepOverlapping, bool keepTransformed);

}  // namespace morvane::truetype
