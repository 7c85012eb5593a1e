// The kerning tables: 'kern' (format 0, the Apple header, other formats kept) and the pair
// adjustments of 'GPOS', checked against fontTools, and damaged tables that must fail cleanly.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <functional>
#include <random>

#include "TestSupport.h"
#include "fonttools/sfnt/Binary.h"
#include "fonttools/sfnt/Errors.h"
#include "fonttools/sfnt/TTFont.h"
#include "fonttools/tables/GPOS/GPOS.h"
#include "fonttools/tables/kern/kern.h"

using namespace fonttools;

namespace {

bool decode(TTable& table, const std::vector<uint8_t>& bytes, platform::Error* error) {
  return table.decompile(std::span<const uint8_t>(bytes.data(), bytes.size()), nullptr, error);
}

std::vector<uint8_t> kernTable(std::function<void(Writer&)> body) {
  Writer w;
  body(w);
  return w.data();
}

// A GPOS table with one lookup of `type` holding one subtable: `subtable` writes it.
std::vector<uint8_t> gposWith(int type, std::function<void(Writer&)> subtable, uint16_t lookupCount = 1) {
  Writer w;
  w.u32(0x00010000);
  w.u16(0), w.u16(0), w.u16(10);  // no scripts, no features, lookups at 10
  w.u16(lookupCount);
  // Every lookup record points at the one lookup.
  for (uint16_t i = 0; i < lookupCount; ++i) w.u16(uint16_t(2 + 2 * lookupCount));
  w.u16(uint16_t(type)), w.u16(0), w.u16(1), w.u16(8);  // lookup: subtable right after it
  subtable(w);
  return w.data();
}

// Format 1 with one pair A(1) V(2) -50 and the coverage after it.
void pairFormat1(Writer& w) {
  w.u16(1), w.u16(18), w.u16(kValueXAdvance), w.u16(0), w.u16(1), w.u16(12);
  w.u16(1), w.u16(2), w.i16(-50);  // pair set: 1 record
  w.u16(1), w.u16(1), w.u16(1);     // coverage at 18: glyph 1
}

TEST(KernTable, FormatZeroPairsAndOtherFormats) {
  auto bytes = kernTable([](Writer& w) {
    w.u16(0), w.u16(2);
    w.u16(0), w.u16(6 + 8 + 12), w.u8(0), w.u8(1);  // format 0, horizontal
    w.u16(2), w.u16(12), w.u16(1), w.u16(0);
    w.u16(1), w.u16(2), w.i16(-75);
    w.u16(1), w.u16(2), w.i16(-10);  // a pair listed twice keeps its first value
    w.u16(0), w.u16(6 + 4), w.u8(2), w.u8(1);  // format 2: kept as bytes
    w.u32(0xDEADBEEF);
  });
  table__k_e_r_n kern;
  platform::Error error;
  ASSERT_TRUE(decode(kern, bytes, &error)) << error.toString().toStdString();
  ASSERT_EQ(kern.kernTables().size(), 2u);
  const KernTable_format_0& f0 = kern.kernTables()[0];
  EXPECT_EQ(f0.format(), 0);
  EXPECT_TRUE(f0.isHorizontalKerning());
  EXPECT_EQ(f0.kernTable().size(), 1u);
  EXPECT_EQ(f0.kernTable().at({1, 2}), -75);
  const KernTable_format_0& other = kern.kernTables()[1];
  EXPECT_EQ(other.format(), 2);
  EXPECT_EQ(other.rawData().size(), 10u);
}

TEST(KernTable, AppleHeader) {
  auto bytes = kernTable([](Writer& w) {
    w.u32(0x00010000), w.u32(1);
    w.u32(8 + 8 + 6), w.u8(0), w.u8(0), w.u16(0);  // horizontal format 0
    w.u16(1), w.u16(6), w.u16(0), w.u16(0);
    w.u16(3), w.u16(4), w.i16(40);
  });
  table__k_e_r_n kern;
  platform::Error error;
  ASSERT_TRUE(decode(kern, bytes, &error)) << error.toString().toStdString();
  ASSERT_EQ(kern.kernTables().size(), 1u);
  EXPECT_TRUE(kern.kernTables()[0].isApple());
  EXPECT_TRUE(kern.kernTables()[0].isHorizontalKerning());
  EXPECT_EQ(kern.kernTables()[0].kernTable().at({3, 4}), 40);
}

TEST(KernTable, LargeSubtableWhoseLengthOverflows) {
  // 12000 pairs do not fit the 16-bit length: the last subtable runs to the end of the table.
  auto bytes = kernTable([](Writer& w) {
    w.u16(0), w.u16(1);
    w.u16(0), w.u16(uint16_t(6 + 8 + 12000 * 6)), w.u8(0), w.u8(1);
    w.u16(12000), w.u16(0), w.u16(0), w.u16(0);
    for (int i = 0; i < 12000; ++i) w.u16(uint16_t(i / 100)), w.u16(uint16_t(i % 100)), w.i16(-1);
  });
  table__k_e_r_n kern;
  platform::Error error;
  ASSERT_TRUE(decode(kern, bytes, &error)) << error.toString().toStdString();
  EXPECT_EQ(kern.kernTables()[0].kernTable().size(), 12000u);
}

TEST(GPOSTable, PairsClassesAndExtensions) {
  table_G_P_O_S_ gpos;
  platform::Error error;
  ASSERT_TRUE(decode(gpos, gposWith(2, pairFormat1), &error)) << error.toString().toStdString();
  ASSERT_EQ(gpos.lookups().size(), 1u);
  auto* pair = dynamic_cast<const OTPairPos*>(gpos.lookups()[0].subTables[0].get());
  ASSERT_NE(pair, nullptr);
  EXPECT_EQ(pair->coverage.glyphs, std::vector<uint16_t>{1});
  ASSERT_EQ(pair->pairSets.size(), 1u);
  EXPECT_EQ(pair->pairSets[0].pairValueRecords[0].secondGlyph, 2);
  EXPECT_EQ(pair->pairSets[0].pairValueRecords[0].value1.xAdvance, -50);

  // The same subtable inside an extension.
  auto ext = gposWith(9, [](Writer& w) {
    w.u16(1), w.u16(2), w.u32(8);
    pairFormat1(w);
  });
  ASSERT_TRUE(decode(gpos, ext, &error)) << error.toString().toStdString();
  auto* wrapper = dynamic_cast<const OTExtensionPos*>(gpos.lookups()[0].subTables[0].get());
  ASSERT_NE(wrapper, nullptr);
  auto* inner = dynamic_cast<const OTPairPos*>(wrapper->extSubTable.get());
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->pairSets[0].pairValueRecords[0].value1.xAdvance, -50);
}

