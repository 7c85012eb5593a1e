// fvar, gvar and cvar: the tuple variation store reads back what it writes (random content), and
// fontTools reads our tables, compiles them again and instances the font to the expected outlines.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <random>

#include "fonttools/sfnt/TTFont.h"
#include "fonttools/tables/fvar/fvar.h"
#include "fonttools/tables/gvar/gvar.h"
#include "fonttools/tests/TestSupport.h"

using namespace fonttools;
using fonttools::test::python;
using fonttools::test::run;

namespace {

// Each axis is left out about one time in three, and also when its random peak comes out as 0, so
// a tuple can end up with no axes at all. With holes set, about a quarter of the points get no
// delta.
GXTupleVariation randomTuple(std::mt19937& rng, const std::vector<std::string>& tags, size_t points, bool holes) {
  GXTupleVariation v;
  for (const auto& tag : tags) {
    if (rng() % 3 == 0) continue;
    // rng() % 33 gives 0 to 32, so peaks are sixteenths from -1 to 1. These, and the halves taken
    // below, are exact in 2.14 fixed point and survive writing unchanged.
    const double peak = (int(rng() % 33) - 16) / 16.0;
    if (peak == 0) continue;
    double start = std::min(peak, 0.0), end = std::max(peak, 0.0);
    // Moves the bound that lies at zero to half the peak: 0.5 turns {0, 0.5, 0.5} into {0.25, 0.5,
    // 0.5}, and -0.5 turns {-0.5, -0.5, 0} into {-0.5, -0.5, -0.25}.
    if (rng() % 2) (peak > 0 ? start : end) = peak / 2;  // an intermediate region
    v.axes[tag] = {start, peak, end};
  }
  for (size_t i = 0; i < points; ++i) {
    if (holes && rng() % 4 == 0) {
      v.coordinates.push_back(std::nullopt);
      continue;
    }
    // Mixes the sizes that packed deltas store differently: zeros, values that fit a byte, and the
    // full 16-bit range. The last case gives eighths from -125 to 124.875, which have to be
    // rounded on writing.
    auto value = [&rng]() -> double {
      switch (rng() % 4) {
        case 0: return 0;
        case 1: return int(rng() % 256) - 128;
        case 2: return int(rng() % 65536) - 32768;
        default: return (int(rng() % 2000) - 1000) / 8.0;
      }
    };
    // Braced initialisation evaluates left to right, so x is drawn before y and the random
    // sequence stays the same with every compiler.
    v.coordinates.push_back(GXDelta{value(), value()});
  }
  return v;
}

// What a tuple becomes once written: deltas rounded, cvar without y.
GXTupleVariation rounded(GXTupleVariation v, int dimensions) {
  // Points without a delta stay empty; only present deltas are rounded. With one dimension the
  // random y is replaced by 0, since it is not stored.
  for (auto& c : v.coordinates)
    if (c) *c = GXDelta{double(tuplevariation::roundDelta(c->x)), dimensions > 1 ? double(tuplevariation::roundDelta(c->y)) : 0.0};
  return v;
}

TEST(TupleVariationStore, RandomTuplesReadBack) {
  // The fixed seed makes every run produce the same tuples, so the round number shown by
  // SCOPED_TRACE is enough to find a failing case again.
  std::mt19937 rng(21);
  const std::vector<std::string> tags{"wght", "wdth", "opsz"};
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    // Even rounds use one dimension (cvt values), odd rounds two (glyph points). Holes come every
    // third round, so six rounds cover each pairing of the two.
    const int dimensions = 1 + round % 2;
    // Can be 0, which gives tuples with no coordinates; the expectation below has to allow for
    // that.
    const size_t points = rng() % 300;
    const bool holes = round % 3 == 0;
    std::vector<GXTupleVariation> tuples;
    for (int t = 0, n = int(rng() % 6); t < n; ++t) tuples.push_back(randomTuple(rng, tags, points, holes));
    std::map<tuplevariation::Tuple, int> shared;
    std::vector<tuplevariation::Tuple> sharedList;
    // Shared peaks are tried only in odd rounds, which are the two-dimensional ones. Writing looks
    // a peak up in the map to get its index, reading turns the index back into a peak through the
    // list, so both must agree on index 0.
    if (!tuples.empty() && round % 2) {
      sharedList.push_back(tuplevariation::peakTuple(tuples[0], tags));
      shared[sharedList[0]] = 0;
    }
    std::vector<uint8_t> bytes;
    QString why;
    ASSERT_TRUE(tuplevariation::compile(tuples, tags, &shared, dimensions, 0, bytes, &why)) << why.toStdString();
    std::vector<GXTupleVariation> back;
    // The reader gets the same tag order, shared list, dimensions and point count as were used for
    // writing. The comparison below relies on holes coming back as empty entries at their own
    // positions.
    ASSERT_TRUE(tuplevariation::decompile(bytes, 0, tags, sharedList, dimensions, int(points), back, &why))
        << why.toStdString();
    ASSERT_EQ(back.size(), tuples.size());
    for (size_t t = 0; t < tuples.size(); ++t) {
      GXTupleVariation expected = rounded(tuples[t], dimensions);
      // none_of is true for an empty range, so without the emptiness test a round with 0 points
      // would write to coordinates[0] of an empty vector.
      if (!expected.coordinates.empty() && std::none_of(expected.coordinates.begin(), expected.coordinates.end(),
                                                        [](const auto& c) { return c.has_value(); }))
        expected.coordinates[0] = GXDelta{};  // a tuple without points is written with point 0 unmoved
      // The comparison is exact, so the expected bounds go through the same 2.14 conversion as the
      // written ones.
      for (auto& [tag, triple] : expected.axes)
        for (double& x : triple) x = tuplevariation::fromF2Dot14(tuplevariation::toF2Dot14(x));
      EXPECT_EQ(back[t], expected) << t;
    }
    // Damaged data gives an error or some tuples, never a crash.
    for (int cut = 0; cut < 4 && !bytes.empty(); ++cut) {
      // The new length runs from 0 to size - 1, so at least the last byte is always missing. One
      // remaining byte is then changed as well, unless the random mask happens to be 0.
      std::vector<uint8_t> damaged(bytes.begin(), bytes.begin() + long(rng() % bytes.size()));
      if (!damaged.empty()) damaged[rng() % damaged.size()] ^= uint8_t(rng());
      std::vector<GXTupleVariation> ignored;
      (void)tuplevariation::decompile(damaged, 0, tags, sharedList, dimensions, -1, ignored, &why);
    }
  }
}

