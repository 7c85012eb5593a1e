// Layer drawing, outline keys, autohinter input, hint preparation and the font-info text.
#include "plugins/opentype/t1source/VQAutohint.h"
#include "plugins/opentype/t1source/VQPSHints.h"
#include "plugins/opentype/t1source/VQPens.h"
#include "plugins/opentype/t1source/tests/test_util.h"

#include <gtest/gtest.h>

using namespace t1test;

namespace {

std::unique_ptr<VQLayer> triangle(double x0 = 0) {
  auto layer = std::make_unique<VQLayer>();
  layer->addPath(path({{100, 0}, {50, 80}, {x0, 0}}));
  return layer;
}

// The key follows what the export writes: rounded coordinates when it rounds, exact ones when it
// does not (a sub-unit edit at a fine grid must not be answered with the old outline).
TEST(HashPen, KeysFollowTheCoordinatesTheExportWrites) {
  auto a = triangle(0);
  EXPECT_EQ(VQHashForLayer(a.get(), false), "m{0,0}l{100,0}l{50,80}_");
  EXPECT_EQ(VQHashForLayer(a.get(), true), "*m{0,0}l{100,0}l{50,80}_");
  struct {
    bool round;
    double x1, x2;
    bool same;
  } cases[] = {{true, 10.2, 10.4, true},   {true, 10.4, 10.6, false}, {true, -2.5, -3.0, true},
               {false, 10.2, 10.4, false}, {false, 10.2, 10.2, true}, {false, 10.25, 10.26, false}};
  for (auto c : cases) {
    auto l1 = triangle(c.x1), l2 = triangle(c.x2);
    EXPECT_EQ(VQHashForLayer(l1.get(), c.round) == VQHashForLayer(l2.get(), c.round), c.same)
        << c.round << " " << c.x1 << " " << c.x2;
  }
  EXPECT_EQ(VQHashForLayer(triangle(10.25).get(), false), "m{10.25,0}l{100,0}l{50,80}_");
  VQLayer empty;
  EXPECT_EQ(VQHashForLayer(&empty, false), "");
  EXPECT_EQ(VQHashForLayer(&empty, true), "*");
  VQLayer open;
  open.addPath(path({{0, 0}, {10, 10}}, false));
  EXPECT_EQ(VQHashForLayer(&open, false), "m{0,0}l{10,10}");
}

TEST(HashPen, CurvesQuadraticsAndComponents) {
  VQLayer layer;
  layer.addPath(path({{0, 100, OFFCURVE}, {100, 100, OFFCURVE}, {100, 0, CURVE}, {0, 0, LINE}}));
  layer.addComponent(std::make_unique<VQComponent>("acute", VQTransform{1, 0, 0, 1, 50, 0}));
  EXPECT_EQ(VQHashForLayer(&layer, false), "m{0,0}o{0,100}o{100,100}c{100,0}_acute[{1, 0, 0, 1, 50, 0}]");
  VQLayer quad;
  quad.addPath(path({{0, 100, OFFCURVE}, {100, 100, OFFCURVE}, {100, 0, QCURVE}, {0, 0, LINE}}));
  EXPECT_EQ(VQHashForLayer(&quad, false), "m{0,0}o{0,100}o{100,100}q{100,0}_");
}

// A quadratic dot: a closed contour of off-curve points only, every on-curve point implied. It
// is drawn from the implied point between its last and first points, not left out.
TEST(LayerDrawing, ContourOfOffCurvePointsOnly) {
  VQLayer layer;
  layer.addPath(path({{0, 0, OFFCURVE}, {100, 0, OFFCURVE}, {100, 100, OFFCURVE}, {0, 100, OFFCURVE}}));
  EXPECT_EQ(VQHashForLayer(&layer, true), "*m{0,50}o{0,0}o{100,0}o{100,100}o{0,100}q{0,50}_");
  VQBezStringPen pen;
  pen.setDoRound(true);
  VQDrawLayerInPen(&layer, &pen, true);
  EXPECT_EQ(pen.charString().count(" ct\n"), 4) << pen.charString().toStdString();
  EXPECT_TRUE(pen.charString().startsWith("sc\n0 50 mt\n")) << pen.charString().toStdString();
}

TEST(BezStringPen, WritesAbsoluteOutlineText) {
  VQLayer layer;
  layer.addPath(path({{0, 100.256, OFFCURVE}, {100, 100, OFFCURVE}, {100, 0, CURVE}, {0, 0, LINE}}));
  VQBezStringPen pen;
  VQDrawLayerInPen(&layer, &pen, true);
  EXPECT_EQ(pen.charString(), "sc\n0 0 mt\n0 100.26 100 100 100 0 ct\ncp\ned\n");
  pen.setDoRound(true);
  VQDrawLayerInPen(&layer, &pen, true);
  EXPECT_EQ(pen.charString(), "sc\n0 0 mt\n0 100 100 100 100 0 ct\ncp\ned\n");
}

TEST(HintPreparation, ResolvesNodesGhostsAndNegativeWidths) {
  VQLayer layer;
  layer.addPath(path({{0, 100}, {0, 20}, {50, 700}, {60, 0}}));
  layer.addHint(hint("Stem", true, "{0, 0}", "{0, 1}"));          // y 100 → 20
  layer.addHint(hint("BottomGhost", true, "{0, 3}"));             // at 0
  layer.addHint(hint("TopGhost", true, "{0, 2}"));                // at 700
  layer.addHint(hint("Stem", false, "{5, 0}", "{0, 3}", {33, 7}));  // origin names no node
  auto hints = VQPSHintsFromLayer(&layer);
  VQPrepareHints(hints, &layer);
  ASSERT_EQ(hints.size(), 4u);
  EXPECT_DOUBLE_EQ(hints[0].position, 20);
  EXPECT_DOUBLE_EQ(hints[0].width, 80);
  EXPECT_DOUBLE_EQ(hints[1].position, 0);
  EXPECT_DOUBLE_EQ(hints[1].width, 21);
  EXPECT_DOUBLE_EQ(hints[2].position, 700);
  EXPECT_DOUBLE_EQ(hints[2].width, -20);
  EXPECT_DOUBLE_EQ(hints[3].position, 33);  // kept
  EXPECT_DOUBLE_EQ(hints[3].width, 27);     // target x 60 minus 33
}

TEST(FontInfo, ZonesAndStemsInOrder) {
  VQFontMaster m;  // ascender 800, cap 700, x-height 500, descender -200
  m.setAscender(750);
  m.setDescender(-250);
  m.setAlignmentZones({{0, -16}, {500, 16}, {700, 16}, {750, 16}, {-250, -16}});
  EXPECT_EQ(VQAutohint::fontInfoStringFontMaster(&m),
            "OrigEmSqUnits 1000 FontName Default BaselineYCoord 0 BaselineOvershoot -16 LcHeight 500 LcOvershoot 16 "
            "CapHeight 700 CapOvershoot 16 AscenderHeight 750 AscenderOvershoot 16 DescenderHeight -250 "
            "DescenderOvershoot -16 FlexOK true");
  m.setCapHeight(750);  // a zone where ascender and cap height meet is the ascender
  m.setAlignmentZones({{750, 12}, {300, 10}, {310, 10}, {320, 10}, {330, 10}, {-100, -10}, {-110, -10}, {-120, -10},
                       {-130, -10}, {-140, -10}, {400, 0}});
  m.setVerticalStems({88, 92.5});
  m.setHorizontalStems({70});
  EXPECT_EQ(VQAutohint::fontInfoStringFontMaster(&m),
            "OrigEmSqUnits 1000 FontName Default AscenderHeight 750 AscenderOvershoot 12 FigHeight 300 FigOvershoot 10 "
            "Height5 310 Height5Overshoot 10 Height6 320 Height6Overshoot 10 Baseline5 -100 Baseline5Overshoot -10 "
            "Baseline6 -110 Baseline6Overshoot -10 SuperiorBaseline -120 SuperiorOvershoot -10 OrdinalBaseline -130 "
            "OrdinalOvershoot -10 DominantV [88] StemSnapV [88 92.5] DominantH [70] StemSnapH [70] FlexOK true");
}

}  // namespace
