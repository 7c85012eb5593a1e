// Reading and writing native documents.
#include "FixtureFont.h"
#include "core/format/DocumentFormat.h"
#include "core/format/OpenStep.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>

namespace {

// The environment can point the tests at another source tree; otherwise the path fixed at build
// time is used. Fixtures and the Python script are both found from here.
QString sourceDir() { return qEnvironmentVariable("MORVANE_SOURCE_DIR", MORVANE_SOURCE_DIR_FALLBACK); }
QString fixturePath(const QString& name) { return sourceDir() + "/tests/fixtures/" + name; }

// The name can be set because error messages quote it, and the tests for bad input look for it
// there.
std::unique_ptr<VQFont> readText(const QByteArray& text, platform::Error* e = nullptr, const QString& name = "Test.morvane") {
  return vqformat::readDocument(text.constData(), size_t(text.size()), name, e);
}

QByteArray writeBytes(const VQFont& f) { return vqformat::writeDocumentBytes(f); }

bool writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  // A short write counts as a failure as well as a file that cannot be opened. The file is closed
  // when f goes out of scope, so callers can read it right after the call.
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path) {
  QFile f(path);
  // A missing or unreadable file looks like an empty one. Where that matters, the caller has to
  // check for it, as the fixture test does.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A minimal valid document around a glyph list, for error cases.
QByteArray doc(const QByteArray& glyphs, const QByteArray& masters = "fontMaster = (\n{\nid = M1;\n}\n);\n") {
  return "{\n" + masters + "unitsPerEm = 1000;\nvezozu = (\n" + glyphs + "\n);\n}\n";
}

}  // namespace

TEST(Document, RoundTripKeepsModelAndBytes) {
  auto original = makeFixtureFont();
  const QByteArray first = writeBytes(*original);
  platform::Error e;
  auto read = readText(first, &e);
  ASSERT_TRUE(read) << e.toString().toStdString();
  EXPECT_TRUE(read->isEqualTo(*original));
  const QByteArray second = writeBytes(*read);
  // Comparing bytes asks for more than comparing models: the order of entries and the spelling of
  // values must also be the same on the second pass.
  EXPECT_EQ(first, second);
  // Links and indexes are in place after reading.
  VQGlyph* ring = read->glyphForUnicode("212B");
  ASSERT_TRUE(ring);
  EXPECT_EQ(ring->name(), "Aring");
  // Parents, component targets and the way from a background to its foreground are not part of the
  // text. The reader has to set them up again, and code that walks upwards from an element relies
  // on them.
  EXPECT_EQ(ring->layerForKey("M1-LIGHT")->components()[1]->parent()->glyph(), ring);
  EXPECT_EQ(ring->layerForKey("M1-LIGHT")->components()[0]->component(), read->glyphForName("A"));
  EXPECT_EQ(read->glyphForName("A")->layerForKey("M1-LIGHT")->backgroundIfPresent()->foreground(),
            read->glyphForName("A")->layerForKey("M1-LIGHT"));
}

TEST(Document, StoredFixtureReadsAndWritesBackIdentically) {
  // The stored fixture pins the layout: a change of the writer shows up here as a byte difference.
  const QString path = fixturePath("AllForms.morvane");
  // With the variable set, the file is first rewritten from the current writer, so the byte
  // comparison below agrees with it by construction. The resulting change to the stored file then
  // shows what moved in the layout.
  if (qEnvironmentVariableIsSet("MORVANE_UPDATE_FIXTURES")) ASSERT_TRUE(writeFile(path, writeBytes(*makeFixtureFont())));
  const QByteArray stored = readFile(path);
  ASSERT_FALSE(stored.isEmpty()) << path.toStdString();
  platform::Error e;
  auto f = VQFont::initWithURL(path, &e);
  ASSERT_TRUE(f) << e.toString().toStdString();
  // The model is checked as well as the bytes, so a stored file that no longer matches the
  // fixture's code is noticed even if it still reads and writes back unchanged.
  EXPECT_TRUE(f->isEqualTo(*makeFixtureFont()));
  EXPECT_EQ(writeBytes(*f), stored);
}

