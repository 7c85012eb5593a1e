#pragma once
// 'cmap': character to glyph mappings. Formats 0, 4, 6 and 12 map code points to glyphs; format
// 14 holds Unicode variation sequences. Other formats are kept as bytes. Mappings are held by
// glyph ID and answered by glyph name.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fonttools/sfnt/Table.h"

namespace fonttools {

class Reader;

class CmapSubtable {
 public:
  explicit CmapSubtable(int format) : format_(format) {}
  virtual ~CmapSubtable();
  int format() const { return format_; }
  int platformID() const { return platformID_; }
  void setPlatformID(int v) { platformID_ = v; }
  int platEncID() const { return platEncID_; }
  void setPlatEncID(int v) { platEncID_ = v; }
  uint32_t language() const { return language_; }
  void setLanguageID(uint32_t v) { language_ = v; }
  bool isUnicode() const;

  // Code point -> glyph name (format 14 and unknown formats: empty).
  std::map<uint32_t, std::string> cmap() const;
  void setCmap(std::map<uint32_t, std::string> mapping);
  // Code point -> glyph ID, ascending, without unmapped (glyph 0) entries.
  const std::vector<std::pair<uint32_t, uint32_t>>& glyphIDs() const { return gids_; }
  void setGlyphIDs(std::vector<std::pair<uint32_t, uint32_t>> mapping);

  std::unique_ptr<CmapSubtable> copy() const;

  virtual bool decompile(Reader r, platform::Error* error);
  // Fills `out` with the whole subtable; the font resolves glyph names.
  virtual bool compile(TTFont* font, std::vector<uint8_t>& out, platform::Error* error);

 protected:
  friend class table__c_m_a_p;
  bool resolve(TTFont* font, platform::Error* error);
  void addMapping(std::vector<std::pair<uint32_t, uint32_t>>& raw);
  int format_;
  int platformID_ = 3, platEncID_ = 1;
  uint32_t language_ = 0;
  TTFont* font_ = nullptr;
  std::vector<std::pair<uint32_t, uint32_t>> gids_;
  std::optional<std::map<uint32_t, std::string>> names_;  // set by setCmap, resolved at compile
  std::vector<uint8_t> raw_;                              // formats we do not decode
};

class cmap_format_0 : public CmapSubtable {
 public:
  cmap_format_0() : CmapSubtable(0) {}
  bool decompile(Reader r, platform::Error* error) override;
  bool compile(TTFont* font, std::vector<uint8_t>& out, platform::Error* error) override;
};

class cmap_format_4 : public CmapSubtable {
 public:
  cmap_format_4() : CmapSubtable(4) {}
  bool decompile(Reader r, platform::Error* error) override;
  bool compile(TTFont* font, std::vector<uint8_t>& out, platform::Error* error) override;
};

class cmap_format_6 : public CmapSubtable {
 public:
  cmap_format_6() : CmapSubtable(6) {}
  bool decompile(Reader r, platform::Error* error) override;
  bool compile(TTFont* font, std::vector<uint8_t>& out, platform::Error* error) override;
};

class cmap_format_12 : public CmapSubtable {
 public:
  cmap_format_12() : CmapSubtable(12) {}
  bool decompile(Reader r, platform::Error* error) override;
  bool compile(TTFont* font, std::vector<uint8_t>& out, platform::Error* error) override;
};

// Unicode variation sequences: selector -> [(base code point, glyph name or none for the
// default glyph)].
// A variation sequence of a format 14 subtable that names its own glyph.
struct CmapVariationForm {
  uint32_t selector, base, glyphID;
};

class cmap_format_14 : public CmapSubtable {
 public:
  using UvsDict = std::map<uint32_t, std::vector<std::pair<uint32_t, std::optional<std::string>>>>;
  cmap_format_14() : CmapSubtable(14) {
    platformID_ = 0;
    platEncID_ = 5;
  }
  bool decompile(Reader r, platform::Error* error) override;
  bool compile(TTFont* font, std::vector<uint8_t>& out, platform::Error* error) override;
  UvsDict uvsDict() const;
  void setUvsDict(UvsDict dict);
  // The sequences that name a glyph other than the base's, by glyph ID, in uvsDict's order
  // (selectors ascending; a selector's sequences as the file lists them), without making a glyph
  // name. False, with nothing listed, while a dictionary set by setUvsDict awaits compiling.
  using Form = CmapVariationForm;
  bool forms(std::vector<Form>& out) const;

 private:
  struct Record {
    uint32_t selector;
    std::vector<uint32_t> defaults;                           // base code points
    std::vector<std::pair<uint32_t, uint32_t>> nonDefaults;  // base code point -> glyph ID
  };
  std::vector<Record> records_;
  std::optional<UvsDict> pendingDict_;
};

class table__c_m_a_p : public TTable {
 public:
  bool decompile(std::span<const uint8_t> data, TTFont* font, platform::Error* error) override;
  bool compile(TTFont* font, std::vector<uint8_t>& out, platform::Error* error) override;

  int tableVersion() const { return version_; }
  void setTableVersion(int v) {
    version_ = v;
    touch();
  }
  const std::vector<std::unique_ptr<CmapSubtable>>& tables() const { return tables_; }
  // The mutable form marks the table changed.
  std::vector<std::unique_ptr<CmapSubtable>>& tables() {
    touch();
    return tables_;
  }
  void addSubtable(std::unique_ptr<CmapSubtable> subtable);
  bool removeSubtable(const CmapSubtable* subtable);
  // Orders subtables by platform, encoding and language, as the format requires.
  void sortSubtables();
  CmapSubtable* getcmap(int platformID, int platEncID) const;
  // The Unicode mapping of the preferred subtable: (3,10), (0,6), (0,4), (3,1), (0,3), (0,2),
  // (0,1), (0,0); null when there is none.
  CmapSubtable* bestCmapSubtable() const;
  std::map<uint32_t, std::string> bestCmap() const;
  // The first format-14 subtable, or null.
  cmap_format_14* uvsSubtable() const;
  // For every glyph ID below lowest.size(), the lowest Unicode code point mapped to it.
  void lowestCodePoints(std::vector<uint32_t>& lowest) const;

 private:
  int version_ = 0;
  std::vector<std::unique_ptr<CmapSubtable>> tables_;
};

}  // namespace fonttools
