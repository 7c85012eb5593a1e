// The database against outside references: Python's Unicode database (unicodedata2, or
// unicodedata when it has the same Unicode version) for names and general categories,
// fontTools' copy of the Unicode scripts (named as in Scripts.txt, in lower case), and fontTools.agl for glyph names.
#include <gtest/gtest.h>

#include <QProcess>
#include <QSet>
#include <QStringList>
#include <map>
#include <vector>

#include "core/glyphdata/VADuvivoVeze.h"
#include "core/glyphdata/VQGlyphInfo.h"

namespace {

// The script prints one record a line: a tag letter, a space, then the fields, with code points in
// hex. For example "U 41 Lu latin|LATIN CAPITAL LETTER A"; for common, inherited and unknown
// scripts the script field is empty, as in "U 20 Zs |SPACE". Unassigned code points and surrogates
// get no record. Exit code 3 is kept for a missing fontTools, so that the caller can tell it from
// a real failure. loadReference parses this format, so both have to change together.
const char* kReferenceScript = R"PY(
import sys
try:
    import unicodedata2 as ud
except ImportError:
    import unicodedata as ud
try:
    from fontTools import agl
    import fontTools.unicodedata as fu
except ImportError:
    sys.exit(3)
out = sys.stdout
out.write("V %s\n" % ud.unidata_version)
for cp in range(0x110000):
    c = chr(cp)
    gc = ud.category(c)
    if gc in ("Cn", "Cs"):
        continue
    code = fu.script(c)
    script = "" if code in ("Zyyy", "Zinh", "Zzzz") else fu.script_name(code).lower().replace(" ", "_")
    out.write("U %X %s %s|%s\n" % (cp, gc, script, ud.name(c, "")))
for name, values in agl.LEGACY_AGL2UV.items():
    if len(values) == 1:
        out.write("N %s %X\n" % (name, values[0]))
for value, name in agl.UV2AGL.items():
    out.write("F %X %s\n" % (value, name))
for name in sys.argv[1:]:
    u = agl.toUnicode(name)
    out.write("T %s %s\n" % (name, " ".join("%X" % ord(ch) for ch in u)))
)PY";

// Script and name may be empty: the script where the reference gives none, the name where Python
// has none.
struct Character {
  QString gc, script, name;
};

struct Reference {
  QString version;
  std::map<char32_t, Character> characters;
  std::vector<std::pair<QString, char32_t>> aglNames;  // the glyph list, name -> code point
  std::map<char32_t, QString> aglfnNames;              // AGLFN, code point -> name
  // One entry for each name passed on the command line, with its values in hex; the list is empty
  // for a name that agl maps to nothing.
  std::vector<std::pair<QString, QStringList>> toUnicode;
};

// Names whose code points fontTools.agl reads from the name alone, as the Adobe rules do.
const QStringList kNameTable = {
    "A", "Aacute", "uni0410", "u1F600", "space", "uni4E00", "uniAC00", "uniD55C", "acutecomb",
    "uni0301", "u0041", "u10FFFD", "uniE000", "afii10017", "Deltagreek", "increment", "nbspace",
    "uni00e9", "uniD800", "u110000", "U0041", "eacute", "zero", "uni0669", "u1D400", "notaglyphname"};

// Runs the script with kNameTable as its arguments and fills ref from the output. On failure it
// returns false and puts the reason in why, which becomes the skip message of the tests.
bool loadReference(Reference* ref, QString* why) {
  QProcess python;
  QStringList args = {QStringLiteral("-c"), QString::fromUtf8(kReferenceScript)};
  args += kNameTable;
  python.start(QStringLiteral("/usr/bin/python3"), args);
  if (!python.waitForStarted(10000)) {
    *why = QStringLiteral("/usr/bin/python3 does not start");
    return false;
  }
  python.closeWriteChannel();
  QByteArray out;
  // The output is drained while the script runs, since a child writing this much would block on a
  // full pipe if it were only waited for. The minute is the limit of a single wait, not of the
  // whole run.
  while (python.state() != QProcess::NotRunning) {
    python.waitForReadyRead(60000);
    out += python.readAllStandardOutput();
  }
  // Takes what arrived between the last read and the exit; without it the final records could be
  // lost.
  out += python.readAllStandardOutput();
  // Has to come before the general check below, which would report any nonzero code as a failed
  // script.
  if (python.exitCode() == 3) {
    *why = QStringLiteral("fontTools is not installed");
    return false;
  }
  if (python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0) {
    *why = QStringLiteral("the reference script failed: ") + QString::fromUtf8(python.readAllStandardError());
    return false;
  }
  for (const QByteArray& line : out.split('\n')) {
    // The output ends in a newline, so the split leaves an empty last piece; this also makes
    // line[0] and mid(2) below sound.
    if (line.size() < 2) continue;
    const QString text = QString::fromUtf8(line);
    const QString rest = text.mid(2);
    switch (line[0]) {
      case 'V':
        ref->version = rest;
        break;
      case 'U': {
        const QStringList f = rest.split(QLatin1Char(' '));
        // Character names contain spaces, so the tail is everything from the third field on, not
        // f[2]. "41 Lu latin|LATIN CAPITAL LETTER A" gives "latin|LATIN CAPITAL LETTER A", which
        // is then cut at the bar into script and name.
        const QString tail = rest.section(QLatin1Char(' '), 2);
        ref->characters[f[0].toUInt(nullptr, 16)] = {f[1], tail.section(QLatin1Char('|'), 0, 0),
                                                     tail.section(QLatin1Char('|'), 1)};
        break;
      }
      case 'N': {
        const QStringList f = rest.split(QLatin1Char(' '));
        ref->aglNames.emplace_back(f[0], f[1].toUInt(nullptr, 16));
        break;
      }
      case 'F': {
        const QStringList f = rest.split(QLatin1Char(' '));
        ref->aglfnNames[f[0].toUInt(nullptr, 16)] = f[1];
        break;
      }
      case 'T': {
        // A name without values is printed with a trailing space. Skipping empty parts keeps that
        // from becoming one empty value, so TableOfNames can test for an empty list.
        const QStringList f = rest.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        ref->toUnicode.emplace_back(f[0], f.mid(1));
        break;
      }
    }
  }
  return true;
}

