// The font's lookups by name and by Unicode value through every edit that must keep them right,
// renaming many vezozu at once, and connection checks that mark quiet layers on worker threads.
#include "core/model/VQGlyphIndexes.h"
#include "core/model/VQImportSupport.h"
#include "core/model/VQModel.h"

#include <QSet>
#include <gtest/gtest.h>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <random>

namespace {

// Every glyph is found by its name and by each value it is the first in glyph order to carry
// (after a rebuild), names no glyph has are not found.
void expectLookupsSound(const VQFont& font, const QStringList& goneNames = {}, const char* where = "") {
  QSet<QString> names;
  for (const auto& g : font.vezozu()) {
    EXPECT_EQ(font.glyphForName(g->name()), g.get()) << where << " " << g->name().toStdString();
    names.insert(g->name());
  }
  for (const QString& n : goneNames)
    if (!names.contains(n)) EXPECT_EQ(font.glyphForName(n), nullptr) << where << " " << n.toStdString();
  EXPECT_EQ(font.glyphForName(QString()), nullptr);
}

// Each value answers a glyph that carries it; a value nobody carries answers none.
void expectUnicodesSound(const VQFont& font, const QStringList& values, const char* where = "") {
  for (const QString& v : values) {
    const VQGlyph* found = font.glyphForUnicode(v);
    bool carried = false;
    for (const auto& g : font.vezozu()) carried = carried || g->unicodes().contains(v);
    if (!carried) {
      EXPECT_EQ(found, nullptr) << where << " " << v.toStdString();
    } else {
      ASSERT_NE(found, nullptr) << where << " " << v.toStdString();
      EXPECT_TRUE(found->unicodes().contains(v)) << where << " " << v.toStdString();
      EXPECT_EQ(font.glyphForCharacter(v.toUInt(nullptr, 16)), found);
    }
  }
}

// Each value answers what a rebuilt index answers: the first glyph in glyph order carrying it,
// found here by a search of every glyph (the font's own index is left as the edits made it).
void expectFirstCarriers(const VQFont& font, const QStringList& values, const std::string& where) {
  for (const QString& v : values) {
    const VQGlyph* first = nullptr;
    for (const auto& g : font.vezozu())
      if (!first && g->unicodes().contains(v)) first = g.get();
    EXPECT_EQ(font.glyphForUnicode(v), first) << where << " " << v.toStdString();
    EXPECT_EQ(font.glyphForCharacter(v.toUInt(nullptr, 16)), first) << where << " " << v.toStdString();
  }
}

// What a bulk rename must give, worked out the slow way: every glyph to rename gives up its name,
// then each in glyph order takes its wanted name or the first free ".NNN" variant.
std::vector<QString> expectedNames(const VQFont& font, const std::vector<QString>& wanted) {
  std::vector<QString> names;
  QSet<QString> taken;
  for (size_t i = 0; i < font.countOfVezozu(); ++i) {
    const QString& current = font.vezozu()[i]->name();
    names.push_back(current);
    if (i >= wanted.size() || wanted[i].isEmpty() || wanted[i] == current) taken.insert(current);
  }
  for (size_t i = 0; i < wanted.size() && i < names.size(); ++i) {
    if (wanted[i].isEmpty() || wanted[i] == names[i]) continue;
    QString name = wanted[i];
    for (int n = 1; taken.contains(name); ++n) name = wanted[i] + QString::asprintf(".%03d", n);
    taken.insert(name);
    names[i] = name;
  }
  return names;
}

std::vector<QString> namesOf(const VQFont& font) {
  std::vector<QString> out;
  for (const auto& g : font.vezozu()) out.push_back(g->name());
  return out;
}

}  // namespace

// A free variant is the name itself, else the first "name.NNN" (at least three digits) no glyph
// holds, digits growing past three when the first 999 are taken (and past four after 9999).
TEST(GlyphIndex, FreeVariantsOfANameTakeTheFirstFreeNumber) {
  struct Case {
    int taken;  // "a" and a.001 ... a.<taken> exist
    const char* expected;
  };
  for (const Case& c : {Case{-1, "a"}, Case{0, "a.001"}, Case{8, "a.009"}, Case{9, "a.010"}, Case{99, "a.100"},
                        Case{999, "a.1000"}, Case{9999, "a.10000"}}) {
    VQFont font;
    if (c.taken >= 0) font.addGlyph(std::make_unique<VQGlyph>(QStringLiteral("a")));
    for (int n = 1; n <= c.taken; ++n)
      font.addGlyph(std::make_unique<VQGlyph>(QStringLiteral("a.") + QString::asprintf("%03d", n)));
    EXPECT_EQ(font.saveNameForName(QStringLiteral("a")).toStdString(), c.expected) << c.taken;
  }
  // A gap is filled before a higher number.
  VQFont font;
  for (const char* n : {"b", "b.001", "b.003"}) font.addGlyph(std::make_unique<VQGlyph>(QString::fromLatin1(n)));
  EXPECT_EQ(font.saveNameForName(QStringLiteral("b")), QStringLiteral("b.002"));
}