// Three inputs that compile must refuse, each with a single reason: a delta of 40000 is above the
// 16-bit limit of 32767, a region end of 2.5 is outside 2.14, which stops just below 2, and the
// axis wdth is not among the tags passed in. No shared peaks are given here.
TEST(TupleVariationStore, RefusesWhatTheFormatCannotHold) {
  const std::vector<std::string> tags{"wght"};
  QString why;
  std::vector<uint8_t> bytes;
  GXTupleVariation big;
  big.axes["wght"] = {0, 1, 1};
  big.coordinates = {GXDelta{40000, 0}};
  EXPECT_FALSE(tuplevariation::compile({big}, tags, nullptr, 2, 0, bytes, &why));
  EXPECT_TRUE(why.contains(QStringLiteral("16 bits"))) << why.toStdString();
  GXTupleVariation far;
  far.axes["wght"] = {0, 1, 2.5};
  far.coordinates = {GXDelta{1, 1}};
  EXPECT_FALSE(tuplevariation::compile({far}, tags, nullptr, 2, 0, bytes, &why));
  GXTupleVariation unknown;
  unknown.axes["wdth"] = {0, 1, 1};
  EXPECT_FALSE(tuplevariation::compile({unknown}, tags, nullptr, 2, 0, bytes, &why));
}

// googletest builds a new fixture for each test, so each one gets its own directory and base font,
// and the files go away with dir_.
class VariationFontTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests can rely on base_ naming a
  // font that the script has made.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    base_ = dir_.filePath(QStringLiteral("base.ttf"));
    auto r = python(QStringLiteral("variation_fonts.py"), {QStringLiteral("make"), base_});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  }
  // Uses EXPECT because the ASSERT macros return void and cannot be used in a function with a
  // result. If the script prints no valid JSON the object is empty, and the caller's own checks
  // then fail too.
  QJsonObject pythonJson(const QStringList& args) {
    auto r = python(QStringLiteral("variation_fonts.py"), args);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    return QJsonDocument::fromJson(r.out).object();
  }
  QTemporaryDir dir_;
  QString base_;
};

