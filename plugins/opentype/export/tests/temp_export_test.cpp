// The temporary export: a font of the whole glyph set with empty, zero-wide vezozu and the font's
// feature code, read back with fontTools.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThreadPool>
#include <gtest/gtest.h>

#include "plugins/opentype/export/VQExportTempOperation.h"
#include "plugins/opentype/export/tests/export_test_util.h"
#include "plugins/opentype/format/MorvaneFileFormatOTF.h"

using namespace exporttest;

namespace {

// A temporary export into the folder's "Out", with its sources in "Temp".
std::shared_ptr<VQExportTempOperation> tempOperation(const std::shared_ptr<VQFont>& font, const QTemporaryDir& dir,
                                                     const std::shared_ptr<RecordingDelegate>& delegate) {
  // Only prepares the operation; the caller starts it. The "Out" folder is created here, while
  // "Temp" is only named.
  auto op = std::make_shared<VQExportTempOperation>(font);
  op->setDelegate(delegate);
  op->setTempPath(dir.filePath("Temp"));
  QDir().mkpath(dir.filePath("Out"));
  op->setInstallFontURL(QUrl::fromLocalFile(dir.filePath("Out")));
  return op;
}

TEST(TempExport, EmptyVezozuAndTheFeatureCode) {
  auto font = makeFont({1, true});
  font->setVersionMajor(1);
  font->setVersionMinor(0);
  // A date far from the one passed to header(), so that the header check below shows which of the
  // two is used.
  font->setDate("2999-01-01 00:00:00 +0000");
  auto liga = std::make_unique<VQFeature>();
  liga->setName("liga");
  liga->setCode("sub H o by T;");
  font->addFeature(std::move(liga));
  // The pair is there to be ignored: the finished font must have no GPOS table.
  font->setKerningForPair(font->fontMasterAtIndex(0)->id(), font->glyphForName("H")->id(), font->glyphForName("o")->id(), -40);
  QTemporaryDir dir;
  auto delegate = std::make_shared<RecordingDelegate>();
  auto op = tempOperation(font, dir, delegate);
  EXPECT_EQ(op->tempFolder(), "Probe Sans-temp");
  EXPECT_EQ(op->destFileName(), "ProbeSans-temp.otf");
  // 1700000000 seconds after the epoch is 2023-11-14 22:13:20 UTC, the creation date that the
  // header must carry.
  const qint64 now = 1700000000;
  const QByteArray header = op->header(now);
  EXPECT_TRUE(header.startsWith("%!PS-AdobeFont-1.0: ProbeSans 001.000\n%%CreationDate: 2023-11-14 22:13:20 +0000\n"))
      << header.toStdString();
  EXPECT_TRUE(header.contains("/FontMatrix [ 0.00100000000 0 0 0.00100000000 0 0 ] readonly def\n"));
  QThreadPool pool;
  // The operation runs on a thread of the pool while this test keeps its shared pointer, so it can
  // still be asked for its folder afterwards. The wait ends after five minutes at the latest.
  pool.start(op.get());
  pool.waitForDone(300000);
  // Runs whatever was queued for this thread during the export before the delegate's errors are
  // read.
  QCoreApplication::processEvents();
  ASSERT_TRUE(delegate->errors.empty()) << delegate->errors.front().toString().toStdString();
  const QString path = dir.filePath("Out/ProbeSans-temp.otf");
  expectSanitized(path);
  bool ok = false;
  // Prints one line per glyph with its name, advance and number of closed contours. "H 0 0"
  // therefore means that H is still in the font but has neither width nor outline.
  const QString facts = runProgram(
      "/usr/bin/python3",
      {"-c",
       "import sys\nfrom fontTools.ttLib import TTFont\nfrom fontTools.pens.recordingPen import RecordingPen\n"
       "f=TTFont(sys.argv[1]); gs=f.getGlyphSet()\n"
       "for n in f.getGlyphOrder():\n p=RecordingPen(); gs[n].draw(p)\n print(n, f['hmtx'][n][0], len([v for v in p.value if v[0]=='closePath']))\n"
       "print('GSUB', [r.FeatureTag for r in f['GSUB'].table.FeatureList.FeatureRecord])\nprint('GPOS', 'GPOS' in f)\n",
       path},
      &ok);
  ASSERT_TRUE(ok) << facts.toStdString();
  // (The letters' script, looked up, adds the Latin language system: one record of liga each.)
  for (const char* line : {"H 0 0", "o 0 0", "T 0 0", "space 0 0", "GSUB ['liga', 'liga']", "GPOS False"})
    EXPECT_TRUE(facts.contains(line)) << line << "\n" << facts.toStdString();
  // The path is joined without a separator, so makeOTFFolderPath() has to end in a slash.
  QFile goadb(op->makeOTFFolderPath() + "GlyphOrderAndAliasDB");
  ASSERT_TRUE(goadb.open(QIODevice::ReadOnly));
  const QByteArray order = goadb.readAll();
  // A line holds the final name, the source name and the code point; H is U+0048. The file must
  // end with the Placeholder line, whose fields are separated by blanks instead of tabs.
  EXPECT_TRUE(order.contains("H\tH\tuni0048\n")) << order.toStdString();
  EXPECT_TRUE(order.endsWith("Placeholder Placeholder uni0081\n"));
}

TEST(TempExport, MenuNamesOfTheTemporaryFont) {
  QTemporaryDir home;
  // Moves the temporary folder into a directory of this test. It has to be set before the export
  // and before temporaryFolder() is asked.
  qputenv("XDG_DATA_HOME", home.path().toUtf8());
  auto font = makeFont({1, false});
  // The slashes must become underscores, so that the family name gives a single folder,
  // "TEMP_Probe_.._Sans-temp", and no path that climbs upwards.
  font->setFamilyName("Probe/../Sans");
  MorvaneFileFormatOTF format;
  platform::Error error;
  ASSERT_TRUE(format.exportTempFont(font, &error)) << error.toString().toStdString();
  QFile db(MorvaneFileFormatOTF::temporaryFolder() + "/TEMP_Probe_.._Sans-temp/FontMenuNameDB");
  ASSERT_TRUE(db.open(QIODevice::ReadOnly)) << db.fileName().toStdString();
  EXPECT_TRUE(db.readAll().contains("-temp]\n"));
}

// A family name with accents: the temporary font's PostScript name is its ASCII form, which the
// menu name file and the Type 1 source share, and the compiler takes it.
TEST(TempExport, FamilyNameWithAccents) {
  auto font = makeFont({1, false});
  font->setFamilyName(QString::fromUtf8("Café (Sans)"));
  QTemporaryDir dir;
  auto delegate = std::make_shared<RecordingDelegate>();
  auto op = tempOperation(font, dir, delegate);
  // The PostScript name turns é into e and drops the blank and the parentheses. The full name
  // keeps them: é becomes an underscore there, and the parentheses get a backslash because they
  // delimit PostScript strings.
  EXPECT_TRUE(op->header(1700000000).contains("\n/FontName /CafeSans-temp def\n"));
  EXPECT_TRUE(op->header(1700000000).startsWith("%!PS-AdobeFont-1.0: CafeSans 001.000\n"));
  EXPECT_TRUE(op->header(1700000000).contains("\n/FullName (Caf_ \\(Sans\\) temp) def\n")) << op->header(1700000000).toStdString();
  QThreadPool pool;
  pool.start(op.get());
  pool.waitForDone(300000);
  QCoreApplication::processEvents();
  ASSERT_TRUE(delegate->errors.empty()) << delegate->errors.front().toString().toStdString();
  QFile db(op->makeOTFFolderPath() + "FontMenuNameDB");
  ASSERT_TRUE(db.open(QIODevice::ReadOnly));
  EXPECT_TRUE(db.readAll().startsWith("[CafeSans-temp]\n"));
  // The export must leave one file in the output folder, with no intermediate file beside it.
  EXPECT_EQ(QDir(dir.filePath("Out")).entryList(QDir::Files).size(), 1);
}

}  // namespace
