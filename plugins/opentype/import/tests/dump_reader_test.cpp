// The reader of the "tx -3" outline dump, fed with small dumps in the tool's own layout.
#include <gtest/gtest.h>

#include <QStringList>
#include <memory>

#include "core/model/VQImportSupport.h"
#include "core/model/VQModel.h"
#include "plugins/opentype/import/TXDumpReader.h"
#include "plugins/opentype/import/VQOtfImporter.h"
#include "tests/support/CommaLocale.h"

namespace {

struct Reading {
  std::shared_ptr<VQFont> font = std::make_shared<VQFont>();
  VQOtfImporter importer{font, QUrl::fromLocalFile("/nonexistent/x.otf")};
  VQFontMaster* master = nullptr;

  bool madeComponents = false;

  // `laterSlice`: a later slice's dump, read by its own reader and appended.
  explicit Reading(const char* dump, const char* laterSlice = nullptr) {
    master = font->fontMasterAtIndex(0);
    importer.setFontMaster(master);
    TXDumpReader reader(&importer, master);
    auto feed = [](TXDumpReader& to, const char* text) {
      for (const QString& line : QString::fromUtf8(text).split(u'\n')) {
        const QByteArray bytes = line.toUtf8();
        to.processLine(bytes.constData(), int32_t(bytes.size()));
      }
    };
    feed(reader, dump);
    if (laterSlice) {
      const std::unique_ptr<TXDumpReader> later = TXDumpReader::laterSliceOf(reader);
      feed(*later, laterSlice);
      reader.append(*later);
    }
    madeComponents = reader.madeComponents();
    reader.finish();
  }
  VQLayer* layer(const char* name) const {
    VQGlyph* g = font->glyphForName(QString::fromLatin1(name));
    return g ? g->existingLayerForKey(master->id()) : nullptr;
  }
};

QList<QPointF> positions(const VQPath* path) {
  QList<QPointF> out;
  for (const auto& n : path->nodes()) out << n->position();
  return out;
}

QList<int> types(const VQPath* path) {
  QList<int> out;
  for (const auto& n : path->nodes()) out << n->type();
  return out;
}

TEST(TXDumpReader, HeaderValuesGoToFontAndMaster) {
  Reading r(R"(## Filename /x/cff.otf
## Top Dict
version             "1.0"
Copyright           "Copyright 2026 Somebody"
FamilyName          "Test Family"
UnderlinePosition   -100
UnderlineThickness  50
sup.UnitsPerEm      2048
## Private
BlueValues          {-12,0,480,492}
OtherBlues          {-250,-240}
StemSnapV           {80,92}
StemSnapH           {70}
BlueScale           0.039625
BlueFuzz            2
BlueShift           7
## glyph[tag] {name,encoding,path}
)");
  EXPECT_EQ(r.font->copyright(), "Copyright 2026 Somebody");
  EXPECT_EQ(r.font->familyName(), "Test Family");
  EXPECT_EQ(r.font->unitsPerEm(), 2048);
  EXPECT_EQ(r.master->customValueForKey("underlinePosition").toInt(), -100);
  EXPECT_EQ(r.master->customValueForKey("underlineThickness").toInt(), 50);
  // The font's zones replace the defaults of a new master.
  EXPECT_EQ(r.master->alignmentZones(), (QList<QPointF>{{0, -12}, {480, 12}, {-240, -10}}));
  EXPECT_EQ(r.master->verticalStems(), (QList<double>{80, 92}));
  EXPECT_EQ(r.master->horizontalStems(), (QList<double>{70}));
  EXPECT_EQ(r.font->customValueForKey("blueScale").toString(), "0.039625");
  EXPECT_EQ(r.font->customValueForKey("blueFuzz").toInt(), 2);
  EXPECT_EQ(r.font->customValueForKey("blueShift").toString(), "7");
  EXPECT_EQ(r.font->countOfVezozu(), 0u);
}

TEST(TXDumpReader, ZoneEdgeCases) {
  struct Case {
    const char* line;
    QList<QPointF> zones;
  } cases[] = {
      {"BlueValues          {0,10}", {{10, -10}}},  // a first value of 0 is a bottom zone
      {"BlueValues          {-15,0,500,515,700}", {{0, -15}, {500, 15}}},  // an unpaired value is dropped
      {"BlueValues          {5}", {}},
      {"OtherBlues          {10,20}", {{10, -10}}},
  };
  for (const auto& c : cases) {
    const QString dump = QString::fromLatin1(c.line) + "\n## glyph[tag] {name,encoding,path}\n";
    Reading r(dump.toUtf8().constData());
    if (c.zones.isEmpty())
      EXPECT_EQ(r.master->alignmentZones().size(), 5) << c.line;  // the defaults stay
    else
      EXPECT_EQ(r.master->alignmentZones(), c.zones) << c.line;
  }
}

TEST(TXDumpReader, FamilyZonesAccumulateSorted) {
  Reading r(R"(FamilyBlues         {480,492}
FamilyBlues         {-12,0}
FamilyOtherBlues    {-250,-240}
)");
  EXPECT_EQ(r.font->customValueForKey("Family Alignment Zones").toStringList(),
            (QStringList{"{-240, -10}", "{0, -12}", "{480, 12}"}));
}

TEST(TXDumpReader, UnitsPerEmZeroKeepsTheFontsValue) {
  Reading r("sup.UnitsPerEm      0\n");
  EXPECT_EQ(r.font->unitsPerEm(), 1000);
}

TEST(TXDumpReader, WithoutTheGlyphMarkerNothingIsAGlyph) {
  Reading r(R"(glyph[0] {.notdef,-,
  500 width
  0 0 move
  500 0 line
  endchar}
)");
  EXPECT_EQ(r.font->countOfVezozu(), 0u);
  EXPECT_TRUE(r.importer.glyphOrder().isEmpty());
}