TEST(GPOSTable, HugeClassMatrixWithoutValuesIsNotExpanded) {
  table_G_P_O_S_ gpos;
  platform::Error error;
  auto bytes = gposWith(2, [](Writer& w) {
    w.u16(2), w.u16(16), w.u16(0), w.u16(0), w.u16(0), w.u16(22), w.u16(65535), w.u16(65535);
    w.u16(1), w.u16(1), w.u16(1);             // coverage at 16
    w.u16(2), w.u16(1), w.u16(0), w.u16(65535), w.u16(7);  // class definition 2 at 22: one huge range
  });
  ASSERT_TRUE(decode(gpos, bytes, &error)) << error.toString().toStdString();
  auto* pair = static_cast<const OTPairPos*>(gpos.lookups()[0].subTables[0].get());
  EXPECT_EQ(pair->class1Count, 65535);
  EXPECT_TRUE(pair->class1Records.empty());
}

// Damaged tables: each must be refused with an error naming the table, never crash or hang.
struct Damaged {
  const char* name;
  const char* tag;
  std::function<std::vector<uint8_t>()> bytes;
};

std::vector<Damaged> damagedTables() {
  return {
      {"kern: empty", "kern", [] { return std::vector<uint8_t>{}; }},
      {"kern: truncated header", "kern", [] { return std::vector<uint8_t>{0, 0, 0}; }},
      {"kern: unknown version", "kern", [] { return kernTable([](Writer& w) { w.u16(7), w.u16(0); }); }},
      {"kern: huge subtable count", "kern", [] { return kernTable([](Writer& w) { w.u16(0), w.u16(65535), w.u32(0); }); }},
      {"kern: Apple huge subtable count", "kern",
       [] { return kernTable([](Writer& w) { w.u32(0x00010000), w.u32(0xFFFFFFFF); }); }},
      {"kern: subtable past the end", "kern", [] {
         return kernTable([](Writer& w) {
           w.u16(0), w.u16(2), w.u16(0), w.u16(400), w.u8(2), w.u8(1);
           w.u16(0), w.u16(6), w.u8(0), w.u8(1);
         });
       }},
      {"kern: huge pair count", "kern", [] {
         return kernTable([](Writer& w) {
           w.u16(0), w.u16(1), w.u16(0), w.u16(14), w.u8(0), w.u8(1);
           w.u16(65535), w.u16(0), w.u16(0), w.u16(0);
         });
       }},
      {"GPOS: truncated header", "GPOS", [] { return std::vector<uint8_t>{0, 1, 0, 0, 0}; }},
      {"GPOS: unknown version", "GPOS", [] {
         Writer w;
         w.u32(0x00020000), w.u16(0), w.u16(0), w.u16(0);
         return w.data();
       }},
      {"GPOS: lookup list past the end", "GPOS", [] {
         Writer w;
         w.u32(0x00010000), w.u16(0), w.u16(0), w.u16(0xFFF0);
         return w.data();
       }},
      {"GPOS: huge lookup count", "GPOS", [] {
         Writer w;
         w.u32(0x00010000), w.u16(0), w.u16(0), w.u16(10), w.u16(65535);
         return w.data();
       }},
      {"GPOS: huge feature count", "GPOS", [] {
         Writer w;
         w.u32(0x00010000), w.u16(0), w.u16(10), w.u16(0), w.u16(65535);
         return w.data();
       }},
      {"GPOS: huge script count", "GPOS", [] {
         Writer w;
         w.u32(0x00010000), w.u16(10), w.u16(0), w.u16(0), w.u16(65535);
         return w.data();
       }},
      {"GPOS: subtable past the end", "GPOS", [] {
         auto b = gposWith(2, [](Writer& w) { w.u16(0); });
         b[20] = 0x0F, b[21] = 0xF0;  // the subtable offset
         return b;
       }},
      {"GPOS: truncated pair subtable", "GPOS", [] {
         auto b = gposWith(2, pairFormat1);
         b.resize(b.size() - 8);
         return b;
       }},
      {"GPOS: huge pair set count", "GPOS",
       [] { return gposWith(2, [](Writer& w) { w.u16(1), w.u16(12), w.u16(4), w.u16(0), w.u16(65535), w.u16(0); }); }},
      {"GPOS: huge pair value count", "GPOS", [] {
         return gposWith(2, [](Writer& w) {
           w.u16(1), w.u16(14), w.u16(4), w.u16(0), w.u16(1), w.u16(20), w.u16(0);
           w.u16(1), w.u16(1), w.u16(1);  // coverage at 14
           w.u16(65535);                  // pair set at 20
         });
       }},
      {"GPOS: class matrix 65535 × 65535 past the end", "GPOS", [] {
         return gposWith(2, [](Writer& w) {
           w.u16(2), w.u16(16), w.u16(4), w.u16(0), w.u16(0), w.u16(0), w.u16(65535), w.u16(65535);
           w.u16(1), w.u16(1), w.u16(1);
         });
       }},
      {"GPOS: coverage range backwards", "GPOS", [] {
         return gposWith(2, [](Writer& w) {
           w.u16(1), w.u16(12), w.u16(4), w.u16(0), w.u16(0), w.u16(0);
           w.u16(2), w.u16(1), w.u16(9), w.u16(3), w.u16(0);
         });
       }},
      {"GPOS: coverage of unknown format", "GPOS", [] {
         return gposWith(2, [](Writer& w) { w.u16(1), w.u16(12), w.u16(4), w.u16(0), w.u16(0), w.u16(0), w.u16(3); });
       }},
      {"GPOS: coverage ranges beyond 65536 glyphs", "GPOS", [] {
         return gposWith(2, [](Writer& w) {
           w.u16(1), w.u16(12), w.u16(4), w.u16(0), w.u16(0), w.u16(0);
           w.u16(2), w.u16(3);
           for (int i = 0; i < 3; ++i) w.u16(0), w.u16(65535), w.u16(0);
         });
       }},
      {"GPOS: class definition past the end", "GPOS", [] {
         return gposWith(2, [](Writer& w) {
           w.u16(2), w.u16(16), w.u16(4), w.u16(0), w.u16(22), w.u16(0), w.u16(1), w.u16(1);
           w.u16(1), w.u16(1), w.u16(1);
           w.u16(1), w.u16(0), w.u16(40000);
         });
       }},
      {"GPOS: extension wrapping an extension", "GPOS",
       [] { return gposWith(9, [](Writer& w) { w.u16(1), w.u16(9), w.u32(0); }); }},
      {"GPOS: extension offset past the end", "GPOS",
       [] { return gposWith(9, [](Writer& w) { w.u16(1), w.u16(2), w.u32(0x7FFFFFFF); }); }},
      {"GPOS: lookups repeating one large subtable", "GPOS", [] {
         return gposWith(
             2,
             [](Writer& w) {
               w.u16(1), w.u16(14), w.u16(4), w.u16(0), w.u16(1), w.u16(20), w.u16(0);
               w.u16(1), w.u16(1), w.u16(1);
               w.u16(4000);
               for (int i = 0; i < 4000; ++i) w.u16(uint16_t(i)), w.i16(-1);
             },
             30000);
       }},
  };
}

