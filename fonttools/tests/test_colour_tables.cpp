// COLR, CPAL, sbix and SVG: fontTools reads what we write and we read what it writes, field by
// field; random content reads back; damaged bytes are errors, never crashes.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "fonttools/sfnt/TTFont.h"
#include "fonttools/tables/COLR/COLR.h"
#include "fonttools/tables/CPAL/CPAL.h"
#include "fonttools/tables/SVG/SVG.h"
#include "fonttools/tables/sbix/sbix.h"
#include "fonttools/tests/TestSupport.h"

using namespace fonttools;
using fonttools::test::compareJson;

namespace {

std::vector<uint8_t> compiled(TTable& t, TTFont* font = nullptr) {
  std::vector<uint8_t> out;
  platform::Error e;
  EXPECT_TRUE(t.compile(font, out, &e)) << e.toString().toStdString();
  return out;
}

// The colour tables as colour_tables.py dumps them from fontTools.
QJsonObject ourDump(TTFont& font) {
  QJsonObject out;
  platform::Error e;
  if (auto* colr = font.table<table_C_O_L_R_>("COLR", &e)) {
    QJsonArray base, layers;
    for (const auto& b : colr->baseGlyphRecords()) base.append(QJsonArray{b.gID, b.layerRange.location, b.layerRange.length});
    for (const auto& l : colr->layerRecords()) layers.append(QJsonArray{l.gID, l.paletteIndex});
    out["COLR"] = QJsonObject{{"version", colr->version()}, {"base", base}, {"layers", layers}};
  }
  if (auto* cpal = font.table<table_C_P_A_L_>("CPAL", &e)) {
    QJsonArray palettes;
    for (const auto& p : cpal->colorPalettes()) {
      QJsonArray colours;
      for (const auto& c : p) colours.append(QJsonArray{c.red, c.green, c.blue, c.alpha});
      palettes.append(colours);
    }
    out["CPAL"] = palettes;
  }
  if (auto* sbix = font.table<table__s_b_i_x>("sbix", &e)) {
    QJsonObject strikes;
    for (const auto& [size, set] : std::as_const(*sbix).bitmapSets()) {
      QJsonObject bitmaps;
      for (const auto& [gid, b] : set.bitmaps)
        bitmaps[QString::number(gid)] =
            QJsonArray{b.originOffsetX, b.originOffsetY, QString::fromStdString(b.format),
                       QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(b.imageData.data()),
                                                      qsizetype(b.imageData.size())).toHex())};
      strikes[QString::number(size)] = QJsonObject{{"resolution", set.resolution}, {"bitmaps", bitmaps}};
    }
    out["sbix"] = strikes;
  }
  if (auto* svg = font.table<table_S_V_G_>("SVG ", &e)) {
    QJsonArray entries;
    for (const auto& d : std::as_const(*svg).entries())
      entries.append(QJsonArray{d.startGlyphID, d.endGlyphID, QString::fromStdString(d.svgDoc)});
    out["SVG "] = entries;
  }
  return out;
}

QJsonObject fontToolsDump(const QString& path) {
  const auto r = fonttools::test::python(QStringLiteral("colour_tables.py"), {QStringLiteral("dump"), path});
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  return QJsonDocument::fromJson(r.out).object();
}

class ColourTables : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    fixture = dir.filePath("colour.ttf");
    const auto r = fonttools::test::python(QStringLiteral("colour_tables.py"), {QStringLiteral("build"), fixture});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  }
  QTemporaryDir dir;
  QString fixture;
};

TEST_F(ColourTables, ReadLikeFontTools) {
  platform::Error e;
  auto font = TTFont::initWithPath(fixture, &e);
  ASSERT_TRUE(font) << e.toString().toStdString();
  const QJsonObject ours = ourDump(*font);
  const QJsonObject theirs = fontToolsDump(fixture);
  ASSERT_EQ(theirs.keys(), (QStringList{"COLR", "CPAL", "SVG ", "sbix"}));
  QStringList diffs;
  compareJson(ours, theirs, QStringLiteral("font"), diffs);
  EXPECT_TRUE(diffs.isEmpty()) << diffs.join('\n').toStdString();
}

TEST_F(ColourTables, OurRewriteReadsBackInFontToolsAndPassesSanitizer) {
  platform::Error e;
  auto font = TTFont::initWithPath(fixture, &e);
  ASSERT_TRUE(font) << e.toString().toStdString();
  for (const char* tag : {"COLR", "CPAL", "sbix", "SVG "}) {
    TTable* t = font->tableForKey(tag, &e);
    ASSERT_TRUE(t) << tag << e.toString().toStdString();
    t->setTableModified(true);
  }
  const QString rewritten = dir.filePath("rewritten.ttf");
  ASSERT_TRUE(font->saveFont(rewritten, &e)) << e.toString().toStdString();
  QStringList diffs;
  compareJson(fontToolsDump(rewritten), fontToolsDump(fixture), QStringLiteral("font"), diffs);
  EXPECT_TRUE(diffs.isEmpty()) << diffs.join('\n').toStdString();
  const auto ots = fonttools::test::run(QStringLiteral("ots-sanitize"), {rewritten});
  EXPECT_EQ(ots.exitCode, 0) << ots.out.toStdString() << ots.err.toStdString();
}

