#pragma once
// The glyph's values that filters and the glyph search read by key path: the glyph keys
// ("name", "unicodeString", "charString", "note", the sidebar editor's yes/no keys...) and,
// after "layerN.", the keys of the glyph's layer for the font's master N.
#include <QColor>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <climits>

class VQGlyph;
class VQLayer;

// The colour-label value of a glyph or layer without a label (the editor's "Not Set").
inline constexpr qint64 VQNoColorLabel = LLONG_MAX;

namespace VQGlyphFiltering {

// The glyph's Unicode values (hexadecimal), in order, joined by single spaces; empty for none.
QString unicodeString(const VQGlyph* glyph);
// The character of the glyph's first Unicode value; empty for none.
QString charString(const VQGlyph* glyph);

// Whether a key is one the language knows, as a glyph key or as a key after "layerN.".
bool isGlyphKey(const QString& key);
bool isLayerKey(const QString& key);
// The master index a "layerN" part names; -1 when the part is not of that form.
int layerIndexOfKey(const QString& part);

// A key path resolved once: the key's id, and the master index for a "layerN." path (-1 for a
// glyph key). key -1: not a known path.
struct KeyRef {
  int key = -1;
  int layer = -1;
};
KeyRef keyRefForPath(const QStringList& keyPath);

// The glyph's own text for a text key of the glyph (name, note, category, the first Unicode
// value...), read in place; null for keys that are not such texts (their values are made).
const QString* stringOfKey(const VQGlyph* glyph, KeyRef ref);
bool isStringKey(KeyRef ref);
// Whether the key's empty text reads as a missing value (every text key but the name).
bool emptyStringIsNull(KeyRef ref);
// For the glyph keys "category", "subCategory" and "script": 0, 1 and 2 (the texts a pass may
// find kept outside the glyph); -1 for every other key path.
int categoryFieldOfKey(KeyRef ref);

// The value of a known key path; a null QVariant for a missing value or an unknown path.
QVariant valueForKeyPath(const VQGlyph* glyph, const QStringList& keyPath);
QVariant valueForKey(const VQGlyph* glyph, KeyRef ref);
QVariant valueForLayerKey(const VQLayer* layer, const QString& key);

// The twelve label colours, indexed by colour index.
const QList<QColor>& labelColors();

}  // namespace VQGlyphFiltering
