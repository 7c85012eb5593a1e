// New vezozu from typed lists (names from ranges checked against fontTools.agl, classes against
// unicodedata2), the check against the font, and find and replace in names checked against
// Python's re and str.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "core/glyphdata/VADuvivoVeze.h"
#include "core/glyphdata/VQGlyphNameRule.h"
#include "core/model/VQGlyphGeneration.h"
#include "core/model/VQModel.h"
#include "core/model/VQNameReplace.h"

namespace {

// Runs a script whose sys.argv[1:] is args and which prints one JSON object, and answers that
// object's "out". Unreadable or empty output gives an undefined value, which turns into an empty
// object or array; the EXPECT here does not stop the test, so callers assert on the size before
// they index.
QJsonValue python(const char* script, const QStringList& args) {
  QProcess py;
  py.start("/usr/bin/python3", QStringList{"-c", QString::fromUtf8(script)} + args);
  py.waitForFinished(60000);
  EXPECT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
  return QJsonDocument::fromJson(py.readAllStandardOutput()).object().value("out");
}

// For every code point from first to last: the AGLFN name, or the generated one, and the
// general category.
const char* kRanges = R"PY(
import json, sys, unicodedata2
from fontTools import agl
out = {}
for r in sys.argv[1:]:
    a, b = (int(x, 16) for x in r.split("-"))
    for c in range(a, b + 1):
        gen = ("uni%04X" % c) if c <= 0xFFFF else ("u%X" % c)
        out["%04X" % c] = [agl.UV2AGL.get(c, gen), unicodedata2.category(chr(c))]
print(json.dumps({"out": out}))
)PY";

// The first letter of a two-letter general category decides: "Lu" gives Letter, "Nd" gives Number.
// The C categories and an empty string, read as a space, fall through to Other.
QString majorCategory(const QString& general) {
  switch (general.isEmpty() ? u' ' : general.front().unicode()) {
    case u'L': return "Letter";
    case u'M': return "Mark";
    case u'N': return "Number";
    case u'P': return "Punctuation";
    case u'S': return "Symbol";
    case u'Z': return "Separator";
    default: return "Other";
  }
}

TEST(GlyphGeneration, RangesGiveTheGlyphListNamesValuesAndCategories) {
  auto db = VADuvivoVeze::sharedManager();
  // Each pair holds one range twice: as typed into the check, and as the hexadecimal span the
  // Python script reads. Both halves must cover the same code points, or the counts below differ.
  const std::pair<const char*, const char*> ranges[] = {
      {"A:Z", "0041-005A"},           {"uni00C0:uni00FF", "00C0-00FF"}, {"uni0391:uni03A9", "0391-03A9"},
      {"uni0410:uni044F", "0410-044F"}, {"uni0621:uni064A", "0621-064A"}, {"uni4E00:uni4E3F", "4E00-4E3F"},
      {"u1F600:u1F64F", "1F600-1F64F"},
  };
  QStringList entries, spans;
  for (auto [e, s] : ranges) entries << e, spans << s;
  const QJsonObject expected = python(kRanges, spans).toObject();
  ASSERT_FALSE(expected.isEmpty());
  // The same entries run under both naming settings. Values and categories must agree with Python
  // in both; the names are compared only with nice names off.
  for (bool niceNames : {false, true}) {
    SCOPED_TRACE(niceNames ? "nice names" : "production names");
    VQFont font;
    font.setDisablesNiceNames(!niceNames);
    VQGlyphGeneration::CheckResult r;
    platform::Error e;
    ASSERT_TRUE(VQGlyphGeneration::check(entries, font, *db, &r, &e)) << e.toString().toStdString();
    // One glyph for each code point, 365 over the seven ranges, including those that are
    // unassigned.
    ASSERT_EQ(r.newVezozu.size(), size_t(expected.size()));
    for (const auto& g : r.newVezozu) {
      ASSERT_TRUE(glyphdata::validateName(g->name())) << g->name().toStdString();
      if (g->unicodes().isEmpty()) {
        // Only code points nobody assigned stay without a value.
        const QString cp = g->name().mid(g->name().startsWith("uni") ? 3 : 1);
        // The code point is read back from the name: uni03A2, a gap in the Greek range, gives
        // 03A2, which is also its key in the Python answer.
        EXPECT_EQ(expected[cp].toArray()[1].toString(), "Cn") << g->name().toStdString();
        continue;
      }
      // The lookup needs unicode() in the form of Python's keys, upper case hexadecimal with at
      // least four digits; any other form finds nothing and stops at the next assertion.
      const QJsonArray want = expected[g->unicode()].toArray();
      ASSERT_FALSE(want.isEmpty()) << g->unicode().toStdString();
      ASSERT_EQ(g->unicodes().size(), 1);
      if (!niceNames) EXPECT_EQ(g->name(), want[0].toString()) << g->unicode().toStdString();
      EXPECT_EQ(g->category(), majorCategory(want[1].toString())) << g->unicode().toStdString();
    }
  }
}

