// The layout: positions, kerning, line and column breaks, positional forms, fallbacks, the maps
// and hit testing, and text that is not well formed.
#include <gtest/gtest.h>

#include <QRandomGenerator>

#include "app/editview/tests/EditViewFixture.h"

using namespace edittest;

namespace {
struct Laid {
  StandInWindow w;
  VQLayoutManager* lm() const { return w.canvas()->layoutManager(); }
  QStringList names() const {
    QStringList n;
    for (VQLayer* l : lm()->cachedVezozu()) n << (dynamic_cast<VQControlLayer*>(l) ? QStringLiteral("\\n") : l->parent()->name());
    return n;
  }
  QPointF pos(size_t i) const { return lm()->cachedVezozuPosition()[i]; }
  void layout(const QString& text, double scale = 1, qint8 dir = 0) {
    if (!w.tab) w.openTab(QString());
    w.tab->frameView()->setScale(scale);
    w.canvas()->setSelectedRange({0, 0});
    w.canvas()->replaceCharactersInRange({0, quint64(w.canvas()->textStorage()->text().length())}, text);
    w.tab->setWritingDirection(dir);
    w.canvas()->reflow();
  }
  QString masterId() const { return w.font->fontMasterAtIndex(0)->id(); }
};
}  // namespace

TEST(Layout, EmptyTextAndLineHeight) {
  Laid t;
  t.layout(QString(), 0.5);
  EXPECT_TRUE(t.lm()->cachedVezozu().empty());
  EXPECT_EQ(t.pos(0), QPointF(0, -400));
  EXPECT_DOUBLE_EQ(t.lm()->lineHeight(), 600);
  EXPECT_DOUBLE_EQ(t.lm()->cachedSize().height(), 400 / 0.5 + 200);
  t.w.font->setCustomParameter(1500, QStringLiteral("EditView Line Height"));
  t.layout(QStringLiteral("A"), 0.5);
  EXPECT_DOUBLE_EQ(t.lm()->lineHeight(), 750);
}

TEST(Layout, LinesBreakAtTheLastSpace) {
  Laid t;
  // 17 glyphs of 500 fill 8500 exactly; the 18th overflows.
  t.layout(QStringLiteral("AAAA AAAAAAAAAAAAAA"));
  const QStringList n = t.names();
  ASSERT_EQ(n.size(), 19);
  EXPECT_EQ(t.pos(5), QPointF(0, -800 - t.lm()->lineHeight()));
  // Without a space the line breaks before the glyph that overflows.
  t.layout(QStringLiteral("AAAAAAAAAAAAAAAAAA"));
  EXPECT_EQ(t.pos(16).y(), -800);
  EXPECT_EQ(t.pos(17), QPointF(0, -800 - t.lm()->lineHeight()));
  // A space as the first character is never a break point.
  t.layout(QStringLiteral(" AAAAAAAAAAAAAAAAAA"));
  EXPECT_EQ(t.pos(17), QPointF(0, -800 - t.lm()->lineHeight()));
  // Line feeds start the next line at 0 and add nothing to the extent.
  t.layout(QStringLiteral("AA\nA"));
  EXPECT_EQ(t.pos(3), QPointF(0, -800 - t.lm()->lineHeight()));
  EXPECT_DOUBLE_EQ(t.lm()->cachedSize().width(), 1000);
  t.layout(QStringLiteral("AA\nA"), 1, 1);
  EXPECT_EQ(t.pos(3), QPointF(-500, -800 - t.lm()->lineHeight()));
  EXPECT_LT(t.lm()->cachedSize().width(), 0);
}

TEST(Layout, KerningTable) {
  struct Case {
    double value;
    double scale;
    qint8 dir;
    double secondX;
  };
  const Case cases[] = {
      {VQNoValue, 1, 0, 500}, {-50, 2, 0, 1000 - 100}, {-50, 2, 1, -2000 + 100}, {30, 1, 0, 530},
  };
  for (const Case& c : cases) {
    Laid t;
    t.w.font = makeFont();
    VQFont* f = t.w.font.get();
    if (c.value < VQNoValue) f->setKerningForPair(f->fontMasterAtIndex(0)->id(), f->glyphForName("A")->id(), f->glyphForName("V")->id(), c.value);
    t.layout(QStringLiteral("AV"), c.scale, c.dir);
    EXPECT_DOUBLE_EQ(t.pos(1).x(), c.secondX) << c.value << " dir " << int(c.dir);
  }
}

