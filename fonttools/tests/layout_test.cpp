// GSUB, GPOS and GDEF decoded whole, field by field against fontTools, and every feature rendered
// as feature code, compiled back (feaLib; makeotfexe for CFF fonts) and compared with the
// original per script, language and feature (layout_reference.py). Damaged tables fail cleanly.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <random>
#include <functional>
#include <set>

#include "TestSupport.h"
#include "fonttools/sfnt/Binary.h"
#include "fonttools/sfnt/TTFont.h"
#include "fonttools/tables/GDEF/GDEF.h"
#include "fonttools/tables/GPOS/GPOS.h"
#include "fonttools/tables/GSUB/GSUB.h"
#include "fonttools/tables/layout/OTFeatureCode.h"

using namespace fonttools;
using namespace fonttools::test;

namespace {

// Keeps the order it is given; callers that need glyph order sort a copy first.
QJsonArray ids(const std::vector<uint16_t>& v) {
  QJsonArray a;
  for (uint16_t g : v) a.append(int(g));
  return a;
}

// The vector is indexed by glyph, and class 0 is the default for unlisted glyphs, so zeros are
// left out. For example {0, 2, 0, 1} gives [[1,2],[3,1]]. A class definition that spells out class
// 0 thus equals one that does not mention those glyphs.
QJsonArray classPairs(const OTClassDef& def) {
  QJsonArray a;
  for (size_t g = 0; g < def.classOf.size(); ++g)
    if (def.classOf[g]) a.append(QJsonArray{int(g), int(def.classOf[g])});
  return a;
}

// Three shapes tell the cases apart: null for no device, three numbers led by 0x8000 for a
// variation index, and four elements ending in the list of deltas for a real device table.
QJsonValue device(const std::optional<OTDevice>& d) {
  if (!d) return QJsonValue::Null;
  if (d->isVariationIndex()) return QJsonArray{0x8000, d->deltaSetOuterIndex, d->deltaSetInnerIndex};
  QJsonArray deltas;
  for (int8_t v : d->deltaValues) deltas.append(v);
  return QJsonArray{d->deltaFormat, d->startSize, d->endSize, deltas};
}

// The fifth element exists only when the record has devices, so a record without them has four
// elements and differs in size from one whose devices are all null.
QJsonArray value(const OTValueRecord& v) {
  QJsonArray a{v.xPlacement, v.yPlacement, v.xAdvance, v.yAdvance};
  if (v.devices) {
    QJsonArray devs;
    for (const auto& d : *v.devices) devs.append(device(d));
    a.append(devs);
  }
  return a;
}

// The anchor point has a meaning in format 2 alone. The other formats write 0 there, so the array
// has four elements for each format and a leftover value cannot cause a difference.
QJsonValue anchor(const std::optional<OTAnchor>& a) {
  if (!a) return QJsonValue::Null;
  return QJsonArray{a->format, a->xCoordinate, a->yCoordinate, a->format == 2 ? a->anchorPoint : 0};
}

// The stored order is kept because it is the order in which the nested lookups apply; two lists
// with the same records in another order are not equal.
QJsonArray records(const std::vector<OTSequenceLookupRecord>& recs) {
  QJsonArray a;
  for (const auto& r : recs) a.append(QJsonArray{r.sequenceIndex, r.lookupListIndex});
  return a;
}

// Orders rows by their first element, the glyph index. The rows are taken by value because they
// are sorted in place; rows with equal keys would come out in no fixed order, so the keys are
// expected to be unique.
QJsonArray sortedArray(std::vector<QJsonArray> rows) {
  std::sort(rows.begin(), rows.end(), [](const QJsonArray& a, const QJsonArray& b) { return a[0].toInt() < b[0].toInt(); });
  QJsonArray out;
  for (auto& r : rows) out.append(r);
  return out;
}

// Finds the concrete subtable class by a chain of dynamic_casts and writes the fields of that
// class. `gpos` is needed because GSUB and GPOS number their lookup types separately: type 4 is a
// ligature substitution in one and a mark attachment in the other. A subtable no branch recognises
// yields just its type and format.
QJsonObject dumpSubtable(bool gpos, const OTSubtable* s) {
  QJsonObject o{{"type", s->lookupType()}};
  const int t = s->lookupType();
  // GSUB types 1 to 4 are compared as glyph mappings, and the format is merely a way of storing
  // the mapping, so it is left out for them.
  if (!(!gpos && t >= 1 && t <= 4)) o["format"] = s->format();
  // An extension is a wrapper: the subtable inside is dumped under "ext" by the same function, and
  // nothing else applies to the wrapper itself.
  if (auto* e = dynamic_cast<const OTExtension*>(s)) {
    if (e->extSubTable) o["ext"] = dumpSubtable(gpos, e->extSubTable.get());
    return o;
  }
  if (auto* x = dynamic_cast<const OTSingleSubst*>(s)) {
    // Sorts a copy. The loop below pairs coverage.glyphs[i] with substituteGlyphIDs[i], and
    // sorting the coverage itself would break that pairing. Coverage {5, 3} with substitutes {50,
    // 30} gives coverage [3,5] and map [[3,30],[5,50]].
    std::vector<uint16_t> cov = x->coverage.glyphs;
    std::sort(cov.begin(), cov.end());
    o["coverage"] = ids(cov);
    std::vector<QJsonArray> rows;
    for (size_t i = 0; i < x->coverage.glyphs.size(); ++i) rows.push_back({x->coverage.glyphs[i], x->substituteGlyphIDs[i]});
    o["map"] = sortedArray(rows);
  } else if (auto* x = dynamic_cast<const OTMultipleSubst*>(s)) {
    std::vector<uint16_t> cov = x->coverage.glyphs;
    std::sort(cov.begin(), cov.end());
    o["coverage"] = ids(cov);
    std::vector<QJsonArray> rows;
    // Sequence i belongs to the glyph at coverage index i. The glyphs inside a sequence keep their
    // order, since that is the order of the output; only the rows are sorted.
    for (size_t i = 0; i < x->coverage.glyphs.size(); ++i) rows.push_back({x->coverage.glyphs[i], ids(x->sequences[i])});
    o["map"] = sortedArray(rows);
  } else if (auto* x = dynamic_cast<const OTAlternateSubst*>(s)) {
    std::vector<uint16_t> cov = x->coverage.glyphs;
    std::sort(cov.begin(), cov.end());
    o["coverage"] = ids(cov);
    std::vector<QJsonArray> rows;
    // The order of the alternates is kept as stored, because a user picks an alternate by its
    // position in the set.
    for (size_t i = 0; i < x->coverage.glyphs.size(); ++i) rows.push_back({x->coverage.glyphs[i], ids(x->alternateSets[i])});
    o["map"] = sortedArray(rows);
  } else if (auto* x = dynamic_cast<const OTLigatureSubst*>(s)) {
    std::vector<uint16_t> cov = x->coverage.glyphs;
    std::sort(cov.begin(), cov.end());
    o["coverage"] = ids(cov);
    std::vector<QJsonArray> rows;
    // The sets are sorted by their covered glyph, but the ligatures inside a set are not: the
    // first one that matches wins, so a longer ligature must stay ahead of a shorter one with the
    // same beginning.
    for (size_t i = 0; i < x->coverage.glyphs.size(); ++i) {
      QJsonArray ligs;
      for (const auto& l : x->ligatureSets[i]) ligs.append(QJsonArray{l.ligatureGlyph, ids(l.componentGlyphIDs)});
      rows.push_back({x->coverage.glyphs[i], ligs});
    }
    o["map"] = sortedArray(rows);
  } else if (auto* x = dynamic_cast<const OTContext*>(s)) {
    // Format 3 is a single rule with one coverage per glyph position. Formats 1 and 2 hold sets of
    // rules instead, so the two branches share no keys apart from type and format.
    if (x->format() == 3) {
      auto covs = [](const std::vector<OTCoverage>& v) {
        QJsonArray a;
        for (const auto& c : v) a.append(ids(c.glyphs));
        return a;
      };
      o["backtrack"] = covs(x->backtrackCoverages);
      o["input"] = covs(x->inputCoverages);
      o["lookahead"] = covs(x->lookaheadCoverages);
      o["records"] = records(x->seqLookupRecords);
    } else {
      // The coverage stays in stored order here. In format 1 the rule set at index i belongs to
      // the coverage glyph at index i, so a sorted list would no longer match "ruleSets".
      o["coverage"] = ids(x->coverage.glyphs);
      // In format 2 the numbers in the rules are classes, not glyphs, and they mean nothing
      // without these three definitions, written in the order backtrack, input, lookahead.
      if (x->format() == 2)
        o["classDefs"] = QJsonArray{classPairs(x->backtrackClassDef), classPairs(x->inputClassDef), classPairs(x->lookaheadClassDef)};
      QJsonArray sets;
      for (const auto& set : x->ruleSets) {
        QJsonArray rules;
        for (const auto& r : set) rules.append(QJsonArray{ids(r.backtrack), ids(r.input), ids(r.lookahead), records(r.seqLookupRecords)});
        sets.append(rules);
      }
      o["ruleSets"] = sets;
    }
  } else if (auto* x = dynamic_cast<const OTReverseChainSingleSubst*>(s)) {
    o["coverage"] = ids(x->coverage.glyphs);
    QJsonArray b, l;
    for (const auto& c : x->backtrackCoverages) b.append(ids(c.glyphs));
    for (const auto& c : x->lookaheadCoverages) l.append(ids(c.glyphs));
    o["backtrack"] = b;
    o["lookahead"] = l;
    // Parallel to "coverage" above: substitute i replaces covered glyph i, so both lists keep the
    // stored order.
    o["substitute"] = ids(x->substituteGlyphIDs);
  } else if (auto* x = dynamic_cast<const OTSinglePos*>(s)) {
    o["coverage"] = ids(x->coverage.glyphs);
    o["valueFormat"] = x->valueFormat;
    QJsonArray vals;
    for (const auto& v : x->values) vals.append(value(v));
    o["values"] = vals;
  } else if (auto* x = dynamic_cast<const OTPairPos*>(s)) {
    o["coverage"] = ids(x->coverage.glyphs);
    o["valueFormats"] = QJsonArray{x->valueFormat1, x->valueFormat2};
    // Format 1 lists second glyphs for each covered first glyph, with the pair sets parallel to
    // the coverage. Format 2 is a grid with a row for each class of the first glyph and a column
    // for each class of the second.
    if (x->format() == 1) {
      QJsonArray sets;
      for (const auto& ps : x->pairSets) {
        QJsonArray recs;
        for (const auto& r : ps.pairValueRecords) recs.append(QJsonArray{r.secondGlyph, value(r.value1), value(r.value2)});
        sets.append(recs);
      }
      o["pairSets"] = sets;
    } else {
      o["classDefs"] = QJsonArray{classPairs(x->classDef1), classPairs(x->classDef2)};
      o["counts"] = QJsonArray{x->class1Count, x->class2Count};
      // With both value formats 0 the cells carry no values, so the matrix is left out. The class
      // counts above still check its dimensions.
      if (x->valueFormat1 || x->valueFormat2) {
        QJsonArray m;
        for (const auto& c1 : x->class1Records) {
          QJsonArray row;
          for (const auto& c2 : c1.class2Records) row.append(QJsonArray{value(c2.value1), value(c2.value2)});
          m.append(row);
        }
        o["matrix"] = m;
      }
    }
  } else if (auto* x = dynamic_cast<const OTCursivePos*>(s)) {
    o["coverage"] = ids(x->coverage.glyphs);
    QJsonArray recs;
    for (const auto& r : x->entryExitRecords) recs.append(QJsonArray{anchor(r.entryAnchor), anchor(r.exitAnchor)});
    o["records"] = recs;
  } else if (auto* x = dynamic_cast<const OTMarkAttachPos*>(s)) {
    // One class holds the mark attachments to bases, to ligatures and to other marks, GPOS types
    // 4, 5 and 6. For type 6 the "base" entries therefore describe the marks attached to.
    o["markCoverage"] = ids(x->markCoverage.glyphs);
    o["baseCoverage"] = ids(x->baseCoverage.glyphs);
    o["classCount"] = x->markClassCount;
    QJsonArray marks;
    for (const auto& m : x->markArray) marks.append(QJsonArray{m.markClass, anchor(m.markAnchor)});
    o["marks"] = marks;
    // A row has one anchor per mark class, in class order. A class without an anchor keeps its
    // place as null, so the position in the row still tells the class.
    auto row = [](const OTBaseRecord& r) {
      QJsonArray a;
      for (const auto& an : r) a.append(anchor(an));
      return a;
    };
    // Ligatures need one level more than bases: ligature, then component, then mark class, since a
    // mark can sit on each component.
    if (t == 5) {
      QJsonArray ligs;
      for (const auto& lig : x->ligatureArray) {
        QJsonArray comps;
        for (const auto& c : lig) comps.append(row(c));
        ligs.append(comps);
      }
      o["ligatures"] = ligs;
    } else {
      QJsonArray bases;
      for (const auto& b : x->baseArray) bases.append(row(b));
      o["bases"] = bases;
    }
  }
  return o;
}

QJsonObject dumpLayout(const OTLayout& l) {
  QJsonObject o{{"version", (l.majorVersion << 16) | l.minorVersion}};
  QJsonArray scripts;
  for (const auto& s : l.scriptRecords) {
    QJsonArray langs;
    // reqFeatureIndex is written as stored; 0xFFFF is the format's way of saying that no feature
    // is required.
    for (const auto& lang : s.langSysRecords)
      langs.append(QJsonArray{QString::fromStdString(lang.langSysTag), lang.reqFeatureIndex, ids(lang.featureIndexes)});
    scripts.append(QJsonArray{QString::fromStdString(s.scriptTag),
                              s.hasDefaultLangSys ? QJsonValue(QJsonArray{s.defaultLangSys.reqFeatureIndex, ids(s.defaultLangSys.featureIndexes)})
                                                  : QJsonValue(QJsonValue::Null),
                              langs});
  }
  o["scripts"] = scripts;
  QJsonArray features;
  for (const auto& f : l.featureRecords) {
    QJsonValue params = QJsonValue::Null;
    // Features without parameters keep null. Otherwise the first element names the kind, because
    // the arrays for the three kinds differ in length and meaning.
    if (const auto* p = f.featureParams.get()) {
      if (p->kind == OTFeatureParams::Size)
        params = QJsonArray{"size", p->designSize, p->subfamilyIdentifier, p->subfamilyNameID, p->smallEndRange, p->largeEndRange};
      else if (p->kind == OTFeatureParams::StylisticSet)
        params = QJsonArray{"ss", p->version, p->uiNameID};
      else {
        QJsonArray chars;
        // The cast is needed: QJsonValue has no constructor for uint32_t, and a bare value would
        // be ambiguous between the numeric ones. A qint64 holds the full range.
        for (uint32_t c : p->characters) chars.append(qint64(c));
        params = QJsonArray{"cv", p->version, p->featUiLabelNameID, p->featUiTooltipTextNameID, p->sampleTextNameID,
                            p->numNamedParameters, p->firstParamUiLabelNameID, chars};
      }
    }
    features.append(QJsonArray{QString::fromStdString(f.featureTag), ids(f.lookupListIndexes), params});
  }
  o["features"] = features;
  QJsonArray lookups;
  for (const auto& lk : l.lookups) {
    QJsonArray subs;
    for (const auto& s : lk.subTables) subs.append(dumpSubtable(l.isGPOS, s.get()));
    // The filtering set counts only when its flag bit is set. Without the bit null is written,
    // whatever the field holds.
    lookups.append(QJsonObject{{"type", lk.lookupType},
                               {"flag", lk.lookupFlag},
                               {"markFilteringSet", lk.lookupFlag & kUseMarkFilteringSet ? QJsonValue(lk.markFilteringSet) : QJsonValue()},
                               {"subtables", subs}});
  }
  o["lookups"] = lookups;
  return o;
}

// The attach and caret lists are parallel to their coverages, so each row joins the covered glyph
// at index i with its entry i.
QJsonObject dumpGDEF(const OTGDEF& g) {
  QJsonObject o{{"version", (g.majorVersion << 16) | g.minorVersion},
                {"glyphClassDef", classPairs(g.glyphClassDef)},
                {"markAttachClassDef", classPairs(g.markAttachClassDef)}};
  QJsonArray attach, carets, sets;
  for (size_t i = 0; i < g.attachCoverage.glyphs.size(); ++i) attach.append(QJsonArray{g.attachCoverage.glyphs[i], ids(g.attachPointIndices[i])});
  for (size_t i = 0; i < g.ligCaretCoverage.glyphs.size(); ++i) {
    QJsonArray cs;
    // A format 2 caret is given by a contour point, the others by a coordinate. The format goes
    // first so that point 5 and coordinate 5 do not compare equal.
    for (const auto& c : g.ligGlyphCaretValues[i]) cs.append(QJsonArray{c.format, c.format == 2 ? c.caretValuePointIndex : c.coordinate});
    carets.append(QJsonArray{g.ligCaretCoverage.glyphs[i], cs});
  }
  for (const auto& c : g.markGlyphSets) sets.append(ids(c.glyphs));
  o["attach"] = attach;
  o["carets"] = carets;
  o["markGlyphSets"] = sets;
  return o;
}

// Every feature of both tables as one feature file: the named lookups first, in name order
// (the form an import gives the font's prefixes), then one block per feature tag.
QString featureFile(TTFont& font) {
  // Keyed by the lookup's code, with its name as the value. Lookups with identical code thus fall
  // together under one name, also across features and across the two tables.
  std::map<std::string, std::string> lookups;
  std::set<uint16_t> markAttachClasses;
  std::string features;
  // A generic lambda because the GSUB and GPOS tables are different classes that offer the same
  // method. It adds to `lookups`, `markAttachClasses` and `features`, which are written out once
  // both tables are done.
  auto render = [&](auto* table, const std::vector<OTFeatureRecord>& records) {
    std::vector<std::string> tags;
    // Several records can carry the same tag, for instance one per script, but a tag gets one
    // block. The vector keeps the order of first appearance, which a set would lose.
    for (const auto& r : records)
      if (std::find(tags.begin(), tags.end(), r.featureTag) == tags.end()) tags.push_back(r.featureTag);
    for (const auto& tag : tags) {
      // "aalt" is built by the compilers from other features' alternates; the import leaves it out.
      if (tag == "aalt") continue;
      const std::string code = table->fdkFeatureCodeForFeature(tag, lookups, &markAttachClasses);
      if (!code.empty()) features += "feature " + tag + " {\n" + code + "} " + tag + ";\n\n";
    }
  };
  if (auto* gsub = dynamic_cast<table_G_S_U_B_*>(font.tableForKey("GSUB"))) {
    const OTLayout* layout = gsub->table();
    if (layout) render(gsub, layout->featureRecords);
  }
  if (auto* gpos = dynamic_cast<table_G_P_O_S_*>(font.tableForKey("GPOS"))) render(gpos, gpos->featureRecords());
  // Turns the map around, so that iterating gives name order instead of the order of the code
  // texts.
  std::map<std::string, std::string> byName;
  for (const auto& [code, name] : lookups) byName[name] = code;
  std::string out = "languagesystem DFLT dflt;\n\n";
  // The class definitions come before the lookups that use them, since feature syntax wants a
  // class defined ahead of its use.
  for (uint16_t cls : markAttachClasses)
    out += "@" + markAttachClassName(cls) + " = [" + markAttachClassCode(&font, cls) + "];\n";
  for (const auto& [name, code] : byName) out += "lookup " + name + " {\n" + code + "} " + name + ";\n\n";
  // The feature blocks refer to the shared lookups by name, so their text is kept aside until here
  // and joined behind the definitions.
  return QString::fromStdString(out + features);
}

// Fonts that are not installed are dropped from the list, so the parameterised tests below run on
// fewer fonts there instead of failing.
QStringList layoutFonts() {
  const QStringList wanted = {
      QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"),
      QStringLiteral("/usr/share/fonts/opentype/cantarell/Cantarell-Regular.otf"),
      QStringLiteral("/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf"),
      QStringLiteral("/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf"),
      QStringLiteral("/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf"),
      QStringLiteral("/usr/share/fonts/truetype/noto/NotoNaskhArabic-Regular.ttf"),
      QStringLiteral("/usr/share/fonts/truetype/noto/NotoSerifDevanagari-Bold.ttf"),
      QStringLiteral("/usr/share/fonts/truetype/noto/NotoSansThai-Regular.ttf"),
  };
  QStringList out;
  for (const auto& f : wanted)
    if (QFileInfo::exists(f)) out << f;
  return out;
}

// The parameter is the path of a font file; the tests over it each load their own copy.
class LayoutFont : public ::testing::TestWithParam<QString> {};

TEST_P(LayoutFont, TablesAgreeWithFontTools) {
  const QString path = GetParam();
  platform::Error error;
  auto font = TTFont::initWithPath(path, &error);
  ASSERT_TRUE(font) << error.toString().toStdString();
  QJsonObject ours;
  // Tables enter `ours` only when the font has them. compareJson looks at the keys of both sides,
  // so a table that just one reader finds is reported as missing or extra.
  if (auto* gsub = dynamic_cast<table_G_S_U_B_*>(font->tableForKey("GSUB"))) {
    const OTLayout* layout = gsub->table(&error);
    ASSERT_TRUE(layout) << error.toString().toStdString();
    ours["GSUB"] = dumpLayout(*layout);
  }
  // has_key separates an absent GPOS, which is fine, from one that is present but cannot be read,
  // which must fail the test with the reader's error.
  if (font->has_key("GPOS")) {
    auto* gpos = dynamic_cast<table_G_P_O_S_*>(font->tableForKey("GPOS", &error));
    ASSERT_TRUE(gpos) << error.toString().toStdString();
    ours["GPOS"] = dumpLayout(gpos->table());
  }
  if (auto* gdef = dynamic_cast<table_G_D_E_F_*>(font->tableForKey("GDEF"))) {
    ASSERT_TRUE(gdef->gdef()) << gdef->decodeError().toString().toStdString();
    ours["GDEF"] = dumpGDEF(*gdef->gdef());
  }
  const ProcessResult ref = python(QStringLiteral("layout_reference.py"), {QStringLiteral("dump"), path});
  ASSERT_EQ(ref.exitCode, 0) << ref.err.toStdString();
  const QJsonObject theirs = QJsonDocument::fromJson(ref.out).object();
  QStringList diffs;
  compareJson(ours, theirs, QFileInfo(path).fileName(), diffs);
  EXPECT_TRUE(diffs.isEmpty()) << diffs.join(QLatin1Char('\n')).toStdString();
}

// Renders every feature of the font at `path`, compiles the code back with feaLib (and with
// makeotfexe when `makeotf`) and compares the result with the original. Answers the code.
QString expectCompilesBack(const QString& path, bool makeotf) {
  // ASSERT macros return without a value and do not compile in a function that returns a QString;
  // hence EXPECT followed by an explicit return.
  auto font = TTFont::initWithPath(path);
  EXPECT_TRUE(font);
  if (!font) return {};
  QTemporaryDir dir;
  const QString fea = dir.filePath(QStringLiteral("features.fea"));
  const QString code = featureFile(*font);
  {
    // The inner block closes the file, and so flushes it, before the script opens it by name.
    QFile f(fea);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(code.toUtf8());
  }
  // The script does the comparison itself and reports through its exit code. The last 3000 bytes
  // of the error output are kept, where a Python traceback ends with the actual error.
  ProcessResult r = python(QStringLiteral("layout_reference.py"), {QStringLiteral("roundtrip"), path, fea});
  EXPECT_EQ(r.exitCode, 0) << "feaLib: " << r.out.toStdString() << r.err.right(3000).toStdString();
  // The second compiler is optional: without it at this path the step is passed over and the
  // feaLib result stands alone.
  if (makeotf && QFileInfo::exists(QStringLiteral("/usr/libexec/afdko/makeotfexe"))) {
    r = python(QStringLiteral("layout_reference.py"),
               {QStringLiteral("roundtrip"), path, fea, QStringLiteral("--makeotf"), dir.filePath(QStringLiteral("out.otf"))});
    EXPECT_EQ(r.exitCode, 0) << "makeotfexe: " << r.out.toStdString() << r.err.right(3000).toStdString();
  }
  return code;
}

// makeotfexe is asked for with .otf fonts only; TrueType fonts go through feaLib alone.
TEST_P(LayoutFont, FeatureCodeCompilesToTheSameLookups) {
  const QString path = GetParam();
  expectCompilesBack(path, path.endsWith(QLatin1String(".otf")));
}

// Feature parameters ('size', 'ss01' names, 'cv01' labels and characters) and a required feature,
// which the installed fonts lack: a fixture made by feaLib, rendered and compiled back by both
// compilers; parameters compare by their texts. makeotfexe has no "required", so the required
// feature comes back as an ordinary feature of its language system with the same lookups.
TEST(LayoutTables, FeatureParametersAndRequiredFeaturesCompileBack) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("params.ttf"));
  const ProcessResult made = python(QStringLiteral("layout_reference.py"), {QStringLiteral("params"), path});
  ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
  // Forces the makeotfexe pass although the fixture is a .ttf. The returned code is then searched
  // for exact pieces of text.
  const QString code = expectCompilesBack(path, true);
  // The pieces include line breaks and indentation, so they pin down the layout of the code too.
  // In feature syntax \0022 stands for a quotation mark and \005c for a backslash; written raw,
  // either would upset the string it sits in.
  for (const char* part : {"feature ss01 {\nfeatureNames {\n", "  name 3 1 0x409 \"Alternate \\0022a\\0022 \\005c one\";\n",
                           "  name 3 1 0x407 \"Alternatives a (\\00e4)\";\n", "  name 1 0 0 \"Alternate a\";\n",
                           "cvParameters {\n  FeatUILabelNameID {\n", "  Character 0x1F600;\n",
                           "parameters 10.0 3 80 139;\n", "sizemenuname 3 1 0x409 \"Text\";\n",
                           "# the required feature of this language system\nlanguage DEU exclude_dflt;\n"})
    EXPECT_TRUE(code.contains(QLatin1String(part))) << part << "\n" << code.toStdString();
}