// Asking ahead for each part of a name's lookup, on a font with no glyphs, for a name a glyph
// holds, a free name and a hash no name has, reads no slot it should not and changes nothing.
TEST(GlyphIndex, LookupsAskedForAheadChangeNothing) {
  VQFont empty;
  constexpr VQFont::NameLookupPart kParts[] = {VQFont::NameLookupPart::Slot, VQFont::NameLookupPart::Holder,
                                               VQFont::NameLookupPart::HolderName};
  for (const auto part : kParts) empty.prefetchNameLookup(VQGlyphIndexes::hashOf(u"a"), part);
  EXPECT_EQ(empty.glyphForName(QStringLiteral("a")), nullptr);
  VQFont font;
  for (const char* n : {"a", "b", "a.ss01"}) font.addGlyph(std::make_unique<VQGlyph>(QString::fromLatin1(n)));
  for (const size_t hash : {VQGlyphIndexes::hashOf(u"a"), VQGlyphIndexes::hashOf(u"a.ss01"), VQGlyphIndexes::hashOf(u"free"),
                            ~size_t(0), size_t(0)})
    for (const auto part : kParts) font.prefetchNameLookup(hash, part);
  expectLookupsSound(font, {QStringLiteral("free")});
  EXPECT_EQ(font.vezozu()[2]->name(), QStringLiteral("a.ss01"));
}

TEST(GlyphIndex, BulkRenamesFollowGlyphOrderAndFreeNames) {
  struct Case {
    const char* what;
    QStringList before;
    QStringList wanted;  // "" keeps the name
    QStringList after;
  };
  const std::vector<Case> cases = {
      {"swap", {"a", "b"}, {"b", "a"}, {"b", "a"}},
      {"chain", {"a", "b", "c"}, {"b", "c", "d"}, {"b", "c", "d"}},
      {"contested: the later glyph gets a variant", {"x", "y"}, {"a", "a"}, {"a", "a.001"}},
      {"held by a glyph that stays", {"a", "b"}, {"", "a"}, {"a", "a.001"}},
      {"variant held too", {"a", "a.001", "c"}, {"", "", "a"}, {"a", "a.001", "a.002"}},
      {"a name given up later in order", {"a", "b"}, {"b", "c"}, {"b", "c"}},
      {"wanted equals current", {"a", "b"}, {"a", "b"}, {"a", "b"}},
      {"rename back to a name another glyph also wants", {"a", "b", "c"}, {"c", "", "a"}, {"c", "b", "a"}},
      {"fewer wishes than vezozu", {"a", "b", "c"}, {"z"}, {"z", "b", "c"}},
  };
  for (const Case& c : cases) {
    VQFont font;
    for (const QString& n : c.before) ASSERT_NE(font.newGlyphWithName(n, false), nullptr);
    std::vector<QString> wanted(c.wanted.begin(), c.wanted.end());
    EXPECT_EQ(expectedNames(font, wanted), std::vector<QString>(c.after.begin(), c.after.end())) << c.what;
    font.setNamesOfVezozu(wanted);
    EXPECT_EQ(namesOf(font), std::vector<QString>(c.after.begin(), c.after.end())) << c.what;
    expectLookupsSound(font, c.before, c.what);
  }
}

TEST(GlyphIndex, BulkRenameIsHeardOncePerGlyphWithEveryNameInPlaceAndUndoes) {
  for (const bool gathered : {false, true}) {
    VQFont font;
    std::vector<VQGlyph*> g;
    for (const char* n : {"a", "b", "c", "d"}) g.push_back(font.newGlyphWithName(n));
    std::vector<QString> heard;
    for (VQGlyph* glyph : g)
      glyph->addObserver([&](VQModelObject* o, const QString& key) {
        heard.push_back(static_cast<VQGlyph*>(o)->name() + ":" + key);
        // The index is complete when anyone hears of a name.
        for (VQGlyph* other : g) EXPECT_EQ(font.glyphForName(other->name()), other);
      });
    if (gathered) font.disableUpdateInterface();
    font.setNamesOfVezozu({"b", "a", "", "x"});
    if (gathered) font.enableUpdateInterface();
    EXPECT_EQ(heard, (std::vector<QString>{"b:name", "a:name", "x:name"})) << gathered;
    EXPECT_EQ(font.glyphForName("d"), nullptr);
    // Each glyph's own history takes its name back; "x" gives "d" back at once.
    g[3]->undoManager()->undo();
    EXPECT_EQ(g[3]->name(), "d");
    EXPECT_EQ(font.glyphForName("d"), g[3]);
    EXPECT_EQ(font.glyphForName("x"), nullptr);
    // "b" back to "a" is refused while the other glyph holds "a"; the index stays sound.
    g[0]->undoManager()->undo();
    expectLookupsSound(font, {"x"});
  }
}

