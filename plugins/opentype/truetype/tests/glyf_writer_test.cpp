// TrueType glyph records and the glyf table writer: point order, contours, components, metrics,
// names, stored programs and the preparation of components.
#include <QTimeZone>
#include <gtest/gtest.h>

#include "core/model/VQModel.h"
#include "fonttools/tables/glyf/glyf.h"
#include "fonttools/tables/instructions/instructions.h"
#include "platform/ClassRegistry.h"
#include "platform/PropertyList.h"
#include "plugins/opentype/t1source/tests/test_util.h"
#include "plugins/opentype/truetype/VQGlyfTableWriter.h"
#include "plugins/opentype/truetype/VQTrueTypeConversion.h"
#include "plugins/opentype/truetype/VQTrueTypeOutline.h"

using t1test::N;
using t1test::path;
using t1test::rect;

namespace {

// Builds small fonts in memory, turns their layers into TrueType glyph records and compares
// points, flags, metrics, names and bytecode with hand-worked values. Font owns the model and
// returns the first master's layer of a new glyph; a test draws on that layer, then asks a
// VQGlyfTableWriter for one record or for the whole table. The writer gets a raw font pointer, and
// making a record rounds the layer's own nodes, so layers are drawn before they are written. The
// last tests call the conversion functions for components, outlines, gasp ranges and dates
// directly, without a writer.
struct Font {
  std::unique_ptr<VQFont> font = std::make_unique<VQFont>(true);
  QString master() const { return font->fontMasterAtIndex(0)->id(); }
  // Glyphs join the font in the order of these calls, and the table keeps that order as long as no
  // glyph order is set; the name test relies on it. The returned layer belongs to the glyph, which
  // the font owns from addGlyph on.
  VQLayer* glyph(const QString& name, double width = 500, const QString& subCategory = {}) {
    auto g = std::make_unique<VQGlyph>(name);
    if (!subCategory.isEmpty()) g->setSubCategory(subCategory);
    VQGlyph* raw = font->addGlyph(std::move(g));
    raw->setUndoManager(nullptr);
    VQLayer* l = raw->layerForKey(master());
    l->setWidth(width);
    return l;
  }
};

// Takes a vector where other tests pass a braced list to path(), so a loop can produce the nodes,
// as the test with 100001 of them does. Order and types are stored as given, and the closed state
// is set last.
std::unique_ptr<VQPath> pathOf(const std::vector<N>& nodes, bool closed = true) {
  auto p = std::make_unique<VQPath>();
  for (const N& n : nodes) p->appendNodeRaw(std::make_unique<VQNode>(QPointF(n.x, n.y), n.type));
  p->setClosedRaw(closed);
  return p;
}

// Puts the points of all contours in one list. Where a contour ends must be read from
// endPtsOfContours, and whether a point is on the curve from flags, which run parallel to this
// list.
std::vector<std::pair<int, int>> points(const fonttools::Glyph_g_l_y_f& g) {
  std::vector<std::pair<int, int>> out;
  for (const auto& p : g.coordinates) out.push_back({p.x, p.y});
  return out;
}

// TrueType fills outer contours that run clockwise, while the drawn square runs the other way, so
// the writer walks the nodes backwards. With nodes 0 to 3 as listed below, the result is node 2,
// 1, 0 and then 3.
TEST(GlyphRecords, ASquareRunsClockwiseFromItsLastSegmentsStart) {
  Font f;
  VQLayer* l = f.glyph("square");
  l->addPath(rect(0, 0, 100, 100));  // counter-clockwise: (100,0) (100,100) (0,100) (0,0)
  VQGlyfTableWriter writer(f.font.get());
  platform::Error e;
  auto g = writer.makeGlyphForLayer(l, &e);
  ASSERT_TRUE(g);
  EXPECT_TRUE(e.isNull());
  // The path's last segment runs from (0,100) to (0,0): its start comes first, then backwards.
  EXPECT_EQ(points(*g), (std::vector<std::pair<int, int>>{{0, 100}, {100, 100}, {100, 0}, {0, 0}}));
  // Each entry is the index of a contour's last point, not a count, so four points give 3.
  EXPECT_EQ(g->endPtsOfContours, std::vector<uint16_t>{3});
  // The lowest flag bit marks a point on the curve, and a square has nothing else.
  EXPECT_EQ(g->flags, (std::vector<uint8_t>{1, 1, 1, 1}));
  EXPECT_EQ(g->numberOfContours, 1);
}

// Reversing a curve must also reverse its off-curve points. The test pins where they land relative
// to the on-curve points, since a wrong order would still give five points but another shape.
TEST(GlyphRecords, OffCurvePointsComeBeforeTheirSegmentsStart) {
  Font f;
  VQLayer* l = f.glyph("bowl");
  // A half circle: a line along the bottom and a big curve over the top, drawn counter-clockwise.
  l->addPath(path({{0, 0}, {400, 0}, {400, 300, OFFCURVE}, {0, 300, OFFCURVE}, {0, 0, CURVE}}));
  l->pathAtIndex(0)->removeNodeAtIndex(0);  // the curve ends where the line starts
  VQGlyfTableWriter writer(f.font.get());
  // The tolerance decides how many quadratic pieces replace a cubic one. At zero the two cubic
  // handles become three off-curve points in a row, and TrueType implies an on-curve point halfway
  // between each neighbouring pair.
  writer.setCurveError(0);  // nothing fits: three off-curve points
  auto g = writer.makeGlyphForLayer(l, nullptr);
  ASSERT_TRUE(g);
  // Segments in path order: the line (0,0)→(400,0), which ends at the first node, then the curve
  // (400,0)→(0,0). Reversed: the curve's off-curve points from its end backwards, its start, then
  // the line's start.
  ASSERT_EQ(g->coordinates.size(), 5u);
  EXPECT_EQ(points(*g)[3], (std::pair<int, int>{400, 0}));
  EXPECT_EQ(points(*g)[4], (std::pair<int, int>{0, 0}));
  // Three off-curve points, then the curve's start (400,0) and the line's start (0,0), both on the
  // curve.
  EXPECT_EQ(g->flags, (std::vector<uint8_t>{0, 0, 0, 1, 1}));
  // The off-curve point next to the curve's end (0,0) comes first.
  EXPECT_LT(g->coordinates[0].x, 200);
  // The bowl is symmetric about x = 200, so the first and third off-curve points must lie on
  // opposite sides of it. Together with the check before, this proves the direction without fixing
  // the exact converted coordinates.
  EXPECT_GT(g->coordinates[2].x, 200);
}

// A path that is already quadratic needs no conversion, so its nodes come out unchanged and just
// the walk is tested: from the start node down to node 0, then on from the last node.
TEST(GlyphRecords, QuadraticPathsRunBackwardsFromTheirStartNode) {
  Font f;
  VQLayer* l = f.glyph("q");
  l->addPath(path({{0, 0, QCURVE}, {50, -50, OFFCURVE}, {100, 0, QCURVE}, {100, 100}, {0, 100}}));
  VQGlyfTableWriter writer(f.font.get());
  auto g = writer.makeGlyphForLayer(l, nullptr);
  ASSERT_TRUE(g);
  // Asserted first because the expected order rests on it: starting at 3, the walk gives 3, 2, 1,
  // 0 and wraps round to 4. Another start node would shift the whole list.
  ASSERT_EQ(morvane::truetype::indexOfTTStartNode(*l->pathAtIndex(0)), 3);
  // Nodes 3, 2, 1, 0, 4.
  EXPECT_EQ(points(*g), (std::vector<std::pair<int, int>>{{100, 100}, {100, 0}, {50, -50}, {0, 0}, {0, 100}}));
  EXPECT_EQ(g->flags, (std::vector<uint8_t>{1, 1, 0, 1, 1}));
}

// A glyph record holds either contours or components. This test walks through a layer with both,
// one with components alone and one with nothing.
TEST(GlyphRecords, PathsComponentsAndDroppedPaths) {
  Font f;
  f.glyph("base")->addPath(rect(0, 0, 10, 10));
  VQLayer* mixed = f.glyph("mixed");
  mixed->addPath(rect(0, 0, 10, 10));
  mixed->addPath(path({{5, 5}}));            // one node: no contour
  mixed->addPath(path({{0, 0}, {9, 9}}, false));  // open: no contour
  // The nodes start as (30.4, 0), (30.4, 10.5), (20.4, 10.5) and (20.4, 0). Rounding changes the
  // layer itself, which is why the checks further down read the path and not the record.
  mixed->addPath(rect(20.4, 0, 10, 10.5));   // rounded in place
  mixed->addComponent(std::make_unique<VQComponent>("base"));
  VQGlyfTableWriter writer(f.font.get());
  auto g = writer.makeGlyphForLayer(mixed, nullptr);
  ASSERT_TRUE(g);
  // Four paths went in. The single node and the open path give no contour, which leaves the two
  // rectangles and eight points, hence the end points 3 and 7.
  EXPECT_EQ(g->numberOfContours, 2);
  // With contours present the component is left out of the record. Layers that mix the two
  // therefore need prepareComponentsForTrueTypeExport first, which turns the components into
  // paths.
  EXPECT_TRUE(g->components.empty());
  EXPECT_EQ(g->endPtsOfContours, (std::vector<uint16_t>{3, 7}));
  // Index 3 still finds the second rectangle, so the two paths without a contour stay in the layer
  // and are passed over just in the record.
  EXPECT_EQ(mixed->pathAtIndex(3)->nodes()[0]->position(), QPointF(30, 0));
  EXPECT_EQ(mixed->pathAtIndex(3)->nodes()[1]->position(), QPointF(30, 11));  // 10.5 rounds away from zero

  VQLayer* composite = f.glyph("composite");
  // The last two numbers are the offset and are rounded to whole units, 10.4 to 10 and -3.5 away
  // from zero to -4, while the scale of 0.5 is kept as it is.
  composite->addComponent(std::make_unique<VQComponent>("base", VQTransform{0.5, 0, 0, 0.5, 10.4, -3.5}));
  composite->addComponent(std::make_unique<VQComponent>("base", VQTransform{-1, 0, 0, 1, 300, 0}));
  auto c = writer.makeGlyphForLayer(composite, nullptr);
  ASSERT_TRUE(c);
  // In the glyf format a contour count of -1 marks a composite glyph.
  EXPECT_EQ(c->numberOfContours, -1);
  ASSERT_EQ(c->components.size(), 2u);
  EXPECT_EQ(c->components[0].glyphName, "base");
  EXPECT_EQ(c->components[0].x, 10);
  EXPECT_EQ(c->components[0].y, -4);
  EXPECT_EQ(c->components[0].xx, 0.5);
  EXPECT_EQ(c->components[0].yy, 0.5);
  EXPECT_EQ(c->components[1].xx, -1);  // mirrored components stay components

  VQLayer* empty = f.glyph("empty");
  // An empty layer is no failure: the caller gets a record with no contours, marked as having no
  // computed bounds, and not a null pointer.
  auto e = writer.makeGlyphForLayer(empty, nullptr);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->numberOfContours, 0);
  EXPECT_TRUE(e->boundsNotComputed);
}