TEST(TXDumpReader, OutlinesOfGlyphBlocks) {
  Reading r(R"(## glyph[tag] {name,encoding,path}
glyph[0] {.notdef,-,
  500 width
  endchar}
glyph[1] {O,U+004F,
  600 width
  300 0 move
  450 0 550 100 550 250 curve
  550 400 450 500 300 500 curve
  150 500 50 400 50 250 curve
  50 100 150 0 300.05 0.05 curve
  endchar}
glyph[2] {square,-,
  400 width
  0 0 move
  100 0 line
  100 100 line
  0.1 0 line
  endchar}
glyph[3] {two,U+0032,
  500 width
  0 0 move
  10 0 line
  20 20 move
  30 20 line
  30 30 line
  endchar}
glyph[4] {flexed,-,
  500 width
  0 0 move
  10 0 20 5 30 5 40 5 50 0 60 0 50 flex
  endchar}
)");
  ASSERT_EQ(r.font->countOfVezozu(), 5u);
  EXPECT_EQ(r.importer.glyphOrder(), (QStringList{".notdef", "O", "square", "two", "flexed"}));
  EXPECT_EQ(r.layer("O")->width(), 600);

  // A contour that ends on its start point loses its move node.
  const VQPath* o = r.layer("O")->pathAtIndex(0);
  ASSERT_NE(o, nullptr);
  EXPECT_TRUE(o->closed());
  EXPECT_EQ(o->countOfNodes(), 12u);
  EXPECT_EQ(o->nodes().back()->type(), CURVE);
  EXPECT_EQ(o->nodes().front()->type(), OFFCURVE);

  // 0.1 apart is not the start point: every node stays.
  const VQPath* square = r.layer("square")->pathAtIndex(0);
  EXPECT_EQ(positions(square), (QList<QPointF>{{0, 0}, {100, 0}, {100, 100}, {0.1, 0}}));
  EXPECT_TRUE(square->closed());

  // A move closes the contour before it.
  const VQLayer* two = r.layer("two");
  ASSERT_EQ(two->countOfPaths(), 2u);
  EXPECT_TRUE(two->pathAtIndex(0)->closed());
  EXPECT_EQ(positions(two->pathAtIndex(1)), (QList<QPointF>{{20, 20}, {30, 20}, {30, 30}}));

  const VQPath* flex = r.layer("flexed")->pathAtIndex(0);
  EXPECT_EQ(types(flex), (QList<int>{LINE, OFFCURVE, OFFCURVE, CURVE, OFFCURVE, OFFCURVE, CURVE}));
  EXPECT_EQ(flex->nodes().back()->position(), QPointF(60, 0));
}

TEST(TXDumpReader, HintsBelongToTheirGlyph) {
  Reading r(R"(## glyph[tag] {name,encoding,path}
glyph[0] {A,U+0041,
  626 width
  0 bottomedge
  206 278 hstem
  694 topedge
  7 619 vstem
  7 0 move
  newhints
  206 278 hstem
  94 0 line
  endchar}
glyph[1] {B,U+0042,
  600 width
  10 60 vstem
  endchar}
)");
  const VQLayer* a = r.layer("A");
  ASSERT_EQ(a->hints().size(), 4u);  // the repeated stem counts once
  EXPECT_EQ(a->hints()[0]->type(), VQHint::BottomGhost);
  EXPECT_EQ(a->hints()[0]->value("origin").toDouble(), 0);
  EXPECT_EQ(a->hints()[1]->type(), VQHint::Stem);
  EXPECT_TRUE(a->hints()[1]->horizontal());
  EXPECT_EQ(a->hints()[1]->value("origin").toDouble(), 206);
  EXPECT_EQ(a->hints()[1]->value("width").toDouble(), 72);
  EXPECT_EQ(a->hints()[2]->type(), VQHint::TopGhost);
  EXPECT_FALSE(a->hints()[3]->horizontal());
  // The last glyph's hints are attached when the reader finishes.
  ASSERT_EQ(r.layer("B")->hints().size(), 1u);
  EXPECT_EQ(r.layer("B")->hints()[0]->value("width").toDouble(), 50);
}

