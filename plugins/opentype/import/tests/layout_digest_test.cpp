// What the kerning step and the feature rendering make of real fonts, as one digest per font: the
// kerning of every master and direction (glyph ids written as glyph names), every glyph's kerning
// groups, the code of every feature, prefix and class, and the code every GSUB and GPOS feature
// of the file renders to. The expected digests were taken from
// an import known to be right (again when the positioning features came to be imported as code); the kerning and layout readers are tuned for speed, and any change
// in what they produce shows here. A font file of another version than the one digested is
// skipped (its bytes' hash names the version).
//
// MORVANE_PRINT_LAYOUT_DIGESTS=1 prints the digests of the fonts present instead of checking.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include "core/model/VQModel.h"
#include "fonttools/sfnt/TTFont.h"
#include "fonttools/tables/GPOS/GPOS.h"
#include "fonttools/tables/GSUB/GSUB.h"
#include "plugins/opentype/import/tests/import_test_util.h"

namespace {

struct DigestedFont {
  const char* path;
  const char* fileHash;  // SHA-256 of the font file
  const char* digest;    // SHA-256 of layoutText()
};

// clang-format off
constexpr DigestedFont kFonts[] = {
  {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "abdc775b21b1bc470d50c97e790d276f2054b7504e56e5bd3e64f48d68582322", "ad7d2b7917e05e300f1d2dce2b021a1b13379afdeffe48373f1bf3045e36c1fe"},
  {"/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf", "e2fd85eba2de65ac270d1cdb1685e252eb827f600850cf62af2d20c41b22e945", "07da42b36ecee9bc79ae53cd9b5cb60e8e53d3aea47724584db2f4aad7b5e3f0"},
  {"/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf", "89c3c497f618fdaa0b2d1e98fef93582f28c71debd2c4a8cdf41f190ced2909d", "27c93671dae8732cb6083b2da112190a6871eb9ba9680b765e8d6f7abf9f3c83"},
  {"/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf", "79a470365ccb210fa3c7d8d8ff2e005ef9d983cfd067f735a0caf7e15070ca9f", "23ced3ec0c4a432f365402a6bf04931b952fcb8c92a065b350369ba93f1d8e63"},
  {"/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf", "504d7407d86875acf7d04dfaa0fd7524d0b8797723bc4aa18022f29db25b0b6e", "52ec181fec82b528d898adc8e8aa30f09ccbabd6ea8f54de3c5f6736d48d0924"},
  {"/usr/share/fonts/truetype/noto/NotoSerif-Italic.ttf", "bc25600aa27cd409e1e5b3d86340df3a329bb860fcfbe57a03a95070b229e1b0", "6583d594996ca4618e4bfdeefb75e6425eb0bf255e9fc8b26aef23ab3e2a1cad"},
  {"/usr/share/fonts/opentype/cantarell/Cantarell-Regular.otf", "c4d47d7fbd61863265a39e4944331178337fb0d5d93b45a70233180b6b7df260", "8615e174e3c2401f316aa2c0af7aaf3e63b389f30545473da7489e8c529136ff"},
};
// clang-format on

QString keyText(const VQFont& font, const QString& key, const QHash<QString, QString>& names) {
  if (key.startsWith(QLatin1String("@MMK_"))) return key;
  return names.value(key, QStringLiteral("?") + key);
}

// The kerning, groups and feature code of an imported font as text, in a fixed order.
QByteArray layoutText(const VQFont& font) {
  QHash<QString, QString> names;  // glyph id -> name
  QStringList lines;
  for (const auto& glyph : font.vezozu()) {
    names.insert(glyph->id(), glyph->name());
    lines << QStringLiteral("glyph %1 L=%2 R=%3 T=%4 B=%5")
                 .arg(glyph->name(), glyph->leftKerningGroup(), glyph->rightKerningGroup(), glyph->topKerningGroup(),
                      glyph->bottomKerningGroup());
  }
  for (int direction = 0; direction < 2; ++direction) {
    const VQKerning& kerning = direction == 0 ? font.kerning() : font.vertKerning();
    for (size_t m = 0; m < font.fontMasters().size(); ++m) {
      const VQKerningTable table = kerning.value(font.fontMasters()[m]->id());
      QStringList pairs;
      for (auto first = table.cbegin(); first != table.cend(); ++first)
        for (auto second = first->cbegin(); second != first->cend(); ++second)
          pairs << QStringLiteral("kern%1 m%2 %3 %4 %5")
                       .arg(direction)
                       .arg(m)
                       .arg(keyText(font, first.key(), names), keyText(font, second.key(), names))
                       .arg(second.value());
      pairs.sort();
      lines << pairs;
    }
  }
  for (const auto& c : font.classes()) lines << QStringLiteral("class %1\n%2").arg(c->name(), c->code());
  for (const auto& p : font.featurePrefixes()) lines << QStringLiteral("prefix %1\n%2").arg(p->name(), p->code());
  for (const auto& f : font.features()) lines << QStringLiteral("feature %1\n%2").arg(f->name(), f->code());
  return lines.join(QLatin1Char('\n')).toUtf8();
}

// Every feature of the file's GSUB and GPOS tables as feature code, with the named lookups.
QByteArray tablesText(const QString& path) {
  auto font = fonttools::TTFont::initWithPath(path);
  if (!font) return "unreadable";
  std::map<std::string, std::string> lookups;
  std::set<uint16_t> markAttachClasses;
  std::string out;
  auto render = [&](auto* table, const std::vector<fonttools::OTFeatureRecord>& records) {
    std::set<std::string> tags;
    for (const auto& r : records) tags.insert(r.featureTag);
    for (const auto& tag : tags) out += "feature " + tag + "\n" + table->fdkFeatureCodeForFeature(tag, lookups, &markAttachClasses);
  };
  if (auto* gsub = dynamic_cast<fonttools::table_G_S_U_B_*>(font->tableForKey("GSUB")))
    if (const fonttools::OTLayout* layout = gsub->table()) render(gsub, layout->featureRecords);
  if (auto* gpos = dynamic_cast<fonttools::table_G_P_O_S_*>(font->tableForKey("GPOS"))) render(gpos, gpos->featureRecords());
  for (const auto& [code, name] : lookups) out += "lookup " + name + "\n" + code;
  for (uint16_t cls : markAttachClasses) out += "class " + std::to_string(cls) + "\n";
  return QByteArray::fromStdString(out);
}

QByteArray sha256(const QByteArray& bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex(); }

class LayoutDigest : public ::testing::TestWithParam<DigestedFont> {};

TEST_P(LayoutDigest, KerningAndFeatureCodeAreUnchanged) {
  const DigestedFont& f = GetParam();
  const QString path = QString::fromLatin1(f.path);
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) GTEST_SKIP() << f.path << " is not installed";
  const QByteArray fileHash = sha256(file.readAll());
  const bool print = qEnvironmentVariableIsSet("MORVANE_PRINT_LAYOUT_DIGESTS");
  if (!print && fileHash != f.fileHash) GTEST_SKIP() << f.path << " is another version than the one digested";
  platform::Error error;
  auto font = importtest::importFont(path, &error);
  ASSERT_TRUE(font) << error.toString().toStdString();
  ASSERT_GT(font->countOfVezozu(), 100u);
  const QByteArray text = layoutText(*font) + '\n' + tablesText(path);
  if (print) {
    std::printf("  {\"%s\", \"%s\", \"%s\"},\n", f.path, fileHash.constData(), sha256(text).constData());
    if (const QByteArray out = qgetenv("MORVANE_PRINT_LAYOUT_DIGESTS"); out != "1") {
      QFile dump(QString::fromLocal8Bit(out) + QLatin1Char('/') + QFileInfo(path).completeBaseName() + QStringLiteral(".txt"));
      if (dump.open(QIODevice::WriteOnly)) dump.write(text);
    }
    return;
  }
  EXPECT_EQ(sha256(text), QByteArray(f.digest)) << "what the import makes of " << f.path << " has changed";
}

INSTANTIATE_TEST_SUITE_P(RealFonts, LayoutDigest, ::testing::ValuesIn(kFonts), [](const auto& info) {
  return QFileInfo(QString::fromLatin1(info.param.path)).completeBaseName().remove(QLatin1Char('-')).toStdString();
});

}  // namespace