TEST(GlyphRecords, ContoursOfOffCurvePointsOnlyAreWritten) {
  // A closed path of off-curve points only is a quadratic spline whose on-curve points are all
  // implied: it is written as it is, backwards from its start node like any quadratic path.
  struct Case {
    std::vector<std::pair<int, int>> nodes, written;
  };
  // The walk starts at the last node but one, goes down to node 0 and ends with the last node. For
  // three nodes that is 1, 0, 2; for two it is 0, 1, which looks unchanged; for the eight of the
  // ellipse it is 6 down to 0, then 7.
  const std::vector<Case> cases{
      {{{0, 0}, {10, 0}, {10, 10}}, {{10, 0}, {0, 0}, {10, 10}}},
      {{{0, 0}, {100, 100}}, {{0, 0}, {100, 100}}},
      // An ellipse of eight points, as TrueType fonts draw the counter of a zero.
      {{{233, 409}, {233, 59}, {326, -102}, {529, -102}, {622, 62}, {622, 407}, {533, 565}, {325, 565}},
       {{533, 565}, {622, 407}, {622, 62}, {529, -102}, {326, -102}, {233, 59}, {233, 409}, {325, 565}}},
  };
  for (const Case& c : cases) {
    Font f;
    VQLayer* l = f.glyph("zero");
    // The rectangle takes points 0 to 3, so the contour under test begins at index 4 and ends at 3
    // plus its node count, which is 11 for the ellipse.
    l->addPath(rect(0, -200, 800, 900));
    std::vector<N> nodes;
    for (const auto& [x, y] : c.nodes) nodes.push_back({double(x), double(y), OFFCURVE});
    l->addPath(pathOf(nodes));
    VQGlyfTableWriter writer(f.font.get());
    platform::Error e;
    auto g = writer.makeGlyphForLayer(l, &e);
    ASSERT_TRUE(g) << e.localizedDescription().toStdString();
    EXPECT_TRUE(e.isNull());
    EXPECT_EQ(g->numberOfContours, 2);
    ASSERT_EQ(g->endPtsOfContours, (std::vector<uint16_t>{3, uint16_t(3 + c.nodes.size())}));
    const std::vector<std::pair<int, int>> all = points(*g);
    const std::vector<std::pair<int, int>> inner(all.begin() + 4, all.end());
    EXPECT_EQ(inner, c.written);
    // All flags must be 0: no on-curve point may be added to give the contour a visible start.
    const std::vector<uint8_t> offCurve(c.nodes.size(), 0);
    EXPECT_EQ(std::vector<uint8_t>(g->flags.begin() + 4, g->flags.end()), offCurve);
  }
  // An open one encloses nothing and is left out, as every open path is.
  Font f;
  VQLayer* open = f.glyph("open");
  open->addPath(path({{0, 0, OFFCURVE}, {10, 0, OFFCURVE}, {10, 10, OFFCURVE}}, false));
  VQGlyfTableWriter writer(f.font.get());
  auto g = writer.makeGlyphForLayer(open, nullptr);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->numberOfContours, 0);
}

