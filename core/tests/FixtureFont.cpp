/*
 * Builds three in-memory fonts for callers to own: one crowded with awkward values, one of any
 * requested size, and a small drawn sample on a light and a bold master. In each, masters go in
 * first, then glyphs whose layers name those masters by id, and postProcess() runs once the last
 * glyph is in. Where there is kerning, it is set after that step, by group key or glyph id, and
 * the undo stack is emptied at the very end. Fixture outlines are literal node lists, while the
 * sample's are computed from a stem width and rounded to whole units.
 */
#include "FixtureFont.h"

#include <QByteArray>
#include <algorithm>
#include <cmath>

namespace {

// Nodes go in exactly in the order given, with their coordinates unrounded, and the handles of a
// curve come before the on-curve node they lead to. Callers index into nodes() afterwards, so
// inserting a tuple shifts those indexes.
std::unique_ptr<VQPath> makePath(std::initializer_list<std::tuple<double, double, uint8_t, bool>> nodes, bool closed = true) {
  auto p = std::make_unique<VQPath>();
  p->setClosedRaw(closed);
  for (auto& [x, y, t, smooth] : nodes) p->appendNodeRaw(std::make_unique<VQNode>(QPointF(x, y), t, smooth ? SMOOTH : SHARP));
  return p;
}

}  // namespace

