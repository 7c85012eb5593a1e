#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPointF>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QCoreApplication>
#include <QFileInfo>
#include <QTest>
#include <QTimeZone>
#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/UserDefaults.h"

using platform::OrderedMap;
using platform::UserDefaults;

namespace {

struct Fixture : ::testing::Test {
  QTemporaryDir dir;
  QString path() const { return dir.filePath("Morvane/test.plist"); }
};

using UserDefaultsTest = Fixture;

// A binary settings file {k = (A, A)} where A = (B, B) and so on, `levels` deep.
QByteArray expandingSettings(int levels) {
  QByteArray objects = QByteArray("\xD1\x01\x02", 3) + "\x51k";
  QList<int> offsets{8, 11};
  for (int i = 0; i < levels; ++i) {
    offsets << 8 + int(objects.size());
    objects += QByteArray("\xA2") + char(i + 3) + char(i + 3);
  }
  offsets << 8 + int(objects.size());
  objects += "\x09";
  QByteArray d = "bplist00" + objects;
  const int table = int(d.size());
  for (int o : offsets) d.append(char(o));
  d += QByteArray(6, '\0') + char(1) + char(1);
  for (quint64 v : {quint64(offsets.size()), quint64(0), quint64(table)})
    for (int i = 7; i >= 0; --i) d.append(char((v >> (8 * i)) & 0xFF));
  return d;
}

TEST_F(UserDefaultsTest, RegistrationNeverOverwritesAndTheLaterRegistrationWins) {
  UserDefaults d(path());
  d.setObject(false, "showMetrics");
  d.registerDefaults(QVariantMap{{"showMetrics", true}, {"VQHandleSize", 0}});
  EXPECT_FALSE(d.boolForKey("showMetrics"));  // a stored value is never replaced by registration
  EXPECT_EQ(d.integerForKey("VQHandleSize"), 0);
  d.registerDefaults(QVariantMap{{"VQHandleSize", 1}, {"showPalettePanel", true}});
  EXPECT_EQ(d.integerForKey("VQHandleSize"), 1);
  EXPECT_TRUE(d.boolForKey("showPalettePanel"));
  // Registered values are never written to the file.
  EXPECT_EQ(d.persistentValues(), (QVariantMap{{"showMetrics", false}}));
  d.removeObjectForKey("showMetrics");
  EXPECT_TRUE(d.boolForKey("showMetrics"));
  EXPECT_FALSE(d.objectForKey("neverSet").isValid());
}

TEST_F(UserDefaultsTest, StoredValuesPersistAndPlistlibReadsTheFile) {
  const QVariantMap values{
      {"string", QString::fromUtf8("Ünïcode ✓")},
      {"int", 42},
      {"real", 2.5},
      {"bool", true},
      {"list", QVariantList{"a", 1, QVariantMap{{"k", "v"}}}},
      {"dict", QVariantMap{{"x", QByteArray("\x00\x01", 2)}}},
      {"date", QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5), QTimeZone::utc())},
  };
  {
    UserDefaults d(path());
    for (auto it = values.begin(); it != values.end(); ++it) ASSERT_TRUE(d.setObject(it.value(), it.key()));
    EXPECT_TRUE(d.synchronize());
  }
  UserDefaults again(path());
  EXPECT_EQ(again.persistentValues(), values);

  if (!QFile::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
  QProcess py;
  py.start("/usr/bin/python3",
           {"-c", "import plistlib,sys; d=plistlib.load(open(sys.argv[1],'rb')); "
                  "print(sorted(d)); print(d['string'], d['int'], d['real'], d['bool'], d['list'][2]['k'], d['date'])",
            path()});
  ASSERT_TRUE(py.waitForFinished(30000));
  EXPECT_EQ(QString::fromUtf8(py.readAllStandardOutput()).toStdString(),
            "['bool', 'date', 'dict', 'int', 'list', 'real', 'string']\n"
            "Ünïcode ✓ 42 2.5 True v 2020-01-02 03:04:05\n")
      << py.readAllStandardError().toStdString();
}

TEST_F(UserDefaultsTest, StringsXmlCannotCarryStillPersist) {
  const QString odd = QStringLiteral("bell\x07 and escape\x1b");
  {
    UserDefaults d(path());
    ASSERT_TRUE(d.setObject(odd, "MacroCode"));
  }
  EXPECT_EQ(UserDefaults(path()).stringForKey("MacroCode"), odd);
}

