// The kerning section of the feature file: the glyph classes of the kerning groups, the kern and
// dist features with their hand-written per-script code, vkrn, and the flat pair list of a kern
// table.
#include "plugins/opentype/features/VQKerningWriter.h"

#include "core/features/VQFeatureGenerator.h"
#include "core/glyphdata/VADuvivoVeze.h"
#include "core/model/VQModel.h"
#include "plugins/opentype/features/VQFeatureFileWriter.h"
#include "plugins/opentype/features/VQNameValidation.h"

#include <QCoreApplication>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <tuple>

namespace morvane::features {

namespace {

// Stands for kerning of no particular script: kerningScriptKey gives it to numbers and math
// glyphs, and classify falls back on it when neither side of a pair has a script.
const QString kDFLT = QStringLiteral("DFLT");
const QString kLatn = QStringLiteral("latn");

// The two scripts whose kerning gives way to Latin when punctuation is involved, both when a group
// gets its script and when classify files a pair.
bool isGreekOrCyrillic(const QString& key) { return key == QLatin1String("grek") || key == QLatin1String("cyrl"); }

// Halves away from zero, on the single-precision value the pair is read as.
long roundedValue(double v) { return std::lround(static_cast<float>(v)); }

// The second level of the class pairs. Letters are told apart by their subcategory, other glyphs
// by their category; a null glyph or an empty value gives "other", so the key is never empty.
QString categoryOf(const VQGlyph* g) {
  if (!g) return QStringLiteral("other");
  const QString key = g->category() == QLatin1String("Letter") ? g->subCategory() : g->category();
  return key.isEmpty() ? QStringLiteral("other") : key;
}

// True only for two letters of different scripts. Punctuation, numbers and null glyphs pass beside
// anything, so spreading a group over its members drops a Latin and Cyrillic letter pair but keeps
// a Latin letter with a comma.
bool crossScriptLetters(const VQGlyph* a, const VQGlyph* b) {
  return a && b && a->category() == QLatin1String("Letter") && b->category() == QLatin1String("Letter") &&
         a->script() != b->script();
}

// A subtable reaches its pair sets, coverage and class definitions through 16-bit offsets: one is
// closed before the bytes the compiler writes for it pass this (the glyph IDs of the compiled font
// may differ slightly from the positions the sizes are reckoned with).
constexpr long kSubtableBytes = 65000;
// Bytes of plain kerning lookups a feature file may hold; the compiler lays out every plain
// subtable of the table after one another, and the other lookups of the file need room too.
constexpr long kPlainLookupBudget = 40000;

}  // namespace

// Keeps the number of unbroken glyph runs up to date without sorting. A glyph with no neighbour
// starts a run (+1), one beside a run extends it (0), and one that fills a gap joins two (-1): 4
// and 6 are two runs, and adding 5 leaves 1. classRuns_ counts likewise, but a neighbour joins
// only when it has the same class.
void VQGlyphIdRuns::add(int glyph, int glyphClass) {
  // The first class given to a glyph stays, and a repeated glyph must not reach the counts below,
  // or its run would be reckoned twice.
  if (!classOf_.try_emplace(glyph, glyphClass).second) return;
  const auto before = classOf_.find(glyph - 1), after = classOf_.find(glyph + 1);
  const bool hasBefore = before != classOf_.end(), hasAfter = after != classOf_.end();
  runs_ += 1 - long(hasBefore) - long(hasAfter);
  classRuns_ += 1 - long(hasBefore && before->second == glyphClass) - long(hasAfter && after->second == glyphClass);
  // clear() leaves the old bounds in place, so the first glyph after it has to set both of them
  // rather than be compared with them.
  if (classOf_.size() == 1) {
    lowest_ = highest_ = glyph;
  } else {
    lowest_ = std::min(lowest_, glyph);
    highest_ = std::max(highest_, glyph);
  }
}

void VQGlyphIdRuns::clear() {
  classOf_.clear();
  runs_ = classRuns_ = 0;
}

// The smaller of the two coverage formats: 2 bytes a glyph or 6 bytes a range, after 4 bytes of
// header. Glyphs 10 to 19 make one run, so min(20, 6) + 4 gives 10 bytes.
long VQGlyphIdRuns::coverageBytes() const {
  if (classOf_.empty()) return 0;
  return 4 + std::min(2 * long(classOf_.size()), 6 * runs_);
}

long VQGlyphIdRuns::classDefBytes() const {
  if (classOf_.empty()) return 4;  // format 2 without ranges
  // Format 1 stores a class for every glyph ID from the lowest to the highest, gaps included;
  // format 2 stores 6 bytes for each run of one class. Glyphs 10 and 500 in one class cost min(6 +
  // 982, 4 + 12) = 16 bytes.
  return std::min(6 + 2 * long(highest_ - lowest_ + 1), 4 + 6 * classRuns_);
}

// Each set costs a 2-byte offset in the subtable and a 2-byte pair count besides its records. A
// left glyph given again adds another set's bytes, but enters the coverage once.
void VQPairSubtableSize::addPairSet(int left, long pairs) {
  coverage_.add(left, 0);
  pairSetBytes_ += 2 + 2 + pairs * pairRecordBytes();
}

// Adds one row of the class matrix: the left side becomes a new left class, and right sides not
// met before in this subtable become new right classes. rights runs parallel to rightNames and is
// only read during the call.
void VQPairSubtableSize::addClassRow(const std::vector<int>& left, const std::vector<QString>& rightNames,
                                     const std::vector<const std::vector<int>*>& rights) {
  // The first left class is class 0, which the class definition leaves out.
  const int leftClass = int(leftClasses_++);
  // Every left glyph enters the coverage, class 0 included: the coverage is what tells a class 0
  // left from a glyph the subtable does not concern.
  for (int g : left) {
    coverage_.add(g, 0);
    if (leftClass != 0) classDef1_.add(g, leftClass);
  }
  for (size_t i = 0; i < rightNames.size() && i < rights.size(); ++i) {
    // Right classes are numbered from 1, because class 0 holds all glyphs named in no right side.
    // A name met in an earlier row keeps its number, and its glyphs are not gone through again.
    const auto [it, added] = rightClasses_.try_emplace(rightNames[i], int(rightClasses_.size()) + 1);
    if (!added) continue;
    for (int g : *rights[i]) classDef2_.add(g, it->second);
  }
}

// The matrix has a cell for each left class with each right class, kerned or not, so it grows as a
// product: 10 left rows and 20 right names at 2 bytes a value take 10 * 21 * 2 = 420 bytes, beside
// the 16 bytes of header, the coverage and the two class definitions.
long VQPairSubtableSize::format2Bytes() const {
  if (empty()) return 0;
  return 16 + leftClasses_ * (long(rightClasses_.size()) + 1) * valueBytes_ + coverage_.coverageBytes() +
         classDef1_.classDefBytes() + classDef2_.classDefBytes();
}

void VQPairSubtableSize::clear() {
  pairSetBytes_ = leftClasses_ = 0;
  rightClasses_.clear();
  coverage_.clear();
  classDef1_.clear();
  classDef2_.clear();
}

// The key under which a glyph's kerning is filed. The number and math test comes before the script
// is used, so a digit that has a script still goes to DFLT. A script without an abbreviation is
// answered as it stands, and an empty one stays empty, which makeGroups takes as having no key.
QString kerningScriptKey(const VQGlyph& glyph) {
  QString value = glyph.category() == QLatin1String("Number") || glyph.script() == QLatin1String("math")
                      ? kDFLT
                      : glyph.script();
  if (VADuvivoVeze::isCJKScript(value)) return QStringLiteral("cjk");
  if (const auto& table = VADuvivoVeze::scriptAbbreviations(); table.contains(value)) return table.value(value);
  return value;
}

// The statements that open a lookup's body, by the first script of the lookup. A script without an
// entry gets an empty text, hence no lookupflag statement.
const QHash<QString, QString>& kerningLookupFlags() {
  // Made once, on first use; several exports may reach it at the same time.
  static const QHash<QString, QString> table = [] {
    QHash<QString, QString> t{
        {"latn", "\tlookupflag IgnoreMarks;\n"},
        {"DFLT", "\tlookupflag IgnoreMarks;\n"},
        {"cyrl", "\tlookupflag IgnoreMarks;\n"},
        {"arab", "\t#script arab;\n\t\tlookupflag IgnoreMarks RightToLeft;\n"},
        {"hebr", "\t\t#script hebr;\n\t\t#language IWR exclude_dflt;\n\t\tlookupflag IgnoreMarks RightToLeft;\n"},
        {"nko", "\tlookupflag IgnoreMarks RightToLeft;\n"},
        {"syrc", "\tlookupflag IgnoreMarks RightToLeft;\n"},
        {"thai", "\tlookupflag IgnoreMarks;\n"},
        {"lao", "\tlookupflag IgnoreMarks;\n"},
        {"mymr", "\tlookupflag IgnoreMarks;\n\t#script mymr;\n"},
        {"khmr", "\tlookupflag IgnoreMarks;\n"},
        {"dev2", "\tscript dev2;\n\t\tlookupflag IgnoreMarks;\n"},
        {"knda", ""},
        {"geor", "\tlookupflag IgnoreMarks;\n"},
    };
    for (const QString& script : VADuvivoVeze::indicScripts()) {
      const QString tag = VADuvivoVeze::scriptAbbreviations().value(script);
      // A tag listed above keeps its own text, even an empty one like that of knda; only the
      // remaining Indic tags get the common flag.
      if (!tag.isEmpty() && !t.contains(tag)) t.insert(tag, QStringLiteral("\t\tlookupflag IgnoreMarks;\n"));
    }
    return t;
  }();
  return table;
}

// Decides between the two features: writeFeatureKerning writes the scripts in this set into dist
// and leaves them out of kern, so that no script's pairs are applied by both.
const QSet<QString>& distanceKerningScripts() {
  static const QSet<QString> set = [] {
    QSet<QString> s;
    for (const char* tag :
         {"beng", "deva", "gujr", "guru", "knda", "mlym", "orya", "taml", "telu", "sinh", "khmr", "mymr",
          "buhd", "hano", "tglg", "tagb", "limb", "tale", "bugi", "khar", "sylo", "tfng", "bali", "cham",
          "kali", "lepc", "rjng", "saur", "sund", "egyp", "java", "kthi", "mtei", "lana", "tavt", "batk",
          "brah", "cakm", "shrd", "takr", "dupl", "gran", "khoj", "sind", "mahj", "modi", "hmng", "sidd",
          "tirh", "ahom", "mult", "bhks", "marc", "newa", "gonm", "soyo", "zanb"})
      s.insert(QString::fromLatin1(tag));
    // Devanagari's "dev2" is no tag of the list above: kerning it in kern as well as in dist
    // would apply it twice.
    s.unite(indicScriptNamesAndTags());
    return s;
  }();
  return set;
}

// Holds names and tags side by side, so that a script is found in whichever of the two forms the
// caller has.
const QSet<QString>& indicScriptNamesAndTags() {
  static const QSet<QString> set = [] {
    QSet<QString> s;
    for (const QString& script : VADuvivoVeze::indicScripts()) {
      s.insert(script);
      s.insert(VADuvivoVeze::scriptAbbreviations().value(script));
    }
    // A script without an abbreviation put an empty string into the set, which would make a
    // missing script pass for an Indic one.
    s.remove(QString());
    return s;
  }();
  return set;
}

// Numbers the exporting glyphs in font order. These positions stand in for glyph IDs in the flat
// pairs and in the size reckoning, and index positionNames_, positionTexts_ and, once makeGroups
// has run, positionScripts_. Glyphs left out here have no entry in id2Name_, so resolve answers
// nothing for their kerning keys.
VQKerningWriter::VQKerningWriter(const VQFont* font, VQFeatureContext* context) : font_(font), context_(context) {
  for (const auto& g : font_->vezozu()) {
    if (!g->exports() || g->name().isEmpty()) continue;
    if (!g->id().isEmpty()) id2Name_.insert(g->id(), g->name());
    // Of several glyphs with one name the first gives the position; the ids of the others still
    // lead to that name through id2Name_.
    if (!name2Glyph_.contains(g->name())) {
      name2Glyph_.insert(g->name(), g.get());
      glyphOrder_.insert(g->name(), int(positionNames_.size()));
      positionNames_.push_back(g->name());
      positionTexts_.push_back(g->name().toUtf8());
    }
  }
}

// Although const, this can lengthen the position tables: a name not yet known is put at the end.
// All the tables must grow together, since a position is used as an index into each of them.
int VQKerningWriter::position(const QString& name) const {
  if (const int* p = glyphOrder_.find(name)) return *p;
  // Only reached for names that are no exporting glyph's.
  const int p = int(positionNames_.size());
  glyphOrder_.insert(name, p);
  positionNames_.push_back(name);
  positionTexts_.push_back(name.toUtf8());
  // Filled up to the new length first, as the table is still empty when makeGroups has not run;
  // positions without a script hold a null pointer.
  positionScripts_.resize(positionNames_.size(), nullptr);
  positionScripts_.back() = key2Scripts_.find(name);
  return p;
}

// Adds the glyph to the group and settles the group's script. The first member with a key decides,
// except that punctuation takes a Greek or Cyrillic group over to its own key, or to latn when it
// has none. With a cyrl letter first and a scriptless comma next, the group turns from cyrl to
// latn, and later cyrl letters leave it there. An empty id means no group on that side.
bool VQKerningWriter::addGlyphToGroup(const VQGlyph& glyph, const QString& groupId, platform::Error* error) {
  if (groupId.isEmpty()) return true;
  if (!checkValidGroupName(groupId, glyph.name(), error)) return false;
  QString key = kerningScriptKey(glyph);
  QStringList& members = groups_[groupId];
  const QString recorded = key2Scripts_.value(groupId);
  const bool punctuation = glyph.category() == QLatin1String("Punctuation");
  if (key.isEmpty() && punctuation && isGreekOrCyrillic(recorded)) key = kLatn;
  if (!key.isEmpty()) {
    if (recorded.isEmpty() || (isGreekOrCyrillic(recorded) && punctuation)) key2Scripts_.insert(groupId, key);
  }
  members << glyph.name();
  return true;
}

// Has to run before classify, classDefinitions and the lookup writers, which all read groups_ and
// key2Scripts_. It starts afresh on each call and stops at the first group name that is not valid,
// leaving the tables partly filled.
bool VQKerningWriter::makeGroups(platform::Error* error) {
  groups_.clear();
  key2Scripts_.clear();
  for (const auto& g : font_->vezozu()) {
    // Glyphs whose names start with a dot join no group and get no script, though the constructor
    // has given them a position.
    if (!g->exports() || g->name().startsWith(u'.')) continue;
    const QString key = kerningScriptKey(*g);
    if (!key.isEmpty() && !key2Scripts_.contains(g->name())) key2Scripts_.insert(g->name(), key);
    // Horizontal and vertical groups share one table, so the same writer serves kern, dist and
    // vkrn.
    for (const QString& id : {g->leftKerningGroupId(), g->rightKerningGroupId(), g->topKerningGroupId(),
                              g->bottomKerningGroupId()})
      if (!addGlyphToGroup(*g, id, error)) return false;
  }
  // key2Scripts_ holds still from here on, so pointers into it stay good.
  positionScripts_.clear();
  for (const QString& name : positionNames_) positionScripts_.push_back(key2Scripts_.find(name));
  return true;
}

// Turns a kerning key into the name used in feature code: a group key stays as it is, a glyph id
// becomes the glyph's name. Empty means the side has nothing to write, be it a group without
// members or a glyph that does not export; callers skip such pairs.
QString VQKerningWriter::resolve(const QString& key) const {
  if (key.startsWith(QLatin1String("@MMK_"))) return groups_.value(key).isEmpty() ? QString() : key;
  return id2Name_.value(key);
}

// The side's own script, or else that of the group the glyph kerns with: the left glyph of a pair
// touches its neighbour with its right side, hence the right group for left and the left group for
// right.
QString VQKerningWriter::scriptOf(const QString& side, bool left) const {
  QString s = key2Scripts_.value(side);
  if (s.isEmpty() && !side.startsWith(QLatin1String("@MMK_")))
    if (const VQGlyph* g = font_->glyphForName(side))
      s = key2Scripts_.value(left ? g->rightKerningGroupId() : g->leftKerningGroupId());
  // Math answers as no script, which lets the other side of the pair choose the script in
  // classify.
  return s == QLatin1String("math") ? QString() : s;
}

// Sorts the kerning into pairs that can be written by class and pairs that must be spelled out
// glyph by glyph. Two groups make a class pair. A group with a glyph makes one only if that glyph
// has no group on the facing side; otherwise it is an exception to the glyph's group and is spread
// over the members. Two glyphs make a flat pair. Both results are filed by script, and a null
// table leaves them as they were.
void VQKerningWriter::classify(const VQKerningTable* table, ClassPairs* classPairs, FlatPairs* flatPairs) const {
  if (!table) return;
  // The feature code follows the keys' sorted order, whatever order the document keeps.
  const QMap<QString, QMap<QString, double>> sorted = VQSortedKerning(*table);
  const auto* kerning = &sorted;
  // What the loops need of a right side, looked up once per kerning key rather than once per pair.
  struct Right {
    QString name;  // empty: the key names nothing that exports
    bool group = false;
    QString script;
    const VQGlyph* glyph = nullptr;
    int position = -1;  // of a glyph
    std::vector<std::tuple<int, const VQGlyph*>> members;
  };
  // Keyed by the kerning key, not the resolved name; keys that resolve to nothing are kept too,
  // with an empty name, so they are not looked up again. References into the map outlive later
  // insertions, which the loop below relies on.
  std::unordered_map<QString, Right, VQFastStringHash> rights;
  const auto rightSide = [&](const QString& key) -> const Right& {
    auto [it, added] = rights.try_emplace(key);
    if (!added) return it->second;
    Right& r = it->second;
    r.name = resolve(key);
    if (r.name.isEmpty()) return r;
    r.group = r.name.startsWith(QLatin1String("@MMK_"));
    r.script = scriptOf(r.name, false);
    if (r.group) {
      for (const QString& member : groups_.value(r.name)) r.members.emplace_back(position(member), name2Glyph_.value(member));
    } else {
      r.glyph = name2Glyph_.value(r.name);
      r.position = position(r.name);
    }
    return r;
  };
  for (auto l = kerning->cbegin(); l != kerning->cend(); ++l) {
    const QString left = resolve(l.key());
    if (left.isEmpty()) continue;
    const bool leftGroup = left.startsWith(QLatin1String("@MMK_"));
    const QString leftScript = scriptOf(left, true);
    const QStringList leftMembers = leftGroup ? groups_.value(left) : QStringList();
    // A group is judged by its first member: that glyph gives the category under which the whole
    // row is filed.
    const VQGlyph* leftGlyph = font_->glyphForName(leftGroup ? leftMembers.value(0) : left);
    const VQGlyph* lg = leftGroup ? nullptr : name2Glyph_.value(left);
    std::vector<std::tuple<int, const VQGlyph*>> leftMemberGlyphs;
    for (const QString& member : leftMembers) leftMemberGlyphs.emplace_back(position(member), name2Glyph_.value(member));
    const int leftPosition = leftGroup ? -1 : position(left);
    const QString category = categoryOf(leftGlyph);
    const bool punctuation = category == QLatin1String("Punctuation");
    // The entries of the current script: the left's class-pair row and its flat pairs by left.
    QString cachedScript;
    VQOrderedDict<double>* row = nullptr;
    ScriptFlatPairs* byLeft = nullptr;
    for (auto r = l.value().cbegin(); r != l.value().cend(); ++r) {
      const Right& side = rightSide(r.key());
      const QString& right = side.name;
      if (right.isEmpty()) continue;
      const double value = r.value();
      // The left side's script counts first, then the right's, then DFLT. A period without a
      // script before a cyrl group is thus first cyrl, and then latn, because its category is
      // punctuation.
      QString script = leftScript;
      if (script.isEmpty()) script = side.script;
      if (script.isEmpty()) script = kDFLT;
      if (punctuation && isGreekOrCyrillic(script)) script = kLatn;
      // The row and the flat pairs are kept only while the script stays the same. In between,
      // classPairs is changed through this row alone, so the pointer holds.
      if (!row || script != cachedScript) {
        cachedScript = script;
        row = &(*classPairs)[script][category][left];  // made even when the pair ends up flat; pruned below
        byLeft = nullptr;
      }
      if (leftGroup && side.group) {
        // Class pairs under 0.1 in either direction are taken as no kerning: 0.05 is dropped here.
        // The exceptions below have no such limit, since a zero there has to undo a group's value.
        if (std::fabs(value) >= 0.1) (*row)[right] = value;
      } else if (leftGroup) {
        const VQGlyph* rightGlyph = side.glyph;
        if (!rightGlyph) continue;
        // A glyph without a left group belongs to no other right class, so it can stand in the
        // class matrix as a class of its own. One that has a group would fall into two classes.
        if (rightGlyph->leftKerningGroup().isEmpty()) {
          (*row)[right] = value;
          continue;
        }
        if (!byLeft) byLeft = &(*flatPairs)[script];
        // The exception is written out for each member of the left group. A group of 8 with one
        // glyph gives up to 8 flat pairs, less those between letters of different scripts.
        for (const auto& [memberPosition, memberGlyph] : leftMemberGlyphs)
          if (!crossScriptLetters(memberGlyph, rightGlyph)) byLeft->insertIfAbsent(memberPosition, side.position, value);
      } else if (side.group) {
        // The mirror case: a left glyph without a right group gets a class row of its own, one
        // with a group has the right group's members spelled out.
        if (lg && lg->rightKerningGroup().isEmpty()) {
          (*row)[right] = value;
          continue;
        }
        if (!byLeft) byLeft = &(*flatPairs)[script];
        for (const auto& [memberPosition, memberGlyph] : side.members)
          if (!crossScriptLetters(lg, memberGlyph)) byLeft->insertIfAbsent(leftPosition, memberPosition, value);
      } else {
        const VQGlyph* rightGlyph = side.glyph;
        if (category == QLatin1String("Letter") && rightGlyph && rightGlyph->category() == QLatin1String("Letter") &&
            leftScript != key2Scripts_.value(right))
          continue;
        if (!byLeft) byLeft = &(*flatPairs)[script];
        // A pair named glyph by glyph is set outright, while values spread from a group only fill
        // gaps, so the particular pair holds whichever of them comes first in the sorted keys.
        byLeft->set(leftPosition, side.position, value);
      }
    }
  }
  // Rows are created before it is known whether the pair needs one; taking the empty ones out
  // keeps the script lists, the counts and the empty() tests true to what will be written.
  classPairs->prune();
  flatPairs->prune();
}

// Spells every pair out as glyph names for a table that knows no classes: groups of 10 and 12
// members give up to 120 entries. Values stay as the document has them, unrounded, and a null
// table gives an empty list.
QVariantList VQKerningWriter::flatKerningPairs(const VQKerningTable* table) const {
  // A later pair replaces an earlier one in the kern table, so group pairs come first and glyph
  // exceptions last, as GPOS lets the exceptions win whatever the order of the glyph ids.
  QVariantList bySpecificity[3];  // pairs of two groups, of one group, of two vezozu
  if (!table) return {};
  const QMap<QString, QMap<QString, double>> sorted = VQSortedKerning(*table);
  const auto* kerning = &sorted;
  const auto isGroup = [](const QString& key) { return key.startsWith(QLatin1String("@MMK_")); };
  const auto members = [&](const QString& key) -> QStringList {
    if (isGroup(key)) return groups_.value(key);
    const QString name = id2Name_.value(key);
    return name.isEmpty() ? QStringList() : QStringList{name};
  };
  for (auto l = kerning->cbegin(); l != kerning->cend(); ++l) {
    const QStringList lefts = members(l.key());
    if (lefts.isEmpty()) continue;
    for (auto r = l.value().cbegin(); r != l.value().cend(); ++r) {
      const QStringList rights = members(r.key());
      // The index counts the sides that are single glyphs: 0 for two groups, 1 for a group with a
      // glyph, 2 for two glyphs, which puts the most particular pairs last.
      QVariantList& list = bySpecificity[int(!isGroup(l.key())) + int(!isGroup(r.key()))];
      for (const QString& a : lefts) {
        const VQGlyph* ga = font_->glyphForName(a);
        for (const QString& b : rights)
          if (!crossScriptLetters(ga, font_->glyphForName(b))) list << QVariant(QVariantList{a, b, r.value()});
      }
    }
  }
  return bySpecificity[0] + bySpecificity[1] + bySpecificity[2];
}

// A name without a script counts everywhere; one with a script only when that script is among the
// active ones.
bool VQKerningWriter::counts(const QString& second, const QStringList& active) const {
  const QString* script = key2Scripts_.find(second);
  return !script || active.contains(*script);
}

unsigned VQKerningWriter::countPairs(const ClassPairs& classPairs, const QStringList& active) const {
  unsigned n = 0;
  for (const QString& s : active)
    if (const auto* categories = classPairs.find(s))
      for (const auto& [category, lefts] : categories->items)
        for (const auto& [left, rights] : lefts.items)
          if (counts(left, active)) ++n;
  return n;
}

unsigned VQKerningWriter::countPairs(const FlatPairs& flatPairs, const QStringList& active) const {
  unsigned n = 0;
  for (const QString& s : active)
    if (const auto* flat = flatPairs.find(s))
      for (const auto& pair : flat->pairs) {
        // The pointers set up by makeGroups spare a search by name for each pair. Null means the
        // right glyph has no script, and such a pair counts with any script.
        const QString* script = size_t(pair.right) < positionScripts_.size() ? positionScripts_[size_t(pair.right)] : nullptr;
        if (!script || active.contains(*script)) ++n;
      }
  return n;
}

// The glyph positions behind one side, for the size reckoning: a single glyph is itself, a group
// its members in group order, an unknown group nothing.
std::vector<int> VQKerningWriter::sideGlyphs(const QString& side) const {
  if (!side.startsWith(QLatin1String("@MMK_"))) return {position(side)};
  std::vector<int> ids;
  if (const QStringList* members = groups_.find(side))
    for (const QString& m : *members) ids.push_back(position(m));
  return ids;
}

// Writes one lookup holding the pairs of all active scripts, flat pairs before class pairs. It
// writes nothing and still answers true when there are no pairs. The first lookup opens the
// feature; closing it is left to the caller, who can tell from *written whether it was opened.
// False means *error is filled, with the lookup left unfinished in out.
bool VQKerningWriter::writeKerningLookup(QByteArray& out, const ClassPairs& classPairs, const FlatPairs& flatPairs,
                                         const QStringList& active, const QString& feature, WrittenLookups* written,
                                         platform::Error* error) {
  if (active.isEmpty()) return true;
  const unsigned classCount = countPairs(classPairs, active), flatCount = countPairs(flatPairs, active);
  if (classCount + flatCount > 8000) context_->useExtension = true;
  if (classCount == 0 && flatCount == 0) return true;
  if (written->isEmpty()) out += "\nfeature " + feature.toUtf8() + " {\n";
  QStringList classScripts;
  for (const QString& s : active)
    if (classPairs.find(s)) classScripts << s;
  const QString first = active.first();
  // The lookup is named after the first active script and recorded under that one alone: latn and
  // cyrl together give kern_latn.
  const QString name = feature + u'_' + QString(first).remove(u'~');
  (*written)[first] << QStringLiteral("lookup ") + name;
  // The pairs go to `body` first: whether the lookup must be an extension lookup is known only
  // once the size of its subtables is.
  QByteArray body = kerningLookupFlags().value(first).toUtf8();
  long lookupBytes = 0;
  // A function rather than a text, because useExtension can still change while the pairs are
  // gathered; the line must be made at the moment it is written.
  const auto opening = [&] {
    return context_->useExtension ? "\tlookup " + name.toUtf8() + " useExtension {\n" : "\tlookup " + name.toUtf8() + " {\n";
  };

  const auto appendPair = [](QByteArray& to, QByteArrayView a, QByteArrayView b, long v, bool rtl) {
    const QByteArray n = QByteArray::number(qlonglong(v));
    to += "\t\tpos ";
    to += a;
    to += ' ';
    to += b;
    to += ' ';
    // From right to left the glyph has to be shifted as well as its advance changed, so the value
    // stands in both fields: -50 becomes <-50 0 -50 0>. That is why the sizes below take 4 value
    // bytes for such scripts and 2 for the others.
    if (rtl) {
      to += '<';
      to += n;
      to += " 0 ";
      to += n;
      to += " 0>;\n";
    } else {
      to += n;
      to += ";\n";
    }
  };
  const auto pairLine = [&](const QString& a, const QString& b, long v, bool rtl) {
    QByteArray line;
    appendPair(line, a.toUtf8(), b.toUtf8(), v, rtl);
    return line;
  };
  // Each side's positions are gathered once per lookup. rowRights keeps pointers to these lists,
  // which stay good as the map grows, since an unordered_map does not move its elements.
  std::unordered_map<QString, std::vector<int>, VQFastStringHash> glyphsOfSide;
  const auto glyphsOf = [&](const QString& side) -> const std::vector<int>& {
    auto it = glyphsOfSide.find(side);
    if (it == glyphsOfSide.end()) it = glyphsOfSide.emplace(side, sideGlyphs(side)).first;
    return it->second;
  };

  // The flat pairs of all scripts come before any class pairs. A class subtable that covers the
  // left glyph ends the search, so an exception standing after it would never be reached.
  for (const QString& s : active) {
    const bool rtl = VADuvivoVeze::isRTLScript(s);
    const auto* flat = flatPairs.find(s);
    if (!flat) continue;
    VQPairSubtableSize size(rtl ? 4 : 2);
    unsigned counter = 0;
    // Lefts and rights in glyph order.
    std::vector<const ScriptFlatPairs::Pair*> sorted;
    sorted.reserve(flat->pairs.size());
    for (const auto& pair : flat->pairs) sorted.push_back(&pair);
    // The loop below takes neighbouring entries with the same left as one pair set, so the pairs
    // of a left glyph have to stand together.
    std::sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) {
      return ScriptFlatPairs::key(a->left, a->right) < ScriptFlatPairs::key(b->left, b->right);
    });
    // One pair set never outgrows a subtable: the pairs of a left glyph with more than that
    // many go into several.
    const long pairsPerSet = (kSubtableBytes - 64) / size.pairRecordBytes();
    QByteArray row;
    long rowPairs = 0;
    // Puts the gathered pairs of one left glyph into the current subtable, or into a new one if
    // they would outgrow it. The break is written before the row, and the sizes start again with
    // this row alone. Without the hadPairs test an oversized first row would leave an empty
    // subtable before it. With no pairs waiting it does nothing, as when a full set has just been
    // flushed.
    const auto endRow = [&](int left) {
      if (rowPairs == 0) return;
      const long before = size.format1Bytes();
      const bool hadPairs = !size.empty();
      size.addPairSet(left, rowPairs);
      if (hadPairs && size.format1Bytes() > kSubtableBytes) {
        body += "\tsubtable;\n";
        lookupBytes += before;
        size.clear();
        size.addPairSet(left, rowPairs);
      }
      body += row;
      row.clear();
      rowPairs = 0;
    };
    for (size_t i = 0; i < sorted.size();) {
      const int left = sorted[i]->left;
      for (; i < sorted.size() && sorted[i]->left == left; ++i) {
        const double v = sorted[i]->value;
        // The limit keeps values within a signed 16-bit field. Zero is written on purpose: it is
        // how an exception switches off the kerning of its groups. A larger value ends the export
        // with the pair named, or is passed over when the caller gave no error to fill.
        if (std::fabs(static_cast<float>(v)) < 32000) {
          appendPair(row, positionTexts_[size_t(left)], positionTexts_[size_t(sorted[i]->right)], roundedValue(v), rtl);
          ++counter;
          if (++rowPairs == pairsPerSet) endRow(left);
        } else if (error) {
          // What was gathered so far, the current row included, still goes to out, which the
          // caller writes to the file on failure.
          out += opening() + body + row;
          return platform::setError(
              error, platform::kMorvaneErrorDomain, 126,
              QCoreApplication::translate("VQExportInstanceOperation", "There is an invalid kern value (%1) for the pair \"%2\":\"%3\"")
                  .arg(roundedValue(v))
                  .arg(positionNames_[size_t(left)], positionNames_[size_t(sorted[i]->right)]),
              QCoreApplication::translate("VQExportInstanceOperation", "Please check your kerning."));
        }
      }
      endRow(left);
      // Looked at only between left glyphs, so a subtable can go past 15000 pairs by the rest of
      // one glyph's pairs, but a row is not cut by this limit.
      if (counter > 15000) {
        body += "\tsubtable;\n";
        lookupBytes += size.format1Bytes();
        size.clear();
        counter = 0;
      }
    }
    // Parts the flat pairs from what follows. When the loop has just broken the subtable, counter
    // is 0 and a second break is not needed.
    if (classCount != 0 && counter != 0) body += "\tsubtable;\n";
    lookupBytes += size.format1Bytes();
  }

  for (const QString& s : active) {
    const bool rtl = VADuvivoVeze::isRTLScript(s);
    const auto* categories = classPairs.find(s);
    if (!categories) continue;
    // Within a script a left side has just one category, so ending the subtable with the category
    // never cuts a left side's row in two. It also keeps the matrix small, as each category only
    // carries the right classes it uses.
    for (const auto& [category, lefts] : categories->items) {
      unsigned counter = 0;
      VQPairSubtableSize size(rtl ? 4 : 2);
      const auto endSubtable = [&] {
        body += "\tsubtable;\n";
        lookupBytes += size.format2Bytes();
        size.clear();
        counter = 0;
      };
      std::vector<const std::vector<int>*> rowRights;
      for (const auto& [left, rights] : lefts.items) {
        QByteArray lines;
        VQStringSet rowRightNames;
        std::vector<QString> names;
        rowRights.clear();
        unsigned taken = 0;
        for (const auto& [right, value] : rights.items) {
          const QString rs = key2Scripts_.value(right);
          // A right side is kept if it has no script, if either side is DFLT, or if its script has
          // class pairs in this same lookup. With latn and cyrl active, a grek right group is
          // dropped from a latn row.
          if (!(rs.isEmpty() || s == kDFLT || rs == kDFLT || classScripts.contains(rs))) continue;
          ++taken;
          const float v = static_cast<float>(value);
          // The fraction is cut off for this test: 0.9 counts as zero and is dropped, although
          // rounding would make it 1, while 1.6 is written as 2. A zero needs no line, as an unset
          // matrix cell already means no kerning. Values from 32000 up are left out too.
          if (std::fabs(v) < 32000 && std::trunc(v) != 0) {
            lines += pairLine(left, right, roundedValue(value), rtl);
            if (rowRightNames.insert(right).second) {
              names.push_back(right);
              rowRights.push_back(&glyphsOf(right));
            }
          }
        }
        // A row goes into a subtable whole: once a class subtable covers the left glyph, later
        // subtables are not tried, so the second half of a split row would have no effect.
        if (!lines.isEmpty()) {
          // The row goes into the current subtable unless that would outgrow it.
          const long before = size.format2Bytes();
          const bool hadRows = !size.empty();
          size.addClassRow(glyphsOf(left), names, rowRights);
          // The row is added first and measured after. If it does not fit, the subtable is closed
          // at the size it had before, and the row is reckoned anew in the next one, where its
          // classes are numbered from the start.
          if (hadRows && size.format2Bytes() > kSubtableBytes) {
            body += "\tsubtable;\n";
            lookupBytes += before;
            size.clear();
            counter = 0;
            size.addClassRow(glyphsOf(left), names, rowRights);
          }
        }
        body += lines;
        counter += taken;
        // Besides the size limit, a subtable ends after the row that takes it past 2000 pairs.
        if (!rights.items.empty() && counter > 2000) endSubtable();
      }
      // Closes the category's last subtable, so that the next category or script starts its own.
      // The counter is 0 if the loop has just done so, which avoids two breaks in a row.
      if (counter != 0) endSubtable();
      lookupBytes += size.format2Bytes();
    }
  }
  // Plain lookups reach their subtables, coverages and class definitions through 16-bit offsets
  // that span every plain subtable the compiler writes before them: past the budget the lookup,
  // and every later one, becomes an extension lookup.
  if (!context_->useExtension && context_->plainLookupBytes + lookupBytes > kPlainLookupBudget)
    context_->useExtension = true;
  // Only plain lookups use up the budget. With 30000 bytes spent, a lookup of 12000 would reach
  // 42000, past 40000, so it becomes an extension lookup and the sum stays at 30000.
  if (!context_->useExtension) context_->plainLookupBytes += lookupBytes;
  out += opening();
  out += body;
  out += "\t} " + name.toUtf8() + ";\n";
  return true;
}

