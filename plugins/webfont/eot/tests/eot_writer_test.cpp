// EOT files of real and made fonts, read back by libeot: the header against what fontTools reads
// from the font, the decompressed font against the original table by table and glyph by glyph.
#include <QFileInfo>
#include <QRandomGenerator>
#include <cstdio>
#include <cstring>

#include "plugins/webfont/eot/VQEOTWriter.h"
#include "plugins/webfont/eot/VQLZCOMP.h"
#include "plugins/webfont/eot/VQMTXCompressor.h"
#include "plugins/webfont/eot/tests/eot_test_util.h"

using namespace eottest;

namespace {

struct Decoded {
  EOTError error = EOT_SUCCESS;
  EOTMetadata metadata{};
  std::vector<uint8_t> font;
};

Decoded decode(const std::vector<uint8_t>& eot) {
  Decoded d;
  uint8_t* out = nullptr;
  unsigned size = 0;
  d.error = EOT2ttf_buffer(eot.data(), unsigned(eot.size()), &d.metadata, &out, &size);
  if (out) {
    d.font.assign(out, out + size);
    EOTfreeBuffer(out);
  }
  return d;
}

QString join(const uint32_t* v, int n) {
  QStringList parts;
  for (int i = 0; i < n; ++i) parts << QString::number(v[i]);
  return parts.join(QLatin1Char(' '));
}

// The header libeot reads equals what fontTools reads from the font.
void expectHeaderMatches(const EOTMetadata& m, const QString& fontPath) {
  const auto facts = headerFacts(fontPath);
  QStringList panose;
  for (uint8_t b : m.panose) panose << QString::number(b);
  EXPECT_EQ(panose.join(QLatin1Char(' ')), facts.value("panose"));
  EXPECT_EQ(QString::number(m.weight), facts.value("weight"));
  EXPECT_EQ(QString::number(m.italic ? 1 : 0), facts.value("italic"));
  EXPECT_EQ(join(m.unicodeRange, 4), facts.value("unicodeRange"));
  EXPECT_EQ(join(m.codePageRange, 2), facts.value("codePageRange"));
  EXPECT_EQ(QString::number(m.checkSumAdjustment), facts.value("checkSumAdjustment"));
  EXPECT_EQ(utf16(m.familyName, m.familyNameSize), facts.value("familyName"));
  EXPECT_EQ(utf16(m.styleName, m.styleNameSize), facts.value("styleName"));
  EXPECT_EQ(utf16(m.versionName, m.versionNameSize), facts.value("versionName"));
  EXPECT_EQ(utf16(m.fullName, m.fullNameSize), facts.value("fullName"));
  EXPECT_EQ(m.flags, 4u);
  EXPECT_EQ(m.charset, DEFAULT_CHARSET);
  EXPECT_EQ(m.permissions, 0);
}

// Compares the decoded font with the original through fontTools. Debian's libeot writes a
// composite glyph's instructions without their length field; the comparison allows for that.
void expectSameFont(const QString& original, const std::vector<uint8_t>& decoded, const QTemporaryDir& dir) {
  const QString path = dir.filePath(QFileInfo(original).completeBaseName() + "-decoded.ttf");
  ASSERT_TRUE(writeFile(path, decoded.data(), decoded.size()));
  const PythonRun r = python("compare_fonts.py", {original, path, "--libeot-0.01", "--ignore", "hdmx", "VDMX"});
  EXPECT_EQ(r.status, 0) << QFileInfo(original).fileName().toStdString() << "\n" << r.output.toStdString();
}

}  // namespace

class EOTRealFonts : public ::testing::TestWithParam<const char*> {};

