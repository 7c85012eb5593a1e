#pragma once
// The glyph database: names, Unicode values, categories, scripts, production names and
// descriptions of glyphs, from the built-in data (made from Unicode's character database and
// the Adobe Glyph List For New Fonts) and, for a document's own instance, a user's glyph data
// file that overrides or extends it (see UserGlyphData.h for its format).
//
// Instances never change after they are made: lookups may run on any thread. Lookups answer
// fresh copies of entries, or null when the database knows nothing of the name or value.
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <memory>
#include <optional>

#include "core/glyphdata/Errors.h"
#include "core/glyphdata/UserGlyphData.h"
#include "core/glyphdata/VQGlyphInfo.h"
#include "platform/Error.h"

namespace glyphdata {
class GlyphDataFile;
}

class VADuvivoVeze {
 public:
  // The database of the built-in data, loaded on first use. When the data file is missing or
  // damaged the database is empty, the problem goes to the log and builtInDataError() tells it.
  static std::shared_ptr<VADuvivoVeze> sharedManager();

  // A database with the entries of a user's glyph data file over the built-in ones. `path` is
  // the file, or a folder in which "GlyphData.xml" or else "Info/GlyphData.xml" is read (a folder
  // with neither gives the built-in entries alone). A path that does not exist, or a file that
  // cannot be read or is malformed, gives null and fills `error` (or, without one, logs it).
  static std::shared_ptr<VADuvivoVeze> initWithLocalFile(const QString& path,
                                                         platform::Error* error = nullptr);
  static std::shared_ptr<VADuvivoVeze> initWithLocalFile(const QUrl& fileUrl,
                                                         platform::Error* error = nullptr);

  // How much of an entry a lookup fills: all of it, or (for callers naming and classifying many
  // glyphs) all but the description and the alternative names, which cost the most to make.
  // Callers that hold the glyph's values already may leave out the built-in entries' Unicode
  // values too (NoUnicodes), callers that want the classes alone also the name and the production
  // name (Classes); entries of a user's file are always whole.
  enum class Detail { Full, Brief, NoUnicodes, Classes };
  // By glyph name: the user's names and alternative names first, then the built-in nice and
  // alternative names, then "uniXXXX" and "uXXXX[XX]" names of code points the database knows.
  std::shared_ptr<VQGlyphInfo> glyphInfoForName(const QString& name, Detail detail = Detail::Full) const;
  // The same for a part of a name (the name before a suffix), with no new text unless the user's
  // file has names to look it up in; `whole`, when given, is the same name as a text.
  std::shared_ptr<VQGlyphInfo> glyphInfoForName(QStringView name, Detail detail, const QString* whole = nullptr) const;
  // By Unicode value as hexadecimal text, upper or lower case, with or without leading zeros.
  std::shared_ptr<VQGlyphInfo> glyphInfoForUnicode(const QString& hexText, Detail detail = Detail::Full) const;
  std::shared_ptr<VQGlyphInfo> glyphInfoForCodePoint(char32_t codePoint, Detail detail = Detail::Full) const;
  // The same into an entry the caller holds, for callers that read entries of many glyphs and
  // keep few: false, with `out` left as it was, when the database knows nothing of the value.
  // (A built-in entry fills the fields the detail asks for; the others may keep what they held.)
  bool glyphInfoForCodePoint(char32_t codePoint, Detail detail, VQGlyphInfo* out) const;

  // Where user support files live: "$XDG_DATA_HOME/Morvane", by default
  // "~/.local/share/Morvane"; the temporary folder's "Morvane" when there is no home. Not created.
  static QString applicationSupportFolder();

  // Languages of localised names, by OpenType language tag ("DEU", "UKR") or language code
  // ("de"): the Windows language ID of the name table, the Mac language code and the Mac script
  // code whose encoding holds the names; none for a language the table does not list (or, for
  // the Mac ones, one that gets Windows names only).
  static std::optional<int> winLanguageIDForLanguage(const QString& language);
  static std::optional<int> macLanguageIDForLanguage(const QString& language);
  static std::optional<int> macEncodingIDForLanguage(const QString& language);
  // The tag of a Windows language ID (regional variants read as their language); empty when the
  // table does not list it.
  static QString languageForWinLanguageID(int languageID);
  // Every tag of the table, in its order.
  static QStringList languageTags();

  // Scripts, by the names the database gives ("latin", "devanagari", "old_italic"), and their
  // OpenType tags. Fixed tables: safe on any thread.
  // Script name -> OpenType script tag ("latin" -> "latn", "devanagari" -> "dev2", "lao" -> "lao").
  static const QHash<QString, QString>& scriptAbbreviations();
  // The tags of scriptAbbreviations().
  static const QSet<QString>& scriptTags();
  // Script names shaped as Indic scripts.
  static const QStringList& indicScripts();
  // Han, kana, Hangul and Bopomofo: kerned together under one key.
  static bool isCJKScript(const QString& script);
  // Right-to-left scripts, by name or by tag ("arabic" or "arab").
  static bool isRTLScript(const QString& script);
  // OpenType language tag -> the script tag it is written in ("TRK" -> "latn").
  static const QHash<QString, QString>& languageScripts();

  // The Unicode version of the built-in data ("15.0.0"); empty when it could not be loaded.
  QString unicodeVersion() const;
  // The user file this database read; empty for none.
  const QString& localFilePath() const { return localFilePath_; }

  // Where the built-in data is looked for: "GlyphData.bin" in the resource folder of the tree
  // around the library (or the program).
  static QString builtInDataPath();
  // Why the shared built-in data could not be loaded; null when it was.
  static platform::Error builtInDataError();

  // The OS/2 code-page bits, one row per bit 0 to 63 in bit order: [bit, identifier, name]. The
  // identifier is the code page's number as the CFF compiler's "CodePageRange" takes it, or the
  // text "bit N" for a bit that has no such number (the compiler cannot name it).
  static const QVariantList& codePageRanges();
  // The bit of a code-page identifier: a number of the table, or a text "bit N" (N 0 to 63);
  // -1 for anything else.
  static int bitForCodePage(const QVariant& identifier);

 private:
  VADuvivoVeze() = default;
  bool builtInForCodePoint(char32_t codePoint, VQGlyphInfo* out, Detail detail = Detail::Full) const;
  bool builtInForName(const QString& name, VQGlyphInfo* out) const;
  // The user's entry for a code point; null when the user's file has none.
  const VQGlyphInfo* userEntryForCodePoint(char32_t codePoint) const;

  std::shared_ptr<const glyphdata::GlyphDataFile> builtIn_;
  glyphdata::UserGlyphData user_;
  QString localFilePath_;
};
