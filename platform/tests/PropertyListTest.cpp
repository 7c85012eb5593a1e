#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointF>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/PropertyList.h"

using platform::Error;
using platform::OrderedMap;
using platform::PropertyList;
using Format = platform::PropertyList::Format;

namespace {

const char* kPython = "/usr/bin/python3";

// A type-tagged text form of a value, computed the same way here and in Python, so that both
// sides can be compared exactly (float bits, integer sign, string code points).
QString canonical(const QVariant& v) {
  const int t = v.metaType().id();
  if (t == qMetaTypeId<OrderedMap>()) return canonical(v.value<OrderedMap>().toMap());
  switch (t) {
    case QMetaType::QVariantMap: {
      const QVariantMap m = v.toMap();
      QStringList parts;
      for (auto it = m.begin(); it != m.end(); ++it)
        parts << QString::fromLatin1(it.key().toUtf8().toHex()) + QLatin1Char('=') + canonical(it.value());
      parts.sort();  // Python sorts the same hex keys
      return QLatin1Char('{') + parts.join(QLatin1Char(',')) + QLatin1Char('}');
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
      QStringList parts;
      for (const auto& item : v.toList()) parts << canonical(item);
      return QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
    }
    case QMetaType::QString:
      return QStringLiteral("s:") + QString::fromLatin1(v.toString().toUtf8().toHex());
    case QMetaType::QByteArray:
      return QStringLiteral("d:") + QString::fromLatin1(v.toByteArray().toHex());
    case QMetaType::Bool:
      return v.toBool() ? QStringLiteral("b:1") : QStringLiteral("b:0");
    case QMetaType::Double: {
      const double d = v.toDouble();
      quint64 bits;
      std::memcpy(&bits, &d, 8);
      return QStringLiteral("r:%1").arg(bits, 16, 16, QLatin1Char('0'));
    }
    case QMetaType::QDateTime:
      return QStringLiteral("t:%1").arg(v.toDateTime().toMSecsSinceEpoch());
    case QMetaType::ULongLong:
    case QMetaType::UInt:
      return QStringLiteral("i:%1").arg(v.toULongLong());
    default:
      return QStringLiteral("i:%1").arg(v.toLongLong());
  }
}

QVariant withUnixLineEnds(const QVariant& v) {
  switch (v.metaType().id()) {
    case QMetaType::QString:
      return QString(v.toString()).replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    case QMetaType::QVariantList: {
      QVariantList out;
      for (const auto& item : v.toList()) out << withUnixLineEnds(item);
      return out;
    }
    case QMetaType::QVariantMap: {
      QVariantMap out;
      const QVariantMap m = v.toMap();
      for (auto it = m.begin(); it != m.end(); ++it) out.insert(it.key(), withUnixLineEnds(it.value()));
      return out;
    }
    default:
      return v;
  }
}

// Python side: load each given file with plistlib, print its canonical form and the order of the
// top-level keys, and write it back out in XML and binary form beside it.
const char* kPlistlibScript = R"PY(
import plistlib, struct, sys, datetime
def canon(v):
    if isinstance(v, dict):
        return '{' + ','.join(sorted(k.encode('utf-8').hex() + '=' + canon(x) for k, x in v.items())) + '}'
    if isinstance(v, list):
        return '[' + ','.join(canon(x) for x in v) + ']'
    if isinstance(v, bool):
        return 'b:1' if v else 'b:0'
    if isinstance(v, int):
        return 'i:%d' % v
    if isinstance(v, float):
        return 'r:' + struct.pack('>d', v).hex()
    if isinstance(v, str):
        return 's:' + v.encode('utf-8').hex()
    if isinstance(v, bytes):
        return 'd:' + v.hex()
    if isinstance(v, datetime.datetime):
        epoch = datetime.datetime(1970, 1, 1)
        return 't:%d' % ((v - epoch) // datetime.timedelta(milliseconds=1))
    raise TypeError(type(v))
for path in sys.argv[1:]:
    with open(path, 'rb') as f:
        value = plistlib.load(f)
    print(canon(value))
    print(','.join(value.keys()) if isinstance(value, dict) else '-')
    with open(path + '.py.xml', 'wb') as f:
        plistlib.dump(value, f, fmt=plistlib.FMT_XML, sort_keys=False)
    with open(path + '.py.bin', 'wb') as f:
        plistlib.dump(value, f, fmt=plistlib.FMT_BINARY, sort_keys=False)
)PY";

QDateTime utc(int y, int mo, int d, int h, int mi, int s) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc());
}