// The script runs once per process, on the first call; later calls return the same data, or null
// with the same reason. The pointer stays valid because the data is static.
const Reference* reference(QString* why) {
  static Reference ref;
  static QString failure;
  static const bool loaded = loadReference(&ref, &failure);
  *why = failure;
  return loaded ? &ref : nullptr;
}

// The categories a type designer sorts by, from the general category.
QString expectedCategory(const QString& gc) {
  static const std::map<QChar, QString> byMajor = {
      {'L', "Letter"}, {'M', "Mark"},      {'N', "Number"}, {'P', "Punctuation"},
      {'S', "Symbol"}, {'Z', "Separator"}, {'C', "Other"}};
  // Only the first letter counts: "Lu" and "Lo" both give "Letter". A letter outside the table
  // would throw.
  return byMajor.at(gc[0]);
}
// General categories whose subcategory is fixed.
const std::map<QString, QString> kSubCategories = {
    {"Lu", "Uppercase"},   {"Ll", "Lowercase"},         {"Lm", "Modifier"},
    {"Mn", "Nonspacing"},  {"Mc", "Spacing Combining"}, {"Me", "Enclosing"},
    {"Nd", "Decimal Digit"}, {"Pd", "Dash"},            {"Sm", "Math"},
    {"Sc", "Currency"},    {"Zs", "Space"},             {"Cc", "Control"},
    {"Cf", "Format"},      {"Co", "Private Use"}};

// A skip in SetUp keeps the test body from running, so the tests below use ref_ without a null
// check.
class AgainstReference : public ::testing::Test {
 protected:
  void SetUp() override {
    QString why;
    ref_ = reference(&why);
    if (!ref_) GTEST_SKIP() << why.toStdString();
  }
  const Reference* ref_ = nullptr;
};

TEST_F(AgainstReference, EveryCodePointOfUnicode) {
  auto db = VADuvivoVeze::sharedManager();
  // Another Unicode version would assign other characters, and each of those would count as a
  // mismatch.
  if (ref_->version != db->unicodeVersion()) {
    GTEST_SKIP() << "Python's Unicode is " << ref_->version.toStdString() << ", the data's "
                 << db->unicodeVersion().toStdString();
  }
  int mismatches = 0;
  // Counts every mismatch but prints the first 20, so that a systematic error doesn't flood the
  // log; the total is checked after the loop.
  auto report = [&](char32_t cp, const std::string& what) {
    if (++mismatches <= 20) ADD_FAILURE() << "U+" << std::hex << uint(cp) << ": " << what;
  };
  int checkedNames = 0;
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    auto info = db->glyphInfoForCodePoint(cp);
    const auto it = ref_->characters.find(cp);
    // Absence is checked in both directions: what the reference lacks must be missing from the
    // database, and what it has must be there.
    if (it == ref_->characters.end()) {
      if (info) report(cp, "unassigned or a surrogate, but the database has " + info->name().toStdString());
      continue;
    }
    if (!info) {
      report(cp, "assigned (" + it->second.gc.toStdString() + ") but missing");
      continue;
    }
    const Character& c = it->second;
    if (info->category() != expectedCategory(c.gc)) {
      report(cp, c.gc.toStdString() + " gives the category " + info->category().toStdString());
    }
    const auto sub = kSubCategories.find(c.gc);
    // General categories not in the table, such as "Lo" or "No", are left unchecked here.
    if (sub != kSubCategories.end() && info->subCategory() != sub->second) {
      report(cp, c.gc.toStdString() + " gives the subcategory " + info->subCategory().toStdString());
    }
    if (info->script() != c.script) {
      report(cp, "script " + info->script().toStdString() + " instead of " + c.script.toStdString());
    }
    // Python names nothing for controls and Tangut ideographs; the data does.
    if (!c.name.isEmpty() && info->description() != c.name) {
      report(cp, "description " + info->description().toStdString() + " instead of " + c.name.toStdString());
    }
    const auto agl = ref_->aglfnNames.find(cp);
    // The AGLFN name wins; otherwise the name is generated, as uni4E00 for U+4E00 and, above FFFF,
    // u1F600 for U+1F600.
    const QString expectedName = agl != ref_->aglfnNames.end()
        ? agl->second
        : QString::asprintf(cp <= 0xFFFF ? "uni%04X" : "u%X", uint(cp));
    if (info->name() != expectedName) {
      report(cp, "named " + info->name().toStdString() + " instead of " + expectedName.toStdString());
    }
    if (info->unicodes() != QStringList{QString::asprintf("%04X", uint(cp))}) {
      report(cp, "unicodes " + info->unicodes().join(',').toStdString());
    }
    if (!c.name.isEmpty()) ++checkedNames;
  }
  EXPECT_EQ(mismatches, 0);
  // Guards against passing on a reference with few names, where the description check would be
  // skipped.
  EXPECT_GT(checkedNames, 130000);
}