TEST(Layout, GroupKerningAndExceptionsComeBeforeGroups) {
  Laid t;
  t.w.font = makeFont();
  VQFont* f = t.w.font.get();
  f->glyphForName("A")->setRightKerningGroup("A");
  f->glyphForName("V")->setLeftKerningGroup("V");
  f->glyphForName("a")->setLeftKerningGroup("V");
  const QString m = f->fontMasterAtIndex(0)->id();
  f->setKerningForPair(m, "@MMK_L_A", "@MMK_R_V", -40);
  f->setKerningForPair(m, f->glyphForName("A")->id(), f->glyphForName("a")->id(), -10);
  t.layout(QStringLiteral("AVAa"));
  EXPECT_DOUBLE_EQ(t.pos(1).x(), 460);
  EXPECT_DOUBLE_EQ(t.pos(3).x(), 1460 - 10);
  // Kerning off: no kerning and no spacing anchors, but cursive attachment stays.
  t.w.canvas()->setDoKerning(false);
  t.w.canvas()->reflow();
  EXPECT_DOUBLE_EQ(t.pos(1).x(), 500);
}

TEST(Layout, SpacingAnchorsFollowKerning) {
  Laid t;
  t.w.font = makeFont();
  VQFont* f = t.w.font.get();
  f->glyphForName("V")->existingLayerForKey(f->fontMasterAtIndex(0)->id())->addAnchor(std::make_unique<VQAnchor>("LSB", QPointF(20, 0)));
  t.layout(QStringLiteral("AV"));
  EXPECT_DOUBLE_EQ(t.pos(1).x(), 480);
  t.w.canvas()->setDoKerning(false);
  t.w.canvas()->reflow();
  EXPECT_DOUBLE_EQ(t.pos(1).x(), 500);
}

TEST(Layout, VerticalColumns) {
  Laid t;
  // One em columns: 9 han glyphs of vertical advance 1000 fill 8500 once past 8.
  t.layout(QString(10, QChar(0x4E00)), 1, 2);
  EXPECT_EQ(t.names().first(), "han.vert");
  EXPECT_EQ(t.w.tab->writingDirection(), 2);
  const double LH = t.lm()->lineHeight();
  EXPECT_DOUBLE_EQ(t.pos(0).x(), LH);  // moved right by the column break
  EXPECT_DOUBLE_EQ(t.pos(9).x(), 0);
  // A latin glyph or a digit keeps its own form.
  t.layout(QStringLiteral("A1"), 1, 3);
  EXPECT_EQ(t.names(), (QStringList{"A", "one"}));
}

TEST(Layout, PositionalFormsRightToLeft) {
  struct Case {
    QString text;
    QStringList expect;
  };
  const Case cases[] = {
      {QStringLiteral("\u0628\u0628\u0628"), {"beh-ar.init", "beh-ar.medi", "beh-ar.fina"}},
      {QStringLiteral("\u0628"), {"beh-ar"}},
      {QStringLiteral("\u0628\u064E\u0628"), {"beh-ar.init", "fatha-ar", "beh-ar.fina"}},
      {QStringLiteral("\u0628 \u0628"), {"beh-ar", "space", "beh-ar"}},
      {QStringLiteral("\u0628\n\u0628"), {"beh-ar", "\\n", "beh-ar"}},
      {QStringLiteral("\u0628\u0640\u0628"), {"beh-ar.init", "tatweel-ar", "beh-ar.fina"}},
      {QStringLiteral("\u0628\u0627"), {"beh-ar.init", "alef-ar.fina"}},
  };
  for (const Case& c : cases) {
    Laid t;
    t.layout(c.text, 1, 1);
    EXPECT_EQ(t.names(), c.expect) << c.text.toStdString();
    // The maps refer to the edit text, whatever the forms became.
    EXPECT_EQ(t.lm()->characterIndexForLayerIndex(quint64(c.expect.size())), quint64(c.text.size()));
  }
}

// Unencoded forms take two code units each, so the shaped string of forms is longer than the edit
// text; character ranges are still cut at the edit text's end and give layers that are there.
TEST(Layout, RangesPastTheEndOfRightToLeftFormsStayWithinTheLayers) {
  Laid t;
  t.layout(QStringLiteral("\u0628\u0628"), 1, 1);
  ASSERT_EQ(t.names(), (QStringList{"beh-ar.init", "beh-ar.fina"}));
  EXPECT_EQ(t.lm()->layerRangeForCharacterRange({1, 3}), (VQRange{1, 1}));
  EXPECT_EQ(t.lm()->layerRangeForCharacterRange({0, 10}), (VQRange{0, 2}));
}