// The ids are plain literals repeated throughout: layers, instance interpolations and kerning all
// name "M1-LIGHT" and "M2-BOLD". Changing one of them means changing every use, because nothing
// here ties the strings together at compile time.
std::unique_ptr<VQFont> makeFixtureFont() {
  auto f = std::make_unique<VQFont>(false);
  f->setFamilyName(QString::fromUtf8("Fixture Sans \u00C9t\u00E9"));
  f->setCopyright(QString::fromUtf8("\u00A9 2026 \"Quoted\" \\ backslash"));
  f->setDesigner("A. Designer");
  f->setDesignerURL("https://example.org/designer");
  f->setManufacturer("Foundry");
  f->setDate("2026-12-14 12:00:00 +0000");
  f->setAppVersion("3000");
  f->setNote("line one\nline two\ttabbed");
  f->setUnitsPerEm(2048);
  f->setVersionMajor(2);
  f->setVersionMinor(5);
  f->setGridMain(10);
  f->setGridSubDivision(2);
  f->setKeyboardIncrement(5);
  f->setDisablesAutomaticAlignment(true);
  f->setDisplayStrings({"/A/B", QString::fromUtf8("\u00C5\u00E4 /space"), "//slash"});
  f->setAxes({QVariantMap{{"Name", "Weight"}, {"Tag", "wght"}}, QVariantMap{{"Name", "Width"}, {"Tag", "wdth"}, {"Hidden", 1}}});

  auto m1 = std::make_unique<VQFontMaster>();
  m1->setId("M1-LIGHT");
  m1->setName("Light");
  m1->setWeightValue(40.5);
  m1->setItalicAngle(-7.25);
  // Whole and fractional numbers are mixed within one list, so both spellings of a number occur
  // side by side.
  m1->setHorizontalStems({20, 22.5});
  m1->setVerticalStems({30});
  // The value comes first and the name second, the reverse of the usual key and value order. With
  // two strings, as in the next call, a swap is easy to miss.
  m1->setCustomParameter(QVariantList{"liga", "dlig"}, "Don't use Production Names");
  m1->setCustomParameter(QString::fromUtf8("\u00FCber"), "Master Name");
  m1->setUserData(QVariantMap{{"com.example.list", QVariantList{1, 2.5, "x"}}});
  // The closing brace sits inside a quoted string three containers deep. A reader that counted
  // braces without minding quotes would end the dictionary too early.
  m1->setValue("unknownMasterKey", QVariantMap{{"deep", QVariantList{QVariantMap{{"a", "}"}}}}});
  // Copied before the master is moved into the font: after std::move the pointer is null, and the
  // kerning at the end still needs this id.
  QString m1id = m1->id();
  f->addFontMaster(std::move(m1));
  auto m2 = std::make_unique<VQFontMaster>();
  m2->setId("M2-BOLD");
  m2->setName("Bold");
  m2->setWeightValue(180);
  m2->setAscender(780.5);
  m2->setAlignmentZones({QPointF(780.5, 16), QPointF(0, -16)});
  f->addFontMaster(std::move(m2));

  auto inst = std::make_unique<VQInstance>();
  inst->setName("Regular");
  inst->setInterpolationValue(0, 100);
  // The factors are keyed by master id and add up to 1, half of each master.
  inst->setInstanceInterpolations({{"M1-LIGHT", 0.5}, {"M2-BOLD", 0.5}});
  inst->setCustomParameter(QVariantList{"Cap Height", 700}, "Filter");
  f->addInstance(std::move(inst));
  auto inst2 = std::make_unique<VQInstance>();
  inst2->setName(QString::fromUtf8("Gr\u00F6\u00DFer"));
  inst2->setExports(false);
  f->addInstance(std::move(inst2));

  auto cls = std::make_unique<VQClass>();
  cls->setName("Uppercase");
  cls->setCode("A B Aring");
  cls->setAutomatic(true);
  f->addClass(std::move(cls));
  auto pre = std::make_unique<VQFeaturePrefix>();
  pre->setName("Languagesystems");
  pre->setCode("languagesystem DFLT dflt;\nlanguagesystem latn dflt;\n");
  f->addFeaturePrefix(std::move(pre));
  auto fea = std::make_unique<VQFeature>();
  fea->setName("liga");
  // The text holds quotes, a backslash, and a lone closing brace and parenthesis on lines of their
  // own, so the end of this value cannot be found by looking for a bracket at the start of a line.
  fea->setCode("sub f i by f_i; # \"fi\" \\ ligature\n}\n)\n");
  fea->setNotes(QString::fromUtf8("Notes with \u201Ccurly\u201D quotes and an emoji \U0001F600"));
  fea->setDisabled(true);
  f->addFeature(std::move(fea));

  f->setCustomParameter(QVariantList{"A", "B", "Aring"}, "glyphOrder");
  f->setCustomParameter(1, "Use Typo Metrics");
  f->setCustomParameter(-0.125, "Some Fraction");
  // The length is passed explicitly because the first byte is zero: measured as a C string, the
  // data would be empty. The hex escape ends at the "r", which is no hex digit, giving three bytes
  // plus "raw", 6 in all.
  f->setCustomParameter(QByteArray("\x00\x01\xFEraw", 6), "Binary Blob");
  f->setCustomParameter(QVariantMap{{"nested", QVariantMap{{"empty", QVariantList{}}, {"emptyDict", QVariantMap{}}}}}, "Nested");
  f->setCustomParameter(QString(), "ignored");  // a null value adds nothing
  f->setCustomParameter(QString(""), "Empty String");

  // Each entry strains a different spelling. 123456789012345 does not fit in 32 bits; "0123" is
  // text that would lose its leading zero if read as a number; "1.2.3" only begins like one; and
  // U+1F600 takes two UTF-16 units in a QString.
  f->setUserData(QVariantMap{
      {"com.example.string", QString::fromUtf8("caf\u00E9 \"q\" \\ \n\t end")},
      {"com.example.number", 12},
      {"com.example.big", 123456789012345LL},
      {"com.example.numericText", "0123"},
      {"com.example.dotted", "1.2.3"},
      {"com.example.astral", QString::fromUtf8("\U0001F600")},
      {"with space key", QVariantList{QVariantList{1, QVariantList{2}}, QVariantMap{}}},
  });
  f->unknownEntries().insert("zzUnknownTopLevel", QVariantMap{{"kept", QVariantList{"a", 1}}});
  f->unknownEntries().insert("anUnknownScalar", "kept");

  // Vezozu.
  auto A = std::make_unique<VQGlyph>("A");
  // Set by hand because the kerning below refers to this glyph by its id, not by its name.
  A->setId("GLYPH-A");
  A->setUnicodes({"0041"});
  A->setCategory("Letter");
  A->setSubCategory("Uppercase");
  A->setScript("latin");
  A->setLeftKerningGroup("A");
  A->setRightKerningGroup("A");
  A->setTopKerningGroup("A");
  A->setLeftMetricsKey("=H");
  A->setWidthMetricsKey("=H+10");
  A->setNote("A note\nwith a newline");
  A->setLastChange("2026-12-14 12:00:00 +0000");
  A->setColorIndex(3);
  A->setUserData(QVariantMap{{"com.example.glyph", QVariantMap{{"x", 1.5}}}});
  {
    auto l = std::make_unique<VQLayer>();
    l->setLayerId("M1-LIGHT");
    l->width_ = 600.25;
    l->paths_.push_back(makePath({{0, 0, LINE, false}, {300, 700, LINE, false}, {600.25, 0, LINE, false}}));
    // Two quarter arcs of radius 100 around (200, 100). The handles are 55.2 long, so the first
    // arc leaves (100, 100) towards (100, 155.2) and reaches (200, 200) from (144.8, 200).
    auto curve = makePath({{100, 100, CURVE, true}, {100, 155.2, OFFCURVE, false}, {144.8, 200, OFFCURVE, false},
                           {200, 200, CURVE, true}, {255.2, 200, OFFCURVE, false}, {300, 155.2, OFFCURVE, false},
                           {300, 100, CURVE, false}});
    // Index 1 is the off-curve node at (100, 155.2), so the user data hangs on a handle and not on
    // an on-curve point. All edits to the path must come before the move below, which leaves
    // `curve` null.
    curve->nodes()[1]->setUserDataMap({{"name", QString::fromUtf8("h\u00E4ndle \"1\"")}, {"n", 2}});
    curve->setUserData(QVariantMap{{"pathKey", QVariantList{"}", ")", "{"}}});
    curve->unknownEntries().insert("pathUnknown", 7);
    l->paths_.push_back(std::move(curve));
    // The one open path of this layer, with a negative, a tiny and a large coordinate. General
    // number formatting such as %g would turn 0.00001 into 1e-05.
    l->paths_.push_back(makePath({{-12.5, 0.1, LINE, false}, {0.00001, -3000.75, LINE, false}}, false));
    l->anchors_.push_back(std::make_unique<VQAnchor>("bottom", QPointF(300, 0)));
    auto top = std::make_unique<VQAnchor>("top", QPointF(300, 700.5));
    top->setUserData(QVariantMap{{"anchorNote", "x"}});
    l->anchors_.push_back(std::move(top));
    l->anchors_.push_back(std::make_unique<VQAnchor>(QString::fromUtf8("\u00FCber"), QPointF(-1, -2)));
    // Anchors are held in name order. The three pushes already follow it, as U+00FC compares above
    // the ASCII letters, so the sort starts to matter when another anchor is added out of order.
    std::sort(l->anchors_.begin(), l->anchors_.end(), [](auto& a, auto& b) { return a->name() < b->name(); });
    auto hint = std::make_unique<VQHint>();
    hint->setDict({{"horizontal", 1}, {"origin", "{0, 1}"}, {"target", "up"}, {"type", "TopGhost"}, {"settings", QVariantMap{{"k", 1}}}});
    l->hints_.push_back(std::move(hint));
    auto guide = std::make_unique<VQGuideLine>();
    guide->setDict({{"position", "{10, 20}"}, {"angle", 45.5}});
    l->guides_.push_back(std::move(guide));
    auto note = std::make_unique<VQAnnotation>();
    note->setDict({{"type", 1}, {"position", "{5, 5}"}, {"text", QString::fromUtf8("look \u2192 here\nsecond line")}});
    l->annotations_.push_back(std::move(note));
    // The background is a layer of its own, without a layer id. Its component names "B", which
    // joins the font only later; the reference is just a name, so the order of building does not
    // matter here.
    auto bg = std::make_unique<VQLayer>();
    bg->paths_.push_back(makePath({{1, 1, LINE, false}, {2, 2, LINE, false}, {3, 1, LINE, false}}));
    bg->components_.push_back(std::make_unique<VQComponent>("B"));
    l->background_ = std::move(bg);
    auto img = std::make_unique<VQBackgroundImage>();
    img->setImagePath("../images/A.png");
    img->setCrop(QRectF(0, 0, 100, 200));
    img->setTransformStruct({0.5, 0, 0, 0.5, 10, 20});
    l->backgroundImage_ = std::move(img);
    l->setUserData(QVariantMap{{"PartSelection", QVariantMap{{"Width", 1}}}, {"layerKey", QVariantList{}}});
    l->leftMetricsKey_ = "=H";
    l->widthMetricsKey_ = "=600";
    l->vertWidth_ = 1000;
    l->colorIndex_ = 2;
    l->unknownEntries().insert("layerUnknown", QVariantMap{{"a", "}"}});
    A->appendLayerRaw(std::move(l));
  }
  {
    auto l = std::make_unique<VQLayer>();
    l->setLayerId("M2-BOLD");
    l->width_ = 640;
    l->paths_.push_back(makePath({{0, 0, LINE, false}, {320, 720, LINE, false}, {640, 0, LINE, false}}));
    A->appendLayerRaw(std::move(l));
  }
  {
    // This id matches no master, so the associated master id is what links the layer to M1-LIGHT.
    // It has no outline, and unlike the first layer, which carries a part selection in its user
    // data, it sets the field directly.
    auto l = std::make_unique<VQLayer>();
    l->setLayerId("EXTRA-1");
    l->setAssociatedMasterId("M1-LIGHT");
    l->name_ = "{120}";
    l->visible_ = false;
    l->partSelection_ = {{"Width", 2}};
    A->appendLayerRaw(std::move(l));
  }
  A->unknownEntries().insert("glyphUnknown", QVariantList{"}", "{"});
  f->appendGlyphRaw(std::move(A));

  auto B = std::make_unique<VQGlyph>("B");
  B->setId("GLYPH-B");
  B->setUnicodes({"0042"});
  B->setExport(false);
  B->setPartsSettings({QVariantMap{{"name", "Width"}, {"bottomName", "Narrow"}, {"bottomValue", 0}, {"topName", "Wide"}, {"topValue", 100}}});
  for (const char* id : {"M1-LIGHT", "M2-BOLD"}) {
    auto l = std::make_unique<VQLayer>();
    l->setLayerId(id);
    l->width_ = 550;
    // Quadratic outline: off-curves between on-curve QCURVE nodes, and an all-off-curve contour.
    l->paths_.push_back(makePath({{0, 0, QCURVE, true}, {0, 100, OFFCURVE, false}, {100, 100, QCURVE, false},
                                  {200, 100, OFFCURVE, false}, {200, 0, QCURVE, true}}));
    // With no on-curve node there is no natural start point. In TrueType outlines the on-curve
    // points are implied halfway between neighbours: here (15, 10), (20, 15) and (15, 15).
    l->paths_.push_back(makePath({{10, 10, OFFCURVE, false}, {20, 10, OFFCURVE, false}, {20, 20, OFFCURVE, false}}));
    B->appendLayerRaw(std::move(l));
  }
  f->appendGlyphRaw(std::move(B));

  auto Ar = std::make_unique<VQGlyph>("Aring");
  Ar->setUnicodes({"00C5", "212B"});
  Ar->setProduction("uni00C5");
  for (const char* id : {"M1-LIGHT", "M2-BOLD"}) {
    auto l = std::make_unique<VQLayer>();
    l->setLayerId(id);
    l->width_ = 600;
    auto base = std::make_unique<VQComponent>("A");
    base->alignment_ = -1;
    base->locked_ = true;
    l->components_.push_back(std::move(base));
    // No glyph named "ringcomb" is added to this font, so looking the component up by name finds
    // nothing. The transform also has a slant and a fractional offset, not just a shift.
    auto ring = std::make_unique<VQComponent>("ringcomb", VQTransform{1, 0, 0.2, 1, 150.5, -20});
    // The base glyph A was given a "top" anchor on M1-LIGHT, but its M2-BOLD layer was built
    // without anchors, so the same name meets different data on the two masters.
    ring->anchor_ = "top";
    ring->piece_ = {{"Width", 1.5}, {"Height", -2}};
    ring->setUserData(QVariantMap{{"componentKey", QString::fromUtf8("\u00E9")}});
    ring->unknownEntries().insert("componentUnknown", 1);
    l->components_.push_back(std::move(ring));
    Ar->appendLayerRaw(std::move(l));
  }
  f->appendGlyphRaw(std::move(Ar));

  // Names that need quoting: a space and non-ASCII letters, a name that looks like a number, and
  // a name with a quote and a backslash.
  for (const QString& name : {QString::fromUtf8("\u00E4 alt"), QString("1"), QString::fromUtf8("\u4E00"),
                              QString("q\"uote\\back")}) {
    auto g = std::make_unique<VQGlyph>(name);
    if (name == QString::fromUtf8("\u4E00")) g->setUnicodes({"4E00"});
    auto l = std::make_unique<VQLayer>();
    // These glyphs get a layer for the first master only. Code that walks the masters has to
    // expect that M2-BOLD has no layer here.
    l->setLayerId("M1-LIGHT");
    g->appendLayerRaw(std::move(l));
    f->appendGlyphRaw(std::move(g));
  }
  auto space = std::make_unique<VQGlyph>("space");
  space->setUnicodes({"0020"});
  f->appendGlyphRaw(std::move(space));  // no layers at all

  f->postProcess();
  // The pairs cover group with group, glyph with glyph, and group with glyph. A group key is a
  // prefix plus the group name set on the glyph, while a glyph is named by its id. The last pair
  // passes an extra argument along with its T and B keys.
  f->setKerningForPair(m1id, "@MMK_L_A", "@MMK_R_A", -50);
  f->setKerningForPair(m1id, "GLYPH-A", "GLYPH-B", 12.5);
  f->setKerningForPair("M2-BOLD", "@MMK_L_A", "GLYPH-B", -0.25);
  f->setKerningForPair(m1id, "@MMK_T_A", "@MMK_B_A", 30, 1);
  // Kept last, so that no step recorded while building is left for the caller to undo.
  f->undoManager()->removeAllActions();
  return f;
}

