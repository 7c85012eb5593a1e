// Colour tables on import, from a font fontTools builds (COLR 0 with CPAL, sbix strikes of 20 and
// 40 pixels, SVG documents, one compressed, one for a range): the layers, palettes and image
// files the model gets; damaged colour tables leave the font opening with a warning.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "core/model/VQModel.h"
#include "fonttools/sfnt/Binary.h"
#include "plugins/opentype/import/tests/import_test_util.h"

using importtest::importFont;

namespace {

QString colourScript() { return QStringLiteral(IMPORT_TESTS_DIR "/../../../../fonttools/tests/colour_tables.py"); }

QByteArray python(const QStringList& args) {
  QProcess p;
  p.start(QStringLiteral("/usr/bin/python3"), QStringList{colourScript()} + args);
  if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    ADD_FAILURE() << p.readAllStandardError().toStdString();
    return {};
  }
  return p.readAllStandardOutput();
}

QStringList layerNames(const VQGlyph& g) {
  QStringList names;
  for (const auto& l : g.layerList())
    if (!l->isMasterLayer()) names << l->ownName();
  return names;
}

QByteArray fileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class ColourImport : public ::testing::Test {
 protected:
  void SetUp() override {
    fontPath = dir.filePath(QStringLiteral("colour.ttf"));
    python({QStringLiteral("build"), fontPath});
    ASSERT_TRUE(QFileInfo::exists(fontPath));
    reference = QJsonDocument::fromJson(python({QStringLiteral("dump"), fontPath})).object();
  }
  QTemporaryDir dir;
  QString fontPath;
  QJsonObject reference;
};

TEST_F(ColourImport, LayersPalettesAndImages) {
  platform::Error error;
  auto font = importFont(fontPath, &error);
  ASSERT_TRUE(font) << error.toString().toStdString();
  EXPECT_NE(error.domain(), QLatin1String(platform::kMorvaneWarningDomain)) << error.toString().toStdString();
  const QString masterId = font->fontMasterAtIndex(0)->id();
  VQGlyph* A = font->glyphForName("A");
  VQGlyph* B = font->glyphForName("B");
  VQGlyph* C = font->glyphForName("C");
  ASSERT_TRUE(A && B && C);

  // COLR: layers named after their palette entry, copies of the layer vezozu.
  QStringList aColours, bColours;
  for (const QString& n : layerNames(*A))
    if (n.startsWith("Color")) aColours << n;
  for (const QString& n : layerNames(*B))
    if (n.startsWith("Color")) bColours << n;
  EXPECT_EQ(aColours, (QStringList{"Color 1", "Color 0"}));
  EXPECT_EQ(bColours, (QStringList{"Color Default", "Color 2"}));
  for (const auto& l : A->layerList())
    if (l->ownName() == "Color 1") {
      EXPECT_EQ(l->associatedMasterId(), masterId);
      EXPECT_EQ(l->bounds(), font->glyphForName("A.layer0")->layerForKey(masterId)->bounds());
    }
  // Layer vezozu without Unicode values stop exporting; A, a layer of B with its own value, stays.
  EXPECT_FALSE(font->glyphForName("A.layer0")->exports());
  EXPECT_FALSE(font->glyphForName("B.layer0")->exports());
  EXPECT_TRUE(A->exports());
  const QVariantList palettes = font->fontMasterAtIndex(0)->customValueForKey("Color Palettes").toList();
  EXPECT_EQ(palettes, (QVariantList{QVariantList{"255,0,0,255", "0,128,0,255", "0,0,255,128"},
                                    QVariantList{"51,102,153,255", "255,255,255,255", "0,0,0,0"}}));

  // sbix: each image on its own glyph, by strike, the bytes as in the font.
  const QJsonObject sbix = reference["sbix"].toObject();
  for (const char* size : {"20", "40"}) {
    SCOPED_TRACE(size);
    const QJsonObject bitmaps = sbix[size].toObject()["bitmaps"].toObject();
    for (auto it = bitmaps.begin(); it != bitmaps.end(); ++it) {
      VQGlyph* g = font->vezozu()[it.key().toInt()].get();
      const VQLayer* layer = g->existingLayerForKey(QStringLiteral("iColor %1").arg(size));
      ASSERT_TRUE(layer && layer->backgroundImage()) << g->name().toStdString();
      EXPECT_EQ(layer->ownName(), QStringLiteral("iColor %1").arg(size));
      EXPECT_EQ(layer->associatedMasterId(), masterId);
      EXPECT_EQ(QString::fromLatin1(fileBytes(layer->backgroundImage()->imagePath()).toHex()),
                it.value().toArray()[3].toString());
    }
  }
  EXPECT_FALSE(B->existingLayerForKey("iColor 20"));

  // SVG: one file per document, named after its first glyph, in "Images" beside the font.
  const QString images = QFileInfo(fontPath).absoluteDir().filePath("Images");
  EXPECT_EQ(font->tempData().value("DefaultImagePath").toString(), images);
  for (const auto& [glyph, doc] : {std::pair{A, 0}, std::pair{B, 1}}) {
    SCOPED_TRACE(glyph->name().toStdString());
    const VQLayer* svg = nullptr;
    for (const auto& l : glyph->layerList())
      if (l->ownName() == "svg") svg = l.get();
    ASSERT_TRUE(svg && svg->backgroundImage());
    EXPECT_EQ(svg->backgroundImage()->imagePath(), QDir(images).filePath(glyph->name() + ".svg"));
    EXPECT_EQ(QString::fromUtf8(fileBytes(svg->backgroundImage()->imagePath())),
              reference["SVG "].toArray()[doc].toArray()[2].toString());
  }
  EXPECT_FALSE(layerNames(*C).contains("svg"));
}

