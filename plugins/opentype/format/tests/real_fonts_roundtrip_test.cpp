// Fonts of the system's font packages imported through the OpenType plug-in and exported through
// it again, then compared with the source by fontTools: every code point keeps its advance and its
// outline area, and the OS/2 values and the main names come back. One test per font, so that the
// fonts run in parallel under CTest; every test prints its font's result line.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

#include "core/model/VQModel.h"
#include "plugins/opentype/export/VQExportInstanceOperation.h"
#include "plugins/opentype/export/tests/export_test_util.h"
#include "plugins/opentype/format/MorvaneFileFormatOTF.h"
#include "plugins/opentype/t1source/VQExternalTools.h"

namespace {

// Each folder ends in a slash because path() joins folder and file without adding one.
const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/";
const char* const kCantarell = "/usr/share/fonts/opentype/cantarell/";
const char* const kNoto = "/usr/share/fonts/truetype/noto/";

// Holds borrowed pointers only: the folder points to one of the constants above and the file name
// to storage that fontsIn keeps. Both texts must outlive the tests, since GoogleTest copies the
// struct but not the characters.
struct RealFont {
  const char* folder;
  const char* file;
  QString path() const { return QString::fromLatin1(folder) + QString::fromLatin1(file); }
};

// GoogleTest finds this by argument lookup when it prints a parameter; without it a failure would
// show the raw bytes of the struct.
void PrintTo(const RealFont& f, std::ostream* os) { *os << f.file; }

// With no names given, takes every file of the folder in name order, and a folder that is not
// there yields no cases. Named files become cases whether or not they are installed; the test then
// skips those it cannot find.
std::vector<RealFont> fontsIn(const char* folder, const QStringList& names = {}) {
  std::vector<RealFont> out;
  static std::vector<QByteArray> keep;  // the file names live as long as the test run
  const QStringList files = names.isEmpty() ? QDir(QString::fromLatin1(folder)).entryList(QDir::Files, QDir::Name) : names;
  for (const QString& f : files) {
    // A growing vector moves its QByteArrays but not their character buffers, so pointers handed
    // out earlier stay valid.
    keep.push_back(f.toLatin1());
    out.push_back({folder, keep.back().constData()});
  }
  return out;
}

// Thirty of Noto: Latin, Greek and Cyrillic in the main families, and the scripts with their own.
const QStringList kNotoSample{
    "NotoSans-Regular.ttf",           "NotoSans-Bold.ttf",           "NotoSans-Italic.ttf",
    "NotoSans-BoldItalic.ttf",        "NotoSerif-Regular.ttf",       "NotoSerif-Italic.ttf",
    "NotoSerif-BoldItalic.ttf",       "NotoSansDisplay-Regular.ttf", "NotoSansArabic-Regular.ttf",
    "NotoSansArabic-Bold.ttf",        "NotoNaskhArabic-Regular.ttf", "NotoSansHebrew-Regular.ttf",
    "NotoSansHebrew-Bold.ttf",        "NotoSerifHebrew-Regular.ttf", "NotoSansDevanagari-Regular.ttf",
    "NotoSansDevanagari-Bold.ttf",    "NotoSerifDevanagari-Regular.ttf", "NotoSansThai-Regular.ttf",
    "NotoSansThai-Bold.ttf",          "NotoSerifThai-Regular.ttf",   "NotoSansGeorgian-Regular.ttf",
    "NotoSansGeorgian-Bold.ttf",      "NotoSerifGeorgian-Regular.ttf", "NotoSansArmenian-Regular.ttf",
    "NotoSansArmenian-Bold.ttf",      "NotoSerifArmenian-Regular.ttf", "NotoSansEthiopic-Regular.ttf",
    "NotoSansEthiopic-Bold.ttf",      "NotoSerifEthiopic-Regular.ttf", "NotoSerifEthiopic-Bold.ttf"};

// Sets ok only if the program ended normally with exit code 0. The returned text is its standard
// output followed by its standard error, so a failed check can print whatever the tool said.
QString run(const QString& program, const QStringList& args, bool* ok) {
  QProcess p;
  p.start(program, args);
  // The limit is 240000 ms, four minutes. waitForFinished also answers false for a program that
  // could not be started, so a tool that is not installed ends up as a failure too.
  const bool finished = p.waitForFinished(240000);
  *ok = finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  return QString::fromUtf8(p.readAllStandardOutput()) + QString::fromUtf8(p.readAllStandardError());
}

// Values of the source that the export does not give back, each with the reason; an empty text
// for any other difference. Everything else of the OS/2, hhea and name facts must be equal.
QString knownDifference(const QString& key, const QJsonObject& source, const QJsonObject& exported) {
  static const QStringList linking{"Regular", "Bold", "Italic", "Bold Italic"};
  const QString style = source["name2"].toString();
  // Applies to every name key but name6: with a source style such as "Light", name1 may differ,
  // while a changed name6 still counts as unexplained. For one of the four linked styles no name
  // may change.
  if (key.startsWith("name") && key != "name6" && !linking.contains(style))
    return QStringLiteral("the style \u201c%1\u201d is none of the four linked styles: the menu names make it part of the "
                          "Windows family name and name the style by its bold and italic flags")
        .arg(style);
  // 0x61 joins the italic (0x01), bold (0x20) and regular (0x40) bits. Only the added regular bit
  // is excused: a source of 0x80 may come back as 0xC0, but 0x40 alone would have lost bit 7 and
  // is reported.
  const int sourceBits = source["fsSelection"].toInt(), exportedBits = exported["fsSelection"].toInt();
  if (key == "fsSelection" && (sourceBits & 0x61) == 0 && exportedBits == (sourceBits | 0x40))
    return QStringLiteral("the source marks its style neither regular, bold nor italic; the export marks every upright, "
                          "non-bold instance regular");
  return {};
}

class RoundTrip : public ::testing::TestWithParam<RealFont> {};

TEST_P(RoundTrip, SurvivesImportAndExport) {
  const QString source = GetParam().path();
  if (!QFileInfo::exists(source)) GTEST_SKIP() << source.toStdString() << " is not installed";
  VQExternalTools::setToolsFolder(QStringLiteral(MORVANE_TOOLS_DIR));
  VQExportInstanceOperation::setResourcesFolder(qEnvironmentVariable("MORVANE_SOURCE_DIR") +
                                                "/plugins/opentype/features/resources");

  MorvaneFileFormatOTF plugin;
  platform::Error error;
  const QString type = source.endsWith(".otf") ? "public.opentype-font" : "public.truetype-ttf-font";
  std::shared_ptr<VQFont> font = plugin.fontFromURL(QUrl::fromLocalFile(source), type, &error);
  ASSERT_TRUE(font) << error.toString().toStdString();
  // The export below takes instance 0, so a font without instances must stop here.
  ASSERT_GT(font->countOfInstances(), 0u);

  exporttest::Export ex;
  // main() is called directly, so the operation starts in this thread; processEvents then delivers
  // what is still queued before problems and files are read.
  ex.operation(font, font->objectInInstancesAtIndex(0), true, true)->main();
  QCoreApplication::processEvents();
  ASSERT_TRUE(ex.problems(true).isEmpty()) << ex.problems(true).join("\n").toStdString();
  const QStringList written = ex.writtenFonts();
  ASSERT_EQ(written.size(), 1);
  const QString exported = written.first();

  bool ok = false;
  // A rejected font is recorded with EXPECT only, so that the comparison below still runs and
  // reports.
  const QString sanitized = run("ots-sanitize", {exported}, &ok);
  EXPECT_TRUE(ok) << sanitized.toStdString();

  const QString facts = run("/usr/bin/python3",
                            {qEnvironmentVariable("MORVANE_SOURCE_DIR") + "/plugins/opentype/format/tests/roundtrip_facts.py",
                             source, exported},
                            &ok);
  ASSERT_TRUE(ok) << facts.toStdString();
  const QJsonObject r = QJsonDocument::fromJson(facts.toUtf8()).object();
  // Shows at most five entries. QJsonDocument writes only arrays and objects, so each value is
  // wrapped in an array of one element: 65 is printed as [65].
  const auto firstFew = [](const QJsonArray& a) {
    QStringList s;
    for (int i = 0; i < std::min<qsizetype>(a.size(), 5); ++i) s << QString::fromUtf8(QJsonDocument(QJsonArray{a[i]}).toJson(QJsonDocument::Compact));
    return s.join(' ').toStdString();
  };
  EXPECT_TRUE(r["missing"].toArray().isEmpty()) << "code points missing: " << firstFew(r["missing"].toArray());
  EXPECT_TRUE(r["advances"].toArray().isEmpty()) << "advances differ: " << firstFew(r["advances"].toArray());
  EXPECT_TRUE(r["areas"].toArray().isEmpty()) << "areas differ: " << firstFew(r["areas"].toArray());

  QStringList equal, listed;
  const QJsonObject src = r["source"].toObject(), exp = r["exported"].toObject();
  // Walks the source's keys, so a fact found only in the export is not compared. A key the export
  // lacks reads as undefined, differs from the source's value and must be explained like any other
  // difference.
  for (auto it = src.begin(); it != src.end(); ++it) {
    const QJsonValue got = exp[it.key()];
    if (got == it.value()) {
      equal << it.key();
      continue;
    }
    const QString why = knownDifference(it.key(), src, exp);
    const QString shown = QStringLiteral("%1 %2 -> %3")
                              .arg(it.key(), QString::fromUtf8(QJsonDocument(QJsonArray{it.value()}).toJson(QJsonDocument::Compact)),
                                   QString::fromUtf8(QJsonDocument(QJsonArray{got}).toJson(QJsonDocument::Compact)));
    EXPECT_FALSE(why.isEmpty()) << GetParam().file << ": " << shown.toStdString();
    listed << shown + (why.isEmpty() ? QString() : " (" + why + ")");
  }
  // The c_str() and qPrintable pointers belong to temporaries that live until printf returns, so
  // these expressions cannot be moved out into plain char pointers.
  std::printf("[round trip] %s: %d code points; %d missing, %d advances and %d areas differ (%d compared by filled "
              "area after merged overlaps, %d small ones within the rounding to whole units: %s); equal: %s; "
              "differing: %s\n",
              GetParam().file, r["codePoints"].toInt(), int(r["missing"].toArray().size()),
              int(r["advances"].toArray().size()), int(r["areas"].toArray().size()), r["mergedOverlaps"].toInt(),
              int(r["rounded"].toArray().size()), firstFew(r["rounded"].toArray()).c_str(),
              qPrintable(equal.join(',')), listed.isEmpty() ? "none" : qPrintable(listed.join("; ")));
  std::fflush(stdout);
}

// GoogleTest takes only letters, digits and underscores in a parameter name and needs each to be
// unique: NotoSans-Regular.ttf becomes NotoSansRegular.
std::string testName(const ::testing::TestParamInfo<RealFont>& info) {
  return QString::fromLatin1(info.param.file).section('.', 0, 0).remove('-').toStdString();
}

INSTANTIATE_TEST_SUITE_P(DejaVu, RoundTrip, ::testing::ValuesIn(fontsIn(kDejaVu)),
                         testName);
INSTANTIATE_TEST_SUITE_P(Cantarell, RoundTrip, ::testing::ValuesIn(fontsIn(kCantarell)),
                         testName);
INSTANTIATE_TEST_SUITE_P(Noto, RoundTrip, ::testing::ValuesIn(fontsIn(kNoto, kNotoSample)),
                         testName);

}  // namespace