INSTANTIATE_TEST_SUITE_P(RealFonts, LayoutFont, ::testing::ValuesIn(layoutFonts()),
                         [](const auto& info) {
                           // GoogleTest accepts letters, digits and underscores in test names, so
                           // the hyphen goes: NotoSans-Regular.ttf becomes NotoSansRegular.
                           QString n = QFileInfo(info.param).completeBaseName();
                           n.remove(QLatin1Char('-'));
                           return n.toStdString();
                         });

// --- damaged tables ---------------------------------------------------------------------------

// A GSUB or GPOS with one lookup of `type` whose one subtable `subtable` writes; the feature
// list names that lookup as "test".
std::vector<uint8_t> layoutWith(int type, const std::function<void(Writer&)>& subtable, uint16_t lookupIndex = 0) {
  // The three offsets below are fixed numbers, so the blocks must keep their sizes: the header
  // takes 10 bytes, the script list 20, the feature list 14 and the lookup list 12. The subtable
  // therefore starts at byte 56, and offsets written by `subtable` count from there.
  Writer w;
  w.u32(0x00010000);
  w.u16(10), w.u16(30), w.u16(44);  // script list, feature list, lookup list
  // Script list at 10: DFLT with a default language listing feature 0.
  w.u16(1), w.tag("DFLT"), w.u16(8);
  w.u16(4), w.u16(0);             // script: default at 4, no languages
  // 0xFFFF means no required feature; then follows one feature index, 0.
  w.u16(0), w.u16(0xFFFF), w.u16(1), w.u16(0);  // langsys
  // Feature list at 30.
  w.u16(1), w.tag("test"), w.u16(8);
  // No parameters and one lookup. The table has a single lookup, so an index other than 0 points
  // past the list, which one of the cases below wants.
  w.u16(0), w.u16(1), w.u16(lookupIndex);
  // Lookup list at 44.
  w.u16(1), w.u16(4);
  // Type, flags 0, one subtable, found 8 bytes from the start of this lookup, directly behind
  // these four numbers.
  w.u16(uint16_t(type)), w.u16(0), w.u16(1), w.u16(8);
  subtable(w);
  return w.data();
}

