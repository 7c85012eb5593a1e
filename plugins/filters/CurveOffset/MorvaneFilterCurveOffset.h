#pragma once
// The curve-offset filter's path step: a path offset to one side, or turned into the closed
// outline of a stroke along it with butt caps, its offset segments joined at miters.
#include <memory>
#include <optional>
#include <vector>

#include "core/geometry/VQPathSegment.h"

class VQPath;

class MorvaneFilterCurveOffset {
 public:
  // The offset (or stroke) of `path`: each result path closed when the path is closed or a stroke
  // is made; a closed path stroked gives the reverse-side contour, then the forward-side one.
  // Positive distances move a counter-clockwise contour outwards. Quadratic runs are offset as
  // the cubics they equal. Non-finite distances or positions give no paths.
  static std::vector<std::unique_ptr<VQPath>> offsetPath(const VQPath& path, double offsetX, double offsetY, bool makeStroke,
                                                         double position = 0.5, unsigned capStyle = 0,
                                                         bool keepCompatibleOutlines = true);
  // One segment to the right of its direction (of the reversed direction with `reverse`); a cubic
  // that cannot be offset as a curve (handles collapsed onto its chord) is offset as the straight
  // cubic along its chord. No value for segments of another kind.
  static std::optional<VQPathSegment> offsetSegment(const VQPathSegment& segment, double offsetX, double offsetY, bool reverse);
  // Appends the cap from `in` to `out` to the segments: nothing when they are within 1 unit; a
  // straight segment for butt caps. Round caps need the round-font filter's arc, which this build
  // does not have: they are left out, as when that filter is missing.
  static void addLineCap(std::vector<VQPathSegment>& segments, VQPoint in, VQPoint out, unsigned capStyle, double offsetX,
                         double offsetY);
  // Makes consecutive segments meet: at a miter no longer than 3 times the larger distance, else
  // by a bevel; with `keep` without adding segments.
  static void connectOffsettedSegments(std::vector<VQPathSegment>& segments, bool closed, double limitX, double limitY, bool keep);
};