TEST(Document, ValueFormsSurviveExactly) {
  auto f = readText(writeBytes(*makeFixtureFont()));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->familyName(), QString::fromUtf8("Fixture Sans \u00C9t\u00E9"));
  EXPECT_EQ(f->note(), "line one\nline two\ttabbed");
  EXPECT_EQ(f->userDataForKey("com.example.string").toString(), QString::fromUtf8("caf\u00E9 \"q\" \\ \n\t end"));
  EXPECT_EQ(f->userDataForKey("com.example.astral").toString(), QString::fromUtf8("\U0001F600"));
  // The type is checked and not only the text: a string of digits that came back as a number would
  // print the same.
  EXPECT_EQ(f->userDataForKey("com.example.numericText").typeId(), QMetaType::QString);
  EXPECT_EQ(f->userDataForKey("com.example.dotted").toString(), "1.2.3");
  EXPECT_EQ(f->userDataForKey("com.example.big").toLongLong(), 123456789012345LL);
  // The length of 6 is given because the data starts with a zero byte, at which a plain C string
  // would end.
  EXPECT_EQ(f->customValueForKey("Binary Blob").toByteArray(), QByteArray("\x00\x01\xFEraw", 6));
  EXPECT_EQ(f->customValueForKey("Some Fraction").toDouble(), -0.125);
  EXPECT_EQ(f->customValueForKey("Empty String").toString(), "");
  EXPECT_EQ(f->featureForTag("liga")->code(), "sub f i by f_i; # \"fi\" \\ ligature\n}\n)\n");
  VQLayer* l = f->glyphForName("A")->layerForKey("M1-LIGHT");
  const VQPath* open = l->paths()[2].get();
  EXPECT_FALSE(open->closed());
  EXPECT_EQ(open->nodes()[0]->position(), QPointF(-12.5, 0.1));
  // A value this small is one that common number formatting writes with an exponent. The writer
  // has to spell it out in decimals.
  EXPECT_EQ(open->nodes()[1]->position(), QPointF(0.00001, -3000.75));
  const VQPath* curve = l->paths()[1].get();
  EXPECT_TRUE(curve->nodes()[0]->isSmooth());
  EXPECT_EQ(curve->nodes()[1]->type(), OFFCURVE);
  // A node's user data stands inside the node's own quoted string, so the quotes in this name pass
  // through two layers of quoting and must come out of both.
  EXPECT_EQ(curve->nodes()[1]->userDataForKey("name").toString(), QString::fromUtf8("h\u00E4ndle \"1\""));
  const VQPath* quad = f->glyphForName("B")->layerForKey("M2-BOLD")->paths()[0].get();
  EXPECT_EQ(quad->nodes()[0]->type(), QCURVE);
  EXPECT_TRUE(quad->nodes()[0]->isSmooth());
  EXPECT_EQ(f->kerningForPair("M1-LIGHT", "GLYPH-A", "GLYPH-B"), 12.5);
  EXPECT_EQ(f->kerningForPair("M1-LIGHT", "@MMK_T_A", "@MMK_B_A", 1), 30);
  // A pair has an order: the value stored for A before B must not answer for B before A, which has
  // none.
  EXPECT_EQ(f->kerningForPair("M1-LIGHT", "GLYPH-B", "GLYPH-A"), VQNoValue);
  for (const QString& name : {QString::fromUtf8("\u00E4 alt"), QString("1"), QString::fromUtf8("\u4E00"), QString("q\"uote\\back")})
    EXPECT_TRUE(f->glyphForName(name)) << name.toStdString();
}

