// The post-read step on real fonts gives the same result as it did before its speed-ups: every
// glyph's name, Unicode values, note, category, production name and component names, the glyph
// order and the feature code, compared as a digest with the one recorded for the same font
// file. A font file that differs from the recorded one (a newer package, another fontTools
// making the CJK subset) skips rather than fails. To record the digests again after a deliberate
// change of names, run with MORVANE_POSTREAD_DIGESTS=<file> and copy the lines it writes into
// postread_digests.txt.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include "plugins/opentype/import/tests/import_test_util.h"

using namespace importtest;

namespace {

QByteArray fileDigest(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(&file);
  return hash.result().toHex();
}

// Everything the post-read step decides, one line per glyph, then the features.
QByteArray postReadDump(const VQFont& font) {
  QByteArray out;
  QTextStream s(&out);
  for (const auto& glyph : font.vezozu()) {
    s << glyph->name() << '\t' << glyph->unicodes().join(u',') << '\t' << glyph->note() << '\t' << glyph->category()
      << '\t' << glyph->subCategory() << '\t' << glyph->script() << '\t' << glyph->production();
    for (const auto& layer : glyph->layerList())
      for (const auto& component : layer->components()) s << '\t' << component->componentName();
    s << '\n';
  }
  if (const VQCustomParameter* order = font.customParameterForKey(QStringLiteral("glyphOrder")))
    s << "glyphOrder\t" << order->customValue().toStringList().join(u' ') << '\n';
  for (const auto& feature : font.features()) s << "feature " << feature->name() << '\n' << feature->code() << '\n';
  for (const auto& prefix : font.featurePrefixes()) s << "prefix " << prefix->name() << '\n' << prefix->code() << '\n';
  for (const auto& cls : font.classes()) s << "class " << cls->name() << '\n' << cls->code() << '\n';
  s.flush();
  return out;
}

struct Recorded {
  QByteArray fontDigest;
  QByteArray dumpDigest;
};

// label + "/" + keep -> what was recorded.
QMap<QString, Recorded> recordedDigests() {
  QMap<QString, Recorded> out;
  QFile file(QStringLiteral(IMPORT_TESTS_DIR "/postread_digests.txt"));
  if (!file.open(QIODevice::ReadOnly)) return out;
  for (const QByteArray& line : file.readAll().split('\n')) {
    const QList<QByteArray> f = line.trimmed().split('\t');
    if (f.size() != 4 || line.startsWith('#')) continue;
    out.insert(QString::fromLatin1(f[0] + '/' + f[1]), {f[2], f[3]});
  }
  return out;
}

const char* const kCJK = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

// A part of the first face of Noto Sans CJK (CID-keyed, unnamed CIDs, ligatures, variation
// sequences, vertical forms), made once per run.
QString cjkSubset() {
  static QTemporaryDir dir;
  static const QString path = [] {
    if (!QFileInfo::exists(QLatin1String(kCJK)) || !hasFontTools()) return QString();
    const QString out = dir.filePath(QStringLiteral("cjk-part.otf"));
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-m"), QStringLiteral("fontTools.subset"), QLatin1String(kCJK), QStringLiteral("--font-number=0"),
             QStringLiteral("--gids=0-1200,13000-13400,60000-60400"), QStringLiteral("--layout-features=*"),
             QStringLiteral("--glyph-names"), QStringLiteral("--notdef-outline"), QStringLiteral("--output-file=") + out});
    return p.waitForFinished(300000) && p.exitCode() == 0 && QFileInfo::exists(out) ? out : QString();
  }();
  return path;
}

struct DigestCase {
  const char* label;
  const char* path;  // "cjk" for the CJK part
  bool keep;
};
void PrintTo(const DigestCase& c, std::ostream* os) { *os << c.label << (c.keep ? " keeping names" : " nice names"); }

class PostReadDigest : public ::testing::TestWithParam<DigestCase> {};

TEST_P(PostReadDigest, NamesAndValuesAsBefore) {
  const DigestCase& c = GetParam();
  const QString path = QLatin1String(c.path) == QLatin1String("cjk") ? cjkSubset() : QString::fromLatin1(c.path);
  if (path.isEmpty() || !QFileInfo::exists(path)) GTEST_SKIP() << c.label << " is not installed (or no fontTools)";
  const QByteArray fontDigest = fileDigest(path);
  KeepNames keep(c.keep);
  platform::Error error;
  auto font = importFont(path, &error);
  ASSERT_TRUE(font) << error.toString().toStdString();
  const QByteArray dump = postReadDump(*font);
  const QByteArray digest = QCryptographicHash::hash(dump, QCryptographicHash::Sha256).toHex();
  const QString key = QStringLiteral("%1/%2").arg(QLatin1String(c.label)).arg(c.keep ? 1 : 0);
  if (const QString record = qEnvironmentVariable("MORVANE_POSTREAD_DIGESTS"); !record.isEmpty()) {
    QFile file(record);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(QByteArray(c.label) + '\t' + (c.keep ? "1" : "0") + '\t' + fontDigest + '\t' + digest + '\n');
    QFile dumpFile(record + QLatin1Char('.') + QLatin1String(c.label) + (c.keep ? ".keep" : ".nice"));
    if (dumpFile.open(QIODevice::WriteOnly)) dumpFile.write(dump);
    return;
  }
  const QMap<QString, Recorded> recorded = recordedDigests();
  ASSERT_TRUE(recorded.contains(key)) << "no digest recorded for " << key.toStdString();
  if (recorded[key].fontDigest != fontDigest)
    GTEST_SKIP() << path.toStdString() << " is not the file the digest was recorded for";
  if (digest != recorded[key].dumpDigest) {
    const QString kept = QDir::temp().filePath(QStringLiteral("postread-%1-%2.txt").arg(QLatin1String(c.label)).arg(c.keep));
    QFile file(kept);
    if (file.open(QIODevice::WriteOnly)) file.write(dump);
    ADD_FAILURE() << "the post-read step now gives other names or values for " << key.toStdString()
                  << "; this run's result is in " << kept.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(
    RealFonts, PostReadDigest,
    ::testing::Values(DigestCase{"DejaVuSans", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", true},
                      DigestCase{"DejaVuSans", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", false},
                      DigestCase{"NotoSans", "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf", true},
                      DigestCase{"NotoSans", "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf", false},
                      DigestCase{"NotoSansDevanagari", "/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf", false},
                      DigestCase{"NotoSansSignWriting", "/usr/share/fonts/truetype/noto/NotoSansSignWriting-Regular.ttf", false},
                      DigestCase{"NotoSansCJKPart", "cjk", true}, DigestCase{"NotoSansCJKPart", "cjk", false}),
    [](const ::testing::TestParamInfo<DigestCase>& info) {
      return std::string(info.param.label) + (info.param.keep ? "_keep" : "_nice");
    });

}  // namespace
