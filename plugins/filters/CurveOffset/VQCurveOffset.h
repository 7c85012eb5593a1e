#pragma once
// The numeric core of curve offsetting, exported with C linkage for other code that links the
// plug-in: one cubic moved sideways by per-axis distances with its handles refitted to the exact
// offset, and the helpers that go with it.
#include "core/geometry/VQGeometryTypes.h"

extern "C" {
// Offsets the cubic p0…p3 to the right-hand side of its direction by (offsetX, offsetY) applied
// per axis to the unit normal. False, with the points unchanged, when both handles sit at one
// point within 1 unit of the chord (the segment is straight in all but name).
bool VQCurveOffset(VQPoint* p0, VQPoint* p1, VQPoint* p2, VQPoint* p3, double offsetX, double offsetY);
// The unit direction from the end `index` (0 or 3) into the curve, sampled at 0.05 or 0.95 when
// that end's handle is shorter than 1 unit; (2^63, 0) for any other index.
VQPoint _unitVectorAtIndexWithDirection(int index, VQPoint p0, VQPoint p1, VQPoint p2, VQPoint p3);
// Lengthens or shortens both handles together until the curve passes within 0.5 of `point`;
// answers the distance reached, or 2^63 when nothing changed.
double VQFitCurve__(VQPoint on1, VQPoint* off1, VQPoint* off2, VQPoint on2, VQPoint point);
// Linear interpolation of ya…yb over a…b at x; the mean when a and b are within 0.01.
double _interpolatePoints(double a, double b, double x, double ya, double yb);
}
