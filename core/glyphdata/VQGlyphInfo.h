#pragma once
// One entry of the glyph database: what the database knows about a glyph name or code point.
// Lookups hand out copies, so a caller may change its entry without touching the database.
// Setters take a text to copy or to move (moving costs no call into the library).
#include <QString>
#include <QStringList>
#include <utility>

class VQGlyphInfo {
 public:
  VQGlyphInfo() = default;

  // The nice name: the AGLFN name, or "uniXXXX" / "uXXXXX", or the user's own.
  const QString& name() const { return name_; }
  void setName(const QString& n) { name_ = n; }
  void setName(QString&& n) { name_ = std::move(n); }

  // Unicode values as hexadecimal text, upper case, at least four digits ("0041", "1F600").
  // unicode() is the first of them, empty when the entry has none.
  QString unicode() const { return unicodes_.isEmpty() ? QString() : unicodes_.first(); }
  const QStringList& unicodes() const { return unicodes_; }
  void setUnicodes(const QStringList& u) { unicodes_ = u; }
  void setUnicodes(QStringList&& u) { unicodes_ = std::move(u); }

  // "Letter", "Mark", "Number", "Punctuation", "Symbol", "Separator" or "Other".
  const QString& category() const { return category_; }
  void setCategory(const QString& c) { category_ = c; }
  void setCategory(QString&& c) { category_ = std::move(c); }
  // "Uppercase", "Lowercase", "Nonspacing", "Decimal Digit", ...; empty when there is none.
  const QString& subCategory() const { return subCategory_; }
  void setSubCategory(const QString& s) { subCategory_ = s; }
  void setSubCategory(QString&& s) { subCategory_ = std::move(s); }
  // Lower-case Unicode script name ("latin", "cyrillic", "han"); empty for shared characters.
  const QString& script() const { return script_; }
  void setScript(const QString& s) { script_ = s; }
  void setScript(QString&& s) { script_ = std::move(s); }

  // The name written into exported fonts.
  const QString& productionName() const { return productionName_; }
  void setProductionName(const QString& p) { productionName_ = p; }
  void setProductionName(QString&& p) { productionName_ = std::move(p); }

  // Other names that stand for this glyph (older glyph-list names such as "afii10017").
  const QStringList& altNames() const { return altNames_; }
  void setAltNames(const QStringList& a) { altNames_ = a; }
  void setAltNames(QStringList&& a) { altNames_ = std::move(a); }

  // The Unicode character name ("LATIN CAPITAL LETTER A").
  const QString& description() const { return description_; }
  void setDescription(const QString& d) { description_ = d; }
  void setDescription(QString&& d) { description_ = std::move(d); }

  bool operator==(const VQGlyphInfo&) const = default;

 private:
  QString name_;
  QStringList unicodes_;
  QString category_;
  QString subCategory_;
  QString script_;
  QString productionName_;
  QStringList altNames_;
  QString description_;
};

namespace glyphdata {

// "%04X": the form the database and documents use for Unicode values.
QString hexText(char32_t codePoint);
// Reads hexadecimal text ("41", "0041", "1f600"); false for anything but hex digits naming a
// code point up to U+10FFFF.
bool parseHexText(QStringView text, char32_t* codePoint);
// The generated nice name of a code point: "uniXXXX" up to U+FFFF, "uXXXXX" above.
QString generatedName(char32_t codePoint);
// The code point an AGL-style "uniXXXX" or "uXXXX[XX]" name stands for (upper-case hex, no
// surrogates); false for any other name, including sequences and names with suffixes.
bool codePointFromGeneratedName(QStringView name, char32_t* codePoint);

}  // namespace glyphdata
