// Offsetting straight lines, the distance of a point from a cubic, and fitting a cubic's handles
// to points: what outline offsetting builds on. Standard library only.
#pragma once

#include "VQGeometryTypes.h"

#include <cstddef>

// Moves the line a→b to its right-hand side (the right normal of its direction, (dy, −dx)), the
// unit normal scaled per axis by offsetX and offsetY. A line of no length stays where it is.
void VQOffsetLine(VQPoint* a, VQPoint* b, double offsetX, double offsetY);
// The shortest distance of p from the cubic p0…p3.
double VQDistanceOfPointFromCurve(VQPoint p, VQPoint p0, VQPoint p1, VQPoint p2, VQPoint p3);
// Fits the handles of the cubic (on1, *off1, *off2, on2) to the points: each handle keeps its
// direction from its end point and only its length changes (least squares, the points' curve
// parameters refined by their nearest points). With normalizeHandles a handle never turns round
// (its length stays above zero). The end points stay. Answers the sum of the squared distances of
// the points from the result; handles without a direction, or a fit that cannot be solved, are
// left as they were (the answer then measures them).
double VQFitCurveHandles(VQPoint on1, VQPoint* off1, VQPoint* off2, VQPoint on2, const VQPoint* points, size_t count,
                         bool normalizeHandles);