// Values exercised against plistlib. Dates carry whole seconds: the XML form stores no more.
std::vector<std::pair<const char*, QVariant>> roundTripCases() {
  QVariantList many;
  for (int i = 0; i < 300; ++i) many << (i * 7919) % 100003;  // more than 255 objects: 2-byte refs
  QVariantMap nested{
      {"empty dict", QVariantMap{}},
      {"empty list", QVariantList{}},
      {"empty string", QString()},
      {"empty data", QByteArray()},
      {"list of dicts", QVariantList{QVariantMap{{"a", 1}}, QVariantMap{{"b", QVariantList{true, false}}}}},
  };
  return {
      {"scalars",
       QVariantMap{{"int", 42},
                   {"negative", -17},
                   {"zero", 0},
                   {"real", 0.1},
                   {"negative zero", -0.0},
                   {"huge real", 1e300},
                   {"infinity", std::numeric_limits<double>::infinity()},
                   {"true", true},
                   {"false", false},
                   {"date", utc(2001, 1, 1, 0, 0, 0)},
                   {"old date", utc(1969, 7, 20, 20, 17, 40)},
                   {"future date", utc(2100, 12, 31, 23, 59, 59)}}},
      {"big integers",
       QVariantList{QVariant(std::numeric_limits<qint64>::max()), QVariant(std::numeric_limits<qint64>::min()),
                    QVariant(quint64(1) << 63), QVariant(std::numeric_limits<quint64>::max()),
                    QVariant(qint64(255)), QVariant(qint64(256)), QVariant(qint64(65536)),
                    QVariant(qint64(1) << 32)}},
      {"unicode",
       QVariantMap{{QString::fromUtf8("clé é"), QString::fromUtf8("naïve ∑ 漢字 \xF0\x9F\x98\x80")},
                   {"markup", QStringLiteral("<a href=\"x\">&amp;</a> ]]> 'q'")},
                   {"line ends", QStringLiteral("one\ntwo\r\nthree\rfour\ttab")},
                   {"long ascii", QString(40, QLatin1Char('x'))},
                   {"long unicode", QString(20, QChar(0x00E9))}}},
      {"data", QVariantList{QByteArray("\x00\x01\xFF\xFE", 4), QByteArray(1000, '\x5A'),
                            QByteArray("abc")}},
      {"nested", nested},
      {"many objects", many},
      {"top-level string", QString::fromUtf8("just a string ✓")},
      {"top-level empty list", QVariantList{}},
  };
}

// Runs plistlib on the files; returns its output lines, or skips when Python is missing.
QStringList runPlistlib(const QStringList& files) {
  QProcess p;
  p.start(QString::fromLatin1(kPython), QStringList{"-c", QString::fromLatin1(kPlistlibScript)} + files);
  if (!p.waitForFinished(60000)) return {QStringLiteral("python did not finish")};
  const QString err = QString::fromUtf8(p.readAllStandardError());
  if (p.exitCode() != 0) return {QStringLiteral("python failed: ") + err};
  return QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'));
}

QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class PlistlibRoundTrip : public ::testing::TestWithParam<Format> {};

TEST_P(PlistlibRoundTrip, OursReadByPlistlibAndPlistlibsReadByOurs) {
  if (!QFile::exists(QString::fromLatin1(kPython))) GTEST_SKIP() << "no /usr/bin/python3";
  QTemporaryDir dir;
  const auto cases = roundTripCases();
  QStringList files;
  for (size_t i = 0; i < cases.size(); ++i) {
    Error error;
    QByteArray data;
    ASSERT_TRUE(PropertyList::write(cases[i].second, GetParam(), &data, &error))
        << cases[i].first << ": " << error.toString().toStdString();
    const QString path = dir.filePath(QStringLiteral("case%1.plist").arg(i));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
    f.close();
    files << path;
  }
  const QStringList lines = runPlistlib(files);
  ASSERT_GE(lines.size(), qsizetype(2 * cases.size())) << lines.join('\n').toStdString();
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].first);
    EXPECT_EQ(lines[qsizetype(2 * i)].toStdString(), canonical(cases[i].second).toStdString());
    for (const char* ext : {".py.xml", ".py.bin"}) {
      Error error;
      Format format;
      const QVariant back = PropertyList::read(readAll(files[qsizetype(i)] + ext), &format, &error);
      ASSERT_TRUE(back.isValid()) << ext << ": " << error.toString().toStdString();
      EXPECT_EQ(format, QByteArray(ext) == ".py.xml" ? Format::XML : Format::Binary);
      // plistlib's XML writer turns CR and CR LF into LF; nothing else may change.
      const QVariant expected =
          QByteArray(ext) == ".py.xml" ? withUnixLineEnds(cases[i].second) : cases[i].second;
      EXPECT_EQ(canonical(back).toStdString(), canonical(expected).toStdString()) << ext;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, PlistlibRoundTrip, ::testing::Values(Format::XML, Format::Binary),
                         [](const auto& info) { return info.param == Format::XML ? "XML" : "Binary"; });

