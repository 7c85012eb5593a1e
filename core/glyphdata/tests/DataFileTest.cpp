// The built-in data file is checked whole when it is opened: a damaged copy gives an error, and
// lookups never read outside the data.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <functional>

#include "core/glyphdata/GlyphDataFile.h"
#include "core/glyphdata/VADuvivoVeze.h"

namespace {

using glyphdata::GlyphDataFile;

QByteArray realData() {
  QFile f(VADuvivoVeze::builtInDataPath());
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << VADuvivoVeze::builtInDataPath().toStdString();
  return f.readAll();
}

quint32 get32(const QByteArray& d, int at) { return qFromLittleEndian<quint32>(d.constData() + at); }
void put32(QByteArray& d, int at, quint32 v) { qToLittleEndian(v, d.data() + at); }

// Header fields: offset/count pairs of pool, short strings, entries, ranges, names, alt names.
constexpr int kShortsOffset = 24, kEntriesOffset = 32, kRangesOffset = 40, kNamesOffset = 48,
              kAltsOffset = 56, kVersionRef = 64;

TEST(DataFile, RealDataOpensAndIsSmall) {
  const QByteArray data = realData();
  platform::Error error;
  auto file = GlyphDataFile::fromBytes(data, &error);
  ASSERT_TRUE(file) << error.toString().toStdString();
  EXPECT_GT(file->entryCount(), 30000u);
  EXPECT_GT(file->nameCount(), 4000u);
  EXPECT_LT(data.size(), 4 * 1024 * 1024);
}

struct Damage {
  const char* what;
  std::function<void(QByteArray&)> apply;
};

std::ostream& operator<<(std::ostream& os, const Damage& d) { return os << d.what; }

class DamagedData : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedData, IsRefusedWithAnError) {
  QByteArray data = realData();
  ASSERT_FALSE(data.isEmpty());
  GetParam().apply(data);
  platform::Error error;
  EXPECT_FALSE(GlyphDataFile::fromBytes(data, &error));
  EXPECT_EQ(error.domain(), QString::fromLatin1(platform::kMorvaneErrorDomain));
  EXPECT_EQ(error.code(), glyphdata::kErrorDamagedData);
  EXPECT_TRUE(error.localizedDescription().startsWith(QStringLiteral("The built-in glyph data is damaged")))
      << error.localizedDescription().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DamagedData,
    ::testing::Values(
        Damage{"empty", [](QByteArray& d) { d.clear(); }},
        Damage{"header only half there", [](QByteArray& d) { d.truncate(40); }},
        Damage{"other magic", [](QByteArray& d) { d[0] = 'X'; }},
        Damage{"newer format", [](QByteArray& d) { put32(d, 8, 2); }},
        Damage{"truncated", [](QByteArray& d) { d.chop(100); }},
        Damage{"grown", [](QByteArray& d) { d.append(8, '\0'); }},
        Damage{"entries past the end",
               [](QByteArray& d) { put32(d, kEntriesOffset + 4, get32(d, kEntriesOffset + 4) + 1); }},
        Damage{"table count overflowing 32 bits",
               [](QByteArray& d) { put32(d, kAltsOffset + 4, 0x40000001); }},
        Damage{"table inside the header", [](QByteArray& d) { put32(d, kRangesOffset, 8); }},
        Damage{"no short strings", [](QByteArray& d) { put32(d, kShortsOffset + 4, 0); }},
        Damage{"version text outside the pool", [](QByteArray& d) { put32(d, kVersionRef, 0xFFFFFF05); }},
        Damage{"entry name outside the pool",
               [](QByteArray& d) { put32(d, int(get32(d, kEntriesOffset)) + 4, 0xFFFFFF05); }},
        Damage{"entry category index past the short strings",
               [](QByteArray& d) { d[int(get32(d, kEntriesOffset)) + 12] = char(0xFF); }},
        Damage{"entry alternative names past their list",
               [](QByteArray& d) {
                 const int e = int(get32(d, kEntriesOffset));
                 d[e + 15] = 1;
                 put32(d, e + 16, get32(d, kAltsOffset + 4));
               }},
        Damage{"entries out of order",
               [](QByteArray& d) { put32(d, int(get32(d, kEntriesOffset)), 0x10FFFF); }},
        Damage{"code point past Unicode",
               [](QByteArray& d) {
                 const int last = int(get32(d, kEntriesOffset) + 20 * (get32(d, kEntriesOffset + 4) - 1));
                 put32(d, last, 0x110000);
               }},
        Damage{"range ending before it starts",
               [](QByteArray& d) { put32(d, int(get32(d, kRangesOffset)) + 4, 0); }},
        Damage{"range of an unknown description kind",
               [](QByteArray& d) { d[int(get32(d, kRangesOffset)) + 11] = 7; }},
        Damage{"name pointing past the entries",
               [](QByteArray& d) { put32(d, int(get32(d, kNamesOffset)) + 4, 0xFFFFFFFF); }},
        Damage{"names out of order",
               [](QByteArray& d) {
                 const int n = int(get32(d, kNamesOffset));
                 const quint32 a = get32(d, n), b = get32(d, n + 8);
                 put32(d, n, b);
                 put32(d, n + 8, a);
               }}));

