#pragma once
// Colour entries of colour parameters ("Color", "Color Palettes").
#include <QColor>
#include <QVariant>
#include <optional>

// A colour object, or the text "r,g,b" or "r,g,b,a" with integers from 0 to 255 (alpha 255 when
// missing), as a colour in calibrated RGB with each component divided by 255. Nothing for
// anything else.
std::optional<QColor> VQColorFromEntry(const QVariant& entry);