TEST(PropertyList, OrderedMapKeepsInsertionOrderAndPlainMapsAreSorted) {
  if (!QFile::exists(QString::fromLatin1(kPython))) GTEST_SKIP() << "no /usr/bin/python3";
  OrderedMap ordered;
  ordered.insert("zeta", 1);
  ordered.insert("alpha", 2);
  ordered.insert("mu", QVariantMap{{"b", 1}, {"a", 2}});
  ordered.insert("zeta", 3);  // replacing keeps the first position
  const QVariantMap plain{{"zeta", 1}, {"alpha", 2}, {"mu", 3}};
  QTemporaryDir dir;
  QStringList files;
  int n = 0;
  for (Format format : {Format::XML, Format::Binary})
    for (const QVariant& v : {QVariant::fromValue(ordered), QVariant(plain)}) {
      const QString path = dir.filePath(QStringLiteral("o%1.plist").arg(n++));
      ASSERT_TRUE(PropertyList::writeFile(v, path, format));
      files << path;
    }
  const QStringList lines = runPlistlib(files);
  ASSERT_GE(lines.size(), 8) << lines.join('\n').toStdString();
  for (int i : {0, 2}) {
    EXPECT_EQ(lines[2 * i + 1], "zeta,alpha,mu");
    EXPECT_EQ(lines[2 * i + 3], "alpha,mu,zeta");
  }
  EXPECT_EQ(PropertyList::openStepString(QVariant::fromValue(ordered)),
            "{\n    zeta = 3;\n    alpha = 2;\n    mu = {\n        a = 2;\n        b = 1;\n    };\n}");
}

TEST(PropertyList, BinaryDatesKeepMilliseconds) {
  const QDateTime d = QDateTime::fromMSecsSinceEpoch(1700000000123, QTimeZone::utc());
  const QVariant back = PropertyList::read(PropertyList::write(QVariantList{d}, Format::Binary));
  ASSERT_EQ(back.toList().size(), 1);
  EXPECT_EQ(back.toList()[0].toDateTime(), d);
}

TEST(PropertyList, WritersRefuseWhatTheFormCannotHold) {
  struct Case {
    const char* name;
    QVariant value;
    Format format;
  };
  const std::vector<Case> cases = {
      {"null", QVariant(), Format::XML},
      {"null in a list", QVariantList{1, QVariant()}, Format::Binary},
      {"unsupported type", QVariantMap{{"p", QPointF(1, 2)}}, Format::XML},
      {"control character in XML", QString(QChar(0x01)), Format::XML},
      {"lone surrogate in XML", QString(QChar(0xD800)), Format::XML},
      {"object reference in XML", QVariant::fromValue(platform::PlistUID{1}), Format::XML},
      {"object reference in text", QVariant::fromValue(platform::PlistUID{1}), Format::OpenStep},
      {"invalid date", QDateTime(), Format::Binary},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Error error;
    QByteArray out = "untouched";
    EXPECT_FALSE(PropertyList::write(c.value, c.format, &out, &error));
    EXPECT_EQ(out, "untouched");
    EXPECT_EQ(error.domain(), platform::kPropertyListErrorDomain);
    EXPECT_FALSE(error.localizedDescription().isEmpty());
    EXPECT_FALSE(PropertyList::isValid(c.value, c.format));
  }
  // Control characters are fine in the binary form.
  EXPECT_TRUE(PropertyList::read(PropertyList::write(QString(QChar(0x01)), Format::Binary)).isValid());
}

// --- Damaged input ---------------------------------------------------------------------------

// A binary list made by hand: objects, then the offset table and trailer.
QByteArray bplist(const QByteArray& objects, const QList<int>& offsets, quint64 top = 0,
                  int refSize = 1, qint64 countOverride = -1, int offSize = 1) {
  QByteArray d = "bplist00" + objects;
  const quint64 table = quint64(d.size());
  for (int o : offsets)
    for (int i = offSize - 1; i >= 0; --i) d.append(char((o >> (8 * i)) & 0xFF));
  QByteArray trailer(6, '\0');
  trailer.append(char(offSize)).append(char(refSize));
  auto be = [&](quint64 v) {
    for (int i = 7; i >= 0; --i) trailer.append(char((v >> (8 * i)) & 0xFF));
  };
  be(countOverride >= 0 ? quint64(countOverride) : quint64(offsets.size()));
  be(top);
  be(table);
  return d + trailer;
}

