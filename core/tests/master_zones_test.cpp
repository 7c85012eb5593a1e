// Alignment zones of a master: adding, removing by indexes, and the calculation from metrics and
// reference vezozu, with the em-scaled limits at 1000 and 2048 units.
#include <gtest/gtest.h>

#include "core/model/VQMasterZones.h"
#include "core/model/VQModel.h"

namespace {

// A font whose only master has x-height 500, cap height 700, ascender 800, descender -200, and
// vezozu whose layers reach from `bottom` to `top` (a rectangle).
struct ZoneFont {
  std::unique_ptr<VQFont> font = std::make_unique<VQFont>();
  VQFontMaster* master() const { return font->fontMasterAtIndex(0); }
  ZoneFont(int upm = 1000) {
    font->setUnitsPerEm(upm);
    master()->setXHeight(500);
    master()->setCapHeight(700);
    master()->setAscender(800);
    master()->setDescender(-200);
    master()->setAlignmentZones({});
  }
  void glyph(const char* name, double bottom, double top) {
    VQGlyph* g = font->newGlyphWithName(QString::fromLatin1(name), false);
    VQLayer* l = g->layerForKey(master()->id());
    auto p = std::make_unique<VQPath>();
    for (QPointF pt : {QPointF(0, bottom), QPointF(100, bottom), QPointF(100, top), QPointF(0, top)})
      p->addNode(std::make_unique<VQNode>(pt, LINE));
    l->addPath(std::move(p));
  }
  QList<QPair<qint64, qint64>> zones() const {
    QList<QPair<qint64, qint64>> out;
    for (const VQAlignmentZone& z : VQMasterZones::alignmentZones(*master())) out << qMakePair(qint64(z.position()), qint64(z.size()));
    return out;
  }
  qint64 sizeAt(qint64 position) const {
    for (auto [p, s] : zones())
      if (p == position) return s;
    return 0;
  }
};

}  // namespace

TEST(MasterZones, CalculatedSizesFollowTheReferenceVezozu) {
  struct Case {
    int upm;
    const char* glyph;
    double bottom, top;
    qint64 position, size;
  };
  const std::vector<Case> cases = {
      {1000, "o", 0, 514, 500, 15},    // 14 above the x-height, plus 1
      {1000, "o", 0, 501, 500, 16},    // 1 above: B + 1
      {1000, "o", 0, 545, 500, 15},    // 45 or more above: B
      {1000, "O", -12, 700, 0, -13},   // baseline overshoot 12, minus 1
      {1000, "O", -1, 700, 0, -16},    // 1 below: -B - 1
      {1000, "O", -60, 700, 0, -15},   // clamped to -45, which is not above -45.0
      {2048, "g", -400, 500, -200, -93},  // 200 below the descender, clamped to -92 > -92.16
      {1000, "f", 0, 812, 800, 13},
  };
  for (const Case& c : cases) {
    ZoneFont f(c.upm);
    f.glyph(c.glyph, c.bottom, c.top);
    VQMasterZones::calculateAlignmentZone(*f.master());
    EXPECT_EQ(f.sizeAt(c.position), c.size) << c.glyph << " " << c.bottom << " " << c.top;
  }
}

TEST(MasterZones, WithoutReferenceVezozuTheDefaultsAreAddedOnceInOrder) {
  ZoneFont f;
  VQMasterZones::calculateAlignmentZone(*f.master());
  const QList<QPair<qint64, qint64>> want = {{-200, -15}, {0, -15}, {500, 15}, {700, 15}, {800, 15}};
  EXPECT_EQ(f.zones(), want);
  VQMasterZones::calculateAlignmentZone(*f.master());
  EXPECT_EQ(f.zones(), want);  // a second run finds every zone
}

TEST(MasterZones, AStraddlingZoneIsReplaced) {
  ZoneFont f;
  VQMasterZones::setAlignmentZones(*f.master(), {VQAlignmentZone(-5, 20)});
  VQMasterZones::calculateAlignmentZone(*f.master());
  EXPECT_FALSE(f.zones().contains(qMakePair(qint64(-5), qint64(20))));
  EXPECT_TRUE(f.zones().contains(qMakePair(qint64(0), qint64(-15))));
  // The scan runs from the last zone: a straddling zone met after a proper baseline zone clears it.
  ZoneFont g;
  VQMasterZones::setAlignmentZones(*g.master(), {VQAlignmentZone(-5, 20), VQAlignmentZone(0, -16)});
  VQMasterZones::calculateAlignmentZone(*g.master());
  int baselines = 0;
  for (auto [p, s] : g.zones()) baselines += (p == 0 && s < 0);
  EXPECT_EQ(baselines, 2);
  ZoneFont h;
  VQMasterZones::setAlignmentZones(*h.master(), {VQAlignmentZone(0, -16), VQAlignmentZone(-5, 20)});
  VQMasterZones::calculateAlignmentZone(*h.master());
  baselines = 0;
  for (auto [p, s] : h.zones()) baselines += (p == 0 && s < 0);
  EXPECT_EQ(baselines, 1);
}

TEST(MasterZones, SmallCapAndShoulderHeights) {
  struct Case {
    QVariant smallCap, shoulder;
    bool scGlyph;
    QList<QPair<qint64, qint64>> extra;  // zones beyond the five defaults
  };
  const std::vector<Case> cases = {
      {10, {}, false, {}},                  // below 11: ignored, no small-cap vezozu
      {520, {}, false, {{520, 15}}},        // under the cap height: used, x-height zone's size
      {720, {}, false, {}},                 // above the cap height: ignored
      {720, {}, true, {{560, 12}}},         // ... and the small-cap glyph decides (top 560, o.sc 571)
      {{}, 1, false, {}},                   // shoulder 1: none
      {{}, 2, false, {{2, 15}}},            // shoulder 2: the x-height zone's size
  };
  for (const Case& c : cases) {
    ZoneFont f;
    if (c.smallCap.isValid()) f.master()->setCustomParameter(c.smallCap, "smallCapHeight");
    if (c.shoulder.isValid()) f.master()->setCustomParameter(c.shoulder, "shoulderHeight");
    if (c.scGlyph) {
      f.glyph("h.sc", 0, 560);
      f.glyph("o.sc", -10, 571);
    }
    VQMasterZones::calculateAlignmentZone(*f.master());
    QList<QPair<qint64, qint64>> z = f.zones();
    EXPECT_EQ(z.mid(5), c.extra) << c.smallCap.toString().toStdString() << "/" << c.shoulder.toString().toStdString();
  }
}

TEST(MasterZones, RemovingSkipsIndexesTheMasterLacks) {
  ZoneFont f;
  VQMasterZones::setAlignmentZones(*f.master(), {VQAlignmentZone(0, -15), VQAlignmentZone(500, 15), VQAlignmentZone(700, 15)});
  VQMasterZones::removeAlignmentZoneAtIndexes(*f.master(), {2, 7, 0, 2});
  EXPECT_EQ(f.zones(), (QList<QPair<qint64, qint64>>{{500, 15}}));
  VQMasterZones::addAlignmentZone(*f.master());
  EXPECT_EQ(f.zones().size(), 2);
  EXPECT_FALSE(VQMasterZones::alignmentZoneAtIndex(*f.master(), 5));
}