// Name and code point come from the same number: i = 1 gives "uni4E01" and "4E01". They stay at
// four hex digits up to n = 45568, where the last glyph is U+FFFF. With n at zero or below, the
// font has its two masters and no glyphs.
std::unique_ptr<VQFont> makeLargeFont(int n) {
  auto f = std::make_unique<VQFont>(false);
  f->setFamilyName("Large");
  auto m1 = std::make_unique<VQFontMaster>();
  m1->setId("MASTER-1");
  auto m2 = std::make_unique<VQFontMaster>();
  m2->setId("MASTER-2");
  f->addFontMaster(std::move(m1));
  f->addFontMaster(std::move(m2));
  for (int i = 0; i < n; ++i) {
    auto g = std::make_unique<VQGlyph>(QString::asprintf("uni%04X", 0x4E00 + i));
    g->unicodes_ = {QString::asprintf("%04X", 0x4E00 + i)};
    g->category_ = "Letter";
    g->script_ = "han";
    for (int m = 0; m < 2; ++m) {
      auto l = std::make_unique<VQLayer>();
      l->layerId_ = m == 0 ? "MASTER-1" : "MASTER-2";
      l->width_ = 1000;
      // Varies the shapes by glyph and master without changing the node count, so the two layers
      // stay compatible. For i = 8 on the second master d is 20 + 1 = 21, and the bar runs from
      // 121 to 879.
      const double d = m * 20 + (i % 7);
      l->paths_.push_back(makePath({{100 + d, 100, LINE, false}, {900 - d, 100, LINE, false}, {900 - d, 180.5, LINE, false},
                                    {100 + d, 180.5, LINE, false}}));
      l->paths_.push_back(makePath({{500, 50, CURVE, true}, {600.25, 50, OFFCURVE, false}, {650, 150, OFFCURVE, false},
                                    {650, 300 + d, CURVE, true}, {650, 450, OFFCURVE, false}, {560, 520.5, OFFCURVE, false},
                                    {500, 520.5, CURVE, false}, {380, 520.5, OFFCURVE, false}}));
      if (i % 3 == 0) l->components_.push_back(std::make_unique<VQComponent>("uni4E00", VQTransform{1, 0, 0, 1, 10, -20}));
      if (i % 2 == 0) {
        // Pushed in name order, since nothing sorts the anchors here.
        l->anchors_.push_back(std::make_unique<VQAnchor>("bottom", QPointF(500, -120)));
        l->anchors_.push_back(std::make_unique<VQAnchor>("top", QPointF(500, 880)));
      }
      g->appendLayerRaw(std::move(l));
    }
    f->appendGlyphRaw(std::move(g));
  }
  f->postProcess();
  return f;
}

