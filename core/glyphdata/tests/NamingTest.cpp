// Names the import derives from the glyph database: ligature names from components, and the
// entry that completes a glyph (looked up apart from the glyph, on any thread, then applied)
// against completing the glyph directly.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <thread>

#include "core/glyphdata/VQGlyphNaming.h"
#include "core/model/VQModel.h"

namespace {

struct LigatureCase {
  QStringList components;
  const char* expected;
};

TEST(Naming, LigatureNamesFromComponents) {
  const auto db = VADuvivoVeze::sharedManager();
  const LigatureCase cases[] = {
      {{"f", "i"}, "f_i"},
      {{"uni0066", "uni0069"}, "f_i"},                  // nice names of the components
      {{"f", "f", "l"}, "f_f_l"},
      {{"uni0066.ss01", "i"}, "f.ss01_i"},              // a suffixed component keeps its suffix
      {{"lam-ar", "alef-ar"}, "lam_alef-ar"},           // a shared suffix is written once
      {{"lam-ar", "alef-ar", "hamza-ar"}, "lam_alef_hamza-ar"},
      {{"lam-ar", "a"}, "lam-ar_a"},                    // not shared: kept on each
      {{"a", "lam-ar"}, "a_lam-ar"},
      {{"lam-ar", "alef-he"}, "lam-ar_alef-he"},
      {{"-x", "-x"}, "-x_-x"},                          // a leading dash is no suffix
      {{"a-b-c", "d-c"}, "a-b_d-c"},                     // the last dash starts the suffix
      {{"unknown1", "unknown2"}, "unknown1_unknown2"},  // names the database does not know
      {{"f"}, ""},                                      // one component names nothing
      {{}, ""},
      {{"f", ""}, ""},                                  // an empty component names nothing
  };
  for (const auto& c : cases) {
    const QString expected = QString::fromLatin1(c.expected);
    EXPECT_EQ(glyphnaming::ligaNameForComponents(*db, c.components), expected) << c.components.join(',').toStdString();
    // With a cache of nice names, twice (the second time from the cache).
    QHash<QString, QString> cache;
    EXPECT_EQ(glyphnaming::ligaNameForComponents(*db, c.components, &cache), expected);
    EXPECT_EQ(glyphnaming::ligaNameForComponents(*db, c.components, &cache), expected);
    // From the nice names themselves.
    QStringList nice;
    for (const QString& component : c.components) nice << glyphnaming::niceGlyphNameForName(*db, component);
    EXPECT_EQ(glyphnaming::ligaNameForNiceNames(nice.constData(), nice.size()), expected) << c.components.join(',').toStdString();
  }
}

struct GlyphCase {
  const char* name;
  QStringList unicodes;
  const char* category;  // what completing the glyph gives
  const char* production;
};

// Completing a glyph directly and through the entry looked up apart agree on every field, for
// names the database knows, values it knows, suffixed names, and neither.
void expectSameCompletion(const VADuvivoVeze& db, const GlyphCase& c) {
  VQGlyph direct{QString::fromLatin1(c.name)}, applied{QString::fromLatin1(c.name)};
  direct.setUnicodes(c.unicodes);
  applied.setUnicodes(c.unicodes);
  glyphnaming::updateGlyphInfo(db, &direct, false, false);
  if (auto entry = glyphnaming::glyphInfoForGlyph(db, applied.name(), applied.unicodes())) applied.applyGlyphInfo(entry.get(), false, false);
  EXPECT_EQ(applied.name(), direct.name()) << c.name;
  EXPECT_EQ(applied.unicodes(), direct.unicodes()) << c.name;
  EXPECT_EQ(applied.category(), direct.category()) << c.name;
  EXPECT_EQ(applied.subCategory(), direct.subCategory()) << c.name;
  EXPECT_EQ(applied.script(), direct.script()) << c.name;
  EXPECT_EQ(applied.production(), direct.production()) << c.name;
  EXPECT_EQ(applied.category(), QString::fromLatin1(c.category)) << c.name;
  EXPECT_EQ(applied.production(), QString::fromLatin1(c.production)) << c.name;
}

const GlyphCase kGlyphCases[] = {
    {"A", {}, "Letter", ""},
    {"uni0041", {}, "Letter", "A"},                       // a generated name of a named entry
    {"Aacute", {"00C1"}, "Letter", ""},
    {"a.smcp", {}, "Letter", ""},                         // the base's classes, not its name
    {"uni4E00", {}, "Letter", ""},                        // a code point of a range
    {"uni4E00.vert", {}, "Letter", ""},
    {"u1F600", {}, "Symbol", ""},
    {"foo", {"0030"}, "Number", "zero"},                  // by value: the entry's production name
    {"foo.alt", {"0031"}, "Number", "one"},
    {"cid01234", {}, "", ""},                             // nothing known
    {"f_i", {}, "", ""},
    {"f_i.liga", {}, "", ""},
    {".notdef", {}, "", ""},
    {"A.ss01.alt", {}, "Letter", ""},                     // the name before the first period
    {"unknown.A", {}, "", ""},
};

TEST(Naming, EntryLookedUpApartCompletesAGlyphAsDirectly) {
  const auto db = VADuvivoVeze::sharedManager();
  for (const auto& c : kGlyphCases) expectSameCompletion(*db, c);
}

TEST(Naming, EntryLookedUpApartWithAUserFile) {
  // The user's entries come first, for names and for values.
  QTemporaryDir dir;
  QFile file(QDir(dir.path()).filePath(QStringLiteral("GlyphData.xml")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<glyphData>\n"
             "  <glyph name=\"logo\" unicode=\"E000\" category=\"Symbol\" production=\"uniE000\"/>\n"
             "  <glyph name=\"foo\" category=\"Mark\" subCategory=\"Nonspacing\" script=\"latin\"/>\n"
             "</glyphData>\n");
  file.close();
  auto db = VADuvivoVeze::initWithLocalFile(dir.path());
  ASSERT_TRUE(db);
  const GlyphCase cases[] = {
      {"logo", {}, "Symbol", "uniE000"},
      {"something", {"E000"}, "Symbol", "uniE000"},
      {"logo.ss01", {}, "Symbol", ""},
      {"foo", {}, "Mark", ""},
      {"foo.sc", {}, "Mark", ""},
      {"A", {}, "Letter", ""},
  };
  for (const auto& c : cases) expectSameCompletion(*db, c);
}

TEST(Naming, EntriesLookedUpOnSeveralThreadsAgree) {
  // The database is read concurrently by the import: every thread answers what one thread does.
  const auto db = VADuvivoVeze::sharedManager();
  QStringList names;
  for (char32_t cp = 0x20; cp < 0x3000; cp += 7) names << glyphdata::generatedName(cp) + QStringLiteral(".alt");
  names << QStringLiteral("A") << QStringLiteral("f_i") << QStringLiteral("Aacute.sc");
  std::vector<QString> serial;
  for (const QString& name : names) {
    auto entry = glyphnaming::glyphInfoForGlyph(*db, name, {});
    serial.push_back(entry ? entry->category() + u'/' + entry->script() : QString());
  }
  std::vector<std::vector<QString>> results(4);
  std::vector<std::thread> threads;
  for (auto& result : results)
    threads.emplace_back([&] {
      for (const QString& name : names) {
        auto entry = glyphnaming::glyphInfoForGlyph(*db, name, {});
        result.push_back(entry ? entry->category() + u'/' + entry->script() : QString());
      }
    });
  for (auto& t : threads) t.join();
  for (const auto& result : results) EXPECT_EQ(result, serial);
}

}  // namespace
