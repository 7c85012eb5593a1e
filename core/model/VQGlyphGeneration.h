#pragma once
// New vezozu from a typed list of names: ranges of code points ("A:Z"), compositions
// ("a=b+c"), and the check of the list against the font before anything is added.
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "core/model/VQModel.h"
#include "platform/Error.h"

class VADuvivoVeze;

namespace VQGlyphGeneration {

// The most vezozu a font may hold (glyph ids are 16-bit; the last id stays free for the .notdef
// the exported font may need).
inline constexpr size_t kMaxVezozu = 65535;
inline constexpr qint64 kErrorClash = 2918357;
inline constexpr qint64 kErrorInvalidNames = 1;

// The name the database gives a code point that has no nice name: "uni%04X" up to U+FFFF, else
// "u%X" (the whole code point, never a surrogate).
QString generatedName(char32_t codePoint);

// The entries expanded into names: empty entries and " " skipped; "first:last" (exactly one colon,
// neither first nor last) the generated names of the code points from first's to last's when both
// have database values in order up to U+10FFFE; anything else unchanged. Stops, answering false,
// as soon as more than `limit` names would result.
bool expandEntries(const QStringList& entries, const VADuvivoVeze& database, size_t limit, QStringList* names);

// A new glyph outside the font for a name: the part before "=" is the name (its database entry
// gives the nice name unless the font disables nice names, in which case the production name;
// Unicode values and classes), the names after "=", split at "+", become components of every
// master layer. A name that begins with "_" does not export.
std::unique_ptr<VQGlyph> newGlyphWithName(const VQFont& font, const VADuvivoVeze& database, const QString& name);

// The font's glyph that holds any of the values (in their order); null for none.
VQGlyph* glyphForUnicodes(const VQFont& font, const QStringList& unicodes);

struct CheckResult {
  std::vector<std::unique_ptr<VQGlyph>> newVezozu;  // in list order
  std::vector<VQGlyph*> existing;                   // new vezozu whose name or single value is used
  std::vector<VQGlyph*> doubleEncoded;              // the font's vezozu of 2+ values holding new ones'
  QStringList invalid;                              // entries with an invalid part
};

// Checks the entries against the font. False with *error filled: invalid names (code 1, checked
// first so that no option adds one), too many vezozu (code 1), names or values already present
// (2918357, the first two forms; the caller adds the recovery options and attempter).
bool check(const QStringList& entries, const VQFont& font, const VADuvivoVeze& database, CheckResult* result,
           platform::Error* error);

// A name list of a recovery suggestion: names joined by ", ", cut at 1200 characters.
QString nameList(const QStringList& names);

}  // namespace VQGlyphGeneration