// ------------------------------------------------------------------------------------------------
// The sample document: a few plain letters on a light and a bold master.
namespace {

// Collects one contour, rounding every coordinate to a whole unit. There is no separate move: the
// first node's segment starts at the last node when the contour closes. The smooth flag of curve()
// applies to the end point only, never to its two handles.
struct Pen {
  std::unique_ptr<VQPath> path = std::make_unique<VQPath>();
  void line(double x, double y) { path->appendNodeRaw(std::make_unique<VQNode>(QPointF(std::round(x), std::round(y)), LINE)); }
  void curve(double x1, double y1, double x2, double y2, double x, double y, bool smooth = true) {
    path->appendNodeRaw(std::make_unique<VQNode>(QPointF(std::round(x1), std::round(y1)), OFFCURVE));
    path->appendNodeRaw(std::make_unique<VQNode>(QPointF(std::round(x2), std::round(y2)), OFFCURVE));
    path->appendNodeRaw(std::make_unique<VQNode>(QPointF(std::round(x), std::round(y)), CURVE, smooth ? SMOOTH : SHARP));
  }
};

// Handle length as a share of the radius that makes a cubic curve follow a quarter circle closely,
// 4/3 × (√2 − 1). A radius of 100 gives handles of about 55.
constexpr double kKappa = 0.5523;

// An ellipse; counter-clockwise (an outer contour) unless `inner`.
std::unique_ptr<VQPath> ellipse(double cx, double cy, double rx, double ry, bool inner) {
  // Four quarter arcs, the first starting at the bottom point (cx, cy - ry), which is where the
  // fourth one ends. The inner variant visits the same extremes the other way round, so under the
  // nonzero winding rule it cuts a hole in an outer ellipse.
  Pen p;
  const double kx = rx * kKappa, ky = ry * kKappa;
  if (!inner) {
    p.curve(cx + kx, cy - ry, cx + rx, cy - ky, cx + rx, cy);
    p.curve(cx + rx, cy + ky, cx + kx, cy + ry, cx, cy + ry);
    p.curve(cx - kx, cy + ry, cx - rx, cy + ky, cx - rx, cy);
    p.curve(cx - rx, cy - ky, cx - kx, cy - ry, cx, cy - ry);
  } else {
    p.curve(cx - kx, cy - ry, cx - rx, cy - ky, cx - rx, cy);
    p.curve(cx - rx, cy + ky, cx - kx, cy + ry, cx, cy + ry);
    p.curve(cx + kx, cy + ry, cx + rx, cy + ky, cx + rx, cy);
    p.curve(cx + rx, cy - ky, cx + kx, cy - ry, cx, cy - ry);
  }
  // The move must be written out: a member of a local object is not moved implicitly on return,
  // and a unique_ptr cannot be copied.
  return std::move(p.path);
}

void addLayer(VQGlyph& g, const QString& master, double width, std::vector<std::unique_ptr<VQPath>> paths,
              std::vector<std::pair<QString, QPointF>> anchors = {}) {
  auto l = std::make_unique<VQLayer>();
  l->layerId_ = master;
  l->width_ = width;
  for (auto& p : paths) l->paths_.push_back(std::move(p));
  for (auto& [n, pos] : anchors) l->anchors_.push_back(std::make_unique<VQAnchor>(n, pos));
  // Callers list "top" before "bottom", so this sort does reorder them.
  std::sort(l->anchors_.begin(), l->anchors_.end(), [](auto& a, auto& b) { return a->name() < b->name(); });
  g.appendLayerRaw(std::move(l));
}

double lerp(double a, double b, double t) { return a + (b - a) * t; }

}  // namespace

