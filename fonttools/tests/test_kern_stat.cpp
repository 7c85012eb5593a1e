// kern and STAT: what the writer writes, the reader reads back (random content), fontTools reads
// the same, and damaged bytes give an error, never a crash.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <random>

#include "fonttools/sfnt/TTFont.h"
#include "fonttools/tables/STAT/STAT.h"
#include "fonttools/tables/kern/kern.h"
#include "fonttools/tables/name/name.h"

using namespace fonttools;

namespace {

std::vector<uint8_t> compiled(TTable& t) {
  std::vector<uint8_t> out;
  platform::Error e;
  EXPECT_TRUE(t.compile(nullptr, out, &e)) << e.toString().toStdString();
  return out;
}

TEST(KernTable, RandomPairsReadBack) {
  std::mt19937 rng(17);
  for (size_t count : {size_t(0), size_t(1), size_t(7), table__k_e_r_n::kMaxPairsPerSubtable,
                       table__k_e_r_n::kMaxPairsPerSubtable + 1, size_t(25000)}) {
    SCOPED_TRACE(count);
    KernTable_format_0 sub;
    while (sub.kernTable().size() < count)
      sub.kernTable()[{uint16_t(rng() % 400), uint16_t(rng() % 400)}] = int16_t(int(rng() % 65536) - 32768);
    table__k_e_r_n kern;
    kern.setKernTables({sub});
    const std::vector<uint8_t> bytes = compiled(kern);
    table__k_e_r_n back;
    platform::Error e;
    ASSERT_TRUE(back.decompile(bytes, nullptr, &e)) << e.toString().toStdString();
    // Every subtable's length fits its 16-bit field; the pairs are split, never lost.
    const size_t expectedSubtables = count == 0 ? 1 : (count + kern.kMaxPairsPerSubtable - 1) / kern.kMaxPairsPerSubtable;
    ASSERT_EQ(back.kernTables().size(), expectedSubtables);
    std::map<KernTable_format_0::Pair, int16_t> all;
    for (const auto& t : back.kernTables()) {
      EXPECT_EQ(t.coverage(), 1);
      for (const auto& [pair, value] : t.kernTable()) EXPECT_TRUE(all.emplace(pair, value).second);
    }
    EXPECT_EQ(all, sub.kernTable());
  }
}

TEST(STATTable, RandomContentReadsBack) {
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    OTSTAT stat;
    stat.minorVersion = uint16_t(round % 3);
    const int axes = 1 + int(rng() % 4);
    for (int i = 0; i < axes; ++i)
      stat.designAxisRecords.push_back({std::string("ax") + char('a' + i) + "x", uint16_t(256 + rng() % 100), uint16_t(i)});
    for (int i = 0; i < int(rng() % 6); ++i) {
      AxisValue v;
      v.format = uint16_t(1 + rng() % 4);
      v.axisIndex = uint16_t(rng() % axes);
      v.flags = uint16_t(rng() % 4);
      v.valueNameID = uint16_t(256 + rng() % 100);
      v.value = int(rng() % 2000) / 4.0;
      if (v.format == 2) v.rangeMinValue = v.value - 10, v.rangeMaxValue = v.value + 10.5;
      if (v.format == 3) v.linkedValue = 700;
      if (v.format == 4) v.axisValues = {{0, 400}, {uint16_t(axes - 1), -12.25}}, v.axisIndex = 0, v.value = 0;
      stat.axisValues.push_back(v);
    }
    table_S_T_A_T_ t;
    t.setTable(stat);
    const std::vector<uint8_t> bytes = compiled(t);
    table_S_T_A_T_ back;
    platform::Error e;
    ASSERT_TRUE(back.decompile(bytes, nullptr, &e)) << e.toString().toStdString();
    const OTSTAT& b = back.table();
    ASSERT_EQ(b.designAxisRecords.size(), stat.designAxisRecords.size());
    for (size_t i = 0; i < b.designAxisRecords.size(); ++i) {
      EXPECT_EQ(b.designAxisRecords[i].axisTag, stat.designAxisRecords[i].axisTag);
      EXPECT_EQ(b.designAxisRecords[i].axisNameID, stat.designAxisRecords[i].axisNameID);
      EXPECT_EQ(b.designAxisRecords[i].axisOrdering, stat.designAxisRecords[i].axisOrdering);
    }
    ASSERT_EQ(b.axisValues.size(), stat.axisValues.size());
    for (size_t i = 0; i < b.axisValues.size(); ++i) {
      const AxisValue &x = b.axisValues[i], &y = stat.axisValues[i];
      EXPECT_EQ(x.format, y.format);
      EXPECT_EQ(x.axisIndex, y.axisIndex);
      EXPECT_EQ(x.flags, y.flags);
      EXPECT_EQ(x.valueNameID, y.valueNameID);
      EXPECT_EQ(x.value, y.value);
      EXPECT_EQ(x.rangeMinValue, y.rangeMinValue);
      EXPECT_EQ(x.rangeMaxValue, y.rangeMaxValue);
      EXPECT_EQ(x.linkedValue, y.linkedValue);
      EXPECT_EQ(x.axisValues, y.axisValues);
    }
    EXPECT_EQ(compiled(back), bytes);
  }
}