// The dump always writes "." decimals; a comma-decimal user locale once read "100.50" as 100 and
// "97.50 176.50 vstem" as a stem of negative width.
TEST(TXDumpReader, DecimalsReadTheSameUnderACommaLocale) {
  const char* dump = R"(## glyph[tag] {name,encoding,path}
glyph[0] {a,U+0061,
  500.50 width
  97.50 176.50 vstem
  100.50 -12.25 move
  200.75 0.5 line
  1.5 2.5 3.5 4.5 5.5 6.5 curve
  endchar}
)";
  auto check = [](const Reading& r) {
    const VQLayer* a = r.layer("a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->width(), 501);  // widths are rounded
    ASSERT_EQ(a->hints().size(), 1u);
    EXPECT_EQ(a->hints()[0]->value("origin").toDouble(), 97.5);
    EXPECT_EQ(a->hints()[0]->value("width").toDouble(), 79);
    ASSERT_EQ(a->paths().size(), 1u);
    EXPECT_EQ(positions(a->paths()[0].get()),
              (QList<QPointF>{{100.5, -12.25}, {200.75, 0.5}, {1.5, 2.5}, {3.5, 4.5}, {5.5, 6.5}}));
  };
  check(Reading(dump));
  morvane_test::CommaLocale comma;
  if (!comma.valid()) GTEST_SKIP() << "no comma-decimal locale can be made here";
  check(Reading(dump));
}

TEST(TXDumpReader, CIDKeyedDumps) {
  Reading r(R"(cid.Registry        "Adobe"
cid.Ordering        "Japan1"
cid.Supplement      6
## glyph[tag] {cid,fd,path}
glyph[0] {0,0,
  1000 width
  endchar}
glyph[1] {17,1,
  1000 width
  endchar}
)");
  EXPECT_EQ(r.importer.ROS(), "Adobe-Japan1-6");
  EXPECT_EQ(r.font->customValueForKey("ROS").toString(), "Adobe-Japan1-6");
  EXPECT_EQ(r.importer.glyphOrder(), (QStringList{".notdef", "cid00017"}));
}

TEST(TXDumpReader, AccentedCharactersBecomeComponents) {
  Reading r(R"(## glyph[tag] {name,encoding,path}
glyph[0] {Aacute,-,
  600 width
  0 0 65 194 seac
  endchar}
glyph[1] {odd,-,
  600 width
  0 0 1 2 seac
  endchar}
)");
  const VQLayer* aacute = r.layer("Aacute");
  ASSERT_EQ(aacute->countOfComponents(), 2u);
  EXPECT_EQ(aacute->componentAtIndex(0)->componentName(), "A");
  EXPECT_EQ(aacute->componentAtIndex(0)->position(), QPointF(0, 0));
  EXPECT_EQ(aacute->componentAtIndex(1)->componentName(), "acute");
  EXPECT_EQ(aacute->componentAtIndex(1)->position(), QPointF(0, 0));
  EXPECT_EQ(r.layer("odd")->countOfComponents(), 0u);  // codes outside the encoding
}

TEST(TXDumpReader, SaysWhetherItMadeComponents) {
  // The import skips looking for components to follow renamed glyphs when the reader made none.
  const char* plain = R"(## glyph[tag] {name,encoding,path}
glyph[0] {A,-,
  600 width
  0 0 move
  100 0 line
  endchar}
)";
  // A glyph made of two others, by their codes in the standard encoding.
  auto seac = [](const char* name, const char* codes) {
    return QStringLiteral("## glyph[tag] {name,encoding,path}\nglyph[1] {%1,-,\n  600 width\n  0 0 %2 seac\n  endchar}\n")
        .arg(QLatin1String(name), QLatin1String(codes))
        .toUtf8();
  };
  const QByteArray accentedDump = seac("Aacute", "65 194"), outsideDump = seac("odd", "1 2");
  const char* accented = accentedDump.constData();
  const char* outsideTheEncoding = outsideDump.constData();
  struct Case {
    const char* what;
    const char* dump;
    const char* later;
    bool made;
  };
  const Case cases[] = {
      {"outlines only", plain, nullptr, false},
      {"an accented character", accented, nullptr, true},
      {"codes outside the encoding", outsideTheEncoding, nullptr, false},
      {"an accented character in a later slice", plain, accented, true},
      {"outlines only in both slices", plain, plain, false},
  };
  for (const Case& c : cases) {
    Reading r(c.dump, c.later);
    EXPECT_EQ(r.madeComponents, c.made) << c.what;
    bool any = false;
    for (const auto& glyph : r.font->vezozu())
      for (const auto& layer : glyph->layerList()) any = any || layer->countOfComponents() > 0;
    EXPECT_EQ(any, c.made) << c.what;
  }
}