// A damaged colour table is left out with a warning naming it; the others still arrive.
TEST_F(ColourImport, DamagedTablesAreLeftOutWithAWarning) {
  QFile f(fontPath);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  QByteArray data = f.readAll();
  const auto* p = reinterpret_cast<const uint8_t*>(data.constData());
  const int numTables = fonttools::be16(p + 4);
  for (int i = 0; i < numTables; ++i) {
    const uint8_t* rec = p + 12 + 16 * i;
    if (QByteArray(reinterpret_cast<const char*>(rec), 4) != "COLR") continue;
    const uint32_t offset = fonttools::be32(rec + 8);
    data[offset + 12] = char(0x7F);  // numLayerRecords far beyond the table
  }
  f.seek(0);
  f.write(data);
  f.close();
  platform::Error error;
  auto font = importFont(fontPath, &error);
  ASSERT_TRUE(font) << error.toString().toStdString();
  EXPECT_EQ(error.domain(), QLatin1String(platform::kMorvaneWarningDomain));
  EXPECT_TRUE(error.localizedDescription().contains("COLR")) << error.toString().toStdString();
  for (const auto& l : font->glyphForName("A")->layerList()) EXPECT_FALSE(l->ownName().startsWith("Color "));
  EXPECT_TRUE(font->glyphForName("A")->existingLayerForKey("iColor 20"));
}

// The image folder may already hold the user's files: opening a font never replaces one nor writes
// through a link in it; its images take the next free names. An image folder that is itself a link
// is not written into at all, and the font still opens, with a warning.
TEST_F(ColourImport, ExistingImagesAndLinksAreLeftAlone) {
  const QString images = QFileInfo(fontPath).absoluteDir().filePath("Images");
  const QString elsewhere = dir.filePath("elsewhere");
  ASSERT_TRUE(QDir().mkpath(images));
  ASSERT_TRUE(QDir().mkpath(elsewhere));
  auto put = [](const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  };
  put(images + "/A.svg", "the user's own A");
  put(elsewhere + "/target.svg", "a file outside");
  ASSERT_TRUE(QFile::link(elsewhere + "/target.svg", images + "/B.svg"));
  ASSERT_TRUE(QFile::link(elsewhere + "/missing.svg", images + "/A.1.svg"));  // a link to nothing yet
  put(images + "/A.20.png", "the user's own picture");

  platform::Error error;
  auto font = importFont(fontPath, &error);
  ASSERT_TRUE(font) << error.toString().toStdString();
  EXPECT_NE(error.domain(), QLatin1String(platform::kMorvaneWarningDomain)) << error.toString().toStdString();
  EXPECT_EQ(fileBytes(images + "/A.svg"), "the user's own A");
  EXPECT_EQ(fileBytes(elsewhere + "/target.svg"), "a file outside");
  EXPECT_TRUE(QFileInfo(images + "/B.svg").isSymLink());
  EXPECT_FALSE(QFileInfo::exists(elsewhere + "/missing.svg"));
  EXPECT_EQ(fileBytes(images + "/A.20.png"), "the user's own picture");
  auto svgPath = [](const VQGlyph* g) {
    for (const auto& l : g->layerList())
      if (l->ownName() == "svg" && l->backgroundImage()) return l->backgroundImage()->imagePath();
    return QString();
  };
  struct Expected {
    const char* glyph;
    const char* file;
    int document;
  };
  for (const Expected& e : {Expected{"A", "A.2.svg", 0}, Expected{"B", "B.1.svg", 1}}) {
    SCOPED_TRACE(e.glyph);
    const QString path = svgPath(font->glyphForName(e.glyph));
    EXPECT_EQ(path, QDir(images).filePath(e.file));
    EXPECT_FALSE(QFileInfo(path).isSymLink());
    EXPECT_EQ(QString::fromUtf8(fileBytes(path)), reference["SVG "].toArray()[e.document].toArray()[2].toString());
  }
  const VQLayer* bitmap = font->glyphForName("A")->existingLayerForKey("iColor 20");
  ASSERT_TRUE(bitmap && bitmap->backgroundImage());
  EXPECT_EQ(bitmap->backgroundImage()->imagePath(), QDir(images).filePath("A.20.1.png"));

  // The image folder is a link to a folder elsewhere: nothing goes there.
  QTemporaryDir second;
  const QString copy = second.filePath("colour.ttf");
  ASSERT_TRUE(QFile::copy(fontPath, copy));
  const QString target = second.filePath("target");
  ASSERT_TRUE(QDir().mkpath(target));
  ASSERT_TRUE(QFile::link(target, second.filePath("Images")));
  platform::Error warning;
  auto linked = importFont(copy, &warning);
  ASSERT_TRUE(linked) << warning.toString().toStdString();
  EXPECT_EQ(warning.domain(), QLatin1String(platform::kMorvaneWarningDomain));
  EXPECT_TRUE(warning.localizedDescription().contains("Images")) << warning.toString().toStdString();
  EXPECT_TRUE(QDir(target).isEmpty());
}

}  // namespace
