// Two-dimensional vector and 3x3 matrix helpers in the manner of the classic graphics-gems
// vector library (same names, argument orders and results), and the nearest point of a cubic
// segment to a point, found from the roots of the derivative of the squared distance.
// Standard library only.
#pragma once

#include "core/geometry/VQGeometryTypes.h"

#include <vector>

namespace ql {

using Vector2 = VQPoint;
struct Matrix3 {
  double element[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
};

double V2SquaredLength(const Vector2* a);
double V2Length(const Vector2* a);
Vector2* V2Negate(Vector2* v);
Vector2* V2Normalize(Vector2* v);  // a zero vector is left as it is
Vector2* V2Scale(Vector2* v, double newlen);
Vector2* V2Add(const Vector2* a, const Vector2* b, Vector2* c);
Vector2* V2Sub(const Vector2* a, const Vector2* b, Vector2* c);
double V2Dot(const Vector2* a, const Vector2* b);
Vector2* V2Lerp(const Vector2* lo, const Vector2* hi, double alpha, Vector2* result);
Vector2* V2Combine(const Vector2* a, const Vector2* b, Vector2* result, double ascl, double bscl);
Vector2* V2Mul(const Vector2* a, const Vector2* b, Vector2* result);
double V2DistanceBetween2Points(const Vector2* a, const Vector2* b);
Vector2* V2MakePerpendicular(const Vector2* a, Vector2* ap);
// The point as a row vector (x, y, 1) times m; divided by w unless w is 0.
Vector2* V2MulPointByProjMatrix(const Vector2* pin, const Matrix3* m, Vector2* pout);
Matrix3* V2MatMul(const Matrix3* a, const Matrix3* b, Matrix3* c);
Matrix3* TransposeMatrix3(const Matrix3* a, Matrix3* b);
// Greatest common divisor by the binary method; 1 when either is negative; the other one when
// either is 0.
int gcd(int u, int v);
// Real roots of a t^2 + b t + c into roots[0..1]; the count.
int quadraticRoots(double a, double b, double c, double* roots);

// Recursion limit of FindRoots.
extern int MAXDEPTH;

// The distance polynomial of a cubic V[0..3] and a point, in Bezier form: six points.
std::vector<Vector2> ConvertToBezierForm(const Vector2* V, Vector2 P);
// Roots in [0, 1] of a fifth-degree Bezier polynomial w[0..5]; writes at most 6 into t.
int FindRoots(const Vector2* w, double* t, int depth);
// The point at t of a Bezier curve of up to fifth degree; optional halves of degree + 1 points.
Vector2 Bezier(const Vector2* V, int degree, double t, Vector2* Left, Vector2* Right);

// The point of the segment nearest to P; its parameter through t when given.
Vector2 VQNearestPointOnCurveSegment(const Vector2* V, Vector2 P, double* t);
// The nearest interior point; (2^63, 0) with t = 2^63 when no interior point is nearer than
// the start.
Vector2 VQNearestPointOnCurveSegmentBounds(const Vector2* V, Vector2 P, double* t);

}  // namespace ql
