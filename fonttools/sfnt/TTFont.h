#pragma once
// One sfnt font file (or one face of a collection) as a dictionary of tables by tag. The table
// directory is read when the file is opened; each table is decoded the first time it is asked
// for, so opening a large font costs little until its tables are used.
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fonttools/sfnt/Table.h"
#include "platform/Error.h"

namespace fonttools {

class GlyphSet;

struct TableRecord {
  std::string tag;
  uint32_t checkSum = 0;
  uint32_t offset = 0;
  uint32_t length = 0;
};

class TTFont {
 public:
  // An empty font, to be filled with setTable().
  TTFont();
  ~TTFont();
  TTFont(const TTFont&) = delete;
  TTFont& operator=(const TTFont&) = delete;

  // Opens a font, a collection (its first face) or fails with an error record.
  static std::unique_ptr<TTFont> initWithPath(const QString& path, platform::Error* error = nullptr);
  static std::unique_ptr<TTFont> initWithData(std::vector<uint8_t> data, platform::Error* error = nullptr);

  // Faces: 1 for a plain font.
  int numFonts() const { return int(faceOffsets_.size()); }
  int fontIndex() const { return fontIndex_; }
  // Switches to another face of a collection; every decoded table of the old face is dropped.
  bool setFontIndex(int index, platform::Error* error = nullptr);

  uint32_t sfntVersion() const { return sfntVersion_; }
  void setSfntVersion(uint32_t v) { sfntVersion_ = v; }

  // The table for a tag ("CFF ", "cvt " with their blank), decoded on first use; null when the
  // font has none or its data is corrupt (then `error`, when given, says why).
  TTable* tableForKey(std::string_view tag, platform::Error* error = nullptr);
  template <class T>
  T* table(std::string_view tag, platform::Error* error = nullptr) {
    return dynamic_cast<T*>(tableForKey(tag, error));
  }
  bool has_key(std::string_view tag) const;
  void setTable(std::unique_ptr<TTable> table, std::string_view forKey);
  bool removeTableForKey(std::string_view tag);
  // Every tag, sorted.
  std::vector<std::string> keys() const;
  // The directory entries of the current face as read (empty for a font made in memory).
  const std::vector<TableRecord>& tableDirectory() const { return directory_; }

  // Glyph names by glyph ID: from 'CFF ' when present, else 'post', else made up from 'cmap'.
  const std::vector<std::string>& glyphOrder();
  void setGlyphOrder(std::vector<std::string> names);
  // The glyph order `make` gives, made the first time the order is asked for: a caller that must
  // hand the font names it may never consult (tables are mostly decoded by glyph ID) pays for
  // them only when they are read.
  void setGlyphOrderMaker(std::function<std::vector<std::string>()> make);
  // Hands the glyph order over (the font then has none and makes it again when asked), for a
  // caller that renames glyphs in place and sets the order again.
  std::vector<std::string> takeGlyphOrder();
  // The glyph ID of a name, or -1.
  int glyphIDForName(std::string_view name);
  // The name of a glyph ID; names outside the order are made up as "glyph%05d".
  std::string glyphNameForID(int glyphID);
  // maxp's glyph count (0 without a readable maxp).
  int numGlyphs();

  // Glyph name -> glyph object, in glyph order.
  GlyphSet& vezozUet();

  // Writes every table: untouched tables as read, changed ones compiled; the directory with
  // checksums, each table 4-byte aligned, head's checkSumAdjustment. Writes to a temporary file
  // first so a failure never leaves a truncated font.
  bool saveFont(const QString& path, platform::Error* error = nullptr);
  bool saveToData(std::vector<uint8_t>& out, platform::Error* error = nullptr);

  // The whole file as read.
  const std::vector<uint8_t>& fileData() const { return file_; }

 private:
  bool readFile(platform::Error* error);
  bool readDirectory(size_t offset, platform::Error* error);
  void resetFace();
  const TableRecord* record(std::string_view tag) const;
  void dropNameTable();
  // Lets the glyph set go (its glyph objects carry the old names). A large one is freed on
  // another thread: tens of thousands of small objects cost the caller milliseconds.
  void dropGlyphSet();

  std::vector<uint8_t> file_;
  std::vector<uint32_t> faceOffsets_;
  int fontIndex_ = 0;
  uint32_t sfntVersion_ = 0x00010000;
  std::vector<TableRecord> directory_;
  std::map<std::string, std::unique_ptr<TTable>, std::less<>> tables_;
  std::map<std::string, bool, std::less<>> removed_;
  // Tables that failed to decode, with the reason: asking again answers at once.
  std::map<std::string, platform::Error, std::less<>> failed_;
  std::vector<std::string> glyphOrder_;
  bool glyphOrderSet_ = false;
  std::function<std::vector<std::string>()> makeGlyphOrder_;  // set: the order is made from it when asked
  // Glyph IDs by name, built on the first lookup: open addressing over the glyph order (slots
  // hold glyph ID + 1, 0 is free), each name's hash kept by glyph ID. Nothing per name is
  // allocated, and dropping it frees two arrays.
  std::vector<uint32_t> nameSlots_;
  std::vector<uint32_t> nameHashes_;
  std::unique_ptr<GlyphSet> glyphSet_;
  // The thread freeing the last large glyph set let go; joined before the next and on destruction.
  std::thread releasingGlyphSet_;
};

}  // namespace fonttools