// One broken table and the error it must cause. `make` builds the bytes when the case runs, and
// `gpos` tells the reader which numbering of lookup types applies.
struct DamagedCase {
  const char* name;
  const char* reason;  // part of the error description
  bool gpos;
  std::function<std::vector<uint8_t>()> make;
};

TEST(LayoutTables, DamagedTablesFailCleanly) {
  // Each entry breaks one thing, so that the expected message can come from that fault. The first
  // has a sound single substitution and fails purely because its feature names lookup 5 in a list
  // of one.
  const std::vector<DamagedCase> cases = {
      {"feature lists a lookup past the list", "lists lookup 5 of 1", false, [] { return layoutWith(1, [](Writer& w) { w.u16(1), w.u16(6), w.i16(1), w.u16(1), w.u16(1), w.u16(3); }, 5); }},
      {"coverage offset past the table", "runs past the table", false, [] { return layoutWith(1, [](Writer& w) { w.u16(1), w.u16(900), w.i16(1); }); }},
      {"coverage range backwards", "runs backwards", false, [] { return layoutWith(1, [](Writer& w) { w.u16(1), w.u16(6), w.i16(1), w.u16(2), w.u16(1), w.u16(9), w.u16(3), w.u16(0); }); }},
      {"single substitution to a glyph past the font", "beyond the font", false, [] { return layoutWith(1, [](Writer& w) { w.u16(2), w.u16(8), w.u16(1), w.u16(60000), w.u16(1), w.u16(1), w.u16(3); }); }},
      {"ligature with no components", "no components", false, [] { return layoutWith(4, [](Writer& w) {
          w.u16(1), w.u16(8), w.u16(1), w.u16(14);  // coverage at 8, set at 14
          w.u16(1), w.u16(1), w.u16(3);             // coverage
          w.u16(1), w.u16(4), w.u16(7), w.u16(0);   // set: one ligature at 4: glyph 7, 0 components
        }); }},
      {"contextual call of a lookup past the list", "calls lookup 9", false, [] { return layoutWith(6, [](Writer& w) {
          // Format 3 with no backtrack, one input coverage at 16, no lookahead and one record.
          // These eight numbers fill 16 bytes, so the coverage follows right behind them.
          w.u16(3), w.u16(0), w.u16(1), w.u16(16), w.u16(0), w.u16(1), w.u16(0), w.u16(9);  // calls lookup 9
          w.u16(1), w.u16(1), w.u16(3);
        }); }},
      {"contextual rule applies past its input", "past its input", false, [] { return layoutWith(6, [](Writer& w) {
          // The same layout with lookup 0, which exists, but sequence index 4 where the input has
          // a single glyph, so 0 would be the only valid index.
          w.u16(3), w.u16(0), w.u16(1), w.u16(16), w.u16(0), w.u16(1), w.u16(4), w.u16(0);
          w.u16(1), w.u16(1), w.u16(3);
        }); }},
      {"extension wrapping an extension", "wraps another extension", false, [] { return layoutWith(7, [](Writer& w) { w.u16(1), w.u16(7), w.u32(8); w.u16(1), w.u16(7), w.u32(0); }); }},
      {"unknown lookup type", "type 11 does not exist", true, [] { return layoutWith(11, [](Writer& w) { w.u16(1); }); }},
      {"mark class past the class count", "class 4 of 1", true, [] { return layoutWith(4, [](Writer& w) {
          w.u16(1), w.u16(12), w.u16(18), w.u16(1), w.u16(24), w.u16(36);
          w.u16(1), w.u16(1), w.u16(5);            // mark coverage at 12
          w.u16(1), w.u16(1), w.u16(3);            // base coverage at 18
          w.u16(1), w.u16(4), w.u16(10);           // mark array at 24: class 4 of 1, anchor at 10
          w.u16(1), w.i16(0), w.i16(0);
          w.u16(0);
          w.u16(1), w.u16(0);                      // base array at 36
        }); }},
      {"pair class past the class count", "class 5 of 1", true, [] { return layoutWith(2, [](Writer& w) {
          // Format 2 with a value for the first glyph only, and one class on either side. The
          // eight numbers take 16 bytes; the cell and the padding bring the coverage to 20, and
          // its 6 bytes put the class definition at 26.
          w.u16(2), w.u16(20), w.u16(4), w.u16(0), w.u16(26), w.u16(0), w.u16(1), w.u16(1);
          w.u16(0);  // one cell (x advance)
          w.u16(0);  // padding to 20
          w.u16(1), w.u16(1), w.u16(3);            // coverage at 20
          w.u16(1), w.u16(3), w.u16(1), w.u16(5);  // class def 1 at 26: glyph 3 in class 5 of 1
        }); }},
      {"device with reversed sizes", "sizes reversed", true, [] { return layoutWith(1, [](Writer& w) {
          // The value format 0x0010 says the record holds nothing but the offset of an x placement
          // device. The header's 8 bytes and the coverage's 6 put that device at 14.
          w.u16(1), w.u16(8), w.u16(0x0010), w.u16(14);  // x placement device at 14
          w.u16(1), w.u16(1), w.u16(3);
          // Start size 12 and end size 9, so the range runs downwards; the last number is the
          // delta format.
          w.u16(12), w.u16(9), w.u16(1);
        }); }},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> bytes = c.make();
    OTLayout layout;
    platform::Error error;
    // The reader is told the font has 100 glyphs, which makes glyph 60000 invalid while the low
    // indices in the other cases are fine.
    EXPECT_FALSE(readLayoutTable(bytes, c.gpos, 100, layout, &error)) << c.name;
    // Checks the reason as well, since a table rejected for an unrelated fault would otherwise
    // pass for the intended one.
    EXPECT_TRUE(error.localizedDescription().contains(QLatin1String(c.reason))) << c.name << ": " << error.toString().toStdString();
  }
}

