/*
 * Builds colours whose components lie between 0 and 1, whatever the callers pass, and converts
 * them to Qt's type.
 */
#include "platform/Color.h"

#include <algorithm>

namespace platform {

namespace {
// NaN is the one value unequal to itself; std::clamp would let it through, so it becomes 0 here.
double clamp01(double v) { return v != v ? 0.0 : std::clamp(v, 0.0, 1.0); }
}  // namespace

Color Color::colorWithDeviceRed(double r, double g, double b, double alpha) {
  return Color(clamp01(r), clamp01(g), clamp01(b), clamp01(alpha));
}

Color Color::colorWithDeviceWhite(double white, double alpha) {
  double w = clamp01(white);
  return Color(w, w, w, clamp01(alpha));
}

Color Color::textColor() { return blackColor(); }
Color Color::textBackgroundColor() { return whiteColor(); }

Color Color::colorWithAlphaComponent(double alpha) const { return Color(r_, g_, b_, clamp01(alpha)); }

QColor Color::toQColor() const { return QColor::fromRgbF(float(r_), float(g_), float(b_), float(a_)); }

}  // namespace platform
