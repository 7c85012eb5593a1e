// CID-keyed fonts through the built plug-in bundle: the CID map files made from poppler-data's
// CMaps sit in its resources, and a CID-keyed CFF font of the Adobe-Japan1 collection (made with
// fontTools) imports with the CIDs, Unicode values and names fontTools and the map give.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include "core/model/VQModel.h"
#include "core/plugin/MorvaneFileFormat.h"
#include "platform/Bundle.h"
#include "platform/UserDefaults.h"
#include "plugins/opentype/import/tests/import_test_util.h"

namespace {

const QString kResources = QStringLiteral(OPENTYPE_BUNDLE "/Contents/Resources");

QString fixtureScript() { return QStringLiteral(IMPORT_TESTS_DIR "/cid_fixture.py"); }

QByteArray python(const QStringList& arguments, QString* problem = nullptr) {
  QProcess p;
  p.start(QStringLiteral("/usr/bin/python3"), arguments);
  if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    if (problem) *problem = QString::fromUtf8(p.readAllStandardError());
    return {};
  }
  return p.readAllStandardOutput();
}

// The CMaps of poppler-data the maps are made from.
struct Collection {
  const char* ros;
  const char* cmap;
};
constexpr Collection kCollections[] = {{"Adobe-Japan1", "UniJIS-UTF32-H"},
                                       {"Adobe-GB1", "UniGB-UTF32-H"},
                                       {"Adobe-CNS1", "UniCNS-UTF32-H"},
                                       {"Adobe-Korea1", "UniKS-UTF32-H"}};

QString cmapPath(const Collection& c) {
  return QStringLiteral("/usr/share/poppler/cMap/%1/%2").arg(QLatin1String(c.ros), QLatin1String(c.cmap));
}

struct MapLine {
  int cid;
  QString name;
  uint codePoint;
};

// The lines of a map file that carry an entry; *malformed counts those that carry a tab but are
// not "CID, name, code point".
QList<MapLine> readMapFile(const QString& path, int* malformed) {
  QList<MapLine> lines;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return lines;
  for (const QByteArray& raw : file.readAll().split('\n')) {
    if (!raw.contains('\t')) continue;
    const QList<QByteArray> f = raw.split('\t');
    bool cidOk = false, codeOk = false;
    const MapLine line{f.value(0).toInt(&cidOk), QString::fromLatin1(f.value(1)), f.value(2).toUInt(&codeOk, 16)};
    if (f.size() != 3 || !cidOk || !codeOk || line.name.isEmpty()) {
      ++*malformed;
      continue;
    }
    lines << line;
  }
  return lines;
}

// Code point -> CID of a CMap as the fixture script reads it (fontTools reads no CMaps).
QHash<uint, int> cmapByPython(const QString& path) {
  const QByteArray json = python({fixtureScript(), QStringLiteral("cmap"), path});
  QHash<uint, int> out;
  const QJsonObject o = QJsonDocument::fromJson(json).object();
  for (auto it = o.begin(); it != o.end(); ++it) out.insert(it.key().toUInt(), it.value().toInt());
  return out;
}

TEST(CIDMapFiles, EveryCollectionHasItsMapInTheBundle) {
  int checked = 0;
  for (const Collection& c : kCollections) {
    if (!QFileInfo::exists(cmapPath(c))) continue;
    SCOPED_TRACE(c.ros);
    const QString path = kResources + QStringLiteral("/MapFile%1.txt").arg(QLatin1String(c.ros));
    ASSERT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    int malformed = 0;
    const QList<MapLine> lines = readMapFile(path, &malformed);
    EXPECT_EQ(malformed, 0);
    ASSERT_GT(lines.size(), 5000);
    // Every line's CID is the one the CMap gives its code point; lines go in CID order; each
    // name stands once.
    const QHash<uint, int> cmap = cmapByPython(cmapPath(c));
    ASSERT_FALSE(cmap.isEmpty());
    QSet<QString> names;
    QSet<int> cids;
    for (qsizetype i = 0; i < lines.size(); ++i) {
      const MapLine& l = lines[i];
      EXPECT_EQ(cmap.value(l.codePoint, -1), l.cid) << l.codePoint;
      if (i) EXPECT_LE(lines[i - 1].cid, l.cid) << i;
      EXPECT_FALSE(names.contains(l.name)) << l.name.toStdString();
      names.insert(l.name);
      cids.insert(l.cid);
    }
    // Nearly every CID the CMap reaches is named.
    EXPECT_GT(cids.size(), QSet<int>(cmap.begin(), cmap.end()).size() * 9 / 10);
    // The Latin letters of the collection carry their usual names.
    const MapLine* a = nullptr;
    for (const MapLine& l : lines)
      if (l.codePoint == 0x41) a = &l;
    ASSERT_TRUE(a);
    EXPECT_EQ(a->name, QStringLiteral("A"));
    EXPECT_EQ(a->cid, cmap.value(0x41));
    ++checked;
  }
  if (!checked) GTEST_SKIP() << "poppler-data is not installed";
  // The readers' licence note leads the file and reads as no entry.
  QFile japan(kResources + QStringLiteral("/MapFileAdobe-Japan1.txt"));
  ASSERT_TRUE(japan.open(QIODevice::ReadOnly));
  EXPECT_TRUE(japan.readLine().startsWith("%%"));
}