class DamagedTable : public ::testing::TestWithParam<Damaged> {};

TEST_P(DamagedTable, FailsWithAnError) {
  const Damaged& c = GetParam();
  std::unique_ptr<TTable> table = newTableForTag(c.tag);
  platform::Error error;
  EXPECT_FALSE(decode(*table, c.bytes(), &error)) << c.name;
  EXPECT_EQ(error.code(), kErrorBadTable) << c.name;
  RecordProperty("error", error.localizedDescription().toStdString());
  EXPECT_TRUE(error.localizedDescription().contains(QString::fromLatin1(c.tag))) << error.toString().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedTable, ::testing::ValuesIn(damagedTables()),
                         [](const auto& info) {
                           std::string n;
                           for (char ch : std::string(info.param.name)) n += std::isalnum(uchar(ch)) ? ch : '_';
                           return n;
                         });

// Every prefix and random flips of real tables: refused or read, never a crash.
TEST(KerningTables, TruncatedAndFlippedRealTablesNeverCrash) {
  auto font = TTFont::initWithPath(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
  if (!font) GTEST_SKIP() << "DejaVu Sans is not installed";
  std::mt19937 random(20);
  for (const char* tag : {"GPOS", "kern"}) {
    const TableRecord* rec = nullptr;
    for (const auto& r : font->tableDirectory())
      if (r.tag == tag) rec = &r;
    if (!rec) continue;
    const auto& file = font->fileData();
    const std::vector<uint8_t> whole(file.begin() + rec->offset, file.begin() + rec->offset + rec->length);
    for (size_t cut = 0; cut < whole.size(); cut += std::max<size_t>(1, whole.size() / 500)) {
      std::vector<uint8_t> part(whole.begin(), whole.begin() + long(cut));
      auto table = newTableForTag(tag);
      decode(*table, part, nullptr);
    }
    for (int round = 0; round < 300; ++round) {
      std::vector<uint8_t> flipped = whole;
      for (int k = 0; k < 8; ++k) flipped[random() % flipped.size()] ^= uint8_t(1 + random() % 255);
      auto table = newTableForTag(tag);
      decode(*table, flipped, nullptr);
    }
  }
}

// DejaVu Sans' pair adjustments and kern pairs as fontTools reads them.
TEST(KerningTables, DejaVuAgreesWithFontTools) {
  const QString path = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  auto font = TTFont::initWithPath(path);
  if (!font) GTEST_SKIP() << "DejaVu Sans is not installed";
  test::ProcessResult ref = test::python(QStringLiteral("dump_kerning.py"), {path});
  ASSERT_EQ(ref.exitCode, 0) << ref.err.toStdString();
  const QJsonObject theirs = QJsonDocument::fromJson(ref.out).object();

  QJsonArray ours;
  platform::Error error;
  auto* gpos = font->table<table_G_P_O_S_>("GPOS", &error);
  ASSERT_NE(gpos, nullptr) << error.toString().toStdString();
  for (size_t l = 0; l < gpos->lookups().size(); ++l) {
    const auto& lookup = gpos->lookups()[l];
    for (const auto& sub : lookup.subTables) {
      const OTSubtable* s = sub.get();
      if (auto* ext = dynamic_cast<const OTExtensionPos*>(s)) s = ext->extSubTable.get();
      auto* pair = dynamic_cast<const OTPairPos*>(s);
      if (!pair) continue;
      QJsonObject o{{"lookup", int(l)}, {"format", pair->format()}, {"valueFormat1", pair->valueFormat1},
                    {"valueFormat2", pair->valueFormat2}, {"coverage", int(pair->coverage.glyphs.size())}};
      long sum = 0, count = 0;
      if (pair->format() == 1) {
        for (const auto& set : pair->pairSets)
          for (const auto& rec : set.pairValueRecords) sum += rec.value1.xAdvance + rec.secondGlyph, ++count;
      } else {
        for (const auto& c1 : pair->class1Records)
          for (const auto& c2 : c1.class2Records) sum += c2.value1.xAdvance, ++count;
        long classes = 0;
        for (int g = 0; g < font->numGlyphs(); ++g)
          classes += long(g) * pair->classDef1.classForGlyph(uint16_t(g)) + pair->classDef2.classForGlyph(uint16_t(g));
        o.insert("classes", double(classes));
      }
      o.insert("records", double(count));
      o.insert("sum", double(sum));
      ours.append(o);
    }
  }
  EXPECT_EQ(ours, theirs["pairPos"].toArray());
  QJsonArray ourFeatures;
  for (const auto& f : gpos->featureRecords()) {
    QJsonArray indexes;
    for (uint16_t i : f.lookupListIndexes) indexes.append(i);
    ourFeatures.append(QJsonArray{QString::fromStdString(f.featureTag), indexes});
  }
  EXPECT_EQ(ourFeatures, theirs["features"].toArray());
}

}  // namespace
