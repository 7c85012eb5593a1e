// The glyph set after the glyph order changes: a set of a large font is let go on another thread.
// Whatever happens to it there, the next set answers with the new names and the same outlines,
// and a font dropped right after letting a set go waits for it.
#include <QFileInfo>
#include <QJsonDocument>
#include <gtest/gtest.h>

#include "fonttools/sfnt/GlyphSet.h"
#include "fonttools/sfnt/TTFont.h"
#include "fonttools/tests/TestSupport.h"

using namespace fonttools;

namespace {

QByteArray outline(TTGlyph* glyph) {
  test::RecordingPen pen;
  if (!glyph || !glyph->draw(pen)) return "(none)";
  return QJsonDocument(pen.ops).toJson(QJsonDocument::Compact);
}

}  // namespace

TEST(GlyphSetRelease, NewNamesSameOutlinesAfterEveryChangeOfOrder) {
  // Below and above the size from which a set is let go on another thread.
  const char* const fonts[] = {"/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf",
                               "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                               "/usr/share/fonts/truetype/noto/NotoSansSignWriting-Regular.ttf"};
  int tried = 0;
  for (const char* path : fonts) {
    if (!QFileInfo::exists(QString::fromLatin1(path))) continue;
    ++tried;
    platform::Error error;
    std::unique_ptr<TTFont> font = TTFont::initWithPath(QString::fromLatin1(path), &error);
    ASSERT_TRUE(font) << path << ": " << error.toString().toStdString();
    const size_t count = font->glyphOrder().size();
    ASSERT_GT(count, 1000u) << path;
    // Every glyph object made, and a sample of outlines recorded, under the file's names.
    std::vector<QByteArray> outlines;
    const std::vector<std::string> fileNames = font->glyphOrder();
    for (size_t i = 0; i < count; ++i) {
      TTGlyph* glyph = font->vezozUet().glyphAt(int(i));
      ASSERT_TRUE(glyph) << path << " glyph " << i;
      ASSERT_EQ(glyph->name(), fileNames[i]);
      if (i % 97 == 0) outlines.push_back(outline(glyph));
    }
    // The objects share blocks: those made later left the earlier ones whole, and a glyph asked
    // for again is the same object.
    for (size_t i = count; i-- > 0;) {
      TTGlyph* glyph = font->vezozUet().glyphAt(int(i));
      ASSERT_EQ(glyph, font->vezozUet().glyph(fileNames[i])) << path << " glyph " << i;
      ASSERT_EQ(glyph->name(), fileNames[i]) << path;
      ASSERT_EQ(glyph->glyphID(), int(i)) << path;
    }
    // Renamed three times in a row (a set let go while the last may still be going), taken
    // back once: each time the set is made again with the names of the moment.
    for (int round = 0; round < 4; ++round) {
      std::vector<std::string> names;
      if (round == 3) {
        names = font->takeGlyphOrder();
        ASSERT_EQ(names.size(), count);
        for (auto& name : names) name += ".t";
      } else {
        for (size_t i = 0; i < count; ++i) names.push_back("r" + std::to_string(round) + "_" + fileNames[i]);
      }
      font->setGlyphOrder(names);
      for (size_t i = 0; i < count; i += 13) {
        TTGlyph* byName = font->vezozUet().glyph(names[i]);
        ASSERT_TRUE(byName) << path << " round " << round << ": " << names[i];
        EXPECT_EQ(byName->name(), names[i]);
        EXPECT_EQ(byName->glyphID(), int(i));
      }
      for (size_t i = 0, k = 0; i < count; i += 97, ++k)
        ASSERT_EQ(outline(font->vezozUet().glyphAt(int(i))), outlines[k]) << path << " round " << round << " glyph " << i;
      // The file's names no longer find a glyph (an unchanged one would find the old object).
      EXPECT_FALSE(font->vezozUet().contains(fileNames[count - 1])) << path;
    }
    // Let go and dropped at once: the font waits for the set's thread.
    font->setGlyphOrder(fileNames);
    font.reset();
  }
  if (!tried) GTEST_SKIP() << "none of the fonts is installed";
}