TEST_F(UserDefaultsTest, CorruptFileIsSetAsideAndRegisteredValuesApply) {
  QFile bomb(qEnvironmentVariable("MORVANE_SOURCE_DIR") + "/tests/fixtures/expanding-references-280.bplist");
  ASSERT_TRUE(bomb.open(QIODevice::ReadOnly));
  const std::vector<std::pair<const char*, QByteArray>> cases = {
      {"garbage", "\x00\x01garbage{{{"},
      {"truncated XML", "<?xml version=\"1.0\"?><plist><dict><key>a</key>"},
      {"not a dictionary", "(a, b)"},
      {"binary list of expanding references", bomb.readAll()},
      // Once hung the launch: a dictionary whose one value holds 2^60 values when expanded.
      {"settings holding expanding references", expandingSettings(60)},
  };
  for (const auto& [name, content] : cases) {
    SCOPED_TRACE(name);
    QTemporaryDir tmp;
    const QString file = tmp.filePath("Morvane/test.plist");
    QDir().mkpath(tmp.filePath("Morvane"));
    {
      QFile f(file);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(content);
    }
    UserDefaults d(file);
    d.registerDefaults(QVariantMap{{"showMetrics", true}});
    EXPECT_TRUE(d.boolForKey("showMetrics"));
    EXPECT_TRUE(d.persistentValues().isEmpty());
    EXPECT_FALSE(QFile::exists(file));
    const QStringList aside = QDir(tmp.filePath("Morvane")).entryList({"test.plist.corrupt-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    QFile kept(tmp.filePath("Morvane/" + aside[0]));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), content);  // the damaged file is kept as it was
    // The next change writes a fresh, readable file.
    d.setObject(1, "VQHandleSize");
    EXPECT_EQ(UserDefaults(file).integerForKey("VQHandleSize"), 1);
  }
}

TEST_F(UserDefaultsTest, ChangesAreAnnouncedByKey) {
  UserDefaults d(path());
  QSignalSpy spy(&d, &UserDefaults::valueChanged);
  auto keys = [&spy] {
    QStringList k;
    for (const auto& args : spy) k << args.at(0).toString();
    spy.clear();
    return k;
  };
  d.setObject(true, "VQShowVersionNumberInDockIcon");
  EXPECT_EQ(keys(), QStringList{"VQShowVersionNumberInDockIcon"});
  d.setObject(true, "VQShowVersionNumberInDockIcon");  // same value: no change
  EXPECT_EQ(keys(), QStringList{});
  d.registerDefaults(QVariantMap{{"VQShowVersionNumberInDockIcon", false}, {"MacroCodeFontSize", 11}});
  EXPECT_EQ(keys(), QStringList{"MacroCodeFontSize"});  // the stored value still wins for the other
  d.removeObjectForKey("VQShowVersionNumberInDockIcon");  // the value falls back to NO
  EXPECT_EQ(keys(), QStringList{"VQShowVersionNumberInDockIcon"});
  d.removeObjectForKey("VQShowVersionNumberInDockIcon");  // nothing left to remove
  d.setObject(11, "MacroCodeFontSize");                   // equal to the registered value
  EXPECT_EQ(keys(), QStringList{});
}

TEST_F(UserDefaultsTest, ObserveCallsForItsKeyUntilTheReceiverGoes) {
  UserDefaults d(path());
  QStringList seen;
  auto receiver = std::make_unique<QObject>();
  d.observe("visibleReporters", receiver.get(), [&](const QString& key) { seen << key + "=" + d.arrayForKey(key).value(0).toString(); });
  d.setObject(QVariantList{"Grid"}, "visibleReporters");
  d.setObject(12, "MacroCodeFontSize");
  EXPECT_EQ(seen, QStringList{"visibleReporters=Grid"});
  receiver.reset();
  d.setObject(QVariantList{"Other"}, "visibleReporters");
  EXPECT_EQ(seen.size(), 1);
}

TEST_F(UserDefaultsTest, TypedAccessConvertsAsDocumented) {
  struct Case {
    const char* name;
    QVariant stored;
    QString string;
    bool boolean;
    qint64 integer;
    double real;
    qsizetype arraySize;
    qsizetype dictSize;
  };
  const std::vector<Case> cases = {
      {"string", "text", "text", false, 0, 0, 0, 0},
      {"YES string", "YES", "YES", true, 0, 0, 0, 0},
      {"numeric string", "12.75", "12.75", true, 12, 12.75, 0, 0},
      {"int", 7, "7", true, 7, 7, 0, 0},
      {"zero", 0, "0", false, 0, 0, 0, 0},
      {"real", 2.5, "2.5", true, 2, 2.5, 0, 0},
      {"bool", true, "", true, 1, 1, 0, 0},
      {"list", QVariantList{1, 2}, "", false, 0, 0, 2, 0},
      {"dict", QVariantMap{{"a", 1}}, "", false, 0, 0, 0, 1},
      {"ordered dict", QVariant::fromValue(OrderedMap{{"a", 1}, {"b", 2}}), "", false, 0, 0, 0, 2},
      {"data", QByteArray("ab"), "", false, 0, 0, 0, 0},
  };
  UserDefaults d({});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(d.setObject(c.stored, "k"));
    EXPECT_EQ(d.stringForKey("k"), c.string);
    EXPECT_EQ(d.boolForKey("k"), c.boolean);
    EXPECT_EQ(d.integerForKey("k"), c.integer);
    EXPECT_DOUBLE_EQ(d.doubleForKey("k"), c.real);
    EXPECT_EQ(d.arrayForKey("k").size(), c.arraySize);
    EXPECT_EQ(d.dictionaryForKey("k").size(), c.dictSize);
  }
}

TEST_F(UserDefaultsTest, ValuesThatAreNotPropertyListsAreRefused) {
  UserDefaults d(path());
  EXPECT_FALSE(d.setObject(QPointF(1, 2), "point"));
  EXPECT_FALSE(d.setObject(QVariantList{1, QVariant()}, "listWithNull"));
  EXPECT_TRUE(d.persistentValues().isEmpty());
  EXPECT_FALSE(QFile::exists(path()));
}

TEST_F(UserDefaultsTest, AppleLanguagesIsTheApplicationsOwnValueElseTheSystemList) {
  UserDefaults d(path());
  const QStringList system = d.appleLanguages();
  EXPECT_FALSE(system.isEmpty());
  EXPECT_FALSE(d.persistentValues().contains("AppleLanguages"));
  d.setObject(QVariantList{"en"}, "AppleLanguages");
  EXPECT_EQ(d.appleLanguages(), QStringList{"en"});
  EXPECT_EQ(d.arrayForKey("AppleLanguages"), QVariantList{"en"});
  EXPECT_EQ(UserDefaults(path()).appleLanguages(), QStringList{"en"});  // read at the next launch
  d.removeObjectForKey("AppleLanguages");
  EXPECT_EQ(d.appleLanguages(), system);
}

TEST(UserDefaultsStandard, LivesInTheConfigFolder) {
  const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
  ASSERT_FALSE(config.isEmpty());
  EXPECT_EQ(UserDefaults::standard().filePath(), config + "/Morvane/com.kestrova.Morvane.plist");
  UserDefaults::standard().setObject("1.0", "version");
  EXPECT_TRUE(QFile::exists(config + "/Morvane/com.kestrova.Morvane.plist"));
}

}  // namespace

