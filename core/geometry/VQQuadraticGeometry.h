// Geometry that the TrueType outline conversion needs: repairing degenerate cubics, their
// inflections, and the quadratic that stands for a cubic piece.
#pragma once

#include "VQGeometryTypes.h"

#include <array>
#include <vector>

// Moves handles that sit on their own end point a little toward the other handle (or the far
// end), so that the curve's end tangents are defined. The curve moves by a few thousandths of a
// unit at most; a cubic whose handles both sit on their ends is left alone (it is a line).
void VQFixDeadCurve(VQPoint p0, VQPoint* p1, VQPoint* p2, VQPoint p3);

// The parameters strictly between 0 and 1 at which the cubic changes the side it bends to, in
// ascending order, each rounded to single precision.
std::vector<float> VQComputeInflexion(VQPoint p0, VQPoint p1, VQPoint p2, VQPoint p3);

// The point of the quadratic (start, control, end) at parameter t.
VQPoint VQPointAtTimeQuadratic(VQPoint p0, VQPoint c, VQPoint p2, double t);

// The control point of the one quadratic that stands for the cubic piece: where the end tangents
// meet, when they meet ahead of both ends and not far out; otherwise the point that makes the
// quadratic pass through the cubic's middle.
VQPoint offcurvePointForSegment(VQPoint p0, VQPoint p1, VQPoint p2, VQPoint p3);

#include "VQPathSegment.h"

// The TrueType form of one segment, within `curveError` font units where a fitting test decides:
// lines and quadratic segments come back as they are; a cubic becomes a line when its handles lie
// within half a unit of the chord, else the first of one, two or three off-curve points whose
// test passes (three are taken without a test). The ends are always the cubic's ends.
VQPathSegment VQBezierSegmentToQuadraticSegment(const VQPathSegment& segment, double curveError);

// The fitting error of the quadratic (q0, c, q2) against the cubic: the distances of its points
// at t1 and t2 to the nearest points of the cubic, added in single precision.
float VQQuadraticFitError(VQPoint q0, VQPoint c, VQPoint q2, const VQPoint* cubic, double t1, double t2);

// The cubic cut at its extremes (where it runs horizontally or vertically) and its inflections,
// leaving out cuts that fall within `minimumDistance` of an end or of the cut before; one piece
// when nothing is cut. The pieces join exactly.
std::vector<std::array<VQPoint, 4>> VQSplitAtExtremesAndInflections(VQPoint p0, VQPoint p1, VQPoint p2, VQPoint p3,
                                                                     double minimumDistance = 1);