// One typed list and the outcome expected. For a list that passes, newNames holds the names
// generated, and "" leaves them unchecked; for a clash, the last three fields are the lists the
// error carries, where "" means an empty list.
struct ClashCase {
  const char* text;
  bool ok;
  qint64 code;
  const char* description;  // start of it
  const char* newNames;     // "VQNewGlyphList" joined by " "
  const char* existing;     // "VQExistingVezozu"
  const char* doubles;      // "VQDoubleEncodedVezozu"
};

TEST(GlyphGeneration, TheCheckAgainstTheFont) {
  auto db = VADuvivoVeze::sharedManager();
  VQFont font;
  auto add = [&](const char* name, QStringList unicodes) {
    auto g = std::make_unique<VQGlyph>(name);
    g->setUnicodes(unicodes);
    font.addGlyph(std::move(g));
  };
  add("A", {"0041"});
  add("B", {"0042"});
  // Eth stands for 00D0, which this glyph carries as its second value. Typing Eth therefore
  // clashes by value although no glyph has that name.
  add("Dcroat", {"0110", "00D0"});
  add("foo", {});
  // The rows also fix which finding wins: an invalid name comes before a clash, and a name already
  // present before a shared value, though "Eth A" still fills both lists. uni0041 is reported as
  // A, the name it resolves to. The last row asks for 153,824 glyphs, far past the limit.
  const ClashCase cases[] = {
      {"A", false, 2918357, "Some vezozu were already present", "A", "A", ""},
      {"uni0041 C", false, 2918357, "Some vezozu were already present", "A C", "A", ""},
      {"Eth", false, 2918357, "Some vezozu with the same Unicode", "Eth", "", "Dcroat"},
      {"Eth Eth", false, 2918357, "Some vezozu with the same Unicode", "Eth Eth", "", "Dcroat Dcroat"},
      {"Eth A", false, 2918357, "Some vezozu were already present", "Eth A", "A", "Dcroat"},
      {"foo", false, 2918357, "Some vezozu were already present", "foo", "foo", ""},
      {"a:b:c", false, 1, "The following glyph names are not valid", "", "", ""},
      {":A", false, 1, "The following glyph names are not valid", "", "", ""},
      {"A a:b:c", false, 1, "The following glyph names are not valid", "", "", ""},  // invalid first
      {"Z:A", true, 0, "", "", "", ""},
      {"nosuchname:Z", true, 0, "", "", "", ""},
      {"a=b+c", true, 0, "", "a", "", ""},
      {"a=b+c+", false, 1, "The following glyph names are not valid", "", "", ""},
      {"_part.top C", true, 0, "", "_part.top C", "", ""},
      {"1st .notdef", true, 0, "", "1st .notdef", "", ""},  // tolerated findings
      {"uni4E00:u2A6DF", false, 1, "The font would hold more than 65,535 vezozu.", "", "", ""},
  };
  for (const ClashCase& c : cases) {
    SCOPED_TRACE(c.text);
    const QStringList entries = QString(c.text).split(' ', Qt::SkipEmptyParts);
    VQGlyphGeneration::CheckResult r;
    platform::Error e;
    const bool ok = VQGlyphGeneration::check(entries, font, *db, &r, &e);
    ASSERT_EQ(ok, c.ok) << e.toString().toStdString();
    if (ok) {
      QStringList names;
      for (const auto& g : r.newVezozu) names << g->name();
      if (*c.newNames) EXPECT_EQ(names.join(' '), c.newNames);
      continue;
    }
    EXPECT_EQ(e.domain(), "VQMorvaneDomain");
    EXPECT_EQ(e.code(), c.code);
    EXPECT_TRUE(e.localizedDescription().startsWith(c.description)) << e.localizedDescription().toStdString();
    // Invalid names and an oversized font share code 1 and end here; only the clash code goes on
    // to the lists and the choices.
    if (c.code != 2918357) continue;
    EXPECT_EQ(e.userInfo()["VQNewGlyphList"].toStringList().join(' '), c.newNames);
    EXPECT_EQ(e.userInfo()["VQExistingVezozu"].toStringList().join(' '), c.existing);
    EXPECT_EQ(e.userInfo()["VQDoubleEncodedVezozu"].toStringList().join(' '), c.doubles);
    const QStringList options = e.localizedRecoveryOptions();
    // The order of the choices is compared too. One name already present is enough for the three
    // choices, even beside a shared value; shared values alone give two.
    if (*c.existing) EXPECT_EQ(options, QStringList({"Replace", "Cancel", "Keep existing"}));
    else EXPECT_EQ(options, QStringList({"OK", "Cancel"}));
  }
  // What the generated vezozu carry.
  VQGlyphGeneration::CheckResult r;
  // The error pointer may be null. This list mixes a composite recipe, a name with a leading
  // underscore and a name made from a code point.
  ASSERT_TRUE(VQGlyphGeneration::check({"a=b+c", "_part", "u1F600"}, font, *db, &r, nullptr));
  ASSERT_EQ(r.newVezozu.size(), 3u);
  const VQLayer* l = r.newVezozu[0]->layerAtIndex(0);
  ASSERT_TRUE(l);
  // The components keep the order typed after the equals sign. The font holds neither b nor c, so
  // a component may name a glyph that is not there.
  ASSERT_EQ(l->countOfComponents(), 2u);
  EXPECT_EQ(l->componentAtIndex(0)->componentName(), "b");
  EXPECT_EQ(l->componentAtIndex(1)->componentName(), "c");
  EXPECT_EQ(r.newVezozu[0]->unicode(), "0061");
  // The leading underscore makes the glyph one that is not exported.
  EXPECT_FALSE(r.newVezozu[1]->exports());
  EXPECT_TRUE(r.newVezozu[0]->exports());
  EXPECT_EQ(r.newVezozu[2]->unicode(), "1F600");
  EXPECT_EQ(font.countOfVezozu(), 4u);  // the check adds nothing
}