TEST(GlyphIndex, EditsAfterABulkRenameKeepBothLookupsRight) {
  VQFont font;
  std::vector<VQGlyph*> g;
  for (int i = 0; i < 300; ++i) {
    g.push_back(font.newGlyphWithName(QStringLiteral("cid%1").arg(i, 5, 10, QLatin1Char('0'))));
    g.back()->setUnicodes({QString::asprintf("%04X", 0x4E00 + i)});
  }
  std::vector<QString> wanted;
  for (int i = 0; i < 300; ++i) wanted.push_back(i % 3 ? QString::asprintf("uni%04X", 0x4E00 + i) : QString());
  font.setNamesOfVezozu(wanted);
  QStringList old, values;
  for (int i = 0; i < 300; ++i) old << QStringLiteral("cid%1").arg(i, 5, 10, QLatin1Char('0'));
  for (int i = 0; i < 310; ++i) values << QString::asprintf("%04X", 0x4E00 + i);
  expectLookupsSound(font, old, "bulk");
  expectUnicodesSound(font, values, "bulk");
  // A rename to a taken name is refused, a rename back is taken.
  EXPECT_FALSE(g[1]->setName("uni4E02"));
  EXPECT_TRUE(g[1]->setName("cid00001"));
  EXPECT_TRUE(g[2]->setName("uni4E01"));
  expectLookupsSound(font, old + QStringList{"uni4E02"}, "renamed");
  // New and removed vezozu.
  VQGlyph* added = font.newGlyphWithName("uni4E04");
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->name(), "uni4E04.001");
  added->setUnicodes({"4E05", "A000"});  // 4E05 is carried by g[5] already
  EXPECT_EQ(font.glyphForUnicode("4E05"), g[5]);
  EXPECT_EQ(font.glyphForUnicode("a000"), added);
  std::unique_ptr<VQGlyph> removed = font.removeGlyph(g[5]);
  EXPECT_EQ(font.glyphForUnicode("4E05"), added);  // the other carrier takes the value over
  EXPECT_EQ(font.glyphForName("uni4E05"), nullptr);
  removed.reset();
  expectLookupsSound(font, old, "removed");
  expectUnicodesSound(font, values, "removed");
  font.resetCache();
  expectLookupsSound(font, old, "rebuilt");
  expectUnicodesSound(font, values, "rebuilt");
}

TEST(GlyphIndex, AValueFollowsItsCarriersWithoutARebuild) {
  // Vezozu a, b, c, d, in that order, with the values given; each edit is followed by the
  // lookups a rebuilt index would give.
  struct Case {
    const char* what;
    std::vector<QStringList> values;  // of a, b, c, d
    std::function<void(VQFont&, std::vector<VQGlyph*>&)> edit;
  };
  const QStringList A{"0041"};
  const std::vector<Case> cases = {
      {"the first carrier gives the value up", {A, A, {}, {}}, [](VQFont&, auto& g) { g[0]->setUnicodes({}); }},
      {"the first carrier takes another value instead", {{"0041", "0042"}, {}, A, {}},
       [](VQFont&, auto& g) { g[0]->setUnicodes({"0042"}); }},
      {"three carriers, the first two give it up", {A, A, {}, A},
       [](VQFont&, auto& g) {
         g[0]->setUnicodes({"0043"});
         g[1]->setUnicode("0044,0045");
       }},
      {"a later carrier gives it up first", {A, A, A, {}},
       [](VQFont&, auto& g) {
         g[1]->setUnicodes({});
         g[0]->setUnicodes({});
       }},
      {"an earlier glyph takes a value a later one carries", {{}, {}, A, {}},
       [](VQFont&, auto& g) { g[1]->setUnicodes({"0041"}); }},
      {"the value moves to an earlier glyph and back", {{}, A, {}, {}},
       [](VQFont&, auto& g) {
         g[0]->setUnicodes({"0041"});
         g[0]->setUnicodes({});
       }},
      {"a glyph inserted before the carrier", {{}, {}, A, {}},
       [](VQFont& font, auto&) {
         auto x = std::make_unique<VQGlyph>(QStringLiteral("x"));
         x->setUnicodes({"0041"});
         font.insertGlyph(std::move(x), 1);
       }},
      {"a glyph appended after the carrier", {{}, A, {}, {}},
       [](VQFont& font, auto&) {
         VQGlyph* x = font.newGlyphWithName("x");
         x->setUnicodes({"0041"});
       }},
      {"the first carrier is removed", {A, {}, A, {}}, [](VQFont& font, auto& g) { font.removeGlyph(g[0]); }},
      {"the give-up is undone", {A, A, {}, {}},
       [](VQFont&, auto& g) {
         g[0]->setUnicodes({});
         g[0]->undoManager()->undo();
       }},
      {"given up after a rebuild", {A, {}, A, A},
       [](VQFont& font, auto& g) {
         font.resetCache();
         g[0]->setUnicodes({});
         g[2]->setUnicodes({});
       }},
      {"a value carried twice by one glyph and by another", {{}, {}, A, {}},
       [](VQFont&, auto& g) {
         g[1]->unicodes_ = {"0041", "0041"};
         g[1]->setUnicodes({});
         g[0]->setUnicodes({"0041"});
       }},
  };
  for (const Case& c : cases) {
    VQFont font;
    std::vector<VQGlyph*> g;
    for (const char* n : {"a", "b", "c", "d"}) g.push_back(font.newGlyphWithName(n));
    for (size_t i = 0; i < g.size(); ++i) g[i]->setUnicodes(c.values[i]);
    expectFirstCarriers(font, {"0041"}, std::string(c.what) + " (before)");
    c.edit(font, g);
    expectFirstCarriers(font, {"0041", "0042", "0043", "0044", "0045"}, c.what);
  }
}

