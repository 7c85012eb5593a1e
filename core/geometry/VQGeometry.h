// Geometry on points, lines, cubic segments and affine transforms, shared by the core layer and the
// preview generator. Every function is pure and reentrant. Angles are in degrees.
#pragma once

#include "VQGeometryTypes.h"

#include <cstdint>
#include <optional>
#include <vector>

// --- points, lines and cubic segments -------------------------------------------------------

double VQAngleOfVector(double x, double y);
bool VQPointIsLeftOfLine(VQPoint a, VQPoint b, VQPoint p);
VQPoint VQMiddlePoint(VQPoint a, VQPoint b);
VQRect VQRectFromTwoPoints(VQPoint a, VQPoint b);
VQRect VQRectFromFourPoints(VQPoint p0, VQPoint p1, VQPoint p2, VQPoint p3);
double VQDistanceOfPointFromLine(VQPoint p, VQPoint a, VQPoint b);
// Foot point on the infinite line; t (may be null) is 0 at a, 1 at b, negative before a.
VQPoint VQNearestPointOnLine(VQPoint p, VQPoint a, VQPoint b, double* t);
VQPoint VQNearestPointOnCurve(VQPoint p, VQPoint p0, VQPoint p1, VQPoint p2, VQPoint p3, double* t);
// segment: the four points start, handle, handle, end.
VQPoint VQNearestPointOnCurveSegment(const VQPoint* segment, VQPoint p, double* t);
VQPoint VQPointAtTime(VQPoint p0, VQPoint p1, VQPoint p2, VQPoint p3, double t);
// Writes p0, q01, r0, s, r1, q23, p3: the pieces are (p0, q01, r0, s) and (s, r1, q23, p3).
void VQDividSegment(VQPoint p0, VQPoint p1, VQPoint p2, VQPoint p3, double t, VQPoint* o0, VQPoint* o1,
                    VQPoint* o2, VQPoint* o3, VQPoint* o4, VQPoint* o5, VQPoint* o6);
void VQHalveSegment(VQPoint p0, VQPoint p1, VQPoint p2, VQPoint p3, VQPoint* o0, VQPoint* o1, VQPoint* o2,
                    VQPoint* o3, VQPoint* o4, VQPoint* o5, VQPoint* o6);
// Length of the ten-chord polygon through B(i/10); distances in single precision.
double VQLengthOfSegment(VQPoint p0, VQPoint p1, VQPoint p2, VQPoint p3);
// Parameter at which the arc length from p0 reaches distance (capped at cap times the length).
double VQTForDistance(double distance, VQPoint p0, VQPoint p1, VQPoint p2, VQPoint p3, double cap);
void VQTransformComponents(VQAffineTransformStruct m, double* scaleX, double* scaleY, double* rotation);

// --- intersections --------------------------------------------------------------------------
// A failed line intersection returns x = VQNotFoundDouble and y: 0 the lines meet outside the
// segments, 1 the lines coincide, 2 the lines are parallel. Point and parameter lists are
// std::nullopt where there is nothing, which differs from an empty list (see each function).

VQPoint VQIntersectLineLine(VQPoint a1, VQPoint a2, VQPoint b1, VQPoint b2);
VQPoint VQIntersectLineLineUnlimited(VQPoint a1, VQPoint a2, VQPoint b1, VQPoint b2);
bool VQIntersectLineWithRect(VQPoint a, VQPoint b, VQRect rect, VQPoint* first, VQPoint* second);

using VQPointList = std::optional<std::vector<VQPoint>>;
using VQTimeList = std::optional<std::vector<double>>;

VQPointList VQIntersectBezier3Bezier3(VQPoint a0, VQPoint a1, VQPoint a2, VQPoint a3, VQPoint b0, VQPoint b1,
                                      VQPoint b2, VQPoint b3);
VQPointList VQIntersectBezier3Bezier3Segments(const VQPoint* a, const VQPoint* b, int depth);
VQPointList VQIntersectBezier3Line(VQPoint p0, VQPoint p1, VQPoint p2, VQPoint p3, VQPoint l0, VQPoint l1);
VQTimeList VQIntersectBezier3LineTimes(bool boxTest, VQPoint p0, VQPoint p1, VQPoint p2, VQPoint p3, VQPoint l0,
                                       VQPoint l1);
VQPointList VQIntersectBezier3LineUnlimited(VQPoint p0, VQPoint p1, VQPoint p2, VQPoint p3, VQPoint l0,
                                            VQPoint l1);
VQTimeList VQIntersectBezier3LineUnlimitedTimes(VQPoint p0, VQPoint p1, VQPoint p2, VQPoint p3, VQPoint l0,
                                                VQPoint l1);

// --- root finding behind the cubic-and-line intersections (not meant for other callers) --------

struct VQCurveLineHit {
  double t = 0;  // curve parameter
  double u = 0;  // line parameter: 0 at the line's origin, 1 at origin + direction
  double distance1 = 0;
  double distance2 = 0;
  int32_t entryAspect = 0;
  int32_t exitAspect = 0;
};

// c: power-form coefficients, B(t) = c0 + c1·t + c2·t² + c3·t³. Writes up to 3 hits.
int VQCurveLineHits(const VQPoint* c, VQPoint origin, VQPoint direction, VQCurveLineHit* hits, bool widened);
// Real roots of c0 + c1·t + c2·t² + c3·t³, with their multiplicities; up to 3.
int VQCubicRoots(const double* c, double* roots, int64_t* multiplicities);
