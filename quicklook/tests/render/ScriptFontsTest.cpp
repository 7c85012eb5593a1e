// Thumbnails and previews of real fonts without Latin letters, imported from Debian's Noto fonts
// (quicklook/tests/fixtures/noto-*.morvane hold the glyphs our samples use): both show ink, inside
// the canvas, in the font's own script.
#include "platform/GraphicsContext.h"
#include "quicklook/render/VQQLFontLoaderLayout.h"
#include "quicklook/tests/render/RenderTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace ql;

namespace {

QString fixture(const char* name) {
  return QDir(qEnvironmentVariable("MORVANE_SOURCE_DIR")).absoluteFilePath(QStringLiteral("quicklook/tests/fixtures/") +
                                                                           QString::fromLatin1(name));
}

struct Drawn {
  QImage image;
  QSizeF canvas;
  size_t glyphs = 0;
  bool rtl = false;
  QString text;
  std::vector<QPointF> positions;
};

// One picture at the thumbnailer's size, black on white.
Drawn draw(const QString& path, bool preview, const QString& keepAs) {
  Drawn d;
  VQQLFontLoaderLayout loader;
  if (!loader.importFontFromURL(path)) return d;
  d.canvas = preview ? loader.layoutPreview() : loader.layoutThumbnail();
  d.glyphs = loader.cachedVezozu().size();
  d.rtl = loader.RTL();
  d.text = loader.sampleText();
  d.positions = loader.cachedVezozuPosition();
  if (!(d.canvas.width() > 200)) return d;
  const double scale = (preview ? 1024.0 : 256.0) / std::max(d.canvas.width(), d.canvas.height());
  d.image = QImage(QSize(int(d.canvas.width() * scale), int(d.canvas.height() * scale)), QImage::Format_ARGB32_Premultiplied);
  d.image.fill(Qt::white);
  {
    platform::GraphicsContext context(&d.image, d.canvas);
    context.setFillColor(platform::Color::blackColor());
    if (preview) loader.drawPreview(context);
    else loader.drawThumbnail(context);
  }
  QTemporaryDir dir;
  const QString file = dir.filePath(keepAs);
  d.image.save(file);
  rt::keep(file);
  return d;
}

// Share of dark pixels, and whether any touches the picture's edge.
double inkShare(const QImage& image, bool* touchesEdge) {
  size_t dark = 0;
  *touchesEdge = false;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qGray(image.pixel(x, y)) < 128) {
        ++dark;
        if (x == 0 || y == 0 || x == image.width() - 1 || y == image.height() - 1) *touchesEdge = true;
      }
  return image.isNull() ? 0 : double(dark) / (double(image.width()) * image.height());
}

void expectInkInScript(const QString& path, const char* key, bool rtl) {
  const QString name = QFileInfo(path).completeBaseName();
  const Drawn thumb = draw(path, false, name + "-thumbnail.png");
  ASSERT_FALSE(thumb.image.isNull()) << key << ": no thumbnail";
  EXPECT_EQ(thumb.glyphs, 2u) << key;
  bool edge = false;
  EXPECT_GT(inkShare(thumb.image, &edge), 0.02) << key;
  EXPECT_FALSE(edge) << key;

  const Drawn preview = draw(path, true, name + "-preview.png");
  ASSERT_FALSE(preview.image.isNull()) << key << ": no preview";
  EXPECT_EQ(preview.text, systemLongSamples().value(QString::fromLatin1(key)).toString()) << key;
  EXPECT_EQ(preview.rtl, rtl) << key;
  EXPECT_GT(preview.glyphs, 20u) << key;
  // Right to left: the first letter stands right of the second.
  ASSERT_GE(preview.positions.size(), 2u) << key;
  EXPECT_EQ(preview.positions[0].y(), preview.positions[1].y()) << key;
  EXPECT_EQ(preview.positions[0].x() > preview.positions[1].x(), rtl) << key;
  EXPECT_GT(inkShare(preview.image, &edge), 0.02) << key;
  EXPECT_FALSE(edge) << key << ": a glyph is cut at the canvas edge";
}

}  // namespace

TEST(ScriptFonts, NotoSansArabicAndHebrewShowTheirOwnScript) {
  expectInkInScript(fixture("noto-sans-arabic.morvane"), "ar", true);
  expectInkInScript(fixture("noto-sans-hebrew.morvane"), "he", true);
}

TEST(ScriptFonts, NotoSansCjkImportedShowsInk) {
  // The large CJK font is installed only for benchmarks (scripts/setup --bench); it is imported
  // here with the OpenType plug-in through the import benchmark's program.
  const QString font = QStringLiteral("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc");
  const QString importer =
      QDir(qEnvironmentVariable("MORVANE_BUILD_DIR")).absoluteFilePath(QStringLiteral("bench/sfnt_read/sfnt_read"));
  if (!QFileInfo::exists(font) || !QFileInfo::exists(importer)) GTEST_SKIP() << "no Noto Sans CJK or no importer";
  QTemporaryDir dir;
  const QString doc = dir.filePath(QStringLiteral("noto-sans-cjk.morvane"));
  QProcess p;
  p.start(importer, {QStringLiteral("--import"), font, QStringLiteral("--save"), doc});
  ASSERT_TRUE(p.waitForFinished(300000));
  ASSERT_TRUE(QFileInfo::exists(doc)) << p.readAllStandardError().toStdString();
  for (bool preview : {false, true}) {
    const Drawn d = draw(doc, preview, preview ? "noto-sans-cjk-preview.png" : "noto-sans-cjk-thumbnail.png");
    ASSERT_FALSE(d.image.isNull()) << preview;
    // It has "R", "A" and "g": the Latin sample and "Ag", laid out as for any Latin font (whose
    // "g" may reach below the master's descender and the canvas).
    bool edge = false;
    EXPECT_GT(inkShare(d.image, &edge), 0.01) << preview;
  }
}
