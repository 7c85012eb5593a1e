// The colour tables of an export (COLR and CPAL, sbix, SVG) and the AAT step: what fontTools reads
// back, ots-sanitize, and the cases the layer and placement rules name.
#include <QBuffer>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>

#include "core/geometry/VQNumberFormat.h"
#include "core/model/VQColorLayers.h"
#include "fonttools/tables/COLR/COLR.h"
#include "fonttools/tables/CPAL/CPAL.h"
#include "platform/UserDefaults.h"
#include "plugins/opentype/export/post/VQColourTables.h"
#include "plugins/opentype/export/post/VQSVGDocument.h"
#include "plugins/opentype/export/tests/export_test_util.h"
#include "plugins/opentype/format/MorvaneFileFormatOTF.h"

using namespace exporttest;

// gtest finds PrintTo by argument-dependent lookup, and QString lives in the global namespace, so
// this overload has to stay outside the anonymous namespace. From inside it, the lookup would miss
// it and failures would be printed in gtest's generic form instead of as quoted text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Each layer gets a fresh UUID as its key, so a glyph can hold several colour layers for one
// master. The raw pointer is taken before the move because the glyph owns the layer afterwards; it
// is good only while the glyph keeps that layer. `x` shifts the 100 by 500 rectangle, which lets a
// test tell layers apart by their bounds.
VQLayer* colourLayer(VQGlyph* g, const QString& masterId, const QString& name, double x) {
  auto l = std::make_unique<VQLayer>();
  l->setName(name);
  l->setAssociatedMasterId(masterId);
  l->setWidth(600);
  l->addPath(rect(x, 0, 100, 500));
  VQLayer* raw = l.get();
  g->setLayer(std::move(l), QString::fromStdString(VQString::UUID()));
  return raw;
}

// Draws the outline for the first master only. A test with two masters that interpolates has to
// draw the second itself, as InstanceFontKeepsColourLayers does. The layer is used unchecked, so
// layerForKey must give one for a glyph that was just added.
VQGlyph* addGlyph(VQFont& font, const QString& name, const QString& unicode) {
  auto g = std::make_unique<VQGlyph>(name);
  g->setUnicode(unicode);
  VQGlyph* raw = font.addGlyph(std::move(g));
  VQLayer* l = raw->layerForKey(font.fontMasterAtIndex(0)->id());
  l->setWidth(600);
  l->addPath(rect(50, 0, 500, 500));
  return raw;
}

// The layer rules on a font alone: layer vezozu, their indexes, records and palette indexes.
TEST(ColrPreparation, LayerVezozuAndRecords) {
  auto font = makeFont({2, false});
  const QString m0 = font->fontMasterAtIndex(0)->id(), m1 = font->fontMasterAtIndex(1)->id();
  VQGlyph* heart = addGlyph(*font, "heart", "2665");
  colourLayer(heart, m0, "Color 1", 0);
  // Added between the two plain colour layers of m0, so that it follows "Color 1". Its place
  // decides where it goes, not the 0 in its name: it is expected in heart.layer0 beside "Color 1".
  // The pointer is kept because the layer's key is a random UUID, needed for the lookup below.
  VQLayer* brace = colourLayer(heart, m0, "Color 0 {550}", 0);
  colourLayer(heart, m0, "Color 0", 100);
  colourLayer(heart, m1, "Color 1", 0);
  colourLayer(heart, m1, "Color 0", 100);
  VQGlyph* star = addGlyph(*font, "star", "2605");
  // The numbers skip 1 on purpose: the palette indexes are 0, 2 and 3, while the layer vezozu are
  // numbered by position, so "Color 3" ends up in star.layer2.
  colourLayer(star, m0, "Color", 0);
  colourLayer(star, m0, "Color 2", 100);
  colourLayer(star, m0, "Color 3", 200);
  font->glyphForName("space")->setExport(false);  // takes no index
  size_t exported = 0;
  // Counted before the table is prepared, because that call adds the layer vezozu to this same
  // font and they would then be counted too.
  for (const auto& g : font->vezozu()) exported += g->exports();
  auto colr = vqpost::prepareColrTableForFont(font.get(), false);
  ASSERT_TRUE(colr);
  const uint16_t n = uint16_t(exported);
  // heart and star were added last, so they hold the last two indexes before the layers. The inner
  // pair is the first layer record and the number of records: heart has 0 and 1, star 2 to 4. With
  // five exported vezozu, heart is 3, star is 4 and the layers take 5 to 9.
  EXPECT_EQ(colr->baseGlyphRecords(), (std::vector<fonttools::OTColrBaseGlyphRecord>{
                                          {uint16_t(n - 2), {0, 2}}, {uint16_t(n - 1), {2, 3}}}));
  // heart: the first colour layer of each master in one layer glyph, the second in another; the
  // brace layer after its master's first joins the first. star: "Color" without number is 0.
  EXPECT_EQ(colr->layerRecords(), (std::vector<fonttools::OTColrLayerRecord>{
                                      {n, 1}, {uint16_t(n + 1), 0}, {uint16_t(n + 2), 0}, {uint16_t(n + 3), 2},
                                      {uint16_t(n + 4), 3}}));
  VQGlyph* layer0 = font->glyphForName("heart.layer0");
  ASSERT_TRUE(layer0);
  EXPECT_TRUE(layer0->existingLayerForKey(m0) && layer0->existingLayerForKey(m1));
  ASSERT_TRUE(layer0->existingLayerForKey(brace->layerId()));
  // The layer keeps its id in the layer glyph, but its own name gains a leading underscore, so a
  // search there for "Color 0 {550}" by name would not find it.
  EXPECT_EQ(layer0->existingLayerForKey(brace->layerId())->ownName(), "_Color 0 {550}");
  EXPECT_TRUE(font->glyphForName("heart.layer1"));
  EXPECT_FALSE(font->glyphForName("heart.layer2"));
  EXPECT_TRUE(font->glyphForName("star.layer2"));
  EXPECT_EQ(font->vezozu().back()->name(), "star.layer2");
}