TEST(GlyphRecords, InvalidAndOversizedOutlinesFailClearly) {
  Font f;
  // More segments than a contour may have.
  VQLayer* tooMany = f.glyph("toomany");
  std::vector<N> nodes;
  // The inclusive bound gives 100001 nodes, each ending a line segment. Taking i in rows of 1000
  // keeps x below 1000 and y at 100 or less, so the number of segments is what fails and not the
  // size of the coordinates.
  for (int i = 0; i <= 100000; ++i) nodes.push_back({double(i % 1000), double(i / 1000)});
  tooMany->addPath(pathOf(nodes));
  VQGlyfTableWriter writer(f.font.get());
  platform::Error e;
  EXPECT_FALSE(writer.makeGlyphForLayer(tooMany, &e));
  EXPECT_EQ(e.code(), 526);
  EXPECT_EQ(e.localizedDescription(), "There is a invalid path in glyph: toomany");
  VQLayer* huge = f.glyph("huge");
  // The x values -20000 and 20000 each fit a signed 16-bit number, but glyf stores the step from
  // one point to the next, and the step of 40000 does not fit.
  huge->addPath(rect(-20000, 0, 40000, 10));
  // A fresh error object makes sure that the message checked belongs to this glyph and is not left
  // over from the call before.
  platform::Error e2;
  EXPECT_FALSE(writer.makeGlyphForLayer(huge, &e2));
  EXPECT_TRUE(e2.localizedDescription().contains("huge"));
}

