// The name table, feature code, kerning and alternate-metrics sections of the feature file: their
// text for the cases that decide it, and what makeotfexe and feaLib build from it, read back with
// fontTools and shaped with HarfBuzz.
#include "core/glyphdata/VADuvivoVeze.h"
#include "core/model/VQModel.h"
#include "plugins/opentype/features/VQFeatureFileWriter.h"
#include "plugins/opentype/features/VQKerningWriter.h"

#include <QBuffer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <set>

using namespace morvane::features;

namespace {

// The strings are borrowed pointers. Fixture::add copies them into QStrings, so a name built at
// run time has to live only until that call returns, as the QByteArrays in the large kerning tests
// do.
struct GlyphSpec {
  const char* name;
  const char* category;
  const char* subCategory;
  const char* script;
  const char* leftGroup;
  const char* rightGroup;
};

// A font named "Test" with one master and one instance, plus a temporary folder for everything
// built from it. Tests change the font, then call write, nameTable or compile. compile leaves
// features.fea and the built fonts in the folder, and advances reads those fonts, so it must come
// after compile. The folder goes away with the fixture.
struct Fixture {
  std::unique_ptr<VQFont> font = std::make_unique<VQFont>();
  // Points into the font, which owns the instance, so it is valid as long as the font keeps that
  // instance.
  VQInstance* instance = nullptr;
  QString masterId;
  QTemporaryDir dir;