// Dates once left the years 1 to 9999 through the binary form and came back as XML that the XML
// reader refused, which cost a user every setting. Every form now reads and writes the same
// range, clamping what lies outside it.
TEST(PropertyList, DatesOutsideYearsOneTo9999AreClampedInEveryForm) {
  const QDateTime first(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc());
  const QDateTime last(QDate(9999, 12, 31), QTime(23, 59, 59, 999), QTimeZone::utc());
  auto binaryDate = [](double secondsSince2001) {
    quint64 bits;
    std::memcpy(&bits, &secondsSince2001, 8);
    QByteArray object("\x33");
    for (int i = 7; i >= 0; --i) object.append(char((bits >> (8 * i)) & 0xFF));
    return bplist(object, {8});
  };
  struct Case {
    const char* name;
    QByteArray data;
    QDateTime expected;
  };
  const Case cases[] = {
      {"binary, year -1", binaryDate(-63208000000.0), first},
      {"binary, year 12000", binaryDate(315537897600.0), last},
      {"binary, inside", binaryDate(0), QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc())},
      {"XML, year -1", "<plist><date>-0001-12-30T00:00:00Z</date></plist>", first},
      {"XML, five digits", "<plist><date>10000-01-01T00:00:00Z</date></plist>", last},
      {"XML, year 1", "<plist><date>0001-01-01T00:00:00Z</date></plist>", first},
      {"XML, offset", "<plist><date>2020-05-06T09:08:09+02:00</date></plist>",
       QDateTime(QDate(2020, 5, 6), QTime(7, 8, 9), QTimeZone::utc())},
      {"text, typed, year -1", "<*D-0001-12-30 00:00:00 +0000>", first},
      {"text, typed, year 99999", "<*D99999-01-01 00:00:00 +0000>", last},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Error error;
    const QVariant v = PropertyList::read(c.data, nullptr, &error);
    ASSERT_EQ(v.metaType().id(), QMetaType::QDateTime) << error.toString().toStdString();
    EXPECT_EQ(v.toDateTime(), c.expected);
    // What any writer writes, the readers read, and the value stays.
    for (Format format : {Format::XML, Format::Binary}) {
      const QByteArray written = PropertyList::write(QVariantMap{{"d", v}}, format, &error);
      ASSERT_FALSE(written.isEmpty()) << error.toString().toStdString();
      const QDateTime back = PropertyList::read(written, nullptr, &error).toMap().value("d").toDateTime();
      EXPECT_EQ(back.toSecsSinceEpoch(), c.expected.toSecsSinceEpoch()) << written.toStdString();
    }
  }
  // Dates made in the program are clamped the same way when written.
  const QVariantList made{QDateTime(QDate(12000, 1, 1), QTime(0, 0), QTimeZone::utc()),
                          QDateTime(QDate(-5, 1, 1), QTime(0, 0), QTimeZone::utc())};
  const QByteArray xml = PropertyList::write(made, Format::XML);
  EXPECT_TRUE(xml.contains("<date>9999-12-31T23:59:59Z</date>")) << xml.toStdString();
  EXPECT_TRUE(xml.contains("<date>0001-01-01T00:00:00Z</date>")) << xml.toStdString();
  const QVariantList back = PropertyList::read(PropertyList::write(made, Format::Binary)).toList();
  ASSERT_EQ(back.size(), 2);
  EXPECT_EQ(back[0].toDateTime(), last);
  EXPECT_EQ(back[1].toDateTime(), first);
  EXPECT_EQ(PropertyList::openStepString(made), "(\n    \"9999-12-31 23:59:59 +0000\",\n    \"0001-01-01 00:00:00 +0000\"\n)");
  // Damaged dates are still refused.
  for (const char* bad : {"<plist><date>2020-13-01T00:00:00Z</date></plist>", "<plist><date>soon</date></plist>",
                          "<plist><date>2021-02-29T00:00:00Z</date></plist>", "<*D2020>"}) {
    Error error;
    EXPECT_FALSE(PropertyList::read(bad, nullptr, &error).isValid()) << bad;
    EXPECT_TRUE(error.localizedDescription().contains("date")) << bad;
  }
}

// GNUstep's plmerge merges `source` into an empty list: answers the merged file, or nothing with
// plmerge's complaint in *why.
QString plmerged(const QTemporaryDir& dir, const QString& source, QString* why) {
  const QString merged = dir.filePath(QFileInfo(source).completeBaseName() + "-merged.plist");
  QFile f(merged);
  if (!f.open(QIODevice::WriteOnly)) return *why = "cannot write " + merged, QString();
  f.write("{}\n");
  f.close();
  QProcess merge;
  merge.start("/usr/bin/plmerge", {merged, source});
  if (!merge.waitForFinished(30000) || merge.exitCode() != 0) return *why = merge.readAllStandardError(), QString();
  return merged;
}