TEST_P(EOTRealFonts, LibeotReadsTheHeaderAndGivesBackTheFont) {
  const QString path = QString::fromLatin1(GetParam());
  if (!QFileInfo::exists(path)) GTEST_SKIP() << "not installed: " << GetParam();
  QTemporaryDir dir;
  const std::vector<uint8_t> font = readFile(path);
  std::vector<uint8_t> eot;
  std::string why;
  ASSERT_EQ(makeEOT(font.data(), font.size(), eot, &why), 0) << why;
  EXPECT_LT(eot.size(), font.size() * 6 / 10) << "the compression should save at least 40 % on a real font";
  Decoded d = decode(eot);
  ASSERT_EQ(d.error, EOT_SUCCESS);
  expectHeaderMatches(d.metadata, path);
  expectSameFont(path, d.font, dir);
  EOTfreeMetadata(&d.metadata);
}

// With and without instructions, composites with instructions, cvt, an own bounding box.
INSTANTIATE_TEST_SUITE_P(Debian, EOTRealFonts,
                         ::testing::Values("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                           "/usr/share/fonts/truetype/dejavu/DejaVuSerif-BoldItalic.ttf",
                                           "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
                                           "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf",
                                           "/usr/share/fonts/truetype/noto/NotoNastaliqUrdu-Regular.ttf",
                                           "/usr/share/fonts/truetype/noto/NotoSansArabic-Bold.ttf"));

class EOTMadeFonts : public ::testing::TestWithParam<const char*> {};

TEST_P(EOTMadeFonts, LibeotReadsTheHeaderAndGivesBackTheFont) {
  QTemporaryDir dir;
  const QString path = makeTestFont(dir, QString::fromLatin1(GetParam()));
  const std::vector<uint8_t> font = readFile(path);
  ASSERT_FALSE(font.empty());
  std::vector<uint8_t> eot;
  std::string why;
  ASSERT_EQ(makeEOT(font.data(), font.size(), eot, &why), 0) << why;
  Decoded d = decode(eot);
  ASSERT_EQ(d.error, EOT_SUCCESS);
  expectHeaderMatches(d.metadata, path);
  expectSameFont(path, d.font, dir);
  EOTfreeMetadata(&d.metadata);
}

// tt: instructions, a composite with instructions, cvt values at every coding boundary, a stated
// bounding box other than the points'; os2v0: a 78-byte OS/2 without code-page ranges; nonames:
// no Windows English names, so every name size is 0.
INSTANTIATE_TEST_SUITE_P(FontTools, EOTMadeFonts, ::testing::Values("tt", "tt-noinstr", "os2v0", "names", "nonames"));

TEST(EOTWriter, CFFFontsTravelUnchangedInTheFontStream) {
  // Debian's libeot (0.01) refuses fonts without glyf, so the CFF font is checked one level down:
  // libeot's own block decoder unpacks our data, and the font stream must be the font's tables.
  QTemporaryDir dir;
  const QString path = makeTestFont(dir, "cff");
  const std::vector<uint8_t> font = readFile(path);
  std::vector<uint8_t> eot;
  ASSERT_EQ(makeEOT(font.data(), font.size(), eot), 0);
  Decoded d = decode(eot);
  EXPECT_EQ(d.error, EOT_NO_GLYF_TABLE) << "libeot reads CFF fonts now: compare the whole font here";
  const uint32_t headerSize = uint32_t(eot.size()) - (eot[4] | eot[5] << 8 | eot[6] << 16 | uint32_t(eot[7]) << 24);
  std::vector<uint8_t> blocks[3];
  ASSERT_TRUE(unpackBlocks(std::vector<uint8_t>(eot.begin() + headerSize, eot.end()), blocks));
  EXPECT_TRUE(blocks[1].empty());
  EXPECT_TRUE(blocks[2].empty());
  const QString stream = dir.filePath("stream.otf");
  ASSERT_TRUE(writeFile(stream, blocks[0].data(), blocks[0].size()));
  const PythonRun r = python("compare_fonts.py", {path, stream});
  EXPECT_EQ(r.status, 0) << r.output.toStdString();
}