TEST(ColrPreparation, PalettesAndColourEntries) {
  auto font = makeFont({1, false});
  VQFontMaster* master = font->fontMasterAtIndex(0);
  VQInstance* instance = addInstance(*font, "Regular", 400);
  // The first palette mixes the three accepted forms of a colour: text, a QColor with its own
  // alpha, and a QColor given in HSV. All three palettes have the same number of colours.
  master->setCustomParameter(QVariantList{QVariantList{"255,128,0", QColor(0, 0, 255, 128), QColor::fromHsv(120, 255, 255)},
                                          QVariantList{"1,2,3,4", "5,6,7", "8,9,10"},
                                          QVariantList{"0,0,0", "0,0,0", "0,0,0"}},
                             "Color Palettes");
  platform::Error e;
  auto palettes = vqpost::paletteFromFont(font.get(), instance, &e);
  ASSERT_TRUE(palettes);
  // No palette has been chosen on the instance yet, so all three come back; the loop below shows
  // that a choice narrows them to one.
  ASSERT_EQ(palettes->size(), 3);
  auto cpal = vqpost::prepareCpalTableForColors(*palettes, &e);
  ASSERT_TRUE(cpal);
  const auto& p = std::as_const(*cpal).colorPalettes();
  EXPECT_EQ(p[0][0], (fonttools::OTColrColorRecord{255, 128, 0, 255}));
  EXPECT_EQ(p[0][1], (fonttools::OTColrColorRecord{0, 0, 255, 128}));
  EXPECT_EQ(p[0][2], (fonttools::OTColrColorRecord{0, 255, 0, 255}));  // HSV green, as sRGB
  EXPECT_EQ(p[1][0], (fonttools::OTColrColorRecord{1, 2, 3, 4}));
  struct Case {
    QVariant cpalIndex;
    int palettes;  // -1: error 865
  };
  // The index counts from 0. With three palettes, 2 is the last valid choice, 3 is the first one
  // past the end and -1 lies below the range. A valid choice yields a list holding just that
  // palette.
  for (const Case& c : {Case{1, 1}, Case{2, 1}, Case{3, -1}, Case{-1, -1}}) {
    instance->setCustomParameter(c.cpalIndex, "Color Palette for CPAL");
    platform::Error err;
    auto chosen = vqpost::paletteFromFont(font.get(), instance, &err);
    if (c.palettes < 0) {
      EXPECT_FALSE(chosen);
      EXPECT_EQ(err.code(), 865);
      EXPECT_EQ(err.domain(), "MorvaneErrorDomain");
    } else {
      ASSERT_TRUE(chosen);
      EXPECT_EQ(chosen->size(), c.palettes);
    }
  }
  // The loop leaves -1 behind, an index that is an error. Emptying the parameter makes the next
  // check depend on the COLR switch alone.
  instance->setCustomParameter(QVariant(), "Color Palette for CPAL");
  instance->setCustomParameter(false, "Export COLR Table");
  // Switching the COLR table off is no error: the result is present but holds no palettes, so a
  // caller has to tell an empty list from a missing one.
  EXPECT_TRUE(vqpost::paletteFromFont(font.get(), instance, &e)->isEmpty());
  // Layer names to palette indexes; "Color Default" (the import's foreground layer) stays the
  // foreground rather than turning into palette colour 0.
  EXPECT_EQ(vqcolor::paletteIndexOfName("Color 3"), 3);
  EXPECT_EQ(vqcolor::paletteIndexOfName("Color"), 0);
  // 0xFFFF is the palette index that COLR reserves for the text's foreground colour, so it never
  // points into a palette.
  EXPECT_EQ(vqcolor::paletteIndexOfName("Color Default"), 0xFFFF);
  // Texts that are no colour stop the export instead of writing black.
  for (const char* bad : {"10,20", "256,0,0", "0,0,-1", "a,b,c", "1,2,3,4,5"}) {
    SCOPED_TRACE(bad);
    platform::Error err;
    // Each text breaks a different rule: too few parts, a part above 255, a part below 0, parts
    // that are no numbers, and too many parts. It is passed as the only colour of a single
    // palette, so nothing else can cause the error.
    EXPECT_FALSE(vqpost::prepareCpalTableForColors({QVariantList{QString::fromLatin1(bad)}}, &err));
    EXPECT_EQ(err.code(), 865);
  }
}