TEST(Document, NumbersNeverUseExponentsAndReadBackExactly) {
  struct Case {
    double value;
    const char* text;
  };
  // 1e-5 and 1e21 are written out in full. One third gets sixteen digits, enough to give the same
  // double again. Negative zero becomes a plain 0 here, while the same value in user data keeps
  // its sign.
  const Case cases[] = {{0, "0"}, {-0.0, "0"}, {1e-5, "0.00001"}, {-12.5, "-12.5"}, {1e21, "1000000000000000000000"},
                        {0.1, "0.1"}, {1.0 / 3, "0.3333333333333333"}, {123456.789, "123456.789"}};
  for (const Case& c : cases) {
    vqformat::Out o;
    o.number(c.value);
    EXPECT_EQ(o.view(), c.text);
    double back = 0;
    ASSERT_TRUE(vqformat::toDouble(o.view(), back));
    // Both zeros are expected as 0. The others must match exactly, with no tolerance, so a digit
    // too few in the text fails.
    EXPECT_EQ(back, c.value == 0 ? 0 : c.value);
  }
}

TEST(Document, UnknownEntriesAreKeptAtEveryLevel) {
  const QByteArray text =
      "{\n"
      "futureTopLevel = {\nb = (\n1,\n\"two\"\n);\n};\n"
      "fontMaster = (\n{\nfutureMasterKey = 5;\nid = M1;\n}\n);\n"
      "vezozu = (\n{\nfutureGlyphKey = \"x\";\nglyphname = a;\nlayers = (\n{\n"
      "anchors = (\n{\nfutureAnchorKey = (1);\nname = top;\nposition = \"{1, 2}\";\n}\n);\n"
      "components = (\n{\nfutureComponentKey = 1;\nname = b;\n}\n);\n"
      "futureLayerKey = {a = 1;};\nlayerId = M1;\n"
      "paths = (\n{\nclosed = 1;\nfuturePathKey = x;\nnodes = (\n\"1 2 LINE\"\n);\n}\n);\n"
      "width = 10;\n}\n);\n}\n);\n"
      "}\n";
  platform::Error e;
  auto f = readText(text, &e);
  ASSERT_TRUE(f) << e.toString().toStdString();
  const QByteArray written = writeBytes(*f);
  // The search texts are in the writer's own form and not that of the input: the quoted "two"
  // comes back without quotes, since it needs none, and nested values stand on one line.
  for (const char* key : {"futureTopLevel = {b = (1, two);};", "futureMasterKey = 5;", "futureGlyphKey = x;",
                          "futureAnchorKey = (1);", "futureComponentKey = 1;", "futureLayerKey = {a = 1;};",
                          "futurePathKey = x;"})
    EXPECT_TRUE(written.contains(key)) << key << "\n" << written.toStdString();
  auto again = readText(written);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->isEqualTo(*f));
  // A second pass must change nothing, or unknown entries would drift a little on each save.
  EXPECT_EQ(writeBytes(*again), written);
}

