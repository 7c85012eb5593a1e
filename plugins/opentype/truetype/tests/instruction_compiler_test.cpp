// The instruction compiler: control values, stem and zone lookups, glyph programs, deltas and the
// control value and font programs, as text; every text also goes through the assembler.
#include <gtest/gtest.h>

#include "core/model/VQModel.h"
#include "fonttools/tables/instructions/TTProgram.h"
#include "plugins/opentype/export/tests/export_test_util.h"
#include "plugins/opentype/truetype/VQInstructionCompiler.h"
#include "plugins/opentype/truetype/tests/hint_test_util.h"

using namespace exporttest;
using truetypetest::addHint;

namespace {

// Gives a VQInstructionCompiler zones, stems and hints and compares the control values and the
// assembly text it writes, much of which is also run through the assembler. Fixture ties a test
// font, its master and the compiler together, and its pass method compiles one layer for one
// direction. The compiler keeps state between calls, such as direction, instance, lookups and used
// functions, so the setters have to run before the call that depends on them. Many expected
// numbers rest on one layout of control values: two zeros, two entries per zone, a zero, the stems
// and a closing zero.
VQAlignmentZone zone(const QString& name, int64_t position, int64_t size, const QString& alignTo = {}) {
  VQAlignmentZone z(position, size);
  z.setName(name);
  if (!alignTo.isEmpty()) z.setOptions({{"alignToZone", alignTo}});
  return z;
}

// The direction is part of the stem, and lookups for one direction do not find stems of the other.
// A name that starts with "*" gives a stem its control value but keeps it from being chosen by
// width.
VQTTStem stem(const QString& name, double width, bool horizontal) {
  VQTTStem s;
  s.setName(name);
  s.setWidth(width);
  s.setHorizontal(horizontal);
  return s;
}

// Wraps each zone in a QVariant inside a list, the form in which the "TTFZones" parameter is set
// on a font or a master.
QVariant zones(std::initializer_list<VQAlignmentZone> list) {
  QVariantList l;
  for (const auto& z : list) l << QVariant::fromValue(z);
  return l;
}

QVariant stems(std::initializer_list<VQTTStem> list) {
  QVariantList l;
  for (const auto& s : list) l << QVariant::fromValue(s);
  return l;
}

// The order of the members matters: master is read from font, so font must be declared first, and
// the compiler, which gets raw pointers to both, is declared last and destroyed first.
struct Fixture {
  std::shared_ptr<VQFont> font = makeFont({1, false});
  VQFontMaster* master = font->fontMasterAtIndex(0);
  VQInstructionCompiler c;
  Fixture() {
    c.setFont(font.get());
    c.setFontMaster(master);
  }
  VQLayer* layer(const char* glyph) { return font->glyphForName(glyph)->layerForKey(master->id()); }
  // One pass over a layer with the points numbered as the nodes are.
  std::optional<QString> pass(VQLayer* l, bool horizontal) {
    // Running totals of nodes give each path's first point number. For two paths of four nodes the
    // list is 0, 4, 8, so node 1 of path 1 is point 5.
    std::vector<int64_t> pathsCount{0};
    for (const auto& p : l->paths()) pathsCount.push_back(pathsCount.back() + int64_t(p->countOfNodes()));
    std::vector<int64_t> map;
    // Maps each node to its own number, unlike the glyph writer, which reverses contours. The two
    // extra entries stand for the first two phantom points, numbers 8 and 9 in a glyph of eight
    // nodes.
    for (int64_t i = 0; i < pathsCount.back() + 2; ++i) map.push_back(i);
    // The direction must be set before assemblyForLayer, which compiles the hints of one axis per
    // call. An empty text then means that there is nothing to do, and no value means that the
    // layer cannot be compiled.
    c.setHorizontal(horizontal);
    return c.assemblyForLayer(l, pathsCount, map, uint64_t(pathsCount.back()));
  }
};

// Comparing text alone would accept a misspelt instruction, so the text is assembled too. A
// failure prints the assembler's message together with the whole program.
void expectAssembles(const QString& text) {
  fonttools::TTProgram p;
  platform::Error e;
  EXPECT_TRUE(p.setAssembly(text, &e)) << e.localizedDescription().toStdString() << "\n" << text.toStdString();
}

TEST(InstructionCompiler, ControlValues) {
  Fixture f;
  f.master->setCustomParameter(zones({zone("base", 0, -16), zone("x", 500, 16)}), "TTFZones");
  // Stems enter the table in list order whatever their direction, and fractions are cut towards
  // zero: 80.9 gives 80 and -70.5 gives -70. The "*" stem has its entry like the others.
  f.master->setCustomParameter(stems({stem("a", 80.9, false), stem("b", 60, true), stem("*c", -70.5, true)}), "TTFStems");
  int zc = 0, sc = 0;
  auto cvt = f.c.CVTTableZoneCount(&zc, &sc, nullptr);
  ASSERT_TRUE(cvt);
  // The zone at list index i takes entries 2 + 2i and 3 + 2i, position first and then position
  // plus size, so "x" has 4 and 5. With two zones the stems begin at 7, which is also the zone
  // count returned.
  EXPECT_EQ(*cvt, (std::vector<int32_t>{0, 0, 0, -16, 500, 516, 0, 80, 60, -70, 0}));
  EXPECT_EQ(zc, 7);
  EXPECT_EQ(sc, 3);
  f.c.zones();
  EXPECT_EQ(f.c.countOfZones(), 7u);

  // Without zone and stem lists the master's PostScript values serve, horizontal stems first.
  Fixture ps;
  cvt = ps.c.CVTTableZoneCount(&zc, &sc, nullptr);
  ASSERT_TRUE(cvt);
  // Three zones give a zone count of 9, so the stems start at entry 9, with the horizontal 60
  // before the vertical 80.
  EXPECT_EQ(*cvt, (std::vector<int32_t>{0, 0, 0, -16, 700, 716, 500, 516, 0, 60, 80, 0}));

  // A font list of another length than the master's.
  f.font->setCustomParameter(zones({zone("base", 0, -16)}), "TTFZones");
  platform::Error e;
  EXPECT_FALSE(f.c.CVTTableZoneCount(&zc, &sc, &e));
  EXPECT_EQ(e.code(), 526);
}

TEST(InstructionCompiler, StemBands) {
  std::map<double, int64_t> widths{{80, 0}, {100, 1}};
  // Each stem width claims a band of distances, with the start included and the end not.
  // Neighbouring bands share their border: 80 covers 61 to 90 and 100 covers 91 to 132.
  VQIndexedLookupTable t = VQInstructionCompiler::setStemIndexes(widths);
  int64_t s = 0, e = 0;
  ASSERT_TRUE(t.rangeForObject(0, &s, &e));
  EXPECT_EQ(std::make_pair(s, e), std::make_pair(int64_t(61), int64_t(91)));
  ASSERT_TRUE(t.rangeForObject(1, &s, &e));
  EXPECT_EQ(std::make_pair(s, e), std::make_pair(int64_t(91), int64_t(133)));
  // A third width narrows the band before it: the end for 100 moves from 133 to 123, where the
  // band for 150 now begins. A new stem can therefore change which stem an existing distance gets.
  widths[150] = 2;
  t = VQInstructionCompiler::setStemIndexes(widths);
  ASSERT_TRUE(t.rangeForObject(1, &s, &e));
  EXPECT_EQ(e, 123);
  ASSERT_TRUE(t.rangeForObject(2, &s, &e));
  EXPECT_EQ(std::make_pair(s, e), std::make_pair(int64_t(123), int64_t(199)));

  Fixture f;
  f.master->setCustomParameter(stems({stem("a", 80, false), stem("b", 100, false), stem("*c", 300, false)}), "TTFStems");
  // The lookup is made for one glyph, because filters can exclude stems from it, and has to exist
  // before stemIndexForDistance is asked.
  f.c.makeStemDict(f.layer("H"));
  f.c.setHorizontal(false);
  // The band for 80 begins at 61, so 60 finds nothing. A distance without a stem is a normal
  // result that callers have to handle, not an error.
  EXPECT_EQ(f.c.stemIndexForDistance(60), VQNotFound);
  EXPECT_EQ(f.c.stemIndexForDistance(75), 0);
  EXPECT_EQ(f.c.stemIndexForDistance(92), 1);
  EXPECT_EQ(f.c.stemIndexForDistance(300), VQNotFound);  // "*": a control value, never chosen
  EXPECT_EQ(f.c.stemIndexForDistance(0), VQNotFound);
  EXPECT_EQ(f.c.stemIndexForDistance(1), VQNotFound);
  // All three stems are vertical, so the same width of 80 finds nothing in the other direction.
  f.c.setHorizontal(true);
  EXPECT_EQ(f.c.stemIndexForDistance(80), VQNotFound);
  EXPECT_EQ(f.c.allStems().size(), 3);

  // A filter keeps a stem from the vezozu it does not hold for.
  VQTTStem filtered = stem("f", 80, false);
  // The filter looks at the glyph's category, so the lookup is built again after each change of
  // category below: the stem is left out for a letter and found for a number.
  filtered.setFilter(VQGlyphPredicate::predicateWithFormat("category == 'Number'"));
  f.master->setCustomParameter(stems({filtered}), "TTFStems");
  f.c.setHorizontal(false);
  f.font->glyphForName("H")->setCategory("Letter");
  f.c.makeStemDict(f.layer("H"));
  EXPECT_EQ(f.c.stemIndexForDistance(80), VQNotFound);
  f.font->glyphForName("H")->setCategory("Number");
  f.c.makeStemDict(f.layer("H"));
  EXPECT_EQ(f.c.stemIndexForDistance(80), 0);
}

TEST(InstructionCompiler, ZoneOrderAndPositionBands) {
  std::vector<VQAlignmentZone> list{zone("a", 0, 0, "x"), zone("x", 500, 10), zone("self", 600, 10, "self"),
                                    zone("dash", 700, 10, "-"), zone("b", 10, 0, "a")};
  // A zone must come after the one it is aligned to. "a" moves behind "x", and "b", aligned to
  // "a", follows it. A zone that names itself, or "-", stays where it is, so a circular reference
  // to itself cannot hold up the sort.
  VQInstructionCompiler::sortZones(list);
  QStringList names;
  for (const auto& z : list) names << z.name();
  EXPECT_EQ(names, (QStringList{"x", "self", "dash", "a", "b"}));

  Fixture f;
  f.master->setCustomParameter(zones({zone("base", 0, -15), zone("x", 500, 15)}), "TTFZones");
  f.c.makeCVTDict(f.layer("H"));
  f.c.setHorizontal(true);
  // The position cvt of a node shows through an anchor placed by it.
  struct Band {
    int y;
    int cvt;  // -1: none
  };
  // The bands reach one unit beyond the zone on both sides. For the zone from 0 to -15, heights 1
  // to -9 choose the position at entry 2 and -10 to -16 the far edge at entry 3. The zone at 500
  // does the same upwards, changing from entry 4 to 5 at 510.
  const Band bands[] = {{1, 2}, {-9, 2}, {-10, 3}, {-16, 3}, {-17, -1}, {2, -1}, {498, -1}, {499, 4}, {509, 4}, {510, 5}, {516, 5}, {517, -1}};
  for (const Band& b : bands) {
    SCOPED_TRACE(b.y);
    VQLayer* l = f.layer("H");
    // Path 0 is replaced on each round so that the anchor on its node 0 lies exactly at the height
    // being tested.
    l->removePathAtIndex(0);
    l->insertPath(rect(100, b.y, 80, 700), 0);  // node 0 at (180, y)
    while (!l->hints().empty()) l->removeHintAtIndex(0);
    addHint(l, VQHint::TTAnchor, true, "{0, 0}");
    const std::optional<QString> text = f.pass(l, true);
    ASSERT_TRUE(text);
    // The anchor pushes point 0 and the entry found. Without a matching zone it must not use MIAP,
    // as there is no control value to move the point to.
    if (b.cvt >= 0) EXPECT_TRUE(text->contains(QStringLiteral("\tPUSHB[]\n\t0\n\t%1\n\tMIAP[1]\n").arg(b.cvt))) << text->toStdString();
    else EXPECT_FALSE(text->contains("MIAP")) << text->toStdString();
  }
  // "TT BlueFuzz" of the instance wins over the font's.
  VQInstance* inst = addInstance(*f.font, "Regular", 400);
  f.c.setInstance(inst);
  // A fuzz of 5 would take in the height of 1 tested below, so finding no zone there shows that
  // the instance's 0 is used, and that 0 counts as a set value.
  f.font->setCustomParameter(5, "TT BlueFuzz");
  inst->setCustomParameter(0, "TT BlueFuzz");
  VQLayer* l = f.layer("H");
  l->removePathAtIndex(0);
  l->insertPath(rect(100, 1, 80, 700), 0);
  EXPECT_FALSE(f.pass(l, true)->contains("MIAP"));  // without fuzz, 1 is outside the baseline band
}

TEST(InstructionCompiler, GlyphPrograms) {
  Fixture f;
  f.master->setCustomParameter(zones({zone("base", 0, -16), zone("x", 500, 16), zone("cap", 700, 16)}), "TTFZones");
  f.master->setCustomParameter(stems({stem("v", 80, false), stem("h", 60, true)}), "TTFStems");
  VQLayer* t = f.layer("T");  // stem path 0: (340,0) (340,640) (260,640) (260,0); bar path 1: (560,640) (560,700) (40,700) (40,640)
  // A layer without such hints gives an empty text, which differs from the missing value returned
  // when a hint cannot be compiled.
  EXPECT_EQ(f.pass(t, true), QString());  // no TrueType hints: no program
  addHint(t, VQHint::TTAnchor, true, "{1, 1}", {}, {{"stem", 4}});
  // Runs from (560,700) down to (560,640), a distance of 60 that matches the horizontal stem "h".
  addHint(t, VQHint::TTStem, true, "{1, 1}", "{1, 0}");
  // Joins (260,0) and (340,0), 80 units apart, which matches the vertical stem "v".
  addHint(t, VQHint::TTStem, false, "{0, 3}", "{0, 0}");
  addHint(t, VQHint::TTAnchor, false, "{131071}", {}, {{"options", 4}});
  const QString y = *f.pass(t, true);
  EXPECT_TRUE(y.startsWith("\tSVTCA[0]  /* SetFreedomAndProjectionVectorToAxis */\n")) << y.toStdString();
  EXPECT_TRUE(y.endsWith("\tIUP[0]\n"));
  // Point 5 is node 1 of path 1, which starts at 4. It lies at 700, and the third zone's position
  // is entry 2 + 2 × 2 = 6.
  EXPECT_TRUE(y.contains("\tPUSHB[]\n\t5\n\t6\n\tMIAP[1]\n")) << y.toStdString();  // the cap zone's cvt
  // The bar: 60 units, the horizontal stem at cvt 9 + 1, from the anchored point.
  EXPECT_TRUE(y.contains("\tPUSHB[]\n\t4\n\t10\n\tMIRP[01101]")) << y.toStdString();
  EXPECT_FALSE(y.contains("SFVFS"));  // upright
  expectAssembles(y);
  const QString x = *f.pass(t, false);
  EXPECT_TRUE(x.startsWith("\tSVTCA[1]")) << x.toStdString();
  EXPECT_TRUE(x.endsWith("\tIUP[1]\n"));
  // Point 0 is the stem's target, and 9 is the entry of "v", the first stem after three zones. The
  // other direction used 10 for "h", so both passes count through the same stem list.
  EXPECT_TRUE(x.contains("\tPUSHB[]\n\t0\n\t9\n\t4 7 3\n\tWS[ ]")) << x.toStdString();  // origin rounded by function 4
  EXPECT_TRUE(x.contains("\tPUSHB[]\n\t9\n\tMDAP[0]\n")) << x.toStdString();  // 8 points: the second phantom is 9
  expectAssembles(x);

  // Italic, with diagonals kept: the y pass starts along the slant.
  f.master->setItalicAngle(12);
  // The slant is written when the option is on and the master has an italic angle. The pair pushed
  // is close to the sine and cosine of 12 degrees, 0.2079 and 0.9781, in units of 1/16384.
  // Switching the option off again removes it although the angle stays.
  f.c.setPreserveDiagonals(true);
  EXPECT_TRUE(f.pass(t, true)->startsWith("\tSVTCA[0]  /* SetFreedomAndProjectionVectorToAxis */\n\tPUSHB[]\n\t3407\n\t16025\n\tSFVFS[]"));
  f.c.setPreserveDiagonals(false);
  EXPECT_FALSE(f.pass(t, true)->contains("SFVFS"));
}

// Separates two cases: a reference that points to nothing costs just its own hint, while a stem
// that has no target at all costs the glyph its whole program.
TEST(InstructionCompiler, HintsThatCannotBePlaced) {
  Fixture f;
  VQLayer* t = f.layer("T");
  // References outside the glyph's points are left out, the rest of the program stays.
  addHint(t, VQHint::TTAnchor, true, "{7, 0}");
  addHint(t, VQHint::TTAnchor, true, "{0, 9}");
  addHint(t, VQHint::TTAnchor, true, "{4000}");
  // The origin is valid and the target names a path that is not there, so the stem is dropped as a
  // whole and neither MIRP nor MDRP may appear.
  addHint(t, VQHint::TTStem, true, "{0, 0}", "{9, 0}");
  addHint(t, VQHint::TTAnchor, true, "{0, 1}", {}, {{"options", 4}});
  const std::optional<QString> text = f.pass(t, true);
  ASSERT_TRUE(text);
  // Of the four anchors one has a point. It lies at 640, outside the master's zones, so it is
  // written as MDAP and not as MIAP.
  EXPECT_EQ(text->count("MDAP"), 1) << text->toStdString();
  EXPECT_FALSE(text->contains("MIRP") || text->contains("MDRP"));
  // A stem without its target cannot be compiled: the glyph has no program at all.
  addHint(t, VQHint::TTStem, true, "{0, 0}");
  EXPECT_EQ(f.pass(t, true), std::nullopt);
}

TEST(InstructionCompiler, StemTwoUnitsApartIsAnAlign) {
  Fixture f;
  VQLayer* l = f.layer("H");
  // Nodes 0 and 1 of the new path are at heights 100 and 102. At this distance the second point is
  // placed by its measured distance with MDRP, and no control value is looked up.
  l->addPath(rect(0, 100, 50, 2));  // path 3: (50,100) (50,102) (0,102) (0,100)
  addHint(l, VQHint::TTStem, true, "{3, 0}", "{3, 1}", {{"options", 4}});
  const QString y = *f.pass(l, true);
  EXPECT_TRUE(y.contains("MDRP[00001]")) << y.toStdString();
  EXPECT_FALSE(y.contains("MIRP"));
  while (!l->hints().empty()) l->removeHintAtIndex(0);
  // The same stem with the other option value differs in one bit of MDRP, the one that rounds the
  // distance: 00101 rounds and 00001 does not.
  addHint(l, VQHint::TTStem, true, "{3, 0}", "{3, 1}", {{"options", 0}});
  EXPECT_TRUE(f.pass(l, true)->contains("MDRP[00101]"));
}

// F2DOT14 holds a number in 1/16384 steps as 16 bits. So 0.5 gives 8192, and -0.5 gives 65536 -
// 8192 = 57344. Values out of range stop at the ends, 2.0 at 32767 and -2.5 at 32768, which stands
// for -2. A fraction of a step goes up here: 0.1 is 1638.4 and gives 1639.
TEST(InstructionCompiler, F2Dot14AndDirection) {
  struct Case {
    double v;
    uint16_t f;
  };
  for (const Case& c : {Case{0.5, 8192}, {-0.5, 57344}, {1.0, 16384}, {0.1, 1639}, {-2.5, 32768}, {2.0, 32767}, {-2.0, 32768}})
    EXPECT_EQ(VQInstructionCompiler::F2DOT14(c.v), c.f) << c.v;
  EXPECT_EQ(VQInstructionCompiler::direction({0, 0}, {10, 0}, {10, 10}, {0, 10}), -1);  // counter-clockwise
  EXPECT_EQ(VQInstructionCompiler::direction({0, 0}, {0, 10}, {10, 10}, {10, 0}), 1);
}

TEST(InstructionCompiler, FullSortEnds) {
  // Every element wants to follow the next one: the budget of 3n moves ends it.
  std::vector<int> list{0, 1, 2};
  int calls = 0;
  // This comparison can never be satisfied, much like zones that refer to each other in a ring.
  // For three elements the budget is nine moves, and the limit of 100 calls below leaves ample
  // room for it.
  VQInstructionCompiler::fullSort(list, [&](int, int) {
    ++calls;
    return 1;
  });
  EXPECT_LT(calls, 100);
  std::vector<int> sorted{3, 1, 2};
  // With a consistent comparison the same budget is enough to reach the sorted order.
  VQInstructionCompiler::fullSort(sorted, [](int a, int b) { return a > b ? 1 : (a < b ? -1 : 0); });
  EXPECT_EQ(sorted, (std::vector<int>{1, 2, 3}));
}

TEST(InstructionCompiler, DeltaEncoding) {
  struct Case {
    const char* name;
    QVariantMap sizes;
    char kind;
    QString text;
  };
  // A delta's byte is 16 times the size step above the base plus a code for the shift, 15 for 8
  // and 0 for -8. From the base of 9, size 12 gives 3 × 16 + 15 = 63. Instructions 1, 2 and 3
  // cover steps 0 to 15, 16 to 31 and 32 to 47. With the base at 7, size 30 is step 23, so
  // instruction 2 gets 7 × 16 + 15 = 127. Size 60 is beyond base 9, so the base moves to 13.
  // Shifts beyond 8 are dropped.
  const Case cases[] = {
      {"one size", {{"12", 8}}, 'P', "\tPUSHB[]\n\t63\n\t5\n\t1\n\tDELTAP1[]\n"},
      {"two instructions and a base", {{"7", -8}, {"30", 8}}, 'P',
       "\tPUSHB[]\n\t7\n\tSDB\n\tPUSHB[]\n\t0\n\t5\n\t1\n\tDELTAP1[]\n\tPUSHB[]\n\t127\n\t5\n\t1\n\tDELTAP2[]\n\tPUSHB[]\n\t9\n\tSDB\n"},
      {"a far size moves the base", {{"10", 8}, {"60", 8}}, 'C',
       "\tPUSHB[]\n\t31\n\t5\n\t1\n\tDELTAC1[]\n\tPUSHB[]\n\t13\n\tSDB\n\tPUSHB[]\n\t255\n\t5\n\t1\n\tDELTAC3[]\n\tPUSHB[]\n\t9\n\tSDB\n"},
      {"zeros write only the base", {{"8", 0}, {"12", 0}}, 'P', "\tPUSHB[]\n\t8\n\tSDB\n\tPUSHB[]\n\t9\n\tSDB\n"},
      {"out of range", {{"12", 9}, {"13", -9}}, 'P', ""},
      {"nothing", {}, 'P', ""},
  };
  Fixture f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QString text;
    // The 5 is the point or control value to move, and the kind selects DELTAP or DELTAC. A text
    // that moved the base must end by setting it back to 9, since later deltas count from there.
    f.c.writeDeltasForIndex(5, c.sizes, c.kind, text);
    EXPECT_EQ(text, c.text);
    if (!text.isEmpty()) expectAssembles(text);
  }
  // Number keys and text keys give the same.
  QString a, b;
  f.c.writeDeltasForIndex(3, {{"12", 8}}, 'P', a);
  f.c.writeDeltasForIndex(3, {{"12.0", 8}}, 'P', b);
  EXPECT_EQ(a, b);
}