// The tables of a real font, truncated and bit-flipped, never crash, hang or read out of
// bounds, and whatever decodes also renders.
TEST(LayoutTables, DamagedCopiesOfRealTables) {
  auto font = TTFont::initWithPath(QStringLiteral("/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf"));
  if (!font) GTEST_SKIP() << "Noto Sans Arabic is not installed";
  // A fixed seed gives the same damage on each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (const char* tag : {"GSUB", "GPOS", "GDEF"}) {
    const std::vector<uint8_t> original = font->tableForKey(tag)->data();
    for (int round = 0; round < 60; ++round) {
      std::vector<uint8_t> bytes = original;
      // Every third round cuts the table first, possibly down to nothing, which is why the bit
      // flips below test for an empty vector.
      if (round % 3 == 0) bytes.resize(random() % bytes.size());
      for (int k = 0; k < 8; ++k)
        if (!bytes.empty()) bytes[random() % bytes.size()] ^= uint8_t(1u << (random() % 8));
      if (std::string(tag) == "GDEF") {
        // GDEF has no features to render, so coming back from the reader is the whole test here.
        OTGDEF gdef;
        (void)readGDEFTable(bytes, font->numGlyphs(), gdef, nullptr);
        continue;
      }
      OTLayout layout;
      // Both outcomes are fine: a rejected table ends the round, an accepted one must go on to
      // survive rendering. The font's real glyph count is passed so that the range checks are the
      // usual ones.
      if (!readLayoutTable(bytes, std::string(tag) == "GPOS", font->numGlyphs(), layout, nullptr)) continue;
      OTFeatureCodeContext ctx;
      ctx.layout = &layout;
      ctx.glyphNames = font->glyphOrder();
      std::map<std::string, std::string> lookups;
      // The text is thrown away; what counts is that rendering comes to an end for values the
      // reader let through.
      for (const auto& record : layout.featureRecords) (void)featureCodeForFeature(ctx, record.featureTag, lookups);
    }
  }
}

