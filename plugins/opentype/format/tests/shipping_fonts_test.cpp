// Fonts of Debian's font packages that showed faults once, and every face of their families (Lato,
// Liberation): each is imported and exported as CFF or as TrueType, and the export is held against
// outside readers. ots-sanitize accepts it; fontTools finds in its character map exactly the
// document's Unicode values (second values of a glyph included) and the source's code points;
// HarfBuzz kerns sample text as it kerns it with the source; and contours of off-curve points only
// come back point for point.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <map>

#include "core/model/VQModel.h"
#include "plugins/opentype/export/VQExportInstanceOperation.h"
#include "plugins/opentype/export/tests/export_test_util.h"
#include "plugins/opentype/format/MorvaneFileFormatOTF.h"
#include "plugins/opentype/t1source/VQExternalTools.h"

namespace {

struct ShippingCase {
  const char* path;
  bool trueType;
  // Text HarfBuzz must shape with the export as with the source (advances and offsets); may be empty.
  const char* text;
  // A code point whose glyph's TrueType contours must come back as the source has them; may be empty.
  const char* contourCode;
};

void PrintTo(const ShippingCase& c, std::ostream* os) { *os << c.path << (c.trueType ? " as TrueType" : " as CFF"); }

const char* const kKernText = "AVATAR Tobacco WAVE Ty, P. LT Fly Vowel \u201CYes\u201D r.";

const ShippingCase kCases[] = {
    // Kerning that overflowed 16-bit lookup offsets; space with 0020 and 00A0, hyphen with three values.
    {"/usr/share/fonts/truetype/lato/Lato-Regular.ttf", false, kKernText, ""},
    {"/usr/share/fonts/truetype/lato/Lato-Regular.ttf", true, kKernText, ""},
    {"/usr/share/fonts/truetype/lato/Lato-Semibold.ttf", false, kKernText, ""},
    // The inner contour of U+2080 is eight off-curve points.
    {"/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf", true, kKernText, "2080"},
    {"/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf", false, "", ""},
    // Eighty glyphs with two Unicode values each (an Arabic letter and its presentation form).
    {"/usr/share/fonts/truetype/noto/NotoNaskhArabic-Bold.ttf", false, "", ""},
    {"/usr/share/fonts/truetype/noto/NotoNaskhArabic-Bold.ttf", true, "", ""},
    {"/usr/share/fonts/truetype/noto/NotoKufiArabic-Regular.ttf", false, "", ""},
};

// HarfBuzz's glyph advances and offsets for a text, without glyph ids (the export numbers its
// glyphs its own way).
QJsonArray shaped(const QString& font, const QString& text) {
  bool ok = false;
  const QString out = exporttest::runProgram("hb-shape", {font, text, "--output-format=json", "--no-glyph-names"}, &ok);
  QJsonArray positions;
  for (const QJsonValue& g : QJsonDocument::fromJson(out.toUtf8()).array()) {
    const QJsonObject o = g.toObject();
    positions.append(QJsonArray{o["cl"], o["ax"], o["dx"], o["dy"]});
  }
  return positions;
}

// The contour as a cyclic sequence, started at its smallest point: the same contour written from
// another start point compares equal.
QString canonicalContour(const QJsonArray& points) {
  QStringList texts;
  for (const QJsonValue& p : points) {
    const QJsonArray a = p.toArray();
    texts << QStringLiteral("%1,%2,%3").arg(a[0].toInt()).arg(a[1].toInt()).arg(a[2].toBool() ? "on" : "off");
  }
  QString best;
  for (qsizetype k = 0; k < texts.size(); ++k) {
    const QString rotated = (texts.mid(k) + texts.mid(0, k)).join(' ');
    if (best.isEmpty() || rotated < best) best = rotated;
  }
  return best;
}

class Shipping : public ::testing::TestWithParam<ShippingCase> {};

TEST_P(Shipping, ExportsAsTheSourceReads) {
  const ShippingCase& c = GetParam();
  const QString source = QString::fromLatin1(c.path);
  if (!QFileInfo::exists(source)) GTEST_SKIP() << c.path << " is not installed (scripts/setup installs it)";
  VQExternalTools::setToolsFolder(QStringLiteral(MORVANE_TOOLS_DIR));
  VQExportInstanceOperation::setResourcesFolder(exporttest::sourceFile("plugins/opentype/features/resources"));

  MorvaneFileFormatOTF plugin;
  platform::Error error;
  std::shared_ptr<VQFont> font = plugin.fontFromURL(QUrl::fromLocalFile(source), "public.truetype-ttf-font", &error);
  ASSERT_TRUE(font) << error.toString().toStdString();
  ASSERT_GT(font->countOfInstances(), 0u);

  // The document's own Unicode values: code point -> glyph name (a later glyph wins, as in the cmap).
  std::map<uint32_t, QString> expected;
  for (const auto& g : font->vezozu())
    if (g->exports())
      for (const QString& u : g->unicodes()) {
        bool ok = false;
        const uint32_t cp = u.toUInt(&ok, 16);
        if (ok && cp <= 0x10FFFE) expected[cp] = g->name();
      }

  exporttest::Export ex;
  auto op = std::make_shared<VQExportInstanceOperation>(font, font->objectInInstancesAtIndex(0),
                                                        c.trueType ? VQFontFormatTTF : VQFontFormatOTF);
  op->setDelegate(ex.delegate);
  op->setTempPath(ex.dir.filePath("Temp"));
  op->setInstallFontURL(QUrl::fromLocalFile(ex.out));
  op->setRemoveOverlap(true);
  op->setAutohint(false);
  op->main();
  QCoreApplication::processEvents();
  ASSERT_TRUE(ex.problems(false).isEmpty()) << ex.problems(false).join("\n").toStdString();
  const QStringList written = QDir(ex.out).entryList({c.trueType ? "*.ttf" : "*.otf"}, QDir::Files);
  ASSERT_EQ(written.size(), 1) << QDir(ex.out).entryList().join(' ').toStdString();
  const QString exported = QDir(ex.out).filePath(written.first());

  bool ok = false;
  const QString sanitized = exporttest::runProgram("ots-sanitize", {exported}, &ok);
  EXPECT_TRUE(ok) << sanitized.toStdString();

  QStringList args{exporttest::sourceFile("plugins/opentype/format/tests/shipping_facts.py"), source, exported};
  if (*c.contourCode) args << QString::fromLatin1(c.contourCode);
  const QString factsText = exporttest::runProgram("/usr/bin/python3", args, &ok);
  ASSERT_TRUE(ok) << factsText.toStdString();
  const QJsonObject facts = QJsonDocument::fromJson(factsText.toUtf8()).object();
  const QJsonObject sourceCmap = facts["source"]["cmap"].toObject(), exportedCmap = facts["exported"]["cmap"].toObject();

  // Exactly the document's code points, each glyph's values on one glyph of the export, and no two
  // glyphs of the document on one glyph of the export.
  QStringList missing, extra, split;
  std::map<QString, QString> exportedNameOf, documentNameOf;
  for (const auto& [cp, name] : expected) {
    const QString key = QStringLiteral("%1").arg(cp, 4, 16, QChar('0')).toUpper();
    if (!exportedCmap.contains(key)) {
      missing << key;
      continue;
    }
    const QString got = exportedCmap[key].toString();
    const auto [it, added] = exportedNameOf.try_emplace(name, got);
    const auto [back, addedBack] = documentNameOf.try_emplace(got, name);
    if (it->second != got || back->second != name) split << key + " " + name + "->" + got;
  }
  for (auto it = exportedCmap.begin(); it != exportedCmap.end(); ++it)
    if (!expected.count(it.key().toUInt(nullptr, 16))) extra << it.key();
  EXPECT_TRUE(missing.isEmpty()) << missing.size() << " code points of the document unmapped: "
                                 << missing.mid(0, 20).join(' ').toStdString();
  EXPECT_TRUE(extra.isEmpty()) << extra.size() << " code points mapped the document does not give: "
                               << extra.mid(0, 20).join(' ').toStdString();
  EXPECT_TRUE(split.isEmpty()) << split.mid(0, 20).join(", ").toStdString();
  // And what the source maps.
  QStringList notExported, notInSource;
  // The import never gives a glyph a control code (the source's U+0000 and U+000D glyphs).
  for (const QString& key : sourceCmap.keys())
    if (!exportedCmap.contains(key) && key.toUInt(nullptr, 16) >= 0x20) notExported << key;
  for (const QString& key : exportedCmap.keys())
    if (!sourceCmap.contains(key)) notInSource << key;
  EXPECT_TRUE(notExported.isEmpty()) << notExported.size() << " code points of the source unmapped: "
                                     << notExported.mid(0, 20).join(' ').toStdString();
  EXPECT_TRUE(notInSource.isEmpty()) << notInSource.size() << " code points the source does not map: "
                                     << notInSource.mid(0, 20).join(' ').toStdString();

  if (*c.text)
    EXPECT_EQ(QJsonDocument(shaped(exported, QString::fromUtf8(c.text))).toJson(QJsonDocument::Compact).toStdString(),
              QJsonDocument(shaped(source, QString::fromUtf8(c.text))).toJson(QJsonDocument::Compact).toStdString())
        << "HarfBuzz positions the text differently";

  if (*c.contourCode) {
    // As many contours, and those of off-curve points only point for point (the others may gain
    // implied on-curve points on the way through the outline preparation).
    const QString code = QString::fromLatin1(c.contourCode);
    const QJsonArray from = facts["source"]["contours"][code].toArray(), to = facts["exported"]["contours"][code].toArray();
    ASSERT_FALSE(from.isEmpty());
    EXPECT_EQ(from.size(), to.size());
    const auto offCurveOnly = [](const QJsonArray& contours) {
      QStringList out;
      for (const QJsonValue& contour : contours) {
        bool on = false;
        for (const QJsonValue& p : contour.toArray()) on = on || p.toArray()[2].toBool();
        if (!on) out << canonicalContour(contour.toArray());
      }
      out.sort();
      return out.join('\n').toStdString();
    };
    EXPECT_FALSE(offCurveOnly(from).empty());
    EXPECT_EQ(offCurveOnly(from), offCurveOnly(to)) << "the contours of U+" << c.contourCode << " differ";
  }
}

std::string caseName(const ::testing::TestParamInfo<ShippingCase>& info) {
  return QFileInfo(QString::fromLatin1(info.param.path)).completeBaseName().remove('-').toStdString() +
         (info.param.trueType ? "_TrueType" : "_CFF");
}

INSTANTIATE_TEST_SUITE_P(Fonts, Shipping, ::testing::ValuesIn(kCases), caseName);

// Every other face of the two families, both ways, with the kerning text.
std::vector<ShippingCase> familyFaces() {
  static std::vector<QByteArray> paths;  // the paths live as long as the test run
  std::vector<ShippingCase> out;
  for (const char* folder : {"/usr/share/fonts/truetype/lato/", "/usr/share/fonts/truetype/liberation2/"}) {
    for (const QString& file : QDir(QString::fromLatin1(folder)).entryList({"*.ttf"}, QDir::Files, QDir::Name)) {
      const QByteArray path = QByteArray(folder) + file.toLatin1();
      bool listed = false;
      for (const ShippingCase& c : kCases) listed = listed || path == c.path;
      if (listed) continue;
      paths.push_back(path);
    }
  }
  for (const QByteArray& path : paths)
    for (const bool trueType : {false, true}) out.push_back({path.constData(), trueType, kKernText, ""});
  return out;
}

INSTANTIATE_TEST_SUITE_P(Families, Shipping, ::testing::ValuesIn(familyFaces()), caseName);

}  // namespace
