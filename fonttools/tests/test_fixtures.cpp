// Small fonts made with fontTools' FontBuilder: TrueType and CFF outlines, every cmap format,
// collections, composite loops; saving untouched and recompiled fonts; corrupt input.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <functional>

#include "OurDump.h"
#include "fonttools/sfnt/Errors.h"
#include "fonttools/tables/head/head.h"

using namespace fonttools;
using namespace fonttools::test;

namespace {

// The fixtures, made once per test run.
const QString& fixtureDir() {
  // Static, so the directory outlives the first call and is deleted at process exit. It is
  // declared before `made` because that initialiser hands its path to the script.
  static QTemporaryDir dir;
  // A static initialiser runs on the first call and is skipped afterwards, so asking for several
  // fixtures runs the script once. qFatal ends the process on failure, since no test could open
  // its font.
  static bool made = [] {
    ProcessResult r = python(QStringLiteral("make_fixtures.py"), {dir.path()});
    if (r.exitCode != 0) qFatal("make_fixtures.py failed: %s", r.err.constData());
    return true;
  }();
  (void)made;
  static QString path = dir.path();
  return path;
}
// The first call from anywhere triggers the making of the fixtures. The name is joined without
// checking that such a file exists.
QString fixture(const char* name) { return fixtureDir() + QLatin1Char('/') + QLatin1String(name); }

// Failures here are recorded but do not stop the caller: the result is null if the font cannot be
// opened, and is still returned if choosing the face fails. Callers therefore assert on the
// pointer before using it. Face 0 is taken as the state after opening and is not set.
std::unique_ptr<TTFont> open(const QString& path, int face = 0) {
  platform::Error error;
  auto font = TTFont::initWithPath(path, &error);
  EXPECT_TRUE(font) << error.toString().toStdString();
  if (font && face) EXPECT_TRUE(font->setFontIndex(face, &error)) << error.toString().toStdString();
  return font;
}

// A file that cannot be opened gives an empty vector, the same as an empty file, so a caller has
// to check for emptiness to tell that reading failed.
std::vector<uint8_t> readBytes(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  QByteArray b = f.readAll();
  return std::vector<uint8_t>(b.begin(), b.end());
}

TEST(Fixtures, OutlinesAndTablesMatchFontTools) {
  for (const char* name : {"cff.otf", "cid.otf", "quad.ttf"}) expectAgreement(fixture(name));
  expectAgreement(fixture("collection.ttc"), 0);
  expectAgreement(fixture("collection.ttc"), 1);
}

// Runs getCoordinates over the glyph order and builds the same JSON shape as the reference script
// prints, so that one comparison covers points, contour ends and on-curve flags.
TEST(Fixtures, ResolvedCompositePointsMatchFontTools) {
  auto font = open(fixture("quad.ttf"));
  ASSERT_TRUE(font);
  ProcessResult ref = python(QStringLiteral("dump_fonttools.py"), {fixture("quad.ttf"), QStringLiteral("--no-glyphs"), QStringLiteral("--coordinates")});
  ASSERT_EQ(ref.exitCode, 0) << ref.err.toStdString();
  QJsonObject theirs = QJsonDocument::fromJson(ref.out).object()[QStringLiteral("coordinates")].toObject();
  // A missing "coordinates" key would turn into an empty object without complaint. The fixed count
  // stops the test here in that case.
  ASSERT_EQ(theirs.size(), 6);
  auto* glyf = font->table<table__g_l_y_f>("glyf");
  ASSERT_TRUE(glyf);
  QJsonObject ours;
  for (const auto& name : font->glyphOrder()) {
    std::vector<Point> coords;
    std::vector<uint16_t> ends;
    std::vector<uint8_t> flags;
    platform::Error e;
    ASSERT_TRUE(glyf->getCoordinates(font->glyphIDForName(name), coords, ends, flags, &e)) << e.toString().toStdString();
    QJsonArray c, en, on;
    for (const auto& p : coords) c.append(QJsonArray{p.x, p.y});
    for (auto v : ends) en.append(v);
    // Bit 0 of a TrueType point flag means on-curve. The other bits describe how the point was
    // packed, so they are masked off before comparing.
    for (auto f : flags) on.append(f & 1);
    ours[QString::fromStdString(name)] = QJsonObject{{QStringLiteral("coords"), c}, {QStringLiteral("endPts"), en}, {QStringLiteral("onCurve"), on}};
  }
  QStringList diffs;
  compareJson(ours, theirs, QStringLiteral("coordinates"), diffs);
  EXPECT_TRUE(diffs.isEmpty()) << diffs.join(QLatin1Char('\n')).toStdString();
}

TEST(Fixtures, CollectionFacesAndIndexOutOfRange) {
  auto font = open(fixture("collection.ttc"));
  ASSERT_TRUE(font);
  EXPECT_EQ(font->numFonts(), 2);
  // Fetches the name table anew on each call instead of holding a pointer across setFontIndex, so
  // the answer belongs to the face selected at that moment.
  auto family = [&] { return font->table<table__n_a_m_e>("name")->bestNameForId(1); };
  EXPECT_EQ(family(), QStringLiteral("Fixture"));
  ASSERT_TRUE(font->setFontIndex(1));
  EXPECT_EQ(family(), QStringLiteral("Second"));
  // With two faces the valid indices are 0 and 1, so 2 is the first one past the end, -1 lies
  // below the range and 1000 is far outside it. Face 1 is selected beforehand, so a fall back to
  // face 0 would show as the family "Fixture".
  for (int bad : {2, -1, 1000}) {
    platform::Error e;
    EXPECT_FALSE(font->setFontIndex(bad, &e));
    EXPECT_EQ(e.domain(), QLatin1String(kFontToolsErrorDomain));
    EXPECT_EQ(e.code(), kErrorFaceIndex);
    EXPECT_EQ(font->fontIndex(), 1) << "a refused index leaves the face as it was";
    EXPECT_EQ(family(), QStringLiteral("Second"));
  }
  auto plain = open(fixture("quad.ttf"));
  EXPECT_EQ(plain->numFonts(), 1);
}

TEST(Fixtures, CompositeLoopIsAnErrorNotACrash) {
  auto font = open(fixture("loop.ttf"));
  ASSERT_TRUE(font);
  auto* glyf = font->table<table__g_l_y_f>("glyf");
  ASSERT_TRUE(glyf);
  std::vector<Point> coords;
  std::vector<uint16_t> ends;
  std::vector<uint8_t> flags;
  platform::Error e;
  // B is part of the loop, so following its components has to end with an error instead of
  // recursing until the stack runs out.
  EXPECT_FALSE(glyf->getCoordinates(font->glyphIDForName("B"), coords, ends, flags, &e));
  EXPECT_EQ(e.code(), kErrorComponentLoop);
  EXPECT_TRUE(e.localizedDescription().contains(QStringLiteral("contains itself"))) << e.toString().toStdString();
  // Drawing a composite hands its components to the pen; it does not follow them.
  RecordingPen pen;
  EXPECT_TRUE(font->vezozUet().glyph("B")->draw(pen));
  EXPECT_EQ(pen.ops.size(), 1);
  // Glyphs outside the loop still resolve.
  EXPECT_TRUE(glyf->getCoordinates(font->glyphIDForName("u1F600"), coords, ends, flags));
  EXPECT_FALSE(coords.empty());
}

TEST(Fixtures, SubroutineCallingItselfIsAnError) {
  auto font = open(fixture("selfcall.otf"));
  ASSERT_TRUE(font);
  RecordingPen pen;
  platform::Error e;
  EXPECT_FALSE(font->vezozUet().glyph("A")->draw(pen, &e));
  EXPECT_EQ(e.code(), kErrorBadGlyph);
  EXPECT_TRUE(e.localizedDescription().contains(QStringLiteral("nest"))) << e.toString().toStdString();
  // A fresh pen, because operations recorded in A before its failure would be added to the five
  // expected here.
  RecordingPen other;
  EXPECT_TRUE(font->vezozUet().glyph(".notdef")->draw(other));
  EXPECT_EQ(other.ops.size(), 5);
}

TEST(Fixtures, NameRecordsBestFirst) {
  auto font = open(fixture("quad.ttf"));
  auto* name = font->table<table__n_a_m_e>("name");
  ASSERT_TRUE(name);
  EXPECT_EQ(name->bestNameForId(1), QStringLiteral("Fixture"));
  // isNull is stricter than isEmpty: an ID without records must give a null string, not merely an
  // empty one.
  EXPECT_TRUE(name->bestNameForId(99).isNull());
  auto records = name->sortedNameRecordsForId(1);
  ASSERT_EQ(records.size(), 2u);
  // Platform 3 is Windows and 0x409 is US English; platform 1 is Macintosh. Both records carry the
  // same family name, so it is the platform and language that show the order.
  EXPECT_EQ(records[0]->platformID(), 3);
  EXPECT_EQ(records[0]->langID(), 0x409);
  EXPECT_EQ(records[1]->platformID(), 1);
  EXPECT_EQ(records[1]->string(), QStringLiteral("Fixture"));
}

TEST(Fixtures, VerticalAdvancesByName) {
  auto font = open(fixture("quad.ttf"));
  auto* vmtx = font->table<table__v_m_t_x>("vmtx");
  ASSERT_TRUE(vmtx);
  EXPECT_EQ(vmtx->widthForGlyph("A"), 1000);
  // An unknown name must give the sentinel, which a caller can tell apart from a real advance.
  EXPECT_EQ(vmtx->widthForGlyph("nosuchglyph"), MetricsTable::kNotFound);
}

TEST(Fixtures, CFFDictionariesByOperatorName) {
  auto font = open(fixture("cff.otf"));
  auto* cff = font->table<table_C_F_F_>("CFF ");
  ASSERT_TRUE(cff);
  auto tops = cff->cff().topDictIndex();
  ASSERT_EQ(tops.size(), 1u);
  // ROS is the operator that marks a CFF font as CID-keyed, so its absence here is part of what is
  // tested.
  EXPECT_FALSE(tops[0]->valueForKey(QStringLiteral("ROS")).isValid());
  auto* priv = tops[0]->valueForKey(QStringLiteral("Private")).value<CFFDict*>();
  ASSERT_TRUE(priv);
  // CFF stores these arrays as differences, and the dictionary must return running sums: -15, +15,
  // +500, +15 in the file reads as -15, 0, 500, 515. OtherBlues works the same way, with -250, +10
  // giving -250, -240.
  EXPECT_EQ(priv->valueForKey(QStringLiteral("BlueValues")).toList(), (QVariantList{-15, 0, 500, 515}));
  EXPECT_EQ(priv->valueForKey(QStringLiteral("OtherBlues")).toList(), (QVariantList{-250, -240}));
}

TEST(Fixtures, CIDKeyedCFFKeepsItsPrivateDictionaryInTheFontDictionaries) {
  auto font = open(fixture("cid.otf"));
  auto* cff = font->table<table_C_F_F_>("CFF ");
  ASSERT_TRUE(cff);
  EXPECT_TRUE(cff->isCIDKeyed());
  CFFDict* top = cff->cff().topDictIndex().front();
  EXPECT_EQ(top->valueForKey(QStringLiteral("ROS")).toList(), (QVariantList{QStringLiteral("Adobe"), QStringLiteral("Identity"), 0}));
  // In a CID-keyed font the private data hangs off the entries of FDArray, so the lookup below
  // goes through the single font dictionary to reach the same BlueValues as in cff.otf.
  EXPECT_FALSE(top->valueForKey(QStringLiteral("Private")).isValid());
  QVariantList fdArray = top->valueForKey(QStringLiteral("FDArray")).toList();
  ASSERT_EQ(fdArray.size(), 1);
  auto* priv = fdArray[0].value<CFFDict*>()->valueForKey(QStringLiteral("Private")).value<CFFDict*>();
  ASSERT_TRUE(priv);
  EXPECT_EQ(priv->valueForKey(QStringLiteral("BlueValues")).toList(), (QVariantList{-15, 0, 500, 515}));
  // Glyph names in this font are made from the number, padded to five digits: index 2 gives
  // "cid00002".
  EXPECT_EQ(font->glyphOrder()[2], "cid00002");
}

// ---- saving

// A font to save: a fixture name ("quad.ttf") or an absolute path of a Debian font, and a face.
struct SaveCase {
  std::string font;
  int face = 0;
  // The leading slash decides between the two kinds of name. Resolving here, not when the case is
  // listed, means that listing the cases does not make the fixtures.
  QString path() const {
    return font[0] == '/' ? QString::fromStdString(font) : fixture(font.c_str());
  }
};

// The four fixtures are always present, the last one as face 1 of the collection. System fonts
// join only where they are installed, so the number of tests differs between machines.
std::vector<SaveCase> saveCases() {
  std::vector<SaveCase> out{{"quad.ttf"}, {"cff.otf"}, {"cid.otf"}, {"collection.ttc", 1}};
  for (const char* f : {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf",
                        "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf", "/usr/share/fonts/truetype/noto/NotoSansSymbols2-Regular.ttf",
                        "/usr/share/fonts/opentype/cantarell/Cantarell-Regular.otf"})
    if (QFileInfo::exists(QLatin1String(f))) out.push_back({f});
  return out;
}

// Test names may hold only letters, digits and underscores and must be unique:
// DejaVuSerif-Bold.ttf at face 0 becomes "DejaVuSerif_Bold_0". The extension is dropped, so two
// fonts with the same base name and face would clash.
std::string saveCaseName(const ::testing::TestParamInfo<SaveCase>& info) {
  std::string s = QFileInfo(QString::fromStdString(info.param.font)).completeBaseName().toStdString() + "_" + std::to_string(info.param.face);
  // The cast matters for bytes above 127: isalnum is undefined for negative values other than EOF,
  // and char may be signed.
  for (char& c : s)
    if (!isalnum(uchar(c))) c = '_';
  return s;
}

class Saving : public ::testing::TestWithParam<SaveCase> {};

// Judges the file by the tool's exit code. The sanitized copy goes into a temporary directory that
// disappears on return. A refusal is recorded without ending the calling test.
void expectSanitizerAccepts(const QString& path) {
  QTemporaryDir dir;
  ProcessResult r = run(QStringLiteral("ots-sanitize"), {path, dir.filePath(QStringLiteral("out.ttf"))});
  EXPECT_EQ(r.exitCode, 0) << path.toStdString() << ": " << r.out.toStdString() << r.err.toStdString();
}

TEST_P(Saving, UntouchedFontKeepsEveryTableByteForByte) {
  {
    const SaveCase& c = GetParam();
    auto font = open(c.path(), c.face);
    ASSERT_TRUE(font);
    // Decoding tables must not make them count as changed.
    for (const auto& tag : font->keys()) font->tableForKey(tag);
    QTemporaryDir dir;
    QString out = dir.filePath(QStringLiteral("saved.ttf"));
    platform::Error e;
    ASSERT_TRUE(font->saveFont(out, &e)) << e.toString().toStdString();
    // The script gets the source, the saved file and the face number, because for the collection
    // the comparison has to be made with face 1.
    ProcessResult check = python(QStringLiteral("check_roundtrip.py"), {c.path(), out, QString::number(c.face)});
    EXPECT_EQ(check.exitCode, 0) << check.out.toStdString() << check.err.toStdString();
    expectSanitizerAccepts(out);
  }
}

// Removes the head fields that may rightly differ after recompiling. checkSumAdjustment is
// computed over the whole file, so any change in how a table is packed alters it.
void dropVolatile(QJsonObject& dump) {
  QJsonObject tables = dump[QStringLiteral("tables")].toObject();
  QJsonObject head = tables[QStringLiteral("head")].toObject();
  head.remove(QStringLiteral("checkSumAdjustment"));
  head.remove(QStringLiteral("indexToLocFormat"));  // the writer picks the loca form
  // toObject returned copies, so the edited head has to be put back into tables and tables into
  // the dump; without both steps the removals would be lost.
  tables[QStringLiteral("head")] = head;
  dump[QStringLiteral("tables")] = tables;
}

TEST_P(Saving, EveryTableRecompiledReadsBackTheSame) {
  {
    const SaveCase& c = GetParam();
    auto font = open(c.path(), c.face);
    ASSERT_TRUE(font);
    for (const auto& tag : font->keys()) {
      TTable* t = font->tableForKey(tag);
      ASSERT_TRUE(t) << tag;
      // Reads the glyphs one by one before the table is marked, so one that cannot be decoded
      // stops the test here and not during the save.
      if (auto* glyf = dynamic_cast<table__g_l_y_f*>(t))
        for (size_t g = 0; g < glyf->numGlyphs(); ++g) ASSERT_TRUE(glyf->glyph(int(g)));
      // The mark makes saving compile the table from its decoded form. Without it the old bytes
      // would be kept, as the test above expects, and the compilers would go untested.
      t->setTableModified(true);
    }
    QTemporaryDir dir;
    QString out = dir.filePath(QStringLiteral("recompiled.ttf"));
    platform::Error e;
    ASSERT_TRUE(font->saveFont(out, &e)) << e.toString().toStdString();
    ProcessResult before = python(QStringLiteral("dump_fonttools.py"), {c.path(), QString::number(c.face)});
    // No face number is passed: the output holds just the face that was saved, while the source
    // may be a collection.
    ProcessResult after = python(QStringLiteral("dump_fonttools.py"), {out});
    ASSERT_EQ(before.exitCode, 0) << before.err.toStdString();
    ASSERT_EQ(after.exitCode, 0) << after.err.toStdString();
    QJsonObject a = QJsonDocument::fromJson(after.out).object(), b = QJsonDocument::fromJson(before.out).object();
    // Applied to both dumps, since a field dropped from one side alone would itself count as a
    // difference.
    dropVolatile(a);
    dropVolatile(b);
    QStringList diffs;
    compareJson(a, b, QStringLiteral("recompiled"), diffs);
    EXPECT_TRUE(diffs.isEmpty()) << diffs.join(QLatin1Char('\n')).toStdString();
    expectSanitizerAccepts(out);
  }
}

// Runs both Saving tests for each case, under names such as
// Fonts/Saving.EveryTableRecompiledReadsBackTheSame/quad_0.
INSTANTIATE_TEST_SUITE_P(Fonts, Saving, ::testing::ValuesIn(saveCases()), saveCaseName);

TEST(SavingChanges, ChangedRemovedAndAddedTablesReachTheFile) {
  auto font = open(fixture("quad.ttf"));
  ASSERT_TRUE(font);
  font->table<table__h_e_a_d>("head")->setUnitsPerEm(2048);
  // vhea and vmtx go together: vhea holds the count of long metrics needed to read vmtx, so
  // neither is of use alone.
  EXPECT_TRUE(font->removeTableForKey("vmtx"));
  EXPECT_TRUE(font->removeTableForKey("vhea"));
  EXPECT_FALSE(font->has_key("vmtx"));
  EXPECT_EQ(font->tableForKey("vmtx"), nullptr);
  auto extra = std::make_unique<DefaultTable>();
  // A DSIG table with no signatures: a four-byte version of 1, then a two-byte signature count and
  // two-byte flags, both zero.
  extra->setData({0, 0, 0, 1, 0, 0, 0, 0});
  // The font takes ownership, so `extra` is null after this line.
  font->setTable(std::move(extra), "DSIG");
  QTemporaryDir dir;
  QString out = dir.filePath(QStringLiteral("changed.ttf"));
  ASSERT_TRUE(font->saveFont(out));
  ProcessResult r = python(QStringLiteral("dump_fonttools.py"), {out, QStringLiteral("--no-glyphs")});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  QJsonObject d = QJsonDocument::fromJson(r.out).object();
  EXPECT_EQ(d[QStringLiteral("tables")][QStringLiteral("head")][QStringLiteral("unitsPerEm")].toInt(), 2048);
  QStringList tags;
  for (const auto& t : d[QStringLiteral("tags")].toArray()) tags << t.toString();
  EXPECT_TRUE(tags.contains(QStringLiteral("DSIG")));
  EXPECT_FALSE(tags.contains(QStringLiteral("vmtx")));
  EXPECT_FALSE(tags.contains(QStringLiteral("vhea")));
}

TEST(SavingChanges, UnwritablePathIsAnError) {
  auto font = open(fixture("quad.ttf"));
  platform::Error e;
  // The parent directory does not exist, so creating the file fails even for a user who may write
  // anywhere.
  EXPECT_FALSE(font->saveFont(QStringLiteral("/nonexistent-dir/x.ttf"), &e));
  EXPECT_EQ(e.code(), kErrorCannotWrite);
}

// ---- corrupt input

struct Layout {
  std::map<std::string, TableRecord> tables;
};

// Writes big-endian, as font files are. A write that would run past the end is dropped, leaving
// the bytes as they were.
void put16(std::vector<uint8_t>& d, size_t at, uint16_t v) {
  if (at + 2 <= d.size()) d[at] = uint8_t(v >> 8), d[at + 1] = uint8_t(v);
}
// The halves are checked separately, so a write two bytes before the end stores the high half and
// drops the low one.
void put32(std::vector<uint8_t>& d, size_t at, uint32_t v) {
  put16(d, at, uint16_t(v >> 16));
  put16(d, at + 2, uint16_t(v));
}
// Walks the table directory: the table count is in bytes 4 and 5, and 16-byte records start at
// byte 12, so the second one is at 28. Returns the record's position in the file, or 0 if the tag
// is absent, which no record can have. The header and directory must still be whole, as nothing
// here checks the size.
size_t recordAt(const std::vector<uint8_t>& d, const char* tag) {
  size_t n = size_t(d[4]) << 8 | d[5];
  for (size_t i = 0; i < n; ++i)
    if (std::memcmp(d.data() + 12 + i * 16, tag, 4) == 0) return 12 + i * 16;
  return 0;
}
// A record holds the tag, checksum, offset and length, four bytes each, hence the offset at +8.
// The tag must exist: a result of 0 from recordAt would make this read header bytes instead.
uint32_t tableOffset(const std::vector<uint8_t>& d, const char* tag) {
  size_t r = recordAt(d, tag);
  return uint32_t(d[r + 8]) << 24 | uint32_t(d[r + 9]) << 16 | uint32_t(d[r + 10]) << 8 | d[r + 11];
}

struct CorruptCase {
  const char* name;
  // Edits a private copy of quad.ttf in place, or replaces it altogether.
  std::function<void(std::vector<uint8_t>&)> mutate;
  const char* lazyTable;  // null: opening fails; else opening works and this table fails
  int code;
};

TEST(CorruptInput, ClearErrorsNeverAnEmptyFont) {
  // Positions added to recordAt lie in a directory record, where +12 is the table's length; those
  // added to tableOffset lie in the table itself. In cmap, +2 is the record count and +8 the first
  // record's subtable offset; in name, +4 is where the strings start. Changing the third letter of
  // "head" gives "hexd", so the table cannot be found. A post length of 36 leaves, after 32 header
  // bytes and a two-byte count, room for a single name index.
  const std::vector<CorruptCase> cases = {
      {"empty file", [](auto& d) { d.clear(); }, nullptr, kErrorNotAFont},
      {"not a font", [](auto& d) { d[0] = 'a', d[1] = 'b', d[2] = 'c', d[3] = 'd'; }, nullptr, kErrorNotAFont},
      {"header only", [](auto& d) { d.resize(8); }, nullptr, kErrorBadDirectory},
      {"no tables", [](auto& d) { put16(d, 4, 0); }, nullptr, kErrorBadDirectory},
      {"directory past the end", [](auto& d) { put16(d, 4, 0xFFFF); }, nullptr, kErrorBadDirectory},
      {"table past the end", [](auto& d) { put32(d, recordAt(d, "glyf") + 12, 0x7FFFFFFF); }, nullptr, kErrorBadDirectory},
      {"file cut in half", [](auto& d) { d.resize(d.size() / 2); }, nullptr, kErrorBadDirectory},
      {"no head table", [](auto& d) { d[recordAt(d, "head") + 2] = 'x'; }, nullptr, kErrorMissingTable},
      {"maxp too short", [](auto& d) { put32(d, recordAt(d, "maxp") + 12, 3); }, nullptr, kErrorBadTable},
      {"collection of too many faces",
       [](auto& d) { d = {'t', 't', 'c', 'f', 0, 1, 0, 0, 0x7F, 0xFF, 0xFF, 0xFF, 0, 0, 0, 16}; }, nullptr, kErrorBadDirectory},
      {"collection face outside the file",
       [](auto& d) { d = {'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0}; }, nullptr, kErrorBadDirectory},
      {"loca points past glyf",
       [](auto& d) { put16(d, tableOffset(d, "loca") + 4, 0xFFFF); }, "glyf", kErrorBadTable},
      {"loca shorter than the glyph count", [](auto& d) { put32(d, recordAt(d, "loca") + 12, 4); }, "glyf", kErrorBadTable},
      {"hmtx shorter than its count", [](auto& d) { put32(d, recordAt(d, "hmtx") + 12, 2); }, "hmtx", kErrorBadTable},
      {"name strings outside the table", [](auto& d) { put16(d, tableOffset(d, "name") + 4, 0xFFF0); }, "name", kErrorBadTable},
      {"cmap subtable outside the table", [](auto& d) { put32(d, tableOffset(d, "cmap") + 8, 0x00FFFFFF); }, "cmap", kErrorBadTable},
      {"cmap records past the end", [](auto& d) { put16(d, tableOffset(d, "cmap") + 2, 0xFFFF); }, "cmap", kErrorBadTable},
      {"post name indices cut off", [](auto& d) { put32(d, recordAt(d, "post") + 12, 36); }, "post", kErrorBadTable},
  };
  const std::vector<uint8_t> good = readBytes(fixture("quad.ttf"));
  ASSERT_FALSE(good.empty());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new copy for each case, so that damage does not add up from one to the next.
    std::vector<uint8_t> bytes = good;
    c.mutate(bytes);
    // Declared inside the loop so that a code left by an earlier case cannot satisfy the checks of
    // this one.
    platform::Error e;
    auto font = TTFont::initWithData(bytes, &e);
    if (!c.lazyTable) {
      EXPECT_FALSE(font);
    } else {
      ASSERT_TRUE(font) << e.toString().toStdString();
      // For these cases opening succeeds and the error comes from decoding on request, so the
      // checks below read what this call stored. For the others they read what initWithData
      // stored.
      EXPECT_EQ(font->tableForKey(c.lazyTable, &e), nullptr);
    }
    EXPECT_EQ(e.domain(), QLatin1String(kFontToolsErrorDomain));
    EXPECT_EQ(e.code(), c.code) << e.toString().toStdString();
    EXPECT_FALSE(e.localizedDescription().isEmpty());
  }
}

TEST(CorruptInput, TruncatedGlyphFailsAloneAndSaysWhich) {
  std::vector<uint8_t> bytes = readBytes(fixture("quad.ttf"));
  auto good = TTFont::initWithData(bytes);
  ASSERT_TRUE(good);
  int gid = good->glyphIDForName("A");
  // Entries of loca count from the start of glyf, so the table's own position is added to get a
  // position in the file.
  uint32_t glyphAt = tableOffset(bytes, "glyf") + good->table<table__l_o_c_a>("loca")->locations()[size_t(gid)];
  // A glyph starts with a ten-byte header, the contour count and four bounds, so +10 is the end
  // point of the first contour.
  put16(bytes, glyphAt + 10, 0x7FFF);  // A's only contour now ends at point 32767
  // Opening still succeeds, because the damage lies inside one outline and shows up when that
  // glyph is drawn.
  auto font = TTFont::initWithData(bytes);
  ASSERT_TRUE(font);
  RecordingPen pen;
  platform::Error e;
  EXPECT_FALSE(font->vezozUet().glyph("A")->draw(pen, &e));
  EXPECT_EQ(e.code(), kErrorBadGlyph);
  EXPECT_TRUE(e.localizedDescription().contains(QStringLiteral("glyph %1").arg(gid))) << e.toString().toStdString();
  // The pen can be reused here, as only the result of the call is checked and not what was
  // recorded.
  EXPECT_TRUE(font->vezozUet().glyph(".notdef")->draw(pen));
}

TEST(CorruptInput, MissingFileIsAnError) {
  platform::Error e;
  EXPECT_FALSE(TTFont::initWithPath(QStringLiteral("/nonexistent/font.ttf"), &e));
  EXPECT_EQ(e.code(), kErrorCannotRead);
  // The message must name the path, so that a user can tell which file could not be read.
  EXPECT_TRUE(e.localizedDescription().contains(QStringLiteral("/nonexistent/font.ttf")));
}

}  // namespace
