// The resource-fork reader: sound forks in the data fork, an AppleDouble companion and a
// MacBinary wrapper; damaged maps are refused with a reason, never read past their bytes.
#include "platform/ResourceFork.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using platform::ResourceFork;

namespace {

// Writes big-endian, the byte order of the three formats built here. The array must already hold
// at + 4 bytes, so callers size their buffers first.
void put32(QByteArray& b, qsizetype at, quint32 v) {
  b[at] = char(v >> 24), b[at + 1] = char(v >> 16), b[at + 2] = char(v >> 8), b[at + 3] = char(v);
}
void put16(QByteArray& b, qsizetype at, quint16 v) { b[at] = char(v >> 8), b[at + 1] = char(v); }

// A fork with two types: 'POST' 501 and 502, 'sfnt' 7.
QByteArray sampleFork() {
  // The lengths 5, 7 and 9 give a data area of 33 bytes, since a 4-byte length stands before each
  // payload. The offsets come out as 0, 9 and 20 and point at the length, not at the payload.
  const QList<QByteArray> payloads = {"first", "second!", "sfnt data"};
  QByteArray data;
  QList<quint32> offsets;
  for (const QByteArray& p : payloads) {
    offsets << quint32(data.size());
    QByteArray length(4, '\0');
    put32(length, 0, quint32(p.size()));
    data += length + p;
  }
  QByteArray map(28, '\0');
  // The word at 24 is the offset of the type list from the start of the map: 28, right behind the
  // map header.
  put16(map, 24, 28);
  QByteArray types(2 + 16, '\0');
  // Counts are stored less one, so 1 means two types here, and the 1 and 0 further down mean two
  // resources and one.
  put16(types, 0, 1);  // two types
  types.replace(2, 4, "POST");
  put16(types, 6, 1);       // two resources
  put16(types, 8, 2 + 16);  // references right after the type list
  types.replace(10, 4, "sfnt");
  put16(types, 14, 0);
  // Reference offsets count from the start of the type list: 2 for the count, 16 for two type
  // entries, then 24 to pass the two 12-byte 'POST' references, which makes 42.
  put16(types, 16, 2 + 16 + 24);
  QByteArray refs(36, '\0');
  const qint16 ids[] = {501, 502, 7};
  for (int i = 0; i < 3; ++i) {
    put16(refs, 12 * i, quint16(ids[i]));
    // 0xFFFF in the name offset marks a resource without a name.
    put16(refs, 12 * i + 2, 0xFFFF);
    // The data offset has three bytes behind an attribute byte. Writing 32 bits fills both, and
    // the attributes stay zero because the offsets are small.
    put32(refs, 12 * i + 4, offsets[i]);
  }
  map += types + refs;
  QByteArray fork(256, '\0');
  // The header holds data offset, map offset, data length and map length. With these payloads that
  // is 256, 289, 33 and 82, for a fork of 371 bytes.
  put32(fork, 0, 256);
  put32(fork, 4, 256 + quint32(data.size()));
  put32(fork, 8, quint32(data.size()));
  put32(fork, 12, quint32(map.size()));
  return fork + data + map;
}

// Returns void because ASSERT_TRUE needs that. A failed open ends this helper, not the test that
// called it.
void write(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

}  // namespace

TEST(ResourceFork, ReadsTypesNumbersAndData) {
  const auto fork = ResourceFork::fromData(sampleFork());
  ASSERT_TRUE(fork);
  EXPECT_EQ(fork->types(), (QList<uint32_t>{ResourceFork::typeCode("POST"), ResourceFork::typeCode("sfnt")}));
  EXPECT_EQ(fork->countResources(ResourceFork::typeCode("POST")), 2);
  EXPECT_EQ(fork->resourceIDs(ResourceFork::typeCode("POST")), (QList<int16_t>{501, 502}));
  EXPECT_EQ(fork->resourceData(ResourceFork::typeCode("POST"), 502), "second!");
  EXPECT_EQ(fork->resourceData(ResourceFork::typeCode("sfnt"), 7), "sfnt data");
  // An unknown number gives empty data and an unknown type a count of zero.
  EXPECT_TRUE(fork->resourceData(ResourceFork::typeCode("sfnt"), 8).isEmpty());
  EXPECT_EQ(fork->countResources(ResourceFork::typeCode("FOND")), 0);
}

TEST(ResourceFork, DamagedMapsAreRefusedWithAReason) {
  const QByteArray good = sampleFork();
  // The same 289 that sampleFork() puts in its header, written out from the payload lengths. It
  // must change when the payloads do.
  const qsizetype mapAt = 256 + 3 * 4 + 5 + 7 + 9;
  auto with = [&](auto change) {
    QByteArray b = good;
    change(b);
    return b;
  };
  // Each case damages one field or cuts the end off. The large values also catch sums that wrap: a
  // map offset of 0xFFFFFFF0 plus its length of 82 is 66 in 32 bits, which would look like a place
  // inside the file.
  const struct {
    const char* what;
    QByteArray bytes;
  } cases[] = {
      {"empty", QByteArray()},
      {"header only", good.left(16)},
      {"cut in the map", good.left(good.size() - 5)},
      {"cut in the data", good.left(260)},
      {"data area beyond the end", with([](QByteArray& b) { put32(b, 8, 0x7FFFFFFF); })},
      {"map beyond the end", with([](QByteArray& b) { put32(b, 4, 0xFFFFFFF0); })},
      {"map too short", with([](QByteArray& b) { put32(b, 12, 20); })},
      {"type list outside the map", with([&](QByteArray& b) { put16(b, mapAt + 24, 0xFFF0); })},
      {"too many types", with([&](QByteArray& b) { put16(b, mapAt + 28, 0x7FFF); })},
      {"too many resources", with([&](QByteArray& b) { put16(b, mapAt + 28 + 6, 0xFFFE); })},
      {"references outside the map", with([&](QByteArray& b) { put16(b, mapAt + 28 + 8, 0xFF00); })},
      {"resource outside the data", with([&](QByteArray& b) { put32(b, mapAt + 28 + 18 + 4, 0x00FFFFFF); })},
      {"resource longer than the data", with([&](QByteArray& b) { put32(b, 256, 0x10000); })},
  };
  for (const auto& c : cases) {
    platform::Error error;
    EXPECT_FALSE(ResourceFork::fromData(c.bytes, &error)) << c.what;
    EXPECT_FALSE(error.localizedRecoverySuggestion().isEmpty()) << c.what;
  }
  // Every shorter copy is refused or read within its bytes.
  for (qsizetype n = 0; n < good.size(); n += 7) {
    // The map comes last, so these cuts remove part of it, and below 289 bytes the whole of it.
    const auto fork = ResourceFork::fromData(good.left(n));
    if (fork)
      for (uint32_t t : fork->types())
        for (int16_t id : fork->resourceIDs(t)) EXPECT_LE(fork->resourceData(t, id).size(), n);
  }
}

TEST(ResourceFork, FoundInTheDataForkACompanionOrAWrapper) {
  QTemporaryDir dir;
  const QByteArray fork = sampleFork();
  write(dir.filePath("DataFork"), fork);

  // AppleDouble: header, two entries (Finder info, resource fork).
  QByteArray doubleFile(26 + 24, '\0');
  // Magic number and version come first, and the entry count stands at 24. Each entry is an id, an
  // offset and a length: id 9 takes 32 bytes at 50, id 2 the fork at 82.
  put32(doubleFile, 0, 0x00051607);
  put32(doubleFile, 4, 0x00020000);
  put16(doubleFile, 24, 2);
  put32(doubleFile, 26, 9);
  put32(doubleFile, 30, 50);
  put32(doubleFile, 34, 32);
  put32(doubleFile, 38, 2);
  put32(doubleFile, 42, 82);
  put32(doubleFile, 46, quint32(fork.size()));
  doubleFile += QByteArray(32, '\0') + fork;
  write(dir.filePath("Companion"), {});
  write(dir.filePath("._Companion"), doubleFile);

  // MacBinary II with its checksum.
  QByteArray header(128, '\0');
  header[1] = 4;
  header.replace(2, 4, "Font");
  header.replace(65, 8, "LWFNASPF");
  // The data fork length at 83 stays zero, so the resource fork starts directly behind the
  // 128-byte header.
  put32(header, 87, quint32(fork.size()));
  header[122] = char(129), header[123] = char(129);
  quint16 crc = 0;
  // The checksum covers bytes 0 to 123 and is stored right behind them, so the header fields must
  // be final before this loop.
  for (int i = 0; i < 124; ++i) {
    crc ^= quint16(uchar(header[i])) << 8;
    for (int b = 0; b < 8; ++b) crc = (crc & 0x8000) ? quint16(crc << 1 ^ 0x1021) : quint16(crc << 1);
  }
  put16(header, 124, crc);
  // Pads the fork to a multiple of 128: 371 leaves 115, so 13 zeros follow. The outer remainder
  // gives 0 instead of 128 when the size already fits.
  write(dir.filePath("Wrapped.bin"), header + fork + QByteArray((128 - fork.size() % 128) % 128, '\0'));
  // The same with a wrong checksum is no MacBinary file.
  QByteArray badHeader = header;
  badHeader[124] = char(~uchar(badHeader[124]));
  write(dir.filePath("Bad.bin"), badHeader + fork);

  const struct {
    const char* file;
    ResourceFork::Source source;
  } cases[] = {{"DataFork", ResourceFork::Source::DataFork},
               {"Companion", ResourceFork::Source::AppleDouble},
               {"Wrapped.bin", ResourceFork::Source::MacBinary},
               {"Bad.bin", ResourceFork::Source::None},
               {"Missing", ResourceFork::Source::None}};
  for (const auto& c : cases) {
    // Not initialised here, so the comparison below relies on forFile() setting the source even
    // when it finds no fork.
    ResourceFork::Source source;
    platform::Error error;
    const auto found = ResourceFork::forFile(dir.filePath(c.file), &error, &source);
    EXPECT_EQ(source, c.source) << c.file;
    EXPECT_EQ(bool(found), c.source != ResourceFork::Source::None) << c.file;
    if (found) EXPECT_EQ(found->resourceData(ResourceFork::typeCode("POST"), 501), "first") << c.file;
    else EXPECT_FALSE(error.localizedDescription().isEmpty()) << c.file;
  }

  // A companion whose fork entry points past its end carries no fork.
  QByteArray cut = doubleFile;
  put32(cut, 46, quint32(fork.size() + 100));
  EXPECT_TRUE(ResourceFork::forkFromAppleDouble(cut).isEmpty());
}
