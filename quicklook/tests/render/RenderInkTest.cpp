// Previews drawn in-process with a given sample list, so that right-to-left and CJK samples are
// laid out as on a system that has one: ink where each glyph goes.
#include "platform/GraphicsContext.h"
#include "quicklook/render/VQQLFontLoaderLayout.h"
#include "quicklook/tests/render/RenderTestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace ql;

namespace {

rt::Picture previewOf(const std::string& text, const QVariantMap& samples, const QString& keepAs) {
  QTemporaryDir dir;
  const QString path = dir.filePath("t.morvane");
  rt::writeText(path, text);
  VQQLFontLoaderLayout loader;
  if (!loader.importFontFromURL(path)) return {};
  loader.setLongSamples(samples);
  const QSizeF size = loader.layoutPreview();
  QImage image(QSize(int(size.width() / 4), int(size.height() / 4)), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  {
    platform::GraphicsContext context(&image, size);
    context.setFillColor(platform::Color::textColor());
    loader.drawPreview(context);
  }
  const QString file = dir.filePath(keepAs);
  image.save(file);
  rt::keep(file);
  return {image, size};
}

rt::Glyph letter(const std::string& name, const std::string& uni, double width) {
  return {name, uni, {rt::boxLetter("M1", 50, 0, width - 50, 700, width)}, {}};
}

}  // namespace

TEST(PreviewInk, RightToLeftSampleRunsFromTheRight) {
  const std::string doc = rt::document({{"M1"}}, {letter("ain", "0639", 500), letter("alef", "0627", 300)});
  // Line 1: ain then alef leftwards; line 2: alef then ain. Each line is 800 wide; canvas 1100 x 2200.
  rt::Picture p = previewOf(doc, {{"ar", QStringLiteral("\u0639\u0627\n\u0627\u0639")}}, "preview-rtl.png");
  ASSERT_TRUE(p.valid());
  ASSERT_EQ(p.canvas, QSizeF(1100, 2200));
  // Both lines centred, 150 units from either edge: line 1 (baseline 1300) has ain at 450 and
  // alef left of it at 150.
  EXPECT_TRUE(p.ink(450 + 80, 1300 + 350));
  EXPECT_TRUE(p.clear(450 + 250, 1300 + 350));  // ain's counter
  EXPECT_TRUE(p.ink(150 + 80, 1300 + 350));     // alef, left of ain
  // Line 2 (baseline 300): alef at 650, ain at 150.
  EXPECT_TRUE(p.ink(650 + 80, 300 + 350));
  EXPECT_TRUE(p.ink(150 + 80, 300 + 350));
  EXPECT_TRUE(p.clear(150 + 250, 300 + 350));
  // Nothing is cut at the edges: the margins stay clear and the glyphs' outer edges are inked.
  for (double y : {300.0 + 350, 1300.0 + 350}) {
    EXPECT_TRUE(p.clear(100, y));
    EXPECT_TRUE(p.clear(1000, y));
    EXPECT_TRUE(p.ink(150 + 55, y));
    EXPECT_TRUE(p.ink(950 - 55, y));
  }
}

TEST(PreviewInk, CjkSampleIsCentredLineByLine) {
  const std::string doc = rt::document({{"M1"}}, {letter("han", "6C49", 900), letter("zi", "5B57", 900)});
  rt::Picture p = previewOf(doc, {{"zh-Hans", QStringLiteral("\u6C49\u5B57\n\u5B57")}}, "preview-cjk.png");
  ASSERT_TRUE(p.valid());
  ASSERT_EQ(p.canvas, QSizeF(2000, 2200));
  // Line 1: shift (2000 - 1900) / 2 - 100 = -50: han at 50, zi at 950.
  EXPECT_TRUE(p.ink(50 + 100, 1300 + 350));
  EXPECT_TRUE(p.clear(50 + 450, 1300 + 350));
  EXPECT_TRUE(p.ink(950 + 100, 1300 + 350));
  // Line 2 starts at 200 and ends at 1100: shift 350, zi at 550.
  EXPECT_TRUE(p.ink(550 + 100, 300 + 350));
  EXPECT_TRUE(p.clear(550 + 450, 300 + 350));
  EXPECT_TRUE(p.clear(300, 300 + 350));
  EXPECT_TRUE(p.clear(1700, 300 + 350));
}