TEST(DataFile, MissingFileNamesThePath) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("GlyphData.bin"));
  platform::Error error;
  EXPECT_FALSE(GlyphDataFile::open(path, &error));
  EXPECT_EQ(error.code(), glyphdata::kErrorCannotRead);
  EXPECT_EQ(error.filePath(), path);
  EXPECT_TRUE(error.localizedDescription().contains(path));
}

TEST(DataFile, DamagedFileOnDiskNamesThePath) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("GlyphData.bin"));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(realData().left(1000));
  f.close();
  platform::Error error;
  EXPECT_FALSE(GlyphDataFile::open(path, &error));
  EXPECT_EQ(error.code(), glyphdata::kErrorDamagedData);
  EXPECT_EQ(error.filePath(), path);
}

// Every single-byte change of the header and of the first records either is refused or leaves
// a file whose lookups stay inside the data (the sanitizers catch a stray read).
TEST(DataFile, ByteFlipsNeverLeadOutsideTheData) {
  const QByteArray data = realData();
  ASSERT_GT(data.size(), 200);
  const int entries = int(get32(data, kEntriesOffset));
  const int names = int(get32(data, kNamesOffset));
  std::vector<int> positions;
  for (int i = 0; i < 72; ++i) positions.push_back(i);
  for (int i = 0; i < 40; ++i) positions.push_back(entries + i);
  for (int i = 0; i < 16; ++i) positions.push_back(names + i);
  for (int at : positions) {
    for (char flip : {char(0x01), char(0x80), char(0xFF)}) {
      QByteArray d = data;
      d[at] = char(d[at] ^ flip);
      auto file = GlyphDataFile::fromBytes(d, nullptr);
      if (!file) continue;
      VQGlyphInfo info;
      for (char32_t cp : {0x0u, 0x41u, 0x4E00u, 0xAC00u, 0x1F600u, 0x10FFFDu}) file->lookup(cp, &info);
      char32_t cp = 0;
      file->codePointForName(QStringLiteral("A"), &cp);
      file->codePointForName(QStringLiteral("zero"), &cp);
    }
  }
}

TEST(HangulNames, FollowTheJamo) {
  EXPECT_EQ(glyphdata::hangulSyllableName(0xAC00), QStringLiteral("HANGUL SYLLABLE GA"));
  EXPECT_EQ(glyphdata::hangulSyllableName(0xAC01), QStringLiteral("HANGUL SYLLABLE GAG"));
  EXPECT_EQ(glyphdata::hangulSyllableName(0xD4DB), QStringLiteral("HANGUL SYLLABLE PWILH"));
  EXPECT_EQ(glyphdata::hangulSyllableName(0xD7A3), QStringLiteral("HANGUL SYLLABLE HIH"));
  EXPECT_TRUE(glyphdata::hangulSyllableName(0xABFF).isEmpty());
  EXPECT_TRUE(glyphdata::hangulSyllableName(0xD7A4).isEmpty());
}

}  // namespace

namespace {

// The committed data must be what the generator makes from the installed Unicode data and
// glyph lists: a generator change that was not run again, or a reader that drifted from the
// writer, shows here.
TEST(DataFile, CommittedDataIsWhatTheGeneratorMakes) {
  const QString source = QStringLiteral(GLYPHDATA_SOURCE_DIR);
  if (!QFileInfo::exists(QStringLiteral("/usr/share/aglfn/aglfn.txt")) ||
      !QFileInfo::exists(QStringLiteral("/usr/share/unicode/UnicodeData.txt"))) {
    GTEST_SKIP() << "Debian's aglfn or unicode-data is not installed (scripts/setup installs them)";
  }
  QTemporaryDir dir;
  const QString out = dir.filePath(QStringLiteral("GlyphData.bin"));
  QProcess generator;
  generator.start(QStringLiteral("/usr/bin/python3"),
                  {source + QStringLiteral("/scripts/make-glyphdata"), QStringLiteral("--output"), out});
  ASSERT_TRUE(generator.waitForFinished(120000));
  ASSERT_EQ(generator.exitCode(), 0) << generator.readAllStandardError().toStdString();
  QFile made(out), committed(source + QStringLiteral("/resources/GlyphData/GlyphData.bin"));
  ASSERT_TRUE(made.open(QIODevice::ReadOnly));
  ASSERT_TRUE(committed.open(QIODevice::ReadOnly));
  EXPECT_TRUE(made.readAll() == committed.readAll())
      << "run scripts/make-glyphdata and commit resources/GlyphData/GlyphData.bin";
}

}  // namespace
