// CID-keyed export: the collection from "ROS", the glyph name to CID map, the identity CMap and
// whole exports read back with fontTools.
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "plugins/opentype/export/VQCIDSources.h"
#include "plugins/opentype/export/tests/export_test_util.h"

using namespace exporttest;
using namespace morvane::opentype;

namespace {

TEST(CIDSources, CollectionNames) {
  struct Case {
    const char* value;
    const char* shortName;
    const char* fullName;
  };
  for (const Case& c : {Case{"Adobe, Japan1, 6", "Adobe-Japan1", "Adobe-Japan1-6"},
                        Case{"Adobe-Japan1-6", "Adobe-Japan1", "Adobe-Japan1-6"},
                        Case{"Adobe-Identity-0", "Adobe-Identity", "Adobe-Identity-0"},
                        Case{"Adobe-Japan1", "", ""},
                        Case{"Adobe, ../../etc, 1", "", ""},
                        Case{"Adobe-Japan1-x", "", ""},
                        Case{"Adobe, Ja pan, 1", "", ""}}) {
    const auto ros = VQROS::parse(QString::fromLatin1(c.value));
    EXPECT_EQ(ros ? ros->shortName() : QString(), QString::fromLatin1(c.shortName)) << c.value;
    EXPECT_EQ(ros ? ros->fullName() : QString(), QString::fromLatin1(c.fullName)) << c.value;
  }
  EXPECT_EQ(VQCIDName(0), "cid00000");
  EXPECT_EQ(VQCIDName(123), "cid00123");
  EXPECT_EQ(VQCIDName(123456), "cid123456");
}

TEST(CIDSources, CustomCMapBlocksRangesAndTheSpace) {
  QMap<char32_t, long> table;
  for (char32_t c = 0x4E00; c < 0x4E00 + 250; ++c) table.insert(c, long(c - 0x4E00 + 10));
  const QByteArray cmap = VQCustomCMap(table, "Adobe-Identity-0");
  EXPECT_EQ(cmap.count("100 begincidchar\n"), 2);
  EXPECT_EQ(cmap.count("51 begincidchar\n"), 1) << "250 entries and the space";
  EXPECT_TRUE(cmap.contains("<00000020> 1\n"));
  EXPECT_TRUE(cmap.contains("1 beginnotdefrange\n <00000000> <0000001F> 1\nendnotdefrange\n"));
  EXPECT_TRUE(cmap.contains("  <00000000> <00004EF9>\n"));
  EXPECT_TRUE(cmap.contains("%%Title: (Custom Adobe-Identity-0)\n"));
  // A font with a space glyph keeps its CID for the space.
  const QByteArray own = VQCustomCMap({{32, 7}, {0x41, 8}}, "Adobe-Identity-0");
  EXPECT_TRUE(own.contains("<00000020> 7\n")) << own.toStdString();
  // A range block of a collection's CMap.
  const QMap<char32_t, long> read = VQReadCMapResource(
      "2 begincidrange\n<0020> <007e> 1\n<4e00> <4e00> 1200\nendcidrange\n1 begincidchar\n<00a5> 61\nendcidchar\n");
  EXPECT_EQ(read.size(), 95 + 2);
  EXPECT_EQ(read.value(0x41), 34);
  EXPECT_EQ(read.value(0x4E00), 1200);
  EXPECT_EQ(read.value(0xA5), 61);
}

struct CIDFont {
  std::shared_ptr<VQFont> font = makeFont({1, false});
  QTemporaryDir dir;
};

TEST(CIDSources, IdentityNumberingAndProductionNames) {
  CIDFont f;
  f.font->glyphForName("T")->setProduction("cid00042");
  VQCIDMap map;
  platform::Error error;
  ASSERT_TRUE(map.prepare(*f.font, *VQROS::parse("Adobe-Identity-0"), "", f.dir.path(), &error)) << error.toString().toStdString();
  // No .notdef first: the vezozu count from 1, and .notdef is CID 0 wherever it stands.
  EXPECT_EQ(map.cidForName("space"), "cid00001");
  EXPECT_EQ(map.cidForName("H"), "cid00002");
  EXPECT_EQ(map.cidForName("T"), "cid00042");
  EXPECT_EQ(map.cidForName(".notdef"), "cid00000");
  // A name the map lacks goes above the largest CID in use.
  EXPECT_EQ(map.cidForName("extra"), "cid00043");
  EXPECT_EQ(map.cidForName("extra"), "cid00043");
  QFile cmap(f.dir.filePath("cmap"));
  ASSERT_TRUE(cmap.open(QIODevice::ReadOnly));
  const QByteArray text = cmap.readAll();
  EXPECT_TRUE(text.contains("<00000054> 42\n")) << text.toStdString();
  EXPECT_TRUE(text.contains("<00000020> 1\n"));
}

TEST(CIDSources, GlyphsNamedByTheirCIDKeepIt) {
  CIDFont f;
  // Named as a CID-keyed font's glyphs are when the collection's map does not name them.
  for (const char* name : {"cid08001", "cid00034", "cid0x12", "cid"}) f.font->addGlyph(std::make_unique<VQGlyph>(name));
  QFile mapFile(f.dir.filePath("MapFileAdobe-Japan1.txt"));
  ASSERT_TRUE(mapFile.open(QIODevice::WriteOnly));
  mapFile.write("1\tspace\t0020\n34\tA\t0041\n41\tH\t0048\n53\tT\t0054\n80\to\t006F\n");
  mapFile.close();
  f.font->glyphForName("T")->setName("A");  // the font's "A" holds CID 34
  VQCIDMap map;
  platform::Error error;
  ASSERT_TRUE(map.prepare(*f.font, *VQROS::parse("Adobe-Japan1-6"), f.dir.path(), f.dir.path(), &error)) << error.toString().toStdString();
  EXPECT_EQ(map.cidForName("cid08001"), "cid08001");
  // The map names no glyph for CID 0: it is the .notdef's.
  EXPECT_EQ(map.cidForName(".notdef"), "cid00000");
  EXPECT_EQ(map.cidForName("A"), "cid00034");
  // CID 34 is the font's "A": the glyph that names it gets a free CID, like names that are no
  // CID names.
  EXPECT_EQ(map.cidForName("cid00034"), "cid08002");
  EXPECT_EQ(map.cidForName("cid0x12"), "cid08003");
  EXPECT_EQ(map.cidForName("cid"), "cid08004");
}

TEST(CIDSources, MissingResourcesAndTinyMapsAreErrors) {
  CIDFont f;
  VQCIDMap map;
  platform::Error error;
  EXPECT_FALSE(map.prepare(*f.font, *VQROS::parse("Adobe-Japan1-6"), f.dir.path(), f.dir.path(), &error));
  EXPECT_EQ(error.code(), 125);
  EXPECT_EQ(error.localizedDescription(), "No CID resources found for ROS: Adobe-Japan1-6");
  QFile mapFile(f.dir.filePath("MapFileAdobe-Japan1.txt"));
  ASSERT_TRUE(mapFile.open(QIODevice::WriteOnly));
  mapFile.write("1\tspace\tx\n34\tA\tx\nbroken line\n");
  mapFile.close();
  EXPECT_FALSE(map.prepare(*f.font, *VQROS::parse("Adobe-Japan1-6"), f.dir.path(), f.dir.path(), &error));
  EXPECT_EQ(error.localizedDescription(), "Could not build CID mapping");
}

TEST(CIDSources, FontInfoIsEscaped) {
  CIDFont f;
  f.font->setCopyright("(c) Me) /evil");
  f.font->setCustomParameter("Adobe, Japan1, 6", "ROS");
  VQInstance* inst = addInstance(*f.font, "Regular", 400);
  const QString info = VQCIDFontInfo(*f.font, *inst);
  EXPECT_TRUE(info.contains("Registry (Adobe)\nOrdering (Japan1)\nSupplement 6\n")) << info.toStdString();
  EXPECT_TRUE(info.contains("AdobeCopyright (\\(c\\) Me\\) /evil)\n")) << info.toStdString();
  EXPECT_TRUE(info.contains("version (1.000)\n"));
}

// What fontTools reads of an exported CID font: its ROS and which glyph the cmap gives characters.
QJsonObject cidFacts(const QString& path) {
  bool ok = false;
  const QString out = runProgram("/usr/bin/python3",
                                 {"-c",
                                  "import json,sys\nfrom fontTools.ttLib import TTFont\nf=TTFont(sys.argv[1])\n"
                                  "top=f['CFF '].cff.topDictIndex[0]\n"
                                  "print(json.dumps({'ros':list(getattr(top,'ROS',[])),"
                                  "'cmap':{('%04X'%k):v for k,v in f.getBestCmap().items()}}))",
                                  path},
                                 &ok);
  EXPECT_TRUE(ok) << out.toStdString();
  return QJsonDocument::fromJson(out.toUtf8()).object();
}

// Exports the font's "Regular" as a CID-keyed font of `ros`, the plug-in's resources in `resources`;
// answers the font's path.
QString exportCID(Export& e, const std::shared_ptr<VQFont>& font, const QString& ros, const QString& resources) {
  font->setCustomParameter(ros, "ROS");
  VQInstance* inst = addInstance(*font, "Regular", 400);
  VQExportInstanceOperation::setResourcesFolder(resources);
  e.run(font, inst);
  return e.font();
}

TEST(CIDExport, IdentityCollection) {
  CIDFont f;
  Export e;
  const QString path = exportCID(e, f.font, "Adobe-Identity-0", sourceFile("plugins/opentype/features/resources"));
  ASSERT_TRUE(e.delegate->errors.empty()) << e.errors();
  expectSanitized(path);
  const QJsonObject facts = cidFacts(path);
  EXPECT_EQ(facts["ros"].toArray(), (QJsonArray{"Adobe", "Identity", 0}));
  // Glyph order: space, H, o, T after the .notdef the export adds; CIDs count from 1.
  EXPECT_EQ(facts["cmap"].toObject()["0048"].toString(), "cid00002");
  EXPECT_EQ(facts["cmap"].toObject()["0054"].toString(), "cid00004");
}

TEST(CIDExport, Japan1CollectionFromTheCMap) {
  const QString cmap = "/usr/share/poppler/cMap/Adobe-Japan1/UniJIS-UTF32-H";
  if (!QFileInfo::exists(cmap)) GTEST_SKIP() << "poppler-data is not installed";
  CIDFont f;
  QTemporaryDir resources;
  QFile::copy(sourceFile("plugins/opentype/features/resources/notDef.plist"), resources.filePath("notDef.plist"));
  QFile::copy(cmap, resources.filePath("cmapAdobe-Japan1.txt"));
  Export e;
  const QString path = exportCID(e, f.font, "Adobe, Japan1, 6", resources.path());
  ASSERT_TRUE(e.delegate->errors.empty()) << e.errors();
  expectSanitized(path);
  const QJsonObject facts = cidFacts(path);
  EXPECT_EQ(facts["ros"].toArray(), (QJsonArray{"Adobe", "Japan1", 6}));
  // In Adobe-Japan1, U+0020 is CID 1, "H" CID 41, "T" CID 53 and "o" CID 80.
  const QJsonObject map = facts["cmap"].toObject();
  EXPECT_EQ(map["0020"].toString(), "cid00001");
  EXPECT_EQ(map["0048"].toString(), "cid00041");
  EXPECT_EQ(map["0054"].toString(), "cid00053");
  EXPECT_EQ(map["006F"].toString(), "cid00080");
}

}  // namespace