// One table covers name cleaning, production names, name clashes and width totals, since the
// writer gathers the totals while it builds the table. The totals are therefore read after
// glyfTable has run.
TEST(GlyfWriter, MetricsAndNames) {
  Font f;
  f.glyph("a-b", 499.5)->addPath(rect(0, 0, 10, 10));
  f.glyph("tiny", 0.05);
  f.glyph("acutecomb", 300, "Nonspacing")->addPath(rect(0, 600, 10, 10));
  f.glyph("A", 600)->addPath(rect(0, 0, 10, 10));
  f.glyph("Aalt", 600)->addPath(rect(0, 0, 10, 10));
  VQGlyfTableWriter writer(f.font.get());
  writer.setUseProductionNames(true);
  // Both "A" and "Aalt" get uni0041, which forces a clash that the writer settles by adding ".1"
  // to the later one. An empty answer sends the other glyphs back to their own names, where "a-b"
  // loses its hyphen.
  writer.productionName = [](const VQGlyph* g) { return g->name().startsWith('A') ? QStringLiteral("uni0041") : QString(); };
  platform::Error e;
  fonttools::table__g_l_y_f* table = writer.glyfTable(&e);
  ASSERT_TRUE(table) << e.localizedDescription().toStdString();
  EXPECT_EQ(table->glyphNames(), (std::vector<std::string>{"ab", "tiny", "acutecomb", "uni0041", "uni0041.1"}));
  // The width of 499.5 is rounded to 500, and the rounded value goes into the totals as well.
  EXPECT_EQ(table->glyph(0)->width, 500);
  EXPECT_EQ(table->glyph(2)->width, 0);      // a mark has no advance
  EXPECT_EQ(writer.advanceWidthMax(), 600u);
  EXPECT_EQ(writer.xCharWidthCount(), 3u);   // not the tiny width, not the mark
  // This is the sum 500 + 600 + 600 of the three counted widths; the count is kept apart in
  // xCharWidthCount.
  EXPECT_EQ(writer.xAvgCharWidth(), 1700.0);
  EXPECT_FALSE(writer.hasInstructions());
  EXPECT_EQ(writer.glyfTable(nullptr), table);  // built once
}