TEST(EOTWriter, HeaderOfFourOneLetterNamesIs108Bytes) {
  QTemporaryDir dir;
  const std::vector<uint8_t> font = readFile(makeTestFont(dir, "names"));
  std::vector<uint8_t> header;
  int familyOffset = -1, fullOffset = -1, familyLength = -1;
  ASSERT_TRUE(getEOTHeader(font.data(), font.size(), header, familyOffset, fullOffset, familyLength));
  EXPECT_EQ(header.size(), 108u);
  // "D" does not begin with "A" and is as long: the three results are filled.
  EXPECT_EQ(familyLength, 2);
  EXPECT_GT(familyOffset, 0);
  EXPECT_GT(fullOffset, 0);
  // Before compression the sizes describe the uncompressed font.
  const uint32_t fontDataSize = header[4] | header[5] << 8 | header[6] << 16 | uint32_t(header[7]) << 24;
  const uint32_t eotSize = header[0] | header[1] << 8 | header[2] << 16 | uint32_t(header[3]) << 24;
  EXPECT_EQ(fontDataSize, font.size());
  EXPECT_EQ(eotSize, 108u + font.size());
  EXPECT_EQ(header[12], 0);  // Flags stay 0 until the data is compressed
}

TEST(EOTWriter, FontWithoutOS2LeavesItsFieldsZero) {
  QTemporaryDir dir;
  const QString path = makeTestFont(dir, "tt-noinstr");
  const QString stripped = dir.filePath("noos2.ttf");
  const PythonRun r = python("strip_table.py", {path, stripped, "OS/2"});
  ASSERT_EQ(r.status, 0) << r.output.toStdString();
  const std::vector<uint8_t> font = readFile(stripped);
  std::vector<uint8_t> eot;
  ASSERT_EQ(makeEOT(font.data(), font.size(), eot), 0);
  Decoded d = decode(eot);
  ASSERT_EQ(d.error, EOT_SUCCESS);
  for (uint8_t b : d.metadata.panose) EXPECT_EQ(b, 0);
  EXPECT_EQ(d.metadata.weight, 0u);
  EXPECT_FALSE(d.metadata.italic);
  EXPECT_EQ(join(d.metadata.unicodeRange, 4), "0 0 0 0");
  EOTfreeMetadata(&d.metadata);
}

TEST(EOTWriter, FileIsWrittenWholeOrNotAtAll) {
  QTemporaryDir dir;
  const QString good = makeTestFont(dir, "tt");
  const QString out = dir.filePath("out.eot");
  ASSERT_TRUE(writeEOT(QFile::encodeName(good).constData(), QFile::encodeName(out).constData()));
  const std::vector<uint8_t> eot = readFile(out);
  Decoded d = decode(eot);
  EXPECT_EQ(d.error, EOT_SUCCESS);
  EOTfreeMetadata(&d.metadata);
  EXPECT_EQ(QDir(dir.path()).entryList({"*.part-*"}, QDir::Files).size(), 0);

  // A truncated font: the directory points past the end. No file, and the reason.
  std::vector<uint8_t> font = readFile(good);
  const QString cut = dir.filePath("cut.ttf");
  ASSERT_TRUE(writeFile(cut, font.data(), 200));
  const QString failed = dir.filePath("failed.eot");
  std::string why;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(writeEOT(QFile::encodeName(cut).constData(), QFile::encodeName(failed).constData(), &why));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("unknown error parsing input font"), std::string::npos);
  EXPECT_FALSE(QFileInfo::exists(failed));
  EXPECT_FALSE(why.empty());

  // A font the compressor refuses (its glyph data is damaged) leaves no file either.
  const QString damaged = dir.filePath("damaged.ttf");
  ASSERT_EQ(python("damage_font.py", {good, damaged, "loca-past-glyf"}).status, 0);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(writeEOT(QFile::encodeName(damaged).constData(), QFile::encodeName(failed).constData(), &why));
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Error compressing Font (1)"), std::string::npos);
  EXPECT_FALSE(QFileInfo::exists(failed));

  // An output folder that does not exist.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(writeEOT(QFile::encodeName(good).constData(),
                        QFile::encodeName(dir.filePath("missing/out.eot")).constData(), &why));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("could not open output file"), std::string::npos);
}

