// Glyph IDs by name, and character maps read from subtables in any order.
#include <QFileInfo>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <tuple>

#include "fonttools/sfnt/Binary.h"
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

TEST(GlyphNameLookup, AGlyphOrderMakerIsCalledOnceWhenTheNamesAreFirstRead) {
  // The order a maker gives is made when first read (names, an ID by name, or handed over), then
  // kept; an order set afterwards replaces it without making it.
  struct Case {
    const char* what;
    std::function<void(TTFont&)> read;
  };
  const std::vector<std::string> made = {".notdef", "a", "b"};
  const std::vector<Case> cases = {
      {"the order", [](TTFont& f) { EXPECT_EQ(f.glyphOrder()[1], "a"); }},
      {"an ID by name", [](TTFont& f) { EXPECT_EQ(f.glyphIDForName("b"), 2); }},
      {"a name by ID", [](TTFont& f) { EXPECT_EQ(f.glyphNameForID(1), "a"); }},
      {"handed over", [&](TTFont& f) { EXPECT_EQ(f.takeGlyphOrder(), made); }},
  };
  for (const Case& c : cases) {
    TTFont font;
    int calls = 0;
    font.setGlyphOrderMaker([&] {
      ++calls;
      return made;
    });
    EXPECT_EQ(calls, 0) << c.what;
    c.read(font);
    EXPECT_EQ(calls, 1) << c.what;
    if (std::string(c.what) == "handed over") continue;  // the font then has no order of its own
    c.read(font);
    EXPECT_EQ(calls, 1) << c.what;
  }
  TTFont font;
  bool called = false;
  font.setGlyphOrderMaker([&] {
    called = true;
    return made;
  });
  font.setGlyphOrder({".notdef", "x"});
  EXPECT_EQ(font.glyphIDForName("x"), 1);
  EXPECT_EQ(font.glyphIDForName("a"), -1);
  EXPECT_FALSE(called);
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

TEST(VariationSequences, FormsByGlyphIDInTheDictionarysOrder) {
  // A format 14 subtable with selectors out of order, one selector in two records, default
  // sequences between the others: the forms list the sequences that name a glyph in the order
  // the dictionary lists them (selectors ascending, a selector's records as the file has them).
  std::vector<uint8_t> data;
  auto u8 = [&](uint32_t v) { data.push_back(uint8_t(v)); };
  auto u16 = [&](uint32_t v) { u8(v >> 8), u8(v); };
  auto u24 = [&](uint32_t v) { u8(v >> 16), u16(v & 0xFFFF); };
  auto u32 = [&](uint32_t v) { u16(v >> 16), u16(v & 0xFFFF); };
  struct Rec {
    uint32_t selector;
    std::vector<std::pair<uint32_t, uint8_t>> defaults;  // start, additional count
    std::vector<std::pair<uint32_t, uint16_t>> named;    // base, glyph ID
  };
  const std::vector<Rec> recs = {{0xFE01, {{0x4E00, 1}}, {{0x4E01, 5}, {0x4E02, 6}}},
                                 {0xFE00, {}, {{0x41, 3}}},
                                 {0xE0100, {{0x4E10, 0}}, {}},
                                 {0xFE01, {}, {{0x4E03, 7}}},
                                 {0xE0101, {}, {{0x4E00, 9}, {0x20000, 12}}}};
  u16(14), u32(0), u32(uint32_t(recs.size()));
  size_t at = 10 + 11 * recs.size();
  std::vector<std::pair<uint32_t, uint32_t>> offsets;
  for (const Rec& r : recs) {
    const uint32_t d = r.defaults.empty() ? 0 : uint32_t(at);
    at += r.defaults.empty() ? 0 : 4 + 4 * r.defaults.size();
    const uint32_t n = r.named.empty() ? 0 : uint32_t(at);
    at += r.named.empty() ? 0 : 4 + 5 * r.named.size();
    offsets.emplace_back(d, n);
    u24(r.selector), u32(d), u32(n);
  }
  for (const Rec& r : recs) {
    if (!r.defaults.empty()) {
      u32(uint32_t(r.defaults.size()));
      for (const auto& [start, extra] : r.defaults) u24(start), u8(extra);
    }
    if (!r.named.empty()) {
      u32(uint32_t(r.named.size()));
      for (const auto& [base, gid] : r.named) u24(base), u16(gid);
    }
  }
  ASSERT_EQ(data.size(), at);
  cmap_format_14 sub;
  platform::Error error;
  ASSERT_TRUE(sub.decompile(Reader(data.data(), data.size()), &error)) << error.toString().toStdString();

  std::vector<CmapVariationForm> forms;
  ASSERT_TRUE(sub.forms(forms));
  const std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> expected = {
      {0xFE00, 0x41, 3}, {0xFE01, 0x4E01, 5}, {0xFE01, 0x4E02, 6}, {0xFE01, 0x4E03, 7}, {0xE0101, 0x4E00, 9}, {0xE0101, 0x20000, 12}};
  std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> got;
  for (const auto& f : forms) got.emplace_back(f.selector, f.base, f.glyphID);
  EXPECT_EQ(got, expected);
  // The same sequences, in the same order, as the dictionary names them (without a font, a
  // glyph is named by its ID).
  std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> fromDict;
  for (const auto& [selector, pairs] : sub.uvsDict())
    for (const auto& [base, name] : pairs)
      if (name) fromDict.emplace_back(selector, base, uint32_t(std::stoul(*name)));
  EXPECT_EQ(fromDict, expected);
  // A dictionary set for writing is not yet in the records: no forms are listed.
  sub.setUvsDict({{0xFE00, {{0x42, std::string("B")}}}});
  EXPECT_FALSE(sub.forms(forms));
  EXPECT_TRUE(forms.empty());
}
