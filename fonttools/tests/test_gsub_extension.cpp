// A substitution table that outgrows 16-bit offsets once a lookup is added is written with
// extension lookups: fontTools reads every lookup and the feature variations back, ots-sanitize
// accepts the font and HarfBuzz substitutes as before, with the added lookup at its axis range.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "fonttools/sfnt/Errors.h"
#include "fonttools/sfnt/TTFont.h"
#include "fonttools/tables/GSUB/GSUB.h"
#include "fonttools/tests/TestSupport.h"

using namespace fonttools;
using fonttools::test::python;
using fonttools::test::run;

namespace {

constexpr int kGlyphs = 4000;

// The glyph HarfBuzz sets for "A" at a weight, with the features given.
QString shapedA(const QString& path, int weight, const QString& features = {}) {
  QStringList args{"--no-glyph-names", "--no-positions", "--no-clusters", QStringLiteral("--variations=wght=%1").arg(weight)};
  if (!features.isEmpty()) args << "--features=" + features;
  args << path << "A";
  const auto r = run("hb-shape", args);
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  return QString::fromUtf8(r.out).trimmed();
}

// Adds a lookup mapping every glyph to the one `step` further on, used by "rvrn" from `from` up.
uint16_t addVaryingLookup(table_G_S_U_B_& gsub, int step, double from) {
  std::map<uint16_t, uint16_t> mapping;
  for (int i = 0; i < kGlyphs; ++i) mapping[uint16_t(i)] = uint16_t((i + step) % kGlyphs);
  const uint16_t lookup = gsub.addSingleSubstitutionLookup(mapping);
  uint16_t rvrn = 0;
  for (size_t f = 0; f < gsub.featureRecords().size(); ++f)
    if (gsub.featureRecords()[f].featureTag == "rvrn") rvrn = uint16_t(f);
  OTFeatureVariationRecord record;
  record.conditionSet.push_back({0, from, 1.0});
  record.substitutions.push_back({rvrn, {lookup}});
  gsub.setFeatureVariations({record});
  return lookup;
}

// Writes the table as the variable-font export does: extension lookups when it does not fit.
bool writeGrown(TTFont& font, table_G_S_U_B_& gsub, const QString& path, bool* extended) {
  std::vector<uint8_t> bytes;
  platform::Error e;
  *extended = !gsub.compile(&font, bytes, &e);
  if (*extended) {
    EXPECT_EQ(e.code(), kErrorCannotCompile);
    bytes.clear();
    platform::Error why;
    if (!gsub.compileWithExtensionLookups(&font, bytes, &why)) {
      ADD_FAILURE() << why.toString().toStdString();
      return false;
    }
    auto raw = std::make_unique<DefaultTable>("GSUB");
    raw->setData(std::move(bytes));
    font.setTable(std::move(raw), "GSUB");
  }
  platform::Error saveError;
  const bool saved = font.saveFont(path, &saveError);
  EXPECT_TRUE(saved) << saveError.toString().toStdString();
  return saved;
}

QJsonObject readBack(const QString& path) {
  const auto r = python("gsub_overflow.py", {"read", path});
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  return QJsonDocument::fromJson(r.out).object();
}

TEST(GSUBExtension, GrownTableBecomesExtensionLookups) {
  QTemporaryDir dir;
  const QString base = dir.filePath("base.ttf");
  const auto made = python("gsub_overflow.py", {"make", base});
  ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();

  auto font = TTFont::initWithPath(base);
  ASSERT_TRUE(font);
  auto* gsub = font->table<table_G_S_U_B_>("GSUB");
  ASSERT_TRUE(gsub);
  const size_t before = gsub->lookupCount();
  const uint16_t added = addVaryingLookup(*gsub, 7, 0.5);
  const QString grown = dir.filePath("grown.ttf");
  bool extended = false;
  ASSERT_TRUE(writeGrown(*font, *gsub, grown, &extended));
  EXPECT_TRUE(extended) << "the fixture no longer overflows";

  const auto ots = run("ots-sanitize", {grown});
  EXPECT_EQ(ots.exitCode, 0) << ots.out.toStdString() << ots.err.toStdString();
  const QJsonObject facts = readBack(grown);
  const QJsonArray lookups = facts["lookups"].toArray();
  ASSERT_EQ(size_t(lookups.size()), before + 1);
  for (const auto& l : lookups) {
    EXPECT_EQ(l.toObject()["type"].toInt(), 7);
    EXPECT_EQ(l.toObject()["inner"].toInt(), 1);
  }
  EXPECT_EQ(lookups[added].toObject()["mappings"].toInt(), kGlyphs);
  const QJsonArray variations = facts["variations"].toArray();
  ASSERT_EQ(variations.size(), 1);
  EXPECT_EQ(variations[0].toObject()["conditions"].toArray(), (QJsonArray{QJsonArray{0, 0.5, 1.0}}));
  EXPECT_EQ(variations[0].toObject()["substitutions"].toArray()[0].toArray()[1].toArray(), (QJsonArray{added}));

  // HarfBuzz: the read lookups substitute as in the original, the added one above 500.
  for (const char* feature : {"", "ss01", "ss08"})
    EXPECT_EQ(shapedA(grown, 100, feature), shapedA(base, 100, feature)) << feature;
  EXPECT_EQ(shapedA(grown, 400), "[1]");
  EXPECT_EQ(shapedA(grown, 600), "[8]");
  EXPECT_EQ(shapedA(grown, 900), "[8]");

  // A table that holds extension lookups already grows again: they are unwrapped and wrapped anew.
  auto again = TTFont::initWithPath(grown);
  ASSERT_TRUE(again);
  auto* gsub2 = again->table<table_G_S_U_B_>("GSUB");
  ASSERT_TRUE(gsub2);
  addVaryingLookup(*gsub2, 11, 0.25);
  const QString twice = dir.filePath("twice.ttf");
  std::vector<uint8_t> bytes;
  platform::Error e;
  ASSERT_TRUE(gsub2->compileWithExtensionLookups(again.get(), bytes, &e)) << e.toString().toStdString();
  auto raw = std::make_unique<DefaultTable>("GSUB");
  raw->setData(std::move(bytes));
  again->setTable(std::move(raw), "GSUB");
  ASSERT_TRUE(again->saveFont(twice, &e)) << e.toString().toStdString();
  EXPECT_EQ(run("ots-sanitize", {twice}).exitCode, 0);
  EXPECT_EQ(readBack(twice)["lookups"].toArray().size(), qsizetype(before + 2));
  EXPECT_EQ(shapedA(twice, 200), "[1]");
  EXPECT_EQ(shapedA(twice, 300), "[12]");
  for (const char* feature : {"ss02", "ss07"}) EXPECT_EQ(shapedA(twice, 100, feature), shapedA(base, 100, feature)) << feature;
}

}  // namespace
