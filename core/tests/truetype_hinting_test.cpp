// TrueType hinting settings: glyph filters, delta dictionaries, zone and stem objects through the
// document, colour entries, the range lookup and the TrueType side of hints.
#include <gtest/gtest.h>

#include <QColor>

#include "FixtureFont.h"
#include "core/format/DocumentFormat.h"
#include "core/model/VQColorEntry.h"
#include "core/model/VQModel.h"
#include "core/model/VQTrueTypeHinting.h"

namespace {

TEST(GlyphFilter, EvaluatesTheGrammar) {
  struct Case {
    const char* text;
    const char* category;
    const char* subCategory;
    const char* script;
    bool result;
  };
  const Case cases[] = {
      {"category == 'Letter'", "Letter", "Lowercase", "latin", true},
      {"category == 'Letter'", "Number", "", "", false},
      {"category != 'Letter'", "Number", "", "", true},
      {"category == 'Letter' AND script == 'cyrillic'", "Letter", "", "latin", false},
      {"category == 'Letter' OR script == 'cyrillic'", "Mark", "", "cyrillic", true},
      {"NOT (category == 'Letter' OR category == 'Mark')", "Number", "", "", true},
      {"category == \"Letter\" && !(subCategory == 'Uppercase')", "Letter", "Lowercase", "", true},
      {"category == 'letter'", "Letter", "", "", false},  // case-sensitive
      {"script == 'it\\'s'", "", "", "it's", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    QString error;
    auto p = VQGlyphPredicate::predicateWithFormat(c.text, &error);
    ASSERT_TRUE(p) << error.toStdString();
    EXPECT_EQ(p->evaluate(c.category, c.subCategory, c.script), c.result);
    // Its text form reads back as the same predicate.
    auto again = VQGlyphPredicate::predicateWithFormat(p->predicateFormat());
    ASSERT_TRUE(again) << p->predicateFormat().toStdString();
    EXPECT_EQ(again->predicateFormat(), p->predicateFormat());
    EXPECT_EQ(again->evaluate(c.category, c.subCategory, c.script), c.result);
  }
}

TEST(GlyphFilter, RefusesEverythingElse) {
  for (const char* text : {"", "category", "category == Letter", "name == 'a'", "category == 'Letter' AND",
                           "FUNCTION(category, 'x')", "category IN {'Letter'}", "category == 'Letter'))", "category ==[c] 'letter'",
                           "category == 'unterminated", "ANY category == 'Letter'", "category LIKE 'L*'"}) {
    SCOPED_TRACE(text);
    QString error;
    EXPECT_FALSE(VQGlyphPredicate::predicateWithFormat(text, &error));
    EXPECT_FALSE(error.isEmpty());
  }
  // Deep nesting is refused, not followed down the stack.
  EXPECT_FALSE(VQGlyphPredicate::predicateWithFormat(QString(5000, '(') + "category == 'a'" + QString(5000, ')')));
  EXPECT_FALSE(VQGlyphPredicate::predicateWithFormat(QString("NOT ").repeated(5000) + "category == 'a'"));
}

TEST(GlyphFilter, EvaluatesAGlyph) {
  VQGlyph g("a");
  g.setCategory("Letter");
  g.setScript("latin");
  auto p = VQGlyphPredicate::predicateWithFormat("category == 'Letter' AND script == 'latin'");
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->evaluateWithObject(&g));
  g.setScript("greek");
  EXPECT_FALSE(p->evaluateWithObject(&g));
}

TEST(DeltaDictionary, NumberAndTextKeysReadAlikeAndEmptiesGo) {
  const QVariantMap byText{{"12", 8}, {"30", -8}};
  const QVariantMap byNumber{{"12.0", 8}, {"30", -8}};
  EXPECT_EQ(VQDeltaValueForSize(byText, 12), 8);
  EXPECT_EQ(VQDeltaValueForSize(byNumber, 12), 8);
  EXPECT_EQ(VQDeltaValueForSize(byText, 13), std::nullopt);

  QVariantMap delta{{"Regular", byNumber}};
  delta = VQDeltaBySettingCorrection(delta, "Regular", 30, 0);
  EXPECT_EQ(delta, (QVariantMap{{"Regular", QVariantMap{{"12", 8}}}}));  // written with text keys
  delta = VQDeltaBySettingCorrection(delta, "Regular", 12, 0);
  EXPECT_TRUE(delta.isEmpty());
  VQAlignmentZone z(500, 15);
  z.setDelta(QVariantMap{{"Regular", QVariantMap{}}});
  EXPECT_TRUE(z.delta().isEmpty());
  EXPECT_FALSE(z.zoneDict().contains("delta"));
}

TEST(HintingValues, ZonesAndStemsReadBackAsObjects) {
  std::unique_ptr<VQFont> font = makeFixtureFont();
  VQFontMaster* m = font->fontMasterAtIndex(0);
  VQAlignmentZone x(500, 12);
  x.setName("xHeight");
  x.setOptions({{"overshootSuppression", 30}, {"custom", "kept"}});
  x.setDelta({{"Regular", QVariantMap{{"12", 8}}}});
  x.setFilter(VQGlyphPredicate::predicateWithFormat("category == 'Letter'"));
  VQAlignmentZone base(0, -12);
  base.setName("baseline");
  base.setOptions({{"alignToZone", "xHeight"}});
  VQTTStem stem;
  stem.setName("Stem:0");
  stem.setWidth(82.5);
  stem.setHorizontal(true);
  stem.setDelta({{"Bold", QVariantMap{{"9", -8}}}});
  m->setCustomParameter(QVariantList{QVariant::fromValue(x), QVariant::fromValue(base), QVariantMap{{"name", "loose"}}}, "TTFZones");
  m->setCustomParameter(QVariantList{QVariant::fromValue(stem)}, "TTFStems");
  m->setCustomParameter(QString("({name = a; position = 10;})"), "Other Zones");

  const QByteArray bytes = vqformat::writeDocumentBytes(*font);
  platform::Error error;
  std::unique_ptr<VQFont> back = vqformat::readDocument(bytes.constData(), size_t(bytes.size()), "t.morvane", &error);
  ASSERT_TRUE(back) << error.toString().toStdString();
  const QVariantList zones = back->fontMasterAtIndex(0)->customValueForKey("TTFZones").toList();
  ASSERT_EQ(zones.size(), 3);
  ASSERT_EQ(zones[0].userType(), qMetaTypeId<VQAlignmentZone>());
  EXPECT_EQ(zones[0].value<VQAlignmentZone>(), x);
  EXPECT_EQ(zones[1].value<VQAlignmentZone>(), base);
  EXPECT_EQ(zones[2].typeId(), QMetaType::QVariantMap);  // no position: stays a dictionary
  ASSERT_TRUE(zones[0].value<VQAlignmentZone>().filter());
  const QVariantList stems = back->fontMasterAtIndex(0)->customValueForKey("TTFStems").toList();
  ASSERT_EQ(stems.size(), 1);
  ASSERT_EQ(stems[0].userType(), qMetaTypeId<VQTTStem>());
  EXPECT_EQ(stems[0].value<VQTTStem>(), stem);
  // A value kept as text stays text.
  EXPECT_EQ(back->fontMasterAtIndex(0)->customValueForKey("Other Zones").typeId(), QMetaType::QString);
  // And the document writes the same text again.
  EXPECT_EQ(vqformat::writeDocumentBytes(*back), bytes);
}

TEST(ColourEntry, TextsAndObjects) {
  auto red = VQColorFromEntry(QString("255,0,0"));
  ASSERT_TRUE(red);
  EXPECT_EQ(red->red(), 255);
  EXPECT_EQ(red->alpha(), 255);
  auto blue = VQColorFromEntry(QString("0,0,255,128"));
  ASSERT_TRUE(blue);
  EXPECT_NEAR(blue->alphaF(), 128 / 255.0, 1e-6);
  EXPECT_TRUE(VQColorFromEntry(QVariant::fromValue(QColor(1, 2, 3))));
  for (const char* bad : {"", "1,2", "1,2,3,4,5", "256,0,0", "-1,0,0", "a,b,c"}) EXPECT_FALSE(VQColorFromEntry(QString(bad))) << bad;
  EXPECT_FALSE(VQColorFromEntry(42));
}

TEST(IndexedLookupTable, RangesReversedOverlappingAndTouching) {
  VQIndexedLookupTable t;
  EXPECT_EQ(t.count(), 0u);
  t.setObject(2, 1, -9);  // larger bound first: the same integers
  t.setObject(3, -10, -16);
  EXPECT_EQ(t.objectAtIndex(0), 2);
  EXPECT_EQ(t.objectAtIndex(-9), 2);
  EXPECT_EQ(t.objectAtIndex(-16), 3);
  EXPECT_EQ(t.objectAtIndex(2), std::nullopt);
  int64_t s = 0, e = 0;
  ASSERT_TRUE(t.rangeForObject(2, &s, &e));
  EXPECT_EQ(s, 1);
  EXPECT_EQ(e, -9);
  EXPECT_FALSE(t.rangeForObject(7, &s, &e));
  // Where ranges touch or overlap, the one set last wins.
  VQIndexedLookupTable bands;
  bands.setObject(0, 61, 91);
  bands.setObject(1, 91, 133);
  EXPECT_EQ(bands.objectAtIndex(90), 0);
  EXPECT_EQ(bands.objectAtIndex(91), 1);
  bands.setObject(5, 70, 80);  // inside the first: splits it
  EXPECT_EQ(bands.objectAtIndex(69), 0);
  EXPECT_EQ(bands.objectAtIndex(75), 5);
  EXPECT_EQ(bands.objectAtIndex(81), 0);
  EXPECT_EQ(bands.count(), 3u);
}

TEST(TrueTypeHints, KindsMapByKindAndReferencesParse) {
  struct Case {
    int type;
    VQTTHintCode code;
  };
  const Case cases[] = {{VQHint::TTAnchor, kTTCodeAnchor},       {VQHint::TTStem, kTTCodeStem},
                        {VQHint::TTAlign, kTTCodeAlign},         {VQHint::TTInterpolate, kTTCodeInterpolate},
                        {VQHint::TTDiagonal, kTTCodeDiagonal},   {VQHint::TTDelta, kTTCodeDelta},
                        {VQHint::Stem, kTTCodePSStem},           {VQHint::TopGhost, kTTCodeOther},
                        {VQHint::Corner, kTTCodeOther}};
  for (const Case& c : cases) {
    EXPECT_EQ(VQTTHintCodeForType(c.type), c.code) << c.type;
    if (c.code != kTTCodeOther) EXPECT_EQ(VQHintTypeForTTCode(c.code), c.type);
  }
  EXPECT_EQ(VQIndexPathFromString("{1, 3}"), (VQIndexPath{1, 3}));
  EXPECT_EQ(VQIndexPathFromString("{131071}"), (VQIndexPath{kSecondPhantomReference}));
  EXPECT_TRUE(VQIndexPathFromString("{1, 2, 3}").empty());
  EXPECT_TRUE(VQIndexPathFromString("1, 2").empty());

  VQHint h;
  h.setType(VQHint::TTInterpolate);
  h.setHorizontal(true);
  h.setOrigin("{0, 1}");
  h.setTarget("{0, 5}");
  h.setValue("other1", "{1, 2}");
  h.setValue("options", 8);
  const VQTTHintInfo info = VQTTHintInfoForHint(h);
  EXPECT_TRUE(info.isTrueType);
  EXPECT_EQ(info.code, kTTCodeInterpolate);
  EXPECT_EQ(info.options, 8);
  EXPECT_EQ(info.stem, VQNotFound);
  EXPECT_EQ(info.touchingIndexes(), (std::vector<VQIndexPath>{{1, 2}}));
  EXPECT_EQ(info.dependenIndexes().size(), 3u);
  h.setValue("other1", QVariant());
  EXPECT_TRUE(VQTTHintInfoForHint(h).touchingIndexes().empty());  // an interpolation needs its point
}

}  // namespace
