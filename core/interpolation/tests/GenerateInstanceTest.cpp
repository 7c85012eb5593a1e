// Generating an instance font from two or more masters.
#include "core/interpolation/VQInterpolation.h"

#include <gtest/gtest.h>

namespace {

// The nodes run (x, y), then (x + size, y), two handles, the curve's end at (x + size, y + size)
// and (x, y + size). The right side is the curve: its handles stand out by bulge, so a bulge of 0
// leaves it straight but still made of the same six nodes. The tests address nodes by these
// indexes.
std::unique_ptr<VQPath> square(double x, double y, double size, double bulge) {
  auto p = std::make_unique<VQPath>();
  p->appendNodeRaw(std::make_unique<VQNode>(QPointF(x, y), LINE));
  p->appendNodeRaw(std::make_unique<VQNode>(QPointF(x + size, y), LINE));
  p->appendNodeRaw(std::make_unique<VQNode>(QPointF(x + size + bulge, y + size / 3), OFFCURVE));
  p->appendNodeRaw(std::make_unique<VQNode>(QPointF(x + size + bulge, y + 2 * size / 3), OFFCURVE));
  p->appendNodeRaw(std::make_unique<VQNode>(QPointF(x + size, y + size), CURVE, SMOOTH));
  p->appendNodeRaw(std::make_unique<VQNode>(QPointF(x, y + size), LINE));
  return p;
}

// A font with one weight axis and two masters, at 100 and 900. Each glyph covers one kind of data
// to blend: a has an outline and anchors, aacute has components, and b differs in path count
// between the masters. The font owns the masters, so light and bold are valid only while it lives.
struct Fixture2 {
  std::unique_ptr<VQFont> font = std::make_unique<VQFont>(false);
  VQFontMaster* light = nullptr;
  VQFontMaster* bold = nullptr;

