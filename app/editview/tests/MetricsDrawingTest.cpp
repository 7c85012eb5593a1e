// The metrics the select tool draws in a real edit tab, read back from the rendered canvas in the
// light and the dark look: metric lines at their pixel rows across the edited layer's line and
// into the label margin, their names there, zones shaded, side bearings and width under the
// glyph, a light baseline and advance box for the other lines, and no labels when zoomed far out.
#include <gtest/gtest.h>

#include <QImage>
#include <QScrollArea>
#include <QScrollBar>

#include "app/editview/tests/EditViewFixture.h"
#include "platform/Appearance.h"
#include "plugins/tools/SelectionTool/MorvaneToolSelect.h"

using namespace edittest;

namespace {

struct Look {
  const char* name;
  bool dark;
};
// Test names and logs show the look by name, not as the bytes of the struct.
void PrintTo(const Look& look, std::ostream* os) { *os << look.name; }

class MetricsDrawing : public ::testing::TestWithParam<Look> {
 protected:
  std::unique_ptr<MorvaneToolSelect> tool;  // outlives the tab that draws with it
  StandInWindow w;
  QImage img;
  QColor bg;

  // An edit tab showing `text` at `scale`, with the select tool drawing and the caret at 0.
  VQGlyphEditView* open(const QString& text, double scale) {
    w.openTab(text);
    tool = std::make_unique<MorvaneToolSelect>();
    tool->setWindowController(&w);
    tool->setEditViewController(w.tab.get());
    tool->toolBarIcon();  // chooses the plain sub-tool
    w.setToolEventDelegate(tool.get());
    w.drawToolOverride = tool.get();
    VQGlyphEditView* c = w.canvas();
    if (GetParam().dark) c->setPalette(platform::darkPalette());
    w.tab->initialZoom();  // fits the line; the scale asked for comes after
    w.tab->frameView()->zoomViewToAbsoluteScale(scale);
    c->setSelectedRange({0, 0});
    render();
    return c;
  }
  void render() {
    img = w.canvas()->grab().toImage();
    bg = w.canvas()->backgroundColor();
  }
  int row(double canvasY) const { return int(std::lround(w.canvas()->widgetPointFromCanvas(QPointF(0, canvasY)).y())); }
  int col(double canvasX) const { return int(std::lround(w.canvas()->widgetPointFromCanvas(QPointF(canvasX, 0)).x())); }
  bool ink(int x, int y) const {
    if (x < 0 || y < 0 || x >= img.width() || y >= img.height()) return false;
    const QColor p = img.pixelColor(x, y);
    return std::abs(p.red() - bg.red()) + std::abs(p.green() - bg.green()) + std::abs(p.blue() - bg.blue()) > 24;
  }
  // Ink on a pixel row near a column, within one row either way (lines take whole pixels).
  bool lineAt(int x, int y) const { return ink(x, y - 1) || ink(x, y) || ink(x, y + 1); }
  int inkIn(QRect r) const {
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) n += ink(x, y);
    return n;
  }
};