// Builds fvar, gvar and cvar by hand, saves the font, then checks the file in four ways: with our
// reader, with a fontTools dump, with instances at two positions, and with ots-sanitize.
TEST_F(VariationFontTest, FontToolsReadsAndInstancesOurTables) {
  platform::Error e;
  auto font = TTFont::initWithPath(base_, &e);
  ASSERT_TRUE(font) << e.toString().toStdString();
  auto fvar = std::make_unique<table__f_v_a_r>();
  // The default equals the minimum, so wght normalises to 0 at 100, 0.5 at 500 and 1 at 900, and
  // has no negative side.
  GXAxis wght("wght", 100, 100, 900);
  wght.axisNameID = 256;
  // Here the default is the maximum, so wdth runs only downwards: 100 is 0 and 50 is -1.
  GXAxis wdth("wdth", 50, 100, 100);
  wdth.flags = 1;
  wdth.axisNameID = 257;
  fvar->axes() = {wght, wdth};
  GXNamedInstance bold;
  bold.subfamilyNameID = 2;
  // The half in 700.5 checks that instance coordinates keep their fraction; it is exact in 16.16.
  bold.coordinates = {{"wght", 700.5}, {"wdth", 75}};
  fvar->instances() = {bold};
  // The font takes the table over, so fvar must not be used after this line. The same holds for
  // gvar and cvar below.
  font->setTable(std::move(fvar), "fvar");

  // A: 4 points and 4 phantom points; C: one component and 4 phantom points.
  auto gvar = std::make_unique<table__g_v_a_r>();
  GXTupleVariation heavy;
  heavy.axes["wght"] = {0, 1, 1};
  // The 60.4 is there to be rounded to 60 on writing. The second phantom point carries the
  // advance, so its 80 widens the glyph by 80 units at full weight.
  heavy.coordinates = {GXDelta{-20, 0}, GXDelta{-20, 30}, GXDelta{60.4, 30}, GXDelta{60, 0},
                       GXDelta{0, 0},   GXDelta{80, 0},   GXDelta{0, 0},     GXDelta{0, 0}};
  GXTupleVariation narrowHeavy;  // a corner, with points left to interpolation
  narrowHeavy.axes["wght"] = {0, 1, 1};
  // A tuple's strength is the product over its axes, so this one has no effect while wdth is 100
  // and does not disturb the instances checked below.
  narrowHeavy.axes["wdth"] = {-1, -1, 0};
  narrowHeavy.coordinates = {GXDelta{5, 5}, std::nullopt, std::nullopt, GXDelta{-5, 5},
                             GXDelta{0, 0}, GXDelta{-10, 0}, std::nullopt, std::nullopt};
  GXTupleVariation middle;  // an intermediate region
  // Full strength at wght 500, fading to nothing at both 100 and 900.
  middle.axes["wght"] = {0, 0.5, 1};
  middle.coordinates = {GXDelta{1, 2}, GXDelta{3, 4}, GXDelta{5, 6}, GXDelta{7, 8},
                        GXDelta{0, 0}, GXDelta{0, 0}, GXDelta{0, 0}, GXDelta{0, 0}};
  GXTupleVariation moved;
  moved.axes["wght"] = {0, 1, 1};
  // For a composite glyph the first entry moves the component's offset, not an outline point.
  moved.coordinates = {GXDelta{40, -10}, GXDelta{0, 0}, GXDelta{20, 0}, GXDelta{0, 0}, GXDelta{0, 0}};
  gvar->variations()["A"] = {heavy, narrowHeavy, middle};
  gvar->variations()["C"] = {moved};
  font->setTable(std::move(gvar), "gvar");

  auto cvar = std::make_unique<table__c_v_a_r>();
  GXTupleVariation cvt;
  cvt.axes["wght"] = {0, 1, 1};
  cvt.coordinates = {GXDelta{5, 0}, GXDelta{-3, 0}, GXDelta{0, 0}};
  cvar->setVariations({cvt});
  font->setTable(std::move(cvar), "cvar");

  const QString path = dir_.filePath(QStringLiteral("var.ttf"));
  ASSERT_TRUE(font->saveFont(path, &e)) << e.toString().toStdString();

  // Our reader reads back what we wrote.
  auto again = TTFont::initWithPath(path, &e);
  ASSERT_TRUE(again);
  auto* gvarBack = again->table<table__g_v_a_r>("gvar", &e);
  ASSERT_TRUE(gvarBack) << e.toString().toStdString();
  ASSERT_EQ(gvarBack->variations().at("A").size(), 3u);
  // The hole must come back as a hole, not as a zero delta: a zero would pin the point where
  // interpolation should move it.
  EXPECT_EQ(gvarBack->variations().at("A")[1].coordinates[1], std::nullopt);
  EXPECT_EQ(gvarBack->variations().at("A")[2].axes.at("wght")[1], 0.5);
  auto* cvarBack = again->table<table__c_v_a_r>("cvar", &e);
  ASSERT_TRUE(cvarBack) << e.toString().toStdString();
  ASSERT_EQ(cvarBack->variations().size(), 1u);
  EXPECT_EQ(cvarBack->variations()[0].coordinates[1]->x, -3);

  const QJsonObject dump = pythonJson({QStringLiteral("dump"), path});
  const QJsonArray axes = dump["axes"].toArray();
  ASSERT_EQ(axes.size(), 2);
  EXPECT_EQ(axes[1].toArray()[4].toInt(), 1);  // hidden
  EXPECT_EQ(dump["instances"].toArray()[0].toObject()["coordinates"].toObject()["wght"].toDouble(), 700.5);
  const QJsonArray a = dump["gvar"].toObject()["A"].toArray();
  ASSERT_EQ(a.size(), 3);
  EXPECT_EQ(a[0].toObject()["coordinates"].toArray()[2].toArray()[0].toInt(), 60);
  EXPECT_TRUE(a[1].toObject()["coordinates"].toArray()[1].isNull());
  EXPECT_EQ(a[1].toObject()["axes"].toObject()["wdth"].toArray()[0].toDouble(), -1);
  EXPECT_EQ(a[2].toObject()["axes"].toObject()["wght"].toArray()[1].toDouble(), 0.5);
  EXPECT_EQ(dump["cvar"].toArray()[0].toObject()["coordinates"].toArray()[0].toInt(), 5);

  // At the heavy end the outline, the component offset, the advance and the cvt have moved.
  const QJsonObject heavyFont = pythonJson({QStringLiteral("instance"), path, QStringLiteral("wght=900,wdth=100")});
  const QJsonObject glyphs = heavyFont["glyphs"].toObject();
  // Only heavy acts here, since middle is 0 at wght 900 and narrowHeavy is 0 at wdth 100. Point 2
  // goes from (500, 700) by (60, 30) to (560, 730).
  EXPECT_EQ(glyphs["A"].toObject()["coordinates"].toArray()[2].toArray(), (QJsonArray{560, 730}));
  // The base advance of 600 plus the phantom point's 80.
  EXPECT_EQ(glyphs["A"].toObject()["advance"].toInt(), 680);
  // The component offset (100, 50) plus (40, -10).
  EXPECT_EQ(glyphs["C"].toObject()["coordinates"].toArray()[0].toArray(), (QJsonArray{140, 40}));
  // The base values 10, 20 and 30 plus 5, -3 and 0.
  EXPECT_EQ(heavyFont["cvt"].toArray(), (QJsonArray{15, 17, 30}));
  // Half-way the intermediate region peaks.
  const QJsonObject half = pythonJson({QStringLiteral("instance"), path, QStringLiteral("wght=500,wdth=100")});
  // Point 0 starts at (100, 0). Half of heavy's -20 gives -10 and the whole of middle adds (1, 2),
  // which makes (91, 2).
  EXPECT_EQ(half["glyphs"].toObject()["A"].toObject()["coordinates"].toArray()[0].toArray(), (QJsonArray{91, 2}));

  auto ots = run(QStringLiteral("ots-sanitize"), {path, dir_.filePath(QStringLiteral("ots.ttf"))});
  EXPECT_EQ(ots.exitCode, 0) << ots.out.toStdString() << ots.err.toStdString();
}

