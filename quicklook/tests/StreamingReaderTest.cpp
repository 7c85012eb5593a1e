#include "quicklook/model/VQQLModel.h"
#include "quicklook/tests/QLTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include <QFile>
#include <QTemporaryDir>

using namespace ql;

namespace {

QString fixture(const char* name) { return QStringLiteral(QL_FIXTURES "/") + QLatin1String(name); }

using Doc = TestDoc;
Doc readDoc(const std::string& text) { return readDocumentText(text); }

// One glyph record with the given layer lines, wrapped in a document with masters M1 and M2.
std::string docWithLayers(const std::string& layers) {
  return "{\nfontMaster = (\n{\nid = M1;\n},\n{\nid = M2;\n}\n);\nvezozu = (\n{\nglyphname = g;\nlayers = (\n" +
         layers + ");\n}\n);\n}\n";
}

VQQLLayer* onlyLayer(Doc& d, const QString& id = QStringLiteral("M1")) {
  if (!d.font || d.font->count() == 0) return nullptr;
  return d.font->vezozu()[0]->layerForKey(id);
}

TEST(StreamingReader, ReadsTheFixtureDocument) {
  VQQLFontLoader loader;
  ASSERT_TRUE(loader.importFontFromURL(fixture("Reader.morvane")));
  VQQLFont* font = loader.font();
  EXPECT_EQ(font->unitsPerEm, 1000u);  // "unitsPerEm = 2048" is not read
  EXPECT_EQ(font->gridMain, 1u);
  EXPECT_EQ(font->gridSubDivision, 1u);

  ASSERT_EQ(font->fontMasters().size(), 2u);
  const VQQLFontMaster* m1 = font->fontMasters()[0].get();
  EXPECT_EQ(m1->id, QStringLiteral("M1"));
  EXPECT_EQ(m1->ascender, 800);  // the fraction is dropped
  EXPECT_EQ(m1->descender, -200);
  EXPECT_EQ(m1->weightValue, 90);
  EXPECT_EQ(m1->widthValue, 100);
  EXPECT_EQ(m1->customValue, 5);
  EXPECT_EQ(m1->customValue1, 11);
  EXPECT_EQ(m1->customValue2, 0);
  EXPECT_EQ(m1->customValue3, 33);
  const VQQLFontMaster* m2 = font->fontMasters()[1].get();
  EXPECT_EQ(m2->id, QStringLiteral("M2"));
  EXPECT_EQ(m2->ascender, 0);  // no defaults for a missing key
  EXPECT_EQ(m2->weightValue, 190);

  ASSERT_EQ(font->customParameters().size(), 3u);
  EXPECT_EQ(font->customValueForKey("glyphOrder").toList(),
            (QVariantList{QStringLiteral("B"), QStringLiteral("A"), QStringLiteral("space")}));
  EXPECT_EQ(font->customParameters()[1]->name(), QStringLiteral("New Parameter"));
  EXPECT_EQ(font->customParameters()[1]->value().toInt(), 1);
  EXPECT_EQ(font->customParameters()[0]->parent(), font);

  ASSERT_EQ(font->count(), 3u);
  VQQLGlyph* a = font->glyphForName("A");
  VQQLGlyph* b = font->glyphForName("B");
  VQQLGlyph* sc = font->glyphForName("a.sc");
  ASSERT_TRUE(a && b && sc);
  EXPECT_EQ(a->unicode, 0x41u);
  EXPECT_EQ(b->unicode, 0x42u);  // the first of a list
  EXPECT_EQ(sc->unicode, 0u);
  EXPECT_EQ(a->parent(), font);
  EXPECT_EQ(font->glyphForUnicode(0x42), b);

  // Layers stay in the document until asked for.
  EXPECT_FALSE(a->hasLayerDictionary());
  EXPECT_NE(a->filePos, 0u);
  EXPECT_TRUE(sc->readLayers());
  EXPECT_EQ(sc->countOfLayers(), 0u);

  VQQLLayer* l1 = a->layerForKey("M1");
  ASSERT_TRUE(l1);
  EXPECT_EQ(a->filePos, 0u);
  EXPECT_EQ(l1->parent(), a);
  EXPECT_DOUBLE_EQ(l1->width, 600.5);
  EXPECT_EQ(l1->associatedMasterId, QStringLiteral("M1"));
  ASSERT_EQ(l1->countOfPaths(), 3u);
  const VQQLPath* p0 = l1->paths()[0].get();
  EXPECT_TRUE(p0->closed());
  ASSERT_EQ(p0->countOfNodes(), 3u);
  EXPECT_EQ(p0->nodes()[1]->position(), (Point{600, 0}));
  EXPECT_EQ(p0->nodes()[1]->type(), LINE);
  EXPECT_EQ(p0->nodes()[1]->connection(), SHARP);  // the smooth mark is not read
  EXPECT_EQ(p0->nodes()[1]->parent(), p0);
  EXPECT_EQ(p0->parent(), l1);
  const VQQLPath* p1 = l1->paths()[1].get();
  EXPECT_FALSE(p1->closed());
  EXPECT_EQ(p1->countOfNodes(), 2u);
  EXPECT_TRUE(l1->paths()[2]->closed());
  EXPECT_EQ(l1->paths()[2]->countOfNodes(), 0u);

  ASSERT_EQ(l1->anchors().size(), 3u);
  EXPECT_EQ(l1->anchorForName("top")->position(), (Point{300, 700}));
  EXPECT_EQ(l1->anchorForName("bottom")->position(), (Point{250, -10}));
  EXPECT_EQ(l1->anchorForName("emptyName")->position(), (Point{1, 2}));
  EXPECT_EQ(l1->anchorForName("top")->parent(), l1);
  EXPECT_TRUE(l1->components().empty());
  ASSERT_EQ(l1->hints().size(), 1u);
  EXPECT_TRUE(l1->hints()[0]->horizontal);
  ASSERT_TRUE(l1->partSelection);
  EXPECT_EQ(l1->partSelection->value("Width").toInt(), 2);  // taken from the user data

  VQQLLayer* l2 = a->layerForKey("M2");
  ASSERT_TRUE(l2);
  EXPECT_EQ(l2->associatedMasterId, QStringLiteral("M2"));  // defaults to its own id
  EXPECT_EQ(l2->paths()[0]->countOfNodes(), 3u);
  VQQLLayer* brace = a->layerForKey("B1");
  ASSERT_TRUE(brace);
  EXPECT_EQ(brace->name, QStringLiteral("Brace {50}"));
  EXPECT_EQ(brace->ownName(), QStringLiteral("Brace {50}"));
  EXPECT_EQ(a->countOfLayers(), 3u);   // the layer without an id is dropped

  EXPECT_EQ(a->width(), (600 + 700) / 2);

  VQQLLayer* bl = b->layerForKey("M1");
  ASSERT_TRUE(bl);
  ASSERT_EQ(bl->components().size(), 3u);
  EXPECT_EQ(bl->components()[0]->storedComponentName(), QStringLiteral("A"));
  EXPECT_EQ(bl->components()[0]->transformStruct(), (TransformStruct{-1, 0, 0, 1, 600, 0}));
  EXPECT_EQ(bl->components()[1]->transformStruct(), (TransformStruct{1, 0, 0, 1, 120, 0}));
  EXPECT_DOUBLE_EQ(bl->components()[1]->pieceValueForKey("Width"), 1.5);
  EXPECT_EQ(bl->components()[2]->transformStruct(), (TransformStruct{1, 0, 0, 1, 250, 600}));
  EXPECT_EQ(bl->components()[0]->component(), a);
  EXPECT_EQ(bl->components()[2]->component(), nullptr);
  EXPECT_EQ(bl->components()[2]->componentName(), QStringLiteral("acutecomb"));
}

TEST(StreamingReader, LayersOfAMasterWithoutOneAreAddedEmpty) {
  Doc d = readDoc(docWithLayers("{\nlayerId = M1;\nwidth = 10;\n}\n"));
  ASSERT_TRUE(d.font);
  VQQLGlyph* g = d.font->vezozu()[0].get();
  EXPECT_EQ(g->layers().size(), 2u);
  VQQLLayer* m2 = g->layerForKey("M2");
  ASSERT_TRUE(m2);
  EXPECT_EQ(m2->associatedMasterId, QStringLiteral("M2"));
  EXPECT_EQ(m2->parent(), g);
}

TEST(StreamingReader, LayersAreReadOnceEvenWhenTheReadFails) {
  const std::string text = docWithLayers("{\nlayerId = M1;\n}\n");
  Doc d = readDoc(text);
  ASSERT_TRUE(d.font);
  VQQLGlyph* g = d.font->vezozu()[0].get();
  ASSERT_TRUE(g->readLayers());
  EXPECT_EQ(g->filePos, 0u);
  g->filePos = text.size() - 2;  // the last line, "}": no list end follows
  // The read goes to the end of the stream without finding the list's end: it reports so, and
  // is not tried again.
  EXPECT_FALSE(g->readLayers());
  EXPECT_TRUE(g->readLayers());
}

TEST(StreamingReader, TopLevelRegionsAreSteppedOver) {
  // Each region holds lines that would be misread if it were not stepped over whole.
  const std::string doc =
      "{\nkerningLTR = {\nM1 = {\nvezozu = 1;\n};\n};\nkerningRTL = {\nfontMaster = x;\n};\n"
      "userData = (\nvezozu,\n);\nuserData = {\nfontMaster = (\n{\nid = Z;\n}\n);\n};\n"
      "instances = (\n{\ncustomParameters = (\n{\nname = glyphOrder;\nvalue = (x);\n}\n);\n}\n);\n"
      "fontMaster = (\n{\nid = M1;\n}\n);\nvezozu = (\n{\nglyphname = a;\n}\n);\n}\n";
  Doc d = readDoc(doc);
  ASSERT_TRUE(d.font);
  ASSERT_EQ(d.font->fontMasters().size(), 1u);
  EXPECT_EQ(d.font->fontMasters()[0]->id, QStringLiteral("M1"));
  EXPECT_TRUE(d.font->customParameters().empty());
  ASSERT_EQ(d.font->count(), 1u);
}

TEST(StreamingReader, ListsCutShortGiveNoFont) {
  const char* cut[] = {
      "{\nclasses = (\n{\nname = x;\n}\n",
      "{\nfontMaster = (\n{\nid = M1;\n}\n",
      "{\nfeaturePrefixes = (\n",
      "{\nfeatures = (\n{\n",
      "{\nvezozu = (\n{\nglyphname = a;\n}\n",
      "{\ninstances = (\n",
      "{\nvezozu = (\n{\nglyphname = a;\n}\n   ",  // a last line of blanks only
  };
  for (const char* c : cut) EXPECT_FALSE(readDoc(c).font) << c;
  // Ending at the top level is the normal end: a truncated document keeps what was read.
  Doc d = readDoc("{\nfontMaster = (\n{\nid = M1;\n}\n);\n");
  ASSERT_TRUE(d.font);
  EXPECT_EQ(d.font->fontMasters().size(), 1u);
  EXPECT_TRUE(readDoc("{\n").font);
}

TEST(StreamingReader, DamagedCustomParameters) {
  const std::string doc = "{\ncustomParameters = (\n{\nname = a;\nbroken\n}\n);\nfontMaster = (\n{\nid = M1;\n}\n);\n}\n";
  Doc d = readDoc(doc);
  ASSERT_TRUE(d.font);  // without an error out-parameter the reader goes on
  EXPECT_TRUE(d.font->customParameters().empty());
  EXPECT_EQ(d.font->fontMasters().size(), 1u);
  auto s = streamOf(doc);
  size_t len;
  ql_fgetln(s.get(), &len);
  QString error;
  EXPECT_FALSE(VQQLFont::initWithMorvaneFile(s.get(), &error));
  EXPECT_EQ(error, QStringLiteral("There is a Problem with the .morvane file."));
}

TEST(StreamingReader, GlyphRecords) {
  struct Case {
    const char* record;
    QString name;
    std::uint32_t unicode;
    size_t parts;
  };
  const Case cases[] = {
      {"glyphname = Aring;\nunicode = 00C5;\n", "Aring", 197, 0},
      {"glyphname = \"A B\";\nunicode = \"0041,0042\";\n", "A B", 65, 0},
      {"glyphname = x;\nunicode = 00ZZ;\n", "x", 0, 0},
      {"glyphname = s;\npartsSettings = (\n{\nname = Width;\nbottomName = Narrow;\nbottomValue = -10.7;\n"
       "topName = Wide;\ntopValue = 100;\n},\n{\nname = Height;\n}\n);\n",
       "s", 0, 2},
      // Values beyond 32 bits saturate.
      {"glyphname = t;\npartsSettings = (\n{\nname = W;\nbottomValue = -99999999999999999999;\n"
       "topValue = 99999999999999999999;\n}\n);\n",
       "t", 0, 1},
  };
  for (const Case& c : cases) {
    Doc d = readDoc(std::string("{\nvezozu = (\n{\n") + c.record + "}\n);\n}\n");
    ASSERT_TRUE(d.font) << c.record;
    ASSERT_EQ(d.font->count(), 1u);
    VQQLGlyph* g = d.font->vezozu()[0].get();
    EXPECT_EQ(g->name(), c.name);
    EXPECT_EQ(g->unicode, c.unicode);
    EXPECT_EQ(g->partsSettings().size(), c.parts);
    EXPECT_EQ(g->cachedWidth, 65535);
  }
  Doc d = readDoc(std::string("{\nvezozu = (\n{\n") + cases[3].record + "}\n);\n}\n");
  const VQQLPartProperty* w = d.font->vezozu()[0]->partsSettings()[0].get();
  EXPECT_EQ(w->name(), QStringLiteral("Width"));
  EXPECT_EQ(w->id(), QStringLiteral("Width"));
  EXPECT_EQ(w->bottomName, QStringLiteral("Narrow"));
  EXPECT_EQ(w->bottomValue, -10);
  EXPECT_EQ(w->topValue, 100);
  Doc big = readDoc(std::string("{\nvezozu = (\n{\n") + cases[4].record + "}\n);\n}\n");
  EXPECT_EQ(big.font->vezozu()[0]->partsSettings()[0]->bottomValue, INT32_MIN);
  EXPECT_EQ(big.font->vezozu()[0]->partsSettings()[0]->topValue, INT32_MAX);
}

TEST(StreamingReader, LayerRecords) {
  // components = (); on one line is an empty list and the record goes on.
  Doc d = readDoc(docWithLayers("{\ncomponents = ();\nlayerId = M1;\nwidth = 5;\n}\n"));
  VQQLLayer* l = onlyLayer(d);
  ASSERT_TRUE(l);
  EXPECT_TRUE(l->components().empty());
  EXPECT_EQ(l->width, 5);

  // A layer with its own partSelection keeps it over the user data's.
  Doc p = readDoc(docWithLayers(
      "{\nlayerId = M1;\npartSelection = {\nWidth = 1;\n};\nuserData = {\nPartSelection = {\nWidth = 2;\n};\n};\n}\n"));
  ASSERT_TRUE(onlyLayer(p));
  EXPECT_EQ(onlyLayer(p)->partSelection->value("Width").toInt(), 1);
  EXPECT_EQ(onlyLayer(p)->userData.value("PartSelection").toMap().value("Width").toInt(), 2);

  // User data as an array of dictionaries is merged, later entries winning.
  Doc u = readDoc(docWithLayers("{\nlayerId = M1;\nuserData = (\n{\na = 1;\nb = 1;\n},\n{\nb = 2;\n}\n);\n}\n"));
  ASSERT_TRUE(onlyLayer(u));
  EXPECT_EQ(onlyLayer(u)->userData.value("a").toInt(), 1);
  EXPECT_EQ(onlyLayer(u)->userData.value("b").toInt(), 2);

  // Skipped regions inside a layer.
  Doc s = readDoc(docWithLayers(
      "{\nannotations = (\n{\ntext = x;\n}\n);\nbackground = {\npaths = (\n{\nnodes = (\n\"1 1 LINE\"\n);\n}\n);\n};\n"
      "backgroundImage = {\ncrop = \"{{0, 0}, {1, 1}}\";\n};\nguideLines = (\n{\nposition = \"{0, 0}\";\n}\n);\n"
      "layerId = M1;\n}\n"));
  ASSERT_TRUE(onlyLayer(s));
  EXPECT_EQ(onlyLayer(s)->countOfPaths(), 0u);

  // A layer whose list is cut by the end of the document is not added.
  Doc cut = readDoc("{\nvezozu = (\n{\nglyphname = g;\nlayers = (\n{\nlayerId = M1;\npaths = (\n");
  EXPECT_FALSE(cut.font);
}

TEST(StreamingReader, LayersCutShortAreDropped) {
  const char* lists[] = {"paths", "anchors", "components", "hints"};
  for (const char* list : lists) {
    std::string doc = "{\nfontMaster = (\n{\nid = M1;\n}\n);\nvezozu = (\n{\nglyphname = g;\nlayers = (\n{\n"
                      "layerId = M1;\n" + std::string(list) + " = (\n";
    Doc d = readDoc(doc);
    EXPECT_FALSE(d.font) << list;  // the glyph list is cut too
    // Read the layer record alone: it gives nothing.
    auto s = streamOf(std::string("layerId = M1;\n") + list + " = (\n");
    EXPECT_FALSE(VQQLLayer::initWithMorvaneFile(s.get())) << list;
  }
}

TEST(StreamingReader, DetailedAndCompactPaths) {
  struct Case {
    const char* lines;  // the lines of the "paths" list
    size_t paths;
    bool closed;
    std::vector<std::pair<Point, std::uint8_t>> nodes;
  };
  const Case cases[] = {
      {"{\nnodes = (\n\"354 0 LINE SMOOTH\",\n\"10 -20 OFFCURVE\",\n\"1 2 QCURVE\",\n\"5 6 CURVE\"\n);\n}\n", 1, true,
       {{{354, 0}, LINE}, {{10, -20}, OFFCURVE}, {{1, 2}, QCURVE}, {{5, 6}, CURVE}}},
      {"{\nclosed = 0;\nnodes = (\n\"1 1 LINE\"\n);\n}\n", 1, false, {{{1, 1}, LINE}}},
      {"{\nclosed = 256;\nnodes = (\n);\n}\n", 1, false, {}},  // the low byte of 256 is 0
      {"\"o 10 0 l;20 0 l\",\n", 1, false, {{{10, 0}, LINE}, {{20, 0}, LINE}}},
      {"\"354 0 l;1 2 o;3 4 o;5 6 c\",\n", 1, true,
       {{{354, 0}, LINE}, {{1, 2}, OFFCURVE}, {{3, 4}, OFFCURVE}, {{5, 6}, CURVE}}},
      {"\"\",\n", 1, true, {}},
      {"\"o 10 0 l;20 0 l", 0, false, {}},     // no closing quote, comma or line feed: dropped
      {"\"10 0 l\r\r\",\n", 0, false, {}},     // a byte no node takes: dropped, not looped on
      {"garbage\n", 0, false, {}},
  };
  for (const Case& c : cases) {
    std::string list = std::string(c.lines);
    // The cut case must be the last line of the document.
    bool last = list.back() != '\n';
    Doc d = last ? readDoc("") : readDoc(docWithLayers("{\nlayerId = M1;\npaths = (\n" + list + ");\n}\n"));
    if (last) {
      auto path = VQQLPath::initWithMorvaneFileCompact(c.lines, std::strlen(c.lines));
      EXPECT_FALSE(path) << c.lines;
      continue;
    }
    VQQLLayer* l = onlyLayer(d);
    ASSERT_TRUE(l) << c.lines;
    ASSERT_EQ(l->countOfPaths(), c.paths) << c.lines;
    if (!c.paths) continue;
    const VQQLPath* p = l->paths()[0].get();
    EXPECT_EQ(p->closed(), c.closed) << c.lines;
    ASSERT_EQ(p->countOfNodes(), c.nodes.size()) << c.lines;
    for (size_t i = 0; i < c.nodes.size(); ++i) {
      EXPECT_EQ(p->nodes()[i]->position(), c.nodes[i].first) << c.lines << " node " << i;
      EXPECT_EQ(p->nodes()[i]->type(), c.nodes[i].second) << c.lines << " node " << i;
      EXPECT_EQ(p->nodes()[i]->connection(), SHARP);
    }
  }
}

TEST(StreamingReader, NodeUserData) {
  std::string line = "\"10 20 LINE {name = \\\"hello\\\";\\nk = (1, 2);}\",\n";
  size_t pos = 0;
  auto n = VQQLNode::initWithLine(line.data(), &pos, line.size());
  EXPECT_EQ(n->position(), (Point{10, 20}));
  EXPECT_EQ(n->type(), LINE);
  ASSERT_TRUE(n->userData());
  EXPECT_EQ(n->userData()->value("name").toString(), QStringLiteral("hello"));
  EXPECT_EQ(n->userData()->value("k").toList().size(), 2);
}

TEST(StreamingReader, CompactComponents) {
  struct Case {
    const char* content;
    QString name;
    TransformStruct t;
    QVariantMap pieces;
  };
  const Case cases[] = {
      {"A;2,0,0,2,30000,5", "A", {2, 0, 0, 2, 0, 5}, {}},
      {"B;12,34", "B", {1, 0, 0, 1, 12, 34}, {}},
      {"C;1,0,0,1,0,0;piece:{Width=1;Weight=0.5;}", "C", {}, {{"Width", 1.0}, {"Weight", 0.5}}},
      {"D;1,2,3", "D", {}, {}},  // three numbers: the identity
      {"E", "E", {}, {}},
      {"F;1,0,0,1,5,5;forceAlign;lock;keep:1;piece:{W=3;}", "F", {1, 0, 0, 1, 5, 5}, {{"W", 3.0}}},
      {"G;1,0,0,1,5,5;anchor:top;piece:{W=3;}", "G", {1, 0, 0, 1, 5, 5}, {}},
      {"H;nan,0,0,1,5,5", "H", {1, 0, 0, 1, 5, 5}, {}},
      {"I;1,0,0,1,0,0;piece:{W=2;}\\n;lock", "I", {}, {{"W", 2.0}}},
      {"J;1,0,0,1,0,0;piece:{}}}}}}", "J", {}, {}},
  };
  for (const Case& c : cases) {
    std::string line = std::string("\"") + c.content + "\",\n";
    auto comp = VQQLComponent::initWithMorvaneFileCompact(line.data(), line.size());
    EXPECT_EQ(comp->storedComponentName(), c.name) << c.content;
    EXPECT_EQ(comp->transformStruct(), c.t) << c.content;
    EXPECT_EQ(comp->pieceSettings(), c.pieces) << c.content;
  }
}

TEST(StreamingReader, ComponentAndAnchorRecords) {
  Doc d = readDoc(docWithLayers(
      "{\nlayerId = M1;\ncomponents = (\n{\nalignment = -1;\nanchor = top;\nlocked = 1;\nname = acute;\n"
      "piece = {\nWidth = 20;\n};\ntransform = \"{0.5, 0, 0, 0.5, 100, 0}\";\n}\n);\n"
      "anchors = (\n{\nname = \"a\\\\b\";\nposition = {-5.5, 7};\n},\n\"300 700 \",\n\"1 2 top_1\"\n);\n}\n"));
  VQQLLayer* l = onlyLayer(d);
  ASSERT_TRUE(l);
  ASSERT_EQ(l->components().size(), 1u);
  const VQQLComponent* c = l->components()[0].get();
  EXPECT_EQ(c->storedComponentName(), QStringLiteral("acute"));
  EXPECT_EQ(c->transformStruct(), (TransformStruct{0.5, 0, 0, 0.5, 100, 0}));
  EXPECT_EQ(c->pieceSettings().value("Width").toInt(), 20);
  EXPECT_EQ(c->parent(), l);
  ASSERT_EQ(l->anchors().size(), 2u);  // the compact anchor without a name adds nothing
  EXPECT_EQ(l->anchorForName("a\\b")->position(), (Point{-5.5, 7}));
  EXPECT_EQ(l->anchorForName("top_1")->position(), (Point{1, 2}));
}

TEST(StreamingReader, MasterRecordSkipsItsLists) {
  auto s = streamOf(
      "alignmentZones = (\n\"{800, 16}\",\n\"}\"\n);\nascender = 700;\nuserData = {\nx = {\ny = 1;\n};\n};\n"
      "verticalStems = (\n80\n);\nid = \"M 1\";\n}\nafter\n");
  auto m = VQQLFontMaster::initWithMorvaneFile(s.get());
  EXPECT_EQ(m->ascender, 700);
  EXPECT_EQ(m->id, QStringLiteral("M 1"));
  EXPECT_EQ(restOf(s.get()), "after\n");
}

TEST(StreamingReader, LeadingDisplayStrings) {
  QTemporaryDir dir;
  struct Case {
    const char* text;
    size_t vezozu;
  };
  // The first of these starts with its array on the same line as "{".
  const Case cases[] = {
      {"{DisplayStrings = (\n\"a\"\n);\nvezozu = (\n{\nglyphname = a;\n}\n);\n}\n", 1},
      {"{\nDisplayStrings = (\n\"/vezozu\",\n\"x\"\n);\nvezozu = (\n{\nglyphname = a;\n}\n);\n}\n", 1},
      {"{\n\n  DisplayStrings = (\n\"a\"\n);\nvezozu = (\n{\nglyphname = a;\n}\n);\n}\n", 1},
      // A carriage return ends the look-ahead: nothing is skipped, and the entry is ignored.
      {"{\r\nDisplayStrings = (\n\"a\"\n);\nvezozu = (\n{\nglyphname = a;\n}\n);\n}\n", 1},
  };
  int i = 0;
  for (const Case& c : cases) {
    QString path = dir.filePath(QStringLiteral("d%1.morvane").arg(i++));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(c.text);
    f.close();
    VQQLFontLoader loader;
    ASSERT_TRUE(loader.importFontFromURL(path)) << c.text;
    EXPECT_EQ(loader.font()->count(), c.vezozu) << c.text;
  }
}

TEST(StreamingReader, LoaderFailures) {
  QTemporaryDir dir;
  struct Case {
    const char* text;
    bool ok;
    const char* log;
  };
  const Case cases[] = {
      {"", false, ""},
      {"\xef\xbb\xbf{\n}\n", false, "The file is corrupted. You can try to fix it in a text editor."},
      {" {\nfontMaster = (\n{\nid = M1;\n}\n);\nvezozu = ();\n}\n", true, ""},  // text property list
      {" {fontMaster = (); vezozu = ();}", false, "There is no information on Font Master"},
      {" {fontMaster = ({id = M1;}); }", false, "There is no information on vezozu"},
      {"{\nvezozu = (\n{\nglyphname = a;\n", false, "Error while reading the document."},
  };
  int i = 0;
  for (const Case& c : cases) {
    QString path = dir.filePath(QStringLiteral("f%1.morvane").arg(i++));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(c.text);
    f.close();
    VQQLFontLoader loader;
    EXPECT_EQ(loader.importFontFromURL(path), c.ok) << c.text;
    EXPECT_TRUE(loader.lastLog().contains(QLatin1String(c.log))) << c.text << " / " << loader.lastLog().toStdString();
  }
  VQQLFontLoader missing;
  EXPECT_FALSE(missing.importFontFromURL(dir.filePath("none.morvane")));
  EXPECT_TRUE(missing.lastLog().isEmpty());
}

TEST(StreamingReader, DocumentsReadInParallel) {
  // Several requests on different threads, each with its own stream and model.
  std::vector<std::thread> threads;
  std::vector<int> ok(6, 0);
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([t, &ok] {
      for (int i = 0; i < 20; ++i) {
        VQQLFontLoader loader;
        if (!loader.importFontFromURL(fixture("Reader.morvane"))) return;
        VQQLGlyph* a = loader.font()->glyphForName("A");
        if (!a || !a->layerForKey("M1") || a->layerForKey("M1")->countOfPaths() != 3) return;
      }
      ok[static_cast<size_t>(t)] = 1;
    });
  for (auto& th : threads) th.join();
  for (int v : ok) EXPECT_EQ(v, 1);
}

}  // namespace
