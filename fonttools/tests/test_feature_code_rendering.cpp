// Feature code rendering kept exactly as it was written before it was made faster: every feature of
// large real fonts (contextual Arabic and Indic lookups, SignWriting's ligatures, CJK's
// substitutions) rendered to the same text, digested; glyph names that are keywords escaped and
// near misses not; the first of repeated ligature sequences kept, across subtables too.
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fonttools/sfnt/Binary.h"
#include "fonttools/sfnt/TTFont.h"
#include "fonttools/tables/GPOS/GPOS.h"
#include "fonttools/tables/GSUB/GSUB.h"
#include "fonttools/tables/layout/OTFeatureCode.h"
#include "platform/Error.h"

using namespace fonttools;

namespace {

// Every feature of GSUB and GPOS in the order of the feature lists, then the named lookups and
// the mark classes they name: the whole text a font renders to.
std::string renderAll(TTFont& font) {
  std::map<std::string, std::string> lookups;
  std::set<uint16_t> classes;
  std::string out;
  auto render = [&](auto* table, const std::vector<OTFeatureRecord>& records) {
    std::vector<std::string> tags;
    for (const auto& r : records)
      if (std::find(tags.begin(), tags.end(), r.featureTag) == tags.end()) tags.push_back(r.featureTag);
    for (const auto& tag : tags) out += "feature " + tag + "\n" + table->fdkFeatureCodeForFeature(tag, lookups, &classes);
  };
  if (auto* gsub = dynamic_cast<table_G_S_U_B_*>(font.tableForKey("GSUB")))
    if (const OTLayout* layout = gsub->table()) render(gsub, layout->featureRecords);
  if (auto* gpos = dynamic_cast<table_G_P_O_S_*>(font.tableForKey("GPOS"))) render(gpos, gpos->featureRecords());
  for (const auto& [code, name] : lookups) out += "lookup " + name + "\n" + code;
  for (uint16_t cls : classes) out += markAttachClassName(cls) + " " + markAttachClassCode(&font, cls) + "\n";
  return out;
}

std::string sha256(const std::string& text) {
  return QCryptographicHash::hash(QByteArrayView(text.data(), qsizetype(text.size())), QCryptographicHash::Sha256)
      .toHex()
      .toStdString();
}

struct RenderedFont {
  const char* path;
  size_t size;         // bytes of rendered text
  const char* digest;  // SHA-256 of renderAll()
};

// Taken from the renderer before it was made faster (Debian's fonts-noto-core, fonts-noto-cjk;
// a font of another version is skipped when its text differs in size and the digest with it). The
// two Nastaliq faces and Myanmar were taken again when multiple substitutions with one-glyph
// sequences came to be written as two lookups (see MultipleSubstitutionsWithOneGlyphSequences).
constexpr RenderedFont kRendered[] = {
    {"/usr/share/fonts/truetype/noto/NotoNastaliqUrdu-Regular.ttf", 8895133, "2959e0bee5544bd40dae043d471edaf6230c2213271b29bc83795c74d81c1385"},
    {"/usr/share/fonts/truetype/noto/NotoNastaliqUrdu-Bold.ttf", 11732944, "19bc61aaca0cb0064ccd70f47d3d4c9c6817e53ee3bb65ba49cd21d3cf4fff3d"},
    {"/usr/share/fonts/truetype/noto/NotoSansSignWriting-Regular.ttf", 1396002, "0b5dc2e5554d7973fcbc013a27bd6895d3dfa08a45d437712a47f0938cf3ce7c"},
    {"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 1858902, "76a179b93e2f19b4ebda7673afaaf3652d28fdcb3e5807fd356bd5675cda139a"},
    {"/usr/share/fonts/truetype/noto/NotoKufiArabic-Regular.ttf", 96873, "0adb8d837b926a808fe2d65f7dfe102bb683a9d5995bcbf859582477feafd767"},
    {"/usr/share/fonts/truetype/noto/NotoSerifDevanagari-Regular.ttf", 1208205, "f92a1dbe3ff6ab5994cf3a557df4dc9a53fe5280f636b4177d846767cb701a6f"},
    {"/usr/share/fonts/truetype/noto/NotoSerifTibetan-Regular.ttf", 3372122, "37974ffab66e12a98b2c1f6e7a83e2c22d85dfff2fadf33b9b426c819abf39d5"},
    {"/usr/share/fonts/truetype/noto/NotoSansMath-Regular.ttf", 41420, "c16ec59729f9516347d53f0f7b3a922243603fb2e5030027786c064e059511cd"},
    {"/usr/share/fonts/truetype/noto/NotoSerifGrantha-Regular.ttf", 24962363, "7bdc10fe030c2a7c15b87fc13ca37d880c06a3bee34335da8aeefaa65b7a8fd3"},
    {"/usr/share/fonts/truetype/noto/NotoSansEthiopic-Regular.ttf", 1753824, "9e9640ce6d529923b353899cdd0c2fd9790cf7d12d7357beed1095695f07bea8"},
    {"/usr/share/fonts/truetype/noto/NotoSansMyanmar-Regular.ttf", 589509, "94cc379fb693dddaf0c0ead5443cf7cf659edac82553a67bace11600e3bcb500"},
    {"/usr/share/fonts/truetype/noto/NotoSansKhmer-Regular.ttf", 105293, "86eb6b8c356af94aeb210011a62de77c9f9a3c877c31cd5a16949b00b063afd9"},
    {"/usr/share/fonts/truetype/noto/NotoSerif-Italic.ttf", 646241, "c7dbeb98ecc7e8a01aa32ece1baf372e62478a92e2fa7c3e1858269cae8600c6"},
    {"/usr/share/fonts/truetype/noto/NotoSansSymbols2-Regular.ttf", 7515, "17a4c5e60b248ccc549132ccc301fd8443dff42a1dc1f4597451324331cc7b41"},
};

TEST(FeatureCodeRendering, RealFontsRenderAsBefore) {
  int checked = 0;
  for (const auto& f : kRendered) {
    SCOPED_TRACE(f.path);
    if (!QFileInfo::exists(QString::fromLatin1(f.path))) continue;
    platform::Error error;
    auto font = TTFont::initWithPath(QString::fromLatin1(f.path), &error);
    ASSERT_TRUE(font) << error.toString().toStdString();
    const std::string text = renderAll(*font);
    EXPECT_EQ(text.size(), f.size);
    EXPECT_EQ(sha256(text), f.digest);
    ++checked;
  }
  if (!checked) GTEST_SKIP() << "none of the digested fonts is installed";
}

// The same font reached through a symbolic link renders the same text.
TEST(FeatureCodeRendering, FontThroughSymbolicLink) {
  const auto& f = kRendered[4];
  if (!QFileInfo::exists(QString::fromLatin1(f.path))) GTEST_SKIP() << f.path << " is not installed";
  QTemporaryDir dir;
  const QString link = dir.filePath(QStringLiteral("linked font.ttf"));
  ASSERT_TRUE(QFile::link(QString::fromLatin1(f.path), link));
  auto font = TTFont::initWithPath(link);
  ASSERT_TRUE(font);
  EXPECT_EQ(sha256(renderAll(*font)), f.digest);
}

// A GSUB with one feature "test" on DFLT whose one lookup of `type` holds `subtables`.
std::vector<uint8_t> gsubWith(int type, const std::vector<std::vector<uint8_t>>& subtables) {
  Writer w;
  w.u32(0x00010000);
  w.u16(10), w.u16(30), w.u16(44);
  w.u16(1), w.tag("DFLT"), w.u16(8);
  w.u16(4), w.u16(0);
  w.u16(0), w.u16(0xFFFF), w.u16(1), w.u16(0);
  w.u16(1), w.tag("test"), w.u16(8);
  w.u16(0), w.u16(1), w.u16(0);
  w.u16(1), w.u16(4);
  w.u16(uint16_t(type)), w.u16(0), w.u16(uint16_t(subtables.size()));
  size_t at = 6 + 2 * subtables.size();
  for (const auto& s : subtables) {
    w.u16(uint16_t(at));
    at += s.size();
  }
  for (const auto& s : subtables)
    for (uint8_t b : s) w.u8(b);
  return w.data();
}

// A ligature subtable (format 1) for several first glyphs, in coverage order: per first glyph its
// ligatures (ligature glyph, components after the first).
using LigatureSet = std::vector<std::pair<uint16_t, std::vector<uint16_t>>>;
std::vector<uint8_t> ligatureSets(const std::vector<std::pair<uint16_t, LigatureSet>>& sets) {
  Writer w;
  const size_t n = sets.size();
  const size_t coverageAt = 6 + 2 * n;
  w.u16(1), w.u16(uint16_t(coverageAt)), w.u16(uint16_t(n));
  size_t at = coverageAt + 4 + 2 * n;
  for (const auto& [first, ligs] : sets) {
    w.u16(uint16_t(at));
    at += 2 + 2 * ligs.size();
    for (const auto& l : ligs) at += 4 + 2 * l.second.size();
  }
  w.u16(1), w.u16(uint16_t(n));
  for (const auto& [first, ligs] : sets) w.u16(first);
  for (const auto& [first, ligs] : sets) {
    w.u16(uint16_t(ligs.size()));
    size_t offset = 2 + 2 * ligs.size();
    for (const auto& l : ligs) {
      w.u16(uint16_t(offset));
      offset += 4 + 2 * l.second.size();
    }
    for (const auto& [glyph, comps] : ligs) {
      w.u16(glyph), w.u16(uint16_t(comps.size() + 1));
      for (uint16_t c : comps) w.u16(c);
    }
  }
  return w.data();
}

// A ligature subtable (format 1) for one first glyph: (ligature glyph, components after the first).
std::vector<uint8_t> ligatures(uint16_t first, const LigatureSet& ligs) { return ligatureSets({{first, ligs}}); }

// The one lookup's code, rendered with glyph names "g0", "g1", ... unless given.
std::string lookupCode(const std::vector<uint8_t>& table, int numGlyphs, std::vector<std::string> names = {}) {
  OTLayout layout;
  platform::Error error;
  EXPECT_TRUE(readLayoutTable(table, false, numGlyphs, layout, &error)) << error.toString().toStdString();
  OTFeatureCodeContext ctx;
  ctx.layout = &layout;
  if (names.empty())
    for (int g = 0; g < numGlyphs; ++g) names.push_back("g" + std::to_string(g));
  ctx.glyphNames = names;
  std::map<std::string, std::string> lookups;
  featureCodeForFeature(ctx, "test", lookups);
  return lookups.size() == 1 ? lookups.begin()->first : std::string();
}

TEST(FeatureCodeRendering, RepeatedLigatureSequencesKeepTheFirst) {
  // Within a set and across subtables: the first ligature of a sequence is the one applied.
  EXPECT_EQ(lookupCode(gsubWith(4, {ligatures(1, {{5, {2}}, {6, {2}}, {7, {2, 3}}}), ligatures(1, {{8, {2, 3}}, {9, {3}}, {4, {}}})}), 10),
            "  sub g1 g2 by g5;\n  sub g1 g2 g3 by g7;\n  sub g1 g3 by g9;\n  sub g1 by g4;\n");
  // Many sequences (the table of seen sequences grows several times); a longer sequence that
  // starts like a seen one is new.
  std::vector<std::pair<uint16_t, std::vector<uint16_t>>> first, again;
  std::string expected;
  for (uint16_t i = 0; i < 400; ++i) {
    first.push_back({uint16_t(1000 + i % 50), {uint16_t(10 + i)}});
    expected += "  sub g1 g" + std::to_string(10 + i) + " by g" + std::to_string(1000 + i % 50) + ";\n";
  }
  for (uint16_t i = 0; i < 400; ++i) again.push_back({uint16_t(1060), {uint16_t(10 + i)}});
  for (uint16_t i = 0; i < 400; i += 3) {
    again.push_back({uint16_t(1070), {uint16_t(10 + i), uint16_t(10 + i)}});
    expected += "  sub g1 g" + std::to_string(10 + i) + " g" + std::to_string(10 + i) + " by g1070;\n";
  }
  EXPECT_EQ(lookupCode(gsubWith(4, {ligatures(1, first), ligatures(1, again)}), 1100), expected);
}

TEST(FeatureCodeRendering, KeywordNamesAreEscapedAndNearMissesAreNot) {
  struct Case {
    const char* name;
    bool escaped;
  };
  const Case cases[] = {
      {"sub", true},          {"by", true},           {"NULL", true},       {"ParamUILabelNameID", true},
      {"UseMarkFilteringSet", true}, {"languagesystem", true}, {"anchorDef", true}, {"Character", true},
      {"name", true},         {"pos", true},          {"Sub", false},       {"subs", false},
      {"su", false},          {"null", false},        {"anchorDefs", false}, {"ParamUILabelNameIDs", false},
      {"b", false},           {"bY", false},          {"a", false},         {"uni0041", false},
  };
  // One single substitution per case: glyph k+1 to itself.
  std::vector<std::string> names{".notdef"};
  for (const auto& c : cases) names.push_back(c.name);
  const uint16_t n = uint16_t(std::size(cases));
  Writer s;
  s.u16(2), s.u16(uint16_t(6 + 2 * n)), s.u16(n);
  for (uint16_t k = 1; k <= n; ++k) s.u16(k);
  s.u16(1), s.u16(n);
  for (uint16_t k = 1; k <= n; ++k) s.u16(k);
  std::string expected;
  for (const auto& c : cases) {
    const std::string written = (c.escaped ? "\\" : "") + std::string(c.name);
    expected += "  sub " + written + " by " + written + ";\n";
  }
  EXPECT_EQ(lookupCode(gsubWith(1, {s.data()}), n + 1, names), expected);
}

// A chained contextual subtable of format 2 whose rules only ignore: a rule is (backtrack classes,
// nearest first; the input classes after the first; lookahead classes).
struct ClassRule {
  std::vector<uint16_t> backtrack, input, lookahead;
};
std::vector<uint8_t> chainedClassRules(const std::vector<uint16_t>& coverage, const std::vector<uint16_t>& backtrackDef,
                                       const std::vector<uint16_t>& inputDef, const std::vector<uint16_t>& lookaheadDef,
                                       const std::vector<std::vector<ClassRule>>& sets) {
  std::vector<uint16_t> words{2, 0, 0, 0, 0, uint16_t(sets.size())};
  words.resize(6 + sets.size(), 0);
  auto block = [&](const std::vector<uint16_t>& b) {
    const auto at = uint16_t(2 * words.size());
    words.insert(words.end(), b.begin(), b.end());
    return at;
  };
  std::vector<uint16_t> cov{1, uint16_t(coverage.size())};
  cov.insert(cov.end(), coverage.begin(), coverage.end());
  words[1] = block(cov);
  // Class definitions of format 1: first glyph, then one class per glyph.
  auto classDef = [&](const std::vector<uint16_t>& def) {
    std::vector<uint16_t> b{1, def[0], uint16_t(def.size() - 1)};
    b.insert(b.end(), def.begin() + 1, def.end());
    return block(b);
  };
  words[2] = classDef(backtrackDef), words[3] = classDef(inputDef), words[4] = classDef(lookaheadDef);
  for (size_t c = 0; c < sets.size(); ++c) {
    if (sets[c].empty()) continue;
    std::vector<uint16_t> set{uint16_t(sets[c].size())};
    std::vector<uint16_t> rules;
    for (const auto& r : sets[c]) {
      set.push_back(uint16_t(2 * (1 + sets[c].size() + rules.size())));
      for (const auto* part : {&r.backtrack, &r.input, &r.lookahead}) {
        rules.push_back(uint16_t(part->size() + (part == &r.input ? 1 : 0)));
        rules.insert(rules.end(), part->begin(), part->end());
      }
      rules.push_back(0);  // no lookups called
    }
    set.insert(set.end(), rules.begin(), rules.end());
    words[6 + c] = block(set);
  }
  Writer w;
  for (uint16_t v : words) w.u16(v);
  return w.data();
}

TEST(FeatureCodeRendering, ContextualClassesNamedByRules) {
  // Backtrack and lookahead classes: g1 and g7 in class 1, g2 to g6 in classes 2 to 6; input
  // classes: g8 and g9 in class 1, g10 in class 2. The backtrack rules name more classes than are
  // looked up one by one, then a class no glyph has; lookahead class 0 is every glyph the
  // definition leaves out, the glyphs past its end too.
  const std::vector<uint16_t> sides{1, 1, 2, 3, 4, 5, 6, 1}, input{8, 1, 1, 2};
  const std::vector<std::vector<ClassRule>> sets{
      {},
      {{{}, {}, {7}}, {{1}, {2}, {}}, {{2, 3, 4, 5, 6}, {}, {1}}, {{7}, {}, {}}, {{}, {}, {0}}},
      {{{6}, {}, {}}},
  };
  EXPECT_EQ(lookupCode(gsubWith(6, {chainedClassRules({8, 9, 10}, sides, input, sides, sets)}), 12),
            "  ignore sub [g1 g7] [g8 g9]' g10';\n"
            "  ignore sub g6 g5 g4 g3 g2 [g8 g9]' [g1 g7];\n"
            "  ignore sub [g8 g9]' [g0 g8 g9 g10 g11];\n"
            "  ignore sub g6 g10';\n");
}

}  // namespace

namespace {

// Lookups rendered ahead on several threads give the text rendered on the calling thread alone.
TEST(FeatureCodeRendering, LargeLigatureLookupsWrittenInPiecesKeepTheSerialText) {
  // Four subtables of 400 first glyphs with four ligatures each, the last repeating the second's
  // sequence (dropped); the lookup is large enough to be cut into pieces written on threads. Then
  // the same with one first glyph in two subtables, where the pieces cannot be written apart.
  for (bool repeatedFirst : {false, true}) {
    SCOPED_TRACE(repeatedFirst ? "a first glyph in two subtables" : "each first glyph once");
    std::vector<std::vector<uint8_t>> subtables;
    std::string expected;
    uint16_t ligature = 2000;
    for (int s = 0; s < 4; ++s) {
      std::vector<std::pair<uint16_t, LigatureSet>> sets;
      for (int i = 0; i < 400; ++i) {
        const uint16_t first = repeatedFirst && s == 3 && i == 0 ? uint16_t(10) : uint16_t(10 + 400 * s + i);
        LigatureSet ligs;
        for (int k = 0; k < 3; ++k) ligs.push_back({ligature++, {uint16_t(1700 + k), uint16_t(1800 + i % 97)}});
        ligs.push_back({ligature++, {uint16_t(1701), uint16_t(1800 + i % 97)}});
        for (size_t k = 0; k < ligs.size(); ++k) {
          // The repeated first glyph's sequences were all seen in the first subtable.
          if (k == 3 || (repeatedFirst && s == 3 && i == 0)) continue;
          expected += "  sub g" + std::to_string(first) + " g" + std::to_string(ligs[k].second[0]) + " g" +
                      std::to_string(ligs[k].second[1]) + " by g" + std::to_string(ligs[k].first) + ";\n";
        }
        sets.push_back({first, std::move(ligs)});
      }
      subtables.push_back(ligatureSets(sets));
    }
    const auto table = gsubWith(4, subtables);
    std::vector<std::string> texts;
    for (int threads : {1, 4, 0}) {
      setFeatureCodeThreads(threads);
      texts.push_back(lookupCode(table, 9000));
    }
    setFeatureCodeThreads(0);
    EXPECT_TRUE(texts[0] == expected) << "one thread writes other rules";
    EXPECT_TRUE(texts[1] == expected) << "four threads write other rules";
    EXPECT_TRUE(texts[2] == expected) << "the default thread count writes other rules";
  }
}

TEST(FeatureCodeRendering, SerialAndParallelRenderingAgree) {
  int checked = 0;
  for (const char* path : {"/usr/share/fonts/truetype/noto/NotoNastaliqUrdu-Regular.ttf",
                           "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
                           "/usr/share/fonts/truetype/noto/NotoSansSignWriting-Regular.ttf",
                           "/usr/share/fonts/truetype/noto/NotoSerifTibetan-Regular.ttf"}) {
    SCOPED_TRACE(path);
    if (!QFileInfo::exists(QString::fromLatin1(path))) continue;
    std::vector<std::string> texts;
    for (int threads : {1, 3, 0}) {
      setFeatureCodeThreads(threads);
      // A fresh font each time: nothing decoded or rendered is shared between the runs.
      auto font = TTFont::initWithPath(QString::fromLatin1(path));
      ASSERT_TRUE(font);
      texts.push_back(renderAll(*font));
    }
    setFeatureCodeThreads(0);
    EXPECT_FALSE(texts[0].empty());
    EXPECT_TRUE(texts[0] == texts[1]) << "1 and 3 threads differ";
    EXPECT_TRUE(texts[0] == texts[2]) << "1 thread and the default differ";
    ++checked;
  }
  if (!checked) GTEST_SKIP() << "no large layout font installed";
}

// Several features at once (their lookups written ahead together) against one after the other:
// the same code per feature, the same named lookups and mark classes. The tags list every feature
// twice, and one the table lacks and one no feature code can spell.
TEST(FeatureCodeRendering, FeaturesTogetherRenderAsOneByOne) {
  int checked = 0;
  for (const char* path : {"/usr/share/fonts/truetype/noto/NotoSansSignWriting-Regular.ttf",
                           "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
                           "/usr/share/fonts/truetype/noto/NotoNastaliqUrdu-Regular.ttf",
                           "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"}) {
    SCOPED_TRACE(path);
    if (!QFileInfo::exists(QString::fromLatin1(path))) continue;
    for (int threads : {1, 0}) {
      SCOPED_TRACE(threads == 1 ? "one thread" : "the default threads");
      setFeatureCodeThreads(threads);
      struct Result {
        std::vector<std::string> codes;
        std::map<std::string, std::string> lookups;
        std::set<uint16_t> classes;
      } oneByOne, together;
      std::vector<std::string> tags;
      for (bool all : {false, true}) {
        auto font = TTFont::initWithPath(QString::fromLatin1(path));
        ASSERT_TRUE(font);
        auto* gsub = dynamic_cast<table_G_S_U_B_*>(font->tableForKey("GSUB"));
        const OTLayout* layout = gsub ? gsub->table() : nullptr;
        ASSERT_TRUE(layout);
        if (tags.empty()) {
          for (const auto& r : layout->featureRecords)
            if (std::find(tags.begin(), tags.end(), r.featureTag) == tags.end()) tags.push_back(r.featureTag);
          ASSERT_FALSE(tags.empty());
          // Every feature twice, so that each lookup written ahead is reached by two features;
          // between them tags that render to nothing.
          const std::vector<std::string> once = tags;
          tags.insert(tags.end(), {"zzzz", " RQD"});
          tags.insert(tags.end(), once.begin(), once.end());
        }
        Result& r = all ? together : oneByOne;
        if (all) {
          r.codes = featureCodeForFeatures(featureCodeContext(font.get(), layout), tags, r.lookups, &r.classes);
        } else {
          for (const auto& tag : tags) r.codes.push_back(gsub->fdkFeatureCodeForFeature(tag, r.lookups, &r.classes));
        }
      }
      ASSERT_EQ(together.codes.size(), tags.size());
      for (size_t i = 0; i < tags.size(); ++i) EXPECT_TRUE(together.codes[i] == oneByOne.codes[i]) << "feature " << tags[i];
      const size_t n = (tags.size() - 2) / 2;
      EXPECT_TRUE(together.codes[n].empty() && together.codes[n + 1].empty());
      for (size_t i = 0; i < n; ++i) EXPECT_TRUE(together.codes[i] == together.codes[n + 2 + i]) << "feature " << tags[i] << " again";
      EXPECT_TRUE(together.lookups == oneByOne.lookups) << "the named lookups differ";
      EXPECT_EQ(together.classes, oneByOne.classes);
    }
    setFeatureCodeThreads(0);
    ++checked;
  }
  if (!checked) GTEST_SKIP() << "no layout font installed";
}

}  // namespace

namespace {

// A multiple substitution subtable: (input glyph, its sequence), inputs ascending.
std::vector<uint8_t> multiple(const std::vector<std::pair<uint16_t, std::vector<uint16_t>>>& entries) {
  Writer w;
  const size_t n = entries.size();
  const size_t coverageAt = 6 + 2 * n;
  w.u16(1), w.u16(uint16_t(coverageAt)), w.u16(uint16_t(n));
  size_t at = coverageAt + 4 + 2 * n;
  for (const auto& e : entries) {
    w.u16(uint16_t(at));
    at += 2 + 2 * e.second.size();
  }
  w.u16(1), w.u16(uint16_t(n));
  for (const auto& e : entries) w.u16(e.first);
  for (const auto& e : entries) {
    w.u16(uint16_t(e.second.size()));
    for (uint16_t g : e.second) w.u16(g);
  }
  return w.data();
}

// The feature "test" and every named lookup after it ("lookup NAME\nCODE"), with the glyph names
// the compiler refuses that were left out.
struct Rendered {
  std::string text;
  std::set<std::string> leftOut;
};
Rendered renderTest(const std::vector<uint8_t>& table, const std::vector<std::string>& names) {
  OTLayout layout;
  platform::Error error;
  EXPECT_TRUE(readLayoutTable(table, false, int(names.size()), layout, &error)) << error.toString().toStdString();
  Rendered r;
  OTFeatureCodeContext ctx;
  ctx.layout = &layout;
  ctx.glyphNames = names;
  OTFeatureCodeOptions options;
  options.refusedNamesLeftOut = &r.leftOut;
  std::map<std::string, std::string> lookups;
  r.text = featureCodeForFeature(ctx, "test", lookups, nullptr, nullptr, &options);
  std::map<std::string, std::string> byName;
  for (const auto& [code, name] : lookups) byName[name] = code;
  for (const auto& [name, code] : byName) r.text += "lookup " + name + "\n" + code;
  return r;
}

std::vector<std::string> names(int count) {
  std::vector<std::string> out;
  for (int g = 0; g < count; ++g) out.push_back("g" + std::to_string(g));
  return out;
}

// The compiler reads a one-glyph sequence as a single substitution and refuses it in a lookup of
// multiple substitutions: such a lookup is written as two, in the order in which neither
// substitutes the other's output.
TEST(FeatureCodeRendering, MultipleSubstitutionsWithOneGlyphSequences) {
  struct Case {
    const char* what;
    std::vector<std::pair<uint16_t, std::vector<uint16_t>>> entries;
    const char* expected;
  };
  const Case cases[] = {
      {"sequences of one glyph only: one lookup",
       {{1, {5}}, {2, {6}}},
       "script DFLT;\nlanguage dflt;\nlookup sub00000;\n"
       "lookup sub00000\n  sub g1 by g5;\n  sub g2 by g6;\n"},
      {"no sequence of one glyph: one lookup",
       {{1, {5, 6}}, {2, {}}},
       "script DFLT;\nlanguage dflt;\nlookup sub00000;\n"
       "lookup sub00000\n  sub g1 by g5 g6;\n  sub g2 by NULL;\n"},
      {"both, neither feeding the other: the longer sequences first",
       {{1, {5, 6}}, {2, {7}}, {3, {}}},
       "script DFLT;\nlanguage dflt;\nlookup sub00000a;\nlookup sub00000b;\n"
       "lookup sub00000a\n  sub g1 by g5 g6;\n  sub g3 by NULL;\nlookup sub00000b\n  sub g2 by g7;\n"},
      {"an output of the longer sequences is an input of a one-glyph one: the one-glyph ones first",
       {{1, {2, 6}}, {2, {7}}},
       "script DFLT;\nlanguage dflt;\nlookup sub00000a;\nlookup sub00000b;\n"
       "lookup sub00000a\n  sub g2 by g7;\nlookup sub00000b\n  sub g1 by g2 g6;\n"},
      {"each feeds the other: the longer sequences first, with a comment",
       {{1, {2, 6}}, {2, {1}}},
       "script DFLT;\nlanguage dflt;\nlookup sub00000a;\nlookup sub00000b;\n"
       "lookup sub00000a\n  sub g1 by g2 g6;\nlookup sub00000b\n  # these rules were one lookup with those before: where an "
       "output of those is an input here, it is substituted twice\n  sub g2 by g1;\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(renderTest(gsubWith(2, {multiple(c.entries)}), names(10)).text, c.expected);
  }
}

// Lookups a feature leaves out (a 'dist' feature's kerning lookups, which come in as kerning) are
// neither referred to nor written; the same lookup still comes with the other features.
TEST(FeatureCodeRendering, LookupsLeftOutOfAFeature) {
  OTLayout layout;
  platform::Error error;
  ASSERT_TRUE(readLayoutTable(gsubWith(2, {multiple({{1, {5, 6}}})}), false, 10, layout, &error));
  OTFeatureCodeContext ctx;
  ctx.layout = &layout;
  ctx.glyphNames = names(10);
  OTFeatureCodeOptions options;
  options.lookupsLeftOut["test"] = {0};
  std::map<std::string, std::string> lookups;
  EXPECT_EQ(featureCodeForFeature(ctx, "test", lookups, nullptr, nullptr, &options), "");
  EXPECT_TRUE(lookups.empty());
  options.lookupsLeftOut = {{"dist", {0}}};
  EXPECT_EQ(featureCodeForFeature(ctx, "test", lookups, nullptr, nullptr, &options), "script DFLT;\nlanguage dflt;\nlookup sub00000;\n");
}

// Names the compiler refuses (".null", a digit or "-" first, characters it does not read, more
// than 63 characters) are not renamed: rules naming them are left out, glyph sets lose them, and
// the names are reported. Keywords are written escaped and are not refused.
TEST(FeatureCodeRendering, GlyphNamesTheCompilerRefusesAreLeftOut) {
  for (const char* refused : {".null", "1a", "-a", "a/b", "a b", ""}) {
    SCOPED_TRACE(refused);
    std::vector<std::string> n = names(8);
    n[3] = refused;
    // Alternates: g1 from [g2 g3 g4] keeps g2 g4, g3 from [g6] goes; in multiple substitutions
    // g5 by g3 g6 goes.
    Writer alt;
    alt.u16(1), alt.u16(10), alt.u16(2), alt.u16(18), alt.u16(26);
    alt.u16(1), alt.u16(2), alt.u16(1), alt.u16(3);
    alt.u16(3), alt.u16(2), alt.u16(3), alt.u16(4);
    alt.u16(1), alt.u16(6);
    const Rendered r = renderTest(gsubWith(3, {alt.data()}), n);
    EXPECT_EQ(r.text, "script DFLT;\nlanguage dflt;\nlookup sub00000;\nlookup sub00000\n  sub g1 from [g2 g4];\n");
    EXPECT_EQ(r.leftOut, std::set<std::string>{refused});
    const Rendered m = renderTest(gsubWith(2, {multiple({{1, {2, 4}}, {5, {3, 6}}})}), n);
    EXPECT_EQ(m.text, "script DFLT;\nlanguage dflt;\nlookup sub00000;\nlookup sub00000\n  sub g1 by g2 g4;\n");
  }
  EXPECT_FALSE(writableGlyphName(std::string(64, 'a')));
  for (const std::string fine : {".notdef", "a", "_a", "a.b-c_d", "A1", "a+b*c:d^e~f", "NULL", "mark"})
    EXPECT_TRUE(writableGlyphName(fine)) << fine;
  EXPECT_TRUE(writableGlyphName(std::string(63, 'a')));
}

}  // namespace