// Through the bundle, as the application opens fonts.
std::shared_ptr<VQFont> importThroughBundle(const QString& path, platform::Error* error) {
  qputenv("MORVANE_TOOLS_DIR", MORVANE_TOOLS_DIR);
  static auto bundle = platform::Bundle::bundleWithPath(QStringLiteral(OPENTYPE_BUNDLE));
  if (!bundle) return nullptr;
  const platform::ClassInfo cls = bundle->principalClass();
  auto format = cls.factory ? std::dynamic_pointer_cast<MorvaneFileFormat>(cls.factory()) : nullptr;
  if (!format) return nullptr;
  return format->fontFromURL(QUrl::fromLocalFile(path), QStringLiteral("public.opentype-font"), error);
}

class CIDImport : public ::testing::TestWithParam<bool> {};

TEST_P(CIDImport, CIDsNamesAndUnicodesAgreeWithFontToolsAndTheMap) {
  const bool keep = GetParam();
  const QString mapPath = kResources + QStringLiteral("/MapFileAdobe-Japan1.txt");
  if (!QFileInfo::exists(cmapPath(kCollections[0]))) GTEST_SKIP() << "poppler-data is not installed";
  ASSERT_TRUE(QFileInfo::exists(mapPath));
  QTemporaryDir dir;
  const QString font = dir.filePath(QStringLiteral("cid.otf"));
  QString problem;
  python({fixtureScript(), QStringLiteral("build"), font}, &problem);
  ASSERT_TRUE(QFileInfo::exists(font)) << problem.toStdString();
  const QJsonObject reference = QJsonDocument::fromJson(python({fixtureScript(), QStringLiteral("read"), font})).object();
  ASSERT_EQ(reference.value("ros").toString(), QStringLiteral("Adobe-Japan1-7"));
  const QJsonArray order = reference.value("glyphOrder").toArray();
  const QJsonObject unicodes = reference.value("unicodes").toObject();
  int malformed = 0;
  QHash<QString, QString> mapNames;  // "cid%05d" -> the first name of the CID
  for (const MapLine& l : readMapFile(mapPath, &malformed)) {
    const QString cid = QStringLiteral("cid%1").arg(l.cid, 5, 10, QLatin1Char('0'));
    if (!mapNames.contains(cid)) mapNames.insert(cid, l.name);
  }

  importtest::KeepNames setting(keep);
  platform::Error error;
  auto imported = importThroughBundle(font, &error);
  ASSERT_TRUE(imported) << error.toString().toStdString();
  EXPECT_EQ(imported->customValueForKey(QStringLiteral("ROS")).toString(), QStringLiteral("Adobe-Japan1-7"));
  ASSERT_EQ(imported->countOfVezozu(), size_t(order.size()));
  QStringList finalNames;
  for (qsizetype i = 0; i < order.size(); ++i) {
    const QString cid = order[i].toString();
    SCOPED_TRACE(cid.toStdString());
    const VQGlyph* glyph = imported->glyphAtIndex(size_t(i));
    // The glyph keeps its CID name in its note when renamed, and keeps its place.
    EXPECT_EQ(glyph->note().isEmpty() ? glyph->name() : glyph->note(), cid);
    QStringList expectedUnicodes;
    for (const auto& u : unicodes.value(cid).toArray()) expectedUnicodes << u.toString();
    EXPECT_EQ(glyph->unicodes(), expectedUnicodes);
    QString expectedName = mapNames.value(cid, cid);
    // CID 8001 is in no CMap: the file's name stays when kept, else the substitution names it.
    if (cid == QLatin1String("cid08001") && !keep) expectedName = QStringLiteral("A.salt");
    EXPECT_EQ(glyph->name(), expectedName);
    finalNames << glyph->name();
  }
  // Names anyone can check: U+0020 and U+00A0 reach CID 1, named by the lower; CID 2 is named
  // although the font maps no character to it.
  EXPECT_EQ(imported->glyphAtIndex(1)->name(), QStringLiteral("space"));
  EXPECT_EQ(imported->glyphAtIndex(2)->name(), QStringLiteral("exclam"));
  EXPECT_EQ(imported->glyphAtIndex(3)->name(), QStringLiteral("A"));
  // CID 1200 is named for U+4E00, not for the Kangxi radical U+2F00 that decomposes to it.
  EXPECT_EQ(imported->glyphAtIndex(6)->name(), QStringLiteral("uni4E00"));
  const VQCustomParameter* glyphOrder = imported->customParameterForKey(QStringLiteral("glyphOrder"));
  ASSERT_EQ(glyphOrder != nullptr, keep);
  if (glyphOrder) EXPECT_EQ(glyphOrder->customValue().toStringList(), finalNames);
}

INSTANTIATE_TEST_SUITE_P(Setting, CIDImport, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "KeepNames" : "NiceNames"); });

}  // namespace