// --- Several processes on one settings file ---------------------------------------------------

// The child side of TwoProcessesChangingDifferentKeysKeepBoth: run only when that test starts this
// binary with the file and a key prefix.
TEST(UserDefaultsChild, WritesItsKeysOneByOne) {
  const QString file = qEnvironmentVariable("MORVANE_DEFAULTS_CHILD_FILE");
  if (file.isEmpty()) GTEST_SKIP() << "run as a child process by TwoProcessesChangingDifferentKeysKeepBoth";
  const QString prefix = qEnvironmentVariable("MORVANE_DEFAULTS_CHILD_PREFIX");
  UserDefaults d(file);
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(d.setObject(i, prefix + QString::number(i)));
  EXPECT_TRUE(d.synchronize());
}

TEST_F(UserDefaultsTest, TwoProcessesChangingDifferentKeysKeepBoth) {
  {
    UserDefaults d(path());
    d.setObject("before", "kept");
  }
  std::vector<std::unique_ptr<QProcess>> children;
  for (const char* prefix : {"first.", "second."}) {
    auto child = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("MORVANE_DEFAULTS_CHILD_FILE", path());
    env.insert("MORVANE_DEFAULTS_CHILD_PREFIX", prefix);
    child->setProcessEnvironment(env);
    child->setProcessChannelMode(QProcess::MergedChannels);
    child->start(QCoreApplication::applicationFilePath(), {"--gtest_filter=UserDefaultsChild.WritesItsKeysOneByOne"});
    children.push_back(std::move(child));
  }
  for (auto& child : children) {
    ASSERT_TRUE(child->waitForFinished(120000));
    EXPECT_EQ(child->exitCode(), 0) << child->readAll().toStdString();
  }
  const QVariantMap values = UserDefaults(path()).persistentValues();
  EXPECT_EQ(values.value("kept"), QVariant("before"));
  for (const char* prefix : {"first.", "second."})
    for (int i = 0; i < 40; ++i) EXPECT_EQ(values.value(prefix + QString::number(i)), QVariant(i)) << prefix << i;
  EXPECT_EQ(values.size(), 81);
  EXPECT_FALSE(QFile::exists(path() + ".lock"));
}

