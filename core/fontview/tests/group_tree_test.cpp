/*
 * Checks the groups offered for filtering glyphs against an outside reference and against a
 * hand-written filter file. For the categories, a font is filled from the glyph database over a
 * fixed set of code points, and what an entry's predicate selects is compared with what Python's
 * unicodedata says about the same characters. The other tests look at the order and contents of
 * the built tree, and at how a custom filter file is read when entries or the whole file are bad.
 */
#include "FilterFixture.h"
#include "core/fontview/VQGlyphGroups.h"
#include "core/glyphdata/VADuvivoVeze.h"
#include "platform/Log.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Code points of a few Unicode blocks: Basic Latin, Latin-1 Supplement, Combining Diacritical
// Marks, Greek and Coptic, General Punctuation, Currency Symbols, Number Forms.
std::vector<uint> fixtureCodePoints() {
  // Both ends of a range are included, 652 code points in total. The blocks contain unassigned
  // positions, such as 0x378, which the category test leaves out by their category Cn.
  std::vector<uint> cps;
  for (auto [a, b] : {std::pair<uint, uint>{0x20, 0x7E}, {0xA0, 0xFF}, {0x300, 0x36F}, {0x370, 0x3FF},
                      {0x2000, 0x206F}, {0x20A0, 0x20C0}, {0x2150, 0x218B}})
    for (uint c = a; c <= b; ++c) cps.push_back(c);
  return cps;
}

// General category and decomposition tag of each code point, as Python's unicodedata gives them.
QMap<uint, QPair<QString, QString>> pythonCategories(const std::vector<uint>& cps) {
  // The code points travel as decimal numbers in one argument; the comma after the last one makes
  // an empty item, which the script skips.
  QString list;
  for (uint c : cps) list += QString::number(c) + QLatin1Char(',');
  const QString script = QStringLiteral(
      "import sys, unicodedata\n"
      "for s in sys.argv[1].split(','):\n"
      "    if not s: continue\n"
      "    c = chr(int(s))\n"
      "    d = unicodedata.decomposition(c)\n"
      "    tag = d.split()[0] if d.startswith('<') else ''\n"
      "    print(s, unicodedata.category(c), tag)\n");
  QProcess py;
  py.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, list});
  // If Python is missing or too slow the output is empty and so is the map. The caller must check
  // its size, or it would compare against nothing.
  py.waitForFinished(60000);
  QMap<uint, QPair<QString, QString>> out;
  for (const QString& line : QString::fromUtf8(py.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    // A line reads like "188 No <fraction>". Without a tag the third field is empty, and value()
    // also copes with a missing one.
    QStringList f = line.split(QLatin1Char(' '));
    out[f[0].toUInt()] = qMakePair(f.value(1), f.value(2));
  }
  return out;
}

// Which general categories a category or subcategory entry stands for.
bool generalCategoryMatches(const QString& category, const QString& sub, const QString& gc, const QString& tag) {
  static const QMap<QString, QString> catOf = {{"L", "Letter"}, {"M", "Mark"}, {"N", "Number"}, {"P", "Punctuation"},
                                               {"S", "Symbol"}, {"Z", "Separator"}, {"C", "Other"}};
  // The first letter of the general category names the main category, so "Lu" belongs to Letter.
  // An unknown letter gives an empty name and matches no entry.
  if (catOf.value(gc.left(1)) != category) return false;
  // An empty subcategory stands for the whole main category.
  if (sub.isEmpty()) return true;
  static const QMap<QString, QStringList> subsOf = {
      {"Letter.Uppercase", {"Lu", "Lt"}},   {"Letter.Lowercase", {"Ll"}},        {"Letter.Modifier", {"Lm"}},
      {"Mark.Nonspacing", {"Mn"}},          {"Mark.Spacing Combining", {"Mc"}}, {"Mark.Enclosing", {"Me"}},
      {"Number.Decimal Digit", {"Nd"}},     {"Number.Letter", {"Nl"}},          {"Punctuation.Connector", {"Pc"}},
      {"Punctuation.Dash", {"Pd"}},         {"Punctuation.Parenthesis", {"Ps", "Pe"}},
      {"Punctuation.Quote", {"Pi", "Pf"}},  {"Symbol.Math", {"Sm"}},            {"Symbol.Currency", {"Sc"}},
      {"Symbol.Modifier", {"Sk"}},          {"Separator.Space", {"Zs"}},        {"Separator.Line", {"Zl"}},
      {"Separator.Paragraph", {"Zp"}},      {"Other.Control", {"Cc"}},          {"Other.Format", {"Cf"}},
      {"Other.Private Use", {"Co"}}};
  const QString key = category + QLatin1Char('.') + sub;
  // Fractions, superscripts and subscripts share the general category No, so the decomposition tag
  // has to tell them apart: one half carries <fraction>, superscript two <super>.
  if (sub == QLatin1String("Fraction")) return gc == QLatin1String("No") && tag == QLatin1String("<fraction>");
  if (sub == QLatin1String("Superscript")) return gc == QLatin1String("No") && tag == QLatin1String("<super>");
  if (sub == QLatin1String("Subscript")) return gc == QLatin1String("No") && tag == QLatin1String("<sub>");
  // A subcategory that is not in the table yields an empty list and so expects no glyphs; the test
  // then fails if the entry's predicate selects one.
  return subsOf.value(key).contains(gc);
}

