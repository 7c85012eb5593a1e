// What Font Info changes in a font reaches the exported font: read back with fontTools. Scaling
// to another em size multiplies outlines, kerning and zones; calculated zones become BlueValues
// and OtherBlues; copyright, designer, URLs and version fill the name table and head.
#include <QJsonArray>
#include <gtest/gtest.h>

#include "core/features/VQAutomaticItems.h"
#include "core/features/VQFeatureGenerator.h"
#include "core/model/VQFontScaling.h"
#include "core/model/VQMasterZones.h"
#include "plugins/opentype/export/tests/export_test_util.h"

using namespace exporttest;

namespace {

// Follows the convention of the shared helpers: a failed script comes back as an object with the
// key "failure" holding its output.
QJsonObject fontInfoFacts(const QString& path) {
  bool ok = false;
  const QString out = runProgram("/usr/bin/python3", {sourceFile("plugins/opentype/export/tests/font_info_facts.py"), path}, &ok);
  if (!ok) return QJsonObject{{"failure", out}};
  return QJsonDocument::fromJson(out.toUtf8()).object();
}

// A missing key or a value that is not an array gives an empty vector, so callers check the size
// before they index.
std::vector<double> numbers(const QJsonValue& v) {
  std::vector<double> out;
  for (const QJsonValue& x : v.toArray()) out.push_back(x.toDouble());
  return out;
}

}  // namespace

// Exports the same font and instance twice, before and after scaling, and compares the two files
// number by number. The first export and its facts must be finished before the scaling, which
// changes the font in place.
TEST(FontInfoExport, ScalingTo2048MultipliesOutlinesKerningAndZones) {
  auto font = makeFont({1, false});
  const QString id = font->fontMasterAtIndex(0)->id();
  font->setKerningForPair(id, font->glyphForName("T")->id(), font->glyphForName("o")->id(), -60);  // pairs by glyph id
  VQInstance* regular = addInstance(*font, "Regular", 400);
  Export before;
  ASSERT_TRUE(before.run(font, regular)) << before.errors();
  const QJsonObject a = fontInfoFacts(before.font());
  ASSERT_FALSE(a.contains("failure")) << a["failure"].toString().toStdString();

  ASSERT_TRUE(VQScaleFontAndMasters(*font, 2048.0 / 1000.0));
  Export after;
  ASSERT_TRUE(after.run(font, regular)) << after.errors();
  expectSanitized(after.font());
  const QJsonObject b = fontInfoFacts(after.font());
  ASSERT_FALSE(b.contains("failure")) << b["failure"].toString().toStdString();
  EXPECT_EQ(a["unitsPerEm"].toInt(), 1000);
  EXPECT_EQ(b["unitsPerEm"].toInt(), 2048);
  for (const char* g : {"H", "o", "T"}) {
    const auto x = numbers(a["bounds"].toObject()[g]), y = numbers(b["bounds"].toObject()[g]);
    ASSERT_EQ(x.size(), 4u) << g;
    ASSERT_EQ(y.size(), 4u) << g;
    // Coordinates may be rounded to whole units, hence the tolerance. The right edge of "T" at 560
    // becomes 1146.88 and its top at 700 becomes 1433.6.
    for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(y[i], x[i] * 2.048, 1.01) << g << " " << i;
  }
  EXPECT_NEAR(a["kern"].toObject()["T o"].toDouble(), -60, 0.01) << QJsonDocument(a).toJson().toStdString();
  // -60 times 2.048 is -122.88, so a stored -123 passes while an unscaled -60 does not.
  EXPECT_NEAR(b["kern"].toObject()["T o"].toDouble(), -60 * 2.048, 1.01);
  const auto za = numbers(a["blueValues"]), zb = numbers(b["blueValues"]);
  // Equal sizes are required first because the loop below indexes both vectors by the length of
  // the first.
  ASSERT_EQ(za.size(), zb.size());
  ASSERT_FALSE(za.empty());
  for (size_t i = 0; i < za.size(); ++i) EXPECT_NEAR(zb[i], za[i] * 2.048, 1.01) << i;
  // Undo brings the em back.
  font->undoManager()->undo();
  // A single undo has to restore both the em size and the master's metrics, so the scaling must be
  // one undo step.
  EXPECT_EQ(font->unitsPerEm(), 1000);
  EXPECT_NEAR(font->fontMasterAtIndex(0)->ascender(), 800, 1e-9);
}

