#pragma once
// The segment pen glyph objects draw into: the same calls as the usual outline pens, so a
// model-building pen and a recording pen see one sequence of segments.
#include <span>
#include <string>

namespace fonttools {

struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

// A component's placement: x' = xx*x + yx*y + dx, y' = xy*x + yy*y + dy.
struct Transform {
  double xx = 1, xy = 0, yx = 0, yy = 1, dx = 0, dy = 0;
  Point apply(Point p) const { return {xx * p.x + yx * p.y + dx, xy * p.x + yy * p.y + dy}; }
  bool operator==(const Transform&) const = default;
};

class Pen {
 public:
  virtual ~Pen();
  virtual void moveTo(Point p) = 0;
  virtual void lineTo(Point p) = 0;
  // One cubic segment: two control points and the end point.
  virtual void curveTo(Point c1, Point c2, Point p) = 0;
  // A run of quadratic off-curve points ending at `onCurve`, with on-curve points implied
  // halfway between consecutive off-curve points. `onCurve` null: a closed contour made only of
  // off-curve points (no moveTo precedes it).
  virtual void qCurveTo(std::span<const Point> offCurves, const Point* onCurve) = 0;
  virtual void closePath() = 0;
  virtual void endPath() = 0;
  virtual void addComponent(const std::string& glyphName, const Transform& transform) = 0;
};

// The point pen: a glyph's points exactly as stored, contour by contour, in their order and with
// their start point, for readers that must keep point numbers (TrueType programs address them).
class PointPen {
 public:
  virtual ~PointPen();
  virtual void beginPath() = 0;
  virtual void addPoint(Point p, bool onCurve) = 0;
  virtual void endPath() = 0;
  virtual void addComponent(const std::string& glyphName, const Transform& transform) = 0;
};

}  // namespace fonttools