class EOTMalformedFonts : public ::testing::TestWithParam<const char*> {};

// Each damage is a clear error naming the fault, never a crash or a file.
TEST_P(EOTMalformedFonts, AreRefusedWithAReason) {
  QTemporaryDir dir;
  const QString good = makeTestFont(dir, "tt");
  const QString damaged = dir.filePath("damaged.ttf");
  const PythonRun r = python("damage_font.py", {good, damaged, GetParam()});
  ASSERT_EQ(r.status, 0) << r.output.toStdString();
  const std::vector<uint8_t> font = readFile(damaged);
  std::vector<uint8_t> eot;
  std::string why;
  EXPECT_NE(makeEOT(font.data(), font.size(), eot, &why), 0);
  EXPECT_FALSE(why.empty());
  EXPECT_TRUE(eot.empty());
}

INSTANTIATE_TEST_SUITE_P(Damage, EOTMalformedFonts,
                         ::testing::Values("loca-past-glyf", "loca-decreasing", "flag-repeat-overflow",
                                           "coordinates-truncated", "instructions-too-long", "composite-truncated",
                                           "end-point-too-large", "cvt-odd", "table-past-end", "no-maxp",
                                           "collection", "directory-truncated", "name-record-past-table"));

TEST(EOTWriter, BlocksPastTheTwentyFourBitLimitAreAClearError) {
  // A CFF-style font whose one table alone is larger than a block can state.
  const size_t big = vqeot::kLZCOMPMaxBlockSize + 16;
  std::vector<uint8_t> font(12 + 16 * 4, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) font[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
  };
  put32(0, 0x4F54544F);  // OTTO
  font[5] = 4;
  const char* tags[4] = {"head", "hmtx", "maxp", "zzzz"};
  const size_t lengths[4] = {54, 4, 6, big};
  size_t offset = font.size();
  for (int i = 0; i < 4; ++i) {
    std::memcpy(&font[12 + 16 * size_t(i)], tags[i], 4);
    put32(12 + 16 * size_t(i) + 8, uint32_t(offset));
    put32(12 + 16 * size_t(i) + 12, uint32_t(lengths[i]));
    offset += (lengths[i] + 3) & ~size_t(3);
  }
  font.resize(offset, 0);
  std::vector<uint8_t> eot;
  std::string why;
  EXPECT_EQ(makeEOT(font.data(), font.size(), eot, &why), vqeot::kMTXTooLarge);
  EXPECT_NE(why.find("24-bit"), std::string::npos) << why;
}

TEST(LZCOMP, LibeotUnpacksEveryShapeOfData) {
  // The font stream of a CFF-style font carries a table of each shape through LZCOMP and back
  // through libeot's decoder: empty, one byte, runs, noise, repeats near and far.
  QRandomGenerator random(7);
  std::vector<std::vector<uint8_t>> shapes;
  shapes.push_back({});
  shapes.push_back({42});
  shapes.push_back(std::vector<uint8_t>(5000, 0));
  std::vector<uint8_t> noise(70000);
  for (auto& b : noise) b = uint8_t(random.bounded(256));
  shapes.push_back(noise);
  std::vector<uint8_t> repeats;
  for (int i = 0; i < 200000; ++i) repeats.push_back(uint8_t((i % 7) * 13 + (i / 50000)));
  for (size_t i = 0; i < 3000; ++i) repeats.push_back(noise[i]);
  for (size_t i = 0; i < 3000; ++i) repeats.push_back(noise[i]);  // a copy 3000 bytes back
  repeats.insert(repeats.end(), noise.begin(), noise.begin() + 20000);  // and one 200 KB back
  shapes.push_back(repeats);
  for (const auto& shape : shapes) {
    std::vector<uint8_t> packed;
    ASSERT_TRUE(vqeot::lzcompPack(shape.data(), shape.size(), vqeot::kLZCOMPMaxBlockSize, packed, nullptr));
    // Wrap the block as the first of three so that libeot's MTX reader takes it.
    std::vector<uint8_t> empty;
    std::vector<uint8_t> emptyPacked;
    ASSERT_TRUE(vqeot::lzcompPack(empty.data(), 0, vqeot::kLZCOMPMaxBlockSize, emptyPacked, nullptr));
    std::vector<uint8_t> mtx = {3, 0xFF, 0xFF, 0xFF};
    const size_t o2 = 10 + packed.size(), o3 = o2 + emptyPacked.size();
    for (size_t o : {o2, o3}) {
      mtx.push_back(uint8_t(o >> 16));
      mtx.push_back(uint8_t(o >> 8));
      mtx.push_back(uint8_t(o));
    }
    mtx.insert(mtx.end(), packed.begin(), packed.end());
    mtx.insert(mtx.end(), emptyPacked.begin(), emptyPacked.end());
    mtx.insert(mtx.end(), emptyPacked.begin(), emptyPacked.end());
    std::vector<uint8_t> blocks[3];
    ASSERT_TRUE(unpackBlocks(mtx, blocks));
    EXPECT_EQ(blocks[0], shape) << "shape of " << shape.size() << " bytes";
    if (shape.size() >= 5000 && shape != noise) EXPECT_LT(packed.size(), shape.size() / 4);
  }
}

