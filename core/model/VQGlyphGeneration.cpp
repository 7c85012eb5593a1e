/*
 * Turns typed glyph entries into new glyphs and reports how they would clash with a font. check()
 * drives the work: expandEntries resolves ranges into names, newGlyphWithName builds a detached
 * glyph for each, and the results are compared with the font by name and by Unicode value. It
 * doesn't add the glyphs to the font; they stay in the CheckResult, with an error that offers
 * choices when there are clashes. The glyph database supplies code points, preferred names and
 * other glyph data along the way.
 */
#include "core/model/VQGlyphGeneration.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>

#include "core/glyphdata/VADuvivoVeze.h"
#include "core/glyphdata/VQGlyphNameRule.h"
#include "core/glyphdata/VQGlyphNaming.h"
#include "core/model/VQModel.h"

namespace VQGlyphGeneration {

// Values up to FFFF are padded to four digits, larger ones are not: 0x41 gives "uni0041" and
// 0x1F600 gives "u1F600". Only the digits are put in upper case, so the prefix stays lower case.
QString generatedName(char32_t c) {
  if (c <= 0xFFFF) return QStringLiteral("uni") + QStringLiteral("%1").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
  return QStringLiteral("u") + QString::number(uint(c), 16).toUpper();
}

namespace {

// Gives no value when the name is unknown, has no Unicode value, or has one that does not parse as
// hexadecimal.
std::optional<char32_t> codePointOfName(const VADuvivoVeze& database, const QString& name) {
  const std::shared_ptr<VQGlyphInfo> info = database.glyphInfoForName(name, VADuvivoVeze::Detail::Brief);
  if (!info || info->unicode().isEmpty()) return std::nullopt;
  char32_t c = 0;
  if (!glyphdata::parseHexText(info->unicode(), &c)) return std::nullopt;
  return c;
}

}  // namespace

// Returns false as soon as the limit would be passed, leaving in `names` what was gathered so far.
// Duplicates are kept.
bool expandEntries(const QStringList& entries, const VADuvivoVeze& database, size_t limit, QStringList* names) {
  names->clear();
  for (const QString& entry : entries) {
    if (entry.isEmpty() || entry == QLatin1String(" ")) continue;
    const qsizetype colon = entry.indexOf(u':');
    // Exactly one colon inside the entry makes a range; "a:b:c" is a name (and an invalid one).
    if (colon > 0 && colon < entry.size() - 1 && entry.indexOf(u':', colon + 1) < 0) {
      const auto s = codePointOfName(database, entry.left(colon));
      const auto e = codePointOfName(database, entry.mid(colon + 1));
      // A range with an unknown end, or one that runs backwards, is skipped without an error.
      if (!s || !e || *s > 0x10FFFE || *e > 0x10FFFE || *s > *e) continue;
      // Both ends count, so ends at 0x61 and 0x65 add five names. The size is tested before the
      // loop, so a huge range is refused without building its names.
      if (size_t(names->size()) + (*e - *s + 1) > limit) return false;
      for (char32_t c = *s; c <= *e; ++c) names->append(generatedName(c));
      continue;
    }
    if (size_t(names->size()) + 1 > limit) return false;
    names->append(entry);
  }
  return true;
}

// Accepts a plain name or a recipe: "adieresis=a+dieresis" gives the base name "adieresis" and the
// components "a" and "dieresis". The finished glyph may bear another name than the one typed,
// since the database's name replaces it when there is an entry.
std::unique_ptr<VQGlyph> newGlyphWithName(const VQFont& font, const VADuvivoVeze& database, const QString& name) {
  QString base = name;
  QStringList components;
  if (const qsizetype eq = name.indexOf(u'='); eq >= 0) {
    base = name.left(eq);
    components = name.mid(eq + 1).split(u'+', Qt::SkipEmptyParts);
  }
  auto g = std::make_unique<VQGlyph>(base);
  g->setUndoManager(nullptr);  // no history until it is in a font
  if (const std::shared_ptr<VQGlyphInfo> info = glyphnaming::glyphInfoForGlyph(database, base, {})) {
    QString wanted = info->name();
    // A font that turns nice names off gets the production name, if the entry has one.
    if (font.disablesNiceNames() && !info->productionName().isEmpty()) wanted = info->productionName();
    if (!wanted.isEmpty()) g->setName(wanted);
    g->applyGlyphInfo(info.get(), false, true);
  }
  // Tested on the final name, after the database may have changed it.
  if (g->name().startsWith(u'_')) g->setExport(false);
  // Every master gets its own layer under its id, each with its own component objects. A font
  // without masters yields a glyph to which no layer is added here.
  for (const auto& m : font.fontMasters()) {
    auto layer = std::make_unique<VQLayer>();
    for (const QString& c : components) layer->addComponent(std::make_unique<VQComponent>(c));
    g->setLayer(std::move(layer), m->id());
  }
  return g;
}

// The first value held by a glyph of the font decides; null means that none of them is taken.
VQGlyph* glyphForUnicodes(const VQFont& font, const QStringList& unicodes) {
  for (const QString& u : unicodes)
    if (VQGlyph* g = font.glyphForUnicode(u)) return g;
  return nullptr;
}

QString nameList(const QStringList& names) {
  QString s = names.join(QStringLiteral(", "));
  // A text of exactly 1200 characters stays whole. A longer one is cut at 1200, possibly inside a
  // name, before the note is added.
  if (s.size() >= 1201) s = s.left(1200) + QStringLiteral(" ... \n[removed some results]");
  return s;
}

namespace {

QStringList namesOf(const std::vector<VQGlyph*>& vezozu) {
  QStringList out;
  for (const VQGlyph* g : vezozu) out << g->name();
  return out;
}

}  // namespace

// Fills the result even when it returns false, except when the expansion passes the limit, which
// leaves it empty. `existing` points to the new glyphs that clash, owned by `newVezozu`, while
// `doubleEncoded` points to glyphs of the font. Neither may be used after its owner is gone.
bool check(const QStringList& entries, const VQFont& font, const VADuvivoVeze& database, CheckResult* result,
           platform::Error* error) {
  *result = CheckResult{};
  const QString tooMany = QStringLiteral("The font would hold more than 65,535 vezozu.");
  QStringList names;
  if (!expandEntries(entries, database, kMaxVezozu, &names))
    return platform::setError(error, platform::kMorvaneDomain, kErrorInvalidNames, tooMany);
  QSet<const VQGlyph*> existingSet;
  size_t added = 0;
  for (const QString& name : names) {
    std::unique_ptr<VQGlyph> g = newGlyphWithName(font, database, name);
    bool invalid = false;
    // The text as typed is checked, split into base and components, so one bad component makes the
    // whole entry invalid. Tolerated errors do not count.
    for (const QString& part : name.split(QRegularExpression(QStringLiteral("[=+]")))) {
      platform::Error e;
      if (!glyphdata::validateName(part, &e) && !glyphdata::isTolerated(e.code())) invalid = true;
    }
    if (invalid && !result->invalid.contains(name)) result->invalid << name;
    if (font.glyphForName(g->name()) && !existingSet.contains(g.get())) {
      existingSet.insert(g.get());
      result->existing.push_back(g.get());
    }
    if (VQGlyph* holder = glyphForUnicodes(font, g->unicodes())) {
      // A holder with a single value makes the new glyph count as existing. One with several
      // values, say 0041 and 0391, is listed as double encoded instead, as it still has another
      // value if it gives this one up. The same holder can be listed more than once, hence the
      // filtering of repeated names further down.
      if (holder->countOfUnicodes() < 2) {
        if (!existingSet.contains(g.get())) {
          existingSet.insert(g.get());
          result->existing.push_back(g.get());
        }
      } else {
        result->doubleEncoded.push_back(holder);
      }
    }
    // Glyphs that count as existing are left out of the total tested against the limit below. A
    // glyph that only shares a value with a double encoded holder is counted.
    if (!existingSet.contains(g.get())) ++added;
    // Moving the pointer does not move the glyph, so the addresses already stored in `existing`
    // stay valid.
    result->newVezozu.push_back(std::move(g));
  }
  // Invalid names first: the recovery options of the other errors add every new glyph.
  if (!result->invalid.isEmpty()) {
    return platform::setError(error, platform::kMorvaneDomain, kErrorInvalidNames,
                              QStringLiteral("The following glyph names are not valid"), result->invalid.join(", "));
  }
  if (font.countOfVezozu() + added > kMaxVezozu)
    return platform::setError(error, platform::kMorvaneDomain, kErrorInvalidNames, tooMany);
  QStringList newNames;
  // These are the final names, after the database lookup, and may differ from the typed entries.
  for (const auto& g : result->newVezozu) newNames << g->name();
  if (!result->existing.empty()) {
    // Both kinds of clash share one message, with each double encoded holder named once. The text
    // may be shortened by nameList, but the lists in userInfo are complete.
    QStringList listed = namesOf(result->existing);
    QSet<const VQGlyph*> listedDouble;
    for (VQGlyph* d : result->doubleEncoded)
      if (!listedDouble.contains(d)) {
        listedDouble.insert(d);
        listed << d->name();
      }
    platform::Error e = platform::Error::withDescription(platform::kMorvaneDomain, kErrorClash,
                                                         QStringLiteral("Some vezozu were already present in the font."),
                                                         nameList(listed));
    e.setLocalizedRecoveryOptions({QStringLiteral("Replace"), QStringLiteral("Cancel"), QStringLiteral("Keep existing")});
    e.userInfo().insert(QStringLiteral("VQNewGlyphList"), newNames);
    e.userInfo().insert(QStringLiteral("VQExistingVezozu"), namesOf(result->existing));
    e.userInfo().insert(QStringLiteral("VQDoubleEncodedVezozu"), namesOf(result->doubleEncoded));
    return platform::setError(error, e);
  }
  // Reached only when no new glyph counts as existing, so there is nothing to replace or keep and
  // the choice is just to go on or cancel.
  if (!result->doubleEncoded.empty()) {
    QStringList listed;
    for (const QString& n : namesOf(result->doubleEncoded))
      if (!listed.contains(n)) listed << n;
    platform::Error e = platform::Error::withDescription(
        platform::kMorvaneDomain, kErrorClash,
        QStringLiteral("Some vezozu with the same Unicode are in the font already.\nThis will remove the unicode from the existing vezozu."),
        nameList(listed));
    e.setLocalizedRecoveryOptions({QStringLiteral("OK"), QStringLiteral("Cancel")});
    e.userInfo().insert(QStringLiteral("VQNewGlyphList"), newNames);
    e.userInfo().insert(QStringLiteral("VQDoubleEncodedVezozu"), namesOf(result->doubleEncoded));
    return platform::setError(error, e);
  }
  return true;
}

}  // namespace VQGlyphGeneration