TEST_F(UserDefaultsTest, OutsideChangesArePickedUpAndNeverUndone) {
  UserDefaults a(path()), b(path());
  a.setObject("x", "fromA");
  b.setObject("y", "fromB");  // b has not heard of x yet: its write keeps it all the same
  EXPECT_EQ(UserDefaults(path()).persistentValues(), (QVariantMap{{"fromA", "x"}, {"fromB", "y"}}));
  EXPECT_EQ(b.stringForKey("fromA"), "x");

  // The other object learns of a change when the file changes, and announces it.
  QSignalSpy spy(&b, &UserDefaults::valueChanged);
  a.setObject(3, "size");
  EXPECT_TRUE(QTest::qWaitFor([&] { return b.integerForKey("size") == 3; }, 10000));
  EXPECT_TRUE(std::any_of(spy.begin(), spy.end(), [](const QList<QVariant>& args) { return args.at(0) == "size"; }));
  a.removeObjectForKey("fromA");
  EXPECT_TRUE(QTest::qWaitFor([&] { return !b.objectForKey("fromA").isValid(); }, 10000));

  // synchronize takes in outside changes at once.
  UserDefaults c(path());
  a.setObject("now", "late");
  EXPECT_TRUE(c.synchronize());
  EXPECT_EQ(c.stringForKey("late"), "now");
}

// A date of year -1 once came out of a binary settings file as XML the next launch refused,
// and every setting was set aside. It is clamped now, and the file stays readable.
TEST_F(UserDefaultsTest, DatesBeyondTheCalendarKeepTheSettingsReadable) {
  QDir().mkpath(QFileInfo(path()).absolutePath());
  const QVariantMap values{{"kept", 7}, {"when", QDateTime(QDate(2020, 1, 2), QTime(0, 0), QTimeZone::utc())}};
  QByteArray binary = platform::PropertyList::write(values, platform::PropertyList::Format::Binary);
  // Replace the date's seconds with those of year -1.
  const double early = -63208000000.0;
  const qsizetype at = binary.indexOf('\x33');
  ASSERT_GT(at, 0);
  quint64 bits;
  std::memcpy(&bits, &early, 8);
  for (int i = 0; i < 8; ++i) binary[at + 1 + i] = char((bits >> (8 * (7 - i))) & 0xFF);
  {
    QFile f(path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(binary);
  }
  {
    UserDefaults d(path());
    EXPECT_EQ(d.integerForKey("kept"), 7);
    d.setObject(1, "another");  // rewrites the file, as XML
  }
  UserDefaults again(path());
  EXPECT_EQ(again.integerForKey("kept"), 7);
  EXPECT_EQ(again.integerForKey("another"), 1);
  EXPECT_EQ(again.objectForKey("when").toDateTime(), QDateTime(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc()));
  EXPECT_TRUE(QDir(QFileInfo(path()).absolutePath()).entryList({"*.corrupt-*"}).isEmpty());
}
