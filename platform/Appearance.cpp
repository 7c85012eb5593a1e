/*
 * Decides whether a palette or widget looks dark and gives fixed colours for either look. The
 * colour functions take the look as a bool and read no palette, so a caller asks isDarkMode first
 * and passes the answer on. The two palettes at the end are built to fall on either side of the
 * test in isDarkPalette.
 */
#include "platform/Appearance.h"

#include <QApplication>
#include <QWidget>

namespace platform {

// The window grey of darkPalette, 0.18, counts as dark and that of lightPalette, 0.93, as light;
// exactly 0.5 would be light.
bool isDarkPalette(const QPalette& palette) { return palette.color(QPalette::Window).lightnessF() < 0.5; }

bool isDarkMode(const QWidget* widget) {
  return isDarkPalette(widget ? widget->palette() : QApplication::palette());
}

namespace {
// A grey of level w, from 0 for black to 1 for white, with opacity a.
QColor white(double w, double a = 1.0) { return QColor::fromRgbF(float(w), float(w), float(w), float(a)); }
QColor rgb(int r, int g, int b) { return QColor(r, g, b); }
}  // namespace

QColor labelColor(bool dark) { return dark ? white(0.9) : white(0.1); }
QColor secondaryLabelColor(bool dark) { return dark ? white(0.6) : white(0.66); }
QColor tertiaryLabelColor(bool dark) { return dark ? white(0.45) : white(0.75); }
QColor separatorColor(bool dark) { return dark ? white(0.3) : white(0.83); }
QColor controlTextColor(bool dark) { return dark ? white(0.9) : white(0.0); }
// The light variant is black at a quarter opacity, so it blends with what lies beneath; the dark
// one is an opaque grey.
QColor disabledControlTextColor(bool dark) { return dark ? white(0.45) : white(0.0, 0.25); }
QColor controlAccentColor() { return QColor::fromRgbF(0.f, 122.f / 255.f, 1.f, 1.f); }
QColor systemRedColor() { return rgb(237, 77, 61); }
QColor systemGreenColor() { return rgb(86, 214, 43); }
QColor systemYellowColor() { return rgb(253, 194, 9); }

QPalette darkPalette() {
  QPalette p;
  p.setColor(QPalette::Window, white(0.18));
  p.setColor(QPalette::WindowText, white(0.9));
  p.setColor(QPalette::Base, white(0.12));
  p.setColor(QPalette::AlternateBase, white(0.16));
  p.setColor(QPalette::Text, white(0.9));
  p.setColor(QPalette::Button, white(0.24));
  p.setColor(QPalette::ButtonText, white(0.9));
  p.setColor(QPalette::ToolTipBase, white(0.2));
  p.setColor(QPalette::ToolTipText, white(0.9));
  p.setColor(QPalette::Highlight, controlAccentColor());
  p.setColor(QPalette::HighlightedText, white(1.0));
  // setColor without a group writes the role for all groups, so these disabled colours must come
  // after the general ones or they would be overwritten.
  p.setColor(QPalette::Disabled, QPalette::Text, white(0.45));
  p.setColor(QPalette::Disabled, QPalette::WindowText, white(0.45));
  p.setColor(QPalette::Disabled, QPalette::ButtonText, white(0.45));
  return p;
}

QPalette lightPalette() {
  QPalette p;
  p.setColor(QPalette::Window, white(0.93));
  p.setColor(QPalette::WindowText, white(0.1));
  p.setColor(QPalette::Base, white(1.0));
  p.setColor(QPalette::AlternateBase, white(0.96));
  p.setColor(QPalette::Text, white(0.1));
  p.setColor(QPalette::Button, white(0.95));
  p.setColor(QPalette::ButtonText, white(0.1));
  p.setColor(QPalette::Highlight, controlAccentColor());
  p.setColor(QPalette::HighlightedText, white(1.0));
  return p;
}

}  // namespace platform