  Fixture2() {
    font->setAxes({QVariantMap{{"Name", "Weight"}, {"Tag", "wght"}}});
    font->setFamilyName("Test");
    // Light is added first, so it is master 0, which the expectations treat as the origin master.
    for (double w : {100.0, 900.0}) {
      auto m = std::make_unique<VQFontMaster>();
      m->setAxisValue(0, w);
      m->setName(w == 100 ? "Light" : "Bold");
      m->setAscender(w == 100 ? 700 : 800);
      m->setCustomParameter(w == 100 ? -100 : -200, "underlinePosition");
      m->setCustomParameter(w == 100 ? "light" : "bold", "Master Icon Glyph Name");
      font->addFontMaster(std::move(m));
    }
    light = font->fontMasterAtIndex(0);
    bold = font->fontMasterAtIndex(1);
    auto addGlyph = [&](const QString& name) {
      auto g = std::make_unique<VQGlyph>(name);
      // The pointer is taken before the move, which leaves g empty.
      VQGlyph* raw = g.get();
      font->addGlyph(std::move(g));
      return raw;
    };
    VQGlyph* a = addGlyph("a");
    VQGlyph* acute = addGlyph("acute");
    VQGlyph* aacute = addGlyph("aacute");
    VQGlyph* b = addGlyph("b");
    for (VQFontMaster* m : {light, bold}) {
      const bool isBold = m == bold;
      VQLayer* l = a->layerForKey(m->id());
      l->setWidth(isBold ? 700 : 500);
      l->addPath(square(50, 0, isBold ? 500 : 300, isBold ? 100 : 40));
      l->addAnchor(std::make_unique<VQAnchor>("top", QPointF(isBold ? 300 : 200, isBold ? 600 : 500)));
      // Only Bold gets this anchor, so the masters' anchor lists differ in length while top is
      // still expected to blend.
      if (isBold) l->addAnchor(std::make_unique<VQAnchor>("bottom", QPointF(1, 2)));
      VQLayer* ac = acute->layerForKey(m->id());
      ac->addPath(square(0, 600, 100, 0));
      VQLayer* aa = aacute->layerForKey(m->id());
      aa->addComponent(std::make_unique<VQComponent>("a"));
      // The transform is made anew for each master. Position and horizontal scale both differ, so
      // a blend has to treat the matrix as well as the offset.
      VQTransform t;
      t.tX = isBold ? 250 : 150;
      t.tY = isBold ? 20 : 0;
      t.m11 = isBold ? 1.2 : 1.0;
      aa->addComponent(std::make_unique<VQComponent>("acute", t));
      VQLayer* bl = b->layerForKey(m->id());
      // The first path differs in size as well, so an outline taken over from Light (right edge at
      // 200) can be told from a blend at a quarter (250).
      bl->addPath(square(0, 0, isBold ? 400 : 200, 0));
      if (isBold) bl->addPath(square(500, 0, 10, 0));  // not compatible with the light master
    }
    font->setKerningForPair(light->id(), a->id(), a->id(), -10);
    font->setKerningForPair(bold->id(), a->id(), a->id(), -50);
    // This pair exists in Bold alone; the expected result counts Light's share as 0.
    font->setKerningForPair(bold->id(), "@MMK_L_a", "@MMK_R_b", -20);
  }
};

TEST(GenerateInstance, BlendsOutlinesMetricsAnchorsComponentsAndKerning) {
  Fixture2 f;
  VQInstance instance;
  instance.setName("Medium");
  instance.setInterpolationValue(0, 300);  // a quarter of the way from Light to Bold
  instance.setCustomParameter("Test Pro", "familyName");
  instance.setFont(f.font.get());
  platform::Error error;
  // An incompatible glyph does not stop the generation: a font is returned together with an error
  // in the warning domain that names the glyph.
  auto out = f.font->generateInstance(&instance, &error);
  ASSERT_TRUE(out);
  EXPECT_EQ(error.domain(), platform::kMorvaneWarningDomain) << "glyph b is not compatible";
  EXPECT_TRUE(error.localizedDescription().contains("b"));

  ASSERT_EQ(out->countOfFontMasters(), 1u);
  VQFontMaster* m = out->fontMasterAtIndex(0);
  EXPECT_EQ(m->name(), "Medium");
  // With factor 0.25, 700 + 0.25 * 100 = 725; the underline position is -100 + 0.25 * -100 = -125.
  EXPECT_DOUBLE_EQ(m->ascender(), 725);
  EXPECT_DOUBLE_EQ(m->customValueForKey("underlinePosition").toDouble(), -125);
  // A text value has no blend, so the origin master's is expected.
  EXPECT_EQ(m->customValueForKey("Master Icon Glyph Name").toString(), "light");
  EXPECT_EQ(out->familyName(), "Test Pro");
  EXPECT_EQ(out->countOfVezozu(), f.font->countOfVezozu());

  VQLayer* a = out->glyphForName("a")->layerForKey(m->id());
  ASSERT_TRUE(a);
  // The glyph keeps just the layer of the new master; the two source layers are not carried along.
  EXPECT_EQ(out->glyphForName("a")->countOfLayers(), 1u);
  EXPECT_DOUBLE_EQ(a->width(), 550);
  ASSERT_EQ(a->countOfPaths(), 1u);
  const VQPath* p = a->pathAtIndex(0);
  // The size is 300 + 0.25 * 200 = 350 and the bulge 40 + 0.25 * 60 = 55, both on top of the fixed
  // left edge at 50.
  EXPECT_EQ(p->nodes()[1]->position(), QPointF(50 + 350, 0));
  EXPECT_EQ(p->nodes()[2]->position(), QPointF(50 + 350 + 55, 350.0 / 3));
  EXPECT_EQ(p->nodes()[4]->type(), CURVE);
  EXPECT_TRUE(p->nodes()[4]->isSmooth());
  EXPECT_EQ(a->anchorForName("top")->position(), QPointF(225, 525));

  VQLayer* aa = out->glyphForName("aacute")->layerForKey(m->id());
  const VQTransform& t = aa->componentAtIndex(1)->transform();
  // Offsets go from 150 to 250 and from 0 to 20, the scale from 1.0 to 1.2, which gives 175, 5 and
  // 1.05 at a quarter.
  EXPECT_DOUBLE_EQ(t.tX, 175);
  EXPECT_DOUBLE_EQ(t.tY, 5);
  EXPECT_DOUBLE_EQ(t.m11, 1.05);

  // Incompatible: the origin master's outline, unchanged.
  VQLayer* b = out->glyphForName("b")->layerForKey(m->id());
  ASSERT_EQ(b->countOfPaths(), 1u);
  EXPECT_EQ(b->pathAtIndex(0)->nodes()[1]->position(), QPointF(200, 0));

  // The pair is looked up in the new font by the source glyph's id, so generated kerning must stay
  // reachable under that id. Its value is -10 + 0.25 * -40 = -20; the group pair gives 0.25 * -20
  // = -5.
  const QString aid = f.font->glyphForName("a")->id();
  EXPECT_DOUBLE_EQ(out->kerningForPair(m->id(), aid, aid), -20);
  EXPECT_DOUBLE_EQ(out->kerningForPair(m->id(), "@MMK_L_a", "@MMK_R_b"), -5);
  // The source font is left as it was.
  EXPECT_EQ(f.font->countOfFontMasters(), 2u);
  EXPECT_EQ(f.font->glyphForName("a")->countOfLayers(), 2u);
}

TEST(GenerateInstance, InstanceInterpolationsFollowTheModelOrTheStoredFactors) {
  Fixture2 f;
  VQInstance instance;
  instance.setFont(f.font.get());
  instance.setInterpolationValue(0, 700);
  QVariantMap w = instance.instanceInterpolations();
  EXPECT_DOUBLE_EQ(w.value(f.light->id()).toDouble(), 0.25);
  EXPECT_DOUBLE_EQ(w.value(f.bold->id()).toDouble(), 0.75);

  // At Light's own location Bold's weight is 0, and the map then has no entry for it.
  instance.setInterpolationValue(0, 100);
  w = instance.instanceInterpolations();
  EXPECT_EQ(w.keys(), QStringList{f.light->id()}) << "masters without weight are left out";

  // Stored factors: a number, or a point whose x is the factor.
  instance.setInstanceInterpolations({{f.light->id(), 0.5}, {f.bold->id(), "{1.5, 0}"}});
  // The axis value is still 100, which alone would give Light's width of 500. The stored factors
  // win, and as they add up to 2 they are evidently used without being scaled to a sum of 1: 250 +
  // 1050 = 1300.
  auto out = f.font->generateInstance(&instance, nullptr);
  ASSERT_TRUE(out);
  VQLayer* a = out->glyphForName("a")->layerAtIndex(0);
  EXPECT_DOUBLE_EQ(a->width(), 0.5 * 500 + 1.5 * 700);
}

TEST(GenerateInstance, ExtrapolatesBeyondTheMasters) {
  Fixture2 f;
  VQInstance instance;
  // (1300 - 100) / 800 = 1.5, so the width runs past Bold's 700 to 500 + 1.5 * 200 = 800.
  instance.setInterpolationValue(0, 1300);
  auto out = f.font->generateInstance(&instance, nullptr);
  ASSERT_TRUE(out);
  EXPECT_DOUBLE_EQ(out->glyphForName("a")->layerAtIndex(0)->width(), 800);
}

TEST(GenerateInstance, FailsWithAnErrorWhenMastersCannotBeModelled) {
  Fixture2 f;
  // The second and third masters end up with the same axis values, so no weights can tell them
  // apart.
  f.font->fontMasterAtIndex(1)->setAxisValue(0, 100);
  f.font->fontMasterAtIndex(1)->setAxisValue(1, 50);
  auto third = std::make_unique<VQFontMaster>();
  third->setAxisValue(0, 100);
  third->setAxisValue(1, 50);
  f.font->addFontMaster(std::move(third));
  VQInstance instance;
  platform::Error error;
  EXPECT_FALSE(f.font->generateInstance(&instance, &error));
  // This domain marks a failure with no font, unlike the warning domain that comes with a usable
  // one.
  EXPECT_EQ(error.domain(), platform::kMorvaneDomain);
  EXPECT_FALSE(error.localizedRecoverySuggestion().isEmpty());

  platform::Error none;
  // A null instance must also fail through the error.
  EXPECT_FALSE(f.font->generateInstance(nullptr, &none));
  EXPECT_FALSE(none.isNull());
}

}  // namespace