// Adds the hand-written code of the given scripts after their generated lookups. Each script it
// handles gets an entry in *written, even one without lookups: that entry keeps the feature from
// being opened twice and tells the caller to close it.
void VQKerningWriter::writeCustomKerningLookup(QByteArray& out, const QMap<QString, QString>* custom,
                                               const QStringList& scripts, WrittenLookups* written,
                                               const QString& feature) const {
  if (!custom) return;
  for (const QString& script : scripts) {
    const QString code = custom->value(script);
    // Fewer than three characters, such as a leftover line end, are taken as no code.
    if (code.size() < 3) continue;
    if (written->isEmpty()) out += "\nfeature " + feature.toUtf8() + " {\n";
    if (!code.contains(QLatin1String("lookup "))) {
      // Plain rules are wrapped in a lookup of their own, such as kernCustom_latn, so that they
      // can be registered by name like the generated ones. All three texts go in with one arg
      // call, so a "%1" inside the code itself is not replaced.
      out += QStringLiteral("\tlookup %1Custom_%2 {\n%3\n\t} %1Custom_%2;\n").arg(feature, script, code).toUtf8();
      (*written)[script] << QStringLiteral("lookup %1Custom_%2").arg(feature, script);
    } else {
      // Kern code naming lookups of its own carries language statements: the kern feature writes
      // it under its script where it registers the script's lookups (a script may be named only
      // once there); written here, several scripts' languages would follow one another unscoped.
      if (feature != QLatin1String("kern") || script == kDFLT) out += code.toUtf8() + "\n";
      (*written)[script];
    }
  }
}