TEST(InstructionCompiler, DeltaHintsZoneAndStemDeltas) {
  Fixture f;
  VQInstance* inst = addInstance(*f.font, "Regular", 400);
  f.c.setInstance(inst);
  VQAlignmentZone x = zone("x", 500, 16);
  // Deltas are stored by instance name and then by size, which is why an instance has to be set on
  // the compiler before they can be found.
  x.setDelta({{"Regular", QVariantMap{{"12", 8}}}});
  VQTTStem v = stem("v", 80, false);
  v.setDelta({{"Regular", QVariantMap{{"20", -8}}}});
  // The zone filtered away from the last glyph keeps its deltas: its control values are its own.
  x.setFilter(VQGlyphPredicate::predicateWithFormat("category == 'Nothing'"));
  f.master->setCustomParameter(zones({zone("base", 0, -16), x}), "TTFZones");
  f.master->setCustomParameter(stems({v}), "TTFStems");
  VQLayer* t = f.layer("T");
  // The y pass reads deltaV and the x pass deltaH. Size 12 with 8 gives 63, and size 13 with -8
  // gives 4 × 16 + 0 = 64, both for point 1.
  addHint(t, VQHint::TTDelta, true, "{0, 1}", {}, {{"settings", QVariantMap{{"deltaV", QVariantMap{{"Regular", QVariantMap{{"12", 8}}}}}}}});
  addHint(t, VQHint::TTDelta, false, "{0, 1}", {}, {{"settings", QVariantMap{{"deltaH", QVariantMap{{"Regular", QVariantMap{{"13", -8}}}}}}}});
  const QString y = *f.pass(t, true), x2 = *f.pass(t, false);
  EXPECT_TRUE(y.contains("\tPUSHB[]\n\t63\n\t1\n\t1\n\tDELTAP1[]\n")) << y.toStdString();
  EXPECT_TRUE(x2.contains("\tPUSHB[]\n\t64\n\t1\n\t1\n\tDELTAP1[]\n")) << x2.toStdString();
  // One zone delta is written twice, for entry 4 and entry 5, so that the position and the far
  // edge move together.
  EXPECT_EQ(f.c.zoneDeltas(), "\tPUSHB[]\n\t63\n\t4\n\t1\n\tDELTAC1[]\n\tPUSHB[]\n\t63\n\t5\n\t1\n\tDELTAC1[]\n");
  const std::optional<QString> sd = f.c.stemDeltas();
  ASSERT_TRUE(sd);
  // cvt 7 (after two zones), size 20 (DELTAC1, 11 × 16 + 0): four bytes of push and one of the
  // instruction, so the guard's jump is 6.
  EXPECT_EQ(*sd,
            "PUSHB[ ]\t/* 3 values pushed */\n6 64 1 /* Number of bytes to jump over */\nRCVT[ ]\t/* ReadStore */\nEQ[ ]\t/* Equal */\n"
            "JROF[ ]\t/* JumpRelativeOnFalse */\n\tPUSHB[]\n\t176\n\t7\n\t1\n\tDELTAC1[]\n\n");
  expectAssembles(*sd);
  // Without "TTFStems" there are no stem deltas.
  f.master->removeCustomParameterForKey("TTFStems");
  // No value here means that there is nothing to write, so callers must check before adding the
  // text to a program.
  EXPECT_EQ(f.c.stemDeltas(), std::nullopt);
}

