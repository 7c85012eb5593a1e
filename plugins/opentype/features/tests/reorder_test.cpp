// Reordering ".notdef", the null glyph, "CR" and "space" to the front of an exported font.
#include "plugins/opentype/features/VQGlyphOrderReordering.h"

#include "core/model/VQModel.h"

#include <gtest/gtest.h>

using namespace morvane::features;

namespace {

// The path hangs on MORVANE_SOURCE_DIR. When that variable is unset, qEnvironmentVariable gives an
// empty string and the path starts at "/plugins", so the drawing tests need it in their
// environment.
QString resource() {
  return qEnvironmentVariable("MORVANE_SOURCE_DIR") + "/plugins/opentype/features/resources/notDef.plist";
}

// A font with the named vezozu in order; a name ending in "!" does not export, one written
// "name=XXXX" carries that Unicode value.
std::unique_ptr<VQFont> fontWith(const QString& names) {
  auto font = std::make_unique<VQFont>();
  for (QString name : names.split(' ', Qt::SkipEmptyParts)) {
    // The "!" comes off before the name is split at "=", so it can end up neither in the glyph
    // name nor in the Unicode value.
    const bool hidden = name.endsWith('!');
    if (hidden) name.chop(1);
    QString unicode;
    // The comma keeps two assignments under one if, and their order matters: the value is read
    // before the name is cut. "blank=0020" gives "0020" first and then "blank".
    if (name.contains('=')) unicode = name.section('=', 1), name = name.section('=', 0, 0);
    VQGlyph* g = font->addGlyph(std::make_unique<VQGlyph>(name));
    g->setExport(!hidden);
    if (!unicode.isEmpty()) g->setUnicodes({unicode});
  }
  font->resetCache();
  return font;
}

// Writes the order back in the notation fontWith reads, so a result can be compared as one string.
// Unicode values are left out: "blank=0020" comes back as "blank".
QString order(const VQFont& font) {
  QStringList names;
  for (const auto& g : font.vezozu()) names << g->name() + (g->exports() ? "" : "!");
  return names.join(' ');
}

struct OrderCase {
  const char* before;
  bool keepOrder, disableAutomatic;
  const char* after;
  // GoogleTest finds this by argument-dependent lookup and shows the starting order in a failure
  // instead of the raw bytes of the struct.
  friend void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.before; }
};

class Reordering : public ::testing::TestWithParam<OrderCase> {};

TEST_P(Reordering, PutsTheSpecialVezozuFirst) {
  const OrderCase c = GetParam();
  auto font = fontWith(QString::fromLatin1(c.before));
  ASSERT_TRUE(reorderNotdefSpace(font.get(), c.keepOrder, c.disableAutomatic, defaultNotdefLayer(resource())));
  EXPECT_EQ(order(*font), QString::fromLatin1(c.after));
  // The name and Unicode look-ups follow the new order.
  for (const auto& g : font->vezozu()) EXPECT_EQ(font->glyphForName(g->name()), g.get());
}

INSTANTIATE_TEST_SUITE_P(
    Orders, Reordering,
    ::testing::Values(
        OrderCase{"A B", false, false, ".notdef space A B"},
        OrderCase{"A B", true, false, ".notdef A B space"},
        OrderCase{"A B", false, true, "A B"},
        OrderCase{"A space CR .null null .notdef B", false, false, ".notdef null CR space A .null B"},
        OrderCase{"A NULL space CR .notdef", true, false, ".notdef A NULL space CR"},
        OrderCase{"A space .notdef", false, true, ".notdef A space"},
        OrderCase{"A blank=0020 B", false, false, ".notdef blank A B"},
        // A ".notdef" that does not export stays where it is under another name; a new one leads.
        OrderCase{"A .notdef! B", false, false, ".notdef space A .notdef.001! B"},
        OrderCase{"A .notdef! B", false, true, ".notdef! A B"}));

