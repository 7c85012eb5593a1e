#include <gtest/gtest.h>

#include <QFile>
#include <QPointF>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>

#include "platform/ClassRegistry.h"
#include "platform/KeyedArchiver.h"

using platform::CodingPtr;
using platform::Error;
using platform::KeyedArchiver;
using platform::KeyedUnarchiver;
using platform::PlistUID;
using platform::PropertyList;

namespace {

struct Glyph : platform::Coding {
  QString name;
  qint64 count = 0;
  bool flag = false;
  double scale = 0;
  QRectF visible;
  QVariantList items;
  std::shared_ptr<Glyph> child, sameChild;
  QString dollar;

  QString classNameForCoder() const override { return QStringLiteral("Glyph"); }
  void encodeWithCoder(KeyedArchiver& c) const override {
    c.encodeObject(name, "name");
    c.encodeInt(count, "count");
    c.encodeBool(flag, "flag");
    c.encodeFloat(float(scale), "scale");
    c.encodeRect(visible, "visible");
    if (!items.isEmpty()) c.encodeObject(items, "items");
    if (child) c.encodeObject(child, "child");
    if (sameChild) c.encodeObject(sameChild, "sameChild");
    if (!dollar.isEmpty()) c.encodeObject(dollar, "$dollar");
  }
  bool initWithCoder(KeyedUnarchiver& c) override {
    name = c.decodeObjectForKey("name").toString();
    count = c.decodeIntForKey("count");
    flag = c.decodeBoolForKey("flag");
    scale = c.decodeFloatForKey("scale");
    visible = c.decodeRectForKey("visible");
    items = c.decodeObjectForKey("items").toList();
    child = c.decodeObjectOfClass<Glyph>("child");
    sameChild = c.decodeObjectOfClass<Glyph>("sameChild");
    dollar = c.decodeObjectForKey("$dollar").toString();
    return !c.hasError();
  }
};

// Registered by name, so that decoding without a factory of its own finds it.
struct RegisteredThing : platform::Coding {
  qint64 value = 0;
  void encodeWithCoder(KeyedArchiver& c) const override { c.encodeInt(value, "value"); }
  bool initWithCoder(KeyedUnarchiver& c) override {
    value = c.decodeIntForKey("value");
    return true;
  }
};
MORVANE_REGISTER_CLASS(RegisteredThing);

std::shared_ptr<Glyph> sampleGlyph() {
  auto leaf = std::make_shared<Glyph>();
  leaf->name = "leaf";
  leaf->count = -3;
  auto g = std::make_shared<Glyph>();
  g->name = QString::fromUtf8("Aé");
  g->count = 1LL << 40;
  g->flag = true;
  g->scale = 1.5;
  g->visible = QRectF(0, -10.5, 200, 300);
  g->items = QVariantList{"shared", "shared", 7, QVariantMap{{"k", QByteArray("\x01\x02")}},
                          QDateTime(QDate(2001, 1, 1), QTime(0, 1, 0), QTimeZone::utc()), QVariant()};
  g->child = leaf;
  g->sameChild = leaf;
  g->dollar = "escaped";
  return g;
}

QStringList python(const QString& script, const QStringList& args) {
  QProcess p;
  p.start("/usr/bin/python3", QStringList{"-c", script} + args);
  if (!p.waitForFinished(60000)) return {"python did not finish"};
  if (p.exitCode() != 0) return {"python failed: " + QString::fromUtf8(p.readAllStandardError())};
  return QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// Resolves an archive's references with plistlib and prints the graph as JSON; also writes an
// archive of its own for us to read.
const char* kResolver = R"PY(
import plistlib, sys, json
a = plistlib.load(open(sys.argv[1], 'rb'))
assert a['$archiver'] == 'NSKeyedArchiver', a['$archiver']
assert a['$version'] == 100000
objs = a['$objects']
assert objs[0] == '$null'
assert all(isinstance(v, plistlib.UID) for v in a['$top'].values())
def res(v):
    if isinstance(v, plistlib.UID):
        if v.data == 0:
            return None
        return res(objs[v.data])
    if isinstance(v, dict):
        cls = objs[v['$class'].data]
        assert set(cls) == {'$classname', '$classes'}, cls
        assert cls['$classes'][0] == cls['$classname'] and cls['$classes'][-1] == 'NSObject'
        name = cls['$classname']
        if name == 'NSArray':
            return [res(x) for x in v['NS.objects']]
        if name == 'NSDictionary':
            return {res(k): res(x) for k, x in zip(v['NS.keys'], v['NS.objects'])}
        if name == 'NSDate':
            return 'date:%r' % v['NS.time']
        out = {'$classname': name}
        for k, x in v.items():
            if k != '$class':
                out[k] = res(x)
        return out
    if isinstance(v, bytes):
        return 'bytes:' + v.hex()
    return v
print(json.dumps({k: res(v) for k, v in a['$top'].items()}, sort_keys=True, ensure_ascii=True))
print(objs.count('shared'), sum(1 for o in objs if isinstance(o, dict) and o.get('name') == a['$objects'][1].get('child')))
UID = plistlib.UID
theirs = {'$archiver': 'NSKeyedArchiver', '$version': 100000, '$top': {'root': UID(1)},
          '$objects': ['$null',
                       {'$class': UID(2), 'name': UID(3), 'count': 7, 'flag': True, 'items': UID(4),
                        'child': UID(7), 'sameChild': UID(7)},
                       {'$classname': 'Glyph', '$classes': ['Glyph', 'NSObject']},
                       'from python',
                       {'$class': UID(5), 'NS.objects': [UID(3), UID(6), UID(0)]},
                       {'$classname': 'NSMutableArray', '$classes': ['NSMutableArray', 'NSArray', 'NSObject']},
                       3.25,
                       {'$class': UID(2), 'name': UID(8), 'count': -1},
                       'kid']}
plistlib.dump(theirs, open(sys.argv[2], 'wb'), fmt=plistlib.FMT_BINARY)
)PY";

TEST(KeyedArchiver, PlistlibSeesTheKeyedArchiveLayoutAndWeReadItsArchive) {
  if (!QFile::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
  QTemporaryDir dir;
  Error error;
  const QByteArray data = KeyedArchiver::archivedDataWithRootObject(QVariant::fromValue(CodingPtr(sampleGlyph())), &error);
  ASSERT_FALSE(data.isEmpty()) << error.toString().toStdString();
  ASSERT_TRUE(data.startsWith("bplist00"));
  {
    QFile f(dir.filePath("ours.archive"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
  }
  const QStringList out = python(kResolver, {dir.filePath("ours.archive"), dir.filePath("theirs.archive")});
  ASSERT_EQ(out.size(), 2) << out.join('\n').toStdString();
  EXPECT_EQ(out[0].toStdString(),
            R"({"root": {"$$dollar": "escaped", "$classname": "Glyph", "child": {"$classname": "Glyph", "count": -3, )"
            R"("flag": false, "name": "leaf", "scale": 0.0, "visible": "{{0, 0}, {0, 0}}"}, "count": 1099511627776, )"
            R"("flag": true, "items": ["shared", "shared", 7, {"k": "bytes:0102"}, "date:60.0", null], )"
            R"("name": "A\u00e9", "sameChild": {"$classname": "Glyph", "count": -3, "flag": false, "name": "leaf", )"
            R"("scale": 0.0, "visible": "{{0, 0}, {0, 0}}"}, "scale": 1.5, "visible": "{{0, -10.5}, {200, 300}}"}})");
  EXPECT_EQ(out[1].split(' ').value(0), "1");  // equal strings are stored once

  QFile theirs(dir.filePath("theirs.archive"));
  ASSERT_TRUE(theirs.open(QIODevice::ReadOnly));
  KeyedUnarchiver u(theirs.readAll(), {"Glyph"});
  u.setClass("Glyph", [] { return std::make_shared<Glyph>(); });
  ASSERT_TRUE(u.isValid()) << u.error().toString().toStdString();
  auto g = u.decodeObjectOfClass<Glyph>("root");
  ASSERT_TRUE(g) << u.error().toString().toStdString();
  EXPECT_EQ(g->name, "from python");
  EXPECT_EQ(g->count, 7);
  EXPECT_TRUE(g->flag);
  EXPECT_EQ(g->items, (QVariantList{"from python", 3.25, QVariant()}));
  ASSERT_TRUE(g->child);
  EXPECT_EQ(g->child->name, "kid");
  EXPECT_EQ(g->child, g->sameChild);  // one object referenced twice decodes to one object
}

TEST(KeyedArchiver, RoundTripKeepsValuesAndSharing) {
  const auto original = sampleGlyph();
  const QByteArray data = KeyedArchiver::archivedDataWithRootObject(QVariant::fromValue(CodingPtr(original)));
  KeyedUnarchiver u(data, {"Glyph"});
  u.setClass("Glyph", [] { return std::make_shared<Glyph>(); });
  auto g = u.decodeObjectOfClass<Glyph>("root");
  ASSERT_TRUE(g) << u.error().toString().toStdString();
  EXPECT_EQ(g->name, original->name);
  EXPECT_EQ(g->count, original->count);
  EXPECT_EQ(g->flag, true);
  EXPECT_DOUBLE_EQ(g->scale, 1.5);
  EXPECT_EQ(g->visible, original->visible);
  EXPECT_EQ(g->items, original->items);
  EXPECT_EQ(g->dollar, "escaped");
  ASSERT_TRUE(g->child);
  EXPECT_EQ(g->child, g->sameChild);
  EXPECT_EQ(g->child->count, -3);
}

// The display state nests archives as data inside an archive.
TEST(KeyedArchiver, NestedArchivesAndTopLevelKeys) {
  QVariantList tabs;
  for (int i = 0; i < 3; ++i) {
    KeyedArchiver tab;
    tab.encodeObject(QStringLiteral("tab %1").arg(i), "VQEditViewText");
    tab.encodeInt32(i, "VQEditViewMasterIndex");
    tab.encodeDouble(0.25 * i, "VQEditViewScale");
    tab.finishEncoding();
    tabs << tab.encodedData();
  }
  KeyedArchiver top;
  top.encodeObject(tabs, "VQEditViews");
  top.encodeInt(2, "VQSelectedTab");
  top.encodeBool(true, "ShowSidebar");
  top.encodeObject(CodingPtr(), "unused");
  top.finishEncoding();
  ASSERT_FALSE(top.hasError());

  auto u = KeyedUnarchiver::open(top.encodedData(), {});
  ASSERT_TRUE(u);
  EXPECT_TRUE(u->containsValueForKey("VQEditViews"));
  EXPECT_FALSE(u->containsValueForKey("VQFontViewViewModeTabviewIndex"));
  EXPECT_EQ(u->decodeInt32ForKey("VQSelectedTab"), 2);
  EXPECT_TRUE(u->decodeBoolForKey("ShowSidebar"));
  EXPECT_FALSE(u->decodeObjectForKey("unused").isValid());
  const QVariantList back = u->decodeObjectForKey("VQEditViews").toList();
  ASSERT_EQ(back.size(), 3);
  auto tab = KeyedUnarchiver::open(back[2].toByteArray(), {});
  ASSERT_TRUE(tab);
  EXPECT_EQ(tab->decodeObjectForKey("VQEditViewText").toString(), "tab 2");
  EXPECT_EQ(tab->decodeInt32ForKey("VQEditViewMasterIndex"), 2);
  EXPECT_DOUBLE_EQ(tab->decodeDoubleForKey("VQEditViewScale"), 0.5);
  EXPECT_FALSE(u->hasError());
}

TEST(KeyedUnarchiver, RefusesClassesOffTheAllowList) {
  auto thing = std::make_shared<RegisteredThing>();
  thing->setClassName("RegisteredThing");
  thing->value = 9;
  const QByteArray data = KeyedArchiver::archivedDataWithRootObject(QVariantList{QVariant::fromValue(CodingPtr(thing))});

  Error error;
  EXPECT_FALSE(KeyedUnarchiver::unarchivedObject(data, {"Glyph"}, &error).isValid());
  EXPECT_EQ(error.code(), platform::kKeyedArchiveClassNotAllowed);
  EXPECT_TRUE(error.localizedDescription().contains("RegisteredThing")) << error.toString().toStdString();

  // On the list, it is created through the class registry.
  const QVariantList ok = KeyedUnarchiver::unarchivedObject(data, {"RegisteredThing"}, &error).toList();
  ASSERT_EQ(ok.size(), 1);
  auto back = std::dynamic_pointer_cast<RegisteredThing>(ok[0].value<CodingPtr>());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->value, 9);

  // Allowed but unknown to everyone.
  auto glyph = std::make_shared<Glyph>();
  const QByteArray glyphData = KeyedArchiver::archivedDataWithRootObject(QVariant::fromValue(CodingPtr(glyph)));
  EXPECT_FALSE(KeyedUnarchiver::unarchivedObject(glyphData, {"Glyph"}, &error).isValid());
  EXPECT_EQ(error.code(), platform::kKeyedArchiveClassNotAllowed);
}

// Builds an archive by hand from its object table.
QByteArray archive(const QVariantList& objects, const QVariantMap& top = {{"root", QVariant::fromValue(PlistUID{1})}},
                   const QString& archiver = "NSKeyedArchiver") {
  return PropertyList::write(QVariantMap{{"$archiver", archiver}, {"$version", 100000}, {"$top", top}, {"$objects", objects}},
                             PropertyList::Format::Binary);
}

QVariant uid(quint64 n) { return QVariant::fromValue(PlistUID{n}); }

TEST(KeyedUnarchiver, DamagedArchivesFailWithAnError) {
  const QVariantMap glyphClass{{"$classname", "Glyph"}, {"$classes", QVariantList{"Glyph", "NSObject"}}};
  const QVariantMap arrayClass{{"$classname", "NSArray"}, {"$classes", QVariantList{"NSArray", "NSObject"}}};
  QVariantList deep{"$null"};
  for (int i = 1; i <= 5000; ++i)
    deep << QVariantMap{{"$class", uid(5001)}, {"NS.objects", QVariantList{uid(i + 1 <= 5000 ? i + 1 : 0)}}};
  deep << arrayClass;
  // Arrays that each hold the next one twice: 2^60 members once expanded.
  QVariantList doubling{"$null"};
  for (int i = 1; i <= 60; ++i)
    doubling << QVariantMap{{"$class", uid(62)}, {"NS.objects", QVariantList{uid(i + 1), uid(i + 1)}}};
  doubling << "leaf" << arrayClass;
  struct Case {
    const char* name;
    QByteArray data;
    qint64 code;
  };
  const std::vector<Case> cases = {
      {"not a property list", "garbage", platform::kKeyedArchiveMalformed},
      {"shared arrays expanding without bound", archive(doubling), platform::kKeyedArchiveMalformed},
      {"a plain property list", PropertyList::write(QVariantMap{{"a", 1}}, PropertyList::Format::Binary),
       platform::kKeyedArchiveMalformed},
      {"another archiver", archive({"$null", "x"}, {{"root", uid(1)}}, "Other"), platform::kKeyedArchiveMalformed},
      {"objects without $null", archive({"x"}), platform::kKeyedArchiveMalformed},
      {"root reference out of range", archive({"$null"}, {{"root", uid(7)}}), platform::kKeyedArchiveMalformed},
      {"root is not a reference", archive({"$null"}, {{"root", 5}}), platform::kKeyedArchiveMalformed},
      {"class reference out of range", archive({"$null", QVariantMap{{"$class", uid(99)}}}), platform::kKeyedArchiveMalformed},
      {"class is not a dictionary", archive({"$null", QVariantMap{{"$class", uid(2)}}, "NSArray"}),
       platform::kKeyedArchiveMalformed},
      {"object dictionary without class", archive({"$null", QVariantMap{{"a", 1}}}), platform::kKeyedArchiveMalformed},
      {"array member out of range",
       archive({"$null", QVariantMap{{"$class", uid(2)}, {"NS.objects", QVariantList{uid(40)}}}, arrayClass}),
       platform::kKeyedArchiveMalformed},
      {"array containing itself",
       archive({"$null", QVariantMap{{"$class", uid(2)}, {"NS.objects", QVariantList{uid(1)}}}, arrayClass}),
       platform::kKeyedArchiveCycle},
      {"object containing itself",
       archive({"$null", QVariantMap{{"$class", uid(2)}, {"name", uid(3)}, {"child", uid(1)}}, glyphClass, "n"}),
       platform::kKeyedArchiveCycle},
      {"two objects containing each other",
       archive({"$null", QVariantMap{{"$class", uid(2)}, {"child", uid(3)}}, glyphClass,
                QVariantMap{{"$class", uid(2)}, {"child", uid(1)}}}),
       platform::kKeyedArchiveCycle},
      {"dictionary with fewer keys than values",
       archive({"$null",
                QVariantMap{{"$class", uid(2)}, {"NS.keys", QVariantList{}}, {"NS.objects", QVariantList{uid(3)}}},
                QVariantMap{{"$classname", "NSDictionary"}, {"$classes", QVariantList{"NSDictionary"}}}, "v"}),
       platform::kKeyedArchiveMalformed},
      {"dictionary key not a string",
       archive({"$null",
                QVariantMap{{"$class", uid(2)}, {"NS.keys", QVariantList{uid(3)}}, {"NS.objects", QVariantList{uid(3)}}},
                QVariantMap{{"$classname", "NSDictionary"}, {"$classes", QVariantList{"NSDictionary"}}}, 5}),
       platform::kKeyedArchiveMalformed},
      {"nested five thousand deep", archive(deep), platform::kKeyedArchiveMalformed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Error error;
    KeyedUnarchiver u(c.data, {"Glyph"});
    u.setClass("Glyph", [] { return std::make_shared<Glyph>(); });
    const QVariant v = u.isValid() ? u.decodeObjectForKey("root") : QVariant();
    EXPECT_FALSE(v.isValid());
    EXPECT_TRUE(u.hasError());
    EXPECT_EQ(u.error().code(), c.code) << u.error().toString().toStdString();
    EXPECT_FALSE(u.error().localizedDescription().isEmpty());
    // After an error every further call answers defaults.
    EXPECT_EQ(u.decodeIntForKey("count"), 0);
  }
}

TEST(KeyedArchiver, ValuesThatCannotBeArchivedAreReported) {
  Error error;
  EXPECT_TRUE(KeyedArchiver::archivedDataWithRootObject(QVariant::fromValue(QPointF(1, 2)), &error).isEmpty());
  EXPECT_EQ(error.code(), platform::kKeyedArchiveEncodeFailed);
  // An object with no class name is refused rather than written as a nameless class.
  struct Nameless : platform::Coding {
    void encodeWithCoder(KeyedArchiver&) const override {}
    bool initWithCoder(KeyedUnarchiver&) override { return true; }
  };
  EXPECT_TRUE(KeyedArchiver::archivedDataWithRootObject(QVariant::fromValue(CodingPtr(std::make_shared<Nameless>())), &error)
                  .isEmpty());
  EXPECT_EQ(error.code(), platform::kKeyedArchiveEncodeFailed);
}

}  // namespace