// GNUstep's tools write numbers, booleans, dates and data of the text form in typed forms of
// their own; plmerge, for one, writes them whenever it merges a list that holds such values.
TEST(PropertyList, OpenStepReadsGNUstepTypedValues) {
  const QVariantMap expected{
      {"i", qint64(-42)},
      {"big", qint64(9223372036854775807LL)},
      {"r", 1.5},
      {"t", true},
      {"f", false},
      {"d", QDateTime(QDate(2020, 5, 6), QTime(7, 8, 9), QTimeZone::utc())},
      {"data", QByteArray("\x00\x01\x02", 3)},
      {"s", "text"},
  };
  const QByteArray text =
      "{ i = <*I-42>; big = <*I9223372036854775807>; r = <*R1.5>; t = <*BY>; f = <*BN>;\n"
      "  d = <*D2020-05-06 07:08:09 +0000>; data = <[AAEC]>; s = text; }";
  Error error;
  EXPECT_EQ(canonical(PropertyList::read(text, nullptr, &error)), canonical(expected)) << error.toString().toStdString();
  for (const char* bad : {"<*X1>", "<*I1.5>", "<*BQ>", "<*I12", "<[AA$=]>", "<[AAEC>"}) {
    Error e;
    EXPECT_FALSE(PropertyList::read(bad, nullptr, &e).isValid()) << bad;
    EXPECT_FALSE(e.localizedDescription().isEmpty()) << bad;
  }

  if (!QFile::exists("/usr/bin/plmerge")) GTEST_SKIP() << "GNUstep's plmerge is not installed";
  // plmerge reads our XML and writes the text form with its typed values; we read that back.
  QTemporaryDir dir;
  const QString source = dir.filePath("source.plist");
  ASSERT_TRUE(PropertyList::writeFile(expected, source, Format::XML));
  QString why;
  const QString merged = plmerged(dir, source, &why);
  ASSERT_FALSE(merged.isEmpty()) << why.toStdString();
  const QByteArray mergedText = readAll(merged);
  EXPECT_TRUE(mergedText.contains("<*I-42>")) << mergedText.toStdString();
  const QVariant back = PropertyList::readFile(merged, nullptr, &error);
  ASSERT_TRUE(back.isValid()) << error.toString().toStdString() << mergedText.toStdString();
  EXPECT_EQ(canonical(back), canonical(expected)) << mergedText.toStdString();
}