// A delta of 70000 cannot be stored in 16 bits. The refusal is expected when the font is saved,
// and the message has to quote the glyph name so the user can find the outline.
TEST_F(VariationFontTest, GvarNamesTheGlyphWhoseDeltaOverflows) {
  platform::Error e;
  auto font = TTFont::initWithPath(base_, &e);
  ASSERT_TRUE(font);
  auto fvar = std::make_unique<table__f_v_a_r>();
  fvar->axes() = {GXAxis("wght", 100, 100, 900)};
  font->setTable(std::move(fvar), "fvar");
  auto gvar = std::make_unique<table__g_v_a_r>();
  GXTupleVariation v;
  v.axes["wght"] = {0, 1, 1};
  v.coordinates.assign(8, GXDelta{});
  v.coordinates[0] = GXDelta{70000, 0};
  gvar->variations()["B"] = {v};
  font->setTable(std::move(gvar), "gvar");
  std::vector<uint8_t> out;
  EXPECT_FALSE(font->saveToData(out, &e));
  EXPECT_TRUE(e.toString().contains(QStringLiteral("'B'"))) << e.toString().toStdString();
}

TEST(FvarTable, RefusesValuesBeyondFixed) {
  // 16.16 holds -32768 to just under 32768. NaN needs its own case because it compares false with
  // both limits, so a plain test for too small or too large lets it through.
  for (double bad : {40000.0, -40000.0, double(std::nan("")), double(INFINITY)}) {
    table__f_v_a_r fvar;
    fvar.axes() = {GXAxis("wght", 0, 0, bad)};
    std::vector<uint8_t> out;
    platform::Error e;
    EXPECT_FALSE(fvar.compile(nullptr, out, &e)) << bad;
  }
  table__f_v_a_r fvar;
  // The axis values are fine here, so the three-character tag is the only reason to refuse; tags
  // take four bytes. No error object is passed, so the refusal has to work without one.
  fvar.axes() = {GXAxis("wgh", 0, 0, 1)};
  std::vector<uint8_t> out;
  EXPECT_FALSE(fvar.compile(nullptr, out, nullptr));
}

}  // namespace