TEST(Document, ReadsCompactElements) {
  const QByteArray text = doc(
      "{\nglyphname = a;\nlayers = (\n{\n"
      "anchors = (\n\"300 700 top\",\n\"300 700 \"\n);\n"
      "components = (\n\"A;2,0,0,2,30,5\",\n\"B;12,34\",\n\"C;1,0,0,1,0,0;piece:{Width=1;Weight=0.5;}\"\n);\n"
      "layerId = M1;\n"
      "paths = (\n\"o 10 0 l;20 0 l\",\n\"\",\n\"0 0 l;10 10 o;20 10 o;30 0 c\"\n);\n"
      "}\n);\n}");
  platform::Error e;
  auto f = readText(text, &e);
  ASSERT_TRUE(f) << e.toString().toStdString();
  VQLayer* l = f->glyphForName("a")->layerForKey("M1");
  // The second anchor has coordinates but no name and is passed over, which leaves one of two.
  ASSERT_EQ(l->countOfAnchors(), 1u);
  EXPECT_EQ(l->anchorForName("top")->position(), QPointF(300, 700));
  ASSERT_EQ(l->countOfComponents(), 3u);
  EXPECT_EQ(l->components()[0]->transform(), (VQTransform{2, 0, 0, 2, 30, 5}));
  // Two numbers after the name are an offset alone: 12,34 gives the identity matrix moved by 12
  // and 34. Six numbers, as in the component before it, are the full matrix.
  EXPECT_EQ(l->components()[1]->transform(), (VQTransform{1, 0, 0, 1, 12, 34}));
  EXPECT_EQ(l->components()[2]->pieceValueForKey("Weight"), 0.5);
  ASSERT_EQ(l->countOfPaths(), 3u);
  // The leading o marks the path as open. Without it a path is closed, and an empty text is a
  // closed path with no nodes, not a missing one.
  EXPECT_FALSE(l->paths()[0]->closed());
  EXPECT_EQ(l->paths()[0]->countOfNodes(), 2u);
  EXPECT_TRUE(l->paths()[1]->closed());
  EXPECT_EQ(l->paths()[1]->countOfNodes(), 0u);
  EXPECT_EQ(l->paths()[2]->nodes()[3]->type(), CURVE);
}

struct BadCase {
  const char* name;
  QByteArray text;
  int line;          // expected line in the message, 0 when any
  const char* words; // expected in the message
};

// Single bad records (a second glyph of one name, a layer without an id...) are mended with a
// warning instead: document_agreement_test.cpp.
TEST(Document, BadInputGivesAClearErrorAndNoFont) {
  // The good document serves for cuts and additions, so those cases fail by their damage alone and
  // not by an error in text written by hand.
  const QByteArray good = writeBytes(*makeFixtureFont());
  const BadCase cases[] = {
      {"truncated", good.left(good.size() / 2), 0, "truncated"},
      {"truncated at the last brace", good.left(good.size() - 2), 0, "truncated"},
      {"empty", "", 1, "truncated"},
      {"malformed line", doc("{\nglyphname = a\nunicode = 0041;\n}"), 11, "expected ';'"},
      {"width of the wrong type", doc("{\nglyphname = a;\nlayers = (\n{\nlayerId = M1;\nwidth = (1);\n}\n);\n}"), 14, "\"width\" has the wrong type"},
      {"units of the wrong type", "{\nunitsPerEm = abc;\n}\n", 2, "units per em must be a whole number"},
      {"no masters", doc("", ""), 0, "no masters"},
      {"bad node", doc("{\nglyphname = a;\nlayers = (\n{\nlayerId = M1;\npaths = (\n{\nnodes = (\n\"1 x LINE\"\n);\n}\n);\n}\n);\n}"), 17, "malformed node"},
      {"unterminated string", doc("{\nglyphname = \"a;\n}"), 0, "unterminated"},
      {"text after the end", good + "{\n}\n", 0, "text after"},
      {"kerning value not a number", "{\nfontMaster = (\n{\nid = M1;\n}\n);\nkerning = {\nM1 = {\na = {\nb = x;\n};\n};\n};\n}\n", 10, "not a number"},
  };
  for (const BadCase& c : cases) {
    platform::Error e;
    auto f = readText(c.text, &e, "/some/folder/Broken.morvane");
    EXPECT_FALSE(f) << c.name;
    const QString msg = e.localizedDescription();
    EXPECT_TRUE(msg.contains("Broken.morvane")) << c.name << ": " << msg.toStdString();
    // Searching for part of the wording leaves the rest of the message free to change, while still
    // telling a right refusal from one for another reason.
    EXPECT_TRUE(msg.contains(QLatin1String(c.words))) << c.name << ": " << msg.toStdString();
    if (c.line) EXPECT_TRUE(msg.contains(QStringLiteral("(line %1)").arg(c.line))) << c.name << ": " << msg.toStdString();
    EXPECT_EQ(e.domain(), "VQMorvaneDomain") << c.name;
    // The error keeps the full path for the program, apart from the message, in which only the
    // file name is looked for.
    EXPECT_EQ(e.filePath(), "/some/folder/Broken.morvane") << c.name;
  }
}

