#pragma once
// The built-in glyph data: a compact table file made by scripts/make-glyphdata (its header
// describes the layout). Mapped and checked once when opened, so that every lookup after
// that can trust the offsets; immutable, so lookups may run on any thread.
#include <QByteArray>
#include <QHash>
#include <QFile>
#include <QString>
#include <QtEndian>
#include <cstring>
#include <memory>
#include <vector>

#include "core/glyphdata/Errors.h"
#include "core/glyphdata/VQGlyphInfo.h"
#include "platform/Error.h"

namespace glyphdata {

class GlyphDataFile {
 public:
  static std::shared_ptr<const GlyphDataFile> open(const QString& path, platform::Error* error);
  static std::shared_ptr<const GlyphDataFile> fromBytes(QByteArray data, platform::Error* error);

  // The entry for a code point; false when the data has none (unassigned, surrogate). Without
  // `withTexts`, the description and the alternative names stay empty; without `withUnicodes`,
  // the Unicode values; without `withName`, the name and the production name.
  // The classes it fills are texts kept for the life of the process (see keptText).
  bool lookup(char32_t codePoint, VQGlyphInfo* out, bool withTexts = true, bool withUnicodes = true,
              bool withName = true) const {
    const Place place = find(codePoint);
    if (place.kind == Place::None) return false;
    fill(place, codePoint, out, withTexts, withUnicodes, withName);
    return true;
  }
  // Where a code point's entry is, found without making anything: callers that allocate an entry
  // only for a code point the data knows ask first, then fill.
  struct Place {
    enum Kind : quint8 { None, Entry, Range } kind = None;
    quint32 index = 0;
  };
  Place find(char32_t codePoint) const;
  void fill(Place place, char32_t codePoint, VQGlyphInfo* out, bool withTexts, bool withUnicodes, bool withName) const;
  // The code point of a name in the name index (AGLFN and alternative names).
  bool codePointForName(QStringView name, char32_t* codePoint) const;
  // The code point a glyph name stands for: its code point in the name index, else the one a
  // "uniXXXX" / "uXXXXX" name gives (codePointFromGeneratedName).
  bool codePointForGlyphName(QStringView name, char32_t* codePoint) const;

  QString unicodeVersion() const;
  quint32 entryCount() const { return entries_.count; }
  quint32 rangeCount() const { return ranges_.count; }
  quint32 nameCount() const { return names_.count; }

 private:
  struct Table {
    quint32 offset = 0;
    quint32 count = 0;
  };
  GlyphDataFile() = default;
  static std::shared_ptr<const GlyphDataFile> make(QByteArray data, std::unique_ptr<QFile> mapped,
                                                   platform::Error* error);
  bool check(QString* why);
  bool checkRef(quint32 ref) const;
  // Inline: the lookups call these millions of times, and a library's own functions are not
  // inlined across its files.
  quint32 u32(quint32 offset) const {
    quint32 v;
    std::memcpy(&v, data_.constData() + offset, 4);
    return qFromLittleEndian(v);
  }
  quint8 u8(quint32 offset) const { return quint8(data_[qsizetype(offset)]); }
  QByteArrayView bytes(quint32 ref) const;
  QString string(quint32 ref) const;
  // check() has made them all and refused a file with an index beyond them.
  QString shortString(quint8 index) const {
    return index < shortStrings_.size() ? shortStrings_[index] : string(u32(shorts_.offset + 4u * index));
  }
  void fillEntry(quint32 index, VQGlyphInfo* out, bool withTexts, bool withUnicodes, bool withName) const;
  void buildNameTable();
  void buildLookupTables();
  // FNV-1a over the name's bytes (short ASCII keys: no need for more).
  static constexpr quint32 kNameHashSeed = 2166136261u;
  static quint32 nameHashStep(quint32 h, char c) { return (h ^ quint8(c)) * 16777619u; }
  static quint32 nameHashEnd(quint32 h) { return h ^ (h >> 15); }
  static quint32 nameHash(QByteArrayView bytes);

  QByteArray data_;
  std::unique_ptr<QFile> mapped_;  // owns the mapping data_ points into, when mapped
  Table pool_, shorts_, entries_, ranges_, names_, alts_;
  // The short strings (categories, scripts) made once, as kept texts: every lookup shares them.
  QStringList shortStrings_;
  // The entries' own names (AGLFN), made once, by name ref. Not kept texts: names become glyph
  // names, which other code reads through utf16(), and that copies a view on every call.
  QHash<quint32, QString> entryNames_;
  // Per block of 256 code points, the first entry at or after its start (one more block at the
  // end): a lookup searches only its block's entries.
  std::vector<quint32> blockFirstEntry_;
  // The name index as an open-addressed hash table of name index positions plus one (0: free):
  // the import looks up every glyph's name, most of them unknown, where a binary search over
  // thousands of names costs a dozen string comparisons.
  std::vector<quint32> nameTable_;
  qsizetype maxNameLength_ = 0;  // in bytes, at most 255
  // Whether the name index holds a name of the "uniXXXX" / "uXXXXX" form: when it holds none,
  // such a name is read without a search of the index.
  bool indexHasGeneratedNames_ = false;
  quint32 versionRef_ = 0;
};

// The Unicode name of a Hangul syllable (U+AC00 to U+D7A3), made from its jamo.
QString hangulSyllableName(char32_t codePoint);

// A text kept for the life of the process, equal to `text`: the classes every lookup hands out
// (categories, subcategories, scripts) are made once and handed out as views, whose copies cost
// no reference count (threads copying one shared text would all write to its count) and stay
// valid whatever database made them is gone. Past a bound on the texts kept (data files are
// checked, not trusted), an ordinary copy.
QString keptText(QStringView text);

}  // namespace glyphdata
