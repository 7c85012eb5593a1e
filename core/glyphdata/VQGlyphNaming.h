#pragma once
// What the glyph database tells the import about names: nice names of Unicode values and of
// glyph names, ligature names, the variation selectors, and the completion of a glyph's data.
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

#include "core/glyphdata/VADuvivoVeze.h"

class VQGlyph;

namespace glyphnaming {

// The entry for a glyph of these Unicode values (hexadecimal text): the first value's entry that
// the database has; null when there is none.
std::shared_ptr<VQGlyphInfo> glyphInfoForUnicodes(const VADuvivoVeze& info, const QStringList& unicodes,
                                                  VADuvivoVeze::Detail detail = VADuvivoVeze::Detail::Full);
// The ligature name for components ("f", "i" -> "f_i"; "lam-ar", "alef-ar" -> "lam_alef-ar"): the
// components' nice names joined by "_", a suffix all of them share written once; empty for fewer
// than two components. `niceNames`, when given, keeps the nice names found for components, for a
// caller naming many ligatures of the same database.
QString ligaNameForComponents(const VADuvivoVeze& info, const QStringList& components,
                              QHash<QString, QString>* niceNames = nullptr);
// The same name from the components' nice names, already looked up (in order).
QString ligaNameForNiceNames(const QString* niceNames, qsizetype count);
// The nice name for a glyph name ("uni0041" -> "A", "uni0041.ss01" -> "A.ss01"); the name itself
// when the database does not know it.
QString niceGlyphNameForName(const VADuvivoVeze& info, const QString& name);
// The same; `unknown` tells whether the database has no entry for the name nor for the name
// before its first period, so that glyphInfoForGlyph finds none for that name without values.
QString niceGlyphNameForName(const VADuvivoVeze& info, const QString& name, bool* unknown);
// The variation selectors VS1 to VS256 in order (U+FE00 to U+FE0F, then U+E0100 to U+E01EF).
const QList<char32_t>& variationSelectors();
// Fills the glyph's category, subcategory, script and production name from its entry (found by
// name, else by Unicode value, else by the name before its first period), and when asked its nice
// name and Unicode values.
void updateGlyphInfo(const VADuvivoVeze& info, VQGlyph* glyph, bool changeName, bool changeUnicode);
// The brief entry updateGlyphInfo completes a glyph of this name and these Unicode values with:
// the name's entry, else the first value's, else the classes of the name before its first period
// (with no name or production name, and the glyph's values); null when there is none. Reads the
// database only: callers completing many glyphs look them up on several threads and apply the
// entries (applyGlyphInfo) in order.
std::shared_ptr<VQGlyphInfo> glyphInfoForGlyph(const VADuvivoVeze& info, const QString& name, const QStringList& unicodes);

}  // namespace glyphnaming
