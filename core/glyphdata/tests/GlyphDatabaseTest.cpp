// Lookups in the shared glyph database built from the committed data.
#include "platform/FileUtils.h"
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "core/glyphdata/VADuvivoVeze.h"

namespace {

struct Expected {
  const char* query;
  const char* name;
  const char* unicode;
  const char* category;
  const char* subCategory;
  const char* script;
  const char* description;
};

std::ostream& operator<<(std::ostream& os, const Expected& e) { return os << e.query; }

class ByName : public ::testing::TestWithParam<Expected> {};

TEST_P(ByName, AnswersTheEntry) {
  const Expected& x = GetParam();
  auto info = VADuvivoVeze::sharedManager()->glyphInfoForName(QString::fromUtf8(x.query));
  ASSERT_TRUE(info) << x.query;
  EXPECT_EQ(info->name().toStdString(), x.name);
  EXPECT_EQ(info->unicode().toStdString(), x.unicode);
  EXPECT_EQ(info->category().toStdString(), x.category);
  EXPECT_EQ(info->subCategory().toStdString(), x.subCategory);
  EXPECT_EQ(info->script().toStdString(), x.script);
  EXPECT_EQ(info->description().toStdString(), x.description);
  EXPECT_EQ(info->productionName(), info->name());
}

INSTANTIATE_TEST_SUITE_P(
    Names, ByName,
    ::testing::Values(
        Expected{"A", "A", "0041", "Letter", "Uppercase", "latin", "LATIN CAPITAL LETTER A"},
        Expected{"a", "a", "0061", "Letter", "Lowercase", "latin", "LATIN SMALL LETTER A"},
        Expected{"Aacute", "Aacute", "00C1", "Letter", "Uppercase", "latin",
                 "LATIN CAPITAL LETTER A WITH ACUTE"},
        // AGLFN names win over the generated ones.
        Expected{"uni0041", "A", "0041", "Letter", "Uppercase", "latin", "LATIN CAPITAL LETTER A"},
        Expected{"u0041", "A", "0041", "Letter", "Uppercase", "latin", "LATIN CAPITAL LETTER A"},
        Expected{"uni0410", "uni0410", "0410", "Letter", "Uppercase", "cyrillic",
                 "CYRILLIC CAPITAL LETTER A"},
        // Old glyph-list names lead to today's nice name.
        Expected{"afii10017", "uni0410", "0410", "Letter", "Uppercase", "cyrillic",
                 "CYRILLIC CAPITAL LETTER A"},
        Expected{"increment", "Delta", "2206", "Symbol", "Math", "", "INCREMENT"},
        Expected{"Deltagreek", "uni0394", "0394", "Letter", "Uppercase", "greek",
                 "GREEK CAPITAL LETTER DELTA"},
        Expected{"u1F600", "u1F600", "1F600", "Symbol", "", "", "GRINNING FACE"},
        Expected{"space", "space", "0020", "Separator", "Space", "", "SPACE"},
        Expected{"zero", "zero", "0030", "Number", "Decimal Digit", "", "DIGIT ZERO"},
        Expected{"onehalf", "onehalf", "00BD", "Number", "Fraction", "", "VULGAR FRACTION ONE HALF"},
        Expected{"hyphen", "hyphen", "002D", "Punctuation", "Dash", "", "HYPHEN-MINUS"},
        Expected{"parenleft", "parenleft", "0028", "Punctuation", "Parenthesis", "", "LEFT PARENTHESIS"},
        Expected{"acutecomb", "acutecomb", "0301", "Mark", "Nonspacing", "", "COMBINING ACUTE ACCENT"},
        Expected{"uni0903", "uni0903", "0903", "Mark", "Spacing Combining", "devanagari",
                 "DEVANAGARI SIGN VISARGA"},
        // Code points that the data keeps as ranges.
        Expected{"uni4E00", "uni4E00", "4E00", "Letter", "", "han", "CJK UNIFIED IDEOGRAPH-4E00"},
        Expected{"u20000", "u20000", "20000", "Letter", "", "han", "CJK UNIFIED IDEOGRAPH-20000"},
        Expected{"uniAC00", "uniAC00", "AC00", "Letter", "", "hangul", "HANGUL SYLLABLE GA"},
        Expected{"uniD7A3", "uniD7A3", "D7A3", "Letter", "", "hangul", "HANGUL SYLLABLE HIH"},
        Expected{"u17000", "u17000", "17000", "Letter", "", "tangut", "TANGUT IDEOGRAPH-17000"},
        Expected{"uniE000", "uniE000", "E000", "Other", "Private Use", "", ""},
        Expected{"u10FFFD", "u10FFFD", "10FFFD", "Other", "Private Use", "", ""},
        // A glyph-list name inside a range gets its own entry.
        Expected{"twentyhangzhou", "uni5344", "5344", "Letter", "", "han", "CJK UNIFIED IDEOGRAPH-5344"},
        Expected{"uni000D", "uni000D", "000D", "Other", "Control", "", "CARRIAGE RETURN"}));

TEST(GlyphDatabase, NamesItDoesNotKnowGiveNothing) {
  auto db = VADuvivoVeze::sharedManager();
  for (const char* name :
       {"", "nosuchglyph", "A.sc", "uni0041.ss01", "f_f", "uni00410042", "uni00e9", "uni041",
        "u41", "u1234567", "uniD800", "u110000", "uni0378", "dotlessj", "a ", " a", "dalethatafpatah"}) {
    EXPECT_FALSE(db->glyphInfoForName(QString::fromUtf8(name))) << name;
  }
}

TEST(GlyphDatabase, UnicodeTextInTheFormsCallersUse) {
  auto db = VADuvivoVeze::sharedManager();
  for (const char* text : {"41", "0041", "00041", "000000000041"}) {
    auto info = db->glyphInfoForUnicode(QString::fromLatin1(text));
    ASSERT_TRUE(info) << text;
    EXPECT_EQ(info->name(), QStringLiteral("A")) << text;
  }
  auto emoji = db->glyphInfoForUnicode(QStringLiteral("1f600"));
  ASSERT_TRUE(emoji);
  EXPECT_EQ(emoji->name(), QStringLiteral("u1F600"));
  EXPECT_EQ(emoji->unicodes(), QStringList{QStringLiteral("1F600")});
  for (const char* bad : {"", "x41", "0x41", "U+0041", "41 ", "110000", "0110000", "1000041", "-41",
                          "D800", "0378", "FFFF"}) {
    EXPECT_FALSE(db->glyphInfoForUnicode(QString::fromLatin1(bad))) << bad;
  }
}

TEST(GlyphDatabase, AlternativeNamesOfAnEntry) {
  auto info = VADuvivoVeze::sharedManager()->glyphInfoForUnicode(QStringLiteral("00A0"));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->name(), QStringLiteral("uni00A0"));
  EXPECT_EQ(info->altNames(), (QStringList{QStringLiteral("nbspace"), QStringLiteral("nonbreakingspace")}));
  auto delta = VADuvivoVeze::sharedManager()->glyphInfoForUnicode(QStringLiteral("2206"));
  ASSERT_TRUE(delta);
  EXPECT_EQ(delta->altNames(), QStringList{QStringLiteral("increment")});
}