// The expected lists come from Python and the shown ones from the predicates, so an error in the
// glyph database or in an entry appears as a difference in glyph names.
TEST(GlyphGroups, CategoryEntriesSelectWhatUnicodeDataPutsInTheirGeneralCategories) {
  auto db = VADuvivoVeze::sharedManager();
  const auto cps = fixtureCodePoints();
  const auto python = pythonCategories(cps);
  ASSERT_GT(python.size(), 400) << "Python's unicodedata gave no answer";
  VQFont font;
  QHash<QString, uint> cpOf;
  for (uint c : cps) {
    if (python.value(c).first == QLatin1String("Cn")) continue;
    auto info = db->glyphInfoForCodePoint(char32_t(c));
    if (!info) continue;
    auto g = std::make_unique<VQGlyph>(info->name());
    VQGlyph* glyph = font.addGlyph(std::move(g));
    if (!glyph) continue;
    glyph->applyGlyphInfo(info.get(), false, true);
    // Keyed by the name the glyph has after the info was applied, because the comparison below
    // looks code points up by that name.
    cpOf.insert(glyph->name(), c);
  }
  // A nearly empty font would make the comparisons pass with empty lists on both sides.
  ASSERT_GT(font.countOfVezozu(), 400u);

  int checked = 0;
  for (const QVariant& cv : VQGlyphGroups::categoryEntries()) {
    const QVariantMap cat = cv.toMap();
    if (!cat.contains("subGroup")) continue;
    // The category itself joins the list under an empty subcategory name, so one loop checks it as
    // a whole and then its subgroups.
    QList<QPair<QString, QVariantMap>> entries{{QString(), cat}};
    for (const QVariant& sv : cat.value("subGroup").toList()) entries << qMakePair(sv.toMap().value("name").toString(), sv.toMap());
    for (const auto& [sub, e] : entries) {
      SCOPED_TRACE((cat.value("name").toString() + " / " + sub).toStdString());
      auto p = VQGlyphGroups::predicateOfEntry(e.value("predicate"));
      ASSERT_TRUE(p);
      // Both lists are filled in the same pass over the font, so their order agrees and a mismatch
      // means a different selection.
      QStringList shown, expected;
      for (const auto& g : font.vezozu()) {
        if (p->evaluateWithObject(g.get())) shown << g->name();
        const auto [gc, tag] = python.value(cpOf.value(g->name()));
        if (generalCategoryMatches(cat.value("name").toString(), sub, gc, tag)) expected << g->name();
      }
      EXPECT_EQ(shown, expected);
      ++checked;
    }
  }
  // Guards against a tree whose entries lack subgroups: the loop would then check nothing and
  // still pass.
  EXPECT_GT(checked, 20);
}