TEST(GlyphGeneration, ALongSuggestionIsCut) {
  QStringList names;
  for (int i = 0; i < 300; ++i) names << QStringLiteral("glyph%1").arg(i);
  const QString s = VQGlyphGeneration::nameList(names);
  // Joined with ", " the 300 names take 2,888 characters, so the text is cut after 1,200 and the
  // notice is added to that. The two names below stay whole.
  EXPECT_EQ(s.size(), 1200 + QString(" ... \n[removed some results]").size());
  EXPECT_TRUE(s.endsWith(" ... \n[removed some results]"));
  EXPECT_EQ(VQGlyphGeneration::nameList({"a", "b"}), "a, b");
}

// --- find and replace ----------------------------------------------------------------------

// Each case: name, search, replacement, mode ("re", "rei", "lit", "liti"). Answers the result.
const char* kReplace = R"PY(
import json, re, sys
cases = json.loads(sys.argv[1]); out = []
for name, s, r, mode in cases:
    if mode.startswith("re"):
        repl = re.sub(r"\$(\d+)", lambda m: "\\g<%s>" % m.group(1), r.replace("\\", "\\\\"))
        out.append(re.sub(s, repl, name, count=1, flags=re.I if mode == "rei" else 0))
    elif mode == "lit":
        out.append(name + r if s == "" else name.replace(s, r))
    else:
        out.append(re.sub(re.escape(s), lambda m: r, name, flags=re.I))
print(json.dumps({"out": out}))
)PY";

