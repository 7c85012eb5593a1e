// Glyph names, Unicode values and features on import: fonts without glyph names (post format 3)
// and with them, "ImportKeepVezozuNames" on and off; names derived from substitutions (smcp, a
// ligature, a chaining rule) and a variation sequence; features as feature code that feaLib
// compiles; import -> export -> import keeps names, Unicode values and kerning.
#include <array>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "core/model/VQModel.h"
#include "platform/UserDefaults.h"
#include "plugins/opentype/export/tests/export_test_util.h"
#include "plugins/opentype/import/VQOtfImporter.h"
#include "plugins/opentype/import/tests/import_test_util.h"

namespace {

QString namingScript() { return QStringLiteral(IMPORT_TESTS_DIR "/naming_fixtures.py"); }

QString namingFixtures() {
  static QTemporaryDir dir;
  static const bool made = [] {
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {namingScript(), dir.path()});
    return p.waitForFinished(120000) && p.exitCode() == 0;
  }();
  return made ? dir.path() : QString();
}

// Exports the font as an instance "Regular" through `ex`: the written file `fileName`, checked by
// ots-sanitize; empty (with the failure reported) when the export fails or writes no such file.
QString exportRegular(const std::shared_ptr<VQFont>& font, exporttest::Export& ex, const QString& fileName) {
  VQExportInstanceOperation::setResourcesFolder(exporttest::sourceFile(QStringLiteral("plugins/opentype/features/resources")));
  VQInstance* instance = exporttest::addInstance(*font, QStringLiteral("Regular"), 400);
  const bool exported = ex.run(font, instance);
  EXPECT_TRUE(exported) << ex.errors();
  const QString out = ex.font(fileName);
  EXPECT_TRUE(QFileInfo::exists(out)) << out.toStdString();
  if (!exported || !QFileInfo::exists(out)) return QString();
  exporttest::expectSanitized(out);
  return out;
}

struct NamingCase {
  const char* file;
  bool keep;
  // Names expected by glyph index 6 to 10 (smcp target, ligature, the two calt targets, VS17).
  std::vector<const char*> derived;
  const char* firstLetter;  // the name of glyph 1 (U+0061)
};

class Naming : public ::testing::TestWithParam<NamingCase> {};

TEST_P(Naming, NamesFollowTheFileAndTheSetting) {
  const NamingCase& c = GetParam();
  const QString dir = namingFixtures();
  ASSERT_FALSE(dir.isEmpty());
  importtest::KeepNames keep(c.keep);
  platform::Error error;
  auto font = importtest::importFont(dir + QLatin1Char('/') + QLatin1String(c.file), &error);
  ASSERT_TRUE(font) << error.toString().toStdString();
  ASSERT_EQ(font->countOfVezozu(), 12u);
  EXPECT_EQ(font->glyphAtIndex(1)->name(), QLatin1String(c.firstLetter));
  EXPECT_EQ(font->glyphAtIndex(1)->unicodes(), QStringList{QStringLiteral("0061")});
  for (size_t i = 0; i < c.derived.size(); ++i)
    EXPECT_EQ(font->glyphAtIndex(6 + i)->name(), QLatin1String(c.derived[i])) << "glyph " << 6 + i;
  // A glyph that was renamed keeps its file name in the note.
  VQGlyph* smcp = font->glyphAtIndex(6);
  if (smcp->name() == QLatin1String("a.smcp")) EXPECT_FALSE(smcp->note().isEmpty());
  // The glyph order parameter follows the setting.
  const VQCustomParameter* order = font->customParameterForKey(QStringLiteral("glyphOrder"));
  EXPECT_EQ(order != nullptr, c.keep);
  if (order) EXPECT_EQ(order->customValue().toStringList().value(6), QLatin1String(c.derived[0]));
  // Features: one per GSUB tag, named lookups as prefixes, kerning as kerning.
  for (const char* tag : {"smcp", "liga", "calt"}) {
    VQFeature* feature = font->featureForTag(QLatin1String(tag));
    ASSERT_TRUE(feature) << tag;
    EXPECT_TRUE(feature->code().contains(QStringLiteral("lookup "))) << feature->code().toStdString();
  }
  EXPECT_FALSE(font->featureForTag(QStringLiteral("kern")));
  EXPECT_GE(font->countOfFeaturePrefixes(), 4u);
  for (size_t i = 1; i < font->countOfFeaturePrefixes(); ++i)
    EXPECT_LT(font->featurePrefixes()[i - 1]->name(), font->featurePrefixes()[i]->name());
  // The calt prefix calls the single lookup by the glyphs' final names.
  QString all;
  for (const auto& p : font->featurePrefixes()) all += p->code();
  EXPECT_TRUE(all.contains(QStringLiteral("sub b by %1;").arg(QLatin1String(c.derived[2])))) << all.toStdString();
  const VQKerningTable* kerning = font->masterKerning(font->fontMasterAtIndex(0)->id());
  ASSERT_TRUE(kerning);
  VQGlyph* a = font->glyphAtIndex(1);
  VQGlyph* b = font->glyphAtIndex(2);
  EXPECT_EQ(kerning->value(a->id()).value(b->id()), -40);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, Naming,
    ::testing::Values(
        // No names in the file: derived names whatever the setting.
        NamingCase{"names3.ttf", true, {"a.smcp", "f_i", "b.calt0", "a.calt1", "a.uv017"}, "a"},
        NamingCase{"names3.ttf", false, {"a.smcp", "f_i", "b.calt0", "a.calt1", "a.uv017"}, "a"},
        // Names in the file: kept when the user keeps them, else derived too.
        NamingCase{"names2.ttf", true, {"glyph6", "glyph7", "glyph8", "glyph9", "glyph10"}, "a"},
        NamingCase{"names2.ttf", false, {"a.smcp", "f_i", "b.calt0", "a.calt1", "a.uv017"}, "a"}),
    [](const auto& info) {
      return std::string(QFileInfo(QLatin1String(info.param.file)).completeBaseName().toStdString()) +
             (info.param.keep ? "Keep" : "Nice");
    });

