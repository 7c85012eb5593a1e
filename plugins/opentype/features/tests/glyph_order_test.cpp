// Name checks and the glyph order and alias file.
#include "plugins/opentype/features/VQGlyphOrderFile.h"
#include "plugins/opentype/features/VQNameValidation.h"

#include "core/model/VQModel.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace morvane::features;

namespace {

struct NameCase {
  const char* name;
  bool valid;
  int pos;
};

class GlyphNameCheck : public ::testing::TestWithParam<NameCase> {};

TEST_P(GlyphNameCheck, AcceptsOnlyTheCompilerSafeCharacters) {
  const NameCase c = GetParam();
  const QString name = QString::fromUtf8(c.name);
  platform::Error error;
  EXPECT_EQ(checkValidGlyphName(name, &error), c.valid);
  if (c.valid) {
    EXPECT_TRUE(error.isNull());
    return;
  }
  EXPECT_EQ(error.domain(), "MorvaneErrorDomain");
  EXPECT_EQ(error.code(), 9063);
  EXPECT_EQ(error.localizedDescription(), "Illegal glyph name");
  EXPECT_EQ(error.localizedRecoverySuggestion(),
            QString::fromUtf8("The name of glyph \u201c%1\u201d contains an illegal character (at pos: %2)")
                .arg(name, QString::number(c.pos)));
  EXPECT_EQ(error.userInfo().value("GlyphError").toString(), name);
  EXPECT_TRUE(error.localizedRecoveryOptions().isEmpty());
  EXPECT_FALSE(error.userInfo().contains("Show"));
  // Without an error record the answer is the same.
  EXPECT_FALSE(checkValidGlyphName(name, nullptr));
}

INSTANTIATE_TEST_SUITE_P(
    Names, GlyphNameCheck,
    ::testing::Values(NameCase{"a.sc", true, 0}, NameCase{"uni0041", true, 0}, NameCase{"A-B_c.1", true, 0},
                      NameCase{"a b", false, 1}, NameCase{"\u00e9clair", false, 0}, NameCase{"A+", false, 1},
                      NameCase{"a/b", false, 1}, NameCase{"x%1", false, 1},NameCase{"\U0001F600x", false, 0}));

TEST(GlyphNameCheck, EmptyNameIsAMissingName) {
  for (const QString& name : {QString(), QString("")}) {
    platform::Error error;
    EXPECT_FALSE(checkValidGlyphName(name, &error));
    EXPECT_EQ(error.code(), 9065);
    EXPECT_EQ(error.localizedDescription(), "Illegal glyph name");
    EXPECT_EQ(error.localizedRecoverySuggestion(), "The font contains a glyph without a glyph name");
    EXPECT_FALSE(error.userInfo().contains("GlyphError"));
    EXPECT_TRUE(error.localizedRecoveryOptions().isEmpty());
  }
}

struct Attempter : platform::ErrorRecoveryAttempter {
  bool attemptRecoveryFromError(const platform::Error&, int) override { return true; }
};

TEST(GlyphNameCheck, RecoveryOptionsOnlyWithAnAttempter) {
  auto attempter = std::make_shared<Attempter>();
  platform::Error error;
  EXPECT_FALSE(checkValidGlyphName("a b", &error, attempter));
  EXPECT_EQ(error.localizedRecoveryOptions(), QStringList({"OK", "Show"}));
  EXPECT_EQ(error.userInfo().value("Show").toString(), "Show");
  EXPECT_EQ(error.recoveryAttempter(), attempter);
  platform::Error group;
  EXPECT_FALSE(checkValidGroupName("@MMK_R_a b", "x", &group, attempter));
  EXPECT_EQ(group.localizedRecoveryOptions(), QStringList({"OK", "Show"}));
}

struct GroupCase {
  const char* id;
  bool valid;
  int pos;
};

class GroupNameCheck : public ::testing::TestWithParam<GroupCase> {};

TEST_P(GroupNameCheck, ChecksOnlyThePartAfterThePrefix) {
  const GroupCase c = GetParam();
  const QString id = QString::fromUtf8(c.id);
  platform::Error error;
  EXPECT_EQ(checkValidGroupName(id, "A", &error), c.valid);
  if (c.valid) return;
  EXPECT_EQ(error.code(), 9063);
  EXPECT_EQ(error.localizedDescription(), "Illegal kerning group name");
  EXPECT_EQ(error.localizedRecoverySuggestion(),
            QString::fromUtf8("The glyph \u201cA\u201d has illegal character in the kerning group name: "
                              "\u201c%1\u201d (at pos: %2)")
                .arg(id)
                .arg(c.pos));
  EXPECT_EQ(error.userInfo().value("GlyphError").toString(), "A");
}

INSTANTIATE_TEST_SUITE_P(Groups, GroupNameCheck,
                         ::testing::Values(GroupCase{"@MMK_L_A.sc", true, 0}, GroupCase{"@MMK_R_a b", false, 1},
                                           GroupCase{"@MMK_L_", true, 0}, GroupCase{"@MMK_T_\u00c4", false, 0},
                                           GroupCase{"@MMK", true, 0}));

// ------------------------------------------------------------------------------------------
std::unique_ptr<VQFont> fontWith(std::initializer_list<std::pair<const char*, QStringList>> vezozu) {
  auto font = std::make_unique<VQFont>();
  for (const auto& [name, unicodes] : vezozu) {
    auto g = std::make_unique<VQGlyph>(QString::fromUtf8(name));
    g->unicodes_ = unicodes;
    font->addGlyph(std::move(g));
  }
  return font;
}

QString readFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll());
}