TEST(Document, EveryTruncationFailsCleanly) {
  // Cutting the document anywhere must give an error, never a font with part of the content.
  auto small = makeFixtureFont();
  const QByteArray text = writeBytes(*small);
  // Cuts at every seventh position. The end is left out because a document that lacks only its
  // final line break is complete and may open.
  for (qsizetype cut = 0; cut < text.size() - 1; cut += 7) {
    platform::Error e;
    EXPECT_FALSE(readText(text.left(cut), &e)) << "cut at " << cut;
  }
}

TEST(Document, DeepNestingAndHugeLinesNeitherCrashNorStall) {
  // 200,000 levels of nesting in user data.
  QByteArray deep = "{\nfontMaster = (\n{\nid = M1;\n}\n);\nuserData = {\nx = " + QByteArray(200000, '(') + ";\n};\n}\n";
  platform::Error e;
  EXPECT_FALSE(readText(deep, &e));
  EXPECT_TRUE(e.localizedDescription().contains("nested too deeply")) << e.localizedDescription().toStdString();
  // The same in a node's user data and in an unknown entry.
  QByteArray deepNode = doc("{\nglyphname = a;\nlayers = (\n{\nlayerId = M1;\npaths = (\n{\nnodes = (\n\"1 2 LINE " +
                            QByteArray(100000, '{') + "\"\n);\n}\n);\n}\n);\n}");
  EXPECT_FALSE(readText(deepNode));
  QByteArray deepUnknown = "{\nfontMaster = (\n{\nid = M1;\n}\n);\nunknown = " + QByteArray(100000, '{') + "\n}\n";
  EXPECT_FALSE(readText(deepUnknown));
  // A line of eight megabytes: a long note is read whole.
  QByteArray longValue(8 * 1024 * 1024, 'x');
  QByteArray big = "{\nfontMaster = (\n{\nid = M1;\n}\n);\nnote = \"" + longValue + "\\012end\";\nvezozu = (\n);\n}\n";
  auto f = readText(big, &e);
  ASSERT_TRUE(f) << e.toString().toStdString();
  // In the text, \012 is an octal escape for one line break. Together with the three letters of
  // end it adds 4 characters to the long value.
  EXPECT_EQ(f->note().size(), longValue.size() + 4);
}

TEST(Document, WrittenLayoutSuitsLineReaders) {
  // An independent check of the line layout (Python), and of what a line-oriented reader sees.
  QTemporaryDir dir;
  auto f = makeFixtureFont();
  const QString path = dir.filePath("Layout.morvane");
  ASSERT_TRUE(f->saveToURL(path));
  QProcess p;
  p.start("/usr/bin/python3", {sourceDir() + "/core/tests/check_layout.py", path});
  ASSERT_TRUE(p.waitForFinished(60000));
  ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  const QJsonObject r = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
  EXPECT_TRUE(r["errors"].toArray().isEmpty()) << QJsonDocument(r["errors"].toArray()).toJson().toStdString();
  QStringList seen;
  for (const QJsonValue& v : r["glyphs"].toArray()) seen << v.toString();
  QStringList expected;
  size_t nodes = 0;
  for (auto& g : f->vezozu()) {
    // Line readers take names verbatim apart from a doubled backslash; a quote cannot be carried.
    if (!g->name().contains('"')) expected << g->name();
    else seen.removeIf([](const QString& s) { return s.contains('"'); });
    for (auto& l : g->layerList()) {
      // Nodes in backgrounds are counted as well, since the script reads lines and does not tell a
      // background's nodes from those of the layer.
      for (auto& path : l->paths()) nodes += path->countOfNodes();
      if (l->backgroundIfPresent())
        for (auto& path : l->backgroundIfPresent()->paths()) nodes += path->countOfNodes();
    }
  }
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(size_t(r["nodes"].toInt()), nodes);
  // Several values of one glyph stand in a single text joined by a comma, which is how a line
  // reader gets them.
  EXPECT_TRUE(r["unicodes"].toArray().contains(QJsonValue("00C5,212B")));
}

