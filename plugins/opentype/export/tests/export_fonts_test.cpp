// Fixture fonts of several shapes exported through the whole pipeline and checked from outside.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QThreadPool>
#include <gtest/gtest.h>

#include "fonttools/sfnt/TTFont.h"
#include "plugins/opentype/export/tests/export_test_util.h"

using namespace exporttest;

namespace {



// Glyph name → the stem hint operators tx finds in its charstring.
QMap<QString, QStringList> hintsByGlyph(const QString& fontPath) {
  bool ok = false;
  const QString dump = runProgram(QString(MORVANE_TOOLS_DIR) + "/tx", {"-3", fontPath}, &ok);
  QMap<QString, QStringList> out;
  QString current;
  for (const QString& line : dump.split('\n')) {
    const QString t = line.trimmed();
    if (t.startsWith("glyph[")) {
      const qsizetype open = t.indexOf('{'), comma = t.indexOf(',', open);
      current = t.mid(open + 1, comma - open - 1);
      out[current];
      continue;
    }
    for (const QString& word : t.split(' ', Qt::SkipEmptyParts))
      if (word.endsWith("stem") || word.endsWith("stemhm") || word == "hintmask" || word == "cntrmask")
        out[current] << word;
  }
  return out;
}

}  // namespace

TEST(ExportFonts, TwoMastersTwoInstancesRunTogether) {
  Export e;
  auto font = makeFont({2, false});
  VQInstance* regular = addInstance(*font, "Regular", 400);
  VQInstance* semibold = addInstance(*font, "SemiBold", 550);
  semibold->setValue("weightClass", "SemiBold");
  auto a = e.operation(font, regular);
  auto b = e.operation(font, semibold);
  QThreadPool pool;
  pool.start(a.get());
  pool.start(b.get());
  ASSERT_TRUE(pool.waitForDone(300000));
  QCoreApplication::processEvents();
  ASSERT_TRUE(e.delegate->errors.empty()) << e.errors();
  EXPECT_NE(a->makeOTFFolderPath(), b->makeOTFFolderPath());
  const QString r = QDir(e.out).filePath("ProbeSans-Regular.otf"), s = QDir(e.out).filePath("ProbeSans-SemiBold.otf");
  expectSanitized(r);
  expectSanitized(s);
  expectOutlines(r, *font, *regular);
  expectOutlines(s, *font, *semibold);
  // The SemiBold stems lie half way between the masters' 80 and 160.
  QJsonObject facts = fontFacts(s);
  const QJsonArray bounds = facts["glyphs"].toObject()["T"].toObject()["bounds"].toArray();
  ASSERT_EQ(bounds.size(), 4);
  EXPECT_EQ(facts["names"].toObject()["2"].toString() + "|" + facts["names"].toObject()["17"].toString(), "Regular|SemiBold");
  EXPECT_EQ(facts["names"].toObject()["1"].toString(), "Probe Sans SemiBold");
  EXPECT_EQ(facts["names"].toObject()["16"].toString(), "Probe Sans");
  EXPECT_EQ(facts["names"].toObject()["6"].toString(), "ProbeSans-SemiBold");
  EXPECT_EQ(facts["macNames"].toObject()["1"].toString() + "|" + facts["macNames"].toObject()["2"].toString(),
            "Probe Sans SemiBold|Regular");
  EXPECT_EQ(facts["fsSelection"].toInt() & 0x61, 0x40);
  EXPECT_EQ(facts["weightClass"].toInt(), 600);
  EXPECT_EQ(fontFacts(r)["weightClass"].toInt(), 400);
}

TEST(ExportFonts, BoldItalicSetsTheStyleBits) {
  Export e;
  auto font = makeFont({2, false});
  VQInstance* bi = addInstance(*font, "Bold Italic", 700, true, true);
  bi->setValue("weightClass", "Bold");
  auto op = e.operation(font, bi);
  op->main();
  ASSERT_TRUE(e.delegate->errors.empty()) << e.errors();
  const QString path = QDir(e.out).filePath("ProbeSans-BoldItalic.otf");
  expectSanitized(path);
  expectOutlines(path, *font, *bi);
  QJsonObject facts = fontFacts(path);
  EXPECT_EQ(facts["fsSelection"].toInt() & 0x61, 0x21);  // italic and bold, not regular
  EXPECT_EQ(facts["macStyle"].toInt() & 3, 3);
  EXPECT_EQ(facts["weightClass"].toInt(), 700);
  EXPECT_EQ(facts["names"].toObject()["1"].toString(), "Probe Sans");
  EXPECT_EQ(facts["names"].toObject()["2"].toString(), "Bold Italic");
  EXPECT_EQ(facts["names"].toObject()["4"].toString(), "Probe Sans Bold Italic");
}

// Code pages without a number of their own cannot be named in the feature file; the export still
// sets them in the compiled OS/2 table, together with the named ones.
TEST(ExportFonts, EveryAskedCodePageBitIsSet) {
  Export e;
  auto font = makeFont({1, false});
  VQInstance* regular = addInstance(*font, "Regular", 400);
  font->setCustomParameter(QVariantList{1252, "bit 29", 1251, "bit 31", "bit 40"}, "codePageRanges");
  auto op = e.operation(font, regular);
  op->main();
  ASSERT_TRUE(e.delegate->errors.empty()) << e.errors();
  const QString path = QDir(e.out).filePath("ProbeSans-Regular.otf");
  expectSanitized(path);
  EXPECT_EQ(fontFacts(path)["codePages"].toArray(), (QJsonArray{0, 2, 29, 31, 40}));
}

