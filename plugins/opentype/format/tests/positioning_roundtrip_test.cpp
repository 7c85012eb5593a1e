// Positioning and substitution of real fonts kept through import and export: each face of the table
// is opened, exported as CFF and as TrueType (the compiler must take the imported features), the
// exports pass ots-sanitize, and hb-shape gives the source and each export the same glyphs (matched
// by outline), clusters, advances and offsets for the face's sample texts. A difference the table
// lists, with its reason, is allowed; any other fails. The faces named "Long" run under the ctest
// label `long`.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <algorithm>

#include "core/model/VQModel.h"
#include "plugins/opentype/export/VQExportInstanceOperation.h"
#include "plugins/opentype/export/tests/export_test_util.h"
#include "plugins/opentype/format/MorvaneFileFormatOTF.h"
#include "plugins/opentype/t1source/VQExternalTools.h"

namespace {

struct Face {
  const char* path;
  // Code points in hexadecimal, comma-separated, one text each.
  std::vector<const char*> texts;
  // Texts allowed to shape otherwise, each with the reason.
  std::vector<std::pair<const char*, const char*>> known = {};
  // An export error allowed (its text, the reason): that export is then not compared.
  std::pair<const char*, const char*> refusal = {nullptr, nullptr};
  // A text the import's warning must hold, when it must warn.
  const char* warning = nullptr;
};

void PrintTo(const Face& f, std::ostream* os) { *os << f.path; }

// Decomposed accented Latin (a base with a precomposed form and bases without), kerning pairs.
const std::vector<const char*> kLatin{"0061,0301", "0078,0301", "0071,0303,0301", "0041,030A", "0041,0056,0054,006F",
                                      "0059,002E,0020,0066,0301"};
// Reph, virama, conjuncts, vowel signs and marks above and below.
const std::vector<const char*> kDevanagari{"0930,094D,0915", "0915,094D", "0915,094D,0937", "0930,094D,0915,093F,0902",
                                           "0915,0941,0901", "0926,094D,0935,093F", "0915,093C,0943"};
// Points on letters, dagesh and shin dot, a cantillation mark.
const std::vector<const char*> kHebrew{"05E9,05C1,05B8,05DC,05D5,05B9,05DD", "05D1,05BC,05B0", "05D9,05B4,05E9,05B0,05C2",
                                       "05DC,0591,05B7"};
const std::vector<const char*> kMyanmar{"1019,103C,1014,103A,1019,102C", "1000,103B,1031,102C,1004,103A,1038",
                                        "1015,102F,1036", "101E,1039,101E", "1000,103A,102B,1000", "1000,102B,102B,1000"};

const char* const kSourceClasses =
    "the source's GDEF classes some combining marks as bases, so a mark after one attaches to nothing; the export "
    "classes glyphs by their categories, which do not yet follow the source's classes on import";
const char* const kContextualKern =
    "the contextual kerning is kept, but it skips marks outside one mark-attachment class, and the export classes the "
    "tall aa a mark where the source classes it a base (nor does it keep the tall aa's advance)";
const char* const kSpacingMarks =
    "the export gives marks zero advance, also those the source gives an advance (its GDEF classes them as bases), until "
    "the import keeps the source's classes";

const std::vector<Face> kFaces{
    {"/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
     kLatin,
     {{"0071,0303,0301", kSourceClasses}},
     {"invalid path in glyph: uni2080", "the TrueType writer refuses a contour of off-curve points only"}},
    {"/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf", kDevanagari},
    {"/usr/share/fonts/truetype/noto/NotoSansHebrew-Regular.ttf", kHebrew},
    {"/usr/share/fonts/truetype/noto/NotoSansMyanmar-Regular.ttf",
     kMyanmar,
     {{"1019,103C,1014,103A,1019,102C", kSpacingMarks},
      {"1000,103B,1031,102C,1004,103A,1038", kSpacingMarks},
      {"1000,103A,102B,1000", kContextualKern},
      {"1000,102B,102B,1000", kContextualKern}}},
    // ".null" is a name the compiler refuses: the rules and classes naming it are left out.
    {"/usr/share/fonts/opentype/freefont/FreeSerif.otf",
     {"0061,0301", "0078,0301", "0930,094D,0915", "0915,094D,0937"},
     {},
     {nullptr, nullptr},
     "The feature compiler does not accept the glyph name \u201c.null\u201d."},
};

const std::vector<Face> kLongFaces{
    {"/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf", kLatin, {{"0071,0303,0301", kSourceClasses}}},
    {"/usr/share/fonts/truetype/liberation2/LiberationSerif-Italic.ttf", kLatin},
    {"/usr/share/fonts/truetype/noto/NotoSerifDevanagari-Regular.ttf", kDevanagari},
    {"/usr/share/fonts/truetype/noto/NotoSerifHebrew-Regular.ttf", kHebrew},
    {"/usr/share/fonts/truetype/noto/NotoSansMyanmar-Bold.ttf",
     kMyanmar,
     {{"1019,103C,1014,103A,1019,102C", kSpacingMarks},
      {"1000,103B,1031,102C,1004,103A,1038", kSpacingMarks},
      {"1000,103A,102B,1000", kContextualKern},
      {"1000,102B,102B,1000", kContextualKern}}},
    {"/usr/share/fonts/truetype/noto/NotoSansBengali-Regular.ttf", {"09B0,09CD,0995", "0995,09CD,09B7", "0995,09BF", "0995,09CB"}},
    {"/usr/share/fonts/opentype/freefont/FreeSans.otf",
     {"0061,0301", "0078,0301", "0930,094D,0915", "05E9,05C1,05B8"},
     {{"05E9,05C1,05B8", kSourceClasses}}},
};

QString run(const QString& program, const QStringList& args, bool* ok) {
  QProcess p;
  p.start(program, args);
  const bool finished = p.waitForFinished(240000);
  *ok = finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  return QString::fromUtf8(p.readAllStandardOutput()) + QString::fromUtf8(p.readAllStandardError());
}

class Positioning : public ::testing::TestWithParam<Face> {};

TEST_P(Positioning, ShapesAsTheSource) {
  const Face& face = GetParam();
  const QString source = QString::fromLatin1(face.path);
  if (!QFileInfo::exists(source)) GTEST_SKIP() << face.path << " is not installed (scripts/setup installs it)";
  const QString sourceDir = qEnvironmentVariable("MORVANE_SOURCE_DIR");
  VQExternalTools::setToolsFolder(QStringLiteral(MORVANE_TOOLS_DIR));
  VQExportInstanceOperation::setResourcesFolder(sourceDir + "/plugins/opentype/features/resources");

  MorvaneFileFormatOTF plugin;
  platform::Error error;
  const QString type = source.endsWith(".otf") ? "public.opentype-font" : "public.truetype-ttf-font";
  std::shared_ptr<VQFont> font = plugin.fontFromURL(QUrl::fromLocalFile(source), type, &error);
  ASSERT_TRUE(font) << error.toString().toStdString();
  ASSERT_GT(font->countOfInstances(), 0u);
  if (face.warning) EXPECT_TRUE(error.localizedDescription().contains(QString::fromUtf8(face.warning))) << error.toString().toStdString();
  if (!error.isNull()) std::printf("[positioning] %s opens with a warning: %s\n", face.path, qPrintable(error.toString()));
  // Faces with many nodes ask for this before they export as CFF; subroutines are no subject here.
  font->setCustomParameter(QVariant(true), QStringLiteral("Disable Subroutines"));

  for (const bool ttf : {false, true}) {
    SCOPED_TRACE(ttf ? "TrueType" : "CFF");
    exporttest::Export ex;
    auto op = std::make_shared<VQExportInstanceOperation>(font, font->objectInInstancesAtIndex(0),
                                                          ttf ? VQFontFormatTTF : VQFontFormatOTF);
    op->setDelegate(ex.delegate);
    op->setTempPath(ex.dir.filePath("Temp"));
    op->setInstallFontURL(QUrl::fromLocalFile(ex.out));
    op->setRemoveOverlap(false);
    op->setAutohint(false);
    op->main();
    QCoreApplication::processEvents();
    const QStringList problems = ex.problems(false);
    if (!problems.isEmpty() && face.refusal.first &&
        std::all_of(problems.begin(), problems.end(), [&](const QString& p) { return p.contains(QLatin1String(face.refusal.first)); })) {
      std::printf("[positioning] %s as %s: not exported (%s): %s\n", face.path, ttf ? "TrueType" : "CFF", face.refusal.second,
                  qPrintable(problems.join("; ")));
      continue;
    }
    ASSERT_TRUE(problems.isEmpty()) << problems.join("\n").toStdString();
    const QStringList written = QDir(ex.out).entryList({"*.otf", "*.ttf"}, QDir::Files);
    ASSERT_EQ(written.size(), 1) << ex.problems(true).join("\n").toStdString();
    const QString exported = QDir(ex.out).filePath(written.first());
    // MORVANE_KEEP_EXPORTS names a folder that keeps the exports, to look at them afterwards.
    if (const QString keep = qEnvironmentVariable("MORVANE_KEEP_EXPORTS"); !keep.isEmpty())
      QFile::copy(exported, QDir(keep).filePath(QFileInfo(exported).completeBaseName() + (ttf ? "-TrueType." : "-CFF.") +
                                                QFileInfo(exported).suffix()));

    bool ok = false;
    const QString sanitized = run("ots-sanitize", {exported}, &ok);
    EXPECT_TRUE(ok) << sanitized.toStdString();

    QStringList args{sourceDir + "/plugins/opentype/format/tests/shaping_compare.py", source, exported};
    for (const char* text : face.texts) args << QString::fromLatin1(text);
    const QString out = run("/usr/bin/python3", args, &ok);
    ASSERT_TRUE(ok) << out.toStdString();
    const QJsonArray differences = QJsonDocument::fromJson(out.toUtf8()).array();
    QStringList listed;
    for (const QJsonValue& v : differences) {
      const QJsonObject d = v.toObject();
      const QString text = d["text"].toString();
      const char* why = nullptr;
      for (const auto& [knownText, reason] : face.known)
        if (text == QLatin1String(knownText)) why = reason;
      const QString shown = QStringLiteral("%1: %2\n  source:   %3\n  exported: %4")
                                .arg(text, d["why"].toString(), d["source"].toString(), d["exported"].toString());
      EXPECT_TRUE(why) << shown.toStdString();
      listed << shown + (why ? QStringLiteral(" (%1)").arg(QString::fromLatin1(why)) : QString());
    }
    std::printf("[positioning] %s as %s: %d texts, %d differ%s%s\n", face.path, ttf ? "TrueType" : "CFF",
                int(face.texts.size()), int(differences.size()), listed.isEmpty() ? "" : "\n", qPrintable(listed.join('\n')));
    std::fflush(stdout);
  }
}

std::string testName(const ::testing::TestParamInfo<Face>& info) {
  return QFileInfo(QString::fromLatin1(info.param.path)).completeBaseName().remove('-').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Faces, Positioning, ::testing::ValuesIn(kFaces), testName);
INSTANTIATE_TEST_SUITE_P(Long, Positioning, ::testing::ValuesIn(kLongFaces), testName);

}  // namespace