TEST(FontInfoExport, CalculatedZonesBecomeBlueValuesAndOtherBlues) {
  auto font = makeFont({1, false});
  VQFontMaster* m = font->fontMasterAtIndex(0);
  // Removes the zones that makeFont set, so that the ones checked below come from the metrics that
  // follow.
  m->setAlignmentZones({});
  m->setXHeight(500);
  m->setCapHeight(700);
  m->setAscender(760);
  m->setDescender(-200);
  VQMasterZones::calculateAlignmentZone(*m);
  const QList<VQAlignmentZone> zones = VQMasterZones::alignmentZones(*m);
  ASSERT_EQ(zones.size(), 5);
  // Zones above the baseline (and the baseline zone) are BlueValues; those below are OtherBlues.
  std::vector<double> blue, other;
  std::vector<std::pair<double, double>> bands;
  for (const VQAlignmentZone& z : zones) {
    // A zone's size can be negative, so its edges are put in order: position 0 with size -16 gives
    // -16 and 0.
    const double lo = double(std::min(z.position(), z.position() + z.size())), hi = double(std::max(z.position(), z.position() + z.size()));
    // The test is on the position and not on the lower edge. A baseline zone at 0 that reaches
    // down to -16 therefore still counts as a BlueValue.
    if (z.position() < 0) other.insert(other.end(), {lo, hi});
    else bands.push_back({lo, hi});
  }
  // BlueValues is a flat list of pairs in ascending order, while the model may list its zones in
  // another order.
  std::sort(bands.begin(), bands.end());
  for (auto [lo, hi] : bands) blue.insert(blue.end(), {lo, hi});
  VQInstance* regular = addInstance(*font, "Regular", 400);
  Export e;
  ASSERT_TRUE(e.run(font, regular)) << e.errors();
  const QJsonObject f = fontInfoFacts(e.font());
  ASSERT_FALSE(f.contains("failure")) << f["failure"].toString().toStdString();
  // Compared exactly, including order and length, as nothing is scaled here.
  EXPECT_EQ(numbers(f["blueValues"]), blue);
  EXPECT_EQ(numbers(f["otherBlues"]), other);
}

TEST(FontInfoExport, FontNamesAndVersionReachTheNameTableAndHead) {
  auto font = makeFont({1, false});
  font->setCopyright(QStringLiteral("Copyright © 2024 by Ana Lind. All rights reserved."));
  font->setDesigner("Ana Lind");
  font->setDesignerURL("https://lind.example");
  font->setManufacturerURL("https://foundry.example");
  font->setVersionMajor(2);
  font->setVersionMinor(5);
  VQInstance* regular = addInstance(*font, "Regular", 400);
  Export e;
  ASSERT_TRUE(e.run(font, regular)) << e.errors();
  const QJsonObject f = fontInfoFacts(e.font());
  ASSERT_FALSE(f.contains("failure")) << f["failure"].toString().toStdString();
  const QJsonObject names = f["names"].toObject();
  EXPECT_EQ(names["0"].toString(), font->copyright());
  EXPECT_EQ(names["9"].toString(), "Ana Lind");
  EXPECT_EQ(names["11"].toString(), "https://foundry.example");
  EXPECT_EQ(names["12"].toString(), "https://lind.example");
  // The minor version is padded to three digits, so 2 and 5 read as 2.005 and not 2.5. Only the
  // start is compared, which leaves room for text after the number.
  EXPECT_TRUE(names["5"].toString().startsWith("Version 2.005")) << names["5"].toString().toStdString();
  // The head table stores this as a 16.16 fixed-point number, so 2.005 comes back as roughly
  // 2.005005 and needs a tolerance.
  EXPECT_NEAR(f["fontRevision"].toDouble(), 2.005, 0.0001);
}