TEST(Document, PropertyListParserAcceptsWrittenDocuments) {
  if (!QFileInfo::exists("/usr/bin/plparse")) GTEST_SKIP() << "plparse is not installed";
  QTemporaryDir dir;
  for (auto& f : {makeFixtureFont(), makeLargeFont(50)}) {
    // The parser wants a byte-order mark in front of raw UTF-8.
    const QString path = dir.filePath("WithBOM.plist");
    ASSERT_TRUE(writeFile(path, "\xEF\xBB\xBF" + writeBytes(*f)));
    QProcess p;
    p.start("/usr/bin/plparse", {path});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("a dictionary")) << out.toStdString();
  }
  // And its reading of names and text matches ours.
  auto f = makeFixtureFont();
  const QString path = dir.filePath("Values.plist");
  ASSERT_TRUE(writeFile(path, "\xEF\xBB\xBF" + writeBytes(*f)));
  auto get = [&](const QString& key) {
    QProcess p;
    // The tool reads the file from its standard input and prints the value of one key. Trimming
    // takes off its final line break, so this suits only values that do not begin or end with
    // white space.
    p.setStandardInputFile(path);
    p.start("/usr/bin/plget", {key});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
  };
  EXPECT_EQ(get("familyName"), f->familyName());
  EXPECT_EQ(get("note"), f->note());
  // Glyph names as the parser gives them (its description escapes non-ASCII as \U).
  const QString vezozu = get("vezozu");
  QStringList names;
  // Takes either a quoted text or everything up to the semicolon. In the quoted form a backslash
  // takes the next character with it, so an escaped quote does not end the match.
  QRegularExpression re("glyphname = (\"(?:[^\"\\\\]|\\\\.)*\"|[^;]+);");
  for (auto it = re.globalMatch(vezozu); it.hasNext();) {
    QString v = it.next().captured(1);
    QVariant parsed;
    // The captured text still has the tool's quotes and escapes. Our own parser removes them, so
    // the comparison is between the names themselves.
    ASSERT_TRUE(vqformat::parseText(v.toStdString(), parsed));
    names << parsed.toString();
  }
  QStringList expected;
  for (auto& g : f->vezozu()) expected << g->name();
  EXPECT_EQ(names, expected);
}

TEST(Document, FailedSaveLeavesTheOldFileAndSaysSo) {
  QTemporaryDir dir;
  const QString path = dir.filePath("Font.morvane");
  platform::Error e;
  ASSERT_TRUE(makeFixtureFont()->saveToURL(path, &e)) << e.toString().toStdString();
  const QByteArray before = readFile(path);
  // A child process saves a larger document under a file-size limit, so the write fails midway.
  QProcess child;
  // The limit lies 1000 bytes above the size of the old file, so a larger document starts to write
  // and then fails partway. A separate process takes the limit, which would otherwise hold for the
  // rest of the tests.
  child.start(CORE_SAVE_LOOP, {path, "--once-limited", QString::number(before.size() + 1000)});
  ASSERT_TRUE(child.waitForFinished(60000));
  const QString said = QString::fromUtf8(child.readAllStandardOutput());
  EXPECT_EQ(child.exitCode(), 1) << said.toStdString();
  EXPECT_TRUE(said.contains("Font.morvane")) << said.toStdString();
  // The old file must be the same byte for byte, so a save may not touch it before the new content
  // is complete.
  EXPECT_EQ(readFile(path), before);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"Font.morvane"});  // no temporary left
  // A folder that does not exist.
  platform::Error e2;
  // Here the save cannot even begin. It must still return false and name the file instead of
  // creating the folder or staying silent.
  EXPECT_FALSE(makeFixtureFont()->saveToURL(dir.filePath("missing/Font.morvane"), &e2));
  EXPECT_TRUE(e2.localizedDescription().contains("Font.morvane"));
}