// One line for each group that has members, sorted by name so that the text does not depend on the
// order of the table. Empty groups are left out, as they are by resolve, so no pair line names a
// class that is not defined here.
QByteArray VQKerningWriter::classDefinitions() const {
  QStringList ids = groups_.keys();
  std::sort(ids.begin(), ids.end());
  QByteArray text;
  for (const QString& id : ids) {
    const QStringList& members = *groups_.find(id);
    if (!members.isEmpty()) text += id.toUtf8() + " = [ " + members.join(u' ').toUtf8() + " ];\n";
  }
  return text;
}

// Builds the groups, sorts the horizontal pairs, and writes the class definitions, kern and dist,
// then hands over the flat pairs if asked, and last writes the vertical kerning. Text gathers in
// out and reaches the file in pieces, whose order must be kept. Without a font or master there is
// nothing to write, which counts as success.
bool VQFeatureFileWriter::writeFeatureKerning(QIODevice& file, platform::Error* error) {
  if (!font_ || !fontMaster_) return true;
  // The font's setting fixes the starting point either way; writeKerningLookup can still switch
  // extension lookups on when the pairs or bytes grow too many.
  if (const QVariant v = font_->customValueForKey(QStringLiteral("Use Extension Kerning")); v.isValid())
    context.useExtension = v.toBool();
  VQKerningWriter k(font_, &context);
  if (!k.makeGroups(error)) return false;
  QByteArray out;
  // What was written before a failure stays in the file.
  const auto fail = [&] {
    file.write(out);
    return false;
  };
  const QString masterId = fontMaster_->id();
  const VQKerningTable* horizontal = font_->masterKerning(masterId, 0);
  VQKerningWriter::ClassPairs classPairs;
  VQKerningWriter::FlatPairs flatPairs;
  k.classify(horizontal, &classPairs, &flatPairs);
  const QByteArray definitions = k.classDefinitions();
  out += definitions;

  // The parameter may be a list or a single text; both are brought to one string, in which the
  // feature tags are then searched.
  const QString removed = instance_ ? [&] {
    const QVariant v = instance_->customValueForKey(QStringLiteral("Remove Features"));
    return v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList ? v.toStringList().join(u' ')
                                                                                       : v.toString();
  }() : QString();
  const bool writeKern = !removed.contains(QLatin1String("kern"));
  const bool writeDist = !removed.contains(QLatin1String("dist"));
  const std::optional<QMap<QString, QString>> customKern = customFeaturePerScript(QStringLiteral("kern"));
  const std::optional<QMap<QString, QString>> customDist = customFeaturePerScript(QStringLiteral("dist"));
  const QMap<QString, QString>* kernCode = customKern && !customKern->isEmpty() ? &*customKern : nullptr;
  const QMap<QString, QString>* distCode = customDist && !customDist->isEmpty() ? &*customDist : nullptr;

  if (!classPairs.empty() || !flatPairs.empty() || kernCode || distCode) {
    QStringList allScripts;
    // Keeps the order in which scripts are first met: those with class pairs, then those with flat
    // pairs only, then those with nothing but kern code. The lookups outside the European ones
    // follow this order.
    const auto addScript = [&](const QString& s) {
      if (!allScripts.contains(s)) allScripts << s;
    };
    for (const auto& item : classPairs.items) addScript(item.first);
    for (const auto& item : flatPairs.items) addScript(item.first);
    if (kernCode)
      for (const QString& s : kernCode->keys()) addScript(s);
    const QSet<QString>& distScripts = distanceKerningScripts();
    QStringList kernScripts;
    for (const QString& s : allScripts)
      if (!distScripts.contains(s)) kernScripts << s;

    if (writeKern) {
      VQKerningWriter::WrittenLookups written;
      // Taken out and put back at the end, so that Hebrew's lookup follows those of all other
      // scripts in kern.
      if (kernScripts.removeOne(QStringLiteral("hebr"))) kernScripts << QStringLiteral("hebr");
      const auto lookupWithCustom = [&](const QStringList& scripts) {
        if (!k.writeKerningLookup(out, classPairs, flatPairs, scripts, QStringLiteral("kern"), &written, error))
          return false;
        k.writeCustomKerningLookup(out, kernCode, scripts, &written, QStringLiteral("kern"));
        return true;
      };
      if (kernScripts.removeOne(kDFLT) && !lookupWithCustom({kDFLT})) return fail();
      // Latin, Cyrillic and Greek share one lookup, which lets class pairs between them survive
      // the script test there. An empty list is fine: both writers then do nothing.
      QStringList european;
      for (const char* s : {"latn", "cyrl", "grek"})
        if (kernScripts.removeOne(QString::fromLatin1(s))) european << QString::fromLatin1(s);
      if (!lookupWithCustom(european)) return fail();
      for (const QString& s : kernScripts)
        if (!lookupWithCustom({s})) return fail();
      if (!written.isEmpty()) {
        // The registering call writes straight to the file, so the lookups gathered so far have to
        // be there first; out then starts empty for the rest of the feature.
        file.write(out);
        out.clear();
        writeRegisterLookupsWithScript(file, written, kernCode);
        // Code of a script without kerning that names lookups of its own (an opened font's
        // contextual kerning) was written where the lookups are, which registers it for the
        // default script only: it is registered under its script too.
        if (kernCode)
          for (auto it = kernCode->begin(); it != kernCode->end(); ++it)
            if (it.key() != kDFLT && written.contains(it.key()) && written.value(it.key()).isEmpty() &&
                it.value().size() >= 3 && it.value().contains(QLatin1String("lookup ")))
              out += "\tscript " + it.key().toUtf8() + ";\n" + it.value().toUtf8() + "\n";
        out += "} kern;\n";
      }
    }
    if (writeDist) {
      VQKerningWriter::WrittenLookups written;
      const QString dev2 = QStringLiteral("dev2");
      // Default code goes first, while the feature has not yet named a script, so that it is not
      // read as belonging to one.
      k.writeCustomKerningLookup(out, distCode, {kDFLT}, &written, QStringLiteral("dist"));
      if (allScripts.contains(dev2)) {
        if (!k.writeKerningLookup(out, classPairs, flatPairs, {dev2}, QStringLiteral("dist"), &written, error)) return fail();
        k.writeCustomKerningLookup(out, distCode, {dev2}, &written, QStringLiteral("dist"));
      }
      for (const QString& s : allScripts) {
        if (s == dev2 || !distScripts.contains(s)) continue;
        if (!k.writeKerningLookup(out, classPairs, flatPairs, {s}, QStringLiteral("dist"), &written, error)) return fail();
        k.writeCustomKerningLookup(out, distCode, {s}, &written, QStringLiteral("dist"));
      }
      if (written.contains(dev2)) {
        const QStringList languages = VQFeatureGenerator::sharedManager().devaLanguages(font_);
        // The statements that call the lookups recorded for dev2, such as "lookup dist_dev2;".
        // They are repeated under deva and the languages, so that the older tag reaches the same
        // kerning without a second copy of the pairs.
        QByteArray refs;
        for (const QString& r : written.value(dev2)) refs += "\t" + r.toUtf8() + ";\n";
        for (const QString& l : languages) out += "\tlanguage " + l.toUtf8() + ";\n" + refs;
        out += "\n\tscript deva;\n" + refs;
        for (const QString& l : languages) out += "\tlanguage " + l.toUtf8() + ";\n" + refs;
      }
      // The code of a script that has no dist kerning is kept too, under its script: the dist
      // feature of an opened font can position a script that has no kerning at all.
      if (distCode)
        for (auto it = distCode->begin(); it != distCode->end(); ++it) {
          if (it.key() == kDFLT || written.contains(it.key()) || it.value().size() < 3) continue;
          if (written.isEmpty()) out += "\nfeature dist {\n";
          // The entry must exist before the call below: with written still empty,
          // writeCustomKerningLookup would open the dist feature a second time, after the script
          // statement.
          written[it.key()];
          out += "\tscript " + it.key().toUtf8() + ";\n";
          k.writeCustomKerningLookup(out, distCode, {it.key()}, &written, QStringLiteral("dist"));
        }
      if (!written.isEmpty()) out += "} dist;\n";
    }
  }

  if (context.saveTTF) {
    QVariant writeTable = instance_ ? instance_->customValueForKey(QStringLiteral("Write Kern Table")) : QVariant();
    // The instance's setting wins, even when it says no; the font's is asked only if the instance
    // has none.
    if (!writeTable.isValid()) writeTable = font_->customValueForKey(QStringLiteral("Write Kern Table"));
    if (writeTable.toBool()) {
      context.flatKerningPairs = k.flatKerningPairs(horizontal);
      // Set even if the list came out empty, so an empty result can be told from one that was
      // never made.
      context.flatKerningPairsSet = true;
    }
  }

  VQKerningWriter::ClassPairs vClassPairs;
  VQKerningWriter::FlatPairs vFlatPairs;
  // Vertical kerning goes through the same sorting into tables of its own, so its pairs never mix
  // with those of kern and dist.
  k.classify(font_->masterKerning(masterId, 1), &vClassPairs, &vFlatPairs);
  if (!vClassPairs.empty() || !vFlatPairs.empty()) {
    out += definitions;
    QStringList scripts;
    for (const auto& item : vClassPairs.items) scripts << item.first;
    for (const auto& item : vFlatPairs.items)
      if (!scripts.contains(item.first)) scripts << item.first;
    std::sort(scripts.begin(), scripts.end());
    VQKerningWriter::WrittenLookups written;
    // Each script gets its own vkrn lookup here, the European ones too, and no hand-written code
    // is added: latn and cyrl give vkrn_latn and vkrn_cyrl.
    for (const QString& s : scripts)
      if (!k.writeKerningLookup(out, vClassPairs, vFlatPairs, {s}, QStringLiteral("vkrn"), &written, error)) return fail();
    if (!written.isEmpty()) out += "} vkrn;\n";
  }
  file.write(out);
  return true;
}

}  // namespace morvane::features