TEST(GlyphIndex, RandomEditsAgainstAPlainSearch) {
  // Renames, new values, new and removed vezozu, bulk renames and rebuilds, each checked against
  // a search of every glyph; names from a small pool collide often.
  std::mt19937 random(20261215);
  auto pick = [&](int n) { return int(random() % unsigned(n)); };
  VQFont font;
  QStringList pool, values;
  for (int i = 0; i < 400; ++i) pool << QStringLiteral("n%1").arg(i);
  for (int i = 0; i < 300; ++i) values << QString::asprintf("%04X", 0x100 + i * 7);
  values << "10FFFF" << "FFFF" << "1F600";
  for (int step = 0; step < 4000; ++step) {
    const int action = pick(8);
    const size_t count = font.countOfVezozu();
    if (action <= 1 || count < 5) {
      font.newGlyphWithName(pool[pick(pool.size())]);
    } else if (action == 2) {
      std::unique_ptr<VQGlyph> gone = font.removeGlyph(font.glyphAtIndex(size_t(pick(int(count)))));
      ASSERT_TRUE(gone);
      EXPECT_EQ(font.glyphForName(gone->name()), nullptr);
    } else if (action == 3) {
      VQGlyph* g = font.glyphAtIndex(size_t(pick(int(count))));
      const QString name = pool[pick(pool.size())];
      const VQGlyph* holder = font.glyphForName(name);
      EXPECT_EQ(g->setName(name), !holder || holder == g);
    } else if (action == 4) {
      QStringList u;
      for (int k = pick(3); k > 0; --k) u << values[pick(values.size())];
      font.glyphAtIndex(size_t(pick(int(count))))->setUnicodes(u);
    } else if (action == 5 && step % 7 == 0) {
      std::vector<QString> wanted(count);
      for (auto& w : wanted)
        if (pick(3)) w = pool[pick(pool.size())];
      const std::vector<QString> expected = expectedNames(font, wanted);
      font.setNamesOfVezozu(wanted);
      EXPECT_EQ(namesOf(font), expected) << step;
    } else if (action == 6 && step % 13 == 0) {
      font.resetCache();
      // After a rebuild the first glyph in order answers each value.
      for (const QString& v : values) {
        const VQGlyph* first = nullptr;
        for (const auto& g : font.vezozu())
          if (!first && g->unicodes().contains(v)) first = g.get();
        EXPECT_EQ(font.glyphForUnicode(v), first) << v.toStdString();
      }
    }
    if (step % 50 == 0 || action == 5) {
      expectLookupsSound(font, pool, "random");
      expectUnicodesSound(font, values, "random");
      expectFirstCarriers(font, values, "random " + std::to_string(step));
    }
  }
  expectLookupsSound(font, pool, "end");
  font.resetCache();
  expectUnicodesSound(font, values, "end");
}

TEST(GlyphIndex, LargeBulkRenameEqualsTheSlowRule) {
  // A font the size of a CJK import: every third glyph takes a name another gives up, a few
  // contest one.
  VQFont font;
  const int count = 70000;
  for (int i = 0; i < count; ++i) {
    auto g = std::make_unique<VQGlyph>(QStringLiteral("cid%1").arg(i));
    g->unicodes_ = {QString::asprintf("%04X", 0x3400 + i)};
    font.appendGlyphRaw(std::move(g));
  }
  font.resetCache();
  std::vector<QString> wanted(count);
  for (int i = 0; i < count; ++i)
    wanted[size_t(i)] = i % 3 == 0 ? QStringLiteral("cid%1").arg((i + 3) % count)
                        : i % 300 != 2 ? QString::asprintf("uni%04X", 0x3400 + i)
                                       : QStringLiteral("shared");
  const std::vector<QString> expected = expectedNames(font, wanted);
  font.setNamesOfVezozu(wanted);
  EXPECT_EQ(namesOf(font), expected);
  expectLookupsSound(font, {"cid1", "cid2"}, "large");
  EXPECT_EQ(font.glyphForUnicode("3400"), font.glyphAtIndex(0));
  EXPECT_EQ(font.glyphForCharacter(0x3400 + count - 1), font.glyphAtIndex(size_t(count - 1)));
}