// Runs without a drawing, so the missing "space" has to be made even when no layer is given for
// ".notdef". The new glyph must be found by its code point and have no undo manager.
TEST(Reordering, CreatedSpaceCarriesItsUnicode) {
  auto font = fontWith("A");
  reorderNotdefSpace(font.get(), false, false, nullptr);
  VQGlyph* space = font->glyphForUnicode("0020");
  ASSERT_NE(space, nullptr);
  EXPECT_EQ(space->name(), "space");
  EXPECT_EQ(space->undoManager(), nullptr);
}

// The expected scale is the height of the body, ascender minus descender, over 1000. 600 and -200
// give 800 and so 0.8; 700 and -300 give 1.0 like 800 and -200, which leaves the vertical shift as
// the sole difference.
struct BodyCase {
  double ascender, descender;
  double scale;
  friend void PrintTo(const BodyCase& c, std::ostream* os) { *os << c.ascender << "/" << c.descender; }
};

class NotdefDrawing : public ::testing::TestWithParam<BodyCase> {};

TEST_P(NotdefDrawing, IsScaledToTheMasterBody) {
  const BodyCase c = GetParam();
  auto font = fontWith("A");
  VQFontMaster* master = font->fontMasterAtIndex(0);
  master->setAscender(c.ascender);
  master->setDescender(c.descender);
  const VQLayer* drawing = defaultNotdefLayer(resource());
  ASSERT_NE(drawing, nullptr);
  reorderNotdefSpace(font.get(), false, false, drawing);
  VQGlyph* notdef = font->glyphAtIndex(0);
  ASSERT_EQ(notdef->name(), ".notdef");
  const VQLayer* layer = notdef->existingLayerForKey(master->id());
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->associatedMasterId(), master->id());
  EXPECT_DOUBLE_EQ(layer->width(), drawing->width() * c.scale);
  const QRectF source = drawing->bounds(), result = layer->bounds();
  EXPECT_NEAR(result.left(), source.left() * c.scale, 1e-9);
  // Heights are scaled first and then moved by the descender, so the zero line of the drawing
  // lands on the descender. With 600 and -200, a height of 100 becomes 100 * 0.8 - 200 = -120.
  // QRectF calls the smaller y "top", which is the lower edge here.
  EXPECT_NEAR(result.top(), source.top() * c.scale + c.descender, 1e-9);
  EXPECT_NEAR(result.bottom(), source.bottom() * c.scale + c.descender, 1e-9);
  EXPECT_NEAR(result.height(), source.height() * c.scale, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Bodies, NotdefDrawing,
                         ::testing::Values(BodyCase{800, -200, 1.0}, BodyCase{700, -300, 1.0},
                                           BodyCase{600, -200, 0.8}, BodyCase{1600, -400, 2.0}));

TEST(NotdefDrawing, EveryMasterGetsItsLayer) {
  auto font = fontWith("A");
  auto second = std::make_unique<VQFontMaster>();
  second->setAscender(900);
  second->setDescender(-300);
  // The id is read before the move, because the pointer is empty afterwards.
  const QString secondId = second->id();
  font->addFontMaster(std::move(second));
  reorderNotdefSpace(font.get(), false, false, defaultNotdefLayer(resource()));
  const VQGlyph* notdef = font->glyphForName(".notdef");
  ASSERT_NE(notdef, nullptr);
  EXPECT_NE(notdef->existingLayerForKey(font->fontMasterAtIndex(0)->id()), nullptr);
  const VQLayer* l = notdef->existingLayerForKey(secondId);
  ASSERT_NE(l, nullptr);
  // The scale here is (900 + 300) / 1000 = 1.2, but the lower edge is expected at exactly -300,
  // which holds because the drawing starts at height 0.
  EXPECT_NEAR(l->bounds().top(), -300, 1e-9);
  EXPECT_EQ(l->glyph(), notdef);
}

}  // namespace