// Large tables decode their lookups on several threads: the same decoded table, and for damaged
// copies the same outcome and the same error, as on one thread.
TEST(LayoutTables, DecodingOnThreadsGivesTheSerialResult) {
  // Counts the tables tested, so that a machine without these fonts reports a skip rather than an
  // empty success.
  int checked = 0;
  for (const char* path : {"/usr/share/fonts/truetype/noto/NotoSansSignWriting-Regular.ttf",
                           "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
                           "/usr/share/fonts/truetype/noto/NotoNastaliqUrdu-Regular.ttf",
                           "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf"}) {
    SCOPED_TRACE(path);
    auto font = TTFont::initWithPath(QString::fromLatin1(path));
    if (!font) continue;
    std::mt19937 random(11);
    for (const char* tag : {"GSUB", "GPOS"}) {
      SCOPED_TRACE(tag);
      if (!font->has_key(tag)) continue;
      const std::vector<uint8_t> original = font->tableForKey(tag)->data();
      const bool gpos = std::string(tag) == "GPOS";
      // The table as it is, then damaged copies: bits flipped, some cut short.
      for (int round = 0; round < 13; ++round) {
        std::vector<uint8_t> bytes = original;
        if (round > 0) {
          // Cuts to between half and just under the full length: 1000 bytes become 500 to 999.
          // Rounds 4, 8 and 12 do this, and the vector stays non-empty for the flips that follow.
          if (round % 4 == 0) bytes.resize(bytes.size() / 2 + random() % (bytes.size() / 2));
          for (int k = 0; k < 4; ++k) bytes[random() % bytes.size()] ^= uint8_t(1u << (random() % 8));
        }
        std::vector<std::pair<bool, QString>> outcomes;
        std::vector<QJsonObject> dumps;
        // One thread comes first because its result, at index 0, is the yardstick for the runs
        // with 3 and 0.
        for (int threads : {1, 3, 0}) {
          // The setting is global to the library and outlives this loop, so it is put back to 0
          // afterwards; otherwise later tests would run with the last value used here.
          setLayoutDecodingThreads(threads);
          OTLayout layout;
          platform::Error error;
          const bool ok = readLayoutTable(bytes, gpos, font->numGlyphs(), layout, &error);
          outcomes.emplace_back(ok, error.localizedDescription());
          // A failed decode may leave a half-filled layout, so an empty object stands in for it
          // and failures compare by their error alone.
          dumps.push_back(ok ? dumpLayout(layout) : QJsonObject());
        }
        setLayoutDecodingThreads(0);
        // Without this check an undamaged table that failed the same way in each run would count
        // as agreement.
        if (round == 0) EXPECT_TRUE(outcomes[0].first) << outcomes[0].second.toStdString();
        for (size_t k = 1; k < outcomes.size(); ++k) {
          EXPECT_EQ(outcomes[k].first, outcomes[0].first) << "round " << round;
          EXPECT_EQ(outcomes[k].second.toStdString(), outcomes[0].second.toStdString()) << "round " << round;
          // Compares with ==, without the tolerance of compareJson: the same decoder ran on the
          // same bytes, so nothing may differ at all.
          EXPECT_TRUE(dumps[k] == dumps[0]) << "round " << round << ": decoded tables differ";
        }
      }
      ++checked;
    }
  }
  if (!checked) GTEST_SKIP() << "no large layout font installed";
}

