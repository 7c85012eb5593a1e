// A CID-keyed font through import and export keeps the CID of every glyph: also glyphs the
// collection's map does not name (kept as "cid…" names, or renamed by their substitutions) and
// glyphs whose CID no character reaches. The fixture is made with fontTools (cid_fixture.py);
// the fixture and the exported font are read with fontTools and compared CID by CID.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrl>

#include "core/model/VQModel.h"
#include "plugins/opentype/export/tests/export_test_util.h"
#include "plugins/opentype/import/VQImportTidy.h"
#include "plugins/opentype/import/VQOtfImporter.h"

namespace {

const QString kResources = QStringLiteral(OPENTYPE_BUNDLE "/Contents/Resources");

// Per CID (".notdef" read as cid00000) the top of its outline, the font's ROS, per feature its
// single substitutions, and the CID of each character.
QJsonObject cidFacts(const QString& path) {
  bool ok = false;
  const QString out = exporttest::runProgram(
      QStringLiteral("/usr/bin/python3"),
      {QStringLiteral("-c"), QStringLiteral(R"(
import json, sys
from fontTools.pens.boundsPen import BoundsPen
from fontTools.ttLib import TTFont
font = TTFont(sys.argv[1])
cid = lambda name: "cid00000" if name == ".notdef" else name
glyphs = font.getGlyphSet()
tops = {}
for name in font.getGlyphOrder():
    pen = BoundsPen(glyphs)
    glyphs[name].draw(pen)
    tops[cid(name)] = pen.bounds[3] if pen.bounds else None
top = font["CFF "].cff.topDictIndex[0]
features = {}
if "GSUB" in font:
    table = font["GSUB"].table
    for record in table.FeatureList.FeatureRecord:
        mapping = features.setdefault(record.FeatureTag, {})
        for index in record.Feature.LookupListIndex:
            for sub in table.LookupList.Lookup[index].SubTable:
                sub = getattr(sub, "ExtSubTable", sub)
                for a, b in getattr(sub, "mapping", {}).items():
                    mapping[cid(a)] = cid(b)
cmap = {"%04X" % code: cid(name) for code, name in font.getBestCmap().items()}
print(json.dumps({"ros": "-".join(str(x) for x in getattr(top, "ROS", [])), "tops": tops, "features": features, "cmap": cmap}))
)"),
       path},
      &ok);
  if (!ok) return QJsonObject{{QStringLiteral("failure"), out}};
  return QJsonDocument::fromJson(out.toUtf8()).object();
}

// Imports as the plug-in's entry does, the CID maps taken from the built bundle.
std::shared_ptr<VQFont> importCIDFont(const QString& path, bool keepNames, platform::Error* error) {
  VQExternalTools::setToolsFolder(QStringLiteral(MORVANE_TOOLS_DIR));
  auto font = std::make_shared<VQFont>();
  font->setDisablesNiceNames(keepNames);
  font->disableUpdateInterface();
  VQOtfImporter importer(font, QUrl::fromLocalFile(path));
  importer.setCIDMapFolder(kResources);
  if (!importer.readInfoError(error) || !importer.readMetricsError(error) || !importer.readGlyphDataError(error) ||
      !importer.readPostReadError(error) || !importer.readKerningError(error))
    return nullptr;
  VQImportTidy::tidyVezozu(*font);
  font->enableUpdateInterface();
  return font;
}

struct RoundTripCase {
  bool keepNames;
  const char* ordering;  // the fixture's collection: Japan1 (with a map file) or Identity (none)
};

// The fixture font (cid_fixture.py) in `dir`, of the collection Adobe-`ordering`; empty on failure.
QString cidFixture(const QTemporaryDir& dir, const QString& ordering) {
  const QString fixture = dir.filePath(QStringLiteral("cid.otf"));
  bool ok = false;
  const QString problem = exporttest::runProgram(
      QStringLiteral("/usr/bin/python3"), {QStringLiteral(IMPORT_TESTS_DIR "/cid_fixture.py"), QStringLiteral("build"), fixture}, &ok);
  EXPECT_TRUE(ok) << problem.toStdString();
  if (!ok) return {};
  if (ordering == QLatin1String("Japan1")) return fixture;
  const QString out = exporttest::runProgram(
      QStringLiteral("/usr/bin/python3"),
      {QStringLiteral("-c"),
       QStringLiteral("import sys\nfrom fontTools.ttLib import TTFont\nf = TTFont(sys.argv[1])\n"
                      "f['CFF '].cff.topDictIndex[0].ROS = ('Adobe', sys.argv[2], 0)\nf.save(sys.argv[1])\n"),
       fixture, ordering},
      &ok);
  EXPECT_TRUE(ok) << out.toStdString();
  return ok ? fixture : QString();
}

class CIDRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(CIDRoundTrip, EveryGlyphKeepsItsCID) {
  const bool keepNames = GetParam().keepNames;
  const QString ordering = QLatin1String(GetParam().ordering);
  const QString ros = ordering == QLatin1String("Identity") ? QStringLiteral("Adobe-Identity-0") : QStringLiteral("Adobe-Japan1-7");
  if (!QFileInfo::exists(kResources + QStringLiteral("/MapFileAdobe-Japan1.txt")))
    GTEST_SKIP() << "the bundle has no Adobe-Japan1 map (poppler-data is not installed)";
  QTemporaryDir dir;
  // An identity collection's CIDs are named by no map; the fixture's are not in glyph order (34
  // follows 2).
  const QString fixture = cidFixture(dir, ordering);
  ASSERT_FALSE(fixture.isEmpty());
  const QJsonObject before = cidFacts(fixture);
  ASSERT_EQ(before.value(QStringLiteral("ros")).toString(), ros);
  ASSERT_FALSE(before.contains(QStringLiteral("failure"))) << before.value(QStringLiteral("failure")).toString().toStdString();
  // The fixture holds the cases: CID 2 that no character reaches, CID 8001 that the map does not
  // name and a substitution reaches.
  ASSERT_TRUE(before.value(QStringLiteral("tops")).toObject().contains(QStringLiteral("cid08001")));
  ASSERT_EQ(before.value(QStringLiteral("features")).toObject().value(QStringLiteral("salt")).toObject().value(QStringLiteral("cid00034")),
            QStringLiteral("cid08001"));