// Expressions replace the first match only, plain text every occurrence: "a.a.a" with a to b gives
// "b.a.a" and "b.b.b". An empty plain search appends, so "A" becomes "A.alt". A group that took no
// part gives nothing, so "(x)?f" turns "f_f_i" into "[]_f_i".
TEST(NameReplace, AgreesWithPythonReSubAndStrReplace) {
  const std::array<const char*, 4> cases[] = {
      {"a.sc", "(.+)\\.sc", "$1.smcp", "re"},
      {"a.a.a", "a", "b", "lit"},
      {"a.a.a", "a", "b", "re"},
      {"A", "", ".alt", "lit"},
      {"Aacute", "a", "o", "lit"},
      {"Aacute", "a", "o", "liti"},
      {"Aacute", "A", "O", "re"},
      {"Aacute", "a", "o", "rei"},
      {"uni0041.ss01", "^uni([0-9A-F]{4})", "u$1", "re"},
      {"f_f_i", "_(\\w)", "-$1$1", "re"},
      {"f_f_i", "(x)?f", "[$1]", "re"},
      {"abc", "x*", "Q", "re"},
      {"abc", "b", "$0$0", "re"},
      {"a.sc", "sc", "", "lit"},
      {"a-cy", "-", "--", "lit"},
      {"Ägypt", "ä", "ae", "rei"},
  };
  QJsonArray json;
  for (const auto& c : cases) json.append(QJsonArray{c[0], c[1], c[2], c[3]});
  // All cases travel as one JSON argument, which keeps backslashes, empty strings and the umlauts
  // intact on their way to Python.
  const QJsonArray expected = python(kReplace, {QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact))}).toArray();
  ASSERT_EQ(expected.size(), qsizetype(std::size(cases)));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(std::string(c[0]) + " / " + c[1] + " / " + c[2] + " / " + c[3]);
    const QString mode = c[3];
    QString out;
    // The mode is split into two flags: a leading "re" means an expression, a trailing "i" means
    // that case is ignored.
    VQNameReplace::replace(QString::fromUtf8(c[0]), QString::fromUtf8(c[1]), QString::fromUtf8(c[2]), mode.startsWith("re"),
                           !mode.endsWith('i'), &out);
    EXPECT_EQ(out, expected[qsizetype(i)].toString());
  }
}

// Answers for each pattern, in order, whether re.compile takes it. Any exception other than
// re.error ends the script with a failing exit code, which python() reports.
const char* kCompile = R"PY(
import json, re, sys
out = []
for p in json.loads(sys.argv[1]):
    try:
        re.compile(p); out.append(True)
    except re.error:
        out.append(False)
print(json.dumps({"out": out}))
)PY";

TEST(NameReplace, TheSearchFieldIsRedExactlyWhenPythonCannotCompileIt) {
  const char* patterns[] = {"a.sc", "(.+)\\.sc", "(", "[a-", "*a", "a)", "a{2,1}", "\\", "(?P<n>a)\\.sc",
                            "[[:alpha:]]", "a|b", "a++b", ""};
  QJsonArray json;
  for (const char* p : patterns) json.append(p);
  const QJsonArray compiles = python(kCompile, {QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact))}).toArray();
  ASSERT_EQ(compiles.size(), qsizetype(std::size(patterns)));
  for (size_t i = 0; i < std::size(patterns); ++i) {
    const QString p = patterns[i];
    // Both patterns are still sent to Python, so index i means the same pattern in both lists.
    if (p == "a++b" || p == "[[:alpha:]]") continue;  // Python 3.11 reads these differently from PCRE
    const bool plain = VQNameReplace::isPlainNameText(p);
    // Text that counts as a plain name must not be marked, whatever Python says of it; any other
    // text is marked exactly when re.compile refuses it.
    EXPECT_EQ(VQNameReplace::isFaultySearchText(p), !plain && !compiles[qsizetype(i)].toBool()) << patterns[i];
  }
  // The loop takes its idea of plain text from isPlainNameText itself; this line fixes the answer
  // for a dotted name without it.
  EXPECT_FALSE(VQNameReplace::isFaultySearchText("a.sc"));
}

// Kept out of the table above because Python raises an error for a group number the expression
// lacks. Here $2 becomes empty, so "b" turns into "[]".
TEST(NameReplace, AGroupTheExpressionLacksGivesNothing) {
  QString out;
  VQNameReplace::replace("abc", "(b)", "[$2]", true, true, &out);
  EXPECT_EQ(out, "a[]c");
}

// Neither expression can match: the "!" keeps the run of a's from reaching the end, and there is
// no b. Plain backtracking would try exponentially many ways to split 5,000 letters, so the
// matcher has to give up early. Only the time is checked, one second for both calls together, not
// the text they give.
TEST(NameReplace, CatastrophicPatternsEndQuickly) {
  const QString name = QString(5000, u'a') + "!";
  QElapsedTimer t;
  t.start();
  QString out;
  VQNameReplace::replace(name, "(a+)+$", "x", true, true, &out);
  VQNameReplace::replace(name, "(a|aa)+b", "x", true, true, &out);
  EXPECT_LT(t.elapsed(), 1000);
}

}  // namespace