TEST(GlyfWriter, GlyphOrderMakesNotdefAndSpace) {
  Font f;
  f.glyph("x")->addPath(rect(0, 0, 10, 10));
  VQGlyfTableWriter writer(f.font.get());
  // The order decides both sequence and content. The font has just "x", yet .notdef and space are
  // made for it, while the unknown name "missing" is skipped and leaves no gap.
  writer.setGlyphOrder({".notdef", "space", "missing", "x"});
  fonttools::table__g_l_y_f* table = writer.glyfTable(nullptr);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->glyphNames(), (std::vector<std::string>{".notdef", "space", "x"}));
  EXPECT_EQ(table->glyph(0)->numberOfContours, 0);
}

TEST(GlyfWriter, StoredProgramsAndControlValues) {
  Font f;
  VQFontMaster* m = f.font->fontMasterAtIndex(0);
  m->setCustomParameter(QStringLiteral("PUSHB[ ]\n0\nSCVTCI[ ]"), "Prep Table Assembly");
  // The text defines functions 0 and 4. The count checked at the end is 5, the highest number plus
  // one, because function numbers index a table that needs room for the unused ones between.
  m->setCustomParameter(QStringLiteral("PUSHB[ ]\n0\nFDEF[ ]\nENDF[ ]\nPUSHB[ ]\n4\nFDEF[ ]\nRTG[ ]\nENDF[ ]"), "Fpgm Table Assembly");
  m->setCustomParameter(QStringLiteral("10, -20,30"), "CVT Table");
  VQLayer* l = f.glyph("a");
  l->addPath(rect(0, 0, 10, 10));
  // A glyph's program is stored as text in its layer's user data. It assembles to B0 for a push of
  // one byte, the byte 0, and 2F for MDAP[1].
  l->setUserData(QStringLiteral("\tPUSHB[]\n\t0\n\tMDAP[1]\n"), "assembly");
  f.glyph("b")->addPath(rect(0, 0, 10, 10));
  VQGlyfTableWriter writer(f.font.get());
  platform::Error e;
  fonttools::table__g_l_y_f* table = writer.glyfTable(&e);
  ASSERT_TRUE(table);
  EXPECT_TRUE(e.isNull());
  EXPECT_TRUE(writer.hasInstructions());
  EXPECT_EQ(table->glyph(0)->program.bytecode(), (std::vector<uint8_t>{0xB0, 0, 0x2F}));
  EXPECT_TRUE(table->glyph(1)->program.isEmpty());
  // Starting from 7 and 9 rather than 0 makes it visible if a stored control value table overwrote
  // the zone count.
  int zones = 7, stems = 9;
  auto cvt = writer.CVTTableZoneCount(&zones, &stems, &e);
  ASSERT_TRUE(cvt);
  EXPECT_EQ(cvt->values(), (std::vector<int16_t>{10, -20, 30}));
  EXPECT_EQ(zones, 7);  // left as the caller set them
  auto prep = writer.prepTableZoneCount(zones, stems, QString(), &e);
  ASSERT_TRUE(prep);
  EXPECT_EQ(prep->program().bytecode(), (std::vector<uint8_t>{0xB0, 0, 0x1D}));
  EXPECT_TRUE(writer.fpgmTable());
  EXPECT_EQ(writer.countOfFunctionDefs(), 5u);

  m->setCustomParameter(QStringLiteral("x"), "Prep Table Assembly");  // too short: no table
  EXPECT_FALSE(writer.prepTableZoneCount(0, 0, QString(), nullptr));
}