// A font with its own hints keeps them; one without is autohinted. tx finds stems in both.
TEST(ExportFonts, HintedAndAutohintedFontsCarryHints) {
  struct Case {
    const char* name;
    bool ownHints, autohint;
  };
  for (const Case& c : {Case{"own hints", true, false}, Case{"autohinted", false, true}}) {
    SCOPED_TRACE(c.name);
    Export e;
    auto font = makeFont({1, c.ownHints});
    VQInstance* regular = addInstance(*font, "Regular", 400);
    auto op = e.operation(font, regular, c.autohint);
    op->main();
    ASSERT_TRUE(e.delegate->errors.empty()) << e.errors();
    const QString path = QDir(e.out).filePath("ProbeSans-Regular.otf");
    expectSanitized(path);
    const auto hints = hintsByGlyph(path);
    ASSERT_TRUE(hints.contains("T")) << hints.keys().join(",").toStdString();
    EXPECT_FALSE(hints["T"].isEmpty());
    if (c.autohint) EXPECT_FALSE(hints["H"].isEmpty());
  }
  // Without hints and without autohinting there is nothing for tx to find.
  Export e;
  auto font = makeFont({1, false});
  VQInstance* regular = addInstance(*font, "Regular", 400);
  auto op = e.operation(font, regular, false);
  op->main();
  ASSERT_TRUE(e.delegate->errors.empty()) << e.errors();
  EXPECT_TRUE(hintsByGlyph(QDir(e.out).filePath("ProbeSans-Regular.otf"))["T"].isEmpty());
}

// The command file, run by hand, builds the same font into the destination, also when the
// destination's path holds blanks, quotes and shell characters.
TEST(ExportFonts, CommandFileRebuildsTheSameFont) {
  Export e("Out 'q' $HOME `x` \\b");
  auto font = makeFont({1, true});
  VQInstance* regular = addInstance(*font, "Regular", 400);
  auto op = e.operation(font, regular);
  op->main();
  ASSERT_TRUE(e.delegate->errors.empty()) << e.errors();
  const QString installed = QDir(e.out).filePath("ProbeSans-Regular.otf");
  const QString kept = e.dir.filePath("first.otf");
  ASSERT_TRUE(QFile::rename(installed, kept));
  const QString command = op->makeOTFFolderPath() + "generateFont.command";
  ASSERT_TRUE(QFileInfo(command).isExecutable());
  bool ok = false;
  const QString out = runProgram("/bin/sh", {command}, &ok, e.dir.path());
  ASSERT_TRUE(ok) << out.toStdString();
  ASSERT_TRUE(QFileInfo::exists(installed)) << out.toStdString();
  const char* compare = R"(
import sys
from fontTools.ttLib import TTFont
a, b = TTFont(sys.argv[1]), TTFont(sys.argv[2])
diff = []
if sorted(a.keys()) != sorted(b.keys()): diff.append("tables %s %s" % (sorted(a.keys()), sorted(b.keys())))
for tag in a.keys():
    if tag == "GlyphOrder" or tag not in b: continue
    if tag == "cmap":
        # The post-processing rebuilds the character map, which the command file does not run.
        if a["cmap"].getBestCmap() != b["cmap"].getBestCmap(): diff.append("cmap")
        continue
    if tag == "head":
        for f in sorted(vars(a["head"])):
            # The compiler stamps both dates with the time of the run.
            if f in ("created", "modified", "checkSumAdjustment") or f.startswith("table"): continue
            if getattr(a["head"], f) != getattr(b["head"], f): diff.append("head." + f)
    elif a.getTableData(tag) != b.getTableData(tag):
        diff.append(tag)
print(" ".join(diff))
)";
  const QString diff = runProgram("/usr/bin/python3", {"-c", compare, kept, installed}, &ok);
  ASSERT_TRUE(ok) << diff.toStdString();
  EXPECT_EQ(diff.trimmed().toStdString(), "");
}

TEST(ExportFonts, PostTableTypeOneOnACFFExport) {
  Export e;
  auto font = makeFont({1, false});
  VQInstance* regular = addInstance(*font, "Regular", 400);
  regular->setCustomParameter(1, "Post Table Type");
  auto op = e.operation(font, regular);
  op->main();
  ASSERT_TRUE(e.delegate->errors.empty()) << e.errors();
  QJsonObject facts = fontFacts(QDir(e.out).filePath("ProbeSans-Regular.otf"));
  EXPECT_EQ(facts["post"].toDouble(), 1.0);
}

// A font without .notdef gets the plug-in's drawing of it, first in the glyph order.
TEST(ExportFonts, MissingNotdefIsCreated) {
  Export e;
  auto font = makeFont({1, false, false});
  VQInstance* regular = addInstance(*font, "Regular", 400);
  auto op = e.operation(font, regular);
  op->main();
  ASSERT_TRUE(e.delegate->errors.empty()) << e.errors();
  const QString path = QDir(e.out).filePath("ProbeSans-Regular.otf");
  expectSanitized(path);
  bool ok = false;
  const QString order = runProgram("/usr/bin/python3",
                                   {"-c", "import sys\nfrom fontTools.ttLib import TTFont\nprint(' '.join(TTFont(sys.argv[1]).getGlyphOrder()))", path},
                                   &ok);
  ASSERT_TRUE(ok) << order.toStdString();
  EXPECT_TRUE(order.startsWith(".notdef space ")) << order.toStdString();
  EXPECT_GT(fontFacts(path)["glyphs"].toObject()[".notdef"].toObject()["area"].toDouble(), 0);
  EXPECT_EQ(font->glyphForName(".notdef"), nullptr);  // the source font is left as it was
}
