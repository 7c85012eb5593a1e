#pragma once
// Cutting outlines along a straight line, and the path edits behind it: crossings of a line with a
// layer's outlines, path times, the nearest point of a path, node insertion and removal, dividing a
// path at a node and reconnecting outlines across a cut.
//
// Path times: the segment that ends at the on-curve node with index e spans the times (e − 1, e],
// time e − 1 + t at curve parameter t. A closed path's first node ends its last segment (the path
// starts at its last node), so it has the time n, the count of nodes, and never 0: only an open
// path's start has time 0.
//
// Crossings: a line through a node counts once where the outline crosses there and not at all where
// it only touches; a tangent touch inside a segment is no crossing; a segment lying along the line
// gives none of its own. So crossings along a line pair up inside with outside.
#include <QPointF>
#include <QString>
#include <vector>

class VQHint;
class VQLayer;
class VQNode;
class VQPath;

struct VQLineCrossing {
  QPointF point;
  double lineTime = 0;  // 0 at the line's start, 1 at its end
  size_t pathIndex = 0;
  double pathTime = 0;
};

// The crossings of the segment start→end with the layer's own paths, ordered along the line (ties
// in path order).
std::vector<VQLineCrossing> VQCrossingsOfPaths(const VQLayer& layer, QPointF start, QPointF end);
// The start, the crossings with the layer's outlines (components taken apart into outlines) in
// order along the line, and the end.
std::vector<QPointF> calculateIntersections(const VQLayer& layer, QPointF start, QPointF end);

// Orders points by their place along the line start→end. A comparison of x, then y, puts points of
// a vertical line in the wrong order when x carries rounding noise.
void VQPointSort(std::vector<QPointF>& points, QPointF start, QPointF end);

QPointF pointAtPathTime(const VQPath& path, double pathTime);
// The point of the path nearest p and its path time; (VQNoValue, 0) for a path without segments.
QPointF nearestPointOnPath(const VQPath& path, QPointF p, double* pathTime);
// Splits the segment at that time exactly (a curve into two curves) and answers the new on-curve
// node; at a node's own time, or the start of a segment, answers that node. Null when the time is
// outside the path or its segment cannot be split.
VQNode* insertNodeWithPathTime(VQPath& path, double pathTime);

// Opens a closed path at the node (the node then starts and ends it), or splits an open path in two
// there; answers the node that ends the outline before the division point (the end of the opened
// path, or the end of the first part). Null for an open path's first or last node.
VQNode* dividePathAtNode(VQLayer& layer, VQNode* node);
// Reconnects the outlines across a cut at two nodes: two nodes of one closed contour make two closed
// contours, joined by straight lines between them; nodes of two closed contours make one, through a
// zero-width slit between the nodes (the next cut through it separates it again). Open paths are
// divided at the nodes instead. The offset is the gap between the pieces; only 0 is supported.
void reconectNodes(VQLayer& layer, VQNode* node1, VQNode* node2, double offset);

// Removes a node. The shape-keeping form removes an on-curve node between two curves by one curve
// whose handles carry on the outer ones (an exact undo of a split at the chord ratio), and an
// off-curve node with its partner (the curve becomes a line). The plain form removes an on-curve
// node together with its handles. A path left with fewer than two on-curve nodes goes. False when
// the node is not in the path.
bool removeNodeCheckKeepShape(VQPath& path, VQNode* node);
bool removeNodeCheck(VQPath& path, VQNode* node);

// Hints hold their nodes by index; edits that rebuild paths keep them by the nodes' places.
struct VQSavedHints {
  struct Entry {
    VQHint* hint;
    QPointF origin, target;
    bool hasOrigin, hasTarget;
  };
  std::vector<Entry> entries;
};
VQSavedHints saveHints(const VQLayer& layer);
void restoreHints(VQLayer& layer, const VQSavedHints& saved);

// The knife: cuts the layer's outlines along the line. Consecutive crossings pair up (the first
// with the second, the third with the fourth...; an odd last one with the line's end) and each pair
// gets nodes joined across the cut; a line with one crossing only puts a node there on every path
// within 4 units; none changes nothing.
void cutPathsInLayer(VQLayer& layer, QPointF start, QPointF end);
// Only inserts on-curve nodes where the line crosses the outlines, on every path at a crossing.
void addNodesInLayer(VQLayer& layer, QPointF start, QPointF end);