TEST(GlyphIndex, RebuildOnThreadsEqualsOneThread) {
  // Large enough for every thread to read several slices: names repeat (the later glyph is
  // listed), some are empty; values are shared by neighbours, repeated within a glyph, or in a
  // form the index does not list.
  VQFont font;
  const int count = 30000;
  for (int i = 0; i < count; ++i) {
    auto g = std::make_unique<VQGlyph>(i % 101 == 0 ? QString() : i % 997 == 5 ? QStringLiteral("twice") : QStringLiteral("uni%1").arg(i));
    g->unicodes_ = {QString::asprintf("%04X", 0x3000 + i / 3)};
    if (i % 7 == 0) g->unicodes_ << QString::asprintf("%04X", 0xE000 + i % 50) << QString::asprintf("%04X", 0xE000 + i % 50);
    if (i % 11 == 0) g->unicodes_ << QString::asprintf("%x", 0xF900 + i % 300);  // lower case: not listed
    if (i % 13 == 0) g->unicodes_ << QString::asprintf("%X", 0x10000 + i);
    font.appendGlyphRaw(std::move(g));
  }
  VQGlyphIndexes serial;
  serial.rebuild(font.vezozu(), 1);
  for (const int threads : {2, 3, 8}) {
    VQGlyphIndexes parallel;
    parallel.rebuild(font.vezozu(), threads);
    EXPECT_EQ(parallel.count, serial.count) << threads;
    EXPECT_EQ(parallel.shared, serial.shared) << threads;
    for (const auto& g : font.vezozu()) {
      EXPECT_EQ(parallel.glyphForName(g->name()), serial.glyphForName(g->name())) << threads;
      for (const QString& u : g->unicodes()) {
        const uint cp = u.toUInt(nullptr, 16);
        EXPECT_EQ(parallel.glyphForCodePoint(cp), serial.glyphForCodePoint(cp)) << threads << " " << u.toStdString();
      }
    }
  }
  // The serial result is the plain rule: the last glyph of a name, the first of a value.
  std::map<QString, const VQGlyph*> lastOfName;
  std::map<uint, const VQGlyph*> firstOfValue;
  for (const auto& g : font.vezozu()) {
    if (!g->name().isEmpty()) lastOfName[g->name()] = g.get();
    for (const QString& u : g->unicodes())
      if (uint cp; VQGlyphIndexes::storedCodePoint(u, &cp)) firstOfValue.emplace(cp, g.get());
  }
  EXPECT_EQ(serial.count, lastOfName.size());
  for (const auto& [name, g] : lastOfName) EXPECT_EQ(serial.glyphForName(name), g) << name.toStdString();
  for (const auto& [cp, g] : firstOfValue) EXPECT_EQ(serial.glyphForCodePoint(cp), g) << cp;
  EXPECT_EQ(serial.glyphForName(QString()), nullptr);
  EXPECT_EQ(serial.glyphForCodePoint(0xF900), nullptr);
  // Values carried by several vezozu are the ones whose answer a later edit may move.
  EXPECT_TRUE(serial.shared.count(0x3000));
  EXPECT_TRUE(serial.shared.count(0xE000));
  EXPECT_FALSE(serial.shared.count(0x10000 + 13));
}

TEST(GlyphIndex, NamesAlikeButForOneLetterAllFindTheirGlyph) {
  // The name hash reads four letters at a time: names that differ in one letter of one block,
  // in length only, or in a letter beyond the ASCII range are all told apart.
  VQGlyphIndexes index;
  std::vector<std::unique_ptr<VQGlyph>> vezozu;
  QStringList names;
  for (int i = 0; i < 5000; ++i) names << QStringLiteral("uni") + QStringLiteral("%1").arg(i, 4, 16, QLatin1Char('0')).toUpper();
  for (const char* n : {"a", "a.", "a.0", "a.00", "a.000", "a.0000", "A", "aa", "a\u00e9", "a\u00e8"}) names << QString::fromUtf8(n);
  names << QString(QChar(0x4E00)) << QString(QChar(0x4E01)) << (QString(QChar(0xD83D)) + QChar(0xDE00));
  for (const QString& n : names) vezozu.push_back(std::make_unique<VQGlyph>(n));
  index.rebuild(vezozu, 1);
  EXPECT_EQ(index.count, size_t(names.size()));
  for (const auto& g : vezozu) EXPECT_EQ(index.glyphForName(g->name()), g.get()) << g->name().toStdString();
  for (const char* missing : {"uni13880", "uni1388", "a.00000", "b", "aaa", ""}) EXPECT_EQ(index.glyphForName(QString::fromUtf8(missing)), nullptr) << missing;
}