struct LineCase {
  const char* name;
  QStringList unicodes;
  bool production;
  const char* productionName;
  const char* line;
};

class GlyphOrderLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(GlyphOrderLine, WritesFinalWorkingAndUnicodeFields) {
  const LineCase c = GetParam();
  auto font = fontWith({{c.name, c.unicodes}});
  QTemporaryDir dir;
  VQGlyphOrderFile writer(font.get());
  writer.useProductionNames = c.production;
  writer.productionName = [&](const VQGlyph*) { return QString::fromUtf8(c.productionName); };
  platform::Error error;
  ASSERT_TRUE(writer.writeGOADBToPath(dir.filePath("GlyphOrderAndAliasDB"), &error));
  EXPECT_TRUE(error.isNull());
  EXPECT_EQ(readFile(dir.filePath("GlyphOrderAndAliasDB")), QString::fromUtf8(c.line));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, GlyphOrderLine,
    ::testing::Values(LineCase{"A", {"0041"}, true, "", "A\tA\tuni0041\n"},
                      LineCase{"grinningface", {"1F600"}, true, "", "grinningface\tgrinningface\tu1F600\n"},
                      LineCase{"a.sc", {}, true, "", "a.sc\ta.sc\n"},
                      LineCase{"a-cy", {"0430"}, false, "uni0430", "acy\ta-cy\tuni0430\n"},
                      LineCase{"a-cy", {"0430"}, true, "uni0430", "uni0430\ta-cy\tuni0430\n"},
                      LineCase{"short", {"41"}, false, "", "short\tshort\n"}));

TEST(GlyphOrderFile, SkipsNonExportingVezozuAndRecordsTheOrder) {
  auto font = fontWith({{"A", {"0041"}}, {"B", {"0042"}}, {"C", {"0043"}}});
  font->glyphForName("B")->setExport(false);
  QTemporaryDir dir;
  VQGlyphOrderFile writer(font.get());
  ASSERT_TRUE(writer.writeGOADBToPath(dir.filePath("g"), nullptr));
  EXPECT_EQ(readFile(dir.filePath("g")), "A\tA\tuni0041\nC\tC\tuni0043\n");
  EXPECT_EQ(writer.originalGlyphOrder, QStringList({"A", "C"}));
  EXPECT_EQ(writer.production2NiceNames.value("C"), "C");
  EXPECT_FALSE(writer.production2NiceNames.contains("B"));
}

TEST(GlyphOrderFile, DuplicateFinalNamesFail) {
  auto font = fontWith({{"a-cy", {}}, {"acy", {}}});
  QTemporaryDir dir;
  VQGlyphOrderFile writer(font.get());
  platform::Error error;
  EXPECT_FALSE(writer.writeGOADBToPath(dir.filePath("g"), &error));
  EXPECT_EQ(error.code(), 526);
  EXPECT_EQ(error.localizedDescription(), "The font contains vezozu with duplicate production names: a-cy, acy (acy)");
  // The partial file keeps the lines written before the failure.
  EXPECT_EQ(readFile(dir.filePath("g")), "acy\ta-cy\n");
  EXPECT_FALSE(writer.writeGOADBToPath(dir.filePath("g"), nullptr));
}