TEST(InstructionCompiler, ControlValueProgram) {
  const QString minimum13 = "\tPUSHB[ ]\t/* 1 value pushed */ \n\t13\n\tSMD[] /*Set Minimum Distance*/\n";
  {
    Fixture f;
    f.master->setAlignmentZones({});
    f.master->setCustomParameter(QVariantList{}, "TTFStems");
    // With neither zones nor stems the program shrinks to the minimum distance, and without a
    // parameter that is 13.
    EXPECT_EQ(f.c.prepTableZoneCount(3, 0, {}, nullptr), minimum13);
  }
  {
    Fixture f;
    f.master->setXHeight(500.5);
    f.master->setCustomParameter(zones({zone("base", 0, -16), zone("xHeight", 500, 16), zone("near", 502, 10), zone("far", 503, 10),
                                        zone("up", 520, 10, "xHeight")}),
                                 "TTFZones");
    VQInstance* inst = addInstance(*f.font, "Regular", 400);
    f.c.setInstance(inst);
    f.font->setCustomParameter(1.0, "TTMinimumDistance");
    inst->setCustomParameter(0.5, "TTMinimumDistance");
    // Pixel values are pushed in 1/64 units: this threshold of 0.25 becomes 16, and the instance's
    // minimum distance of 0.5 becomes 32. The font's 1.0 would have given 64, so the ending also
    // shows that the instance wins.
    f.font->setCustomParameter(0.25, "TTZoneRoundingThreshold");
    std::set<int64_t> used;
    // The compiler records the functions it calls in the caller's set through this pointer. The
    // font program can later be limited to them.
    f.c.setUsedFpgms(&used);
    // The 13 is the zone count for five zones, 2 × 5 + 3. It has to match the list, because entry
    // numbers are worked out from the same layout.
    const std::optional<QString> prep = f.c.prepTableZoneCount(13, 0, {}, nullptr);
    ASSERT_TRUE(prep);
    // Builds the arguments of a zone's call, which differ in two places: the threshold in 1/64
    // pixel and the zone's first entry.
    auto call2 = [](int threshold, int k) {
      return QStringLiteral("\t2 9 %1 10 40 5 %2\n").arg(threshold).arg(k);
    };
    EXPECT_TRUE(prep->contains(call2(0, 2))) << prep->toStdString();   // at 0: no threshold
    EXPECT_TRUE(prep->contains(call2(32, 4)));                         // "xHeight": 16 doubled
    EXPECT_TRUE(prep->contains(call2(32, 6)));                         // 502 is within 2 of 500.5
    EXPECT_TRUE(prep->contains(call2(16, 8)));                         // 503 is not
    // "up" is aligned to "xHeight", so it goes through function 3 with both entries, its own 10
    // and 4 for the zone it follows, and not through function 2, as the next check confirms.
    EXPECT_TRUE(prep->contains("\t3 7 40 5\n\tPUSHW[ ]\t/* 1 value pushed */\n\t500\n\tPUSHB[ ]\t/* 4 values pushed */\n\t8 4 2 10\n"));
    EXPECT_FALSE(prep->contains(call2(32, 10)) || prep->contains(call2(16, 10)));
    EXPECT_TRUE(prep->endsWith("\t32\n\tSMD[] /*Set Minimum Distance*/\n"));
    EXPECT_EQ(used, (std::set<int64_t>{2, 3}));
    // The highest function used is 3, so the count is 4, with room for numbers 0 to 3.
    EXPECT_EQ(f.c.countOfFunctionDefs(), 4u);
    expectAssembles(*prep);
    inst->setCustomParameter(3, "TTMinimumDistance");
    // A minimum distance of 3 is not taken over; the program ends with the default of 13.
    EXPECT_TRUE(f.c.prepTableZoneCount(13, 0, {}, nullptr)->endsWith("\t13\n\tSMD[] /*Set Minimum Distance*/\n"));
  }
  {
    Fixture f;
    platform::Error e;
    // Counts this large are refused with their own error code before a program is written.
    EXPECT_EQ(f.c.prepTableZoneCount(901, 200, {}, &e), std::nullopt);
    EXPECT_EQ(e.code(), 978);
    // The template is named by a resource name, never a path.
    EXPECT_EQ(f.c.prepTableZoneCount(9, 2, "../../etc/passwd", &e), std::nullopt);
    EXPECT_EQ(f.c.prepTableZoneCount(9, 2, "/tmp/prep", &e), std::nullopt);
  }
}

