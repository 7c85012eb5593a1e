// The tables rewritten after compilation (kern, cmap, OS/2 values, name fixes, STAT), read back
// with fontTools, shaped with HarfBuzz and checked with ots-sanitize.
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "fonttools/sfnt/Errors.h"
#include "fonttools/sfnt/TTFont.h"
#include "fonttools/tables/name/name.h"
#include "plugins/opentype/export/tests/export_test_util.h"

using namespace exporttest;

namespace {

// Adds a glyph with a contour to the font and gives it one width, 500, on the first master's
// layer. The font takes ownership, and the returned pointer is borrowed from it. Without a code
// point the glyph stays unencoded, which is how the tests add variant glyphs that must be reached
// through a variation sequence.
VQGlyph* addGlyph(VQFont& font, const QString& name, const QString& unicode = {}) {
  auto g = std::make_unique<VQGlyph>(name);
  if (!unicode.isEmpty()) g->setUnicode(unicode);
  VQGlyph* raw = font.addGlyph(std::move(g));
  raw->layerForKey(font.fontMasterAtIndex(0)->id())->setWidth(500);
  raw->layerForKey(font.fontMasterAtIndex(0)->id())->addPath(rect(50, 0, 100, 100));
  return raw;
}

// Exports the instance with the given flat kerning pairs; the path of the font, or empty.
QString exportWithPairs(Export& e, const std::shared_ptr<VQFont>& font, VQInstance* instance,
                        const QVariantList& pairs) {
  // The pairs are handed in before main(), so the kern table is tested on exactly this list and
  // not on kerning stored in the font. Errors end up in the delegate and the path comes back
  // empty, which is what callers assert on.
  auto op = e.operation(font, instance);
  op->setFlatKerningPairs(pairs);
  op->main();
  if (!e.delegate->errors.empty()) return {};
  return e.font();
}

// Kern pairs by glyph name: "left right value".
QStringList kernPairs(const QJsonObject& facts) {
  // Flattens the pairs of the subtables in the order they are read back, so a comparison with an
  // expected list checks the order as well as the values.
  const QJsonArray order = facts["glyphOrder"].toArray();
  QStringList pairs;
  for (const auto& sub : facts["kern"].toObject()["subtables"].toArray())
    for (const auto& p : sub.toObject()["pairs"].toArray()) {
      const QJsonArray a = p.toArray();
      pairs << QStringLiteral("%1 %2 %3").arg(a[0].toString(), a[1].toString()).arg(a[2].toInt());
    }
  return pairs;
}

// Each case builds its own font and its own export folder, so no kern table or glyph order carries
// over from one case to the next.
TEST(PostTables, KernTablePairs) {
  struct Case {
    const char* what;
    QVariantList pairs;
    bool spaceExports;
    QStringList expected;  // empty: no kern table
  };
  // A pair is a list of left glyph name, right glyph name and value in font units.
  const QVariantList single{QVariantList{"T", "o", -80}};
  const std::vector<Case> cases = {
      {"no pairs", {}, true, {}},
      {"one pair", single, true, {"T o -80"}},
      {"the later value of a pair wins",
       {QVariantList{"T", "o", -80}, QVariantList{"H", "o", -20}, QVariantList{"T", "o", -90}},
       true,
       {"H o -20", "T o -90"}},
      {"a glyph that does not export shifts no index", single, false, {"T o -80"}},
      {"a name the font lacks is left out", {QVariantList{"T", "missing", -10}, QVariantList{"T", "o", -80}}, true,
       {"T o -80"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto font = makeFont({1, false});
    // The kern table stores glyph indices, not names. With "space" left out of the export, the
    // indices of the glyphs after it differ from their places in the source, and a wrong index
    // would read back as another glyph name.
    font->glyphForName("space")->setExport(c.spaceExports);
    VQInstance* regular = addInstance(*font, "Regular", 400);
    Export e;
    const QString path = exportWithPairs(e, font, regular, c.pairs);
    ASSERT_FALSE(path.isEmpty()) << e.errors();
    expectSanitized(path);
    const QJsonObject facts = postFacts(path);
    ASSERT_FALSE(facts.contains("failure")) << facts["failure"].toString().toStdString();
    // With nothing to kern the table has to be left out altogether; an empty kern table would not
    // do.
    if (c.expected.isEmpty()) {
      EXPECT_FALSE(facts.contains("kern"));
      continue;
    }
    const QJsonObject kern = facts["kern"].toObject();
    EXPECT_EQ(kern["version"].toInt(), 0);
    ASSERT_EQ(kern["subtables"].toArray().size(), 1);
    // In a version 0 table, coverage 1 means plain horizontal kerning, with the minimum,
    // cross-stream and override bits clear.
    EXPECT_EQ(kern["subtables"].toArray()[0].toObject()["coverage"].toInt(), 1);
    // The pairs come back in another order than they went in: the third case passes T before H,
    // yet "H o -20" is expected first.
    EXPECT_EQ(kernPairs(facts), c.expected);
    // HarfBuzz applies the pair (the font has no GPOS kerning): the two advances of "To" (600
    // each) lose the value, however it is shared between the glyphs.
    bool ok = false;
    const QString shaped = runProgram("hb-shape", {"--no-glyph-names", "--no-clusters", path, "To"}, &ok);
    ASSERT_TRUE(ok) << shaped.toStdString();
    // The last expected entry is the T o pair in each case that gets here, and that is the pair
    // the shaped text contains. Field 2 of "T o -80" is -80, so the advances must add up to 1200 -
    // 80 = 1120.
    const int value = c.expected.last().section(' ', 2).toInt();
    int advances = 0;
    // Every glyph is printed as its index, a plus sign and its advance, so "[3+520|4+600]" yields
    // 520 and 600. The optional minus lets a negative advance through.
    static const QRegularExpression advance(QStringLiteral("\\+(-?\\d+)"));
    for (const auto& m : advance.globalMatch(shaped)) advances += m.captured(1).toInt();
    EXPECT_EQ(advances, 1200 + value) << shaped.toStdString();
  }
}

// "Write Kern Table" on a TrueType export: the feature writer's flat pairs, group kerning
// expanded, reach the kern table, and HarfBuzz applies every pair once GPOS is gone.
TEST(PostTables, WriteKernTableFromTheFontsKerning) {
  auto font = makeFont({1, false});
  const QString id = font->fontMasterAtIndex(0)->id();
  // T and H share one group for their right sides, so a single group pair against o has to expand
  // into two flat pairs.
  font->glyphForName("T")->setRightKerningGroup("T");
  font->glyphForName("H")->setRightKerningGroup("T");
  const QString o = font->glyphForName("o")->id();
  // The key "@MMK_L_T" stands for the group T on the left of the pair. It gives -70 to both
  // members, and the glyph pair set next replaces that with -90 for T alone, which leaves H o -70
  // and T o -90.
  font->setKerningForPair(id, "@MMK_L_T", o, -70);
  font->setKerningForPair(id, font->glyphForName("T")->id(), o, -90);  // the exception wins for T
  // setCustomParameter takes the value first and the key second, here and in the other tests.
  font->setCustomParameter(true, "Write Kern Table");
  VQInstance* regular = addInstance(*font, "Regular", 400);
  Export e;
  // The operation is built by hand because this test needs the TrueType format and a .ttf file
  // name. The delegate and both paths must be set before main() runs.
  auto op = std::make_shared<VQExportInstanceOperation>(font, regular, VQFontFormatTTF);
  op->setDelegate(e.delegate);
  op->setTempPath(e.dir.filePath("Temp"));
  op->setInstallFontURL(QUrl::fromLocalFile(e.out));
  op->main();
  ASSERT_TRUE(e.delegate->errors.empty()) << e.errors();
  // No pairs were passed in here, so the list can only have been filled during main(). This check
  // tells an empty list from the feature writer apart from a kern table that lost its pairs.
  ASSERT_FALSE(op->flatKerningPairs().isEmpty());
  const QString path = e.font("ProbeSans-Regular.ttf");
  expectSanitized(path);
  const QJsonObject facts = postFacts(path);
  ASSERT_FALSE(facts.contains("failure")) << facts["failure"].toString().toStdString();
  EXPECT_EQ(kernPairs(facts), (QStringList{"H o -70", "T o -90"}));
  // HarfBuzz prefers GPOS kerning to the kern table when a font has both. The copy without GPOS
  // proves that the kern table alone moves the glyphs.
  const QString copy = e.dir.filePath("noGPOS.ttf");
  bool ok = false;
  const QString out = runProgram("/usr/bin/python3",
                                 {"-c",
                                  "import sys\nfrom fontTools.ttLib import TTFont\nf = TTFont(sys.argv[1])\n"
                                  "if 'GPOS' in f: del f['GPOS']\nf.save(sys.argv[2])",
                                  path, copy},
                                 &ok);
  ASSERT_TRUE(ok) << out.toStdString();
  // The reversed text "oT" must keep its full width, because a pair counts only in its own left to
  // right order.
  for (const auto& [text, value] : std::vector<std::pair<QString, int>>{{"To", -90}, {"Ho", -70}, {"oT", 0}}) {
    SCOPED_TRACE(text.toStdString());
    const QString shaped = runProgram("hb-shape", {"--no-glyph-names", "--no-clusters", copy, text}, &ok);
    ASSERT_TRUE(ok) << shaped.toStdString();
    int advances = 0;
    static const QRegularExpression advance(QStringLiteral("\\+(-?\\d+)"));
    for (const auto& m : advance.globalMatch(shaped)) advances += m.captured(1).toInt();
    // H is 700 wide and the other letters 600, so "Ho" measures 1300 before kerning and 1230 with
    // the -70.
    const int width = text.startsWith(u'H') ? 700 + 600 : 1200;
    EXPECT_EQ(advances, width + value) << shaped.toStdString();
  }
}

// More pairs than one format-0 subtable can count in its 16-bit length: further subtables of
// disjoint pairs, every pair readable.
TEST(PostTables, KernTableBeyondOneSubtable) {
  auto font = makeFont({1, false});
  QStringList names;
  // 105 glyphs paired with each other give 11025 pairs. A format 0 subtable needs 14 bytes of
  // headers and 6 per pair, 66164 in all, which exceeds 65535. One subtable can hold at most 10920
  // pairs.
  for (int i = 0; i < 105; ++i) names << addGlyph(*font, QStringLiteral("k%1").arg(i, 3, 10, QLatin1Char('0')))->name();
  QVariantList pairs;
  // The values run from -1 to -200 and then start again, since the list's size before each append
  // decides them. No value is zero, and neighbouring pairs differ, so a shifted pair would show.
  for (const QString& l : names)
    for (const QString& r : names) pairs << QVariant(QVariantList{l, r, -(pairs.size() % 200) - 1});
  VQInstance* regular = addInstance(*font, "Regular", 400);
  Export e;
  const QString path = exportWithPairs(e, font, regular, pairs);
  ASSERT_FALSE(path.isEmpty()) << e.errors();
  expectSanitized(path);
  const QJsonObject facts = postFacts(path);
  ASSERT_FALSE(facts.contains("failure")) << facts["failure"].toString().toStdString();
  const QJsonArray subtables = facts["kern"].toObject()["subtables"].toArray();
  ASSERT_EQ(subtables.size(), 2);
  // The first count shows that no pair was lost or written twice, and the count after removing
  // duplicates shows that the two subtables do not repeat each other.
  QStringList got = kernPairs(facts);
  EXPECT_EQ(got.size(), pairs.size());
  got.removeDuplicates();
  EXPECT_EQ(got.size(), pairs.size());
  // The last pair is appended when the list holds 11024 entries. 11024 % 200 is 24, so its value
  // is -25, and finding it proves that the end of the second subtable is readable.
  const int last = -((105 * 105 - 1) % 200) - 1;
  EXPECT_TRUE(got.contains(QStringLiteral("k104 k104 %1").arg(last)));
}

// What one cmap case must produce. The cases fill it by position, so a new or moved field means
// changing all of them. The mapping lists samples: code points beyond it are not reported.
struct CmapExpectation {
  QStringList subtables;  // "platform,encoding,format", sorted
  std::map<QString, QString> mapping;  // code point (hex) -> glyph name, in every Unicode subtable that holds it
  QStringList absent;                  // code points in no subtable
  QString variant;                     // glyph of U+8FBB with VS1
  QString namedVariant;                // glyph of U+8FBC ("kanji") with VS2: its compiled name
  // The OS/2 character index fields are 16 bits wide. With U+1F600 in the font the last one must
  // read 0xFFFF; without supplementary characters it is 0x8FBC, the code point of "kanji".
  int firstChar, lastChar;
};

// Builds and exports the font of one case and returns its facts. On an export error the result
// holds just a "failure" text and the path is left untouched, so callers check for "failure"
// before using the path.
QJsonObject exportCmapFont(bool productionNames, bool supplementary, bool trueType, Export& e, QString& path) {
  auto font = makeFont({1, false});
  // A hyphen does not survive into the compiled name: with the font's own names, U+0062 is
  // expected to map to "ab".
  addGlyph(*font, "a-b", "0062");
  addGlyph(*font, "uni8FBB", "8FBB");
  // Of the four variants of U+8FBB only .uv001 may give a sequence, the one with U+FE00. The
  // suffix needs three digits, and 000 and 257 lie outside the 256 variation selectors.
  addGlyph(*font, "uni8FBB.uv001");
  addGlyph(*font, "uni8FBB.uv000");
  addGlyph(*font, "uni8FBB.uv257");
  addGlyph(*font, "uni8FBB.uv01");
  addGlyph(*font, "kanji", "8FBC");
  addGlyph(*font, "kanji.uv002");
  // The base does not export but its variant does. U+4E00 must then appear in no subtable, and
  // hidden.uv002 must not add a second entry beside "kanji" under U+FE01.
  addGlyph(*font, "hidden", "4E00")->setExport(false);
  addGlyph(*font, "hidden.uv002");
  if (supplementary) {
    addGlyph(*font, "smiley", "1F600");
    addGlyph(*font, "last", "10FFFE");
  }
  VQInstance* regular = addInstance(*font, "Regular", 400);
  // Names such as uni8FBC.uv002 are the default; this parameter keeps the font's own, such as
  // kanji.uv002. The sequences must point to the renamed glyphs either way.
  if (!productionNames) regular->setCustomParameter(true, "Don't use Production Names");
  auto op = std::make_shared<VQExportInstanceOperation>(font, regular, trueType ? VQFontFormatTTF : VQFontFormatOTF);
  op->setDelegate(e.delegate);
  op->setTempPath(e.dir.filePath("Temp"));
  op->setInstallFontURL(QUrl::fromLocalFile(e.out));
  op->main();
  if (!e.delegate->errors.empty()) return QJsonObject{{"failure", QString::fromStdString(e.errors())}};
  path = e.font(trueType ? "ProbeSans-Regular.ttf" : "ProbeSans-Regular.otf");
  expectSanitized(path);
  return postFacts(path);
}

TEST(PostTables, CmapSubtablesAndMappings) {
  struct Case {
    const char* what;
    bool production, supplementary, trueType;
    CmapExpectation want;
  };
  // The format 12 subtables, 0,4 and 3,10, are expected only when the font has characters above
  // U+FFFF. The format 14 subtable, 0,5, holds the variation sequences in each of the cases.
  const std::vector<Case> cases = {
      {"BMP only, own names",
       false,
       false,
       false,
       {{"0,3,4", "0,5,14", "3,1,4"},
        {{"20", "space"}, {"48", "H"}, {"62", "ab"}, {"8FBB", "uni8FBB"}},
        {"4E00", "1F600"},
        "uni8FBB.uv001",
        "kanji.uv002",
        0x20,
        0x8FBC}},
      {"supplementary planes, production names",
       true,
       true,
       false,
       {{"0,3,4", "0,4,12", "0,5,14", "3,1,4", "3,10,12"},
        {{"20", "space"}, {"48", "H"}, {"8FBB", "uni8FBB"}, {"1F600", "u1F600"}, {"10FFFE", "u10FFFE"}},
        {"4E00"},
        "uni8FBB.uv001",
        "uni8FBC.uv002",
        0x20,
        0xFFFF}},
      {"supplementary planes, own names, TrueType",
       false,
       true,
       true,
       {{"0,3,4", "0,4,12", "0,5,14", "3,1,4", "3,10,12"},
        {{"20", "space"}, {"48", "H"}, {"8FBB", "uni8FBB"}, {"1F600", "smiley"}, {"10FFFE", "last"}, {"62", "ab"}},
        {"4E00"},
        "uni8FBB.uv001",
        "kanji.uv002",
        0x20,
        0xFFFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Export e;
    QString path;
    const QJsonObject facts = exportCmapFont(c.production, c.supplementary, c.trueType, e, path);
    ASSERT_FALSE(facts.contains("failure")) << facts["failure"].toString().toStdString();
    QStringList subtables;
    for (const auto& s : facts["cmap"].toArray()) {
      const QJsonObject o = s.toObject();
      subtables << QStringLiteral("%1,%2,%3").arg(o["platform"].toInt()).arg(o["encoding"].toInt()).arg(o["format"].toInt());
      // A format 14 subtable has sequences instead of a plain mapping, so it is checked here and
      // skips the mapping checks below.
      if (o["format"].toInt() == 14) {
        const QJsonObject uvs = o["uvs"].toObject();
        // .uv000, .uv257, .uv01 and an unexported base give none.
        EXPECT_EQ(uvs.keys(), (QStringList{"FE00", "FE01"}));
        EXPECT_EQ(uvs["FE00"].toArray(), (QJsonArray{QJsonArray{"8FBB", c.want.variant}}));
        EXPECT_EQ(uvs["FE01"].toArray(), (QJsonArray{QJsonArray{"8FBC", c.want.namedVariant}}));
        continue;
      }
      const QJsonObject map = o["map"].toObject();
      // Format 4 cannot hold code points above U+FFFF, so 1F600 and 10FFFE are looked up in the
      // format 12 subtables alone.
      for (const auto& [cp, name] : c.want.mapping)
        if (o["format"].toInt() == 12 || cp.toUInt(nullptr, 16) <= 0xFFFF)
          EXPECT_EQ(map[cp].toString(), name) << subtables.last().toStdString() << " U+" << cp.toStdString();
      for (const QString& cp : c.want.absent) EXPECT_FALSE(map.contains(cp)) << cp.toStdString();
      // U+10FFFF directly follows the highest mapped character, so a last range that runs one too
      // far would show up here.
      EXPECT_FALSE(map.contains("10FFFF"));
    }
    // The strings are sorted because the expected list is. A comma sorts before a digit, which
    // puts "3,1,4" ahead of "3,10,12".
    subtables.sort();
    EXPECT_EQ(subtables, c.want.subtables);
    const QJsonObject os2 = facts["OS/2"].toObject();
    EXPECT_EQ(os2["usFirstCharIndex"].toInt(), c.want.firstChar);
    EXPECT_EQ(os2["usLastCharIndex"].toInt(), c.want.lastChar);
    // HarfBuzz picks the variant for the sequence.
    bool ok = false;
    // Without positions a glyph is printed as name=cluster. Searching for the name together with
    // the "=" keeps a longer name with the same beginning from matching.
    const QString shaped = runProgram("hb-shape", {"--unicodes=U+8FBB,U+FE00", "--no-positions", path}, &ok);
    EXPECT_TRUE(shaped.contains(c.want.variant + "=")) << shaped.toStdString();
  }
}

TEST(PostTables, OS2MetricValues) {
  auto font = makeFont({1, false});
  VQFontMaster* master = font->fontMasterAtIndex(0);
  VQInstance* plain = addInstance(*font, "Regular", 400);
  // This export has to run before any parameter is set, because its OS/2 values are the reference
  // for all fields the parameters must leave alone.
  Export base;
  ASSERT_TRUE(base.run(font, plain)) << base.errors();
  const QJsonObject before = postFacts(base.font())["OS/2"].toObject();

  // Both the instance and the master set this key; the instance's 300 must win over the master's
  // 250.
  plain->setCustomParameter(300, "strikeoutPosition");
  master->setCustomParameter(250, "strikeoutPosition");
  master->setCustomParameter(44, "strikeoutSize");  // the master alone
  // The two keys address the same field. The key is tried on every object before the other key
  // gets its turn, so the master's 222 beats the instance's 111, although the instance normally
  // comes first.
  plain->setCustomParameter(111, "openTypeOS2SubscriptXSize");
  master->setCustomParameter(222, "subscriptXSize");  // the current key first, on every object
  plain->setCustomParameter(-150, "superscriptYOffset");
  plain->setCustomParameter("345", "superscriptXSize");   // a text holding a number
  // 70000 does not fit in 16 bits, and 70000 - 65536 = 4464 is what must be read back.
  plain->setCustomParameter(70000, "subscriptYOffset");   // the low 16 bits
  Export e;
  ASSERT_TRUE(e.run(font, plain)) << e.errors();
  expectSanitized(e.font());
  const QJsonObject after = postFacts(e.font())["OS/2"].toObject();
  const std::map<QString, int> want = {{"yStrikeoutPosition", 300}, {"yStrikeoutSize", 44}, {"ySubscriptXSize", 222},
                                       {"ySuperscriptYOffset", -150}, {"ySuperscriptXSize", 345},
                                       {"ySubscriptYOffset", 70000 - 65536}};
  // Walks through all the fields that were read back, so a parameter that spills into a
  // neighbouring field is noticed too.
  for (const QString& field : after.keys()) {
    SCOPED_TRACE(field.toStdString());
    if (auto it = want.find(field); it != want.end())
      EXPECT_EQ(after[field].toInt(), it->second);
    else
      EXPECT_EQ(after[field], before[field]);  // unset values stay as compiled
  }
}

// The name fixes, on name tables set up before the step runs.
TEST(PostTables, NameTableFixes) {
  struct Record {
    int id, platform, encoding, language;
    const char* text;
  };
  struct Case {
    const char* what;
    std::vector<Record> before;  // ID 16 and 17 records put in place of the compiled ones
    bool added;
  };
  // "added" marks the cases in which the step has to write the family and style names as ID 16 and
  // 17. A record in German (0x407) or on Macintosh alone does not set it off; one on Unicode, or
  // on Windows in English (0x409), does.
  const std::vector<Case> cases = {
      {"no ID 16", {}, false},
      {"ID 16 on Windows in German only", {{16, 3, 1, 0x407, "Sonde"}}, false},
      {"ID 16 on Macintosh only", {{16, 1, 0, 0, "Probe"}}, false},
      {"ID 16 on Unicode only", {{16, 0, 3, 0, "Probe"}}, true},
      {"ID 16 on Windows full repertoire, ID 17 already there",
       {{16, 3, 10, 0x409, "Probe"}, {17, 3, 1, 0x409, "Old"}},
       true},
  };
  // The writers are shared by the whole process, so the replaced step must be put back before the
  // next test exports a font.
  VQTableWriters& writers = VQTableWriters::shared();
  const VQTableWriters::Writer fix = writers.fixUpNameTable;
  ASSERT_TRUE(fix);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Wraps the real step: it first edits the name table of the operation's open font and then
    // calls the saved step on the same operation. The lambda refers to the current case and must
    // not outlive this pass of the loop.
    writers.fixUpNameTable = [&](VQExportInstanceOperation& op, platform::Error* error) {
      auto* name = op.openOTFFont(error)->table<fonttools::table__n_a_m_e>("name");
      auto& records = name->names();
      // The compiled ID 16 and 17 records go first, so that the step sees exactly the records of
      // the case.
      std::erase_if(records, [](const auto& r) { return r->nameID() == 16 || r->nameID() == 17; });
      for (const Record& r : c.before) {
        auto record = std::make_unique<fonttools::TTNameRecord>();
        record->setNameID(r.id);
        record->setPlatformID(r.platform);
        record->setPlatEncID(r.encoding);
        record->setLangID(r.language);
        record->setString(r.text);
        records.push_back(std::move(record));
      }
      return fix(op, error);
    };
    auto font = makeFont({1, false});
    VQInstance* regular = addInstance(*font, "Regular", 400);
    Export e;
    const bool ran = e.run(font, regular);
    // Restored before the assertion, because a failing ASSERT leaves the test at once and would
    // leave the replacement installed.
    writers.fixUpNameTable = fix;
    ASSERT_TRUE(ran) << e.errors();
    expectSanitized(e.font());
    const QJsonObject facts = postFacts(e.font());
    QStringList got, want;
    QString family, style;
    for (const auto& r : facts["name"].toArray()) {
      const QJsonArray a = r.toArray();
      // A record is read back as ID, platform, encoding, language and text. The Windows texts of
      // ID 1 and 2 are what the added ID 16 and 17 records must repeat.
      if (a[0].toInt() == 1 && a[1].toInt() == 3) family = a[4].toString();
      if (a[0].toInt() == 2 && a[1].toInt() == 3) style = a[4].toString();
      if (a[0].toInt() == 16 || a[0].toInt() == 17)
        got << QStringLiteral("%1 %2 %3 %4 %5").arg(a[0].toInt()).arg(a[1].toInt()).arg(a[2].toInt()).arg(a[3].toInt()).arg(a[4].toString());
    }
    // The records set up by the case must survive, except a Windows English ID 17 when new ones
    // are added: "Old" gives way to the style name, while the ID 16 record with encoding 10 stays
    // beside the new one.
    for (const Record& r : c.before)
      if (!(c.added && r.id == 17 && r.platform == 3 && r.encoding == 1 && r.language == 0x409))
        want << QStringLiteral("%1 %2 %3 %4 %5").arg(r.id).arg(r.platform).arg(r.encoding).arg(r.language).arg(r.text);
    // Family and style are each expected twice, for Windows English (1033 is 0x409) and for
    // Macintosh Roman.
    if (c.added)
      want << QStringLiteral("16 3 1 1033 %1").arg(family) << QStringLiteral("16 1 0 0 %1").arg(family)
           << QStringLiteral("17 3 1 1033 %1").arg(style) << QStringLiteral("17 1 0 0 %1").arg(style);
    got.sort();
    want.sort();
    EXPECT_EQ(got, want);
    EXPECT_EQ(family, "Probe Sans");
  }
}

TEST(PostTables, STATOfAStaticInstance) {
  struct Value {
    int axis, flags;
    double value;
  };
  struct Case {
    const char* instance;
    bool markedItalic;
    int weight;
    const char* widthClass;  // empty: normal width
    QVariant exportSTAT;
    QStringList axes;  // tags in order; empty: no STAT table
    std::vector<Value> values;
  };
  // The ital value comes first in the list although wght is axis 0. Flag 2 makes the name
  // elidable, which only the upright value 0.0 is. "Bold Italic" is not marked italic, so its 1.0
  // rests on its name, and 3 is the width class of Condensed.
  const std::vector<Case> cases = {
      {"Regular", false, 400, "", QVariant(), {}, {}},
      {"Regular", false, 400, "", QVariant(false), {}, {}},
      {"Regular", false, 400, "", QVariant(true), {"wght", "ital"}, {{1, 2, 0.0}, {0, 0, 400}}},
      {"Bold Italic", false, 700, "", QVariant(true), {"wght", "ital"}, {{1, 0, 1.0}, {0, 0, 700}}},
      {"Condensed", true, 400, "Condensed", QVariant(true), {"wght", "ital", "wdth"},
       {{1, 0, 1.0}, {0, 0, 400}, {2, 0, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.instance);
    auto font = makeFont({2, false});
    VQInstance* instance = addInstance(*font, c.instance, c.weight, false, c.markedItalic);
    if (c.weight == 700) instance->setValue("weightClass", "Bold");
    if (*c.widthClass) instance->setValue("widthClass", c.widthClass);
    // An invalid QVariant means that the parameter is not set at all, which is a different case
    // from setting it to false. Both must give no STAT table.
    if (c.exportSTAT.isValid()) instance->setCustomParameter(c.exportSTAT, "Export STAT Table");
    Export e;
    ASSERT_TRUE(e.run(font, instance)) << e.errors();
    // The file name follows the instance name, so the test takes the .otf file it finds in the
    // folder.
    const QString path = QDir(e.out).entryInfoList({"*.otf"}).value(0).filePath();
    expectSanitized(path);
    const QJsonObject facts = postFacts(path);
    ASSERT_FALSE(facts.contains("failure")) << facts["failure"].toString().toStdString();
    if (c.axes.isEmpty()) {
      EXPECT_FALSE(facts.contains("STAT"));
      continue;
    }
    QHash<int, QString> names;  // Windows English records
    for (const auto& r : facts["name"].toArray()) {
      const QJsonArray a = r.toArray();
      if (a[1].toInt() == 3 && a[3].toInt() == 0x409) names[a[0].toInt()] = a[4].toString();
    }
    const QJsonObject stat = facts["STAT"].toObject();
    const QJsonArray axes = stat["axes"].toArray();
    ASSERT_EQ(axes.size(), c.axes.size());
    const QStringList axisNames{"Weight", "Italic", "Width"};
    for (int i = 0; i < axes.size(); ++i) {
      const QJsonArray a = axes[i].toArray();
      EXPECT_EQ(a[0].toString(), c.axes[i]);
      EXPECT_EQ(names.value(a[1].toInt()), axisNames[i]);
      // OpenType reserves the name IDs below 256, so the axis names need IDs of their own from 256
      // up.
      EXPECT_GE(a[1].toInt(), 256);
      EXPECT_EQ(a[2].toInt(), i);
    }
    const QJsonArray values = stat["values"].toArray();
    ASSERT_EQ(values.size(), int(c.values.size()));
    for (size_t i = 0; i < c.values.size(); ++i) {
      const QJsonArray v = values[int(i)].toArray();
      // Each value is a format 1 record: one axis, its flags, a name ID and a single number. The
      // name must be that of the instance on every axis.
      EXPECT_EQ(v[0].toInt(), 1);
      EXPECT_EQ(v[1].toInt(), c.values[i].axis);
      EXPECT_EQ(v[2].toInt(), c.values[i].flags);
      EXPECT_DOUBLE_EQ(v[3].toDouble(), c.values[i].value);
      EXPECT_EQ(names.value(v[4].toInt()), c.instance);
    }
  }
}

}  // namespace

namespace {

// A table a step needs that does not decode ends the export with the library's error, never a
// crash or a half-written font.
TEST(PostTables, DamagedTableIsAnError) {
  struct Case {
    const char* tag;
    const char* parameter;  // set on the instance so that the step that reads the table has work
  };
  // The parameter gives the step a reason to open the damaged table: strikeoutSize for OS/2 and
  // the STAT export for name. The case without a parameter shows that name is read in a plain
  // export too.
  const Case cases[] = {{"OS/2", "strikeoutSize"}, {"name", ""}, {"name", "Export STAT Table"}};
  VQTableWriters& writers = VQTableWriters::shared();
  const VQTableWriters::Writer first = writers.writeAppleColorTable;  // runs before any step opens the font
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tag) + " " + c.parameter);
    const std::string tag = c.tag;
    // The compiler's font with that table cut to three bytes.
    writers.writeAppleColorTable = [&](VQExportInstanceOperation& op, platform::Error* error) {
      auto otf = fonttools::TTFont::initWithPath(op.OTFPathDest(), error);
      if (!otf) return false;
      // DefaultTable holds raw bytes and writes them out undecoded, so the three bytes reach the
      // file as they are and the failure waits until a step decodes the table.
      auto broken = std::make_unique<fonttools::DefaultTable>(tag);
      broken->setData({0, 1, 0});
      otf->setTable(std::move(broken), tag);
      return otf->saveFont(op.OTFPathDest(), error) && (!first || first(op, error));
    };
    auto font = makeFont({1, false});
    VQInstance* regular = addInstance(*font, "Regular", 400);
    if (*c.parameter)
      regular->setCustomParameter(QLatin1String(c.parameter) == QLatin1String("strikeoutSize") ? QVariant(50) : QVariant(true),
                                  c.parameter);
    Export e;
    const bool ran = e.run(font, regular);
    // Put back before the checks, since a failing ASSERT would end the test with the damaging step
    // still in place.
    writers.writeAppleColorTable = first;
    EXPECT_FALSE(ran);
    // Exactly one error may arrive, so a failing step must neither stay silent nor be reported
    // again by the steps around it.
    ASSERT_EQ(e.delegate->errors.size(), 1u);
    EXPECT_EQ(e.delegate->errors.front().domain(), fonttools::kFontToolsErrorDomain) << e.errors();
    EXPECT_FALSE(QFileInfo::exists(e.font()));
  }
}

}  // namespace