  Fixture() {
    font->setFamilyName("Test");
    VQFontMaster* m = font->fontMasterAtIndex(0);
    m->setAscender(800);
    m->setDescender(-200);
    masterId = m->id();
    // The instance is handed over and then fetched back by index, because the unique_ptr it was
    // made in is empty after the call.
    font->addInstance(std::make_unique<VQInstance>());
    instance = font->objectInInstancesAtIndex(0);
  }
  // The default width of 500 is the base of the shaping tests: an expected advance is 500 plus the
  // kerning value. Marks pass 0 instead. The width goes to the layer of the fixture's one master,
  // so a test that adds masters has to fill their layers itself.
  VQGlyph* add(const GlyphSpec& s, double width = 500) {
    VQGlyph* g = font->newGlyphWithName(QString::fromUtf8(s.name), false);
    g->setCategory(QString::fromLatin1(s.category));
    g->setSubCategory(QString::fromLatin1(s.subCategory));
    g->setScript(QString::fromLatin1(s.script));
    g->setLeftKerningGroup(QString::fromLatin1(s.leftGroup));
    g->setRightKerningGroup(QString::fromLatin1(s.rightGroup));
    g->layerForKey(masterId)->setWidth(width);
    return g;
  }
  // Kerning for a single glyph is stored under the glyph's id, not its name, so tests pass this to
  // kern. The glyph must already be in the font, as the result of the look-up is used unchecked.
  QString id(const char* name) const { return font->glyphForName(QString::fromLatin1(name))->id(); }
  // Either side is a glyph id or a group key such as "@MMK_L_A". Direction 0 is horizontal; the
  // vertical test passes 1 along with "@MMK_T_" and "@MMK_B_" keys.
  void kern(const QString& left, const QString& right, double value, int direction = 0) {
    font->setKerningForPair(masterId, left, right, value, direction);
  }
  QStringList glyphNames() const {
    QStringList names;
    for (const auto& g : font->vezozu())
      if (g->exports()) names << g->name();
    return names;
  }
  // The whole file (without header tables unless asked); "<failed: text>" when the writer fails.
  // What the writer is given unless a test hands its own context.
  VQFeatureContext context;
  // contextOut works both ways: its settings go in, and what the writer changed comes back, even
  // when writing fails. Without it the writer works on a copy of the fixture's context, so results
  // such as useExtension or the flat pairs are lost. A test that looks at them must pass its own
  // context.
  QString write(bool header = false, VQFeatureContext* contextOut = nullptr) {
    VQFeatureFileWriter w(font.get(), instance);
    w.context = contextOut ? *contextOut : context;
    const QString path = dir.filePath("features.fea");
    platform::Error error;
    const bool ok = w.writeFeatureToPath(path, header, &error);
    if (contextOut) *contextOut = w.context;
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    const QString text = QString::fromUtf8(f.readAll());
    return ok ? text : "<failed: " + error.localizedDescription() + ">";
  }
  // Writes the table into memory, with the default context of a new writer and not the fixture's.
  // A test that needs other settings, such as saveTTF, has to build the writer itself. A failure
  // comes back in the same form as from write, so tests can compare the message.
  QString nameTable() {
    VQFeatureFileWriter w(font.get(), instance);
    QBuffer b;
    b.open(QIODevice::WriteOnly);
    platform::Error error;
    if (!w.writeNameTable(b, &error)) return "<failed: " + error.localizedDescription() + ">";
    return QString::fromUtf8(b.data());
  }
  // Compiles the file with both compilers; the fonts stay in the fixture's folder.
  QJsonObject compile(bool header = true, bool feaLibToo = true) {
    // Written with the fixture's context, so settings such as documentPath apply here too. The
    // file stays in the folder, where some tests read it again after compiling.
    const QString text = write(header);
    // An expectation and not an assertion, because GoogleTest's ASSERT macros return without a
    // value and cannot be used in a function that returns one. The run goes on, and the compiler's
    // complaint is reported as well.
    EXPECT_FALSE(text.startsWith("<failed")) << text.toStdString();
    QStringList args{qEnvironmentVariable("MORVANE_SOURCE_DIR") + "/plugins/opentype/features/tests/compile_features.py",
                     "--keep", dir.path()};
    if (!feaLibToo) args << "--makeotf-only";
    args << dir.filePath("features.fea");
    // After the feature file come the glyph names in font order with ".notdef" in front. Vezozu
    // that do not export are missing here, so feature code that still names one makes the
    // compilation fail.
    args << ".notdef" << glyphNames();
    // A font whose cmap is empty is no font to the sanitizer.
    if (!args.contains("space")) args << "space";
    QProcess p;
    p.start("/usr/bin/python3", args);
    p.waitForFinished(120000);
    // The generated text is added to the message because the folder is gone once the test ends,
    // and a compiler error without the feature code would be hard to place.
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString() << text.toStdString();
    // The script prints one JSON object with what it found in the font makeotfexe built. The facts
    // of the feaLib font sit under "feaLib" in the same form.
    const QJsonObject facts = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    QProcess ots;
    // The sanitizer sees the font from makeotfexe; the one from feaLib is judged by the facts and
    // the shaping tests.
    ots.start("ots-sanitize", {dir.filePath("makeotf.otf")});
    ots.waitForFinished(60000);
    EXPECT_EQ(ots.exitCode(), 0) << ots.readAllStandardOutput().toStdString() << ots.readAllStandardError().toStdString();
    return facts;
  }
  // The advances HarfBuzz gives the text with the compiled font ("makeotf" or "fealib").
  QList<int> advances(const QString& which, const QString& text, const QString& direction = "ltr") {
    // When the tool or the font is missing, the list comes back empty. Callers read it with
    // value(0), which then gives 0, and since the expected advances are all above 0 the comparison
    // fails instead of reading past the end.
    QProcess p;
    p.start("hb-shape", {dir.filePath(which + ".otf"), text, "--output-format=json", "--direction=" + direction,
                         "--no-glyph-names"});
    p.waitForFinished(30000);
    QList<int> out;
    for (const QJsonValue& g : QJsonDocument::fromJson(p.readAllStandardOutput()).array())
      out << g.toObject()["ax"].toInt();
    return out;
  }
};

const GlyphSpec kA{"A", "Letter", "Uppercase", "latin", "A", "A"};
// Shares both groups with "A", so a group pair reaches two vezozu and the tests can tell a value
// for the group from one for a single member.
const GlyphSpec kAacute{"Aacute", "Letter", "Uppercase", "latin", "A", "A"};
const GlyphSpec kV{"V", "Letter", "Uppercase", "latin", "V", "V"};
// Has no groups, so its kerning is stored under its id. Against a group it still gives a class
// pair, with the bare glyph on one side.
const GlyphSpec kT{"T", "Letter", "Uppercase", "latin", "", ""};
const GlyphSpec kO{"O", "Letter", "Uppercase", "latin", "O", "O"};
const GlyphSpec kPeriod{"period", "Punctuation", "", "", "", ""};
const GlyphSpec kOne{"one", "Number", "Decimal Digit", "", "", ""};
const GlyphSpec kAlpha{"alpha", "Letter", "Lowercase", "greek", "alpha", "alpha"};
const GlyphSpec kBeh{"beh", "Letter", "", "arabic", "", ""};
const GlyphSpec kAlef{"alef", "Letter", "", "arabic", "", ""};

// ---------------------------------------------------------------------------------------------
// Name table

TEST(NameTable, OnlyTheRequiredRecordsInKeyOrder) {
  // Nothing but the family name is set here, so these are the records a font gets by itself. They
  // are ordered by name ID and then by platform: "4 1" comes before "4 3 1 1033".
  Fixture fx;
  EXPECT_EQ(fx.nameTable(),
            "table name {\n\tnameid 1 3 1 1033 \"Test\";\n\tnameid 2 3 1 1033 \"Regular\";\n"
            "\tnameid 4 1 \"Test Regular\";\n\tnameid 4 3 1 1033 \"Test Regular\";\n} name;\n\n");
}

// One situation for the name table. setup changes a fresh fixture, and both lists are searched as
// plain substrings, so an entry may span several lines to pin down their order, as the free record
// does.
struct NameCase {
  const char* what;
  std::function<void(Fixture&)> setup;
  QStringList present;  // lines that must be there
  QStringList absent;   // text that must not
};

TEST(NameTable, Cases) {
  const std::vector<NameCase> cases = {
      {"instance copyright overrides the font's",
       [](Fixture& f) {
         f.font->setCopyright("Font");
         f.instance->setCustomParameter("Mine", "copyright");
       },
       {"\tnameid 0 1 \"Mine\";", "\tnameid 0 3 1 1033 \"Mine\";"},
       {"Font"}},
      {"an empty instance copyright falls back to the font's",
       [](Fixture& f) {
         f.font->setCopyright("Font");
         f.instance->setCustomParameter("", "copyright");
       },
       {"\tnameid 0 3 1 1033 \"Font\";"},
       {}},
      {"an empty manufacturer is left out", [](Fixture& f) { f.font->setManufacturer(""); }, {}, {"nameid 8"}},
      {"a CFF export has no version record", [](Fixture&) {}, {}, {"nameid 5"}},
      {"a version template is filled with the font's version",
       [](Fixture& f) {
         // Major 2 fills %d and minor 7 fills %03d, giving "2.007". The %s and %d that follow have
         // no value to take and must come out as they stand.
         f.font->setVersionMajor(2);
         f.font->setVersionMinor(7);
         f.font->setCustomParameter("Version %d.%03d beta %s %d", "versionString");
       },
       {"\tnameid 5 3 1 1033 \"Version 2.007 beta %s %d\";"},
       {}},
      {"a name table entry replaces the family's Windows record",
       [](Fixture& f) { f.font->setCustomParameter("1 3 1 1033; Other ", "Name Table Entry"); },
       {"\tnameid 1 3 1 1033 \"Other\";"},
       {}},
      {"a free record sorts after the standard ones, quotes escaped",
       [](Fixture& f) { f.instance->setCustomParameter("256 3 1 1033;Say \"hi\"", "Name Table Entry"); },
       {"\tnameid 4 3 1 1033 \"Test Regular\";\n\tnameid 256 3 1 1033 \"Say \\0022hi\\0022\";"},
       {}},
      {"malformed entries and keys that are not integers are ignored",
       [](Fixture& f) {
         f.font->setCustomParameter("256 1;", "Name Table Entry");
         // The constructor takes the name first and the value second, the reverse of
         // setCustomParameter. The key closes the name table and opens a statement, so copying it
         // unchecked into the file would break out of the record.
         auto p = std::make_unique<VQCustomParameter>("Name Table Entry", "300 x\";\n} name; feature;text");
         f.font->addCustomParameter(std::move(p));
       },
       {},
       {"256", "300", "feature"}},
      {"a key with line feeds cannot add a statement",
       [](Fixture& f) { f.font->setCustomParameter("6 3 1 1033\n} name;\n;text", "Name Table Entry"); },
       {},
       {"} name;\n} name;", "\"text\""}},
      {"a localised designer in German",
       [](Fixture& f) { f.font->setCustomParameter("DEU;Jürgen", "localizedDesigner"); },
       {"\tnameid 9 3 1 1031 \"J\\00FCrgen\";"},
       {}},
  };
  for (const NameCase& c : cases) {
    // A new fixture for each case, so that a parameter set by one cannot show up in the table of
    // the next.
    Fixture fx;
    c.setup(fx);
    const QString text = fx.nameTable();
    for (const QString& line : c.present) EXPECT_TRUE(text.contains(line)) << c.what << "\n" << text.toStdString();
    for (const QString& bad : c.absent) EXPECT_FALSE(text.contains(bad)) << c.what << "\n" << text.toStdString();
  }
}

TEST(NameTable, TrueTypeGetsTheVersionTemplate) {
  Fixture fx;
  fx.font->setVersionMajor(1);
  fx.font->setVersionMinor(5);
  // The writer is built by hand because saveTTF has to be set before the table is written. It
  // makes the difference to the CFF case above: without any version parameter the font still gets
  // name ID 5, with minor 5 padded to "1.005".
  VQFeatureFileWriter w(fx.font.get(), fx.instance);
  w.context.saveTTF = true;
  QBuffer b;
  b.open(QIODevice::WriteOnly);
  ASSERT_TRUE(w.writeNameTable(b, nullptr));
  EXPECT_TRUE(b.data().contains("\tnameid 5 1 \"Version 1.005\";\n\tnameid 5 3 1 1033 \"Version 1.005\";\n"));
}

TEST(NameTable, ErrorsStopTheTable) {
  Fixture empty;
  empty.font->setCustomParameter("", "trademark");
  EXPECT_TRUE(empty.nameTable().startsWith("<failed")) << empty.nameTable().toStdString();
  Fixture unknown;
  unknown.font->setCustomParameter("Klingon;Kor", "localizedDesigner");
  EXPECT_EQ(unknown.nameTable(), "<failed: Unknown language (Klingon) in \u201clocalizedDesigner\u201d parameter.>");
}

TEST(NameTable, AccentedNamesReachBothCompilers) {
  Fixture fx;
  fx.font->setFamilyName("Café Sans");
  fx.instance->setName("Négrita");
  fx.font->setDesigner("Zoë Ångström");
  // "Ŝ" has no place in Mac Roman, while the designer's name fits it. That is why the compiled Mac
  // records are checked for name ID 9 alone and the Windows records for both 7 and 9.
  fx.font->setCustomParameter("Ŝtono™ \"Œuvre\"", "trademark");
  fx.add(kA);
  // The compilers take IDs 1 to 6 from the font menu name file, not from here.
  const QString table = fx.nameTable();
  // The same é is written in two ways: as the UTF-16 value \00E9 in Windows records and as the Mac
  // Roman byte \8E in Mac records. The instance name joins the family name in ID 1, which leaves
  // "Regular" for ID 2.
  for (const char* line : {"\tnameid 1 3 1 1033 \"Caf\\00E9 Sans N\\00E9grita\";", "\tnameid 2 3 1 1033 \"Regular\";",
                           "\tnameid 4 1 \"Caf\\8E Sans N\\8Egrita\";",
                           "\tnameid 4 3 1 1033 \"Caf\\00E9 Sans N\\00E9grita\";"})
    EXPECT_TRUE(table.contains(QString::fromUtf8(line))) << line << "\n" << table.toStdString();
  const QJsonObject c = fx.compile();
  // The outer object describes the font from makeotfexe and the inner one the font from feaLib, so
  // one loop holds both compilers to the same names.
  for (const QJsonObject& names : {c, c["feaLib"].toObject()}) {
    SCOPED_TRACE(QJsonDocument(names["names"].toArray()).toJson().toStdString());
    QSet<QString> windows, mac;
    // A record is an array: the name ID comes first, the platform second and the text fifth.
    // Platform 3 is Windows, and anything else is counted as Mac here.
    for (const QJsonValue& v : names["names"].toArray()) {
      const QJsonArray r = v.toArray();
      (r[1].toInt() == 3 ? windows : mac) << QString::number(r[0].toInt()) + ":" + r[4].toString();
    }
    for (const char* want : {"9:Zoë Ångström", "7:Ŝtono™ \"Œuvre\""})
      EXPECT_TRUE(windows.contains(QString::fromUtf8(want))) << want;
    EXPECT_TRUE(mac.contains(QString::fromUtf8("9:Zoë Ångström")));
  }
}

// ---------------------------------------------------------------------------------------------
// Feature code

TEST(FeatureCode, LanguageSystemsFromTheScriptsAndLanguageStatements) {
  Fixture fx;
  fx.add(kA);
  fx.add(kAlpha);
  auto liga = std::make_unique<VQFeature>();
  liga->setName("locl");
  // Names the same language twice, once with exclude_dflt, to check that one languagesystem line
  // comes of it. The scripts latn and grek do not come from this code alone: "A" is Latin and
  // "alpha" Greek.
  liga->setCode("script latn;\nlanguage TRK;\nsub A by A;\nlanguage TRK exclude_dflt;\n");
  fx.font->addFeature(std::move(liga));
  auto systems = std::make_unique<VQFeaturePrefix>();
  systems->setName("Languagesystems");
  // A prefix by this name that holds no languagesystem statement does not switch off the generated
  // lines. Its comment is still written, after them and before the feature.
  systems->setCode("# comment only");
  fx.font->addFeaturePrefix(std::move(systems));
  const QString text = fx.write();
  EXPECT_TRUE(text.startsWith("languagesystem DFLT dflt;\nlanguagesystem latn dflt;\nlanguagesystem grek dflt;\n"
                              "languagesystem latn TRK;\n# comment only\nfeature locl {\n"))
      << text.toStdString();
  EXPECT_EQ(text.count("languagesystem latn TRK;"), 1);
}

TEST(FeatureCode, APrefixThatDeclaresLanguageSystemsSuppressesTheGenerated) {
  Fixture fx;
  fx.add(kA);
  auto f = std::make_unique<VQFeature>();
  f->setName("liga");
  f->setCode("sub A A by A;");
  fx.font->addFeature(std::move(f));
  auto p = std::make_unique<VQFeaturePrefix>();
  // The prefix has an ordinary name, so what suppresses the generated lines is the statement in
  // its code. "A" alone would otherwise have brought a DFLT line, which is why the test looks for
  // that word.
  p->setName("Prefix");
  p->setCode("languagesystem latn dflt;");
  fx.font->addFeaturePrefix(std::move(p));
  const QString text = fx.write();
  EXPECT_FALSE(text.contains("DFLT")) << text.toStdString();
  EXPECT_TRUE(text.contains("languagesystem latn dflt;\nfeature liga {\nsub A A by A;\n} liga ;\n\n"));
}

TEST(FeatureCode, AATPrefixesStayOutOfTheFeatureFile) {
  Fixture fx;
  fx.add(kA);
  for (const auto& [name, code] : std::vector<std::pair<QString, QString>>{
           {"morx", "Type Contextual\nyes"}, {"morx3", "// AAT\nno"}, {"kerx", "Type Kerning"},
           {"kerxLatin", "yes no"}, {"Prefix", "@Kept = [A];"}}) {
    auto p = std::make_unique<VQFeaturePrefix>();
    p->setName(name);
    p->setCode(code);
    fx.font->addFeaturePrefix(std::move(p));
  }
  const QString text = fx.write();
  EXPECT_TRUE(text.contains("@Kept = [A];")) << text.toStdString();
  for (const char* aat : {"Type Contextual", "// AAT", "Type Kerning", "yes no"}) EXPECT_FALSE(text.contains(aat)) << aat;
  // None of the left-out texts is feature syntax, so a prefix that slipped through would also stop
  // the compilers here.
  fx.compile();
}

TEST(FeatureCode, RemovalsReplacementsNamesAndSize) {
  Fixture fx;
  fx.add(kA);
  fx.add({"A.ss01", "Letter", "Uppercase", "latin", "", ""});
  fx.add({"A.sc", "Letter", "Smallcaps", "latin", "", ""});
  // The notes of ss01 test how a set gets its name: leading blanks are skipped, the text after
  // "Name:" is used up to the line end, and "more" on the next line is not part of it. The quotes
  // in the name are written as \0022, since a bare one would end the string.
  for (const auto& [tag, code, notes] : std::vector<std::tuple<QString, QString, QString>>{
           {"liga", "sub A A by A;", ""},
           {"calt", "sub A' A by A.sc;", ""},
           {"ss01", "sub A by A.ss01;", "  Name: Alternate \"A\"\nmore"},
           {"smcp", "sub A by A.sc;", ""},
           {"kern", "pos A A -10;", ""}}) {
    auto f = std::make_unique<VQFeature>();
    f->setName(tag);
    f->setCode(code);
    f->setNotes(notes);
    fx.font->addFeature(std::move(f));
  }
  for (const char* c : {"Caps", "Lower", "Other"}) {
    auto k = std::make_unique<VQClass>();
    k->setName(c);
    k->setCode("A");
    fx.font->addClass(std::move(k));
  }
  // This parameter is given as a list, while the next one is a string with commas. Later tests
  // also pass a single feature name as a string here.
  fx.instance->setCustomParameter(QVariantList{"liga", "calt"}, "Remove Features");
  fx.instance->setCustomParameter("Caps, Lower", "Remove Classes");
  // The first semicolon parts the tag from the new code, and later ones belong to the code. The
  // replacement is told apart by its glyph: the original smcp code used "A.sc", the new one
  // "A.ss01".
  fx.instance->setCustomParameter("smcp;sub A by A.ss01;", "Replace Feature");
  // Sizes are given in points and written in tenths of a point: 10 becomes 100, 8 becomes 80 and
  // 14 becomes 140. The second value is the subfamily identifier and stays 1.
  fx.instance->setCustomParameter("10;1;8;14;Text", "Optical Size");
  const QString text = fx.write();
  EXPECT_FALSE(text.contains("feature liga")) << text.toStdString();
  EXPECT_FALSE(text.contains("feature calt"));
  EXPECT_FALSE(text.contains("@Caps"));
  EXPECT_FALSE(text.contains("@Lower"));
  EXPECT_TRUE(text.contains("@Other = [A\n];\n"));
  EXPECT_TRUE(text.contains("feature ss01 {\nfeatureNames {\n\tname \"Alternate \\0022A\\0022\";\n};\nsub A by A.ss01;\n} ss01 ;\n"))
      << text.toStdString();
  EXPECT_TRUE(text.contains("feature smcp {\nsub A by A.ss01;\n} smcp ;\n"));
  EXPECT_FALSE(text.contains("pos A A -10;\n} kern")) << "kern is written by the kerning section";
  EXPECT_TRUE(text.contains("feature size {\n\t parameters 100  # design size (decipoints)\n\t\t\t\t1  # subfamily identifier\n"
                            "\t\t\t\t80  # range start (exclusive, decipoints)\n\t\t\t\t140; # range end (inclusive, decipoints)\n"
                            "\tsizemenuname \"Text\";\n\tsizemenuname 1 \"Text\";\n} size;\n"));
  // Both compilers take the whole file.
  fx.compile();
}

TEST(FeatureCode, BadReplacementsAndIncludes) {
  Fixture bad;
  bad.add(kA);
  // A tag with nothing after the semicolon is an error and not an empty feature, so the export
  // stops.
  bad.instance->setCustomParameter("liga;", "Replace Feature");
  EXPECT_EQ(bad.write(), "<failed: There is a problem with the \"Replace Feature\" parameter.>");
  Fixture unsaved;
  unsaved.add(kA);
  auto f = std::make_unique<VQFeature>();
  f->setName("liga");
  // The fixture's context has no documentPath, so there is no folder from which a relative include
  // could be resolved.
  f->setCode("include(liga.fea);");
  unsaved.font->addFeature(std::move(f));
  EXPECT_TRUE(unsaved.write().contains("relative path")) << unsaved.write().toStdString();
}

// Includes as the compiler reads them: every spelling of a file outside the font's folder stops the
// export with error 126 before the compiler sees it, whichever part of the feature code holds it;
// the same spellings of files inside compile into the font.
TEST(FeatureCode, IncludesOutsideTheFontsFolderAreRefusedAndInsideCompile) {
  QTemporaryDir root;
  // The two folders are siblings, so the outside file really exists and could be read. A refusal
  // then comes from where the file lies and not from its being missing.
  const QString fonts = root.filePath("fonts"), outside = root.filePath("outside");
  QDir().mkpath(fonts);
  QDir().mkpath(outside);
  // The assertion inside leaves this lambda and not the test, so a file that cannot be opened is
  // reported while the test carries on.
  auto write = [](const QString& path, const QByteArray& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
  };
  write(outside + "/secret.fea", "feature liga { sub A by B; } liga;\n");
  // Spellings makeotfexe accepts (it refuses a comment before the parenthesis, a blank before the
  // semicolon and a missing semicolon itself; those are in the include paths' own tests).
  const char* spellings[] = {"include(%1);",        "include  (%1);",     "include\n\n(%1);",
                             "include\t\t(%1);",    "include( %1 );",     "include(\n%1\n);",
                             "include(\"%1\");",    "include ( \"%1\" );"};
  auto fixture = [&] {
    auto fx = std::make_unique<Fixture>();
    fx->add(kA);
    fx->add({"B", "Letter", "Uppercase", "latin", "", ""});
    // The folder of this path is what includes are measured against. The document itself is not
    // created, because the writer needs its location and not its content.
    fx->context.documentPath = fonts + "/My Font.morvane";
    return fx;
  };
  auto prefix = [](Fixture& fx, const QString& name, const QString& code) {
    auto p = std::make_unique<VQFeaturePrefix>();
    p->setName(name);
    p->setCode(code);
    fx.font->addFeaturePrefix(std::move(p));
  };
  // Gives 0 when the file is written, so an include that gets through fails the comparison with
  // 126. The 0 is cast because both returns of a lambda without a declared type must have the same
  // type.
  auto refusal = [](Fixture& fx) {
    VQFeatureFileWriter w(fx.font.get(), fx.instance);
    w.context = fx.context;
    platform::Error error;
    if (w.writeFeatureToPath(fx.dir.filePath("features.fea"), false, &error)) return qint64(0);
    return error.code();
  };
  for (const char* spelling : spellings) {
    SCOPED_TRACE(spelling);
    auto fx = fixture();
    prefix(*fx, "hostile", QString::fromLatin1(spelling).arg(outside + "/secret.fea"));
    EXPECT_EQ(refusal(*fx), 126);
  }
  // Parts of the code that no include adjustment reads: a replaced feature, a class.
  {
    auto fx = fixture();
    // The include sits after the first semicolon, so it is part of the replacement code. The font
    // needs a liga feature of its own below, or there would be nothing to replace.
    fx->instance->setCustomParameter("liga;include  (" + outside + "/secret.fea);", "Replace Feature");
    auto liga = std::make_unique<VQFeature>();
    liga->setName("liga");
    liga->setCode("sub A by B;");
    fx->font->addFeature(std::move(liga));
    EXPECT_EQ(refusal(*fx), 126);
  }
  {
    auto fx = fixture();
    auto c = std::make_unique<VQClass>();
    c->setName("smuggled");
    // The writer wraps class code in "@name = [" and "];". This code closes the bracket itself and
    // opens another class at its end, so the wrapped result is well formed with the include
    // standing as a statement between two classes.
    c->setCode("A\n];\ninclude\t(" + outside + "/secret.fea);\n@other = [B");
    fx->font->addClass(std::move(c));
    EXPECT_EQ(refusal(*fx), 126);
  }
  // Inside the folder: each spelling brings its own stylistic set, and all of them compile.
  auto fx = fixture();
  QStringList expected;
  int n = 1;
  for (const char* spelling : spellings) {
    // The number is padded to two digits, so the tags run from ss01 to ss08. n has already moved
    // on when the path is chosen below: ss01 sees n = 2 and gets the absolute path, ss02 sees 3
    // and gets the relative one, and so on in turn.
    const QString tag = QStringLiteral("ss%1").arg(n++, 2, 10, QLatin1Char('0'));
    write(fonts + "/" + tag + ".fea", ("feature " + tag + " { sub A by B; } " + tag + ";\n").toUtf8());
    prefix(*fx, tag, QString::fromLatin1(spelling).arg(n % 2 ? tag + ".fea" : fonts + "/" + tag + ".fea"));
    expected << tag;
  }
  // Compiled without header tables and without feaLib, as the accepted spellings are those of
  // makeotfexe.
  const QJsonObject facts = fx->compile(false, false);
  QStringList compiled;
  for (const QJsonValue& v : facts["GSUB"].toArray()) compiled << v.toString();
  // Equal lists mean that every included file reached the font: a skipped include would leave its
  // tag out of GSUB.
  EXPECT_EQ(compiled, expected);
}

TEST(FeatureCode, AutomaticMarkFeaturesAreLeftToTheMarkSection) {
  Fixture fx;
  fx.add(kA);
  // The mark feature holds just the two markers, so it belongs to the mark section, which writes
  // nothing for a font without anchors. The mkmk feature has no markers and is passed on as
  // written code.
  for (const auto& [tag, code] : std::vector<std::pair<QString, QString>>{
           {"mark", "# Automatic Code Start\n# Automatic Code End\n"}, {"mkmk", "pos A A -1;"}}) {
    auto f = std::make_unique<VQFeature>();
    f->setName(tag);
    f->setCode(code);
    fx.font->addFeature(std::move(f));
  }
  const QString text = fx.write();
  EXPECT_FALSE(text.contains("feature mark"));
  EXPECT_TRUE(text.contains("feature mkmk {"));
}

TEST(FeatureCode, RegisteringLookupsPerScript) {
  Fixture fx;
  fx.add(kA);
  auto p = std::make_unique<VQFeaturePrefix>();
  p->setName("Languagesystems");
  // The scripts declared here decide what is registered. cyrl appears in a comment, which does not
  // count, so its lookup below must not be written.
  p->setCode("languagesystem DFLT dflt;\nlanguagesystem latn dflt;\nlanguagesystem arab dflt;\n# languagesystem cyrl dflt;");
  fx.font->addFeaturePrefix(std::move(p));
  VQFeatureFileWriter w(fx.font.get(), fx.instance);
  QBuffer b;
  b.open(QIODevice::WriteOnly);
  // The three entries go different ways. latn has custom code and lookups, and its code is wrapped
  // in a lookup named _Custom_latn. The expected text has no custom lookup for arab, and grek,
  // which has no lookups in the call, does not appear.
  const QMap<QString, QString> custom{{"latn", "pos A A 1;"}, {"arab", "pos beh beh 1;"}, {"grek", "pos a a 1;"}};
  w.writeRegisterLookupsWithScript(b, {{"latn", {"lookup kern_latn"}}, {"arab", {"lookup kern_arab"}}, {"cyrl", {"lookup x"}}},
                                   &custom);
  EXPECT_EQ(QString::fromUtf8(b.data()),
            "\tlookupflag 0;\n\tscript latn;\n\tlookup kern_latn;\n\tlookup _Custom_latn {\npos A A 1;\n\t} _Custom_latn;\n"
            "\tlookupflag RightToLeft;\n\tscript arab;\n\tlookup kern_arab;\n\tlookupflag 0;\n");
}

TEST(FeatureCode, CustomCodeSplitByScript) {
  // want maps a script tag to its part of the code. Code before any script statement goes to DFLT,
  // a script statement in a comment or inside a lookup block does not start a new part, and the
  // last line gets a line feed if it had none.
  struct Case {
    QString code;
    QMap<QString, QString> want;
  };
  const std::vector<Case> cases = {
      {"pos A V -20;", {{"DFLT", "pos A V -20;\n"}}},
      {"script latn;\npos A V -20;\nscript cyrl;\npos A.cy V.cy -10;\n",
       {{"latn", "pos A V -20;\n"}, {"cyrl", "pos A.cy V.cy -10;\n"}}},
      {"# script arab;\npos A V -20;", {{"DFLT", "pos A V -20;\n"}}},
      {"script latn;\nlookup X {\n  script grek;\n  pos A V -5;\n} X;\npos B B 1;",
       {{"latn", "lookup X {\n  script grek;\n  pos A V -5;\n} X;\npos B B 1;\n"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(VQFeatureFileWriter::parseCustomFeatureCodePerScript(c.code), c.want) << c.code.toStdString();
}

TEST(FeatureCode, LargeAndHostileCustomCodeSplitsInLinearTime) {
  // A megabyte of lookup openings that never close, then one that does: each opening must not
  // rescan the rest of the text.
  QString code;
  // The names repeat from L0 to L6, so the block that closes at the end, L3, shares its name with
  // thousands of openings before it. A search from each opening to a matching close would then run
  // over almost the whole text every time.
  for (int i = 0; i < 50000; ++i) code += QStringLiteral("lookup L%1 {\n").arg(i % 7);
  code += "lookup L3 {\n pos A V -5;\n} L3;\nscript cyrl;\npos B B 1;\n";
  const QMap<QString, QString> split = VQFeatureFileWriter::parseCustomFeatureCodePerScript(code);
  // The script statement after the long run must still be found, so the openings that never close
  // may not swallow the rest of the code.
  EXPECT_EQ(split.value("cyrl"), "pos B B 1;\n");
  // The closed block is kept whole, with everything since the last character that cannot stand in
  // a block: here the whole run of openings, which only the text decides.
  EXPECT_TRUE(split.value("DFLT").endsWith("lookup L3 {\n pos A V -5;\n} L3;\n"));
  // A character that cannot stand in a block ends it, so the first "lookup" is split line by line.
  const QMap<QString, QString> broken =
      VQFeatureFileWriter::parseCustomFeatureCodePerScript("lookup X {\n pos A V -5; ! \n script grek;\n} X;\n");
  EXPECT_TRUE(broken.contains("grek")) << broken.keys().join(',').toStdString();
}

// ---------------------------------------------------------------------------------------------
// Kerning

TEST(Kerning, GroupsGetTheScriptOfTheirFirstMemberAndPunctuationMakesGreekLatin) {
  Fixture fx;
  // The fixture's last field, the right group, makes a key with "@MMK_L_": the right side of a
  // glyph meets the next one, so the glyph stands on the left of the pair. This group starts out
  // Greek, and the period in it turns its script to latn.
  fx.add({"alpha", "Letter", "Lowercase", "greek", "", "g"});
  fx.add({"period", "Punctuation", "", "", "", "g"});
  // A number puts its group into DFLT although the glyph itself is marked as Latin. The glyph
  // whose name starts with a dot is not made a member, so the group holds "one" alone.
  fx.add({"one", "Number", "Decimal Digit", "latin", "", "n"});
  fx.add({".hidden", "Letter", "Lowercase", "latin", "", "n"});
  VQFeatureContext c;
  VQKerningWriter k(fx.font.get(), &c);
  ASSERT_TRUE(k.makeGroups(nullptr));
  EXPECT_EQ(k.key2Scripts().value("@MMK_L_g"), "latn");
  EXPECT_EQ(k.key2Scripts().value("@MMK_L_n"), "DFLT");
  EXPECT_EQ(k.groups().value("@MMK_L_n"), QStringList{"one"});
  Fixture bad;
  // A group name becomes part of a class name in the feature file, where a blank would end it.
  // makeGroups therefore refuses it with an error.
  bad.add({"A", "Letter", "Uppercase", "latin", "A B", ""});
  VQKerningWriter kb(bad.font.get(), &c);
  platform::Error error;
  EXPECT_FALSE(kb.makeGroups(&error));
  EXPECT_EQ(error.code(), 9063);
}

// A Latin font with groups, exceptions and flat pairs; an Arabic pair; digits.
struct KernFixture : Fixture {
  KernFixture() {
    for (const GlyphSpec& s : {kA, kAacute, kV, kT, kO, kPeriod, kOne, kBeh, kAlef}) add(s);
    kern("@MMK_L_A", "@MMK_R_V", -50);  // group against group
    kern(id("A"), id("V"), -10);        // glyph against glyph wins over everything
    kern("@MMK_L_A", id("T"), -20);     // T has no left group: a class pair
    kern(id("T"), "@MMK_R_O", -30);     // T has no right group: a class pair
    kern("@MMK_L_O", "@MMK_R_A", -0.05);  // dropped: too small
    kern(id("Aacute"), "@MMK_R_O", -40);  // Aacute has a right group: an exception for each O member
    kern(id("one"), id("one"), 12);
    kern(id("beh"), id("alef"), -30);
    kern(id("period"), id("V"), 0);  // a flat 0 cancels nothing but is written
  }
};

TEST(Kerning, TheFileForALatinAndArabicFont) {
  KernFixture fx;
  const QString text = fx.write();
  // Classes are sorted by name, left ones first. T, period, one and the Arabic vezozu have no
  // groups and so no class of their own.
  EXPECT_TRUE(text.startsWith("@MMK_L_A = [ A Aacute ];\n@MMK_L_O = [ O ];\n@MMK_L_V = [ V ];\n"
                              "@MMK_R_A = [ A Aacute ];\n@MMK_R_O = [ O ];\n@MMK_R_V = [ V ];\n"))
      << text.toStdString();
  // Digits belong to no script, so their pair goes into the DFLT lookup.
  EXPECT_TRUE(text.contains("\nfeature kern {\n\tlookup kern_DFLT {\n\tlookupflag IgnoreMarks;\n\t\tpos one one 12;\n\t} kern_DFLT;\n"))
      << text.toStdString();
  // Pairs of two vezozu come first and are closed by a subtable break. In pair positioning the
  // first subtable that covers the left glyph and holds the pair wins, so "A V" at -10 has to
  // precede the class pair at -50. The exception of Aacute against the group O is written out for
  // its one member.
  EXPECT_TRUE(text.contains("\tlookup kern_latn {\n\tlookupflag IgnoreMarks;\n\t\tpos A V -10;\n\t\tpos Aacute O -40;\n"
                            "\t\tpos period V 0;\n\tsubtable;\n"))
      << text.toStdString();
  // One category (uppercase letters) is one subtable; pairs follow the kerning's key order (ids).
  const QString classes = text.section("\tsubtable;\n", 1, 1);
  EXPECT_EQ(classes.count("\t\tpos "), 3) << text.toStdString();
  for (const char* line : {"\t\tpos @MMK_L_A @MMK_R_V -50;\n", "\t\tpos @MMK_L_A T -20;\n", "\t\tpos T @MMK_R_O -30;\n"})
    EXPECT_TRUE(classes.contains(line)) << line;
  EXPECT_TRUE(text.contains("\tsubtable;\n\t} kern_latn;\n"));
  EXPECT_FALSE(text.contains("-0.05"));
  // Right-to-left text needs the value twice, as a shift and as a change of the advance, so -30 is
  // written as <-30 0 -30 0> and not as one number.
  EXPECT_TRUE(text.contains("\tlookup kern_arab {\n\t#script arab;\n\t\tlookupflag IgnoreMarks RightToLeft;\n"
                            "\t\tpos beh alef <-30 0 -30 0>;\n\t} kern_arab;\n"));
  // The mark section of a font without anchors and marks is one line feed.
  EXPECT_TRUE(text.endsWith("\tlookupflag 0;\n} kern;\n\n")) << text.toStdString();
  EXPECT_FALSE(text.contains("feature dist"));
  EXPECT_FALSE(text.contains("vkrn"));
}

TEST(Kerning, CompiledFontsKernAsTheDocumentSays) {
  KernFixture fx;
  auto p = std::make_unique<VQFeaturePrefix>();
  p->setName("Languagesystems");
  // Declared by hand so that all three scripts used by the fixture's lookups are known to the
  // compilers.
  p->setCode("languagesystem DFLT dflt;\nlanguagesystem latn dflt;\nlanguagesystem arab dflt;\n");
  fx.font->addFeaturePrefix(std::move(p));
  fx.compile();
  // Every glyph of the test fonts is 500 wide; the second glyph's advance is left alone.
  struct Pair {
    const char* text;
    // This is 500 plus the value that should win. "AV" takes the glyph pair, 500 - 10 = 490, while
    // "ÁV" has just the group pair, 500 - 50 = 450. "OA" stays at 500 because its value of -0.05
    // was dropped.
    int firstAdvance;
    bool feaLibToo;
  };
  // feaLib starts a new class subtable when a group and a single glyph meet in a way its builder
  // cannot merge, and the earlier subtable then covers "A" with a zero for "T": makeotfexe, which
  // the export runs, keeps them in one.
  for (const QString which : {"makeotf", "fealib"})
    for (const Pair& pair : {Pair{"AV", 490, true}, Pair{"TO", 470, true}, Pair{"AT", 480, false}, Pair{"OA", 500, true},
                             Pair{"11", 512, true}, Pair{"\u00C1O", 460, true}, Pair{"\u00C1V", 450, true}})
      if (which == "makeotf" || pair.feaLibToo)
        EXPECT_EQ(fx.advances(which, QString::fromUtf8(pair.text)).value(0), pair.firstAdvance)
            << which.toStdString() << " " << pair.text;
}

TEST(Kerning, ExtensionAndValueLimits) {
  // 8000 counted pairs make a plain lookup; one more makes it an extension lookup.
  for (const auto& [count, extension] : std::vector<std::pair<int, bool>>{{8000, false}, {8001, true}}) {
    Fixture fx;
    fx.add(kA);
    for (int i = 0; i < count; ++i) {
      VQGlyph* g = fx.add({"x", "Letter", "Lowercase", "latin", "", ""});
      // The vezozu are added under one name and renamed at once. The pair is stored by id, so the
      // new name does not disturb the kerning but is what appears in the feature file.
      g->setName(QStringLiteral("g%1").arg(i));
      fx.kern(fx.id("A"), g->id(), -1);
    }
    // Passed in so that useExtension can be read back after writing.
    VQFeatureContext c;
    const QString text = fx.write(false, &c);
    EXPECT_EQ(text.contains("lookup kern_latn useExtension {"), extension) << count;
    EXPECT_EQ(c.useExtension, extension);
    EXPECT_EQ(text.contains("\tsubtable;\n"), false) << "one left glyph never splits";
  }
  Fixture big;
  big.add(kA);
  big.add(kV);
  big.add(kO);
  // Just under the limit, so it passes and is written rounded as 32000.
  big.kern(big.id("A"), big.id("V"), 31999.6);
  // A group pair beyond the limit is left out without an error, unlike the glyph pair below, whose
  // value of -32000 stops the export with a message that names both vezozu.
  big.kern("@MMK_L_O", "@MMK_R_A", 40000);
  const QString text = big.write();
  EXPECT_TRUE(text.contains("\t\tpos A V 32000;\n"));
  EXPECT_FALSE(text.contains("40000"));
  Fixture tooBig;
  tooBig.add(kA);
  tooBig.add(kV);
  tooBig.kern(tooBig.id("A"), tooBig.id("V"), -32000);
  EXPECT_EQ(tooBig.write(), "<failed: There is an invalid kern value (-32000) for the pair \"A\":\"V\">");
}

TEST(Kerning, RemovedFeaturesVerticalKerningAndTheKernTableList) {
  KernFixture fx;
  // "kerning" takes out the kern feature but leaves vertical kerning alone, as vkrn is still
  // expected below.
  fx.instance->setCustomParameter("kerning", "Remove Features");
  fx.font->setCustomParameter(true, "Write Kern Table");
  // Direction 1 stores the pair as vertical kerning. The groups behind the two keys are set on V
  // and A in the next lines, through the top and bottom group and not the left and right ones.
  fx.kern("@MMK_T_x", "@MMK_B_x", 5, 1);
  fx.font->glyphForName("V")->setTopKerningGroup("x");
  fx.font->glyphForName("A")->setBottomKerningGroup("x");
  VQFeatureContext c;
  // The flat pair list belongs to the kern table of a TrueType font. It is filled here although
  // the kern feature itself has been removed.
  c.saveTTF = true;
  const QString text = fx.write(false, &c);
  EXPECT_FALSE(text.contains("feature kern")) << text.toStdString();
  EXPECT_EQ(text.count("@MMK_L_A = [ A Aacute ];"), 2) << "the classes are written again before vkrn";
  EXPECT_TRUE(text.contains("\nfeature vkrn {\n\tlookup vkrn_latn {\n\tlookupflag IgnoreMarks;\n\t\tpos @MMK_T_x @MMK_B_x 5;\n"))
      << text.toStdString();
  ASSERT_TRUE(c.flatKerningPairsSet);
  // Group against group expands to every member pair; exceptions and glyph pairs follow in order.
  EXPECT_TRUE(c.flatKerningPairs.contains(QVariant(QVariantList{"Aacute", "V", -50.0})));
  // The group pair would give A against V -50 as well, but the glyph pair replaces it, so the list
  // has to hold -10.
  EXPECT_TRUE(c.flatKerningPairs.contains(QVariant(QVariantList{"A", "V", -10.0})));
  EXPECT_FALSE(c.flatKerningPairs.contains(QVariant(QVariantList{"beh", "V", -10.0})));
}

// What makeotfexe builds from a feature file, read by pair_subtables.py: the glyph order and, per
// lookup, the bytes of each pair subtable.
QJsonObject compiledPairSubtables(const QTemporaryDir& dir, const QString& features, const QStringList& glyphs) {
  QFile f(dir.filePath("sizes.fea"));
  f.open(QIODevice::WriteOnly);
  f.write(features.toUtf8());
  f.close();
  const QString tests = qEnvironmentVariable("MORVANE_SOURCE_DIR") + "/plugins/opentype/features/tests/";
  QProcess compile;
  compile.start("/usr/bin/python3", QStringList{tests + "compile_features.py", "--keep", dir.path(), "--makeotf-only",
                                                f.fileName()} + glyphs);
  compile.waitForFinished(300000);
  // Returned as an object with one "failure" key, since a function with a result cannot use
  // GoogleTest's assertions. The caller must look for that key before it reads the subtables.
  if (compile.exitCode() != 0) return {{"failure", QString::fromUtf8(compile.readAllStandardError())}};
  QProcess read;
  read.start("/usr/bin/python3", {tests + "pair_subtables.py", dir.filePath("makeotf.otf")});
  read.waitForFinished(120000);
  return QJsonDocument::fromJson(read.readAllStandardOutput()).object();
}

TEST(Kerning, SubtableSizesAreWhatTheCompilerWrites) {
  // Each case is one subtable: rows of a left side (glyph numbers) against right sides. Single
  // glyphs on both sides make pair sets; classes make a class matrix.
  using Side = std::vector<int>;
  // One left side with the right sides it is kerned against. Within a case of pair sets each side
  // is a single glyph; in the class cases a side may hold several.
  struct Row {
    Side left;
    std::vector<Side> rights;
  };
  struct Case {
    const char* name;
    bool classes, rtl;
    std::vector<Row> rows;
  };
  const std::vector<Case> cases{
      {"pair sets of neighbouring glyphs", false, false,
       {{{1}, {{10}, {11}, {12}}}, {{2}, {{10}}}, {{3}, {{11}, {40}}}, {{4}, {{12}}}}},
      {"pair sets with placements", false, true, {{{1}, {{10}, {11}}}, {{2}, {{10}}}}},
      {"pair sets of scattered glyphs", false, false,
       {{{1}, {{2}}}, {{5}, {{2}}}, {{9}, {{3}}}, {{30}, {{3}}}, {{31}, {{4}}}}},
      {"classes of neighbouring glyphs", true, false,
       {{{1, 2, 3}, {{10, 11}, {12}, {13, 14, 15}}}, {{4, 5}, {{10, 11}, {13, 14, 15}}}, {{6}, {{12}}}}},
      {"classes of scattered and interleaved glyphs", true, false,
       {{{1, 3, 5}, {{7, 9}, {8, 60}}}, {{2, 4, 40}, {{8, 60}}}, {{50}, {{7, 9}, {61}}}}},
      {"classes with placements", true, true, {{{1, 2}, {{10}, {12, 13}}}, {{20, 22}, {{10}}}}},
  };
  for (const Case& c : cases) {
    QStringList glyphs{".notdef"};
    for (int i = 1; i <= 70; ++i) glyphs << QStringLiteral("g%1").arg(i);
    // Brackets make a side a class, so the compiler writes the rule as class kerning. A bare name
    // gives a pair of single vezozu.
    const auto sideText = [&](const Side& side) {
      QStringList names;
      for (int g : side) names << QStringLiteral("g%1").arg(g);
      return c.classes ? "[" + names.join(' ') + "]" : names.join(' ');
    };
    QString fea = "languagesystem DFLT dflt;\nfeature kern {\n\tlookup sizes useExtension {\n";
    // Counts up so that no two pairs share a value. Equal values could make two sets or rows
    // alike, and the size should follow from the layout alone.
    int value = 1;
    for (const Row& row : c.rows)
      for (const Side& right : row.rights) {
        const QString v = QString::number(-(value++));
        fea += "\t\tpos " + sideText(row.left) + " " + sideText(right) + " " + (c.rtl ? "<" + v + " 0 " + v + " 0>" : v) + ";\n";
      }
    fea += "\t} sizes;\n} kern;\n";
    QTemporaryDir dir;
    const QJsonObject compiled = compiledPairSubtables(dir, fea, glyphs);
    ASSERT_FALSE(compiled.contains("failure")) << c.name << ": " << compiled["failure"].toString().toStdString();
    const QJsonArray order = compiled["glyphOrder"].toArray();
    // The size of coverage and class tables depends on runs of neighbouring glyph ids, so the ids
    // are looked up in the compiled font and not taken from the numbers in the names.
    const auto gid = [&](int g) { return int(order.toVariantList().indexOf(QStringLiteral("g%1").arg(g))); };
    const QJsonArray subtables = compiled["lookups"][0]["subtables"].toArray();
    // The comparison is made for a single subtable. If the compiler had split the case, the bytes
    // of the first part would say nothing about the estimate.
    ASSERT_EQ(subtables.size(), 1) << c.name;

    // Bytes of values per pair: one 16-bit advance takes 2, and a shift together with an advance
    // takes 4.
    VQPairSubtableSize size(c.rtl ? 4 : 2);
    for (const Row& row : c.rows) {
      if (!c.classes) {
        // A pair set needs the left glyph's id and the number of its pairs. Which vezozu stand on
        // the right does not change its size.
        size.addPairSet(gid(row.left[0]), long(row.rights.size()));
        continue;
      }
      Side left;
      for (int g : row.left) left.push_back(gid(g));
      std::vector<QString> names;
      std::vector<Side> rights;
      for (const Side& r : row.rights) {
        // The text of a side serves as the name of its class. "[g10 g11]" in two rows gives the
        // same name twice, so the second class can be recognised as one already counted.
        names.push_back(sideText(r));
        rights.emplace_back();
        for (int g : r) rights.back().push_back(gid(g));
      }
      // The pointers are collected after the list is complete. Taken in the loop above, they could
      // dangle, because emplace_back may move the earlier elements to new memory.
      std::vector<const Side*> pointers;
      for (const Side& r : rights) pointers.push_back(&r);
      size.addClassRow(left, names, pointers);
    }
    // Format 1 is the layout with pair sets and format 2 the one with a class matrix, so this also
    // confirms that the compiler chose the layout whose size is being compared.
    EXPECT_EQ(subtables[0]["format"].toInt(), c.classes ? 2 : 1) << c.name;
    EXPECT_EQ(subtables[0]["bytes"].toInt(), c.classes ? size.format2Bytes() : size.format1Bytes()) << c.name;
  }
}

TEST(Kerning, PlainLookupsStayWithinTheirByteBudget) {
  // Lookups of fewer pairs than the count rule turns into extension lookups, but of many bytes:
  // the pairs of one left glyph take 4 bytes each, right-to-left ones 6. Within the budget a lookup
  // stays plain; the lookup that passes it, and every later one, is an extension lookup.
  struct Case {
    // With 4 bytes for a Latin pair and 6 for an Arabic one, 3000 and 2000 pairs take about 24,000
    // bytes and stay plain. 5000 and 4000 take 20,000 and then 44,000 together, so the Arabic
    // lookup passes the budget. 7000 Arabic pairs pass it alone with 42,000.
    int latin, arabic;
    bool latinExtension, arabicExtension;
  };
  for (const Case& c : std::vector<Case>{
           {3000, 2000, false, false}, {5000, 4000, false, true}, {7900, 6600, false, true}, {0, 7000, false, true}}) {
    Fixture fx;
    fx.add(kA);
    fx.add(kBeh);
    for (int i = 0; i < c.latin; ++i) {
      VQGlyph* g = fx.add({"x", "Letter", "Lowercase", "latin", "", ""});
      g->setName(QStringLiteral("l%1").arg(i));
      fx.kern(fx.id("A"), g->id(), -1);
    }
    for (int i = 0; i < c.arabic; ++i) {
      VQGlyph* g = fx.add({"x", "Letter", "", "arabic", "", ""});
      g->setName(QStringLiteral("a%1").arg(i));
      fx.kern(fx.id("beh"), g->id(), -1);
    }
    VQFeatureContext context;
    const QString text = fx.write(false, &context);
    EXPECT_EQ(text.contains("lookup kern_latn useExtension {"), c.latinExtension) << c.latin << " " << c.arabic;
    EXPECT_EQ(text.contains("lookup kern_arab useExtension {"), c.arabicExtension) << c.latin << " " << c.arabic;
    EXPECT_EQ(text.contains("lookup kern_arab {"), !c.arabicExtension) << c.latin << " " << c.arabic;
    // The context reports an extension as soon as one lookup needs it. In these cases that is the
    // Arabic one, which comes last.
    EXPECT_EQ(context.useExtension, c.arabicExtension);
  }
}

TEST(Kerning, APairSetTooLargeForOneSubtableIsSplit) {
  // 11,000 right-to-left pairs of one left glyph take 66,014 bytes, more than one subtable can reach.
  Fixture fx;
  fx.add(kBeh);
  for (int i = 0; i < 11000; ++i) {
    VQGlyph* g = fx.add({"x", "Letter", "", "arabic", "", ""});
    g->setName(QStringLiteral("a%1").arg(i));
    fx.kern(fx.id("beh"), g->id(), -3);
  }
  fx.compile(false, false);
  QFile f(fx.dir.filePath("features.fea"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(f.readAll());
  // Cuts out the body of the one lookup. Its opening line includes useExtension, so a plain lookup
  // would leave this text empty and fail the counts below.
  const QString lookup = text.section("\tlookup kern_arab useExtension {\n", 1).section("\t} kern_arab;", 0, 0);
  // One break means two subtables. The count after it shows that no pair was lost or written twice
  // at the split.
  EXPECT_EQ(lookup.count("\tsubtable;\n"), 1);
  EXPECT_EQ(lookup.count("\t\tpos beh "), 11000);
}

// Kerning as large as a big family's: 3,000 groups, 200,000 group pairs and 20,000 exceptions of two
// vezozu. makeotfexe compiles what the writer makes of it, and HarfBuzz kerns sampled pairs with the
// values the document gives.
TEST(Kerning, LargeKerningCompiles) {
  Fixture fx;
  // Twice as many vezozu as groups: glyph i and glyph i + 1500 share a group, so each group has
  // two members and a group pair stands for four glyph pairs.
  constexpr int kGlyphs = 3000, kGroups = 1500;
  std::vector<VQGlyph*> glyphs;
  for (int i = 0; i < kGlyphs; ++i) {
    // Private-use code points by their names, so that text reaches every glyph.
    const QByteArray name = "uni" + QByteArray::number(0xE000 + i, 16).toUpper();
    const QByteArray group = QByteArray::number(i % kGroups);
    glyphs.push_back(fx.add({name.constData(), "Letter", "Lowercase", "latin", group.constData(), group.constData()}));
  }
  // Distinct pairs in a fixed pseudo-random order.
  quint64 state = 12345;
  const auto next = [&] {
    // A linear generator on 64 bits, whose overflow is well defined for unsigned numbers. With a
    // fixed start the kerning is the same on every run.
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // Shifting by 33 keeps the upper 31 bits, which fit an int without turning negative, so the
    // remainders taken from it are usable as indices.
    return int(state >> 33);
  };
  // Sets drop repeated pairs, so the loops below run until the wanted number of distinct ones is
  // reached. Their sorted order also makes the samples further down the same each time.
  std::set<std::pair<int, int>> groupPairs, glyphPairs;
  while (groupPairs.size() < 200000) groupPairs.insert({next() % kGroups, next() % kGroups});
  while (glyphPairs.size() < 20000) glyphPairs.insert({next() % kGlyphs, next() % kGlyphs});
  // Gives -1 to -90 for a group pair. Exceptions subtract another 100 and lie between -101 and
  // -190, so a shaped advance shows which kind of pair was applied.
  const auto valueOf = [](int a, int b) { return -((a * 7 + b * 13) % 90) - 1; };
  for (const auto& [l, r] : groupPairs)
    fx.kern(QStringLiteral("@MMK_L_%1").arg(l), QStringLiteral("@MMK_R_%1").arg(r), valueOf(l, r));
  for (const auto& [l, r] : glyphPairs) fx.kern(glyphs[size_t(l)]->id(), glyphs[size_t(r)]->id(), valueOf(l, r) - 100);

  fx.compile(false, false);
  const QString text = QString::fromUtf8([&] {
    QFile f(fx.dir.filePath("features.fea"));
    f.open(QIODevice::ReadOnly);
    return f.readAll();
  }());
  EXPECT_TRUE(text.contains("\tlookup kern_latn useExtension {\n"));
  // Sampled pairs: exceptions of two vezozu, and group pairs no exception covers.
  int checked = 0;
  // Ten steps of 1997 end at 19,970, still inside the 20,000 pairs, so the iterator does not run
  // past the end.
  for (auto it = glyphPairs.begin(); it != glyphPairs.end() && checked < 10; std::advance(it, 1997), ++checked) {
    const QString pair = QString(QChar(0xE000 + it->first)) + QChar(0xE000 + it->second);
    EXPECT_EQ(fx.advances("makeotf", pair).value(0), 500 + valueOf(it->first, it->second) - 100)
        << it->first << " " << it->second;
  }
  checked = 0;
  for (auto it = groupPairs.begin(); it != groupPairs.end() && checked < 10; std::advance(it, 19997)) {
    const int a = it->first, b = it->second;  // the first members of the groups
    // An exception between these two vezozu would override the value of their groups, so such a
    // pair cannot serve as a sample.
    if (glyphPairs.count({a, b})) continue;
    ++checked;
    const QString pair = QString(QChar(0xE000 + a)) + QChar(0xE000 + b);
    EXPECT_EQ(fx.advances("makeotf", pair).value(0), 500 + valueOf(a, b)) << a << " " << b;
  }
}

TEST(Kerning, SparseClassKerningBreaksBySize) {
  // 2,000 groups, each kerned against two others: too few pairs for the pair-count breaks, but one
  // subtable of all of them would hold a class matrix of 2,000 by 2,001 values. The breaks come from
  // the bytes, and every subtable makeotfexe writes stays within reach of its offsets.
  Fixture fx;
  // One glyph per group, unlike the test above, so the size comes from the number of classes and
  // not from their members. The 4,000 pairs are well below the 8,000 at which a lookup becomes an
  // extension by count.
  constexpr int kGroups = 2000;
  for (int i = 0; i < kGroups; ++i) {
    const QByteArray name = "uni" + QByteArray::number(0xE000 + i, 16).toUpper();
    const QByteArray group = QByteArray::number(i);
    fx.add({name.constData(), "Letter", "Lowercase", "latin", group.constData(), group.constData()});
  }
  const auto valueOf = [](int l, int r) { return -1 - (l + 3 * r) % 50; };
  for (int l = 0; l < kGroups; ++l)
    for (const int r : {l, (l + 7) % kGroups})
      fx.kern(QStringLiteral("@MMK_L_%1").arg(l), QStringLiteral("@MMK_R_%1").arg(r), valueOf(l, r));
  fx.compile(false, false);
  const QJsonObject compiled = [&] {
    QProcess read;
    read.start("/usr/bin/python3", {qEnvironmentVariable("MORVANE_SOURCE_DIR") + "/plugins/opentype/features/tests/pair_subtables.py",
                                    fx.dir.filePath("makeotf.otf")});
    read.waitForFinished(120000);
    return QJsonDocument::fromJson(read.readAllStandardOutput()).object();
  }();
  const QJsonArray lookups = compiled["lookups"].toArray();
  ASSERT_EQ(lookups.size(), 1);
  // Too few pairs for the count rule, so it is the bytes that make this an extension lookup.
  EXPECT_TRUE(lookups[0]["extension"].toBool());
  const QJsonArray subtables = lookups[0]["subtables"].toArray();
  EXPECT_GT(subtables.size(), 10);
  // Subtables reach their parts by 16-bit offsets, and 65535 is the largest one.
  for (const QJsonValue& sub : subtables) EXPECT_LE(sub["bytes"].toInt(), 65535);
  for (const int l : {0, 137, 999, 1998}) {
    for (const int r : {l, (l + 7) % kGroups}) {
      const QString pair = QString(QChar(0xE000 + l)) + QChar(0xE000 + r);
      EXPECT_EQ(fx.advances("makeotf", pair).value(0), 500 + valueOf(l, r)) << l << " " << r;
    }
    // The next glyph is neither the partner l nor l + 7, so the pair has no kerning. This would
    // catch a value that moved to a neighbouring class when the subtables were split.
    const QString unkerned = QString(QChar(0xE000 + l)) + QChar(0xE000 + (l + 1) % kGroups);
    EXPECT_EQ(fx.advances("makeotf", unkerned).value(0), 500) << l;
  }
}

TEST(Kerning, DistanceKerningForIndicScripts) {
  Fixture fx;
  fx.add({"ka-deva", "Letter", "", "devanagari", "", ""});
  fx.add({"kha-deva", "Letter", "", "devanagari", "", ""});
  fx.add({"ka-beng", "Letter", "", "bengali", "", ""});
  // Devanagari has two script tags. The lookup is written once, under dev2, and registered again
  // under deva at the end of the feature.
  fx.kern(fx.id("ka-deva"), fx.id("kha-deva"), -15);
  fx.kern(fx.id("ka-beng"), fx.id("ka-beng"), -5);
  const QString text = fx.write();
  EXPECT_FALSE(text.contains("feature kern")) << text.toStdString();
  EXPECT_TRUE(text.contains("\nfeature dist {\n\tlookup dist_dev2 {\n\tscript dev2;\n\t\tlookupflag IgnoreMarks;\n"
                            "\t\tpos ka-deva kha-deva -15;\n\t} dist_dev2;\n\tlookup dist_beng {\n"))
      << text.toStdString();
  EXPECT_TRUE(text.contains("\n\tscript deva;\n\tlookup dist_dev2;\n} dist;\n")) << text.toStdString();
}

// An opened font's code: a named lookup `name` of one pair rule and the feature `tag`.
void addImportedFeature(Fixture& fx, const QString& name, const QString& pair, const QString& tag, const QString& code) {
  auto lookup = std::make_unique<VQFeaturePrefix>();
  lookup->setName(name);
  // The name fills both places marked %1, since the closing line of a lookup must repeat it. It
  // goes into a prefix because prefixes are written before the features, and the feature that
  // calls the lookup needs it defined by then.
  lookup->setCode(QStringLiteral("lookup %1 {\n  pos %2;\n} %1;\n").arg(name, pair));
  fx.font->addFeaturePrefix(std::move(lookup));
  auto feature = std::make_unique<VQFeature>();
  feature->setName(tag);
  feature->setCode(code);
  fx.font->addFeature(std::move(feature));
}

// Code of the dist feature for a script that has no dist kerning (an opened font's own dist
// lookups) is written under its script; a script with kerning keeps its code after its lookup.
TEST(Kerning, DistCodeOfScriptsWithoutKerning) {
  Fixture fx;
  // Named by code point, so that the Devanagari text shaped below reaches these vezozu.
  fx.add({"uni0915", "Letter", "", "devanagari", "", ""});
  fx.add({"uni0916", "Letter", "", "devanagari", "", ""});
  fx.add({"ka-beng", "Letter", "", "bengali", "", ""});
  addImportedFeature(fx, "pos00004", "uni0915 uni0916 <0 0 -30 0>", "dist",
                     "script dev2;\nlanguage dflt;\nlookup pos00004;\nscript deva;\nlanguage dflt;\nlookup pos00004;\n");
  // Both passes use the same fixture. The second adds a Bengali pair, which has to give dist a
  // lookup of its own without opening a second dist feature or dropping the Devanagari code.
  for (const bool kerning : {false, true}) {
    SCOPED_TRACE(kerning ? "Bengali kerning" : "no kerning");
    if (kerning) fx.kern(fx.id("ka-beng"), fx.id("ka-beng"), -5);
    const QString text = fx.write();
    EXPECT_EQ(text.count("feature dist {"), 1) << text.toStdString();
    EXPECT_TRUE(text.contains("\tscript dev2;\nlanguage dflt;\nlookup pos00004;\n\n\tscript deva;\nlanguage dflt;\nlookup pos00004;\n\n} dist;\n"))
        << text.toStdString();
    EXPECT_EQ(text.contains("\tlookup dist_beng {"), kerning) << text.toStdString();
    // makeotfexe takes it, and HarfBuzz applies it to Devanagari.
    fx.compile(true, false);
    // The imported rule takes 30 from the advance: 500 - 30 = 470 in both passes.
    EXPECT_EQ(fx.advances("makeotf", QString::fromUtf8("\u0915\u0916")).value(0), 470);
  }
}

// Kern code of a script that has no kerning and names a lookup of its own (an opened font's
// contextual kerning) is registered under its script as well, so that the script's text gets it.
TEST(Kerning, KernCodeOfAScriptWithoutKerning) {
  Fixture fx;
  fx.add({"uni1000", "Letter", "", "myanmar", "", ""});
  fx.add({"uni1001", "Letter", "", "myanmar", "", ""});
  addImportedFeature(fx, "pos00000", "uni1000 uni1001 <0 0 -40 0>", "kern", "script mym2;\nlanguage dflt;\nlookup pos00000;\n");
  const QString text = fx.write();
  EXPECT_TRUE(text.contains("\tscript mym2;\nlanguage dflt;\nlookup pos00000;\n\n} kern;\n")) << text.toStdString();
  fx.compile(true, false);
  // 500 less the 40 of the imported rule. The font has no kerning of its own, so this value can
  // come from the registered lookup alone.
  EXPECT_EQ(fx.advances("makeotf", QString::fromUtf8("\u1000\u1001")).value(0), 460);
}

// ---------------------------------------------------------------------------------------------
// Mark attachment

void anchor(Fixture& fx, const char* glyph, const char* name, double x, double y) {
  // The glyph must already be in the font under this name. The anchor goes to the layer of the
  // fixture's master, the one the width was set on.
  fx.font->glyphForName(QString::fromLatin1(glyph))
      ->layerForKey(fx.masterId)
      ->addAnchor(std::make_unique<VQAnchor>(QString::fromLatin1(name), QPointF(x, y)));
}

// The Latin example: a base with top and bottom, two marks, a ligature with two components.
struct MarkFixture : Fixture {
  // An anchor with a leading underscore is the point where a mark attaches, and the plain name is
  // the place on a base that receives it. A number at the end picks the component of a ligature,
  // and "caret_1" gives the caret position. acutecomb has both "_top" and "top", so it can also
  // carry another mark.
  MarkFixture() {
    add({"a", "Letter", "Lowercase", "latin", "", ""});
    add({"f_i", "Letter", "Ligature", "latin", "", ""});
    add({"acutecomb", "Mark", "Nonspacing", "latin", "", ""}, 0);
    add({"dotbelowcomb", "Mark", "Nonspacing", "latin", "", ""}, 0);
    anchor(*this, "a", "top", 250, 500);
    anchor(*this, "a", "bottom", 250, 0);
    anchor(*this, "acutecomb", "_top", 100, 500);
    anchor(*this, "acutecomb", "top", 100, 700);
    anchor(*this, "dotbelowcomb", "_bottom", 50, 0);
    anchor(*this, "f_i", "top_1", 150, 700);
    anchor(*this, "f_i", "top_2", 400, 700);
    anchor(*this, "f_i", "caret_1", 300, 0);
    auto p = std::make_unique<VQFeaturePrefix>();
    p->setName("Languagesystems");
    p->setCode("languagesystem DFLT dflt;\nlanguagesystem latn dflt;\n");
    font->addFeaturePrefix(std::move(p));
  }
};

TEST(MarkAttachment, TheLatinExample) {
  MarkFixture fx;
  const QString text = fx.write();
  // Starts at the first mark class, so the comparison does not depend on what the sections before
  // it write.
  const QString marks = text.mid(text.indexOf("\tmarkClass"));
  // The mkmk feature has a lookup for top and none for bottom, because dotbelowcomb has "_bottom"
  // but no "bottom" on which another mark could sit.
  EXPECT_TRUE(marks.startsWith("\tmarkClass [acutecomb] <anchor 100 500> @mark_top;\n"
                               "\tmarkClass [dotbelowcomb] <anchor 50 0> @mark_bottom;\n"
                               "feature mark {\n\tlookup marklatn {\n"
                               "\t\tpos base [a]  <anchor 250 0> mark @mark_bottom <anchor 250 500> mark @mark_top;\n"
                               "\t} marklatn;\n\tlookup mark_latn_mark2Liga {\n\t\tpos ligature [f_i]\n"
                               "\t\t\t<anchor 150 700> mark @mark_top\n\t\t\tligComponent\n\t\t\t<anchor 400 700> mark @mark_top\n"
                               "\t\t\t;\n\t} mark_latn_mark2Liga;\n\tlookupflag 0;\n\tscript latn;\n\tlookup marklatn;\n"
                               "\tlookup mark_latn_mark2Liga;\n\tlookupflag 0;\n} mark;\n"
                               "feature mkmk {\n\tlookup mkmk_latn_top {\n\t\tlookupflag MarkAttachmentType @mark_top;\n"
                               "\t\tpos mark [acutecomb] <anchor 100 700> mark @mark_top;\n\t} mkmk_latn_top;\n"
                               "\tlookupflag 0;\n\tscript latn;\n\tlookup mkmk_latn_top;\n\tlookupflag 0;\n} mkmk;\n"
                               "table GDEF {\n GlyphClassDef [a],# Base \n [f_i], # Liga \n [acutecomb dotbelowcomb], # Mark \n ;\n "
                               "LigatureCaretByPos f_i 300;\n} GDEF;\n"))
      << text.toStdString();
  // Both compilers place the marks where the anchors say.
  fx.compile();
  // Where each mark lands, from the origin of the base: base anchor minus mark anchor, and on a
  // mark, that mark's own top anchor.
  struct Placement {
    const char* text;
    int mark;  // index of the mark in the shaped run
    // For the second of two acutes, the first one stands at 250 - 100 = 150. Its own top anchor at
    // 100 and the second mark's anchor at 100 cancel out, so x stays 150, while y rises by 700 -
    // 500 = 200.
    int x, y;
  };
  for (const QString which : {"makeotf", "fealib"})
    for (const Placement& p : {Placement{"a\u0301", 1, 250 - 100, 500 - 500}, Placement{"a\u0323", 1, 250 - 50, 0},
                               Placement{"a\u0301\u0301", 2, 150 + 100 - 100, 700 - 500}}) {
      QProcess hb;
      hb.start("hb-shape", {fx.dir.filePath(which + ".otf"), QString::fromUtf8(p.text), "--output-format=json", "--no-glyph-names"});
      hb.waitForFinished(30000);
      const QJsonArray run = QJsonDocument::fromJson(hb.readAllStandardOutput()).array();
      // Guards the indexing below: a run that is too short ends the test here.
      ASSERT_GT(run.size(), p.mark) << which.toStdString();
      // HarfBuzz gives the mark's offset from where the pen stands after the glyphs before it.
      int pen = 0;
      // A mark on "a" should stand at 150, but the pen is already at 500 after the base, so
      // HarfBuzz reports an offset of -350. Adding the advances back gives the position the
      // anchors describe.
      for (int i = 0; i < p.mark; ++i) pen += run[i].toObject()["ax"].toInt();
      EXPECT_EQ(pen + run[p.mark].toObject()["dx"].toInt(), p.x) << which.toStdString() << " " << p.text;
      EXPECT_EQ(run[p.mark].toObject()["dy"].toInt(), p.y) << which.toStdString() << " " << p.text;
    }
}

TEST(MarkAttachment, SwitchesAndLimits) {
  struct Case {
    // Names the situation in a failure, where the generated text alone would not tell which case
    // was running. The cases also show that the GDEF table is written independently of the mark
    // features: it stays when mark is removed or written by hand.
    const char* what;
    std::function<void(MarkFixture&)> setup;
    QStringList present, absent;
  };
  const std::vector<Case> cases = {
      {"no mark features when mark is removed",
       [](MarkFixture& f) { f.instance->setCustomParameter("mark", "Remove Features"); },
       {"table GDEF {"},
       {"markClass", "feature mark", "feature mkmk"}},
      {"only mkmk removed", [](MarkFixture& f) { f.instance->setCustomParameter("mkmk", "Remove Features"); },
       {"feature mark {", "table GDEF {"}, {"feature mkmk"}},
      {"a hand-written mark feature without markers",
       [](MarkFixture& f) {
         auto m = std::make_unique<VQFeature>();
         m->setName("mark");
         // Code without the automatic markers takes over the whole feature, so neither the mark
         // classes nor the generated lookups are written, and mkmk goes with them because it needs
         // those classes.
         m->setCode("pos base a <anchor 0 0> mark @X;");
         f.font->addFeature(std::move(m));
       },
       {"table GDEF {"},
       {"\tmarkClass", "lookup marklatn", "feature mkmk"}},
      {"hand-written code around the automatic part",
       [](MarkFixture& f) {
         auto m = std::make_unique<VQFeature>();
         m->setName("mark");
         // Code before the markers is kept in a lookup per script, placed ahead of the generated
         // one. The automatic part fills the space between the markers.
         m->setCode("script latn;\npos base a <anchor 1 1> mark @mark_top;\n# Automatic Code Start\n# Automatic Code End\n");
         f.font->addFeature(std::move(m));
       },
       {"\tlookup manualMarkPrefix_latn {\npos base a <anchor 1 1> mark @mark_top;\n\t} manualMarkPrefix_latn;\n\tlookup marklatn {"},
       {}},
      {"cursive anchors",
       [](MarkFixture& f) {
         // One glyph has just an entry and the other just an exit, so the missing side of each has
         // to be written as a NULL anchor.
         anchor(f, "a", "entry", 0, 100);
         anchor(f, "f_i", "exit", 500, 120);
       },
       {"feature curs {\n\tlookupflag IgnoreMarks RightToLeft;\n\tposition cursive a <anchor 0 100> <anchor NULL >;\n"
        "\tposition cursive f_i <anchor NULL> <anchor 500 120 >;\n} curs;\n"},
       {}},
      {"an anchor at the limit passes", [](MarkFixture& f) { anchor(f, "a", "top", 30000, -30000); },
       {"<anchor 30000 -30000> mark @mark_top"}, {}},
  };
  for (const Case& c : cases) {
    MarkFixture fx;
    c.setup(fx);
    const QString text = fx.write();
    for (const QString& t : c.present) EXPECT_TRUE(text.contains(t)) << c.what << "\n" << text.toStdString();
    for (const QString& t : c.absent) EXPECT_FALSE(text.contains(t)) << c.what << "\n" << text.toStdString();
  }
  MarkFixture far;
  // One unit past the limit that the last case above still accepts. The message names both the
  // anchor and the glyph, so that it can be found in the font.
  anchor(far, "a", "top", 30001, 0);
  EXPECT_EQ(far.write(), "<failed: There is a problem with an anchor \"top\" in: a>");
  Fixture none;
  none.add(kA);
  EXPECT_TRUE(none.write().endsWith("\n")) << none.write().toStdString();
  // Without marks or anchors there are no glyph classes to state, so the table is left out.
  EXPECT_FALSE(none.write().contains("GDEF"));
}

TEST(MarkAttachment, ManyBaseAnchorsSplitTheLookupAndMakeEveryLookupAnExtension) {
  MarkFixture fx;
  // 6201 anchor names on bases of one script: the base that passes the count starts a new lookup.
  for (int i = 0; i < 3101; ++i) {
    VQGlyph* g = fx.add({"b", "Letter", "Lowercase", "latin", "", ""});
    // Must come before the anchors are added, because the helper finds the glyph by its new name.
    g->setName(QStringLiteral("b%1").arg(i));
    anchor(fx, g->name().toLatin1().constData(), "top", 1, 2);
    anchor(fx, g->name().toLatin1().constData(), "bottom", 1, 0);
  }
  const QString text = fx.write();
  // The first lookup is checked as well as the second: once the anchors are split, the extension
  // applies to both and not merely to the part after the split.
  EXPECT_TRUE(text.contains("\tlookup marklatn useExtension {")) << text.left(2000).toStdString();
  EXPECT_TRUE(text.contains("\tlookup marklatn_1 useExtension {"));
  EXPECT_TRUE(text.contains("\tlookup marklatn;\n\tlookup marklatn_1;\n"));
}

TEST(MarkAttachment, ArabicMarksAndCursiveCompile) {
  Fixture fx;
  fx.add({"beh-ar", "Letter", "", "arabic", "", ""});
  fx.add({"fatha-ar", "Mark", "Nonspacing", "arabic", "", ""}, 0);
  fx.add({"shadda-ar", "Mark", "Nonspacing", "arabic", "", ""}, 0);
  anchor(fx, "beh-ar", "top", 250, 600);
  // Arabic joins from right to left, so the entry lies at the right edge of the 500 units and the
  // exit at 0.
  anchor(fx, "beh-ar", "entry", 500, 0);
  anchor(fx, "beh-ar", "exit", 0, 0);
  anchor(fx, "fatha-ar", "_top", 50, 600);
  anchor(fx, "shadda-ar", "_top", 60, 600);
  // The second anchor of shadda lets it carry fatha, which is what produces the mkmk lookup with
  // the RightToLeft flag checked below.
  anchor(fx, "shadda-ar", "top", 60, 800);
  auto p = std::make_unique<VQFeaturePrefix>();
  p->setName("Languagesystems");
  p->setCode("languagesystem DFLT dflt;\nlanguagesystem arab dflt;\n");
  fx.font->addFeaturePrefix(std::move(p));
  const QString text = fx.write();
  EXPECT_TRUE(text.contains("\tlookupflag RightToLeft;\n\tscript arab;\n\tlookup markarab;\n")) << text.toStdString();
  EXPECT_TRUE(text.contains("\t\tlookupflag RightToLeft MarkAttachmentType @mark_top;\n"));
  fx.compile();
}

// ---------------------------------------------------------------------------------------------
// Alternate metrics

TEST(OtherMetrics, ValuesFromTheAnchors) {
  Fixture fx;
  // A body from -120 to 880 is 1000 high, like the width of the vezozu below. The vertical values
  // are measured from these two numbers.
  fx.font->fontMasterAtIndex(0)->setAscender(880);
  fx.font->fontMasterAtIndex(0)->setDescender(-120);
  VQGlyph* g = fx.add({"uni3042", "Letter", "", "hiragana", "", ""}, 1000);
  VQLayer* l = g->layerForKey(fx.masterId);
  // LSB at 120 shifts the glyph by -120, and the width from 120 to 880 is 760, or 240 less than
  // 1000. TSB at 800 lies 80 below the ascender, and the height from -40 to 800 is 840, or 160
  // less. HALT at 250 gives a shift of -250 and an advance change of -500.
  for (const auto& [name, x, y] : std::vector<std::tuple<QString, double, double>>{
           {"LSB", 120, 0}, {"RSB", 880, 0}, {"TSB", 0, 800}, {"BSB", 0, -40}, {"HALT", 250, 0}, {"VHAL", 0, 880}})
    l->addAnchor(std::make_unique<VQAnchor>(name, QPointF(x, y)));
  // Has LSB without its counterpart RSB, so no proportional width can be worked out and the glyph
  // is left out of the features.
  VQGlyph* partial = fx.add({"uni3044", "Letter", "", "hiragana", "", ""}, 1000);
  partial->layerForKey(fx.masterId)->addAnchor(std::make_unique<VQAnchor>("LSB", QPointF(10, 0)));
  VQGlyph* hidden = fx.add({"uni3046", "Letter", "", "hiragana", "", ""}, 1000);
  hidden->layerForKey(fx.masterId)->addAnchor(std::make_unique<VQAnchor>("HALT", QPointF(10, 0)));
  // Has the anchor that halt needs, so its absence from the text is due to the export flag alone.
  hidden->setExport(false);
  auto own = std::make_unique<VQFeature>();
  // The VHAL anchor above would call for a generated vhal, but a feature of that name in the font
  // takes its place.
  own->setName("vhal");
  own->setCode("pos uni3042 <0 0 0 -1>;");
  fx.font->addFeature(std::move(own));
  const QString text = fx.write();
  EXPECT_TRUE(text.contains("feature palt {\n\tpos uni3042 <-120 0 -240 0>;\n} palt;\n")) << text.toStdString();
  EXPECT_TRUE(text.contains("feature vpal {\n\tpos uni3042 <0 80 0 -160>;\n} vpal;\n"));
  EXPECT_TRUE(text.contains("feature halt {\n\tpos uni3042 <-250 0 -500 0>;\n} halt;\n"));
  EXPECT_FALSE(text.contains("} vhal;\nfeature vhal")) << "the designer's vhal stands alone";
  EXPECT_FALSE(text.contains("uni3044 <"));
  EXPECT_FALSE(text.contains("uni3046"));
  fx.compile();
}

}  // namespace