TEST(Naming, PlaceholderNames) {
  struct Case {
    const char* name;
    bool placeholder;
  } cases[] = {{"cid00012", true}, {"glyph12", true}, {"glyph0", false}, {"g12a", true},
               {"g0", false}, {"gravecomb", false}, {"glyph", false}, {"a.smcp", false}};
  for (const auto& c : cases) EXPECT_EQ(VQOtfImporter::_isTempGlyphName(QLatin1String(c.name)), c.placeholder) << c.name;
}

// An imported font exported and imported again keeps its names, Unicode values and kerning; the
// imported feature code compiles in the export.
TEST(Naming, ImportExportImport) {
  const QString dir = namingFixtures();
  ASSERT_FALSE(dir.isEmpty());
  importtest::KeepNames keep(false);
  platform::Error error;
  auto font = importtest::importFont(dir + QStringLiteral("/names3.ttf"), &error);
  ASSERT_TRUE(font) << error.toString().toStdString();
  font->setCustomParameter(true, QStringLiteral("Don't use Production Names"));
  exporttest::Export ex;
  const QString out = exportRegular(font, ex, QStringLiteral("NamingTest-Regular.otf"));
  ASSERT_FALSE(out.isEmpty());
  auto again = importtest::importFont(out, &error);
  ASSERT_TRUE(again) << error.toString().toStdString();
  for (const auto& glyph : font->vezozu()) {
    VQGlyph* other = again->glyphForName(glyph->name());
    if (glyph->name() == QLatin1String(".notdef")) continue;
    ASSERT_TRUE(other) << glyph->name().toStdString();
    EXPECT_EQ(other->unicodes(), glyph->unicodes()) << glyph->name().toStdString();
  }
  // The features came through the export: the smcp target still replaces a.
  QProcess p;
  p.start(QStringLiteral("/usr/bin/python3"), {namingScript(), QStringLiteral("roundtrip"), out});
  ASSERT_TRUE(p.waitForFinished(60000));
  const QJsonObject facts = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
  EXPECT_EQ(facts["kern"].toObject()["a b"].toInt(), -40) << QJsonDocument(facts).toJson().toStdString();
  EXPECT_EQ(facts["kern"].toObject()["B a"].toInt(), -70);
  const VQKerningTable* kerning = again->masterKerning(again->fontMasterAtIndex(0)->id());
  ASSERT_TRUE(kerning);
  EXPECT_EQ(kerning->value(again->glyphForName("a")->id()).value(again->glyphForName("b")->id()), -40);
  ASSERT_TRUE(again->featureForTag(QStringLiteral("smcp")));
  EXPECT_TRUE(again->featurePrefixes().size() >= 1);
}