// One bad program must not cost the whole table unless the caller asks for it. The two halves run
// the same 150 glyphs with and without stopping at the first error.
TEST(GlyfWriter, BadStoredProgramsNameTheirGlyph) {
  Font f;
  f.font->fontMasterAtIndex(0)->setCustomParameter(QStringLiteral("PUSHB[ ]\n0\nSCVTCI[ ]"), "Prep Table Assembly");
  for (int i = 0; i < 150; ++i) {
    VQLayer* l = f.glyph(QStringLiteral("g%1").arg(i));
    l->addPath(rect(0, 0, 10, 10));
    l->setUserData(QStringLiteral("FROB[ ]"), "assembly");
  }
  {
    VQGlyfTableWriter writer(f.font.get());
    platform::Error e;
    ASSERT_TRUE(writer.glyfTable(&e));  // the table comes, without those programs
    EXPECT_EQ(e.code(), 527);
    EXPECT_EQ(e.domain(), "OTFErrorDomain");
    EXPECT_TRUE(e.localizedDescription().startsWith("There were problems compiling TrueType instructions for the following vezozu:\n\ng0, g1, "));
    // The message names g0 to g99 and then shows an ellipsis, so it stays readable however many
    // programs fail.
    EXPECT_TRUE(e.localizedDescription().endsWith("g99, \n \u2026"));
    // The list ends at 101 of the 150 names, one more than the message shows.
    EXPECT_EQ(e.userInfo().value("VQInstructionErrorGlyphNames").toStringList().size(), 101);
  }
  VQGlyfTableWriter strict(f.font.get());
  // When stopping is on, the first failing glyph ends the build: no table comes back, and the
  // error carries one name under a key of its own instead of a list.
  strict.setStopOnInstructionErrors(true);
  platform::Error e;
  EXPECT_FALSE(strict.glyfTable(&e));
  EXPECT_EQ(e.code(), 527);
  EXPECT_EQ(e.userInfo().value("VQInstructionErrorGlyphName").toString(), "g0");
  EXPECT_TRUE(e.localizedFailureReason().contains("FROB"));
}

// The registry makes the object without arguments, so the font and the master are handed over
// afterwards and must be set before values are asked for.
TEST(GlyfWriter, CreatedByName) {
  auto object = platform::ClassRegistry::shared().createAs<VQGlyfTableWriter>("VQGlyfTableWriter");
  ASSERT_TRUE(object);
  Font f;
  f.font->fontMasterAtIndex(0)->setAlignmentZones({{0, -15}, {500, 15}});
  f.font->fontMasterAtIndex(0)->setHorizontalStems({60.7});
  f.font->fontMasterAtIndex(0)->setVerticalStems({80});
  object->initWithFont(f.font.get());
  object->setFontMaster(f.font->fontMasterAtIndex(0));
  int zones = 0, stems = 0;
  auto cvt = object->CVTTableZoneCount(&zones, &stems, nullptr);
  ASSERT_TRUE(cvt);
  // Two zeros come first, then position and far edge of each zone (0 and -15, 500 and 515), then a
  // zero: seven zone entries. The stems follow, horizontal first and cut to whole units (60.7
  // gives 60), and a last zero that neither count includes.
  EXPECT_EQ(cvt->values(), (std::vector<int16_t>{0, 0, 0, -15, 500, 515, 0, 60, 80, 0}));
  EXPECT_EQ(zones, 7);
  EXPECT_EQ(stems, 2);
}