TEST_P(MetricsDrawing, LinesNamesZonesAndSideBearings) {
  // The master's zones: one on the baseline (downwards) and one on the x-height.
  auto font = makeFont();
  font->fontMasterAtIndex(0)->setAlignmentZones({QPointF(0, -16), QPointF(500, 16)});
  w.font = font;
  VQGlyphEditView* c = open(QStringLiteral("ab\nA"), 0.25);
  EXPECT_EQ(c->drawDark(), GetParam().dark);
  const double s = c->scale();
  const QPointF a = c->activePosition();
  ASSERT_EQ(a, c->cachedPositionAtIndex(0));
  const int start = col(a.x());
  // In the margin left of the line, where no glyph stands: every metric line and nothing else.
  const int margin = start - 4;
  for (double v : {800.0, 700.0, 500.0, 0.0, -200.0}) EXPECT_TRUE(lineAt(margin, row(a.y() + v * s))) << v;
  for (double v : {1000.0, 750.0, 620.0, 300.0, -120.0, -400.0}) EXPECT_FALSE(lineAt(margin, row(a.y() + v * s))) << v;
  // The lines run across the line of text: the x-height through b's right side bearing.
  const QPointF b = c->cachedPositionAtIndex(1);
  EXPECT_TRUE(lineAt(col(b.x() + 480 * s), row(b.y() + 500 * s)));
  // Zones shaded below the baseline, tinted by the accent (blue over red).
  const QColor zone = img.pixelColor(margin, row(a.y() - 8 * s));
  EXPECT_TRUE(ink(margin, row(a.y() - 8 * s)));
  EXPECT_GT(zone.blue(), zone.red());
  EXPECT_FALSE(ink(margin, row(a.y() - 60 * s)));
  // Names in the margin: text just above the baseline and the x-height, left of the line.
  const int labelsLeft = std::max(0, start - 220);
  EXPECT_GT(inkIn(QRect(labelsLeft, row(a.y()) - 14, start - 6 - labelsLeft, 11)), 30);
  EXPECT_GT(inkIn(QRect(labelsLeft, row(a.y() + 500 * s) - 14, start - 6 - labelsLeft, 11)), 30);
  // Side bearings and width under the glyph, below the descender.
  const int under = row(a.y() - 200 * s);
  EXPECT_GT(inkIn(QRect(col(a.x()), under + 3, int(500 * s), 12)), 30);
  EXPECT_GT(inkIn(QRect(col(a.x()), under + 3, int(100 * s), 12)), 8);                 // left side bearing
  EXPECT_GT(inkIn(QRect(col(a.x() + 400 * s), under + 3, int(100 * s), 12)), 8);       // right side bearing
  // The next line: a light baseline and advance box for A, and no long lines beyond it.
  const QPointF A = c->cachedPositionAtIndex(3);
  ASSERT_LT(A.y(), a.y());
  EXPECT_TRUE(lineAt(col(A.x() + 25 * s), row(A.y())));
  EXPECT_TRUE(lineAt(col(A.x() + 25 * s), row(A.y() + 800 * s)));
  EXPECT_FALSE(lineAt(col(A.x() + 25 * s), row(A.y() + 300 * s)));
  EXPECT_FALSE(lineAt(col(A.x() + 560 * s), row(A.y())));
  EXPECT_FALSE(lineAt(col(A.x() + 560 * s), row(A.y() + 500 * s)));
  EXPECT_EQ(inkIn(QRect(labelsLeft, row(A.y()) - 14, start - 6 - labelsLeft, 11)), 0);
}

TEST_P(MetricsDrawing, NamesGoToTheLineEndWhenItsStartIsAtTheEdge) {
  VQGlyphEditView* c = open(QStringLiteral("ab"), 0.25);
  const double s = c->scale();
  QScrollBar* bar = w.tab->frameView()->enclosingScrollView()->horizontalScrollBar();
  bar->setValue(bar->value() + col(c->activePosition().x()) - 20);
  render();
  const QPointF a = c->activePosition();
  ASSERT_NEAR(col(a.x()), 20, 2);
  const int end = col(c->cachedPositionAtIndex(1).x() + 500 * s);
  EXPECT_GT(inkIn(QRect(end + 6, row(a.y()) - 14, 150, 11)), 30);
  EXPECT_GT(inkIn(QRect(end + 6, row(a.y() + 500 * s) - 14, 150, 11)), 30);
  EXPECT_TRUE(lineAt(end + 4, row(a.y() + 500 * s)));
  // Nothing stands over the text: between the ascender and the cap-height zone, only paper.
  const int top = row(a.y() + 800 * s) + 3;
  EXPECT_EQ(inkIn(QRect(col(a.x() + 20 * s), top, int(360 * s), row(a.y() + 716 * s) - 2 - top)), 0);
}

TEST_P(MetricsDrawing, FarOutTheLinesStayAndTheNamesGo) {
  VQGlyphEditView* c = open(QStringLiteral("ab"), 0.05);
  const double s = c->scale();
  const QPointF a = c->activePosition();
  const int start = col(a.x());
  EXPECT_TRUE(lineAt(start + 2, row(a.y() + 500 * s)));
  EXPECT_TRUE(lineAt(start + 2, row(a.y())));
  // Nothing left of the line: no names and no margin for them.
  EXPECT_EQ(inkIn(QRect(std::max(0, start - 150), row(a.y() + 900 * s), 147, int(1200 * s))), 0);
}

INSTANTIATE_TEST_SUITE_P(Looks, MetricsDrawing, ::testing::Values(Look{"Light", false}, Look{"Dark", true}),
                         [](const ::testing::TestParamInfo<Look>& i) { return std::string(i.param.name); });

}  // namespace