  platform::Error error;
  auto font = importCIDFont(fixture, keepNames, &error);
  ASSERT_TRUE(font) << error.toString().toStdString();
  ASSERT_EQ(font->customValueForKey(QStringLiteral("ROS")).toString(), ros);
  // The unnamed CID's glyph name: kept from the file, or given by its substitution (an identity
  // collection's glyphs all get names: the file has none).
  const bool fileNames = keepNames && ordering == QLatin1String("Japan1");
  EXPECT_EQ(font->glyphAtIndex(8)->name(), fileNames ? QStringLiteral("cid08001") : QStringLiteral("A.salt"));

  VQExportInstanceOperation::setResourcesFolder(kResources);
  exporttest::Export ex;
  VQInstance* instance = exporttest::addInstance(*font, QStringLiteral("Regular"), 400);
  ASSERT_TRUE(ex.run(font, instance)) << ex.errors();
  const QStringList written = ex.writtenFonts();
  ASSERT_EQ(written.size(), 1);
  exporttest::expectSanitized(written.first());
  const QJsonObject after = cidFacts(written.first());
  ASSERT_FALSE(after.contains(QStringLiteral("failure"))) << after.value(QStringLiteral("failure")).toString().toStdString();
  EXPECT_EQ(after.value(QStringLiteral("ros")).toString(), ros);
  // Every CID holds the same outline as before, and the substitutions join the same CIDs.
  auto text = [](const QJsonObject& facts, const char* key) {
    return QJsonDocument(facts.value(QLatin1String(key)).toObject()).toJson(QJsonDocument::Compact).toStdString();
  };
  EXPECT_EQ(text(after, "tops"), text(before, "tops"));
  EXPECT_EQ(text(after, "features"), text(before, "features"));
  // Each character reaches the same CID (the collection's CMap may reach more).
  const QJsonObject cmapBefore = before.value(QStringLiteral("cmap")).toObject();
  const QJsonObject cmapAfter = after.value(QStringLiteral("cmap")).toObject();
  ASSERT_EQ(cmapBefore.size(), 8);
  for (auto it = cmapBefore.begin(); it != cmapBefore.end(); ++it)
    EXPECT_EQ(cmapAfter.value(it.key()).toString(), it.value().toString()) << it.key().toStdString();
}

// A collection the bundle has no map for: the import cannot know how an export would number its
// glyphs, so every glyph but the .notdef keeps its CID as production name.
TEST(CIDImport, WithoutAMapEveryCIDIsRecorded) {
  QTemporaryDir dir;
  const QString fixture = cidFixture(dir, QStringLiteral("Unknown"));
  ASSERT_FALSE(fixture.isEmpty());
  platform::Error error;
  auto font = importCIDFont(fixture, false, &error);
  ASSERT_TRUE(font) << error.toString().toStdString();
  const QStringList cids{".notdef", "cid00001", "cid00002", "cid00034", "cid00634", "cid00843", "cid01200", "cid07887", "cid08001"};
  ASSERT_EQ(font->countOfVezozu(), size_t(cids.size()));
  EXPECT_EQ(font->glyphAtIndex(0)->production(), QString());
  for (qsizetype i = 1; i < cids.size(); ++i) EXPECT_EQ(font->glyphAtIndex(size_t(i))->production(), cids[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(Collections, CIDRoundTrip,
                         ::testing::Values(RoundTripCase{true, "Japan1"}, RoundTripCase{false, "Japan1"},
                                           RoundTripCase{true, "Identity"}, RoundTripCase{false, "Identity"}),
                         [](const auto& info) {
                           return std::string(info.param.ordering) + (info.param.keepNames ? "KeepNames" : "NiceNames");
                         });

}  // namespace