// Automatic classes, "cpsp" and tokens in hand-written code, after the automatic features are
// made again: the compiler takes the feature code and the font carries the features.
TEST(FontInfoExport, AutomaticClassesCpspAndTokensCompile) {
  auto font = makeFont({1, false});
  // makeFont assigns no categories, so they are set here for the automatic items to work from.
  for (const char* n : {"H", "T"}) {
    font->glyphForName(n)->setCategory("Letter");
    font->glyphForName(n)->setSubCategory("Uppercase");
  }
  font->glyphForName("o")->setCategory("Letter");
  font->glyphForName("o")->setSubCategory("Lowercase");
  for (const char* n : {"All", "AllLetters"}) {
    auto c = std::make_unique<VQClass>();
    c->setName(n);
    c->setAutomatic(true);
    c->setFont(font.get());
    ASSERT_TRUE(VQUpdateAutomaticItem(*c, *font));
    // The class is filled while this scope still owns it; after the move c is null and must not be
    // used.
    font->addClass(std::move(c));
  }
  auto cpsp = std::make_unique<VQFeature>();
  cpsp->setName("cpsp");
  cpsp->setAutomatic(true);
  cpsp->setFont(font.get());
  ASSERT_TRUE(VQUpdateAutomaticItem(*cpsp, *font));
  font->addFeature(std::move(cpsp));
  auto kern = std::make_unique<VQFeature>();
  kern->setName("kern");
  // The token is replaced by its computed value and the minus sign stays in front: 1000 / 20 = 50
  // gives a kerning of -50, which is checked in the exported font below.
  kern->setCode("pos T o -{{{upm/20}}};");
  font->addFeature(std::move(kern));
  VQFeatureGenerator::sharedManager().makeFeatures(font.get());
  VQInstance* regular = addInstance(*font, "Regular", 400);
  Export e;
  ASSERT_TRUE(e.run(font, regular)) << e.errors();
  expectSanitized(e.font());
  bool ok = false;
  // Prints the distinct GPOS feature tags, sorted and separated by spaces.
  const QString out = runProgram("/usr/bin/python3",
                                 {"-c",
                                  "import sys\nfrom fontTools.ttLib import TTFont\nf=TTFont(sys.argv[1])\n"
                                  "print(' '.join(sorted({r.FeatureTag for r in f['GPOS'].table.FeatureList.FeatureRecord})))",
                                  e.font()},
                                 &ok);
  ASSERT_TRUE(ok) << out.toStdString();
  EXPECT_TRUE(out.contains("cpsp")) << out.toStdString();
  EXPECT_TRUE(out.contains("kern")) << out.toStdString();
  EXPECT_NEAR(fontInfoFacts(e.font())["kern"].toObject()["T o"].toDouble(), -50, 0.01);
  // An unknown token is refused by the export: named in a feature, left to the compiler in the
  // kerning code.
  auto liga = std::make_unique<VQFeature>();
  liga->setName("liga");
  liga->setCode("sub T o by {{{nothing}}};");
  font->addFeature(std::move(liga));
  // Needs its own Export, since errors pile up in the delegate and a shared one would blur which
  // export was refused.
  Export refused;
  EXPECT_FALSE(refused.run(font, regular));
  EXPECT_NE(refused.errors().find("{{{nothing}}}"), std::string::npos) << refused.errors();
  // The feature just added is the last one. It is taken out so that the next refusal can only come
  // from the changed kerning code.
  font->removeFeatureAtIndex(font->countOfFeatures() - 1);
  font->featureForTag("kern")->setCode("pos T o -{{{nothing}}};");
  Export refusedToo;
  EXPECT_FALSE(refusedToo.run(font, regular));
}
