#pragma once
// The preview's outline type and its pen. Paths draw into a pen; the Bezier path is the pen the
// preview uses, so quadratic splines become cubic segments and points with NaN coordinates are
// replaced by fixed points before they reach the outline. Standard library only.
#include <cstddef>
#include <vector>

namespace ql {

struct Point {
  double x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

// The platform's not-found index as a double: marks an unset value or a missing point.
constexpr double kNotFound = 9223372036854775808.0;

// What outline drawing talks to.
class VQQLPenProtocol {
 public:
  virtual ~VQQLPenProtocol();
  virtual void moveTo(Point p) = 0;
  virtual void lineTo(Point p) = 0;
  virtual void curveTo(Point p, Point off1, Point off2) = 0;
  // Every point but the last is off-curve; a last point whose x is kNotFound marks a contour
  // without on-curve points and is replaced by the start point.
  virtual void qCurveTo(std::vector<Point>& points) = 0;
  virtual void closePath() = 0;
  virtual void endPath() = 0;
  virtual void addComponent(const void* glyph, const void* transformation) = 0;
  virtual Point lastPoint() const = 0;
  virtual void startGlyph(const void*) {}
  virtual void endGlyph(const void*) {}
};

class VQQLBezierPath : public VQQLPenProtocol {
 public:
  enum class Kind { Move, Line, Curve, Close };
  struct Element {
    Kind kind;
    Point p;       // end point (none for Close)
    Point c1, c2;  // control points of a curve
    bool operator==(const Element&) const = default;
  };

  // Pen.
  void moveTo(Point p) override;
  void lineTo(Point p) override;
  void curveTo(Point p, Point off1, Point off2) override;
  void _qCurveTo(Point p, Point off);
  void qCurveTo(std::vector<Point>& points) override;
  void closePath() override;
  void endPath() override {}
  void addComponent(const void*, const void*) override {}
  Point lastPoint() const override;

  // Path.
  const std::vector<Element>& elements() const { return elements_; }
  size_t elementCount() const { return elements_.size(); }
  bool isEmpty() const { return elements_.empty(); }
  void appendBezierPath(const VQQLBezierPath& other);
  // Applies (m11, m12, m21, m22, tX, tY) to every point.
  void transform(double m11, double m12, double m21, double m22, double tX, double tY);
  // The same outline with every subpath running the other way.
  VQQLBezierPath reversed() const;

 private:
  std::vector<Element> elements_;
  Point current_{kNotFound, 0};
  Point subpathStart_{kNotFound, 0};
  bool hasCurrent_ = false;
};

}  // namespace ql
