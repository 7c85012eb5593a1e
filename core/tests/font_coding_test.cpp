// A font in a keyed archive: the round trip, the archive as an outside reader sees it, and the
// refusal of every class outside the allow-list.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "FixtureFont.h"
#include "core/model/VQFontCoding.h"

namespace {

// Equality is checked twice, through isEqualTo and through the dictionaries, so a value that one
// comparison passes over can still be caught by the other.
TEST(FontCoding, RoundTripKeepsTheWholeFont) {
  std::shared_ptr<VQFont> font = makeFixtureFont();
  platform::Error e;
  const QByteArray data = VQFontCoding::archivedFont(font, &e);
  ASSERT_FALSE(data.isEmpty()) << e.localizedDescription().toStdString();
  std::shared_ptr<VQFont> back = VQFontCoding::unarchivedFont(data, &e);
  // This has to be an ASSERT, because the next lines dereference the pointer.
  ASSERT_TRUE(back) << e.localizedDescription().toStdString();
  EXPECT_TRUE(back->isEqualTo(*font));
  EXPECT_EQ(back->fontDict(), font->fontDict());
}

// Python's plistlib reads the archive as a binary property list in the keyed-archiver layout; the
// object under "Font" is of class VQFont and its "fontDict" holds the font's values.
const char* kReader = R"PY(
import json, plistlib, sys
from plistlib import UID
top = plistlib.load(open(sys.argv[1], "rb"))
objs = top["$objects"]
def res(v):
    if isinstance(v, UID):
        v = objs[v.data]
    if isinstance(v, dict) and "$class" in v:
        cls = objs[v["$class"].data]["$classname"]
        if "NS.keys" in v:
            return {res(k): res(o) for k, o in zip(v["NS.keys"], v["NS.objects"])}
        if "NS.objects" in v:
            return [res(o) for o in v["NS.objects"]]
        if "NS.string" in v:
            return v["NS.string"]
        out = {k: res(x) for k, x in v.items() if k != "$class"}
        out["$classname"] = cls
        return out
    if v == "$null":
        return None
    return v
font = res(top["$top"]["Font"])
d = font["fontDict"]
print(json.dumps({"archiver": top["$archiver"], "class": font["$classname"],
                  "familyName": d.get("familyName"), "glyphs": [g.get("glyphname") for g in d.get("vezozu", [])],
                  "upm": d.get("unitsPerEm")}))
)PY";

// The archive is checked by a reader that shares no code with the archiver, so an error made alike
// in writing and reading cannot hide here. The script follows the UID references from "$top" and
// prints a small JSON summary, which is compared with the font in memory.
TEST(FontCoding, ArchiveReadsBackThroughPlistlib) {
  std::shared_ptr<VQFont> font = makeFixtureFont();
  const QByteArray data = VQFontCoding::archivedFont(font);
  // The directory is deleted when this object goes out of scope, so it must outlive the Python
  // process.
  QTemporaryDir dir;
  const QString path = dir.filePath("font.archive");
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(data);
  // Closing flushes the buffered bytes; without it Python could read a short file.
  f.close();
  QProcess py;
  // With "-c" the script itself is an argument, and the path after it becomes sys.argv[1].
  py.start("/usr/bin/python3", {"-c", kReader, path});
  // False means either that 60 seconds ran out or that Python could not be started.
  ASSERT_TRUE(py.waitForFinished(60000));
  ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
  const QJsonObject o = QJsonDocument::fromJson(py.readAllStandardOutput()).object();
  EXPECT_EQ(o["archiver"].toString(), "NSKeyedArchiver");
  EXPECT_EQ(o["class"].toString(), "VQFont");
  EXPECT_EQ(o["familyName"].toString(), font->familyName());
  EXPECT_EQ(o["upm"].toInt(), font->unitsPerEm());
  // Names are compared as ordered lists, so a changed glyph order fails as well as a lost glyph.
  QStringList names;
  for (const auto& v : o["glyphs"].toArray()) names << v.toString();
  QStringList expected;
  for (const auto& g : font->vezozu()) expected << g->name();
  EXPECT_EQ(names, expected);
}

// A class of the program that an archive must not be able to make.
class Intruder : public platform::Coding {
 public:
  // The name is free to choose, so one class can pose in the archive as VQDocument, VQGlyph or
  // VQFont.
  explicit Intruder(QString name) : name_(std::move(name)) {}
  void encodeWithCoder(platform::KeyedArchiver& coder) const override { coder.encodeObject(QVariant("x"), "payload"); }
  // Accepts everything without reading it, so a refusal in these tests cannot come from here.
  bool initWithCoder(platform::KeyedUnarchiver&) override { return true; }
  QString classNameForCoder() const override { return name_; }

 private:
  QString name_;
};

// Stores the value under "Font", the same key the Python reader looks up in a real font archive.
// Encoding must be finished before the data is taken.
QByteArray archiveWith(const QVariant& value) {
  platform::KeyedArchiver coder;
  coder.encodeObject(value, "Font");
  coder.finishEncoding();
  return coder.encodedData();
}

TEST(FontCoding, RefusesWhatIsNotAFont) {
  struct Case {
    const char* what;
    QByteArray data;
    qint64 code;
  };
  // Two kinds of failure are kept apart. An object of a class that is not allowed gives the class
  // error, and that includes VQGlyph, since a glyph may not stand where the font belongs. A plain
  // string, a null value, bytes that merely start like a binary property list and empty data all
  // count as malformed.
  const std::vector<Case> cases = {
      {"a class outside the allow-list",
       archiveWith(QVariant::fromValue<platform::CodingPtr>(std::make_shared<Intruder>("VQDocument"))),
       platform::kKeyedArchiveClassNotAllowed},
      {"a registered model class", archiveWith(QVariant::fromValue<platform::CodingPtr>(std::make_shared<Intruder>("VQGlyph"))),
       platform::kKeyedArchiveClassNotAllowed},
      {"a string under the key", archiveWith(QVariant("not a font")), platform::kKeyedArchiveMalformed},
      {"nothing under the key", archiveWith(QVariant()), platform::kKeyedArchiveMalformed},
      {"no archive at all", QByteArray("bplist00 garbage"), platform::kKeyedArchiveMalformed},
      {"an empty file", QByteArray(), platform::kKeyedArchiveMalformed},
  };
  for (const Case& c : cases) {
    // A fresh error for each case keeps the code of an earlier refusal from satisfying a later
    // check.
    platform::Error e;
    EXPECT_FALSE(VQFontCoding::unarchivedFont(c.data, &e)) << c.what;
    EXPECT_EQ(e.domain(), platform::kKeyedArchiveErrorDomain) << c.what;
    EXPECT_EQ(e.code(), c.code) << c.what << ": " << e.localizedDescription().toStdString();
  }
}

TEST(FontCoding, AFontObjectWithoutItsDictionaryIsRefused) {
  // The right class name with nothing in it: decoding fails instead of giving an empty font.
  platform::Error e;
  // The name VQFont is the allowed one, but the object carries "payload" and no "fontDict". The
  // test asks for a null result and some error, without fixing its code.
  EXPECT_FALSE(VQFontCoding::unarchivedFont(archiveWith(QVariant::fromValue<platform::CodingPtr>(std::make_shared<Intruder>("VQFont"))), &e));
  EXPECT_FALSE(e.isNull());
}

}  // namespace