namespace {
TEST(VariationTables, ReadWhatFontToolsWrites) {
  platform::Error e;
  // The expectations below repeat the contents of this corpus file, so making the file anew with
  // other values means changing them too.
  auto font = TTFont::initWithPath(fonttools::test::sourceDir() + QStringLiteral("/fonttools/fuzz/corpus/variations.ttf"), &e);
  ASSERT_TRUE(font) << e.toString().toStdString();
  auto* gvar = font->table<table__g_v_a_r>("gvar", &e);
  ASSERT_TRUE(gvar) << e.toString().toStdString();
  const auto& a = gvar->variations().at("A");
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0].coordinates[1], (GXDelta{10, 5}));
  // An untouched point is reported as empty, not filled in by interpolation.
  EXPECT_EQ(a[0].coordinates[2], std::nullopt);
  EXPECT_EQ(a[1].axes.at("wdth"), (std::array<double, 3>{-1, -1, 0}));
  EXPECT_EQ(a[1].axes.at("wght"), (std::array<double, 3>{0, 0.5, 1}));
  auto* cvar = font->table<table__c_v_a_r>("cvar", &e);
  ASSERT_TRUE(cvar) << e.toString().toStdString();
  ASSERT_EQ(cvar->variations().size(), 1u);
  EXPECT_EQ(cvar->variations()[0].coordinates.size(), 3u);
  EXPECT_EQ(cvar->variations()[0].coordinates[1], std::nullopt);
  EXPECT_EQ(cvar->variations()[0].coordinates[2]->x, -4);
}
}  // namespace

#include "fonttools/tables/GPOS/GPOSVariations.h"