std::unique_ptr<VQFont> makeSampleFont() {
  auto f = std::make_unique<VQFont>(false);
  f->setFamilyName("Morvane Sample");
  f->setDesigner("Morvane");
  f->setVersionMajor(1);
  f->setDate("2026-12-14 12:00:00 +0000");
  f->setDisplayStrings({"HOHnono", "/A/B/O/H"});
  f->setAxes({QVariantMap{{"Name", "Weight"}, {"Tag", "wght"}}});
  struct MasterSpec {
    const char* id;
    const char* name;
    double weightValue, stem;
  };
  // Both masters run through the same drawing formulas, and only the stem differs. That gives each
  // glyph equal node counts and node order on both, which interpolation between them relies on.
  const MasterSpec specs[] = {{"5D1C7E2A-0001-4C4B-9E54-LIGHT000000", "Light", 40, 44},
                              {"5D1C7E2A-0002-4C4B-9E54-BOLD00000000", "Bold", 160, 128}};
  for (const MasterSpec& s : specs) {
    auto m = std::make_unique<VQFontMaster>();
    m->setId(s.id);
    m->setName(s.name);
    m->setWeightValue(s.weightValue);
    m->setAscender(750);
    m->setCapHeight(700);
    m->setXHeight(500);
    m->setDescender(-250);
    m->setAlignmentZones({QPointF(700, 14), QPointF(500, 14), QPointF(0, -14)});
    m->setVerticalStems({s.stem});
    // Horizontal strokes are thinner than vertical ones: 44 gives 37 and 128 gives 109 after
    // rounding.
    m->setHorizontalStems({std::round(s.stem * 0.85)});
    f->addFontMaster(std::move(m));
  }
  auto inst = std::make_unique<VQInstance>();
  inst->setName("Regular");
  // 90 lies between the masters' weight values of 40 and 160, about 0.42 of the way from Light to
  // Bold.
  inst->setInterpolationValue(0, 90);
  f->addInstance(std::move(inst));

  auto glyph = [&](const char* name, const char* unicode) {
    auto g = std::make_unique<VQGlyph>(name);
    g->unicodes_ = {unicode};
    g->category_ = QString(name) == "space" ? "Separator" : "Letter";
    return g;
  };
  // Created once, outside the master loop: each pass adds one layer to every glyph, and they move
  // into the font only after both passes.
  auto H = glyph("H", "0048"), A = glyph("A", "0041"), B = glyph("B", "0042"), O = glyph("O", "004F");
  auto n = glyph("n", "006E"), o = glyph("o", "006F"), space = glyph("space", "0020");
  A->rightKerningGroup_ = "A";
  A->leftKerningGroup_ = "A";
  O->leftKerningGroup_ = "O";
  O->rightKerningGroup_ = "O";

  for (const MasterSpec& s : specs) {
    const QString id = s.id;
    // The side margin grows with the stem: 68.8 for Light and 85.6 for Bold.
    const double w = s.stem, L = 60 + w * 0.2;
    // H
    {
      // For Light, W is 644 and R is 575.2, with the bar from 322.4 to 359.8. The pen rounds those
      // to 575, 322 and 360.
      const double W = 600 + w, R = W - L, bar0 = 340 - w * 0.4, bar1 = bar0 + w * 0.85;
      Pen p;
      p.line(L, 0), p.line(L + w, 0), p.line(L + w, bar0), p.line(R - w, bar0), p.line(R - w, 0), p.line(R, 0);
      p.line(R, 700), p.line(R - w, 700), p.line(R - w, bar1), p.line(L + w, bar1), p.line(L + w, 700), p.line(L, 700);
      std::vector<std::unique_ptr<VQPath>> paths;
      paths.push_back(std::move(p.path));
      addLayer(*H, id, W, std::move(paths), {{"top", {W / 2, 700}}, {"bottom", {W / 2, 0}}});
    }
    // A
    {
      // This `s` is a width and hides the loop's MasterSpec of the same name inside the block. It
      // is wider than the stem because a slanted leg is measured horizontally here.
      const double W = 620 + w * 0.9, R = W - L + 40, Lx = L - 40, cx = W / 2, s = w * 1.15;
      const double apexHalf = w * 0.55, innerApex = 700 - w * 1.9;
      auto leftOuter = [&](double y) { return lerp(Lx, cx - apexHalf, y / 700); };
      auto rightOuter = [&](double y) { return lerp(R, cx + apexHalf, y / 700); };
      // The inner edges are functions of height, so the bar's corners land exactly on the legs.
      // The bar's top must stay below innerApex or the counter turns over: for Bold that is 272.4
      // against 456.8.
      auto leftInner = [&](double y) { return lerp(Lx + s, cx, y / innerApex); };
      auto rightInner = [&](double y) { return lerp(R - s, cx, y / innerApex); };
      const double bar0 = 170, bar1 = 170 + w * 0.8;
      Pen p;
      p.line(Lx, 0), p.line(Lx + s, 0), p.line(leftInner(bar0), bar0), p.line(rightInner(bar0), bar0);
      p.line(R - s, 0), p.line(R, 0), p.line(rightOuter(700), 700), p.line(leftOuter(700), 700);
      Pen c;
      c.line(leftInner(bar1), bar1), c.line(cx, innerApex), c.line(rightInner(bar1), bar1);
      std::vector<std::unique_ptr<VQPath>> paths;
      paths.push_back(std::move(p.path));
      paths.push_back(std::move(c.path));
      addLayer(*A, id, W, std::move(paths), {{"top", {cx, 700}}, {"bottom", {cx, 0}}});
    }
    // B
    {
      const double W = 600 + w * 0.8, R = W - L + 10, xb = R - 190, mid = 385, ru = R - 40, xu = ru - 170;
      Pen p;
      p.line(L, 0), p.line(xb, 0);
      p.curve(xb + (R - xb) * kKappa, 0, R, mid / 2 * (1 - kKappa), R, mid / 2);
      p.curve(R, mid / 2 * (1 + kKappa), xb + (R - xb) * kKappa, mid, xb, mid, false);
      p.line(xu, mid);
      p.curve(xu + (ru - xu) * kKappa, mid, ru, mid + (700 - mid) / 2 * (1 - kKappa), ru, (mid + 700) / 2);
      p.curve(ru, mid + (700 - mid) / 2 * (1 + kKappa), xu + (ru - xu) * kKappa, 700, xu, 700);
      p.line(L, 700);
      const double t = w * 0.85, inR = R - w, inRu = ru - w * 0.95;
      // The middle stroke is split evenly around `mid`, half taken from each counter. For Light
      // the lower counter spans 37.4 to 366.3 and the upper one 403.7 to 662.6. Both are drawn
      // clockwise, against the outline, to become holes.
      const double lo0 = t, lo1 = mid - t / 2, up0 = mid + t / 2, up1 = 700 - t;
      Pen lower;
      lower.line(L + w, lo0), lower.line(L + w, lo1), lower.line(xb, lo1);
      lower.curve(xb + (inR - xb) * kKappa, lo1, inR, (lo0 + lo1) / 2 + (lo1 - lo0) / 2 * kKappa, inR, (lo0 + lo1) / 2);
      lower.curve(inR, (lo0 + lo1) / 2 - (lo1 - lo0) / 2 * kKappa, xb + (inR - xb) * kKappa, lo0, xb, lo0);
      Pen upper;
      upper.line(L + w, up0), upper.line(L + w, up1), upper.line(xu, up1);
      upper.curve(xu + (inRu - xu) * kKappa, up1, inRu, (up0 + up1) / 2 + (up1 - up0) / 2 * kKappa, inRu, (up0 + up1) / 2);
      upper.curve(inRu, (up0 + up1) / 2 - (up1 - up0) / 2 * kKappa, xu + (inRu - xu) * kKappa, up0, xu, up0);
      std::vector<std::unique_ptr<VQPath>> paths;
      paths.push_back(std::move(p.path));
      paths.push_back(std::move(lower.path));
      paths.push_back(std::move(upper.path));
      addLayer(*B, id, W, std::move(paths), {{"top", {(L + R) / 2 - 20, 700}}, {"bottom", {(L + R) / 2 - 20, 0}}});
    }
    // O and o
    {
      // Round shapes overshoot the flat ones: 350 ± 362 reaches -12 and 712, inside the 14-unit
      // alignment zones. The small o does the same with 250 ± 260. Subtracting more than the
      // radius from the inner ellipse would turn it inside out.
      const double W = 680 + w * 0.9, rx = W / 2 - L + 10, ry = 362;
      std::vector<std::unique_ptr<VQPath>> paths;
      paths.push_back(ellipse(W / 2, 350, rx, ry, false));
      paths.push_back(ellipse(W / 2, 350, rx - w * 1.08, ry - w * 0.86, true));
      addLayer(*O, id, W, std::move(paths), {{"top", {W / 2, 700}}, {"bottom", {W / 2, 0}}});
      const double w2 = 540 + w * 0.8, rx2 = w2 / 2 - L + 15, ry2 = 260;
      std::vector<std::unique_ptr<VQPath>> small;
      small.push_back(ellipse(w2 / 2, 250, rx2, ry2, false));
      small.push_back(ellipse(w2 / 2, 250, rx2 - w, ry2 - w * 0.82, true));
      addLayer(*o, id, w2, std::move(small), {{"top", {w2 / 2, 500}}, {"bottom", {w2 / 2, 0}}});
    }
    // n
    {
      // `mid` is halfway between the inner side of the left stem and the right edge, and 512 lets
      // the arch overshoot the x-height of 500. The letter is a single contour, because its inside
      // is open at the bottom.
      const double W = 560 + w * 0.9, R = W - L + 5, mid = (L + w + R) / 2, top = 512, inner = top - w * 0.85;
      Pen p;
      p.line(L, 0), p.line(L + w, 0), p.line(L + w, 330);
      p.curve(L + w, 330 + (inner - 330) * 0.6, mid - (mid - L - w) * 0.5, inner, mid, inner);
      p.curve(mid + (R - w - mid) * 0.6, inner, R - w, inner - 50, R - w, inner - 130, false);
      p.line(R - w, 0), p.line(R, 0), p.line(R, 360);
      p.curve(R, 450, R - (R - mid) * 0.45, top, mid - 10, top);
      // The outer arch meets the stem at 432 while the inner one left it at 330, so the join is
      // 102 units high.
      p.curve(mid - (mid - L - w) * 0.7, top, L + w + 20, top - 40, L + w, top - 80, false);
      p.line(L + w, 500), p.line(L, 500);
      std::vector<std::unique_ptr<VQPath>> paths;
      paths.push_back(std::move(p.path));
      addLayer(*n, id, W, std::move(paths), {{"top", {mid, 500}}, {"bottom", {mid, 0}}});
    }
    addLayer(*space, id, 200 + w * 0.5, {});
  }
  // Sets the glyph order of the font, which differs from the order of creation. The list holds
  // pointers because the elements of an initializer list are const and could not be moved from.
  // The local variables are null afterwards.
  for (auto* g : {&A, &B, &H, &O, &n, &o, &space}) f->appendGlyphRaw(std::move(*g));
  f->postProcess();
  for (const MasterSpec& s : specs) {
    // Works through the "A" and "O" groups set on the glyphs above, once for each order of the
    // pair. Light gets -24.4 and Bold -32.8.
    f->setKerningForPair(s.id, "@MMK_L_A", "@MMK_R_O", -20 - s.stem * 0.1);
    f->setKerningForPair(s.id, "@MMK_L_O", "@MMK_R_A", -20 - s.stem * 0.1);
  }
  f->undoManager()->removeAllActions();
  return f;
}