TEST(ColourTablesRandom, WhatWeWriteReadsBack) {
  std::mt19937 rng(20);
  auto byte = [&] { return uint8_t(rng()); };
  for (int round = 0; round < 25; ++round) {
    SCOPED_TRACE(round);
    // CPAL: palettes of one length (shorter ones are padded on write, tested below).
    std::vector<table_C_P_A_L_::Palette> palettes(rng() % 4);
    const size_t entries = rng() % 6;
    for (auto& p : palettes)
      for (size_t i = 0; i < entries; ++i) p.push_back({byte(), byte(), byte(), byte()});
    table_C_P_A_L_ cpal;
    cpal.setColorPalettes(palettes);
    table_C_P_A_L_ cpalBack;
    platform::Error e;
    ASSERT_TRUE(cpalBack.decompile(compiled(cpal), nullptr, &e)) << e.toString().toStdString();
    EXPECT_EQ(cpalBack.colorPalettes(), palettes);

    // COLR: base records in glyph order, ranges over the layer records.
    std::vector<OTColrBaseGlyphRecord> base;
    std::vector<OTColrLayerRecord> layers;
    uint16_t gid = 0;
    for (int i = 0, n = int(rng() % 8); i < n; ++i) {
      gid = uint16_t(gid + 1 + rng() % 50);
      const uint16_t count = uint16_t(1 + rng() % 4);
      base.push_back({gid, {uint16_t(layers.size()), count}});
      for (int k = 0; k < count; ++k) layers.push_back({uint16_t(rng()), uint16_t(rng() % 2 ? rng() : 0xFFFF)});
    }
    table_C_O_L_R_ colr;
    colr.setBaseGlyphRecords(base);
    colr.setLayerRecords(layers);
    table_C_O_L_R_ colrBack;
    ASSERT_TRUE(colrBack.decompile(compiled(colr), nullptr, &e)) << e.toString().toStdString();
    EXPECT_EQ(colrBack.baseGlyphRecords(), base);
    EXPECT_EQ(colrBack.layerRecords(), layers);

    // sbix: strikes with some vezozu imaged, some not.
    table__s_b_i_x sbix;
    for (int s = 0, n = int(rng() % 3); s < n; ++s) {
      SBIXBitmapSet set;
      set.setSize(uint16_t(16 << s));
      set.setResolution(uint16_t(72 + s));
      for (uint16_t g = 0; g < 12; ++g)
        if (rng() % 2) {
          SBIXBitmap b;
          b.setFormat(rng() % 2 ? "png " : "jpg ");
          b.originOffsetX = int16_t(rng());
          b.originOffsetY = int16_t(rng());
          for (int k = 0, len = int(rng() % 40); k < len; ++k) b.imageData.push_back(byte());
          set.insertObject(b, g);
        }
      if (!set.bitmaps.empty()) set.insertObject(SBIXBitmap{}, uint16_t(set.bitmaps.rbegin()->first + 1));
      sbix.insertObject(set, set.size);
    }
    auto sbixBytes = compiled(sbix);
    table__s_b_i_x sbixBack;
    ASSERT_TRUE(sbixBack.decompile(sbixBytes, nullptr, &e)) << e.toString().toStdString();
    auto expected = std::as_const(sbix).bitmapSets();
    for (auto& [size, set] : expected) std::erase_if(set.bitmaps, [](const auto& b) { return b.second.format.empty(); });
    EXPECT_EQ(std::as_const(sbixBack).bitmapSets(), expected);

    // SVG: one glyph or a range per document, some documents shared.
    std::vector<OTDocumentIndexEntry> docs;
    uint16_t next = uint16_t(rng() % 5);
    for (int i = 0, n = int(rng() % 6); i < n; ++i) {
      const uint16_t end = uint16_t(next + rng() % 3);
      docs.push_back({next, end, rng() % 3 ? "<svg id=\"glyph" + std::to_string(next) + "\"/>" : std::string("<svg/>")});
      next = uint16_t(end + 1 + rng() % 4);
    }
    table_S_V_G_ svg;
    svg.setEntries(docs);
    table_S_V_G_ svgBack;
    ASSERT_TRUE(svgBack.decompile(compiled(svg), nullptr, &e)) << e.toString().toStdString();
    EXPECT_EQ(std::as_const(svgBack).entries(), docs);
  }
}