namespace {
// Pair values (glyph pairs, class pairs, a right-to-left pair) and anchors (on bases, ligature
// components and marks) of a GPOS built by fontTools get variation indexes; fontTools reads them
// back on the same values, and the store in GDEF.
TEST(GPOSVariationsTable, DevicesOnEveryValueAndAnchor) {
  QTemporaryDir dir;
  const QString base = dir.filePath("gpos.ttf");
  auto made = python(QStringLiteral("variation_fonts.py"), {QStringLiteral("gpos"), base});
  ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
  platform::Error e;
  auto font = TTFont::initWithPath(base, &e);
  ASSERT_TRUE(font) << e.toString().toStdString();
  gposvar::GPOSVariations vars;
  QString why;
  ASSERT_TRUE(vars.read(font->tableForKey("GPOS")->data(), &why)) << why.toStdString();
  uint16_t next = 0;
  gposvar::ItemVariationStore store;
  // One range per axis in each region: the first region acts as the first axis rises to 1, the
  // second as the second axis falls to -1. Each row below therefore has two deltas.
  store.regions = {{{0, 1, 1}, {0, 0, 0}}, {{0, 0, 0}, {-1, -1, 0}}};
  // Adds row {n, -n} and returns a device pointing at it. The inner index equals the row's
  // position only because each call does both steps; adding rows elsewhere would break that link.
  auto device = [&] {
    gposvar::VarDevice d;
    d.set = true;
    d.inner = next++;
    store.rows.push_back({int(d.inner), -int(d.inner)});
    return d;
  };
  size_t values = 0, anchors = 0;
  for (auto& lookup : vars.lookups())
    for (auto& sub : lookup.subtables) {
      for (auto& set : sub.pair.pairSets)
        for (auto& pair : set) {
          pair.value1.xAdvDevice = device();
          // Copies the device instead of asking for another, so placement and advance share one
          // row and move together. A second call to device() would give them separate rows.
          if (pair.value1.xPlacement) pair.value1.xPlaDevice = pair.value1.xAdvDevice;
          ++values;
        }
      for (auto& row : sub.pair.classRecords)
        for (auto& rec : row) rec.first.xAdvDevice = device(), ++values;
      for (auto& mark : sub.mark.marks) mark.anchor.yDevice = device(), ++anchors;
      for (auto& b : sub.mark.bases)
        for (auto& component : b)
          for (auto& a : component)
            if (a.present) a.xDevice = device(), a.yDevice = device(), ++anchors;
    }
  // These counts show that the loops really reached the pairs and anchors; with nothing visited,
  // the test would have little left to check.
  EXPECT_EQ(values, 4u);
  EXPECT_EQ(anchors, 7u);
  std::vector<uint8_t> gpos, gdef;
  ASSERT_TRUE(vars.write(gpos, &why)) << why.toStdString();
  ASSERT_TRUE(gposvar::writeGDEFWithVarStore(font->tableForKey("GDEF")->data(), store, gdef, &why)) << why.toStdString();
  gposvar::ItemVariationStore back;
  ASSERT_TRUE(gposvar::readGDEFVarStore(gdef, back, &why)) << why.toStdString();
  // Row order matters as much as content, because the devices in GPOS refer to rows by position.
  EXPECT_EQ(back.rows, store.rows);
  // Both tables are replaced together: the indexes in GPOS mean nothing without the store in GDEF.
  font->tableForKey("GPOS")->setData(gpos);
  font->tableForKey("GDEF")->setData(gdef);
  const QString path = dir.filePath("var.ttf");
  ASSERT_TRUE(font->saveFont(path, &e)) << e.toString().toStdString();
  auto ots = run(QStringLiteral("ots-sanitize"), {path});
  EXPECT_EQ(ots.exitCode, 0) << ots.out.toStdString() << ots.err.toStdString();

  auto r = python(QStringLiteral("variation_fonts.py"), {QStringLiteral("devices"), path});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  const QJsonObject dump = QJsonDocument::fromJson(r.out).object();
  const QJsonArray v = dump["values"].toArray();
  ASSERT_EQ(v.size(), 4);
  EXPECT_EQ(v[0].toObject()["XAdvance"].toInt(), -30);
  // The first pair visited took row 0, so its device is outer 0, inner 0; 0x8000 is the format
  // that marks a variation index.
  EXPECT_EQ(v[0].toObject()["XAdvDevice"].toArray(), (QJsonArray{0, 0, 0x8000}));
  EXPECT_EQ(v[2].toObject()["XAdvance"].toInt(), -40);
  // The right-to-left pair has one device on its advance and its placement.
  EXPECT_EQ(v[3].toObject()["XPlacement"].toInt(), -10);
  EXPECT_EQ(v[3].toObject()["XPlaDevice"].toArray(), v[3].toObject()["XAdvDevice"].toArray());
  const QJsonArray a = dump["anchors"].toArray();
  ASSERT_EQ(a.size(), 7);
  // Only yDevice is checked on all seven, as the mark anchors were given no xDevice.
  for (const auto& anchor : a) EXPECT_FALSE(anchor.toObject()["yDevice"].isNull());
  EXPECT_EQ(a[2].toObject()["x"].toInt(), 100);
  EXPECT_EQ(dump["rows"].toArray().size(), int(store.rows.size()));
  EXPECT_EQ(dump["regions"].toArray()[1].toArray()[1].toArray(), (QJsonArray{-1, -1, 0}));
}
}  // namespace
