// An affine transform with the shearing helpers used by corner and cap drawing and by the
// measurement tool.
#pragma once

#include "VQGeometryTypes.h"

#include <string>

class VQAffineTransform {
public:
  VQAffineTransform() = default;
  explicit VQAffineTransform(const VQAffineTransformStruct& m) : m_(m) {}

  const VQAffineTransformStruct& transformStruct() const { return m_; }
  void setTransformStruct(const VQAffineTransformStruct& m) { m_ = m; }
  VQPoint transformPoint(VQPoint p) const;
  // The receiver first, then other.
  void appendTransform(const VQAffineTransform& other);

  // (x, y) ↦ (x + sx·y, y + sy·x), after the receiver.
  void shearXBy_yBy(double sx, double sy);
  void shearXBy(double x) { shearXBy_yBy(x, 0); }
  void shearYBy(double y) { shearXBy_yBy(0, y); }
  // (x, y) ↦ (x + f·(y + c), y): the line y = -c stays fixed.
  void shearXBy_atCenter(double factor, double center);
  // (x, y) ↦ (x, y + f·(x + c)).
  void shearYBy_atCenter(double factor, double center);
  VQAffineTransform& resetToIdentityMatrix();
  std::string description() const;

private:
  VQAffineTransformStruct m_;
};