// Every cut of a valid table is an error or a table, never a read past the end.
TEST(KernAndSTAT, TruncatedTablesAreErrors) {
  table__k_e_r_n kern;
  KernTable_format_0 sub;
  sub.kernTable()[{1, 2}] = -40;
  sub.kernTable()[{3, 4}] = 25;
  kern.setKernTables({sub});
  table_S_T_A_T_ stat;
  OTSTAT s;
  s.designAxisRecords = {{"wght", 256, 0}, {"ital", 257, 1}};
  s.axisValues = {{.format = 1, .axisIndex = 1, .flags = 2, .valueNameID = 258, .value = 0}};
  stat.setTable(s);
  for (TTable* t : std::initializer_list<TTable*>{&kern, &stat}) {
    const std::vector<uint8_t> bytes = compiled(*t);
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
      std::vector<uint8_t> part(bytes.begin(), bytes.begin() + cut);
      std::unique_ptr<TTable> back = newTableForTag(t->tableTag());
      platform::Error e;
      if (!back->decompile(part, nullptr, &e)) EXPECT_FALSE(e.localizedDescription().isEmpty());
    }
  }
}

TEST(NameTable, AddNameReusesOnlyItsOwnRecords) {
  table__n_a_m_e name;
  auto record = [&](int id, int platform, int encoding, int lang, const char* text) {
    auto r = std::make_unique<TTNameRecord>();
    r->setNameID(id);
    r->setPlatformID(platform);
    r->setPlatEncID(encoding);
    r->setLangID(lang);
    r->setString(QString::fromUtf8(text));
    name.names().push_back(std::move(r));
  };
  record(2, 3, 1, 0x409, "Regular");
  record(300, 1, 0, 0, "Weight");
  record(280, 3, 1, 0x409, "Italic");
  struct Case {
    const char* text;
    int id;
  };
  // "Regular" below 256 and "Weight" on Macintosh only are not reused; new IDs follow the highest.
  for (const Case& c : {Case{"Italic", 280}, Case{"Regular", 301}, Case{"Weight", 302}, Case{"Regular", 301}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(name.addName(QString::fromUtf8(c.text)), c.id);
  }
}

}  // namespace

namespace {

// A font fontTools wrote with kern and STAT (formats 1, 3 and 4): rewritten by us, fontTools
// reads the same pairs and values.
TEST(KernAndSTAT, FontToolsReadsOurRewrite) {
  const QString source = QStringLiteral(MORVANE_TEST_SOURCE_DIR "/fonttools/fuzz/corpus/kern_stat.otf");
  platform::Error e;
  auto font = TTFont::initWithPath(source, &e);
  ASSERT_TRUE(font) << e.toString().toStdString();
  auto* kern = font->table<table__k_e_r_n>("kern", &e);
  auto* stat = font->table<table_S_T_A_T_>("STAT", &e);
  ASSERT_TRUE(kern && stat) << e.toString().toStdString();
  EXPECT_EQ(kern->kernTables().size(), 1u);
  EXPECT_EQ(kern->kernTables()[0].kernTable().size(), 16u);
  kern->setTableModified(true);
  stat->setTableModified(true);
  QTemporaryDir dir;
  const QString rewritten = dir.filePath("rewritten.otf");
  ASSERT_TRUE(font->saveFont(rewritten, &e)) << e.toString().toStdString();
  const char* compare = R"(
import sys
from fontTools.ttLib import TTFont
a, b = TTFont(sys.argv[1]), TTFont(sys.argv[2])
for tag in ("kern", "STAT"):
    assert a.getTableData(tag) != b"", tag
    xa, xb = a[tag], b[tag]
    if tag == "kern":
        assert [t.kernTable for t in xa.kernTables] == [t.kernTable for t in xb.kernTables]
    else:
        assert xa.table.DesignAxisRecord.Axis[0].AxisTag == xb.table.DesignAxisRecord.Axis[0].AxisTag
        plain = lambda v: [plain(x) for x in v] if isinstance(v, list) else (
            sorted((k, plain(x)) for k, x in vars(v).items()) if hasattr(v, "__dict__") else v)
        dump = lambda s: plain(s.table.AxisValueArray.AxisValue)
        assert repr(dump(xa)) == repr(dump(xb)), (dump(xa), dump(xb))
        assert xa.table.ElidedFallbackNameID == xb.table.ElidedFallbackNameID
print("same")
)";
  QProcess p;
  p.start("/usr/bin/python3", {"-c", compare, source, rewritten});
  ASSERT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()).trimmed(), "same") << p.readAllStandardError().toStdString();
  QProcess ots;
  ots.start("ots-sanitize", {rewritten});
  ASSERT_TRUE(ots.waitForFinished(60000));
  EXPECT_EQ(ots.exitCode(), 0) << ots.readAllStandardOutput().toStdString();
}

}  // namespace