TEST(InstructionCompiler, TemplateIsFilledByValueNotAsAFormat) {
  // Numbers fill %ld and %d in order, %% becomes a single sign, and other sequences stay as they
  // are. The inserted text contains %ld itself; if it were scanned again it would take the 1 and
  // shift the numbers after it.
  EXPECT_EQ(VQInstructionCompiler::fillTemplate("a %@ b %ld c %d d %ld %% %s %n %x", "Z%ldZ", {1, 2, 3}), "a Z%ldZ b 1 c 2 d 3 % %s %n %x");
}

TEST(InstructionCompiler, FontProgramResources) {
  Fixture f;
  // No set of used functions has been given, so the whole font program comes back, with functions
  // 0 to 5.
  const QString fpgm = f.c.fpgmTable();
  EXPECT_EQ(f.c.countOfFunctionDefs(), 6u);
  fonttools::TTProgram p;
  platform::Error e;
  ASSERT_TRUE(p.setAssembly(fpgm, &e)) << e.localizedDescription().toStdString();
  EXPECT_EQ(fpgm.count("FDEF[ ]"), 6);
  const std::optional<QByteArray> prep = VQInstructionCompiler::resource("prep", "txt");
  ASSERT_TRUE(prep);
  const QString filled = VQInstructionCompiler::fillTemplate(QString::fromLatin1(*prep), "\tRTG[]\n", {7, 9, 9});
  ASSERT_TRUE(p.setAssembly(filled, &e)) << e.localizedDescription().toStdString();
  // The stem loop jumps back onto its first instruction (DUP, after the SWAP that ends the pushes).
  const std::vector<uint8_t>& code = p.bytecode();
  // 1C is JMPR. Its offset counts from the instruction itself and is pushed just before it, as one
  // opcode and two bytes, so the jump must be at index 3 or later for the reads below.
  const auto jmpr = std::find(code.begin(), code.end(), uint8_t(0x1C));
  ASSERT_NE(jmpr, code.end());
  const long at = long(jmpr - code.begin());
  ASSERT_GE(at, 3);
  ASSERT_EQ(code[size_t(at - 3)], 0xB8);  // PUSHW of the offset
  // The two bytes are high byte first and form a signed number, negative for a jump backwards. If
  // instructions are added to or removed from the loop in the template, this offset has to change
  // with them.
  const int16_t offset = int16_t(uint16_t(code[size_t(at - 2)] << 8 | code[size_t(at - 1)]));
  ASSERT_GE(at + offset, 1);
  EXPECT_EQ(code[size_t(at + offset)], 0x20);
  EXPECT_EQ(code[size_t(at + offset - 1)], 0x23);
  // Neither the name nor the extension may contain a path, so a request cannot leave the resource
  // folder.
  EXPECT_FALSE(VQInstructionCompiler::resource("../fpgm", "plist"));
  EXPECT_FALSE(VQInstructionCompiler::resource("fpgm", "plist/x"));
  // With a set of used functions, only the span of the set, each under its heading.
  std::set<int64_t> used{1, 3};
  // The set {1, 3} gives functions 1, 2 and 3, since the gap is filled, and function 0 is left
  // out. The count is still 4, as it follows the highest number and not how many are written.
  f.c.setUsedFpgms(&used);
  const QString some = f.c.fpgmTable();
  EXPECT_TRUE(some.startsWith("\n/*** Function 1 */\n\n"));
  EXPECT_EQ(some.count("FDEF[ ]"), 3);
  EXPECT_EQ(f.c.countOfFunctionDefs(), 4u);
}

}  // namespace
