#pragma once
// Colours as the drawing code names them: device RGB and device white with an alpha, and the
// system's text colours.
#include <QColor>

namespace platform {

class Color {
 public:
  Color() = default;
  static Color colorWithDeviceRed(double r, double g, double b, double alpha);
  static Color colorWithDeviceWhite(double white, double alpha);
  static Color blackColor() { return colorWithDeviceWhite(0, 1); }
  static Color whiteColor() { return colorWithDeviceWhite(1, 1); }
  // The system's colours for text and the background behind it (light appearance).
  static Color textColor();
  static Color textBackgroundColor();

  double redComponent() const { return r_; }
  double greenComponent() const { return g_; }
  double blueComponent() const { return b_; }
  double alphaComponent() const { return a_; }
  Color colorWithAlphaComponent(double alpha) const;
  QColor toQColor() const;
  bool operator==(const Color&) const = default;

 private:
  Color(double r, double g, double b, double a) : r_(r), g_(g), b_(b), a_(a) {}
  double r_ = 0, g_ = 0, b_ = 0, a_ = 1;
};

}  // namespace platform
