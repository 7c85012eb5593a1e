#pragma once
// Process-wide look helpers: whether a look is dark, the legible small fonts of the window's
// labels, the label colour that reads on a given colour, whether a window is really on screen,
// and the edit view's background colour setting.
#include <QColor>
#include <QFont>
#include <QString>

class QWidget;

namespace VQAppearance {

// Whether a look is dark: its name contains "Dark".
bool isDarkModeName(const QString& appearanceName);
// The dark and light looks as palettes (the system here names looks by palette).
QString darkAppearanceName();
QString lightAppearanceName();

// System fonts for small labels. The sizes 10, 11 and 13 come from a cache built once; any other
// size (after rounding) is the plain system font of the size asked. Qt has no switch for the
// system font's alternate glyph set, so the cached fonts are the plain system font too.
QFont legibileFontOfSize(double size);
QFont boldLegibileFontOfSize(double size);

// Black or white, whichever reads on the colour (brightness 0.5 and above gives black).
QColor contrastingLabelColor(const QColor& color);

// Whether the window is shown and not minimised.
bool reallyVisible(const QWidget* window);

// The colour kept in the user default "VQColorBackground", white when missing or unreadable; in the
// dark look a dark grey.
QColor colorBackground(bool dark);
// The value stored under "VQColorBackground" for a colour, and back.
QByteArray archiveColor(const QColor& color);
bool unarchiveColor(const QByteArray& data, QColor* color);

}  // namespace VQAppearance