// The reader marks each contour's smooth joins once the contour is complete (its closing node
// dropped), whatever completes it: the glyph's end, the glyph's next contour, a later slice, or
// the end of a dump cut short. The marks are those a check of the finished outline makes (the
// import's readiness leaves such layers alone).
TEST(TXDumpReader, SmoothJoinsAreMarkedOnceEachContourIsComplete) {
  // An ellipse whose last curve ends within a tenth of a unit of its start: the join at the start
  // is smooth only once the closing node is gone and the contour wraps round.
  const char* ellipse =
      "  300 0 move\n"
      "  450 0 550 100 550 250 curve\n"
      "  550 400 450 500 300 500 curve\n"
      "  150 500 50 400 50 250 curve\n"
      "  50 100 150 0 300.05 0.05 curve\n";
  // A line running on into a curve: one smooth join inside an open contour.
  const char* hook =
      "  0 0 move\n"
      "  100 0 line\n"
      "  200 0 300 100 300 200 curve\n";
  const QByteArray head = "## glyph[tag] {name,encoding,path}\nglyph[1] {O,-,\n  600 width\n";
  const QByteArray atEnd = head + ellipse + "  endchar}\n";
  const QByteArray nextContour = head + ellipse + "  600 600 move\n  700 600 line\n  700 700 line\n  endchar}\n";
  const QByteArray cutShort = head + ellipse + "  endchar}\nglyph[2] {hook,-,\n  400 width\n" + hook;
  const QByteArray sliceOpen = head + ellipse;
  const char* laterSlice = "## glyph[tag] {name,encoding,path}\nglyph[2] {square,-,\n  400 width\n  0 0 move\n  100 0 line\n  100 100 line\n  endchar}\n";
  struct Case {
    const char* what;
    const char* dump;
    const char* later;
    size_t smooth;
  };
  const Case cases[] = {
      {"closed by the glyph's end", atEnd.constData(), nullptr, 4},
      {"closed by the glyph's next contour", nextContour.constData(), nullptr, 4},
      {"a contour left open where the dump stops", cutShort.constData(), nullptr, 5},
      {"closed by a later slice's first contour", sliceOpen.constData(), laterSlice, 4},
  };
  for (const Case& c : cases) {
    Reading r(c.dump, c.later);
    size_t smooth = 0, differ = 0, nodes = 0;
    for (const auto& glyph : r.font->vezozu())
      for (const auto& layer : glyph->layerList()) {
        // The finished outline with the connections the dump gives (none smooth), checked.
        const std::unique_ptr<VQLayer> expected = layer->copy();
        for (const auto& path : expected->paths())
          for (const auto& node : path->nodes()) node->setConnection(SHARP);
        importsupport::checkConnections(*expected);
        ASSERT_EQ(layer->countOfPaths(), expected->countOfPaths()) << c.what;
        for (size_t p = 0; p < layer->countOfPaths(); ++p) {
          const auto& got = layer->paths()[p]->nodes();
          const auto& want = expected->paths()[p]->nodes();
          ASSERT_EQ(got.size(), want.size()) << c.what;
          for (size_t n = 0; n < got.size(); ++n, ++nodes) {
            differ += got[n]->connection() != want[n]->connection();
            smooth += got[n]->isSmooth();
          }
        }
      }
    EXPECT_GT(nodes, 0u) << c.what;
    EXPECT_EQ(differ, 0u) << c.what;
    EXPECT_EQ(smooth, c.smooth) << c.what;
  }
}

TEST(TXDumpReader, DamagedLinesAreSurvived) {
  const std::string longName(100000, 'n');
  const QString dump = QStringLiteral(
                           "## glyph[tag] {name,encoding,path}\n"
                           "  1 2 line\n"            // before any glyph
                           "glyph[0]\n"              // no name
                           "  0 0 move\n"
                           "glyph[1] {%1,-,\n"
                           "  x y move\n"
                           "  1 line\n"
                           "  flex\n"
                           "FamilyName          \"After\"\n"
                           "glyph[2] {,-,\n"
                           "  0 0 move\n")
                           .arg(QString::fromStdString(longName));
  Reading r(dump.toUtf8().constData());
  ASSERT_EQ(r.font->countOfVezozu(), 1u);
  EXPECT_TRUE(r.font->familyName().isEmpty());
  EXPECT_EQ(r.font->glyphAtIndex(0)->name().size(), qsizetype(longName.size()));
}

}  // namespace