TEST(PropertyList, DamagedBinaryIsRefusedWithAnError) {
  struct Case {
    const char* name;
    QByteArray data;
  };
  const QByteArray good = PropertyList::write(QVariantMap{{"k", QVariantList{1, "two"}}}, Format::Binary);
  const std::vector<Case> cases = {
      {"header only", "bplist00"},
      {"truncated", good.left(good.size() - 5)},
      {"array containing itself", bplist("\xA1\x00", {8})},
      {"two arrays containing each other", bplist("\xA1\x01\xA1\x00", {8, 10})},
      {"reference out of range", bplist("\xA1\x05", {8})},
      {"top object out of range", bplist("\x09", {8}, 3)},
      {"offset into the table", bplist("\x09", {9})},
      {"object count larger than the table", bplist("\x09", {8}, 0, 1, 1000000)},
      {"string longer than the data", bplist("\x5F\x10\xFF" "abc", {8})},
      {"huge extended length", bplist(QByteArray("\x4F\x13\x7F\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 10), {8})},
      {"dictionary key not a string", bplist("\xD1\x01\x02\x10\x01\x09", {8, 11, 13})},
      {"unknown marker", bplist("\x70", {8})},
      {"integer of 32 bytes", bplist("\x15", {8})},
      {"date beyond any calendar", bplist(QByteArray("\x33\x7E\x37\xE4\x3C\x88\x00\x75\x9C", 9), {8})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Error error;
    EXPECT_FALSE(PropertyList::read(c.data, nullptr, &error).isValid());
    EXPECT_EQ(error.domain(), platform::kPropertyListErrorDomain);
    EXPECT_FALSE(error.localizedDescription().isEmpty());
  }
}

// Arrays that each hold the next one twice, ending in `leaf`: 2^levels leaves once expanded.
QByteArray doublingArrays(int levels, const QByteArray& leaf = "\x09") {
  QByteArray objects;
  QList<int> offsets;
  for (int i = 0; i < levels; ++i) {
    offsets << 8 + objects.size();
    objects += QByteArray("\xA2") + char(i + 1) + char(i + 1);
  }
  offsets << 8 + objects.size();
  objects += leaf;
  return bplist(objects, offsets);
}

TEST(PropertyList, SharedReferencesAreReadOnceAndCountedAtTheirFullSize) {
  // Ten levels: 2047 values written out, read once each.
  PropertyList::ReadStats stats;
  const QVariant v = PropertyList::read(doublingArrays(10), nullptr, nullptr, &stats);
  ASSERT_TRUE(v.isValid());
  QVariant inner = v;
  for (int i = 0; i < 10; ++i) inner = inner.toList().value(1);
  EXPECT_EQ(inner, QVariant(true));
  EXPECT_EQ(stats.values, 2047u);
  // Whatever walks the value meets every copy: the binary writer writes them all out.
  EXPECT_TRUE(PropertyList::isValid(v, Format::XML));
  EXPECT_EQ(canonical(PropertyList::read(PropertyList::write(v, Format::Binary))), canonical(v));

  // The XML and text readers count what they make.
  ASSERT_TRUE(PropertyList::read("(a, (b, \"cd\"), {k = v;})", nullptr, nullptr, &stats).isValid());
  EXPECT_EQ(stats.values, 8u);  // keys count, as in the binary form
  EXPECT_EQ(stats.bytes, 12u);  // "a", "b", "cd", "k", "v" in UTF-16
  ASSERT_TRUE(PropertyList::read("<plist><array><string>ab</string><integer>1</integer></array></plist>",
                                 nullptr, nullptr, &stats).isValid());
  EXPECT_EQ(stats.values, 3u);
  EXPECT_EQ(stats.bytes, 4u);
}

// Sharing is legal in the binary form, so a small file can stand for more values than any memory
// holds. Such files are refused with a clear error as soon as the count passes the limit.
TEST(PropertyList, ExpandingReferencesAreRefused) {
  QFile bomb(qEnvironmentVariable("MORVANE_SOURCE_DIR") + "/tests/fixtures/expanding-references-280.bplist");
  ASSERT_TRUE(bomb.open(QIODevice::ReadOnly));
  QByteArray flatStrings;  // one 1000-byte string referenced 70000 times from one array
  {
    QByteArray objects("\xAF\x12\x00\x01\x11\x70", 6);  // an array of 70000 (0x11170) references
    objects += QByteArray(70000, '\x01');
    const int stringAt = 8 + int(objects.size());
    objects += QByteArray("\x5F\x11\x03\xE8") + QByteArray(1000, 's');
    flatStrings = bplist(objects, {8, stringAt}, 0, 1, -1, 4);
  }
  struct Case {
    const char* name;
    QByteArray data;
    const char* mentions;
  };
  const Case cases[] = {
      {"280-byte fixture, 2^57 values", bomb.readAll(), "values"},
      {"64 levels of doubling", doublingArrays(64), "values"},
      {"just past the value limit", doublingArrays(18), "values"},
      {"one long string shared 70000 times", flatStrings, "bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Error error;
    PropertyList::ReadStats stats;
    EXPECT_FALSE(PropertyList::read(c.data, nullptr, &error, &stats).isValid());
    EXPECT_EQ(error.code(), platform::kPropertyListReadCorrupt);
    EXPECT_TRUE(error.localizedDescription().contains(QLatin1String("expand"))) << error.toString().toStdString();
    EXPECT_TRUE(error.localizedDescription().contains(QLatin1String(c.mentions))) << error.toString().toStdString();
  }
  // Just below the limit still reads: 2^17 leaves and the arrays above them.
  PropertyList::ReadStats stats;
  EXPECT_TRUE(PropertyList::read(doublingArrays(17), nullptr, nullptr, &stats).isValid());
  EXPECT_EQ(stats.values, (quint64(1) << 18) - 1);
  EXPECT_LE(stats.values, PropertyList::maxExpandedValues(200));
}

TEST(PropertyList, DeepNestingIsRefusedNotACrash) {
  const QByteArray deepXml = "<plist>" + QByteArray("<array>").repeated(100000) +
                             QByteArray("</array>").repeated(100000) + "</plist>";
  const QByteArray deepText = QByteArray("(").repeated(100000) + QByteArray(")").repeated(100000);
  for (const QByteArray& data : {deepXml, deepText}) {
    Error error;
    EXPECT_FALSE(PropertyList::read(data, nullptr, &error).isValid());
    EXPECT_NE(error.localizedDescription().indexOf("deeply"), -1) << error.toString().toStdString();
  }
  // Ordinary depth is fine.
  EXPECT_TRUE(PropertyList::read(QByteArray("(").repeated(100) + QByteArray(")").repeated(100)).isValid());
}

TEST(PropertyList, DamagedXmlIsRefusedWithAnError) {
  const char* head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
  const std::vector<std::pair<const char*, QByteArray>> cases = {
      {"unclosed dict", QByteArray(head) + "<dict><key>a</key><string>b</string>"},
      {"key without value", QByteArray(head) + "<dict><key>a</key></dict></plist>"},
      {"value without key", QByteArray(head) + "<dict><string>b</string></dict></plist>"},
      {"bad integer", QByteArray(head) + "<integer>12x</integer></plist>"},
      {"integer beyond 64 bits", QByteArray(head) + "<integer>18446744073709551616</integer></plist>"},
      {"bad real", QByteArray(head) + "<real>one</real></plist>"},
      {"bad date", QByteArray(head) + "<date>yesterday</date></plist>"},
      {"bad base64", QByteArray(head) + "<data>!!!!</data></plist>"},
      {"unknown element", QByteArray(head) + "<set/></plist>"},
      {"element inside a string", QByteArray(head) + "<string>a<b/></string></plist>"},
      {"two values", QByteArray(head) + "<true/><false/></plist>"},
      {"empty plist", QByteArray(head) + "</plist>"},
      {"not well-formed", QByteArray(head) + "<string>a</strin></plist>"},
  };
  for (const auto& [name, data] : cases) {
    SCOPED_TRACE(name);
    Error error;
    EXPECT_FALSE(PropertyList::read(data, nullptr, &error).isValid());
    EXPECT_EQ(error.domain(), platform::kPropertyListErrorDomain);
  }
}

// --- OpenStep text -----------------------------------------------------------------------------

TEST(PropertyList, OpenStepInputs) {
  struct Case {
    const char* name;
    const char* text;
    QVariant expected;  // invalid: must fail
  };
  const std::vector<Case> cases = {
      {"unquoted string", "abc.def-1_$/:", "abc.def-1_$/:"},
      {"quoted string with escapes", R"("a\"b\\c\nd\te\101\U00e9\u20AC")",
       QString::fromUtf8("a\"b\\c\nd\teA\u00e9\u20ac")},
      {"octal escape above 127 as Latin-1", R"("\351")", QString(QChar(0xE9))},
      {"single quotes", "'it''", QVariant()},
      {"single-quoted string", R"('say "hi"')", "say \"hi\""},
      {"raw UTF-8", "\"\xC3\xA9\xE2\x82\xAC\"", QString::fromUtf8("\u00e9\u20ac")},
      {"empty quoted string", "\"\"", QString()},
      {"data", "<0fbd 7712\n 00>", QByteArray("\x0f\xbd\x77\x12\x00", 5)},
      {"empty data", "<>", QByteArray()},
      {"dict", "{ a = 1; \"b c\" = (x, \"y\"); d = {}; }",
       QVariantMap{{"a", "1"}, {"b c", QVariantList{"x", "y"}}, {"d", QVariantMap{}}}},
      {"dict without final semicolon", "{ a = 1 }", QVariantMap{{"a", "1"}}},
      {"array with trailing comma", "(a, b,)", QVariantList{"a", "b"}},
      {"empty array", "( )", QVariantList{}},
      {"comments", "/* c */ { a = 1; // line\n b = 2; }", QVariantMap{{"a", "1"}, {"b", "2"}}},
      {"byte-order mark", "\xEF\xBB\xBF(a)", QVariantList{"a"}},
      {"nested", "{a = ({b = <01>;}, ());}",
       QVariantMap{{"a", QVariantList{QVariantMap{{"b", QByteArray("\x01")}}, QVariantList{}}}}},
      // Malformed
      {"empty input", "", QVariant()},
      {"only a comment", "// nothing", QVariant()},
      {"unterminated string", "\"abc", QVariant()},
      {"unterminated dict", "{ a = 1;", QVariant()},
      {"unterminated array", "(a, b", QVariant()},
      {"missing equals", "{ a 1; }", QVariant()},
      {"missing semicolon", "{ a = 1 b = 2; }", QVariant()},
      {"missing value", "{ a = ; }", QVariant()},
      {"dict key is a dict", "{ {} = 1; }", QVariant()},
      {"missing comma", "(a b)", QVariant()},
      {"odd hex digits", "<abc>", QVariant()},
      {"bad hex digit", "<zz>", QVariant()},
      {"unterminated data", "<ab", QVariant()},
      {"unterminated comment", "(a) /* ", QVariant()},
      {"trailing garbage", "(a) b", QVariant()},
      {"stray character", "{ a = #; }", QVariant()},
      {"backslash at end", "\"abc\\", QVariant()},
      {"not UTF-8", "\"\xFF\"", QVariant()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Error error;
    Format format = Format::XML;
    const QVariant v = PropertyList::read(QByteArray(c.text), &format, &error);
    if (c.expected.isValid()) {
      EXPECT_EQ(format, Format::OpenStep);
      ASSERT_TRUE(v.isValid()) << error.toString().toStdString();
      EXPECT_EQ(canonical(v).toStdString(), canonical(c.expected).toStdString());
    } else {
      EXPECT_FALSE(v.isValid());
      EXPECT_FALSE(error.localizedDescription().isEmpty());
    }
  }
}

// The text form must be readable by another implementation: GNUstep's tools parse it, and
// plmerge writes back what it understood, which we read again.
TEST(PropertyList, OpenStepOutputAcceptedByGNUstep) {
  if (!QFile::exists("/usr/bin/plparse") || !QFile::exists("/usr/bin/plmerge"))
    GTEST_SKIP() << "GNUstep's plparse/plmerge are not installed";
  QTemporaryDir dir;
  const QVariantMap value{
      {"plain", "abc"},
      {"needs quotes", "two words; = { } ( ) , < > \" \\ '"},
      {"escapes", QStringLiteral("line\nnext\ttab\rcr \x01 ctrl")},
      {"unicode", QString::fromUtf8("naïve ∑ 漢字 \xF0\x9F\x98\x80")},
      {"empty", QString()},
      {"key with spaces and = sign", "v"},
      {"numbers look like text", QVariantList{"1", "-2.5", "+3", "0x10"}},
      {"list", QVariantList{"a", QVariantList{}, QVariantMap{}, QVariantMap{{"x", "y"}}}},
      {"", "empty key"},
  };
  const QByteArray ours = PropertyList::write(value, Format::OpenStep);
  ASSERT_FALSE(ours.isEmpty());
  const QString path = dir.filePath("ours.plist");
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("\xEF\xBB\xBF" + ours);
  }
  QProcess parse;
  parse.start("/usr/bin/plparse", {path});
  ASSERT_TRUE(parse.waitForFinished(30000));
  const QString out = QString::fromUtf8(parse.readAllStandardOutput() + parse.readAllStandardError());
  EXPECT_TRUE(out.contains("- a dictionary")) << out.toStdString();
  EXPECT_FALSE(out.contains("fail", Qt::CaseInsensitive)) << out.toStdString();
  EXPECT_FALSE(out.contains("Missing", Qt::CaseInsensitive)) << out.toStdString();

  QString why;
  const QString merged = plmerged(dir, path, &why);
  ASSERT_FALSE(merged.isEmpty()) << why.toStdString();
  Error error;
  const QVariant back = PropertyList::readFile(merged, nullptr, &error);
  ASSERT_TRUE(back.isValid()) << error.toString().toStdString() << readAll(merged).toStdString();
  EXPECT_EQ(canonical(back).toStdString(), canonical(value).toStdString());

  // Data goes through plparse too (plmerge writes data in a form of its own).
  const QString dataPath = dir.filePath("data.plist");
  {
    QFile f(dataPath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("\xEF\xBB\xBF" + PropertyList::write(QVariantList{QByteArray("\x00\xFF\x10", 3), QByteArray(20, 'a')},
                                                  Format::OpenStep));
  }
  QProcess parseData;
  parseData.start("/usr/bin/plparse", {dataPath});
  ASSERT_TRUE(parseData.waitForFinished(30000));
  const QString dataOut = QString::fromUtf8(parseData.readAllStandardOutput() + parseData.readAllStandardError());
  EXPECT_TRUE(dataOut.contains("- an array")) << dataOut.toStdString();
}

TEST(PropertyList, OpenStepWritesScalarsAsTextAndReadsThemBack) {
  const QVariantMap value{{"i", 7}, {"r", 2.5}, {"b", true}, {"d", QByteArray("\x01\x02")},
                          {"t", utc(2020, 2, 29, 12, 0, 1)}};
  const QString text = PropertyList::openStepString(value);
  const QVariantMap back = PropertyList::parseOpenStep(text).toMap();
  EXPECT_EQ(back.value("i"), QVariant("7"));
  EXPECT_EQ(back.value("r"), QVariant("2.5"));
  EXPECT_EQ(back.value("b"), QVariant("1"));
  EXPECT_EQ(back.value("d"), QVariant(QByteArray("\x01\x02")));
  EXPECT_EQ(back.value("t"), QVariant("2020-02-29 12:00:01 +0000"));
}

TEST(PropertyList, TextAndBinaryFormsKeepHalfSurrogates) {
  const QString odd = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b") + QChar(0xDC00) +
                      QString::fromUtf8("\xF0\x9F\x98\x80");
  for (Format format : {Format::OpenStep, Format::Binary}) {
    const QByteArray data = PropertyList::write(QVariantList{odd}, format);
    EXPECT_EQ(PropertyList::read(data).toList().value(0).toString(), odd) << data.toStdString();
  }
}

TEST(PropertyList, FilesAreWrittenAtomically) {
  QTemporaryDir dir;
  const QString path = dir.filePath("f.plist");
  ASSERT_TRUE(PropertyList::writeFile(QVariantMap{{"a", 1}}, path, Format::Binary));
  Format format;
  EXPECT_EQ(PropertyList::readFile(path, &format).toMap().value("a").toLongLong(), 1);
  EXPECT_EQ(format, Format::Binary);
  // A value that cannot be written leaves the old file as it was.
  const QByteArray before = readAll(path);
  Error error;
  EXPECT_FALSE(PropertyList::writeFile(QVariantMap{{"a", QVariant()}}, path, Format::XML, &error));
  EXPECT_EQ(readAll(path), before);
  // Reading a missing file says which file.
  EXPECT_FALSE(PropertyList::readFile(dir.filePath("missing.plist"), nullptr, &error).isValid());
  EXPECT_EQ(error.filePath(), dir.filePath("missing.plist"));
}

}  // namespace
