// Applying glyph database entries to vezozu, checked against the database and, for production
// names and Unicode values, against fontTools.agl.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "core/glyphdata/VADuvivoVeze.h"
#include "core/model/VQModel.h"

namespace {

// For each argument "name": the code points fontTools.agl reads from the name; for "U+XXXX": the
// AGLFN name of that code point, or null.
const char* kAgl = R"PY(
import json, sys
from fontTools import agl
out = {}
for a in sys.argv[1:]:
    if a.startswith("U+"):
        out[a] = agl.UV2AGL.get(int(a[2:], 16))
    else:
        out[a] = ["%04X" % ord(c) for c in agl.toUnicode(a)]
print(json.dumps(out))
)PY";

QJsonObject agl(const QStringList& args) {
  QProcess py;
  py.start("/usr/bin/python3", QStringList{"-c", kAgl} + args);
  if (!py.waitForFinished(60000) || py.exitCode() != 0) return {};
  return QJsonDocument::fromJson(py.readAllStandardOutput()).object();
}

QStringList strings(const QJsonValue& v) {
  QStringList out;
  for (const auto& x : v.toArray()) out << x.toString();
  return out;
}

// The name the glyph exports under.
QString exportName(const VQGlyph& g) { return g.production().isEmpty() ? g.name() : g.production(); }

TEST(GlyphInfo, NamesAndCodePointsAgreeWithTheDatabaseAndTheGlyphList) {
  auto db = VADuvivoVeze::sharedManager();
  ASSERT_TRUE(db);
  // Looked up by name: nice names, glyph-list names and generated names, some given in another form.
  const QStringList names = {"A", "Aacute", "adieresis", "one", "space", "hyphen", "period", "acutecomb",
                             "uni0414", "uni05D0", "uni4E00", "u1F600", "Euro", "afii10017", "uniFB01"};
  // Looked up by code point.
  const QStringList codePoints = {"0041", "00E9", "0131", "0410", "0431", "03A9", "2126", "20AC", "0627", "1E9E", "FB01"};

  struct Applied {
    QString source;
    std::unique_ptr<VQGlyph> glyph;
    std::shared_ptr<VQGlyphInfo> info;
  };
  std::vector<Applied> applied;
  for (const QString& n : names) applied.push_back({n, std::make_unique<VQGlyph>(n), db->glyphInfoForName(n)});
  for (const QString& u : codePoints) applied.push_back({"U+" + u, std::make_unique<VQGlyph>("glyph" + u), db->glyphInfoForUnicode(u)});

  QStringList args;
  for (Applied& a : applied) {
    ASSERT_TRUE(a.info) << a.source.toStdString() << " is in the database";
    a.glyph->applyGlyphInfo(a.info.get(), true, true);
    EXPECT_EQ(a.glyph->name(), a.info->name()) << a.source.toStdString();
    EXPECT_EQ(a.glyph->unicodes(), a.info->unicodes()) << a.source.toStdString();
    EXPECT_EQ(a.glyph->category(), a.info->category()) << a.source.toStdString();
    EXPECT_EQ(a.glyph->subCategory(), a.info->subCategory()) << a.source.toStdString();
    EXPECT_EQ(a.glyph->script(), a.info->script()) << a.source.toStdString();
    EXPECT_EQ(exportName(*a.glyph), a.info->productionName()) << a.source.toStdString();
    EXPECT_NE(a.glyph->production(), a.glyph->name()) << "a production name equal to the name is not stored";
    args << exportName(*a.glyph);
    if (a.glyph->unicodes().size() == 1) args << "U+" + a.glyph->unicode();
  }
  const QJsonObject ref = agl(args);
  ASSERT_FALSE(ref.isEmpty()) << "fontTools.agl through /usr/bin/python3";
  for (const Applied& a : applied) {
    const VQGlyph& g = *a.glyph;
    // The exported name reads back, by the glyph list's rules, as the glyph's Unicode value.
    EXPECT_EQ(strings(ref[exportName(g)]), g.unicodes()) << a.source.toStdString() << " -> " << exportName(g).toStdString();
    // Where the glyph list names the code point, that is the glyph's name.
    const QJsonValue aglfn = ref["U+" + g.unicode()];
    if (g.unicodes().size() == 1 && aglfn.isString())
      EXPECT_EQ(g.name(), aglfn.toString()) << a.source.toStdString();
  }
}

TEST(GlyphInfo, OnlyWhatIsAskedForChanges) {
  auto db = VADuvivoVeze::sharedManager();
  auto info = db->glyphInfoForName("Aacute");
  ASSERT_TRUE(info);
  struct Case {
    bool changeName, changeUnicode;
    QString name;
    QStringList unicodes;
  };
  for (const Case& c : {Case{false, false, "myA", {"E000"}}, Case{true, false, "Aacute", {"E000"}},
                        Case{false, true, "myA", {"00C1"}}, Case{true, true, "Aacute", {"00C1"}}}) {
    VQGlyph g("myA");
    g.setUnicodes({"E000"});
    g.applyGlyphInfo(info.get(), c.changeName, c.changeUnicode);
    EXPECT_EQ(g.name(), c.name);
    EXPECT_EQ(g.unicodes(), c.unicodes);
    EXPECT_EQ(g.category(), "Letter") << "category and script are always taken";
    EXPECT_EQ(g.script(), "latin");
  }
  VQGlyph untouched("x");
  untouched.setCategory("Mark");
  untouched.applyGlyphInfo(nullptr, true, true);
  EXPECT_EQ(untouched.name(), "x");
  EXPECT_EQ(untouched.category(), "Mark");
}

TEST(GlyphInfo, ANameAnotherGlyphHoldsIsNotTaken) {
  VQFont font;
  VQGlyph* a = font.newGlyphWithName("A");
  VQGlyph* other = font.newGlyphWithName("uni0041");
  auto info = VADuvivoVeze::sharedManager()->glyphInfoForName("uni0041");
  ASSERT_TRUE(info);
  ASSERT_EQ(info->name(), "A");
  other->applyGlyphInfo(info.get(), true, true);
  EXPECT_EQ(other->name(), "uni0041");
  EXPECT_EQ(font.glyphForName("A"), a) << "the font still finds the glyph that holds the name";
  EXPECT_EQ(font.glyphForName("uni0041"), other);
  EXPECT_EQ(other->unicode(), "0041");
  // Renaming a glyph in a font keeps the font's name index current.
  VQGlyph* b = font.newGlyphWithName("uni0042");
  b->applyGlyphInfo(VADuvivoVeze::sharedManager()->glyphInfoForName("uni0042").get(), true, true);
  EXPECT_EQ(font.glyphForName("B"), b);
  EXPECT_FALSE(font.glyphForName("uni0042"));
  EXPECT_EQ(font.glyphForUnicode("0042"), b);
}

TEST(GlyphInfo, ChangesAreUndoneTogether) {
  VQGlyph g("uni00E9");
  const QString categoryBefore = g.category();
  VQUndoManager* um = g.undoManager();
  um->beginUndoGrouping();
  g.applyGlyphInfo(VADuvivoVeze::sharedManager()->glyphInfoForName("uni00E9").get(), true, true);
  um->endUndoGrouping();
  EXPECT_EQ(g.name(), "eacute");
  um->undo();
  EXPECT_EQ(g.name(), "uni00E9");
  EXPECT_TRUE(g.unicodes().isEmpty());
  EXPECT_EQ(g.category(), categoryBefore);
  EXPECT_FALSE(g.storeCategory());
}

}  // namespace