TEST(Document, KilledWhileSavingNeverLeavesATruncatedFile) {
  QTemporaryDir dir;
  const QString path = dir.filePath("Busy.morvane");
  const QByteArray a = writeBytes(*makeFixtureFont());
  // Two documents of different size, both written in this process, are the only contents the file
  // may have. A mixture of them, or a part of one, matches neither.
  const QByteArray b = writeBytes(*makeLargeFont(3000));
  auto* rng = QRandomGenerator::global();
  int sawA = 0, sawB = 0;
  for (int round = 0; round < 25; ++round) {
    QProcess child;
    child.start(CORE_SAVE_LOOP, {path});
    ASSERT_TRUE(child.waitForStarted());
    // Waiting for the first output makes sure that the child is running its own code. The random
    // pause then lets the kill fall at a different point of a save in each round.
    ASSERT_TRUE(child.waitForReadyRead(30000));
    QThread::msleep(rng->bounded(5, 250));
    ::kill(pid_t(child.processId()), SIGKILL);
    // The file is read only after the process is gone, so that nothing can change it between the
    // check and the read.
    child.waitForFinished();
    if (!QFileInfo::exists(path)) continue;  // killed before the first save finished
    const QByteArray now = readFile(path);
    ASSERT_TRUE(now == a || now == b) << "round " << round << ": file of " << now.size() << " bytes";
    (now == a ? sawA : sawB)++;
    platform::Error e;
    ASSERT_TRUE(VQFont::initWithURL(path, &e)) << e.toString().toStdString();
  }
  // Rounds without a file are skipped, so at least one must have found a finished save. Otherwise
  // the test could pass without having compared anything.
  EXPECT_GT(sawA + sawB, 0);
}

TEST(Document, DictionaryFormsMatchTheDocument) {
  auto f = makeFixtureFont();
  const QVariantMap d = f->fontDict();
  EXPECT_EQ(d.value("familyName").toString(), f->familyName());
  EXPECT_EQ(d.value("vezozu").toList().size(), qsizetype(f->countOfVezozu()));
  platform::Error e;
  // The dictionary goes back through a public entry point without text in between, so this checks
  // the same structure apart from quoting and layout.
  auto back = VQFont::initWithFontDict(d, &e);
  ASSERT_TRUE(back) << e.toString().toStdString();
  EXPECT_TRUE(back->isEqualTo(*f));

  VQGlyph* A = f->glyphForName("A");
  const QVariantMap gd = A->glyphDict();
  EXPECT_EQ(gd.value("glyphname").toString(), "A");
  QString err;
  auto g = VQGlyph::initWithGlyphDict(gd, &err);
  ASSERT_TRUE(g) << err.toStdString();
  EXPECT_TRUE(g->isEqualTo(*A));
  // A layer can be rebuilt alone, without its glyph or font. It must equal the original although
  // it has no parent to refer to.
  auto l = VQLayer::initWithLayerDict(A->layerForKey("M1-LIGHT")->layerDict(), &err);
  ASSERT_TRUE(l) << err.toStdString();
  EXPECT_TRUE(l->isEqualTo(*A->layerForKey("M1-LIGHT")));
  // Masters and instances.
  VQFontMaster m(f->fontMasterAtIndex(0)->fontMasterDict());
  // The master is compared through its dictionary: building one from the dictionary and asking for
  // it again must give the same entries.
  EXPECT_EQ(m.fontMasterDict(), f->fontMasterAtIndex(0)->fontMasterDict());
  EXPECT_EQ(m.customValueForKey("Master Name").toString(), QString::fromUtf8("\u00FCber"));
  VQInstance i(f->objectInInstancesAtIndex(1)->instanceDict());
  EXPECT_FALSE(i.exports());
}