// A table decoded ahead on another thread is what the reader would have decoded itself: taken
// only for the same bytes, kind and glyph count and a clean error, with the same outcome and
// error for damaged copies; a result nobody takes is let go with its handle.
TEST(LayoutTables, DecodedAheadEqualsDecodedInPlace) {
  int checked = 0;
  for (const char* path : {"/usr/share/fonts/truetype/noto/NotoSansSignWriting-Regular.ttf",
                           "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf",
                           "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"}) {
    SCOPED_TRACE(path);
    auto font = TTFont::initWithPath(QString::fromLatin1(path));
    if (!font) continue;
    std::mt19937 random(5);
    for (const char* tag : {"GSUB", "GPOS"}) {
      SCOPED_TRACE(tag);
      if (!font->has_key(tag)) continue;
      const std::vector<uint8_t> original = font->tableForKey(tag)->data();
      const bool gpos = std::string(tag) == "GPOS";
      const int numGlyphs = font->numGlyphs();
      for (int round = 0; round < 6; ++round) {
        std::vector<uint8_t> bytes = original;
        if (round > 0) {
          if (round % 2 == 0) bytes.resize(bytes.size() / 2 + random() % (bytes.size() / 2));
          for (int k = 0; k < 4; ++k) bytes[random() % bytes.size()] ^= uint8_t(1u << (random() % 8));
        }
        OTLayout serial;
        platform::Error serialError;
        // Decoded before a handle exists, so this result comes from the plain reader and serves as
        // the reference for the rest of the round.
        const bool serialOk = readLayoutTable(bytes, gpos, numGlyphs, serial, &serialError);
        if (round == 0) EXPECT_TRUE(serialOk) << serialError.toString().toStdString();
        // What the reader is then asked for, and whether it takes the result decoded ahead.
        struct Ask {
          // The first four flags say what is changed in the request compared with the work done
          // ahead; `taken` is the expected answer of the handle.
          const char* what;
          bool otherKind, otherCount, otherBytes, errorSet, taken;
        };
        // One change per row. Only the unchanged request may take the result, so each row shows
        // that its own condition is checked.
        const Ask asks[] = {{"the same table", false, false, false, false, true},
                            {"the other table kind", true, false, false, false, false},
                            {"another glyph count", false, true, false, false, false},
                            {"other bytes", false, false, true, false, false},
                            {"with an error already set", false, false, false, true, false}};
        for (const Ask& ask : asks) {
          SCOPED_TRACE(ask.what);
          SCOPED_TRACE(round);
          // No argument links the handle to the reader: readLayoutTable finds the prepared result
          // by itself, so the handle must be alive during the call. A new one is made per request
          // because a result can be taken once.
          OTLayoutDecodedAhead ahead(bytes, gpos, numGlyphs);
          std::vector<uint8_t> asked = bytes;
          // Flips the last bit of the last byte. The length stays the same, so the contents
          // themselves must be compared to notice it.
          if (ask.otherBytes) asked.back() ^= 1;
          OTLayout layout;
          platform::Error error;
          if (ask.errorSet) error = platform::Error::withDescription(QStringLiteral("test"), 1, QStringLiteral("earlier"));
          const bool ok = readLayoutTable(asked, ask.otherKind ? !gpos : gpos, ask.otherCount ? numGlyphs + 1 : numGlyphs, layout, &error);
          EXPECT_EQ(ahead.taken(), ask.taken);
          // For a changed request the serial result is no yardstick, so the check ends with the
          // handle not being taken.
          if (ask.otherKind || ask.otherBytes || ask.otherCount) continue;  // another table: decoded in place
          EXPECT_EQ(ok, serialOk);
          // With an error set beforehand the two messages have no reason to match, so just the
          // outcome and the decoded table are compared in that case.
          if (!ask.errorSet) EXPECT_EQ(error.localizedDescription().toStdString(), serialError.localizedDescription().toStdString());
          EXPECT_TRUE((ok ? dumpLayout(layout) : QJsonObject()) == (serialOk ? dumpLayout(serial) : QJsonObject()))
              << "decoded tables differ";
        }
        {
          // Taken once only: a second reading decodes in place.
          OTLayoutDecodedAhead ahead(bytes, gpos, numGlyphs);
          // Both readings run while the same handle is alive, so the second shows that a result
          // already handed out does not spoil a later reading.
          OTLayout first, second;
          const bool ok1 = readLayoutTable(bytes, gpos, numGlyphs, first, nullptr);
          EXPECT_TRUE(ahead.taken());
          const bool ok2 = readLayoutTable(bytes, gpos, numGlyphs, second, nullptr);
          EXPECT_EQ(ok1, serialOk);
          EXPECT_EQ(ok2, serialOk);
          if (serialOk) EXPECT_TRUE(dumpLayout(first) == dumpLayout(second));
        }
        // Never taken: dropped with its handle, the work done or not.
        { OTLayoutDecodedAhead unused(bytes, gpos, numGlyphs); }
      }
      ++checked;
    }
  }
  if (!checked) GTEST_SKIP() << "no layout font installed";
}