QJsonObject markFacts(const QString& font) {
  QProcess p;
  p.start(QStringLiteral("/usr/bin/python3"), {namingScript(), QStringLiteral("marks"), font});
  if (!p.waitForFinished(60000) || p.exitCode() != 0) return {};
  return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// Lookups restricted to a mark-attachment class refer to one glyph class per class of the font:
// the export's compiler makes an attachment class of every class name it meets, so copies of one
// class in two lookups emptied the first copy or overlapped. Through the export every lookup keeps
// its marks and no mark is in two classes.
TEST(Naming, MarkAttachmentClassesSurviveTheExport) {
  const QString dir = namingFixtures();
  ASSERT_FALSE(dir.isEmpty());
  importtest::KeepNames keep(true);
  platform::Error error;
  const QString source = dir + QStringLiteral("/marks.ttf");
  auto font = importtest::importFont(source, &error);
  ASSERT_TRUE(font) << error.toString().toStdString();
  QStringList classes;
  for (const auto& c : font->classes())
    if (c->name().startsWith(QLatin1String("MarkAttachClass"))) classes << c->code();
  classes.sort();
  EXPECT_EQ(classes, (QStringList{QStringLiteral("acutecomb gravecomb"), QStringLiteral("dotbelowcomb")}));
  for (const auto& p : font->featurePrefixes()) EXPECT_FALSE(p->code().contains(QLatin1String(" = ["))) << p->code().toStdString();

  exporttest::Export ex;
  const QString out = exportRegular(font, ex, QStringLiteral("MarkClasses-Regular.otf"));
  ASSERT_FALSE(out.isEmpty());
  const QJsonObject before = markFacts(source), after = markFacts(out);
  ASSERT_FALSE(before.isEmpty());
  EXPECT_EQ(after["features"], before["features"]) << QJsonDocument(after).toJson().toStdString();
  EXPECT_EQ(after["repeated"].toArray().size(), 0) << QJsonDocument(after).toJson().toStdString();
}

// Feature parameters come in as feature code (a size feature of its own) and go out through the
// export: the size range, the stylistic set's names and the character variant's labels and
// characters read back by fontTools as the source has them.
TEST(Naming, FeatureParametersSurviveImportAndExport) {
  QTemporaryDir dir;
  const QString script = QStringLiteral(IMPORT_TESTS_DIR "/../../../../fonttools/tests/layout_reference.py");
  const QString source = dir.filePath(QStringLiteral("params.ttf"));
  bool ok = false;
  exporttest::runProgram(QStringLiteral("/usr/bin/python3"), {script, QStringLiteral("params"), source}, &ok);
  ASSERT_TRUE(ok);
  importtest::KeepNames keep(true);
  platform::Error error;
  auto font = importtest::importFont(source, &error);
  ASSERT_TRUE(font) << error.toString().toStdString();
  const VQFeature* size = font->featureForTag(QStringLiteral("size"));
  ASSERT_TRUE(size);
  EXPECT_TRUE(size->code().startsWith(QLatin1String("parameters 10.0 3 80 139;\n"))) << size->code().toStdString();
  ASSERT_TRUE(font->featureForTag(QStringLiteral("ss01")));
  EXPECT_TRUE(font->featureForTag(QStringLiteral("ss01"))->code().startsWith(QLatin1String("featureNames {\n")));

  exporttest::Export ex;
  const QString out = exportRegular(font, ex, QStringLiteral("ParamsTest-Regular.otf"));
  ASSERT_FALSE(out.isEmpty());
  const QString before = exporttest::runProgram(QStringLiteral("/usr/bin/python3"), {script, QStringLiteral("params-of"), source}, &ok);
  ASSERT_TRUE(ok) << before.toStdString();
  const QString after = exporttest::runProgram(QStringLiteral("/usr/bin/python3"), {script, QStringLiteral("params-of"), out}, &ok);
  ASSERT_TRUE(ok) << after.toStdString();
  ASSERT_EQ(QJsonDocument::fromJson(before.toUtf8()).object()["GSUB"].toObject().size(), 2) << before.toStdString();
  EXPECT_EQ(QJsonDocument::fromJson(after.toUtf8()), QJsonDocument::fromJson(before.toUtf8()))
      << before.toStdString() << "\n" << after.toStdString();
}

// The font imported with nice names on one thread ([0]) and on several ([1]); null, with the
// failure reported, where an import fails.
std::array<std::shared_ptr<VQFont>, 2> importOnOneThreadAndOnMany(const QString& path) {
  importtest::KeepNames keep(false);
  struct Restore {
    ~Restore() { VQOtfImporter::setNamingThreads(-1); }
  } restore;
  std::array<std::shared_ptr<VQFont>, 2> fonts;
  for (int mode : {0, 1}) {
    VQOtfImporter::setNamingThreads(mode);
    platform::Error error;
    fonts[size_t(mode)] = importtest::importFont(path, &error);
    EXPECT_TRUE(fonts[size_t(mode)]) << error.toString().toStdString();
  }
  return fonts;
}

// Large fonts name their glyphs with the glyph database read on several threads: the names,
// values, notes, classes, references and features are those of the work done on one thread.
TEST(NamingThreads, SameResultOnOneThreadAndOnMany) {
  const QString path = QStringLiteral("/usr/share/fonts/truetype/noto/NotoSansSignWriting-Regular.ttf");
  if (!QFileInfo::exists(path)) GTEST_SKIP() << "Noto Sans SignWriting is not installed";
  const auto fonts = importOnOneThreadAndOnMany(path);
  ASSERT_TRUE(fonts[0] && fonts[1]);
  const VQFont &one = *fonts[0], &many = *fonts[1];
  ASSERT_GT(one.countOfVezozu(), 16384u);
  ASSERT_EQ(many.countOfVezozu(), one.countOfVezozu());
  auto fields = [](const VQGlyph& g) {
    QStringList f{g.name(), g.unicodes().join(u','), g.note(), g.category(), g.subCategory(), g.script(), g.production()};
    for (const auto& layer : g.layerList())
      for (const auto& component : layer->components()) f << component->componentName();
    return f;
  };
  int renamed = 0;
  for (size_t i = 0; i < one.countOfVezozu(); ++i) {
    const QStringList a = fields(*one.glyphAtIndex(i)), b = fields(*many.glyphAtIndex(i));
    ASSERT_EQ(b, a) << "glyph " << i;
    renamed += !a[2].isEmpty();
  }
  // The font exercises the naming: most glyphs were renamed (the note keeps the file's name).
  EXPECT_GT(renamed, 30000);
  ASSERT_EQ(many.countOfFeatures(), one.countOfFeatures());
  for (size_t i = 0; i < one.countOfFeatures(); ++i) EXPECT_EQ(many.features()[i]->code(), one.features()[i]->code());
  ASSERT_EQ(many.countOfFeaturePrefixes(), one.countOfFeaturePrefixes());
  for (size_t i = 0; i < one.countOfFeaturePrefixes(); ++i)
    EXPECT_EQ(many.featurePrefixes()[i]->code(), one.featurePrefixes()[i]->code());
}

// Every glyph of `many` named, noted and classed as in `one`.
void expectNamedAlike(const VQFont& one, const VQFont& many) {
  for (size_t i = 0; i < one.countOfVezozu(); ++i) {
    const VQGlyph &a = *one.glyphAtIndex(i), &b = *many.glyphAtIndex(i);
    ASSERT_EQ(QStringList({b.name(), b.note(), b.category(), b.subCategory()}),
              QStringList({a.name(), a.note(), a.category(), a.subCategory()}))
        << "glyph " << i;
  }
}

// A glyph's expected name.
struct Expected {
  size_t index;
  const char* name;
};

// Ligature subtables of the second naming pass are worked out on other threads one subtable
// ahead, from the names as they stand before the subtable before them is named: where that
// subtable renames their components, the names come from the new names, as on one thread.
TEST(NamingThreads, LigaturesWorkedOutAheadNameAsOneThread) {
  const QString dir = namingFixtures();
  ASSERT_FALSE(dir.isEmpty()) << "fixtures not made";
  const QString path = dir + QStringLiteral("/ligatures.ttf");
  const auto fonts = importOnOneThreadAndOnMany(path);
  ASSERT_TRUE(fonts[0] && fonts[1]);
  const VQFont &one = *fonts[0], &many = *fonts[1];
  ASSERT_EQ(one.countOfVezozu(), 2509u);
  ASSERT_EQ(many.countOfVezozu(), one.countOfVezozu());
  expectNamedAlike(one, many);
  // Glyph 27 + 2k joins three letters, 1379 + 26x + y two letters; glyph 2506 is named by the
  // chaining rule, and 2507 and 2508 join it and b or c.
  for (const Expected& e : {Expected{27, "a_a_a"}, Expected{28, "a_a_b"}, Expected{80, "b_a_b"}, Expected{1379, "a_a"},
                            Expected{1406, "b_b"}, Expected{2506, "a.calt0"}, Expected{2507, "a.calt0_b"},
                            Expected{2508, "a.calt0_c"}})
    EXPECT_EQ(many.glyphAtIndex(e.index)->name().toStdString(), e.name) << "glyph " << e.index;
}

// A ligature's component read while it is a placeholder and named later in the same subtable is
// read again after that: the ligature after the naming is named from the new name, as on one
// thread, and the one before is not.
TEST(NamingThreads, LigatureComponentNamedWithinItsSubtableIsReadAgain) {
  const QString dir = namingFixtures();
  ASSERT_FALSE(dir.isEmpty()) << "fixtures not made";
  const auto fonts = importOnOneThreadAndOnMany(dir + QStringLiteral("/ligatures_within.ttf"));
  ASSERT_TRUE(fonts[0] && fonts[1]);
  const VQFont &one = *fonts[0], &many = *fonts[1];
  ASSERT_EQ(one.countOfVezozu(), 1383u);
  ASSERT_EQ(many.countOfVezozu(), one.countOfVezozu());
  expectNamedAlike(one, many);
  // Glyph 1381 joins b and glyph 5 while glyph 5 is a placeholder; glyph 5 joins a.smcp and c;
  // 1382 joins d and glyph 5 after that.
  for (const Expected& e : {Expected{4, "a.smcp"}, Expected{5, "a.smcp_c"}, Expected{1381, "glyph01381"},
                            Expected{1382, "d_a.smcp_c"}})
    for (const VQFont* font : {&one, &many})
      EXPECT_EQ(font->glyphAtIndex(e.index)->name().toStdString(), e.name)
          << "glyph " << e.index << (font == &one ? " one thread" : " several");
}

// With the naming on several threads, the names single substitutions are expected to give and
// their database entries are made ahead from the names before the pass (and for a name earlier
// lookups took, from the free variant the font is expected to give); a pair whose source an
// earlier lookup renamed, whose target an earlier pair named (or left alone), or whose name
// earlier lookups took is named as on one thread. A glyph a pair named counts as named (and
// classified) for the later pairs of its subtable.
TEST(NamingThreads, SingleSubstitutionsWorkedOutAheadNameAsOneThread) {
  const QString dir = namingFixtures();
  ASSERT_FALSE(dir.isEmpty()) << "fixtures not made";
  const auto fonts = importOnOneThreadAndOnMany(dir + QStringLiteral("/singles.ttf"));
  ASSERT_TRUE(fonts[0] && fonts[1]);
  const VQFont &one = *fonts[0], &many = *fonts[1];
  ASSERT_EQ(one.countOfVezozu(), 14u);
  ASSERT_EQ(many.countOfVezozu(), one.countOfVezozu());
  struct Expected {
    size_t index;
    const char* name;
    const char* note;
  };
  for (const Expected& e : {Expected{4, "a.smcp", "glyph00004"}, Expected{5, "b.smcp", "glyph00005"},
                            Expected{6, "a.smcp.ss01", "glyph00006"}, Expected{7, "a.ss02", "glyph00007"},
                            Expected{8, "a.ss02.001", "a.ss02"}, Expected{9, "b.ss03", "glyph00009"},
                            Expected{10, "c.ss02", "glyph00010"}, Expected{11, "a.ss02.002", "a.ss02"},
                            Expected{12, "a.ss04", "glyph00012"}, Expected{13, "a.ss04.ss04", "glyph00013"}})
    for (const VQFont* font : {&one, &many}) {
      const VQGlyph& g = *font->glyphAtIndex(e.index);
      EXPECT_EQ((g.name() + u' ' + g.note()).toStdString(), std::string(e.name) + ' ' + e.note)
          << "glyph " << e.index << (font == &one ? " one thread" : " several");
    }
  auto fields = [](const VQGlyph& g) {
    return QStringList({g.name(), g.note(), g.category(), g.subCategory(), g.script(), g.production()}).join(u'|').toStdString();
  };
  for (size_t i = 0; i < one.countOfVezozu(); ++i) EXPECT_EQ(fields(*many.glyphAtIndex(i)), fields(*one.glyphAtIndex(i))) << "glyph " << i;
}

}  // namespace
