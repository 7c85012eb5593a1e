#pragma once
// The light or dark look of a widget, read from its palette: a window colour below half lightness
// is dark. The named label and separator colours follow the look.
#include <QColor>
#include <QPalette>

class QWidget;

namespace platform {

bool isDarkPalette(const QPalette& palette);
// The widget's effective look (its own palette, which Qt inherits from its parents and the
// application); the application's palette for null.
bool isDarkMode(const QWidget* widget);

// The system's named colours for the given look.
QColor labelColor(bool dark);
QColor secondaryLabelColor(bool dark);
QColor tertiaryLabelColor(bool dark);
QColor separatorColor(bool dark);
QColor controlTextColor(bool dark);
QColor disabledControlTextColor(bool dark);
QColor controlAccentColor();
QColor systemRedColor();
QColor systemGreenColor();
QColor systemYellowColor();

// A dark palette, for tests and for views that follow a dark preview.
QPalette darkPalette();
QPalette lightPalette();

}  // namespace platform