TEST(Layout, FallbacksAndControlLayers) {
  Laid t;
  t.layout(QStringLiteral("A\u0416\n"));
  EXPECT_EQ(t.names(), (QStringList{"A", ".notdef", "\\n"}));
  auto* cl = dynamic_cast<VQControlLayer*>(t.lm()->cachedVezozu()[2]);
  ASSERT_TRUE(cl);
  EXPECT_EQ(cl->parent()->unicode(), "000A");
  // Without .notdef the space stands in.
  t.w.font->removeGlyph(t.w.font->glyphForName(".notdef"));
  t.layout(QStringLiteral("\u0416"));
  EXPECT_EQ(t.names(), (QStringList{"space"}));
}

TEST(Layout, PlaceholderRepeatsTheGlyphBefore) {
  Laid t;
  t.layout(QStringLiteral("b\u0081A"));
  t.w.canvas()->setSelectedRange({0, 2});
  EXPECT_EQ(t.names(), (QStringList{"b", "b", "A"}));
  // With the caret on a glyph the placeholder shows the active layer.
  t.w.canvas()->setSelectedRange({2, 0});
  EXPECT_EQ(t.names().size(), 3);
}

TEST(Layout, IllFormedTextStillLaysOutAndMapsStayInStep) {
  struct Case {
    QString text;
    int layers;
  };
  QString lone = QStringLiteral("A");
  lone += QChar(0xD800);
  lone += QStringLiteral("b");
  QString lowFirst = QStringLiteral("A");
  lowFirst += QChar(0xDC00);
  QString withNul = QStringLiteral("AB");
  withNul[1] = QChar(0);
  withNul += QStringLiteral("b");
  const Case cases[] = {
      {lone, 3}, {lowFirst, 2}, {withNul, 2}, {QString::fromUcs4(U"A\U0001F600b", 3), 3}, {QString(), 0},
  };
  for (const Case& c : cases) {
    Laid t;
    t.layout(c.text);
    ASSERT_EQ(int(t.lm()->cachedVezozu().size()), c.layers) << c.text.size();
    auto map = t.lm()->characterIndexesByLayerIndex();
    ASSERT_EQ(map->count(), c.layers + 1);
    EXPECT_EQ(map->indexValueForIndexKey(c.layers), c.text.size());
    for (int k = 0; k < c.layers; ++k) {
      const qint64 ci = map->indexValueForIndexKey(k);
      EXPECT_LT(ci, c.text.size());
      EXPECT_EQ(t.lm()->layerIndexForCharacterIndex(quint64(ci)), quint64(k));
    }
  }
  // Over 999,999 code units: no layers, nothing else breaks.
  Laid big;
  big.layout(QString(1000000, QChar('A')));
  EXPECT_TRUE(big.lm()->cachedVezozu().empty());
  EXPECT_EQ(big.lm()->characterIndexForLayerIndex(0), 1000000u);
}

TEST(Layout, DroppedCharactersKeepTheMapsInStep) {
  Laid t;
  t.layout(QString());
  // A glyph without a layer for the master: its character is left out.
  VQGlyph* g = edittest::addGlyph(t.w.font.get(), "nolayer", "0058");
  g->removeLayerForKey(t.w.font->fontMasterAtIndex(0)->id());
  t.layout(QStringLiteral("AXb"));
  EXPECT_EQ(t.names(), (QStringList{"A", "b"}));
  EXPECT_EQ(t.lm()->characterIndexForLayerIndex(1), 2u);
  EXPECT_EQ(t.lm()->layerIndexForCharacterIndex(2), 1u);
  EXPECT_EQ(t.lm()->replacedCharacterIndexForLayerIndex(1), 2u);
  EXPECT_EQ(t.lm()->characterRangeForLayerRange({0, 2}), (VQRange{0, 3}));
}

TEST(Layout, IndexMapsTable) {
  Laid t;
  t.layout(QStringLiteral("Aab"));
  for (quint64 k = 0; k <= 3; ++k) EXPECT_EQ(t.lm()->layerIndexForCharacterIndex(t.lm()->characterIndexForLayerIndex(k)), k);
  EXPECT_EQ(t.lm()->layerIndexForCharacterIndex(7), 7u);
  // A ligature of two characters into one layer.
  auto lig = std::make_shared<editcore::IndexMap>();
  lig->setIndexValue(0, 0);
  lig->setIndexValue(2, 1);
  t.lm()->setCharacterIndexesByLayerIndex(lig);
  EXPECT_EQ(t.lm()->layerIndexForCharacterIndex(1), 1u);
  EXPECT_EQ(t.lm()->layerRangeForCharacterRange({0, 2}), (VQRange{0, 1}));
}