TEST(GlyphOrderFile, SameProductionNameForTheSameGlyphName) {
  auto font = fontWith({{"x", {}}});
  VQGlyphOrderFile writer(font.get());
  QHash<QString, QString> seen{{"x", "x"}};
  QTemporaryDir dir;
  QFile out(dir.filePath("g"));
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  platform::Error error;
  EXPECT_FALSE(writer.writeGlyphLine(out, font->glyphForName("x"), false, seen, &error));
  EXPECT_EQ(error.code(), 526);
  EXPECT_EQ(error.localizedDescription(), "The font contains vezozu with the same name: x");
}

TEST(GlyphOrderFile, FinalNamesLongerThanSixtyFail) {
  const QByteArray sixty(60, 'a');
  const QByteArray longer = sixty + "-b";  // 61 after the hyphen is removed
  auto font = fontWith({{sixty.constData(), {}}, {longer.constData(), {}}});
  QTemporaryDir dir;
  VQGlyphOrderFile writer(font.get());
  platform::Error error;
  EXPECT_FALSE(writer.writeGOADBToPath(dir.filePath("g"), &error));
  EXPECT_EQ(error.code(), 23);
  EXPECT_EQ(error.localizedDescription(), "Error with glyph: " + QString::fromLatin1(longer));
  EXPECT_TRUE(error.localizedRecoverySuggestion().startsWith("The glyph name is too long"));
  EXPECT_EQ(writer.originalGlyphOrder, QStringList({QString::fromLatin1(sixty)}));
}

TEST(GlyphOrderFile, DuplicateUnicodesAreWrittenAndReported) {
  auto font = fontWith({{"A", {"0041"}}, {"A.alt", {"0041"}}, {"B", {"0042"}}, {"B.alt", {"0042"}}});
  QTemporaryDir dir;
  VQGlyphOrderFile writer(font.get());
  platform::Error error;
  EXPECT_TRUE(writer.writeGOADBToPath(dir.filePath("g"), &error));
  EXPECT_EQ(error.domain(), "NSCocoaErrorDomain");
  EXPECT_EQ(error.code(), 11);
  EXPECT_EQ(error.localizedDescription(), "The font contains vezozu with the same Unicode.");
  EXPECT_EQ(error.localizedRecoverySuggestion(), "Please check the vezozu:\nA = A.alt\nB = B.alt\n");
  EXPECT_EQ(writer.originalGlyphOrder.size(), 4);
}

TEST(GlyphOrderFile, RejectedNamesStopTheWrite) {
  auto font = fontWith({{"A", {}}, {"bad", {}}});
  QTemporaryDir dir;
  VQGlyphOrderFile writer(font.get());
  writer.validateName = [](const VQGlyph* g) -> std::optional<platform::Error> {
    if (g->name() != "bad") return std::nullopt;
    return platform::Error::withDescription(platform::kMorvaneErrorDomain, 1, "not allowed");
  };
  platform::Error error;
  EXPECT_FALSE(writer.writeGOADBToPath(dir.filePath("g"), &error));
  EXPECT_EQ(error.code(), 125);
  EXPECT_EQ(error.localizedDescription(), "There is a problem with a glyph named: bad \n(not allowed)");
}

TEST(GlyphOrderFile, CidKeyedFontsListEveryGlyph) {
  auto font = fontWith({{"A", {"0041"}}, {"hidden", {}}, {"emoji", {"1F600"}}});
  font->glyphForName("hidden")->setExport(false);
  QTemporaryDir dir;
  VQGlyphOrderFile writer(font.get());
  int next = 0;
  writer.cidForName = [&](const QString&) { return QStringLiteral("cid%1").arg(next++, 5, 10, QLatin1Char('0')); };
  ASSERT_TRUE(writer.writeGOADBToPath(dir.filePath("g"), nullptr));
  EXPECT_EQ(readFile(dir.filePath("g")), "cid00000\tA\tuni0041\ncid00001\thidden\ncid00002\temoji\tuni1F600\n");
  EXPECT_EQ(writer.originalGlyphOrder, QStringList({"A", "hidden", "emoji"}));
}

TEST(GlyphOrderFile, UnwritableFolderFails) {
  auto font = fontWith({{"A", {}}});
  VQGlyphOrderFile writer(font.get());
  platform::Error error;
  EXPECT_FALSE(writer.writeGOADBToPath("/nonexistent-folder/g", &error));
  EXPECT_FALSE(error.isNull());
}

}  // namespace
