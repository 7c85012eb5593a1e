// Node connections of freshly read real fonts: checked on several threads at once, or by the
// post-read step, they come out exactly as checked one layer at a time, and they announce nothing
// while the font gathers.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QUrl>

#include "core/model/VQImportSupport.h"
#include "core/model/VQModel.h"
#include "platform/Error.h"
#include "plugins/opentype/import/VQOtfImporter.h"
#include "plugins/opentype/t1source/VQExternalTools.h"

namespace {

struct FontCase {
  const char* name;
  const char* path;
  int face;  // -1: not a collection
};

void PrintTo(const FontCase& c, std::ostream* os) { *os << c.name; }

// The font as the import leaves it before its post-read step (outlines read; the outline dump of a
// PostScript-flavoured font has marked its smooth joins already), with the importer that read it.
struct ReadOutlines {
  std::shared_ptr<VQFont> font;
  std::unique_ptr<VQOtfImporter> importer;
};
ReadOutlines readOutlines(const FontCase& c) {
  VQExternalTools::setToolsFolder(QStringLiteral(MORVANE_TOOLS_DIR));
  ReadOutlines read{std::make_shared<VQFont>(), nullptr};
  read.font->disableUpdateInterface();
  read.importer = std::make_unique<VQOtfImporter>(read.font, QUrl::fromLocalFile(QString::fromLatin1(c.path)));
  if (c.face >= 0) read.importer->setFontIndex(c.face);
  platform::Error error;
  if (!read.importer->readInfoError(&error) || !read.importer->readMetricsError(&error) ||
      !read.importer->readGlyphDataError(&error)) {
    ADD_FAILURE() << c.name << ": " << error.toString().toStdString();
    return {};
  }
  return read;
}

// The connections the file gives: neither outline format stores any, so every node is sharp.
void asInTheFile(VQLayer& layer) {
  for (const auto& path : layer.paths())
    for (const auto& node : path->nodes()) node->setConnection(SHARP);
}

class RealFontConnections : public ::testing::TestWithParam<FontCase> {};

TEST_P(RealFontConnections, SeveralThreadsGiveWhatOneLayerAtATimeGives) {
  const FontCase& c = GetParam();
  if (!QFileInfo::exists(QString::fromLatin1(c.path))) GTEST_SKIP() << c.path << " is not installed";
  const std::shared_ptr<VQFont> font = readOutlines(c).font;
  ASSERT_TRUE(font);
  // The same outlines twice: the font's own layers for the threads, copies one at a time.
  std::vector<VQLayer*> layers;
  std::vector<std::unique_ptr<VQLayer>> copies;
  size_t sharpBefore = 0;
  for (const auto& glyph : font->vezozu())
    for (const auto& layer : glyph->layerList()) {
      asInTheFile(*layer);
      layers.push_back(layer.get());
      copies.push_back(layer->copy());
      for (const auto& path : layer->paths())
        for (const auto& node : path->nodes()) sharpBefore += !node->isSmooth();
    }
  ASSERT_GT(layers.size(), 256u * 3) << "enough layers for several threads";
  for (const auto& copy : copies) importsupport::checkConnections(*copy);
  importsupport::checkConnections(layers, 4);
  size_t marked = 0, differ = 0;
  for (size_t i = 0; i < layers.size(); ++i) {
    const auto& paths = layers[i]->paths();
    const auto& expected = copies[i]->paths();
    ASSERT_EQ(paths.size(), expected.size());
    for (size_t p = 0; p < paths.size(); ++p) {
      ASSERT_EQ(paths[p]->countOfNodes(), expected[p]->countOfNodes());
      for (size_t n = 0; n < paths[p]->countOfNodes(); ++n) {
        const VQNode* got = paths[p]->nodes()[n].get();
        const VQNode* want = expected[p]->nodes()[n].get();
        if (got->connection() != want->connection() || got->position() != want->position() || got->type() != want->type())
          ++differ;
        marked += got->isSmooth();
      }
    }
  }
  EXPECT_EQ(differ, 0u) << c.name;
  // The font has joins to mark, so the comparison means something.
  EXPECT_GT(marked, 100u) << c.name;
  EXPECT_GT(sharpBefore, marked) << c.name;
  // Reading only on the threads: nothing was announced, and the gathered marks go nowhere odd.
  font->enableUpdateInterface();
}

// The whole post-read step, whose quiet layers are made ready on other threads while it goes on
// (or were checked as the outline dump was read): once it answers, every layer's connections are
// those its copy, as the file gives it, gets checked on its own, and every layer takes updates
// again.
TEST_P(RealFontConnections, PostReadStepLeavesWhatOneLayerAtATimeGives) {
  const FontCase& c = GetParam();
  if (!QFileInfo::exists(QString::fromLatin1(c.path))) GTEST_SKIP() << c.path << " is not installed";
  const ReadOutlines read = readOutlines(c);
  ASSERT_TRUE(read.font);
  const std::shared_ptr<VQFont>& font = read.font;
  VQOtfImporter& importer = *read.importer;
  platform::Error error;
  std::vector<std::unique_ptr<VQLayer>> copies;
  for (const auto& glyph : font->vezozu())
    for (const auto& layer : glyph->layerList()) {
      copies.push_back(layer->copy());
      asInTheFile(*copies.back());
      importsupport::checkConnections(*copies.back());
    }
  ASSERT_TRUE(importer.readPostReadError(&error)) << error.toString().toStdString();
  size_t index = 0, marked = 0, differ = 0, waiting = 0;
  for (const auto& glyph : font->vezozu())
    for (const auto& layer : glyph->layerList()) {
      ASSERT_LT(index, copies.size());
      const VQLayer& expected = *copies[index++];
      waiting += layer->changesQuietly();
      ASSERT_EQ(layer->paths().size(), expected.paths().size());
      for (size_t p = 0; p < layer->paths().size(); ++p) {
        const auto& got = layer->paths()[p]->nodes();
        const auto& want = expected.paths()[p]->nodes();
        ASSERT_EQ(got.size(), want.size());
        for (size_t n = 0; n < got.size(); ++n) {
          differ += got[n]->connection() != want[n]->connection();
          marked += got[n]->isSmooth();
        }
      }
    }
  EXPECT_EQ(index, copies.size()) << c.name;
  EXPECT_EQ(differ, 0u) << c.name;
  EXPECT_EQ(waiting, 0u) << c.name;
  EXPECT_GT(marked, 100u) << c.name;
  font->enableUpdateInterface();
}

INSTANTIATE_TEST_SUITE_P(
    Fonts, RealFontConnections,
    ::testing::Values(FontCase{"DejaVuSans", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", -1},
                      FontCase{"NimbusSans", "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf", -1},
                      FontCase{"NotoSansSignWriting", "/usr/share/fonts/truetype/noto/NotoSansSignWriting-Regular.ttf", -1}),
    [](const ::testing::TestParamInfo<FontCase>& info) { return std::string(info.param.name); });

}  // namespace