TEST(GlyphIndex, UnicodeLookupsTakeTheFormsTheyAlwaysTook) {
  VQFont font;
  VQGlyph* g = font.newGlyphWithName("a");
  g->setUnicodes({"0061", "1F600", "10FFFF"});
  for (const char* asked : {"0061", "61", " 0061 ", "0x61", "1f600", "01F600", "10ffff"})
    EXPECT_NE(font.glyphForUnicode(asked), nullptr) << asked;
  for (const char* asked : {"", "zz", "110000", "0062", "-61"}) EXPECT_EQ(font.glyphForUnicode(asked), nullptr) << asked;
  EXPECT_EQ(font.glyphForCharacter(0x61), g);
  EXPECT_EQ(font.glyphForCharacter(0x110000), nullptr);
  EXPECT_EQ(font.glyphForCharacter(0xFFFFFFFF), nullptr);
  // A value written into the plain field in another form is not found until it is set properly.
  VQGlyph* raw = font.newGlyphWithName("b");
  raw->unicodes_ = {"62"};
  font.resetCache();
  EXPECT_EQ(font.glyphForUnicode("0062"), nullptr);
  raw->setUnicodes({"62"});
  EXPECT_EQ(font.glyphForUnicode("0062"), raw);
}

// ---------------------------------------------------------------------------------------------
// Quiet layers (updates off, no history) are marked on the worker threads.

namespace {

std::unique_ptr<VQPath> bentPath(int seed) {
  auto path = std::make_unique<VQPath>();
  // Two curves joined straight on (smooth) or at a slight corner, by seed.
  const double bend = seed % 2 ? 0 : 10;
  const QPointF pts[] = {{0, 0}, {50, 0}, {100, 50}, {150, 50 + bend}, {200, 50}, {250, 0}, {300, 0}};
  const uint8_t types[] = {CURVE, OFFCURVE, OFFCURVE, CURVE, OFFCURVE, OFFCURVE, CURVE};
  for (int i = 0; i < 7; ++i) path->addNode(std::make_unique<VQNode>(pts[i] + QPointF(seed, 0), types[i]));
  return path;
}

}  // namespace

TEST(GlyphIndex, QuietLayersAreMarkedLikeLoudOnesAndNothingIsHeard) {
  // Kinds of layer: quiet (updates off, no history), updates on, with a history.
  for (const int threads : {1, 4}) {
    std::vector<std::vector<bool>> smooth(2);
    std::vector<std::vector<QString>> heard(2);
    std::vector<std::vector<size_t>> undoLevels(2);
    for (const bool bulk : {false, true}) {
      VQFont font;
      std::vector<VQLayer*> layers;
      for (int i = 0; i < 1500; ++i) {
        VQGlyph* g = font.newGlyphWithName(QStringLiteral("g%1").arg(i));
        const int kind = i % 3;
        if (kind != 2) g->setUndoManager(nullptr);
        VQLayer* l = g->layerForKey(font.fontMasterAtIndex(0)->id());
        if (kind == 2) g->undoManager()->disableUndoRegistration();
        l->addPath(bentPath(i));
        if (kind == 2) g->undoManager()->enableUndoRegistration();
        if (kind == 0) l->setDisableUpdates();
        EXPECT_EQ(l->changesQuietly(), kind == 0);
        l->addObserver([&heard, bulk, i](VQModelObject*, const QString& key) { heard[bulk].push_back(QString::number(i) + key); });
        layers.push_back(l);
      }
      if (bulk) {
        importsupport::checkConnections(layers, threads);
      } else {
        for (VQLayer* l : layers) importsupport::checkConnections(*l);
      }
      for (VQLayer* l : layers) {
        for (const auto& p : l->paths())
          for (const auto& n : p->nodes()) smooth[bulk].push_back(n->isSmooth());
        undoLevels[bulk].push_back(l->glyph()->undoManager() ? l->glyph()->undoManager()->levelsOfUndo() : 0);
      }
      // A quiet layer that comes back announces its content once.
      for (size_t i = 0; i < layers.size(); i += 3) layers[i]->setEnableUpdates();
    }
    EXPECT_EQ(smooth[1], smooth[0]) << threads;
    EXPECT_EQ(heard[1], heard[0]) << threads;
    EXPECT_EQ(undoLevels[1], undoLevels[0]) << threads;
    EXPECT_NE(std::count(smooth[0].begin(), smooth[0].end(), true), 0);
  }
}