TEST(GlyphDatabase, EntriesAreCopies) {
  auto db = VADuvivoVeze::sharedManager();
  auto first = db->glyphInfoForName(QStringLiteral("A"));
  ASSERT_TRUE(first);
  first->setName(QStringLiteral("changed"));
  first->setCategory(QStringLiteral("Symbol"));
  auto again = db->glyphInfoForName(QStringLiteral("A"));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->name(), QStringLiteral("A"));
  EXPECT_EQ(again->category(), QStringLiteral("Letter"));
}

TEST(GlyphDatabase, SharedManagerIsOneLoadedDatabase) {
  auto db = VADuvivoVeze::sharedManager();
  EXPECT_EQ(db, VADuvivoVeze::sharedManager());
  EXPECT_TRUE(VADuvivoVeze::builtInDataError().isNull())
      << VADuvivoVeze::builtInDataError().toString().toStdString();
  EXPECT_EQ(db->unicodeVersion(), QStringLiteral("15.0.0"));
  EXPECT_TRUE(db->localFilePath().isEmpty());
  // The copy the build installs, not the source tree's.
  EXPECT_TRUE(VADuvivoVeze::builtInDataPath().endsWith(QStringLiteral("/share/Morvane/GlyphData.bin")));
  EXPECT_TRUE(QFileInfo::exists(VADuvivoVeze::builtInDataPath()));
}

class SupportFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* var : {"XDG_DATA_HOME", "HOME"}) saved_.push_back({var, qEnvironmentVariableIsSet(var), qgetenv(var)});
  }
  void TearDown() override {
    for (const Saved& s : saved_) {
      if (s.wasSet) qputenv(s.name, s.value); else qunsetenv(s.name);
    }
  }
  struct Saved {
    const char* name;
    bool wasSet;
    QByteArray value;
  };
  std::vector<Saved> saved_;
};

TEST_F(SupportFolder, FollowsXdgDataHome) {
  qputenv("XDG_DATA_HOME", "/tmp/some data");
  EXPECT_EQ(VADuvivoVeze::applicationSupportFolder(), QStringLiteral("/tmp/some data/Morvane"));
  qputenv("XDG_DATA_HOME", "/tmp/trailing/");
  EXPECT_EQ(VADuvivoVeze::applicationSupportFolder(), QStringLiteral("/tmp/trailing/Morvane"));
}

TEST_F(SupportFolder, DefaultsToLocalShareUnderHome) {
  qputenv("HOME", "/home/designer");
  for (const char* unusable : {"", "relative/data"}) {
    qputenv("XDG_DATA_HOME", unusable);
    EXPECT_EQ(VADuvivoVeze::applicationSupportFolder(),
              QStringLiteral("/home/designer/.local/share/Morvane"))
        << unusable;
  }
}

TEST_F(SupportFolder, TemporaryFolderWithoutAHome) {
  qunsetenv("XDG_DATA_HOME");
  qunsetenv("HOME");
  // Not a fixed folder of the shared temporary folder, which another user could make first.
  EXPECT_EQ(VADuvivoVeze::applicationSupportFolder(),
            QDir::cleanPath(platform::FileUtils::privateFallbackFolder() + "/Morvane"));
  EXPECT_NE(VADuvivoVeze::applicationSupportFolder(), QDir::cleanPath(QDir::tempPath() + "/Morvane"));
}

TEST_F(SupportFolder, IsNotCreated) {
  qputenv("XDG_DATA_HOME", (QDir::tempPath() + "/morvane-support-not-created").toUtf8());
  const QString folder = VADuvivoVeze::applicationSupportFolder();
  EXPECT_FALSE(QFileInfo::exists(folder));
}

}  // namespace

TEST(GlyphDatabase, LighterDetailsLeaveOutOnlyTheirFields) {
  // Entries with names of their own, names made from the code point (ranges and entries),
  // surrogates and unassigned values; each lighter detail is the brief entry minus its fields.
  auto db = VADuvivoVeze::sharedManager();
  using Detail = VADuvivoVeze::Detail;
  int found = 0;
  for (char32_t cp : {0x20u, 0x41u, 0xA0u, 0x2206u, 0x3001u, 0x4E00u, 0x9FFFu, 0xAC00u, 0xD7A3u, 0xD800u, 0xE000u,
                      0xFB01u, 0xFFFFu, 0x1F600u, 0x20000u, 0x2A6DFu, 0xE0100u, 0x10FFFDu}) {
    const auto brief = db->glyphInfoForCodePoint(cp, Detail::Brief);
    const auto noUnicodes = db->glyphInfoForCodePoint(cp, Detail::NoUnicodes);
    const auto classes = db->glyphInfoForCodePoint(cp, Detail::Classes);
    ASSERT_EQ(bool(brief), bool(noUnicodes)) << std::hex << uint32_t(cp);
    ASSERT_EQ(bool(brief), bool(classes)) << std::hex << uint32_t(cp);
    if (!brief) continue;
    ++found;
    VQGlyphInfo expected = *brief;
    expected.setUnicodes({});
    EXPECT_EQ(*noUnicodes, expected) << std::hex << uint32_t(cp);
    expected.setName(QString());
    expected.setProductionName(QString());
    EXPECT_EQ(*classes, expected) << std::hex << uint32_t(cp);
    EXPECT_FALSE(classes->category().isEmpty()) << std::hex << uint32_t(cp);
  }
  EXPECT_GT(found, 10);
}