TEST(ColourTablesRandom, WriterKeepsTheFormatsRules) {
  platform::Error e;
  // Palettes of different lengths: the shorter is padded with opaque black.
  table_C_P_A_L_ cpal;
  cpal.setColorPalettes({{{1, 2, 3, 4}, {5, 6, 7, 8}}, {{9, 9, 9, 9}}});
  table_C_P_A_L_ back;
  ASSERT_TRUE(back.decompile(compiled(cpal), nullptr, &e));
  ASSERT_EQ(back.colorPalettes().size(), 2u);
  EXPECT_EQ(back.colorPalettes()[1], (table_C_P_A_L_::Palette{{9, 9, 9, 9}, {0, 0, 0, 255}}));
  // Base records are sorted on write, so that readers can search them.
  table_C_O_L_R_ colr;
  colr.setBaseGlyphRecords({{9, {1, 1}}, {3, {0, 1}}});
  colr.setLayerRecords({{4, 0}, {5, 1}});
  table_C_O_L_R_ colrBack;
  ASSERT_TRUE(colrBack.decompile(compiled(colr), nullptr, &e));
  EXPECT_EQ(colrBack.baseGlyphRecords()[0].gID, 3);
  // What the format cannot hold is refused, never written wrong.
  std::vector<uint8_t> out;
  colr.setBaseGlyphRecords({{3, {1, 2}}});
  EXPECT_FALSE(colr.compile(nullptr, out, &e));
  colr.setBaseGlyphRecords({{3, {0, 1}}, {3, {1, 1}}});
  EXPECT_FALSE(colr.compile(nullptr, out, &e));
  table_S_V_G_ svg;
  svg.setEntries({{1, 4, "<svg/>"}, {4, 5, "<svg/>"}});
  EXPECT_FALSE(svg.compile(nullptr, out, &e));
  svg.setEntries({{5, 4, "<svg/>"}});
  EXPECT_FALSE(svg.compile(nullptr, out, &e));
}

// Every cut and many single-bit flips of valid tables are errors or tables, never a read out of
// bounds (the sanitizers of the fuzz build see the same code).
TEST(ColourTablesDamaged, TruncatedAndFlippedBytes) {
  table_C_P_A_L_ cpal;
  cpal.setColorPalettes({{{1, 2, 3, 4}, {5, 6, 7, 8}}, {{9, 9, 9, 9}, {1, 1, 1, 1}}});
  table_C_O_L_R_ colr;
  colr.setBaseGlyphRecords({{1, {0, 2}}, {2, {2, 1}}});
  colr.setLayerRecords({{4, 0}, {5, 1}, {6, 0xFFFF}});
  table__s_b_i_x sbix;
  SBIXBitmapSet set;
  set.setSize(20);
  set.insertObject({1, 2, "png ", {1, 2, 3, 4, 5}}, 1);
  set.insertObject({0, 0, "png ", {6, 7}}, 3);
  sbix.insertObject(set, 20);
  table_S_V_G_ svg;
  svg.setEntries({{1, 1, "<svg id=\"glyph1\"/>"}, {2, 3, "<svg/>"}});
  std::mt19937 rng(3);
  for (TTable* t : std::initializer_list<TTable*>{&cpal, &colr, &sbix, &svg}) {
    SCOPED_TRACE(t->tableTag());
    const std::vector<uint8_t> bytes = compiled(*t);
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
      std::vector<uint8_t> part(bytes.begin(), bytes.begin() + cut);
      auto back = newTableForTag(t->tableTag());
      platform::Error e;
      if (!back->decompile(part, nullptr, &e)) EXPECT_FALSE(e.localizedDescription().isEmpty());
    }
    for (int i = 0; i < 2000; ++i) {
      std::vector<uint8_t> flipped = bytes;
      flipped[rng() % flipped.size()] ^= uint8_t(1 << (rng() % 8));
      auto back = newTableForTag(t->tableTag());
      platform::Error e;
      if (back->decompile(flipped, nullptr, &e)) {
        std::vector<uint8_t> out;
        back->setTableModified(true);
        back->compile(nullptr, out, &e);
      }
    }
  }
}

// A compressed document that inflates beyond the limit makes the table damaged instead of
// filling the memory; a broken stream too.
TEST(ColourTablesDamaged, CompressedDocumentsAreBounded) {
  auto gzip = [](const std::string& text) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    std::vector<uint8_t> out(deflateBound(&z, uLong(text.size())) + 32);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = uInt(text.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
  };
  auto table = [](const std::vector<uint8_t>& doc) {
    std::vector<uint8_t> t{0, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0, 0, 0, 14};
    const uint32_t n = uint32_t(doc.size());
    t.insert(t.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
    t.insert(t.end(), doc.begin(), doc.end());
    return t;
  };
  platform::Error e;
  table_S_V_G_ ok;
  ASSERT_TRUE(ok.decompile(table(gzip("<svg id=\"glyph1\"/>")), nullptr, &e)) << e.toString().toStdString();
  EXPECT_EQ(std::as_const(ok).entries()[0].svgDoc, "<svg id=\"glyph1\"/>");
  table_S_V_G_ bomb;
  EXPECT_FALSE(bomb.decompile(table(gzip(std::string(table_S_V_G_::kMaxDocumentSize + 1, ' '))), nullptr, &e));
  std::vector<uint8_t> broken = gzip("<svg id=\"glyph1\"/>");
  broken.resize(broken.size() - 6);
  table_S_V_G_ cut;
  EXPECT_FALSE(cut.decompile(table(broken), nullptr, &e));
}

}  // namespace