// While updates are off, a large bulk rename (its announcements marked on several threads) is
// heard, undone and listed as renaming the vezozu one by one in glyph order: once per glyph, in
// order, also for vezozu with a history or with changes gathered just before.
TEST(GlyphIndex, GatheredBulkRenameIsHeardAsRenamesOneAtATime) {
  constexpr int kCount = 6000;
  std::vector<QString> heard[2];
  std::vector<QString> undone[2];
  for (const bool bulk : {false, true}) {
    VQFont font;
    std::vector<VQGlyph*> g;
    for (int i = 0; i < kCount; ++i) {
      g.push_back(font.newGlyphWithName(QStringLiteral("n%1").arg(i)));
      if (i % 3 != 0) g.back()->setUndoManager(nullptr);
      g.back()->addObserver([&heard, bulk, i](VQModelObject* o, const QString& key) {
        heard[bulk].push_back(QStringLiteral("%1 %2 %3").arg(i).arg(static_cast<VQGlyph*>(o)->name(), key));
      });
    }
    std::vector<QString> wanted(kCount);
    for (int i = 0; i < kCount; ++i)
      if (i % 5 != 2) wanted[size_t(i)] = QStringLiteral("m%1").arg(i);
    font.disableUpdateInterface();
    for (int i = 0; i < kCount; i += 4) g[size_t(i)]->setNote(QStringLiteral("note %1").arg(i));
    // Changes gathered last, some of which a rename repeats.
    for (int i : {1, 2, 3, 6, 7, 9, 5999, 4}) g[size_t(i)]->setName(QStringLiteral("p%1").arg(i));
    if (bulk) {
      font.setNamesOfVezozu(wanted);
    } else {
      for (int i = 0; i < kCount; ++i)
        if (!wanted[size_t(i)].isEmpty()) ASSERT_TRUE(g[size_t(i)]->setName(wanted[size_t(i)]));
    }
    font.enableUpdateInterface();
    expectLookupsSound(font, {"n0", "p1", "p4"});
    for (int i = 0; i < kCount; i += 3) {
      g[size_t(i)]->undoManager()->undo();
      undone[bulk].push_back(g[size_t(i)]->name());
    }
    expectLookupsSound(font, {"m0", "m3"});
  }
  EXPECT_EQ(heard[1].size(), heard[0].size());
  EXPECT_EQ(heard[1], heard[0]);
  EXPECT_EQ(undone[1], undone[0]);
  EXPECT_GT(heard[0].size(), size_t(kCount));
}