// A contextual lookup calling itself cannot be written: the call is left out, nothing hangs.
TEST(LayoutTables, LookupLoopsAreCut) {
  const std::vector<uint8_t> bytes = layoutWith(6, [](Writer& w) {
    // The last two numbers are the record: at input position 0 call lookup 0, the one lookup of
    // this table.
    w.u16(3), w.u16(0), w.u16(1), w.u16(16), w.u16(0), w.u16(1), w.u16(0), w.u16(0);  // calls itself
    w.u16(1), w.u16(1), w.u16(3);
  });
  OTLayout layout;
  platform::Error error;
  // The reader must accept the table, as the index is within the list; the loop is dealt with when
  // the code is written.
  ASSERT_TRUE(readLayoutTable(bytes, false, 10, layout, &error)) << error.toString().toStdString();
  OTFeatureCodeContext ctx;
  ctx.layout = &layout;
  // Ten names, g0 to g9, matching the glyph count of 10 given to the reader, since names are
  // looked up by glyph index.
  for (int g = 0; g < 10; ++g) ctx.glyphNames.push_back("g" + std::to_string(g));
  std::map<std::string, std::string> lookups;
  bool loop = false;
  const std::string code = featureCodeForFeature(ctx, "test", lookups, nullptr, &loop);
  // The call was all this lookup did, so with it left out no code remains and no named lookup is
  // stored either.
  EXPECT_TRUE(code.empty()) << code;
  ASSERT_EQ(lookups.size(), 0u);
  // The caller learns of the loop, for every feature that reaches it.
  EXPECT_TRUE(loop);
  std::vector<bool> loops;
  // Answers one flag per requested tag, in the order asked. "none" is not a feature of this table,
  // so its flag is false and shows that the loop is not charged to unrelated tags.
  featureCodeForFeatures(ctx, {"test", "none"}, lookups, nullptr, &loops);
  EXPECT_EQ(loops, (std::vector<bool>{true, false}));
}

}  // namespace

