// The kit's label-contrast rule: black over colours whose brightness (the largest of red, green and
// blue, after conversion to RGB) is at least one half, white below.
#include <QColor>
#include <gtest/gtest.h>

#include "kit/VQAppearance.h"

TEST(VQAppearance, ContrastingLabelColorByBrightness) {
  struct Case {
    const char* what;
    QColor colour;
    bool black;
  } cases[] = {
      {"pure yellow", QColor::fromRgbF(1, 1, 0), true},
      {"dark blue", QColor::fromRgbF(0, 0, 0.4f), false},
      {"grey at exactly one half", QColor::fromRgbF(0.5f, 0.5f, 0.5f, 1), true},
      {"just below one half", QColor::fromRgbF(0.49f, 0.2f, 0.1f), false},
      // Pure blue is bright by this rule although it reads as dark by the application's rule.
      {"pure blue", QColor::fromRgbF(0, 0, 1), true},
      {"transparent white keeps its brightness", QColor::fromRgbF(1, 1, 1, 0), true},
      // Colours in other models are converted first.
      {"HSV red at value 0.3", QColor::fromHsvF(0, 1, 0.3f), false},
      {"CMYK cyan", QColor::fromCmykF(1, 0, 0, 0), true},
      {"CMYK rich black", QColor::fromCmykF(0.6f, 0.4f, 0.4f, 1), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(VQAppearance::contrastingLabelColor(c.colour), c.black ? QColor(Qt::black) : QColor(Qt::white)) << c.what;
}
