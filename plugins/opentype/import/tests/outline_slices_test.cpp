// A large PostScript-flavoured font is read by several runs of the outline tool at once, each over
// a range of glyph IDs: the font that comes out must be the one a single run gives, whatever the
// number of runs, and a run that fails must fail the import as a single failing run does.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include "core/model/VQModel.h"
#include "plugins/opentype/import/VQOtfImporter.h"
#include "plugins/opentype/import/tests/import_test_util.h"
#include "plugins/opentype/t1source/VQExternalTools.h"

using namespace importtest;

namespace {

// Everything the outline step gives: the font's and master's values, then every glyph's name,
// values, width, contours node by node, hints and components, in glyph order.
QString outlineDump(const VQFont& font) {
  QString out;
  QTextStream s(&out);
  auto parameters = [&s](const VQCustomParameterList& list) {
    for (const auto& p : list.customParameters())
      s << "  " << p->name() << " = " << QJsonDocument(QJsonObject::fromVariantMap({{"v", p->customValue()}})).toJson(QJsonDocument::Compact) << '\n';
  };
  s << "upm " << font.unitsPerEm() << " family " << font.familyName() << '\n';
  parameters(font);
  for (const auto& master : font.fontMasters()) {
    s << "master\n";
    for (QPointF z : master->alignmentZones()) s << "  zone " << z.x() << ' ' << z.y() << '\n';
    for (double v : master->verticalStems()) s << "  vstem " << v << '\n';
    for (double h : master->horizontalStems()) s << "  hstem " << h << '\n';
    parameters(*master);
  }
  for (const auto& glyph : font.vezozu()) {
    s << "glyph " << glyph->name() << ' ' << glyph->unicodes().join(u',') << '\n';
    for (const auto& layer : glyph->layerList()) {
      s << " layer " << (layer->layerId() == font.fontMasters()[0]->id()) << " width " << layer->width() << '\n';
      for (const auto& path : layer->paths()) {
        s << "  path " << path->closed();
        for (const auto& node : path->nodes())
          s << ' ' << node->position().x() << ',' << node->position().y() << ',' << node->type() << ',' << node->connection();
        s << '\n';
      }
      for (const auto& hint : layer->hints())
        s << "  hint " << QJsonDocument(QJsonObject::fromVariantMap(hint->dict())).toJson(QJsonDocument::Compact) << '\n';
      for (const auto& component : layer->components()) {
        const VQTransform& t = component->transform();
        s << "  component " << component->componentName() << ' ' << t.m11 << ' ' << t.m12 << ' ' << t.m21 << ' ' << t.m22
          << ' ' << t.tX << ' ' << t.tY << '\n';
      }
    }
  }
  s.flush();
  return out;
}

// A part of Noto Sans CJK's first face (CID-keyed, several font dictionaries), made once per run.
QString cjkPart() {
  static QTemporaryDir dir;
  static const QString path = [] {
    const QString cjk = QStringLiteral("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc");
    if (!QFileInfo::exists(cjk) || !hasFontTools()) return QString();
    const QString out = dir.filePath(QStringLiteral("cjk-slices.otf"));
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-m"), QStringLiteral("fontTools.subset"), cjk, QStringLiteral("--font-number=0"),
             QStringLiteral("--gids=0-700,14000-14300,60000-60300"), QStringLiteral("--glyph-names"),
             QStringLiteral("--notdef-outline"), QStringLiteral("--output-file=") + out});
    return p.waitForFinished(300000) && p.exitCode() == 0 && QFileInfo::exists(out) ? out : QString();
  }();
  return path;
}

struct SlicedFont {
  const char* label;
  const char* path;  // "cjk" for the CJK part
};
void PrintTo(const SlicedFont& f, std::ostream* os) { *os << f.label; }

QString pathOf(const SlicedFont& f) {
  return QLatin1String(f.path) == QLatin1String("cjk") ? cjkPart() : QString::fromLatin1(f.path);
}

// Restores the rule for later tests.
struct SlicesFixed {
  explicit SlicesFixed(int n) { VQOtfImporter::setOutlineSlices(n); }
  ~SlicesFixed() { VQOtfImporter::setOutlineSlices(0); }
};

class OutlineSlices : public ::testing::TestWithParam<SlicedFont> {};

