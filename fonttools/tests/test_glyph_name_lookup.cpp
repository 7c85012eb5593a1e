// Glyph IDs by name, and character maps read from subtables in any order.
#include <QFileInfo>
#include <gtest/gtest.h>
#include <random>

#include "fonttools/sfnt/TTFont.h"
#include "fonttools/tables/cmap/cmap.h"

using namespace fonttools;

namespace {

// What a lookup by name must answer: the first glyph ID of that name, -1 for none.
int firstIDOf(const std::vector<std::string>& order, const std::string& name) {
  for (size_t i = 0; i < order.size(); ++i)
    if (order[i] == name) return int(i);
  return -1;
}

}  // namespace

TEST(GlyphNameLookup, AnswersTheFirstGlyphOfEachName) {
  struct Case {
    const char* what;
    std::vector<std::string> order;
    std::vector<std::string> asked;
  };
  const std::vector<Case> cases = {
      {"plain", {".notdef", "A", "B", "uni4E00"}, {"A", "uni4E00", "C", ""}},
      {"a name twice", {".notdef", "a", "b", "a", "a"}, {"a", "b"}},
      {"empty names", {".notdef", "", "x", ""}, {"", "x"}},
      {"names that differ in their last byte", {"cid00001", "cid00002", "cid00003"}, {"cid00002", "cid00004", "cid0000"}},
      {"UTF-8", {".notdef", "\xC3\xA9", "e\xCC\x81"}, {"\xC3\xA9", "e\xCC\x81", "e"}},
      {"one glyph", {".notdef"}, {".notdef", "A"}},
  };
  for (const Case& c : cases) {
    TTFont font;
    font.setGlyphOrder(c.order);
    for (const std::string& name : c.order) EXPECT_EQ(font.glyphIDForName(name), firstIDOf(c.order, name)) << c.what << ": " << name;
    for (const std::string& name : c.asked) EXPECT_EQ(font.glyphIDForName(name), firstIDOf(c.order, name)) << c.what << ": " << name;
  }
}

TEST(GlyphNameLookup, FollowsANewGlyphOrder) {
  // Names asked for, the order replaced (renamed, reordered, shortened), asked again: the table
  // built for the first order must not answer for the second.
  std::mt19937 random(20);
  std::vector<std::string> order;
  for (int i = 0; i < 3000; ++i) order.push_back("g" + std::to_string(random() % 2500));
  TTFont font;
  font.setGlyphOrder(order);
  for (int round = 0; round < 4; ++round) {
    for (int k = 0; k < 600; ++k) {
      const std::string name = "g" + std::to_string(random() % 2600);
      ASSERT_EQ(font.glyphIDForName(name), firstIDOf(order, name)) << "round " << round << ": " << name;
    }
    std::shuffle(order.begin(), order.end(), random);
    for (int k = 0; k < 300; ++k) order[random() % order.size()] = "r" + std::to_string(random() % 500);
    order.resize(order.size() - 200);
    font.setGlyphOrder(order);
  }
  font.setGlyphOrder({});
  EXPECT_EQ(font.glyphIDForName("g1"), -1);
}

TEST(GlyphNameLookup, RealFontEveryName) {
  const QString path = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  if (!QFileInfo::exists(path)) GTEST_SKIP() << "DejaVu Sans is not installed";
  auto font = TTFont::initWithPath(path);
  ASSERT_TRUE(font);
  const std::vector<std::string> order = font->glyphOrder();
  ASSERT_GT(order.size(), 1000u);
  for (size_t i = 0; i < order.size(); ++i) ASSERT_EQ(font->glyphIDForName(order[i]), firstIDOf(order, order[i])) << order[i];
  EXPECT_EQ(font->glyphIDForName("no such glyph"), -1);
}

TEST(CharacterMapOrder, LaterEntriesWinInAnyOrder) {
  // Mappings given in order and out of order: sorted by code point, the later of two entries for
  // one code point wins, glyph 0 leaves the code point unmapped.
  struct Case {
    const char* what;
    std::vector<std::pair<uint32_t, uint32_t>> given;
    std::vector<std::pair<uint32_t, uint32_t>> expected;
  };
  const std::vector<Case> cases = {
      {"in order", {{0x41, 1}, {0x42, 2}, {0x4E00, 3}}, {{0x41, 1}, {0x42, 2}, {0x4E00, 3}}},
      {"out of order", {{0x4E00, 3}, {0x41, 1}, {0x42, 2}}, {{0x41, 1}, {0x42, 2}, {0x4E00, 3}}},
      {"repeated in order", {{0x41, 1}, {0x41, 5}, {0x42, 2}}, {{0x41, 5}, {0x42, 2}}},
      {"repeated out of order", {{0x42, 2}, {0x41, 1}, {0x43, 4}, {0x41, 5}}, {{0x41, 5}, {0x42, 2}, {0x43, 4}}},
      {"unmapped by glyph 0", {{0x41, 1}, {0x41, 0}, {0x42, 2}}, {{0x42, 2}}},
      {"empty", {}, {}},
  };
  for (const Case& c : cases) {
    cmap_format_12 sub;
    sub.setGlyphIDs(c.given);
    EXPECT_EQ(sub.glyphIDs(), c.expected) << c.what;
  }
}
