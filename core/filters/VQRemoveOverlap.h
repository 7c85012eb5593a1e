#pragma once
// Overlap removal that keeps curves: closed outlines are flattened with every sample tagged by
// its segment and parameter, united by polygon clipping, and each surviving run of one original
// segment is rebuilt as that segment's exact sub-curve. Lines stay lines; intersection points
// become on-curve nodes; outer contours come out counter-clockwise, counters clockwise.
#include <QString>

class VQLayer;

namespace vq::filters {

struct RemoveOverlapOptions {
  // Positions are rounded to multiples of this when above zero.
  double gridSize = 0;
};

// Draws the layer's corner and cap components into its outline (types 16 and 17; the hints are
// removed), then replaces the closed paths by their union; open paths stay as they are. False with *error when clipping fails.
bool removeOverlaps(VQLayer* layer, const RemoveOverlapOptions& options, QString* error = nullptr);

}  // namespace vq::filters
