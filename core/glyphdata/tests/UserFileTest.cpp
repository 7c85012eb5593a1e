// A user's glyph data file over the built-in data.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include "core/glyphdata/VADuvivoVeze.h"

namespace {

// GoogleTest builds a new fixture object for every test, so each one starts with an empty folder
// of its own, which QTemporaryDir removes again when the fixture is destroyed. Tests put files
// there with write() or load() and then open them through initWithLocalFile(), comparing the
// result with the built-in entries.
class UserFile : public ::testing::Test {
 protected:
  // Returns the full path, so a test can compare it with the path the database or the error
  // reports. The QFile is local and closes on return, which flushes the text before anything reads
  // it.
  QString write(const QString& relativePath, const QByteArray& text) {
    const QString path = dir_.filePath(relativePath);
    // QFile does not create folders, so a path such as "Info/GlyphData.xml" needs its parent made
    // first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // An ASSERT macro returns without a value and would not compile in a function returning
    // QString, hence EXPECT.
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    return path;
  }
  std::shared_ptr<VADuvivoVeze> load(const QByteArray& body, platform::Error* error = nullptr) {
    return VADuvivoVeze::initWithLocalFile(
        write(QStringLiteral("GlyphData.xml"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<glyphData>\n" + body + "</glyphData>\n"),
        error);
  }
  QTemporaryDir dir_;
};

// The entry is matched by its code point, since "A-cy" is not a built-in name. Values it does not
// give, such as category and script, must come from the built-in entry.
TEST_F(UserFile, RenamesABuiltInEntryAndKeepsTheRest) {
  platform::Error error;
  auto db = load("  <glyph name=\"A-cy\" unicode=\"0410\"/>\n", &error);
  ASSERT_TRUE(db) << error.toString().toStdString();
  // The new name, the former built-in name and an alternative name must all lead to the same
  // renamed entry.
  for (const char* query : {"A-cy", "uni0410", "afii10017"}) {
    auto info = db->glyphInfoForName(QString::fromLatin1(query));
    ASSERT_TRUE(info) << query;
    EXPECT_EQ(info->name(), QStringLiteral("A-cy")) << query;
    EXPECT_EQ(info->unicode(), QStringLiteral("0410"));
    EXPECT_EQ(info->category(), QStringLiteral("Letter"));
    EXPECT_EQ(info->subCategory(), QStringLiteral("Uppercase"));
    EXPECT_EQ(info->script(), QStringLiteral("cyrillic"));
    EXPECT_EQ(info->description(), QStringLiteral("CYRILLIC CAPITAL LETTER A"));
    // Exported fonts keep the standard name.
    EXPECT_EQ(info->productionName(), QStringLiteral("uni0410"));
  }
  // The query has three digits while the stored value is "0410", so the lookup has to pad it.
  EXPECT_EQ(db->glyphInfoForUnicode(QStringLiteral("410"))->name(), QStringLiteral("A-cy"));
  // Entries the file does not mention are the built-in ones.
  EXPECT_EQ(*db->glyphInfoForName(QStringLiteral("A")),
            *VADuvivoVeze::sharedManager()->glyphInfoForName(QStringLiteral("A")));
  // The shared database is untouched.
  EXPECT_EQ(VADuvivoVeze::sharedManager()->glyphInfoForName(QStringLiteral("uni0410"))->name(),
            QStringLiteral("uni0410"));
  // This would find an entry if loading a user's file wrote into the shared database.
  EXPECT_FALSE(VADuvivoVeze::sharedManager()->glyphInfoForName(QStringLiteral("A-cy")));
}

TEST_F(UserFile, AddsNewGlyphsAndOverridesValues) {
  platform::Error error;
  // The five entries cover different ways to match and override: a new name without a code point,
  // a lower-case code point, an attribute emptied on purpose, an entry without a name found by its
  // code point, and a rename that also adds a second code point.
  auto db = load(
      "  <glyph name=\"a.sc\" category=\"Letter\" subCategory=\"Smallcaps\" script=\"latin\"\n"
      "         altNames=\"asmallcap, a.smcp\" description=\"small capital a\"/>\n"
      "  <glyph unicode=\"e000\" name=\"logo\" category=\"Symbol\" production=\"uniE000\"/>\n"
      "  <glyph name=\"zero\" subCategory=\"\"/>\n"
      "  <glyph unicode=\"0023\" description=\"HASH\"/>\n"
      "  <glyph name=\"dollar.alt\" unicode=\"24, 1F4B2\"/>\n",
      &error);
  ASSERT_TRUE(db) << error.toString().toStdString();

  auto sc = db->glyphInfoForName(QStringLiteral("a.smcp"));
  ASSERT_TRUE(sc);
  EXPECT_EQ(sc->name(), QStringLiteral("a.sc"));
  EXPECT_TRUE(sc->unicodes().isEmpty());
  EXPECT_EQ(sc->subCategory(), QStringLiteral("Smallcaps"));
  // Without a production attribute, this new glyph's production name is its own name.
  EXPECT_EQ(sc->productionName(), QStringLiteral("a.sc"));
  // The list is split at the comma and the space after it is dropped.
  EXPECT_EQ(sc->altNames(), (QStringList{QStringLiteral("asmallcap"), QStringLiteral("a.smcp")}));
  EXPECT_EQ(sc->description(), QStringLiteral("small capital a"));

  auto logo = db->glyphInfoForUnicode(QStringLiteral("E000"));
  ASSERT_TRUE(logo);
  EXPECT_EQ(logo->name(), QStringLiteral("logo"));
  EXPECT_EQ(logo->unicode(), QStringLiteral("E000"));
  EXPECT_EQ(logo->category(), QStringLiteral("Symbol"));
  EXPECT_EQ(logo->subCategory(), QStringLiteral("Private Use"));  // from the built-in entry
  EXPECT_EQ(logo->productionName(), QStringLiteral("uniE000"));
  EXPECT_EQ(db->glyphInfoForName(QStringLiteral("uniE000"))->name(), QStringLiteral("logo"));

  auto zero = db->glyphInfoForName(QStringLiteral("zero"));
  ASSERT_TRUE(zero);
  EXPECT_EQ(zero->unicode(), QStringLiteral("0030"));
  EXPECT_EQ(zero->category(), QStringLiteral("Number"));
  // An attribute given as empty clears the built-in value, whereas the category, which the entry
  // leaves out, stays "Number".
  EXPECT_TRUE(zero->subCategory().isEmpty());

  auto hash = db->glyphInfoForName(QStringLiteral("numbersign"));
  ASSERT_TRUE(hash);
  // The entry gave just the code point 0023, so the built-in name must survive.
  EXPECT_EQ(hash->name(), QStringLiteral("numbersign"));
  EXPECT_EQ(hash->description(), QStringLiteral("HASH"));

  auto dollar = db->glyphInfoForUnicode(QStringLiteral("1F4B2"));
  ASSERT_TRUE(dollar);
  EXPECT_EQ(dollar->name(), QStringLiteral("dollar.alt"));
  // "24, 1F4B2" becomes two values, the first padded to four digits as "0024".
  EXPECT_EQ(dollar->unicodes(), (QStringList{QStringLiteral("0024"), QStringLiteral("1F4B2")}));
  EXPECT_EQ(db->glyphInfoForName(QStringLiteral("dollar"))->name(), QStringLiteral("dollar.alt"));
}

// An empty unicode attribute differs from a missing one: it removes the code points, while the
// category is still inherited.
TEST_F(UserFile, EmptyUnicodeRemovesTheValues) {
  auto db = load("<glyph name=\"space\" unicode=\"\"/>\n");
  ASSERT_TRUE(db);
  auto space = db->glyphInfoForName(QStringLiteral("space"));
  ASSERT_TRUE(space);
  EXPECT_TRUE(space->unicodes().isEmpty());
  EXPECT_EQ(space->category(), QStringLiteral("Separator"));
}

TEST_F(UserFile, RenamingToAnAlternativeNameDropsItFromTheList) {
  platform::Error error;
  auto db = load("<glyph name=\"afii10017\" unicode=\"0410\"/>\n", &error);
  ASSERT_TRUE(db) << error.toString().toStdString();
  auto info = db->glyphInfoForName(QStringLiteral("afii10017"));
  ASSERT_TRUE(info);
  // The new name leaves the alternatives, so the entry does not list itself. The former name
  // "uni0410" is not added to them either.
  EXPECT_EQ(info->altNames(), QStringList{QStringLiteral("Acyrillic")});
}

// The order matters: the first load happens while just the Info file exists, the second when both
// do, which shows the precedence between them.
TEST_F(UserFile, FolderFindsTheFileBesideTheFont) {
  write(QStringLiteral("Info/GlyphData.xml"), "<glyphData><glyph name=\"fromInfo\"/></glyphData>");
  auto viaInfo = VADuvivoVeze::initWithLocalFile(dir_.path());
  ASSERT_TRUE(viaInfo);
  EXPECT_TRUE(viaInfo->glyphInfoForName(QStringLiteral("fromInfo")));
  // The path reported is that of the file found, not of the folder passed in.
  EXPECT_EQ(viaInfo->localFilePath(), dir_.filePath(QStringLiteral("Info/GlyphData.xml")));

  // The file in the folder itself comes first.
  write(QStringLiteral("GlyphData.xml"), "<glyphData><glyph name=\"fromFolder\"/></glyphData>");
  // The folder is passed as a URL here and as a plain path above, so both forms are covered.
  auto db = VADuvivoVeze::initWithLocalFile(QUrl::fromLocalFile(dir_.path()));
  ASSERT_TRUE(db);
  EXPECT_TRUE(db->glyphInfoForName(QStringLiteral("fromFolder")));
  // The Info file still exists at this point, so this shows that the two files are not merged.
  EXPECT_FALSE(db->glyphInfoForName(QStringLiteral("fromInfo")));
}

// A folder without a data file is a normal case: the load succeeds, leaves the error unset and
// reports an empty file path. A path that does not exist fails instead, as MissingPathIsAnError
// checks.
TEST_F(UserFile, FolderWithoutAFileGivesTheBuiltInEntries) {
  platform::Error error;
  auto db = VADuvivoVeze::initWithLocalFile(dir_.path(), &error);
  ASSERT_TRUE(db);
  EXPECT_TRUE(error.isNull());
  EXPECT_TRUE(db->localFilePath().isEmpty());
  EXPECT_EQ(db->glyphInfoForName(QStringLiteral("Aacute"))->unicode(), QStringLiteral("00C1"));
}

TEST_F(UserFile, MissingPathIsAnError) {
  platform::Error error;
  EXPECT_FALSE(VADuvivoVeze::initWithLocalFile(dir_.filePath(QStringLiteral("nothing.xml")), &error));
  EXPECT_EQ(error.code(), glyphdata::kErrorCannotRead);
  EXPECT_TRUE(error.localizedDescription().contains(QStringLiteral("nothing.xml")));
  // Without an error record it is only logged.
  EXPECT_FALSE(VADuvivoVeze::initWithLocalFile(QString()));
}

TEST_F(UserFile, UnreadableFileIsAnError) {
  const QString path = write(QStringLiteral("GlyphData.xml"), "<glyphData/>");
  // An empty permission set takes away read access for the owner too.
  QFile::setPermissions(path, QFileDevice::Permissions());
  QFile probe(path);
  // Some users, such as root, can read a file whatever its permissions. The test cannot create its
  // condition then, so it is skipped rather than failed.
  if (probe.open(QIODevice::ReadOnly)) GTEST_SKIP() << "running as a user who reads any file";
  platform::Error error;
  EXPECT_FALSE(VADuvivoVeze::initWithLocalFile(path, &error));
  EXPECT_EQ(error.code(), glyphdata::kErrorCannotRead);
}

struct Malformed {
  const char* what;
  const char* text;
  // An empty string is found in any text, so cases that leave this empty check the error code,
  // path and line but not the wording.
  const char* message;  // a part of the error text
  // Counted from 1 at the start of the text, and expected in the message as "line N".
  int line;
};

// GoogleTest uses this operator to print the parameter, so a failing case shows its description
// instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Malformed& m) { return os << m.what; }

// UserFile already derives from ::testing::Test, so adding WithParamInterface is enough to make it
// a parameterized fixture with GetParam().
class MalformedFile : public UserFile, public ::testing::WithParamInterface<Malformed> {};

TEST_P(MalformedFile, GivesAClearErrorWithItsPlace) {
  const Malformed& m = GetParam();
  // The text is written as it stands, not through load(), whose added header would shift the line
  // numbers and supply the root element that some cases leave out or get wrong.
  const QString path = write(QStringLiteral("GlyphData.xml"), m.text);
  platform::Error error;
  EXPECT_FALSE(VADuvivoVeze::initWithLocalFile(path, &error));
  EXPECT_EQ(error.domain(), QString::fromLatin1(platform::kMorvaneErrorDomain));
  EXPECT_EQ(error.code(), glyphdata::kErrorMalformedUser);
  EXPECT_EQ(error.filePath(), path);
  const std::string text = error.localizedDescription().toStdString();
  EXPECT_NE(text.find(path.toStdString()), std::string::npos) << text;
  EXPECT_NE(text.find(m.message), std::string::npos) << text;
  EXPECT_NE(text.find("line " + std::to_string(m.line)), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, MalformedFile,
    ::testing::Values(
        Malformed{"empty file", "", "", 1},
        Malformed{"only a comment", "<!-- nothing -->", "", 1},
        Malformed{"not XML", "name;unicode\nA;0041\n", "", 1},
        Malformed{"unclosed", "<glyphData>\n<glyph name=\"A\"/>\n", "", 3},
        Malformed{"bad attribute quoting", "<glyphData>\n<glyph name=A/>\n</glyphData>", "", 2},
        Malformed{"second root", "<glyphData/>\n<glyphData>\n<glyph name=\"x\"/>\n</glyphData>", "", 2},
        Malformed{"other root", "<glyphs>\n</glyphs>", "root element is <glyphs>", 1},
        Malformed{"other element", "<glyphData>\n\n<entry name=\"A\"/>\n</glyphData>",
                  "unexpected element <entry>", 3},
        Malformed{"unknown attribute", "<glyphData>\n<glyph name=\"A\" subcategory=\"x\"/>\n</glyphData>",
                  "unknown attribute “subcategory”", 2},
        Malformed{"unicode not hexadecimal",
                  "<glyphData>\n<glyph name=\"x\" unicode=\"00G1\"/>\n</glyphData>", "“00G1”", 2},
        Malformed{"unicode past U+10FFFF",
                  "<glyphData>\n<glyph name=\"x\" unicode=\"110000\"/>\n</glyphData>", "“110000”", 2},
        Malformed{"surrogate", "<glyphData>\n<glyph name=\"x\" unicode=\"D800\"/>\n</glyphData>",
                  "“D800”", 2},
        Malformed{"name with a space", "<glyphData>\n<glyph name=\"a b\"/>\n</glyphData>", "“a b”", 2},
        Malformed{"empty name", "<glyphData>\n<glyph name=\"\"/>\n</glyphData>", "empty", 2},
        Malformed{"empty production name",
                  "<glyphData>\n<glyph name=\"a\" production=\" \"/>\n</glyphData>", "production", 2},
        Malformed{"nameless entry for an unknown code point",
                  "<glyphData>\n<glyph unicode=\"0378\"/>\n</glyphData>", "without a name", 2},
        Malformed{"nameless entry without unicode",
                  "<glyphData>\n<glyph category=\"Letter\"/>\n</glyphData>", "without a name", 2},
        Malformed{"name twice",
                  "<glyphData>\n<glyph name=\"x\"/>\n<glyph name=\"y\" altNames=\"x\"/>\n</glyphData>",
                  "“x” is already given on line 2", 3},
        Malformed{"code point twice",
                  "<glyphData>\n<glyph name=\"x\" unicode=\"E000\"/>\n\n<glyph name=\"y\" unicode=\"e000\"/>\n</glyphData>",
                  "E000 is already given on line 2", 4},
        Malformed{"child element",
                  "<glyphData>\n<glyph name=\"x\">\n<anchor name=\"top\"/>\n</glyph>\n</glyphData>",
                  "no child elements", 3},
        Malformed{"text in an entry", "<glyphData>\n<glyph name=\"x\">A</glyph>\n</glyphData>",
                  "no text", 2}));

}  // namespace
