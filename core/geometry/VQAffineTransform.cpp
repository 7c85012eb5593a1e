#include "VQAffineTransform.h"

#include <cstdio>
#include "platform/CNumbers.h"

VQPoint VQAffineTransform::transformPoint(VQPoint p) const {
  return {m_.m11 * p.x + m_.m21 * p.y + m_.tX, m_.m12 * p.x + m_.m22 * p.y + m_.tY};
}

void VQAffineTransform::appendTransform(const VQAffineTransform& other) {
  const VQAffineTransformStruct& a = m_;
  const VQAffineTransformStruct& b = other.m_;
  m_ = {a.m11 * b.m11 + a.m12 * b.m21,       a.m11 * b.m12 + a.m12 * b.m22,
        a.m21 * b.m11 + a.m22 * b.m21,       a.m21 * b.m12 + a.m22 * b.m22,
        a.tX * b.m11 + a.tY * b.m21 + b.tX, a.tX * b.m12 + a.tY * b.m22 + b.tY};
}

void VQAffineTransform::shearXBy_yBy(double sx, double sy) {
  VQAffineTransformStruct shear;
  shear.m21 = sx;
  shear.m12 = sy;
  appendTransform(VQAffineTransform(shear));
}

void VQAffineTransform::shearXBy_atCenter(double factor, double center) {
  VQAffineTransformStruct shear;
  shear.m21 = factor;
  shear.tX = factor * center;
  appendTransform(VQAffineTransform(shear));
}

void VQAffineTransform::shearYBy_atCenter(double factor, double center) {
  VQAffineTransform shear;
  shear.shearXBy_yBy(0, factor);
  VQAffineTransformStruct m = shear.transformStruct();
  m.tY = factor * center;
  appendTransform(VQAffineTransform(m));
}

VQAffineTransform& VQAffineTransform::resetToIdentityMatrix() {
  m_ = VQAffineTransformStruct{};
  return *this;
}

std::string VQAffineTransform::description() const {
  char buf[256];
  platform::cnum::snprintf(buf, sizeof buf, "<%s 0x%p> {%g, %g, %g, %g, %g, %g}", "VQAffineTransform",
                static_cast<const void*>(this), m_.m11, m_.m12, m_.m21, m_.m22, m_.tX, m_.tY);
  return buf;
}