TEST(EOTWriter, AFewBytesOfGlyphDataCannotBlowUpTheOutput) {
  // 200 glyphs of 65535 points, each stored in 528 bytes (repeated flags, no coordinates): written
  // out, 26 MB. The writer stops at the format's limit.
  std::vector<uint8_t> glyph;
  auto put16 = [](std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(uint8_t(x >> 8));
    v.push_back(uint8_t(x));
  };
  put16(glyph, 1);
  for (int i = 0; i < 4; ++i) put16(glyph, 0);
  put16(glyph, 65534);
  put16(glyph, 0);
  for (int i = 0; i < 257; ++i) {
    glyph.push_back(0x31 | 8);
    glyph.push_back(254);
  }
  const uint32_t numGlyphs = 200;
  std::vector<uint8_t> head(54, 0), maxp(32, 0), hmtx(4, 0), loca;
  head[51] = 1;  // long loca
  maxp[1] = 1;   // version 1.0
  maxp[5] = uint8_t(numGlyphs);
  for (uint32_t i = 0; i <= numGlyphs; ++i) {
    const uint32_t at = i * uint32_t(glyph.size());
    put16(loca, uint16_t(at >> 16));
    put16(loca, uint16_t(at));
  }
  std::vector<uint8_t> glyphs;
  for (uint32_t i = 0; i < numGlyphs; ++i) glyphs.insert(glyphs.end(), glyph.begin(), glyph.end());
  struct T {
    const char* tag;
    std::vector<uint8_t>* data;
  } tables[] = {{"glyf", &glyphs}, {"head", &head}, {"hmtx", &hmtx}, {"loca", &loca}, {"maxp", &maxp}};
  std::vector<uint8_t> font;
  put16(font, 1);
  put16(font, 0);
  put16(font, 5);
  for (int i = 0; i < 3; ++i) put16(font, 0);
  size_t offset = 12 + 16 * 5;
  for (const T& t : tables) {
    font.insert(font.end(), t.tag, t.tag + 4);
    for (int i = 0; i < 2; ++i) put16(font, 0);
    put16(font, uint16_t(offset >> 16));
    put16(font, uint16_t(offset));
    put16(font, uint16_t(t.data->size() >> 16));
    put16(font, uint16_t(t.data->size()));
    offset += (t.data->size() + 3) & ~size_t(3);
  }
  for (const T& t : tables) {
    font.insert(font.end(), t.data->begin(), t.data->end());
    while (font.size() % 4) font.push_back(0);
  }
  std::vector<uint8_t> eot;
  std::string why;
  EXPECT_EQ(makeEOT(font.data(), font.size(), eot, &why), vqeot::kMTXMalformedFont);
  EXPECT_NE(why.find("24-bit"), std::string::npos) << why;
}
