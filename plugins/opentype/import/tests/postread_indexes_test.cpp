// The post-read step changes names and values through the font's setters only and then skips
// rebuilding the font's lookups: after real imports, each glyph's name and each value it carries
// find what a fresh rebuild finds, with nice names and with the file's names, with the naming
// work on one thread and on several.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <algorithm>

#include "plugins/opentype/import/VQOtfImporter.h"
#include "plugins/opentype/import/tests/import_test_util.h"

namespace {

// What each name and each carried value finds, glyph by glyph.
std::vector<const VQGlyph*> lookups(const VQFont& font) {
  std::vector<const VQGlyph*> out;
  for (const auto& g : font.vezozu()) {
    out.push_back(font.glyphForName(g->name()));
    for (const QString& value : g->unicodes()) out.push_back(font.glyphForUnicode(value));
  }
  return out;
}

// The steps the plug-in runs, with the first face of a collection (no face chooser).
std::shared_ptr<VQFont> importFirstFace(const QString& path, bool keepNames, platform::Error* error) {
  VQExternalTools::setToolsFolder(QStringLiteral(MORVANE_TOOLS_DIR));
  auto font = std::make_shared<VQFont>();
  font->setDisablesNiceNames(keepNames);
  VQOtfImporter importer(font, QUrl::fromLocalFile(path));
  if (path.endsWith(QLatin1String(".ttc"))) importer.setFontIndex(0);
  if (!importer.readInfoError(error) || !importer.readMetricsError(error) || !importer.readGlyphDataError(error) ||
      !importer.readPostReadError(error))
    return nullptr;
  return font;
}

TEST(PostReadIndexes, LookupsAfterARealImportAreThoseOfARebuild) {
  struct Restore {
    ~Restore() { VQOtfImporter::setNamingThreads(-1); }
  } restore;
  int imported = 0;
  for (const char* path : {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf",
                           "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"}) {
    if (!QFileInfo::exists(QLatin1String(path))) continue;
    // The large font (whose naming work goes to several threads) once: reading its outlines
    // takes most of the time.
    const bool large = QLatin1String(path).endsWith(QLatin1String(".ttc"));
    for (const bool keep : {false, true})
      for (const int threads : {0, 1}) {
        if (large && (keep || !threads)) continue;
        VQOtfImporter::setNamingThreads(threads);
        platform::Error error;
        const auto font = importFirstFace(QString::fromLatin1(path), keep, &error);
        ASSERT_TRUE(font) << path << " " << error.toString().toStdString();
        const std::vector<const VQGlyph*> kept = lookups(*font);
        ASSERT_GT(font->countOfVezozu(), 0u);
        EXPECT_EQ(std::count(kept.begin(), kept.end(), nullptr), 0) << path;
        font->resetCache();
        EXPECT_EQ(lookups(*font), kept) << path << " keep " << keep << " threads " << threads;
        ++imported;
      }
  }
  if (!imported) GTEST_SKIP() << "none of the real fonts is installed";
}

}  // namespace