// A placed SVG file's cleaning and placement.
TEST(SVGDocuments, PlacementCases) {
  // `expected` is the whole document and is compared character by character, so the order of
  // attributes and even the leading space in " translate(0 -1000)" count.
  struct Case {
    const char* what;
    const char* svg;
    VQTransform t;
    int upm;
    const char* expected;
  };
  // Stands for a placement that was never set. Taken literally, an all-zero matrix would shrink
  // the drawing to nothing, so the expected output equals that of the identity case before it.
  const VQTransform none{0, 0, 0, 0, 0, 0};
  // A viewBox moves against the placement in x, and in y by its own height plus the placement.
  // With 1000 units per em, a move of (50, -100) turns "0 0 1000 1000" into x = 0 - 50 and y = 0 +
  // 1000 - 100 = 900. With 2000 units per em, a move of 100 counts as 50. Without a viewBox a
  // transform is written instead; its translate acts inside the scale, so a move of 100 at scale
  // 0.5 becomes 200.
  const std::vector<Case> cases = {
      {"a viewBox moves with the placement",
       R"~(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1000 1000"><rect width="10" height="10"/></svg>)~",
       {1, 0, 0, 1, 50, -100}, 1000,
       R"~(<svg xmlns="http://www.w3.org/2000/svg" viewBox="-50 900 1000 1000" id="glyph3"><rect width="10" height="10"/></svg>)~"},
      {"the units per em scale the viewBox's move",
       R"~(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1000 1000"/>)~", {1, 0, 0, 1, 100, 100}, 2000,
       R"~(<svg xmlns="http://www.w3.org/2000/svg" viewBox="-50 1050 1000 1000" id="glyph3"/>)~"},
      {"a viewBox with commas and spaces is left", R"~(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0, 0, 10, 10"/>)~",
       {1, 0, 0, 1, 50, 50}, 1000, R"~(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0, 0, 10, 10" id="glyph3"/>)~"},
      {"two children are wrapped, scaled and moved",
       R"~(<svg xmlns="http://www.w3.org/2000/svg" height="800"><rect/><circle/></svg>)~", {0.5, 0, 0, 0.5, 100, 0}, 1000,
       R"~(<svg xmlns="http://www.w3.org/2000/svg" height="800" id="glyph3"><g transform="scale(0.5) translate(200 -800)"><rect/><circle/></g></svg>)~"},
      {"an identity placement without height moves down one em",
       R"~(<svg xmlns="http://www.w3.org/2000/svg"><path d="M0 0"/></svg>)~", {1, 0, 0, 1, 0, 0}, 1000,
       R"~(<svg xmlns="http://www.w3.org/2000/svg" id="glyph3"><path d="M0 0" transform=" translate(0 -1000)"/></svg>)~"},
      {"a missing placement is the identity",
       R"~(<svg xmlns="http://www.w3.org/2000/svg"><path d="M0 0"/></svg>)~", none, 1000,
       R"~(<svg xmlns="http://www.w3.org/2000/svg" id="glyph3"><path d="M0 0" transform=" translate(0 -1000)"/></svg>)~"},
      {"unequal scales", R"~(<svg xmlns="http://www.w3.org/2000/svg"><g/></svg>)~", {2, 0, 0, 0.5, 0, -2000}, 1000,
       R"~(<svg xmlns="http://www.w3.org/2000/svg" id="glyph3"><g transform="scale(2 0.5)"/></svg>)~"},
      {"a wrapper with its own transform is only cleaned",
       R"~(<svg xmlns="http://www.w3.org/2000/svg" xmlns:sodipodi="http://sodipodi" version="1.1" sodipodi:docname="x"><metadata/><g transform="rotate(3)"/><metadata>m</metadata></svg>)~",
       {1, 0, 0, 1, 30, 30}, 1000,
       R"~(<svg xmlns="http://www.w3.org/2000/svg" id="glyph3"><g transform="rotate(3)"/></svg>)~"},
      {"a prefix still in use stays",
       R"~(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" viewBox="0 0 10 10"><use xlink:href="#a"/></svg>)~",
       {1, 0, 0, 1, 0, 0}, 1000,
       R"~(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" viewBox="0 10 10 10" id="glyph3"><use xlink:href="#a"/></svg>)~"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QString why;
    const VQTransform& t = c.t;
    // The glyph index 3 becomes the id "glyph3", the form the OpenType SVG table requires so that
    // a renderer can find the glyph's element in the document.
    const auto doc = vqpost::setUpSVGDoc(QByteArray(c.svg), {t.m11, t.m12, t.m21, t.m22, t.tX, t.tY}, 3, c.upm, &why);
    ASSERT_TRUE(doc) << why.toStdString();
    EXPECT_EQ(doc->toStdString(), std::string(c.expected));
  }
  // Documents that are not well-formed, or declare entities, are refused.
  for (const char* bad : {"<svg", "<svg></g>", "", "<!DOCTYPE svg [<!ENTITY a \"b\">]><svg>&a;</svg>",
                          "<!DOCTYPE svg SYSTEM \"file:///etc/passwd\"><svg/>"}) {
    SCOPED_TRACE(bad);
    QString why;
    EXPECT_FALSE(vqpost::setUpSVGDoc(QByteArray(bad), {}, 0, 1000, &why));
    // `why` is fresh for each document, so a text in it must come from this very refusal.
    EXPECT_FALSE(why.isEmpty());
  }
}

// Encodes an image of one colour in memory. `format` decides the encoding whatever the name says:
// "JPG" gives JPEG bytes. The callers choose the pixel height to match a strike, such as 32 by 64
// for "iColor 64".
QByteArray pngOf(int w, int h, QColor c, const char* format = "PNG") {
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(c);
  QByteArray bytes;
  QBuffer b(&bytes);
  b.open(QIODevice::WriteOnly);
  image.save(&b, format);
  return bytes;
}

// Stores only the path; nothing is read here. A file that is missing or in the wrong format
// therefore shows up when the export runs, which the failure cases rely on.
void placeImage(VQGlyph* g, const QString& masterId, const QString& layerName, const QString& path) {
  auto l = std::make_unique<VQLayer>();
  l->setName(layerName);
  l->setAssociatedMasterId(masterId);
  l->setWidth(600);
  auto image = std::make_unique<VQBackgroundImage>();
  image->setImagePath(path);
  l->setBackgroundImage(std::move(image));
  g->setLayer(std::move(l), QString::fromStdString(VQString::UUID()));
}

// A whole export with every colour table: fontTools reads back what the model says, the PNG
// files go in byte for byte, the SVG documents parse with their ids, ots-sanitize accepts it.
TEST(ColourExport, AllColourTables) {
  Export ex;
  auto font = makeFont({1, false});
  // The checks below look vezozu up by their names in the model, such as "heart" and "smile", so
  // the export must not rename them.
  font->setCustomParameter(true, "Don't use Production Names");
  const QString m0 = font->fontMasterAtIndex(0)->id();
  font->fontMasterAtIndex(0)->setCustomParameter(
      QVariantList{QVariantList{"255,0,0", "0,128,0,255", "0,0,255,128"}, QVariantList{"1,2,3", "4,5,6", "7,8,9,10"}},
      "Color Palettes");
  VQGlyph* heart = addGlyph(*font, "heart", "2665");
  // The palette indexes run against the layer order. Records sorted by index, or numbered by
  // position, would fail the COLR check below, which expects 1 before 0.
  colourLayer(heart, m0, "Color 1", 0);
  colourLayer(heart, m0, "Color 0", 200);
  VQGlyph* smile = addGlyph(*font, "smile", "263A");
  const QString png64 = ex.dir.filePath("smile64.png"), png160 = ex.dir.filePath("smile160.png");
  const QString jpg = ex.dir.filePath("frown.jpg");
  for (const auto& [path, bytes] : {std::pair{png64, pngOf(32, 64, Qt::red)}, std::pair{png160, pngOf(80, 160, Qt::blue)},
                                    std::pair{jpg, pngOf(16, 16, Qt::green, "JPG")}}) {
    // The file is closed when it goes out of scope at the end of each turn, so the bytes are on
    // disk before the export reads them.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  placeImage(smile, m0, "iColor 160", png160);
  // A path relative to the document's folder.
  font->tempData().insert("DocumentFolder", ex.dir.path());
  placeImage(smile, m0, "iColor 64", "smile64.png");
  VQGlyph* frown = addGlyph(*font, "frown", "2639");
  // The same JPEG serves both sizes because the vezozu with images must all have the same set of
  // image layers. With only one of them the export would stop, as the "image layers differ" case
  // below shows.
  placeImage(frown, m0, "iColor 64", jpg);
  placeImage(frown, m0, "iColor 160", jpg);
  // A placed SVG file on the master layer.
  const QString svgPath = ex.dir.filePath("t.svg");
  {
    // The inner block closes the file before the export starts. The document begins with an XML
    // declaration so that the check for "<?xml" further down can prove that it was dropped.
    QFile f(svgPath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"~(<?xml version="1.0" encoding="UTF-8"?><svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1000 1000"><rect width="500" height="500"/></svg>)~");
  }
  auto image = std::make_unique<VQBackgroundImage>();
  image->setImagePath(svgPath);
  image->setTransformStruct({1, 0, 0, 1, 0, 0});
  font->glyphForName("T")->layerForKey(m0)->setBackgroundImage(std::move(image));
  VQInstance* instance = addInstance(*font, "Regular", 400);
  // This gives heart an SVG document in addition to its COLR layers, which is why the SVG table is
  // expected to have two entries.
  instance->setCustomParameter(true, "Color Layers to SVG");

  ASSERT_TRUE(ex.run(font, instance)) << ex.errors();
  const QString out = ex.font();
  expectSanitized(out);
  const QJsonObject facts = postFacts(out);
  // Stops here when reading the font back went wrong. The lookups that follow give empty values
  // for missing keys, so they would only report confusing differences.
  ASSERT_FALSE(facts.contains("failure")) << facts["failure"].toString().toStdString();
  const QJsonArray order = facts["glyphOrder"].toArray();
  ASSERT_FALSE(order.isEmpty()) << QJsonDocument(facts).toJson().left(2000).toStdString();
  // COLR: the layer vezozu after all others, in layer order, with their palette indexes.
  EXPECT_EQ(facts["COLR"].toObject()["heart"].toArray(),
            (QJsonArray{QJsonArray{"heart.layer0", 1}, QJsonArray{"heart.layer1", 0}}));
  // The layer vezozu are appended to the font, so the last one of the only colour glyph closes the
  // glyph order.
  EXPECT_EQ(order.last().toString(), "heart.layer1");
  // A colour of three parts reads back with alpha 255, so "1,2,3" becomes 1, 2, 3, 255, while
  // "7,8,9,10" keeps its alpha of 10.
  EXPECT_EQ(facts["CPAL"].toArray(),
            (QJsonArray{QJsonArray{QJsonArray{255, 0, 0, 255}, QJsonArray{0, 128, 0, 255}, QJsonArray{0, 0, 255, 128}},
                        QJsonArray{QJsonArray{1, 2, 3, 255}, QJsonArray{4, 5, 6, 255}, QJsonArray{7, 8, 9, 10}}}));
  // sbix: strikes by size, the PNG files as they are, the JPEG as PNG.
  const QJsonObject sbix = facts["sbix"].toObject();
  // QJsonObject sorts its keys as text, so "160" stands before "64" in whatever order the strikes
  // were written. The check is about which sizes exist.
  EXPECT_EQ(sbix.keys(), (QStringList{"160", "64"}));
  // Reads an image back as hex, since the facts give the bitmap data as hex text.
  auto fileHex = [](const QString& p) {
    QFile f(p);
    f.open(QIODevice::ReadOnly);
    return QString::fromLatin1(f.readAll().toHex());
  };
  EXPECT_EQ(sbix["64"].toObject()["glyphs"].toObject()["smile"].toArray().at(1).toString(), fileHex(png64));
  EXPECT_EQ(sbix["160"].toObject()["glyphs"].toObject()["smile"].toArray().at(1).toString(), fileHex(png160));
  const QString frownData = sbix["64"].toObject()["glyphs"].toObject()["frown"].toArray().at(1).toString();
  // 89504e47 is the start of the PNG signature in hex. The source file was JPEG, so this shows
  // that the data was converted and not just copied.
  EXPECT_TRUE(frownData.startsWith("89504e47")) << frownData.left(16).toStdString();
  EXPECT_EQ(sbix["64"].toObject()["resolution"].toInt(), 72);
  // heart has colour layers but no image layer, so it must not get a bitmap.
  EXPECT_FALSE(sbix["64"].toObject()["glyphs"].toObject().contains("heart"));
  // SVG: the placed file and the colour glyph, each parsed by ElementTree with its id.
  const QJsonArray svg = facts["SVG "].toArray();
  ASSERT_EQ(svg.size(), 2) << QJsonDocument(svg).toJson().toStdString();
  for (const auto& entry : svg) {
    const QJsonArray a = entry.toArray();
    // An entry holds the first and last glyph index it covers and then the document's text. Both
    // indexes are equal because each document serves a single glyph.
    EXPECT_EQ(a.at(0).toInt(), a.at(1).toInt());
    const QString name = order.at(a.at(0).toInt()).toString();
    EXPECT_TRUE(name == "T" || name == "heart") << name.toStdString();
    bool ok = false;
    // The document goes in as an argument and ElementTree parses it, so text that is not
    // well-formed makes the program fail and clears `ok`. What it prints is the root's tag with
    // its namespace in braces, then its id.
    const QString root = runProgram(
        "/usr/bin/python3",
        {"-c", "import sys, xml.etree.ElementTree as E; r = E.fromstring(sys.argv[1]); print(r.tag, r.get('id'))",
         a.at(2).toString()},
        &ok);
    EXPECT_TRUE(ok) << root.toStdString();
    EXPECT_EQ(root.trimmed(), QStringLiteral("{http://www.w3.org/2000/svg}svg glyph%1").arg(a.at(0).toInt()));
    if (name == "heart") {
      // The colours come from the first palette: index 1 is 0,128,0, written as #008000, and index
      // 0 is 255,0,0, written as #ff0000.
      EXPECT_TRUE(a.at(2).toString().contains("fill=\"#008000\"")) << a.at(2).toString().toStdString();
      EXPECT_TRUE(a.at(2).toString().contains("fill=\"#ff0000\""));
    } else {
      EXPECT_FALSE(a.at(2).toString().contains("<?xml"));
      // The file was placed with the identity, so only the move by the viewBox's own height is
      // left: y goes from 0 to 1000.
      EXPECT_TRUE(a.at(2).toString().contains("viewBox=\"0 1000 1000 1000\"")) << a.at(2).toString().toStdString();
    }
  }
}

TEST(ColourExport, FailuresStopTheInstance) {
  // `setUp` breaks one thing in an otherwise exportable font before the run; `dir` is the
  // temporary folder of that case's Export. `domain` and `code` describe the first error reported.
  struct Case {
    const char* what;
    std::function<void(VQFont&, VQInstance&, const QString& dir)> setUp;
    const char* domain;
    int code;
  };
  const std::vector<Case> cases = {
      {"image layers differ",
       [](VQFont& f, VQInstance&, const QString& dir) {
         const QString m0 = f.fontMasterAtIndex(0)->id();
         QFile png(dir + "/a.png");
         png.open(QIODevice::WriteOnly);
         png.write(pngOf(4, 4, Qt::red));
         png.close();
         placeImage(f.glyphForName("H"), m0, "iColor 64", png.fileName());
         placeImage(f.glyphForName("H"), m0, "iColor 160", png.fileName());
         // H now has images for 64 and 160, but "o" only for 64: this difference is what stops the
         // export.
         placeImage(f.glyphForName("o"), m0, "iColor 64", png.fileName());
       },
       "NSCocoaErrorDomain", 15},
      {"an image that cannot be read",
       [](VQFont& f, VQInstance&, const QString& dir) {
         placeImage(f.glyphForName("H"), f.fontMasterAtIndex(0)->id(), "iColor 64", dir + "/missing.png");
       },
       "NSCocoaErrorDomain", 15},
      {"a palette index beyond the palettes",
       [](VQFont& f, VQInstance& i, const QString&) {
         f.fontMasterAtIndex(0)->setCustomParameter(QVariantList{QVariantList{"1,2,3"}}, "Color Palettes");
         // There is one palette, so 0 is the only valid index and 1 is the first one past the end.
         i.setCustomParameter(1, "Color Palette for CPAL");
       },
       "MorvaneErrorDomain", 865},
      {"an SVG file that is not XML",
       [](VQFont& f, VQInstance&, const QString& dir) {
         QFile svg(dir + "/bad.svg");
         svg.open(QIODevice::WriteOnly);
         // The inner g element is never closed, so the text is not well-formed XML.
         svg.write("<svg><g></svg>");
         svg.close();
         auto image = std::make_unique<VQBackgroundImage>();
         image->setImagePath(svg.fileName());
         f.glyphForName("H")->layerForKey(f.fontMasterAtIndex(0)->id())->setBackgroundImage(std::move(image));
       },
       "MorvaneErrorDomain", 125},
      {"no strike of the size SBIX to SVG names",
       [](VQFont& f, VQInstance& i, const QString& dir) {
         QFile png(dir + "/a.png");
         png.open(QIODevice::WriteOnly);
         png.write(pngOf(4, 4, Qt::red));
         png.close();
         placeImage(f.glyphForName("H"), f.fontMasterAtIndex(0)->id(), "iColor 64", png.fileName());
         // The only image layer has size 64, so 32 names no strike. With the sbix table switched
         // off, the image layer matters here only as a source for the SVG.
         i.setCustomParameter(32, "SBIX to SVG");
         i.setCustomParameter(false, "Export sbix Table");
       },
       "MorvaneErrorDomain", 125},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a new Export and a new font, so neither errors nor files carry over
    // from the case before.
    Export ex;
    auto font = makeFont({1, false});
    VQInstance* instance = addInstance(*font, "Regular", 400);
    c.setUp(*font, *instance, ex.dir.path());
    EXPECT_FALSE(ex.run(font, instance));
    // Must stop the test when there are no errors, because front() on an empty list is undefined.
    ASSERT_FALSE(ex.delegate->errors.empty());
    EXPECT_EQ(ex.delegate->errors.front().domain(), c.domain);
    EXPECT_EQ(ex.delegate->errors.front().code(), c.code) << ex.errors();
    // A failed export must leave no font at the path where a successful one would write it.
    EXPECT_FALSE(QFileInfo::exists(ex.font()));
  }
}

// The image of a strike as SVG: placed at the master layer's origin, sized in font units.
TEST(ColourExport, SbixToSVGPlacement) {
  Export ex;
  auto font = makeFont({1, false});
  const QString m0 = font->fontMasterAtIndex(0)->id();
  QFile png(ex.dir.filePath("wide.png"));
  ASSERT_TRUE(png.open(QIODevice::WriteOnly));
  png.write(pngOf(128, 64, Qt::red));
  png.close();
  VQGlyph* g = font->glyphForName("H");
  // The glyph's own outline is replaced so that the origin of the placement is known: the new
  // rectangle's left edge is at 50 and its bottom at -20.
  g->layerForKey(m0)->setPaths({});
  g->layerForKey(m0)->addPath(rect(50, -20, 100, 100));
  placeImage(g, m0, "iColor 128", png.fileName());
  VQInstance* instance = addInstance(*font, "Regular", 400);
  instance->setCustomParameter(128, "SBIX to SVG");
  ASSERT_TRUE(ex.run(font, instance)) << ex.errors();
  const QJsonObject facts = postFacts(ex.font());
  const QJsonArray svg = facts["SVG "].toArray();
  ASSERT_EQ(svg.size(), 1);
  const QString doc = svg[0].toArray().at(2).toString();
  // x is the negated left edge of the outline, -50. y is the height of the image in font units
  // plus the outline's bottom: 500 - 20 = 480.
  EXPECT_TRUE(doc.contains("viewBox=\"-50 480 1000 1000\"")) << doc.left(300).toStdString();
  // The strike's 128 pixels stand for one em of 1000 units. The image of 128 by 64 pixels is
  // therefore 128 * 1000 / 128 = 1000 units wide and 64 * 1000 / 128 = 500 high.
  EXPECT_TRUE(doc.contains("height=\"500\" width=\"1000\"")) << doc.left(300).toStdString();
  EXPECT_TRUE(doc.contains("xlink:href=\"data:image/png;base64,"));
  expectSanitized(ex.font());
}

// The AAT step through a stand-in for the external compiler.
TEST(ColourExport, AATCompilerStandIn) {
  struct Case {
    const char* what;
    const char* script;  // null: no tool in the folder
    bool ok;
    const char* suggestionStart;
  };
  // The first script checks its own arguments and the source text with assert; a mismatch ends
  // Python with an error and so fails the export. It then adds two tables of four bytes each to
  // the font in place. The second script exits normally but prints text, which counts as a
  // complaint, and the third fails without printing, so both output and exit code have to be
  // looked at.
  const std::vector<Case> cases = {
      {"no compiler", nullptr, false, nullptr},
      {"the compiler adds feat and morx",
       "#!/usr/bin/python3\nimport sys\nfrom fontTools.ttLib import TTFont\nfrom fontTools.ttLib.tables.DefaultTable import "
       "DefaultTable\nassert sys.argv[1] == '-m' and sys.argv[2].endswith('font.mif') and sys.argv[3].endswith('.ttf')\n"
       "src = open(sys.argv[2]).read()\nassert src == 'AA// morx3 (2)# CC\\n// kerx (0)# KK\\n', src\n"
       "f = TTFont(sys.argv[3])\nfor tag in ('feat', 'morx'):\n    t = DefaultTable(tag)\n    t.data = b'\\0\\1\\2\\3'\n"
       "    f[tag] = t\nf.save(sys.argv[3])\n",
       true, nullptr},
      {"the compiler complains", "#!/bin/sh\nprintf 'x%.0s' $(seq 1 1500)\n", false, "xxxxxxxxxx"},
      {"the compiler fails silently", "#!/bin/sh\nexit 3\n", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Export ex;
    const QString tools = ex.dir.filePath("tools");
    QDir().mkpath(tools);
    if (c.script) {
      QFile f(tools + "/ftxenhancer");
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(c.script);
      // Closed before the run, because Linux refuses to execute a file that is still open for
      // writing. The execute permission set next is needed for the same launch.
      f.close();
      f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    platform::UserDefaults::standard().setObject(tools, "VQAppleFontToolsPath");
    auto font = makeFont({1, false});
    auto prefix = [&](const char* name, const char* code, bool disabled) {
      auto p = std::make_unique<VQFeaturePrefix>();
      p->setName(name);
      p->setCode(code);
      p->setDisabled(disabled);
      font->addFeaturePrefix(std::move(p));
    };
    // The order and the text of these calls shape the source that the script expects: 'AA// morx3
    // (2)# CC\n// kerx (0)# KK\n'. The morx prefixes come first although kerx was added before
    // morx3. The disabled morx2 is left out but still counted, so morx3 carries 2. "AA" has no
    // line end, so the next heading follows it directly.
    prefix("morx", "AA", false);
    prefix("morx2", "BB", true);
    // The feature file leaves these prefixes out; their code is comments all the same.
    prefix("kerx", "# KK\n", false);
    prefix("morx3", "# CC\n", false);
    VQInstance* instance = addInstance(*font, "Regular", 400);
    const bool ran = ex.run(font, instance);
    // Not an ASSERT: three of the four cases are meant to fail, and the branches below check each
    // outcome in detail.
    EXPECT_EQ(ran, c.ok) << ex.errors();
    if (c.ok) {
      const QJsonObject facts = postFacts(ex.font());
      expectSanitized(ex.font());
      bool ok = false;
      const QString tags = runProgram(
          "/usr/bin/python3",
          {"-c", "import sys; from fontTools.ttLib import TTFont; f = TTFont(sys.argv[1]); print(f.getTableData('feat').hex(), f.getTableData('morx').hex())",
           ex.font()},
          &ok);
      // The tables are read as raw bytes, without parsing them, and must be the four bytes that
      // the script wrote to each.
      EXPECT_EQ(tags.trimmed(), "00010203 00010203");
    } else {
      ASSERT_FALSE(ex.delegate->errors.empty());
      const platform::Error& e = ex.delegate->errors.front();
      EXPECT_EQ(e.code(), 954);
      if (!c.script) EXPECT_TRUE(e.localizedDescription().startsWith("Could not find AAT compiler at path:"));
      if (c.suggestionStart) {
        // The script prints 1500 characters; the suggestion keeps the first 1000 and adds a line
        // break and three dots, 1004 in all.
        EXPECT_EQ(e.localizedRecoverySuggestion().size(), 1004);
        EXPECT_TRUE(e.localizedRecoverySuggestion().endsWith("\n..."));
      }
    }
    // The temporary font is never left behind.
    QDirIterator it(ex.dir.path(), {"morxExport*"}, QDir::Files, QDirIterator::Subdirectories);
    EXPECT_FALSE(it.hasNext());
  }
  // The defaults belong to the whole process, and the folder they name disappears with its Export,
  // so tests that run later must not find this path.
  platform::UserDefaults::standard().removeObjectForKey("VQAppleFontToolsPath");
}

}  // namespace

namespace {

// A colour font fontTools built, imported and exported again: the same palettes, layers in the
// same order with the same palette indexes, the same bitmaps byte for byte, a document per SVG
// glyph.
TEST(ColourExport, ImportedColourFontExportsItsColourTables) {
  Export ex;
  const QString source = ex.dir.filePath("colour.ttf");
  bool ok = false;
  // The script is run with "build" to write the source font, so the input is made by fontTools
  // itself and not by the export under test.
  const QString built = runProgram("/usr/bin/python3", {sourceFile("fonttools/tests/colour_tables.py"), "build", source}, &ok);
  ASSERT_TRUE(ok) << built.toStdString();
  MorvaneFileFormatOTF plugin;
  platform::Error error;
  std::shared_ptr<VQFont> font =
      plugin.fontFromURL(QUrl::fromLocalFile(source), QStringLiteral("public.truetype-ttf-font"), &error);
  ASSERT_TRUE(font) << error.toString().toStdString();
  // Source and result are compared by the glyph names A, B and C, so the export has to keep them.
  font->setCustomParameter(true, "Don't use Production Names");
  VQInstance* instance = addInstance(*font, "Regular", 400);
  ASSERT_TRUE(ex.run(font, instance)) << ex.errors();
  // The imported font brings its own family name, so the output's file name is derived from it
  // with the spaces removed.
  const QString out = ex.font(QStringLiteral("%1-Regular.otf").arg(QString(font->familyName()).remove(u' ')));
  expectSanitized(out);
  const QJsonObject before = postFacts(source), after = postFacts(out);
  ASSERT_FALSE(after.contains("failure")) << after["failure"].toString().toStdString();
  EXPECT_EQ(after["CPAL"], before["CPAL"]);
  // Layer vezozu get new names (the imported ones stay in the font, not exported); what they
  // draw and in which colour stays.
  for (const char* base : {"A", "B"}) {
    SCOPED_TRACE(base);
    const QJsonArray a = after["COLR"].toObject()[base].toArray(), b = before["COLR"].toObject()[base].toArray();
    // Has to stop the test on a difference, since the loop below uses one index for both arrays.
    ASSERT_EQ(a.size(), b.size());
    // Only the second element, the palette index, is compared, because the first is the layer
    // glyph's name and that changes.
    for (qsizetype i = 0; i < a.size(); ++i) EXPECT_EQ(a.at(i).toArray().at(1), b.at(i).toArray().at(1));
  }
  const QJsonObject sbixBefore = before["sbix"].toObject(), sbixAfter = after["sbix"].toObject();
  EXPECT_EQ(sbixAfter.keys(), sbixBefore.keys());
  for (const QString& size : sbixBefore.keys())
    for (const char* glyph : {"A", "C"})
      EXPECT_EQ(sbixAfter[size].toObject()["glyphs"].toObject()[glyph].toArray().at(1),
                sbixBefore[size].toObject()["glyphs"].toObject()[glyph].toArray().at(1))
          << size.toStdString() << " " << glyph;
  const QJsonArray order = after["glyphOrder"].toArray();
  QStringList svgGlyphs;
  // An entry starts with a glyph index, which is turned into a name through the exported glyph
  // order.
  for (const auto& e : after["SVG "].toArray()) svgGlyphs << order.at(e.toArray().at(0).toInt()).toString();
  EXPECT_EQ(svgGlyphs, (QStringList{"A", "B"}));
}

}  // namespace

namespace {

// The instance font carries the colour layers blended like the master layers, and the image and
// SVG layers of the first master, so that the colour steps find them.
TEST(ColrPreparation, InstanceFontKeepsColourLayers) {
  auto font = makeFont({2, false});
  const QString m0 = font->fontMasterAtIndex(0)->id(), m1 = font->fontMasterAtIndex(1)->id();
  VQGlyph* heart = addGlyph(*font, "heart", "2665");
  // addGlyph draws for the first master only. The second gets the same outline here, so that the
  // two master layers can be blended.
  heart->layerForKey(m1)->addPath(rect(50, 0, 500, 500));
  colourLayer(heart, m0, "Color 1", 0);
  colourLayer(heart, m1, "Color 1", 100);
  // Only the first master gets the image layer, and its file does not exist: making the instance
  // must carry the path over without reading the image.
  placeImage(heart, m0, "iColor 64", "/nowhere/heart.png");
  // 550 has to lie midway between the weights of the two masters; otherwise the expected left edge
  // of 50 below moves.
  VQInstance* instance = addInstance(*font, "Medium", 550);
  // `generated` owns all that the pointers below refer to, so it must outlive `g`, `colour` and
  // `image`.
  std::unique_ptr<VQFont> generated = font->generateInstance(instance);
  ASSERT_TRUE(generated);
  const VQGlyph* g = generated->glyphForName("heart");
  ASSERT_TRUE(g);
  const QString master = generated->fontMasterAtIndex(0)->id();
  const VQLayer* colour = nullptr;
  const VQLayer* image = nullptr;
  // The layers were stored under random UUIDs, so they are looked up by their own names.
  for (const auto& l : g->layerList()) {
    if (l->ownName() == "Color 1") colour = l.get();
    if (l->ownName() == "iColor 64") image = l.get();
  }
  ASSERT_TRUE(colour && image);
  // The blended layer must belong to the generated font's master, not to m0 or m1 of the source
  // font.
  EXPECT_EQ(colour->associatedMasterId(), master);
  EXPECT_TRUE(vqcolor::isColorGlyph(*g) && vqcolor::isAppleColorGlyph(*g));
  EXPECT_DOUBLE_EQ(colour->bounds().left(), 50);  // halfway between 0 and 100
  EXPECT_EQ(image->backgroundImage()->imagePath(), "/nowhere/heart.png");
}

}  // namespace