TEST_F(AgainstReference, GlyphListNames) {
  auto db = VADuvivoVeze::sharedManager();
  ASSERT_GT(ref_->aglNames.size(), 4000u);
  int mismatches = 0;
  for (const auto& [name, cp] : ref_->aglNames) {
    auto info = db->glyphInfoForName(name);
    const bool privateUse = (cp >= 0xE000 && cp <= 0xF8FF);
    // Adobe's corporate-use names are not given to private code points.
    if (privateUse ? bool(info) : (!info || info->unicode() != QString::asprintf("%04X", uint(cp)))) {
      if (++mismatches <= 20) {
        ADD_FAILURE() << name.toStdString() << " should be U+" << std::hex << uint(cp) << ", is "
                      << (info ? info->unicode().toStdString() : std::string("nothing"));
      }
    }
    // Several listed names can share one code point while the entry has one main name; the others
    // must be among its alternative names.
    if (info && !privateUse && info->name() != name) {
      EXPECT_TRUE(info->altNames().contains(name)) << name.toStdString();
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST_F(AgainstReference, TableOfNames) {
  auto db = VADuvivoVeze::sharedManager();
  // One record for each name asked, so no name drops out unnoticed.
  ASSERT_EQ(ref_->toUnicode.size(), size_t(kNameTable.size()));
  for (const auto& [name, values] : ref_->toUnicode) {
    auto info = db->glyphInfoForName(name);
    if (values.isEmpty()) {
      EXPECT_FALSE(info) << name.toStdString();
      continue;
    }
    ASSERT_EQ(values.size(), 1) << name.toStdString() << " is a sequence; keep those out of the table";
    ASSERT_TRUE(info) << name.toStdString();
    bool ok = false;
    // Compared as numbers, because the script prints hex without padding: 41 for A, where the
    // database has 0041.
    EXPECT_EQ(info->unicode().toUInt(&ok, 16), values[0].toUInt(nullptr, 16)) << name.toStdString();
    // Looking the value up again answers the same entry.
    EXPECT_EQ(*db->glyphInfoForUnicode(values[0]), *info) << name.toStdString();
  }
}

}  // namespace

namespace {

// Names one letter off the glyph list's (one more, one less, the first letter's case turned) are
// found exactly when the glyph list or the AGLFN has them too: the name lookup neither misses a
// known name nor answers for a near one.
TEST_F(AgainstReference, NamesOneLetterOffTheGlyphList) {
  auto db = VADuvivoVeze::sharedManager();
  QSet<QString> known;
  // Private-use names are left out because the database is expected not to answer for them, as in
  // GlyphListNames.
  for (const auto& [name, cp] : ref_->aglNames)
    if (!(cp >= 0xE000 && cp <= 0xF8FF)) known.insert(name);
  for (const auto& [cp, name] : ref_->aglfnNames) known.insert(name);
  int checked = 0, found = 0;
  for (const auto& [name, cp] : ref_->aglNames) {
    QString flipped = name;
    flipped[0] = flipped[0].isUpper() ? flipped[0].toLower() : flipped[0].toUpper();
    // For "eacute" these are "eacutex", "eacut", "Eacute" and "eacute."; "Eacute" is itself a
    // listed name, so it must be found.
    for (const QString& near : {name + QLatin1Char('x'), name.chopped(1), flipped, name + QLatin1Char('.')}) {
      char32_t generated = 0;
      // Chopping a one-letter name leaves nothing to look up. A generated name spells its own code
      // point, so its absence from the lists says nothing about the right answer.
      if (near.isEmpty() || glyphdata::codePointFromGeneratedName(near, &generated)) continue;
      const bool expected = known.contains(near);
      EXPECT_EQ(bool(db->glyphInfoForName(near, VADuvivoVeze::Detail::Brief)), expected) << near.toStdString();
      ++checked;
      found += expected;
    }
  }
  // Both outcomes were met.
  EXPECT_GT(found, 100);
  EXPECT_GT(checked - found, 1000);
}

}  // namespace