TEST(Layout, HitTestingBetweenLines) {
  Laid t;
  t.layout(QStringLiteral("AA\nAA"));
  const double LH = t.lm()->lineHeight();  // 1200
  // Inside the first glyph of the upper line.
  EXPECT_EQ(t.lm()->layerIndexForPoint(QPointF(10, -800 + 100)), 0u);
  // Just below the upper line's descender: the lower line's rectangle reaches 1000 above it.
  EXPECT_EQ(t.lm()->layerIndexForPoint(QPointF(10, -800 - 210)), 3u);
  EXPECT_EQ(t.lm()->layerIndexForPoint(QPointF(5000, -800)), VQNotFound);
  EXPECT_EQ(t.lm()->characterIndexForPoint(QPointF(510, -800 - LH)), 4u);
  const QRectF end = t.lm()->firstRectForCharacterRange({5, 0});
  EXPECT_DOUBLE_EQ(end.width(), 0);
  EXPECT_DOUBLE_EQ(end.height(), 1000);
  EXPECT_EQ(t.lm()->firstRectForCharacterRange({50, 0}), QRectF(0, 0, 10, 10));
}

TEST(Layout, ShapingRunsOnlyWhenItsKeyChanges) {
  Laid t;
  t.layout(QStringLiteral("Aab"));
  t.w.tab->setSelectedScript(QStringLiteral("latn DEU"));
  t.w.canvas()->reflow();
  const quint64 n = t.lm()->shapingCount();
  t.w.canvas()->reflow();
  EXPECT_EQ(t.lm()->shapingCount(), n);
  t.w.tab->setSelectedScript(QString());
  t.w.canvas()->reflow();
  t.w.canvas()->reflow();
  EXPECT_EQ(t.lm()->shapingCount(), n + 2);
}

// Random texts, attributes, display strings and saved states through the layout: nothing may
// crash, and the maps must fit the layers.
TEST(Layout, RandomTextsAndStates) {
  Laid t;
  t.layout(QString());
  QRandomGenerator rng(1234);
  const char16_t pool[] = {u'A', u'a', u'b', u' ', u'\n', 0, 0x81, 0xD800, 0xDC00, 0x0628, 0x064E, 0x4E00, u'/', u'\\', 0x0416};
  for (int round = 0; round < 300; ++round) {
    QString s;
    const int len = int(rng.bounded(12));
    for (int i = 0; i < len; ++i) s += QChar(pool[rng.bounded(int(std::size(pool)))]);
    t.w.canvas()->replaceCharactersInRange({rng.bounded(20u), rng.bounded(5u)}, s);
    VQAttributedString& text = t.w.canvas()->textStorage()->text();
    if (text.length() > 0 && rng.bounded(3) == 0)
      text.addAttribute(rng.bounded(2) ? kVQShowBackgroundAttrib : kVQLayerIdAttrib, rng.bounded(2) ? QVariant(true) : QVariant("nope"),
                        rng.bounded(int(text.length())), 2);
    t.w.tab->setWritingDirection(qint8(rng.bounded(4)));
    t.w.canvas()->setSelectedRange({rng.bounded(30u), rng.bounded(4u)});
    if (rng.bounded(5) == 0) t.w.canvas()->setDisplayString(t.w.canvas()->displayStringSave(rng.bounded(2)));
    if (rng.bounded(7) == 0) {
      QVariantMap state;
      t.w.canvas()->encodeRestorableState(state);
      QVariantList bogus{5, 2, 99};
      if (rng.bounded(2)) state.insert("VQEditViewCharactersByLayerMap", bogus);
      state.insert("VQEditViewSelectedLayerRangeLocation", qint64(rng.bounded(50)));
      t.w.canvas()->restoreState(state);
    }
    t.w.canvas()->reflow();
    const auto& layers = t.lm()->cachedVezozu();
    auto map = t.lm()->characterIndexesByLayerIndex();
    ASSERT_TRUE(map);
    ASSERT_EQ(size_t(map->count()), layers.size() + 1);
    for (qint64 k = 0; k < map->count(); ++k) ASSERT_LE(map->indexValueForIndexKey(k), t.w.canvas()->displayText().length());
    t.w.canvas()->grab();
  }
}
