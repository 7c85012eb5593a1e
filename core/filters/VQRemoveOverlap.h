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

// Replaces the layer's closed paths by their union; open paths stay as they are. Removes the
// corner and cap component hints (types 16 and 17). False with *error when clipping fails.
bool removeOverlaps(VQLayer* layer, const RemoveOverlapOptions& options, QString* error = nullptr);

}  // namespace vq::filters