TEST_P(OutlineSlices, AnyNumberOfRunsGivesTheFontOneRunGives) {
  const QString path = pathOf(GetParam());
  if (path.isEmpty() || !QFileInfo::exists(path)) GTEST_SKIP() << GetParam().label << " is not installed (or no fontTools)";
  QString single;
  {
    SlicesFixed one(1);
    platform::Error error;
    auto font = importFont(path, &error);
    ASSERT_TRUE(font) << error.localizedDescription().toStdString();
    single = outlineDump(*font);
  }
  ASSERT_GT(single.count(QLatin1String("\nglyph ")), 100);
  // Uneven ranges, a range of one glyph's neighbours, more runs than the rule would choose.
  for (int slices : {2, 3, 7, 16}) {
    SlicesFixed fixed(slices);
    platform::Error error;
    auto font = importFont(path, &error);
    ASSERT_TRUE(font) << slices << ": " << error.localizedDescription().toStdString();
    const QString sliced = outlineDump(*font);
    if (sliced != single) {
      // The first line that differs says more than two long texts.
      const QStringList a = single.split(u'\n'), b = sliced.split(u'\n');
      qsizetype i = 0;
      while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
      FAIL() << slices << " runs differ at line " << i << ":\n  one run:  " << a.value(i).left(300).toStdString()
             << "\n  " << slices << " runs: " << b.value(i).left(300).toStdString();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(RealFonts, OutlineSlices,
                         ::testing::Values(SlicedFont{"Cantarell", "/usr/share/fonts/opentype/cantarell/Cantarell-Regular.otf"},
                                           SlicedFont{"C059", "/usr/share/fonts/opentype/urw-base35/C059-Roman.otf"},
                                           SlicedFont{"NotoSansCJKPart", "cjk"}));

// A wrapper of the outline tool that fails the runs over one range: the first, or a later one.
TEST(OutlineSlicesFailing, AnyFailingRunFailsTheImportAndLeavesNoVezozu) {
  const QString path = QStringLiteral("/usr/share/fonts/opentype/cantarell/Cantarell-Regular.otf");
  if (!QFileInfo::exists(path)) GTEST_SKIP() << "Cantarell is not installed";
  VQExternalTools::setToolsFolder(QStringLiteral(MORVANE_TOOLS_DIR));
  const QString tx = VQFontImporter::outlineToolPath();
  ASSERT_FALSE(tx.isEmpty());
  QTemporaryDir dir;
  struct Case {
    const char* failing;  // a pattern for the range argument of the run that fails; empty: none
    int slices;
    bool succeeds;
  };
  for (const Case& c : {Case{"", 3, true}, Case{"0-", 3, false}, Case{"[1-9]", 3, false}, Case{"[1-9]", 1, true}}) {
    SCOPED_TRACE(std::string(c.failing) + " / " + std::to_string(c.slices));
    const QString wrapper = dir.filePath(QStringLiteral("tx-%1-%2").arg(c.slices).arg(QString::fromLatin1(c.failing).size()));
    QFile f(wrapper);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    QTextStream w(&f);
    // Fails (after some output, as a tool that stops midway) when an argument starts as given: a
    // range starting at 0 is the first run's, one starting with another digit a later run's.
    w << "#!/bin/sh\nfor a in \"$@\"; do case \"$a\" in " << (c.failing[0] ? c.failing : "no-such-range") << "*) \""
      << tx << "\" \"$@\" | head -c 20000; exit 4;; esac; done\nexec \"" << tx << "\" \"$@\"\n";
    w.flush();
    f.close();
    f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    SlicesFixed fixed(c.slices);
    auto font = std::make_shared<VQFont>();
    VQOtfImporter importer(font, QUrl::fromLocalFile(path));
    importer.setTxPath(wrapper);
    platform::Error error;
    ASSERT_TRUE(importer.readInfoError(&error));
    ASSERT_TRUE(importer.readMetricsError(&error));
    const bool read = importer.readGlyphDataError(&error);
    EXPECT_EQ(read, c.succeeds);
    if (c.succeeds) {
      EXPECT_GT(font->countOfVezozu(), 100u);
    } else {
      EXPECT_EQ(font->countOfVezozu(), 0u);
      EXPECT_TRUE(error.localizedDescription().contains(QLatin1String("exit status 4")) ||
                  error.localizedRecoverySuggestion().contains(QLatin1String("exit status 4")))
          << error.localizedDescription().toStdString();
    }
  }
}

// Which fonts the rule reads in several runs: none below two slices' worth of glyphs, and never
// more runs than eight.
TEST(OutlineSlicesRule, SmallFontsAreReadInOneRun) {
  VQOtfImporter::setOutlineSlices(0);
  for (int count : {0, 1, 300, 8191}) EXPECT_EQ(VQOtfImporter::outlineSlices(count), 1) << count;
  for (int count : {8192, 65535}) {
    const int n = VQOtfImporter::outlineSlices(count);
    EXPECT_GE(n, 1);
    EXPECT_LE(n, 8);
  }
  VQOtfImporter::setOutlineSlices(5);
  EXPECT_EQ(VQOtfImporter::outlineSlices(10), 5);
  VQOtfImporter::setOutlineSlices(0);
}

}  // namespace