TEST(Document, ByteOrderMarkIsAccepted) {
  const QByteArray text = writeBytes(*makeFixtureFont());
  EXPECT_TRUE(readText("\xEF\xBB\xBF" + text));
}

// A byte-order mark inside the document is a character of the text it starts (only the file's
// first one is dropped): an unknown key that starts with one must not come back as a known key,
// nor a name or value lose it, after a round trip.
TEST(Document, ByteOrderMarkStartingATextIsKept) {
  const QByteArray bom = "\xEF\xBB\xBF";
  struct Case {
    const char* what;
    // Pieces of raw text that are put into the document unchanged, so a case that needs quotes has
    // to bring them along.
    QByteArray layerExtra, glyphName, note;
  };
  const Case cases[] = {
      {"unknown layer key spelled like a known one", bom + "width = 10;\n", "a", "n"},
      {"two marks before a key", bom + bom + "width = 10;\n", "a", "n"},
      {"quoted key", "\"" + bom + "width\" = 10;\n", "a", "n"},
      {"glyph name", "", bom + "a", "n"},
      {"note value", "", "a", "\"" + bom + "note\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QByteArray text = doc("{\nglyphname = " + c.glyphName + ";\nnote = " + c.note + ";\nlayers = (\n{\nlayerId = M1;\n" +
                                c.layerExtra + "}\n);\n}");
    platform::Error e;
    auto f = readText(text, &e);
    ASSERT_TRUE(f) << e.toString().toStdString();
    const QByteArray written = writeBytes(*f);
    QStringList warnings;
    // The local readText passes on no warnings, so the reader is called directly to show that the
    // rewritten text needed no mending.
    vqformat::ReadOptions options;
    options.warnings = &warnings;
    platform::Error again;
    auto back = vqformat::readDocument(written.constData(), size_t(written.size()), "Test.morvane", &again, options);
    ASSERT_TRUE(back) << again.toString().toStdString();
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
    EXPECT_TRUE(back->isEqualTo(*f)) << written.toStdString();
    EXPECT_EQ(writeBytes(*back), written);
    const VQGlyph* g = back->glyphAtIndex(0);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->name(), c.glyphName.startsWith(bom) ? QChar(0xFEFF) + QStringLiteral("a") : QStringLiteral("a"));
    // The key with a mark is not the layer's width.
    EXPECT_NE(g->layerList().front()->width(), 10.0);
    // Exactly one unknown entry must remain, with one mark or with two. Cases without an extra key
    // have nothing to count here.
    if (!c.layerExtra.isEmpty()) EXPECT_EQ(g->layerList().front()->unknownEntries().size(), 1);
  }
}

TEST(Document, SampleDocumentReads) {
  if (qEnvironmentVariableIsSet("MORVANE_UPDATE_FIXTURES"))
    ASSERT_TRUE(writeFile(fixturePath("Sample.morvane"), writeBytes(*makeSampleFont())));
  platform::Error e;
  auto f = VQFont::initWithURL(fixturePath("Sample.morvane"), &e);
  ASSERT_TRUE(f) << e.toString().toStdString();
  EXPECT_EQ(f->countOfFontMasters(), 2u);
  for (const char* name : {"A", "B", "O", "H", "n", "o", "space"}) {
    VQGlyph* g = f->glyphForName(name);
    ASSERT_TRUE(g) << name;
    // The lookup that does not create layers is used on purpose: layerForKey would make a missing
    // one and the check could not fail.
    for (auto& m : f->fontMasters()) EXPECT_TRUE(g->existingLayerForKey(m->id())) << name;
  }
  // The stored sample must be in the writer's current layout too. If only the layout has changed,
  // a run with the update variable set writes it anew.
  EXPECT_EQ(writeBytes(*f), readFile(fixturePath("Sample.morvane")));
}