TEST(GlyphIndex, ATableFilledAnewFindsEveryEntryWhereRunsCrossRegionsAndWrap) {
  // 16,384 slots, filled in regions of 4,096. Runs are made to leave a region (entries whose
  // first slot is near its end, meeting entries that start the next one) and to leave the
  // table's end for its start; the rest are spread. Every entry must be found, before and after
  // removals (which move later entries of a run up).
  std::vector<std::unique_ptr<VQGlyph>> glyphs;
  std::vector<VQGlyphIndexes::Slot> entries;
  auto add = [&](size_t hash) {
    glyphs.push_back(std::make_unique<VQGlyph>(QStringLiteral("g%1").arg(glyphs.size())));
    entries.push_back({hash, glyphs.back().get()});
  };
  constexpr size_t kSize = 16384;
  for (size_t k = 0; k < 12; ++k) add(4090 + k * kSize);   // six spill into the second region
  for (size_t k = 0; k < 5; ++k) add(4096 + k * kSize);    // that region's own first slots
  for (size_t k = 0; k < 8; ++k) add(16380 + k * kSize);   // four wrap around to the start
  for (size_t k = 0; k < 3; ++k) add(0 + (k + 1) * kSize);  // the start's own
  std::mt19937_64 random(20261217);
  while (entries.size() < 7000) add(random());
  auto expectFound = [&](const VQGlyphIndexes& index, const std::vector<char>& gone, const std::string& where) {
    for (size_t k = 0; k < entries.size(); ++k)
      EXPECT_EQ(index.glyphForName(glyphs[k]->name(), entries[k].hash), gone[k] ? nullptr : glyphs[k].get()) << where << " " << k;
  };
  for (const int threads : {1, 3, 8}) {
    const std::string where = "threads " + std::to_string(threads);
    VQGlyphIndexes index;
    index.clearNames(8192);
    ASSERT_EQ(index.table.size(), kSize);
    // Whatever the table held before is gone.
    index.table[100] = {100, glyphs[0].get()};
    ASSERT_TRUE(index.refillNames(entries, threads, true)) << where;
    EXPECT_EQ(index.count, entries.size());
    std::vector<char> gone(entries.size(), 0);
    expectFound(index, gone, where);
    std::vector<size_t> order(entries.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::shuffle(order.begin(), order.end(), random);
    for (size_t n = 0; n < order.size() / 2; ++n) {
      const size_t k = order[n];
      index.removeName(glyphs[k].get(), entries[k].hash);
      gone[k] = 1;
      if (n % 500 == 0 || k < 28) expectFound(index, gone, where + " removing");
    }
    expectFound(index, gone, where + " removed");
    EXPECT_EQ(index.count, entries.size() - order.size() / 2);
  }
  // One hash twice (the second last in order), met within a region, past a region's end or past
  // the table's: refused, unless the names are known to differ.
  auto extra = std::make_unique<VQGlyph>(QStringLiteral("extra"));
  for (const size_t repeated : {size_t(14), size_t(10), size_t(23)}) {
    std::vector<VQGlyphIndexes::Slot> twice = entries;
    twice.push_back({entries[repeated].hash, extra.get()});
    VQGlyphIndexes index;
    index.clearNames(8192);
    EXPECT_FALSE(index.refillNames(twice, 4, true)) << repeated;
    ASSERT_TRUE(index.refillNames(twice, 4, false)) << repeated;
    for (const auto& e : twice) EXPECT_EQ(index.glyphForName(e.glyph->name(), e.hash), e.glyph) << repeated;
  }
  // More entries than half the table: refused, the table as it was.
  VQGlyphIndexes small;
  small.clearNames(100);
  small.table[5] = {5, glyphs[0].get()};
  EXPECT_FALSE(small.refillNames(entries, 2, false));
  EXPECT_EQ(small.table[5].glyph, glyphs[0].get());
}

TEST(GlyphIndex, LargeBulkRenamesOfEveryKindEqualTheSlowRuleAndLaterEditsFollow) {
  // A font large enough for its name table to be filled anew when many of its vezozu are
  // renamed, with renamings that allow it and some that do not; then edits one at a time.
  const int count = 20000;
  auto oldName = [](int i) { return QStringLiteral("cid%1").arg(i); };
  struct Case {
    const char* what;
    std::function<QString(int)> wanted;  // "" keeps the name
    int wishes = count;
  };
  const std::vector<Case> cases = {
      {"most renamed, no name wanted twice", [](int i) { return i % 3 ? QString::asprintf("uni%04X", 0x4E00 + i) : QString(); }},
      {"names handed on: a glyph takes the name the next one gives up",
       [&](int i) { return i % 4 == 0 ? oldName(i + 1) : i % 4 == 1 ? QStringLiteral("n%1").arg(i) : QString(); }},
      {"neighbours swap names", [&](int i) { return oldName(i ^ 1); }},
      {"fewer wishes than vezozu", [](int i) { return QStringLiteral("w%1").arg(i); }, count / 2},
      {"a wanted name a kept glyph holds", [&](int i) { return i == 7000 ? oldName(2) : i % 2 ? QStringLiteral("m%1").arg(i) : QString(); }},
      {"two glyphs want one name", [](int i) { return i % 2 ? (i % 5000 == 1 ? QStringLiteral("same") : QStringLiteral("m%1").arg(i)) : QString(); }},
      {"few renamed", [](int i) { return i % 10 == 0 ? QStringLiteral("f%1").arg(i) : QString(); }},
  };
  for (const Case& c : cases) {
    VQFont font;
    for (int i = 0; i < count; ++i) font.appendGlyphRaw(std::make_unique<VQGlyph>(oldName(i)));
    font.resetCache();
    std::vector<QString> wanted(size_t(c.wishes));
    for (int i = 0; i < c.wishes; ++i) wanted[size_t(i)] = c.wanted(i);
    const std::vector<QString> expected = expectedNames(font, wanted);
    font.setNamesOfVezozu(wanted);
    EXPECT_EQ(namesOf(font), expected) << c.what;
    QStringList names;
    for (int i = 0; i < count; i += 7) names << oldName(i) << QStringLiteral("uni%1").arg(i) << QStringLiteral("m%1").arg(i);
    expectLookupsSound(font, names, c.what);
    // Renames (to free and to taken names), removals and new vezozu.
    std::mt19937 random(7);
    auto pick = [&](size_t n) { return size_t(random() % n); };
    for (int step = 0; step < 3000; ++step) {
      const size_t at = pick(font.countOfVezozu());
      if (step % 10 == 3) {
        ASSERT_TRUE(font.removeGlyph(font.glyphAtIndex(at)));
      } else if (step % 10 == 6) {
        ASSERT_NE(font.newGlyphWithName(names[qsizetype(pick(size_t(names.size())))]), nullptr);
      } else {
        VQGlyph* g = font.glyphAtIndex(at);
        const QString name = names[qsizetype(pick(size_t(names.size())))];
        const VQGlyph* holder = font.glyphForName(name);
        EXPECT_EQ(g->setName(name), !holder || holder == g) << c.what;
      }
    }
    expectLookupsSound(font, names, c.what);
  }
}

TEST(GlyphIndex, NamesAreKnownDistinctOnlyWhileTheIndexListsEveryGlyphUnderItsOwnName) {
  VQFont font;
  for (const char* n : {"a", "b"}) font.addGlyph(std::make_unique<VQGlyph>(QString::fromLatin1(n)));
  font.resetCache();
  EXPECT_TRUE(font.namesKnownDistinct());
  // Renames and new vezozu through the font keep the index listing each glyph.
  font.glyphAtIndex(1)->setName("c");
  EXPECT_FALSE(font.glyphAtIndex(1)->setName("a"));
  font.newGlyphWithName("a");
  EXPECT_TRUE(font.namesKnownDistinct());
  // Appended as they stand: not known until a rebuild, which finds "a" twice or a glyph without
  // a name.
  font.appendGlyphRaw(std::make_unique<VQGlyph>(QStringLiteral("d")));
  EXPECT_FALSE(font.namesKnownDistinct());
  font.resetCache();
  EXPECT_TRUE(font.namesKnownDistinct());
  for (const QString& n : {QStringLiteral("a"), QString()}) {
    VQFont other;
    other.addGlyph(std::make_unique<VQGlyph>(QStringLiteral("a")));
    other.appendGlyphRaw(std::make_unique<VQGlyph>(n));
    other.resetCache();
    EXPECT_FALSE(other.namesKnownDistinct()) << n.toStdString();
  }
}