// Components may stay when each can be written as a component record and the options allow what
// they do. Otherwise all of them become paths, since a glyph cannot hold both.
TEST(ComponentPreparation, KeepsWhatTrueTypeCanHold) {
  struct Case {
    const char* name;
    VQTransform first, second;
    bool withPath, keepOverlapping, keepTransformed;
    bool staysComposite;
  };
  // The base square is 100 wide, so a shift of 300 keeps the two apart and a shift of 50 makes
  // them overlap from 50 to 100. The scaled one spans 300 to 350, so its scale alone decides the
  // case.
  const VQTransform plain{1, 0, 0, 1, 0, 0}, apart{1, 0, 0, 1, 300, 0}, scaled{0.5, 0, 0, 0.5, 300, 0};
  // In the last case both options ask to keep components, but a scale of 2.5 lies outside the
  // format's range, which ends just below 2, so they become paths all the same.
  const Case cases[] = {
      {"side by side", plain, apart, false, false, false, true},
      {"overlapping", plain, {1, 0, 0, 1, 50, 0}, false, false, false, false},
      {"overlapping, kept", plain, {1, 0, 0, 1, 50, 0}, false, true, false, true},
      {"scaled", plain, scaled, false, false, false, false},
      {"scaled, kept", plain, scaled, false, false, true, true},
      {"with a path", plain, apart, true, false, false, false},
      {"beyond 2.14", plain, {2.5, 0, 0, 1, 300, 0}, false, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Font f;
    f.glyph("o")->addPath(rect(0, 0, 100, 100));
    VQLayer* l = f.glyph("oo");
    l->addComponent(std::make_unique<VQComponent>("o", c.first));
    l->addComponent(std::make_unique<VQComponent>("o", c.second));
    if (c.withPath) l->addPath(rect(500, 0, 10, 10));
    morvane::truetype::prepareComponentsForTrueTypeExport(l, c.keepOverlapping, c.keepTransformed);
    EXPECT_EQ(l->countOfComponents() == 2, c.staysComposite);
    // Two components turn into two paths, plus the layer's own path where the case has one.
    EXPECT_EQ(l->countOfPaths(), c.staysComposite ? 0u : 2u + (c.withPath ? 1 : 0));
  }
  // A mirrored component keeps its outline's direction when it becomes contours, and one of a
  // missing glyph goes.
  Font f;
  f.glyph("o")->addPath(rect(0, 0, 100, 100));
  VQLayer* l = f.glyph("mirror");
  // The mirror maps x to 100 - x, which covers the same square but reverses the drawing direction.
  // Without turning the path round again it would be filled as a hole.
  l->addComponent(std::make_unique<VQComponent>("o", VQTransform{-1, 0, 0, 1, 100, 0}));
  l->addComponent(std::make_unique<VQComponent>("nothing"));
  morvane::truetype::prepareComponentsForTrueTypeExport(l, false, false);
  ASSERT_EQ(l->countOfPaths(), 1u);
  EXPECT_EQ(l->countOfComponents(), 0u);
  // Sums the cross products of neighbouring nodes, which gives twice the signed area. With y
  // pointing up it is positive for a counter-clockwise path: 20000 for this square.
  double area = 0;
  const auto& nodes = l->pathAtIndex(0)->nodes();
  for (size_t i = 0; i < nodes.size(); ++i) {
    const QPointF a = nodes[i]->position(), b = nodes[(i + 1) % nodes.size()]->position();
    area += a.x() * b.y() - b.x() * a.y();
  }
  EXPECT_GT(area, 0);  // counter-clockwise, as drawn
}

TEST(OutlinePreparation, ExtremesAndInflectionsKeepTheShape) {
  Font f;
  VQLayer* l = f.glyph("o");
  // A circle of four curves whose on-curve points sit at 45 degrees: each curve gets its extreme.
  const double r = 100, k = 0.5523 * r;
  auto at = [&](double deg) { return QPointF(r * std::cos(deg * M_PI / 180), r * std::sin(deg * M_PI / 180)); };
  Q_UNUSED(k);
  auto p = std::make_unique<VQPath>();
  for (int q = 0; q < 4; ++q) {
    const double a = 45 + 90 * q, b = a + 90;
    const QPointF s = at(a), e = at(b);
    // The usual handle length for a quarter circle, about 55.23 for a radius of 100. It puts the
    // middle of each curve on the circle, so the point added there must again lie at distance r.
    const double h = 4.0 / 3 * std::tan(M_PI / 8) * r;
    const QPointF ts(-std::sin(a * M_PI / 180), std::cos(a * M_PI / 180)), te(-std::sin(b * M_PI / 180), std::cos(b * M_PI / 180));
    // The handles leave the start along the tangent and reach the end against it. A curve's two
    // handles are stored before its end node, and the last curve ends where the first begins.
    p->appendNodeRaw(std::make_unique<VQNode>(s + ts * h, OFFCURVE));
    p->appendNodeRaw(std::make_unique<VQNode>(e - te * h, OFFCURVE));
    p->appendNodeRaw(std::make_unique<VQNode>(e, CURVE, SMOOTH));
  }
  l->addPath(std::move(p));
  morvane::truetype::addExtremeAndInflectionPoints(l);
  // Four curves of three nodes make 12. Each is split once at its extreme, as the one from 45 to
  // 135 degrees is at 90, which gives eight curves and 24 nodes.
  ASSERT_EQ(l->pathAtIndex(0)->countOfNodes(), 24u);
  int onAxis = 0;
  for (const auto& n : l->pathAtIndex(0)->nodes()) {
    if (n->type() == OFFCURVE) continue;
    EXPECT_NEAR(std::hypot(n->position().x(), n->position().y()), r, 0.05);
    if (std::fabs(n->position().x()) < 1e-6 || std::fabs(n->position().y()) < 1e-6) ++onAxis;
  }
  // The nodes at 45 degrees lie on neither axis, so the four counted are the added extremes.
  EXPECT_EQ(onAxis, 4);
}

TEST(TrueTypeValues, GaspRangesAndDates) {
  // The flag tells an empty result from a value that was no dictionary at all. It is switched
  // between true and false below to show that each call given the pointer sets it anew.
  bool dictionary = false;
  // Keys are text and values may be numbers or text; both come out as whole numbers.
  EXPECT_EQ(morvane::truetype::gaspRangesFromValue(QVariantMap{{"8", 10}, {"20", "7"}, {"65535", 15}}, &dictionary),
            (QMap<int, int>{{8, 10}, {20, 7}, {65535, 15}}));
  EXPECT_TRUE(dictionary);
  EXPECT_TRUE(morvane::truetype::gaspRangesFromValue(QString(""), &dictionary).isEmpty());
  EXPECT_FALSE(dictionary);
  EXPECT_TRUE(morvane::truetype::gaspRangesFromValue(QVariantList{1, 2}, &dictionary).isEmpty());
  EXPECT_FALSE(dictionary);
  // An ordered dictionary, and a property-list text.
  platform::OrderedMap ordered{{"7", 10}, {"65535", 15}};
  EXPECT_EQ(morvane::truetype::gaspRangesFromValue(QVariant::fromValue(ordered)), (QMap<int, int>{{7, 10}, {65535, 15}}));
  EXPECT_EQ(morvane::truetype::gaspRangesFromValue(QString("{8 = 10; 65535 = \"15\";}"), &dictionary),
            (QMap<int, int>{{8, 10}, {65535, 15}}));
  EXPECT_TRUE(dictionary);
  EXPECT_TRUE(morvane::truetype::gaspRangesFromValue(QString("not a dictionary"), &dictionary).isEmpty());
  EXPECT_FALSE(dictionary);
  // Out-of-range and unreadable entries are left out.
  EXPECT_EQ(morvane::truetype::gaspRangesFromValue(QVariantMap{{"x", 1}, {"70000", 1}, {"9", "a"}, {"65535", 3}}),
            (QMap<int, int>{{65535, 3}}));

  EXPECT_EQ(VQDocumentDate("2024-05-01 12:30:00 +0000"), QDateTime(QDate(2024, 5, 1), QTime(12, 30), QTimeZone::utc()));
  // The offset is applied and the result is in UTC, so 12:30 at +0200 becomes 10:30.
  EXPECT_EQ(VQDocumentDate("2024-05-01 12:30:00 +0200"), QDateTime(QDate(2024, 5, 1), QTime(10, 30), QTimeZone::utc()));
  EXPECT_EQ(VQDocumentDate("2024-05-01T12:30:00Z"), QDateTime(QDate(2024, 5, 1), QTime(12, 30), QTimeZone::utc()));
  // Unreadable text gives an invalid date, which callers must test for.
  EXPECT_FALSE(VQDocumentDate("yesterday").isValid());
  EXPECT_FALSE(VQDocumentDate("").isValid());
}

}  // namespace