// The top groups are found by position, so their order is part of what is tested.
TEST(GlyphGroups, TreeHasCategoriesLanguagesAndTheCustomGroup) {
  const QVariantList tree = VQGlyphGroups::glyphGroupsTree();
  ASSERT_GE(tree.size(), 3);
  EXPECT_EQ(tree[0].toMap().value("name"), QStringLiteral("CATEGORIES"));
  EXPECT_EQ(tree[1].toMap().value("name"), QStringLiteral("LANGUAGES"));
  EXPECT_EQ(tree[2].toMap().value("id"), QStringLiteral("FILTERS"));
  EXPECT_EQ(tree[0].toMap().value("subGroup").toList().first().toMap().value("id"), QStringLiteral("All"));
  // Languages carry their letters from CLDR, in both cases.
  QVariantMap german;
  for (const QVariant& v : tree[1].toMap().value("subGroup").toList())
    if (v.toMap().value("id") == QStringLiteral("de")) german = v.toMap();
  // Without this stop, a missing "de" entry would show up only as a series of confusing failures
  // below.
  ASSERT_FALSE(german.isEmpty());
  EXPECT_EQ(german.value("name"), QStringLiteral("German"));
  const QStringList chars = german.value("charList").toStringList();
  for (const char* c : {"a", "z", "\u00e4", "\u00c4", "\u00df"}) EXPECT_TRUE(chars.contains(QString::fromUtf8(c))) << c;
  // The letter å is not part of the German alphabet; its absence shows that the list is specific
  // to the language and not just a broad Latin set.
  EXPECT_FALSE(chars.contains(QStringLiteral("\u00e5")));
}

// The file mixes a valid predicate, one that calls a function, and a folder with two lists. The
// refused entry must stay in the result without its predicate, at the price of one log line.
TEST(GlyphGroups, CustomFilterFileIsReadAndBadEntriesAreRefused) {
  QTemporaryDir dir;
  const QString path = dir.filePath("CustomFilter.plist");
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><array>
 <dict><key>name</key><string>Composites</string><key>predicate</key><string>layer0.hasComponents == YES</string></dict>
 <dict><key>name</key><string>Evil</string><key>predicate</key><string>FUNCTION(name, 'system:', 'rm') == 1</string></dict>
 <dict><key>name</key><string>Folder</string><key>subGroup</key><array>
   <dict><key>name</key><string>Some</string><key>list</key><array><string>A</string><string>B</string></array></dict>
   <dict><key>name</key><string>Umlauts</string><key>list</key><array><string>&#228;</string></array></dict>
 </array></dict>
</array></plist>)");
  // Closing flushes the buffered text; the reader opens the file by its path and could otherwise
  // find it incomplete.
  f.close();
  QStringList logged;
  auto old = platform::setLogHandler([&](const QString& l) { logged << l; });
  const QVariantList entries = VQGlyphGroups::readCustomFilterFile(path);
  // The handler refers to a local list, so the old one is put back before the assertions: a
  // failing ASSERT returns at once and would leave a handler pointing at a dead variable.
  platform::setLogHandler(old);
  ASSERT_EQ(entries.size(), 3);
  EXPECT_TRUE(entries[0].toMap().value("predicate").value<VQPredicatePtr>());
  EXPECT_FALSE(entries[1].toMap().contains("predicate"));
  EXPECT_EQ(logged.size(), 1);
  const QVariantList sub = entries[2].toMap().value("subGroup").toList();
  ASSERT_EQ(sub.size(), 2);
  // The two lists come back under different keys: the one with A and B under "list", the one with
  // ä under "charList".
  EXPECT_EQ(sub[0].toMap().value("list").toStringList(), (QStringList{"A", "B"}));
  EXPECT_EQ(sub[1].toMap().value("charList").toStringList(), QStringList{QString::fromUtf8("\u00e4")});

  // A malformed file gives an empty group and one log line.
  QFile bad(path);
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly | QIODevice::Truncate));
  // The text breaks off after a key, with its tags still open.
  bad.write("<plist><array><dict><key>name</key>");
  bad.close();
  // The line logged by the first reading must go, or the count below would be 2.
  logged.clear();
  old = platform::setLogHandler([&](const QString& l) { logged << l; });
  EXPECT_TRUE(VQGlyphGroups::readCustomFilterFile(path).isEmpty());
  platform::setLogHandler(old);
  EXPECT_EQ(logged.size(), 1);
}

}  // namespace