namespace {

// Glyph names the syntax reads as keywords are escaped; every lookup is named once and shared by
// the features that use it.
TEST(LayoutTables, KeywordNamesAreEscapedAndLookupsShared) {
  Writer w;
  w.u32(0x00010000);
  // The language system lists two features here and takes 10 bytes instead of 8, so the feature
  // list starts at 32; with two records of 6 bytes and one shared feature table it ends at 52.
  w.u16(10), w.u16(32), w.u16(52);
  w.u16(1), w.tag("latn"), w.u16(8);
  w.u16(4), w.u16(0);
  w.u16(0), w.u16(0xFFFF), w.u16(2), w.u16(0), w.u16(1);  // langsys: features 0 and 1
  // Feature list at 32.
  w.u16(2), w.tag("smcp"), w.u16(14), w.tag("c2sc"), w.u16(14);
  // Both records above give offset 14, so this one feature table serves the two tags.
  w.u16(0), w.u16(1), w.u16(0);  // both features: lookup 0
  // Lookup list at 52.
  w.u16(1), w.u16(4);
  w.u16(1), w.u16(0), w.u16(1), w.u16(8);
  w.u16(2), w.u16(8), w.u16(1), w.u16(2);  // single substitution, format 2: 1 -> 2
  w.u16(1), w.u16(1), w.u16(1);
  OTLayout layout;
  platform::Error error;
  ASSERT_TRUE(readLayoutTable(w.data(), false, 3, layout, &error)) << error.toString().toStdString();
  ASSERT_EQ(layout.featureRecords.size(), 2u);
  OTFeatureCodeContext ctx;
  ctx.layout = &layout;
  // The position is the glyph index: the substitution 1 -> 2 becomes "sub" -> "by", two words of
  // the syntax itself. Unescaped, the rule would read "sub sub by by".
  ctx.glyphNames = {".notdef", "sub", "by"};
  std::map<std::string, std::string> lookups;
  // The same map goes into both calls. The second finds the code of lookup 0 already there and
  // reuses its name, which is why the two texts are equal and the map ends with one entry.
  const std::string smcp = featureCodeForFeature(ctx, "smcp", lookups);
  const std::string c2sc = featureCodeForFeature(ctx, "c2sc", lookups);
  EXPECT_EQ(smcp, "script latn;\nlanguage dflt;\nlookup sub00000;\n");
  EXPECT_EQ(c2sc, smcp);
  ASSERT_EQ(lookups.size(), 1u);
  // The key is the lookup's body, with a backslash before each glyph name but not before the
  // keywords; the value is the name the features call it by.
  EXPECT_EQ(lookups.begin()->first, "  sub \\sub by \\by;\n");
  EXPECT_EQ(lookups.begin()->second, "sub00000");
}

}  // namespace
